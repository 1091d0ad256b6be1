// Writes the device font movie and a header naming its three families:
//   make-device-font-movie MOVIE.swf NAMES.h
#include "fontmovie/DeviceFontMovie.h"

#include <cstdio>

namespace {

// Builds the device font movie in memory, then writes it and a header with its family names and
// byte size to the two given paths. main writes nothing until the build has succeeded, and the
// header only after the movie. Both outputs go through WriteFile, which opens in binary mode to
// keep the bytes unchanged. It calls fclose before looking at the write result, so the file is
// closed even after a short write and an error while flushing counts as failure.
bool WriteFile(const char* path, const void* data, size_t size) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

bool WriteNames(const char* path, const fontmovie::DeviceFontMovie& movie) {
  std::string text =
      "// The device font movie's family names, written at build time by tools/fontmovie/make-device-font-movie.\n"
      "#define VIREO_DEVICE_SANS_FAMILY \"" +
      movie.sansFamily +
      "\"\n"
      "#define VIREO_DEVICE_SERIF_FAMILY \"" +
      movie.serifFamily +
      "\"\n"
      "#define VIREO_DEVICE_MONOSPACE_FAMILY \"" +
      movie.monospaceFamily +
      "\"\n"
      "#define VIREO_DEVICE_FONT_MOVIE_SIZE " +
      std::to_string(movie.swf.size()) + "u\n";
  return WriteFile(path, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MOVIE.swf NAMES.h\n", argv[0]);
    return 2;
  }
  fontmovie::DeviceFontMovie movie;
  std::string message;
  bool built = fontmovie::BuildDeviceFontMovie(movie, message);
  // Warnings are printed before the build result is checked, because they also explain a failed
  // build.
  for (const std::string& warning : movie.warnings)
    std::fprintf(stderr, "device font movie: warning: %s\n", warning.c_str());
  if (!built) {
    std::fprintf(stderr, "device font movie: %s\n", message.c_str());
    return 1;
  }
  if (!WriteFile(argv[1], movie.swf.data(), movie.swf.size()) || !WriteNames(argv[2], movie)) {
    std::fprintf(stderr, "device font movie: cannot write the output\n");
    return 1;
  }
  std::printf("device font movie: %d fonts, %d glyphs (%d left out), %zu bytes\n", movie.fonts, movie.glyphs,
              movie.glyphsLeftOut, movie.swf.size());
  return 0;
}
