/*
 * Connects a player under test to an audio decoder module and a simulated sound device. The
 * constructor puts the callbacks here into the host's function table, and they reach the current
 * rig through gDevice because their signatures carry no rig pointer. Buffers given to PlayBuffer
 * are copied and queued with computed end times, which AdvanceClock later turns into completion
 * calls. Feed must come before Run, and Samples then flattens what was recorded for
 * SoundRigAlignedSnr or an exact comparison.
 */
#include "SoundRig.h"

#include "platform/PlatformPlayer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace kx::ddk::audiodecoder;

namespace {

constexpr uint32_t kBlockSize = 2 * 1024 * 1024;
// The order matters because a rig offers a prefix: a codecCount of 2 leaves only the two PCM
// codecs. Each value needs a case in CreateDecompressor.
constexpr uint32_t kCodecs[5] = {0x1030000, 0x1030001, 0x1020000, 0x1010001, 0x1040000};

// One rig at a time: the host's callbacks find it here.
SoundRigDevice* gDevice = nullptr;

uint32_t TestClock(PX_Object*) { return gDevice ? gDevice->now : 0; }

void* CreateDecompressor(PX_Object*, ZI_StreamSoundInfo* info, uint32_t codec) {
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
  // The bits field is taken as bytes per sample, so the 2 offered by the constructor becomes 16.
  return gDevice->module->CreateDecoder(type, SoundRigRate(info->type), info->bits * 8u, info->channels);
}
void SetupDecompressor(PX_Object*, void* decoder, ZI_StreamSoundDecompressorInfo* info) {
  static_cast<IDecoder*>(decoder)->Setup(info->data, info->length, info->skipSamples, info->restart != 0);
}
int32_t Decompress(PX_Object*, void* decoder, void* destination, uint32_t samples) {
  return static_cast<IDecoder*>(decoder)->Decode(destination, samples);
}
void DestroyDecompressor(PX_Object*, void* decoder) {
  gDevice->module->DestroyDecoder(static_cast<IDecoder*>(decoder));
}
uint16_t OpenDevice(PX_Object*) {
  ++gDevice->opens;
  return 1;
}
uint16_t CloseDevice(PX_Object*) { return 1; }
int16_t PlayDeviceSound(PX_Object*, const void* data, uint32_t length, uint32_t) {
  auto* bytes = static_cast<const uint8_t*>(data);
  gDevice->deviceSounds.emplace_back(bytes, bytes + length);
  return gDevice->deviceSoundAnswer;
}
uint16_t PauseDeviceSound(PX_Object*) {
  gDevice->deviceCalls.push_back("pause");
  return 1;
}
uint16_t ResumeDeviceSound(PX_Object*) {
  gDevice->deviceCalls.push_back("resume");
  return 1;
}
void StopDeviceSound(PX_Object*) { gDevice->deviceCalls.push_back("stop"); }
int32_t PlayBuffer(PX_Object*, void* buffer) {
  auto* bytes = static_cast<const uint8_t*>(buffer);
  gDevice->played.emplace_back(bytes, bytes + kSoundRigBufferBytes);
  // A buffer starts when the last queued one ends, or now if the queue is empty. At 44,100 Hz
  // mono, two buffers handed over at 1000 ms end near 1023.2 and 1046.4.
  double start = gDevice->ends.empty() ? double(gDevice->now) : gDevice->ends.back();
  gDevice->ends.push_back(start + gDevice->bufferMs);
  return 0;
}

}  // namespace

// Gives 0 for type 0 and for types above 7; a rig needs 1 to 7, since its buffer length is divided
// by this rate.
uint32_t SoundRigRate(uint16_t type) {
  static const uint32_t kRates[8] = {0, 5512, 11025, 22050, 44100, 8000, 16000, 32000};
  return type < 8 ? kRates[type] : 0;
}

