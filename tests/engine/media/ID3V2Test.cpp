// The ID3v2 tag reader: headers, frame flags, unsynchronisation, compression and the text
// conversions, from hand-built tags and from tags written by mutagen (data/id3).
#include "media/ID3V2.h"
#include "support/TestAllocator.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace id3v2test {

using Bytes = std::vector<uint8_t>;
using TagFrames = std::vector<std::pair<std::string, std::string>>;

// Joins the parts in order. A braced list of numbers becomes one part holding exactly those bytes,
// so {0} is a single zero byte, not an empty part. Runs of a repeated byte need the parenthesised
// form, as in Bytes(254, 'a').
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A literal passed here stops at its first NUL, so the builders below add terminators and encoding
// bytes as separate parts such as {0}.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Packs the number into four bytes of seven bits each, most significant first, leaving every top
// bit clear. 257 is 2 * 128 + 1 and becomes 00 00 02 01. Bits above the 28th are dropped.
Bytes SyncSafe(uint32_t n) {
  return {uint8_t(n >> 21 & 0x7F), uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F)};
}
Bytes Be32(uint32_t n) { return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; }
// Puts the ten-byte header in front of the body. The size field counts the body only, so a
// reader's total is that number plus 10. The body's length is taken as it stands: an extended
// header, padding or inserted unsynchronisation zeros must already be in it.
Bytes Tag(int version, uint8_t flags, const Bytes& body) {
  return Cat({Str("ID3"), {uint8_t(version), 0, flags}, SyncSafe(uint32_t(body.size())), body});
}
// The size is a plain 32-bit number here and a sync-safe one in Frame4. The two forms agree below
// 128 and then part: 128 is 00 00 00 80 here but 00 00 01 00 there, so a frame must match the
// version given to Tag.
Bytes Frame3(const std::string& id, const Bytes& data, uint8_t status = 0, uint8_t format = 0) {
  return Cat({Str(id), Be32(uint32_t(data.size())), {status, format}, data});
}
Bytes Frame4(const std::string& id, const Bytes& data, uint8_t status = 0, uint8_t format = 0) {
  return Cat({Str(id), SyncSafe(uint32_t(data.size())), {status, format}, data});
}
// compressBound gives the worst-case length for the buffer. compress then overwrites size with the
// length really written, and the resize cuts off the unused tail, which would otherwise count as
// frame data.
Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), uLong(data.size())), Z_OK);
  out.resize(size);
  return out;
}

// Reads a tag to its end with one reader and returns the frames in order, repeated ids included.
// Each id and text is copied into a std::string before the next ReadFrame call, so the result
// outlives both the reader and the allocator.
TagFrames ReadAll(const Bytes& tag, int32_t* initResult = nullptr) {
  TestAllocator allocator;
  TagFrames frames;
  {
    // The inner scope destroys the reader before the live count is checked, so memory it gives
    // back only in its destructor is not counted as leaked.
    ID3V2 reader;
    int32_t result = reader.Init(tag.data(), uint32_t(tag.size()));
    if (initResult) *initResult = result;
    const char* id = nullptr;
    const char* text = nullptr;
    while (reader.ReadFrame(&allocator, &id, &text)) frames.emplace_back(id, text);
    // Asking again after the end must give 0 again, not restart or run past the data.
    EXPECT_EQ(reader.ReadFrame(&allocator, &id, &text), 0);
  }
  EXPECT_EQ(allocator.live(), 0);
  return frames;
}

