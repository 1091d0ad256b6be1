// A NetStream's sound through the real mixer: the file source reads an FLV file into the
// playback queue, the queue's sound channel is added to the player's mixer, and the host's
// SoundControl group, served by the audio decoder module, records every buffer it is handed.
// The host offers the files' own 22,050 Hz, so PCM and ADPCM arrive sample for sample after
// the first buffer (which carries the start ramp); MP3 is compared with ffmpeg's decode.
#include "public/ZI_Fncs.h"

#include "../StreamRig.h"
#include "core/CoreGlobals.h"
#include "kx/core/KXKernelHost.h"
#include "kx/ddk/audiodecoder/IAudioDecoder.h"
#include "media/PlatformSoundMix.h"
#include "net/KPMessage.h"
#include "net/UrlResolution.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/FakeHost.h"
#include "support/JsonValue.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kx::ddk::audiodecoder;

namespace {

constexpr uint32_t kNsBlockSize = 2 * 1024 * 1024;
constexpr uint16_t kNsBufferBytes = 2048;

struct NsDevice {
  IAudioDecoder* module = nullptr;
  std::vector<std::vector<uint8_t>> played;
  std::deque<double> ends;
  double bufferMs = 0;
  uint32_t now = 1000;
};
NsDevice* gNsDevice = nullptr;

uint32_t NsClock(PX_Object*) { return gNsDevice ? gNsDevice->now : 0; }

uint32_t NsRate(uint16_t type) {
  static const uint32_t kRates[8] = {0, 5512, 11025, 22050, 44100, 8000, 16000, 32000};
  return type < 8 ? kRates[type] : 0;
}

void* NsCreate(PX_Object*, ZI_StreamSoundInfo* info, uint32_t codec) {
  DecoderType type;
  switch (codec) {
    case 0x1030000:
      type = kDecoderPcmNative;
      break;
    case 0x1030001:
      type = kDecoderPcmLittleEndian;
      break;
    case 0x1020000:
      type = kDecoderAdpcm;
      break;
    case 0x1010001:
      type = kDecoderMp3;
      break;
    case 0x1040000:
      type = kDecoderAac;
      break;
    default:
      return nullptr;
  }
  return gNsDevice->module->CreateDecoder(type, NsRate(info->type), info->bits * 8u, info->channels);
}
void NsSetup(PX_Object*, void* decoder, ZI_StreamSoundDecompressorInfo* info) {
  static_cast<IDecoder*>(decoder)->Setup(info->data, info->length, info->skipSamples, info->restart != 0);
}
int32_t NsDecompress(PX_Object*, void* decoder, void* destination, uint32_t samples) {
  return static_cast<IDecoder*>(decoder)->Decode(destination, samples);
}
void NsDestroy(PX_Object*, void* decoder) { gNsDevice->module->DestroyDecoder(static_cast<IDecoder*>(decoder)); }
uint16_t NsOpen(PX_Object*) { return 1; }
uint16_t NsClose(PX_Object*) { return 1; }
int32_t NsPlay(PX_Object*, void* buffer) {
  auto* bytes = static_cast<const uint8_t*>(buffer);
  gNsDevice->played.emplace_back(bytes, bytes + kNsBufferBytes);
  double start = gNsDevice->ends.empty() ? double(gNsDevice->now) : gNsDevice->ends.back();
  gNsDevice->ends.push_back(start + gNsDevice->bufferMs);
  return 0;
}

// The NetStream's sound pieces over the player's mixer.
class MixerStreamOwner : public TestStreamOwner {
 public:
  MixerStreamOwner(PlatformPlayer* player, CoreSoundMix* mixer) : player_(player), mixer_(mixer) {}
  ~MixerStreamOwner() override {
    DeleteSocket();
    queue.reset();
  }
  SoundMixPlayer* MixPlayer() override { return player_; }
  int AddSound(CSoundChannel* channel) override {
    TestStreamOwner::AddSound(channel);
    return mixer_->AddSound(channel, nullptr);
  }
  int32_t NumTotalSamples(const CSoundChannel* channel, int32_t rate) override {
    return mixer_->GetNumTotalSamples(channel, rate);
  }
  int32_t BufferedSamples(const CSoundChannel* channel) override { return mixer_->SamplesInPlayingBuffer(channel); }
  bool SoundPlaying(const CSoundChannel* channel) override { return channel->IsPlaying(); }
  void LockAudioCallback() override { mixer_->LockAudioCallback(); }
  void UnlockAudioCallback() override { mixer_->UnlockAudioCallback(); }
  void SetupSoundDecompressor(void* d, ZI_StreamSoundDecompressorInfo* info) override {
    player_->SetupSoundDecompressor(d, info);
  }
  void DestroySoundDecompressor(void* d) override { player_->DestroySoundDecompressor(d); }
  void ReleaseChannel(CSoundChannel* channel) override {
    ++releasedChannels;
    channel->Stop();
    channel->Release();
  }

