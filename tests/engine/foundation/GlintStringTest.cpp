// GlintString: growth sizes, allocation failure at every step, null-allocator strings,
// edits, comparisons and URL escaping.
#include "foundation/GlintString.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length is passed on, so zero bytes inside the text survive. A string without a buffer gives
// "" and length 0, which makes an empty result.
std::string Text(const GlintString& s) { return std::string(s.CStr(), size_t(s.Length())); }

TEST(GlintStringTest, AppendCharGrowsByExactly32Bytes) {
  TestAllocator heap;
  // The capacity counts the terminator: 39 characters and the zero fill the 40 bytes, and the next
  // character forces growth to 40 + 32 = 72.
  GlintString s(&heap, 40, 5);
  for (int i = 0; i < 39; ++i) s.AppendChar('x');
  EXPECT_EQ(s.Capacity(), 40);
  s.AppendChar('y');
  EXPECT_EQ(s.Capacity(), 72);
  EXPECT_EQ(s.Length(), 40);
  EXPECT_EQ(s[39], 'y');
}

TEST(GlintStringTest, AppendStringGrowthStepDependsOnOldCapacity) {
  TestAllocator heap;
  // The new capacity is the bytes needed plus a step: 10 characters + 1 terminator + 32 = 43.
  GlintString empty(&heap, 0, 5);
  empty.AppendString("0123456789");
  EXPECT_EQ(empty.Capacity(), 43);
  EXPECT_EQ(Text(empty), "0123456789");

  // 1020 characters and a terminator still fit into 1024. Ten more need 1031 bytes, and at this
  // capacity the step is 256, which gives 1287.
  GlintString big(&heap, 1024, 5);
  std::string filler(1020, 'f');
  big.AppendString(filler.c_str());
  EXPECT_EQ(big.Capacity(), 1024);
  big.AppendString("0123456789");
  EXPECT_EQ(big.Capacity(), 1287);
  EXPECT_EQ(Text(big), filler + "0123456789");
}

TEST(GlintStringTest, ReallocateRoundsUpWithTheGrowthMask) {
  TestAllocator heap;
  // An increment of n rounds the capacity up to a multiple of 2 to the power n: with 3, a need of
  // 9 becomes 16, and with 0 a need of 7 stays 7. The increment 12 gives 64 for 40 and not 4096,
  // so a large value is not applied as it stands.
  struct Case {
    int increment, needed, capacity;
  } cases[] = {{5, 1, 32}, {5, 33, 64}, {3, 9, 16}, {12, 40, 64}, {0, 7, 7}};
  for (const Case& c : cases) {
    GlintString s(&heap, 0, c.increment);
    s.AppendString("ab");
    int before = s.Capacity();
    // The request is above the present capacity, so it cannot be met by the old block and the
    // rounding has to take place.
    ASSERT_TRUE(s.Reallocate(c.needed + before));
    EXPECT_EQ(s.Capacity() % (s.GrowthMask() + 1), 0) << c.increment;
    GlintString fresh(&heap, 0, c.increment);
    ASSERT_TRUE(fresh.Reallocate(c.needed));
    EXPECT_EQ(fresh.Capacity(), c.capacity) << c.increment << " " << c.needed;
    // Reserving room adds no text, but the new buffer is terminated at once and can be read as an
    // empty string.
    EXPECT_EQ(fresh.Length(), 0);
    EXPECT_STREQ(fresh.Buffer(), "");
  }
  GlintString s(&heap, 64, 5);
  int allocs = heap.allocs();
  EXPECT_TRUE(s.Reallocate(64));  // already enough: no new block
  EXPECT_EQ(heap.allocs(), allocs);
}

