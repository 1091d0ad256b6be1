// Reading Cook codec data headers and placing a sub-decoder's channels among the stream's.
#include "cook/CookCodecData.h"

namespace audiosrv {
namespace cook {
namespace {

// Parses big-endian codec data headers and turns channel masks into output positions. Each field
// read checks the bytes left and moves the shared offset on success, so consecutive headers can be
// read with one offset.
bool readField(const uint8_t* data, int bytes, int* at, int width, uint32_t* value) {
  if (*at < 0 || bytes - *at < width) return false;
  uint32_t result = 0;
  for (int i = 0; i < width; ++i) result = (result << 8) | data[*at + i];
  *at += width;
  *value = result;
  return true;
}

}  // namespace

// A failure can leave the version and the offset already changed, with the other header fields
// unset.
bool readCookHeader(const uint8_t* data, int bytes, int* at, CookHeader* header) {
  uint32_t samples = 0;
  uint32_t regions = 0;
  uint32_t unused = 0;
  uint32_t couplingStart = 0;
  uint32_t couplingBits = 0;
  uint32_t mask = 0;
  if (!readField(data, bytes, at, 4, &header->version)) return false;
  if (!readField(data, bytes, at, 2, &samples) || !readField(data, bytes, at, 2, &regions)) return false;
  if (header->version >= kCouplingFieldsVersion) {
    if (!readField(data, bytes, at, 4, &unused) || !readField(data, bytes, at, 2, &couplingStart) ||
        !readField(data, bytes, at, 2, &couplingBits)) {
      return false;
    }
  }
  // This version is also above kCouplingFieldsVersion, so its header takes 16 + 4 = 20 bytes.
  if (header->version == kMultichannelVersion && !readField(data, bytes, at, 4, &mask)) return false;
  header->samplesPerFrame = static_cast<int>(samples);
  header->regions = static_cast<int>(regions);
  header->couplingStart = static_cast<int>(couplingStart);
  header->couplingBits = static_cast<int>(couplingBits);
  header->channelMask = mask;
  return true;
}

int bitsSet(uint32_t mask) {
  int count = 0;
  // Each round clears the lowest set bit.
  for (; mask; mask &= mask - 1) ++count;
  return count;
}

// With a union of 1101 and a mask of 1001 in binary, the positions are 0 and 2.
bool outputPositions(uint32_t mask, uint32_t unionMask, int* positions, int capacity, int* count) {
  if (mask & ~unionMask) return false;
  int rank = 0;
  *count = 0;
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t b = uint32_t{1} << bit;
    if (!(unionMask & b)) continue;
    if (mask & b) {
      if (*count == capacity) return false;
      positions[(*count)++] = rank;
    }
    ++rank;
  }
  return true;
}

}  // namespace cook
}  // namespace audiosrv
