// The Cook codec operations: unpack the open parameters and decode arguments from the command
// block, call the decoder, and pack its results back.
#include <cstdint>
#include <memory>
#include <new>

#include "CodecOps.h"
#include "cook/CookStream.h"

namespace audiosrv {
// A named namespace: the three codecs use the same operation names.
namespace cook_ops {

constexpr int32_t kCookBudget = 0x30000;

struct CookContext final : CodecContext {
  CookStream stream;
};

std::unique_ptr<CodecContext> createContext() {
  return std::unique_ptr<CodecContext>(new (std::nothrow) CookContext());
}

CookStream& streamOf(CodecContext& context) { return static_cast<CookContext&>(context).stream; }

int32_t open(CodecContext& context, CommandBlock& block, const SharedSegments& segments) {
  CookOpenParams params{};
  params.codecData = segments.input;
  params.codecDataBytes = block.read(&CookOpenRequest::codecDataBytes);
  params.frameBytes = block.read(&CookOpenRequest::frameBits) / 8;
  params.channels = block.read(&CookOpenRequest::channels);
  params.sampleRate = block.read(&CookOpenRequest::sampleRate);
  // Both the codec data and every later frame are read from the start of the client's segment.
  bool fits = segments.inputHolds(0, params.codecDataBytes) && segments.inputHolds(0, params.frameBytes);
  if (!fits) return refuseCommand(block);
  if (!cookOpen(streamOf(context), params)) return openFailed(block, kOpenFailed);
  return openSucceeded(block, kTagCook, kCookBudget);
}

int32_t decode(CodecContext& context, CommandBlock& block, const SharedSegments& segments) {
  int32_t pcmBytes = 0;
  int32_t outputChannels = block.read(&CookDecodeCommand::outputChannels);
  int32_t consumed =
      cookDecode(streamOf(context), segments.input, outputChannels, segments.output, kCookBudget, &pcmBytes);
  block.write(&CookDecodeCommand::pcmBytes, pcmBytes);
  block.write(&CookDecodeCommand::consumedBytes, consumed);
  block.setCode(kTagCook);
  return 0;
}

int32_t flush(CodecContext&, CommandBlock& block, const SharedSegments&) {
  block.setCode(kTagCook);
  return 0;
}

int32_t close(CodecContext& context, CommandBlock& block, const SharedSegments&) {
  cookClose(streamOf(context));
  block.setCode(kTagCook);
  return 0;
}

}  // namespace cook_ops

const CodecOps kCookOps = {cook_ops::createContext, cook_ops::open,   cook_ops::close,
                           cook_ops::flush,         cook_ops::decode, opensOnNamedSegment};

}  // namespace audiosrv
