// Player services: sound completion callbacks, NetStream pausing and the player's caches.
// Placeholders until sounds, NetStreams and the renderer's caches exist.
#include "core/CorePlayer.h"

void CorePlayer::DoSoundCompletionCallBack() {}
void CorePlayer::PauseTelestreams() {}
void CorePlayer::ResumeTelestreams() {}
void CorePlayer::FreeCache() {}
bool CorePlayer::ActiveTextFieldRect(SRECT* rect) {
  (void)rect;
  return false;
}
