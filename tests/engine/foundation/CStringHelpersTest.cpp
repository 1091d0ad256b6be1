// The null-tolerant C-string helpers: comparisons and their null order, searches, copies,
// case folding, number parsing and formatting.
#include "foundation/CStringHelpers.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char* const kNull = nullptr;

TEST(CStringHelpersTest, CaseTablesFoldOnlyAsciiLetters) {
  for (int c = 0; c < 256; ++c) {
    // The cast makes values from 128 up negative where char is signed, so a table lookup must
    // index by the unsigned byte.
    char upper = CharToUpper(char(c));
    char lower = CharToLower(char(c));
    bool isLower = c >= 'a' && c <= 'z';
    bool isUpper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(uint8_t(upper), isLower ? c - 32 : c) << c;
    EXPECT_EQ(uint8_t(lower), isUpper ? c + 32 : c) << c;
    EXPECT_EQ(CharIsAlpha(c), isLower || isUpper);
  }
}

TEST(CStringHelpersTest, ComparisonsAndNullOrder) {
  // The expected numbers are exact, not just signs: the difference of the first unequal bytes,
  // with the terminator as 0, so "ab" against "abc" gives 0 - 'c' = -99. Bytes count as unsigned
  // and only ASCII is folded, which keeps 0xE9 and 0xC9 32 apart in both columns. Null equals the
  // empty string but sorts after "a" from either side.
  struct Case {
    const char *a, *b;
    int cmp, icmp;
  } cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "abd", -1, -1},
      {"b", "a", 1, 1},
      {"ab", "abc", -'c', -'c'},
      {"ABC", "abc", 'A' - 'a', 0},
      {"\xE9", "\xC9", 0xE9 - 0xC9, 0xE9 - 0xC9},
      {"", "", 0, 0},
      {kNull, kNull, 0, 0},
      {kNull, "a", 1, 1},
      {"a", kNull, -'a', -'a'},
      {kNull, "", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlintStrCmp(c.a, c.b), c.cmp) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    EXPECT_EQ(GlintStrICmp(c.a, c.b), c.icmp) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
  }
  // The strings differ at the fourth character, which a limit of 3 does not reach.
  EXPECT_EQ(GlintStrNCmp("abcx", "abcy", 3), 0);
  EXPECT_LT(GlintStrNCmp("abcx", "abcy", 4), 0);
  // A count of 0 gives 1, so comparing no characters does not report equality.
  EXPECT_EQ(GlintStrNCmp("a", "a", 0), 1);
  EXPECT_EQ(GlintStrNICmp("ABcx", "abCy", 3), 0);
  EXPECT_EQ(GlintStrNICmp("a", "a", 0), 1);
  EXPECT_EQ(GlintStrNCmp(kNull, "a", 2), 1);
}

TEST(CStringHelpersTest, EqualityAndPrefixes) {
  EXPECT_TRUE(StrEqual("Hello", "hELLO"));
  EXPECT_FALSE(StrEqual("Hello", "Hell"));
  // Two nulls are not equal here, although GlintStrCmp gives 0 for them.
  EXPECT_FALSE(StrEqual(kNull, kNull));
  // The last argument asks for a case-sensitive comparison.
  EXPECT_TRUE(VarStrEqual("Name", "NAME", false));
  EXPECT_FALSE(VarStrEqual("Name", "NAME", true));
  EXPECT_TRUE(VarStrEqual("Name", "Name", true));
  EXPECT_FALSE(VarStrEqual("a", kNull, true));
  // The result points into the first argument, just past the prefix; null means that the prefix is
  // not there.
  EXPECT_STREQ(StripPrefix("HTTP://host", "http://"), "host");
  EXPECT_EQ(StripPrefix("ht", "http://"), nullptr);
  EXPECT_EQ(StripPrefix(kNull, "a"), nullptr);
  EXPECT_EQ(StripPrefix("a", kNull), nullptr);
  EXPECT_EQ(StripPrefixCaseSensitive("HTTP://host", "http://"), nullptr);
  EXPECT_STREQ(StripPrefixCaseSensitive("http://host", "http://"), "host");
}

