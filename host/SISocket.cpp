// The engine's Socket group: each callback finds the stage instance through the player handle
// and forwards to its socket manager.
#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "VireoXMLSocketManager.h"

namespace glint {

namespace {

// Looks up the socket manager afresh for each call, so no socket state is kept here.
// SetFunctionPointersForSocket writes the three callbacks into the engine's table; each passes its
// arguments on unchanged and returns the manager's answer, or 0 when there is no manager to ask.
VireoXMLSocketManager* SocketsOf(PX_Object* player) {
  MainstageServices* stage = MainstageFromPlayer(player);
  // A missing stage and a stage without a manager both come out as null, so the callers need one
  // test.
  return stage != nullptr ? stage->GetXMLSocketManager() : nullptr;
}

int16_t SI_OpenSocket(PX_Object* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event) {
  VireoXMLSocketManager* sockets = SocketsOf(player);
  return sockets != nullptr ? sockets->OpenSocket(player, info, event) : 0;
}

int16_t SI_CloseSocket(PX_Object* player, uint32_t socketId) {
  VireoXMLSocketManager* sockets = SocketsOf(player);
  return sockets != nullptr ? sockets->CloseSocket(player, socketId) : 0;
}

int16_t SI_SocketSend(PX_Object* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer) {
  VireoXMLSocketManager* sockets = SocketsOf(player);
  return sockets != nullptr ? sockets->SocketSend(player, socketId, buffer) : 0;
}

}  // namespace

void SetFunctionPointersForSocket(MarqueeSIManager* manager) {
  SI_SocketFncs& group = manager->GetImplTable()->socket;
  group.OpenSocket = SI_OpenSocket;
  group.CloseSocket = SI_CloseSocket;
  group.SocketSend = SI_SocketSend;
}

}  // namespace glint
