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
  // the time of the frames played instead of the kernel's clock, from now on.
  void FollowMovieClock(kx::core::KXTime movieTime);
  // The kernel time the first frame was shown at, and a frame's time: a recording of the stream
  // sound starts a frame after it (running free, at the movie's time of one frame), since the
  // sound a frame starts is mixed at the pass after the one that showed it, and the clock then
  // stands a frame on (the first frame's sound, mixed at the start, lies at the recording's
  // start). So a sound lies in the recording where its frame does.
  void SetPlayStart(kx::core::KXTime start, kx::core::KXTime frameTime);
  // The run is over after the frames played: the recording ends with the last one's time, in
  // real time as running free (not when the player gets to end it).
  void EndRecording(uint32_t framesPlayed);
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
  kx::core::KXTime m_frameTime = 0;
};

}  // namespace glint

#endif
