// Movie stream input: movies from our writer and from ffmpeg, plain and compressed, fed whole
// and through host buffers in pieces, read to the same header and loaded-frame counts; and
// the refusals of bad headers, broken bodies and lying tags.
#include "TestPlayer.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfHeaderChecks.h"
#include "core/stream/SoundStreamProcessor.h"
#include "core/stream/TeleStreamHttpBufferInfo.h"
#include "net/url/URLStream.h"
#include "support/TestFiles.h"
#include "swf/SwfMovie.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Thirty frames of 200-byte tags: more than 4 KB, so 4 KB pieces really are pieces.
Bytes WriterMovie() {
  // The rectangle needs 15 bits a field, so by the sum in TagOffsets the first tag starts at byte
  // 21. The colour tag takes 5 bytes and each frame 206 + 2, so the first ShowFrame ends at byte
  // 234. Other tests count on this layout.
  swf::SwfMovie movie(8, swf::Rect{0, 0, 11000, 8000}, 0x1800);
  movie.Add(swf::SetBackgroundColor({10, 20, 30}));
  // Each frame's body is filled with its own number, so a piece lost or put in the wrong place
  // shows up when the buffers are compared.
  for (int frame = 0; frame < 30; ++frame) {
    // A 200-byte body does not fit the six-bit length of a short tag header, so each DoAction has
    // the six-byte long header that the cut-short test looks for.
    movie.Add(swf::RawTag(kTagDoAction, Bytes(200, uint8_t(frame)))).Add(swf::ShowFrame());
  }
  return movie.Write();
}

// What a load leaves in the movie.
struct Outcome {
  SRECT rect{};
  int32_t frameRate = 0;
  int32_t frameInterval = 0;
  int32_t frameCount = 0;
  // Holds the index of the last complete frame, not a count: negative before the first frame is
  // complete, 29 after thirty frames, and kAllFramesLoaded once the load has reached its end.
  int32_t framesLoaded = 0;
  // Stays 0 when the frame scan finds a bad tag; that refusal shows in halted and in the tick's
  // BadMovieData instead.
  int32_t errorState = 0;
  bool halted = false;
  bool stalled = false;  // the movie offered no room before every byte was written
  // The loaded-frame count after each delivery, by the bytes of plain movie present.
  std::vector<std::pair<int32_t, int32_t>> progress;
};

// One player in its own host block, with a stream the movies are fed from.
class Rig {
 public:
  // A constructor cannot use the ASSERT macros, so a failed step is kept in ok and each test or
  // SetUp asserts it before touching player, which is null after a failure.
  explicit Rig(size_t blockSize = PlayerHost::kDefaultBlockSize) : block(&host, blockSize) {
    host.SetTime(10000);
    ok = block.InitGlobals();
    if (ok) player = block.CreatePlayerAs<TestPlayer>();
    ok = ok && player;
  }

  // The movie keeps a pointer to this rig's player, so it must be destroyed before the rig. Tests
  // get this by declaring the rig first.
  std::unique_ptr<ScriptPlayer> Clip() { return std::make_unique<ScriptPlayer>(1, player); }

  // 0 feeds the movie whole through PushWholeSWF; otherwise a stream that announced
  // contentLength (-1: unknown) brings the bytes.
  Outcome Load(ScriptPlayer* movie, const Bytes& file, size_t piece, bool lengthKnown = true) {
    // A whole load takes its size from the call, so lengthKnown has no effect here and progress
    // stays empty.
    if (piece == 0) {
      movie->PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy);
    } else {
      Stream(movie, file, piece, lengthKnown ? int64_t(file.size()) : -1);
    }
    return Result(movie);
  }

  // The host writes at most piece bytes at a time, never more than offered, and the tick
  // after each write runs.
  void Stream(ScriptPlayer* movie, const Bytes& file, size_t piece, int64_t contentLength) {
    movie->streamHostId = 7;
    int32_t room = 0;
    uint8_t* at = movie->InitStreamBuffer(contentLength, &room);
    size_t sent = 0;
    while (at && sent < file.size()) {
      // The smallest of the three limits wins: with 4096-byte pieces but one byte of room, one
      // byte is written. This keeps the host within its offer while the movie is still sniffing.
      size_t n = std::min({piece, size_t(room), file.size() - sent});
      // No room without a null pointer would otherwise loop forever; leaving here makes the load
      // count as stalled.
      if (n == 0) break;
      std::memcpy(at, file.data() + sent, n);
      sent += n;
      // Both the address and the room are taken afresh from each call. Advancing the old pointer
      // would be wrong once the movie hands out another buffer.
      at = movie->HandleStreamWriteData(&stream, int32_t(n), &room);
      movie->HandleStreamWriteDelayedActions();
      // Recorded after the delayed actions, so the frame count includes what they did. The first
      // number counts plain bytes, which for a compressed movie differs from the bytes sent.
      progress.emplace_back(movie->tagLimit, movie->numFramesLoaded);
    }
    stalled = sent < file.size();
  }

  // Copies the movie's state and then clears progress and stalled, so one rig can serve many loads
  // in turn. The halted state belongs to the player and is not reset, which is why tests that
  // expect a refusal make a fresh rig for each case.
  Outcome Result(ScriptPlayer* movie) {
    Outcome outcome;
    outcome.rect = movie->frameRect;
    outcome.frameRate = movie->frameRate;
    outcome.frameInterval = movie->frameInterval;
    outcome.frameCount = movie->frameCount;
    outcome.framesLoaded = movie->numFramesLoaded;
    outcome.errorState = movie->errorState;
    outcome.halted = player->Tick().Halted() != 0;
    outcome.stalled = stalled;
    outcome.progress = progress;
    progress.clear();
    stalled = false;
    return outcome;
  }

  // Searches the errors the host has gathered since the rig was made, not just those of the last
  // load.
  bool HostSaw(int code) const {
    const std::vector<int>& errors = host.errors();
    return std::find(errors.begin(), errors.end(), code) != errors.end();
  }

  // Declared before block, which takes its address: members are built in this order and destroyed
  // in reverse, so the host outlives the block.
  FakeHost host;
  PlayerHost block;
  TestPlayer* player = nullptr;
  bool ok = false;
  URLStream stream{nullptr, nullptr};
  std::vector<std::pair<int32_t, int32_t>> progress;
  bool stalled = false;
};

class ScriptPlayerStreamTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running with a null player.
  void SetUp() override { ASSERT_TRUE(rig.ok); }

  Rig rig;
  // References into rig, so they must be declared after it. This one refers to the pointer itself,
  // not to a copy of it.
  TestPlayer*& player = rig.player;
  FakeHost& host = rig.host;
  URLStream& stream = rig.stream;
};

// Offsets of the tags of a plain movie: header start and body length.
struct TagAt {
  size_t offset;
  size_t headerLength;
  size_t bodyLength;
};

// Walks a plain, well-formed movie from tag to tag, up to and including the End tag. A compressed
// movie must not be passed: its rectangle and tags cannot be read in place.
std::vector<TagAt> TagOffsets(const Bytes& movie) {
  // The top five bits of byte 8 give the width of the four rectangle fields. With 15 bits that is
  // 5 + 60 = 65 bits, rounded up to 9 bytes; 8 + 9 and 4 more for frame rate and frame count put
  // the first tag at 21.
  size_t pos = 8 + (5 + 4 * (movie[8] >> 3) + 7) / 8 + 4;
  std::vector<TagAt> tags;
  while (pos + 2 <= movie.size()) {
    uint32_t header = movie[pos] | (movie[pos + 1] << 8);
    TagAt tag{pos, 2, header & 0x3F};
    // A low six-bit value of 0x3F means the real length follows in four little-endian bytes. A
    // 200-byte body thus has a six-byte header, and the next tag starts 206 bytes on.
    if (tag.bodyLength == 0x3F) {
      tag.headerLength = 6;
      tag.bodyLength = movie[pos + 2] | (movie[pos + 3] << 8) | (movie[pos + 4] << 16) | (size_t(movie[pos + 5]) << 24);
    }
    tags.push_back(tag);
    pos += tag.headerLength + tag.bodyLength;
  }
  return tags;
}

// A plain movie with the values a load must read from it, written out by hand rather than taken
// from our own reader.
struct Source {
  const char* name;
  Bytes plain;
  // Ordered xmin, xmax, ymin, ymax, unlike swf::Rect, which takes both minimums first. The
  // writer's {0, 0, 11000, 8000} is therefore {0, 11000, 0, 8000} here.
  SRECT rect;
  int32_t rate;  // 8.8
  // What the header says, which may differ from the tags really present; progress is checked
  // against frames and the header field against this.
  int32_t declaredFrames;
  int32_t frames;  // ShowFrame tags
};

// A frame RECT of 12 bytes: its header ends past the 20 bytes of a first look.
Bytes WideFrameMovie() {
  // A value of 1000000 needs 20 bits and a sign, so the rectangle takes 5 + 4 * 21 = 89 bits, or
  // 12 bytes, and the header ends at byte 24.
  swf::SwfMovie movie(8, swf::Rect{-1000000, -900000, 1000000, 900000});
  for (int frame = 0; frame < 4; ++frame) movie.Add(swf::ScriptLimits(200, 10)).Add(swf::ShowFrame());
  return movie.Write();
}

std::vector<Source> Sources() {
  return {
      {"wide frame", WideFrameMovie(), {-1000000, 1000000, -900000, 900000}, 0x0C00, 4, 4},
      {"writer", WriterMovie(), {0, 11000, 0, 8000}, 0x1800, 30, 30},
      // This muxer leaves the header's frame count at 0 for this file.
      {"ffmpeg_mjpeg", ReadTestData("ffmpeg_mjpeg.swf"), {0, 640, 0, 480}, 0x0500, 0, 3},
      {"ffmpeg_flv1_mp3", ReadTestData("ffmpeg_flv1_mp3.swf"), {0, 640, 0, 480}, 0x0A00, 5, 5},
  };
}

