// FLV tag walking for the stream-player tests: header, then tags each followed by its back pointer.
#include "FlvTags.h"

#include <fstream>
#include <iterator>

namespace streamtest {

namespace {

// Bytes of a tag before its payload: type, 3-byte size, 3+1-byte time and 3 bytes that the walk
// skips.
const size_t kTagHeaderSize = 11;
const size_t kBackPointerSize = 4;

uint32_t ReadUnsigned(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DataPath(const std::string& name) { return std::string(VIREO_TEST_DATA_DIR) + "/" + name; }

std::vector<FlvTag> ReadFlvTags(const std::string& path) {
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<FlvTag> tags;
  if (file.size() < 9 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') return tags;
  // The header's own length sits big-endian at byte 5, and an empty back pointer follows the
  // header: a length of 9 puts the first tag at 13.
  size_t position = ReadUnsigned(&file[5], 4) + kBackPointerSize;
  // Testing position first keeps the unsigned subtraction from wrapping once a step has gone past
  // the end.
  while (position < file.size() && file.size() - position >= kTagHeaderSize) {
    const uint8_t* header = &file[position];
    uint32_t size = ReadUnsigned(header + 1, 3);
    // The time's top byte comes last: 00 03 E8 01 is 1000 + (1 << 24) = 16778216 ms.
    uint32_t time = ReadUnsigned(header + 4, 3) | (uint32_t(header[7]) << 24);
    size_t body = position + kTagHeaderSize;
    if (size > file.size() - body) break;
    if (header[0] == 8 || header[0] == 9)
      tags.push_back(
          FlvTag{header[0], time, std::vector<uint8_t>(file.begin() + long(body), file.begin() + long(body + size))});
    position = body + size + kBackPointerSize;
  }
  return tags;
}

}  // namespace streamtest