// A long text built by small appends takes a number of buffers that grows with the
// logarithm of its length: each growth takes a share of the capacity again, so the text is
// not copied over and over.
TEST(GlintStringTest, ManySmallAppendsTakeFewBuffers) {
  // The lambdas capture nothing, so they convert to plain function pointers. pieceLength is the
  // number of characters that one call adds.
  struct Case {
    const char* name;
    void (*append)(GlintString* s);
    int pieceLength;
  } cases[] = {
      {"AppendChar", [](GlintString* s) { s->AppendChar('x'); }, 1},
      {"AppendString", [](GlintString* s) { s->AppendString("xy"); }, 2},
      {"AppendString with a count", [](GlintString* s) { s->AppendString("xyz", 3); }, 3},
      {"AppendBytes", [](GlintString* s) { s->AppendBytes("xyzw", 4); }, 4},
  };
  constexpr int kLength = 400000;
  for (const Case& c : cases) {
    TestAllocator heap;
    GlintString s(&heap, 0, 5);
    for (int i = 0; i < kLength / c.pieceLength; ++i) c.append(&s);
    // The division rounds down: pieces of 3 make 133333 calls and 399999 characters, so the
    // expected length is computed the same way.
    EXPECT_EQ(s.Length(), kLength / c.pieceLength * c.pieceLength) << c.name;
    // Growth by a fixed 32 bytes would take about 12500 buffers for this length.
    EXPECT_LE(heap.allocs(), 64) << c.name;
    // The other side of the bargain: growing by a share may not leave more than half the text,
    // plus a small constant, unused.
    EXPECT_LE(s.Capacity(), s.Length() + s.Length() / 2 + 512) << c.name;
  }
}

TEST(GlintStringTest, RefusedAllocationLeavesAppendsAsTheyWereAndSetEmpty) {
  // Refuse the allocation at each step of a sequence; everything before it must stay intact.
  // The sequence below needs four allocations.
  const std::string full = "a" + std::string(40, 'b') + "cd" + std::string("\0z", 2) + std::string(2000, 'e') + "-ff" +
                           std::string(100, 'g');
  for (int allowed = 0; allowed <= 4; ++allowed) {
    // Each pass gets a new heap, so the limit below counts from zero.
    TestAllocator heap;
    GlintString s(&heap, 0, 5);
    heap.RefuseAfter(allowed);
    std::string expected;
    // Runs one append and adds its piece to the expected text only if the append could succeed.
    // With one allocation granted, the 'a' gets a buffer, the forty b's are refused, and "cd"
    // still fits into the buffer of the 'a', so a later short piece can follow a missing long one.
    auto step = [&](const std::string& piece, auto&& append) {
      int allocsBefore = heap.allocs();
      int refusalsBefore = heap.refusals();
      append();
      // A step without a refusal had room or got its block. A step that was refused once but was
      // also granted a block counts as done as well.
      if (heap.refusals() == refusalsBefore || heap.allocs() > allocsBefore) expected += piece;
    };
    step("a", [&] { s.AppendChar('a'); });
    step(std::string(40, 'b'), [&] { s.AppendString(std::string(40, 'b').c_str()); });
    step("cd", [&] { s.AppendString("cdef", 2); });
    // The piece starts with a zero byte, which would end a C string at once, so it needs the
    // append that goes by count alone.
    step(std::string("\0z", 2), [&] { s.AppendBytes("\0z", 2); });
    step(std::string(2000, 'e'), [&] { s.AppendString(std::string(2000, 'e').c_str()); });
    step("-ff", [&] { s.AppendInt(-255, 16); });
    step(std::string(100, 'g'), [&] { s.AppendBytes(std::string(100, 'g').data(), 100); });
    EXPECT_EQ(Text(s), expected) << "allowed " << allowed;
    EXPECT_EQ(expected == full, allowed == 4) << "allowed " << allowed;

    heap.RefuseAll(true);
    s.Set("replaced");  // refused too: Set leaves the string empty
    // Unlike a refused append, a refused Set does not keep the old text: the buffer is gone and
    // both sizes are zero.
    EXPECT_EQ(s.Buffer(), nullptr);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 0);
  }
}

