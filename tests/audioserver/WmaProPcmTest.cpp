// WMA Pro decoding through the server against ffmpeg's floating-point decode of the same
// streams: every channel of the stereo and 5.1 streams, the 5.1 stream folded to stereo, and the
// stereo stream at half rate.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioServerTest.h"
#include "WmaProSession.h"
#include "wmapro/WmaInputQueue.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

// Plays packet files through a running server as a client would and measures how far the returned
// PCM is from a stored reference. A test opens a stream and collects its PCM with decodeStream,
// which repeats decode commands and lets the state in each reply decide what to send next. The
// result is lined up with the reference by correlation, since the two may start at different
// frames, and is then judged channel by channel. References are held as doubles so that a computed
// fold-down can serve as one too.
constexpr int kWmaFrameSamples = 2048;
// Below this RMS (in 16-bit steps) the rounding of 16-bit output alone keeps a channel under
// 40 dB; such channels must instead stay within one step of the reference.
constexpr double kQuietChannelRms = 32.0;
constexpr double kQuietChannelErrorRms = 1.0;
// A fold-down adds the rounding of each folded 16-bit channel to its own.
constexpr double kQuietFoldedErrorRms = 2.0;
// 40 dB is an amplitude ratio of 100, so a channel with an RMS of 32 may carry an error RMS of at
// most 0.32.
constexpr double kRequiredSnrDb = 40.0;

// A file that cannot be opened yields an empty vector and no error, so a missing fixture shows up
// later as a failed comparison.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int16_t> readPcm(const std::string& name) {
  std::vector<uint8_t> bytes = readBytes(std::string(VIREO_TEST_DATA_DIR) + "/" + name);
  std::vector<int16_t> samples(bytes.size() / 2);
  // The bytes are copied as they are, so the file must hold samples in the byte order of the host;
  // an odd last byte is dropped.
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct WmaPcmStream {
  // The two names are resolved against different directories: packets in the decoder's own data,
  // the reference in the test data.
  const char* packets;
  const char* reference;
  WmaOpenWords words;
};

WmaPcmStream stereoStream() { return {"Beethovens_9th-1_small.packets", "wmapro_stereo_1s.pcm", WmaOpenWords{}}; }

WmaPcmStream surroundStream() {
  WmaOpenWords w;
  w.channels = 6;
  w.channelMask = 0x3f;
  w.bitRate = 196272;
  // The block size is also the amount decodeStream sends per command, so it has to match the
  // packet size of the file.
  w.blockAlign = 8192;
  return {"latin_192_mulitchannel_cut.packets", "wmapro_51_1s.pcm", w};
}

class WmaProPcmTest : public AudioServerTest {
 protected:
  void SetUp() override {
    AudioServerTest::SetUp();
    startAndConnect();
    client().createInputSegment(0x10000);
    int32_t selected = 0;
    // A fatal failure here keeps the test body from running against a server without the codec.
    ASSERT_TRUE(client().select(kTagWmaPro, &selected));
  }

