// Tests of the character-wise text helpers under UTF-8 and under single- and double-byte code pages.
#include "script/PlayerString.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestAllocator.h"

namespace {

constexpr int kSingleByte = 1;
constexpr int kDoubleByte = 12;  // lead bytes 0x81-0x9F and 0xE0-0xFC
// "a", e with acute (2 bytes), euro sign (3 bytes), "b".
const char kUTF8[] =
    "a\xC3\xA9\xE2\x82\xAC"
    "b";
// "a", one double-byte character, "b".
const char kDBCS[] =
    "a\x82\xA0"
    "b";

std::string Extract(const char* text, int start, int count, int version, int codePage, bool multiByte) {
  TestAllocator allocator;
  char* part = PlayerStringExtract(&allocator, text, start, count, version, codePage, multiByte);
  std::string result = part ? part : "(null)";
  allocator.Free(part);
  return result;
}

}  // namespace

TEST(PlayerStringLength, CountsCharactersPerVersionAndCodePage) {
  EXPECT_EQ(4, PlayerStringLength(kUTF8, 6, kSingleByte, false));
  EXPECT_EQ(7, PlayerStringLength(kUTF8, 5, kSingleByte, true));
  EXPECT_EQ(3, PlayerStringLength(kDBCS, 5, kDoubleByte, true));
  EXPECT_EQ(4, PlayerStringLength(kDBCS, 5, kDoubleByte, false));
  EXPECT_EQ(0, PlayerStringLength("", 7, kSingleByte, false));
  // A lead byte cut off by the terminator counts once and reads nothing past it.
  EXPECT_EQ(2, PlayerStringLength("a\xE2", 6, kSingleByte, false));
  EXPECT_EQ(2, PlayerStringLength("a\x82", 5, kDoubleByte, true));
}

TEST(PlayerStringIndex, StepsCharactersAndStopsAtTheEnd) {
  EXPECT_EQ(kUTF8 + 3, PlayerStringIndex(kUTF8, 2, 6, kSingleByte));
  EXPECT_EQ(kUTF8 + 7, PlayerStringIndex(kUTF8, 100, 6, kSingleByte));
  EXPECT_EQ(kDBCS + 3, PlayerStringIndex(kDBCS, 2, 5, kDoubleByte));
  EXPECT_EQ(kDBCS + 2, PlayerStringIndex(kDBCS, 2, 5, kSingleByte));
}

TEST(PlayerStringExtract, ClampsStartAndCount) {
  EXPECT_EQ("\xC3\xA9\xE2\x82\xAC", Extract(kUTF8, 1, 2, 6, kSingleByte, false));
  EXPECT_EQ(
      "\xE2\x82\xAC"
      "b",
      Extract(kUTF8, 2, -1, 6, kSingleByte, false));
  EXPECT_EQ("a", Extract(kUTF8, -3, 1, 6, kSingleByte, false));
  EXPECT_EQ("", Extract(kUTF8, 9, 1, 6, kSingleByte, false));
  EXPECT_EQ("b", Extract(kUTF8, 3, 100, 6, kSingleByte, false));
  EXPECT_EQ("\x82\xA0", Extract(kDBCS, 1, 1, 5, kDoubleByte, true));
  EXPECT_EQ("\x82", Extract(kDBCS, 1, 1, 5, kDoubleByte, false));
  EXPECT_EQ(
      "\xA0"
      "b",
      Extract(kDBCS, 2, 5, 5, kSingleByte, true));

  TestAllocator allocator;
  allocator.RefuseAll(true);
  EXPECT_EQ(nullptr, PlayerStringExtract(&allocator, kUTF8, 0, 1, 6, kSingleByte, false));
}

TEST(PlayerStringCompare, DifferenceOfTheFirstDifferingCodes) {
  TestAllocator allocator;
  // UTF-16 units: e acute is 0xE9, the euro sign 0x20AC.
  EXPECT_EQ(0xE9 - 0x20AC, PlayerStringCompare(&allocator, "\xC3\xA9", "\xE2\x82\xAC", 6, kSingleByte));
  EXPECT_EQ(0, PlayerStringCompare(&allocator, kUTF8, kUTF8, 7, kSingleByte));
  EXPECT_EQ('c', PlayerStringCompare(&allocator, "abc", "ab", 6, kSingleByte));
  EXPECT_EQ(-'c', PlayerStringCompare(&allocator, "ab", "abc", 5, kSingleByte));
  // Bytes for a single-byte code page before version 6.
  EXPECT_EQ(0xC3 - 0xE2, PlayerStringCompare(&allocator, "\xC3\xA9", "\xE2\x82\xAC", 5, kSingleByte));
  // A lead byte and its follower form one code.
  EXPECT_EQ(0x82A0 - 'b', PlayerStringCompare(&allocator, "a\x82\xA0", "ab", 5, kDoubleByte));
  EXPECT_EQ(0x82A0 - 0x82A1, PlayerStringCompare(&allocator, "\x82\xA0", "\x82\xA1", 5, kDoubleByte));
  EXPECT_EQ(0, allocator.live());
}

TEST(AdvanceToNextChar, TakesTwoBytesAfterALeadByte) {
  EXPECT_EQ(kDBCS + 1, AdvanceToNextCharInCodePage(kDBCS, kDoubleByte));
  EXPECT_EQ(kDBCS + 3, AdvanceToNextCharInCodePage(kDBCS + 1, kDoubleByte));
  EXPECT_EQ(kDBCS + 2, AdvanceToNextCharInCodePage(kDBCS + 1, kSingleByte));
  const char cut[] = "\x82";
  EXPECT_EQ(cut + 1, AdvanceToNextCharInCodePage(cut, kDoubleByte));
}