TEST(ID3V2Test, Headers) {
  struct Case {
    const char* name;
    Bytes data;
    // Init's result: the whole tag's length when all of it is in the data, 0 when the header is
    // good but the data stops short, and -1 when the header is refused.
    int32_t init;
    // TagSize still reports the stated length when the data is cut, and is -1 only when the header
    // is refused.
    int32_t tagSize;
  };
  // The size bytes 02 01 mean 2 * 128 + 1 = 257, and the header adds 10, which gives 267.
  Bytes v3 = Cat({Str("ID3"), {3, 0, 0, 0, 0, 2, 1}});
  Bytes whole = v3;
  // The bytes added are zeros, so the tag is complete but holds padding alone.
  whole.resize(267);
  const Case cases[] = {
      {"size 00 00 02 01, whole", whole, 267, 267},
      {"size 00 00 02 01, cut", v3, 0, 267},
      {"version 2", Cat({Str("ID3"), {2, 0, 0, 0, 0, 0, 0}}), -1, -1},
      {"version 5", Cat({Str("ID3"), {5, 0, 0, 0, 0, 0, 0}}), -1, -1},
      {"flag 0x20", Cat({Str("ID3"), {3, 0, 0x20, 0, 0, 0, 0}}), -1, -1},
      {"flag 0x01", Cat({Str("ID3"), {4, 0, 0x01, 0, 0, 0, 0}}), -1, -1},
      {"flags 0xD0", Cat({Str("ID3"), {4, 0, 0x90, 0, 0, 0, 0}}), 10, 10},
      {"not ID3", Cat({Str("ID4"), {3, 0, 0, 0, 0, 0, 0}}), -1, -1},
      {"nine bytes", Cat({Str("ID3"), {3, 0, 0, 0, 0, 0}}), -1, -1},
      {"empty", {}, -1, -1},
      {"largest size", Cat({Str("ID3"), {4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}}), 0, 0x0FFFFFFF + 10},
  };
  // No case holds a frame, so the first ReadFrame must give 0 even after Init has refused the
  // header or reported cut data.
  for (const Case& c : cases) {
    ID3V2 reader;
    EXPECT_EQ(reader.Init(c.data.data(), uint32_t(c.data.size())), c.init) << c.name;
    EXPECT_EQ(reader.TagSize(), c.tagSize) << c.name;
    TestAllocator allocator;
    const char* id;
    const char* text;
    EXPECT_EQ(reader.ReadFrame(&allocator, &id, &text), 0) << c.name;
  }
}

// Writes the code units alone, with no byte order mark and no terminator, so a case that needs
// either adds it. Surrogate halves are passed as separate units, which lets a case leave a pair
// incomplete.
Bytes Utf16(std::initializer_list<uint16_t> units, bool littleEndian = false) {
  Bytes out;
  for (uint16_t u : units) {
    if (littleEndian) {
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    } else {
      out.push_back(uint8_t(u >> 8));
      out.push_back(uint8_t(u));
    }
  }
  return out;
}