TEST(CStringHelpersTest, Searches) {
  const char* abc = "abc";
  // These compare addresses, not text: a match is a pointer into the searched string.
  EXPECT_EQ(GlintStrStr(abc, "bc"), abc + 1);
  EXPECT_EQ(GlintStrStr(abc, "abc"), abc);
  const char* port = "a:80";
  EXPECT_EQ(GlintStrStr(port, ":80"), port + 1);
  EXPECT_EQ(S_StrStr(port, "80"), port + 2);
  EXPECT_EQ(GlintStrStr(abc, "abcd"), nullptr);
  // An empty or null needle matches at the start, while a null text has no match at all.
  EXPECT_EQ(GlintStrStr(abc, ""), abc);
  EXPECT_EQ(GlintStrStr(abc, kNull), abc);
  EXPECT_EQ(GlintStrStr(kNull, "a"), nullptr);
  const char* path = "a/b/c";
  EXPECT_EQ(GlintStrChr(path, '/'), path + 1);
  EXPECT_EQ(GlintStrRChr(path, '/'), path + 3);
  EXPECT_EQ(GlintStrChr(path, 'x'), nullptr);
  EXPECT_EQ(GlintStrRChr(path, 'x'), nullptr);
  EXPECT_EQ(GlintStrChr(kNull, 'a'), nullptr);
  EXPECT_EQ(GlintStrRChr(kNull, 'a'), nullptr);
  EXPECT_EQ(StrChr(path, 'c'), path + 4);
}

