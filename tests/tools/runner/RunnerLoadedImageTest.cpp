// Image files a movie loads into a level through the runner, as a new user would try it: a
// baseline JPEG and a translucent PNG beside the movie, decoded by the platform's image decoder,
// show their pixels in the runner's picture (the JPEG those of djpeg, the PNG its colours
// weighted by their alpha over the black stage, exactly once).
#include <algorithm>
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RunnerPicture.h"
#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/CommandOutput.h"
#include "support/TestFiles.h"
#include "support/TestJpeg.h"
#include "swf/SwfWriter.h"

namespace runner_loaded_image {

const int kWidth = 48;
const int kHeight = 32;

// The test picture with an alpha that falls from opaque at the top to clear at the bottom.
std::vector<uint8_t> PictureRgba() {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t rgb[3];
      TestPicture(x, y, rgb);
      rgba.insert(rgba.end(), rgb, rgb + 3);
      rgba.push_back(uint8_t(255 - y * 255 / (kHeight - 1)));
    }
  }
  return rgba;
}

// A stage of the picture's size over black whose first frame loads the file into level 1.
std::vector<uint8_t> LoadingMovie(const std::string& file) {
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20}, 0x0C00);
  movie.Add(swf::SetBackgroundColor(swf::Color{0, 0, 0, 255}));
  actionasm::AssembleResult script = actionasm::Assemble("push \"" + file + "\", \"_level1\"\ngetUrl2\nstop\nend");
  EXPECT_TRUE(script.ok) << script.error;
  movie.Add(swf::DoAction(script.bytes)).Add(swf::ShowFrame());
  return movie.Write();
}

class RunnerLoadedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-loaded-image-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    directory = made;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

  // The runner's last picture of a movie that loads the file beside it.
  std::vector<uint8_t> Play(const std::string& file) {
    const std::string movie = directory + "/" + file + ".swf";
    runnerprocess::WriteBytes(movie, LoadingMovie(file));
    const std::string out = directory + "/" + file + "-out";
    return runnerpicture::LastPicture(
        std::string(VIREO_PLAY_PATH) + " --frames 12 --png last --out '" + out + "' '" + movie + "' 2>&1", out, kWidth,
        kHeight);
  }

  std::string directory;
};

TEST_F(RunnerLoadedImageTest, ALoadedJpegShowsDjpegsPixelsAndAPngItsPremultipliedColours) {
  // The JPEG, by cjpeg from the shared picture, and djpeg's decode of it.
  std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  const std::vector<uint8_t> rgba = PictureRgba();
  for (size_t i = 0; i < rgba.size(); i += 4) ppm.insert(ppm.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
  runnerprocess::WriteBytes(directory + "/picture.ppm", ppm);
  int code = -1;
  std::string output = RunCommandOutput(
      "cjpeg -quality 85 -outfile '" + directory + "/picture.jpg' '" + directory + "/picture.ppm' 2>&1", &code);
  ASSERT_EQ(code, 0) << output;
  output =
      RunCommandOutput("djpeg -ppm -outfile '" + directory + "/djpeg.ppm' '" + directory + "/picture.jpg' 2>&1", &code);
  ASSERT_EQ(code, 0) << output;
  const std::vector<uint8_t> djpeg = ReadFileBytes(directory + "/djpeg.ppm");
  ASSERT_EQ(djpeg.size(), header.size() + size_t(kWidth) * kHeight * 3);
  const std::vector<uint8_t> reference(djpeg.begin() + long(header.size()), djpeg.end());

  const std::vector<uint8_t> jpegShown = Play("picture.jpg");
  // The image movie fills its rectangle with a smoothed bitmap: a colour may move by one.
  ASSERT_EQ(jpegShown.size(), reference.size());
  int jpegWorst = 0;
  for (size_t i = 0; i < reference.size(); ++i) jpegWorst = std::max(jpegWorst, std::abs(jpegShown[i] - reference[i]));
  EXPECT_LE(jpegWorst, 1) << "the JPEG's pixels differ from djpeg's";

  // The PNG, written by libpng with straight alpha.
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, (directory + "/picture.png").c_str(), 0, rgba.data(), 0, nullptr));
  const std::vector<uint8_t> pngShown = Play("picture.png");
  ASSERT_EQ(pngShown.size(), size_t(kWidth) * kHeight * 3);
  int worst = 0;
  for (size_t i = 0; i < pngShown.size(); ++i) {
    const int alpha = rgba[i / 3 * 4 + 3];
    const int expected = (rgba[i / 3 * 4 + i % 3] * alpha + 127) / 255;
    worst = std::max(worst, std::abs(int(pngShown[i]) - expected));
  }
  // Weighted once by alpha (a second weighting would be off by up to a quarter of the range).
  EXPECT_LE(worst, 2);
}

}  // namespace runner_loaded_image