TEST(GlintStringTest, NullAllocatorStringIgnoresEveryChange) {
  GlintString s;
  s.AppendChar('a');
  s.AppendString("abc");
  s.AppendString("abc", 2);
  s.AppendBytes("ab", 2);
  s.AppendInt(5, 10);
  s.Set("abc");
  s = "abc";
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_FALSE(s.Reallocate(10));
  // CStr gives a readable empty text even though Buffer is null, so a caller can print the string
  // without a check.
  EXPECT_STREQ(s.CStr(), "");
  EXPECT_EQ(s[0], 0);
  // A string without a buffer equals a null pointer.
  EXPECT_TRUE(s == static_cast<const char*>(nullptr));
  char byHand[] = "x";
  s.SetBuf(byHand, 1);  // ignored: it could never be freed
  EXPECT_EQ(s.Buffer(), nullptr);
}

TEST(GlintStringTest, OwnershipTransfers) {
  TestAllocator heap;
  GlintString a("hello", &heap, 5);
  GlintString b(&heap, 0, 5);
  // The buffer itself changes hands and nothing is copied. Its capacity of 6 is the five
  // characters and the terminator, so building from a text does not round up to the increment.
  b.Acquire(a);
  EXPECT_EQ(a.Buffer(), nullptr);
  EXPECT_EQ(Text(b), "hello");
  EXPECT_EQ(b.Capacity(), 6);

  GlintString c("old", &heap, 5);
  // c already owns "old", which has to be freed when the stolen buffer takes its place. The live
  // count at the end of the test would show it otherwise.
  c.Steal(b);
  EXPECT_EQ(Text(c), "hello");
  EXPECT_EQ(b.Buffer(), nullptr);

  int length = 0;
  // After the release the caller owns the block and must return it to the same allocator.
  char* raw = c.ReleaseBuf(&length);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(c.Length(), 0);
  GlintString::StrFree(&heap, raw);

  GlintString noOwner;
  GlintString d("kept", &heap, 5);
  noOwner.Acquire(d);  // cannot take it: d keeps its text
  EXPECT_EQ(Text(d), "kept");
  // The one block left is the text of d. "old" and the released "hello" are both gone by now.
  EXPECT_EQ(heap.live(), 1);
}

TEST(GlintStringTest, CopyAndAssignment) {
  TestAllocator heap;
  GlintString a("text", &heap, 3);
  // The copy takes over the allocator and the growth mask, here 2 * 2 * 2 - 1 = 7, but has a
  // buffer of its own.
  GlintString b(a);
  EXPECT_EQ(b.GetAllocator(), &heap);
  EXPECT_EQ(b.GrowthMask(), 7);
  EXPECT_NE(b.Buffer(), a.Buffer());
  EXPECT_TRUE(a == b);
  const GlintString& same = a;
  // Source and target share one buffer here, so freeing the target's buffer first would destroy
  // the text to be copied.
  a = same;  // assignment to itself keeps the text
  EXPECT_EQ(Text(a), "text");
  GlintString none(&heap, 0, 5);
  b = none;  // an other without buffer frees ours
  EXPECT_EQ(b.Buffer(), nullptr);
  // The same hazard through a raw pointer: the argument points into the buffer that Set replaces.
  a.Set(a.Buffer());
  EXPECT_EQ(Text(a), "text");
  a.SetN("abcdef", 3);
  EXPECT_EQ(Text(a), "abc");
  EXPECT_EQ(a.Capacity(), 4);
  // The count is an upper limit. The copy stops at the terminator, so a count of 10 does not read
  // past "ab".
  a.SetN("ab", 10);
  EXPECT_EQ(Text(a), "ab");
}

TEST(GlintStringTest, AppendOfItsOwnTextSurvivesGrowth) {
  TestAllocator heap;
  GlintString s("abcdefgh", &heap, 5);
  // The buffer is full with eight characters and the terminator, so this append must grow while
  // its source lies in the old block. That block may be freed only after the source has been
  // copied.
  s.AppendString(s.Buffer());
  EXPECT_EQ(Text(s), "abcdefghabcdefgh");
  s.AppendString(s.Buffer() + 2, 3);
  EXPECT_EQ(Text(s), "abcdefghabcdefghcde");
  s.AppendBytes(s.Buffer(), 4);
  EXPECT_EQ(Text(s), "abcdefghabcdefghcdeabcd");
}

