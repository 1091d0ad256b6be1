// The Cook codec operations: unpack the open parameters and decode arguments from the command
// block, call the decoder, and pack its results back.
#include <cstdint>

#include "CodecOps.h"
#include "cook/CookStream.h"

namespace audiosrv {
// A named namespace: the three codecs use the same operation names.
namespace cook_ops {

constexpr int32_t kCookBudget = 0x30000;

int32_t open(CommandBlock& block, const SharedSegments& segments) {
  CookOpenParams params{};
  params.codecData = segments.input;
  params.codecDataBytes = block.word(0x10);
  params.frameBytes = block.word(0x14) / 8;
  params.channels = block.word(0x18);
  params.sampleRate = block.word(0x1c);
  // Both the codec data and every later frame are read from the start of the client's segment.
  bool fits = segments.inputHolds(0, params.codecDataBytes) && segments.inputHolds(0, params.frameBytes);
  if (!fits) return refuseCommand(block);
  if (!cookOpen(params)) {
    block.setCode(-1);
    return 0;
  }
  block.setWord(0x0c, 0);
  block.setCode(kTagCook);
  return kCookBudget;
}

int32_t decode(CommandBlock& block, const SharedSegments& segments) {
  int32_t pcmBytes = 0;
  int32_t consumed = cookDecode(segments.input, block.word(0x0c), segments.output, kCookBudget, &pcmBytes);
  block.setWord(0x04, pcmBytes);
  block.setWord(0x08, consumed);
  block.setCode(kTagCook);
  return 0;
}

int32_t flush(CommandBlock& block, const SharedSegments&) {
  block.setCode(kTagCook);
  return 0;
}

int32_t close(CommandBlock& block, const SharedSegments&) {
  cookClose();
  block.setCode(kTagCook);
  return 0;
}

}  // namespace cook_ops

const CodecOps kCookOps = {cook_ops::open, cook_ops::close, cook_ops::flush, cook_ops::decode};

}  // namespace audiosrv
