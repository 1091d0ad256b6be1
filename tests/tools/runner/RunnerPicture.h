// The runner's pictures for the runner tests: reads the PNG files it writes and plays a movie
// up to its last picture.
#ifndef VIREO_TESTS_TOOLS_RUNNER_RUNNERPICTURE_H
#define VIREO_TESTS_TOOLS_RUNNER_RUNNERPICTURE_H

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/CommandOutput.h"

namespace runnerpicture {

// RGB triples of a PNG file; empty when it cannot be read.
inline std::vector<uint8_t> ReadPngRgb(const std::string& path, uint32_t* width, uint32_t* height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

// Runs the runner's command line (one that writes "--png last" into the folder out), expects
// it to end normally with a picture of the given size, and returns that picture's RGB triples.
inline std::vector<uint8_t> LastPicture(const std::string& command, const std::string& out, int width, int height) {
  int code = -1;
  const std::string output = RunCommandOutput(command, &code);
  EXPECT_EQ(code, 0) << output;
  uint32_t readWidth = 0;
  uint32_t readHeight = 0;
  std::vector<uint8_t> rgb = ReadPngRgb(out + "/last.png", &readWidth, &readHeight);
  EXPECT_EQ(readWidth, uint32_t(width)) << output;
  EXPECT_EQ(readHeight, uint32_t(height)) << output;
  return rgb;
}

}  // namespace runnerpicture

#endif
