// What the chunk stream fuzz target does with one input: its first byte says where the server's
// bytes start (bit 0: 0 from the server's version byte, 1 after a completed plain handshake) and
// in what pieces they arrive (bits 1-3); the rest are the server's bytes. The reader parses each
// piece and the writer answers its events (acknowledgements, pings, bandwidth, chunk sizes), as
// the connection does. Shared by the libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_RTMPCHUNKFUZZ_H
#define VIREO_TESTS_FUZZ_RTMPCHUNKFUZZ_H

#include "support/RtmpTestLink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtmpchunkfuzz {

constexpr size_t kHandshake = 1 + 2 * kRtmpHandshakeSize;

inline void FuzzRtmpChunk(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t mode = data[0];
  ++data;
  --size;
  RtmpTestLink link;
  link.SetClock(1000);
  link.PumpWriter();
  if (mode & 1) {
    // The server's hello: S0, an S1 that is not all zero, and S2 echoing C1.
    std::vector<uint8_t> hello(kHandshake, 0x5A);
    hello[0] = 3;
    if (link.output.size() >= 1 + kRtmpHandshakeSize)
      std::copy(link.output.begin() + 1, link.output.begin() + 1 + kRtmpHandshakeSize,
                hello.begin() + 1 + kRtmpHandshakeSize);
    link.Feed(hello);
    link.Process();
  }
  static const size_t kPieces[8] = {0, 1, 3, 11, 128, 1000, 4096, 65536};
  const size_t piece = kPieces[(mode >> 1) & 7];
  size_t at = 0;
  do {
    const size_t n = piece == 0 || size - at < piece ? size - at : piece;
    link.output.clear();
    link.Feed(data + at, n);
    link.Process();
    link.PumpWriter(size_t(1) << 20);
    at += n;
  } while (at < size && !link.closed);
}

}  // namespace rtmpchunkfuzz

#endif
