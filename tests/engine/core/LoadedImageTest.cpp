// Image files loaded into a level: the one-frame movie the engine wraps around an image (read
// back by an independent reader), the host's decode into that movie's bitmap, the engine's own
// JPEG mode, and images the host cannot decode or the engine cannot hold.
#include "ScriptMovieRig.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/LevelList.h"
#include "core/ScriptPlayer.h"
#include "core/stream/StreamImageManager.h"
#include "core/SwfDataParser.h"
#include "core/swf/SCharacter.h"
#include "net/security/SecurityContext.h"
#include "platform/PlatformGlobals.h"
#include "public/ZI_Image.h"
#include "support/TestAllocator.h"
#include "support/UrlStreamServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using scriptrig::Bytes;
using scriptrig::FramesMovie;
using scriptrig::Lines;

constexpr char kBase[] = "file:///loads/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

struct ImageMovie {
  Bytes bytes;
  uint32_t pixelOffset = 0;
  uint32_t capacityBefore = 0;
  uint32_t capacityAfter = 0;
};

// The movie as the loaded-image path writes it: the buffer sized first, then the movie.
ImageMovie WriteImage(int version, ZI_ImageInfo info, const Bytes* jpeg = nullptr) {
  TestAllocator allocator;
  ImageMovie out;
  {
    SwfDataParser writer(&allocator);
    const uint64_t pixels = uint64_t(info.width) * 4 * info.height;
    if (!jpeg) {
      EXPECT_TRUE(writer.CheckBufferSize(uint32_t(pixels + StreamImageManager::kImageMovieOverhead)));
    }
    out.capacityBefore = writer.Capacity();
    StreamImageManager::WriteImageMovie(&writer, version, info, jpeg ? jpeg->data() : nullptr,
                                        jpeg ? uint32_t(jpeg->size()) : 0, &out.pixelOffset);
    out.capacityAfter = writer.Capacity();
    out.bytes.assign(writer.Buffer(), writer.Buffer() + writer.Position());
  }
  EXPECT_EQ(allocator.live(), 0);
  return out;
}

// What python3-yaswfp reads in each movie (data/read_image_movie.py), in one run of it.
std::vector<std::string> ReadBack(const std::vector<Bytes>& movies) {
  std::string command = "/usr/bin/python3 " VIREO_TEST_DATA_DIR "/read_image_movie.py";
  std::vector<std::string> paths;
  for (size_t i = 0; i < movies.size(); ++i) {
    paths.push_back(testing::TempDir() + "image_movie_" + std::to_string(i) + ".swf");
    std::ofstream out(paths.back(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(movies[i].data()), std::streamsize(movies[i].size()));
    command += " " + paths.back();
  }
  const std::string text = RunCommand(command + " 2>&1");
  for (const std::string& path : paths) std::remove(path.c_str());
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("file ", 0) == 0) {
      out.emplace_back();
      continue;
    }
    if (out.empty()) out.emplace_back();  // the reader failed before its first file
    out.back() += line + "\n";
  }
  return out;
}

