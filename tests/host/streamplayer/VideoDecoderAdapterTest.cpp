// The host's video decoder adapter through its NativeVideo table, as the engine calls it: over
// the real decoder module (acquired by name) for software decoding, and over a recording raw
// stream player for the stream-player path.
#include <gtest/gtest.h>
#include <math.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FlvTags.h"
#include "StreamTestSupport.h"
#include "VideoDecoderAdapter.h"
#include "kx/core/KXKernelHost.h"
#include "kx/ddk/IFrameDecoder.h"

namespace adaptertest {

using namespace streamtest;
using glint::NativeVideoChoices;
using glint::VideoDecoderAdapter;

// A raw player that also writes down the commands it gets.
class RecordingPlayer : public CapturePlayer {
 public:
  using CapturePlayer::CapturePlayer;
  kx::core::KXError Pause() override {
    log.push_back("pause");
    return kx::core::KXError_OK;
  }
  kx::core::KXError Play() override {
    log.push_back("play");
    return kx::core::KXError_OK;
  }
  // The start is logged in nanoseconds, so a seek to 1500 ms shows up as "play at 1500000000
  // paused".
  kx::core::KXError Play(const sp::Time& start, bool paused) override {
    log.push_back("play at " + std::to_string(start) + (paused ? " paused" : ""));
    return kx::core::KXError_OK;
  }
  kx::core::KXError Stop(bool flush) override {
    log.push_back(flush ? "stop flushing" : "stop");
    return kx::core::KXError_OK;
  }
  kx::core::KXError Flush() override {
    log.push_back("flush");
    return kx::core::KXError_OK;
  }
  kx::core::KXError NotifyEOF() override {
    log.push_back("eof");
    return kx::core::KXError_OK;
  }
  kx::core::KXError SetVideoRegion(const sp::Rect& d, const sp::Rect& s) override {
    log.push_back("region " + std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.width) + "," +
                  std::to_string(d.height) + " from " + std::to_string(s.x) + "," + std::to_string(s.y) + "," +
                  std::to_string(s.width) + "," + std::to_string(s.height));
    return kx::core::KXError_OK;
  }
  // The commands in the order they came. The overrides above do not call the base class, so its
  // counters (plays, stops, flushes, eofs) stay 0 here and tests read this list instead.
  std::vector<std::string> log;
};

// A stream-player module that makes recording players.
class RecordingModule : public sp::IStreamPlayer {
 public:
  // Both descriptors are read without a check, so the caller has to pass both, even for a stream
  // with sound alone. The new player belongs to the caller until it comes back through
  // DestroyStreamPlayer.
  sp::StreamPlayer* CreateStreamPlayer(const sp::VideoDescriptor* video, const sp::AudioDescriptor* audio) override {
    last = new RecordingPlayer(sp::AudioType(audio->audioType), sp::VideoType(video->videoType));
    ++made;
    return last;
  }
  void DestroyStreamPlayer(sp::StreamPlayer* player) override {
    // Destroying an older player leaves `last` on the newest one. When the newest goes, the
    // pointer is cleared so that no test follows it to freed memory.
    if (player == last) last = nullptr;
    ++destroyed;
    delete player;
  }
  kx::core::KXError GetStreamPlayerError() override { return kx::core::KXError_OK; }
  kx::core::KXError GetAudioNotPlayedError() override { return kx::core::KXError_OK; }
  void SetShowCaches(bool) override {}
  bool GetShowCaches() override { return false; }
  void SetRecordDirectory(const char*) override {}
  void SetPresentObserver(sp::PresentObserver*) override {}
  void SetPlayerClock(sp::StreamPlayer* player, sp::PlayerClock* clock) override {
    // A clock set for an earlier player is ignored; `lastClock` goes with `last`.
    if (player == last) lastClock = clock;
  }
  void WaitForPlayers(sp::PlayerClock*, uint32_t) override {}

  RecordingPlayer* last = nullptr;
  sp::PlayerClock* lastClock = nullptr;
  int made = 0;
  int destroyed = 0;
};

// A stage whose render plane and modules are plain fields. A test sets a module to null to play a
// host that does not have it.
class AdapterStage : public TestStage {
 public:
  kx::marquee::Plane* GetRenderPlane() const override { return renderPlane; }
  kx::core::IKXModule* GetFrameDecoderModule() override { return frameDecoder; }
  kx::core::IKXModule* GetStreamPlayerModule() override { return streamPlayers; }

  kx::marquee::Plane* renderPlane = nullptr;
  kx::core::IKXModule* frameDecoder = nullptr;
  kx::core::IKXModule* streamPlayers = nullptr;
};

// The decompress record of an FLV video tag, answering its picture's size into the given places.
IVideoDecompressDataStruct VideoTagRecord(const FlvTag& tag, uint32_t* width, uint32_t* height, uint8_t* alpha) {
  // The record points into the tag's payload and at the caller's places, so all of them must
  // outlive its use. isEmbeddedVideo stays 0: the payload is a stream's message with its FLV
  // header bytes.
  IVideoDecompressDataStruct data = {};
  data.msg.type = 9;
  data.msg.payload = const_cast<uint8_t*>(tag.payload.data());
  data.msg.length = uint32_t(tag.payload.size());
  data.msg.time = tag.milliseconds;
  data.width = width;
  data.height = height;
  data.alpha = alpha;
  return data;
}

class VideoDecoderAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frameDecoder = TestKernel()->AcquireModule("IFrameDecoder");
    ASSERT_NE(frameDecoder, nullptr);
    stage.renderPlane = &renderPlane;
    stage.outputPlane = &outputPlane;
    stage.frameDecoder = frameDecoder;
    stage.streamPlayers = &module;
  }
  void TearDown() override {
    // The adapters go before the decoder module is released, because a software decoder they still
    // hold comes from that module.
    adapters.clear();
    TestKernel()->ReleaseModule(frameDecoder);
  }

  // The fixture owns the adapter. The pointer stays good while more are made, as the vector moves
  // its unique_ptr elements and not the adapters. With default choices codec 7 takes the stream
  // players, while 2 and 4 decode in software.
  VideoDecoderAdapter* Make(uint32_t codec, NativeVideoChoices choices = NativeVideoChoices()) {
    adapters.push_back(std::make_unique<VideoDecoderAdapter>(&stage, codec, choices));
    return adapters.back().get();
  }
  // The entries as the engine reaches them.
  static const IVideoDecompressorFunctions* Table(VideoDecoderAdapter* adapter) {
    return adapter->Instance()->functions;
  }
  static void SendMetadata(VideoDecoderAdapter* adapter, const IVideoMetaDataStruct& metadata) {
    IVideoMiscDataStruct record = {};
    record.kind = IVideoMisc_MetaData;
    record.argument = const_cast<IVideoMetaDataStruct*>(&metadata);
    EXPECT_EQ(Table(adapter)->MiscData(adapter->Instance(), &record), 1);
  }
  static uint32_t Query(VideoDecoderAdapter* adapter, uint32_t audioCodec) {
    // 99 is an answer no test expects, so an entry that returns 1 without writing the flags is
    // noticed. The query is also what makes the decoder or the stream player, so tests call it
    // before they use either.
    uint32_t flags = 99;
    EXPECT_EQ(Table(adapter)->QueryVideoConfigFlags(adapter->Instance(), audioCodec, &flags), 1);
    return flags;
  }
  // The entry's answer is left unchecked, since some commands may answer 0; a test that cares
  // about it calls MiscData itself.
  static void Command(VideoDecoderAdapter* adapter, uint32_t command, uint32_t value) {
    IVideoMiscDataStruct record = {};
    record.kind = IVideoMisc_Command;
    record.code = command;
    record.value = value;
    Table(adapter)->MiscData(adapter->Instance(), &record);
  }

  TestPlane renderPlane{320, 240};
  // Twice the render plane in both directions, so a rectangle on the render plane doubles on its
  // way to the output.
  TestPlane outputPlane{640, 480};
  kx::core::IKXModule* frameDecoder = nullptr;
  RecordingModule module;
  AdapterStage stage;
  // Declared last so that the adapters are destroyed before the stage and the module they were
  // made with.
  std::vector<std::unique_ptr<VideoDecoderAdapter>> adapters;
};

TEST_F(VideoDecoderAdapterTest, TheConfigurationAnswerFollowsThePathOfTheCodec) {
  struct Case {
    uint32_t codec;
    uint8_t embedded;
    bool hw;  // the codec's "nvideo" choice
    bool withDecoderModule;
    bool withStreamPlayers;
    uint32_t flags;
    const char* what;
  };
  // The flags are 6 when the stream players take the stream, 0 when it is decoded in software or
  // nothing is made, and 16 when H.264 finds neither module. The Sorenson pair shows that being
  // embedded outweighs the hardware choice.
  const Case cases[] = {
      {2, 1, false, true, true, 0, "embedded Sorenson decodes in software"},
      {2, 1, true, true, true, 0, "embedded Sorenson stays in software even with hw chosen"},
      {4, 0, false, true, true, 0, "VP6 of a stream in software"},
      {7, 0, true, true, true, 6, "H.264 on the stream players: buffered and shown by the host"},
      {7, 0, false, true, true, 0, "H.264 in software"},
      {7, 0, true, false, false, 16, "H.264 without decoder or stream player cannot be played"},
      {16, 0, true, true, true, 6, "audio only goes to the stream players"},
      {5, 0, false, true, true, 0, "VP6 with alpha has no decoder: nothing is made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stage.frameDecoder = c.withDecoderModule ? frameDecoder : nullptr;
    stage.streamPlayers = c.withStreamPlayers ? &module : nullptr;
    NativeVideoChoices choices;
    choices.useHwSorenson = choices.useHwOn2 = choices.useHwH264 = c.hw;
    VideoDecoderAdapter* adapter = Make(c.codec, choices);
    IVideoMetaDataStruct metadata = {};
    metadata.embedded = c.embedded;
    // The metadata has to arrive before the query, because the embedded mark in it decides which
    // path the query sets up.
    SendMetadata(adapter, metadata);
    // Codec 16 carries nothing but sound, so it is asked with a sound format: the high nibble of
    // 0x20 is 2, MP3.
    EXPECT_EQ(Query(adapter, c.codec == 16 ? 0x20 : 0), c.flags);
    EXPECT_EQ(Table(adapter)->QueryVideoConfigFlags(adapter->Instance(), 0, nullptr), 0) << "no out word";
  }
  stage.frameDecoder = frameDecoder;
  stage.streamPlayers = &module;
}

// The engine asks with a stream's whole sound format byte: the codec is its high nibble, whatever
// the rate, size and channel bits below it say.
TEST_F(VideoDecoderAdapterTest, TheStreamPlayersSoundTypeComesFromTheFormatBytesCodecNibble) {
  // 0xAF and 0xA0 both shift down to 10 and give AAC, 0x2F and 0x2A to 2 and give MP3, 0x1E to 1
  // and gives ADPCM. Nibble 6 has no type here, and 0 means no sound.
  const struct {
    uint32_t formatByte;
    sp::AudioType audio;
  } cases[] = {
      {0xAF, sp::kAudioTypeAAC},   {0xA0, sp::kAudioTypeAAC},  {0x2F, sp::kAudioTypeMP3},  {0x2A, sp::kAudioTypeMP3},
      {0x1E, sp::kAudioTypeADPCM}, {0x6F, sp::kAudioTypeNone}, {0x00, sp::kAudioTypeNone},
  };
  NativeVideoChoices choices;
  choices.useHwH264 = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatByte);
    // A new adapter for each case, so `module.last` below is the player made for this format byte.
    VideoDecoderAdapter* adapter = Make(7, choices);
    SendMetadata(adapter, IVideoMetaDataStruct{});
    EXPECT_EQ(Query(adapter, c.formatByte), 6u);
    ASSERT_NE(module.last, nullptr);
    // Both start as None, so the H.264 answer must have been written by the player.
    sp::AudioType audio = sp::kAudioTypeNone;
    sp::VideoType video = sp::kVideoTypeNone;
    module.last->GetAudioVideoType(audio, video);
    EXPECT_EQ(audio, c.audio);
    EXPECT_EQ(video, sp::kVideoTypeH264);
  }
}

