// Creation limits and the frame decoding of one Cook decoder: unmask, side information, spectrum,
// decoupling, transform and synthesis per channel.
#include "cook/CookFrameDecoder.h"

#include <cstring>
#include <new>

#include "cook/CookFrameWork.h"
#include "cook/CookSideInfo.h"
#include "cook/CookSpectrum.h"
#include "cook/CookSynthesis.h"
#include "cook/CookTransform.h"

namespace audiosrv {
namespace cook {
namespace {

// Validates the parameters of a Cook decoder and turns masked frames into interleaved 16-bit PCM.
// A frame is unmasked in place, then the gains and spectra of its channels are read, either from
// one joint bit stream or from a separate part per channel. Only when that reading succeeds does
// each channel go through the transform and synthesis. The decoder carries gains and overlap from
// frame to frame, so frames must be decoded in stream order; the work area holds the current
// frame's data.
const uint8_t kFrameMask[4] = {0x37, 0xC5, 0x11, 0xF2};

int sizeClassOf(int samplesPerChannel) {
  switch (samplesPerChannel) {
    case 256:
      return 0;
    case 512:
      return 1;
    case 1024:
      return 2;
    default:
      return -1;
  }
}

// Coupling bits of 0 mean no coupling; otherwise 2 to 6 are accepted, so 1 is refused.
bool paramsAcceptable(const CookDecoderParams& p) {
  if (sizeClassOf(p.samplesPerChannel) < 0) return false;
  if (p.channels < 1 || p.channels > 2) return false;
  if (p.regions < 1 || p.regions > kMaxRegions) return false;
  if (p.frameBits < 0 || p.couplingStart < 0) return false;
  if (p.couplingBits != 0 && (p.couplingBits < 2 || p.couplingBits > 6)) return false;
  return true;
}

// The two gain records swap roles through an index of 0 or 1, which saves copying the old one each
// frame.
int8_t* gainsNow(CookChannelState& state) { return state.gains[state.gainsNow]; }
int8_t* gainsBefore(CookChannelState& state) { return state.gains[state.gainsNow ^ 1]; }

// A new frame's gain record goes where the oldest one was.
bool readGains(CookBitReader& bits, CookChannelState& state) {
  state.gainsNow ^= 1;
  return readGainRecord(bits, gainsNow(state));
}

// The region plan in the work area is overwritten by each call, so the spectrum is read from it
// straight away.
bool readChannelSpectrum(CookBitReader& bits, const CookDecoder& decoder, CookFrameWork& work, CookSpectrum* spectrum) {
  if (!readRegionPlan(bits, decoder, &work.plan)) return false;
  int count = decoder.jointStereo ? decoder.totalRegions * kRegionSize : decoder.samplesPerChannel;
  // Joint stereo may code more values than one channel has samples, but the count is never below
  // samplesPerChannel.
  if (count < decoder.samplesPerChannel) count = decoder.samplesPerChannel;
  readSpectrum(bits, decoder, work.plan, count, spectrum);
  return true;
}

bool readJointFrame(CookDecoder& decoder, const uint8_t* frame, int frameBytes, CookFrameWork& work) {
  CookBitReader bits(frame, frameBytes, decoder.frameBitsPerChannel);
  if (!readGains(bits, decoder.channel[0])) return false;
  // One gain record serves both channels. Channel 1's index is not flipped here, so its current
  // and previous records are both copied from channel 0.
  std::memcpy(gainsNow(decoder.channel[1]), gainsNow(decoder.channel[0]), kGainPoints);
  std::memcpy(gainsBefore(decoder.channel[1]), gainsBefore(decoder.channel[0]), kGainPoints);
  std::memset(work.couplingValues, 0, sizeof(work.couplingValues));
  if (!readCouplingValues(bits, decoder, work.couplingValues)) return false;
  if (!readChannelSpectrum(bits, decoder, work, &work.joint)) return false;
  splitCoupledChannels(decoder, work.joint, work.couplingValues, &work.channel[0], &work.channel[1]);
  return true;
}

bool readSeparateChannels(CookDecoder& decoder, const uint8_t* frame, int frameBytes, CookFrameWork& work) {
  int bitsPerChannel = decoder.frameBitsPerChannel;
  for (int c = 0; c < decoder.channels; ++c) {
    int start = c * (bitsPerChannel / 8);
    // In a frame cut short the second channel may start past the end. With 400 bits per channel it
    // starts at byte 50; if 40 bytes are present, the start becomes 40 and the reader supplies
    // zeros.
    if (start > frameBytes) start = frameBytes;
    CookBitReader bits(frame + start, frameBytes - start, bitsPerChannel);
    if (!readGains(bits, decoder.channel[c])) return false;
    if (!readChannelSpectrum(bits, decoder, work, &work.channel[c])) return false;
  }
  return true;
}

// Clears both channels' history so that audio from before a failed frame is not blended into the
// next good one.
void forgetOverlap(CookDecoder& decoder) {
  for (CookChannelState& state : decoder.channel) {
    std::memset(state.previous, 0, sizeof(state.previous));
    std::memset(state.gains, 0, sizeof(state.gains));
  }
}

}  // namespace

CookDecoder* createCookDecoder(const CookDecoderParams& p) {
  if (!paramsAcceptable(p)) return nullptr;
  CookDecoder* decoder = new (std::nothrow) CookDecoder();
  if (!decoder) return nullptr;
  decoder->samplesPerChannel = p.samplesPerChannel;
  decoder->channels = p.channels;
  decoder->regions = p.regions;
  decoder->sampleRate = p.sampleRate;
  decoder->couplingStart = p.couplingStart;
  decoder->couplingBits = p.couplingBits;
  decoder->jointStereo = p.channels == 2 && p.couplingBits > 0;
  // Separate stereo channels get half the frame's bits each; mono and joint stereo read from the
  // whole budget.
  decoder->frameBitsPerChannel = p.channels == 2 && !decoder->jointStereo ? p.frameBits / 2 : p.frameBits;
  decoder->categoryIndexBits = 5;
  // Joint stereo uses 5, 6 or 7 index bits for 256, 512 or 1024 samples; other layouts stay at 5.
  if (decoder->jointStereo && p.samplesPerChannel > 256) decoder->categoryIndexBits = 6;
  if (decoder->jointStereo && p.samplesPerChannel > 512) decoder->categoryIndexBits = 7;
  // Without joint stereo the start is dropped, so that totalRegions equals the coded regions.
  if (!decoder->jointStereo) decoder->couplingStart = 0;
  decoder->totalRegions = p.regions + decoder->couplingStart;
  decoder->sizeClass = sizeClassOf(p.samplesPerChannel);
  // The coupled regions start inside the coded ones.
  if (decoder->jointStereo && decoder->couplingStart > p.regions) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

void destroyCookDecoder(CookDecoder* decoder) { delete decoder; }

bool decodeCookFrame(CookDecoder& decoder, CookFrameWork& work, uint8_t* frame, int frameBytes, int16_t* pcm) {
  // The caller's buffer is changed, so passing the same bytes again would put the mask back on.
  for (int i = 0; i < frameBytes; ++i) frame[i] ^= kFrameMask[i & 3];
  int n = decoder.samplesPerChannel;
  int channels = decoder.channels;
  bool read = decoder.jointStereo ? readJointFrame(decoder, frame, frameBytes, work)
                                  : readSeparateChannels(decoder, frame, frameBytes, work);
  if (!read) {
    // A failed frame still fills its full length with silence, whichever channel failed.
    std::memset(pcm, 0, sizeof(int16_t) * n * channels);
    forgetOverlap(decoder);
    return false;
  }
  const CookTransformTables& tables = kTransformTables[decoder.sizeClass];
  for (int c = 0; c < channels; ++c) {
    CookChannelState& state = decoder.channel[c];
    // Both channels share the transformed buffer, so each must be synthesized before the next
    // transform.
    inverseTransform(tables, n, work.channel[c].values, work.channel[c].exponent, work.transformed);
    // Writing from pcm + c in steps of the channel count interleaves the output: in stereo,
    // channel 1 fills samples 1, 3, 5 and so on.
    synthesizeChannel(state, tables, n, work.transformed, gainsNow(state), gainsBefore(state), pcm + c, channels);
  }
  return true;
}

}  // namespace cook
}  // namespace audiosrv