// The byte-by-byte plain load of each source gives the reference: how many frames are loaded at
// each number of plain bytes. The other ways of feeding must then agree with it wherever they stop
// at the same number, and must end with the same header values and buffer.
TEST_F(ScriptPlayerStreamTest, EveryWayOfFeedingReadsTheSameMovie) {
  for (const Source& source : Sources()) {
    ASSERT_GT(source.plain.size(), 50u) << source.name;
    // Frames loaded as a function of the plain bytes present, from the finest feeding.
    std::map<int32_t, int32_t> framesAt;
    {
      auto movie = rig.Clip();
      Outcome reference = rig.Load(movie.get(), source.plain, 1);
      // Deliveries that report the same number of plain bytes overwrite one another, so the last
      // one counts.
      for (const auto& step : reference.progress) framesAt[step.first] = step.second;
      // The byte before the last is inside the End tag: every frame is complete.
      ASSERT_GE(reference.progress.size(), 2u);
      // Thirty complete frames read as 29 here, and the last byte then turns the count into
      // kAllFramesLoaded. The ShowFrame count is used because a header may declare 0 frames.
      EXPECT_EQ(reference.progress[reference.progress.size() - 2].second, source.frames - 1) << source.name;
    }
    // -2: plain. Level 0 stores the body, so the inflated bytes trail the input closely and
    // a header arrives a few bytes at a time.
    for (int compression : {-2, Z_DEFAULT_COMPRESSION, 0}) {
      // The marker for plain cannot be -1, since that is the value of Z_DEFAULT_COMPRESSION.
      bool compressed = compression != -2;
      Bytes file = compressed ? swf::CompressedTwin(source.plain, compression) : source.plain;
      // 0 is the single PushWholeSWF call, while file.size() sends the same bytes through the
      // stream in pieces as large as the offered room allows.
      for (size_t piece : {size_t(0), size_t(1), size_t(4096), file.size()}) {
        for (bool lengthKnown : {true, false}) {
          // A whole push has no announced length, so the second round would only repeat the first.
          if (piece == 0 && !lengthKnown) continue;
          SCOPED_TRACE(std::string(source.name) +
                       (compressed ? " compressed " + std::to_string(compression) : std::string(" plain")) + " piece " +
                       std::to_string(piece) + (lengthKnown ? "" : " unknown length"));
          auto movie = rig.Clip();
          Outcome got = rig.Load(movie.get(), file, piece, lengthKnown);
          EXPECT_FALSE(got.halted);
          EXPECT_FALSE(got.stalled);
          EXPECT_EQ(got.errorState, 0);
          EXPECT_EQ(got.rect.xmin, source.rect.xmin);
          EXPECT_EQ(got.rect.xmax, source.rect.xmax);
          EXPECT_EQ(got.rect.ymin, source.rect.ymin);
          EXPECT_EQ(got.rect.ymax, source.rect.ymax);
          EXPECT_EQ(got.frameRate, source.rate << 8);
          // The header's 8.8 rate is kept as 16.16, and 65536000 is 1000 ms in that scale. 24
          // frames a second is 0x1800 << 8 = 1572864, which gives 41 ms after the division drops
          // the fraction.
          EXPECT_EQ(got.frameInterval, 65536000 / (source.rate << 8));
          EXPECT_EQ(got.frameCount, source.declaredFrames);
          EXPECT_EQ(got.framesLoaded, ScriptPlayer::kAllFramesLoaded);
          ASSERT_NE(movie->Script(), nullptr);
          // The comparison starts at byte 0, so a compressed movie must also end up with the
          // signature of a plain one.
          EXPECT_EQ(std::memcmp(movie->Script(), source.plain.data(), source.plain.size()), 0)
              << "the movie buffer holds the plain movie";
          for (const auto& step : got.progress) {
            if (step.first >= int32_t(source.plain.size())) {
              EXPECT_EQ(step.second, ScriptPlayer::kAllFramesLoaded);
            } else if (framesAt.count(step.first)) {
              // Plain byte counts the reference never stopped at are passed over, as there is
              // nothing to compare them with.
              EXPECT_EQ(step.second, framesAt[step.first]) << "at " << step.first << " bytes";
            }
          }
        }
      }
    }
  }
  // One rig served these loads, so a single error reported by any of them fails the test here.
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(ScriptPlayerStreamTest, SniffingAsksForOneByteAtATimeUntilTheFirstTagHeader) {
  Bytes file = WriterMovie();
  auto small = rig.Clip();
  int32_t room = 0;
  small->InitStreamBuffer(100, &room);
  EXPECT_EQ(room, 100) << "a 101-byte buffer with one byte kept free";
  auto movie = rig.Clip();
  uint8_t* at = movie->InitStreamBuffer(int64_t(file.size()), &room);
  std::memcpy(at, file.data(), 2);
  at = movie->HandleStreamWriteData(&stream, 2, &room);
  // Sends bytes 2 to 25 one at a time; with the two before the loop that makes 26, and the movie
  // still asks for just one more.
  for (size_t sent = 2; sent < 26; ++sent) {
    ASSERT_EQ(room, 1) << sent;
    *at = file[sent];
    at = movie->HandleStreamWriteData(&stream, 1, &room);
  }
  ASSERT_EQ(room, 1);
  *at = file[26];
  at = movie->HandleStreamWriteData(&stream, 1, &room);
  // 27 is the 21 header bytes plus six, the size of a long tag header. From here on the offer is
  // the whole rest of the announced length instead of a single byte.
  EXPECT_EQ(room, int32_t(file.size()) - 27) << "the type is settled at the 27th byte";
  EXPECT_EQ(movie->streamType, ScriptPlayer::kStreamMovie);
  EXPECT_EQ(stream.streamKind, 1);
  EXPECT_EQ(movie->movieFlags & ScriptPlayer::kSniffing, 0u);
}

TEST_F(ScriptPlayerStreamTest, HostWritingMoreThanOfferedStopsTheStream) {
  Bytes file = WriterMovie();
  auto movie = rig.Clip();
  int32_t room = 0;
  uint8_t* at = movie->InitStreamBuffer(int64_t(file.size()), &room);
  std::memcpy(at, file.data(), 40);
  // 40 bytes are past the 27 that settle the type, so the refusal below concerns an ordinary movie
  // stream and not the sniffing.
  at = movie->HandleStreamWriteData(&stream, 40, &room);
  ASSERT_NE(at, nullptr);
  // Only the reported count is too large. Nothing is copied, so the test does not itself write
  // past the buffer.
  EXPECT_EQ(movie->HandleStreamWriteData(&stream, room + 1, &room), nullptr);
  EXPECT_EQ(room, 0);
}

// A stream whose every byte arrived and whose load is then complete: the last scan may no
// longer wait for bytes that will not come.
void CompleteLoad(ScriptPlayer* movie) {
  // The flag must be set before the scan runs; otherwise the scan treats a missing tail as bytes
  // still on their way.
  movie->movieFlags |= ScriptPlayer::kDataComplete;
  movie->ProcessScript();
}

TEST_F(ScriptPlayerStreamTest, BrokenMoviesAreRefusedWithTheirCodes) {
  Bytes good = WriterMovie();
  Bytes newer = good;
  // Byte 3 of the header is the version.
  newer[3] = 11;
  Bytes badInflate = swf::CompressedTwin(good);
  // Starting at 20 leaves the eight header bytes intact, so the movie is still recognised as
  // compressed and the failure comes from inflating.
  for (size_t i = 20; i < badInflate.size(); i += 7) badInflate[i] ^= 0x5A;
  // The rate is 8.8, so 0x7800 is 120 frames a second and 0x7801 is the first value above it.
  Bytes badRate = swf::SwfMovie(8, {0, 0, 2000, 2000}, 0x7801)
                      .Add(swf::ScriptLimits(200, 10))
                      .Add(swf::ScriptLimits(200, 10))
                      .Add(swf::ShowFrame())
                      .Write();
  // A tag in the middle that claims to run far past the end of the movie.
  swf::SwfMovie lying(8, {0, 0, 2000, 2000});
  lying.Add(swf::ShowFrame()).Add(swf::RawTag(kTagDoAction, Bytes(10, 0)).DeclareLength(5000)).Add(swf::ShowFrame());
  Bytes lyingTag = lying.Write();
  swf::SwfMovie huge(8, {0, 0, 2000, 2000});
  // The body starts more than 15 bytes into the movie, so its position plus 0x7FFFFFF0 no longer
  // fits an int32_t. The scan has to refuse the tag without being misled by a wrapped sum.
  huge.Add(swf::ShowFrame()).Add(swf::RawTag(kTagDoAction, Bytes(10, 0)).Long().DeclareLength(0x7FFFFFF0u));
  Bytes hugeTag = huge.Write();

  struct Case {
    const char* name;
    Bytes file;
    size_t piece;
    int32_t errorState;
  } cases[] = {
      {"version 11 streamed", newer, 4096, ScriptPlayer::kErrorBadHeader},
      {"compressed version 11 streamed", swf::CompressedTwin(newer), 4096, ScriptPlayer::kErrorBadHeader},
      {"version 11 whole", newer, 0, ScriptPlayer::kErrorBadHeader},
      {"inflate fails streamed", badInflate, 64, ScriptPlayer::kErrorInflate},
      {"inflate fails whole", badInflate, 0, ScriptPlayer::kErrorInflate},
      {"rate above 120 streamed", badRate, 4096, ScriptPlayer::kErrorBadHeader},
      {"plain truncated whole", swf::FirstBytes(good, good.size() - 30), 0, ScriptPlayer::kErrorBadHeader},
      {"compressed truncated whole", swf::FirstBytes(swf::CompressedTwin(good), swf::CompressedTwin(good).size() / 2),
       0, ScriptPlayer::kErrorInflate},
      {"tag past the end streamed", lyingTag, 1, 0},
      {"tag length near 2^31 streamed", hugeTag, 3, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Halting and reported errors stay with the player and its host, so a shared rig would let one
    // refused case make the next one pass.
    Rig fresh;
    ASSERT_TRUE(fresh.ok);
    auto movie = fresh.Clip();
    Outcome got = fresh.Load(movie.get(), c.file, c.piece);
    EXPECT_TRUE(got.halted);
    EXPECT_EQ(got.errorState, c.errorState);
    EXPECT_TRUE(fresh.HostSaw(ZI_ErrorCorruptData));
    if (c.errorState == 0) {
      EXPECT_TRUE(fresh.player->Tick().BadMovieData()) << "the frame scan found the bad tag";
    }
  }
}

// Other tools may declare a compressed movie a few bytes longer than its body: the movie ends
// where its compressed stream ended, and the header's length still sizes the buffer.
TEST_F(ScriptPlayerStreamTest, CompressedBodiesShorterThanDeclaredEndWhereTheirStreamEnds) {
  Bytes plain = WriterMovie();
  for (uint32_t extra : {1u, 3u}) {
    Bytes file = swf::CompressedTwin(plain);
    uint32_t declared = uint32_t(plain.size()) + extra;
    // Rewrites the length in bytes 4 to 7, lowest byte first: 6269 would be stored as 7D 18 00 00.
    // These bytes are not compressed, so the body needs no change.
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(declared >> (8 * i));
    for (size_t piece : {size_t(0), size_t(1), size_t(4096)}) {
      SCOPED_TRACE("extra " + std::to_string(extra) + " piece " + std::to_string(piece));
      Rig fresh;
      ASSERT_TRUE(fresh.ok);
      auto movie = fresh.Clip();
      Outcome got = fresh.Load(movie.get(), file, piece);
      // A streamed movie would go on waiting for the extra declared bytes, so the end of its load
      // is announced before the final scan. The whole push already knows that nothing follows.
      if (piece != 0) movie->movieFlags |= ScriptPlayer::kDataComplete, movie->ProcessScript();
      EXPECT_FALSE(fresh.player->Tick().Halted());
      EXPECT_EQ(got.errorState, 0);
      EXPECT_EQ(movie->numFramesLoaded, ScriptPlayer::kAllFramesLoaded);
      // Two lengths are kept apart: scriptLen is the declared size, while DataEnd is where the
      // inflated data stopped, 1 or 3 bytes earlier.
      EXPECT_EQ(movie->scriptLen, int32_t(declared));
      EXPECT_EQ(movie->DataEnd(), int32_t(plain.size()));
      EXPECT_FALSE(fresh.HostSaw(ZI_ErrorCorruptData));
    }
  }
}

TEST_F(ScriptPlayerStreamTest, MoviesCutShortFailOnceTheirLoadIsComplete) {
  Bytes good = WriterMovie();
  // Tag 0 is the background colour, 1 the first DoAction, 2 its ShowFrame and 3 the second
  // DoAction. The asserts on the header lengths below fail if the writer's layout changes.
  std::vector<TagAt> tags = TagOffsets(good);
  ASSERT_GE(tags.size(), 4u);
  const TagAt& shortTag = tags[2];  // the first ShowFrame
  const TagAt& longTag = tags[3];   // a DoAction with a long header
  ASSERT_EQ(shortTag.headerLength, 2u);
  ASSERT_EQ(longTag.headerLength, 6u);
  struct Case {
    const char* name;
    bool compressed;
    // Bytes delivered before the stream ends. The compressed case leaves it at 0 and takes half of
    // its file instead.
    size_t cut;
  } cases[] = {
      {"inside a short header", false, shortTag.offset + 1},
      {"inside a long header", false, longTag.offset + 3},
      {"inside a body", false, longTag.offset + 6 + 100},
      {"compressed, half the stream", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig fresh;
    ASSERT_TRUE(fresh.ok);
    auto movie = fresh.Clip();
    Bytes file = c.compressed ? swf::CompressedTwin(good) : good;
    size_t cut = c.compressed ? file.size() / 2 : c.cut;
    // The stream announced the whole movie but ends early.
    fresh.Stream(movie.get(), swf::FirstBytes(file, cut), 1, int64_t(file.size()));
    EXPECT_FALSE(fresh.player->Tick().Halted()) << "more bytes may still come";
    EXPECT_LT(movie->numFramesLoaded, 29);
    // The same bytes are scanned again with the load marked complete, which alone turns waiting
    // into a refusal.
    CompleteLoad(movie.get());
    EXPECT_TRUE(fresh.player->Tick().Halted());
    EXPECT_TRUE(fresh.HostSaw(ZI_ErrorCorruptData));
  }
}

TEST_F(ScriptPlayerStreamTest, WholeMoviesAreTakenWithoutAScan) {
  // The same kind of lying tag that halts a streamed movie; here it goes unnoticed because a whole
  // plain movie is not scanned on arrival.
  Bytes lying = swf::SwfMovie(8, {0, 0, 2000, 2000})
                    .Add(swf::ShowFrame())
                    .Add(swf::RawTag(kTagDoAction, Bytes(10, 0)).DeclareLength(5000))
                    .Write();
  auto movie = rig.Clip();
  EXPECT_EQ(movie->PushWholeSWF(lying.data(), int32_t(lying.size()), ScriptPlayer::kBorrow), 1);
  EXPECT_EQ(movie->numFramesLoaded, ScriptPlayer::kAllFramesLoaded) << "all present: nothing is scanned";
  EXPECT_FALSE(player->Tick().Halted());
  EXPECT_EQ(movie->Script(), lying.data()) << "borrowed in place";
  // Destroying the movie first is what gives the next check its meaning: the borrowed bytes must
  // survive it.
  movie.reset();
  EXPECT_EQ(lying[0], 'F') << "a borrowed buffer is never freed";

  // Taken over: the movie frees it (the leak check would see it otherwise).
  Bytes good = WriterMovie();
  for (bool compressed : {false, true}) {
    Bytes file = compressed ? swf::CompressedTwin(good) : good;
    // Taken from the player's own allocator because the movie becomes the owner and has to release
    // the buffer there.
    auto* owned = static_cast<uint8_t*>(AllocatorAlloc(player->MainAllocator(), file.size()));
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, file.data(), file.size());
    auto taker = rig.Clip();
    EXPECT_EQ(taker->PushWholeSWF(owned, int32_t(file.size()), ScriptPlayer::kTakeOver), 1);
    // For the compressed file this compares the inflated movie, not the buffer handed over.
    EXPECT_EQ(std::memcmp(taker->Script(), good.data(), good.size()), 0);
  }
}

TEST_F(ScriptPlayerStreamTest, ContentForTheNewerScriptEngineBecomesThePlaceholder) {
  swf::FileAttributesFlags attributes;
  attributes.actionScript3 = true;
  Bytes newer = swf::SwfMovie(9, {0, 0, 2000, 2000}).Add(swf::FileAttributes(attributes)).Add(swf::ShowFrame()).Write();
  auto movie = rig.Clip();
  // The call still succeeds although the content is refused, because the placeholder is loaded in
  // its stead. Callers must look at the flag to learn of the refusal.
  EXPECT_EQ(movie->PushWholeSWF(newer.data(), int32_t(newer.size()), ScriptPlayer::kBorrow), 1);
  EXPECT_TRUE(rig.HostSaw(15));
  EXPECT_NE(movie->movieFlags & ScriptPlayer::kNewerScriptEngineRefused, 0u);
  ASSERT_NE(movie->Script(), nullptr);
  EXPECT_NE(movie->Script(), newer.data());
  EXPECT_EQ(std::memcmp(movie->Script(), kPlaceholderMovie, size_t(kPlaceholderMovieSize)), 0);
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(ScriptPlayerStreamTest, PlaceholderIsAValidPlainMovieOfVersion7) {
  ASSERT_GT(kPlaceholderMovieSize, 8);
  EXPECT_EQ(CheckSWFHeaderValidity(kPlaceholderMovie, size_t(kPlaceholderMovieSize)), 1);
  EXPECT_EQ(kPlaceholderMovie[0], 'F');
  EXPECT_EQ(kPlaceholderMovie[3], 7);
  auto movie = rig.Clip();
  ASSERT_EQ(movie->PushWholeSWF(kPlaceholderMovie, kPlaceholderMovieSize, ScriptPlayer::kCopy), 1);
  EXPECT_EQ(movie->frameCount, 1);
  EXPECT_EQ(movie->frameInterval, 83) << "12 frames a second";
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(movie->GetMovieSizeInPixels(&width, &height));
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 150);
}

TEST_F(ScriptPlayerStreamTest, StreamedFrameRatesOutsideTwoTo0x7800AreBadHeaders) {
  struct Case {
    // 8.8 frames a second: 2 is 1/128 of a frame a second and 0x7800 is 120. The table tries both
    // sides of each limit.
    uint16_t rate;
    bool accepted;
  } cases[] = {{0, false}, {1, false}, {2, true}, {0x0C00, true}, {0x7800, true}, {0x7801, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Bytes file = swf::SwfMovie(8, {0, 0, 2000, 2000}, c.rate)
                     .Add(swf::ScriptLimits(200, 10))
                     .Add(swf::ScriptLimits(200, 10))
                     .Add(swf::ShowFrame())
                     .Write();
    for (bool compressed : {false, true}) {
      Rig fresh;
      ASSERT_TRUE(fresh.ok);
      auto movie = fresh.Clip();
      Outcome got = fresh.Load(movie.get(), compressed ? swf::CompressedTwin(file) : file, 5);
      EXPECT_EQ(got.halted, !c.accepted) << compressed;
      EXPECT_EQ(got.errorState, c.accepted ? 0 : ScriptPlayer::kErrorBadHeader) << compressed;
      if (c.accepted) {
        EXPECT_EQ(got.framesLoaded, ScriptPlayer::kAllFramesLoaded);
      }
    }
  }
}

TEST_F(ScriptPlayerStreamTest, RootMovieStartsOnceItsFirstFrameIsComplete) {
  Bytes file = WriterMovie();
  ScriptPlayer& root = player->RootMovie();
  root.streamHostId = 3;
  int32_t room = 0;
  uint8_t* at = root.InitStreamBuffer(int64_t(file.size()), &room);
  size_t sent = 0;
  // The first ShowFrame ends at byte 234, so the fifth write of 50 bytes completes the first frame
  // and the loop ends long before the file does.
  while (at && sent < file.size() && !player->Tick().PlayerStarted()) {
    size_t n = std::min<size_t>(50, file.size() - sent);
    std::memcpy(at, file.data() + sent, n);
    sent += n;
    at = root.HandleStreamWriteData(&stream, int32_t(n), &room);
    root.HandleStreamWriteDelayedActions();
    if (!player->Tick().PlayerStarted()) {
      EXPECT_LT(root.numFramesLoaded, 0) << "started only with the first frame";
    }
  }
  EXPECT_TRUE(player->Tick().PlayerStarted());
  EXPECT_GE(root.numFramesLoaded, 0);
  EXPECT_LT(sent, file.size()) << "without waiting for the rest";
  EXPECT_TRUE(player->Loads().SynchronousLoad()) << "restored after the stream write";
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(ScriptPlayerStreamTest, RootMovieHandedOverWholeStartsAtOnce) {
  Bytes file = WriterMovie();
  ScriptPlayer& root = player->RootMovie();
  // This loads the movie but does not start it; PushDataComplete below does that, so the order of
  // the two calls matters.
  root.PushNatLibDataBuf(file.data(), int32_t(file.size()));
  EXPECT_EQ(root.numFramesLoaded, ScriptPlayer::kAllFramesLoaded);
  root.PushDataComplete();
  EXPECT_TRUE(player->Tick().PlayerStarted());
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(ScriptPlayerStreamTest, RootMovieWithoutItsFirstFrameOutsideAStreamWriteIsAborted) {
  Bytes file = WriterMovie();
  ScriptPlayer& root = player->RootMovie();
  root.streamHostId = 3;
  int32_t room = 0;
  uint8_t* at = root.InitStreamBuffer(int64_t(file.size()), &room);
  // 40 bytes end inside the first DoAction body, so the header is read but no frame is complete.
  std::memcpy(at, file.data(), 40);
  root.HandleStreamWriteData(&stream, 40, &room);
  root.ProcessScript();
  ASSERT_LT(root.numFramesLoaded, 0);
  root.PushDataComplete();  // the synchronous flag is up: nothing more will come
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_EQ(player->Tick().PlayerStarted(), 0u);
  EXPECT_TRUE(rig.HostSaw(ZI_ErrorCorruptData));
}

TEST_F(ScriptPlayerStreamTest, OtherDataIsCollectedWhole) {
  Bytes jpeg = ReadTestData("../../../fuzz/corpus/ramp.jpg");
  ASSERT_GT(jpeg.size(), 100u);
  for (bool lengthKnown : {true, false}) {
    SCOPED_TRACE(lengthKnown ? "known length" : "unknown length");
    auto movie = rig.Clip();
    // 37-byte pieces cut the image at odd places, and with -1 the buffer has to grow without
    // knowing the final size.
    rig.Stream(movie.get(), jpeg, 37, lengthKnown ? int64_t(jpeg.size()) : -1);
    EXPECT_FALSE(rig.stalled);
    EXPECT_EQ(movie->streamType, ScriptPlayer::kStreamImage);
    EXPECT_EQ(stream.streamKind, 2);
    // An image is gathered in dataBuf and dataLen, not in the script buffer that movies use.
    ASSERT_EQ(movie->dataLen, int32_t(jpeg.size()));
    EXPECT_EQ(std::memcmp(movie->dataBuf, jpeg.data(), jpeg.size()), 0);
  }

  // Text for an XML or variables object, of unknown length, grows as it comes.
  std::string text(20000, 'x');
  // A changing letter at every 97th byte makes a lost, repeated or swapped 3000-byte piece
  // visible, which plain filler would hide.
  for (size_t i = 0; i < text.size(); i += 97) text[i] = char('a' + i % 26);
  auto loader = rig.Clip();
  // Both marks are set before the stream opens, so they are in place when the movie decides what
  // to do with the bytes.
  loader->hasLoadTarget = true;
  loader->loadTargetIsObject = true;
  rig.Stream(loader.get(), Bytes(text.begin(), text.end()), 3000, -1);
  EXPECT_FALSE(rig.stalled);
  // Such text shares the stream type and the script buffer of movies; the missing kIsSWF flag is
  // what tells the two apart.
  EXPECT_EQ(loader->streamType, ScriptPlayer::kStreamMovie);
  EXPECT_EQ(loader->movieFlags & ScriptPlayer::kIsSWF, 0u);
  ASSERT_EQ(loader->tagLimit, int32_t(text.size()));
  EXPECT_EQ(std::memcmp(loader->Script(), text.data(), text.size()), 0);
}

TEST(ScriptPlayerRingTest, ProgressiveVideoFillsTheRingAndWaitsForBuffersBack) {
  Rig rig(size_t(4) << 20);
  ASSERT_TRUE(rig.ok);
  auto movie = rig.Clip();
  // The flag must be set before InitStreamBuffer, which chooses between a ring and a single
  // buffer.
  movie->loadFlags = ScriptPlayer::kLoadProgressiveVideo;
  int32_t room = 0;
  uint8_t* at = movie->InitStreamBuffer(-1, &room);
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(room, ScriptPlayer::kVideoRingBufferSize);
  const int32_t size = ScriptPlayer::kVideoRingBufferSize;
  auto* request = reinterpret_cast<ZI_NetworkBufferInfo*>(&rig);  // only its identity matters

  std::vector<uint8_t*> filled;
  uint8_t* current = at;
  std::memcpy(at, "FLV\x01", 4);
  // The first write fills part of a buffer, so the next address is in the same buffer and the room
  // shrinks; a new buffer comes only when this one is full.
  at = movie->HandleStreamWriteData(&rig.stream, 0x8000, &room, request);
  EXPECT_EQ(movie->streamType, ScriptPlayer::kStreamUnknown) << "not a movie";
  EXPECT_EQ(at, current + 0x8000);
  EXPECT_EQ(room, size - 0x8000);
  at = movie->HandleStreamWriteData(&rig.stream, room, &room, request);
  // Eleven buffers in all: the host fills them one after another until none is free.
  while (at) {
    // current is the buffer just filled and at is the fresh one that follows, which must not be
    // among those already handed out.
    filled.push_back(current);
    EXPECT_EQ(room, size);
    EXPECT_EQ(std::find(filled.begin(), filled.end(), at), filled.end()) << "a fresh buffer";
    current = at;
    at = movie->HandleStreamWriteData(&rig.stream, size, &room, request);
  }
  // The loop ends when no buffer follows, before it has recorded the last one filled.
  filled.push_back(current);
  EXPECT_EQ(filled.size(), size_t(ScriptPlayer::kVideoRingCount - 1));
  EXPECT_EQ(movie->ringInfo->pendingRequest, request) << "the host waits";

  StreamBufferAnswer answer;
  uint8_t outside[16];
  EXPECT_FALSE(movie->NotifyBufferEmptied(outside, &answer)) << "not a ring buffer";
  // With a request waiting, the returned buffer is not put back as free but goes straight to the
  // host through answer, and the request is cleared.
  ASSERT_TRUE(movie->NotifyBufferEmptied(filled[0], &answer));
  EXPECT_EQ(answer.request, request);
  EXPECT_EQ(answer.buffer, filled[0]);
  EXPECT_EQ(answer.size, size);
  EXPECT_EQ(movie->ringInfo->pendingRequest, nullptr);
  EXPECT_FALSE(movie->NotifyBufferEmptied(filled[0], &answer)) << "the buffer in use is ignored";
  // Without a waiting request the call returns false but still frees the buffer, so false does not
  // mean that nothing happened.
  EXPECT_FALSE(movie->NotifyBufferEmptied(filled[1], &answer)) << "no one waits";
  EXPECT_FALSE(movie->ringInfo->Empty()) << "yet the buffer is free again";
  EXPECT_FALSE(movie->NotifyBufferEmptied(filled[1], &answer)) << "already free";

  at = movie->HandleStreamWriteData(&rig.stream, 100, &room, request);
  EXPECT_EQ(at, filled[0] + 100);
  // A reset starts the current buffer over: the 100 bytes just written are dropped and the answer
  // points at its beginning again.
  ASSERT_TRUE(movie->OnBufferReset(&answer));
  EXPECT_EQ(answer.buffer, filled[0]);
  EXPECT_EQ(movie->dataLen, 0);
  EXPECT_FALSE(rig.player->Tick().Halted());
}

// A streamed sound gets a ring of 16 KB buffers (four for a short file, eight for a long or
// unknown one) with the processor that converts it; the processor goes with the buffers.
TEST(ScriptPlayerRingTest, StreamedSoundGetsItsRingAndProcessorAndShortVideoTakesOneBuffer) {
  Rig rig;
  ASSERT_TRUE(rig.ok);
  // 0x40000 bytes, 256 KB, is the largest length that still gets four buffers; one byte more, or
  // an unknown length, gets eight.
  struct Case {
    int64_t length;
    int32_t buffers;
  } cases[] = {{5000, 4}, {0x40000, 4}, {0x40001, 8}, {-1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto sound = rig.Clip();
    sound->loadFlags = ScriptPlayer::kLoadStreamSound;
    int32_t room = 0;
    EXPECT_NE(sound->InitStreamBuffer(c.length, &room), nullptr);
    EXPECT_EQ(room, ScriptPlayer::kSoundRingBufferSize);
    ASSERT_NE(sound->ringInfo, nullptr);
    EXPECT_EQ(sound->ringInfo->count, c.buffers);
    ASSERT_NE(sound->GetStreamProcessor(), nullptr);
    ASSERT_NE(sound->GetStreamProcessor()->GetState(), nullptr);
    EXPECT_EQ(sound->GetStreamProcessor()->GetState()->contentLength, c.length);
    // Releases the ring and the processor together; a pointer to either must not be kept past this
    // call.
    sound->DeleteStreamBuffer();
    EXPECT_EQ(sound->GetStreamProcessor(), nullptr);
    EXPECT_EQ(sound->ringInfo, nullptr);
  }
  int32_t room = 0;
  auto video = rig.Clip();
  video->loadFlags = ScriptPlayer::kLoadProgressiveVideo;
  EXPECT_NE(video->InitStreamBuffer(5000, &room), nullptr);
  // A known short length gets one buffer of exactly that size, so no ring is made and ringInfo
  // stays null.
  EXPECT_EQ(room, 5000);
  EXPECT_EQ(video->ringInfo, nullptr);
}

}  // namespace