TEST_F(VideoDecoderAdapterTest, CodecSubTypeNamesTheDecoderOrTheStreamPlayersVideo) {
  struct Case {
    uint32_t codec;
    bool hw;
    int32_t first;
    const char* what;
  };
  // The answer is the same number whether a decoder or a stream player stands behind it: codec 7
  // gives 7 on both paths. An audio-only player gives 0, which differs from the -1 of an adapter
  // that has made nothing.
  const Case cases[] = {
      {2, false, 2, "a Sorenson decoder"},
      {4, false, 4, "a VP6 decoder"},
      {7, false, 7, "an H.264 decoder"},
      {7, true, 7, "an H.264 stream player"},
      {16, true, 0, "an audio-only stream player has no video type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NativeVideoChoices choices;
    choices.useHwH264 = c.hw;
    VideoDecoderAdapter* adapter = Make(c.codec, choices);
    EXPECT_EQ(Table(adapter)->CodecSubType(adapter->Instance(), 0), -1) << "nothing made yet";
    // The query makes the decoder or the player, which turns the -1 above into a type. Index 1
    // answers -1 both for decoders and for stream players.
    Query(adapter, 0x20);
    EXPECT_EQ(Table(adapter)->CodecSubType(adapter->Instance(), 0), c.first);
    EXPECT_EQ(Table(adapter)->CodecSubType(adapter->Instance(), 1), -1);
  }
}

TEST_F(VideoDecoderAdapterTest, TheVideoRectangleIsClippedToThePlaneAndScaledToTheOutput) {
  struct Case {
    // Both ends are inclusive: 10 to 109 is 100 pixels wide. On the output plane that is x 20 and
    // width 200, as both sizes double.
    int16_t rect[4];  // xmin, xmax, ymin, ymax on the 320 x 240 render plane
    int32_t dst[4];   // x, y, w, h on the 640 x 480 output plane
    int32_t src[4];   // of the 160 x 120 frame
    const char* what;
  };
  // What is cut off the rectangle is cut off the frame in proportion. For -50 to 49, 50 of 100
  // columns are outside, so the source starts at 50 x 160 / 100 = 80 and is 80 wide. In the last
  // case the rectangle is 65536 wide, more than 16 bits hold; its visible 320 columns are less
  // than one source pixel (320 x 160 / 65536 = 0.78), yet the source size is 1 and not 0.
  const Case cases[] = {
      {{10, 109, 20, 69}, {20, 40, 200, 100}, {0, 0, 160, 120}, "inside"},
      {{-50, 49, 20, 69}, {0, 40, 100, 100}, {80, 0, 80, 120}, "half off the left side"},
      {{10, 109, -25, 24}, {20, 0, 200, 50}, {0, 60, 160, 60}, "half off the top"},
      {{270, 369, 20, 69}, {540, 40, 100, 100}, {0, 0, 80, 120}, "half off the right side"},
      {{10, 109, 215, 264}, {20, 430, 200, 50}, {0, 0, 160, 60}, "half off the bottom"},
      {{-200, -101, 20, 69}, {0, 40, 0, 100}, {320, 0, 0, 120}, "entirely left of the plane"},
      {{10, 9, 20, 69}, {20, 40, 0, 100}, {0, 0, 160, 120}, "zero width"},
      {{-32768, 32767, -32768, 32767}, {0, 0, 640, 480}, {80, 60, 1, 1}, "the whole 16-bit range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module.last = nullptr;
    // No query is made: the rectangles are worked out from the metadata's frame size and the two
    // planes, before there is a decoder or a player.
    VideoDecoderAdapter* adapter = Make(2);
    IVideoMetaDataStruct metadata = {};
    metadata.width = 160;
    metadata.height = 120;
    SendMetadata(adapter, metadata);
    IVideoMiscDataStruct record = {};
    record.kind = IVideoMisc_VideoRectangle;
    record.argument = const_cast<int16_t*>(c.rect);
    EXPECT_EQ(Table(adapter)->MiscData(adapter->Instance(), &record), 1);
    EXPECT_EQ(std::vector<int32_t>(adapter->DestinationRect(), adapter->DestinationRect() + 4),
              std::vector<int32_t>(c.dst, c.dst + 4));
    EXPECT_EQ(std::vector<int32_t>(adapter->SourceRect(), adapter->SourceRect() + 4),
              std::vector<int32_t>(c.src, c.src + 4));
  }
}

TEST_F(VideoDecoderAdapterTest, TheMetadataRecordIsKept) {
  VideoDecoderAdapter* adapter = Make(7);
  // A duration of -1 means unknown and is answered as 0, not as a huge unsigned number. The
  // bitrate comes in thousands: 900 is answered as 900000.
  IVideoMetaDataStruct metadata = {1, 1, -1, 640, 360, 1, 0, 900, 128, 2500};
  SendMetadata(adapter, metadata);
  EXPECT_EQ(adapter->Width(), 640u);
  EXPECT_EQ(adapter->Height(), 360u);
  EXPECT_EQ(adapter->Duration(), 0u) << "unknown duration";
  EXPECT_EQ(adapter->Bitrate(), 900000u);
  EXPECT_EQ(adapter->Preroll(), 2500u);
  EXPECT_FALSE(adapter->IsEmbedded());
  metadata.duration = 12000;
  metadata.embedded = 1;
  // A second record replaces the first on the same adapter, so both the duration and the embedded
  // mark change.
  SendMetadata(adapter, metadata);
  EXPECT_EQ(adapter->Duration(), 12000u);
  EXPECT_TRUE(adapter->IsEmbedded());
}

// After a seek a file's source sends the pictures from the key frame before the target and the
// sound from the target: the clock starts at the first sound, and standing there first (paused)
// the player shows no picture before it. A stream without sound starts at its first picture, and
// so does one whose sound has not come 2 s of pictures later.
TEST_F(VideoDecoderAdapterTest, AfterASeekTheClockStartsAtTheFirstSound) {
  // An FLV video message: 0x27 is an inter frame of codec 7, then packet type 1 (picture data),
  // three bytes of composition time, a four-byte length of 1 and a NAL unit of that one byte.
  const uint8_t picture[] = {0x27, 1, 0, 0, 0, 0, 0, 0, 1, 0x65};
  // 0xAF is AAC, and the 1 after it marks raw sound data; a 0 there would make it a configuration.
  const uint8_t sound[] = {0xAF, 1, 0x21, 0x22};
  struct Piece {
    uint8_t type;
    uint32_t time;
  };
  // The seek goes to 10000 ms. With sound, the start waits for the piece at 10000 although
  // pictures came from 9000. In the last case the picture at 11001 is 2001 ms after the first one,
  // just past the 2 s limit, so the clock falls back to 9000.
  const struct {
    const char* what;
    uint32_t formatByte;
    std::vector<Piece> pieces;
    std::vector<std::string> plays;
  } cases[] = {
      {"pictures, then the sound",
       0xAF,
       {{9, 9000}, {9, 9033}, {8, 10000}, {9, 10000}},
       {"play", "play at 10000000000 paused", "play"}},
      {"no sound in the stream", 0x00, {{9, 9000}, {9, 9033}}, {"play", "play at 9000000000 paused", "play"}},
      {"the sound does not come",
       0xAF,
       {{9, 9000}, {9, 10000}, {9, 11001}},
       {"play", "play at 9000000000 paused", "play"}},
  };
  NativeVideoChoices choices;
  choices.useHwH264 = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VideoDecoderAdapter* adapter = Make(7, choices);
    SendMetadata(adapter, IVideoMetaDataStruct{});
    // The format byte given here tells the adapter whether to expect sound after a seek; with 0x00
    // the first picture starts the clock.
    ASSERT_EQ(Query(adapter, c.formatByte), 6u);
    RecordingPlayer* player = module.last;
    ASSERT_NE(player, nullptr);
    Command(adapter, IVideoCommand_Seek, 10000);
    // The seek logs commands of its own, so the list is emptied to keep just what the pieces
    // cause.
    player->log.clear();
    for (const Piece& piece : c.pieces) {
      IVideoExternalBufferingDataStruct record = {};
      record.msg.type = piece.type;
      record.msg.payload = piece.type == 9 ? picture : sound;
      record.msg.length = piece.type == 9 ? sizeof picture : sizeof sound;
      record.msg.time = piece.time;
      Table(adapter)->DecompressData(adapter->Instance(), &record);
    }
    // The first data starts the player; then the seek's start.
    std::vector<std::string> plays;
    for (const std::string& entry : player->log) {
      // rfind from position 0 tests whether the entry begins with "play"; other commands in the
      // log are passed over.
      if (entry.rfind("play", 0) == 0) plays.push_back(entry);
    }
    EXPECT_EQ(plays, c.plays);
  }
}

TEST_F(VideoDecoderAdapterTest, CommandsReachTheStreamPlayer) {
  VideoDecoderAdapter* adapter = Make(16);
  ASSERT_EQ(Query(adapter, 0), 6u);
  RecordingPlayer* player = module.last;
  ASSERT_NE(player, nullptr);
  struct Step {
    uint32_t command;
    uint32_t value;
    std::vector<std::string> log;
    bool paused;
  };
  // The steps run on one adapter and build on each other. A seek parks the raw player paused at
  // its target but leaves the adapter's own state alone: Paused() stays true after the first seek,
  // which follows a pause, and false after the second. The value 0xFFFFFFFF seeks to 0.
  const Step steps[] = {
      {IVideoCommand_Pause, 0, {"pause"}, true},
      {IVideoCommand_Seek, 0xFFFFFFFFu, {"stop flushing", "flush", "play at 0 paused"}, true},
      {IVideoCommand_Resume, 0, {"play"}, false},
      {IVideoCommand_Seek, 1500, {"stop flushing", "flush", "play at 1500000000 paused"}, false},
      {IVideoCommand_Volume, 50, {}, false},  // no sound output module: nothing
      {IVideoCommand_EndOfStream, 0, {"eof"}, false},
      {9, 0, {}, false},  // unknown
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    player->log.clear();
    Command(adapter, s.command, s.value);
    EXPECT_EQ(player->log, s.log);
    EXPECT_EQ(adapter->Paused(), s.paused);
  }
  // A seek holds the clock at the target until the first sound after it (this stream has no
  // picture), which may come from elsewhere (a server restarts a file it cannot seek in from its
  // start): the clock stands at that piece's time and goes on from there. A configuration sent
  // ahead of the stream does not count.
  Command(adapter, IVideoCommand_Seek, 8000);
  // The second byte is 0 for an AAC configuration and 1 for sound data, and that is how the two
  // messages differ to the adapter.
  const uint8_t config[] = {0xAF, 0, 0x12, 0x10};
  const uint8_t frame[] = {0xAF, 1, 0x21, 0x22};
  auto send = [&](const uint8_t* payload, uint32_t time) {
    IVideoExternalBufferingDataStruct record = {};
    record.msg.type = 8;
    record.msg.payload = payload;
    record.msg.length = 4;
    record.msg.time = time;
    Table(adapter)->DecompressData(adapter->Instance(), &record);
  };
  player->log.clear();
  // The configuration has time 0. It starts the player, but if it also set the clock, the log
  // would show "play at 0 paused" here.
  send(config, 0);
  EXPECT_EQ(player->log, (std::vector<std::string>{"play"})) << "the first data starts the player";
  player->log.clear();
  // The first sound fixes the clock at 700 ms, far from the target of 8000. The piece at 723 adds
  // no command, since the seek is already settled.
  send(frame, 700);
  send(frame, 723);
  EXPECT_EQ(player->log, (std::vector<std::string>{"play at 700000000 paused", "play"}));
  // Reset: the player goes and the adapter is as made.
  Command(adapter, IVideoCommand_Reset, 0);
  EXPECT_EQ(module.destroyed, 1);
  EXPECT_EQ(adapter->RawStreamPlayer(), nullptr);
  EXPECT_TRUE(adapter->CreatePending());
  uint32_t a = 0;
  uint32_t b = 0;
  // With no player the call still succeeds, but the level is all bits set, which means unknown.
  // The position is 0 and not the -1 that reports the end of a stream.
  EXPECT_EQ(Table(adapter)->GetBufferLevels(adapter->Instance(), &a, &b), 1);
  EXPECT_EQ(a, 0xFFFFFFFFu);
  EXPECT_EQ(Table(adapter)->GetVideoPosition(adapter->Instance()), 0);
  // It can be set up again.
  EXPECT_EQ(Query(adapter, 0), 6u);
  // The second query made a new player, so nothing of the first one was used again.
  EXPECT_EQ(module.made, 2);
}

TEST_F(VideoDecoderAdapterTest, BufferedDataGoesToTheStreamPlayerWhileItWantsIt) {
  VideoDecoderAdapter* adapter = Make(16);
  ASSERT_EQ(Query(adapter, 0x20), 6u);
  RecordingPlayer* player = module.last;
  ASSERT_NE(player, nullptr);
  const uint8_t audio[] = {0x2F, 1, 2, 3};
  IVideoExternalBufferingDataStruct record = {};
  record.msg.type = 8;
  record.msg.payload = audio;
  record.msg.length = sizeof audio;
  record.msg.time = 40;
  EXPECT_EQ(Table(adapter)->DecompressData(adapter->Instance(), &record), 1);
  EXPECT_EQ(record.accepted, 1);
  // No seek came before, so the second command starts the clock at 40 ms (40,000,000 ns) without
  // "paused".
  EXPECT_EQ(player->log, (std::vector<std::string>{"play", "play at 40000000"}))
      << "the first data starts the player, its clock at the first piece's time";
  ASSERT_EQ(player->PiecesOf(sp::kStreamerAudio).size(), 1u);
  EXPECT_EQ(player->PiecesOf(sp::kStreamerAudio)[0].time, 40000000);
  // Both streams report a full buffer: nothing more is taken.
  player->Raise(sp::kEventBufferFull, sp::kStreamerVideo);
  player->Raise(sp::kEventBufferFull, sp::kStreamerAudio);
  // Set to 1 beforehand, so the 0 below shows that the refusal wrote the field.
  record.accepted = 1;
  EXPECT_EQ(Table(adapter)->DecompressData(adapter->Instance(), &record), 0);
  EXPECT_EQ(record.accepted, 0);
  // Room in the sound buffers alone is enough for sound to be taken again, although video is still
  // reported full.
  player->Raise(sp::kEventBufferNotFull, sp::kStreamerAudio);
  EXPECT_EQ(Table(adapter)->DecompressData(adapter->Instance(), &record), 1);
  // Other types are refused.
  struct Case {
    uint8_t type;
    const void* payload;
    uint32_t length;
  };
  // Types 31 and 18 are not taken at all; type 9 is refused for a null payload and for a length of
  // 0.
  for (const Case& c : {Case{31, audio, 4}, Case{18, audio, 4}, Case{9, nullptr, 4}, Case{9, audio, 0}}) {
    SCOPED_TRACE(int(c.type));
    record.msg.type = c.type;
    record.msg.payload = c.payload;
    record.msg.length = c.length;
    EXPECT_EQ(Table(adapter)->DecompressData(adapter->Instance(), &record), 0);
  }
  EXPECT_EQ(Table(adapter)->DecompressData(adapter->Instance(), nullptr), 0);
  // End of stream: the position answers -1.
  player->Raise(sp::kEventEndOfStream, sp::kStreamerAudio);
  EXPECT_EQ(Table(adapter)->GetVideoPosition(adapter->Instance()), -1);
}

// Sorenson frames of the runner's test movie, decoded by the real decoder module.
std::vector<std::vector<uint8_t>> SorensonFrames() {
  // The movie is parsed as it lies in the file, so it must be an SWF with an uncompressed body.
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/../../../tools/runner/data/video/swf_sorenson_mp3.swf",
                   std::ios::binary);
  std::vector<uint8_t> swf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> frames;
  // Nine bytes are the fixed header plus the first byte of the frame rectangle, which the next
  // step reads.
  if (swf.size() < 9) return frames;
  // The rectangle starts after 8 bytes with a 5-bit field width and four fields of that width,
  // rounded up to whole bytes; frame rate and frame count take 4 more. With 15-bit fields that is
  // 65 bits, so 9 bytes, and the tags start at 8 + 9 + 4 = 21.
  size_t pos = 8 + (5 + 4 * (swf[8] >> 3) + 7) / 8 + 4;
  while (pos + 6 <= swf.size()) {
    // The low 6 bits are the tag's length and the rest its code. A length of 0x3F means the real
    // one follows in 4 bytes, which makes the head 6 bytes long; the loop's condition keeps those
    // bytes inside the file.
    uint16_t codeLength = uint16_t(swf[pos] | swf[pos + 1] << 8);
    size_t head = 2;
    size_t length = codeLength & 0x3F;
    if (length == 0x3F) {
      length =
          size_t(swf[pos + 2]) | size_t(swf[pos + 3]) << 8 | size_t(swf[pos + 4]) << 16 | size_t(swf[pos + 5]) << 24;
      head = 6;
    }
    // Code 0 ends the movie. A tag that runs past the end of the file stops the walk too, so the
    // copies below stay in bounds.
    if ((codeLength >> 6) == 0 || pos + head + length > swf.size()) break;
    // Tag 61 is a video frame. Its first 4 bytes are the stream's id and the frame number, so the
    // picture data starts after them, and a tag with no more than those is skipped.
    if ((codeLength >> 6) == 61 && length > 4)
      frames.emplace_back(swf.begin() + long(pos + head + 4), swf.begin() + long(pos + head + length));
    pos += head + length;
  }
  return frames;
}

