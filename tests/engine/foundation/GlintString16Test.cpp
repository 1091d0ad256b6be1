// GlintString16 and its shared bodies: the mode rule by SWF version, lazy conversion of
// code-page text, sharing and copy-on-write, substrings, concatenation and comparison.
#include "foundation/GlintString16.h"

#include "foundation/GlintString.h"
#include "foundation/WideString.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The units are read up to the first zero, so a text with a zero unit inside would come back cut.
// For a version 5 string the result is the converted text, not its code-page bytes.
std::vector<uint16_t> UnitsOf(const GlintString16& s) {
  const uint16_t* units = s.Get16BitStringData();
  return std::vector<uint16_t>(units, units + wstrlen(units));
}

// char16_t and uint16_t are distinct types, so the literal is copied unit by unit. The terminator
// is left out here as in UnitsOf, which lets the two vectors compare by length as well as by
// content.
std::vector<uint16_t> U(const char16_t* text) {
  std::vector<uint16_t> units;
  for (; *text; ++text) units.push_back(uint16_t(*text));
  return units;
}

class GlintString16Test : public ::testing::Test {
 protected:
  // The strings of a test are locals of its body and are gone before this runs, so a block still
  // live here is a lost reference or a raw copy that the test did not free.
  void TearDown() override { EXPECT_EQ(heap.live(), 0); }
  TestAllocator heap;
};

TEST_F(GlintString16Test, VersionDecidesTheMode) {
  GlintString16 old(&heap, "abc", 5, 1);
  EXPECT_TRUE(old.IsMultiByte());
  EXPECT_TRUE(old.Body()->Holds8BitText());
  EXPECT_EQ(old.Length(), 3);
  EXPECT_EQ(old.Body()->GetNumOfBytes(), 3);
  EXPECT_EQ(old.Body()->CodePage(), 1);
  // Index 5 is past the three characters. A version 5 string answers 0 there, where version 6
  // answers NaN. The lookup converts the body even though it finds nothing, so the size goes from
  // 3 bytes to 3 units of 2 bytes, which is 6.
  EXPECT_EQ(old.CharCodeAt(5), 0);
  EXPECT_FALSE(old.Body()->Holds8BitText());  // converted on demand
  EXPECT_EQ(old.Body()->GetNumOfBytes(), 6);

  GlintString16 current(&heap, "abc", 6, 1);
  EXPECT_FALSE(current.IsMultiByte());
  EXPECT_TRUE(std::isnan(current.CharCodeAt(5)));
  EXPECT_TRUE(std::isnan(current.CharCodeAt(-1)));
  EXPECT_EQ(current.CharCodeAt(1), 'b');

  // A negative version counts as lower than 6 and so selects code-page mode.
  GlintString16 negative(&heap, "abc", -1, 1);
  EXPECT_TRUE(negative.IsMultiByte());

  // The same four characters arrive in two encodings. Version 6 input is read as UTF-8, so C3 A9
  // becomes the one unit U+00E9; version 5 input with code page 1 has that character in the single
  // byte E9.
  GlintString16 utf8(&heap, "caf\xC3\xA9", 6, 1);
  EXPECT_EQ(UnitsOf(utf8), U(u"caf\u00e9"));
  GlintString16 latin(&heap, "caf\xE9", 5, 1);
  EXPECT_EQ(latin.Length(), 4);
  EXPECT_EQ(UnitsOf(latin), U(u"caf\u00e9"));
}

TEST_F(GlintString16Test, DoubleByteCodePageText) {
  // The literal is split because a hex escape takes as many hex digits as follow it, and the A
  // would become part of \xA0. In code page 12 the first two bytes form one character, which gives
  // a length of 2 for 3 bytes.
  GlintString16 s(&heap,
                  "\x82\xA0"
                  "A",
                  5, 12);
  EXPECT_EQ(s.Length(), 2);
  EXPECT_EQ(s.Body()->GetNumOfBytes(), 3);
  char* copy = s.Get8BitCopyOfStringData();
  EXPECT_STREQ(copy,
               "\x82\xA0"
               "A");
  heap.Free(copy);
  // The character code is the code-page value, lead byte first: 0x82 * 256 + 0xA0 = 0x82A0. It is
  // not the Unicode unit that the conversion yields.
  EXPECT_EQ(s.CharCodeAt(0), 0x82A0);
  copy = s.Get8BitCopyOfStringData();  // back to code-page bytes after the conversion
  EXPECT_STREQ(copy,
               "\x82\xA0"
               "A");
  heap.Free(copy);
}

