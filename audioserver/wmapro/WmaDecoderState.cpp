// The WMA Pro decoder's open, decode step, run loop, reset and flush.
#include "wmapro/WmaDecoderState.h"

#include <cstdio>

namespace audiosrv {

namespace {

// Drives decoding as a small state machine over runState_, needHeader_ and the loop state. open
// validates the formats, builds the context and links queue, reader and context. After that decode
// passes packets to the queue's feed, and decodeQueued alternates between decodeStep, which finds
// a frame start and runs the frame loop, and handOut, which writes finished PCM. Damaged or
// incomplete frames are abandoned and decoding picks up again at a later packet header, while
// other errors stop the decoder.
constexpr uint16_t kUnsupportedEncoderOptions = 0x200 | 0x400 | 0x800 | 0x2000 | 0x4000 | 0x8000;

// Refuses streams before any context memory is allocated. The planned output is discarded, as just
// the verdict of planWmaOutput matters here.
WmaResult checkStream(const WmaOpenPlan& plan, uint32_t* samplesPerFrame) {
  if (plan.stream.formatTag != 0x0162) return kWmaNotSupported;
  if (plan.stream.encoderOptions & kUnsupportedEncoderOptions) return kWmaNotSupported;
  *samplesPerFrame = wmaSamplesPerFrame(plan.stream.sampleRate, plan.stream.encoderOptions);
  if (*samplesPerFrame == 0 || *samplesPerFrame > kWmaMaxSamplesPerFrame) return kWmaNotSupported;
  WmaOutputPlan output;
  return planWmaOutput(plan.stream, plan.output, plan.options, &output);
}

}  // namespace

WmaResult WmaDecoderState::open(const WmaOpenArguments& args, WmaOpenPlan* plan) {
  // Stays kStopped until the last steps of open, so after a failed open decodeQueued returns 0
  // without touching a half-built context.
  runState_ = WmaRunState::kStopped;
  if (args.sampleRate == 0 || args.channels == 0 || args.averageBytesPerSecond == 0 || args.blockAlign == 0) {
    return kWmaOpenMissingValue;
  }
  *plan = planWmaOpen(args);
  // Tag 0x0166 passes here so that checkWmaFormat can report on it first; checkStream then refuses
  // it.
  if (plan->stream.formatTag != 0x0162 && plan->stream.formatTag != 0x0166) return kWmaNotSupported;
  WmaResult result = checkWmaFormat(*plan);
  if (result != kWmaOk) return result;
  if (args.blockAlign > 0xffff) return kWmaNotSupported;
  uint32_t samplesPerFrame = 0;
  result = checkStream(*plan, &samplesPerFrame);
  if (result != kWmaOk) return result;
  // Samples are written 16-bit whatever container was asked for.
  plan->output.containerBytes = 2;
  plan->output.validBits = 16;
  result = setUpWmaContext(ctx_, *plan, samplesPerFrame);
  if (result != kWmaOk) return result;
  result = output_->setUp(ctx_);
  if (result != kWmaOk) return result;
  if (plan->stream.encoderOptions & 0x1) {
    std::printf("====  LOSSLESS PATTERN ====\n");
    std::fflush(stdout);
    return kWmaFailure;
  }
  queue_.clear();
  queue_.setBlockSize(plan->stream.blockAlign);
  // Needs lengthFieldBits, which setUpWmaContext has computed by now. The context then keeps a
  // pointer to this object's own reader, so a decoder must not be copied or moved once open.
  reader_.attach(&queue_, ctx_.lengthFieldBits);
  ctx_.reader = &reader_;
  output_->reset();
  loop_ = WmaFrameLoopState{};
  runState_ = WmaRunState::kNeedsInput;
  needHeader_ = true;
  return kWmaOk;
}

int32_t WmaDecoderState::decode(const uint8_t* packet, int32_t bytes, int32_t* feedState, uint8_t* pcm,
                                uint32_t pcmCapacity) {
  // The buffer is kept in members because handOut is reached through the feed's callback, which
  // has no PCM argument.
  pcm_ = pcm;
  pcmCapacity_ = pcmCapacity < kWmaPcmLimitBytes ? pcmCapacity : kWmaPcmLimitBytes;
  return feedWmaInput(queue_, *this, packet, bytes, feedState);
}

void WmaDecoderState::reset() {
  if (reader_.inBlock()) reader_.dropBlock();
  // The next packet may begin with the rest of a frame whose start has just been dropped, so that
  // part has to be skipped.
  reader_.skipNextContinuation();
  resetWmaCodingState(ctx_);
  output_->reset();
  loop_.nextFrame = false;
  runState_ = WmaRunState::kNeedsInput;
  needHeader_ = true;
}

// Clears the queue and restarts the reader before reset, so that reset works on the emptied input.
void WmaDecoderState::flush() {
  queue_.clear();
  reader_.restart();
  reset();
}

WmaResult WmaDecoderState::headerStep() {
  if (!reader_.inBlock() && !reader_.enterNextBlock()) return kWmaNeedsMoreData;
  uint32_t start = reader_.frameStartBit();
  // A frame must start at or after the read position and inside the block. Otherwise the block
  // offers no place to begin, so it is dropped and the next one is needed.
  if (reader_.bitInBlock() <= start && start < reader_.blockBits()) {
    reader_.skipInBlock(start);
    loop_.nextFrame = true;
    needHeader_ = false;
    return reader_.enteredDuringFrame() ? kWmaResumeInPacket : kWmaOk;
  }
  reader_.dropBlock();
  return kWmaNeedsMoreData;
}

WmaResult WmaDecoderState::decodeStep() {
  if (needHeader_) {
    WmaResult header = headerStep();
    // Returns kWmaOk rather than an error, so decodeQueued loops and either tries another block or
    // leaves through ranOut. The other two header results both go on to the frame loop.
    if (header == kWmaNeedsMoreData) {
      runState_ = WmaRunState::kNeedsInput;
      return kWmaOk;
    }
  }
  uint32_t samples = 0;
  WmaResult result = runWmaFrameLoop(ctx_, loop_, *output_, &samples);
  // Broken data costs the block in hand but not the stream: reset asks for a new header and the
  // caller's loop continues.
  if (result == kWmaBrokenData) {
    reset();
    return kWmaOk;
  }
  if (result == kWmaEndOfPacket) {
    needHeader_ = true;
    return kWmaOk;
  }
  if (result == kWmaNeedsMoreData) {
    // The frame is given up; the next packet's head finishes it and is skipped.
    reader_.skipNextContinuation();
    loop_.nextFrame = false;
    needHeader_ = true;
    runState_ = WmaRunState::kNeedsInput;
    return kWmaNeedsMoreData;
  }
  if (result < 0) {
    runState_ = WmaRunState::kStopped;
    return result;
  }
  if (output_->framesReady() > 0) runState_ = WmaRunState::kPcmReady;
  return kWmaOk;
}

uint32_t WmaDecoderState::handOut() {
  // Frames are written with every stream channel before any fold-down.
  uint32_t channels = ctx_.channels > ctx_.output.channels ? ctx_.channels : ctx_.output.channels;
  // Sizing by the larger channel count keeps the unfolded frames within the buffer. Six channels
  // folded to two still count 12 bytes a frame, so 0x20000 bytes allow 10922 frames.
  uint32_t frameBytes = ctx_.output.containerBytes * channels;
  uint32_t maxFrames = frameBytes == 0 ? 0 : pcmCapacity_ / frameBytes;
  uint32_t frames = output_->handOut(ctx_, pcm_, maxFrames);
  runState_ = output_->framesReady() > 0 ? WmaRunState::kPcmReady : WmaRunState::kRunnable;
  return frames;
}

int32_t WmaDecoderState::decodeQueued() {
  if (runState_ == WmaRunState::kStopped) return 0;
  // PCM left from an earlier call goes out before more is decoded, so output larger than the
  // buffer spreads over several calls.
  if (runState_ == WmaRunState::kPcmReady) return static_cast<int32_t>(handOut());
  runState_ = WmaRunState::kRunnable;
  for (;;) {
    if (reader_.ranOut()) return 0;
    WmaResult result = decodeStep();
    if (result < 0) {
      if (result == kWmaNeedsMoreData) std::printf("!!! NEED MORE DATA\n");
      return 0;
    }
    if (runState_ == WmaRunState::kPcmReady) {
      uint32_t frames = handOut();
      if (frames > 0) return static_cast<int32_t>(frames);
    }
  }
}

}  // namespace audiosrv