TEST_F(VideoDecoderAdapterTest, SoftwareDecodingGivesTheFrameSizeAndRows) {
  const std::vector<std::vector<uint8_t>> frames = SorensonFrames();
  ASSERT_GE(frames.size(), 3u);
  VideoDecoderAdapter* adapter = Make(2);
  IVideoMetaDataStruct metadata = {};
  metadata.embedded = 1;
  metadata.width = 320;
  metadata.height = 240;
  SendMetadata(adapter, metadata);
  ASSERT_EQ(Query(adapter, 0), 0u);
  ASSERT_NE(adapter->Decoder(), nullptr);
  // The movie's first frame is a key frame and its second is not, so both answers are seen.
  EXPECT_EQ(Table(adapter)->EmbeddedIsKeyFrame(adapter->Instance(), frames[0].data(), uint32_t(frames[0].size()), 0),
            1);
  EXPECT_EQ(Table(adapter)->EmbeddedIsKeyFrame(adapter->Instance(), frames[1].data(), uint32_t(frames[1].size()), 0),
            0);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t alpha = 0;
    IVideoDecompressDataStruct data = {};
    data.msg.type = 9;
    data.msg.payload = frames[i].data();
    data.msg.length = uint32_t(frames[i].size());
    data.msg.extra2 = uint16_t(i);
    // Marks the payload as a frame from a movie, which starts directly with picture data and has
    // no FLV header byte.
    data.isEmbeddedVideo = 1;
    data.width = &width;
    data.height = &height;
    data.alpha = &alpha;
    EXPECT_EQ(Table(adapter)->DecompressFrame(adapter->Instance(), &data), 1);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
  }
  // The decoder reads the size from a stream's message (with its FLV header byte); an
  // embedded frame has none, and an empty request gets no answer.
  uint32_t width = 0;
  uint32_t height = 0;
  IVideoDecompressDataStruct data = {};
  data.width = &width;
  data.height = &height;
  // The record names no message at all, only places for the answer, and gets 0 although the
  // decoder has frames behind it.
  EXPECT_EQ(Table(adapter)->GetFrameDimensions(adapter->Instance(), &data), 0);
  // 0x12 is the FLV header byte of a key frame (1) of codec 2, Sorenson. Put before the movie's
  // first frame, it gives the message a stream would carry.
  std::vector<uint8_t> message(1, 0x12);
  message.insert(message.end(), frames[0].begin(), frames[0].end());
  data.msg.type = 9;
  data.msg.payload = message.data();
  data.msg.length = uint32_t(message.size());
  EXPECT_EQ(Table(adapter)->GetFrameDimensions(adapter->Instance(), &data), 1);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
  std::vector<uint32_t> row(320, 0);
  // Start column 0, row 100, 320 pixels, and where to write them: one full row from the lower half
  // of the picture.
  IVideoBlitTo32Struct blit = {0, 100, 320, row.data()};
  EXPECT_EQ(Table(adapter)->BlitTo32(adapter->Instance(), &blit), 1);
  for (uint32_t pixel : row) ASSERT_EQ(pixel >> 24, 0xFFu) << "opaque pixels";
  IVideoBlitTo32SingleStruct single = {5, 5, row.data()};
  EXPECT_EQ(Table(adapter)->BlitTo32Single(adapter->Instance(), &single), 1);
  // Bad rows are refused, not read.
  for (IVideoBlitTo32Struct bad :
       {IVideoBlitTo32Struct{0, 100, 0, row.data()}, IVideoBlitTo32Struct{0, 100, -5, row.data()},
        IVideoBlitTo32Struct{0, 100, 4, nullptr}}) {
    EXPECT_EQ(Table(adapter)->BlitTo32(adapter->Instance(), &bad), 0);
  }
  IVideoBlitTo16Struct blit16 = {};
  EXPECT_EQ(Table(adapter)->BlitTo16(adapter->Instance(), &blit16), 0) << "no 16-bit output";
  // Reset: back to the state after construction.
  adapter->Reset();
  EXPECT_EQ(adapter->Decoder(), nullptr);
  EXPECT_TRUE(adapter->CreatePending());
  EXPECT_EQ(Table(adapter)->BlitTo32(adapter->Instance(), &blit), 0);
  EXPECT_EQ(Table(adapter)->DecompressFrame(adapter->Instance(), &data), 0);
}

