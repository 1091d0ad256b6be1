// JPEG bitmaps of movies played through the runner: decoded by the platform's image decoder they
// give exactly the pixels of the engine's own decoder and of djpeg. The JPEG data is made by cjpeg
// from the shared test picture at test time.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "RunnerPicture.h"
#include "RunnerProcess.h"
#include "support/CommandOutput.h"
#include "support/TestFiles.h"
#include "support/TestJpeg.h"
#include "swf/SwfWriter.h"

namespace runner_jpeg {

const int kWidth = 48;
const int kHeight = 32;

// The pixels of a binary PPM as djpeg writes it (maxval 255, one blank after the header).
std::vector<uint8_t> ReadPpmRgb(const std::vector<uint8_t>& ppm, uint32_t* width, uint32_t* height) {
  unsigned w = 0, h = 0, maxval = 0;
  int consumed = 0;
  std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
  if (sscanf(head.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255) return {};
  size_t start = size_t(consumed) + 1;
  if (ppm.size() < start + size_t(w) * h * 3) return {};
  *width = w;
  *height = h;
  return std::vector<uint8_t>(ppm.begin() + std::ptrdiff_t(start),
                              ppm.begin() + std::ptrdiff_t(start + size_t(w) * h * 3));
}

std::vector<uint8_t> TestPicturePpm() {
  std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t rgb[3];
      TestPicture(x, y, rgb);
      ppm.insert(ppm.end(), rgb, rgb + 3);
    }
  }
  return ppm;
}

enum class BitmapTag { kDefineBits, kJpeg2, kJpeg3 };

// A stage the size of the picture, filled by the bitmap at one stage pixel per image pixel.
// With a bitmap tag given whole (bitmapTag), that tag defines character 2 instead.
swf::SwfMovie BitmapMovie(BitmapTag kind, const std::vector<uint8_t>& jpeg, const swf::Tag* bitmapTag = nullptr) {
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20}, 0x0C00);
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 0, 255}));
  if (bitmapTag != nullptr) {
    movie.Add(*bitmapTag);
  } else if (kind == BitmapTag::kDefineBits) {
    std::vector<uint8_t> tables;
    std::vector<uint8_t> image;
    SplitJpegTables(jpeg, &tables, &image);
    movie.Add(swf::JPEGTables(tables)).Add(swf::DefineBits(2, image));
  } else if (kind == BitmapTag::kJpeg2) {
    movie.Add(swf::DefineBitsJPEG2(2, jpeg));
  } else {
    // Opaque, so that the colours stay those of the JPEG.
    movie.Add(swf::DefineBitsJPEG3(2, jpeg, std::vector<uint8_t>(size_t(kWidth) * kHeight, 0xFF)));
  }
  swf::Shape picture;
  picture.AddFill(swf::FillStyle::Bitmap(2, swf::Matrix::Scale(20 << 16, 20 << 16), swf::kFillNonSmoothedClippedBitmap))
      .Fill1(1)
      .Rectangle(0, 0, kWidth * 20, kHeight * 20);
  swf::Placement place;
  place.characterId = 1;
  movie.Add(swf::DefineShape(1, {0, 0, kWidth * 20, kHeight * 20}, picture))
      .Add(swf::PlaceObject2(place))
      .Add(swf::ShowFrame());
  return movie;
}

class RunnerJpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-jpeg-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
    runnerprocess::WriteBytes(directory + "/picture.ppm", TestPicturePpm());
    int code = -1;
    std::string output = RunCommandOutput(
        "cjpeg -quality 85 -outfile '" + directory + "/picture.jpg' '" + directory + "/picture.ppm'", &code);
    ASSERT_EQ(code, 0) << output;
    jpeg = ReadFileBytes(directory + "/picture.jpg");
    output =
        RunCommandOutput("djpeg -ppm -outfile '" + directory + "/djpeg.ppm' '" + directory + "/picture.jpg'", &code);
    ASSERT_EQ(code, 0) << output;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // The last picture of the movie played by the runner.
  std::vector<uint8_t> Play(BitmapTag kind, bool engineImages, const std::string& name) {
    std::string movie = directory + "/" + name + ".swf";
    runnerprocess::WriteBytes(movie, BitmapMovie(kind, jpeg).Write());
    std::string out = directory + "/" + name;
    return runnerpicture::LastPicture(std::string(VIREO_PLAY_PATH) + " --frames 2 --png last" +
                                          (engineImages ? " --engine-images" : "") + " --out '" + out + "' '" + movie +
                                          "'",
                                      out, kWidth, kHeight);
  }

  std::string directory;
  std::vector<uint8_t> jpeg;
};

