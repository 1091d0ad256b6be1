// Shared support of the WMA Pro decoder tests: the real streams' packets and open arguments, an
// output stage that records every frame the loop hands over, and a client that feeds packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wmapro/WmaDecoderState.h"

namespace audiosrv {

struct WmaRecordedFrame {
  uint64_t parsedBits;
  uint32_t lengthField;
  uint32_t samples;
  // Where in its packet the frame ended: before its own length when it began in the last one.
  uint32_t endBitInPacket;
};

class WmaRecordingOutput : public WmaOutputStage {
 public:
  void reset() override { ready_ = 0; }
  WmaResult reconstructSubframe(WmaDecoderContext&) override {
    ++subframes;
    return kWmaOk;
  }
  void takeHalfFrame(WmaDecoderContext& ctx, uint32_t samples) override {
    frames.push_back({ctx.lastFrameBits, ctx.lastFrameLength, samples, ctx.reader->bitInBlock()});
    ready_ += samples;
  }
  uint32_t framesReady() const override { return ready_; }
  uint32_t handOut(WmaDecoderContext&, uint8_t*, uint32_t maxFrames) override {
    uint32_t n = ready_ < maxFrames ? ready_ : maxFrames;
    ready_ -= n;
    return n;
  }

  std::vector<WmaRecordedFrame> frames;
  uint32_t subframes = 0;

 private:
  uint32_t ready_ = 0;
};

struct WmaSampleStream {
  std::string file;
  uint32_t packetBytes;
  WmaOpenArguments args;
  uint32_t referenceFrames;  // sample frames of the reference decode
};

std::vector<WmaSampleStream> wmaSampleStreams();
std::vector<uint8_t> readWmaTestFile(const std::string& name);
std::vector<std::vector<uint8_t>> splitPackets(const std::vector<uint8_t>& bytes, uint32_t packetBytes);

// Feeds every packet as a client does (resending refused ones, draining at the end) and returns
// the sample frames the decodes reported.
uint64_t feedAllPackets(WmaDecoderState& decoder, const std::vector<std::vector<uint8_t>>& packets);

}  // namespace audiosrv
