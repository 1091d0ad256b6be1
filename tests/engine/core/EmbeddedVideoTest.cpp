// Video embedded in a movie, decoded through a host's NativeVideo decompressor that writes down
// what the engine asks of it: placement (metadata, configuration, the drop of an unplayable
// codec), drawing (the frames decoded in order, from the nearest key frame after a seek back,
// the bitmap fill, the holes of the overlay modes), the stream sound routed to the decoder only
// when the host buffers it, the Video natives, and the decompressor glue's edge cases.
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/display/Surface.h"
#include "core/display/VideoCodec.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SwfTags.h"
#include "render/BitmapStore.h"
#include "asm/ActionAsm.h"
#include "support/FakeNativeVideo.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace embeddedvideo {

using swf::Bytes;

constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kFramePixel = 0xFF2040C0u;
// 16-bit stereo little-endian PCM at 22,050 Hz.
constexpr uint8_t kPcm22kStereo = 0x3B;

Bytes Actions(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

struct VideoMovie {
  std::string keys = "KPPP";  // one letter a frame: K a key frame, P a predicted one
  uint8_t codec = 2;
  uint16_t defineFrames = 0;  // frame count of the definition; 0: keys.size()
  bool emptyStream = false;   // a definition with frame count 0
  uint16_t width = 40;        // pixels
  uint16_t height = 20;
  bool streamSound = false;
  bool cachedSprite = false;  // the video lies inside a clip cached as a bitmap
  std::string name = "v";
  // Per frame, assembled (empty: none); frames after the video's own carry only their script.
  // The last frame stops.
  std::vector<std::string> scripts;

  Bytes Write() const {
    swf::SwfMovie movie(8, swf::Rect{0, 0, PaintedStage::kWidth * 20, PaintedStage::kHeight * 20}, 0x0A00);
    movie.Add(swf::SetBackgroundColor({0, 0, 255}));
    swf::VideoStreamDefinition definition;
    definition.id = 1;
    definition.frameCount = emptyStream ? 0 : defineFrames ? defineFrames : uint16_t(keys.size());
    definition.width = width;
    definition.height = height;
    definition.codecId = codec;
    movie.Add(swf::DefineVideoStream(definition));
    if (streamSound) movie.Add(swf::BytesTag(kTagSoundStreamHead, Bytes{kPcm22kStereo, kPcm22kStereo, 4, 0}));
    swf::Matrix at = swf::Matrix::Translate(200, 200);
    if (cachedSprite) {
      // The sprite places the video and keeps it; its second frame (never reached) removes it.
      swf::Placement video = NewPlacement(1, 1);
      video.ratio = 0;
      video.name = name;
      movie.Add(swf::DefineSprite(2, {swf::PlaceObject2(video), swf::DoAction(Actions("stop")), swf::ShowFrame(),
                                      swf::RemoveObject2(1), swf::ShowFrame()}));
    }
    const size_t frames = scripts.size() > keys.size() ? scripts.size() : keys.size();
    for (size_t i = 0; i < frames; ++i) {
      if (i < keys.size()) {
        movie.Add(swf::VideoFrame(1, uint16_t(i), Bytes{uint8_t(keys[i]), 'x', 'y', 'z'}));
        if (cachedSprite) {
          if (i == 0) movie.Add(swf::PlaceObject3(NewPlacement(2, 1, at, true)));
        } else if (i == 0) {
          swf::Placement p = NewPlacement(1, 1, at);
          p.ratio = 0;
          p.name = name;
          movie.Add(swf::PlaceObject2(p));
        } else {
          movie.Add(Move(1, at, uint16_t(i)));
        }
        if (streamSound) movie.Add(swf::SoundStreamBlock(Bytes(16, uint8_t(i))));
      }
      std::string script = i < scripts.size() ? scripts[i] : "";
      if (i + 1 == frames) script += "\nstop";
      if (!script.empty()) movie.Add(swf::DoAction(Actions(script)));
      movie.Add(swf::ShowFrame());
    }
    return movie.Write();
  }
};

class EmbeddedVideoTest : public ::testing::Test {
 protected:
  // Opens the stage with the recording decompressors and plays the movie for `ticks` ticks.
  void Play(const VideoMovie& movie, int ticks) {
    video.Install(stage.host);
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/video.swf"));
    More(ticks);
  }
  void More(int ticks) {
    for (int i = 0; i < ticks; ++i) stage.Tick();
  }
  std::vector<int> DecodedFrames() const {
    std::vector<int> frames;
    for (const std::string& line : video.Lines("decode frame ")) frames.push_back(std::stoi(line.substr(13)));
    return frames;
  }
  SObject* TopChild(SObject* parent) {
    for (SObject* o = parent ? parent->bottomChild : nullptr; o; o = o->above) {
      if (o->depth >= 0) return o;
    }
    return nullptr;
  }
  SObject* VideoObject() {
    SObject* root = stage.player->RootMovie().rootObject;
    SObject* first = TopChild(root);
    if (first && first->Kind() == kCharacterVideoStream) return first;
    return first ? TopChild(first) : nullptr;
  }

  FakeNativeVideo video;
  PaintedStage stage;
};

TEST_F(EmbeddedVideoTest, PlacementSendsTheMetadataAndAsksTheConfigurationOnce) {
  Play(VideoMovie(), 2);
  ASSERT_GE(video.log.size(), 3u);
  EXPECT_EQ(video.log[0], "create 2 with allocator");
  // 4 frames at 10 fps; the definition's 40 x 20 pixels; no stream sound.
  EXPECT_EQ(video.log[1], "metadata audio 0 video 1 duration 400 size 40x20 embedded 1");
  EXPECT_EQ(video.log[2], "config? 0");
  EXPECT_EQ(video.Lines("config?").size(), 1u);
  EXPECT_EQ(video.created, 1);
  EXPECT_EQ(stage.player->EmbeddedVideo().configFlags, 0u);
}

TEST_F(EmbeddedVideoTest, EachFrameIsDecodedOnceInOrderAndItsPixelsFillTheVideosArea) {
  Play(VideoMovie(), 6);
  EXPECT_EQ(DecodedFrames(), (std::vector<int>{0, 1, 2, 3}));
  // The first frame goes with the frame time 0; frames are 100 ms apart.
  ASSERT_FALSE(video.Lines("decode frame 0").empty());
  EXPECT_EQ(video.Lines("decode frame 0")[0], "decode frame 0 time 0 embedded 1 size 40x20");
  EXPECT_EQ(video.Lines("rect").size(), 1u) << "the same rectangle is sent once";
  // The 40 x 20 video at (10, 10) shows the 16 x 8 frame scaled up.
  EXPECT_EQ(stage.Pixel(12, 12), kFramePixel);
  EXPECT_EQ(stage.Pixel(48, 28), kFramePixel);
  EXPECT_EQ(stage.Pixel(5, 5), kBlue);
  EXPECT_EQ(stage.Pixel(52, 32), kBlue);
}

TEST_F(EmbeddedVideoTest, ASeekBackDecodesFromTheNearestEarlierKeyFrame) {
  struct Case {
    const char* keys;
    int target;  // the video frame gone back to, from frame 4, by the script of frame 5
    const char* what;
    std::vector<int> decoded;
  };
  const Case cases[] = {
      {"KPPPPP", 2, "a stream with one key frame", {0, 1, 2, 3, 4, 0, 1, 2}},
      {"KPKPPP", 3, "back to the frame after the key frame 2", {0, 1, 2, 3, 4, 2, 3}},
      {"KPPKPP", 2, "back to the frame before the key frame 3", {0, 1, 2, 3, 4, 0, 1, 2}},
      {"KPPKPP", 3, "back to the key frame itself", {0, 1, 2, 3, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video = FakeNativeVideo();
    VideoMovie movie;
    movie.keys = c.keys;
    movie.scripts = {"", "", "", "", "", "gotoFrame " + std::to_string(c.target) + "\nstop"};
    PaintedStage fresh;
    video.Install(fresh.host);
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(movie.Write(), "file:///movies/video.swf"));
    for (int i = 0; i < 9; ++i) fresh.Tick();
    EXPECT_EQ(DecodedFrames(), c.decoded);
    EXPECT_EQ(fresh.Pixel(20, 20), kFramePixel);
  }
}

struct ModeCase {
  uint32_t flags;
  const char* what;
  uint32_t pixel;  // at the video's place once its frames went to the host
  bool decodes;    // DecompressFrame is called
  bool dataPath;   // frames go to DecompressData instead
  bool dropped;    // the decompressor is gone after placement
};

TEST_F(EmbeddedVideoTest, TheConfigurationFlagsChooseWhereTheFramesGoAndWhatTheEngineDraws) {
  const ModeCase cases[] = {
      {0x0, "the engine shows the frames", kFramePixel, true, false, false},
      {0x2, "the host buffers the frames and shows them itself", kBlue, false, true, false},
      {0x4, "the host shows them in an overlay: a transparent hole", 0x00000000u, true, false, false},
      {0x8, "the host shows them outside the engine's bitmap: opaque black", 0xFF000000u, true, false, false},
      {0x10, "the host cannot play the codec", kBlue, false, false, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    video = FakeNativeVideo();
    video.configFlags = c.flags;
    PaintedStage fresh;
    video.Install(fresh.host);
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(VideoMovie().Write(), "file:///movies/video.swf"));
    for (int i = 0; i < 6; ++i) fresh.Tick();
    EXPECT_EQ(fresh.Pixel(20, 20), c.pixel);
    EXPECT_EQ(fresh.Pixel(5, 5), kBlue);
    EXPECT_EQ(!video.Lines("decode frame").empty(), c.decodes);
    EXPECT_EQ(video.Lines("data type 9").size(), c.dataPath ? 4u : 0u);
    EXPECT_EQ(video.destroyed, c.dropped ? 1 : 0);
    EXPECT_EQ(fresh.player->EmbeddedVideo().externalCount, (c.flags & 0xE) ? 1 : 0);
  }
}

TEST_F(EmbeddedVideoTest, TheStreamSoundGoesToTheDecoderOnlyWhenTheHostBuffersTheData) {
  for (uint32_t flags : {0x0u, 0x2u}) {
    SCOPED_TRACE(flags);
    video = FakeNativeVideo();
    video.configFlags = flags;
    VideoMovie movie;
    movie.streamSound = true;
    PaintedStage fresh;
    video.Install(fresh.host);
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(movie.Write(), "file:///movies/video.swf"));
    for (int i = 0; i < 3; ++i) fresh.Tick();
    // The movie has stream sound and no receiver yet: the placed video becomes it.
    ASSERT_FALSE(video.Lines("metadata").empty());
    EXPECT_EQ(video.Lines("metadata")[0], "metadata audio 1 video 1 duration 400 size 40x20 embedded 1");
    ScriptPlayer& root = fresh.player->RootMovie();
    if (flags == 0) {
      EXPECT_TRUE(video.Lines("audio format").empty());
      EXPECT_TRUE(video.Lines("data type 8").empty());
      EXPECT_EQ(root.stream.audioToVideo, 0) << "the mixer keeps the stream";
      continue;
    }
    EXPECT_EQ(root.stream.audioToVideo, 1);
    EXPECT_EQ(video.Lines("audio format"), (std::vector<std::string>{"audio format 59"}));
    // One block a frame, 100 ms apart, 16 bytes each.
    const std::vector<std::string> blocks = video.Lines("data type 8");
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], "data type 8 time 0 length 16");
    EXPECT_EQ(blocks[1], "data type 8 time 100 length 16");
    EXPECT_FALSE(video.Lines("command 3 100").empty()) << "the volume goes with the stream";

    // A change of the timeline's volume reaches the decoder with the next block.
    video.log.clear();
    root.soundXform.volume = 40;
    root.soundXformChanged = 1;
    fresh.Tick();
    EXPECT_EQ(video.Lines("command 3"), (std::vector<std::string>{"command 3 40"}));
  }
}

