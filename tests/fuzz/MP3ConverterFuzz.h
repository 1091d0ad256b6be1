// What the MP3 converter fuzz target does with one input: the last two bytes choose the piece
// size and where the download restarts (as after a seek), the rest arrives in those pieces;
// every chunk made is read back by a tag walker that must find whole tags only, and the
// frame numbers must run on. Shared by the libFuzzer target and the replay test.
#ifndef VIREO_TESTS_FUZZ_MP3CONVERTERFUZZ_H
#define VIREO_TESTS_FUZZ_MP3CONVERTERFUZZ_H

#include "core/MP3StreamConverter.h"
#include "support/TestAllocator.h"

#include <cstdlib>

namespace mp3converterfuzz {

inline void Check(bool holds) {
  if (!holds) std::abort();
}

// Walks the tags of a chunk from `at`; every tag must end inside it.
inline void CheckTags(const uint8_t* data, uint32_t length, uint32_t at) {
  while (at < length) {
    Check(at + 2 <= length);
    uint32_t body = (data[at] | data[at + 1] << 8) & 0x3F;
    at += 2;
    if (body == 0x3F) {
      Check(at + 4 <= length);
      body = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
             uint32_t(data[at + 3]) << 24;
      at += 4;
    }
    Check(body <= length - at);
    at += body;
  }
}

inline void FuzzConverter(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return;
  const uint32_t piece = 1 + data[size - 1] * 37u;
  const uint32_t restartAt = uint32_t((size - 2) * data[size - 2] / 256);
  const uint32_t length = uint32_t(size - 2);
  TestAllocator allocator;
  {
    MP3StreamConverter converter(&allocator);
    Check(converter.Construct());
    uint32_t nextFrame = 0;
    bool restarted = false;
    bool first = true;
    for (uint32_t at = 0; at <= length;) {
      uint32_t n = length - at < piece ? length - at : piece;
      const bool finished = at + n >= length;
      if (!restarted && data[size - 2] != 0 && at >= restartAt) {
        // The download restarts at the seek table's offset for second 0 when known, the
        // frame numbering where the converted frames ended.
        restarted = true;
        const int64_t offset = converter.GetSeekOffset(0);
        converter.Initialize(offset >= 0 ? uint64_t(offset) : at, converter.FrameCount(), false);
      }
      MP3StreamConverter::Chunk chunk;
      const MP3StreamConverter::Result result = converter.Convert(data + at, n, finished, &chunk);
      Check((result == MP3StreamConverter::kChunk) == (chunk.data != nullptr));
      if (chunk.data) {
        Check(chunk.firstFrame == nextFrame && chunk.lastFrame >= chunk.firstFrame);
        nextFrame = chunk.lastFrame + 1;
        Check(chunk.length >= 21 || !first);
        CheckTags(chunk.data, chunk.length, first ? 21 : 0);
        first = false;
        AllocatorFree(chunk.data);
      }
      Check(converter.FrameCount() == nextFrame);
      if (finished) break;
      at += n;
    }
  }
  Check(allocator.live() == 0);
}

}  // namespace mp3converterfuzz

#endif