 private:
  PlatformPlayer* player_;
  CoreSoundMix* mixer_;
};

class StreamSoundPlayer {
 public:
  StreamSoundPlayer(uint16_t type, uint16_t channels) : memory_(std::aligned_alloc(16, kNsBlockSize)) {
    kernel_ = kx::core::KXKernel_GetKernel();
    device.module = static_cast<IAudioDecoder*>(kernel_->AcquireModule("IAudioDecoder"));
    gNsDevice = &device;
    table_ = *host.Table();
    sound_.CreateSoundDecompressor = NsCreate;
    sound_.SetupSoundDecompressor = NsSetup;
    sound_.DecompressSound = NsDecompress;
    sound_.DestroySoundDecompressor = NsDestroy;
    sound_.OpenStreamSoundDevice = NsOpen;
    sound_.CloseStreamSoundDevice = NsClose;
    sound_.PlayStreamSoundBuffer = NsPlay;
    table_.groups[SI_Group_SoundControl] = &sound_;
    handle = ZI_CreatePlayer(memory_, kNsBlockSize, host.HostObject(), &table_, ZI_CreateExtendedInterface);
    if (handle && handle->player) handle->player->Platform()->SetClockForTesting(NsClock);
    device.bufferMs = double(kNsBufferBytes) / (2.0 * channels) * 1000.0 / NsRate(type);
    ZI_StreamSoundInfo info = {type, 2, channels};
    ZI_StreamSoundSetupInfo setup = {kNsBufferBytes, 4, 5, kCodecs};
    ZI_SetupStreamSound(handle, &info, &setup);
    // A movie of empty frames keeps the player ticking.
    swf::SwfMovie movie(8, swf::Rect{0, 0, 400, 300}, 0x3200);
    for (int i = 0; i < 2000; ++i) movie.Add(swf::ShowFrame());
    bytes_ = movie.Write();
    int32_t id = ZI_CreateInitialStream(handle, nullptr, 0);
    ZI_StreamPlayerBuffer(handle, id, bytes_.data(), int32_t(bytes_.size()));
    ZI_DoPlay(handle, 0);
  }
  ~StreamSoundPlayer() {
    owner.reset();
    ZI_DestroyPlayer(handle);
    std::free(memory_);
    kernel_->ReleaseModule(device.module);
    gNsDevice = nullptr;
  }
  MixerStreamOwner& Owner() {
    if (!owner) owner.reset(new MixerStreamOwner(handle->player, handle->player->Globals()->soundMix));
    return *owner;
  }
  // One tick of 20 ms: the reader and the queue as the NetStream's tick runs them, then the
  // player's tick, which fills the free buffers from the channel.
  void Tick() {
    while (!device.ends.empty() && device.ends.front() <= double(device.now)) {
      device.ends.pop_front();
      ZI_StreamSoundBufferComplete(handle);
    }
    device.now += 20;
    MixerStreamOwner& o = Owner();
    o.now = device.now;
    o.Tick(0);
    // Pictures are shown (and dropped here) as they come due; audio leaves through the channel.
    for (int slot : {kSlotVideo, kSlotData}) {
      while (KPMessage* m = o.queue->PopFront(slot, TInAvSmartQueue::kNone)) KPMessage::DeleteKPMessage(m);
    }
    o.queue->CleanSoundState();
    ZI_DoPlay(handle, 0);
  }
  std::vector<int16_t> Samples() const {
    std::vector<int16_t> out;
    for (const auto& buffer : device.played) {
      for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, buffer.data() + i, 2);
        out.push_back(v);
      }
    }
    return out;
  }

  FakeHost host;
  NsDevice device;
  PX_Object* handle = nullptr;
  std::unique_ptr<MixerStreamOwner> owner;

 private:
  static constexpr uint32_t kCodecs[5] = {0x1030000, 0x1030001, 0x1020000, 0x1010001, 0x1040000};
  void* memory_;
  kx::core::IKXKernel* kernel_ = nullptr;
  SI_Fncs table_;
  SI_SoundControlFncs sound_ = {};
  swf::Bytes bytes_;
};

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/../../data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The audio payloads of the file's tags in order, after their format byte.
std::vector<uint8_t> AudioBytes(const std::vector<uint8_t>& flv) {
  std::vector<uint8_t> out;
  size_t at = 13;
  while (at + 11 <= flv.size()) {
    const uint32_t size = uint32_t(flv[at + 1]) << 16 | uint32_t(flv[at + 2]) << 8 | flv[at + 3];
    if (at + 11 + size > flv.size()) break;
    if (flv[at] == 8 && size > 1)
      out.insert(out.end(), flv.begin() + long(at) + 12, flv.begin() + long(at + 11 + size));
    at += 11 + size + 4;
  }
  return out;
}

