// Writes the engine's built-in library movies as a C++ source holding their bytes. Each
// movie is one frame whose DoAction block is assembled from a source listing.
//   make-library-movies OUTPUT.cpp NAME VERSION SOURCE.asm [NAME VERSION SOURCE.asm ...]
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Assembles source listings into one-frame movies and writes their bytes as C++ arrays into a
// single source file. Run takes the arguments after the output path in threes, and each listing is
// read, assembled, wrapped by Movie and written by WriteArray before the next one is opened. The
// first failure ends the run with exit code 1, leaving the arrays written so far in the output.
bool ReadText(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// The library's stage is never shown: one pixel.
swf::Bytes Movie(int version, const swf::Bytes& actions) {
  swf::SwfMovie movie(version, {0, 0, 20, 20});
  // ShowFrame closes the frame, so the actions must be added before it to belong to that frame.
  movie.Add(swf::DoAction(actions)).Add(swf::ShowFrame());
  return movie.Write(swf::Compression::None);
}

// The name is pasted in as a C++ identifier: "Foo" yields the array Foo and the constant FooSize.
// A line break goes before every 16th byte, starting with the first.
void WriteArray(FILE* out, const std::string& name, const swf::Bytes& bytes) {
  std::fprintf(out, "\nconst uint8_t %s[] = {", name.c_str());
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  std::fprintf(out, "\n};\nconst int32_t %sSize = %zu;\n", name.c_str(), bytes.size());
}

int Run(int argc, char** argv) {
  // One movie makes argc 5 and two make it 8. The lower bound is needed as well, since argc 2
  // would pass the remainder test with no movie at all.
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: make-library-movies OUTPUT.cpp NAME VERSION SOURCE.asm ...\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "make-library-movies: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// The built-in library movies, written at build time by tools/movies/make-library-movies.\n"
               "#include \"script/library/LibraryMovies.h\"\n");
  for (int i = 2; i + 2 < argc; i += 3) {
    std::string text;
    if (!ReadText(argv[i + 2], &text)) {
      std::fprintf(stderr, "make-library-movies: cannot read %s\n", argv[i + 2]);
      std::fclose(out);
      return 1;
    }
    actionasm::AssembleResult result = actionasm::Assemble(text);
    if (!result.ok) {
      std::fprintf(stderr, "%s:%d: error: %s\n", argv[i + 2], result.errorLine, result.error.c_str());
      std::fclose(out);
      return 1;
    }
    WriteArray(out, argv[i], Movie(std::atoi(argv[i + 1]), result.bytes));
  }
  // Buffered output may reach the disk only at fclose, so its result decides the exit code.
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Without this handler an exception would end the program through std::terminate instead of with
  // a message and exit code 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-library-movies: %s\n", error.what());
    return 1;
  }
}
