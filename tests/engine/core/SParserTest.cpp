// The SWF parser: readers bounded by the data present, tag headers on truncated and lying
// input, and the bit records against hand-written bytes.
#include "core/swf/SParser.h"

#include "render/ColorTransform.h"
#include "support/TestAllocator.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for the movie that owns a parser. It records each abort code instead of stopping, so
// tests can check both what was reported and how often. The awaiting flag tells the parser whether
// absent bytes may still arrive, which decides if a cut tag is an error or just early.
class FakeMovie : public SParserMovie {
 public:
  void AbortPlayer(int code) override { aborts.push_back(code); }
  bool IsAwaitingStreamData() const override { return awaiting; }

  std::vector<int> aborts;
  bool awaiting = false;
};

// A parser over the whole buffer: end bound at its length, nothing before it.
SParser Over(const Bytes& bytes, FakeMovie* movie) {
  // The parser works on the caller's bytes, so the vector must outlive it; this is why the tests
  // keep their buffers in named locals.
  SParser parser;
  parser.Attach(movie, bytes.data(), 0, 8, int32_t(bytes.size()), 0);
  return parser;
}

TEST(SParserTest, FreshParserFieldsAndAttach) {
  SParser parser;
  EXPECT_EQ(parser.script, nullptr);
  EXPECT_EQ(parser.tagCode, -1);
  EXPECT_EQ(parser.swfVersion, -1);
  EXPECT_EQ(parser.endBound, SParser::kUnchecked);
  EXPECT_EQ(parser.startBound, SParser::kUnchecked);

  Bytes bytes = {1, 2, 3};
  // Attaching sets the read position and version and puts the tag end at a fixed far value, since
  // no tag header has been read yet.
  parser.Attach(nullptr, bytes.data(), 1, 7, 3, 0);
  EXPECT_EQ(parser.tagEnd, SParser::kAttachTagEnd);
  EXPECT_EQ(parser.pos, 1);
  EXPECT_EQ(parser.swfVersion, 7);
  // Negative bounds keep the previous ones.
  parser.Attach(nullptr, bytes.data(), 0, 7, -1, -1);
  EXPECT_EQ(parser.endBound, 3);
  EXPECT_EQ(parser.startBound, 0);
}

TEST(SParserTest, IntegersAreLittleEndianAndStopAtTheEnd) {
  Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  // Seven bytes leave exactly one after a double word and a word, enough for a byte read but for
  // nothing wider.
  EXPECT_EQ(parser.GetDWord(), 0x04030201u);
  EXPECT_EQ(parser.GetWord(), 0x0605u);
  // One byte is left: a word or double word there reads nothing.
  EXPECT_EQ(parser.GetWord(), 0u);
  // A refused read does not move the position, so the last byte can still be fetched below.
  EXPECT_EQ(parser.pos, 6);
  EXPECT_EQ(parser.GetDWord(), 0u);
  EXPECT_EQ(parser.GetByte(), 0x07u);
  EXPECT_EQ(parser.GetByteSafe(), 0u);
  EXPECT_EQ(parser.GetWordSafe(), 0u);
  EXPECT_EQ(parser.pos, 7);
  // One report for each refused read: a word and a double word at position 6, then a byte and a
  // word at 7.
  EXPECT_EQ(movie.aborts, (std::vector<int>{3, 3, 3, 3}));
}

TEST(SParserTest, ReadsBeforeTheBufferNeedAStartBound) {
  Bytes bytes = {0xAA, 0xBB, 0xCC};
  FakeMovie movie;
  SParser parser;
  // The script pointer is placed two bytes into the buffer, so positions -2 and -1 are real
  // memory. The parser can know that only from the start bound, which the last argument of -1
  // leaves unset.
  parser.Attach(&movie, bytes.data() + 2, -2, 8, 1, -1);
  EXPECT_EQ(parser.GetByte(), 0u) << "no start bound: nothing before script is known to be there";
  EXPECT_EQ(movie.aborts.size(), 1u);

  // A start bound of 2 allows two bytes before the script pointer, so position -2 becomes readable
  // and -3, tried below, does not.
  parser.Attach(&movie, bytes.data() + 2, -2, 8, 1, 2);
  EXPECT_EQ(parser.GetWord(), 0xBBAAu);
  EXPECT_EQ(parser.GetByte(), 0xCCu);
  parser.pos = -3;
  EXPECT_EQ(parser.GetByteSafe(), 0u);
  EXPECT_EQ(movie.aborts.size(), 2u);
}

