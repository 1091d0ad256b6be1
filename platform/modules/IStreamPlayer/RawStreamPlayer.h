// The raw stream player of the stand-in module: a fixed pool of buffers, a queue per stream, and a
// thread of its own that decodes with libavcodec, presents each picture on the output plane when
// the kernel clock reaches its time and plays the audio; a second thread raises its events.
#ifndef VIREO_PLATFORM_RAWSTREAMPLAYER_H
#define VIREO_PLATFORM_RAWSTREAMPLAYER_H

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StreamAudioOutput.h"
#include "StreamDecoders.h"
#include "StreamRecorder.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"
#include "kx/ddk/streamplayer/StreamPlayer.h"

struct AVFrame;
struct SwsContext;

namespace vireo_platform {

namespace sp = kx::ddk::streamplayer;

struct RawPlayerSettings {
  sp::VideoType video = sp::kVideoTypeNone;
  sp::AudioType audio = sp::kAudioTypeNone;
  uint32_t width = 0;
  uint32_t height = 0;
  // Empty: no recording.
  std::string recordDirectory;
  uint32_t number = 0;
  std::atomic<sp::PresentObserver*>* observer = nullptr;
};

class RawStreamPlayer final : public sp::StreamPlayer {
 public:
  static const uint32_t kPoolSize = 256;
  static const uint32_t kMaxBufferBytes = 4 * 1024 * 1024;
  // Queue lengths (pieces) at which a stream reports itself full, no longer full, and refuses.
  static const uint32_t kHighWater = 24;
  static const uint32_t kLowWater = 8;
  static const uint32_t kQueueLimit = 112;

  explicit RawStreamPlayer(const RawPlayerSettings& settings);
  ~RawStreamPlayer() override;
  RawStreamPlayer(const RawStreamPlayer&) = delete;
  RawStreamPlayer& operator=(const RawStreamPlayer&) = delete;

  // Opens the decoders, the recording and the thread; false when any fails.
  bool Start();
  // The clock the player keeps its time by; null: the kernel's. The position carries on from
  // where it stands.
  void SetClock(sp::PlayerClock* clock);
  // When the player keeps its time by the clock: waits until its thread has found nothing more to
  // do at the clock's time now (every picture due shown), or the deadline has passed.
  void WaitCaughtUp(sp::PlayerClock* clock, std::chrono::steady_clock::time_point deadline);