  // Opens the stream with `options` and feeds every packet as a client does (resending refused
  // ones, draining at the end); returns the interleaved PCM.
  std::vector<int16_t> decodeStream(const WmaPcmStream& stream, int32_t options, int32_t outputMask, int32_t* rate,
                                    int32_t* channels) {
    WmaOpenWords words = stream.words;
    words.options = options;
    words.outputMask = outputMask;
    std::vector<int16_t> pcm;
    // A refused open returns no samples and leaves rate and channels as the caller set them, which
    // is why callers start them at 0.
    if (!openWma(client(), words) || client().word(0) != kTagWmaPro) return pcm;
    *rate = client().word(0x14);
    *channels = client().word(0x18);
    client().attachOutput();
    const std::vector<uint8_t> bytes =
        readBytes(std::string(VIREO_TEST_DATA_DIR) + "/../wmapro/data/" + stream.packets);
    const size_t packetBytes = static_cast<size_t>(words.blockAlign);
    int32_t state = kFeedRoom;
    size_t at = 0;
    // The bound ends the loop if the server keeps answering without making progress.
    for (int guard = 0; guard < 10000; ++guard) {
      int32_t sent = 0;
      if (at < bytes.size() && (state == kFeedRoom || state == kFeedRefused)) {
        // The last chunk may be shorter than a block. In the other states, or once the input is
        // used up, an empty command is sent to collect pending output.
        sent = static_cast<int32_t>(bytes.size() - at < packetBytes ? bytes.size() - at : packetBytes);
        std::memcpy(client().input(), bytes.data() + at, static_cast<size_t>(sent));
      } else if (at < bytes.size() && state == kFeedDraining) {
        // Draining while input remains means the stream ended early; the PCM so far is returned
        // and comes out short.
        break;
      }
      if (!client().command(kCmdDecode, {{0x08, sent}, {0x0c, state}})) break;
      const int32_t frames = client().word(0x04);
      // Byte 0x08 carries the sent size on the way in and the new state on the way out, and that
      // state goes back at 0x0c with the next command.
      state = client().word(0x08);
      // A refused chunk does not move the position, so the same bytes go out again.
      if (sent > 0 && state != kFeedRefused) at += static_cast<size_t>(sent);
      // A negative count ends the stream only when nothing was sent; after a packet it just means
      // no output yet.
      if (sent == 0 && frames < 0) break;
      if (frames <= 0) continue;
      const int16_t* out = reinterpret_cast<const int16_t*>(client().attachOutput());
      pcm.insert(pcm.end(), out, out + static_cast<size_t>(frames) * static_cast<size_t>(*channels));
    }
    return pcm;
  }
};