TEST(ImageMovieTest, AnIndependentReaderSeesTheFrameBitmapShapeAndPlacement) {
  struct Case {
    const char* name;
    int version;
    ZI_ImageInfo info;
    bool jpegMode;
    std::string expected;  // the reader's lines after the header's first four fields
  };
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  // Frame width and height in twips; 20.0 is 0x140000 in 16.16; a factor s places the shape
  // at s.0 (s << 16).
  const Case cases[] = {
      {"small, version 6",
       6,
       {7, 5, 0, 1},
       false,
       "3072 0 140 0 100\ntag 199\ntag 2\nshape 2 0 140 0 100 65:65535:1310720:1310720 65:1:1310720:1310720\n"
       "tag 26\nunread 020100020020\ntag 1\n"},
      {"3000 x 10: frame clipped at 2880, version 8 writes 7",
       8,
       {3000, 10, 1, 1},
       false,
       "3072 0 57600 0 200\ntag 199\ntag 2\nshape 2 0 57600 0 200 65:65535:1310720:1310720 65:1:1310720:1310720\n"
       "tag 26\nunread 020100020020\ntag 1\n"},
      {"scale 0 is 1",
       6,
       {3, 3, 0, 0},
       false,
       "3072 0 60 0 60\ntag 199\ntag 2\nshape 2 0 60 0 60 65:65535:1310720:1310720 65:1:1310720:1310720\n"
       "tag 26\nunread 020100020020\ntag 1\n"},
      {"scale 17 is 1",
       6,
       {3, 3, 0, 17},
       false,
       "3072 0 60 0 60\ntag 199\ntag 2\nshape 2 0 60 0 60 65:65535:1310720:1310720 65:1:1310720:1310720\n"
       "tag 26\nunread 020100020020\ntag 1\n"},
      {"scale 2",
       6,
       {3, 3, 0, 2},
       false,
       "3072 0 60 0 60\ntag 199\ntag 2\nshape 2 0 60 0 60 65:65535:1310720:1310720 65:1:1310720:1310720\n"
       "tag 26\nplace 1 2 1 131072 131072\ntag 1\n"},
      {"scale 16",
       7,
       {3, 3, 0, 16},
       false,
       "3072 0 60 0 60\ntag 199\ntag 2\nshape 2 0 60 0 60 65:65535:1310720:1310720 65:1:1310720:1310720\n"
       "tag 26\nplace 1 2 1 1048576 1048576\ntag 1\n"},
      {"JPEG mode keeps scale 1",
       6,
       {9, 4, 0, 4},
       true,
       "3072 0 180 0 80\ntag 21\nunread 0100ffd8ffd9ffd8ffd9\ntag 2\nshape 2 0 180 0 80 65:65535:1310720:1310720 "
       "65:1:1310720:1310720\n"
       "tag 26\nunread 020100020020\ntag 1\n"},
  };
  std::vector<ImageMovie> movies;
  std::vector<Bytes> files;
  for (const Case& c : cases) {
    movies.push_back(WriteImage(c.version, c.info, c.jpegMode ? &jpeg : nullptr));
    files.push_back(movies.back().bytes);
  }
  const std::vector<std::string> read = ReadBack(files);
  ASSERT_EQ(read.size(), files.size()) << (read.empty() ? "" : read[0]);
  for (size_t i = 0; i < files.size(); ++i) {
    const Case& c = cases[i];
    const ImageMovie& movie = movies[i];
    SCOPED_TRACE(c.name);
    const std::string header =
        "header FWS " + std::to_string(c.version < 7 ? 6 : 7) + " " + std::to_string(movie.bytes.size()) + " 1 ";
    EXPECT_EQ(read[i], header + c.expected);
    if (c.jpegMode) continue;
    // The raw bitmap carries the whole image; its pixels start on a 4-byte boundary, and the
    // buffer sized for the pixels plus the fixed part never grew.
    ASSERT_NE(movie.pixelOffset, 0u);
    EXPECT_EQ(movie.pixelOffset % 4, 0u);
    EXPECT_EQ(movie.capacityAfter, movie.capacityBefore);
    EXPECT_LE(movie.bytes.size(), size_t(c.info.width) * 4 * c.info.height + StreamImageManager::kImageMovieOverhead);
  }
}

TEST(ImageMovieTest, TheBitmapFieldsAndPaddingPutThePixelsOnAWordBoundary) {
  // Widths whose RECTs take different numbers of bytes move the padding count through 0..3.
  std::vector<int> paddings;
  for (uint16_t width : {1, 2, 50, 200, 800, 1700, 2880, 3000}) {
    SCOPED_TRACE(width);
    ImageMovie movie = WriteImage(6, {width, 3, 1, 1});
    ASSERT_NE(movie.pixelOffset, 0u);
    EXPECT_EQ(movie.pixelOffset % 4, 0u);
    // Find the raw bitmap tag after the 12-byte header part: code 199 long form.
    size_t at = 8;
    const uint8_t nbits = movie.bytes[8] >> 3;
    at += (5 + 4 * nbits + 7) / 8 + 4;
    ASSERT_EQ(movie.bytes[at] | movie.bytes[at + 1] << 8, 199 << 6 | 0x3F);
    const uint8_t* body = movie.bytes.data() + at + 6;
    EXPECT_EQ(body[0] | body[1] << 8, 1);
    EXPECT_EQ(body[2], 1);
    EXPECT_EQ(body[3] | body[4] << 8, width);
    EXPECT_EQ(body[5] | body[6] << 8, 3);
    EXPECT_EQ(body[7], 1);
    const uint8_t padding = body[8];
    EXPECT_LE(padding, 3);
    EXPECT_EQ(size_t(body + 9 + padding - movie.bytes.data()), movie.pixelOffset);
    paddings.push_back(padding);
  }
  std::sort(paddings.begin(), paddings.end());
  EXPECT_GT(std::unique(paddings.begin(), paddings.end()) - paddings.begin(), 1);
}

