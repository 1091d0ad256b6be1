// vireo-make-sample: writes the sample movie the play command shows by default, or the typing
// movie the key input of the runner is tried on.
#include <cstdio>
#include <cstring>

#include "samplegen/SampleMovies.h"

int main(int argc, char** argv) {
  // vireo-make-sample OUTPUT.swf, or vireo-make-sample --typing [TEXT] OUTPUT.swf
  bool typing = argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--typing") == 0;
  if (!typing && (argc != 2 || std::strcmp(argv[1], "--help") == 0)) {
    std::fprintf(stderr,
                 "usage: vireo-make-sample OUTPUT.swf\n"
                 "       vireo-make-sample --typing [TEXT] OUTPUT.swf\n"
                 "Writes the sample movie (examples/sample.swf in the source tree), or the typing\n"
                 "movie: one input field bound to \"%s\", holding TEXT when given.\n",
                 samplegen::kTypingVariable);
    return argc == 2 ? 0 : 1;
  }
  const char* output = argv[argc - 1];
  swf::Bytes bytes = typing ? samplegen::TypingMovie(argc == 4 ? argv[2] : nullptr) : samplegen::SampleMovie();
  std::FILE* file = std::fopen(output, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "vireo-make-sample: cannot write %s\n", output);
    return 1;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = std::fclose(file) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "vireo-make-sample: cannot write %s\n", output);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", output, bytes.size());
  return 0;
}
