// The Date procedure: building time values from calendar fields in local time or UTC,
// reading fields back, and the setters that replace some fields and keep the others.
#include "core/natives/DateNatives.h"

#include "core/NativeContext.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/natives/DateHostTime.h"
#include "core/natives/NativeMethods.h"
#include "foundation/Allocator.h"
#include "foundation/DateCalendar.h"
#include "foundation/GlintString.h"
#include "foundation/ScriptNumber.h"
#include "script/NativeInfo.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

#include <cmath>

namespace {

// Runs every script Date call through DateProc, which picks the work by info->userData.
// Construction hangs a heap double with the UTC time on the script object and marks the object's
// native kind; later methods find that double through the mark and read or replace it. Arguments
// are turned into numbers once, before the branches that use them. Getters and setters work on
// local time, or on the stored value itself for UTC variants, so one set of field functions serves
// both. A setter's result goes back to UTC and is clipped before it is stored.
enum DateMethod : int32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_DATE) };
// The procedure finds a UTC variant's local method by the distance between the two runs.
static_assert(uintptr_t(kGetUTCFullYear - kGetFullYear) == kDateUTCVariant &&
                  uintptr_t(kSetUTCMilliseconds - kSetMilliseconds) == kDateUTCVariant,
              "the UTC methods follow the local ones at a fixed distance");
// A UTC index above this has no local counterpart: RunMethod then matches no named branch and just
// clips and returns the stored value.
constexpr uintptr_t kLastUTCVariant = kSetMilliseconds;
constexpr int kMaxDateArguments = 7;
constexpr uint32_t kLongDateFormat = 0x400;

// The arguments as numbers, read up to the first undefined one.
struct DateArguments {
  // The day defaults to 1 and the rest to 0, so year 2025 and month 2 alone mean 1 March 2025 at
  // midnight.
  double values[kMaxDateArguments] = {0, 0, 1, 0, 0, 0, 0};
  int count = 0;

  // Given values form an unbroken run from index 0, because reading stops at the first undefined
  // argument.
  bool Given(int i) const { return i < count; }
  // A value not given is NaN for the setters.
  double Value(int i) const { return Given(i) ? values[i] : GlintNaN(); }
};

// An undefined argument hides those after it: with (2020, undefined, 5) the count is 1 and the 5
// is never converted. Arguments past the seventh are ignored.
DateArguments ReadArguments(NativeInfo* info, ScriptOperations* ops) {
  DateArguments args;
  const int limit = info->argc < kMaxDateArguments ? info->argc : kMaxDateArguments;
  for (int i = 0; i < limit && !info->argv[i].IsUndefined(); ++i) {
    args.values[i] = ops->ToNumber(info->argv[i], false);
    args.count = i + 1;
  }
  return args;
}

// Years 0 to 99 (and every one below) name the 1900s.
double FullYear(double year) { return year < 100 ? year + 1900 : year; }

// The time value of the fields, without a time-zone conversion or clipping.
double TimeOfFields(const DateArguments& args) {
  const double* v = args.values;
  // The year is widened first: 95 becomes 1995 and -1 becomes 1899, while 100 stays 100. A NaN
  // year fails the comparison and stays NaN.
  const double day = MakeDay(FullYear(v[0]), v[1], v[2]);
  const double time = args.count > 3 ? MakeTime(v[3], v[4], v[5], v[6]) : 0;
  return MakeDate(day, time);
}

// The script version setMonth shortens dates by; 0 when the caller's timeline has no movie.
int CallerVersion(NativeInfo* info) {
  // Without a calling timeline the player's own version decides. The 0 for a timeline without a
  // movie keeps SetMonthOf from shortening the date.
  if (!info->Caller()) return info->context->Scripts().CalcCorePlayerVersion();
  return info->Caller()->movie ? info->Caller()->movie->version : 0;
}

// Replaces the month and keeps the time of day. A missing or NaN month counts as 0, January,
// whereas a date that is given is passed on unchanged, even when it is NaN.
double SetMonthOf(NativeInfo* info, double local, const DateArguments& args) {
  double month = args.Value(0);
  if (!(month == month)) month = 0;
  const int32_t year = YearFromTime(local);
  double date = args.Value(1);
  if (!args.Given(1)) {
    date = DateFromTime(local);
    const double wholeMonth = GlintToInteger(month);
    // Only a date carried over from the old value is shortened, and only for whole months 0 to 11,
    // the range DaysInMonth is asked about. Other months go to MakeDay with the date as it was.
    if (CallerVersion(info) > 6 && wholeMonth >= 0 && wholeMonth <= 11 && date >= 1 && date <= 31) {
      const int days = DaysInMonth(year, int(wholeMonth));
      // From 31 January 2025, setMonth(1) finds 28 days and gives 28 February; the unshortened 31
      // would run on into March.
      if (date >= days) date = days;
    }
  }
  return MakeDate(MakeDay(year, month, date), TimeWithinDay(local));
}

