// The content's host commands: the name table and its lookup, the commands the engine
// answers itself, those it passes to the host with the host's answers mapped, the launch
// command's splitting, and the frame interval the host is told.
#include "MovieHost.h"

#include "foundation/Allocator.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformHostCommands.h"
#include "platform/PlatformPlayer.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDevice = SI_Group_DeviceControl;
// Slots of the device-control group.
constexpr int kConvertUTCToLocal = 0;
// These numbers index the callbacks of the group table, and the fake host's SetAnswer and
// CallCount are keyed by them. If the table's order changes, they must change too, or the tests
// would set and count the wrong callback.
constexpr int kDoHxCommand = 2;
constexpr int kGetBatteryLevel = 5;
constexpr int kGetUTCTimeStamp = 14;
constexpr int kLaunchSlot = 16;
constexpr int kQuit = 17;
constexpr int kResetSoftkeys = 18;
constexpr int kSetFullScreen = 21;
constexpr int kSetSoftkeys = 22;
constexpr int kStartVibrate = 23;
constexpr int kStopVibrate = 24;
constexpr int kExtendBacklight = 25;
constexpr int kGetNetworkInfo = 27;

// What the host's Launch and clock callbacks saw (one test host at a time).
struct Seen {
  std::vector<std::string> launchItems;
  int launchCalls = 0;
  int16_t embedded = -1;
  ZI_LargeInteger now = 0;
  ZI_LargeInteger localOffset = 0;
  int16_t stringAnswer = 1;
  uint32_t formatFlags = 0;
};
// The callbacks are plain functions that ignore their PX_Object, so they can only share results
// with a test through this global. MakeTable resets it for each fixture.
Seen seen;

int16_t RecordLaunch(PX_Object*, uint16_t count, ZI_Text** items, ZI_PlayerEventInfo*, int16_t mode) {
  ++seen.launchCalls;
  seen.embedded = mode;
  seen.launchItems.clear();
  for (uint16_t i = 0; i < count; ++i) {
    // The string is built from the length, not up to a terminator, so an empty item is recorded as
    // an empty string and keeps its place in the list.
    seen.launchItems.emplace_back(static_cast<const char*>(items[i]->text), items[i]->length);
  }
  return 1;
}

int16_t ReadClock(PX_Object*, ZI_LargeInteger* now) {
  *now = seen.now;
  return 1;
}

int16_t LocalIsUTC(PX_Object*, const ZI_LargeInteger* utc, ZI_LargeInteger* local) {
  *local = *utc + seen.localOffset;
  return 1;
}

// The text is set whatever the answer is. An empty result in a test therefore means that the
// engine dropped the text because of the answer, not that the host gave none.
int16_t NetworkString(PX_Object*, uint16_t item, ZI_ReturnString* result) {
  result->SetCString(result, item == 2 ? "Carrier" : "Home WLAN");
  return seen.stringAnswer;
}

int16_t FormatDate(PX_Object*, const ZI_LargeInteger*, uint32_t flags, ZI_ReturnString* result) {
  seen.formatFlags = flags;
  result->SetCString(result, flags == 0x400 ? "Thursday, 29 February 2024" : "29/02/24");
  return 1;
}

class HostCommandsTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order written here. MakeTable
  // reads fake_ and fills device_, so both must be declared before table_; if device_ came later,
  // its own initializer would wipe the callbacks just set. The host comes last because it is given
  // the finished table.
  HostCommandsTest() : table_(MakeTable()), host(ZI_CreateExtendedInterface, &table_) {}

  SI_Fncs MakeTable() {
    // The table and the device-control group are copied before they are changed, so fake_ keeps
    // its own callbacks. The other groups still point to where fake_'s table points.
    SI_Fncs table = *fake_.Table();
    device_ = *static_cast<const SI_DeviceControlFncs*>(table.groups[kDevice]);
    device_.Launch = &RecordLaunch;
    device_.GetUTCTimeStamp = &ReadClock;
    device_.ConvertUTCToLocalTime = &LocalIsUTC;
    device_.GetNetworkInfoString = &NetworkString;
    device_.FormatDate = &FormatDate;
    table.groups[kDevice] = &device_;
    seen = Seen();
    return table;
  }

  PlatformPlayer* Player() const { return host.player->player; }
  FakeHost& Fake() { return host.host; }

  // Runs a named command with the given items; the text result, if any, lands in text.
  int32_t Run(const char* name, std::vector<const char*> items, std::string* text = nullptr,
              int32_t* variable = nullptr) {
    // The command runs directly on the player, without a movie calling it. The result text is
    // copied by its length and then released with AllocatorFree, also when the caller did not ask
    // for it.
    HxCmd2Info info;
    info.name = name;
    info.itemCount = uint16_t(items.size());
    info.items = const_cast<char**>(items.data());
    int32_t result = Player()->PlatformHXCommand2(&info, nullptr);
    if (text) *text = info.resultText ? std::string(info.resultText, info.resultLength) : std::string();
    if (variable) *variable = info.resultVariable;
    AllocatorFree(info.resultText);
    return result;
  }

  FakeHost fake_;  // only its table is used, as the template of the host's
  SI_DeviceControlFncs device_ = {};
  SI_Fncs table_;
  MovieHost host;
};

TEST(HostCommandNames, SortedAndFoundIgnoringCase) {
  for (int id = 1; id < kHxCommand2Count; ++id) {
    // The comparison is strict, so two names that differ only in case would fail as well as two
    // out of order.
    EXPECT_LT(strcasecmp(gHxCommand2Names[id - 1], gHxCommand2Names[id]), 0) << gHxCommand2Names[id];
  }
  for (int id = 0; id < kHxCommand2Count; ++id) EXPECT_EQ(FindHxCommand2Id(gHxCommand2Names[id]), id);
  // Fixed ids pin positions in the table: a name inserted before one of these shifts it and shows
  // up here, while the loop above would still pass.
  EXPECT_EQ(FindHxCommand2Id("ESCAPE"), 0);
  EXPECT_EQ(FindHxCommand2Id("GetMaxVolumeLevel"), 21);
  EXPECT_EQ(FindHxCommand2Id("Unescape"), 49);
  // The unknown names include one that extends a real name ("escapes"), one that is only the start
  // of others ("getdat"), and one that sorts before the first entry ("aaa").
  for (const char* unknown : {"", "escapes", "getdat", "zzz", "aaa"}) EXPECT_EQ(FindHxCommand2Id(unknown), -1);
  EXPECT_EQ(FindHxCommand2Id(nullptr), -1);
  EXPECT_TRUE(PlatformPlayer::PlatformHXCommand2NullsOkay("SetSoftKeys"));
  EXPECT_FALSE(PlatformPlayer::PlatformHXCommand2NullsOkay("escape"));
}

TEST_F(HostCommandsTest, UnknownCommandsAreRefusedWithoutAHostCall) {
  int32_t variable = 5;
  EXPECT_EQ(Run("nosuchcommand", {"a", "b"}, nullptr, &variable), -1);
  EXPECT_EQ(variable, -1);
  EXPECT_TRUE(Fake().calls().empty());
  EXPECT_EQ(Run("retrievefocus", {}), -1);
  EXPECT_EQ(Run("savefocus", {}), -1);
}

TEST_F(HostCommandsTest, EscapeAndUnescape) {
  // Unescape stops at the first malformed sequence and keeps what came before it: "a%zzb" gives
  // "a" and "x%4" gives "x". The expected \xE9 and "A" are separate literals because A is a hex
  // digit and would otherwise be read as part of the escape.
  struct {
    const char* command;
    const char* in;
    const char* out;
  } cases[] = {{"escape", "a b", "a%20b"},
               {"escape", "\xE9", "%E9"},
               {"escape", "Az09", "Az09"},
               {"unescape", "a%20b", "a b"},
               {"unescape", "a%zzb", "a"},
               {"unescape", "ab%", "ab"},
               {"unescape", "%e9%41",
                "\xE9"
                "A"},
               {"unescape", "x%4", "x"}};
  for (const auto& test : cases) {
    std::string text;
    int32_t variable = -1;
    EXPECT_EQ(Run(test.command, {test.in, "target"}, &text, &variable), 1) << test.in;
    EXPECT_EQ(text, test.out) << test.command << " " << test.in;
    EXPECT_EQ(variable, 1) << "the second item names the variable";
  }
  // With one item or three the result is 0, not the -1 that an unknown command gets.
  EXPECT_EQ(Run("escape", {"a"}), 0) << "needs exactly two items";
  EXPECT_EQ(Run("unescape", {"a", "b", "c"}), 0);
}