TEST(GlintStringTest, AppendNumbersAndHex) {
  TestAllocator heap;
  // Radixes from 2 to 36 are valid, and others append nothing. The lowest int is written as a
  // difference because 2147483648 does not fit an int; for the same reason its magnitude cannot be
  // had by a plain negation. In radix 2 it needs the longest text, a sign and 32 digits.
  struct Case {
    int value, radix;
    const char* text;
  } cases[] = {{0, 10, "0"},
               {-255, 16, "-ff"},
               {35, 36, "z"},
               {5, 2, "101"},
               {5, 1, ""},
               {5, 37, ""},
               {-2147483647 - 1, 10, "-2147483648"},
               {-2147483647 - 1, 2, "-10000000000000000000000000000000"}};
  for (const Case& c : cases) {
    GlintString s(&heap, 0, 5);
    s.AppendInt(c.value, c.radix);
    EXPECT_STREQ(s.CStr(), c.text) << c.value << " radix " << c.radix;
  }
  GlintString s(&heap, 0, 5);
  // The value is taken as unsigned, so all bits set give eight digits and no sign. The hex byte
  // has two capital digits with a leading zero, while the numbers use small letters.
  // AppendThreeChars takes three characters at most and stops early at a terminator, which gives
  // "wxy" and then "q".
  s.AppendU32(4294967295u, 16);
  s.AppendHexByte(0x0A);
  s.AppendThreeChars("wxyz");
  s.AppendThreeChars("q");
  EXPECT_STREQ(s.CStr(), "ffffffff0Awxyq");
}

TEST(GlintStringTest, IndexTruncateAndSubString) {
  TestAllocator heap;
  GlintString s("abcdef", &heap, 5);
  // An index before the text or at its length reads as 0 instead of touching memory outside it.
  EXPECT_EQ(s[-1], 0);
  EXPECT_EQ(s[6], 0);
  EXPECT_EQ(s[5], 'f');
  // Here the last index is inclusive, unlike in GlintString16: 0 to 0 is "a" and 0 to 5 is the
  // whole text. A last of -1 means up to the end, but one past the end gives an empty string and
  // is not cut back.
  struct Case {
    int first, last;
    const char* text;
  } cases[] = {{2, -1, "cdef"}, {4, 2, ""}, {0, 0, "a"}, {-1, 2, ""}, {6, -1, ""}, {1, 6, ""}, {0, 5, "abcdef"}};
  for (const Case& c : cases) {
    GlintString part = s.SubString(c.first, c.last);
    EXPECT_STREQ(part.CStr(), c.text) << c.first << ".." << c.last;
    // Even an empty part is bound to the allocator of its source, so it can be appended to.
    EXPECT_EQ(part.GetAllocator(), &heap);
  }
  // Truncate only shortens: a length above the present one or below zero changes nothing.
  s.Truncate(10);
  s.Truncate(-1);
  EXPECT_EQ(Text(s), "abcdef");
  s.Truncate(3);
  EXPECT_EQ(Text(s), "abc");
}

TEST(GlintStringTest, CaseFoldingTouchesOnlyAsciiLetters) {
  TestAllocator heap;
  // The marks @ [ ` { are the direct neighbours of A, Z, a and z, so a range check that is off by
  // one would change them. The bytes from 0x80 up must pass through untouched, as their meaning
  // depends on the code page.
  GlintString s("aZ09@[`{\xE9\xC9\xFF", &heap, 5);
  s.ToUpper();
  EXPECT_STREQ(s.CStr(), "AZ09@[`{\xE9\xC9\xFF");
  s.ToLower();
  EXPECT_STREQ(s.CStr(), "az09@[`{\xE9\xC9\xFF");
}

