// The sound of one stage instance: the output format it negotiated with the sound output module,
// the stream-sound output and the device sound emulator (which exclude each other), and the
// service step that hands completed buffers and device sound notices to the engine.
#ifndef VIREO_HOST_STAGESOUND_H
#define VIREO_HOST_STAGESOUND_H

#include <stdint.h>

#include "DeviceSoundEmulator.h"
#include "DeviceSoundManager.h"
#include "SI_Fncs.h"
#include "ZI_Fncs.h"
#include "kx/core/IKXKernel.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"
#include "kx/ddk/audiodecoder/IAudioDecoder.h"
#include "kx/marquee/StageWindow.h"

namespace glint {

class StageSound {
 public:
  static const uint32_t kOutputBits = 16;
  static const uint32_t kOutputChannels = 2;
  static const uint32_t kMaxCodecs = 8;

  // The window (may be null: always in focus) answers the focus query.
  StageSound(kx::core::IKXKernel* kernel, kx::marquee::StageWindow* window);
  // Deletes the emulator and the output and releases its own audio decoder handle.
  ~StageSound();
  StageSound(const StageSound&) = delete;
  StageSound& operator=(const StageSound&) = delete;

  // Probes the rate, tells the engine the output format, buffers and codecs, and the device
  // sound formats; false (with its alert line) on the first step that fails. The module is the
  // instance's, held by the instance (null: the sound module could not be had).
  bool Initialize(PX_Object* player, kx::ddk::IQV31NativeSoundOutput* outputModule);
  // The part of Initialize that asks the modules: probes the rate, takes the audio decoder
  // module and fills the two records ZI_SetupStreamSound is given; false (logged) when the
  // probe or the decoder module fails.
  bool Negotiate(kx::ddk::IQV31NativeSoundOutput* outputModule, ZI_StreamSoundInfo* format,
                 ZI_StreamSoundSetupInfo* setup);

  // The stream-sound output, made on first need at the negotiated format and given the focus
  // when the window has it; null when it cannot be made.
  kx::ddk::ISoundOutput* CreateSoundOutput();
  void DeleteSoundOutput();
  // Deletes the stream-sound output first; null when the emulator cannot be made.
  DeviceSoundEmulator* CreateDeviceSoundEmulator();
  void DeleteDeviceSoundEmulator();
  void NotifyOnActivate();

  // The service pass's sound steps: completed stream buffers, then one device sound notice.
  void Service();
  // For an instance that runs free (faster than real time): the stream-sound output plays by
  // the time of the frames played instead of the kernel's clock, from now on. The output's
  // clock is the time the frame shown was shown at, one frame before the end of the frames
  // played (movieTime): a sound a frame starts is mixed at the next pass, which real time
  // reaches at once, not a frame later.
  void FollowMovieClock(kx::core::KXTime movieTime, kx::core::KXTime frameTime);
  // The kernel time the first frame was shown at: a recording of the stream sound starts there
  // (running free, at the movie's time 0), so that a sound lies in it where its frame does.
  void SetPlayStart(kx::core::KXTime start);
  // Lets go of everything that reads the engine's data, before the engine player goes.
  void ReleaseSoundObjects();

  kx::ddk::ISoundOutput* GetOutput() const { return m_output; }
  DeviceSoundEmulator* GetEmulator() const { return m_emulator; }
  kx::ddk::audiodecoder::IAudioDecoder* GetAudioDecoder() const { return m_audioDecoder; }
  uint32_t GetOutputRate() const { return m_rate; }
  bool IsDeviceSoundActive() const { return m_deviceSoundActive; }
  void SetDeviceSoundActive(bool active) { m_deviceSoundActive = active; }

 private:
  bool ProbeRate();
  void DescribeStreamSound(ZI_StreamSoundInfo* format, ZI_StreamSoundSetupInfo* setup);
  bool WindowHasFocus() const { return m_window == nullptr || m_window->HasFocus(); }

  kx::core::IKXKernel* m_kernel;
  kx::marquee::StageWindow* m_window;
  PX_Object* m_player = nullptr;
  kx::ddk::IQV31NativeSoundOutput* m_outputModule = nullptr;
  kx::ddk::audiodecoder::IAudioDecoder* m_audioDecoder = nullptr;
  uint32_t m_rate = 0;
  uint32_t m_codecs[kMaxCodecs] = {};
  kx::ddk::ISoundOutput* m_output = nullptr;
  DeviceSoundEmulator* m_emulator = nullptr;
  DeviceSoundManager* m_manager = nullptr;
  bool m_deviceSoundActive = false;
  bool m_movieClock = false;
  kx::core::KXTime m_movieTime = 0;
  bool m_playStarted = false;
  kx::core::KXTime m_playStart = 0;
};

}  // namespace glint

#endif