// A loaded image served by the fake host's URL streams and decoded by a host that the test
// drives: it records each image it is handed and answers as told; the test then asks for
// the buffer, writes pixels and reports the end, as a decoder would on a later service pass.
class LoadedImageTest : public scriptrig::ScriptMovieTest {
 protected:
  struct Asked {
    uint32_t id;
    std::string data;
  };

  void SetUp() override {
    ScriptMovieTest::SetUp();
    host.getImageInfo = [this](PX_Object*, uint32_t id, const ZI_ImageData* image) -> int16_t {
      asked.push_back({id, image && image->data ? std::string(reinterpret_cast<const char*>(image->data), image->length)
                                                : std::string()});
      return hostAnswer;
    };
  }

  void Restart() {
    block.DestroyPlayer();
    host.debugTexts.clear();
    host.ClearErrors();
    server.Reset();
    asked.clear();
    hostAnswer = 1;
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
  }

  void ServeAll(int bound = 400) {
    for (int i = 0; i < bound && server.Step(player); ++i) Tick(1);
    Tick(2);
  }

  // A root movie that loads the file into a level (1 unless given), with the creation flags.
  void Load(const std::string& bytes, uint32_t flags = 0, const char* name = "image.bin", int level = 1) {
    static_cast<PlatformGlobals*>(player->Globals())->SetCreationFlags(flags);
    server.Put(std::string(kBase) + name, bytes);
    movie_ = FramesMovie(
        7, {std::string("push \"") + name + "\", \"_level" + std::to_string(level) + "\"\ngetUrl2\nstop\n"});
    ASSERT_EQ(ZI_SetSWFDataBuffer(handle, "file:///loads/movie.swf", movie_.data(), uint32_t(movie_.size()), 0, 0, 3),
              1u);
    Tick(1);
    ServeAll();
  }

  // The host's decode: the buffer for info, the pixels (row by row) and the status. False when
  // the engine gave no buffer (the host then reports a failure).
  bool Decode(uint32_t id, ZI_ImageInfo info, const std::vector<uint32_t>& pixels) {
    ZI_ImageBuffer* buffer = ZI_GetDecodeImageBuffer(handle, id, &info);
    if (buffer) {
      EXPECT_EQ(buffer->rowBytes, int32_t(info.width) * 4);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->pixels) % 4, 0u);
      for (uint32_t y = 0; y < info.height; ++y) {
        std::memcpy(buffer->pixels + size_t(y) * size_t(buffer->rowBytes), pixels.data() + size_t(y) * info.width,
                    size_t(info.width) * 4);
      }
    }
    ZI_NotifyImageDecodeStatus(handle, id, buffer ? 0 : 1);
    Tick(3);
    return buffer != nullptr;
  }

  // The pixels of level 1's bitmap (character 1), empty when there is none.
  std::vector<uint32_t> LevelPixels(int* width, int* height) {
    std::vector<uint32_t> out;
    ScriptPlayer* level = player->Levels().Find(1);
    SCharacter* bitmap = level ? level->FindCharacter(1) : nullptr;
    if (!bitmap || !level->BuildBits(bitmap)) return out;
    const SBitmapCore& core = bitmap->u.bitmap.core;
    const uint8_t* bits = core.bits ? core.bits : core.readBits;
    *width = core.width;
    *height = core.height;
    for (int y = 0; y < core.height; ++y) {
      for (int x = 0; x < core.width; ++x) {
        uint32_t p;
        std::memcpy(&p, bits + size_t(y) * size_t(core.rowBytes) + 4 * size_t(x), 4);
        out.push_back(p);
      }
    }
    return out;
  }

  UrlStreamServer server{&host};
  std::vector<Asked> asked;
  int16_t hostAnswer = 1;
  Bytes movie_;
};