TEST(GlintStringTest, Equality) {
  TestAllocator heap;
  GlintString a("x", &heap, 5), b("x", &heap, 5), noBuffer(&heap, 0, 5), noBuffer2(&heap, 0, 5);
  GlintString emptyWithBuffer(&heap, 8, 5);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(noBuffer == noBuffer2);
  // Having no buffer and having an empty one are two different states for the comparison, and the
  // same holds for null and "" below.
  EXPECT_FALSE(noBuffer == emptyWithBuffer);
  EXPECT_TRUE(a == "x");
  EXPECT_TRUE(a != "X");
  EXPECT_FALSE(noBuffer == "");
  EXPECT_TRUE(noBuffer == static_cast<const char*>(nullptr));
  // The lengths take part in the comparison. Both strings read as "x" up to the first zero, but b
  // now has two characters.
  b.AppendBytes("\0", 1);
  EXPECT_TRUE(a != b);
}

TEST(GlintStringTest, Replace) {
  TestAllocator heap;
  // The search goes on behind the inserted text, so replacing "a" by "aa" ends after three
  // matches. Matches do not overlap, which makes "bb" out of "aaaa", and an empty search text
  // changes nothing.
  struct Case {
    const char *text, *find, *replacement, *result;
  } cases[] = {{"a.b.c", ".", "::", "a::b::c"}, {"aaa", "a", "aa", "aaaaaa"}, {"aaaa", "aa", "b", "bb"},
               {"abc", "x", "y", "abc"},        {"abc", "abc", "", ""},       {"abc", "", "y", "abc"}};
  for (const Case& c : cases) {
    GlintString s(c.text, &heap, 5);
    s.Replace(c.find, c.replacement);
    EXPECT_STREQ(s.CStr(), c.result) << c.text;
  }
  GlintString s("a.b", &heap, 5);
  heap.RefuseAll(true);
  // Even a replacement of equal length needs a new block, and when that is refused the old text
  // stays whole.
  s.Replace(".", "-");
  EXPECT_STREQ(s.CStr(), "a.b");
}

TEST(GlintStringTest, HexHelpers) {
  // Only the low four bits count: 0x1F gives the digit for 15.
  EXPECT_EQ(GlintString::HexChar(0x1F), 'F');
  EXPECT_EQ(GlintString::CharFromHexString("4a"), 0x4A);
  EXPECT_EQ(GlintString::CharFromHexString("Ff"), 0xFF);
  // Both characters must be hex digits. A bad digit, a short text and null give 0, which a caller
  // cannot tell from a real "00".
  EXPECT_EQ(GlintString::CharFromHexString("g1"), 0);
  EXPECT_EQ(GlintString::CharFromHexString("1"), 0);
  EXPECT_EQ(GlintString::CharFromHexString(nullptr), 0);
  TestAllocator heap;
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  // Two digits per byte and a terminator are allocated, and the caller has to free them through
  // the same allocator.
  char* hex = GlintString::HexStringFromBytes(&heap, bytes, 3);
  EXPECT_STREQ(hex, "00AB7F");
  GlintString::StrFree(&heap, hex);
  EXPECT_EQ(GlintString::HexStringFromBytes(&heap, bytes, 0), nullptr);
  EXPECT_EQ(GlintString::HexStringFromBytes(&heap, nullptr, 3), nullptr);
  EXPECT_EQ(GlintString::HexStringFromBytes(nullptr, bytes, 3), nullptr);
}