TEST(SParserTest, ATagBodyBoundsTheReaders) {
  // ShowFrame-coded tag 9 of 2 body bytes, then a following tag's bytes.
  Bytes bytes = {0x42, 0x02, 0x11, 0x22, 0x40, 0x00};
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  // The header word is 0x0242. Its upper ten bits give code 9 and its low six bits give length 2,
  // so the tag ends at position 4.
  ASSERT_EQ(parser.GetTag(int32_t(bytes.size())), 9);
  EXPECT_EQ(parser.GetWord(), 0x2211u);
  EXPECT_EQ(parser.GetByte(), 0u) << "the next tag's header is not part of this body";
  EXPECT_EQ(movie.aborts, (std::vector<int>{3}));
  // Moving to the tag end is the caller's job; GetTag reads its header from wherever the position
  // stands. The word there is 0x0040, code 1 with an empty body.
  parser.pos = parser.tagEnd;
  EXPECT_EQ(parser.GetTag(int32_t(bytes.size())), 1);
}

TEST(SParserTest, StringsAreBoundedByTheTagEnd) {
  Bytes bytes = {'h', 'i', 0, 'a', 'b', 'c'};
  FakeMovie movie;
  TestAllocator allocator;
  // No tag header is read here, so the limit in force is the end of the buffer.
  SParser parser = Over(bytes, &movie);
  EXPECT_STREQ(parser.GetStringPtr(), "hi");
  EXPECT_EQ(parser.pos, 3);
  // Unterminated: the pointer form cannot hand it out, the copy stops at the end.
  int32_t start = parser.pos;
  EXPECT_STREQ(parser.GetStringPtr(), "");
  EXPECT_EQ(parser.pos, 6);
  parser.pos = start;
  // The copy comes from the allocator and belongs to the caller, who must free it. The live count
  // at the end of the test checks that none is left over.
  char* copy = parser.GetString(&allocator);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  AllocatorFree(copy);
  EXPECT_EQ(parser.pos, 6);
  EXPECT_TRUE(movie.aborts.empty());

  // The checked forms refuse the unterminated string and report it.
  parser.pos = start;
  EXPECT_EQ(parser.GetStringPtrSafe(), nullptr);
  parser.pos = start;
  // A refused copy must not leave its memory behind either; there is no pointer to free, and the
  // live count must still reach 0.
  EXPECT_EQ(parser.GetStringSafe(&allocator), nullptr);
  EXPECT_EQ(movie.aborts, (std::vector<int>{3, 3}));
  parser.pos = 0;
  char* safe = parser.GetStringSafe(&allocator);
  ASSERT_NE(safe, nullptr);
  EXPECT_STREQ(safe, "hi");
  AllocatorFree(safe);
  parser.SkipStringSafe();
  EXPECT_EQ(parser.pos, 6);
  // A string at the very end reads past it.
  EXPECT_STREQ(parser.GetStringPtr(), "");
  EXPECT_EQ(allocator.live(), 0);
}

