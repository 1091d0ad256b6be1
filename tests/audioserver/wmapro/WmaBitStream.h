// Hand-built WMA Pro bit streams for the decoder tests: a writer of fields most significant bit
// first, and a stream context whose reader walks one packet built from those bits.
#pragma once

#include <cstdint>
#include <vector>

#include "wmapro/WmaDecoderContext.h"
#include "wmapro/WmaInputQueue.h"
#include "wmapro/WmaProTables.h"

namespace audiosrv {

class WmaBitWriter {
 public:
  WmaBitWriter& put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) bits_.push_back(((value >> i) & 1) != 0);
    return *this;
  }
  WmaBitWriter& bit(bool value) { return put(value ? 1 : 0, 1); }
  // The code of `symbol` in a code set.
  WmaBitWriter& code(const WmaCodeSet& codes, uint32_t symbol) {
    return put(codes.values[symbol], codes.lengths[symbol]);
  }
  size_t size() const { return bits_.size(); }
  // Bytes of a packet of `packetBytes`: the packet header (continuation 0) then the bits.
  std::vector<uint8_t> packet(uint32_t packetBytes, uint32_t continuationBits) const;

 private:
  std::vector<bool> bits_;
};

// A stream set up from open arguments, reading one hand-built packet.
class WmaStreamUnderTest {
 public:
  static constexpr uint32_t kPacketBytes = 4096;

  explicit WmaStreamUnderTest(const WmaOpenArguments& args);
  bool ready() const { return ready_; }
  // Queues the bits as one packet and positions the reader at its first frame.
  void load(const WmaBitWriter& bits);

  WmaDecoderContext ctx;
  WmaInputQueue queue;
  WmaBitReader reader;

 private:
  bool ready_ = false;
};

// Open arguments of a 48 kHz stream with the given channels, valid bits and encoder options.
WmaOpenArguments wmaTestArgs(uint32_t channels, uint32_t validBits, uint16_t encoderOptions,
                             uint32_t sampleRate = 48000);

}  // namespace audiosrv
