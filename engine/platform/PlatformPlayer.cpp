// The player's error report to the host.
#include "platform/PlatformPlayer.h"

void PlatformPlayer::NotifyError(int code) {
  if (halted_) return;
  errorReported_ = true;
  switch (code) {
    case kErrorOutOfMemory:
      halted_ = true;
      outOfMemoryHalt_ = true;
      break;
    case 2:  // script recursion or nesting limit
    case 3:  // bad movie data
    case 8:
      halted_ = true;
      break;
    default:
      break;
  }
  if (hostError_) hostError_(host_, code);
}
