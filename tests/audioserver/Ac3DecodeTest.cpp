// AC-3 through the server: ffmpeg-made files decode to ffmpeg's own PCM in every byte order and
// sample width, the routing word orders the channels, and the frame search skips what is not a
// frame start before the kit runs.
#include <cstring>
#include <sys/shm.h>

#include "Ac3Session.h"
#include "AudioServerTest.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

// Checks AC-3 decoding by running a real audio server and talking to it as a client. The first
// fixture decodes whole files and compares the PCM with reference files by signal-to-noise ratio,
// channel by channel. The frame search fixture instead sends single buffers and reads the raw
// reply words, so state left by one call carries into the next. The last test starts its own
// server, because it needs an input segment that is too small.
constexpr double kMinimumSnr = 60.0;
constexpr uint32_t kNoExtendedBsi = 0xffffffffu;

// The name is the stem of both the .ac3 file and its .s16le reference. The other fields are what
// the server must report, and the name does not settle the channel count: ac3_48k_stereo_192k
// expects 1.
struct Ac3Fixture {
  const char* name;
  int32_t sampleRate;
  int32_t channels;
  int32_t bitRate;
};

const Ac3Fixture kFixtures[] = {
    {"ac3_48k_stereo_192k", 48000, 1, 192000}, {"ac3_48k_51_384k", 48000, 6, 384000},
    {"ac3_44k_mono_96k", 44100, 1, 96000},     {"ac3_32k_stereo_128k", 32000, 1, 128000},
    {"ac3_48k_51_tones", 48000, 6, 384000},    {"ac3_48k_stereo_headphone", 48000, 2, 192000},
};

// Gives the identity order, so 6 yields 0 to 5: output channel c is compared with reference
// channel c.
std::vector<int> inOrder(int channels) {
  std::vector<int> order;
  for (int c = 0; c < channels; ++c) order.push_back(c);
  return order;
}

class Ac3DecodeTest : public AudioServerTest {
 protected:
  void SetUp() override {
    AudioServerTest::SetUp();
    startAndConnect();
    // Has to come after the connection and before any set-up, which places the codec's input
    // buffer in this segment.
    client().createInputSegment(kInputSegmentBytes);
  }

  // Sets the codec up afresh on each call, so a byte order locked by one stream cannot affect the
  // next. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  Ac3Decoded decode(const std::vector<uint8_t>& stream, const Ac3Options& options) {
    Ac3Buffer buffer;
    Ac3Decoded decoded;
    std::string why;
    EXPECT_TRUE(setUpAc3(client(), options, &buffer));
    EXPECT_TRUE(decodeAc3(client(), buffer, stream, &decoded, &why)) << why;
    EXPECT_EQ(0, decoded.decodeErrors);
    return decoded;
  }
};

TEST_F(Ac3DecodeTest, FilesDecodeToFfmpegsPcmInBothByteOrdersAndBothSampleWidths) {
  for (const Ac3Fixture& f : kFixtures) {
    std::vector<uint8_t> stream = readFixture(std::string(f.name) + ".ac3");
    std::vector<int16_t> reference = samples16(readFixture(std::string(f.name) + ".s16le"));
    ASSERT_FALSE(stream.empty()) << f.name;
    const struct {
      const char* what;
      bool swapped;
      int32_t wide;
    } variants[] = {{"16-bit", false, 0}, {"byte-swapped", true, 0}, {"24-bit", false, 1}};
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(f.name) + " " + v.what);
      Ac3Options options;
      options.wideSamples = v.wide;
      Ac3Decoded decoded = decode(v.swapped ? swapBytePairs(stream) : stream, options);
      EXPECT_EQ(f.sampleRate, decoded.sampleRate);
      EXPECT_EQ(f.channels, decoded.channels);
      EXPECT_EQ(f.bitRate, decoded.bitRate);
      // Wide output is reduced to 16 bits so that one reference file serves all three variants.
      std::vector<int16_t> got = v.wide ? samples24To16(decoded.pcm) : samples16(decoded.pcm);
      EXPECT_GE(lowestChannelSnr(got, reference, inOrder(f.channels)), kMinimumSnr);
    }
  }
}