// setHours, setMinutes, setSeconds and setMilliseconds: the fields before the first one
// the method covers, and those not given after it, come from the local time.
double SetTimeFieldsOf(int method, double local, const DateArguments& args) {
  // This needs the four setters numbered in a row from hours to milliseconds. For setMinutes(30,
  // 15) at 09:05:40.250, first is 1, so fields 1 and 2 change and the result is 09:30:15.250.
  const int first = method - kSetHours;  // 0 hours .. 3 milliseconds
  double fields[4] = {double(HourFromTime(local)), double(MinFromTime(local)), double(SecFromTime(local)),
                      double(MsFromTime(local))};
  for (int field = first; field < 4; ++field) {
    const int arg = field - first;
    // The method's own field is taken even when its argument is missing, so setMinutes() puts NaN
    // there instead of keeping the old minute.
    if (arg == 0 || args.Given(arg)) fields[field] = args.Value(arg);
  }
  return MakeDate(Day(local), MakeTime(fields[0], fields[1], fields[2], fields[3]));
}

// Takes and returns a time in the same zone, unclipped; RunMethod does the conversion back to UTC
// and the clipping.
double SetterResult(NativeInfo* info, int method, double local, const DateArguments& args) {
  switch (method) {
    case kSetFullYear:
    case kSetYear: {
      double year = args.Value(0);
      // setYear(95) means 1995 but setFullYear(95) means the year 95. Negative years stay as they
      // are here, unlike in the constructor.
      if (method == kSetYear && year >= 0 && year <= 99) year += 1900;
      const double month = args.Given(1) ? args.values[1] : MonthFromTime(local);
      const double date = args.Given(2) ? args.values[2] : DateFromTime(local);
      return MakeDate(MakeDay(year, month, date), TimeWithinDay(local));
    }
    case kSetMonth:
      return SetMonthOf(info, local, args);
    case kSetDate:
      // Dates outside the month carry over: 0 gives the last day of the month before.
      return MakeDate(MakeDay(YearFromTime(local), MonthFromTime(local), args.Value(0)), TimeWithinDay(local));
    default:
      return SetTimeFieldsOf(method, local, args);
  }
}

// An index in this range that SetterResult does not name goes on to SetTimeFieldsOf, where its
// distance from kSetHours indexes a four-element array.
bool IsSetter(int method) { return (method >= kSetFullYear && method <= kSetMilliseconds) || method == kSetYear; }

// The time must not be NaN; RunMethod tests for that before calling.
double GetterResult(int method, double local) {
  switch (method) {
    case kGetFullYear:
      return YearFromTime(local);
    case kGetYear:
      return YearFromTime(local) - 1900.0;
    case kGetMonth:
      return MonthFromTime(local);
    case kGetDate:
      return DateFromTime(local);
    case kGetDay:
      return WeekDay(local);
    case kGetHours:
      return HourFromTime(local);
    case kGetMinutes:
      return MinFromTime(local);
    case kGetSeconds:
      return SecFromTime(local);
    default:
      return MsFromTime(local);
  }
}

// The kind is checked before the cast, since user data on other objects need not point to a
// double. The object keeps ownership of the returned pointer.
double* TimeValueOf(const ScriptAtom& value) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != ScriptOperations::kNativeKindDate) return nullptr;
  return reinterpret_cast<double*>(object->Aux().userData);
}

void SetTextResult(NativeInfo* info, ScriptOperations* ops, const GlintString& text) {
  info->result.SetString(ops->Malloc(), text.CStr(), ops->CalcCorePlayerVersion(), ops->CodePage());
}

void ConstructDate(NativeInfo* info, const DateArguments& args) {
  double t;
  if (args.count == 0) {
    t = GlintGetUTCDate(info->context);
  } else if (args.count == 1) {
    // A lone number is a time in milliseconds, not a year: new Date(2025) is about two seconds
    // into 1970.
    t = args.values[0];
  } else {
    t = LocalToUTC(info->context, TimeOfFields(args));
  }
  ScriptObject* object = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!object) return;
  double* value = static_cast<double*>(AllocatorAlloc(info->context->MainAllocator(), sizeof(double)));
  if (!value) return;
  *value = t;
  // On failure the object's user data is cleared before the double is freed, so the object never
  // points at released memory.
  if (!object->SetUserData(reinterpret_cast<uintptr_t>(value)) || !object->SetDestroyFunc(&DateDestroyCB)) {
    object->SetUserData(0);
    AllocatorFree(value);
    return;
  }
  // The kind is set last, so an object that failed part way is not taken for a Date by
  // TimeValueOf.
  object->SetNativeKind(ScriptOperations::kNativeKindDate);
}

