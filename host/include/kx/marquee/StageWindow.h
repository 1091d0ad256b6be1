// The stage window a player instance draws for: its memory watchdog, its output plane, and the
// status codes an instance reports to the window's owner.
#ifndef KX_MARQUEE_STAGEWINDOW_H
#define KX_MARQUEE_STAGEWINDOW_H

#include <stddef.h>
#include <stdint.h>

#include "kx/marquee/Plane.h"

namespace kx {
namespace marquee {

// Status of a player instance. Codes 8 and above are terminal.
enum StatusCode : uint32_t {
  kStatusNew = 0,
  kStatusConfigured = 1,
  kStatusLoading = 2,
  kStatusLoaded = 3,
  kStatusRenderPlaneSet = 4,
  kStatusPlaying = 5,
  kStatusPaused = 6,
  kStatusReserved7 = 7,
  kStatusTerminated = 8,
  kStatusConfigureFailed = 9,
  kStatusOutOfMemory = 11,
  kStatusInvalidURL = 12,
  kStatusStartupFailure = 13,
  kStatusUnsupportedVersion = 14,
  kStatusCorruptMovie = 15,
  kStatusFrameBufferRefused = 18,
  kStatusFatalPlaybackError = 19,
};

inline bool IsTerminalStatus(uint32_t status) {
  return status >= kStatusTerminated && status <= kStatusFatalPlaybackError;
}

// Watches the memory a window's player takes; the source text and line say who asked.
class MemoryWatchdog {
 public:
  virtual ~MemoryWatchdog() {}
  virtual void* Alloc(size_t size, const char* source, int32_t line) = 0;
  virtual void Free(void* block, const char* source, int32_t line) = 0;
  virtual uint32_t GetUsedBytes() = 0;
  virtual uint32_t GetLimitBytes() = 0;
};

class StageWindow {
 public:
  // Null when the window keeps no watch on memory.
  virtual MemoryWatchdog* GetMemoryWatchdog() = 0;
  // The plane the window shows; null for a window without one (headless).
  virtual Plane* GetOutputPlane() = 0;
  // Whether the window has the input focus (its sound is the one heard); a window that does
  // not say has it.
  virtual bool HasFocus() { return true; }

 protected:
  virtual ~StageWindow() {}
};

}  // namespace marquee
}  // namespace kx

#endif