TEST_F(HostCommandsTest, HostAnswersAreMapped) {
  struct {
    const char* command;
    int slot;
    int64_t answer;
    int32_t result;
  } cases[] = {
      {"getnetworkconnectstatus", kGetNetworkInfo, 0, 4},
      {"getnetworkrequeststatus", kGetNetworkInfo, 0, 10},
      {"getnetworkstatus", kGetNetworkInfo, 0, 0},
      {"getsignallevel", kGetNetworkInfo, -1, -1},
      {"getbatterylevel", kGetBatteryLevel, 7, 7},
      {"fullscreen", kSetFullScreen, 1, 0},
      {"fullscreen", kSetFullScreen, 0, -1},
      {"quit", kQuit, 0, 0},
      {"resetsoftkeys", kResetSoftkeys, 0, 0},
      {"resetsoftkeys", kResetSoftkeys, -1, -1},
  };
  for (const auto& test : cases) {
    Fake().SetAnswer(kDevice, test.slot, test.answer);
    // Several rows share a slot, so without clearing, the count for the second of them would be 2.
    Fake().ClearCalls();
    EXPECT_EQ(Run(test.command, {"true"}), test.result) << test.command << " answered " << test.answer;
    EXPECT_EQ(Fake().CallCount(kDevice, test.slot), 1) << test.command;
  }
  // The quit command returns 0 whether the host answers 0 or 1, so only the player's status tells
  // the two apart: it is halted after the answer 1 alone.
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning) << "quit answered 0";
  Fake().SetAnswer(kDevice, kQuit, 1);
  EXPECT_EQ(Run("quit", {}), 0);
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerHalted);
}

TEST_F(HostCommandsTest, BacklightQualityAndFocusColour) {
  Fake().SetAnswer(kDevice, kExtendBacklight, 1);
  // A negative duration is answered with 0 before the host is asked, although the host would have
  // said 1. A missing item gives -1 instead.
  EXPECT_EQ(Run("extendbacklightduration", {"-3"}), 0);
  EXPECT_EQ(Fake().CallCount(kDevice, kExtendBacklight), 0);
  EXPECT_EQ(Run("extendbacklightduration", {"500"}), 1);
  EXPECT_EQ(Run("extendbacklightduration", {}), -1);

  EXPECT_EQ(Run("setquality", {"HIGH"}), 0);
  EXPECT_EQ(ZI_GetQuality(host.player), 2);
  EXPECT_EQ(Run("setquality", {"Medium"}), 0);
  EXPECT_EQ(ZI_GetQuality(host.player), 1);
  EXPECT_EQ(Run("setquality", {"best"}), 0);
  EXPECT_EQ(ZI_GetQuality(host.player), 0);

  // Each part is clamped to 0..255, so 300 becomes 255 and -2 becomes 0. A missing or non-numeric
  // part refuses the whole command.
  EXPECT_EQ(Run("setfocusrectcolor", {"300", "-2", "12"}), 1);
  EXPECT_EQ(Player()->Screen().Ring().Color().red, 255);
  EXPECT_EQ(Player()->Screen().Ring().Color().green, 0);
  EXPECT_EQ(Player()->Screen().Ring().Color().blue, 12);
  EXPECT_EQ(Run("setfocusrectcolor", {"1", "2"}), -1);
  EXPECT_EQ(Run("setfocusrectcolor", {"1", "x", "3"}), -1);
}

