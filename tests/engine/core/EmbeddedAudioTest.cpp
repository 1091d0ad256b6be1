// A timeline's stream sound handed to the decoder of the movie's embedded video: which
// records reach the decoder (format, blocks with their time stamps and lengths, volume),
// when the timeline switches its audio over, and the look-ahead for stream sound tags.
#include "TestPlayer.h"

#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/swf/SwfTags.h"
#include "media/SoundChannel.h"
#include "media/VideoDecompressor.h"
#include "public/SI_Fncs.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using swf::Bytes;
using Log = std::vector<std::string>;

// A decompressor that writes down what the movie sends it.
class RecordingDecompressor : public VideoDecompressor {
 public:
  // The video side is inert and answers with constants. Only DecompressAudioEmbedded,
  // SendEmbeddedAudioInfo and DispatchCommand write to the log, and they share one list, so a test
  // comparing it checks the order between formats, blocks and commands as well as their values.
  int IsUsedHWDecoder(void*) override { return 0; }
  int32_t VideoMessageCodecType(uint32_t) override { return -1; }
  int DecompressVideoMessage(VideoTarget*, KPMessage*, NetStream*) override { return 0; }
  int DecompressVideoEmbedded(VideoTarget*, const uint8_t*, uint32_t, uint32_t, uint16_t, uint16_t) override {
    return 0;
  }
  int VideoEmbeddedIsKeyFrame(VideoTarget*, const uint8_t*, uint32_t) override { return 0; }
  int BlitTo32(int32_t, int32_t, int32_t, uint32_t*) override { return 0; }
  int BlitTo32Single(int32_t, int32_t, uint32_t*) override { return 0; }
  int BlitTo16(int32_t, int32_t, int32_t, uint16_t*, int32_t) override { return 0; }
  int BlitTo16Single(int32_t, int32_t, uint16_t*, int32_t) override { return 0; }
  int FlushAfterSeek() override { return 0; }
  int SetVideoRectangle(VideoTarget*, const MATRIX*) override { return 0; }
  int SendMetaData(const IVideoMetaDataStruct*) override { return 0; }
  int DecompressAudioEmbedded(IVideoExternalBufferingDataStruct* record) override {
    // The word "preset" is added when accepted is already nonzero on arrival, so the expected
    // strings also pin down that the sender fills that field in before the call.
    log.push_back("audio type " + std::to_string(record->msg.type) + " time " + std::to_string(record->msg.time) +
                  " length " + std::to_string(record->msg.length) + (record->accepted ? " preset" : ""));
    // Only the address is kept. It can be compared with the sender's block, but may be read only
    // while the memory behind it is still alive.
    lastPayload = static_cast<const uint8_t*>(record->msg.payload);
    return 1;
  }
  int SendEmbeddedAudioInfo(uint8_t soundFormat) override {
    // The byte is promoted to int and printed in decimal, so 0x3B appears in the log as "format
    // 59".
    log.push_back("format " + std::to_string(soundFormat));
    return 1;
  }
  int QueryVideoConfigFlags(uint32_t, uint32_t* flags) override {
    *flags = 0;
    return 0;
  }
  int DispatchCommand(uint32_t command, uint32_t value) override {
    log.push_back("command " + std::to_string(command) + " " + std::to_string(value));
    return 1;
  }
  int DecompressData(KPMessage*, NetStream*) override { return 0; }
  int32_t GetVideoPosition() override { return 0; }
  int GetBufferLevels(uint32_t* first, uint32_t* second) override {
    *first = *second = 0xFFFFFFFFu;
    return 1;
  }

  Log log;
  const uint8_t* lastPayload = nullptr;
};

// 16-bit stereo little-endian PCM at 22,050 Hz.
constexpr uint8_t kPcm22kStereo = 0x3B;

// The same format byte goes in for playback and for the stream itself, followed by the samples per
// block with the low byte first: 2 becomes 02 00.
swf::Tag StreamHead(uint8_t format, uint16_t samplesPerBlock) {
  return swf::BytesTag(kTagSoundStreamHead,
                       Bytes{format, format, uint8_t(samplesPerBlock), uint8_t(samplesPerBlock >> 8)});
}

class EmbeddedAudioTest : public PlayerFixture {
 protected:
  // The decoder and channel are members of this fixture and are destroyed before its base part, so
  // the root timeline must not keep their addresses past the test.
  void TearDown() override {
    Root().sndChannel = nullptr;  // the tests' channels are their own
    Root().embeddedAudio.decompressor = nullptr;
    Root().stream.audioToVideo = 0;
  }

