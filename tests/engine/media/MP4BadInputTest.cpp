// The MP4 reader on files that are cut, malformed or hostile, and on the cases ffmpeg does
// not write: a transformed picture, a second audio track, a description that changes.
// Every one ends in a result, the stop flag or a wait for data, never in a sanitizer report.
#include "MP4Feed.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// Emits the highest byte first, the byte order of MP4 fields: 1398102 is 0x155556 and goes out as
// 00 15 55 56.
void PutU32(Bytes& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The words are the whole body, so the first one has to be the version and flags: 0 for version 0,
// 0x01000000 for version 1. {0, 1, 1, 1} gives a box of 8 + 16 = 24 bytes.
Bytes FullBox(const char* type, std::initializer_list<uint32_t> words) {
  Bytes body;
  for (uint32_t word : words) PutU32(body, word);
  return MP4Box(type, body);
}

// Wraps from the inside out, so each pass adds 8 bytes and one level. With 12 levels and nothing
// inside, the outermost box is 96 bytes long; with 0 levels the content comes back bare.
Bytes Nested(const char* type, int levels, const Bytes& inside) {
  Bytes box = inside;
  for (int i = 0; i < levels; ++i) box = MP4Box(type, box);
  return box;
}

// Three pairs matter here: {1, false} is a file whose moov box was read, {0, true} one the reader
// gave up on, and {0, false} one that still waits for data.
struct Outcome {
  int parsed;
  bool stopped;
};

// The file size defaults to the number of bytes handed over, which tells the reader that nothing
// more will come. A larger size would turn a cut file into a download in progress.
Outcome ParseWhole(const Bytes& bytes, int64_t fileSize = -1) {
  // Declared first so that it is destroyed last: the file and the MemIO both work with this
  // allocator.
  TestAllocator allocator;
  MP4File file(&allocator);
  MemIO io;
  io.Open(&allocator);
  io.Append(&allocator, bytes.data(), int32_t(bytes.size()));
  int parsed = file.Parse(&io, fileSize < 0 ? int64_t(bytes.size()) : fileSize, -1, true);
  // Walking the samples after a successful parse takes damaged tables through the code that uses
  // them, not just the code that loads them. The flag is read after the walk, so a stop raised
  // there counts too. The cap ends the walk if damaged tables keep yielding samples.
  Seekable seekable;
  int walked = 0;
  while (parsed && file.NextSeekable(&seekable) && walked < 100000) ++walked;
  return {parsed, file.StructureInvalid()};
}

const Bytes kFileType = MP4Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});

