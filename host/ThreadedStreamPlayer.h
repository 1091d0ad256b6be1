// The outermost stream player: the player thread hands each payload to one of two feeder threads
// and goes on at once; the feeders pass payloads to the codec player, and keep them in byte caches
// while the raw player reports its buffers full.
#ifndef VIREO_HOST_THREADEDSTREAMPLAYER_H
#define VIREO_HOST_THREADEDSTREAMPLAYER_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "MainstageServices.h"
#include "QVStreamPlayer.h"
#include "kx/core/IIO.h"

namespace glint {

class ThreadedStreamPlayer;

// Where one cache takes its memory: the stage's allocator. It also remembers the cache's peak.
class MyAllocator : public kx::core::IByteCacheAllocator {
 public:
  MyAllocator(MainstageServices& stage, kx::core::IIO* io) : m_stage(stage), m_io(io) {}
  ~MyAllocator() override;
  MyAllocator(const MyAllocator&) = delete;
  MyAllocator& operator=(const MyAllocator&) = delete;

  void* Allocate(size_t bytes) override { return m_stage.WatchdogAlloc(bytes); }
  void Free(void* block) override { m_stage.WatchdogFree(block); }

  bool MakeCache(size_t capacity);
  kx::core::IByteCache* Cache() { return m_cache; }
  void NoteSize();
  size_t HighestSize() const { return m_highest; }

 private:
  MainstageServices& m_stage;
  kx::core::IIO* m_io;
  kx::core::IByteCache* m_cache = nullptr;
  size_t m_highest = 0;
};

class ThreadedStreamPlayer : public QVStreamPlayer {
 public:
  static const uint32_t kStreamers = 2;
  static const size_t kVideoCacheBytes = 0x20000;
  static const size_t kAudioCacheBytes = 0x4000;

  // Feeder messages.
  enum FeederMessage : uint32_t {
    kDrainVideo = 0,
    kDrainAudio = 1,
    kSendVideo = 2,
    kSendAudio = 3,
    kEndFeeder = 4,
  };

  // The cache display: two bars on the output plane.
  static const int32_t kBarX = 80;
  static const int32_t kVideoBarY = 200;
  static const int32_t kAudioBarY = 230;
  static const int32_t kBarLength = 600;
  static const int32_t kBarHeight = 20;
  static const int32_t kDisplayHeight = 50;
  static const size_t kVideoBarFullBytes = 1024 * 1024;
  static const size_t kAudioBarFullBytes = 64 * 1024;

  ThreadedStreamPlayer(MainstageServices& stage, sp::StreamPlayer& wrapped, kx::core::IKXKernel* kernel);
  ~ThreadedStreamPlayer() override;
  // False when a mutex, queue or thread could not be made; such a player must not be used.
  bool IsReady() const { return m_ready; }

  kx::core::KXError SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                sp::VideoFrameType frameType) override;
  kx::core::KXError SendAudioES(const sp::Time* time, const void* data, uint32_t length) override;
  kx::core::KXError Play() override;
  kx::core::KXError Play(const sp::Time& start, bool paused) override;
  kx::core::KXError Pause() override;
  kx::core::KXError Stop(bool flush) override;
  kx::core::KXError Flush() override;
  int32_t GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld, uint32_t& videoLow,
                          uint32_t& videoHigh, uint32_t& videoHeld) override;

  // The rest forward under the mutex, so they never cross a feeder's call into the wrapped
  // player. Adding and removing notifiers does not take it: a removal waits for a notification
  // in progress, and notifications take the mutex.
  void GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) override;
  kx::core::KXError SetVideoRegion(const sp::Rect& destination, const sp::Rect& source) override;
  void GetVideoRegion(sp::Rect& destination, sp::Rect& source) override;
  void SetOutputPlane(kx::marquee::Plane* plane) override;
  kx::marquee::Plane* GetOutputPlane() override;
  void SetRenderPlane(kx::marquee::Plane* plane) override;
  kx::marquee::Plane* GetRenderPlane() override;
  void* GetBuffer(uint32_t size, const sp::Time* time) override;
  void ReleaseBuffer(void* buffer) override;
  kx::core::KXError GetCurrentPTS(sp::Time& pts) override;
  kx::core::KXError NotifyEOF() override;
  void SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow, uint32_t videoHigh) override;
  void SetPrerollSize(uint32_t bytes) override;

  // Bytes waiting in a streamer's cache.
  size_t CachedBytes(sp::StreamerType streamer);
  void ResetCaches();
  void ShowCaches();

 private:
  struct Payload {
    sp::Time time;
    const void* data;
    uint32_t length;
    sp::VideoFrameType frameType;
  };

  struct FeederArgument {
    ThreadedStreamPlayer* player;
    sp::StreamerType streamer;
  };

  class MyNotifier : public sp::Notifier {
   public:
    explicit MyNotifier(ThreadedStreamPlayer& player);
    void Notify(const sp::Notification& notification) override;
    // Set and cleared without the player's mutex: a drain holds the mutex for its whole run
    // and must see the buffers fill up while it runs.
    std::atomic<uint8_t> full[kStreamers] = {{0}, {0}};

   private:
    ThreadedStreamPlayer& m_player;
  };

  // Holds the player's mutex for a scope.
  class Lock {
   public:
    explicit Lock(ThreadedStreamPlayer& player);
    ~Lock();

   private:
    ThreadedStreamPlayer& m_player;
  };

  static void FeederEntry(void* argument);
  void RunFeeder(sp::StreamerType streamer);
  kx::core::KXError Post(sp::StreamerType streamer, uint32_t message, const Payload& payload);
  void SendPayload(sp::StreamerType streamer, const Payload& payload);
  kx::core::KXError SendToWrapped(sp::StreamerType streamer, const Payload& payload);
  int32_t DrainCache(sp::StreamerType streamer);
  bool TakeCachedRecord(kx::core::IByteCache* cache, sp::StreamerType streamer);
  void AppendToCache(sp::StreamerType streamer, const Payload& payload);
  void DeleteCaches();
  void DrawCacheBars(kx::marquee::Plane* plane);
  void ClearCacheBars(kx::marquee::Plane* plane);

  MainstageServices& m_stage;
  kx::core::KXMutex* m_mutex = nullptr;
  kx::core::KXQueue* m_queues[kStreamers] = {nullptr, nullptr};
  kx::core::KXThread* m_threads[kStreamers] = {nullptr, nullptr};
  bool m_threadStarted[kStreamers] = {false, false};
  FeederArgument m_arguments[kStreamers];
  MyNotifier* m_notifier = nullptr;
  kx::core::IIO* m_io = nullptr;
  MyAllocator* m_caches[kStreamers] = {nullptr, nullptr};
  uint8_t m_feeding = 0;
  uint8_t m_cacheShown = 0;
  bool m_ready = false;
};

}  // namespace glint

#endif