TEST_F(EmbeddedVideoTest, ASeekBackForgetsTheDecoderThatPlayedTheSound) {
  video.configFlags = 0x2;
  VideoMovie movie;
  movie.streamSound = true;
  movie.scripts = {"", "", "", "gotoFrame 1"};
  Play(movie, 3);
  ScriptPlayer& root = stage.player->RootMovie();
  VideoDecompressor* before = root.embeddedAudio.decompressor;
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(root.embeddedAudio.started, 1);
  More(4);
  // The link starts over (no format sent yet); the replay placed the video again, whose new
  // decoder takes the sound from its next block on.
  EXPECT_EQ(root.embeddedAudio.started, 0);
  EXPECT_EQ(root.embeddedAudio.soundFormat, 0);
  EXPECT_NE(root.embeddedAudio.decompressor, before);
  // In the host's data path every frame from the key frame is handed over, not only the first.
  EXPECT_EQ(video.Lines("data type 9").size(), 5u);
}

TEST_F(EmbeddedVideoTest, ACachedClipCountsTheOverlayInsideAndRepaintsItsHole) {
  video.configFlags = 0x8;
  VideoMovie movie;
  movie.cachedSprite = true;
  Play(movie, 4);
  SObject* root = stage.player->RootMovie().rootObject;
  SObject* clip = TopChild(root);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  EXPECT_EQ(clip->surface->overlayCount, 1);
  EXPECT_EQ(stage.Pixel(20, 20), 0xFF000000u) << "the hole, through the clip's surface";
  SObject* placed = TopChild(clip);
  ASSERT_NE(placed, nullptr);
  // The video goes: the surface no longer counts it.
  stage.player->DisplayObjects().RemoveObject(clip, placed->depth);
  EXPECT_EQ(clip->surface->overlayCount, 0);
  EXPECT_EQ(stage.player->EmbeddedVideo().overlayCount, 0);
  EXPECT_EQ(video.destroyed, 1);
}