// On the engine's path the end-of-stream command hands out the pictures the H.264 decoder held
// back for reordering, one a command and each a new frame to draw; then it answers 0 and the
// last frame stays. A decoder that holds nothing back answers 0 at once.
TEST_F(VideoDecoderAdapterTest, TheEndOfStreamCommandHandsOutTheHeldBackPicturesOnTheEnginesPath) {
  const std::vector<FlvTag> tags =
      ReadFlvTags(std::string(VIREO_TEST_DATA_DIR) + "/../../../source/kx/ddk/videodecoder/data/h264_main.flv");
  ASSERT_FALSE(tags.empty());
  NativeVideoChoices software;
  // Hardware is the default for H.264, so it has to be switched off to reach the software decoder.
  software.useHwH264 = false;
  VideoDecoderAdapter* adapter = Make(7, software);
  ASSERT_EQ(Query(adapter, 0), 0u);
  ASSERT_NE(adapter->Decoder(), nullptr);
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t alpha = 0;
  // The answers are not checked: a decoder that reorders pictures may take a message without
  // having one to show. The size places keep what was last written, and the assertion after the
  // loop makes sure they were filled.
  for (const FlvTag& tag : tags) {
    if (tag.type != 9) continue;
    IVideoDecompressDataStruct data = VideoTagRecord(tag, &width, &height, &alpha);
    Table(adapter)->GetFrameDimensions(adapter->Instance(), &data);
    Table(adapter)->DecompressFrame(adapter->Instance(), &data);
  }
  ASSERT_GT(width * height, 0u);
  // Reads the whole current frame row by row. It changes nothing in the decoder, so two calls
  // without a command between them compare equal when the frame stayed.
  auto picture = [&]() {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
      IVideoBlitTo32Struct blit = {0, int32_t(y), int32_t(width), pixels.data() + size_t(y) * width};
      EXPECT_EQ(Table(adapter)->BlitTo32(adapter->Instance(), &blit), 1);
    }
    return pixels;
  };
  auto endOfStream = [](VideoDecoderAdapter* a) {
    IVideoMiscDataStruct record = {};
    record.kind = IVideoMisc_Command;
    record.code = IVideoCommand_EndOfStream;
    return Table(a)->MiscData(a->Instance(), &record);
  };
  std::vector<std::vector<uint32_t>> shown = {picture()};
  // The decoder holds exactly two pictures back at the end of this stream. Each command must bring
  // one that differs from the picture shown just before it, and the third command, after the loop,
  // answers 0.
  for (int held = 0; held < 2; ++held) {
    SCOPED_TRACE(held);
    ASSERT_EQ(endOfStream(adapter), 1);
    shown.push_back(picture());
    EXPECT_NE(shown.back(), shown[shown.size() - 2]) << "no new picture";
  }
  EXPECT_EQ(endOfStream(adapter), 0);
  EXPECT_EQ(picture(), shown.back()) << "the last picture went";
  // Asking again after the 0 gives 0 again: the end is a state that lasts, so a repeated command
  // does no harm.
  EXPECT_EQ(endOfStream(adapter), 0);

  VideoDecoderAdapter* sorenson = Make(2);
  ASSERT_EQ(Query(sorenson, 0x20), 0u);
  ASSERT_NE(sorenson->Decoder(), nullptr);
  EXPECT_EQ(endOfStream(sorenson), 0);
}

