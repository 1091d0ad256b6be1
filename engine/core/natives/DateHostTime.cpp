// The clock, time-zone conversions and date texts that script dates take from the host.
#include "core/natives/DateHostTime.h"

#include "core/CoreHost.h"
#include "core/NativeContext.h"
#include "foundation/Allocator.h"
#include "foundation/DateCalendar.h"
#include "foundation/GlintString.h"
#include "foundation/ScriptNumber.h"

#include <cmath>
#include <cstdio>

namespace {

using HostConversion = int16_t (CoreHost::*)(int64_t, int64_t*);

// NaN stays NaN; an infinity, a failed conversion or an infinite answer give 0.
double ConvertThroughHost(NativeContext* player, double t, HostConversion convert) {
  if (!(t == t)) return t;
  if (std::isinf(t)) return 0;
  int64_t answer = 0;
  // The host reports success as 1; any other answer counts as failure.
  if ((player->Host()->*convert)(DoubleTypeToLargeInteger(t), &answer) != 1) return 0;
  const double converted = LargeIntegerToDoubleType(answer);
  return std::isinf(converted) ? 0 : converted;
}

// Three letters per name with no separators, so name n starts at 3 * n: month 2 starts at 6,
// "Mar".
constexpr const char kWeekdayNames[] = "SunMonTueWedThuFriSat";
constexpr const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

}  // namespace

double LocalToUTC(NativeContext* player, double t) { return ConvertThroughHost(player, t, &CoreHost::LocalToUTCTime); }

double UTCToLocal(NativeContext* player, double t) { return ConvertThroughHost(player, t, &CoreHost::UTCToLocalTime); }

double GlintGetUTCDate(NativeContext* player) {
  int64_t now = 0;
  if (!player->MovieDate(&now)) return 0;
  return LargeIntegerToDoubleType(now);
}

// Returns 0 when either the clock or the conversion fails; GetLocalTimeStamp relies on this.
double GlintGetLocalDate(NativeContext* player) {
  int64_t now = 0;
  int64_t local = 0;
  if (!player->MovieDate(&now)) return 0;
  if (player->Host()->UTCToLocalTime(now, &local) != 1) return 0;
  return LargeIntegerToDoubleType(local);
}

bool GetLocalTimeStamp(NativeContext* player, double* out) {
  *out = GlintGetLocalDate(player);
  // Zero counts as failure, though it has been written to out by then.
  return *out != 0;
}

// The date argument is ignored: the offset is the one in force now. It is UTC minus local in
// minutes, so two hours east of UTC gives -120.
int16_t GetTimeZoneOffset(NativeContext* player, double) {
  const double now = GlintGetUTCDate(player);
  return int16_t(int32_t(GlintToInteger((now - UTCToLocal(player, now)) / 60000)));
}

void ConvertGlintDateToString(NativeContext* player, double t, GlintString* text) {
  if (!(t == t)) {
    text->AppendString("Invalid Date");
    return;
  }
  const double local = UTCToLocal(player, t);
  const int month = MonthFromTime(local);
  const int weekday = WeekDay(local);
  // Keeps the indexes inside the name tables, which are read below without another check.
  if (month < 0 || month > 11 || weekday < 0 || weekday > 6) {
    text->AppendString("Invalid Date");
    return;
  }
  // Minutes east of UTC.
  const double offset = GlintToInteger((local - t) / 60000);
  // The limit is tested before the cast, as a double too large for long cannot be converted. An
  // infinite t has local time 0 and an infinite difference, and so gets offset 0.
  const long east = std::fabs(offset) < 1e9 ? long(offset) : 0;
  const long away = east < 0 ? -east : east;
  char buffer[96];
  // The sign is printed apart from the size, so the division works on a positive number: 330
  // minutes gives +0530 and -210 gives -0330.
  std::snprintf(buffer, sizeof buffer, "%.3s %.3s %d %02d:%02d:%02d GMT%c%02ld%02ld %ld", kWeekdayNames + 3 * weekday,
                kMonthNames + 3 * month, DateFromTime(local), HourFromTime(local), MinFromTime(local),
                SecFromTime(local), east >= 0 ? '+' : '-', away / 60, away % 60, long(YearFromTime(local)));
  text->AppendString(buffer);
}

// The host's text is owned here and freed once appended. When the host returns none, out is left
// as it was.
bool GlintGetLocaleDateTimeStr(NativeContext* player, double t, uint32_t format, GlintString* out, bool isDate) {
  char* text = player->Host()->LocaleTimeText(DoubleTypeToLargeInteger(t), format, isDate);
  if (!text) return false;
  out->AppendString(text);
  AllocatorFree(text);
  return true;
}
