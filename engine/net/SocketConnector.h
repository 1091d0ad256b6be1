// The player's host sockets: which socket each host socket id belongs to, and the host's
// reports (received bytes, status, resolved address) routed to it. Opening, sending and
// closing through the host come with the socket subsystem, which adds entries through Add;
// until then the table stays empty and every report names an unknown socket.
#ifndef VIREO_NET_SOCKETCONNECTOR_H
#define VIREO_NET_SOCKETCONNECTOR_H

#include <cstdint>

class Allocator;
class GlintNetSocket;
struct ZI_IpInfo;
struct ZI_NetworkBufferInfo;

class SocketConnector {
 public:
  // Host statuses.
  static constexpr int32_t kStatusConnected = 0;
  static constexpr int32_t kStatusClosed = 1;
  static constexpr int32_t kStatusFailed = 2;

  SocketConnector() = default;
  // Frees the entries; the host's sockets are not closed here.
  ~SocketConnector() { Clear(); }
  SocketConnector(const SocketConnector&) = delete;
  SocketConnector& operator=(const SocketConnector&) = delete;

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
};

#endif