TEST_F(HostCommandsTest, VibrationOncePerRunOfActions) {
  Fake().SetAnswer(kDevice, kStartVibrate, 1);
  EXPECT_EQ(Run("startvibrate", {"9000", "100", "7"}), 0);
  EXPECT_EQ(Player()->vibrating, 1u);
  // The second start returns 1 without reaching the host, even though the first one succeeded. The
  // stop that follows is not held back by it and still makes its own host call.
  EXPECT_EQ(Run("startvibrate", {"10"}), 1) << "a second request in the same run";
  EXPECT_EQ(Fake().CallCount(kDevice, kStartVibrate), 1);
  EXPECT_EQ(Run("stopvibrate", {}), 0);
  EXPECT_EQ(Player()->vibrating, 0u);
  EXPECT_EQ(Run("stopvibrate", {}), 0) << "already requested: no host call";
  EXPECT_EQ(Fake().CallCount(kDevice, kStopVibrate), 1);
  // A new run of actions clears the request.
  Player()->vibrateRequested = 0;
  Fake().SetAnswer(kDevice, kStartVibrate, 0);
  // When the host answers 0, the command returns 1 and vibrating stays 0; the flag follows the
  // host's answer, not the request.
  EXPECT_EQ(Run("startvibrate", {}), 1);
  EXPECT_EQ(Player()->vibrating, 0u);
}

TEST_F(HostCommandsTest, SoftKeysAllowNullLabels) {
  Fake().SetAnswer(kDevice, kSetSoftkeys, 1);
  HxCmd2Info info;
  char back[] = "Back";
  char* items[] = {back, nullptr};
  info.name = "setsoftkeys";
  info.itemCount = 2;
  info.items = items;
  EXPECT_EQ(Player()->PlatformHXCommand2(&info, nullptr), 0);
  EXPECT_EQ(Player()->softKeysSet, 1u);
  // The two items stay in place and two is the count escape needs, so the null item alone causes
  // the refusal.
  info.name = "escape";
  EXPECT_EQ(Player()->PlatformHXCommand2(&info, nullptr), -1) << "only setsoftkeys takes null items";
  EXPECT_EQ(Run("setsoftkeys", {}), -1);
  std::vector<const char*> thirteen(13, "k");
  EXPECT_EQ(Run("setsoftkeys", thirteen), -1);
  // The flag decides whether the host is called: the first reset clears softKeysSet and makes one
  // call, and the second finds it already 0 and makes none.
  Player()->ResetSoftKeys();
  EXPECT_EQ(Player()->softKeysSet, 0u);
  EXPECT_EQ(Fake().CallCount(kDevice, kResetSoftkeys), 1);
  Player()->ResetSoftKeys();
  EXPECT_EQ(Fake().CallCount(kDevice, kResetSoftkeys), 1) << "not set: no host call";
}

TEST_F(HostCommandsTest, DateAndTimeReadTheClockOnEveryCall) {
  // 2024-02-29 13:45:30 UTC, a Thursday.
  seen.now = ZI_LargeInteger(1709214330) * 1000;
  // The fake clock counts milliseconds since 1970. The seconds are widened to ZI_LargeInteger
  // before the multiplication, because the product does not fit in 32 bits. Weekdays count from
  // Sunday as 0, so Thursday is 4.
  EXPECT_EQ(Run("getdateyear", {}), 2024);
  EXPECT_EQ(Run("getdatemonth", {}), 2);
  EXPECT_EQ(Run("getdateday", {}), 29);
  EXPECT_EQ(Run("getdateweekday", {}), 4);
  EXPECT_EQ(Run("gettimehours", {}), 13);
  EXPECT_EQ(Run("gettimeminutes", {}), 45);
  EXPECT_EQ(Run("gettimeseconds", {}), 30);
  // A day and a second later the answers move with the clock.
  seen.now += (86400 + 1) * 1000;
  // 2024 is a leap year, so one day after 29 February is 1 March; the extra second moves 30 to 31.
  EXPECT_EQ(Run("getdatemonth", {}), 3);
  EXPECT_EQ(Run("getdateday", {}), 1);
  EXPECT_EQ(Run("gettimeseconds", {}), 31);
  // Before 1970: 31 December 1969, 23:59:59, a Wednesday.
  seen.now = -1000;
  // One second before the epoch needs division that rounds down: day -1 and second 86399 of that
  // day. Rounding toward zero would give day 0, which is 1 January 1970.
  EXPECT_EQ(Run("getdateyear", {}), 1969);
  EXPECT_EQ(Run("getdateday", {}), 31);
  EXPECT_EQ(Run("getdateweekday", {}), 3);
  EXPECT_EQ(Run("gettimehours", {}), 23);
}