// H.264 on the stream players' path that the engine decodes frame by frame instead (a live
// stream: nothing of it is buffered with the host): the decoder's pictures have the stream's size,
// not the size the idle stream player never reported.
TEST_F(VideoDecoderAdapterTest, AStreamTheEngineDecodesOnTheStreamPlayersPathHasTheDecodersPictures) {
  const std::vector<FlvTag> tags = ReadFlvTags(DataPath("flv_h264_aac.flv"));
  ASSERT_FALSE(tags.empty());
  // The default choices send H.264 to the stream players, yet the adapter makes a decoder beside
  // the player; both are checked below.
  VideoDecoderAdapter* adapter = Make(7);
  ASSERT_EQ(Query(adapter, 0xA0), 6u);
  ASSERT_NE(adapter->RawStreamPlayer(), nullptr);
  ASSERT_NE(adapter->Decoder(), nullptr);
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t alpha = 0;
  int decoded = 0;
  int sized = 0;
  for (const FlvTag& tag : tags) {
    if (tag.type != 9) continue;
    IVideoDecompressDataStruct data = VideoTagRecord(tag, &width, &height, &alpha);
    // The decoder knows the size once it has started on the stream.
    if (decoded > 0) {
      EXPECT_EQ(Table(adapter)->GetFrameDimensions(adapter->Instance(), &data), 1)
          << "at " << tag.milliseconds << " ms";
      EXPECT_EQ(width, 320u) << "at " << tag.milliseconds << " ms";
      EXPECT_EQ(height, 240u);
      ++sized;
    }
    // The entry answers 1 for a decoded frame, so the sum counts them. The size is asked before
    // each message from the second success on, so stopping at five decoded frames means at least
    // four size checks.
    decoded += Table(adapter)->DecompressFrame(adapter->Instance(), &data);
    if (decoded >= 5) break;
  }
  ASSERT_GE(sized, 4);
  std::vector<uint32_t> row(320, 0);
  IVideoBlitTo32Struct blit = {0, 120, 320, row.data()};
  EXPECT_EQ(Table(adapter)->BlitTo32(adapter->Instance(), &blit), 1);
  for (uint32_t pixel : row) ASSERT_EQ(pixel >> 24, 0xFFu) << "opaque pixels";
  // The pictures came from the decoder alone, as these messages went through DecompressFrame and
  // not through DecompressData.
  EXPECT_TRUE(module.last->Pieces().empty()) << "the stream player got nothing";
}

