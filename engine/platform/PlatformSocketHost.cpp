// The sockets' calls of the host's Socket group.
#include "platform/PX_SI.h"
#include "core/CoreGlobals.h"
#include "platform/PlatformPlayer.h"

int16_t PlatformPlayer::OpenSocket(ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event) {
  // A host without the Socket group answers -1: it opened nothing.
  const int16_t result = PX_SI_OpenSocket(this, info, event);
  return result > 0 ? result : 0;
}

int16_t PlatformPlayer::SocketSend(uint32_t socketId, ZI_NetworkBufferInfo* buffer) {
  return PX_SI_SocketSend(this, socketId, buffer);
}

void PlatformPlayer::CloseSocket(uint32_t socketId) { PX_SI_CloseSocket(this, socketId); }

ASyncManager* PlatformPlayer::SocketRegistry() { return Globals() ? Globals()->asyncManager : nullptr; }
