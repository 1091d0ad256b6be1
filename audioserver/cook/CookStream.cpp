// A Cook stream: a single decoder for mono and stereo, or sub-decoders whose channels are
// interleaved into one multichannel frame, with the first two frames dropped and the six-to-two
// down-mix.
#include "cook/CookStream.h"

#include <cstring>
#include <new>

#include "cook/CookCodecData.h"
#include "cook/CookDownMix.h"
#include "cook/CookFrameDecoder.h"
#include "cook/CookFrameWork.h"

namespace audiosrv {
namespace cook {

// What an open made: the decoders, the stream's shape and the scratch its frames decode through.
struct CookStreamState {
  struct SubDecoder {
    CookHeader header;
    int channels;
    int samplesPerChannel;
    int frameBytes;  // of its sub-frame in the first frame
    // Null until the first frame reaches this sub-decoder: its bit budget comes from the size of
    // its sub-frame, which the codec data read at open does not give.
    CookDecoder* decoder;
    int positions[2];
    int positionCount;
    // Counted in samples over all of the sub-decoder's channels, unlike the stream's own count,
    // which is in frames.
    int toDrop;
  };

  CookDecoder* single;
  SubDecoder* subs;
  int subCount;
  int channels;
  // The channel bits of all sub-headers read so far; output positions are worked out against the
  // complete mask.
  uint32_t unionMask;
  int frameBytes;
  // Samples over all channels; for a multichannel stream, the sum over its sub-decoders.
  int samplesPerFrame;
  int sampleRate;
  bool multichannel;
  int toDrop;
  int16_t* scratch;
  // The frame being decoded: a copy, since decoding unmasks it in place and the client's segment
  // is only read.
  uint8_t* frame;
  CookFrameWork work;
};

}  // namespace cook

namespace {

using namespace cook;

using SubDecoder = CookStreamState::SubDecoder;

constexpr int kStartupFrames = 2;
// Bounds the header and size arrays that live on the stack, so readSubHeaders must stop at it.
constexpr int kMaxSubDecoders = 32;

// Also takes a half-opened stream, which relies on the state having been zeroed when allocated.
// The sub-headers are counted before their array exists, so a count above zero with a null `subs`
// is a normal state here.
void releaseStream(CookStreamState* stream) {
  if (!stream) return;
  destroyCookDecoder(stream->single);
  for (int i = 0; stream->subs && i < stream->subCount; ++i) destroyCookDecoder(stream->subs[i].decoder);
  delete[] stream->subs;
  delete[] stream->scratch;
  delete[] stream->frame;
  delete stream;
}

bool openSingle(CookStreamState& stream, const CookOpenParams& params) {
  CookHeader header{};
  int at = 0;
  if (!readCookHeader(params.codecData, params.codecDataBytes, &at, &header)) return false;
  // Must precede the division below, which a channel count of 0 would break.
  if (params.channels != 1 && params.channels != 2) return false;
  CookDecoderParams p{};
  p.samplesPerChannel = header.samplesPerFrame / params.channels;
  p.channels = params.channels;
  p.regions = header.regions;
  p.frameBits = params.frameBytes * 8;
  p.sampleRate = params.sampleRate;
  p.couplingStart = header.couplingStart;
  p.couplingBits = header.couplingBits;
  stream.single = createCookDecoder(p);
  stream.samplesPerFrame = header.samplesPerFrame;
  return stream.single != nullptr;
}

// Reads headers until their masks together cover the wanted channels: for 6 channels, disjoint
// masks of 2, 1, 1 and 2 bits give four sub-decoders. Overshooting the count fails, and so does a
// channel count of 0 or less, as no header is then read. Later divisions by the stream's channels
// rely on that.
bool readSubHeaders(CookStreamState& stream, const CookOpenParams& params, CookHeader* headers) {
  int at = 0;
  while (bitsSet(stream.unionMask) < params.channels) {
    if (stream.subCount == kMaxSubDecoders) return false;
    CookHeader& header = headers[stream.subCount];
    if (!readCookHeader(params.codecData, params.codecDataBytes, &at, &header)) return false;
    stream.unionMask |= header.channelMask;
    ++stream.subCount;
  }
  return stream.subCount > 0 && bitsSet(stream.unionMask) == params.channels;
}

bool openMultichannel(CookStreamState& stream, const CookOpenParams& params) {
  CookHeader headers[kMaxSubDecoders];
  if (!readSubHeaders(stream, params, headers)) return false;
  stream.subs = new (std::nothrow) SubDecoder[stream.subCount]();
  if (!stream.subs) return false;
  int largest = 0;
  for (int i = 0; i < stream.subCount; ++i) {
    SubDecoder& sub = stream.subs[i];
    sub.header = headers[i];
    sub.channels = bitsSet(sub.header.channelMask);
    // An empty mask counts as one channel, which keeps the next division valid.
    if (sub.channels < 1) sub.channels = 1;
    sub.samplesPerChannel = sub.header.samplesPerFrame / sub.channels;
    stream.samplesPerFrame += sub.header.samplesPerFrame;
    if (sub.header.samplesPerFrame > largest) largest = sub.header.samplesPerFrame;
    // A decoder has at most two channels; more fail its creation at the first frame.
    int capacity = sub.channels < 2 ? sub.channels : 2;
    if (!outputPositions(sub.header.channelMask, stream.unionMask, sub.positions, capacity, &sub.positionCount)) {
      return false;
    }
  }
  if (params.frameBytes <= 0) return false;
  // The sub-decoders run one after another through this buffer, so the largest sub-frame sets its
  // size.
  stream.scratch = new (std::nothrow) int16_t[largest > 0 ? largest : 1]();
  return stream.scratch != nullptr;
}

// The sizes of the sub-frames: the frame's last (count - 1) bytes give those of sub-frames 1 on
// in units of 2 bytes; sub-frame 0 has the rest.
bool splitFrame(const uint8_t* frame, int frameBytes, int count, int* sizes) {
  int trailer = count - 1;
  if (frameBytes < trailer) return false;
  // With 4 sub-decoders, a frame of 1000 bytes and trailer bytes 150, 75 and 100, the rest starts
  // at 997, the sizes are 300, 150 and 200, and sub-frame 0 gets 347.
  int rest = frameBytes - trailer;
  for (int i = 1; i < count; ++i) {
    sizes[i] = frame[frameBytes - trailer + i - 1] * 2;
    rest -= sizes[i];
  }
  sizes[0] = rest;
  // The rest only ever falls, so one test at the end is enough to keep all sub-frames inside the
  // frame.
  return rest >= 0;
}

bool createSubDecoder(SubDecoder& sub, int sampleRate) {
  CookDecoderParams p{};
  p.samplesPerChannel = sub.samplesPerChannel;
  p.channels = sub.channels;
  p.regions = sub.header.regions;
  p.frameBits = sub.frameBytes * 8;
  p.sampleRate = sampleRate;
  p.couplingStart = sub.header.couplingStart;
  p.couplingBits = sub.header.couplingBits;
  sub.decoder = createCookDecoder(p);
  // For 1024 samples in each of 2 channels this is 4096, which placeSubOutput uses up over two
  // frames of 2048.
  sub.toDrop = kStartupFrames * sub.samplesPerChannel * sub.channels;
  return sub.decoder != nullptr;
}

// Writes at most `frames` sample frames: sub-decoders of unequal frame lengths stay inside the
// stream's frame.
void placeSubOutput(SubDecoder& sub, const int16_t* decoded, int streamChannels, int frames, int16_t* out) {
  int total = sub.samplesPerChannel * sub.channels;
  int skip = sub.toDrop < total ? sub.toDrop : total;
  sub.toDrop -= skip;
  int last = sub.samplesPerChannel < frames ? sub.samplesPerChannel : frames;
  // Rounds the skipped samples up to whole sample frames. When all 2048 samples of a stereo
  // sub-frame are skipped, the loop starts at 1024 and writes nothing.
  for (int frame = (skip + sub.channels - 1) / sub.channels; frame < last; ++frame) {
    for (int k = 0; k < sub.positionCount; ++k) {
      // In a 6-channel stream, channel 0 of a stereo sub-decoder placed at position 4 moves sample
      // 20 of frame 10 to output sample 64.
      out[frame * streamChannels + sub.positions[k]] = decoded[frame * sub.channels + k];
    }
  }
}

bool decodeMultichannel(CookStreamState& stream, uint8_t* frame, int16_t* out) {
  int sizes[kMaxSubDecoders];
  if (!splitFrame(frame, stream.frameBytes, stream.subCount, sizes)) return false;
  int at = 0;
  for (int i = 0; i < stream.subCount; ++i) {
    SubDecoder& sub = stream.subs[i];
    // If creation fails the pointer stays null, and the next frame tries again with its own size.
    if (!sub.decoder) {
      sub.frameBytes = sizes[i];
      if (!createSubDecoder(sub, stream.sampleRate)) return false;
    }
    if (!decodeCookFrame(*sub.decoder, stream.work, frame + at, sizes[i], stream.scratch)) return false;
    placeSubOutput(sub, stream.scratch, stream.channels, stream.samplesPerFrame / stream.channels, out);
    at += sizes[i];
  }
  return true;
}

}  // namespace

CookStream::~CookStream() { cookClose(*this); }

bool cookOpen(CookStream& target, const CookOpenParams& params) {
  // Closing first means that a failed open leaves nothing open, not the earlier stream.
  cookClose(target);
  if (!params.codecData || params.codecDataBytes <= 3 || params.sampleRate == 0) return false;
  CookStreamState* stream = new (std::nothrow) CookStreamState();
  if (!stream) return false;
  stream->channels = params.channels;
  stream->frameBytes = params.frameBytes;
  stream->sampleRate = params.sampleRate;
  stream->toDrop = kStartupFrames;
  if (params.frameBytes >= 0) stream->frame = new (std::nothrow) uint8_t[static_cast<size_t>(params.frameBytes) + 1];
  if (!stream->frame) {
    releaseStream(stream);
    return false;
  }
  int at = 0;
  CookHeader first{};
  // Read only for the version; both open paths start again from the beginning of the codec data.
  bool opened = readCookHeader(params.codecData, params.codecDataBytes, &at, &first);
  stream->multichannel = opened && first.version >= kMultichannelVersion;
  if (opened) opened = stream->multichannel ? openMultichannel(*stream, params) : openSingle(*stream, params);
  if (!opened) {
    releaseStream(stream);
    return false;
  }
  // Handed over only when complete, so the other functions need to test just for null.
  target.state_ = stream;
  return true;
}

int32_t cookFrameBytes(const CookStream& target) { return target.state_ ? target.state_->frameBytes : 0; }

int32_t cookDecode(CookStream& target, const uint8_t* input, int32_t outputChannels, uint8_t* pcm, uint32_t pcmCapacity,
                   int32_t* pcmBytes) {
  *pcmBytes = 0;
  if (!target.state_) return -1;
  CookStreamState& stream = *target.state_;
  uint8_t* frame = stream.frame;
  // No input length is passed: the caller must have the whole frame size readable, which the open
  // operation checks against the segment.
  std::memcpy(frame, input, static_cast<size_t>(stream.frameBytes));
  int16_t* out = reinterpret_cast<int16_t*>(pcm);
  int perChannel = stream.samplesPerFrame / stream.channels;
  // Measured on the stream's own channels, because the down-mix works in place afterwards: six
  // channels of 1024 samples need 12288 bytes even if two channels remain.
  bool fits = static_cast<uint64_t>(stream.samplesPerFrame) * 2 <= pcmCapacity;
  bool decoded = false;
  if (fits) {
    decoded = stream.multichannel ? decodeMultichannel(stream, frame, out)
                                  : decodeCookFrame(*stream.single, stream.work, frame, stream.frameBytes, out);
  }
  // Counted down after decoding, so that the startup frames still feed the decoders' overlap. They
  // count as consumed with no PCM, even when decoding failed.
  if (stream.toDrop > 0) {
    --stream.toDrop;
    return stream.frameBytes;
  }
  // A bad frame or a too small buffer still consumes the frame, so the client moves on to the next
  // one.
  if (!decoded) return stream.frameBytes;
  if (stream.multichannel && outputChannels == 2) {
    if (stream.channels == 6)
      downMixSixToTwo(out, perChannel);
    else
      keepFirstTwo(out, perChannel, stream.channels);
  }
  // Two channels of 1024 samples give 4096 bytes. The 64-bit product and the clamp keep an odd
  // channel count from the client within 0 and the capacity.
  int64_t bytes = static_cast<int64_t>(outputChannels) * perChannel * 2;
  *pcmBytes = static_cast<int32_t>(bytes < 0 ? 0 : bytes > pcmCapacity ? pcmCapacity : bytes);
  return stream.frameBytes;
}

void cookClose(CookStream& target) {
  releaseStream(target.state_);
  // Makes a repeated close, such as the destructor's after an explicit one, do nothing.
  target.state_ = nullptr;
}

}  // namespace audiosrv