TEST(ID3V2Test, Frames) {
  struct Case {
    const char* name;
    Bytes tag;
    TagFrames frames;
  };
  // This frame and title3 often follow the frame under test. Reading "next" shows that the reader
  // passed the earlier frame and resumed at the right byte; its absence shows that the list ended
  // there.
  const Bytes title = Frame4("TIT2", Cat({{0}, Str("next")}));
  const Bytes title3 = Frame3("TIT2", Cat({{0}, Str("next")}));
  // The encoding byte is part of the text, so it is compressed with it and counted in the stated
  // size. The repeated phrase gives the compressor something to shorten.
  const Bytes text = Cat({{0}, Str("compressed frame text, compressed frame text")});
  // A frame with a refused flag, encoding or encryption is skipped and the next one is read, but
  // one that fails to decompress ends the list. In the unsynchronised v3 size, 00 00 00 FF 00
  // loses its last zero and gives 255: one encoding byte and 254 letters. Group id and length
  // fields take 1 + 4 = 5 bytes before the text, more than the two-byte frame has. A high
  // surrogate is held in the reader: D83D ending one frame joins DE00 in the next as U+1F600,
  // while an ordinary letter after it is lost.
  const Case cases[] = {
      {"v4 extended header of size 6", Tag(4, 0x40, Cat({SyncSafe(6), {1, 0}, title})), {{"TIT2", "next"}}},
      {"v3 extended header of size 6", Tag(3, 0x40, Cat({Be32(6), {0, 0, 0, 0, 0, 0}, title3})), {{"TIT2", "next"}}},
      {"v4 footer flag", Tag(4, 0x10, title), {{"TIT2", "next"}}},
      {"UTF-16 FF FE", Tag(4, 0, Frame4("TIT2", Cat({{1, 0xFF, 0xFE}, Utf16({'H', 'i'}, true)}))), {{"TIT2", "Hi"}}},
      {"UTF-16 FE FF", Tag(4, 0, Frame4("TIT2", Cat({{1, 0xFE, 0xFF}, Utf16({'H', 'i'})}))), {{"TIT2", "Hi"}}},
      {"UTF-16 FF FF", Tag(4, 0, Frame4("TIT2", Cat({{1, 0xFF, 0xFF}, Utf16({'H', 'i'})}))), {{"TIT2", "Hi"}}},
      {"UTF-16 without mark", Tag(4, 0, Frame4("TIT2", Cat({{1}, Utf16({'H', 0xE9})}))), {{"TIT2", "H\xC3\xA9"}}},
      {"UTF-16 one byte", Tag(4, 0, Frame4("TIT2", {1, 0xFF})), {{"TIT2", ""}}},
      {"UTF-16 odd last byte", Tag(4, 0, Frame4("TIT2", Cat({{2}, Utf16({'a'}), {'b'}}))), {{"TIT2", "a"}}},
      {"surrogate pair",
       Tag(4, 0, Frame4("TIT2", Cat({{2}, Utf16({0xD83D, 0xDE00})}))),
       {{"TIT2", "\xF0\x9F\x98\x80"}}},
      {"high surrogate then a letter",
       Tag(4, 0, Frame4("TIT2", Cat({{2}, Utf16({'a', 0xD83D, 'b', 'c'})}))),
       {{"TIT2", "ac"}}},
      {"lone low surrogate", Tag(4, 0, Frame4("TIT2", Cat({{2}, Utf16({0xDC00})}))), {{"TIT2", "\xED\xB0\x80"}}},
      {"surrogate held across frames",
       Tag(4, 0, Cat({Frame4("TIT2", Cat({{2}, Utf16({'x', 0xD83D})})), Frame4("TALB", Cat({{2}, Utf16({0xDE00})}))})),
       {{"TIT2", "x"}, {"TALB", "\xF0\x9F\x98\x80"}}},
      {"UTF-16 ends at its NUL", Tag(4, 0, Frame4("TIT2", Cat({{2}, Utf16({'a', 0, 'b'})}))), {{"TIT2", "a"}}},
      {"Latin-1", Tag(3, 0, Frame3("TPE1", Cat({{0}, Str("caf"), {0xE9, 0, 'x'}}))), {{"TPE1", "caf\xC3\xA9"}}},
      {"UTF-8 copied", Tag(4, 0, Frame4("TPE1", Cat({{3}, Str("\xE2\x98\x83")}))), {{"TPE1", "\xE2\x98\x83"}}},
      {"COMM", Tag(3, 0, Frame3("COMM", Cat({{0}, Str("eng"), {0}, Str("nice")}))), {{"COMM", "nice"}}},
      {"COMM shorter than its language", Tag(3, 0, Frame3("COMM", {0, 'e'})), {{"COMM", ""}}},
      {"TXXX yields its value",
       Tag(4, 0, Frame4("TXXX", Cat({{3}, Str("desc"), {0}, Str("value")}))),
       {{"TXXX", "value"}}},
      {"TXXX UTF-16 both with marks",
       Tag(4, 0, Frame4("TXXX", Cat({{1, 0xFF, 0xFE}, Utf16({'d', 0}, true), {0xFF, 0xFE}, Utf16({'v'}, true)}))),
       {{"TXXX", "v"}}},
      {"WOAR skipped, WXXX read",
       Tag(3, 0, Cat({Frame3("WOAR", Str("http://a/")), Frame3("WXXX", Cat({{0, 0}, Str("http://b/")}))})),
       {{"WXXX", "http://b/"}}},
      {"WXXX value is Latin-1",
       Tag(4, 0, Frame4("WXXX", Cat({{1, 0xFF, 0xFE, 'd', 0, 0, 0}, Str("u\xE9")}))),
       {{"WXXX", "u\xC3\xA9"}}},
      {"encoding 4 skipped", Tag(4, 0, Cat({Frame4("TIT1", Cat({{4}, Str("x")})), title})), {{"TIT2", "next"}}},
      {"other frames skipped",
       Tag(4, 0, Cat({Frame4("APIC", Cat({{0}, Str("image/png")})), title})),
       {{"TIT2", "next"}}},
      {"empty after encoding", Tag(4, 0, Frame4("TIT2", {3})), {{"TIT2", ""}}},
      {"frame of size 0",
       Tag(4, 0, Cat({Frame4("TIT2", {}), Frame4("TALB", {0, 'a'})})),
       {{"TIT2", ""}, {"TALB", "a"}}},
      {"tag unsynchronisation", Tag(3, 0x80, Frame3("TIT2", {0, 0xFF, 0x00, 0xE0})), {{"TIT2", "\xC3\xBF\xC3\xA0"}}},
      {"v3 unsynchronised size",
       Tag(3, 0x80, Cat({Str("TIT2"), {0, 0, 0, 0xFF, 0x00, 0, 0, 0}, Bytes(254, 'a'), title3})),
       {{"TIT2", std::string(254, 'a')}, {"TIT2", "next"}}},
      {"v4 tag unsynchronisation",
       Tag(4, 0x80, Cat({Frame4("TIT2", {0, 0xFF, 0x00, 0xE0}), title})),
       {{"TIT2", "\xC3\xBF\xC3\xA0"}, {"TIT2", "next"}}},
      {"v4 frame unsynchronisation",
       Tag(4, 0, Cat({Frame4("TIT2", {0, 0xFF, 0x00, 0xE0}, 0, 0x02), title})),
       {{"TIT2", "\xC3\xBF\xC3\xA0"}, {"TIT2", "next"}}},
      {"v4 zero after the frame's end kept",
       Tag(4, 0, Cat({Frame4("TIT2", {0, 0xFF}, 0, 0x02), Frame4("TALB", {0, 'a'})})),
       {{"TIT2", "\xC3\xBF"}, {"TALB", "a"}}},
      {"no unsynchronisation", Tag(4, 0, Frame4("TIT2", {0, 0xFF, 0x00, 0xE0})), {{"TIT2", "\xC3\xBF"}}},
      {"v4 compressed with length",
       Tag(4, 0, Cat({Frame4("TIT2", Cat({SyncSafe(uint32_t(text.size())), Deflate(text)}), 0, 0x09), title})),
       {{"TIT2", "compressed frame text, compressed frame text"}, {"TIT2", "next"}}},
      {"v3 compressed",
       Tag(3, 0, Cat({Frame3("TIT2", Cat({Be32(uint32_t(text.size())), Deflate(text)}), 0, 0x80), title3})),
       {{"TIT2", "compressed frame text, compressed frame text"}, {"TIT2", "next"}}},
      {"v3 compressed, stated size short",
       Tag(3, 0, Cat({title3, Frame3("TIT2", Cat({Be32(uint32_t(text.size() - 1)), Deflate(text)}), 0, 0x80), title3})),
       {{"TIT2", "next"}}},
      {"v3 compressed, stated size long",
       Tag(3, 0, Cat({Frame3("TIT2", Cat({Be32(uint32_t(text.size() + 1)), Deflate(text)}), 0, 0x80), title3})),
       {}},
      {"v4 compressed, not zlib",
       Tag(4, 0, Cat({Frame4("TIT2", Cat({SyncSafe(4), Str("junk")}), 0, 0x09), title})),
       {}},
      {"v4 compressed above 64 times its size",
       Tag(4, 0, Cat({Frame4("TIT2", Cat({SyncSafe(64 * 12 + 1), Bytes(8, 0)}), 0, 0x09), title})),
       {}},
      {"v3 compressed above 1 MiB",
       Tag(3, 0, Cat({Frame3("TIT2", Cat({Be32(1024 * 1024 + 1), Bytes(20000, 0)}), 0, 0x80), title3})),
       {}},
      {"v3 format flag 0x10 skipped", Tag(3, 0, Cat({Frame3("TIT1", {0, 'x'}, 0, 0x10), title3})), {{"TIT2", "next"}}},
      {"v3 status flag 0x10 skipped", Tag(3, 0, Cat({Frame3("TIT1", {0, 'x'}, 0x10, 0), title3})), {{"TIT2", "next"}}},
      {"v4 format flag 0x80 skipped", Tag(4, 0, Cat({Frame4("TIT1", {0, 'x'}, 0, 0x80), title})), {{"TIT2", "next"}}},
      {"v4 status flag 0x80 skipped", Tag(4, 0, Cat({Frame4("TIT1", {0, 'x'}, 0x80, 0), title})), {{"TIT2", "next"}}},
      {"v4 accepted status flags", Tag(4, 0, Frame4("TIT1", {0, 'x'}, 0x70, 0)), {{"TIT1", "x"}}},
      {"v3 encrypted skipped", Tag(3, 0, Cat({Frame3("TIT1", {0x80, 0, 'x'}, 0, 0x40), title3})), {{"TIT2", "next"}}},
      {"v4 encrypted skipped", Tag(4, 0, Cat({Frame4("TIT1", {0x80, 0, 'x'}, 0, 0x04), title})), {{"TIT2", "next"}}},
      {"v3 group id", Tag(3, 0, Frame3("TIT1", {7, 0, 'x'}, 0, 0x20)), {{"TIT1", "x"}}},
      {"v4 group id and length",
       Tag(4, 0, Frame4("TIT1", Cat({{7}, SyncSafe(2), {0, 'x'}}), 0, 0x41)),
       {{"TIT1", "x"}}},
      {"v4 flag fields longer than the frame",
       Tag(4, 0, Cat({Frame4("TIT1", {7, 0}, 0, 0x41), title})),
       {{"TIT2", "next"}}},
      {"padding ends the list", Tag(4, 0, Cat({title, Bytes(10, 0), title})), {{"TIT2", "next"}}},
      {"frame larger than the tag", Tag(4, 0, Cat({title, Str("TIT2"), SyncSafe(100), {0, 0, 0}})), {{"TIT2", "next"}}},
      {"frame header cut by the tag's end", Tag(4, 0, Cat({title, Str("TIT2")})), {{"TIT2", "next"}}},
  };
  // The whole list is compared, so an extra, missing or reordered frame fails as surely as wrong
  // text.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.tag), c.frames) << c.name;
  }
}