SoundRigPlayer::SoundRigPlayer(uint16_t type, uint16_t channels, uint16_t codecCount)
    : memory_(std::aligned_alloc(16, kBlockSize)) {
  kernel_ = kx::core::KXKernel_GetKernel();
  device.module = static_cast<IAudioDecoder*>(kernel_->AcquireModule("IAudioDecoder"));
  gDevice = &device;
  // A copy, so that replacing the sound group below leaves the host's own table unchanged.
  table_ = *host.Table();
  sound_.CreateSoundDecompressor = CreateDecompressor;
  sound_.SetupSoundDecompressor = SetupDecompressor;
  sound_.DecompressSound = Decompress;
  sound_.DestroySoundDecompressor = DestroyDecompressor;
  sound_.OpenStreamSoundDevice = OpenDevice;
  sound_.CloseStreamSoundDevice = CloseDevice;
  sound_.PlayStreamSoundBuffer = PlayBuffer;
  sound_.PlaySound = PlayDeviceSound;
  sound_.PauseSound = PauseDeviceSound;
  sound_.ResumeSound = ResumeDeviceSound;
  sound_.StopSound = StopDeviceSound;
  table_.groups[SI_Group_SoundControl] = &sound_;
  handle = ZI_CreatePlayer(memory_, kBlockSize, host.HostObject(), &table_, ZI_CreateExtendedInterface);
  // The frames follow the test's clock.
  if (handle && handle->player) handle->player->Platform()->SetClockForTesting(TestClock);
  // Bytes over 2 bytes per sample and channel give the sample frames: 1024 in mono, or about 46.4
  // ms at 22,050 Hz.
  device.bufferMs = double(kSoundRigBufferBytes) / (2.0 * channels) * 1000.0 / SoundRigRate(type);
  ZI_StreamSoundInfo info = {type, 2, channels};
  ZI_StreamSoundSetupInfo setup = {kSoundRigBufferBytes, 4, codecCount, kCodecs};
  ZI_SetupStreamSound(handle, &info, &setup);
}

SoundRigPlayer::~SoundRigPlayer() {
  // The player goes first: it lives in memory_, and its decoders are destroyed through gDevice and
  // the module.
  ZI_DestroyPlayer(handle);
  std::free(memory_);
  kernel_->ReleaseModule(device.module);
  gDevice = nullptr;
}

bool SoundRigPlayer::Feed(const swf::Bytes& movie, const char* url) {
  int32_t id = ZI_CreateInitialStream(handle, url, 0);
  if (id <= 0) return false;
  // Kept in a member so the bytes outlive this call.
  bytes_ = movie;
  if (ZI_StreamPlayerBuffer(handle, id, bytes_.data(), int32_t(bytes_.size())) != 0) return false;
  ZI_DoPlay(handle, 0);
  return ZI_GetPlayerStatus(handle) != ZI_PlayerHalted;
}

void SoundRigPlayer::AdvanceClock() {
  while (!device.ends.empty() && device.ends.front() <= double(device.now)) {
    // Popped before the completion call, which may hand over a new buffer and so append to this
    // queue.
    device.ends.pop_front();
    ZI_StreamSoundBufferComplete(handle);
  }
  device.now += 20;
}

void SoundRigPlayer::Run(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    AdvanceClock();
    ZI_DoPlay(handle, 0);
  }
}

std::vector<int16_t> SoundRigPlayer::Samples() const {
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

double SoundRigAlignedSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, long first, long last,
                          long windowStart, long maxShift, long* shiftOut) {
  auto overlap = [&](long shift, long i) {
    return i >= 0 && i + shift >= first && i + shift < last && i + shift < long(got.size()) &&
           i < long(expected.size());
  };
  long best = 0;
  double bestError = 1e300;
  for (long shift = -maxShift; shift < maxShift; ++shift) {
    double error = 0;
    long counted = 0;
    // The window stays fixed in got while expected slides: with windowStart 2048 and shift 100,
    // expected 1948 to 2547 meets got 2048 to 2647.
    for (long i = windowStart - shift; i < windowStart - shift + 600; ++i) {
      if (!overlap(shift, i)) continue;
      const double d = double(got[size_t(i + shift)]) - expected[size_t(i)];
      error += d * d;
      ++counted;
    }
    // Only full windows compete, since a partial overlap would sum fewer errors and win unfairly.
    // If none is full, the shift stays 0.
    if (counted == 600 && error < bestError) {
      bestError = error;
      best = shift;
    }
  }
  double signal = 0;
  double noise = 0;
  for (long i = 0; i < long(expected.size()); ++i) {
    if (!overlap(best, i)) continue;
    signal += double(expected[size_t(i)]) * expected[size_t(i)];
    const double d = double(got[size_t(i + best)]) - expected[size_t(i)];
    noise += d * d;
  }
  *shiftOut = best;
  // The floor keeps an exact match from dividing by zero. A signal 10,000 times the noise gives 40
  // dB.
  return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}