TEST(MP4BadInputTest, StructuralErrorsSetTheStopFlag) {
  // Puts a table at its proper place, trak/mdia/minf/stbl, so that a refusal is due to the table's
  // content and not to where it sits.
  auto trakHolding = [](const Bytes& table) {
    return MP4Box("trak", MP4Box("mdia", MP4Box("minf", MP4Box("stbl", table))));
  };
  // A 32-bit size of 1 announces a 64-bit size behind the type. The leading 0x80 sets its sign
  // bit, so it is negative when read as int64_t.
  Bytes negative64 = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0x80, 0, 0, 0, 0, 0, 0, 0};
  // Broken top-level boxes are followed by an empty moov, which is readable by itself, so parsed
  // == 0 shows that the reader did not step over the damage. In the stsc case each count is below
  // 2^24 but the sum is not: 0xFFFFF0 + 0x20 = 0x1000010. The stts count of 1000 with room for one
  // entry is tolerated, unlike the count that is too large in itself.
  struct Case {
    const char* what;
    Bytes file;
    Outcome expected;
  } cases[] = {
      {"a box of size 0", Join({kFileType, {0, 0, 0, 0, 'f', 'r', 'e', 'e'}, MP4Box("moov", {})}), {0, true}},
      {"a box past the file", Join({kFileType, {0, 0, 0x10, 0, 'f', 'r', 'e', 'e'}, MP4Box("moov", {})}), {0, true}},
      {"a negative 64-bit size", Join({kFileType, negative64, MP4Box("moov", {})}), {0, true}},
      {"a size below its header", Join({kFileType, {0, 0, 0, 4, 'f', 'r', 'e', 'e'}, MP4Box("moov", {})}), {0, true}},
      {"no moov box", Join({kFileType, MP4Box("free", Bytes(64))}), {0, true}},
      {"an empty moov box", Join({kFileType, MP4Box("moov", {})}), {1, false}},
      {"14 levels", Join({kFileType, MP4Box("moov", Nested("udta", 12, {}))}), {1, false}},
      {"15 levels", Join({kFileType, MP4Box("moov", Nested("udta", 13, {}))}), {0, true}},
      {"a table outside a track", Join({kFileType, MP4Box("moov", FullBox("stts", {0, 1, 1, 1}))}), {0, true}},
      {"stts without entries", Join({kFileType, MP4Box("moov", trakHolding(FullBox("stts", {0, 0})))}), {0, true}},
      {"stts with too many entries",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stts", {0, 1398102})))}),
       {0, true}},
      {"stts with a count past the box",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stts", {0, 1000, 1, 1})))}),
       {1, false}},
      {"a second stts",
       Join({kFileType,
             MP4Box("moov", trakHolding(Join({FullBox("stts", {0, 1, 1, 1}), FullBox("stts", {0, 1, 1, 1})})))}),
       {0, true}},
      {"stsz with too many samples",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stsz", {0, 0, 0x400001})))}),
       {0, true}},
      {"stsz with neither size nor count",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stsz", {0, 0, 0})))}),
       {0, true}},
      {"stsz with a huge constant size",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stsz", {0, 0x1000000, 5})))}),
       {0, true}},
      {"stsc summing past 2^24",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stsc", {0, 2, 1, 0xFFFFF0, 1, 2, 0x20, 1})))}),
       {0, true}},
      {"stsd without entries", Join({kFileType, MP4Box("moov", trakHolding(FullBox("stsd", {0, 0})))}), {0, true}},
      {"stsd with an entry past the box",
       Join({kFileType, MP4Box("moov", trakHolding(FullBox("stsd", {0, 1, 100, 0x61766331})))}),
       {0, true}},
      {"a negative media duration",
       Join({kFileType, MP4Box("moov", MP4Box("trak", MP4Box("mdia", FullBox("mdhd", {0x01000000, 0, 0, 0, 0, 1000,
                                                                                      0x80000000, 0, 0}))))}),
       {0, true}},
      {"a second pdin",
       Join({kFileType, FullBox("pdin", {0, 1, 1}), FullBox("pdin", {0, 1, 1}), MP4Box("moov", {})}),
       {0, true}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
  // which one failed.
  for (const Case& c : cases) {
    Outcome got = ParseWhole(c.file);
    EXPECT_EQ(got.parsed, c.expected.parsed) << c.what;
    EXPECT_EQ(got.stopped, c.expected.stopped) << c.what;
  }
}

TEST(MP4BadInputTest, SixtyFourTracksAreReadAndASixtyFifthStops) {
  // Tests both sides of the limit. Empty trak boxes are enough, since a track counts even without
  // any content.
  for (int tracks : {64, 65}) {
    Bytes traks;
    for (int i = 0; i < tracks; ++i) {
      Bytes trak = MP4Box("trak", {});
      traks.insert(traks.end(), trak.begin(), trak.end());
    }
    Outcome got = ParseWhole(Join({kFileType, MP4Box("moov", traks)}));
    EXPECT_EQ(got.stopped, tracks == 65) << tracks;
  }
}

// The audio entry of a real file with its decoder-specific info claiming 1 MiB.
TEST(MP4BadInputTest, AnOversizedDecoderInfoLeavesTheTrackUnconfigured) {
  Bytes bytes = ReadMediaFixture("mp4_h264base_aac_faststart.mp4");
  const uint8_t esds[] = {'e', 's', 'd', 's'};
  auto at = std::search(bytes.begin(), bytes.end(), esds, esds + 4);
  ASSERT_NE(at, bytes.end());
  // A plain search for the byte 5 from behind the type and the version and flags (4 + 4 bytes),
  // not a walk through the descriptors. It depends on the fixture having no earlier 5 in that
  // stretch.
  auto tag = std::find(at + 8, bytes.end(), uint8_t(5));  // the decoder-specific info tag
  ASSERT_NE(tag, bytes.end());
  // Its one-byte length becomes the four-byte form of 0x100000 (the box keeps its size, so
  // the bytes behind it are overwritten: the info cannot be read anyway).
  const uint8_t length[] = {0xC0, 0x80, 0x80, 0x00};
  std::copy(length, length + 4, tag + 1);
  TestAllocator allocator;
  MP4File file(&allocator);
  MemIO io;
  io.Open(&allocator);
  FeedResult fed = FeedMP4(file, io, &allocator, bytes, FeedMode::kWhole);
  // The damage costs the audio track only: the moov box is still read, the track stays listed but
  // unselected, and every sample handed out belongs to track 0.
  EXPECT_EQ(fed.parsed, 1);
  EXPECT_FALSE(file.Track(1).selected);
  for (const Seekable& s : AllSeekables(file)) EXPECT_EQ(s.track, 0u);
}

// The caller owns the MP4File so that it can look at the tracks afterwards, while the MemIO ends
// with this call, after the samples have been collected. The check on parsed is an EXPECT because
// ASSERT macros work only in functions that return void.
std::vector<Seekable> SeekablesOf(const Bytes& bytes, MP4File& file, Allocator* allocator) {
  MemIO io;
  io.Open(allocator);
  FeedResult fed = FeedMP4(file, io, allocator, bytes, FeedMode::kWhole);
  EXPECT_EQ(fed.parsed, 1);
  return AllSeekables(file);
}

// Compares the raw bytes, so a field added to Seekable is covered without a change here. Padding,
// if the struct has any, takes part as well and has to be filled alike.
bool SameSeekable(const Seekable& a, const Seekable& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MP4BadInputTest, FilesCutAtEveryLengthWaitAndResume) {
  Bytes bytes = ReadMediaFixture("mp4_h264_chapters.mp4");
  TestAllocator allocator;
  MP4File whole(&allocator);
  // The uncut file sets the standard: every interrupted download below has to produce this same
  // list.
  std::vector<Seekable> reference = SeekablesOf(bytes, whole, &allocator);
  ASSERT_FALSE(reference.empty());
  // Leaves out 0 and the full length, so both appends carry at least one byte. The fixture must
  // have its moov box last: even with a single byte missing, the first Parse is expected to return
  // 0.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    MP4File file(&allocator);
    MemIO io;
    io.Open(&allocator);
    io.Append(&allocator, bytes.data(), int32_t(cut));
    // The size stays that of the complete file, which lets the reader tell missing bytes from a
    // file that has ended.
    int64_t size = int64_t(bytes.size());
    ASSERT_EQ(file.Parse(&io, size, -1, true), 0) << cut;
    ASSERT_FALSE(file.StructureInvalid()) << "a cut download waits: " << cut;
    io.Append(&allocator, bytes.data() + cut, int32_t(bytes.size() - cut));
    // The same MP4File goes on from where it waited, so state kept from the first call must
    // neither be lost nor applied twice.
    ASSERT_EQ(file.Parse(&io, size, -1, true), 1) << cut;
    std::vector<Seekable> resumed = AllSeekables(file);
    ASSERT_EQ(resumed.size(), reference.size()) << cut;
    for (size_t i = 0; i < resumed.size(); ++i) ASSERT_TRUE(SameSeekable(resumed[i], reference[i])) << cut;
    // The same bytes as a whole file that ends there: no moov in it.
    Outcome truncated = ParseWhole(Bytes(bytes.begin(), bytes.begin() + long(cut)));
    // Only a parse that succeeds without the stop flag fails here, as that would claim a moov box
    // the bytes do not have.
    ASSERT_TRUE(truncated.stopped || truncated.parsed == 0) << cut;
  }
}