TEST(ID3V2Test, TruncatedTagReadsOnlyTheFramesInTheData) {
  // The full tag is 10 + 12 + 14 = 36 bytes. Cutting two leaves the second frame's header whole
  // but only two of its four data bytes, and that frame must be left out, not returned in part.
  Bytes tag = Tag(4, 0, Cat({Frame4("TIT2", {0, 'a'}), Frame4("TALB", {0, 'b', 'c', 'd'})}));
  tag.resize(tag.size() - 2);
  // Starts at a value other than the expected 0, so the check below proves that Init's result was
  // stored.
  int32_t init = 1;
  EXPECT_EQ(ReadAll(tag, &init), (TagFrames{{"TIT2", "a"}}));
  EXPECT_EQ(init, 0);
}

TEST(ID3V2Test, Helpers) {
  // These bytes are not frames. After Init the helpers read straight from the body, and each call
  // starts where the last one stopped, so the order of the calls below matters.
  const Bytes tag = Tag(4, 0, {0x12, 0x34, 0x56, 0x78, 0x7F, 0x7F, 0xFF, 0x00, 0xE0, 0x01});
  ID3V2 reader;
  ASSERT_EQ(reader.Init(tag.data(), uint32_t(tag.size())), int32_t(tag.size()));
  EXPECT_EQ(reader.ReadInt(3, false), 0x123456u);
  EXPECT_EQ(reader.ReadInt(1, false), 0x78u);
  // Two bytes of 7F give 127 * 128 + 127 = 0x3FFF, where plain bytes would give 0x7F7F.
  EXPECT_EQ(reader.ReadSyncSafeInt(2), 0x3FFFu);
  uint8_t out[8] = {};
  // With the last argument true, the zero after FF is dropped and not counted: two bytes are
  // stored, but FF 00 E0, three bytes, are used up.
  EXPECT_EQ(reader.ReadNBytes(2, out, true), 2u);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xE0);
  // Only one byte is left in the tag.
  EXPECT_EQ(reader.ReadNBytes(5, out, false), 1u);
  EXPECT_EQ(out[0], 0x01);
  // Nothing is left to read, and the result is 0.
  EXPECT_EQ(reader.ReadInt(4, false), 0u);

  const uint8_t two[] = {'a', 0, 'b', 'c'};
  char buffer[32];
  // The last argument is the text encoding. The result points just past the terminator, so it can
  // be passed on as the start of the next string, as a description followed by its value needs.
  const uint8_t* next = reader.ConvertString(buffer, two, two + 4, 0);
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(next, two + 2);
  // No NUL follows here: the end pointer stops the conversion, the buffer is still terminated, and
  // the end itself is returned.
  next = reader.ConvertString(buffer, next, two + 4, 3);
  EXPECT_STREQ(buffer, "bc");
  EXPECT_EQ(next, two + 4);
  const uint8_t units[] = {0xFF, 0xFE, 'x', 0, 0, 0, 0xFE, 0xFF, 0, 'y'};
  // Each string carries its own mark. The first uses six bytes, for mark, letter and two-byte NUL,
  // and is little-endian; the second is big-endian, so the byte order must not carry over from one
  // call to the next.
  next = reader.ConvertString(buffer, units, units + 10, 1);
  EXPECT_STREQ(buffer, "x");
  EXPECT_EQ(next, units + 6);
  next = reader.ConvertString(buffer, next, units + 10, 1);
  EXPECT_STREQ(buffer, "y");
  EXPECT_EQ(next, units + 10);
}