TEST_F(HostCommandsTest, LaunchSplitsItsArgument) {
  PlatformPlayer* player = Player();
  player->PlatformHXCommand("launch", "embedded:a,,b", nullptr, nullptr);
  ASSERT_EQ(seen.launchCalls, 1);
  EXPECT_EQ(seen.launchItems, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(seen.embedded, 1);
  player->PlatformHXCommand("LAUNCH", "http://x/,y", nullptr, nullptr);
  EXPECT_EQ(seen.launchItems, (std::vector<std::string>{"http://x/", "y"}));
  EXPECT_EQ(seen.embedded, 0);
  player->PlatformHXCommand("launch", "", nullptr, nullptr);
  player->PlatformHXCommand("launch", "EMBEDDED:", nullptr, nullptr);
  player->PlatformHXCommand("launch", nullptr, nullptr, nullptr);
  EXPECT_EQ(seen.launchCalls, 2) << "an empty argument launches nothing";
}

TEST_F(HostCommandsTest, OtherCommandsGoToTheHostThenToTheExtension) {
  PlatformPlayer* player = Player();
  // The answer 1 means the host took the command, and the extension is then not asked. With 0 the
  // same command goes on to the extension.
  Fake().SetAnswer(kDevice, kDoHxCommand, 1);
  player->PlatformHXCommand("custom", "arg", "third", nullptr);
  EXPECT_EQ(Fake().CallCount(kDevice, kDoHxCommand), 1);
  EXPECT_EQ(Fake().CallCount(FakeHost::kExtensionGroup, 1), 0);
  Fake().SetAnswer(kDevice, kDoHxCommand, 0);
  player->PlatformHXCommand("custom", "arg", nullptr, nullptr);
  EXPECT_EQ(Fake().CallCount(FakeHost::kExtensionGroup, 1), 1) << "declined: the extension is asked";
  player->PlatformHXCommand("activateTextField", "x", nullptr, nullptr);
  // The count is still 2, from the two "custom" commands, so activateTextField did not reach this
  // callback.
  EXPECT_EQ(Fake().CallCount(kDevice, kDoHxCommand), 2);
}

TEST_F(HostCommandsTest, NavigationHandsTheRequestToTheHost) {
  ZI_PlayerEventInfo event{3, 4, nullptr};
  EXPECT_TRUE(Player()->DoNavigateToURL("http://a/b", "_blank", nullptr, nullptr, 1, 0, &event));
  EXPECT_EQ(Fake().CallCount(SI_Group_UrlAccess, 0), 1);
}

TEST_F(HostCommandsTest, FrameIntervalIsADivisorOfTheRootInterval) {
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, 41);
  SetRootFrameInterval(Player(), 100);
  // Loading and ticking may already have reported intervals, so the test counts from here and not
  // from zero.
  size_t before = Fake().frameIntervals().size();
  Player()->UpdateFrameInterval(30);
  ASSERT_EQ(Fake().frameIntervals().size(), before + 1);
  // The root interval is divided by the smallest whole number that brings it down to the request
  // or below. For 30, 100/3 is 33 and too long, so 100/4 = 25 is reported.
  EXPECT_EQ(Fake().frameIntervals().back(), 25u);
  Player()->UpdateFrameInterval(100);
  Player()->SetMaximumStreamSoundFrameInterval(10);
  EXPECT_EQ(Fake().frameIntervals().size(), before + 1) << "no shorter interval, no pending stream sound";
  Player()->streamSoundIntervalPending = 1;
  Player()->SetMaximumStreamSoundFrameInterval(49);
  // For 49, 100/2 = 50 is just too long, so 100/3 gives 33 after rounding down. It is reported
  // although 25 was told before, because the pending flag was set; the call also clears that flag.
  EXPECT_EQ(Fake().frameIntervals().back(), 33u);
  EXPECT_EQ(Player()->streamSoundIntervalPending, 0u);
}

}  // namespace