// The second value adds up from its parts: 0x4000 for bit 14 and 2 << 10 = 0x800 make the low half
// 0x4800, and the unused fields of the first extension fill the upper half with 0x3fff.
TEST_F(Ac3DecodeTest, ExtendedBitStreamInformationIsAllOnesWhenTheFrameCarriesNone) {
  EXPECT_EQ(kNoExtendedBsi, decode(readFixture("ac3_48k_51_384k.ac3"), {}).extendedBsi);
  // The second extension only (bit 14), headphone mode 2 ("on") in bits 10 and 11; the first
  // extension's field bits read all ones and its mark is clear.
  EXPECT_EQ(0x3fff4800u, decode(readFixture("ac3_48k_stereo_headphone.ac3"), {}).extendedBsi);
}

TEST_F(Ac3DecodeTest, TheRoutingWordOrdersTheChannels) {
  std::vector<uint8_t> stream = readFixture("ac3_48k_51_tones.ac3");
  std::vector<int16_t> reference = samples16(readFixture("ac3_48k_51_tones.s16le"));
  // The reference is in libavcodec's order: L R C LFE l r.
  const struct {
    // Nibble n, counted from the lowest, is the output position of channel n in the order L C R l
    // r s. In 0xffff0f nibble 1 is 0, which sends C to position 0; a nibble above 5 leaves its
    // channel unrouted, to follow in the reference's order.
    int32_t routing;
    // Entry i is the reference channel expected at output position i.
    std::vector<int> order;
  } cases[] = {
      {-1, {0, 1, 2, 3, 4, 5}},         {0x543210, {0, 2, 1, 4, 5, 3}},  // L C R l r s
      {0x012345, {3, 5, 4, 1, 2, 0}},                                    // s r l R C L
      {0xffff0f, {2, 0, 1, 3, 4, 5}},    // only C routed, to position 0; the rest follow
      {0x7fffffff, {0, 1, 2, 3, 4, 5}},  // every nibble above 5: nothing routed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routing);
    Ac3Options options;
    options.routing = c.routing;
    Ac3Decoded decoded = decode(stream, options);
    EXPECT_GE(lowestChannelSnr(samples16(decoded.pcm), reference, c.order), kMinimumSnr);
  }
}

class Ac3FrameSearchTest : public Ac3DecodeTest {
 protected:
  void SetUp() override {
    Ac3DecodeTest::SetUp();
    stream_ = readFixture("ac3_48k_stereo_192k.ac3");
    // One set-up serves the whole test, so buffers sent one after another meet the same codec
    // state.
    ASSERT_TRUE(setUpAc3(client(), {}, &buffer_));
  }
  // Copies whole frames: frames(2, 2) is bytes 1536 to 3071. The range must lie inside the stream,
  // as nothing here checks it.
  std::vector<uint8_t> frames(size_t from, size_t count) const {
    return std::vector<uint8_t>(stream_.begin() + from * kFrameBytes, stream_.begin() + (from + count) * kFrameBytes);
  }
  void expectSkip(const std::vector<uint8_t>& bytes, int32_t skip, const char* what) {
    ASSERT_TRUE(decodeOnce(client(), buffer_, bytes)) << what;
    EXPECT_EQ(0, client().word(0x04)) << what;
    EXPECT_EQ(0, client().word(0x08)) << what;
    // Word 0x10 is the number of input bytes consumed, which must grow even though no PCM comes
    // out.
    EXPECT_EQ(skip, client().word(0x10)) << what;
  }
  void expectFrameDecoded(const std::vector<uint8_t>& bytes, const char* what) {
    ASSERT_TRUE(decodeOnce(client(), buffer_, bytes)) << what;
    // One frame is 1536 samples of one channel at 2 bytes each, 3072 bytes of PCM.
    EXPECT_EQ(1536 * 2, client().word(0x04)) << what;
    EXPECT_EQ(static_cast<int32_t>(kFrameBytes), client().word(0x10)) << what;
    EXPECT_EQ(1, client().word(0x14)) << what;
    EXPECT_EQ(48000, client().word(0x18)) << what;
    EXPECT_EQ(192000, client().word(0x20)) << what;
  }

