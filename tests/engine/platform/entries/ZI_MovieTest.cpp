// The movie entries as a host uses them: checking a buffer, loading writer-made and
// ffmpeg-made movies from a buffer, ticking them and reading back what the player shows;
// the placeholder for a movie too new to play and the refusal of a cut one.
#include "MovieHost.h"

#include "core/ScriptPlayer.h"
#include "platform/PlatformGlobals.h"
#include "support/FakeHostMemory.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct MovieCase {
  const char* name;
  Bytes bytes;
  int16_t width;
  int16_t height;
  uint16_t version;
  uint16_t frames;
  uint32_t intervalMs;
  // What the stage shows: every pixel this colour (the writer's background), or, when 0, a
  // picture of at least this many colours (the ffmpeg test image; its video frames are not
  // decoded, so the other ffmpeg movie shows only its stage).
  uint32_t onlyColour;
  size_t minColours;
  // Errors the host hears: a stream sound the host offers no decoder for reports error 7.
  std::vector<int> errors = {};
};

std::vector<MovieCase> Movies() {
  Bytes writer = WriterMovie();
  Bytes mjpeg = ReadMovie("ffmpeg_mjpeg.swf");
  Bytes flv = ReadMovie("ffmpeg_flv1_mp3.swf");
  const uint32_t kWriterBackground = 0xFF0A141Eu;  // 10, 20, 30 as the engine stores it
  return {{"writer", writer, 550, 400, 8, 30, 41, kWriterBackground, 1},
          {"writer_compressed", CompressedMovie(writer), 550, 400, 8, 30, 41, kWriterBackground, 1},
          // ffmpeg leaves the frame count of this one at 0.
          {"ffmpeg_mjpeg", mjpeg, 32, 24, 4, 0, 200, 0, 100},
          {"ffmpeg_mjpeg_compressed", CompressedMovie(mjpeg), 32, 24, 4, 0, 200, 0, 100},
          {"ffmpeg_flv1_mp3", flv, 32, 24, 6, 5, 100, 0, 1, {7}}};
}

std::vector<uint8_t> Scratch(size_t size) { return std::vector<uint8_t>(size, 0xAA); }

TEST(ZI_MovieStatics, VersionFormatAndBufferChecks) {
  EXPECT_STREQ(ZI_GetVersion(), "9,10,122,0");
  EXPECT_EQ(ZI_GetDisplayFormat(), 8);
  EXPECT_EQ(ZI_ConfigureHardwareRendering(), 0);
  EXPECT_EQ(ZI_SetURLStreamDataBuffer(), 1);

  Bytes movie = WriterMovie();
  auto scratch = Scratch(ZI_SWF_SCRATCH_SIZE);
  auto small = Scratch(ZI_SWF_SCRATCH_SIZE - 1);
  uint32_t length = uint32_t(movie.size());
  EXPECT_EQ(ZI_CheckSWFDataBufferValidity(movie.data(), length, small.data(), uint32_t(small.size())), -1);
  EXPECT_EQ(ZI_CheckSWFDataBufferValidity(movie.data(), length, nullptr, ZI_SWF_SCRATCH_SIZE), -1);
  EXPECT_EQ(ZI_CheckSWFDataBufferValidity(nullptr, length, scratch.data(), ZI_SWF_SCRATCH_SIZE), 0);
  EXPECT_EQ(ZI_CheckSWFDataBufferValidity(movie.data(), length, scratch.data(), ZI_SWF_SCRATCH_SIZE), 1);
  EXPECT_EQ(ZI_CheckSWFDataBufferValidity(movie.data(), length - 1, scratch.data(), ZI_SWF_SCRATCH_SIZE), 0);
}

TEST(ZI_MovieStatics, SwfInfoReadsPlainAndCompressedHeaders) {
  auto scratch = Scratch(ZI_SWF_SCRATCH_SIZE);
  for (const MovieCase& movie : Movies()) {
    SCOPED_TRACE(movie.name);
    ZI_SWFInfo info{};
    ASSERT_EQ(
        ZI_GetSwfInfo(movie.bytes.data(), uint32_t(movie.bytes.size()), scratch.data(), ZI_SWF_SCRATCH_SIZE, &info), 1);
    EXPECT_EQ(info.version, movie.version);
    EXPECT_EQ(info.frameCount, movie.frames);
    EXPECT_EQ(info.xmin, 0);
    EXPECT_EQ(info.xmax, movie.width * 20);
    EXPECT_EQ(info.ymin, 0);
    EXPECT_EQ(info.ymax, movie.height * 20);
  }
}

