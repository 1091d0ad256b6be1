// A player for the sound tests: its host's SoundControl group is served by the audio decoder
// module (acquired through the kernel), and its stream device records every buffer it is
// handed and completes it once the buffer's length has passed on the test's clock.
#ifndef VIREO_TESTS_ENGINE_MEDIA_PLAYBACK_SOUNDRIG_H
#define VIREO_TESTS_ENGINE_MEDIA_PLAYBACK_SOUNDRIG_H

#include "public/ZI_Fncs.h"

#include "kx/core/KXKernelHost.h"
#include "kx/ddk/audiodecoder/IAudioDecoder.h"
#include "support/FakeHost.h"
#include "swf/SwfWriter.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The device's bytes per buffer.
constexpr uint16_t kSoundRigBufferBytes = 2048;

// The sample rate of a stream-sound type (1 = 5,512 Hz ... 4 = 44,100 Hz).
uint32_t SoundRigRate(uint16_t type);

// The sound device of the test host.
struct SoundRigDevice {
  kx::ddk::audiodecoder::IAudioDecoder* module = nullptr;
  std::vector<std::vector<uint8_t>> played;
  std::deque<double> ends;  // when each buffer handed over and not yet completed finishes, ms
  double bufferMs = 0;      // one buffer's length at the offered rate
  int opens = 0;
  uint32_t now = 1000;  // the player's clock, ms
  // What the host was asked to play as device sounds, in order, and its later device-sound
  // calls ("pause", "resume", "stop").
  std::vector<std::vector<uint8_t>> deviceSounds;
  std::vector<std::string> deviceCalls;
  // The host's answer to a device sound it is asked to play (below 1: refused).
  int16_t deviceSoundAnswer = 1;
};

class SoundRigPlayer {
 public:
  // Offers the output type (rate) and channels to the player; the host offers the first
  // codecCount of its decoders (PCM native, PCM little-endian, ADPCM, MP3, AAC).
  explicit SoundRigPlayer(uint16_t type, uint16_t channels = 1, uint16_t codecCount = 5);
  ~SoundRigPlayer();
  SoundRigPlayer(const SoundRigPlayer&) = delete;
  SoundRigPlayer& operator=(const SoundRigPlayer&) = delete;

  // Plays the movie as the initial stream (from the URL, when given); false when the player
  // would not take it.
  bool Feed(const swf::Bytes& movie, const char* url = nullptr);
  // Completes the buffers the device has finished playing by now, then moves the clock
  // 20 ms on (the player's tick is the caller's).
  void AdvanceClock();
  // Ticks 20 ms apart.
  void Run(int ticks);
  // Every sample the device was handed, in order.
  std::vector<int16_t> Samples() const;

  FakeHost host;
  SoundRigDevice device;
  PX_Object* handle = nullptr;

 private:
  void* memory_;
  kx::core::IKXKernel* kernel_ = nullptr;
  SI_Fncs table_;
  SI_SoundControlFncs sound_ = {};
  swf::Bytes bytes_;
};

// The signal-to-noise ratio in dB of got against expected over got[first, last), at the
// shift within +-maxShift that differs least over the 600 samples of got from windowStart
// (a decoder's delay and a stream's start may move the sound; a pure tone correlates alike
// at every period, so the least difference decides). The shift found goes to *shiftOut.
double SoundRigAlignedSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, long first, long last,
                          long windowStart, long maxShift, long* shiftOut);

#endif
