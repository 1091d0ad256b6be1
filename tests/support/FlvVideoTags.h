// Reads the video tags of an FLV file for the decoder tests and benchmarks: each tag's payload
// as the host hands it to a decoder (the video header byte first).
#ifndef VIREO_TESTS_SUPPORT_FLVVIDEOTAGS_H
#define VIREO_TESTS_SUPPORT_FLVVIDEOTAGS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace vireo_test {

struct FlvVideoTag {
  uint32_t timeMs;
  std::vector<uint8_t> payload;
};

// Empty when the file cannot be read or is not FLV; a tag cut short ends the list.
std::vector<FlvVideoTag> ReadFlvVideoTags(const std::string& path);

}  // namespace vireo_test

#endif
