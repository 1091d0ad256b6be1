// The raw socket of a streaming connection: it connects through the host and writes straight
// to it, without the queue, because the connection's chunk writer keeps its own. The socket
// underneath is a QSVSocket, whose notices go to the connection that owns it.
#ifndef VIREO_NET_PLATFORMPRIMITIVESOCKET_H
#define VIREO_NET_PLATFORMPRIMITIVESOCKET_H

#include "net/socket/GlintNetSocket.h"

#include <cstdint>

class NetworkPlayer;
class PlatformPrimitiveSocket;
class SocketHost;

// The connection a raw socket belongs to: what it is told of its socket.
class QSVSocketOwner {
 public:
  // Bytes received, valid for the call.
  virtual void SocketReceived(const uint8_t* bytes, uint32_t length) = 0;
  // The connection could not be made (success is noticed by polling the state).
  virtual void SocketConnectFailed() = 0;
  // The peer or the host closed an established connection.
  virtual void SocketClosed() = 0;
  // The raw socket that made the socket, told when its socket goes away.
  virtual PlatformPrimitiveSocket* PrimitiveSocket() = 0;

 protected:
  ~QSVSocketOwner() = default;
};

class QSVSocket : public GlintNetSocket {
 public:
  QSVSocket(NetworkPlayer* player, ASyncManager* manager, QSVSocketOwner* owner)
      : GlintNetSocket(player, manager), owner(owner) {}
  // Tells the owner's raw socket, then closes as Close (true) does.
  ~QSVSocket() override;

  void OnReceive(bool ignored, const uint8_t* bytes, uint32_t length) override;
  void OnConnect(bool failed) override;
  // Detaches from the owner and tells it the connection closed.
  void OnClose() override;
  // Immediate: the host socket is closed, while an owner still holds it. The owner goes in
  // either case.
  void Close(bool immediate) override;
  void DelayedOnReceive(char* text) override;

  QSVSocketOwner* owner;
};

class PlatformPrimitiveSocket {
 public:
  static constexpr int32_t kIdle = 0;
  static constexpr int32_t kConnecting = 1;
  static constexpr int32_t kConnected = 2;

  // host is the player's view for its sockets (the platform's player is both).
  PlatformPrimitiveSocket(NetworkPlayer* player, SocketHost* host) : player_(player), host_(host) {}
  ~PlatformPrimitiveSocket() { Close(); }
  PlatformPrimitiveSocket(const PlatformPrimitiveSocket&) = delete;
  PlatformPrimitiveSocket& operator=(const PlatformPrimitiveSocket&) = delete;

  // True at once while connecting; false while the player is being destroyed, without
  // memory, or when the host refuses (the raw socket is idle again then).
  bool Connect(const char* host, uint16_t port, QSVSocketOwner* connection);
  // Connecting becomes connected once the socket underneath is.
  int32_t State();
  // The host's answer for the bytes (positive: all taken); 0 without a socket.
  int16_t Send(const uint8_t* bytes, uint32_t length);
  // Closes the socket underneath at once and forgets it.
  void Close();
  // The socket underneath is going away: when it is this one's, it is forgotten.
  void NotifySocketDestroyed(QSVSocket* socket);

  QSVSocket* Socket() const { return socket_; }

 private:
  NetworkPlayer* player_;
  SocketHost* host_;
  QSVSocket* socket_ = nullptr;
  int32_t state_ = kIdle;
};

#endif
