// The stream feed inside the player: a movie pushed by the host reaches the root movie in
// the pieces its write buffer takes, whole movies of our writer and of ffmpeg load every
// frame, and broken input ends in the movie's error rather than a crash.
#include "core/ScriptPlayer.h"
#include "net/socket/ASyncManager.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The ffmpeg movies the player-core tests keep beside their sources.
// Found from this folder's absolute data path: __FILE__ may be relative to the build directory
// (a compiler cache rewrites it), which is not where the tests run.
Bytes CoreFixture(const std::string& name) {
  std::string data = VIREO_TEST_DATA_DIR;  // .../tests/engine/platform/data, which need not exist
  std::string engine = data.substr(0, data.rfind('/', data.rfind('/') - 1));
  std::ifstream in(engine + "/core/data/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames of 500-byte tags: several times the movie's write buffer.
Bytes WriterMovie(int frames, swf::Compression compression = swf::Compression::None) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000}, 0x0C00);
  for (int frame = 0; frame < frames; ++frame) {
    movie.Add(swf::RawTag(kTagDoAction, Bytes(500, uint8_t(frame)))).Add(swf::ShowFrame());
  }
  return movie.Write(compression);
}

class StreamFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
  }

  int32_t Feed(Bytes movie) {
    int32_t id = ZI_CreateInitialStream(handle, nullptr, 0);
    if (id <= 0) return id;
    return ZI_StreamPlayerBuffer(handle, id, movie.data(), int32_t(movie.size()));
  }

  FakeHost host;
  PlayerHost block{&host, size_t(2) << 20};
  PlatformPlayer* player = nullptr;
  PX_Object* handle = nullptr;
};

TEST_F(StreamFeedTest, MoviesArriveWholeAndStartThePlayer) {
  struct Case {
    const char* name;
    Bytes movie;
    int32_t frames;  // the header's frame count
    uint8_t version;
    // A stream sound the host offers no decoder for reports error 7.
    std::vector<int> errors = {};
  } cases[] = {
      {"writer, plain, many write buffers long", WriterMovie(60), 60, 8},
      {"writer, compressed", WriterMovie(60, swf::Compression::Zlib), 60, 8},
      {"writer, one frame", WriterMovie(1), 1, 8},
      // ffmpeg left this header's frame count at 0 (the file has three frames).
      {"ffmpeg, JPEG frames", CoreFixture("ffmpeg_mjpeg.swf"), 0, 4},
      {"ffmpeg, video and stream sound", CoreFixture("ffmpeg_flv1_mp3.swf"), 5, 6, {7}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.movie.size(), 100u);
    FakeHost fresh;
    PlayerHost freshBlock(&fresh, size_t(2) << 20);
    ASSERT_TRUE(freshBlock.InitGlobals());
    PlatformPlayer* made = freshBlock.CreatePlayer();
    ASSERT_NE(made, nullptr);
    int32_t id = ZI_CreateInitialStream(made->Handle(), nullptr, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(ZI_StreamPlayerBuffer(made->Handle(), id, c.movie.data(), int32_t(c.movie.size())), 0);
    EXPECT_EQ(fresh.errors(), c.errors);
    EXPECT_TRUE(made->Tick().MovieSet());
    EXPECT_TRUE(made->Tick().PlayerStarted());
    EXPECT_EQ(made->RootMovie().version, c.version);
    EXPECT_EQ(made->RootMovie().frameCount, c.frames);
    EXPECT_EQ(made->RootMovie().numFramesLoaded, ScriptPlayer::kAllFramesLoaded) << "every frame is there";
    EXPECT_EQ(made->RootMovie().streamHostId, 0) << "the load is complete";
    EXPECT_EQ(made->Events().FindStream(id), nullptr) << "a closed stream is gone";
  }
}

TEST_F(StreamFeedTest, TheFeedHandsTheMovieOverInPiecesOfItsWriteBuffer) {
  Bytes movie = WriterMovie(60);
  ASSERT_GT(movie.size(), size_t(3 * ScriptPlayer::kWriteBufferSize));
  // A movie fed through the stream is scanned as its pieces arrive: the frames come out
  // the same as when the whole movie is pushed at once.
  ASSERT_EQ(Feed(movie), 0);
  EXPECT_EQ(player->RootMovie().numFramesLoaded, ScriptPlayer::kAllFramesLoaded);
  EXPECT_EQ(player->RootMovie().frameCount, 60);
  EXPECT_EQ(player->RootMovie().tagLimit, int32_t(movie.size()));
}

TEST_F(StreamFeedTest, BrokenMoviesEndInTheirErrorsWithoutACrash) {
  Bytes garbage(300, 0x41);
  Bytes tiny = {'F', 'W', 'S'};
  Bytes cut = WriterMovie(20);
  cut.resize(cut.size() - 700);
  Bytes bentLength = WriterMovie(20);
  bentLength[4] = 0xFF;  // the header claims more than is there
  bentLength[5] = 0xFF;
  struct Case {
    const char* name;
    Bytes movie;
    std::vector<int> errors;
    bool halted;
  } cases[] = {
      {"cut short", cut, {ZI_ErrorCorruptData}, true},
      {"a header longer than the bytes", bentLength, {ZI_ErrorCorruptData}, true},
      {"not a movie", garbage, {}, false},
      {"three bytes", tiny, {}, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fresh;
    PlayerHost freshBlock(&fresh, size_t(2) << 20);
    ASSERT_TRUE(freshBlock.InitGlobals());
    PlatformPlayer* made = freshBlock.CreatePlayer();
    ASSERT_NE(made, nullptr);
    int32_t id = ZI_CreateInitialStream(made->Handle(), nullptr, 0);
    ZI_StreamPlayerBuffer(made->Handle(), id, c.movie.data(), int32_t(c.movie.size()));
    EXPECT_EQ(fresh.errors(), c.errors);
    EXPECT_EQ(made->Tick().Halted() != 0, c.halted);
  }
}

TEST_F(StreamFeedTest, ASecondMovieFedToTheRootLevelLeavesThePlayerWhole) {
  ASSERT_EQ(Feed(WriterMovie(10)), 0);
  EXPECT_EQ(Feed(WriterMovie(20)), 0);
  EXPECT_EQ(Feed(WriterMovie(5, swf::Compression::Zlib)), 0);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_FALSE(player->Tick().Halted());
}

TEST_F(StreamFeedTest, AStreamThatCannotBeMadeIsReportedToTheHost) {
  ASyncManager* manager = player->Globals()->asyncManager;
  player->Globals()->asyncManager = nullptr;
  EXPECT_EQ(ZI_CreateInitialStream(handle, nullptr, 0), -3);
  player->Globals()->asyncManager = manager;
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorURLStreamMemory});
}

