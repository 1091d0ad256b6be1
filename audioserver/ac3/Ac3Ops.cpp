// The AC-3 codec operations: set-up and stream information (the two open modes), decode into
// the output segment, flush and close, with their command block fields.
#include <cstring>

#include "CodecOps.h"
#include "ac3/Ac3Adapter.h"

namespace audiosrv {
// A named namespace: the three codecs use the same operation names.
namespace ac3_ops {

constexpr int32_t kAc3Budget = 0x9000;
constexpr int32_t kModeSetUp = 1;
constexpr int32_t kModeStreamInformation = 2;
constexpr int32_t kUnknownMode = static_cast<int32_t>(0x80000000u);
// The channel count mode 2 reports while the stream is not known yet.
constexpr int32_t kChannelsBeforeInitialisation = 6;

Ac3SetupParams readSetup(const CommandBlock& block) {
  Ac3SetupParams p{};
  p.config1 = block.word(0x20);
  p.config2 = block.word(0x24);
  p.config3 = block.word(0x28);
  p.config4 = block.word(0x2c);
  p.config7 = block.word(0x30);
  p.config8 = block.word(0x34);
  p.routing = block.word(0x38);
  p.config9 = block.floatWord(0x3c);
  p.config10 = block.floatWord(0x40);
  p.config6 = block.floatWord(0x44);
  p.config5 = block.word(0x48);
  p.wideSamples = block.word(0x4c);
  return p;
}

int32_t opened(CommandBlock& block) {
  block.setWord(0x0c, 0);
  block.setCode(kTagAc3);
  return kAc3Budget;
}

int32_t failed(CommandBlock& block, int32_t status) {
  block.setCode(status);
  return 0;
}

int32_t setUp(CommandBlock& block, const SharedSegments& segments) {
  Ac3SetupResult result{};
  int32_t rc = ac3SetUp(readSetup(block), segments.input, segments.inputBytes, &result);
  block.setWord(0x1c, result.inputOffset);
  block.setWord(0x20, result.inputBytes);
  return rc < 0 ? failed(block, rc) : opened(block);
}

// The kit reads its input only from its buffer, so a count must fit in that buffer.
bool countFits(int32_t bytes) { return bytes <= static_cast<int32_t>(ac3InputBufferBytes()); }

int32_t streamInformation(CommandBlock& block) {
  int32_t bytes = block.word(0x10);
  if (!countFits(bytes)) return refuseCommand(block);
  Ac3StreamInfo info{};
  int32_t rc = ac3StreamInformation(bytes, &info);
  if (rc < 0) return failed(block, rc);
  block.setWord(0x1c, info.bytesUsed);
  block.setWord(0x20, info.consumed);
  block.setWord(0x24, info.initDone);
  if (info.initDone != 0) {
    block.setWord(0x14, info.sampleRate);
    block.setWord(0x18, info.channels);
    block.setWord(0x10, info.bitRate);
  } else {
    block.setWord(0x18, kChannelsBeforeInitialisation);
    block.setWord(0x10, 0);
  }
  return opened(block);
}

int32_t open(CommandBlock& block, const SharedSegments& segments) {
  int32_t mode = block.word(0x14);
  if (mode == kModeSetUp) return setUp(block, segments);
  if (mode == kModeStreamInformation) return streamInformation(block);
  return failed(block, kUnknownMode);
}

int32_t decode(CommandBlock& block, const SharedSegments& segments) {
  int32_t bytes = block.word(0x08);
  if (!countFits(bytes)) return refuseCommand(block);
  Ac3DecodeResult result{};
  int32_t rc = ac3Decode(bytes, &result);
  int32_t pcmBytes = 0;
  if (rc >= 0 && result.pcm != nullptr && result.pcmBytes > 0) {
    pcmBytes = result.pcmBytes < kAc3Budget ? result.pcmBytes : kAc3Budget;
    std::memcpy(segments.output, result.pcm, static_cast<size_t>(pcmBytes));
  }
  block.setWord(0x04, pcmBytes);
  block.setWord(0x08, rc);
  block.setWord(0x0c, result.bytesUsed);
  block.setWord(0x10, result.consumed);
  block.setWord(0x14, result.done);
  block.setWord(0x18, result.sampleRate);
  block.setWord(0x1c, static_cast<int32_t>(result.extendedBsi));
  block.setWord(0x20, result.bitRate);
  block.setCode(kTagAc3);
  return 0;
}

int32_t flush(CommandBlock& block, const SharedSegments&) {
  block.setCode(kTagAc3);
  return 0;
}

int32_t close(CommandBlock& block, const SharedSegments&) {
  ac3Close();
  block.setCode(kTagAc3);
  return 0;
}

}  // namespace ac3_ops

const CodecOps kAc3Ops = {ac3_ops::open, ac3_ops::close, ac3_ops::flush, ac3_ops::decode};

}  // namespace audiosrv