TEST_F(GlintString16Test, Utf16BodiesGiveUtf8Copies) {
  // No length is passed to the constructor, so the array must carry its own terminator. The unit
  // 0x20AC takes three bytes in the UTF-8 copy: E2 82 AC.
  const uint16_t units[] = {'x', 0x20AC, 0};
  GlintString16 s(&heap, units, 6, 1);
  char* copy = s.Get8BitCopyOfStringData();
  EXPECT_STREQ(copy, "x\xE2\x82\xAC");
  heap.Free(copy);
  GlintString16 empty(&heap);
  EXPECT_TRUE(empty.IsEmptyString());
  // An empty body gives null instead of an allocated "", so callers must expect null and have
  // nothing to free.
  EXPECT_EQ(empty.Get8BitCopyOfStringData(), nullptr);
  GlintString16 fromNothing(&heap, "\xC3", 6, 1);  // converts to nothing: the empty body
  EXPECT_TRUE(fromNothing.IsEmptyString());
}

TEST_F(GlintString16Test, SharingAndCopyOnWrite) {
  GlintString16 a(&heap, "Hello", 6, 1);
  GlintString16 b(&heap);
  b = a;
  EXPECT_EQ(a.Body(), b.Body());
  EXPECT_EQ(a.Body()->RefCount(), 2);
  // b has to leave the shared body before it changes a unit, or a would turn to capitals too.
  // After this a is again the one holder of its body.
  b.ToUpper();
  EXPECT_NE(a.Body(), b.Body());
  EXPECT_EQ(UnitsOf(a), U(u"Hello"));
  EXPECT_EQ(UnitsOf(b), U(u"HELLO"));

  GlintString16 c(a);  // the copy constructor makes a private body
  EXPECT_NE(c.Body(), a.Body());
  EXPECT_TRUE(c == a);

  // A string built from a body pointer takes a reference instead of copying. The count had dropped
  // to 1 when b left, and c has its own body, so this makes it 2.
  GlintString16 shared(a.Body());
  EXPECT_EQ(a.Body()->RefCount(), 2);
}

TEST_F(GlintString16Test, CaseFoldingBeyondAscii) {
  // The text holds an accented small letter and a Greek capital, so each direction changes one of
  // them and must leave the other as it is.
  GlintString16 s(&heap, "ab\xC3\xA9\xCE\xA9Z", 6, 1);
  s.ToUpper();
  EXPECT_EQ(UnitsOf(s), U(u"AB\u00c9\u03a9Z"));
  s.ToLower();
  EXPECT_EQ(UnitsOf(s), U(u"ab\u00e9\u03c9z"));
  GlintString16 old(&heap, "mIx", 5, 1);
  old.ToLower();
  EXPECT_TRUE(old.IsMultiByte());
  EXPECT_EQ(UnitsOf(old), U(u"mix"));
}

TEST_F(GlintString16Test, SubStrings) {
  GlintString16 hello(&heap, "hello", 6, 1);
  // The end is exclusive: 1 to 3 of "hello" is "el". An end of -1 means up to the end of the text,
  // one past the text is cut back to it, and a start at or after the end gives an empty string.
  struct Case {
    int start, end;
    const char16_t* text;
  } cases[] = {{1, 3, u"el"}, {3, 3, u""}, {0, -1, u"hello"}, {2, 99, u"llo"}, {5, -1, u""}, {4, 2, u""}};
  for (const Case& c : cases) {
    GlintString16 part = hello.SubString(c.start, c.end);
    EXPECT_EQ(UnitsOf(part), U(c.text)) << c.start << ".." << c.end;
  }
  GlintString16 old(&heap, "hello", 5, 3);
  GlintString16 part = old.SubString(1, 3);
  EXPECT_TRUE(part.IsMultiByte());  // keeps the source's flags
  EXPECT_EQ(part.Body()->CodePage(), 3);
  GlintString16 el(&heap, "el", 6, 1), empty(&heap);
  EXPECT_TRUE(hello.SubStringEquals(1, 3, el));
  // The modes differ here, but plain ASCII units compare equal across modes.
  EXPECT_TRUE(old.SubStringEquals(1, 3, el));
  EXPECT_FALSE(hello.SubStringEquals(1, 4, el));
  // A range that starts at the length is empty, and an empty range equals an empty string.
  EXPECT_TRUE(hello.SubStringEquals(5, -1, empty));
  EXPECT_FALSE(hello.SubStringEquals(5, -1, el));
  GlintString16 oldAccent(&heap, "x\xE9", 5, 1), accent(&heap, "\xC3\xA9", 6, 1), oldE(&heap, "\xE9", 5, 1);
  EXPECT_TRUE(oldAccent.SubStringEquals(1, -1, oldE));
  EXPECT_FALSE(oldAccent.SubStringEquals(1, -1, accent));  // modes differ beyond ASCII
}

