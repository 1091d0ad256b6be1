// The Cook codec data: one big-endian header per decoder, several one after another for a
// multichannel stream.
#pragma once

#include <cstdint>

namespace audiosrv {
namespace cook {

constexpr uint32_t kMultichannelVersion = 0x02000000;
constexpr uint32_t kCouplingFieldsVersion = 0x01000003;

struct CookHeader {
  uint32_t version;
  int samplesPerFrame;
  int regions;
  int couplingStart;
  int couplingBits;
  uint32_t channelMask;
};

// Reads the header at `*at` and moves `*at` past it; false when a field runs past `bytes`.
bool readCookHeader(const uint8_t* data, int bytes, int* at, CookHeader* header);

int bitsSet(uint32_t mask);

// The ranks within `unionMask` of the bits of `mask`, from bit 0 up, into `positions` (at most
// `capacity`); false when a bit of `mask` is not in `unionMask` or there are more than `capacity`.
bool outputPositions(uint32_t mask, uint32_t unionMask, int* positions, int capacity, int* count);

}  // namespace cook
}  // namespace audiosrv