// Where the trace function below puts its lines. It is null outside the test that reads them, and
// text traced then is dropped.
std::vector<std::string>* g_traced = nullptr;
void CaptureTrace(void*, const char* text) {
  if (g_traced != nullptr) g_traced->push_back(text);
}

TEST_F(VideoDecoderAdapterTest, TheNvideoCommandChangesOnlyLaterAdapters) {
  // The choices are shared by the whole process, so they are kept here and put back at the end;
  // other tests would otherwise inherit "sw" for H.264.
  const NativeVideoChoices saved = glint::CurrentNativeVideoChoices();
  glint::SetNativeVideoChoices(NativeVideoChoices());
  std::vector<std::string> traced;
  g_traced = &traced;
  kx::core::KXKernel_SetTraceSink(CaptureTrace, nullptr);
  glint::NVideoShellCommand command(TestKernel());
  // Made while H.264 is still on hardware. It must keep that choice whatever the command does
  // afterwards.
  VideoDecoderAdapter* before = Make(7, glint::CurrentNativeVideoChoices());
  struct Step {
    std::vector<const char*> argv;
    std::string printed;
  };
  const std::string usage = "nvideo <on2|sorenson|h264> [<sw|hw>]\n";
  // The settings carry over from step to step: "On2: Use hw" from the second step shows in all
  // later lines. A codec alone prints the state without changing it. No argument, "-?", an unknown
  // codec and an unknown mode print the usage first and change nothing.
  const Step steps[] = {
      {{"nvideo", "h264", "sw"}, "On2: Use sw. Sorenson: Use sw. H264: Use sw\n"},
      {{"nvideo", "on2", "hw"}, "On2: Use hw. Sorenson: Use sw. H264: Use sw\n"},
      {{"nvideo", "sorenson"}, "On2: Use hw. Sorenson: Use sw. H264: Use sw\n"},
      {{"nvideo"}, usage + "On2: Use hw. Sorenson: Use sw. H264: Use sw\n"},
      {{"nvideo", "-?"}, usage + "On2: Use hw. Sorenson: Use sw. H264: Use sw\n"},
      {{"nvideo", "vp8", "hw"}, usage + "On2: Use hw. Sorenson: Use sw. H264: Use sw\n"},
      {{"nvideo", "h264", "fast"}, usage + "On2: Use hw. Sorenson: Use sw. H264: Use sw\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.argv.size() > 1 ? s.argv[1] : "no argument");
    traced.clear();
    command.Run(int(s.argv.size()), s.argv.data());
    // The lines are joined before the comparison, so it does not matter in how many pieces the
    // command traced its text.
    std::string all;
    for (const std::string& line : traced) all += line;
    EXPECT_EQ(all, s.printed);
  }
  // The sink is removed before `traced` goes out of scope, since the trace function writes to it
  // through the global.
  kx::core::KXKernel_SetTraceSink(nullptr, nullptr);
  g_traced = nullptr;
  VideoDecoderAdapter* after = Make(7, glint::CurrentNativeVideoChoices());
  // The earlier adapter still uses hardware for H.264. The later one has what the steps left
  // behind: software for H.264 and hardware for codec 4, which the command calls on2.
  EXPECT_TRUE(before->UsesHw(7)) << "made before the command";
  EXPECT_FALSE(after->UsesHw(7));
  EXPECT_TRUE(after->UsesHw(4));
  glint::SetNativeVideoChoices(saved);
}

// Keeps a copy of the output plane when the last picture is presented.
class LastPicture : public sp::PresentObserver {
 public:
  explicit LastPicture(TestPlane* plane) : m_plane(plane) {}
  // The hash is taken from the decoded planes, before colour conversion, while the copy is what
  // was drawn. Each call replaces the copy, so after the stream it is the last picture. The
  // getters take the same lock and return copies, so they can be called while pictures still
  // arrive.
  void OnFramePresented(sp::StreamPlayer*, const sp::PresentedFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_lock);
    md5s.push_back(PictureMd5(frame.plane, frame.stride, frame.width, frame.height));
    last = m_plane->Pixels();
  }
  std::vector<std::string> Md5s() {
    std::lock_guard<std::mutex> guard(m_lock);
    return md5s;
  }
  std::vector<uint32_t> Last() {
    std::lock_guard<std::mutex> guard(m_lock);
    return last;
  }

 private:
  std::mutex m_lock;
  TestPlane* m_plane;
  std::vector<std::string> md5s;
  std::vector<uint32_t> last;
};

