// The platform's player as the engine's memory code sees it: the error report to the host
// and the flags that report leaves behind. The full player derives from it later.
#ifndef VIREO_PLATFORM_PLATFORMPLAYER_H
#define VIREO_PLATFORM_PLATFORMPLAYER_H

#include <cstddef>
#include <cstdint>

// The host's error callback: its own handle first, then the error code.
typedef void (*HostErrorFunc)(void* host, int code);

class PlatformPlayer {
 public:
  // Codes of NotifyError that the memory code uses.
  static constexpr int kErrorOutOfMemory = 1;

  PlatformPlayer() = default;
  virtual ~PlatformPlayer() = default;

  void SetHostErrorCallback(HostErrorFunc callback, void* host) {
    hostError_ = callback;
    host_ = host;
  }

  // Reports an error to the host. A halted player reports nothing more, so running out of
  // memory reaches the host once however many allocations fail after it.
  virtual void NotifyError(int code);

  bool halted() const { return halted_; }
  bool outOfMemoryHalt() const { return outOfMemoryHalt_; }
  bool errorReported() const { return errorReported_; }
  void ClearErrorReported() { errorReported_ = false; }

  // Bytes of host memory the arena has taken through its grow callback.
  size_t hostMemoryTaken() const { return hostMemoryTaken_; }
  void AddHostMemoryTaken(size_t bytes) { hostMemoryTaken_ += bytes; }

 private:
  HostErrorFunc hostError_ = nullptr;
  void* host_ = nullptr;
  bool halted_ = false;
  bool outOfMemoryHalt_ = false;  // read by the collector: it must not run on a starved heap
  bool errorReported_ = false;    // the error-notified flag of the current tick
  size_t hostMemoryTaken_ = 0;

  PlatformPlayer(const PlatformPlayer&) = delete;
  PlatformPlayer& operator=(const PlatformPlayer&) = delete;
};

#endif