TEST(ZI_MovieStatics, SwfInfoRefusals) {
  Bytes movie = WriterMovie();
  auto scratch = Scratch(ZI_SWF_SCRATCH_SIZE);
  ZI_SWFInfo info{};
  auto info_of = [&](const Bytes& bytes, size_t scratchSize) {
    return ZI_GetSwfInfo(bytes.data(), uint32_t(bytes.size()), scratch.data(), uint32_t(scratchSize), &info);
  };
  EXPECT_EQ(info_of(movie, ZI_SWF_SCRATCH_SIZE - 1), 0) << "scratch one byte short";
  for (uint8_t version : {0, 11}) {
    Bytes other = movie;
    other[3] = version;
    EXPECT_EQ(info_of(other, ZI_SWF_SCRATCH_SIZE), 0) << "version " << int(version);
  }
  Bytes shortLength = movie;
  shortLength[4] = 20;
  shortLength[5] = shortLength[6] = shortLength[7] = 0;
  EXPECT_EQ(info_of(shortLength, ZI_SWF_SCRATCH_SIZE), 0);
  EXPECT_EQ(info_of(Bytes(movie.begin(), movie.begin() + 7), ZI_SWF_SCRATCH_SIZE), 0);
  Bytes notSwf = movie;
  notSwf[0] = 'G';
  EXPECT_EQ(info_of(notSwf, ZI_SWF_SCRATCH_SIZE), 0);
  // A header whose rectangle runs past the bytes given.
  EXPECT_EQ(info_of(Bytes(movie.begin(), movie.begin() + 10), ZI_SWF_SCRATCH_SIZE), 0);
  // Compressed bytes that do not inflate.
  Bytes garbage = CompressedMovie(movie);
  for (size_t i = 8; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37);
  EXPECT_EQ(info_of(garbage, ZI_SWF_SCRATCH_SIZE), 0);
}

