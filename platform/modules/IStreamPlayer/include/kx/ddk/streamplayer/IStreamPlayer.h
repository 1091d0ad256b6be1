// The stream-player module: makes raw stream players for a pair of stream descriptions, and holds
// the settings its players share.
#ifndef KX_DDK_STREAMPLAYER_ISTREAMPLAYER_H
#define KX_DDK_STREAMPLAYER_ISTREAMPLAYER_H

#include <stdint.h>

#include "kx/core/IKXModule.h"
#include "kx/core/KXError.h"
#include "kx/ddk/streamplayer/StreamPlayer.h"

namespace kx {
namespace ddk {
namespace streamplayer {

struct VideoDescriptor {
  uint32_t videoType;  // VideoType
  void* decoder;       // the caller's software decoder, or null; not used by the player
  uint32_t width;      // 0 when unknown
  uint32_t height;
  uint8_t isEmbedded;
};

struct AudioDescriptor {
  uint32_t audioType;  // AudioType
  uint32_t reserved;
};

// Errors of the module's players.
const kx::core::KXError kStreamPlayerError("StreamPlayerError", 0x10800);
// Audio of a type the player does not play: the data is dropped on purpose, so a feeder may
// count this answer as delivered.
const kx::core::KXError kAudioNotPlayed("AudioNotPlayed", 0x10801);
// No free buffer, or the stream's queue is full.
const kx::core::KXError kBufferFull("BufferFull", 0x10802);

// Something that wants to see each video frame as it is presented (tests, diagnostics).
struct PresentedFrame {
  Time pts;
  int32_t width;
  int32_t height;
  // The decoded picture, 8-bit 4:2:0.
  const uint8_t* plane[3];
  int32_t stride[3];
};

class PresentObserver {
 public:
  // Runs on the player's own thread after the frame is in the output plane and flushed.
  virtual void OnFramePresented(StreamPlayer* player, const PresentedFrame& frame) = 0;

 protected:
  ~PresentObserver() {}
};

// A clock a player keeps its time by instead of the kernel's: an owner that plays faster than
// real time (a headless run that plays frame after frame without waiting) keeps its players on
// its own time, so that what they show and play at a time of the owner is what real time shows.
class PlayerClock {
 public:
  // Nanoseconds, never going back; called from the player's threads.
  virtual Time Now() = 0;

 protected:
  ~PlayerClock() {}
};

class IStreamPlayer : public kx::core::IKXModule {
 public:
  // Null when neither type is one the module plays, or memory runs out.
  virtual StreamPlayer* CreateStreamPlayer(const VideoDescriptor* video, const AudioDescriptor* audio) = 0;
  // Null is ignored.
  virtual void DestroyStreamPlayer(StreamPlayer* player) = 0;

  virtual kx::core::KXError GetStreamPlayerError() = 0;
  // The answer the module's players give for audio they drop on purpose.
  virtual kx::core::KXError GetAudioNotPlayedError() = 0;

  // Whether feeders in front of the players draw their cache levels on the output plane.
  virtual void SetShowCaches(bool show) = 0;
  virtual bool GetShowCaches() = 0;

  // Players made afterwards write each elementary stream they receive into this directory
  // (null or empty: no recording). The environment variable VIREO_STREAM_RECORD_DIR sets it
  // at load.
  virtual void SetRecordDirectory(const char* directory) = 0;

  // Null removes the observer.
  virtual void SetPresentObserver(PresentObserver* observer) = 0;

  // A player this module made keeps its time (its position, when it presents, how its sound
  // plays) by the clock from now on; null: by the kernel's clock again. The clock outlives the
  // player or is replaced first.
  virtual void SetPlayerClock(StreamPlayer* player, PlayerClock* clock) = 0;

  // Waits until every player of this module that keeps its time by the clock has shown each
  // picture that falls due by the clock's time now (and decoded what it needs for that), or the
  // time limit has passed. An owner that moved its clock calls it before it looks at the plane,
  // so that it sees what real time would show then.
  virtual void WaitForPlayers(PlayerClock* clock, uint32_t limitMilliseconds) = 0;
};

}  // namespace streamplayer
}  // namespace ddk
}  // namespace kx

#endif