TEST(CStringHelpersTest, CopiesAndLengths) {
  char buffer[8];
  // The filler shows which bytes a copy writes and which it leaves alone.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GlintStrLen(kNull), 0);
  GlintStrCpy(buffer, kNull);
  EXPECT_STREQ(buffer, "");
  GlintStrCpy(buffer, "ab");
  GlintStrCat(buffer, "cd");
  GlintStrCat(buffer, kNull);
  EXPECT_STREQ(buffer, "abcd");

  std::memset(buffer, 'x', sizeof buffer);
  // The count covers padding too: two letters, three zeros, and the last three bytes keep their
  // filler.
  GlintStrNCpy(buffer, "ab", 5);
  EXPECT_EQ(std::memcmp(buffer, "ab\0\0\0xxx", 8), 0);
  std::memset(buffer, 'x', sizeof buffer);
  GlintStrNCpy(buffer, "abcdef", 3);  // exactly n characters, no terminator
  EXPECT_EQ(std::memcmp(buffer, "abcxxxxx", 8), 0);
  // A null source writes one terminator and no padding, so "bc" from the copy before survives.
  GlintStrNCpy(buffer, kNull, 3);
  EXPECT_EQ(std::memcmp(buffer, "\0bcxxxxx", 8), 0);
  buffer[0] = 'z';
  // Even a count of 0 writes a terminator, so the buffer must have at least one byte.
  GlintStrNCpy(buffer, "q", 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST(CStringHelpersTest, MemoryHelpers) {
  char bytes[] = "0123456789";
  // The target overlaps the source's tail; a plain forward copy would reread bytes it had just
  // written and give "0101010789".
  GlintMemMove(bytes + 2, bytes, 5);
  EXPECT_STREQ(bytes, "0101234789");
  GlintMemMove(bytes, bytes + 2, 5);
  EXPECT_STREQ(bytes, "0123434789");
  // The comparison must go on past the zero byte to find 'b' below 'c'.
  EXPECT_LT(GlintMemCmp("a\0b", "a\0c", 3), 0);
  GlintMemSet(bytes, 'y', 3);
  EXPECT_EQ(std::memcmp(bytes, "yyy", 3), 0);

  alignas(8) uint8_t block[12];
  std::memset(block, 0xFF, sizeof block);
  // 10 rounds down to 8, so bytes 8 and 9 are left as they were.
  GlintMemClearAligned(block, 10);  // whole 4-byte words only
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(block[8], 0xFF);
}

TEST(CStringHelpersTest, NumberParsing) {
  EXPECT_EQ(ToInt("-42abc"), -42);
  EXPECT_EQ(ToInt("17"), 17);
  EXPECT_EQ(ToInt(kNull), 0);
  EXPECT_EQ(ToInt("x1"), 0);
  // Written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(ToInt("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(ToLongInt("-9000000000"), -9000000000LL);
  EXPECT_EQ(ToU32("4294967295"), 4294967295u);
  // A minus sign gives 0 instead of wrapping to 4294967295.
  EXPECT_EQ(ToU32("-1"), 0u);
  EXPECT_EQ(ParseHexChar('f'), 15);
  EXPECT_EQ(ParseHexChar('F'), 15);
  EXPECT_EQ(ParseHexChar('g'), -1);
  // A "0x" between digits is skipped, so "0XfF0x10" reads as FF10. One bad digit discards the
  // whole value, so "12g" gives 0 just as "0" does, while empty and null give -1.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"ff", 255}, {"0xFF", 255}, {"0XfF0x10", 0xFF10}, {"12g", 0}, {"", -1}, {nullptr, -1}, {"0", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseHexString(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(CStringHelpersTest, IntegerFormatting) {
  char buffer[kIntegerStringSize];
  // The text is placed at the end of the buffer, so use the returned pointer, not the buffer's
  // start.
  char* text = ConvertIntegerToString(-255, 16, buffer, kIntegerStringSize);
  EXPECT_STREQ(text, "-ff");
  EXPECT_EQ(text + 4, buffer + kIntegerStringSize);  // ends at the buffer's last byte
  EXPECT_STREQ(ConvertIntegerToString(0, 10, buffer, kIntegerStringSize), "0");
  // A base of 1 gives an empty string, not null.
  EXPECT_STREQ(ConvertIntegerToString(7, 1, buffer, kIntegerStringSize), "");
  EXPECT_STREQ(ConvertU32ToString(4294967295u, 36, buffer, kIntegerStringSize), "1z141z3");
  // Room for two characters and the terminator: "99" just fits, "-100" does not.
  char small[3];
  EXPECT_EQ(ConvertIntegerToString(-100, 10, small, 3), nullptr);
  EXPECT_STREQ(ConvertIntegerToString(99, 10, small, 3), "99");
}

TEST(CStringHelpersTest, HeapCopies) {
  TestAllocator heap;
  char* copy = CreateStr(&heap, "abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  char* whole = CreateStr(&heap, "whole");
  EXPECT_STREQ(whole, "whole");
  // The joined string is a block of its own, so both inputs still have to be freed.
  char* joined = ConcatStr(&heap, copy, whole);
  EXPECT_STREQ(joined, "abcwhole");
  EXPECT_EQ(CreateStr(nullptr, "a"), nullptr);
  EXPECT_EQ(CreateStr(&heap, kNull), nullptr);
  heap.Free(copy);
  heap.Free(whole);
  heap.Free(joined);
  heap.RefuseAll(true);
  EXPECT_EQ(CreateStr(&heap, "a"), nullptr);
  EXPECT_EQ(ConcatStr(&heap, "a", "b"), nullptr);
}

TEST(CStringHelpersTest, ThreeDigitVersionOrder) {
  ThreeDigitVersion a{9, 0, 115}, b{9, 1, 0}, c{10, 0, 0};
  // The first number that differs decides: 0 against 1 in the middle outweighs 115 against 0.
  EXPECT_EQ(ThreeDigitVersion::compare(a, b), -1);
  EXPECT_EQ(ThreeDigitVersion::compare(b, a), 1);
  EXPECT_EQ(ThreeDigitVersion::compare(c, b), 1);
  EXPECT_EQ(ThreeDigitVersion::compare(a, a), 0);
}

}  // namespace
