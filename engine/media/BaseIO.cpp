// The bookmark operations every byte source shares.
#include "media/BaseIO.h"

void BaseIO::Lock(bool restore) {
  if (!restore) return;
  if (lockPosition == kNoBookmark) {
    lockPosition = Tell();
    return;
  }
  Seek(lockPosition, kSeekFromStart);
}

void BaseIO::Unlock(bool save) {
  if (save) lockPosition = Tell();
}