double interleavedSample(const std::vector<int16_t>& pcm, int channels, int channel, long frame) {
  return pcm[static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
}

// The lag within one frame at which all channels together correlate best.
int alignmentLag(const std::vector<int16_t>& got, const std::vector<double>& want, int channels) {
  const long frames = static_cast<long>(want.size()) / channels;
  const long gotFrames = static_cast<long>(got.size()) / channels;
  int bestLag = 0;
  // Starting far below any possible sum lets the first lag win even if the correlation is
  // negative.
  double best = -1e300;
  for (int lag = -kWmaFrameSamples; lag <= kWmaFrameSamples; ++lag) {
    double sum = 0;
    // Every eighth frame is enough to find the peak and keeps the 4097 lags affordable.
    for (long i = 0; i < frames; i += 8) {
      if (i + lag < 0 || i + lag >= gotFrames) continue;
      // A positive lag means the decoded signal runs behind the reference.
      for (int c = 0; c < channels; ++c) sum += want[i * channels + c] * interleavedSample(got, channels, c, i + lag);
    }
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  return bestLag;
}

// Checks every channel over the samples both produce: 40 dB, or one step for quiet channels.
void expectChannelsMatch(const std::vector<int16_t>& got, const std::vector<double>& want, int channels,
                         double quietErrorRms = kQuietChannelErrorRms) {
  const int lag = alignmentLag(got, want, channels);
  EXPECT_LE(std::abs(lag), kWmaFrameSamples);
  const long frames = static_cast<long>(want.size()) / channels;
  const long gotFrames = static_cast<long>(got.size()) / channels;
  for (int c = 0; c < channels; ++c) {
    double signal = 0, noise = 0;
    long count = 0;
    for (long i = 0; i < frames; ++i) {
      if (i + lag < 0 || i + lag >= gotFrames) continue;
      const double error = interleavedSample(got, channels, c, i + lag) - want[i * channels + c];
      signal += want[i * channels + c] * want[i * channels + c];
      noise += error * error;
      ++count;
    }
    // Without this a nearly empty decode could pass on a few samples, and a count of zero would
    // divide by zero below.
    ASSERT_GT(count, frames / 2) << "channel " << c;
    const double rms = std::sqrt(signal / count);
    // An exact match has no noise, so a tiny value stands in to keep the quotient finite.
    const double snr = 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
    std::printf("channel %d: reference RMS %.1f, SNR %.1f dB, lag %d\n", c, rms, snr, lag);
    if (rms < kQuietChannelRms) {
      EXPECT_LE(std::sqrt(noise / count), quietErrorRms) << "quiet channel " << c;
    } else {
      EXPECT_GE(snr, kRequiredSnrDb) << "channel " << c;
    }
  }
}

std::vector<double> asDouble(const std::vector<int16_t>& pcm) { return std::vector<double>(pcm.begin(), pcm.end()); }

// The stereo fold-down of a 5.1 reference: L + 0.70795 C + 0.50119 Ls, and the same on the right.
std::vector<double> foldToStereo(const std::vector<int16_t>& surround) {
  std::vector<double> folded;
  // Six interleaved samples make one frame; index 3, the LFE, takes no part in the fold.
  for (size_t i = 0; i + 6 <= surround.size(); i += 6) {
    const double centre = 0.70795 * surround[i + 2];
    const double left = surround[i] + centre + 0.50119 * surround[i + 4];
    const double right = surround[i + 1] + centre + 0.50119 * surround[i + 5];
    // Clamping to the 16-bit range mirrors the saturation of the decoder, so loud passages do not
    // count as errors.
    folded.push_back(std::fmax(-32768.0, std::fmin(32767.0, left)));
    folded.push_back(std::fmax(-32768.0, std::fmin(32767.0, right)));
  }
  return folded;
}

TEST_F(WmaProPcmTest, EveryChannelMatchesTheReference) {
  for (const WmaPcmStream& stream : {stereoStream(), surroundStream()}) {
    SCOPED_TRACE(stream.packets);
    int32_t rate = 0, channels = 0;
    const std::vector<int16_t> pcm = decodeStream(stream, 0x40, 0, &rate, &channels);
    ASSERT_EQ(48000, rate);
    ASSERT_EQ(stream.words.channels, channels);
    expectChannelsMatch(pcm, asDouble(readPcm(stream.reference)), channels);
  }
}

TEST_F(WmaProPcmTest, SurroundFoldsDownToStereo) {
  int32_t rate = 0, channels = 0;
  // Output mask 3 asks for the front left and right speakers.
  const std::vector<int16_t> pcm = decodeStream(surroundStream(), 0x41, 3, &rate, &channels);
  ASSERT_EQ(2, channels);
  expectChannelsMatch(pcm, foldToStereo(readPcm(surroundStream().reference)), 2, kQuietFoldedErrorRms);
}

TEST_F(WmaProPcmTest, HalfRateHandsOutHalfTheFrames) {
  int32_t rate = 0, channels = 0;
  const size_t full = decodeStream(stereoStream(), 0x40, 0, &rate, &channels).size();
  const std::vector<int16_t> half = decodeStream(stereoStream(), 0x48, 0, &rate, &channels);
  EXPECT_EQ(24000, rate);
  // Sizes count samples of both channels, and both runs have the same channel count, so half the
  // samples is also half the frames.
  EXPECT_EQ(full / 2, half.size());
  double energy = 0;
  for (int16_t s : half) energy += static_cast<double>(s) * s;
  // The size check alone would accept silence. An empty decode fails here as well, because 0/0 is
  // not greater than 1000.
  EXPECT_GT(energy / static_cast<double>(half.size()), 1000.0) << "the half-rate decode carries the signal";
  // The server has to finish first so that its output is complete when it is searched.
  quitServer();
  EXPECT_EQ(std::string::npos, server().output().find("Not support")) << server().output();
  EXPECT_EQ(std::string::npos, server().output().find("mdct")) << server().output();
}

}  // namespace
}  // namespace audiosrv_test
