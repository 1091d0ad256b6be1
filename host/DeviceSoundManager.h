// Carries the device sound emulator's start and end of playback over to the player thread, where
// the service pass tells the engine through ZI_NotifyDeviceSoundStatus.
#ifndef VIREO_HOST_DEVICESOUNDMANAGER_H
#define VIREO_HOST_DEVICESOUNDMANAGER_H

#include <stdint.h>

#include "SI_Fncs.h"
#include "kx/core/IKXKernel.h"

namespace glint {

// What the emulator tells its instance, from the emulator's own thread.
class IDeviceSoundNotifier {
 public:
  virtual ~IDeviceSoundNotifier() {}
  virtual void MarkStarted() = 0;
  virtual void MarkCompleted() = 0;
  virtual void MarkStopped() = 0;
};

class DeviceSoundManager final : public IDeviceSoundNotifier {
 public:
  // Device sound statuses as the engine reads them.
  enum Notice : int32_t {
    kNoticeNone = -1,
    kNoticeStarted = 0,
    kNoticeCompleted = 1,
    kNoticeStopped = 2,
  };

  // Null when the kernel has no mutex to give.
  static DeviceSoundManager* Create(kx::core::IKXKernel* kernel, PX_Object* player);
  ~DeviceSoundManager() override;

  void MarkStarted() override { SetMark(&m_started); }
  void MarkCompleted() override { SetMark(&m_completed); }
  void MarkStopped() override { SetMark(&m_stopped); }

  // The service step on the player thread: at most one notice a pass; returns what it told the
  // engine. Started is reported before an end, so a sound that began and ended between two passes
  // gives both notices, one pass after the other.
  Notice Service();
  // The notice the marks call for, taken off them (the engine is not told).
  Notice TakeNotice();

 private:
  DeviceSoundManager(kx::core::IKXKernel* kernel, PX_Object* player, kx::core::KXMutex* mutex)
      : m_kernel(kernel), m_player(player), m_mutex(mutex) {}
  void SetMark(bool* mark);

  kx::core::IKXKernel* m_kernel;
  PX_Object* m_player;
  kx::core::KXMutex* m_mutex;
  bool m_playing = false;
  bool m_started = false;
  bool m_completed = false;
  bool m_stopped = false;
};

}  // namespace glint

#endif
