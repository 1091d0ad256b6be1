// The WMA Pro codec operations: unpack the open parameters and decode arguments from the
// command block, call the decoder, and pack its results back.
#include <cstdint>
#include <memory>
#include <new>

#include "CodecOps.h"
#include "wmapro/WmaProDecoder.h"

namespace audiosrv {
// A named namespace: the three codecs use the same operation names.
namespace wmapro_ops {

// The capacity in bytes passed to each decode, so the output segment must hold at least 131072
// bytes; the open reports the same figure.
constexpr int32_t kWmaProBudget = 0x20000;

struct WmaProContext final : CodecContext {
  WmaProDecoder decoder;
};

std::unique_ptr<CodecContext> createContext() {
  return std::unique_ptr<CodecContext>(new (std::nothrow) WmaProContext());
}

// An unchecked downcast, valid only for contexts that createContext of this codec made.
WmaProDecoder& decoderOf(CodecContext& context) { return static_cast<WmaProContext&>(context).decoder; }

WmaProOpenParams readOpenParams(const CommandBlock& block) {
  WmaProOpenParams p{};
  p.optionBits = static_cast<uint16_t>(block.read(&WmaProOpenRequest::optionBits));
  p.outputChannelMask = static_cast<uint32_t>(block.read(&WmaProOpenRequest::outputChannelMask));
  p.sampleRate = static_cast<uint32_t>(block.read(&WmaProOpenRequest::sampleRate));
  p.channels = static_cast<uint32_t>(block.read(&WmaProOpenRequest::channels));
  // The request counts bits where the decoder wants bytes: 128000 bits per second become 16000,
  // and a remainder is dropped.
  p.averageBytesPerSecond = static_cast<uint32_t>(block.read(&WmaProOpenRequest::bitRate)) / 8;
  p.bitsPerSample = static_cast<uint32_t>(block.read(&WmaProOpenRequest::validBits));
  p.formatTag = static_cast<uint32_t>(block.read(&WmaProOpenRequest::formatTag));
  p.channelMask = static_cast<int16_t>(block.read(&WmaProOpenRequest::channelMask));
  p.encoderOptions = static_cast<uint16_t>(block.read(&WmaProOpenRequest::encoderOptions));
  p.blockAlign = static_cast<uint32_t>(block.read(&WmaProOpenRequest::blockAlign));
  p.containerBytes = static_cast<uint32_t>(block.read(&WmaProOpenRequest::containerBits)) / 8;
  p.advancedEncoderOptions = static_cast<uint16_t>(block.read(&WmaProOpenRequest::advancedEncoderOptions));
  p.advancedEncoderOptions2 = static_cast<uint32_t>(block.read(&WmaProOpenRequest::advancedEncoderOptions2));
  return p;
}

// Counts the digits of the value in binary: 0 gives 0, 1 gives 1, and 8000 gives 13, as it lies
// between 4096 and 8191.
int32_t bitLength(uint32_t value) {
  int32_t bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

int32_t open(CodecContext& context, CommandBlock& block, const SharedSegments&) {
  WmaProOpenParams params = readOpenParams(block);
  WmaProOutputFormat format{};
  if (!wmaProOpen(decoderOf(context), params, &format)) return openFailed(block, kOpenFailed);
  block.write(&WmaProOpenReply::sampleRate, static_cast<int32_t>(format.sampleRate));
  block.write(&WmaProOpenReply::channels, static_cast<int32_t>(format.channels));
  block.write(&WmaProOpenReply::containerBits, static_cast<int32_t>(format.containerBytes * 8));
  // The width needed to write the packet size in bits, not the size itself: a block of 1000 bytes
  // is 8000 bits and is reported as 13.
  block.write(&WmaProOpenReply::packetSizeBits, bitLength(params.blockAlign * 8));
  return openSucceeded(block, kTagWmaPro, kWmaProBudget);
}

int32_t decode(CodecContext& context, CommandBlock& block, const SharedSegments& segments) {
  int32_t bytes = block.read(&WmaProDecodeRequest::inputBytes);
  // Checks the byte count from the command against the input segment before the decoder reads any
  // of it.
  if (!segments.inputHolds(0, bytes)) return refuseCommand(block);
  int32_t feedState = block.read(&WmaProDecodeRequest::feedState);
  // The feed state goes in and comes back through the same variable. A decoder failure is no
  // command failure: the -1 travels in sampleFrames, and the reply still carries the codec's tag.
  int32_t frames = wmaProDecode(decoderOf(context), segments.input, bytes, &feedState, segments.output, kWmaProBudget);
  block.write(&WmaProDecodeReply::sampleFrames, frames);
  block.write(&WmaProDecodeReply::feedState, feedState);
  block.setCode(kTagWmaPro);
  return 0;
}

int32_t flush(CodecContext& context, CommandBlock& block, const SharedSegments&) {
  // Only the value 1 resets the decoder; with any other the command is just acknowledged.
  if (block.read(&WmaProFlushRequest::resetRequest) == 1) wmaProReset(decoderOf(context));
  block.setCode(kTagWmaPro);
  return 0;
}

int32_t close(CodecContext& context, CommandBlock& block, const SharedSegments&) {
  // Closing twice, or without a successful open, is harmless, since the decoder then has no state
  // to release. The context stays and can be opened again.
  wmaProClose(decoderOf(context));
  block.setCode(kTagWmaPro);
  return 0;
}

}  // namespace wmapro_ops

// Filled by position, with close and flush ahead of decode. All four operations share one
// signature, so the compiler would accept two of them swapped.
const CodecOps kWmaProOps = {wmapro_ops::createContext, wmapro_ops::open,   wmapro_ops::close,
                             wmapro_ops::flush,         wmapro_ops::decode, opensOnNamedSegment};

}  // namespace audiosrv
