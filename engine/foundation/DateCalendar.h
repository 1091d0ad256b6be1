// Calendar arithmetic on script time values: milliseconds since 1970-01-01 00:00 UTC held in
// doubles (NaN for an invalid date), proleptic Gregorian, no leap seconds. The time zone is
// not known here; callers convert through the host first.
#ifndef VIREO_FOUNDATION_DATECALENDAR_H
#define VIREO_FOUNDATION_DATECALENDAR_H

#include <cstdint>

constexpr double kMsPerDay = 86400000.0;
// Time values beyond this distance from 1970 are invalid dates.
constexpr double kMaxTimeValue = 8.64e15;

// The host's date and time-of-day records.
struct PX_Date {
  uint16_t day;    // 1 to 31
  uint16_t month;  // 0 to 11
  uint16_t year;
  uint16_t weekday;  // 0 Sunday
};
struct PX_TimeOfDay {
  uint16_t hours;
  uint16_t minutes;
  uint16_t seconds;
  uint16_t milliseconds;
};

bool IsLeapYear(int32_t year);
int DaysInMonth(int32_t year, int month);

double Day(double t);
double TimeWithinDay(double t);
double DayFromYear(double year);
// The callers check for NaN and infinities first; such a t gives 1970.
int32_t YearFromTime(double t);
double DayWithinYear(double t);
int MonthFromTime(double t);
int DateFromTime(double t);
int WeekDay(double t);
int HourFromTime(double t);
int MinFromTime(double t);
int SecFromTime(double t);
int MsFromTime(double t);

double MakeTime(double hours, double minutes, double seconds, double milliseconds);
double MakeDay(double year, double month, double date);
double MakeDate(double day, double time);
double TimeClip(double t);

// To the host's 64-bit milliseconds: truncated toward zero, NaN gives 0 and values beyond the
// 64-bit range are held at its ends.
int64_t DoubleTypeToLargeInteger(double x);
double LargeIntegerToDoubleType(int64_t value);

// Fill the host records; 1, as the host expects of its own expanders.
int ExpandDate(double t, PX_Date* date);
int ExpandTimeOfDay(double t, PX_TimeOfDay* time);

#endif
