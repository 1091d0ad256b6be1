// What the player offers the network objects it owns (URL streams and sockets): the allocator
// they live in, its socket table, and its queue of delayed events, where a socket posts what
// the content is to be told. Net sits below the player and reaches it through nothing else;
// the player implements this interface.
#ifndef VIREO_NET_NETWORKPLAYER_H
#define VIREO_NET_NETWORKPLAYER_H

#include <cstdint>

class Allocator;
class GlintNetSocket;
class SocketConnector;

class NetworkPlayer {
 public:
  // What a socket tells its content, run by the player's tick in the order posted.
  enum class SocketEvent : uint8_t { kConnected, kReceived, kClosed };

  // The allocator the network objects and their buffers live in.
  virtual Allocator* NetworkAllocator() const = 0;
  // The player's table of host sockets.
  virtual SocketConnector* NetworkSockets() = 0;
  // Queues the event for the socket: a connect that succeeded or failed, received text (taken
  // over, freed here when the event cannot be made), or a close. False when it could not be
  // queued.
  virtual bool PostSocketEvent(GlintNetSocket* socket, SocketEvent event, bool failed, char* text) = 0;

 protected:
  ~NetworkPlayer() = default;
};

#endif
