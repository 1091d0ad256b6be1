// Player services: sound completion callbacks, NetStream pausing and the active text
// field. Placeholders until sounds, NetStreams and host text input exist.
#include "core/CorePlayer.h"

#include "platform/HostCallback.h"
#include "platform/PlatformGlobals.h"

void CorePlayer::DoSoundCompletionCallBack() {}
void CorePlayer::PauseTelestreams() {}
void CorePlayer::ResumeTelestreams() {}
bool CorePlayer::ActiveTextFieldRect(SRECT* rect) {
  (void)rect;
  return false;
}

void CorePlayer::InvokeHostCallback(VirtualHostCallback& call) {
  if (call.IsEmpty()) return;
  call.Invoke(&static_cast<PlatformGlobals*>(globals)->handle);
}

void CorePlayer::InvokeHostCallbackWithLongDuration(VirtualHostCallback& call) {
  if (call.IsEmpty()) return;
  uint32_t before = GetTime();
  call.Invoke(&static_cast<PlatformGlobals*>(globals)->handle);
  uint32_t took = (GetTime() - before) & kClockMask;
  scripts.startTime = (scripts.startTime + took) & kClockMask;
}