TEST(ZI_MovieLoad, LoadsTicksAndReadsBackEachMovie) {
  for (const MovieCase& movie : Movies()) {
    SCOPED_TRACE(movie.name);
    MovieHost host;
    ASSERT_NE(host.player, nullptr);
    // The player's clock is the host's, which each tick moves on by a frame interval: what the
    // ticks show does not depend on how fast the machine runs them.
    host.UseHostClock(10000);
    constexpr uint32_t kFill = 0xFF102030u;
    ASSERT_EQ(host.InstallPixels(movie.width, movie.height, kFill), 1);
    ASSERT_EQ(host.Load(movie.bytes), 1u);
    EXPECT_EQ(host.Load(movie.bytes), 0u) << "a second movie is refused";

    int16_t width = 0;
    int16_t height = 0;
    ZI_GetSWFDimensions(host.player, &width, &height);
    EXPECT_EQ(width, movie.width);
    EXPECT_EQ(height, movie.height);
    ZI_GetSWFDimensions(host.player, nullptr, nullptr);
    EXPECT_EQ(ZI_NumberOfFrames(host.player), movie.frames);

    // The first tick draws the whole stage and reports it as one rectangle, until the host
    // takes it.
    host.Tick(1, movie.intervalMs);
    const ZI_Rect stage{0, movie.width, 0, movie.height};
    auto expectStage = [&](const ZI_Rect& r, const char* what) {
      EXPECT_EQ(r.left, stage.left) << what;
      EXPECT_EQ(r.right, stage.right) << what;
      EXPECT_EQ(r.top, stage.top) << what;
      EXPECT_EQ(r.bottom, stage.bottom) << what;
    };
    ZI_Rect dirty{};
    ASSERT_EQ(ZI_GetDirtyRect(host.player, &dirty), 1);
    expectStage(dirty, "dirty rectangle");
    ASSERT_EQ(ZI_GetNumberOfSubDirtyRects(host.player), 1);
    ZI_Rect sub{};
    ASSERT_EQ(ZI_GetSubDirtyRect(host.player, 0, &sub), 1);
    expectStage(sub, "its one part");
    EXPECT_EQ(ZI_GetSubDirtyRect(host.player, 1, &sub), 0);

    // One tick a frame interval: the root steps through its frames to its last (a header that
    // claims no frames, the ffmpeg mjpeg movie's, stays on its first). A movie with a stream
    // sound may hold a frame for a tick while its sound starts.
    const int lastFrame = movie.frames > 0 ? int(movie.frames) : 1;
    for (int tick = 0; tick < 2 * lastFrame && ZI_FrameNumber(host.player) < lastFrame; ++tick) {
      host.Tick(1, movie.intervalMs);
    }
    EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
    EXPECT_EQ(host.host.errors(), movie.errors);
    EXPECT_EQ(ZI_FrameNumber(host.player), lastFrame);
    // The dirty rectangle is what the last tick drew: nothing when the frame changed nothing
    // on the stage (the host then flushes nothing), else the stage.
    if (movie.onlyColour != 0 && lastFrame > 1) {
      EXPECT_EQ(ZI_GetDirtyRect(host.player, &dirty), 0);
      EXPECT_EQ(dirty.right, 0);
      EXPECT_EQ(dirty.bottom, 0);
    } else {
      ASSERT_EQ(ZI_GetDirtyRect(host.player, &dirty), 1);
      expectStage(dirty, "dirty rectangle after the last frame");
    }

    // Every pixel of the stage was painted, opaque, with what the movie shows.
    std::set<uint32_t> colours;
    size_t unpainted = 0;
    size_t translucent = 0;
    for (uint32_t pixel : host.pixels) {
      colours.insert(pixel);
      unpainted += pixel == kFill;
      translucent += (pixel >> 24) != 0xFF;
    }
    EXPECT_EQ(unpainted, 0u);
    EXPECT_EQ(translucent, 0u);
    if (movie.onlyColour != 0) {
      EXPECT_EQ(colours, std::set<uint32_t>{movie.onlyColour});
    } else {
      EXPECT_GE(colours.size(), movie.minColours);
    }

    Bytes png = EncodePng(host.pixels.data(), movie.width, movie.height, movie.width * 4);
    std::string path = testing::TempDir() + "entries_" + movie.name + ".png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    std::ifstream written(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(size_t(written.tellg()), png.size());
    std::remove(path.c_str());
  }
}

TEST(ZI_MovieLoad, ANewerMovieReportsTenAndPlaysThePlaceholder) {
  MovieHost host;
  Bytes newer = WriterMovie();
  newer[3] = 11;
  ASSERT_EQ(host.Load(newer), 1u);
  EXPECT_EQ(host.host.errors(), std::vector<int>{ZI_ErrorSWFVersion});

  auto scratch = Scratch(ZI_SWF_SCRATCH_SIZE);
  ZI_SWFInfo placeholder{};
  ASSERT_EQ(ZI_GetSwfInfo(kPlaceholderMovie, uint32_t(kPlaceholderMovieSize), scratch.data(), ZI_SWF_SCRATCH_SIZE,
                          &placeholder),
            1);
  EXPECT_EQ(placeholder.version, 7);
  int16_t width = 0;
  int16_t height = 0;
  ZI_GetSWFDimensions(host.player, &width, &height);
  EXPECT_EQ(width, (placeholder.xmax - placeholder.xmin) / 20);
  EXPECT_EQ(height, (placeholder.ymax - placeholder.ymin) / 20);
  EXPECT_NE(width, 550);
  host.Tick(3, 100);
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
}

// A stage wider or taller than 16 bits hold reads back as the widest there is, never wrapped
// into a small or empty one (65,546 pixels would wrap to 10).
TEST(ZI_MovieLoad, StagesBeyondSixteenBitsReadBackAsTheWidest) {
  MovieHost host;
  Bytes movie = swf::SwfMovie(8, {0, 0, 65546 * 20, 16384 * 20}).Add(swf::ShowFrame()).Write();
  ASSERT_EQ(host.Load(movie), 1u);
  int16_t width = 0;
  int16_t height = 0;
  ZI_GetSWFDimensions(host.player, &width, &height);
  EXPECT_EQ(width, INT16_MAX);
  EXPECT_EQ(height, 16384);
}

