// The player's host sockets: opening, writing and closing them through the host's Socket
// group, which socket each host socket id belongs to, and the host's reports (received
// bytes, status, resolved address) routed to it.
#ifndef VIREO_NET_SOCKETCONNECTOR_H
#define VIREO_NET_SOCKETCONNECTOR_H

#include <cstdint>

class Allocator;
class GlintNetSocket;
class SocketHost;
struct ZI_IpInfo;
struct ZI_NetworkBufferInfo;
struct ZI_PlayerEventInfo;

class SocketConnector {
 public:
  // Host statuses.
  static constexpr int32_t kStatusConnected = 0;
  static constexpr int32_t kStatusClosed = 1;
  static constexpr int32_t kStatusFailed = 2;
  // Sockets one player may have open at once.
  static constexpr uint32_t kMaxSockets = 5;

  SocketConnector() = default;
  // Frees the entries; the host's sockets are not closed here.
  ~SocketConnector() { Clear(); }
  SocketConnector(const SocketConnector&) = delete;
  SocketConnector& operator=(const SocketConnector&) = delete;

  // The host the sockets are opened through; a connector without a host opens nothing.
  void SetHost(SocketHost* host) { host_ = host; }
  SocketHost* Host() const { return host_; }

  // Asks the host to open a TCP socket to host:port for socket. False without the player's
  // socket capability, with kMaxSockets open already (the host is not asked), when the host
  // refuses, or without memory for the entry; otherwise the socket is connecting under the
  // host's id.
  bool Connect(GlintNetSocket* socket, uint16_t kind, const char* host, uint16_t port, const ZI_PlayerEventInfo* event,
               bool resolve);
  // The host's answer to writing the bytes (positive: all taken); 0 without a host.
  int16_t SendData(GlintNetSocket* socket, const uint8_t* bytes, uint32_t length);
  // Offers every connected socket's queued bytes to the host again, once a tick: bytes the
  // host could not take (or that were queued while connecting) go out without waiting for
  // the content's next send.
  void FlushPending();
  // Forgets the socket's entry and, only when it had one, closes its host socket.
  void Close(GlintNetSocket* socket);
  bool Contains(const GlintNetSocket* socket) const;

  // Enters a socket the host opened under the given id; false without memory.
  bool Add(Allocator* allocator, uint32_t hostSocketId, GlintNetSocket* socket);
  // Forgets the entry of a socket; false when it had none.
  bool Remove(GlintNetSocket* socket);
  GlintNetSocket* Find(uint32_t hostSocketId) const;
  uint32_t Count() const { return count_; }
  void Clear();

  // False for a null buffer or data, or an unknown id; else the socket's OnReceive.
  bool ReceiveData(uint32_t hostSocketId, const ZI_NetworkBufferInfo* buffer);
  // False for an unknown id. Status 0 connects; 1 (closed) and 2 (failed) forget the entry
  // and close.
  bool NotifySocketStatus(uint32_t hostSocketId, int32_t status);
  // False for an unknown id or a null address.
  bool NotifyResolvedAddress(uint32_t hostSocketId, const ZI_IpInfo* address);

 private:
  struct Entry {
    Entry* next;
    uint32_t hostSocketId;
    GlintNetSocket* socket;
  };
  Entry* head_ = nullptr;
  uint32_t count_ = 0;
  SocketHost* host_ = nullptr;
};

#endif
