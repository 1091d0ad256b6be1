// The DeviceControl callbacks: time conversion and formatting, the device texts, the screen size
// and the handset services that answer 0.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "HostTestSupport.h"
#include "MarqueeSIManager.h"

namespace {

// 2026-01-15 13:45:30.250 UTC.
const int64_t kFifteenthOfJanuary = 1768484730250LL;

// Each test calls the callbacks through the function table, as a player would, rather than as
// named functions. The device pointer comes out of the manager's table, so it must not be used
// after the manager is gone.
class DeviceControlTest : public ::testing::Test {
 protected:
  DeviceControlTest() : manager(HostTestKernel()) {
    // The table is initialized before its DeviceControl group is read. The group is stored
    // untyped, so the cast on the next line has to name the struct that belongs to that index.
    manager.InitializeSIFunctionTable(false, false);
    device = static_cast<const SI_DeviceControlFncs*>(manager.GetSIFunctionTable()->groups[SI_Group_DeviceControl]);
  }
  void TearDown() override {
    // SetZone stores an unset TZ as an empty string, so empty here means removing the variable
    // rather than setting it to nothing.
    if (savedZone.empty())
      unsetenv("TZ");
    else
      setenv("TZ", savedZone.c_str(), 1);
    // The C library caches the zone; without this call later tests could still convert with the
    // old one.
    tzset();
  }
  // Call it at most once per test: a second call would save the test's own zone over the original.
  void SetZone(const char* zone) {
    const char* current = getenv("TZ");
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    savedZone = current != nullptr ? current : "";
    setenv("TZ", zone, 1);
    tzset();
  }