  // At 192000 bits a second, 1536 samples at 48000 Hz last 32 ms, which is 6144 bits or 768 bytes.
  static constexpr size_t kFrameBytes = 768;
  std::vector<uint8_t> stream_;
  Ac3Buffer buffer_;
};

TEST_F(Ac3FrameSearchTest, WhatIsNotAFrameStartIsSkippedBeforeTheKitRuns) {
  std::vector<uint8_t> offset3 = frames(0, 2);
  offset3.insert(offset3.begin(), {0, 0, 0});
  expectSkip(offset3, 3, "a frame at offset 3");

  std::vector<uint8_t> foreignId = frames(0, 2);
  // The id is the top five bits of this byte, so 72 reads as 9. The second frame is intact, which
  // is why the search should stop exactly one frame further on.
  foreignId[5] = 72;
  expectSkip(foreignId, kFrameBytes, "a bit-stream id byte of 72");
  std::vector<uint8_t> zeroSize = frames(0, 2);
  // The top two bits are the sample-rate code and the low six the size code: 0x26 is 0 and 38,
  // while 0xc4 below is 3 and 4, so each value spoils only one field.
  zeroSize[4] = 0x26;  // frame-size code 38: past the table
  expectSkip(zeroSize, kFrameBytes, "frame-size code 38");
  zeroSize[4] = 0xc4;  // sample-rate code 3: no row
  expectSkip(zeroSize, kFrameBytes, "sample-rate code 3");

  // A sync word takes two bytes, so 100 bytes offer 99 places for one to start, and the final byte
  // is left over.
  std::vector<uint8_t> noSync(100, 0x55);
  expectSkip(noSync, 99, "no sync word: all but the last byte");
  expectSkip({}, 0, "nothing");
  expectFrameDecoded(frames(0, 2), "a frame at offset 0");
}

// The order of these calls matters, as they share one codec state. The first two show that a frame
// without a following sync does not fix the byte order; the third supplies that sync, and the rest
// depend on the lock it sets.
TEST_F(Ac3FrameSearchTest, ASwappedFrameFollowedByASwappedSyncLocksTheSwappedForm) {
  expectFrameDecoded(swapBytePairs(frames(0, 1)), "a lone swapped frame locks nothing");
  expectFrameDecoded(frames(1, 1), "so a lone stream-order frame is still accepted");
  expectFrameDecoded(swapBytePairs(frames(2, 2)), "a swapped frame with the next sync in the buffer");
  ASSERT_TRUE(decodeOnce(client(), buffer_, frames(3, 2)));
  EXPECT_EQ(0, client().word(0x04)) << "stream order is skipped once swapped is locked";
  // Only progress is required here, since where the search stops inside rejected data is not fixed
  // by this test.
  EXPECT_GT(client().word(0x10), 0);
  expectFrameDecoded(swapBytePairs(frames(3, 2)), "swapped frames go on decoding");

  ASSERT_TRUE(setUpAc3(client(), {}, &buffer_));
  expectFrameDecoded(frames(0, 2), "a new set-up forgets the lock");
}

TEST_F(Ac3FrameSearchTest, StreamInformationSkipsToTheFirstFrameAndThenKnowsTheStream) {
  std::vector<uint8_t> junk(100, 0x55);
  // Input goes to the offset that set-up reported, not to the start of the segment.
  std::memcpy(client().input() + buffer_.offset, junk.data(), junk.size());
  // Request and reply share the same words: 0x10 carries the byte count in and the bit rate out,
  // and 0x14 comes back as the sample rate.
  ASSERT_TRUE(client().command(kCmdOpen, {{0x14, 2}, {0x10, 100}}));
  EXPECT_EQ(kTagAc3, client().word(0));
  EXPECT_EQ(0, client().word(0x24)) << "not initialised";
  EXPECT_EQ(99, client().word(0x20)) << "all but the last byte consumed";
  EXPECT_EQ(0, client().word(0x10)) << "no bit rate yet";
  EXPECT_EQ(6, client().word(0x18)) << "six channels until the stream is known";

  std::vector<uint8_t> late = frames(0, 2);
  // Ten junk bytes before two frames make 1546 bytes in all; only the ten may be consumed, while
  // word 0x1c still echoes the full count.
  late.insert(late.begin(), 10, 0x55);
  std::memcpy(client().input() + buffer_.offset, late.data(), late.size());
  ASSERT_TRUE(client().command(kCmdOpen, {{0x14, 2}, {0x10, static_cast<int32_t>(late.size())}}));
  EXPECT_EQ(1, client().word(0x24));
  EXPECT_EQ(10, client().word(0x20)) << "the frame itself is left for the first decode";
  EXPECT_EQ(48000, client().word(0x14));
  EXPECT_EQ(1, client().word(0x18));
  EXPECT_EQ(192000, client().word(0x10));
  EXPECT_EQ(static_cast<int32_t>(late.size()), client().word(0x1c));
}

