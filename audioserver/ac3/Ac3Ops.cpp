// The AC-3 codec operations: set-up and stream information (the two open modes), decode into
// the output segment, flush and close, with their command block fields.
#include <cstring>
#include <memory>
#include <new>

#include "CodecOps.h"
#include "ac3/Ac3Adapter.h"

namespace audiosrv {
// A named namespace: the three codecs use the same operation names.
namespace ac3_ops {

// Answers AC-3 commands by moving fields between the command block and the adapter. Open either
// sets the kit up and replies where its input buffer lies, or asks the kit about the stream in
// that buffer; decode copies the kit's PCM to the output segment. These operations share the
// adapter held in the context, so set-up has to come first: without it the input buffer size is 0
// and positive byte counts are refused.
constexpr int32_t kAc3Budget = 0x9000;
constexpr int32_t kModeSetUp = 1;
constexpr int32_t kModeStreamInformation = 2;
// The lowest int32_t, so it is negative like the kit's own error codes.
constexpr int32_t kUnknownMode = static_cast<int32_t>(0x80000000u);
// The channel count mode 2 reports while the stream is not known yet.
constexpr int32_t kChannelsBeforeInitialisation = 6;

struct Ac3Context final : CodecContext {
  Ac3Adapter adapter;
};

// Gives a null pointer when the allocation fails, because the new does not throw.
std::unique_ptr<CodecContext> createContext() { return std::unique_ptr<CodecContext>(new (std::nothrow) Ac3Context()); }

// The cast is unchecked: it relies on the context coming from createContext, which kAc3Ops pairs
// with these operations.
Ac3Adapter& adapterOf(CodecContext& context) { return static_cast<Ac3Context&>(context).adapter; }

Ac3SetupParams readSetup(const CommandBlock& block) {
  Ac3SetupParams p{};
  p.config1 = block.read(&Ac3OpenRequest::config1);
  p.config2 = block.read(&Ac3OpenRequest::config2);
  p.config3 = block.read(&Ac3OpenRequest::config3);
  p.config4 = block.read(&Ac3OpenRequest::config4);
  p.config7 = block.read(&Ac3OpenRequest::config7);
  p.config8 = block.read(&Ac3OpenRequest::config8);
  p.routing = block.read(&Ac3OpenRequest::routing);
  p.config9 = block.read(&Ac3OpenRequest::config9);
  p.config10 = block.read(&Ac3OpenRequest::config10);
  p.config6 = block.read(&Ac3OpenRequest::config6);
  p.config5 = block.read(&Ac3OpenRequest::config5);
  p.wideSamples = block.read(&Ac3OpenRequest::wideSamples);
  return p;
}

int32_t setUp(Ac3Adapter& adapter, CommandBlock& block, const SharedSegments& segments) {
  Ac3SetupResult result{};
  int32_t rc = ac3SetUp(adapter, readSetup(block), segments.input, segments.inputBytes, &result);
  // Written on failure too; result starts zeroed, so a field that ac3SetUp leaves alone is
  // reported as 0.
  block.write(&Ac3SetUpReply::inputOffset, result.inputOffset);
  block.write(&Ac3SetUpReply::inputBufferBytes, result.inputBytes);
  return rc < 0 ? openFailed(block, rc) : openSucceeded(block, kTagAc3, kAc3Budget);
}

// The kit reads its input only from its buffer, so a count must fit in that buffer.
bool countFits(const Ac3Adapter& adapter, int32_t bytes) {
  return bytes <= static_cast<int32_t>(ac3InputBufferBytes(adapter));
}

int32_t streamInformation(Ac3Adapter& adapter, CommandBlock& block) {
  int32_t bytes = block.read(&Ac3OpenRequest::inputBytes);
  if (!countFits(adapter, bytes)) return refuseCommand(block);
  Ac3StreamInfo info{};
  int32_t rc = ac3StreamInformation(adapter, bytes, &info);
  if (rc < 0) return openFailed(block, rc);
  block.write(&Ac3StreamInfoReply::bytesUsed, info.bytesUsed);
  block.write(&Ac3StreamInfoReply::consumed, info.consumed);
  block.write(&Ac3StreamInfoReply::initDone, info.initDone);
  // Until the kit is initialised the sample rate stays unwritten, while the channel count is
  // reported as 6 and the bit rate as 0.
  if (info.initDone != 0) {
    block.write(&Ac3StreamInfoReply::sampleRate, info.sampleRate);
    block.write(&Ac3StreamInfoReply::channels, info.channels);
    block.write(&Ac3StreamInfoReply::bitRate, info.bitRate);
  } else {
    block.write(&Ac3StreamInfoReply::channels, kChannelsBeforeInitialisation);
    block.write(&Ac3StreamInfoReply::bitRate, 0);
  }
  return openSucceeded(block, kTagAc3, kAc3Budget);
}

int32_t open(CodecContext& context, CommandBlock& block, const SharedSegments& segments) {
  int32_t mode = block.read(&Ac3OpenRequest::mode);
  if (mode == kModeSetUp) return setUp(adapterOf(context), block, segments);
  if (mode == kModeStreamInformation) return streamInformation(adapterOf(context), block);
  return openFailed(block, kUnknownMode);
}

int32_t decode(CodecContext& context, CommandBlock& block, const SharedSegments& segments) {
  Ac3Adapter& adapter = adapterOf(context);
  int32_t bytes = block.read(&Ac3DecodeRequest::inputBytes);
  if (!countFits(adapter, bytes)) return refuseCommand(block);
  Ac3DecodeResult result{};
  int32_t rc = ac3Decode(adapter, bytes, &result);
  int32_t pcmBytes = 0;
  if (rc >= 0 && result.pcm != nullptr && result.pcmBytes > 0) {
    // Caps the copy at the budget passed to openSucceeded: 40000 bytes from the kit become 36864
    // and the rest is dropped.
    pcmBytes = result.pcmBytes < kAc3Budget ? result.pcmBytes : kAc3Budget;
    std::memcpy(segments.output, result.pcm, static_cast<size_t>(pcmBytes));
  }
  block.write(&Ac3DecodeReply::pcmBytes, pcmBytes);
  // A kit failure travels in this field while the command itself returns 0. The other fields are
  // still written, since consumed tells the client how far to move on after an error or a missing
  // frame start.
  block.write(&Ac3DecodeReply::result, rc);
  block.write(&Ac3DecodeReply::bytesUsed, result.bytesUsed);
  block.write(&Ac3DecodeReply::consumed, result.consumed);
  block.write(&Ac3DecodeReply::done, result.done);
  block.write(&Ac3DecodeReply::sampleRate, result.sampleRate);
  block.write(&Ac3DecodeReply::extendedBsi, result.extendedBsi);
  block.write(&Ac3DecodeReply::bitRate, result.bitRate);
  block.setCode(kTagAc3);
  return 0;
}

// Leaves the adapter untouched, so its kit and sync lock carry on into the next decode.
int32_t flush(CodecContext&, CommandBlock& block, const SharedSegments&) {
  block.setCode(kTagAc3);
  return 0;
}

// Releases what the adapter holds, but not the context that owns it.
int32_t close(CodecContext& context, CommandBlock& block, const SharedSegments&) {
  ac3Close(adapterOf(context));
  block.setCode(kTagAc3);
  return 0;
}

// Only a set-up places the kit's buffer in the client's segment; stream information goes on in
// the segment of the set-up.
bool takesInputSegment(const CommandBlock& block) { return block.read(&Ac3OpenRequest::mode) == kModeSetUp; }

}  // namespace ac3_ops

// Filled by position: open, close, flush and decode share one signature, so a swapped pair would
// still compile.
const CodecOps kAc3Ops = {ac3_ops::createContext, ac3_ops::open,   ac3_ops::close,
                          ac3_ops::flush,         ac3_ops::decode, ac3_ops::takesInputSegment};

}  // namespace audiosrv
