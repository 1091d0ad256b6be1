// The calendar arithmetic of script dates against day counts worked out by hand, and the
// conversions to the host's 64-bit milliseconds at the ends of their range.
#include "foundation/DateCalendar.h"
#include "foundation/ScriptNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(DateCalendarTest, YearsStartWhereTheirDayCountSays) {
  // Each year's first and last millisecond, around leap rules, 1970 and far from it.
  const int32_t years[] = {-271821, -5, 0, 1, 100, 1600, 1900, 1969, 1970, 2000, 2024, 6429, 9999, 275759};
  // first is the year's first millisecond and first - 1 the last one of the year before: for 1970
  // these are 0 and -1, which has to give 31 December 1969. Times before 1970 are negative, so the
  // day has to be rounded down, not toward zero.
  for (int32_t year : years) {
    SCOPED_TRACE(year);
    const double first = DayFromYear(year) * kMsPerDay;
    EXPECT_EQ(YearFromTime(first), year);
    EXPECT_EQ(YearFromTime(first - 1), year - 1);
    EXPECT_EQ(MonthFromTime(first), 0);
    EXPECT_EQ(DateFromTime(first), 1);
    EXPECT_EQ(MonthFromTime(first - 1), 11);
    EXPECT_EQ(DateFromTime(first - 1), 31);
  }
}

TEST(DateCalendarTest, FieldsOfKnownTimes) {
  const struct {
    double t;
    int year, month, date, weekday, hours, minutes, seconds, ms;
  } cases[] = {
      {0, 1970, 0, 1, 4, 0, 0, 0, 0},
      {-1, 1969, 11, 31, 3, 23, 59, 59, 999},
      {951782400000, 2000, 1, 29, 2, 0, 0, 0, 0},
      {1709164800000 + 3599999.5, 2024, 1, 29, 4, 1, 59, 59, 999},  // the half moves the hour only
      {-62135596800000, 1, 0, 1, 1, 0, 0, 0, 0},
      {8.64e15, 275760, 8, 13, 6, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(YearFromTime(c.t), c.year);
    EXPECT_EQ(MonthFromTime(c.t), c.month);
    EXPECT_EQ(DateFromTime(c.t), c.date);
    EXPECT_EQ(WeekDay(c.t), c.weekday);
    EXPECT_EQ(HourFromTime(c.t), c.hours);
    EXPECT_EQ(MinFromTime(c.t), c.minutes);
    EXPECT_EQ(SecFromTime(c.t), c.seconds);
    EXPECT_EQ(MsFromTime(c.t), c.ms);
    PX_Date date;
    PX_TimeOfDay time;
    EXPECT_EQ(ExpandDate(c.t, &date), 1);
    EXPECT_EQ(ExpandTimeOfDay(c.t, &time), 1);
    // The field has 16 bits and keeps the year modulo 65536, so 275760 is expected as 13616.
    EXPECT_EQ(date.year, uint16_t(c.year));
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.date);
    EXPECT_EQ(date.weekday, c.weekday);
    EXPECT_EQ(time.hours, c.hours);
    EXPECT_EQ(time.milliseconds, c.ms);
  }
}

TEST(DateCalendarTest, MakeDayCarriesMonthsAndRefusesWhatIsNoNumber) {
  EXPECT_EQ(MakeDay(2023, 13, 1), Day(1706745600000));      // February 2024
  EXPECT_EQ(MakeDay(2024, -1, 31), Day(1703980800000));     // 31 December 2023
  EXPECT_EQ(MakeDay(2024, 1.9, 29.7), Day(1709164800000));  // fractions are cut
  EXPECT_EQ(MakeTime(1.5, 2, 3, 4.9), 3600000 + 120000 + 3000 + 4);
  // Collected first and tested with isnan, since a NaN compares unequal even to itself.
  const double noNumbers[] = {MakeDay(GlintNaN(), 0, 1), MakeDay(2024, GlintNaN(), 1), MakeDay(2024, 0, GlintNaN()),
                              MakeDay(GlintInf(), 0, 1), MakeDay(2024, GlintInf(), 1)};
  for (double day : noNumbers) EXPECT_TRUE(std::isnan(day));
}

TEST(DateCalendarTest, TimeClipAndTheHostsIntegers) {
  // Doubles are exact for whole numbers up to 2^53, about 9.007e15, so adding 1 here really goes
  // past the limit.
  EXPECT_TRUE(std::isnan(TimeClip(8.64e15 + 1)));
  EXPECT_TRUE(std::isnan(TimeClip(GlintInf())));
  EXPECT_EQ(TimeClip(-8.64e15), -8.64e15);
  // -0.0 == 0.0 holds, so only the sign bit shows that a minus zero was turned into a plus zero.
  EXPECT_FALSE(std::signbit(TimeClip(-0.0)));
  EXPECT_EQ(TimeClip(-1.7), -1);

  // Fractions are cut toward zero, NaN becomes 0, and values outside the 64-bit range stop at its
  // ends. A plain cast would be undefined for these last ones and for NaN.
  const struct {
    double x;
    int64_t expected;
  } cases[] = {
      {0, 0},
      {GlintNaN(), 0},
      {1e-20, 0},
      {-2.9, -2},
      {140737488355328.0, 140737488355328},  // 2^47 ms, about the year 6429: still exact
      {8.64e15, 8640000000000000},
      {-8.64e15, -8640000000000000},
      {9.3e18, INT64_MAX},
      {-9.3e18, INT64_MIN},
      {GlintInf(), INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(DoubleTypeToLargeInteger(c.x), c.expected);
  }
  EXPECT_EQ(LargeIntegerToDoubleType(-8640000000000000), -8.64e15);
  // INT64_MIN is -2^63, a power of two, so the double holds it exactly.
  EXPECT_EQ(LargeIntegerToDoubleType(INT64_MIN), -9223372036854775808.0);
}

// Months count from 0, so 1 is February and 3 is April; 12 is no month and gives 0. 1900 is
// divisible by 100 but not by 400 and has no leap day, 2000 has one.
TEST(DateCalendarTest, MonthLengths) {
  EXPECT_EQ(DaysInMonth(2023, 1), 28);
  EXPECT_EQ(DaysInMonth(2024, 1), 29);
  EXPECT_EQ(DaysInMonth(1900, 1), 28);
  EXPECT_EQ(DaysInMonth(2000, 1), 29);
  EXPECT_EQ(DaysInMonth(2024, 3), 30);
  EXPECT_EQ(DaysInMonth(2024, 12), 0);
}

}  // namespace