TEST_F(Ac3FrameSearchTest, ByteCountsAreCheckedAgainstTheKitsInputBuffer) {
  EXPECT_EQ(4, buffer_.offset);
  // Fixes the limit that the cases rely on: 3841 is the smallest count to be refused.
  EXPECT_EQ(3840, buffer_.bytes);
  const struct {
    const char* what;
    int32_t code;
    uint32_t countOffset;
    int32_t count;
    int32_t answer;
  } cases[] = {
      {"decode of one byte more than the buffer", kCmdDecode, 0x08, 3841, kRefused},
      {"decode of a huge count", kCmdDecode, 0x08, 0x7fffffff, kRefused},
      {"stream information past the buffer", kCmdOpen, 0x10, 3841, kRefused},
      {"decode of a negative count, still opened after the refusal", kCmdDecode, 0x08, -5, kTagAc3},
      {"stream information of a negative count", kCmdOpen, 0x10, -5, kTagAc3},
  };
  // The cases run in order on one set-up, so the negative decode also proves that the refusals
  // before it did not close the codec.
  for (const auto& c : cases) {
    ASSERT_TRUE(client().command(c.code, {{0x14, 2}, {c.countOffset, c.count}})) << c.what;
    EXPECT_EQ(c.answer, client().word(0)) << c.what;
    if (c.answer == kTagAc3) {
      // A negative count is taken as 0 and not refused; decode reports the count it used in word
      // 0x0c, stream information in 0x1c.
      EXPECT_EQ(0, client().word(c.code == kCmdDecode ? 0x0c : 0x1c)) << c.what << ": the count as used";
    }
  }
}

TEST(Ac3SetUpTest, FailsWhenTheInputBufferDoesNotFitTheClientsSegment) {
  ServerKeys keys = freshServerKeys();
  // Clears leftovers under these keys before the server starts. The inner block then ends the
  // client and server before the same clean-up runs again.
  removeServerIpcObjects(keys);
  {
    AudioServerProcess server;
    ASSERT_TRUE(server.start(keys));
    AudioClient client(keys);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.takeStartToken());
    // The buffer starts at offset 4 and takes 3840 bytes, so it needs 3844 and cannot fit in 3000.
    client.createInputSegment(3000);
    Ac3Buffer buffer;
    EXPECT_FALSE(setUpAc3(client, {}, &buffer));
    EXPECT_EQ(-0x8000, client.word(0));
    // A count of 0 is acceptable to an opened codec, so a refusal here can only come from the
    // codec's state.
    ASSERT_TRUE(client.command(kCmdDecode, {{0x08, 0}}));
    EXPECT_EQ(kRefused, client.word(0)) << "the failed set-up left the codec not opened";
    // Closing still answers with the codec's tag after a failed set-up, and the server must then
    // quit with status 0.
    ASSERT_TRUE(client.command(kCmdClose));
    EXPECT_EQ(kTagAc3, client.word(0));
    ASSERT_TRUE(client.send(kCmdQuit));
    EXPECT_EQ(0, server.waitForExit(kExitMilliseconds)) << server.errors();
  }
  removeServerIpcObjects(keys);
}

}  // namespace
}  // namespace audiosrv_test
