// A minimal FLV reader: header, then tags of type, 24-bit size, timestamp and stream id.
#include "FlvVideoTags.h"

#include <fstream>
#include <iterator>

namespace vireo_test {

namespace {

// ReadFlvVideoTags loads the whole file and steps from tag to tag by the declared sizes, keeping
// only video tags that have a body.
const uint8_t kVideoTag = 9;
const size_t kTagHeaderBytes = 11;
const size_t kPreviousTagSizeBytes = 4;

uint32_t ReadBigEndian(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

}  // namespace

std::vector<FlvVideoTag> ReadFlvVideoTags(const std::string& path) {
  std::vector<FlvVideoTag> tags;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 9 || bytes[0] != 'F' || bytes[1] != 'L' || bytes[2] != 'V') return tags;
  // The header gives its own length at byte 5; with a length of 9, the first tag starts at 9 + 4 =
  // 13.
  size_t at = ReadBigEndian(bytes, 5, 4) + kPreviousTagSizeBytes;
  while (at + kTagHeaderBytes <= bytes.size()) {
    uint8_t type = bytes[at] & 0x1F;
    size_t size = ReadBigEndian(bytes, at + 1, 3);
    // The fourth timestamp byte is the highest one: 00 00 10 followed by 01 gives 0x01000010.
    uint32_t time = ReadBigEndian(bytes, at + 4, 3) | uint32_t(bytes[at + 7]) << 24;
    size_t body = at + kTagHeaderBytes;
    if (body + size > bytes.size()) break;
    if (type == kVideoTag && size > 0)
      tags.push_back({time, std::vector<uint8_t>(bytes.begin() + body, bytes.begin() + body + size)});
    at = body + size + kPreviousTagSizeBytes;
  }
  return tags;
}

}  // namespace vireo_test