namespace {

TEST_F(HostCommandsTest, MemoryFiguresAndInputTextType) {
  // The host answers in bytes and the commands in kilobytes: 64 * 1024 bytes must show up as at
  // least 64. Only lower bounds are tested, because the player's own heap adds to the figures.
  Fake().SetAnswer(SI_Group_MainStage, 1, 64 * 1024);
  int32_t free = Run("getfreeplayermemory", {});
  int32_t total = Run("gettotalplayermemory", {});
  EXPECT_GE(free, 64);
  EXPECT_GE(total, int32_t(MovieHost::kBlockSize / 2048)) << "the static heap counts";
  EXPECT_GE(total, free);

  // The type is judged even when no field has the name: a known type gives 0, while an unknown or
  // missing one gives -1.
  EXPECT_EQ(Run("setinputtexttype", {"name", "numeric"}), 0) << "no field is bound";
  EXPECT_EQ(Run("setinputtexttype", {"name", "Klingon"}), -1);
  EXPECT_EQ(Run("setinputtexttype", {"name"}), -1);
}

}  // namespace

namespace {

TEST_F(HostCommandsTest, TextsTheHostReturns) {
  // The two commands map the same host answers differently: 1 becomes 2 for getnetworkname but 0
  // for getnetworkconnectionname, where 2 becomes 1 and 7 becomes 2. An empty text marks the rows
  // where the host's string must not be passed on.
  struct {
    const char* command;
    int16_t answer;
    int32_t result;
    const char* text;
  } cases[] = {{"getnetworkname", 1, 2, "Carrier"},
               {"getnetworkname", 3, 3, "Carrier"},
               {"getnetworkname", 0, 0, ""},
               {"getnetworkname", -1, -1, ""},
               {"getnetworkconnectionname", 1, 0, "Home WLAN"},
               {"getnetworkconnectionname", 2, 1, ""},
               {"getnetworkconnectionname", -1, -1, ""},
               {"getnetworkconnectionname", 7, 2, ""}};
  for (const auto& test : cases) {
    seen.stringAnswer = test.answer;
    std::string text;
    int32_t variable = -1;
    EXPECT_EQ(Run(test.command, {"v"}, &text, &variable), test.result) << test.command << " " << test.answer;
    EXPECT_EQ(text, test.text) << test.command << " " << test.answer;
    // The variable is the index of the item that names it, here 0, and it is set only when there
    // is a text to store; otherwise it stays -1.
    EXPECT_EQ(variable, *test.text ? 0 : -1);
  }

  std::string text;
  EXPECT_EQ(Run("getlocalelongdate", {"v"}, &text), 0);
  EXPECT_EQ(text, "Thursday, 29 February 2024");
  EXPECT_EQ(seen.formatFlags, 0x400u);
  EXPECT_EQ(Run("getlocaleshortdate", {"v"}, &text), 0);
  EXPECT_EQ(text, "29/02/24");
  EXPECT_EQ(seen.formatFlags, 0u);
  EXPECT_EQ(Run("getlocaletime", {"v"}, &text), -1) << "the host's time formatting declined";

  seen.localOffset = ZI_LargeInteger(2) * 3600 * 1000;  // two hours east of UTC
  EXPECT_EQ(Run("gettimezoneoffset", {"v"}, &text), 0);
  // The offset is UTC minus local time in minutes, so zones east of UTC are negative: 7,200,000 ms
  // ahead gives "-120", and 330 minutes behind gives "330".
  EXPECT_EQ(text, "-120");
  seen.localOffset = -ZI_LargeInteger(330) * 60 * 1000;
  EXPECT_EQ(Run("gettimezoneoffset", {"v"}, &text), 0);
  EXPECT_EQ(text, "330");
}

}  // namespace
