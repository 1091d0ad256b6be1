// vireo-make-sample: writes the sample movie the play command shows by default.
#include <cstdio>
#include <cstring>

#include "samplegen/SampleMovies.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: vireo-make-sample OUTPUT.swf\n"
                             "Writes the sample movie (examples/sample.swf in the source tree).\n");
        return argc == 2 ? 0 : 1;
    }
    swf::Bytes bytes = samplegen::SampleMovie();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "vireo-make-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vireo-make-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", argv[1], bytes.size());
    return 0;
}
