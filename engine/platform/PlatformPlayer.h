// The platform's player: the core player with the operations it leaves to the platform,
// the error report to the host and the host hooks the core calls.
#ifndef VIREO_PLATFORM_PLATFORMPLAYER_H
#define VIREO_PLATFORM_PLATFORMPLAYER_H

#include "core/CorePlayer.h"

#include <cstddef>
#include <cstdint>

class PlatformGlobals;

// The host's error callback: its own handle first, then the error code.
typedef void (*HostErrorFunc)(void* host, int code);
// The host's frame timer: start with an interval in milliseconds, or stop (interval < 0).
typedef void (*HostTimerFunc)(void* host, int interval, int flag);

class PlatformPlayer : public CorePlayer {
 public:
  // Codes of NotifyError.
  static constexpr int kErrorOutOfMemory = 1;
  static constexpr int kErrorNetworkOutOfMemory = 11;
  static constexpr int kErrorJPEGDeferred = 9;

  explicit PlatformPlayer(PlatformGlobals* globals);
  ~PlatformPlayer() override = default;

  void SetHostErrorCallback(HostErrorFunc callback, void* host) {
    hostError_ = callback;
    host_ = host;
  }
  void SetHostTimerCallback(HostTimerFunc callback) { hostTimer_ = callback; }

  // Operations the core leaves to the platform.
  int ReservedQuery1() override { return 0; }
  PlatformPlayer* GetPlatformPlayer() override { return this; }
  void StartTimer(int interval, int flag) override;
  void ReservedHook7() override {}
  bool DoNavigateToURL(const char* url, const char* target, const char* postData, const char* extra, int flag1,
                       int flag2, void* userEvent) override;
  void ClientRect(SRECT* rect) override;
  void GlobalClientRect(SRECT* rect) override;
  // This platform always answers abort.
  bool QueryScriptStuck() override { return true; }
  void ReservedHook13() override {}
  void ReservedHook19() override {}
  void ReservedHook20() override {}
  const char* LoadPlatformResourceString(int id) override;
  // Reports an error to the host. A halted player reports nothing more, so running out of
  // memory reaches the host once however many allocations fail after it.
  void NotifyError(int code) override;

  void StopTimer();
  // Asks the host to draw the text-input indicator around a rectangle (screen pixels);
  // the result is the rectangle the host used.
  SRECT DrawFullScreenInputModeIndicator(const SRECT& rect) { return rect; }
  // Host clean-up hooks.
  void StopVibrate() {}
  void ResetSoftKeys() {}
  void FreeCachedSounds() {}

  bool outOfMemoryHalt() const { return outOfMemory != 0; }
  bool errorReported() const { return errorNotified != 0; }
  void ClearErrorReported() { errorNotified = 0; }

  // Bytes of host memory the arena has taken through its grow callback.
  size_t hostMemoryTaken() const { return hostMemoryTaken_; }
  void AddHostMemoryTaken(size_t bytes) { hostMemoryTaken_ += bytes; }

 private:
  HostErrorFunc hostError_ = nullptr;
  HostTimerFunc hostTimer_ = nullptr;
  void* host_ = nullptr;
  size_t hostMemoryTaken_ = 0;
};

// Asks the host to stop one of its URL streams.
void PX_SI_CancelURLStream(PlatformPlayer* player, uint16_t hostStreamId);

#endif
