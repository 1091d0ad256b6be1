// What the player's sockets need of the host and of the player that owns them. The sockets
// live below the player, so they reach the host's Socket group only through this interface,
// which the platform's player implements.
#ifndef VIREO_NET_SOCKETHOST_H
#define VIREO_NET_SOCKETHOST_H

#include <cstdint>

struct ZI_NetworkBufferInfo;
struct ZI_PlayerEventInfo;
struct ZI_SocketConnectionInfo;

class Allocator;
class ASyncManager;

class SocketHost {
 public:
  // The allocator of the socket table's entries.
  virtual Allocator* SocketAllocator() = 0;
  // The player's socket capability: without it no socket is opened.
  virtual bool SocketsEnabled() = 0;
  // Nonzero when the host accepted the request and wrote the socket id into info.
  virtual int16_t OpenSocket(ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event) = 0;
  // Positive when the host took every byte; zero or negative leaves them with the caller.
  virtual int16_t SocketSend(uint32_t socketId, ZI_NetworkBufferInfo* buffer) = 0;
  virtual void CloseSocket(uint32_t socketId) = 0;
  // The event being handled, for requests that carry none of their own.
  virtual const ZI_PlayerEventInfo* CurrentSocketEvent() = 0;
  // A halted player writes nothing more.
  virtual bool SocketsHalted() = 0;
  // The player is being destroyed: no socket is opened any more.
  virtual bool SocketsShuttingDown() = 0;
  // The registry sockets are entered in.
  virtual ASyncManager* SocketRegistry() = 0;

 protected:
  ~SocketHost() = default;
};

#endif