  ScriptPlayer& Root() { return player->RootMovie(); }

  // Linking is a separate step so a test can first load a movie or check how the timeline behaves
  // without a decoder.
  void LinkDecoder() { Root().embeddedAudio.decompressor = &decoder; }

  RecordingDecompressor decoder;
  CSoundChannel channel{nullptr};
};

TEST_F(EmbeddedAudioTest, BlocksCarryTheFormatOnChangeTheirLengthAndAFrameTimeLessTheLatency) {
  LinkDecoder();
  ScriptPlayer& root = Root();
  // The content is irrelevant; the test checks that this very address reaches the decoder. The
  // size covers the largest blockLength in the table.
  uint8_t block[400] = {};
  root.stream.blockData = block;
  struct Case {
    uint8_t format;
    int32_t frameRate;  // 16.16
    // Counted from 0. The time stamp uses curFrame + 1 frames, so -1 gives no elapsed time before
    // the latency is taken off.
    int32_t curFrame;
    // Counted in samples at the stream's own rate: 441 at 22,050 Hz is 20 ms.
    int16_t latencySeek;
    uint32_t blockLength;
    // A stereo sample covers both channels, so 10 samples of 16-bit stereo make 10 x 2 x 2 = 40
    // bytes.
    int32_t blockSamples;
    const char* what;
    Log sent;
  };
  // The rows run in order on one timeline, and the second relies on the format sent by the first.
  // Milliseconds per frame are cut to a whole number before multiplying: 1000 / 12 gives 83, and
  // three frames give 249, not 250. In the last row the native format's length comes from the
  // samples, 40, although blockLength says 30.
  const Case cases[] = {
      {kPcm22kStereo,
       0x000C8000,
       4,
       441,
       400,
       100,
       "12.5 fps rounds to 13: 76 ms a frame x 5, less 20 ms",
       {"format 59", "audio type 8 time 360 length 400 preset"}},
      {kPcm22kStereo,
       0x000C8000,
       5,
       441,
       400,
       100,
       "an unchanged format is not sent again",
       {"audio type 8 time 436 length 400 preset"}},
      {0x00,
       0,
       0,
       0,
       77,
       100,
       "native 8-bit mono counts its samples; 0 fps counts as 1",
       {"format 0", "audio type 8 time 1000 length 100 preset"}},
      {0x03,
       12 << 16,
       2,
       0,
       0,
       10,
       "a block without length counts 10 16-bit stereo frames",
       {"format 3", "audio type 8 time 249 length 40 preset"}},
      {0x0F,
       12 << 16,
       -1,
       11025,
       30,
       10,
       "a latency beyond the first frame's time stamps 0",
       {"format 15", "audio type 8 time 0 length 40 preset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    decoder.log.clear();
    root.stream.sound.format = c.format;
    root.frameRate = c.frameRate;
    root.curFrame = c.curFrame;
    root.stream.latencySeek = c.latencySeek;
    root.stream.blockLength = c.blockLength;
    root.stream.blockSamples = c.blockSamples;
    root.SendAudioData();
    EXPECT_EQ(decoder.log, c.sent);
    EXPECT_EQ(decoder.lastPayload, block);
  }
}

TEST_F(EmbeddedAudioTest, TheTimelineHandsItsStreamToTheDecoderWithItsVolumeOnlyWhenBothAreThere) {
  ScriptPlayer& root = Root();
  root.soundXform.volume = 80;
  player->Sound().SetVolume(50);
  EXPECT_EQ(root.ExternalAudioInit(), 0) << "no stream channel";
  EXPECT_EQ(root.embeddedAudio.hasAudio, 0);
  root.sndChannel = &channel;
  EXPECT_EQ(root.ExternalAudioInit(), 0) << "no embedded video decoder";
  // The channel alone is enough to set hasAudio, even though the call returns 0; audioToVideo
  // stays 0 until a decoder is linked as well.
  EXPECT_EQ(root.embeddedAudio.hasAudio, 1);
  EXPECT_EQ(root.stream.audioToVideo, 0);
  LinkDecoder();
  EXPECT_EQ(root.ExternalAudioInit(), 1);
  EXPECT_EQ(root.stream.audioToVideo, 1);
  // The timeline's volume is scaled by the player's: 80 x 50 / 100 = 40.
  EXPECT_EQ(decoder.log, (Log{"command 3 40"}));

  // A volume change reaches the decoder after the next block, once.
  root.stream.sound.format = kPcm22kStereo;
  root.frameRate = 10 << 16;
  root.curFrame = 0;
  root.stream.blockLength = 4;
  root.soundXformChanged = 1;
  root.soundXform.volume = 100;
  decoder.log.clear();
  // The first call sends format, block and then the new volume, 100 x 50 / 100 = 50. The second
  // sends just the block, since neither format nor volume has changed since.
  root.SendAudioData();
  root.SendAudioData();
  EXPECT_EQ(decoder.log, (Log{"format 59", "audio type 8 time 100 length 4 preset", "command 3 50",
                              "audio type 8 time 100 length 4 preset"}));
}

TEST_F(EmbeddedAudioTest, ARoutedStreamSendsEachBlockTagToTheDecoderOnce) {
  swf::SwfMovie movie(8, kStage);
  Bytes body = {1, 2, 3, 4, 5, 6, 7, 8};
  movie.Add({StreamHead(kPcm22kStereo, 2), swf::BytesTag(kTagSoundStreamBlock, body).Long(), swf::ShowFrame()});
  LoadWhole(movie);
  ScriptPlayer& root = Root();
  // The search runs on a copy, so the root parser's own read position is not moved by it.
  SParser reader = root.parser;
  reader.pos = root.tagStart;
  while (reader.GetTag(root.tagLimit) != kTagSoundStreamBlock) {
    // A negative code means the tags ran out; without this check a movie lacking the block would
    // keep the loop going.
    ASSERT_GE(reader.tagCode, 0);
    reader.pos = reader.tagEnd;
  }
  CSoundChannel* previous = root.sndChannel;
  root.sndChannel = &channel;
  root.stream.audioToVideo = 1;
  // Linked after loading, and with audioToVideo set by hand instead of through ExternalAudioInit,
  // so the log holds just what the two DoSoundFrame calls send and no volume command.
  LinkDecoder();
  // Points the root at the block's tag, which is where DoSoundFrame picks up its data.
  root.parser.tagPos = reader.tagPos;
  root.frameRate = 10 << 16;
  root.curFrame = 0;
  EXPECT_EQ(root.DoSoundFrame(), 1);
  // The repeated call still reports 1, but the log below shows a single block.
  EXPECT_EQ(root.DoSoundFrame(), 1);
  EXPECT_EQ(decoder.log, (Log{"format 59", "audio type 8 time 100 length 8 preset"}));
  ASSERT_NE(decoder.lastPayload, nullptr);
  EXPECT_EQ(Bytes(decoder.lastPayload, decoder.lastPayload + 8), body);
  root.sndChannel = previous;
}

struct LookAheadCase {
  const char* what;
  bool found;
};

const LookAheadCase kLookAheadCases[] = {
    {"a stream head in the next frame", true},
    {"a block later on", true},
    {"no stream tags", false},
    {"the End tag before the frame's end", false},
};

// The frames after frame 0 of each case.
std::vector<swf::Tag> LaterFrames(size_t index) {
  // The index follows the order of kLookAheadCases, so a new row there needs its own case here;
  // otherwise it falls into the default, a stream head with no ShowFrame after it.
  switch (index) {
    case 0:
      return {StreamHead(kPcm22kStereo, 2), swf::ShowFrame()};
    case 1:
      return {swf::ShowFrame(), swf::BytesTag(kTagSoundStreamBlock, Bytes{0, 0}), swf::ShowFrame()};
    case 2:
      return {swf::ShowFrame(), swf::ShowFrame()};
    default:
      return {StreamHead(kPcm22kStereo, 2)};
  }
}

class EmbeddedAudioLookAheadTest : public EmbeddedAudioTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(EmbeddedAudioLookAheadTest, FindsAStreamTagOnlyInAFrameThatIsComplete) {
  const LookAheadCase& c = kLookAheadCases[GetParam()];
  SCOPED_TRACE(c.what);
  swf::SwfMovie movie(8, kStage);
  // This closes frame 0, so whatever LaterFrames adds lies ahead of the current frame.
  movie.Add(swf::ShowFrame());
  for (const swf::Tag& tag : LaterFrames(GetParam())) movie.Add(tag);
  LoadWhole(movie);
  EXPECT_EQ(Root().EmbeddedAudioTagExists(), c.found);
  // With the flag set the answer is true for every row, including those where the scan finds
  // nothing.
  Root().embeddedAudio.hasAudio = 1;
  EXPECT_TRUE(Root().EmbeddedAudioTagExists()) << "a movie already known to have it";
}

INSTANTIATE_TEST_SUITE_P(Cases, EmbeddedAudioLookAheadTest, ::testing::Range(size_t(0), std::size(kLookAheadCases)));

}  // namespace