TEST(ID3V2Test, RefusedAllocationsEndTheListAndKeepEarlierFrames) {
  const Bytes text = Cat({{0}, Str("compressed compressed compressed")});
  // A short plain frame, a compressed one and a longer plain one, so that the refusal can fall at
  // different kinds of work.
  const Bytes tag =
      Tag(4, 0,
          Cat({Frame4("TIT2", {0, 'a'}), Frame4("TALB", Cat({SyncSafe(uint32_t(text.size())), Deflate(text)}), 0, 0x09),
               Frame4("TPE1", Cat({{0}, Bytes(100, 'z')}))}));
  // Each step refuses one allocation later: the frames read before the refusal stay.
  size_t most = 0;
  // The range must be long enough for the last steps to read all three frames, or the final check
  // fails. Raise it if reading comes to need more allocations.
  for (int allowed = 0; allowed < 16; ++allowed) {
    TestAllocator allocator;
    allocator.RefuseAfter(allowed);
    {
      ID3V2 reader;
      // Init is given no allocator, so it must succeed even when no allocation is allowed.
      ASSERT_GT(reader.Init(tag.data(), uint32_t(tag.size())), 0);
      const char* id;
      const char* text;
      TagFrames frames;
      while (reader.ReadFrame(&allocator, &id, &text)) frames.emplace_back(id, text);
      TagFrames all = {{"TIT2", "a"}, {"TALB", "compressed compressed compressed"}, {"TPE1", std::string(100, 'z')}};
      // Stops the test before the loop below could index past the end of the expected list.
      ASSERT_LE(frames.size(), all.size());
      for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], all[i]) << allowed;
      // One more allowed allocation may never lead to fewer frames than the step before.
      EXPECT_GE(frames.size(), most);
      most = frames.size();
    }
    EXPECT_EQ(allocator.live(), 0);
  }
  // Without this the loop would also pass if no frame were ever read.
  EXPECT_EQ(most, 3u);
}

