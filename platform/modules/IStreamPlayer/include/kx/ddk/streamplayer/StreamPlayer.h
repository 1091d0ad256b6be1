// The stream-player interface: a player that takes compressed audio and video elementary streams,
// decodes them and presents them on the device's planes by itself; and the notifier it reports to.
#ifndef KX_DDK_STREAMPLAYER_STREAMPLAYER_H
#define KX_DDK_STREAMPLAYER_STREAMPLAYER_H

#include <stdint.h>

#include "kx/core/KXError.h"
#include "kx/marquee/Plane.h"

namespace kx {
namespace ddk {
namespace streamplayer {

// The kernel's time: signed nanoseconds.
typedef int64_t Time;

enum VideoType : uint32_t {
  kVideoTypeNone = 0,
  kVideoTypeH264 = 1,
  kVideoTypeSorenson = 5,
  kVideoTypeVP6 = 6,
};

enum AudioType : uint32_t {
  kAudioTypeNone = 0,
  kAudioTypeMP3 = 1,
  kAudioTypeAAC = 2,
  kAudioTypeADPCM = 5,
};

// kFrameOther also marks parameter sets and single NAL units.
enum VideoFrameType : uint32_t {
  kFrameKey = 0,
  kFrameInter = 1,
  kFrameDisposable = 2,
  kFrameOther = 3,
};

enum StreamerType : uint32_t {
  kStreamerVideo = 0,
  kStreamerAudio = 1,
};

// Events a notifier can ask for (its mask is a set of these bits).
enum NotifyEvent : uint32_t {
  kEventBufferFull = 1,
  kEventBufferNotFull = 2,
  kEventBufferEmpty = 4,
  kEventRedraw = 8,
  kEventBufferConsumed = 32,
  kEventStateChanged = 64,
  kEventFrameSize = 128,
  kEventEndOfStream = 256,
  kEventRedrawOverlay = 512,
};

// Player states reported with kEventStateChanged.
enum PlayerState : uint32_t {
  kPlayerStopped = 0,
  kPlayerPlaying = 1,
  kPlayerPaused = 2,
  kPlayerEnded = 3,
};

struct Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct Notification {
  // kEventBufferConsumed: the buffer GetBuffer handed out; otherwise the player.
  void* buffer;
  StreamerType streamType;
  uint32_t event;
  // kEventStateChanged: the new PlayerState.
  uint32_t state;
  // kEventFrameSize: the first frame's size.
  uint32_t width;
  uint32_t height;
};

class Notifier {
 public:
  explicit Notifier(uint32_t eventMask) : m_eventMask(eventMask) {}
  virtual void SetEventMask(uint32_t mask) { m_eventMask = mask; }
  virtual uint32_t GetEventMask() { return m_eventMask; }
  virtual ~Notifier() {}
  virtual void Notify(const Notification& notification) = 0;

 private:
  uint32_t m_eventMask;
};

class StreamPlayer {
 public:
  static inline const kx::core::KXError UnknownDataType{"UnknownDataType", 0x10700};
  static inline const kx::core::KXError NotifierNotFound{"NotifierNotFound", 0x10701};
  static inline const kx::core::KXError CannotParse{"CannotParse", 0x10702};
  static inline const kx::core::KXError OperationFailed{"OperationFailed", 0x10703};

  virtual void GetAudioVideoType(AudioType& audio, VideoType& video) = 0;
  virtual kx::core::KXError SetVideoRegion(const Rect& destination, const Rect& source) = 0;
  virtual void GetVideoRegion(Rect& destination, Rect& source) = 0;
  virtual void SetOutputPlane(kx::marquee::Plane* plane) = 0;
  virtual kx::marquee::Plane* GetOutputPlane() = 0;
  virtual void SetRenderPlane(kx::marquee::Plane* plane) = 0;
  // The regular render-plane slot answers null; GetRenderPlane lives after the destructors.
  virtual kx::marquee::Plane* RenderPlaneSlot() { return nullptr; }
  // Null when no buffer of that size is free.
  virtual void* GetBuffer(uint32_t size, const Time* time) = 0;
  virtual void ReleaseBuffer(void* buffer) = 0;
  virtual kx::core::KXError SendVideoES(const Time* time, const void* data, uint32_t length,
                                        VideoFrameType frameType) = 0;
  virtual kx::core::KXError SendAudioES(const Time* time, const void* data, uint32_t length) = 0;
  virtual kx::core::KXError GetCurrentPTS(Time& pts) = 0;
  virtual kx::core::KXError Play() = 0;
  virtual kx::core::KXError Play(const Time& start, bool paused) = 0;
  virtual kx::core::KXError Pause() = 0;
  virtual kx::core::KXError Stop(bool flush) = 0;
  virtual kx::core::KXError Flush() = 0;
  virtual kx::core::KXError NotifyEOF() = 0;
  virtual kx::core::KXError AddNotifier(Notifier* notifier) = 0;
  virtual kx::core::KXError RemoveNotifier(Notifier* notifier) = 0;
  virtual void SetBufferLevels(uint32_t audioLow, uint32_t audioHigh, uint32_t videoLow, uint32_t videoHigh) = 0;
  // Levels: audio low, high, held; video low, high, held (bytes; -1 when unknown). 1 when known.
  virtual int32_t GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld, uint32_t& videoLow,
                                  uint32_t& videoHigh, uint32_t& videoHeld) = 0;
  virtual void SetPrerollSize(uint32_t bytes) = 0;
  virtual ~StreamPlayer() {}
  virtual kx::marquee::Plane* GetRenderPlane() = 0;
};

}  // namespace streamplayer
}  // namespace ddk
}  // namespace kx

#endif