TEST_F(GlintString16Test, Concatenation) {
  GlintString16 a(&heap, "ab", 5, 1), b(&heap, "cd", 5, 1), wide(&heap, "\xE2\x82\xAC", 6, 1), empty(&heap);
  // Two code-page bodies are joined as bytes, 2 + 2 = 4, without a conversion.
  GlintString16 both8(a.Body(), b.Body());
  EXPECT_TRUE(both8.Body()->Holds8BitText());
  EXPECT_EQ(both8.Body()->GetNumOfBytes(), 4);
  EXPECT_EQ(UnitsOf(both8), U(u"abcd"));

  // One UTF-16 side forces the result into units, so "ab" is converted and the size is 3 units of
  // 2 bytes. The mode still comes from the first body, not from the kind of storage.
  GlintString16 mixed(a.Body(), wide.Body());
  EXPECT_EQ(UnitsOf(mixed), U(u"ab\u20ac"));
  EXPECT_TRUE(mixed.IsMultiByte());  // a's flags
  EXPECT_EQ(mixed.Body()->GetNumOfBytes(), 6);

  GlintString16 onlyB(empty.Body(), b.Body());
  EXPECT_EQ(UnitsOf(onlyB), U(u"cd"));

  GlintString16 grown(&heap, "x", 6, 1);
  grown += wide;
  grown += empty;
  EXPECT_EQ(UnitsOf(grown), U(u"x\u20ac"));
}

// Appends to a body only its one holder sees: units go into the room the buffer has without
// an allocation, a full buffer grows by half again (so that appending one unit at a time
// allocates a few times only), and a conversion kept from before the append is made again.
TEST_F(GlintString16Test, AppendInPlaceFillsTheRoomItGrows) {
  GlintString16 text(&heap, "ab", 6, 1);
  StringRep16* body = text.Body();
  const uint16_t c[] = {'c'};
  const uint16_t de[] = {'d', 0x20AC};
  ASSERT_TRUE(body->AppendInPlace(c, 1));  // full: grows to room for 4
  // Taking a copy now leaves a conversion of "abc" behind in the body. The next append must drop
  // it, or the later copy would still read "abc".
  char* before = text.Get8BitCopyOfStringData();
  EXPECT_STREQ(before, "abc");
  heap.Free(before);
  // The count is taken after the copy, because making the copy allocates too.
  int allocations = heap.allocs();
  ASSERT_TRUE(body->AppendInPlace(c, 1));
  EXPECT_EQ(heap.allocs(), allocations) << "the unit went into the room";
  char* after = text.Get8BitCopyOfStringData();
  EXPECT_STREQ(after, "abcc") << "the conversion of the shorter text is not kept";
  heap.Free(after);
  // The four units "abcc" fill the room, so these two make the buffer grow again.
  ASSERT_TRUE(body->AppendInPlace(de, 2));
  EXPECT_EQ(UnitsOf(text), U(u"abccd\u20ac"));
  EXPECT_EQ(body->UnitCount(), 6);
  allocations = heap.allocs();
  // Going from room for 6 to 1006 by half again takes about 13 growths, since 1.5 to the 13th is
  // about 195 and 6 * 195 is above 1006. The limit of 20 leaves some slack but would catch growth
  // by a fixed small step.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(body->AppendInPlace(c, 1));
  EXPECT_EQ(body->UnitCount(), 1006);
  EXPECT_LT(heap.allocs() - allocations, 20) << "growth by half again";
  EXPECT_EQ(text.Get16BitStringData()[1006], 0);
  EXPECT_EQ(text.Get16BitStringData()[1005], 'c');
}