  void GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) override;
  kx::core::KXError SetVideoRegion(const sp::Rect& destination, const sp::Rect& source) override;
  void GetVideoRegion(sp::Rect& destination, sp::Rect& source) override;
  void SetOutputPlane(kx::marquee::Plane* plane) override;
  kx::marquee::Plane* GetOutputPlane() override;
  void SetRenderPlane(kx::marquee::Plane* plane) override;
  kx::marquee::Plane* GetRenderPlane() override;
  void* GetBuffer(uint32_t size, const sp::Time* time) override;
  void ReleaseBuffer(void* buffer) override;
  kx::core::KXError SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                sp::VideoFrameType frameType) override;
  kx::core::KXError SendAudioES(const sp::Time* time, const void* data, uint32_t length) override;
  kx::core::KXError GetCurrentPTS(sp::Time& pts) override;
  kx::core::KXError Play() override;
  kx::core::KXError Play(const sp::Time& start, bool paused) override;
  kx::core::KXError Pause() override;
  kx::core::KXError Stop(bool flush) override;
  kx::core::KXError Flush() override;
  kx::core::KXError NotifyEOF() override;
  kx::core::KXError AddNotifier(sp::Notifier* notifier) override;
  kx::core::KXError RemoveNotifier(sp::Notifier* notifier) override;
  void SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow, uint32_t videoHigh) override;
  int32_t GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld, uint32_t& videoLow,
                          uint32_t& videoHigh, uint32_t& videoHeld) override;
  void SetPrerollSize(uint32_t bytes) override;

 private:
  enum SlotState : uint8_t { kSlotFree, kSlotHandedOut, kSlotQueued, kSlotConsumed };

  struct Slot {
    std::vector<uint8_t> bytes;
    SlotState state = kSlotFree;
    // Handed out by GetBuffer: its owner takes it back after kEventBufferConsumed.
    bool lent = false;
  };

  struct Unit {
    uint32_t slot;
    uint32_t offset;
    uint32_t length;
    sp::Time time;
  };

  struct StreamQueue {
    std::deque<Unit> units;
    uint32_t bytes = 0;
    bool full = false;
    uint32_t low = 0;
    uint32_t high = 0xFFFFFFFFu;
  };

  typedef std::unique_lock<std::mutex> Guard;

  kx::core::KXError Enqueue(sp::StreamerType stream, const sp::Time* time, const void* data, uint32_t length);
  int32_t FindLentSlot(const void* data, uint32_t length) const;
  int32_t TakeFreeSlot(uint32_t size);
  void Consume(sp::StreamerType stream, const Unit& unit);
  void DropQueues();
  void Raise(uint32_t event, sp::StreamerType stream, void* buffer = nullptr);
  void SetState(sp::PlayerState state);
  bool WantsEvent(uint32_t event) const;
  sp::Time ClockNow() const;
  // The time of the clock the player keeps its time by.
  sp::Time Now() const;

  void Run();
  void RunNotifier();
  void DeliverPending(Guard& guard);
  bool Step(Guard& guard);
  bool StepAudio(Guard& guard);
  bool StepVideo(Guard& guard);
  bool StepPresent(Guard& guard);
  bool StepEnd(Guard& guard);
  void ResetDecoders();
  void PlayAudio(const uint8_t* data, uint32_t length, sp::Time due, sp::Time now);
  bool AudioBacklogFull() const;
  void DecodeVideoUnit(const uint8_t* data, uint32_t length, sp::Time time);
  void FinishVideo();
  void TakeFrame();
  void Present(const AVFrame* frame, kx::marquee::Plane* plane, sp::Rect destination, sp::Rect source);
  bool ConvertOntoPlane(const uint8_t* const planes[4], const int strides[4], kx::marquee::Plane* plane,
                        const sp::Rect& destination);
  bool ScaleOntoPlane(const uint8_t* const planes[4], const int strides[4], int32_t sourceHeight,
                      kx::marquee::Plane* plane, const sp::Rect& destination);

  RawPlayerSettings m_settings;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::condition_variable m_delivered;
  std::condition_variable m_notify;
  std::condition_variable m_caughtUp;
  // The owner's clock when the thread last looked and found nothing to do.
  sp::Time m_idleAt = INT64_MIN;
  std::thread m_thread;
  std::thread m_notifierThread;
  bool m_quit = false;
  bool m_delivering = false;

  Slot m_pool[kPoolSize];
  StreamQueue m_queues[2];
  std::vector<sp::Notifier*> m_notifiers;
  std::deque<sp::Notification> m_pending;

  sp::PlayerClock* m_clock = nullptr;
  sp::PlayerState m_state = sp::kPlayerStopped;
  sp::Time m_clockBase = 0;
  sp::Time m_clockPts = 0;
  // Where the last paused Play at a time stood: no picture before it is shown.
  std::atomic<sp::Time> m_startPts{INT64_MIN};
  bool m_eof = false;
  bool m_ended = false;
  bool m_resetRequested = false;

  sp::Rect m_destination = {0, 0, 0, 0};
  sp::Rect m_source = {0, 0, 0, 0};
  kx::marquee::Plane* m_output = nullptr;
  kx::marquee::Plane* m_render = nullptr;
  uint32_t m_preroll = 0;

  // Owned by the player's thread.
  StreamVideoDecoder m_video;
  StreamAudioDecoder m_audio;
  std::vector<uint8_t> m_accessUnit;
  sp::Time m_accessUnitTime = 0;
  const AVFrame* m_frame = nullptr;
  bool m_videoFinished = false;
  bool m_sizeReported = false;
  std::vector<int16_t> m_pcm;
  StreamAudioOutput m_audioOutput;
  bool m_audioFinished = false;
  SwsContext* m_scaler = nullptr;
  std::vector<uint8_t> m_scaled;

  StreamRecorder m_recorder;
};

}  // namespace vireo_platform

#endif
