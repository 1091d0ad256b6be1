// Player services: sound completion callbacks, NetStream pausing and the active text
// field. Placeholders until sounds, NetStreams and host text input exist.
#include "core/CorePlayer.h"

void CorePlayer::DoSoundCompletionCallBack() {}
void CorePlayer::PauseTelestreams() {}
void CorePlayer::ResumeTelestreams() {}
bool CorePlayer::ActiveTextFieldRect(SRECT* rect) {
  (void)rect;
  return false;
}
