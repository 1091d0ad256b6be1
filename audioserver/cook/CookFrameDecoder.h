// One Cook decoder: a mono or stereo coder of fixed-size frames, decoded in fixed point into
// interleaved 16-bit samples. The stream layer owns one (mono/stereo) or one per sub-stream.
#pragma once

#include <cstdint>

namespace audiosrv {
namespace cook {

constexpr int kRegionSize = 20;
constexpr int kMaxRegions = 51;
constexpr int kMaxTotalRegions = 2 * kMaxRegions;
constexpr int kMaxSamplesPerChannel = 1024;
constexpr int kGainPoints = 9;
// Fraction bits of the spectrum and of the windowed samples: the output shift to 16 bits.
constexpr int kSampleFraction = 5;  // the levels at the edges of the 8 segments of a frame

struct CookFrameWork;

struct CookDecoderParams {
  int samplesPerChannel;
  int channels;
  int regions;
  int frameBits;
  int sampleRate;
  int couplingStart;
  int couplingBits;
};

// What one channel carries from frame to frame.
struct CookChannelState {
  int32_t previous[kMaxSamplesPerChannel];  // the last frame's windowed half that overlaps this one
  int8_t gains[2][kGainPoints];             // the last two frames' levels, by `gainsNow`
  int gainsNow;
};

struct CookDecoder {
  int samplesPerChannel;
  int channels;
  int regions;
  int frameBitsPerChannel;
  int sampleRate;
  int couplingStart;
  int couplingBits;
  bool jointStereo;
  int categoryIndexBits;
  int totalRegions;
  int sizeClass;
  CookChannelState channel[2];
};

// Null when a limit is not met or memory runs out. Release with destroyCookDecoder.
CookDecoder* createCookDecoder(const CookDecoderParams& params);
void destroyCookDecoder(CookDecoder* decoder);

// Unmasks the `frameBytes` of `frame` in place and decodes them into samplesPerChannel * channels
// interleaved samples, through the scratch `work`; bits of the frame budget past those bytes read
// as zeros. False on a bad frame, which writes silence and forgets the overlap.
bool decodeCookFrame(CookDecoder& decoder, CookFrameWork& work, uint8_t* frame, int frameBytes, int16_t* pcm);

}  // namespace cook
}  // namespace audiosrv
