// The device sound notifier: marks set on the emulator's thread, turned into engine notices on the
// player thread, both under the notifier's mutex.
#include "DeviceSoundManager.h"

#include "KXMemory.h"
#include "ZI_Fncs.h"

namespace glint {

DeviceSoundManager* DeviceSoundManager::Create(kx::core::IKXKernel* kernel, PX_Object* player) {
  kx::core::KXMutex* mutex = kernel->CreateMutex();
  if (mutex == nullptr) return nullptr;
  DeviceSoundManager* manager = KX_NEW DeviceSoundManager(kernel, player, mutex);
  if (manager == nullptr) kernel->DestroyMutex(mutex);
  return manager;
}

DeviceSoundManager::~DeviceSoundManager() { m_kernel->DestroyMutex(m_mutex); }

void DeviceSoundManager::SetMark(bool* mark) {
  m_kernel->LockMutex(m_mutex);
  *mark = true;
  m_kernel->UnlockMutex(m_mutex);
}

DeviceSoundManager::Notice DeviceSoundManager::TakeNotice() {
  Notice notice = kNoticeNone;
  m_kernel->LockMutex(m_mutex);
  if (!m_playing) {
    if (m_started) {
      m_started = false;
      m_playing = true;
      notice = kNoticeStarted;
    }
  } else if (m_completed) {
    m_completed = false;
    m_playing = false;
    notice = kNoticeCompleted;
  } else if (m_stopped) {
    m_stopped = false;
    m_playing = false;
    notice = kNoticeStopped;
  }
  m_kernel->UnlockMutex(m_mutex);
  return notice;
}

// The engine is told outside the mutex, so the emulator's thread never waits on the engine.
DeviceSoundManager::Notice DeviceSoundManager::Service() {
  Notice notice = TakeNotice();
  if (notice != kNoticeNone && m_player != nullptr) ZI_NotifyDeviceSoundStatus(m_player, notice);
  return notice;
}

}  // namespace glint
