// Calendar arithmetic on script time values (day counts from 1970, months from a table of
// cumulative days) and the conversions to and from the host's 64-bit milliseconds.
#include "foundation/DateCalendar.h"

#include "foundation/ScriptNumber.h"

#include <cmath>

namespace {

constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;

// Days before each month, for common and leap years.
constexpr int16_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// The remainder raised by the divisor when negative, so that fields count up from zero
// also before 1970.
double PositiveMod(double a, double b) {
  double r = GlintMod(a, b);
  return r < 0 ? r + b : r;
}

// NaN gives 0 and the ends of the range hold, so that no conversion is undefined.
int32_t SaturatedInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return int32_t(x);
}

int LeapRow(double t) { return IsLeapYear(YearFromTime(t)) ? 1 : 0; }

}  // namespace

bool IsLeapYear(int32_t year) { return year % 4 == 0 && !(year % 100 == 0 && year % 400 != 0); }

int DaysInMonth(int32_t year, int month) {
  if (month < 0 || month > 11) return 0;
  const int16_t* row = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  return row[month + 1] - row[month];
}

double Day(double t) { return std::floor(t / kMsPerDay); }

double TimeWithinDay(double t) { return PositiveMod(t, kMsPerDay); }

double DayFromYear(double year) {
  return 365.0 * (year - 1970) + std::floor((year - 1969) / 4) - std::floor((year - 1901) / 100) +
         std::floor((year - 1601) / 400);
}

// A binary search between the years that the day count allows at 366 and at 365 days a year.
int32_t YearFromTime(double t) {
  if (!std::isfinite(t)) return 1970;
  const double d = Day(t);
  int64_t lo;
  int64_t hi;
  if (t < 0) {
    lo = int64_t(std::floor(d / 365));
    hi = int64_t(std::ceil(d / 366));
  } else {
    lo = int64_t(std::floor(d / 366));
    hi = int64_t(std::ceil(d / 365));
  }
  lo += 1970;
  hi += 1970;
  while (lo < hi) {
    const int64_t mid = (lo + hi) / 2;
    if (DayFromYear(double(mid)) * kMsPerDay <= t) {
      lo = mid + 1;
      if (DayFromYear(double(lo)) * kMsPerDay > t) return int32_t(mid);
    } else {
      hi = mid - 1;
    }
  }
  return int32_t(lo);
}

double DayWithinYear(double t) { return Day(t) - DayFromYear(YearFromTime(t)); }

int MonthFromTime(double t) {
  const double day = DayWithinYear(t);
  const int16_t* row = kDaysBeforeMonth[LeapRow(t)];
  int month = 0;
  while (month < 11 && day >= row[month + 1]) ++month;
  return month;
}

int DateFromTime(double t) {
  return SaturatedInt32(DayWithinYear(t) - kDaysBeforeMonth[LeapRow(t)][MonthFromTime(t)] + 1);
}

int WeekDay(double t) { return SaturatedInt32(PositiveMod(Day(t) + 4, 7)); }

// Half a millisecond is added first, so that a time just short of the hour reads as that hour.
int HourFromTime(double t) { return SaturatedInt32(PositiveMod(std::floor((t + 0.5) / kMsPerHour), 24)); }

int MinFromTime(double t) { return SaturatedInt32(PositiveMod(std::floor(t / kMsPerMinute), 60)); }

int SecFromTime(double t) { return SaturatedInt32(PositiveMod(std::floor(t / kMsPerSecond), 60)); }

int MsFromTime(double t) { return SaturatedInt32(PositiveMod(t, kMsPerSecond)); }

double MakeTime(double hours, double minutes, double seconds, double milliseconds) {
  return GlintToInteger(hours) * kMsPerHour + GlintToInteger(minutes) * kMsPerMinute +
         GlintToInteger(seconds) * kMsPerSecond + GlintToInteger(milliseconds);
}

double MakeDay(double year, double month, double date) {
  double y = GlintToInteger(year);
  double m = GlintToInteger(month);
  const double dt = GlintToInteger(date);
  y += std::floor(m / 12);
  m = PositiveMod(m, 12);
  const int32_t index = SaturatedInt32(std::floor(m));
  // A year that is no number has no day (counting it as year 0 would give a valid date).
  if (index < 0 || index > 11 || !std::isfinite(y)) return GlintNaN();
  const int32_t wholeYear = SaturatedInt32(y);
  return DayFromYear(wholeYear) + kDaysBeforeMonth[IsLeapYear(wholeYear) ? 1 : 0][index] + dt - 1;
}

double MakeDate(double day, double time) { return day * kMsPerDay + time; }

double TimeClip(double t) {
  if (!std::isfinite(t) || std::fabs(t) > kMaxTimeValue) return GlintNaN();
  return GlintToInteger(t) + 0;  // -0 becomes +0
}

int64_t DoubleTypeToLargeInteger(double x) {
  if (!(x == x)) return 0;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return int64_t(x);
}

double LargeIntegerToDoubleType(int64_t value) { return double(value); }

int ExpandDate(double t, PX_Date* date) {
  date->day = uint16_t(DateFromTime(t));
  date->month = uint16_t(MonthFromTime(t));
  date->year = uint16_t(YearFromTime(t));
  date->weekday = uint16_t(WeekDay(t));
  return 1;
}

int ExpandTimeOfDay(double t, PX_TimeOfDay* time) {
  time->hours = uint16_t(HourFromTime(t));
  time->minutes = uint16_t(MinFromTime(t));
  time->seconds = uint16_t(SecFromTime(t));
  time->milliseconds = uint16_t(MsFromTime(t));
  return 1;
}