TEST(SParserTest, GetDataCopiesWhatTheTagHolds) {
  Bytes bytes = {0x83, 0x01, 1, 2, 3, 9};  // tag 6 with 3 body bytes
  SParser parser = Over(bytes, nullptr);
  // The header word 0x0183 splits into code 6 and length 3, so the byte 9 lies outside the body.
  ASSERT_EQ(parser.GetTag(int32_t(bytes.size())), 6);
  uint8_t out[8] = {};
  // The count asked for is an upper limit: 8 are wanted, 3 are left in the body and 3 are copied.
  // Once the body is used up the result is 0, as it is for a negative count.
  EXPECT_EQ(parser.GetData(out, 8), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(parser.GetData(out, 8), 0);
  EXPECT_EQ(parser.GetData(out, -1), 0);

  // An attached parser's tag end lies far out: the movie's end still bounds the copy.
  SParser attached = Over(bytes, nullptr);
  attached.pos = 4;
  // Only positions 4 and 5 remain in the buffer, so 2 bytes are copied out of the 8 requested.
  EXPECT_EQ(attached.GetData(out, 8), 2);
  EXPECT_EQ(out[1], 9);
}

TEST(SParserTest, ColorsPackRedFirst) {
  Bytes bytes = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  SParser parser = Over(bytes, nullptr);
  SRGB rgb = parser.GetColor(false);
  EXPECT_EQ(rgb.red, 0x10);
  EXPECT_EQ(rgb.blue, 0x30);
  // Without alpha in the data the colour comes out opaque.
  EXPECT_EQ(rgb.alpha, 0xFF);
  RGBI rgba;
  parser.GetColor(&rgba, true);
  EXPECT_EQ(rgba.red, 0x40);
  EXPECT_EQ(rgba.green, 0x50);
  EXPECT_EQ(rgba.blue, 0x60);
  // The buffer ends after blue, so the alpha read falls past the end and gives 0. With no movie
  // attached there is nobody to report to, and the read still returns normally.
  EXPECT_EQ(rgba.alpha, 0);
}

// One header to parse. The limit is how many bytes have arrived, which can be less than the
// parser's end bound, and the expected result is a tag code, -1 for a tag not complete yet or -2
// for bad data.
struct TagCase {
  const char* name;
  Bytes bytes;
  int32_t limit;  // -1: the whole buffer
  bool awaiting;
  int expected;
  int32_t pos;  // after the call
  size_t aborts;
};

TEST(SParserTest, GetTagOnCompleteTruncatedAndLyingHeaders) {
  // In the two short-body rows 5 bytes are in bounds but only 4 have arrived, so the answer is -1,
  // and it is reported only when no more data is awaited. The last two rows are bad even while
  // streaming, because no further data could make such a length fit. Low bits of 0x3F announce a
  // four-byte length: 0x033F is code 12 in the long form.
  const TagCase cases[] = {
      {"no bytes present", {0x40, 0x00}, 0, false, -1, 0, 0},
      {"one header byte", {0x40}, -1, false, -1, 0, 0},
      {"End tag", {0x00, 0x00}, -1, false, 0, 2, 0},
      {"body ends exactly at the limit", {0xC3, 0x00, 1, 2, 3}, -1, false, 3, 2, 0},
      {"body one byte short, movie complete", {0xC3, 0x00, 1, 2, 3}, 4, false, -1, 0, 1},
      {"body one byte short, still streaming", {0xC3, 0x00, 1, 2, 3}, 4, true, -1, 0, 0},
      {"long form with three length bytes", {0x3F, 0x00, 5, 0, 0}, -1, false, -1, 0, 0},
      {"long form", {0x3F, 0x03, 1, 0, 0, 0, 7}, -1, false, 12, 6, 0},
      {"long form, top bit set", {0x7F, 0x00, 0, 0, 0, 0x80}, -1, true, -2, 0, 1},
      {"long form near 2^31 past the movie's end", {0x7F, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 0}, -1, true, -2, 0, 1},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMovie movie;
    movie.awaiting = c.awaiting;
    SParser parser = Over(c.bytes, &movie);
    int32_t limit = c.limit < 0 ? int32_t(c.bytes.size()) : c.limit;
    EXPECT_EQ(parser.GetTag(limit), c.expected);
    // On -1 and -2 the position goes back to the header, so the caller can try again once more
    // bytes have arrived.
    EXPECT_EQ(parser.pos, c.pos);
    EXPECT_EQ(parser.tagPos, 0);
    EXPECT_EQ(movie.aborts.size(), c.aborts);
    for (int code : movie.aborts) EXPECT_EQ(code, 3);

    // The reporting form gives the same answers and never aborts.
    FakeMovie quiet;
    quiet.awaiting = c.awaiting;
    SParser other = Over(c.bytes, &quiet);
    EXPECT_EQ(other.ParseTagWithNoSWFValidityCheck(limit), c.expected);
    EXPECT_TRUE(quiet.aborts.empty());
  }
}

TEST(SParserTest, GetTagWithoutAnEndBoundNeverWrapsTheTagEnd) {
  // A position close to 2^31 with a length that would carry the end past it.
  std::vector<uint8_t> bytes = {0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
  FakeMovie movie;
  SParser parser;
  // The end bound of -1 leaves a fresh parser unchecked, so only the arithmetic can catch the bad
  // length: 6 bytes of header plus 0x7FFFFFFF does not fit in a signed 32-bit position.
  parser.Attach(&movie, bytes.data(), 0, 8, -1, 0);
  EXPECT_EQ(parser.GetTag(6), -2);
  EXPECT_EQ(movie.aborts, (std::vector<int>{3}));
}

TEST(SParserTest, GetTagOutsideTheBoundsIsBadData) {
  Bytes bytes = {0x40, 0x00};
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  // Position 3 is past the end bound of 2, and -1 lies before a start bound of 0. Both are bad
  // data rather than an incomplete tag, since waiting for bytes would not help.
  parser.pos = 3;
  EXPECT_EQ(parser.GetTag(2), -2);
  parser.pos = -1;
  EXPECT_EQ(parser.GetTag(2), -2);
  EXPECT_EQ(movie.aborts, (std::vector<int>{3, 3}));
  SParser orphan = Over(bytes, nullptr);
  orphan.pos = 3;
  EXPECT_EQ(orphan.GetTag(2), -2);
}

TEST(SParserTest, GetTagAndLenReadsFontFileHeaders) {
  Bytes shortForm = {0x83, 0x01, 1, 2, 3, 4};
  SParser parser;
  parser.InitParser(nullptr, shortForm.data(), int32_t(shortForm.size()));
  int32_t code = 0;
  int32_t length = 0;
  // The code argument receives the whole header word, 0x0183, while the return value is the tag
  // code taken from it, 6.
  EXPECT_EQ(parser.GetTagAndLen(code, length), 6);
  EXPECT_EQ(code, 0x0183);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(parser.pos, 2);

  Bytes longForm = {0xBF, 0x0A, 0x00, 0x01, 0x00, 0x00};
  parser.InitParser(nullptr, longForm.data(), int32_t(longForm.size()));
  // 0x0ABF is code 42 in the long form. No body follows in the buffer, yet the call succeeds: the
  // length of 256 is handed over without being checked against the data.
  EXPECT_EQ(parser.GetTagAndLen(code, length), 42);
  EXPECT_EQ(length, 256);
  EXPECT_EQ(parser.pos, 6);

  // With 5 bytes the four-byte length is cut off, so the header itself cannot be read.
  parser.InitParser(nullptr, longForm.data(), 5);
  EXPECT_EQ(parser.GetTagAndLen(code, length), -1);
}

TEST(SParserTest, GetBitsAcrossWordsAndWidths) {
  Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  SParser parser = Over(bytes, nullptr);
  EXPECT_EQ(parser.GetBits(0), 0u);
  EXPECT_EQ(parser.pos, 0) << "no bits, no fetch";
  // Bits come highest first, so a 32-bit read gives the bytes in reading order, the reverse of
  // GetDWord.
  EXPECT_EQ(parser.GetBits(32), 0x12345678u);
  parser.ByteAlign();
  EXPECT_EQ(parser.pos, 4);

  parser.pos = 0;
  // Changing the position does not touch bits already fetched, so they have to be dropped before
  // reading from the new place.
  parser.InitBits();
  EXPECT_EQ(parser.GetBits(4), 0x1u);
  EXPECT_EQ(parser.GetBits(24), 0x234567u);
  EXPECT_EQ(parser.GetBits(8), 0x89u) << "four bits left over, four from the next word";
  EXPECT_EQ(parser.Get1Bit(), 1u);
  parser.ByteAlign();
  // 4 + 24 + 8 + 1 = 37 bits have been used, which reach into the fifth byte, so alignment moves
  // to position 5.
  EXPECT_EQ(parser.pos, 5) << "the partly read byte is dropped";
}

TEST(SParserTest, SignedBitsAreSignExtended) {
  struct Case {
    uint8_t byte;
    int n;
    int32_t expected;
  } cases[] = {{0x80, 1, -1}, {0x40, 2, 1}, {0xC0, 2, -1}, {0x80, 2, -2}, {0x70, 4, 7}, {0x80, 4, -8}, {0xFF, 8, -1}};
  for (const Case& c : cases) {
    Bytes bytes = {c.byte};
    SParser parser = Over(bytes, nullptr);
    EXPECT_EQ(parser.GetSBits(c.n), c.expected) << "byte " << int(c.byte) << " n " << c.n;
  }
}

TEST(SParserTest, BitsPastTheEndReadAsZeroAndReport) {
  Bytes bytes = {0xFF};
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  EXPECT_EQ(parser.GetBits(8), 0xFFu) << "a fetch may look past the end without harm";
  EXPECT_TRUE(movie.aborts.empty());
  // The ninth bit does not exist. Looking ahead was silent, but using a bit beyond the end is
  // reported.
  EXPECT_EQ(parser.GetBits(1), 0u);
  EXPECT_EQ(movie.aborts, (std::vector<int>{3}));
  // Widths outside 0 to 32 are refused the same way, with a result of 0 and one report each.
  EXPECT_EQ(parser.GetBits(-1), 0u);
  EXPECT_EQ(parser.GetBits(33), 0u);
  EXPECT_EQ(movie.aborts.size(), 3u);
}

TEST(SParserTest, RectRecords) {
  // Nbits 15: 0, 11000, 0, 8000 (a 550 x 400 stage).
  Bytes stage = {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0xEE};
  // Nbits 4: -1, 2, -8, 7.
  Bytes small = {0x27, 0x94, 0x38, 0xEE};
  Bytes empty = {0x00, 0xEE};
  struct Case {
    const Bytes* bytes;
    SRECT expected;
    int32_t pos;
  } cases[] = {{&stage, {0, 11000, 0, 8000}, 9}, {&small, {-1, 2, -8, 7}, 3}, {&empty, {0, 0, 0, 0}, 1}};
  // A record takes 5 bits plus four fields, rounded up to whole bytes: 5 + 4 x 15 = 65 bits need 9
  // bytes, 5 + 4 x 4 = 21 need 3, and a width of 0 needs 1.
  for (const Case& c : cases) {
    FakeMovie movie;
    SParser parser = Over(*c.bytes, &movie);
    // Filled with 9 so that the empty record has to write its zeros.
    SRECT rect = {9, 9, 9, 9};
    parser.GetRect(&rect);
    EXPECT_EQ(rect.xmin, c.expected.xmin);
    EXPECT_EQ(rect.xmax, c.expected.xmax);
    EXPECT_EQ(rect.ymin, c.expected.ymin);
    EXPECT_EQ(rect.ymax, c.expected.ymax);
    EXPECT_EQ(parser.pos, c.pos);
    EXPECT_EQ(parser.GetByte(), 0xEE) << "the next record starts right after";
    EXPECT_TRUE(movie.aborts.empty());
  }
}

TEST(SParserTest, RectCutByTheEndIsBadData) {
  // 24 bits hold the width, the first field and 4 bits of the second. The last field lies wholly
  // past the end and so reads as 0.
  Bytes bytes = {0x78, 0x00, 0x05};
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  SRECT rect;
  parser.GetRect(&rect);
  EXPECT_FALSE(movie.aborts.empty());
  EXPECT_EQ(rect.ymax, 0);
}

TEST(SParserTest, MatrixRecords) {
  Bytes identity = {0x00};
  SParser parser = Over(identity, nullptr);
  MATRIX m;
  parser.GetMatrix(&m);
  // Scale is 16.16 fixed point, so 0x10000 is 1.0. An absent scale means 1, while absent rotation
  // and translation mean 0.
  EXPECT_EQ(m.a, 0x10000);
  EXPECT_EQ(m.d, 0x10000);
  EXPECT_EQ(m.b, 0);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(m.tx, 0);
  EXPECT_EQ(parser.pos, 1);

  // Scale n=17 (0.5, -0.5), rotate n=2 (1, -1), translate n=5 (15, -16).
  Bytes full = {0xC5, 0x00, 0x01, 0x80, 0x00, 0x89, 0xCA, 0xF8, 0x00};
  FakeMovie movie;
  // A new parser replaces the old one, so no bits left from the identity record can leak into this
  // one.
  parser = Over(full, &movie);
  parser.GetMatrix(&m);
  // 0.5 is 0x8000, and as a signed field it needs 17 bits, one more than the value itself, to keep
  // the sign bit clear.
  EXPECT_EQ(m.a, 0x8000);
  EXPECT_EQ(m.d, -0x8000);
  EXPECT_EQ(m.b, 1);
  EXPECT_EQ(m.c, -1);
  EXPECT_EQ(m.tx, 15);
  EXPECT_EQ(m.ty, -16);
  // The record has 65 bits: 40 for scale, 10 for rotation and 15 for translation, each with its
  // flag or width. That rounds up to 9 bytes.
  EXPECT_EQ(parser.pos, 9);
  EXPECT_TRUE(movie.aborts.empty());
}

TEST(SParserTest, ColorTransformRecords) {
  Bytes none = {0x00};
  SParser parser = Over(none, nullptr);
  ColorTransform cx;
  // Stale values are planted so that an empty record has to restore the neutral transform, with
  // multipliers of 256 and offsets of 0.
  cx.redMul = 7;
  cx.alphaAdd = 7;
  parser.GetColorTransform(&cx, true);
  EXPECT_EQ(cx.flags, 0u);
  EXPECT_EQ(cx.redMul, 256);
  EXPECT_EQ(cx.alphaMul, 256);
  EXPECT_EQ(cx.alphaAdd, 0);
  EXPECT_EQ(parser.pos, 1);

  // With alpha, both terms, n=9: multipliers 255, 128, -256, 100; offsets -1, 0, 255, -256.
  Bytes both = {0xE5, 0xFE, 0x80, 0x80, 0x19, 0x3F, 0xE0, 0x07, 0xFC, 0x00};
  parser = Over(both, nullptr);
  parser.GetColorTransform(&cx, true);
  // Bit 0 of the flags stands for multipliers and bit 1 for offsets, as the offsets-only record
  // below gives 2.
  EXPECT_EQ(cx.flags, 3u);
  EXPECT_EQ(cx.redMul, 255);
  EXPECT_EQ(cx.greenMul, 128);
  EXPECT_EQ(cx.blueMul, -256);
  EXPECT_EQ(cx.alphaMul, 100);
  EXPECT_EQ(cx.redAdd, -1);
  EXPECT_EQ(cx.greenAdd, 0);
  EXPECT_EQ(cx.blueAdd, 255);
  EXPECT_EQ(cx.alphaAdd, -256);
  EXPECT_EQ(parser.pos, 10);

  // Without alpha, offsets only, n=4: 7, -8, 1.
  Bytes addOnly = {0x91, 0xE0, 0x40};
  parser = Over(addOnly, nullptr);
  // The same transform is used again, so multipliers and alpha still hold the values of the
  // previous record and must be reset when this one does not carry them.
  parser.GetColorTransform(&cx, false);
  EXPECT_EQ(cx.flags, 2u);
  EXPECT_EQ(cx.redMul, 256);
  EXPECT_EQ(cx.alphaMul, 256);
  EXPECT_EQ(cx.redAdd, 7);
  EXPECT_EQ(cx.greenAdd, -8);
  EXPECT_EQ(cx.blueAdd, 1);
  EXPECT_EQ(cx.alphaAdd, 0);
  EXPECT_EQ(parser.pos, 3);
}

// Builds a sound record with all optional parts. The first byte, 0x2F, holds sync flags 2 in its
// upper half and, in the lower half, the four bits for in point, out point, loop count and
// envelope. Each point takes 8 bytes: a four-byte position, then left and right levels of two
// bytes. The closing 0xEE marks where a reader should stop.
Bytes SoundInfoWithEnvelope(int points) {
  Bytes bytes = {0x2F, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 3, 0, uint8_t(points)};
  for (int i = 0; i < points; ++i) {
    Bytes point = {uint8_t(i), 0, 0, 0, uint8_t(i), 0, uint8_t(2 * i), 0};
    bytes.insert(bytes.end(), point.begin(), point.end());
  }
  bytes.push_back(0xEE);
  return bytes;
}

TEST(SParserTest, SoundInfoKeepsEightEnvelopePointsAndSkipsTheRest) {
  Bytes bytes = SoundInfoWithEnvelope(10);
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  SoundChannelInfo channel;
  parser.GetSoundInfo(&channel);
  EXPECT_EQ(channel.syncFlags, 2);
  EXPECT_EQ(channel.inPoint, 0x10u);
  EXPECT_EQ(channel.outPoint, 0x20u);
  EXPECT_EQ(channel.loopCount, 3);
  // The channel has room for 8 points. The other 2, 16 bytes in all, must still be stepped over,
  // or the marker byte would not be next.
  EXPECT_EQ(channel.envelopeCount, 8);
  EXPECT_EQ(channel.envelope[7].position, 7u);
  EXPECT_EQ(channel.envelope[7].right, 14);
  EXPECT_EQ(parser.GetByte(), 0xEE);

  // Without a channel the same bytes are skipped.
  parser = Over(bytes, &movie);
  parser.GetSoundInfo(nullptr);
  EXPECT_EQ(parser.GetByte(), 0xEE);
  EXPECT_TRUE(movie.aborts.empty());
}

TEST(SParserTest, SoundInfoWithMissingEnvelopeRecordsIsBadData) {
  Bytes bytes = SoundInfoWithEnvelope(3);
  // Removing 6 bytes takes the marker and 5 bytes of the third point, leaving 3 of its 8. Only the
  // two whole points are counted, and the cut is reported once.
  bytes.resize(bytes.size() - 6);  // the last record is cut
  FakeMovie movie;
  SParser parser = Over(bytes, &movie);
  SoundChannelInfo channel;
  parser.GetSoundInfo(&channel);
  EXPECT_EQ(channel.envelopeCount, 2);
  EXPECT_EQ(movie.aborts, (std::vector<int>{3}));
}

TEST(SParserTest, WalksTheWritersTagsWithTheirCodesAndLengths) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 8000, 6000});
  // The tags cover both header forms: 3 bytes forced into the long form, 100 bytes that need it,
  // and 63 bytes, which need it too because 63 in the short length field is the mark of the long
  // form. 0x3FF is the largest code ten bits can hold.
  movie.Add({swf::ScriptLimits(100, 5), swf::FrameLabel("start"), swf::RawTag(9, {1, 2, 3}).Long(),
             swf::RawTag(12, Bytes(100, 0)), swf::DefineSprite(1, {swf::ShowFrame(), swf::ShowFrame()}),
             swf::ShowFrame(), swf::RawTag(0x3FF, Bytes(63, 7)), swf::ShowFrame()});
  Bytes bytes = movie.Write();
  std::vector<std::pair<int, uint32_t>> expected;
  for (const swf::TagInfo& info : movie.WrittenTags()) {
    // Tags inside the sprite are left out, because the walk jumps over the sprite's body as a
    // whole.
    if (info.depth == 0) expected.emplace_back(info.code, info.length);
  }

  FakeMovie owner;
  SParser parser;
  // Parsing starts at position 8, after the signature, version and file length.
  parser.Attach(&owner, bytes.data(), 8, 8, int32_t(bytes.size()), 0);
  SRECT frame;
  parser.GetRect(&frame);
  EXPECT_EQ(frame.xmax, 8000);
  EXPECT_EQ(frame.ymax, 6000);
  // Skips the frame rate and frame count, two bytes each, which stand between the stage rectangle
  // and the first tag.
  parser.SkipBytes(4);
  std::vector<std::pair<int, uint32_t>> read;
  for (;;) {
    int code = parser.GetTag(int32_t(bytes.size()));
    // A negative result leaves the position on the same header, so without this stop the loop
    // would not end.
    ASSERT_GE(code, 0);
    read.emplace_back(code, uint32_t(parser.tagEnd - parser.pos));
    parser.pos = parser.tagEnd;
    if (code == 0) break;
  }
  EXPECT_EQ(read, expected);
  // The End tag has been read and recorded before the loop stops, and nothing may follow it.
  EXPECT_EQ(parser.pos, int32_t(bytes.size()));
  EXPECT_TRUE(owner.aborts.empty());
}

}  // namespace