TEST(MP4BadInputTest, RandomBytesAndRandomDamageEndCleanly) {
  // A fixed seed gives the same inputs on each run, so a failing round can be repeated.
  std::mt19937 random(11);
  Bytes real = ReadMediaFixture("mp4_h264_text.mp4");
  for (int round = 0; round < 300; ++round) {
    Bytes bytes;
    // Odd rounds use pure noise of 0 to 599 bytes, the empty file included. Even rounds overwrite
    // up to four bytes of a real file, which gets further into the parser than noise tends to.
    if (round % 2) {
      bytes.resize(random() % 600);
      for (uint8_t& b : bytes) b = uint8_t(random());
    } else {
      bytes = real;
      for (int hits = 0; hits < 4; ++hits) bytes[random() % bytes.size()] = uint8_t(random());
    }
    Outcome got = ParseWhole(bytes);
    // Deliberately loose, since damage may or may not hit something that matters. What the rounds
    // look for is a crash, a hang or a sanitizer report.
    EXPECT_TRUE(got.parsed == 1 || got.parsed == 0);
  }
}

// Matrix values are 16.16 fixed point, so 0x10000 is 1.0 and 0x20000 doubles 320 to 640. A quarter
// turn maps 320x240 to x = -1.0 * 240 and y = 1.0 * 320; the size drops the sign and becomes
// 240x320.
TEST(MP4BadInputTest, TheTrackMatrixTransformsThePictureSize) {
  struct Case {
    const char* what;
    int32_t a, b, c, d;
    int32_t width, height;
  } cases[] = {
      {"identity", 0x10000, 0, 0, 0x10000, 320, 240},        {"twice as wide", 0x20000, 0, 0, 0x10000, 640, 240},
      {"a quarter turn", 0, 0x10000, -0x10000, 0, 240, 320}, {"three quarters", 0, -0x10000, 0x10000, 0, 240, 320},
      {"a mirror", -0x10000, 0, 0, 0x10000, 320, 240},
  };
  Bytes original = ReadMediaFixture("mp4_h264base_aac_faststart.mp4");
  const uint8_t tkhd[] = {'t', 'k', 'h', 'd'};
  // The first tkhd belongs to track 0. Behind its 4 type bytes, 40 bytes of a version 0 header
  // come before the matrix; a version 1 header has longer times and would need another offset.
  size_t matrix = size_t(std::search(original.begin(), original.end(), tkhd, tkhd + 4) - original.begin()) + 4 + 40;
  for (const Case& c : cases) {
    // Each case patches a fresh copy, so no matrix carries over into the next.
    Bytes bytes = original;
    // The first five of the nine matrix words in file order, with the third set to 0; the other
    // four stay as they are. The loop writes them high byte first, so -0x10000 becomes FF FF 00
    // 00.
    const int32_t values[] = {c.a, c.b, 0, c.c, c.d};
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 4; ++k)
        bytes[matrix + 4 * size_t(i) + size_t(k)] = uint8_t(uint32_t(values[i]) >> (24 - 8 * k));
    TestAllocator allocator;
    MP4File file(&allocator);
    SeekablesOf(bytes, file, &allocator);
    // The matrix is kept as read, while the description holds the size after the transform.
    EXPECT_EQ(file.Track(0).matrix[0], c.a) << c.what;
    EXPECT_EQ(file.Track(0).descriptions[0].width, c.width) << c.what;
    EXPECT_EQ(file.Track(0).descriptions[0].height, c.height) << c.what;
  }
}