// An empty string becomes "-" because the expected file is split on whitespace, where an empty
// field could not be read. The loop takes unsigned char so that bytes from 0x80 up do not give a
// negative index: C3 A9 becomes "c3a9".
std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// Tags written by mutagen (and by hand where it writes no such tag), with the frames mutagen
// reads back from them: data/id3/make_id3_tags.py.
TEST(ID3V2Test, TagsReadAsMutagenReadsThem) {
  std::ifstream expected(std::string(VIREO_TEST_DATA_DIR) + "/id3/expected.txt");
  ASSERT_TRUE(expected.good());
  // The vector keeps the frames of a file in the order of their lines and allows the same id
  // twice, which a map keyed by id would lose.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> byFile;
  std::string line;
  while (std::getline(expected, line)) {
    std::istringstream fields(line);
    std::string file, id, hex;
    // A line with fewer than three fields is ignored, so a file is tested only if at least one
    // frame is listed for it.
    if (fields >> file >> id >> hex) byFile[file].emplace_back(id, hex);
  }
  // Guards against an expected file that opens but yields few or no entries, which would let the
  // loop below pass without testing much.
  ASSERT_GE(byFile.size(), 8u);
  for (const auto& entry : byFile) {
    const Bytes tag = ReadTestData("id3/" + entry.first);
    ASSERT_FALSE(tag.empty()) << entry.first;
    int32_t init = 0;
    TagFrames frames = ReadAll(tag, &init);
    // Each data file must be exactly one complete tag, with nothing after it. Cut data would give
    // 0 here.
    EXPECT_EQ(init, int32_t(tag.size())) << entry.first;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : frames) got.emplace_back(f.first, Hex(f.second));
    EXPECT_EQ(got, entry.second) << entry.first;
  }
}

}  // namespace id3v2test
