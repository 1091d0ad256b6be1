// Plays the whole MP3 files the engine hands over as device sounds: a worker thread decodes the
// file with an MP3 decoder of the audio decoder module and feeds the PCM to an output of its own,
// looping as often as asked, and tells its notifier when playback starts and ends. The player
// thread reaches the worker only through a kernel message queue.
#ifndef VIREO_HOST_DEVICESOUNDEMULATOR_H
#define VIREO_HOST_DEVICESOUNDEMULATOR_H

#include <stdint.h>

#include "DeviceSoundManager.h"
#include "kx/core/IKXKernel.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"
#include "kx/ddk/audiodecoder/IAudioDecoder.h"

namespace glint {

class DeviceSoundEmulator {
 public:
  enum State : uint32_t {
    kStateIdle = 1,
    kStatePlaying = 2,
    kStatePaused = 3,
  };

  enum MessageId : uint32_t {
    kMessagePlay = 0,
    kMessageStop = 1,
    kMessagePause = 2,
    kMessageResume = 3,
    kMessageDie = 4,
  };

  // PlaySound's answers.
  static const int32_t kPlayStarted = 1;
  static const int32_t kPlayUnsupported = -1;
  static const int32_t kPlayNotMP3 = -2;

  // The buffers one sound feeds its output with: a ring of fixed buffers, each in use from the
  // moment it is handed out until the output reports it complete.
  class BufferPool {
   public:
    // Null when the kernel has no memory for it.
    static BufferPool* Create(kx::core::IKXKernel* kernel, uint32_t bufferBytes, kx::core::KXTime sleepInterval,
                              uint32_t count, kx::ddk::ISoundOutput* output);
    ~BufferPool();

    // The next free buffer; with every buffer in use, sleeps one buffer's playing time and then
    // frees as many as the output completed; null when it completed none.
    uint8_t* GetBuffer();
    // Takes back the buffer GetBuffer handed out last, unused.
    void GiveBackLast();
    // Waits one buffer's playing time for the buffers in use to complete; true once none is.
    bool Drain();
    void Reset();
    uint32_t GetBufferBytes() const { return m_bufferBytes; }

   private:
    BufferPool(kx::core::IKXKernel* kernel, uint32_t bufferBytes, kx::core::KXTime sleepInterval, uint32_t count,
               kx::ddk::ISoundOutput* output, uint8_t** buffers);
    void CollectCompleted();

    kx::core::IKXKernel* m_kernel;
    uint32_t m_bufferBytes;
    kx::core::KXTime m_sleepInterval;
    uint32_t m_count;
    kx::ddk::ISoundOutput* m_output;
    uint32_t m_inUse = 0;
    uint32_t m_next = 0;
    uint8_t** m_buffers;
  };

  // Null when the kernel's mutex, queue or thread cannot be had or the worker does not start.
  // The notifier must outlive the emulator.
  static DeviceSoundEmulator* Create(kx::core::IKXKernel* kernel, IDeviceSoundNotifier* notifier);
  // Ends the worker (it has left the playing state before the sound's objects go).
  ~DeviceSoundEmulator();
  DeviceSoundEmulator(const DeviceSoundEmulator&) = delete;
  DeviceSoundEmulator& operator=(const DeviceSoundEmulator&) = delete;

  // Player thread. The data stays the caller's and must live until StopSound or destruction.
  int32_t PlaySound(const void* data, uint32_t length, uint32_t loops);
  void StopSound();
  int32_t PauseSound();
  int32_t ResumeSound();
  void SetFocus(bool focus);

  static void GetSupportedFormats(const char* const** types, uint32_t* count);
  static const char* MessageString(uint32_t id);
  // Moves data and length to the first MP3 frame (and drops a trailing ID3v1 tag from the
  // length); false when the data holds no MP3 frames.
  static bool GetMP3SoundInfo(const uint8_t** data, uint32_t* length, uint32_t* rate, uint32_t* channels);
  static bool DecodeHeader(const uint8_t* header, uint32_t* frameBits, uint32_t* rate, uint32_t* samplesPerFrame,
                           uint32_t* channels);
  // The rest of text after prefix when text begins with it, ignoring ASCII case; else null.
  static const char* StripPrefix(const char* text, const char* prefix);

 private:
  // The Play message's payload, freed by the worker.
  struct PlayRequest {
    const void* data;
    uint32_t length;
    uint32_t loops;
  };

  DeviceSoundEmulator(kx::core::IKXKernel* kernel, IDeviceSoundNotifier* notifier);
  bool Start();
  int32_t CreateSoundObjects(uint32_t rate, uint32_t channels);
  void DestroySoundObjects();

  static void ThreadEntry(void* argument);
  void ThreadProc();
  void RunIdle();
  void RunPlaying();
  void RunPaused();
  void StartPlaying(PlayRequest* request);
  void PlayOneBuffer();
  void FinishPass();
  // Releases a message nobody handles (a Play's payload is freed with it).
  void DropMessage(kx::core::KXMessage* message);

  kx::core::IKXKernel* m_kernel;
  IDeviceSoundNotifier* m_notifier;
  kx::core::KXMutex* m_mutex = nullptr;
  kx::core::KXQueue* m_queue = nullptr;
  kx::core::KXThread* m_thread = nullptr;
  bool m_threadStarted = false;

  kx::ddk::audiodecoder::IAudioDecoder* m_decoderModule = nullptr;
  kx::ddk::IQV31NativeSoundOutput* m_outputModule = nullptr;
  kx::ddk::audiodecoder::IDecoder* m_decoder = nullptr;
  kx::ddk::ISoundOutput* m_output = nullptr;
  BufferPool* m_pool = nullptr;
  uint32_t m_frameBytes = 0;
  uint32_t m_framesPerBuffer = 0;
  bool m_focus = true;

  // The worker's own.
  uint32_t m_state = kStateIdle;
  bool m_running = true;
  bool m_draining = false;
  const void* m_data = nullptr;
  uint32_t m_length = 0;
  uint32_t m_loops = 1;
};

}  // namespace glint

#endif