TEST_F(LoadedImageTest, TheHostsPixelsBecomeTheLevelsBitmapAsTheHostWroteThem) {
  const std::string png = "\x89PNG\r\n\x1A\nnot really decoded by anyone here";
  Load(png);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].data, png);
  // Premultiplied words as the buffer's contract has them, some translucent.
  const std::vector<uint32_t> pixels = {0xFF102030, 0x80402010, 0x00000000, 0x40404040, 0xFFFFFFFF, 0x7F7F0000};
  ASSERT_TRUE(Decode(asked[0].id, {3, 2, 1, 1}, pixels));
  int w = 0, h = 0;
  EXPECT_EQ(LevelPixels(&w, &h), pixels);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  ScriptPlayer* level = player->Levels().Find(1);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->frameRect.xmax - level->frameRect.xmin, 60);
  EXPECT_EQ(level->frameRect.ymax - level->frameRect.ymin, 40);
  EXPECT_TRUE(host.errors().empty());
  // The level takes the sandbox of the image's URL, as media only.
  ASSERT_NE(level->securityContext, nullptr);
  EXPECT_TRUE(level->securityContext->IsMediaOnly());
  // The stream closed once the image was settled, and the request went with it.
  EXPECT_EQ(level->pendingImageRequest, nullptr);
  EXPECT_FALSE(server.Step(player));
}

TEST_F(LoadedImageTest, ProxiedDataAlwaysGoesToTheHostAndBaselineJpegToTheEngineWhenAsked) {
  struct Case {
    const char* name;
    std::string data;
    uint32_t flags;
    bool toHost;
  };
  const std::string jpeg = ReadFile(VIREO_TEST_DATA_DIR "/ramp.jpg");
  const std::string progressive = ReadFile(VIREO_TEST_DATA_DIR "/ramp_progressive.jpg");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(progressive.empty());
  const Case cases[] = {
      {"proxy mark with the engine-decodes flag", "_IMAGEPROXY_" + jpeg, ZI_CreateEngineDecodesJpeg, true},
      {"baseline JPEG, engine decodes", jpeg, ZI_CreateEngineDecodesJpeg, false},
      {"baseline JPEG without the flag", jpeg, 0, true},
      {"progressive JPEG, engine flag", progressive, ZI_CreateEngineDecodesJpeg, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Load(c.data, c.flags);
    EXPECT_EQ(asked.size(), c.toHost ? 1u : 0u);
    if (c.toHost) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].data, c.data);
      continue;
    }
    EXPECT_TRUE(host.errors().empty());
  }
}