TEST_F(EmbeddedVideoTest, TheVideoNativesGiveTheDecodedSizeAndClearTheShownFrame) {
  VideoMovie movie;
  const std::string traceSize =
      "push \"v\"\ngetVariable\npush \"width\"\ngetMember\ntrace\n"
      "push \"v\"\ngetVariable\npush \"height\"\ngetMember\ntrace";
  // Frame 0 runs before its frame is drawn; frame 4 is past the video's frames.
  movie.scripts = {traceSize, "", "", "",
                   traceSize +
                       "\npush 0, \"v\"\ngetVariable\npush \"clear\"\ncallMethod\npop\n"
                       "push 0, \"Video\"\nnewObject\npush \"width\"\ngetMember\ntrace"};
  Play(movie, 4);
  EXPECT_EQ(stage.Pixel(20, 20), kFramePixel);
  More(2);
  // Before any frame: the defined 40 x 20; once shown: the decoder's 16 x 8; a Video made by
  // script is no video object.
  EXPECT_EQ(stage.host.debugTexts, (std::vector<std::string>{"trace(\"40\")", "trace(\"20\")", "trace(\"16\")",
                                                             "trace(\"8\")", "trace(\"undefined\")"}));
  EXPECT_EQ(stage.Pixel(20, 20), kBlue) << "clear() emptied the shown frame";
}

