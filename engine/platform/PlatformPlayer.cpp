// The platform's player: its error report to the host and the host's frame timer.
#include "platform/PlatformPlayer.h"

#include "platform/PlatformGlobals.h"

PlatformPlayer::PlatformPlayer(PlatformGlobals* globals) : CorePlayer(globals) {}

void PlatformPlayer::NotifyError(int code) {
  if (halted) return;
  if (jpegBeingDecoded && (code == kErrorOutOfMemory || code == kErrorJPEGDeferred)) {
    deferredError = code;
    return;
  }
  errorNotified = 1;
  if (code == kErrorOutOfMemory && networkDataLoading && rootStreamState != 1) {
    code = kErrorNetworkOutOfMemory;
  } else if (code == kErrorOutOfMemory) {
    halted = 1;
    outOfMemory = 1;
  } else if (code == 2 || code == 3 || code == 8) {  // script limit, bad movie data, root stream
    halted = 1;
  }
  if (hostError_) hostError_(host_, code);
}

void PlatformPlayer::StartTimer(int interval, int flag) {
  if (hostTimer_) hostTimer_(host_, interval, flag);
}

void PlatformPlayer::StopTimer() {
  if (hostTimer_) hostTimer_(host_, -1, 0);
}

bool PlatformPlayer::DoNavigateToURL(const char*, const char*, const char*, const char*, int, int, void*) {
  return false;
}

void PlatformPlayer::ClientRect(SRECT* rect) {
  if (rect) *rect = SRECT{};
}

void PlatformPlayer::GlobalClientRect(SRECT* rect) { ClientRect(rect); }

const char* PlatformPlayer::LoadPlatformResourceString(int) { return nullptr; }

void PX_SI_CancelURLStream(PlatformPlayer* player, uint16_t hostStreamId) {
  (void)player;
  (void)hostStreamId;
}
