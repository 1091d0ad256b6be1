// Script dates played under two time zones whose conversions the C library makes: the
// constructor, Date.UTC, getters, setters and texts at their edges, and the answers of an
// independent reference (Python's datetime and zoneinfo) for times across years 1 to 9999.
#include "engine/core/natives/DateScriptRig.h"

#include <fstream>
#include <sstream>

using daterig::Call;
using daterig::DateScriptTest;
using daterig::Double;
using daterig::NewDate;
using daterig::TraceCall;
using daterig::TraceUTC;
using scriptrig::FramesMovie;
using scriptrig::Lines;

namespace {

// What differs between the zones in the edge cases.
struct ZoneAnswers {
  // Passed to UseZone as the TZ value; with '/' turned into '_' it also names the test instance
  // and the reference file.
  const char* zone;
  // Local midnight of 29 February, so it differs from UTC midnight (1709164800000) by the zone's
  // offset: one hour earlier in Berlin, five hours later in New York.
  const char* leapDayTime;  // new Date(2024, 1, 29).getTime()
  // Minutes from local time to UTC, so the sign is the reverse of the GMT text: GMT+0100 gives -60
  // and GMT-0500 gives 300.
  const char* winterOffset;
  const char* summerOffset;
  // Local getHours of 09:59:59.9995 UTC: the host's conversion works in whole milliseconds, so
  // only the UTC getters see the half that moves the hour.
  const char* hourBeforeBoundary;
  const char* marchText;   // new Date(2025, 2, 4, 9, 5).toString()
  const char* nowText;     // Date() at the host's clock
  const char* epochLocal;  // the local time value of 0, as the locale texts get it
};

// One zone lies east of UTC and one west, and both have summer time, so an offset applied with the
// wrong sign or for the wrong season changes an answer.
const ZoneAnswers kZones[] = {
    {"Europe/Berlin", "1709161200000", "-60", "-120", "10", "Tue Mar 4 09:05:00 GMT+0100 2025",
     "Mon Jan 15 13:00:00 GMT+0100 2024", "3600000"},
    {"America/New_York", "1709182800000", "300", "240", "4", "Tue Mar 4 09:05:00 GMT-0500 2025",
     "Mon Jan 15 07:00:00 GMT-0500 2024", "-18000000"},
};

// GoogleTest finds this overload by argument type and prints the zone in failure messages instead
// of the bytes of the struct.
void PrintTo(const ZoneAnswers& answers, std::ostream* out) { *out << answers.zone; }

class DateZoneTest : public DateScriptTest, public ::testing::WithParamInterface<ZoneAnswers> {
 protected:
  void SetUp() override {
    // TZ has to be set before the base SetUp, so that any conversion made while the movie is being
    // set up already uses this zone. The inherited TearDown puts the old value back.
    UseZone(GetParam().zone);
    DateScriptTest::SetUp();
  }
};

// GoogleTest allows only letters, digits and underscores in a parameter name, so "Europe/Berlin"
// becomes "Europe_Berlin".
std::string ZoneName(const ::testing::TestParamInfo<ZoneAnswers>& info) {
  std::string name = info.param.zone;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Months count from 0 and the weekday from Sunday, so 2024, 1, 29 is Thursday (4), 29 February.
// Years below 100 count from 1900: 99 gives 1999 and -5 gives 1895. Date.UTC with the year alone
// answers undefined, and getYear of 2025 is 125.
TEST_P(DateZoneTest, FieldsBuildAndReadBackInLocalTime) {
  const ZoneAnswers& zone = GetParam();
  const std::string program = NewDate(1, {"2024", "1", "29"}) + TraceCall(1, "getFullYear") + TraceCall(1, "getMonth") +
                              TraceCall(1, "getDate") + TraceCall(1, "getDay") + TraceCall(1, "getHours") +
                              TraceCall(1, "getTime") + TraceUTC({"99", "0"}) + NewDate(2, {"99", "0"}) +
                              TraceCall(2, "getFullYear") + NewDate(2, {"-5", "0"}) + TraceCall(2, "getFullYear") +
                              TraceUTC({"1"}) + NewDate(2, {"2025", "5", "1"}) + TraceCall(2, "getYear");
  EXPECT_EQ(Play(FramesMovie(7, {program})),
            (Lines{"2024", "1", "29", "4", "0", zone.leapDayTime, "915148800000", "1999", "1895", "undefined", "125"}));
}

TEST_P(DateZoneTest, SettersRollOverAndShortenDatesFromVersionSeven) {
  // With the month alone given, 31 January shortens to the last day of February 2023, the 28th.
  const std::string shorten = NewDate(1, {"2023", "0", "31"}) + Call(1, "setMonth", {"1"}) + "pop\n" +
                              TraceCall(1, "getMonth") + TraceCall(1, "getDate");
  // A day given by the script is not shortened: 31 February runs three days past the 28th and
  // becomes 3 March, read as month 2.
  const std::string given = NewDate(1, {"2023", "0", "15"}) + Call(1, "setMonth", {"1", "31"}) + "pop\n" +
                            TraceCall(1, "getMonth") + TraceCall(1, "getDate");
  // Hour 25 on 10 June carries one day over, giving 01:00 on 11 June.
  const std::string hours = NewDate(1, {"2023", "5", "10", "12"}) + Call(1, "setHours", {"25"}) + "pop\n" +
                            TraceCall(1, "getDate") + TraceCall(1, "getHours") + TraceCall(1, "getMinutes");
  EXPECT_EQ(Play(FramesMovie(7, {shorten + given + hours})), (Lines{"1", "28", "2", "3", "11", "1", "0"}));
}

// The same call as the first case of the version 7 test, but day 31 stays, so February overflows
// to 3 March.
TEST_P(DateZoneTest, VersionSixKeepsTheDayAndLetsTheMonthOverflow) {
  const std::string program = NewDate(1, {"2023", "0", "31"}) + Call(1, "setMonth", {"1"}) + "pop\n" +
                              TraceCall(1, "getMonth") + TraceCall(1, "getDate");
  EXPECT_EQ(Play(FramesMovie(6, {program})), (Lines{"2", "3"}));
}

TEST_P(DateZoneTest, OffsetsTextsAndTheClock) {
  const ZoneAnswers& zone = GetParam();
  // Date called as a function gives the text of the host's clock, while new Date without arguments
  // holds its time value. The locale texts echo what the host callback received: flags 1024 for
  // the long date, 0 for the others, and a time already moved to local.
  const std::string program =
      NewDate(1, {"2024", "0", "15"}) + TraceCall(1, "getTimezoneOffset") + NewDate(1, {"2024", "6", "15"}) +
      TraceCall(1, "getTimezoneOffset") + NewDate(1, {"2025", "2", "4", "9", "5"}) + TraceCall(1, "toString") +
      NewDate(1, {"nan"}) + TraceCall(1, "toString") + TraceCall(1, "getTimezoneOffset") + TraceCall(1, "getHours") +
      "push 0, \"Date\"\ncallFunction\ntrace\n" + NewDate(1, {}) + TraceCall(1, "getTime") + NewDate(1, {"0"}) +
      TraceCall(1, "getLocaleLongDate") + TraceCall(1, "getLocaleShortDate") + TraceCall(1, "getLocaleTime");
  // A std::string is needed here because the expected lines are joined with string literals, and
  // two C strings can't be added.
  const std::string local = zone.epochLocal;
  EXPECT_EQ(Play(FramesMovie(7, {program})),
            (Lines{zone.winterOffset, zone.summerOffset, zone.marchText, "Invalid Date", "NaN", "NaN", zone.nowText,
                   "1705320000000", "D1024:" + local, "D0:" + local, "T0:" + local}));
}

TEST_P(DateZoneTest, TimeValuesAtTheirLimits) {
  const ZoneAnswers& zone = GetParam();
  // Half a millisecond before 10:00 UTC on 15 January 2024: the constructor keeps the half.
  const std::string program = NewDate(1, {Double(1705312800000.0 - 0.5)}) + TraceCall(1, "getUTCHours") +
                              TraceCall(1, "getUTCMinutes") + TraceCall(1, "getHours") +
                              TraceCall(1, "setTime", {Double(8.64e15 + 1)}) + TraceCall(1, "getFullYear") +
                              TraceCall(1, "setHours", {"1"}) + TraceCall(1, "setTime", {Double(8.64e15)}) +
                              "push 1\n" + Call(1, "setTime", {"-0.0"}) + "divide\ntrace\n" +
                              Call(1, "setUTCHours", {"nan"}) + "pop\n" + TraceCall(1, "getTime");
  EXPECT_EQ(Play(FramesMovie(7, {program})),
            (Lines{"10", "59", zone.hourBeforeBoundary, "NaN", "NaN", "NaN", "8.64e+15", "Infinity", "NaN"}));
}

// The reference file of a zone as a program and the traces it must give.
struct ReferencePlay {
  // Asm for one frame; the date under test lives in register 1 throughout.
  std::string program;
  // One entry for each trace in the program, in the same order.
  Lines expected;
};

// Reads three kinds of line: "date ms" starts a new date, "get name text" traces a getter, and
// "set name args = result" traces a setter. Lines of another kind add nothing.
ReferencePlay ReadReference(const std::string& path) {
  ReferencePlay play;
  std::ifstream in(path);
  // An ASSERT can't be used in a function that returns a value, so a file that fails to open
  // leaves an empty play, which the caller's size check rejects.
  EXPECT_TRUE(in.good()) << path;
  std::string line;
  std::string time;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    std::string name;
    words >> kind >> name;
    if (kind == "date") {
      // Kept beyond this line because later set lines return the date to it.
      time = Double(std::stod(name));
      play.program += NewDate(1, {time});
    } else if (kind == "get") {
      play.program += TraceCall(1, name);
      std::string rest;
      std::getline(words, rest);
      // Takes the rest of the line, not one word, because date texts contain spaces; substr drops
      // the space after the name.
      play.expected.push_back(rest.substr(1));
    } else if (kind == "set") {
      std::vector<std::string> args;
      std::string word;
      while (words >> word && word != "=") args.push_back(word);
      // The loop has consumed the "=", so this reads the expected result.
      words >> word;
      // Each setter starts from the time of the last date line; without this setTime it would work
      // on what the previous setter left.
      play.program += Call(1, "setTime", {time}) + "pop\n" + TraceCall(1, name, args);
      play.expected.push_back(word);
    }
  }
  return play;
}

TEST_P(DateZoneTest, AnswersEqualTheIndependentReference) {
  std::string file = GetParam().zone;
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  const ReferencePlay play = ReadReference(std::string(VIREO_TEST_DATA_DIR) + "/date_reference_" + file + ".txt");
  // An empty or cut-off reference would otherwise pass, since no traces equal no expectations.
  ASSERT_GT(play.expected.size(), 1000u);
  const Lines traces = Play(FramesMovie(7, {play.program}));
  // Has to stop the test on a mismatch, because the loop indexes both lists by the same counter.
  ASSERT_EQ(traces.size(), play.expected.size());
  for (size_t i = 0; i < traces.size(); ++i) EXPECT_EQ(traces[i], play.expected[i]) << "trace " << i;
}

// Runs each DateZoneTest once for each zone.
INSTANTIATE_TEST_SUITE_P(Zones, DateZoneTest, ::testing::ValuesIn(kZones), ZoneName);

}  // namespace