TEST(ZI_MovieLoad, CutOrBrokenBuffersAreRefusedWithAnError) {
  Bytes plain = WriterMovie();
  Bytes compressed = CompressedMovie(plain);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"plain cut by ten bytes", Bytes(plain.begin(), plain.end() - 10)},
      {"plain header only", Bytes(plain.begin(), plain.begin() + 8)},
      {"three bytes", Bytes(plain.begin(), plain.begin() + 3)},
      {"compressed cut in half", Bytes(compressed.begin(), compressed.begin() + long(compressed.size() / 2))},
      {"compressed header only", Bytes(compressed.begin(), compressed.begin() + 8)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MovieHost host;
    EXPECT_EQ(host.Load(test.bytes), 0u);
    EXPECT_EQ(host.host.errors(), std::vector<int>{ZI_ErrorCorruptData});
    EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerHalted);
    int16_t width = -1;
    int16_t height = -1;
    ZI_GetSWFDimensions(host.player, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    host.Tick(2, 100);
  }
}

TEST(ZI_MovieLoad, RefusedWithoutPlayerUrlOrData) {
  MovieHost host;
  Bytes movie = WriterMovie();
  EXPECT_EQ(ZI_SetSWFDataBuffer(nullptr, "a.swf", movie.data(), uint32_t(movie.size()), 0, 0, 0), 0u);
  EXPECT_EQ(ZI_SetSWFDataBuffer(host.player, nullptr, movie.data(), uint32_t(movie.size()), 0, 0, 0), 0u);
  EXPECT_EQ(ZI_SetSWFDataBuffer(host.player, "a.swf", nullptr, uint32_t(movie.size()), 0, 0, 0), 0u);
  EXPECT_EQ(host.Load(movie), 1u);
}

TEST(ZI_MovieLoad, CompleteLoadAtOnceStartsTheMovieInTheCall) {
  MovieHost host(ZI_CreateExtendedInterface | ZI_CreateCompleteLoadAtOnce);
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  EXPECT_EQ(ZI_GoToFrame(host.player, 29, 0), 1) << "the movie started without a tick";
}

TEST(ZI_MoviePlayback, GoToFrameChecksTheFrameCount) {
  MovieHost host;
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, 41);
  EXPECT_EQ(ZI_GoToFrame(host.player, 30, 0), 0);
  EXPECT_EQ(host.host.errors(), std::vector<int>{ZI_ErrorNoSuchFrame});
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning) << "a missing frame does not halt";
  EXPECT_EQ(ZI_GoToFrame(host.player, 29, 0), 1);
  host.Tick(1, 0);
  EXPECT_EQ(ZI_FrameNumber(host.player), 30);
}

TEST(ZI_MoviePlayback, GoToFramePlaysOnFromTheFrameOnlyWhenAsked) {
  for (uint16_t play : {0, 1}) {
    SCOPED_TRACE(play);
    MovieHost host;
    // The player's frames follow the host's clock, not the wall's.
    PlatformGlobals::FromHandle(host.player)->SetClockForTesting(FakeHostTime);
    ASSERT_EQ(host.Load(WriterMovie()), 1u);
    host.Tick(4, 42);
    ASSERT_EQ(ZI_FrameNumber(host.player), 4);
    ASSERT_EQ(ZI_GoToFrame(host.player, 1, play), 1);
    host.Tick(1, 0);  // the seek waits for this tick
    EXPECT_EQ(ZI_FrameNumber(host.player), 2);
    host.Tick(3, 42);
    EXPECT_EQ(ZI_FrameNumber(host.player), play ? 5 : 2);
  }
}

TEST(ZI_MoviePlayback, QualityIsClamped) {
  MovieHost host;
  struct {
    int32_t set;
    int32_t got;
  } cases[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}};
  for (const auto& test : cases) {
    ZI_SetQuality(host.player, test.set);
    EXPECT_EQ(ZI_GetQuality(host.player), test.got) << test.set;
  }
  EXPECT_EQ(ZI_GetQuality(nullptr), 0);
}