TEST_F(GlintString16Test, AppendInPlaceRefusesBodiesItMayNotChange) {
  const uint16_t x[] = {'x'};
  GlintString16 shared(&heap, "ab", 6, 1);
  // This takes a second reference to the body of shared. Appending in place would change the text
  // under the other holder.
  GlintString16 other(shared.Body());
  GlintString16 eightBit(&heap, "ab", 5, 1);
  GlintString16 empty(&heap);
  struct Case {
    const char* name;
    StringRep16* body;
    const uint16_t* units;
    int count;
  } cases[] = {
      {"held twice", shared.Body(), x, 1},
      {"8-bit text", eightBit.Body(), x, 1},
      {"no units", empty.Body(), x, 1},
      {"nothing to append", other.Body(), x, 0},
      {"no units given", other.Body(), nullptr, 1},
  };
  for (const Case& c : cases) {
    // A refusal must leave the body as it was, so the length is compared with the one from before
    // the call.
    const int length = c.body->Length();
    EXPECT_FALSE(c.body->AppendInPlace(c.units, c.count)) << c.name;
    EXPECT_EQ(c.body->Length(), length) << c.name;
  }
  EXPECT_EQ(UnitsOf(shared), U(u"ab"));
}

TEST_F(GlintString16Test, Comparison) {
  GlintString16 empty(&heap), a(&heap, "a", 6, 1), b(&heap, "b", 6, 1), oldA(&heap, "a", 5, 1),
      oldE(&heap, "\xE9", 5, 1), e(&heap, "\xC3\xA9", 6, 1);
  // An empty string sorts after a text, the reverse of the usual order.
  EXPECT_EQ(empty.Compare(a), 1);
  EXPECT_EQ(a.Compare(empty), -1);
  EXPECT_EQ(empty.Compare(empty), 0);
  EXPECT_LT(a.Compare(b), 0);
  EXPECT_GT(b.Compare(a), 0);
  EXPECT_EQ(oldA.Compare(a), 0);  // modes differ, plain ASCII: compared as units
  // Both directions give 1, so across modes the result means only "different". It is not an order
  // that a sort could rely on.
  EXPECT_EQ(oldE.Compare(e), 1);  // modes differ with a unit of 128 or more
  EXPECT_EQ(e.Compare(oldE), 1);
  EXPECT_TRUE(a == oldA);
  // The first bytes, x and y, already decide the order.
  GlintString16 oldX(&heap, "x\xE9", 5, 1), oldY(&heap, "y", 5, 1);
  EXPECT_LT(oldX.Compare(oldY), 0);  // both code-page text: compared as bytes, not converted
  EXPECT_TRUE(oldX.Body()->Holds8BitText());
  EXPECT_TRUE(oldY.Body()->Holds8BitText());
}

TEST_F(GlintString16Test, FromGlintStringAndClear) {
  GlintString text("from", &heap, 5);
  GlintString16 s(&heap, text, 6, 1);
  EXPECT_EQ(UnitsOf(s), U(u"from"));
  s.Clear();
  EXPECT_TRUE(s.IsEmptyString());
  // Clear leaves an empty body in place, so Body() can still be dereferenced.
  EXPECT_NE(s.Body(), nullptr);
}

TEST_F(GlintString16Test, RefusedAllocationsGiveEmptyOrNullBodies) {
  for (int allowed = 0; allowed < 4; ++allowed) {
    // The limit applies to the running total of the heap, which lives through the whole loop, so
    // the budget of a pass is added to what earlier passes used.
    heap.RefuseAfter(heap.allocs() + allowed);
    GlintString16 s(&heap, "some text", 6, 1);
    GlintString16 t(&heap, "old text", 5, 1);
    GlintString16 joined(s.Body(), t.Body());
    joined.ToUpper();
    // With three allocations at most, no pass gets as far as a copy of the joined text. The calls
    // must still run through on whatever bodies they were given.
    EXPECT_EQ(joined.Get8BitCopyOfStringData(), nullptr);
    GlintString16 part = s.SubString(1, 3);
    // Index 7 is outside the part in each pass. NaN is the version 6 answer and 0 the other one,
    // and both are accepted.
    EXPECT_TRUE(std::isnan(part.CharCodeAt(7)) || part.CharCodeAt(7) == 0);
    heap.RefuseAfter(-1);
  }
}

TEST_F(GlintString16Test, PlainAsciiUnits) {
  const uint16_t units[] = {'a', 0x100, 'b', 0};
  // A count of 1 looks at the 'a' alone, while -1 reads on to the terminator and meets 0x100. A
  // null pointer passes as plain ASCII whatever the count.
  EXPECT_TRUE(GlintString16::IsTextPlainASCII(units, 1));
  EXPECT_FALSE(GlintString16::IsTextPlainASCII(units, -1));
  EXPECT_TRUE(GlintString16::IsTextPlainASCII(nullptr, 3));
}

}  // namespace