  glint::MarqueeSIManager manager;
  const SI_DeviceControlFncs* device = nullptr;
  FakeStage stage;
  std::string savedZone;
};

TEST_F(DeviceControlTest, DatesAreWrittenLongOrShortAsTheFlagsSay) {
  struct Case {
    uint32_t flags;
    const char* text;
  };
  // Only bit 0x400 picks the long form: 0x401 adds a low bit and stays long, while 0x3FF sets all
  // ten bits below it and stays short.
  const Case cases[] = {{0x400, "15 Jan 2026"}, {0, "15:01:2026"}, {0x401, "15 Jan 2026"}, {0x3FF, "15:01:2026"}};
  ZI_LargeInteger time = kFifteenthOfJanuary;
  for (const Case& c : cases) {
    CapturedReturnString result;
    EXPECT_EQ(device->FormatDate(stage.player(), &time, c.flags, &result.record), 1);
    ASSERT_EQ(result.cStrings.size(), 1u);
    EXPECT_EQ(result.cStrings[0], c.text) << c.flags;
  }
  // One second before the new year, so an error in the zero-based month or in the year would show.
  ZI_LargeInteger december = 1767225599000LL;  // 2025-12-31 23:59:59
  CapturedReturnString result;
  EXPECT_EQ(device->FormatDate(stage.player(), &december, 0x400, &result.record), 1);
  EXPECT_EQ(result.cStrings.at(0), "31 Dec 2025");
}

TEST_F(DeviceControlTest, TimeOfDayIgnoresTheFlags) {
  ZI_LargeInteger time = kFifteenthOfJanuary;
  for (uint32_t flags : {0u, 0x400u}) {
    CapturedReturnString result;
    EXPECT_EQ(device->FormatTimeOfDay(stage.player(), &time, flags, &result.record), 1);
    // The time's 250 milliseconds are dropped.
    EXPECT_EQ(result.cStrings.at(0), "13:45:30");
  }
}

TEST_F(DeviceControlTest, FormattingWithoutATimeOrAResultAnswersZero) {
  ZI_LargeInteger time = kFifteenthOfJanuary;
  CapturedReturnString result;
  EXPECT_EQ(device->FormatDate(stage.player(), nullptr, 0, &result.record), 0);
  EXPECT_EQ(device->FormatDate(stage.player(), &time, 0, nullptr), 0);
  EXPECT_EQ(device->FormatTimeOfDay(stage.player(), nullptr, 0, &result.record), 0);
  EXPECT_EQ(device->FormatTimeOfDay(stage.player(), &time, 0, nullptr), 0);
  // Times the nanosecond clock cannot hold are refused rather than overflowed.
  ZI_LargeInteger far = INT64_MAX / 1000;
  // About 9.2e15 ms becomes 9.2e21 ns, far above the 64-bit limit of about 9.2e18.
  EXPECT_EQ(device->FormatDate(stage.player(), &far, 0, &result.record), 0);
  EXPECT_EQ(device->FormatTimeOfDay(stage.player(), &far, 0, &result.record), 0);
  // One record serves all the refused calls, so a zero count shows that none of them wrote a
  // result.
  EXPECT_EQ(result.calls(), 0);
}

TEST_F(DeviceControlTest, LocalTimeIsShiftedByTheZonesOffset) {
  // POSIX zone strings count hours west as positive, hence the minus sign. No daylight rule is
  // given, so the offset is the same on every date.
  SetZone("VIR-2");  // two hours east of UTC
  ZI_LargeInteger utc = kFifteenthOfJanuary;
  ZI_LargeInteger local = 0;
  EXPECT_EQ(device->ConvertUTCToLocalTime(stage.player(), &utc, &local), 1);
  EXPECT_EQ(local, kFifteenthOfJanuary + 2 * 3600 * 1000);
  ZI_LargeInteger back = 0;
  EXPECT_EQ(device->ConvertLocalToUTCTime(stage.player(), &local, &back), 1);
  EXPECT_EQ(back, utc);

  EXPECT_EQ(device->ConvertUTCToLocalTime(stage.player(), nullptr, &local), 0);
  EXPECT_EQ(device->ConvertUTCToLocalTime(stage.player(), &utc, nullptr), 0);
  EXPECT_EQ(device->ConvertLocalToUTCTime(stage.player(), nullptr, &back), 0);
  EXPECT_EQ(device->ConvertLocalToUTCTime(stage.player(), &local, nullptr), 0);

  // At the ends of the range the shift holds at the limit instead of wrapping.
  ZI_LargeInteger latest = INT64_MAX;
  EXPECT_EQ(device->ConvertUTCToLocalTime(stage.player(), &latest, &local), 1);
  // The call still answers 1 here, unlike the formatters, which answer 0 for a time out of range.
  EXPECT_EQ(local, INT64_MAX);
}

TEST_F(DeviceControlTest, TheTimeStampIsTheKernelsUTCClockInMilliseconds) {
  // Both readings are cut to whole milliseconds, so the stamp may equal either of them.
  int64_t before = HostTestKernel()->GetUTCTime() / 1000000;
  ZI_LargeInteger now = 0;
  EXPECT_EQ(device->GetUTCTimeStamp(stage.player(), &now), 1);
  int64_t after = HostTestKernel()->GetUTCTime() / 1000000;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_EQ(device->GetUTCTimeStamp(stage.player(), nullptr), 0);
}

TEST_F(DeviceControlTest, DeviceTextsAreWrittenWithTheirTerminator) {
  struct Case {
    int16_t (*callback)(PX_Object*, uint8_t*);
    const char* text;
  };
  const Case cases[] = {{device->GetDevice, "marquee-device"},
                        {device->GetDeviceID, "marquee-device-id"},
                        {device->GetLanguage, "en-US"},
                        {device->GetPlatform, "marquee-os"}};
  for (const Case& c : cases) {
    // The callbacks receive no buffer size, so the caller must provide room; the longest text here
    // needs 18 bytes with its terminator.
    uint8_t buffer[32];
    memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(c.callback(stage.player(), buffer), 1);
    size_t length = strlen(c.text);
    EXPECT_EQ(memcmp(buffer, c.text, length + 1), 0) << c.text;
    // For "en-US", bytes 0 to 5 hold the text and its zero, and byte 6 must keep the 0xAA fill.
    EXPECT_EQ(buffer[length + 1], 0xAA) << c.text;  // nothing beyond the terminator
    EXPECT_EQ(c.callback(stage.player(), nullptr), 0);
  }
}

TEST_F(DeviceControlTest, ScreenInfoIsTheLargestOutputPlane) {
  stage.maxWidth = 1280;
  stage.maxHeight = 720;
  // Starting at 1 shows that the depth of 0 was really written.
  uint16_t width = 1, height = 1, depth = 1;
  EXPECT_EQ(device->GetScreenInfo(stage.player(), &width, &height, &depth), 1);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(depth, 0);
  // Null outputs are accepted and the answer stays 1, whereas the text callbacks answer 0 for a
  // null buffer.
  EXPECT_EQ(device->GetScreenInfo(stage.player(), nullptr, nullptr, nullptr), 1);
}

TEST_F(DeviceControlTest, HandsetServicesAnswerZeroAndCapabilitiesAre0x90) {
  PX_Object* player = stage.player();
  EXPECT_EQ(device->GetDeviceCapabilities(player), 0x90);
  const int answers[] = {
      device->DoHxCommand(player, nullptr, nullptr, nullptr),
      device->GetBatteryLevel(player),
      device->GetMaxBatteryLevel(player),
      device->GetMaxVolumeLevel(player),
      device->GetPowerSource(player),
      device->GetVolumeLevel(player),
      device->Launch(player, 0, nullptr, nullptr, 0),
      device->Quit(player, nullptr),
      device->ResetSoftkeys(player),
      device->GetNumberOfSoftkeys(player),
      device->GetSoftKeyLocation(player),
      device->SetFullScreen(player, 1),
      device->SetSoftkeys(player, 0, nullptr),
      device->StartVibrate(player, 1, 2, 3),
      device->StopVibrate(player),
      device->ExtendBacklightDuration(player, 10),
      device->GetNetworkInfo(player, 1, nullptr),
      device->GetNetworkInfoString(player, 1, nullptr),
      device->GetCallerInfo(player, nullptr, nullptr),
  };
  // A failure prints the position in the list above, counted from 0, so 6 is Launch.
  for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) EXPECT_EQ(answers[i], 0) << i;
}

}  // namespace