TEST_F(StreamFeedTest, TheHttpStreamManagerIsKeptByTheStream) {
  int32_t id = ZI_CreateInitialStream(handle, nullptr, 0);
  int manager = 0;
  int context = 0;
  ZI_RegisterHttpStream(handle, id, &manager, &context);
  URLStream* stream = player->Events().FindStream(id);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->httpStreamManager, &manager);
  EXPECT_EQ(stream->httpStreamContext, &context);
}

TEST_F(StreamFeedTest, AFedMovieRunsUnderTheSandboxOfItsUrl) {
  struct Case {
    const char* url;
    const char* contextUrl;
    int32_t realm;
  };
  for (Case c : {Case{"http://site.example/fed.swf", "http://site.example/fed.swf", kSecurityRealmRemote},
                 Case{nullptr, "file:///playerbufferstream.swf", kSecurityRealmLocalWithFile}}) {
    SCOPED_TRACE(c.contextUrl);
    FakeHost fresh;
    PlayerHost freshBlock(&fresh, size_t(2) << 20);
    ASSERT_TRUE(freshBlock.InitGlobals());
    PlatformPlayer* made = freshBlock.CreatePlayer();
    ASSERT_NE(made, nullptr);
    Bytes movie = WriterMovie(2);
    int32_t id = ZI_CreateInitialStream(made->Handle(), c.url, 0);
    ASSERT_GT(id, 0);
    ASSERT_EQ(ZI_StreamPlayerBuffer(made->Handle(), id, movie.data(), int32_t(movie.size())), 0);
    SecurityContext* context = made->RootMovie().securityContext;
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->url.url.CStr(), c.contextUrl);
    EXPECT_EQ(context->version, 8);
    EXPECT_TRUE(context->IsExact());
    EXPECT_EQ(context->GetRealm(), c.realm);
  }
}

}  // namespace
