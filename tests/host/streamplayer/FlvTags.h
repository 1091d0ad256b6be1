// A small bounded reader of FLV tags for the stream-player tests: the audio and video tags of a
// file, in order, with their times and payloads.
#ifndef VIREO_TESTS_FLVTAGS_H
#define VIREO_TESTS_FLVTAGS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace streamtest {

struct FlvTag {
  uint8_t type;  // 8 audio, 9 video
  uint32_t milliseconds;
  std::vector<uint8_t> payload;
};

// The tags of the file; empty when it cannot be read or is not FLV. A truncated last tag is left out.
std::vector<FlvTag> ReadFlvTags(const std::string& path);

std::vector<uint8_t> ReadFile(const std::string& path);

// The data folder of these tests.
std::string DataPath(const std::string& name);

}  // namespace streamtest

#endif
