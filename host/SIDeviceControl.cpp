// The DeviceControl callbacks: time conversion and formatting, the device's identity texts, the
// screen size, and the handset services a television device does not have.

#include "MainstageServices.h"
#include "MarqueeSIManager.h"

namespace glint {

namespace {

// The kernel's clock counts nanoseconds and the engine's times count milliseconds; each crossing
// between them uses this factor.
const int64_t kNanosecondsPerMillisecond = 1000000;
const uint32_t kLongDateFlag = 0x400;
// The longest usual text, such as "07 Mar 2011", needs 12 bytes with its zero, and Snprintf cuts
// anything beyond the array.
const size_t kDateTextSize = 26;
const uint16_t kDeviceCapabilities = 0x90;

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The kernel is fetched anew on each call and not tested for null, so it must exist before any of
// these callbacks run.
kx::core::IKXKernel* Kernel() { return kx::core::IKXKernel::GetKernel(); }

// UTC minus local time, in whole milliseconds, as the zone stands now.
int64_t UTCToLocalOffsetMs() {
  kx::core::KXTime utc = Kernel()->GetUTCTime();
  kx::core::KXTime local = Kernel()->UTCToLocalTime(utc);
  // Two hours ahead of UTC, this gives -7200000. SI_ConvertUTCToLocalTime negates it and so adds
  // two hours, while SI_ConvertLocalToUTCTime adds it as it is and so takes two hours off.
  return (utc - local) / kNanosecondsPerMillisecond;
}

// Converted through a double as the clock arithmetic of the device does; results beyond the
// 64-bit range are held at its ends.
int64_t ShiftTime(int64_t time, int64_t offset) {
  // A double holds whole numbers exactly up to 2 to the power 53, far above the millisecond times
  // of present dates; only extreme values are rounded.
  double shifted = double(time) + double(offset);
  if (!(shifted > -9223372036854775808.0)) return INT64_MIN;
  // INT64_MAX has no exact double and would round up to 2 to the power 63, so the test is against
  // that value, with equality included. Both limits have to be tested before the cast, because
  // converting a double outside the range is undefined in C++.
  if (shifted >= 9223372036854775808.0) return INT64_MAX;
  return int64_t(shifted);
}

// A null pointer gives 0 and nothing is written; in all other cases the answer is 1, even when the
// time was held at an end of the range.
int16_t SI_ConvertUTCToLocalTime(PX_Object*, const ZI_LargeInteger* utc, ZI_LargeInteger* local) {
  if (utc == nullptr || local == nullptr) return 0;
  *local = ShiftTime(*utc, -UTCToLocalOffsetMs());
  return 1;
}

int16_t SI_ConvertLocalToUTCTime(PX_Object*, const ZI_LargeInteger* local, ZI_LargeInteger* utc) {
  if (local == nullptr || utc == nullptr) return 0;
  *utc = ShiftTime(*local, UTCToLocalOffsetMs());
  return 1;
}

// Splits a millisecond time into calendar fields; false for times the nanosecond clock cannot hold.
bool SplitMilliseconds(int64_t time, kx::core::KXDateFields* fields) {
  // This has to come before the multiplication below, which would overflow. Times up to
  // 9223372036854 milliseconds either side of zero pass, which is about 292 years.
  if (time > INT64_MAX / kNanosecondsPerMillisecond || time < INT64_MIN / kNanosecondsPerMillisecond) return false;
  return Kernel()->SplitTime(time * kNanosecondsPerMillisecond, fields) == kx::core::KXError_OK;
}

int16_t SI_FormatDate(PX_Object*, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result) {
  if (time == nullptr || result == nullptr) return 0;
  kx::core::KXDateFields fields;
  // The fields are read only after the split succeeded. The month counts from 0 and indexes
  // kMonthNames, so a value outside 0 to 11 is refused here.
  if (!SplitMilliseconds(*time, &fields) || fields.month < 0 || fields.month > 11) return 0;
  char text[kDateTextSize];
  Kernel()->MemSet(text, 0, sizeof text);
  // For day 7, month field 2 and year 2011, the flag gives "07 Mar 2011" and its absence
  // "07:03:2011". The other bits of flags have no effect.
  if (flags & kLongDateFlag)
    Kernel()->Snprintf(text, sizeof text, "%02d %s %04d", fields.dayOfMonth, kMonthNames[fields.month], fields.year);
  else
    Kernel()->Snprintf(text, sizeof text, "%02d:%02d:%04d", fields.dayOfMonth, fields.month + 1, fields.year);
  result->SetCString(result, text);
  return 1;
}

// The flags argument is ignored, so there is one format: hour 9, minute 5, second 7 gives
// "09:05:07".
int16_t SI_FormatTimeOfDay(PX_Object*, const ZI_LargeInteger* time, uint32_t, ZI_ReturnString* result) {
  if (time == nullptr || result == nullptr) return 0;
  kx::core::KXDateFields fields;
  if (!SplitMilliseconds(*time, &fields)) return 0;
  char text[kDateTextSize];
  Kernel()->MemSet(text, 0, sizeof text);
  Kernel()->Snprintf(text, sizeof text, "%02d:%02d:%02d", fields.hour, fields.minute, fields.second);
  result->SetCString(result, text);
  return 1;
}

// The engine's buffer takes the text with its terminating zero.
int16_t WriteFixedText(uint8_t* buffer, const char* text) {
  if (buffer == nullptr) return 0;
  // The limit comes from the text and not from the buffer, whose size is not passed in. The caller
  // must provide enough room: "marquee-device-id" takes 18 bytes with its zero.
  Kernel()->Snprintf(reinterpret_cast<char*>(buffer), Kernel()->StrLen(text) + 1, "%s", text);
  return 1;
}

int16_t SI_GetDevice(PX_Object*, uint8_t* buffer) { return WriteFixedText(buffer, "marquee-device"); }

int16_t SI_GetDeviceID(PX_Object*, uint8_t* buffer) { return WriteFixedText(buffer, "marquee-device-id"); }

int16_t SI_GetLanguage(PX_Object*, uint8_t* buffer) { return WriteFixedText(buffer, "en-US"); }

int16_t SI_GetPlatform(PX_Object*, uint8_t* buffer) { return WriteFixedText(buffer, "marquee-os"); }

uint16_t SI_GetDeviceCapabilities(PX_Object*) { return kDeviceCapabilities; }

// The stamp is in the same milliseconds that the conversion and formatting callbacks take, so it
// can be passed straight to them.
int16_t SI_GetUTCTimeStamp(PX_Object*, ZI_LargeInteger* now) {
  if (now == nullptr) return 0;
  *now = Kernel()->GetUTCTime() / kNanosecondsPerMillisecond;
  return 1;
}

int16_t SI_GetScreenInfo(PX_Object* player, uint16_t* width, uint16_t* height, uint16_t* depth) {
  // The sizes start at zero, so without a stage the callback still answers 1 and reports a screen
  // of 0 by 0.
  uint32_t maxWidth = 0;
  uint32_t maxHeight = 0;
  MainstageServices* stage = MainstageFromPlayer(player);
  if (stage != nullptr) stage->GetMaxOutputPlaneDims(&maxWidth, &maxHeight);
  // Each output is optional and skipped when null. The sizes are narrowed to 16 bits, which holds
  // values up to 65535.
  if (width != nullptr) *width = uint16_t(maxWidth);
  if (height != nullptr) *height = uint16_t(maxHeight);
  // The depth is reported as 0 whatever the screen is.
  if (depth != nullptr) *depth = 0;
  return 1;
}

// Services this device does not have answer 0.
uint16_t SI_DoHxCommand(PX_Object*, ZI_Text*, ZI_Text*, ZI_PlayerEventInfo*) { return 0; }
int16_t SI_GetBatteryLevel(PX_Object*) { return 0; }
int16_t SI_GetMaxBatteryLevel(PX_Object*) { return 0; }
int16_t SI_GetMaxVolumeLevel(PX_Object*) { return 0; }
int16_t SI_GetPowerSource(PX_Object*) { return 0; }
int16_t SI_GetVolumeLevel(PX_Object*) { return 0; }
int16_t SI_Launch(PX_Object*, uint16_t, ZI_Text**, ZI_PlayerEventInfo*, int16_t) { return 0; }
int16_t SI_Quit(PX_Object*, ZI_PlayerEventInfo*) { return 0; }
int16_t SI_ResetSoftkeys(PX_Object*) { return 0; }
int16_t SI_GetNumberOfSoftkeys(PX_Object*) { return 0; }
int16_t SI_GetSoftKeyLocation(PX_Object*) { return 0; }
int16_t SI_SetFullScreen(PX_Object*, uint16_t) { return 0; }
int16_t SI_SetSoftkeys(PX_Object*, uint16_t, ZI_Text**) { return 0; }
int16_t SI_StartVibrate(PX_Object*, uint16_t, uint16_t, uint16_t) { return 0; }
int16_t SI_StopVibrate(PX_Object*) { return 0; }
int16_t SI_ExtendBacklightDuration(PX_Object*, uint16_t) { return 0; }
// This and the two below return without touching their output arguments, so a caller must go by
// the 0 and not read the outputs.
int16_t SI_GetNetworkInfo(PX_Object*, uint16_t, int32_t*) { return 0; }
int16_t SI_GetNetworkInfoString(PX_Object*, uint16_t, ZI_ReturnString*) { return 0; }
int16_t SI_GetCallerInfo(PX_Object*, ZI_ReturnString*, ZI_ReturnString*) { return 0; }

// The builder's numbers of the DeviceControl callbacks this device leaves unanswered.
const uint32_t kUnimplementedCallbacks[] = {28, 31, 36, 37, 39, 41, 42, 43, 44, 46, 47, 48, 49, 50, 52, 53, 54, 55};

}  // namespace

// The manager's table is filled in place, so this has to run before the engine takes its callbacks
// from it.
void SetFunctionPointersForDeviceControl(MarqueeSIManager* manager) {
  SI_DeviceControlFncs& group = manager->GetImplTable()->deviceControl;
  group.ConvertUTCToLocalTime = SI_ConvertUTCToLocalTime;
  group.ConvertLocalToUTCTime = SI_ConvertLocalToUTCTime;
  group.DoHxCommand = SI_DoHxCommand;
  group.FormatDate = SI_FormatDate;
  group.FormatTimeOfDay = SI_FormatTimeOfDay;
  group.GetBatteryLevel = SI_GetBatteryLevel;
  group.GetDevice = SI_GetDevice;
  group.GetDeviceCapabilities = SI_GetDeviceCapabilities;
  group.GetDeviceID = SI_GetDeviceID;
  group.GetLanguage = SI_GetLanguage;
  group.GetMaxBatteryLevel = SI_GetMaxBatteryLevel;
  group.GetMaxVolumeLevel = SI_GetMaxVolumeLevel;
  group.GetPlatform = SI_GetPlatform;
  group.GetPowerSource = SI_GetPowerSource;
  group.GetUTCTimeStamp = SI_GetUTCTimeStamp;
  group.GetVolumeLevel = SI_GetVolumeLevel;
  group.Launch = SI_Launch;
  group.Quit = SI_Quit;
  group.ResetSoftkeys = SI_ResetSoftkeys;
  group.GetNumberOfSoftkeys = SI_GetNumberOfSoftkeys;
  group.GetSoftKeyLocation = SI_GetSoftKeyLocation;
  group.SetFullScreen = SI_SetFullScreen;
  group.SetSoftkeys = SI_SetSoftkeys;
  group.StartVibrate = SI_StartVibrate;
  group.StopVibrate = SI_StopVibrate;
  group.ExtendBacklightDuration = SI_ExtendBacklightDuration;
  group.GetScreenInfo = SI_GetScreenInfo;
  group.GetNetworkInfo = SI_GetNetworkInfo;
  group.GetNetworkInfoString = SI_GetNetworkInfoString;
  group.GetCallerInfo = SI_GetCallerInfo;
  // The handlers above answer through a real function, if only with 0. The callbacks in this list
  // are instead made known to the manager by number.
  for (uint32_t number : kUnimplementedCallbacks) manager->RegisterUnimplementedCallback(number);
}

}  // namespace glint