// A method on a Date object's time value: the result, and for setters the stored value.
void RunMethod(NativeInfo* info, ScriptOperations* ops, double* stored, const DateArguments& args) {
  const bool utc = info->userData >= kDateUTCVariant;
  const int method = int(utc ? info->userData - kDateUTCVariant : info->userData);
  const bool variant = !utc || uintptr_t(method) <= kLastUTCVariant;
  NativeContext* player = info->context;
  const double t = *stored;
  ChunkMalloc* malloc = ops->Malloc();
  if (variant && method == kGetTime) {
    info->result.SetNumber(malloc, t);
    return;
  }
  if (variant && method == kSetTime) {
    *stored = TimeClip(args.Value(0));
    info->result.SetNumber(malloc, *stored);
    return;
  }
  if (variant && method == kGetTimezoneOffset) {
    // Measured at the stored time, not by GetTimeZoneOffset, which answers for now. One hour east
    // of UTC, local is t + 3600000 and the result is -60.
    info->result.SetNumber(malloc, t == t ? (t - UTCToLocal(player, t)) / 60000 : GlintNaN());
    return;
  }
  if (variant && method == kToString) {
    GlintString text(player->MainAllocator(), 0, GlintString::kDefaultIncrement);
    ConvertGlintDateToString(player, t, &text);
    SetTextResult(info, ops, text);
    return;
  }
  if (variant && method >= kGetLocaleLongDate && method <= kGetLocaleTime) {
    GlintString text(player->MainAllocator(), 0, GlintString::kDefaultIncrement);
    const uint32_t format = method == kGetLocaleLongDate ? kLongDateFormat : 0;
    // When the host has no text, the result is left as it was.
    if (GlintGetLocaleDateTimeStr(player, UTCToLocal(player, t), format, &text, method != kGetLocaleTime)) {
      SetTextResult(info, ops, text);
    }
    return;
  }
  const double local = utc ? t : UTCToLocal(player, t);
  if (variant && method <= kGetMilliseconds) {
    info->result.SetNumber(malloc, t == t ? GetterResult(method, local) : GlintNaN());
    return;
  }
  double changed = local;
  if (variant && IsSetter(method)) changed = SetterResult(info, method, local, args);
  // At 08:05 UTC in a zone one hour ahead, setHours(12) works on 09:05 and gives 12:05 local,
  // which is stored as 11:05 UTC.
  if (!utc) changed = LocalToUTC(player, changed);
  *stored = TimeClip(changed);
  info->result.SetNumber(malloc, *stored);
}

}  // namespace

// The pointer is cleared before the free; a method reaching the object afterwards gets null from
// TimeValueOf and does nothing.
void DateDestroyCB(ScriptObject* object) {
  void* value = reinterpret_cast<void*>(object->Aux().userData);
  object->SetUserData(0);
  AllocatorFree(value);
}

void DateProc(NativeInfo* info) {
  ScriptOperations* ops = info->context ? info->context->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  // Date called without new answers the current time as text and never looks at its arguments.
  if (info->userData == kDateConstructor && !info->isConstruct) {
    GlintString text(info->context->MainAllocator(), 0, GlintString::kDefaultIncrement);
    ConvertGlintDateToString(info->context, GlintGetUTCDate(info->context), &text);
    SetTextResult(info, ops, text);
    return;
  }
  const DateArguments args = ReadArguments(info, ops);
  if (info->userData == kDateUTC) {
    // The fields are taken as UTC, so no zone conversion follows: Date.UTC(70, 0) widens the year
    // to 1970 and gives 0. With fewer than two arguments the result is left alone.
    if (args.count >= 2) info->result.SetNumber(ops->Malloc(), TimeOfFields(args));
    return;
  }
  if (info->userData == kDateConstructor) {
    ConstructDate(info, args);
    return;
  }
  // Fetched after the arguments are converted, so no argument conversion can come between finding
  // the pointer and using it.
  double* stored = TimeValueOf(info->thisValue);
  if (stored) RunMethod(info, ops, stored, args);
}