TEST(MP4BadInputTest, OnlyTheFirstAudioTrackPlays) {
  TestAllocator allocator;
  MP4File single(&allocator);
  MP4File doubled(&allocator);
  std::vector<Seekable> reference = SeekablesOf(ReadMediaFixture("mp4_h264base_aac_moovatend.mp4"), single, &allocator);
  std::vector<Seekable> got = SeekablesOf(ReadMediaFixture("mp4_two_audio.mp4"), doubled, &allocator);
  EXPECT_EQ(doubled.TrackCount(), 3u);
  EXPECT_FALSE(doubled.Track(2).selected);
  ASSERT_EQ(got.size(), reference.size());
  // Offsets are compared too, so both fixtures must keep the shared samples at the same file
  // positions. Regenerating one of them alone can break this.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameSeekable(got[i], reference[i])) << i;
}

TEST(MP4BadInputTest, ADescriptionChangeBringsAFreshConfiguration) {
  TestAllocator allocator;
  MP4File original(&allocator);
  MP4File changed(&allocator);
  std::vector<Seekable> reference =
      SeekablesOf(ReadMediaFixture("mp4_h264base_aac_moovatend.mp4"), original, &allocator);
  std::vector<Seekable> got = SeekablesOf(ReadMediaFixture("mp4_description_change.mp4"), changed, &allocator);
  std::vector<Seekable> configs;
  std::vector<Seekable> rest;
  // Splits the list but keeps the order within each half, which the comparison at the end needs.
  for (const Seekable& s : got) (s.kind == kSeekableAACConfig ? configs : rest).push_back(s);
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_NE(configs[0].offset, configs[1].offset) << "each from its own description";
  EXPECT_EQ(configs[0].size, configs[1].size);
  // The second comes right before the first sample of the third chunk of the audio track.
  const MP4Track& audio = changed.Track(1);
  size_t at =
      size_t(std::find_if(got.begin(), got.end(), [&](const Seekable& s) { return SameSeekable(s, configs[1]); }) -
             got.begin());
  // If the search found nothing, at equals got.size() and this fails before got[at + 1] is read.
  ASSERT_LT(at + 1, got.size());
  EXPECT_EQ(got[at + 1].kind, kSeekableAAC);
  EXPECT_EQ(got[at + 1].offset, audio.chunkOffsets[2]);
  // The two files differ in their configurations, so these are taken out of the reference as well.
  // What remains has to match one for one: the change must not shift, drop or repeat a sample.
  reference.erase(std::remove_if(reference.begin(), reference.end(),
                                 [](const Seekable& s) { return s.kind == kSeekableAACConfig; }),
                  reference.end());
  ASSERT_EQ(rest.size(), reference.size());
  for (size_t i = 0; i < rest.size(); ++i) EXPECT_TRUE(SameSeekable(rest[i], reference[i])) << i;
}

}  // namespace