TEST(GlintStringTest, NewArrayHoldsBoundEmptyStrings) {
  TestAllocator heap;
  GlintString* strings = GlintString::NewArray(&heap, 3);
  ASSERT_NE(strings, nullptr);
  // The header sits directly in front of the first element, so the pointer that callers hold is
  // not the start of the allocated block and must not be freed by itself.
  auto* header =
      reinterpret_cast<GlintStringArrayHeader*>(reinterpret_cast<char*>(strings) - sizeof(GlintStringArrayHeader));
  EXPECT_EQ(header->elementSize, int(sizeof(GlintString)));
  EXPECT_EQ(header->count, 3);
  strings[2].AppendString("last");
  EXPECT_STREQ(strings[2].CStr(), "last");
  EXPECT_EQ(strings[0].Length(), 0);
  // DeleteArray is given neither a count nor an allocator. The zero live count shows that it
  // returns the text buffer of the third string as well as the array block.
  GlintString::DeleteArray(strings);
  EXPECT_EQ(heap.live(), 0);
  heap.RefuseAll(true);
  EXPECT_EQ(GlintString::NewArray(&heap, 3), nullptr);
}

TEST(GlintStringTest, MustUrlEncodeKeepsOnlyLettersDigitsAndFourMarks) {
  // The loop runs in byte order, so the expected list is in ASCII order too, with the underscore
  // between capitals and small letters. The space is among the bytes to encode even though it may
  // be written as a plus.
  std::string kept;
  for (int c = 0; c < 256; ++c) {
    if (!GlintString::MustUrlEncode(uint8_t(c))) kept += char(c);
  }
  EXPECT_EQ(kept, "*-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
}

TEST(GlintStringTest, EncodeString) {
  TestAllocator heap;
  // The flag affects the space alone. A plus in the text becomes %2B in either form, so it cannot
  // be confused with an encoded space.
  struct Case {
    const char* text;
    bool plus;
    const char* encoded;
  } cases[] = {{"a b/c", true, "a+b%2Fc"},
               {"a b/c", false, "a%20b%2Fc"},
               {"x*-._y", true, "x*-._y"},
               {"\xE9+%", true, "%E9%2B%25"},
               {"", true, ""}};
  for (const Case& c : cases) {
    GlintString s(&heap, 0, 5);
    s.EncodeString(c.text, c.plus);
    EXPECT_STREQ(s.CStr(), c.encoded) << c.text;
  }
}

TEST(GlintStringTest, DecodeStringNeverStepsPastTheEnd) {
  TestAllocator heap;
  // n is the number of encoded characters the decoder may read, and may be larger than the text.
  // The expected value is a std::string because one result has a zero byte in it.
  struct Case {
    const char* text;
    int n;
    std::string decoded;
  } cases[] = {
      {"%4a+x", 5, "J x"},
      {"a%41b", 100, "aAb"},
      {"abc%A", 5, "abc"},                   // escape cut by the terminator: both characters dropped
      {"abc%", 4, "abc"},                    // lone percent at the end
      {"abc%41", 5, "abc"},                  // escape cut by the count
      {"abc%41", 6, "abcA"},                 // escape exactly at the count
      {"a%zzb", 5, std::string("a\0b", 3)},  // bad digits give a zero byte, both skipped
      {"a%4", 3, "a"},
      {"ab\0cd", 5, "ab"},  // stops at a NUL inside the count
      {"abcd", 2, "ab"},
      {"+++", 3, "   "},
  };
  for (const Case& c : cases) {
    GlintString s(&heap, 0, 5);
    s.DecodeString(c.text, c.n);
    EXPECT_EQ(Text(s), c.decoded) << c.text << " n=" << c.n;
  }
}

TEST(GlintStringTest, DecodeOfEncodeRoundTripsEveryByte) {
  TestAllocator heap;
  std::string all;
  // Zero is left out because the encoder takes a C string and would stop there.
  for (int c = 1; c < 256; ++c) all += char(c);
  for (bool plus : {false, true}) {
    GlintString encoded(&heap, 0, 5);
    encoded.EncodeString(all.c_str(), plus);
    GlintString decoded(&heap, 0, 5);
    // The decoder is not told which form was used, since it turns both %20 and a plus into a
    // space.
    decoded.DecodeString(encoded.CStr(), encoded.Length());
    EXPECT_EQ(Text(decoded), all);
  }
}

}  // namespace