TEST_F(EmbeddedVideoTest, BadStreamsAreRefusedAndTheMovieGoesOn) {
  struct Case {
    uint8_t codec;
    uint16_t defineFrames;
    bool emptyStream;
    uint16_t size;  // width and height of the definition, in pixels
    uint32_t frameWidth;
    const char* what;
    bool created;
    bool shown;
  };
  const Case cases[] = {
      {0, 4, false, 40, 16, "codec 0", false, false},
      {3, 4, false, 40, 16, "codec 3 (screen video)", false, false},
      {5, 4, false, 40, 16, "codec 5 (VP6 with alpha)", false, false},
      {15, 4, false, 40, 16, "codec 15", false, false},
      {2, 1, false, 40, 16, "one slot for four VideoFrame tags", true, true},
      {2, 0, true, 40, 16, "a frame count of 0 ignores the frames", true, false},
      {2, 4, false, 65535, 16, "65535 x 65535 bounds", true, true},
      {2, 4, false, 40, 5000, "a host reporting absurd dimensions", true, false},
      {2, 4, false, 40, 0, "a host reporting no width", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video = FakeNativeVideo();
    video.frameWidth = c.frameWidth;
    VideoMovie movie;
    movie.codec = c.codec;
    movie.defineFrames = c.defineFrames;
    movie.emptyStream = c.emptyStream;
    movie.width = movie.height = c.size;
    movie.scripts = {"", "", "", "push \"done\"\ntrace"};
    PaintedStage fresh;
    video.Install(fresh.host);
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    ASSERT_TRUE(fresh.Load(movie.Write(), "file:///movies/video.swf"));
    for (int i = 0; i < 6; ++i) fresh.Tick();
    EXPECT_EQ(video.created, c.created ? 1 : 0);
    EXPECT_EQ(fresh.host.debugTexts, (std::vector<std::string>{"trace(\"done\")"})) << "the movie went on";
    EXPECT_EQ(fresh.Pixel(20, 20), c.shown ? kFramePixel : kBlue);
  }
}

TEST_F(EmbeddedVideoTest, WithoutTheHostsAnswerTheSizeIsTheDecodedFramesOnceShown) {
  video.answersDimensions = false;
  VideoMovie movie;
  const std::string traceSize =
      "push \"v\"\ngetVariable\npush \"width\"\ngetMember\ntrace\n"
      "push \"v\"\ngetVariable\npush \"height\"\ngetMember\ntrace";
  movie.scripts = {traceSize, "", "", "", traceSize};
  Play(movie, 6);
  EXPECT_EQ(stage.host.debugTexts,
            (std::vector<std::string>{"trace(\"40\")", "trace(\"20\")", "trace(\"16\")", "trace(\"8\")"}));
}

// The glue on its own, over a bare video object.
class VideoCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video.Install(stage.host);
    ASSERT_TRUE(stage.Open());
    character.kind = kCharacterVideoStream;
    character.bounds = SRECT{0, 40 * 20, 0, 20 * 20};
    character.u.video.video.codecId = 2;
    object.InitObject(nullptr);
    object.character = &character;
    object.video = &state;
    state.bitmap.PIInit();
  }
  void TearDown() override { state.bitmap.PIFree(); }

  VideoCodec* Make() { return static_cast<VideoCodec*>(VideoCodec::CreateKopekDecompressor(stage.player, 2)); }

  FakeNativeVideo video;
  PaintedStage stage;
  SCharacter character = {};
  SObject object;
  VideoObjectState state;
  SBitmapCore& bitmap = state.bitmap;
};

