// The stage's TCP sockets for the engine's Socket group: plain non-blocking IPv4 sockets,
// polled on the player thread once per service pass, which report connection status and
// received bytes back to the engine.
#ifndef VIREO_HOST_VIREOXMLSOCKETMANAGER_H
#define VIREO_HOST_VIREOXMLSOCKETMANAGER_H

#include <stdint.h>

#include "KXArray.h"
#include "SI_Fncs.h"
#include "ZI_Fncs.h"
#include "kx/core/IKXKernel.h"

namespace glint {

// The engine entries the sockets report to: the engine's own unless a test gives others.
struct SocketEngineEntries {
  int16_t (*socketRecv)(PX_Object* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer, uint32_t* out);
  int32_t (*notifySocketStatus)(PX_Object* player, uint32_t socketId, int32_t status);
};

// Statuses reported to the engine.
enum SocketStatus : int32_t { kSocketConnected = 0, kSocketClosed = 1, kSocketFailed = 2 };

class VireoXMLSocket {
 public:
  virtual ~VireoXMLSocket() {}
  // Starts connecting; false when the socket cannot be used at all.
  virtual bool Open(uint16_t type, const char* host, uint16_t port) = 0;
  // 1 when every byte was taken (the socket may keep a rest it writes first later), else 0.
  virtual int16_t Send(const uint8_t* bytes, uint32_t length) = 0;
  virtual void Close() = 0;
  virtual void IterateState() = 0;

  uint32_t GetId() const { return m_id; }
  // Set once the socket is finished: the manager deletes it at its next sweep.
  bool IsDead() const { return m_dead; }

 protected:
  uint32_t m_id = 0;
  bool m_dead = false;
};

typedef KXArray<VireoXMLSocket*> VireoXMLSocketArray;

class VireoBSDXMLSocket : public VireoXMLSocket {
 public:
  // A connection not made within this time is reported failed.
  static const int64_t kConnectTimeout = int64_t(15) * 1000000000;
  static const uint32_t kReceiveBlock = 4096;
  // Blocks read in one pass at most, so a peer that never stops sending cannot hold the
  // player thread.
  static const uint32_t kMaxBlocksPerPass = 64;

  VireoBSDXMLSocket(kx::core::IKXKernel* kernel, const SocketEngineEntries& entries, PX_Object* player, uint32_t id);
  ~VireoBSDXMLSocket() override;

  bool Open(uint16_t type, const char* host, uint16_t port) override;
  int16_t Send(const uint8_t* bytes, uint32_t length) override;
  void Close() override;
  void IterateState() override;

  bool IsConnected() const { return m_connected; }
  uint32_t GetPendingBytes() const { return m_pendingLength - m_pendingSent; }

 private:
  void Report(int32_t status);
  // Reports the status and finishes the socket.
  void Finish(int32_t status);
  void CompleteConnect(bool readable, bool writable, bool failed);
  void ReadAvailable();
  // Writes what a partial send left; true when nothing is left.
  bool WritePending();

  kx::core::IKXKernel* m_kernel;
  SocketEngineEntries m_entries;
  PX_Object* m_player;
  int m_descriptor = -1;
  bool m_connected = false;
  // A connect that ended inside Open is reported on the next pass: the engine refuses
  // reports made while it is inside its own call.
  bool m_connectReportPending = false;
  bool m_failPending = false;
  int64_t m_deadline = 0;
  uint8_t* m_receiveBuffer = nullptr;
  uint32_t m_receiveLength = 0;
  uint32_t m_receiveCapacity = 0;
  // The rest of a send the operating system took only partly.
  uint8_t* m_pending = nullptr;
  uint32_t m_pendingLength = 0;
  uint32_t m_pendingSent = 0;
};

class VireoXMLSocketManager {
 public:
  static const uint32_t kInitialRoom = 8;

  // entries null: the engine's own ZI_ entries.
  explicit VireoXMLSocketManager(kx::core::IKXKernel* kernel, const SocketEngineEntries* entries = nullptr);
  ~VireoXMLSocketManager();
  VireoXMLSocketManager(const VireoXMLSocketManager&) = delete;
  VireoXMLSocketManager& operator=(const VireoXMLSocketManager&) = delete;

  // 1 with the new id written into info, or 0; only kind 0 (TCP) is served.
  int16_t OpenSocket(PX_Object* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event);
  // Always 1; an unknown id is ignored.
  int16_t CloseSocket(PX_Object* player, uint32_t id);
  // The socket's answer; 0 for an unknown id or a missing buffer.
  int16_t SocketSend(PX_Object* player, uint32_t id, ZI_NetworkBufferInfo* buffer);
  // The service pass's step: every socket from the last to the first.
  void IterateState();

  uint32_t GetSocketCount() const { return m_sockets.GetLength(); }
  VireoXMLSocket* FindSocket(uint32_t id);

 private:
  // Deletes the finished sockets (not while a pass walks the array).
  void Sweep();

  kx::core::IKXKernel* m_kernel;
  SocketEngineEntries m_entries;
  VireoXMLSocketArray m_sockets;
  uint32_t m_nextId = 0;
  bool m_iterating = false;
};

}  // namespace glint

#endif