TEST_F(LoadedImageTest, ABaselineJpegInJpegModeShowsTheReferenceDecodersPixels) {
  const std::string jpeg = ReadFile(VIREO_TEST_DATA_DIR "/ramp.jpg");
  const std::string ppm = ReadFile(VIREO_TEST_DATA_DIR "/ramp_djpeg.ppm");
  const std::string ppmHeader = "P6\n40 24\n255\n";
  ASSERT_EQ(ppm.compare(0, ppmHeader.size(), ppmHeader), 0);
  Load(jpeg, ZI_CreateEngineDecodesJpeg);
  EXPECT_TRUE(asked.empty());
  int w = 0, h = 0;
  const std::vector<uint32_t> pixels = LevelPixels(&w, &h);
  ASSERT_EQ(w, 40);
  ASSERT_EQ(h, 24);
  ASSERT_EQ(pixels.size(), 40u * 24u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* rgb = reinterpret_cast<const uint8_t*>(ppm.data()) + ppmHeader.size() + 3 * i;
    const uint32_t expected = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    ASSERT_EQ(pixels[i], expected) << i;
  }
  ScriptPlayer* level = player->Levels().Find(1);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->frameRect.xmax - level->frameRect.xmin, 800);
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(LoadedImageTest, ImagesThatCannotBeDecodedOrHeldEndWithTheirErrorAndThePlayerGoesOn) {
  struct Case {
    const char* name;
    int16_t answer;           // the host's answer to the image
    ZI_ImageInfo info;        // what the host then reports; it writes nothing and fails
    std::vector<int> errors;  // to the host
    int level = 1;
  };
  const Case cases[] = {
      {"host refuses the data", 0, {0, 0, 0, 0}, {ZI_ErrorImageDecode}},
      {"65535 x 65535 does not fit 31 bits", 1, {65535, 65535, 1, 1}, {ZI_ErrorImageDecode}},
      {"0 x 10", 1, {0, 10, 0, 1}, {ZI_ErrorImageDecode}},
      {"decoder fails half way", 1, {4, 4, 0, 1}, {ZI_ErrorImageDecode}},
      {"the root movie's image refused", 0, {0, 0, 0, 0}, {ZI_ErrorImageDecode, ZI_ErrorMovieStream}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    hostAnswer = c.answer;
    Load("\x89PNG\r\n\x1A\n....", 0, "image.bin", c.level);
    ASSERT_EQ(asked.size(), 1u);
    if (c.answer > 0) {
      ZI_ImageBuffer* buffer = ZI_GetDecodeImageBuffer(handle, asked[0].id, &c.info);
      if (c.info.width == 0 || c.info.height == 0 || c.info.width == 65535) {
        EXPECT_EQ(buffer, nullptr);
      }
      ZI_NotifyImageDecodeStatus(handle, asked[0].id, 1);
      Tick(3);
    }
    EXPECT_EQ(host.errors(), c.errors);
    int w = 0, h = 0;
    EXPECT_TRUE(LevelPixels(&w, &h).empty());
    // The stream ended; the player still runs unless its own movie failed.
    EXPECT_FALSE(server.Step(player));
    EXPECT_EQ(ZI_GetPlayerStatus(handle) == ZI_PlayerHalted, c.level == 0);
  }
}

TEST_F(LoadedImageTest, AReplacedOrUnloadedImageIsCancelledAtTheHost) {
  // The root loads one image, counts 30 rounds of two frames and loads another into the same
  // level.
  server.Put(std::string(kBase) + "first.bin", "\x89PNG\r\n\x1A\n....");
  server.Put(std::string(kBase) + "second.bin", "\x89PNG\r\n\x1A\n,,,,");
  const std::string waitThenReplace =
      "push \"n\", \"n\"\ngetVariable\nincrement\nsetVariable\npush 30, \"n\"\ngetVariable\nless2\n"
      "if ready\ngotoFrame 1\nplay\njump end\n"
      "ready:\npush \"second.bin\", \"_level1\"\ngetUrl2\nstop\nend:\n";
  movie_ =
      FramesMovie(7, {"push \"n\", 0\nsetVariable\npush \"first.bin\", \"_level1\"\ngetUrl2\n", "", waitThenReplace});
  ASSERT_EQ(ZI_SetSWFDataBuffer(handle, "file:///loads/movie.swf", movie_.data(), uint32_t(movie_.size()), 0, 0, 3),
            1u);
  Tick(1);
  ServeAll();
  ASSERT_EQ(asked.size(), 1u);
  const uint32_t first = asked[0].id;
  EXPECT_EQ(host.CallCount(SI_Group_Image, 1), 0);
  Tick(70);
  ServeAll();
  // The first request was cancelled at the host before its data went; the second is asked.
  EXPECT_EQ(host.CallCount(SI_Group_Image, 1), 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].data, "\x89PNG\r\n\x1A\n,,,,");
  // The host's late answers for the cancelled request find nothing.
  ZI_ImageInfo info{2, 2, 0, 1};
  EXPECT_EQ(ZI_GetDecodeImageBuffer(handle, first, &info), nullptr);
  ZI_NotifyImageDecodeStatus(handle, first, 0);
  Tick(2);
  EXPECT_TRUE(host.errors().empty());
  // The second is decoded as usual.
  const std::vector<uint32_t> pixels = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C};
  ASSERT_TRUE(Decode(asked[1].id, info, pixels));
  int w = 0, h = 0;
  EXPECT_EQ(LevelPixels(&w, &h), pixels);
  // A player destroyed while the host decodes cancels that request too.
  server.Put(std::string(kBase) + "third.bin", "\x89PNG\r\n\x1A\n;;;;");
  Restart();
  Load("\x89PNG\r\n\x1A\n;;;;", 0, "third.bin");
  ASSERT_EQ(asked.size(), 1u);
  host.ClearCalls();
  block.DestroyPlayer();
  EXPECT_EQ(host.CallCount(SI_Group_Image, 1), 1);
  player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  handle = player->Handle();
}

}  // namespace
