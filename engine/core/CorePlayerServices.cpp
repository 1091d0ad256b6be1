// Player services: sound completion callbacks, NetStream pausing and the active text
// field. Placeholders until sounds, NetStreams and host text input exist.
#include "core/CorePlayer.h"
#include "core/CoreHost.h"

#include "core/HostCallback.h"

void CorePlayer::DoSoundCompletionCallBack() {}
void CorePlayer::PauseTelestreams() {}
void CorePlayer::ResumeTelestreams() {}
bool CorePlayer::ActiveTextFieldRect(SRECT* rect) {
  (void)rect;
  return false;
}

void CorePlayer::InvokeHostCallback(VirtualHostCallback& call) {
  if (call.IsEmpty()) return;
  call.Invoke(Host()->HostHandle());
}

void CorePlayer::InvokeHostCallbackWithLongDuration(VirtualHostCallback& call) {
  if (call.IsEmpty()) return;
  uint32_t before = GetTime();
  call.Invoke(Host()->HostHandle());
  uint32_t took = (GetTime() - before) & kClockMask;
  scripts.startTime = (scripts.startTime + took) & kClockMask;
}