TEST(ZI_MoviePlayback, PauseResumeStopAndIsPlaying) {
  MovieHost host;
  EXPECT_EQ(ZI_IsPlaying(nullptr), 0);
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, 41);
  EXPECT_EQ(ZI_IsPlaying(host.player), 1);
  ZI_Pause(host.player);
  EXPECT_EQ(ZI_IsPlaying(host.player), 0) << "paused";
  ZI_Resume(host.player);
  EXPECT_EQ(ZI_IsPlaying(host.player), 1) << "resuming resets the memory to playing";
  ZI_Stop(host.player);
  host.Tick(1, 41);
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
  EXPECT_EQ(ZI_SetMaxVideoFramesToProcess(host.player, 0), 0);
  EXPECT_EQ(ZI_SetMaxVideoFramesToProcess(host.player, 4), 1);
}

TEST(ZI_MoviePlayback, EntriesAreInTheFunctionTable) {
  MovieHost host(ZI_CreateExtendedInterface);
  const ZI_Fncs* table = *reinterpret_cast<ZI_Fncs**>(host.player);
  ASSERT_NE(table, nullptr);
  ZI_GenericFunc* player = table->groups[ZI_Group_Player];
  EXPECT_EQ(player[6], reinterpret_cast<ZI_GenericFunc>(&ZI_SetSWFDataBuffer));
  EXPECT_EQ(player[9], reinterpret_cast<ZI_GenericFunc>(&ZI_SetFrameBuffer));
  EXPECT_EQ(player[38], reinterpret_cast<ZI_GenericFunc>(&ZI_ConvertToViewportSpace));
  EXPECT_EQ(player[14], nullptr);
  EXPECT_EQ(table->groups[ZI_Group_Update][4], reinterpret_cast<ZI_GenericFunc>(&ZI_SetOffsetFrameBuffer));
  EXPECT_EQ(table->groups[ZI_Group_Timeline][2], reinterpret_cast<ZI_GenericFunc>(&ZI_GoToFrame));
  EXPECT_EQ(table->groups[ZI_Group_SwfInfo][0], reinterpret_cast<ZI_GenericFunc>(&ZI_GetSwfInfo));
}

}  // namespace

namespace {

TEST(ZI_MovieStatics, TimeStampsBecomeCalendarFields) {
  struct {
    ZI_LargeInteger time;
    std::vector<uint16_t> fields;  // day, month 0-11, year, weekday, h, m, s, ms
  } cases[] = {
      {0, {1, 0, 1970, 4, 0, 0, 0, 0}},
      {ZI_LargeInteger(1709214330) * 1000 + 250, {29, 1, 2024, 4, 13, 45, 30, 250}},
      {-1, {31, 11, 1969, 3, 23, 59, 59, 999}},
      {ZI_LargeInteger(951782400) * 1000, {29, 1, 2000, 2, 0, 0, 0, 0}},
      {ZI_LargeInteger(4102444800) * 1000, {1, 0, 2100, 5, 0, 0, 0, 0}},
  };
  for (const auto& test : cases) {
    uint16_t out[8] = {};
    ASSERT_EQ(ZI_TimeStampToDateTimeInfo(nullptr, &test.time, out), 1);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 8), test.fields) << test.time;
  }
  ZI_LargeInteger huge = INT64_MAX;
  uint16_t out[8];
  EXPECT_EQ(ZI_TimeStampToDateTimeInfo(nullptr, &huge, out), 1) << "clamped, no overflow";
  EXPECT_EQ(ZI_TimeStampToDateTimeInfo(nullptr, nullptr, out), 0);
}

TEST(ZI_MovieStatics, MetaDataOfAMovieWithout) {
  Bytes movie = WriterMovie();
  ZI_MetaDataInfo info{};
  EXPECT_EQ(ZI_GetMetaData(nullptr, 10, &info), 0);
  EXPECT_EQ(ZI_GetMetaData(movie.data(), uint32_t(movie.size()), &info), 0);
  EXPECT_EQ(info.metaData, nullptr);
}

TEST(ZI_MoviePlayback, FullScreenStatusIsQueuedOnceStarted) {
  MovieHost host;
  ZI_NotifyFullScreenStatus(host.player, 1);  // before a movie: the event is dropped
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, 41);
  ZI_NotifyFullScreenStatus(host.player, 1);
  host.Tick(1, 41);
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
  EXPECT_EQ(IsRenderingByHWVDec(host.player, nullptr), 0);
}

}  // namespace