TEST_F(VideoCodecTest, ATableWithoutItsOptionalEntriesAnswersTheDefaults) {
  video.withoutOptionalEntries = true;
  VideoCodec* codec = Make();
  ASSERT_NE(codec, nullptr);
  uint32_t flags = 77;
  EXPECT_EQ(codec->QueryVideoConfigFlags(0, &flags), 0);
  EXPECT_EQ(flags, 0u);
  uint32_t a = 0;
  uint32_t b = 0;
  EXPECT_EQ(codec->GetBufferLevels(&a, &b), 1);
  EXPECT_EQ(a, 0xFFFFFFFFu);
  EXPECT_EQ(b, 0xFFFFFFFFu);
  EXPECT_EQ(codec->GetVideoPosition(), 0);
  EXPECT_EQ(codec->DispatchCommand(VideoDecompressor::kCommandPause, 0), 0);
  EXPECT_EQ(video.log, (std::vector<std::string>{"create 2 with allocator"})) << "no entry 10 to 14 was called";
  codec->DecRef();
  EXPECT_EQ(video.destroyed, 1);
}

TEST_F(VideoCodecTest, TheRectangleIsSentOnceAndSaturatesInsteadOfWrapping) {
  VideoCodec* codec = Make();
  ASSERT_NE(codec, nullptr);
  struct Case {
    MATRIX matrix;
    const char* what;
    const char* sent;  // null: nothing sent
  };
  const Case cases[] = {
      // Twips to pixels (1/20), then 10 and 5 pixels across.
      {{3277, 0, 0, 3277, 10, 5}, "at (10, 5) pixels", "rect 10 50 5 25"},
      {{3277, 0, 0, 3277, 10, 5}, "the same rectangle again", nullptr},
      {{0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0, 0}, "a huge scale saturates", "rect 0 32767 0 32767"},
      {{-0x7FFFFFFF, 0, 0, -0x7FFFFFFF, 0, 0}, "a huge negative scale", "rect -32768 0 -32768 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video.log.clear();
    codec->SetVideoRectangle(&object, &c.matrix);
    EXPECT_EQ(video.Lines("rect"), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
  }
  codec->DecRef();
}

TEST_F(VideoCodecTest, AFirstFrameWithoutARectangleAnswers1WithoutTheHost) {
  VideoCodec* codec = Make();
  ASSERT_NE(codec, nullptr);
  video.log.clear();
  const uint8_t frame[] = {'K', 1, 2};
  EXPECT_EQ(codec->DecompressVideoEmbedded(&object, frame, sizeof frame, 0, 10, 0), 1);
  EXPECT_TRUE(video.log.empty());
  EXPECT_EQ(codec->noFrame, 1) << "nothing to show yet";
  codec->DecRef();
}

TEST_F(VideoCodecTest, BitmapsOfRefusedSizesStayAsTheyWere) {
  VideoCodec* codec = Make();
  ASSERT_NE(codec, nullptr);
  struct Case {
    uint32_t width;
    uint32_t height;
    bool taken;
  };
  const Case cases[] = {{16, 8, true},    {0, 8, false},      {16, 0, false},
                        {4097, 8, false}, {16, 70000, false}, {4096, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int16_t width = bitmap.width;
    EXPECT_EQ(codec->ReallocBitmap(&object, c.width, c.height, 1, 0), c.taken);
    if (c.taken) {
      EXPECT_EQ(bitmap.width, int16_t(c.width));
      EXPECT_EQ(bitmap.type, kBitmapVideo);
    } else {
      EXPECT_EQ(bitmap.width, width);
    }
  }
  codec->DecRef();
}

TEST_F(VideoCodecTest, TheLineCacheRefetchesKeyMinus1AndLongerLines) {
  VideoCodec* codec = Make();
  ASSERT_NE(codec, nullptr);
  struct Step {
    int32_t key;
    int32_t count;
    int answer;
  };
  const Step steps[] = {{-1, 4, 1},      {-1, 4, 1},      {0x10002, 8, 1}, {0x10002, 8, 0},
                        {0x10002, 4, 0}, {0x10002, 9, 1}, {0x10003, 9, 1}};
  for (const Step& s : steps) EXPECT_EQ(codec->BlitNewLine(s.key, s.count), s.answer) << s.key << " " << s.count;
  // A larger buffer forgets the line it held.
  ASSERT_NE(codec->BlitBuffer(64), nullptr);
  EXPECT_EQ(codec->BlitNewLine(0x10003, 9), 1);
  EXPECT_EQ(codec->BlitNewLine(0x10003, 9), 0);
  codec->DecRef();
}

TEST_F(VideoCodecTest, NoInstanceMeansNoNetStreamDecompressor) {
  video.makeNone = true;
  EXPECT_EQ(VideoCodec::CreateKopekDecompressor(stage.player, 2), nullptr);
  EXPECT_EQ(VideoCodec::CreateKopekDecompressor(stage.player, 0), nullptr) << "codec 0 asks no host";
  EXPECT_EQ(video.Lines("create").size(), 1u);
}

TEST_F(VideoCodecTest, TheReceiverOfTheSoundOutlivesItsObjectWhileOtherHostVideosPlay) {
  EmbeddedVideoState& state = stage.player->EmbeddedVideo();
  ScriptPlayer& movie = stage.player->RootMovie();
  struct Case {
    uint32_t flags;
    int32_t external;
    uint32_t keepAlive;
    bool receiver;
    const char* what;
    bool deleted;
    uint32_t flagsAfter;
    int32_t externalAfter;
  };
  const Case cases[] = {
      {0x2, 2, 0, true, "the receiver while another host video plays", false, 0x2, 2},
      {0x2, 2, 1, true, "the same with the keep-alive word set", true, 0x8000, 1},
      {0x2, 1, 0, true, "the receiver of the only host video", true, 0x8000, 0},
      {0x2, 2, 0, false, "not the receiver", true, 0x2, 1},
      {0x0, 2, 0, true, "video the engine shows: no bookkeeping", true, 0x0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video.destroyed = 0;
    VideoCodec* codec = Make();
    ASSERT_NE(codec, nullptr);
    codec->embedded = 1;
    codec->state = &state;
    codec->audioLink = &movie.embeddedAudio;
    state.configFlags = c.flags;
    state.externalCount = c.external;
    state.keepAlive = c.keepAlive;
    movie.embeddedAudio = EmbeddedAudioLink();
    if (c.receiver) movie.embeddedAudio.decompressor = codec;
    codec->DecRef();
    EXPECT_EQ(video.destroyed, c.deleted ? 1 : 0);
    EXPECT_EQ(state.configFlags, c.flagsAfter);
    EXPECT_EQ(state.externalCount, c.externalAfter);
    if (c.deleted) {
      EXPECT_EQ(movie.embeddedAudio.decompressor, nullptr) << "no link to a deleted decoder";
    } else {
      EXPECT_EQ(movie.embeddedAudio.decompressor, codec);
      EXPECT_EQ(codec->keptForAudio, 1);
      // The movie lets it go when it is torn down.
      movie.FreeAll();
      EXPECT_EQ(video.destroyed, 1);
    }
  }
  state = EmbeddedVideoState();
}

}  // namespace embeddedvideo
