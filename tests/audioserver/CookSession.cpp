// The Cook client session of the tests (see CookSession.h).
#include "CookSession.h"

#include <cmath>
#include <cstring>

namespace audiosrv_test {
namespace {

using audiosrv::kTagCook;

// Emits the lowest `bytes` bytes of `value`, highest first, and drops the bits above them: 37
// written in 2 bytes gives 0x00 0x25.
void putBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

double channelSample(const std::vector<int16_t>& samples, int channels, int channel, long frame) {
  return samples[static_cast<size_t>(frame) * channels + channel];
}

}  // namespace

std::vector<uint8_t> cookHeader(const CookHeaderFields& fields) {
  std::vector<uint8_t> out;
  putBigEndian(out, fields.version, 4);
  putBigEndian(out, fields.samplesPerFrame, 2);
  putBigEndian(out, fields.regions, 2);
  // Version 0x02000000 passes this comparison too, so a multichannel header carries the coupling
  // fields and then the mask. The lengths are 8 bytes for 0x01000002, 16 for 0x01000003 and 20 for
  // 0x02000000.
  if (fields.version >= 0x01000003) {
    putBigEndian(out, 0, 4);
    putBigEndian(out, fields.couplingStart, 2);
    putBigEndian(out, fields.couplingBits, 2);
  }
  if (fields.version == 0x02000000) putBigEndian(out, fields.channelMask, 4);
  return out;
}

std::vector<uint8_t> cookMonoCodecData() { return {0x01, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x2f}; }

// Bytes 4 and 5 are 0x0800, 2048 samples per frame counted over both channels, where the mono
// header has 0x0400; 0x25 is 37 regions.
std::vector<uint8_t> cookStereoCodecData() {
  return {0x01, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x05};
}

bool selectCook(AudioClient& client) {
  int32_t selected = 0;
  return client.select(kTagCook, &selected) && selected == kTagCook;
}

bool openCook(AudioClient& client, const CookOpen& open, int32_t* budget) {
  // The input segment must already be attached and large enough, as nothing here checks it. The
  // whole codec data is copied even when codecDataBytes announces another length, which lets a
  // test send a length that disagrees with the data.
  std::memcpy(client.input(), open.codecData.data(), open.codecData.size());
  int32_t length = open.codecDataBytes < 0 ? static_cast<int32_t>(open.codecData.size()) : open.codecDataBytes;
  // The pairs are byte offsets in the command block and the words to put there. The frame size
  // goes out in bits, so 186 bytes are sent as 1488.
  if (!client.command(audiosrv::kCmdOpen, {{0x08, client.inputId()},
                                           {0x10, length},
                                           {0x14, open.frameBytes * 8},
                                           {0x18, open.channels},
                                           {0x1c, open.sampleRate}})) {
    return false;
  }
  // Filled for a refused open as well, so the caller has to look at word 0 before using it.
  if (budget) *budget = client.word(0x08);
  if (client.word(0) == kTagCook) client.attachOutput();
  return true;
}

bool decodeCookFrames(AudioClient& client, const std::vector<uint8_t>& frames, int frameBytes, int outputChannels,
                      CookDecoded* decoded) {
  // An incomplete frame at the end is left out. `frameBytes` must be positive, or the loop would
  // not advance.
  for (size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
    std::memcpy(client.input(), frames.data() + at, frameBytes);
    if (!client.command(audiosrv::kCmdDecode, {{0x08, 0}, {0x0c, outputChannels}}) || client.word(0) != kTagCook) {
      return false;
    }
    int32_t bytes = client.word(0x04);
    decoded->pcmBytes.push_back(bytes);
    decoded->consumed.push_back(client.word(0x08));
    const uint8_t* pcm = client.attachOutput();  // attached at open; this only fetches it
    // A decode without output still has its entries in pcmBytes and consumed but adds no samples,
    // so `pcm` holds the produced frames back to back, without gaps for the start-up frames.
    if (bytes > 0 && pcm) {
      size_t first = decoded->pcm.size();
      decoded->pcm.resize(first + bytes / 2);
      std::memcpy(decoded->pcm.data() + first, pcm, bytes / 2 * 2);
    }
  }
  return true;
}

// Tries each lag by brute force and measures the error at the best one. Sample i of the reference
// is compared with sample i + lag of `got`, so a positive lag means that `got` runs late.
double alignedChannelSnr(const std::vector<int16_t>& got, int gotChannels, int channel,
                         const std::vector<int16_t>& reference, int referenceChannels, int referenceChannel,
                         int maxLag) {
  long gotFrames = static_cast<long>(got.size() / gotChannels);
  long referenceFrames = static_cast<long>(reference.size() / referenceChannels);
  long frames = gotFrames < referenceFrames ? gotFrames : referenceFrames;
  // A margin of maxLag at both ends keeps i + lag within 0 and frames - 1 for every lag, and all
  // lags sum over the same samples. With maxLag 1024 more than 2048 sample frames are needed;
  // anything shorter gets a value that fails every threshold.
  if (frames <= 2L * maxLag) return -1000;
  int bestLag = 0;
  double bestCorrelation = -1e300;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double correlation = 0;
    for (long i = maxLag; i < frames - maxLag; ++i) {
      correlation += channelSample(reference, referenceChannels, referenceChannel, i) *
                     channelSample(got, gotChannels, channel, i + lag);
    }
    if (correlation > bestCorrelation) {
      bestCorrelation = correlation;
      bestLag = lag;
    }
  }
  double signal = 0, noise = 0;
  for (long i = maxLag; i < frames - maxLag; ++i) {
    double want = channelSample(reference, referenceChannels, referenceChannel, i);
    double error = channelSample(got, gotChannels, channel, i + bestLag) - want;
    signal += want * want;
    noise += error * error;
  }
  // An exact match would divide by zero and gets 1000 instead. A silent `got` against a sounding
  // reference has noise equal to signal and comes out at 0 dB.
  return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

std::vector<int16_t> lowPassed(const std::vector<int16_t>& samples, int channels, int width) {
  std::vector<int16_t> out(samples.size());
  for (int c = 0; c < channels; ++c) {
    long sum = 0;
    for (size_t i = c, n = 0; i < samples.size(); i += channels, ++n) {
      sum += samples[i];
      // With 2 channels and width 8, the step at i = 16 (n = 8) takes samples[0] out again, so the
      // sum covers 8 samples of one channel. The first width - 1 outputs sum fewer samples but are
      // divided by the full width; the quotient is an average and fits 16 bits.
      if (n >= static_cast<size_t>(width)) sum -= samples[i - static_cast<size_t>(width) * channels];
      out[i] = static_cast<int16_t>(sum / width);
    }
  }
  return out;
}

}  // namespace audiosrv_test