// The likeness of the drawn plane and a reference image in decibels, over the pixels both have;
// alpha is left out. A difference of 1 in all samples gives about 48 dB. Equal images give 99
// instead of a division by zero, and nothing to compare gives about -42, which fails any sensible
// limit.
double PlanePsnr(const std::vector<uint32_t>& plane, const std::vector<uint8_t>& rgba) {
  double squared = 0;
  size_t samples = 0;
  for (size_t i = 0; i < plane.size() && i * 4 + 3 < rgba.size(); ++i) {
    const uint8_t* bgra = reinterpret_cast<const uint8_t*>(&plane[i]);
    const uint8_t* expected = &rgba[i * 4];
    // The plane's bytes run blue, green, red and the reference's red, green, blue, so the indices
    // cross over.
    const int differences[3] = {bgra[2] - expected[0], bgra[1] - expected[1], bgra[0] - expected[2]};
    for (int difference : differences) squared += double(difference) * difference;
    samples += 3;
  }
  double mse = samples ? squared / double(samples) : 1e9;
  return mse == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 / mse);
}

// H.264 with AAC on the stream-player path: the adapter builds the chain over the stand-in's raw
// player, takes the FLV messages through DecompressData, and the pictures land in the output plane.
TEST_F(VideoDecoderAdapterTest, H264OnTheStreamPlayersDrawsIntoTheOutputPlane) {
  StreamPlayerModule standIn;
  ASSERT_NE(standIn.get(), nullptr);
  // The output plane has the size of the video and of the render plane, so the picture is drawn
  // unscaled and can be compared with the reference pixel by pixel.
  TestPlane output(320, 240);
  stage.outputPlane = &output;
  stage.streamPlayers = standIn.get();
  LastPicture presented(&output);
  standIn->SetPresentObserver(&presented);
  {
    // The adapter lives in this inner block so that it and its player are gone before the observer
    // is taken away and its results are read.
    VideoDecoderAdapter adapter(&stage, 7, NativeVideoChoices());
    IVideoMetaDataStruct metadata = {1, 1, 2000, 320, 240, 0, 0, 500, 128, 0};
    SendMetadata(&adapter, metadata);
    ASSERT_EQ(Query(&adapter, 0xA0), 6u);
    ASSERT_NE(adapter.RawStreamPlayer(), nullptr);
    // Inclusive edges again: 0 to 319 and 0 to 239 cover the whole plane.
    int16_t rect[4] = {0, 319, 0, 239};
    IVideoMiscDataStruct region = {IVideoMisc_VideoRectangle, 0, rect, 0};
    Table(&adapter)->MiscData(adapter.Instance(), &region);
    const std::vector<FlvTag> tags = ReadFlvTags(DataPath("flv_h264_aac.flv"));
    ASSERT_FALSE(tags.empty());
    // One limit for offering the data and for waiting for the end. A player that gets stuck then
    // fails the checks below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const FlvTag& tag : tags) {
      IVideoExternalBufferingDataStruct record = {};
      record.msg.type = tag.type;
      record.msg.payload = tag.payload.data();
      record.msg.length = uint32_t(tag.payload.size());
      record.msg.time = tag.milliseconds;
      // Full buffers refuse the data; it is offered again, as the engine's queue would.
      while (Table(&adapter)->DecompressData(adapter.Instance(), &record) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(record.accepted, 1) << "at " << tag.milliseconds << " ms";
    }
    Command(&adapter, IVideoCommand_EndOfStream, 0);
    // The command only announces the end. The buffered pictures are still to be shown, so the
    // position is polled until it answers -1.
    while (Table(&adapter)->GetVideoPosition(adapter.Instance()) != -1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Table(&adapter)->GetVideoPosition(adapter.Instance()), -1) << "the end of the stream was reported";
    uint32_t width = 0;
    uint32_t height = 0;
    IVideoDecompressDataStruct size = {};
    size.width = &width;
    size.height = &height;
    // The request names no message, which the software path refuses. Here the size comes from what
    // the stream player reported while playing, so it is answered.
    EXPECT_EQ(Table(&adapter)->GetFrameDimensions(adapter.Instance(), &size), 1);
    EXPECT_EQ(width, 320u) << "the size the notifier reported";
    EXPECT_EQ(height, 240u);
  }
  standIn->SetPresentObserver(nullptr);
  // The lists must match in length and order, so a picture that was dropped, repeated or shown out
  // of turn fails the test.
  EXPECT_EQ(presented.Md5s(), ReadFrameMd5s(DataPath("h264_video.framemd5")));
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(ReadPngRgba(DataPath("h264_bgra_3.png"), &rgba, &width, &height));
  // 40 dB allows a mean squared error of about 6.5, which leaves room for rounding in the colour
  // conversion but not for a wrong picture.
  EXPECT_GE(PlanePsnr(presented.Last(), rgba), 40.0) << "the last picture in the output plane";
  // The stage goes back to the fixture's own module and plane, because `standIn` and `output` end
  // with this function while the stage lives on into TearDown.
  stage.streamPlayers = &module;
  stage.outputPlane = &outputPlane;
}

}  // namespace adaptertest