TEST_F(RunnerJpegTest, EveryJpegTagShowsThePixelsOfTheEngineAndOfDjpeg) {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> reference = ReadPpmRgb(ReadFileBytes(directory + "/djpeg.ppm"), &width, &height);
  ASSERT_EQ(width, uint32_t(kWidth));
  ASSERT_EQ(height, uint32_t(kHeight));
  const struct {
    BitmapTag kind;
    const char* name;
  } cases[] = {{BitmapTag::kDefineBits, "definebits"}, {BitmapTag::kJpeg2, "jpeg2"}, {BitmapTag::kJpeg3, "jpeg3"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> byHost = Play(c.kind, false, std::string(c.name) + "-host");
    std::vector<uint8_t> byEngine = Play(c.kind, true, std::string(c.name) + "-engine");
    EXPECT_TRUE(byHost == byEngine) << c.name;
    EXPECT_TRUE(byHost == reference) << c.name;
  }
}

TEST_F(RunnerJpegTest, ABrokenJpegLeavesTheMovieTicking) {
  std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
  std::string movie = directory + "/broken.swf";
  runnerprocess::WriteBytes(movie, BitmapMovie(BitmapTag::kJpeg2, truncated).Write());
  int code = -1;
  std::string output = RunCommandOutput(
      std::string(VIREO_PLAY_PATH) + " --frames 4 --png none --out '" + directory + "/broken' '" + movie + "'", &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find(": 4 frames"), std::string::npos) << output;
}

// Bitmap data that cannot be shown: one warning on standard error names the tag, the character,
// where its data starts and why. Image data that does not decode leaves the movie playing with
// the bitmap drawing nothing; a lossless header that is not one is corrupt data and stops it.
TEST_F(RunnerJpegTest, EveryBrokenBitmapNamesItsTagAndReason) {
  auto u16 = [](std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  // A lossless body: character 2, format, size, then the given (zlib) bytes.
  auto lossless = [&](uint8_t format, uint16_t width, uint16_t height, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body;
    u16(body, 2);
    body.push_back(format);
    u16(body, width);
    u16(body, height);
    body.insert(body.end(), data.begin(), data.end());
    return body;
  };
  // A zlib stream that stops after its header and a few bytes of a stored block.
  const std::vector<uint8_t> cutZlib = {0x78, 0x01, 0x00, 0x10, 0x00, 0xEF, 0xFF, 1, 2, 3};
  std::vector<uint8_t> jpeg3WithBrokenAlpha;
  u16(jpeg3WithBrokenAlpha, 2);
  for (int i = 0; i < 4; ++i) jpeg3WithBrokenAlpha.push_back(uint8_t(jpeg.size() >> (8 * i)));
  jpeg3WithBrokenAlpha.insert(jpeg3WithBrokenAlpha.end(), jpeg.begin(), jpeg.end());
  jpeg3WithBrokenAlpha.insert(jpeg3WithBrokenAlpha.end(), cutZlib.begin(), cutZlib.end());
  std::vector<uint8_t> notJpeg = {2, 0};
  for (int i = 0; i < 64; ++i) notJpeg.push_back(uint8_t(i * 7 + 1));

  const struct {
    const char* name;
    swf::Tag tag;
    const char* warning;
    bool stops;
  } cases[] = {
      {"not-jpeg", swf::RawTag(21, notJpeg), "tag 21 (DefineBitsJPEG2) of bitmap 2, data at byte ", false},
      {"format-9", swf::RawTag(20, lossless(9, 4, 4, cutZlib)), "format 9, 4 by 4 pixels: not an image", true},
      {"short-header", swf::RawTag(36, {2, 0, 5, 1}), "too short for a lossless bitmap's header", true},
      {"cut-pixels", swf::RawTag(20, lossless(5, 4, 4, cutZlib)),
       "the zlib pixel data ends or breaks before the image's 4 rows", false},
      {"cut-alpha", swf::RawTag(35, jpeg3WithBrokenAlpha),
       "the zlib alpha plane ends or breaks before the image's 32 rows", false},
  };
  for (const auto& c : cases) {
    for (bool engineImages : {false, true}) {
      std::string name = std::string(c.name) + (engineImages ? "-engine" : "-host");
      std::string movie = directory + "/" + name + ".swf";
      runnerprocess::WriteBytes(movie, BitmapMovie(BitmapTag::kJpeg2, jpeg, &c.tag).Write());
      int code = -1;
      std::string output = RunCommandOutput(std::string(VIREO_PLAY_PATH) + " --frames 3 --png none" +
                                                (engineImages ? " --engine-images" : "") + " --out '" + directory +
                                                "/" + name + "' '" + movie + "'",
                                            &code);
      EXPECT_EQ(code, c.stops ? 3 : 0) << name << "\n" << output;
      if (!c.stops) {
        EXPECT_NE(output.find(": 3 frames"), std::string::npos) << name << "\n" << output;
      }
      EXPECT_EQ(output.find(c.warning), output.rfind(c.warning)) << name << ": warned once\n" << output;
      EXPECT_NE(output.find(c.warning), std::string::npos) << name << "\n" << output;
      EXPECT_NE(output.find("of bitmap 2, data at byte "), std::string::npos) << name << "\n" << output;
    }
  }
}

}  // namespace runner_jpeg
