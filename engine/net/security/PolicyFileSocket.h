// The socket a socket policy file is fetched over: it asks with "<policy-file-request/>"
// and its zero byte, gathers the answer up to its zero byte, the peer's close or the size
// limit, and hands the document to the manager once.
#ifndef VIREO_NET_POLICYFILESOCKET_H
#define VIREO_NET_POLICYFILESOCKET_H

#include "net/socket/GlintNetSocket.h"

#include <cstdint>

class PolicyFile;
class PolicyFileManager;
struct ZI_PlayerEventInfo;

class PolicyFileSocket : public GlintNetSocket {
 public:
  PolicyFileSocket(NetworkPlayer* player, ASyncManager* registry, PolicyFileManager* manager, PolicyFile* file);
  ~PolicyFileSocket() override;

  // Asks the host to connect to host:port (a name or dotted IPv4 text); false when it
  // could not (the file is not told).
  bool Start(const char* host, uint16_t port, const ZI_PlayerEventInfo* event);
  // The exchange failed (the time-out): the file is told now and the socket goes.
  void Fail();
  // The file goes first: the socket lets go of it and closes.
  void Detach();

  void OnClose() override;
  void OnConnect(bool failed) override;
  void Close(bool immediate) override;
  void OnReceive(bool ignored, const uint8_t* bytes, uint32_t length) override;
  void DelayedOnReceive(char* text) override;
  void OnResolve(const ZI_IpInfo* address) override;

  PolicyFileManager* manager;
  PolicyFile* file;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;
  bool validated = false;
  bool failed = false;
  bool closed = false;
  bool complete = false;

 private:
  bool Append(const uint8_t* bytes, uint32_t count);
  // Hands the answer (ok) or the failure to the manager once, then closes.
  void Finish(bool ok);
  void ReleaseBuffer();
};

#endif
