// The adapter's search for an AC-3 frame start over both byte orders, with the A/52 frame-size
// table and the sync lock that keeps one byte order once two frames in a row agree.
#pragma once

#include <cstdint>

namespace audiosrv {

constexpr uint16_t kSyncNone = 0;
constexpr uint16_t kSyncStreamOrder = 0x0B77;
constexpr uint16_t kSyncSwapped = 0x770B;

// Frame size in 16-bit words for a sync information byte (sample-rate code in the two high bits,
// frame-size code in the six low bits); 0 for codes the table does not list.
uint32_t ac3FrameWords(uint8_t sizeByte);

struct FrameSearch {
  bool found;
  // The offset of the frame start, or the offset the search reached when there was none.
  int32_t offset;
};

// Searches `bytes` for a frame start, accepting only the locked form when `lockedSync` holds
// one and locking the form of the first start whose next frame's sync is in the data and agrees.
// A sync word whose header bytes are not all in the data yet stops the search at its offset.
FrameSearch findFrameStart(const uint8_t* bytes, int32_t count, uint16_t* lockedSync);

}  // namespace audiosrv
