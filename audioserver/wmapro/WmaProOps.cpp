// The WMA Pro codec operations: unpack the open parameters and decode arguments from the
// command block, call the decoder, and pack its results back.
#include <cstdint>

#include "CodecOps.h"
#include "wmapro/WmaProDecoder.h"

namespace audiosrv {
// A named namespace: the three codecs use the same operation names.
namespace wmapro_ops {

constexpr int32_t kWmaProBudget = 0x20000;

WmaProOpenParams readOpenParams(const CommandBlock& block) {
  WmaProOpenParams p{};
  p.optionBits = static_cast<uint16_t>(block.word(0x20));
  p.outputChannelMask = static_cast<uint32_t>(block.word(0x24));
  p.sampleRate = static_cast<uint32_t>(block.word(0x28));
  p.channels = static_cast<uint32_t>(block.word(0x2c));
  p.averageBytesPerSecond = static_cast<uint32_t>(block.word(0x30)) / 8;
  p.bitsPerSample = static_cast<uint32_t>(block.word(0x34));
  p.formatTag = static_cast<uint32_t>(block.word(0x38));
  p.channelMask = static_cast<int16_t>(block.word(0x3c));
  p.encoderOptions = static_cast<uint16_t>(block.word(0x40));
  p.blockAlign = static_cast<uint32_t>(block.word(0x44));
  p.containerBytes = static_cast<uint32_t>(block.word(0x48)) / 8;
  p.advancedEncoderOptions = static_cast<uint16_t>(block.word(0x4c));
  p.advancedEncoderOptions2 = static_cast<uint32_t>(block.word(0x50));
  return p;
}

int32_t bitLength(uint32_t value) {
  int32_t bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

int32_t open(CommandBlock& block, const SharedSegments&) {
  WmaProOpenParams params = readOpenParams(block);
  WmaProOutputFormat format{};
  if (!wmaProOpen(params, &format)) {
    block.setCode(-1);
    return 0;
  }
  block.setWord(0x14, static_cast<int32_t>(format.sampleRate));
  block.setWord(0x18, static_cast<int32_t>(format.channels));
  block.setWord(0x1c, static_cast<int32_t>(format.containerBytes * 8));
  block.setWord(0x20, bitLength(params.blockAlign * 8));
  block.setWord(0x0c, 0);
  block.setCode(kTagWmaPro);
  return kWmaProBudget;
}

int32_t decode(CommandBlock& block, const SharedSegments& segments) {
  int32_t bytes = block.word(0x08);
  if (!segments.inputHolds(0, bytes)) return refuseCommand(block);
  int32_t feedState = block.word(0x0c);
  int32_t frames = wmaProDecode(segments.input, bytes, &feedState, segments.output, kWmaProBudget);
  block.setWord(0x04, frames);
  block.setWord(0x08, feedState);
  block.setCode(kTagWmaPro);
  return 0;
}

int32_t flush(CommandBlock& block, const SharedSegments&) {
  if (block.word(0x08) == 1) wmaProReset();
  block.setCode(kTagWmaPro);
  return 0;
}

int32_t close(CommandBlock& block, const SharedSegments&) {
  wmaProClose();
  block.setCode(kTagWmaPro);
  return 0;
}

}  // namespace wmapro_ops

const CodecOps kWmaProOps = {wmapro_ops::open, wmapro_ops::close, wmapro_ops::flush, wmapro_ops::decode};

}  // namespace audiosrv
