// Clocks, the calendar split, memory blocks, the C library helpers and the trace output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

// Calls the kernel's services in the test process and compares the results with known values or
// with the C library's own behaviour. Each test fetches the kernel pointer itself, and there is no
// fixture. Times are counts of nanoseconds, so this constant turns seconds into kernel time and
// back. The time zone and the trace sink belong to the whole process, so the tests that change
// them put them back before they end.
const KXTime kSecond = 1000000000;

TEST(ClockTest, MonotonicTimeNeverGoesBackAndUTCIsNearTheSystemClock) {
  IKXKernel* kernel = KXKernel_GetKernel();
  KXTime first = kernel->Now();
  KXTime second = kernel->Now();
  EXPECT_LE(first, second);
  // Division drops the part below a second and the two clocks are read one after the other, so a
  // small difference is allowed.
  KXTime utcSeconds = kernel->GetUTCTime() / kSecond;
  EXPECT_LE(std::llabs(utcSeconds - static_cast<KXTime>(time(nullptr))), 2);
}

TEST(ClockTest, SplitGivesCalendarFieldsWithMonthsFromZero) {
  // The 999 spare nanoseconds must be dropped. The time -1 checks rounding downwards: it belongs
  // to the last second of 1969, while rounding towards zero would give the first second of 1970.
  struct Case {
    KXTime time;
    KXDateFields expected;  // second, minute, hour, day, month, year
  } cases[] = {
      {0, {0, 0, 0, 1, 0, 1970}},
      {1768480496 * kSecond + 999, {56, 34, 12, 15, 0, 2026}},  // 2026-01-15 12:34:56
      {-1, {59, 59, 23, 31, 11, 1969}},
      {951782400 * kSecond, {0, 0, 0, 29, 1, 2000}},  // a leap day
  };
  IKXKernel* kernel = KXKernel_GetKernel();
  for (const Case& c : cases) {
    KXDateFields fields;
    ASSERT_EQ(kernel->SplitTime(c.time, &fields), KXError_OK);
    EXPECT_EQ(fields.second, c.expected.second) << c.time;
    EXPECT_EQ(fields.minute, c.expected.minute) << c.time;
    EXPECT_EQ(fields.hour, c.expected.hour) << c.time;
    EXPECT_EQ(fields.dayOfMonth, c.expected.dayOfMonth) << c.time;
    EXPECT_EQ(fields.month, c.expected.month) << c.time;
    EXPECT_EQ(fields.year, c.expected.year) << c.time;
  }
  EXPECT_EQ(kernel->SplitTime(0, nullptr), KXError_InvalidParameters);
}

TEST(ClockTest, LocalTimeAddsTheZoneOffset) {
  IKXKernel* kernel = KXKernel_GetKernel();
  const char* saved = getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv. Later, saved is only
  // compared with null, to tell an unset variable from an empty one.
  std::string previous = saved != nullptr ? saved : "";
  // POSIX counts the TZ offset as the hours to add to local time to reach UTC, so zones east of it
  // are negative.
  setenv("TZ", "XXX-2", 1);  // two hours east of UTC, no daylight saving
  tzset();
  EXPECT_EQ(kernel->UTCToLocalTime(1000 * kSecond), 1000 * kSecond + 2 * 3600 * kSecond);
  if (saved != nullptr)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(MemoryTest, BlocksAreCountedUntilFreedAndSizeZeroGivesNull) {
  IKXKernel* kernel = KXKernel_GetKernel();
  // Other code may hold blocks already, so the counts are compared with this starting value.
  size_t before = KXKernel_GetLiveBlockCount();
  void* block = kernel->Alloc(100, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(KXKernel_GetLiveBlockCount(), before + 1);
  kernel->Free(block);
  kernel->Free(nullptr);
  EXPECT_EQ(KXKernel_GetLiveBlockCount(), before);
  EXPECT_EQ(kernel->Alloc(0, __FILE__, __LINE__), nullptr);
}

TEST(HelpersTest, BoundedCopyAlwaysEndsTheTextAndReportsTheSourceLength) {
  // The size includes the terminator: the text has 9 characters, so 10 just holds it and 9 keeps
  // 8.
  struct Case {
    size_t size;
    const char* expected;
  } cases[] = {{32, "Vireo_3.1"}, {10, "Vireo_3.1"}, {9, "Vireo_3."}, {4, "Vir"}, {1, ""}};
  IKXKernel* kernel = KXKernel_GetKernel();
  for (const Case& c : cases) {
    char buffer[32];
    // Without zeros in the buffer, the terminator can only come from StrLCpy.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(kernel->StrLCpy(buffer, "Vireo_3.1", c.size), 9u);
    EXPECT_STREQ(buffer, c.expected) << c.size;
  }
  char untouched[2] = {'x', 'y'};
  EXPECT_EQ(kernel->StrLCpy(untouched, "Vireo_3.1", 0), 9u);
  EXPECT_EQ(untouched[0], 'x');
}

TEST(HelpersTest, TextAndMemoryHelpersFollowTheCLibrary) {
  IKXKernel* kernel = KXKernel_GetKernel();
  EXPECT_EQ(kernel->StrToUL("0xC0C00080", nullptr, 0), 0xC0C00080ul);
  EXPECT_EQ(kernel->StrToUL("1024 rest", nullptr, 10), 1024ul);
  EXPECT_EQ(kernel->StrCmp("abc", "abc"), 0);
  // The texts differ at the fifth character, ':' against 's'. The next check stops after the 7
  // equal characters.
  EXPECT_NE(kernel->StrNCmp("http://a", "https://", 8), 0);
  EXPECT_EQ(kernel->StrNCmp("http://a", "http://b", 7), 0);
  EXPECT_STREQ(kernel->StrStr("TOTAL_DB_SIZE_LIMIT = 5", "= "), "= 5");
  EXPECT_EQ(kernel->StrLen(nullptr), 0u);

  char buffer[8];
  // The result is the full length, 9, although only 7 digits and the terminator fit.
  EXPECT_EQ(kernel->Snprintf(buffer, sizeof(buffer), "%llu", 123456789ull), 9);
  EXPECT_STREQ(buffer, "1234567");

  int values[] = {5, -1, 3, 3, 0};
  kernel->Sort(values, 5, sizeof(int), [](const void* a, const void* b) {
    int left = *static_cast<const int*>(a);
    int right = *static_cast<const int*>(b);
    return (left > right) - (left < right);
  });
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[4], 5);

  char bytes[6] = "abcde";
  // Source and target overlap; a plain forward copy would spread the first 'a' and give "aaaae".
  kernel->MemMove(bytes + 1, bytes, 3);
  EXPECT_STREQ(bytes, "aabce");
  EXPECT_EQ(kernel->MemSet(bytes, 'z', 2), bytes);
  EXPECT_EQ(kernel->MemCmp(bytes, "zzbce", 5), 0);
}

TEST(TraceTest, LinesGoToTheSinkWhole) {
  std::string captured;
  KXKernel_SetTraceSink([](void* context, const char* text) { *static_cast<std::string*>(context) += text; },
                        &captured);
  IKXKernel* kernel = KXKernel_GetKernel();
  kernel->Trace("GLINT_TRACE: %s\n", "hello");
  std::string longText(2000, 'a');
  kernel->Trace("%s\n", longText.c_str());
  // The sink holds the address of a local string, so it is removed before that string goes away.
  KXKernel_SetTraceSink(nullptr, nullptr);
  EXPECT_EQ(captured, "GLINT_TRACE: hello\n" + longText + "\n");
}

}  // namespace