std::vector<int16_t> Play(StreamSoundPlayer& player, const std::string& name, int ticks) {
  MixerStreamOwner& owner = player.Owner();
  owner.drainQueue = false;
  owner.SetBufferTime(100);
  owner.fileData["/" + name] = ReadFixture(name);
  owner.Play(UrlResolution::kProtocolFile, ("/" + name).c_str());
  for (int i = 0; i < ticks; ++i) player.Tick();
  return player.Samples();
}

TEST(NetStreamSoundTest, PcmStreamsArriveSampleForSampleAfterTheFirstBuffer) {
  struct Case {
    const char* file;
    bool eightBit;
  } cases[] = {{"flv_sorenson_pcms16le.flv", false}, {"flv_sorenson_pcmu8.flv", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    StreamSoundPlayer player(3, 1);
    std::vector<int16_t> got = Play(player, c.file, 150);
    const std::vector<uint8_t> bytes = AudioBytes(ReadFixture(c.file));
    std::vector<int16_t> expected;
    if (c.eightBit) {
      for (uint8_t b : bytes) expected.push_back(int16_t((int(b) - 128) * 256));
    } else {
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) expected.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    }
    ASSERT_GT(player.owner->addedChannels.size(), 0u) << "the channel went to the mixer";
    const size_t first = kNsBufferBytes / 2;
    ASSERT_GT(got.size(), first + 10000) << "buffers played: " << player.device.played.size();
    const size_t n = std::min(got.size(), expected.size());
    size_t mismatches = 0;
    size_t firstMismatch = n;
    for (size_t i = first; i < n; ++i) {
      if (got[i] != expected[i]) {
        ++mismatches;
        if (firstMismatch == n) firstMismatch = i;
      }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << firstMismatch << " of " << n;
  }
}

std::vector<int16_t> ReadDecode(const std::string& name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The signal-to-noise ratio of got against expected, aligned by the least difference over
// a stretch after the first buffer (a decoder's delay and a stream's start may shift it).
double AlignedSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, long first, long* shiftOut) {
  const long last = long(std::min(got.size(), expected.size() + 4000));
  auto inRange = [&](long shift, long i) {
    return i >= 0 && i + shift >= first && i + shift < last && i < long(expected.size());
  };
  long best = 0;
  double bestError = 1e300;
  for (long shift = -3000; shift < 3000; ++shift) {
    double error = 0;
    long counted = 0;
    for (long i = first + 2000 - shift; i < first + 2600 - shift; ++i) {
      if (!inRange(shift, i)) continue;
      const double d = double(got[size_t(i + shift)]) - expected[size_t(i)];
      error += d * d;
      ++counted;
    }
    if (counted == 600 && error < bestError) {
      bestError = error;
      best = shift;
    }
  }
  double signal = 0;
  double noise = 0;
  for (long i = 0; i < long(expected.size()); ++i) {
    if (!inRange(best, i)) continue;
    signal += double(expected[size_t(i)]) * expected[size_t(i)];
    const double d = double(got[size_t(i + best)]) - expected[size_t(i)];
    noise += d * d;
  }
  *shiftOut = best;
  return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}

TEST(NetStreamSoundTest, CompressedStreamsMatchFfmpegsDecode) {
  struct Case {
    const char* file;
    uint16_t type;  // the rate the host offers: the file's own
    bool exact;     // ADPCM is bit exact
  } cases[] = {
      {"flv_sorenson_adpcm.flv", 3, true},
      {"flv_sorenson_mp3.flv", 3, false},
      {"flv_mp3_audioonly.flv", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name = c.file;
    const std::vector<int16_t> expected = ReadDecode(name.substr(0, name.size() - 4) + ".s16");
    ASSERT_GT(expected.size(), 20000u);
    StreamSoundPlayer player(c.type, 1);
    std::vector<int16_t> got = Play(player, c.file, 120);
    const long first = kNsBufferBytes / 2;
    ASSERT_GT(got.size(), size_t(first) + expected.size() / 2) << "buffers played: " << player.device.played.size();
    long shift = 0;
    const double snr = AlignedSnr(got, expected, first, &shift);
    EXPECT_GE(snr, 40.0) << "aligned at " << shift;
    if (c.exact) {
      EXPECT_EQ(shift, 0);
      size_t mismatches = 0;
      for (size_t i = size_t(first); i < expected.size() && i < got.size(); ++i) mismatches += got[i] != expected[i];
      EXPECT_EQ(mismatches, 0u);
    }
  }
}
}  // namespace
