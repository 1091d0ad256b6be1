// Reading whole files for tests.
#include "support/TestFiles.h"

#include <fstream>
#include <iterator>

// Copies the stream's raw bytes until end of file; binary mode keeps newline bytes untranslated.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
