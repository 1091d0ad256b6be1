// A streaming connection of the player (the socket behind a NetConnection object), serviced a
// slice per tick. It is one of: a connection to no server ("null connection", made by
// connect(null)), through which NetStreams play local or progressive files; an RTMP
// connection; or an AMF remoting gateway over HTTP.
#ifndef VIREO_NET_TELESOCKET_H
#define VIREO_NET_TELESOCKET_H

#include <cstddef>
#include <cstdint>

class Allocator;
class KopekObjectPool;
class ScriptAtom;
class ScriptObject;
class SecurityContext;
class TelePlayer;
class TeleStreamLink;
class ThreadQueue;
class KPMessage;
class KPMessageStream;
class TSocketIO;
class GAPPacket;

// The script kind of NetConnection objects; their user data is their TeleSocket.
constexpr uint8_t kNativeKindNetConnection = 15;

class TeleSocket {
 public:
  // A connection of the player for the object, at the head of the player's list; null without
  // memory. The object is not bound to it yet (Attach).
  static TeleSocket* Create(TelePlayer* player, ScriptObject* object);
  // Unlinks it from the player's list (when still there) and destroys it.
  static void Destroy(TeleSocket* socket);
  // Destroys one socket that the player has already unlinked.
  static void Delete(TeleSocket* socket);
  // When the player is destroyed: every connection is closed and destroyed at once.
  static void DeleteAll(TelePlayer* player);
  // The socket of a NetConnection object, or null.
  static TeleSocket* Of(ScriptObject* object);
  // Whether the object is a NetConnection whose connection still lives (its pool entry then
  // keeps it alive through collections).
  static bool KeepsObjectAlive(ScriptObject* object);
  // Script objects die: the socket's object was destroyed.
  static void DestroyProc(ScriptObject* object);

  // The uri completed against the URL of the movie (base): a new text of the allocator, or null
  // when it cannot be completed (a relative path for an RTMP scheme or from a local movie).
  static char* CanonicalizeUriPath(Allocator* allocator, const char* uri, const char* base);
  // "Vireo/3.1.1 Device/<name> Profile/<name> Network/<kind>" into the buffer.
  static void SetupUserAgent(TelePlayer* player, char* buffer, uint32_t size);

  // Binds the socket to its object (user data and destroy callback); false when the object
  // cannot take them.
  bool Attach();
  // The object lets go of the socket (user data and destroy callback cleared).
  void Detach();

  // connect(null): the connection to no server reports success at once.
  void ConnectNull();
  // close(): the object hears "NetConnection.Connect.Closed" and lets go of the socket.
  void Close();

  // The per-tick steps, run by the player for every connection.
  void ReceiveCmdMessage();
  void ReceiveDataMessage();
  void ReceiveContainerMessage();
  void ServiceVideoThreads();
  // Whether audio or video work was done.
  bool ReceiveAudioVideoMessages();
  void AppendNextFileMessages();
  // The remoting packet being filled goes out (once per tick).
  void FlushPendingPacket();
  // The connection is over: the player reports it and deletes the socket.
  bool HasDisconnectedTransport() const;
  // The object's "isConnected".
  bool IsConnected() const;
  bool HasScriptObject() const { return scriptObject != nullptr; }
  // The transport closed: "isConnected" false, "NetConnection.Connect.Closed", the object lets go.
  void OnClose();
  // The connection was made (success) or could not be made.
  void OnConnect(int success);
  // Reports a status to the object's onStatus (with a new info object unless one is given);
  // an "error" nobody handled goes to System.onStatus.
  void DoOnStatus(const char* code, const char* level, const char* description, const char* details, ScriptAtom* info);

  // RTMP: makes the transport and its command stream and starts connecting (port -1: the
  // usual ports in turn); false when it cannot start.
  bool ConnectRtmp(const char* host, int32_t port, int32_t scheme);
  // The connect command goes first; until the server answers it, nothing else is sent.
  void SetBlockingMessage(KPMessage* message);
  bool HoldsBackCommands() const { return blocking_ != kBlockingNone; }
  // The blocking message, handed over once; null afterwards while commands are held back.
  KPMessage* TakeBlockingMessage();
  KPMessageStream* CommandStream() const { return commandStream_; }
  TSocketIO* Transport() const { return transport_; }
  // The next transaction id (counts up from 1).
  uint32_t NextTransactionId() { return nextTransactionId_++; }
  // Ids of remoting calls count from 1 per connection.
  uint32_t NextRemotingId() { return nextRemotingId_++; }
  // Records a responder for the id (a hard reference on it); false without memory.
  bool AddResponder(ScriptObject* responder, uint32_t id);
  // A command message of script values on the command stream; false without memory.
  bool SendCommand(const uint8_t* bytes, uint32_t length);
  // Reads and runs one command message body (the command channel); false when it was dropped.
  bool ProcessCommand(const uint8_t* bytes, uint32_t length);

  // Remoting: the packets, the head being filled (the remoting mark goes with the last).
  GAPPacket* Packets() const { return packets_; }
  void AddZizPacket(GAPPacket* packet);
  void RemoveZizPacket(GAPPacket* packet);
  bool HasZizPacket() const { return packets_ != nullptr; }
  // Every packet is closed (each posts its status).
  void ClosePackets();
  // A reply of the server (_result or _error) to the command sent with this transaction id:
  // the responder recorded for it hears onResult or onStatus and is dropped. An error whose
  // responder has no onStatus goes to the stream that sent the command (its
  // LinkUnansweredError), or to the connection's onStatus when stream is null. False when no
  // responder waits for the id.
  bool DeliverReply(bool isResult, uint32_t id, ScriptAtom* value, TeleStreamLink* stream);
  // The responder recorded for the id (still recorded), or null; dropping it.
  ScriptObject* ResponderObject(uint32_t id) const;
  void DropResponder(uint32_t id);
  // The object a remoting path ("/a/b") names below the object, or null.
  static ScriptObject* ObjectAtPath(ScriptObject* object, const char* path, size_t length);

  // The NetStreams of the connection.
  void AddStream(TeleStreamLink* stream);
  void RemoveStream(TeleStreamLink* stream);
  TeleStreamLink* Streams() const { return streams_; }
  TeleStreamLink* FindStream(uint32_t streamId) const;

  TelePlayer* Player() const { return player_; }
  ThreadQueue* Threads() const { return threadQueue_; }
  bool IsNullConnection() const { return nullConnection; }
  bool InOnStatus() const { return inOnStatus_ != 0; }

  TeleSocket* next = nullptr;
  ScriptObject* scriptObject = nullptr;
  SecurityContext* securityContext = nullptr;
  bool remoting = false;
  bool nullConnection = false;
  bool filePlayback = false;
  bool wasConnected = false;

 private:
  explicit TeleSocket(TelePlayer* player) : player_(player) {}
  ~TeleSocket();
  void SetConnected(bool connected);
  void DetachStreams();
  struct Responder {
    ScriptObject* object;
    uint32_t id;
    Responder* next;
  };
  // The responder recorded for the id, taken out of the list; null when none.
  Responder* TakeResponder(uint32_t id);
  void FreeResponder(Responder* responder);
  void CallServerMethod(const char* name, uint32_t id, ScriptAtom* args, int argc);
  static constexpr int kBlockingNone = 0;
  static constexpr int kBlockingPending = 1;
  static constexpr int kBlockingHeld = 2;

  TelePlayer* player_;
  TeleStreamLink* streams_ = nullptr;
  // The stream a per-tick pass calls next: a stream that leaves during the pass moves it on.
  TeleStreamLink* nextInPass_ = nullptr;
  ThreadQueue* threadQueue_ = nullptr;
  int inOnStatus_ = 0;
  TSocketIO* transport_ = nullptr;
  KPMessageStream* commandStream_ = nullptr;
  KPMessage* blockingMessage_ = nullptr;
  int blocking_ = kBlockingNone;
  uint32_t nextTransactionId_ = 1;
  uint32_t nextRemotingId_ = 1;
  Responder* responders_ = nullptr;
  GAPPacket* packets_ = nullptr;

  TeleSocket(const TeleSocket&) = delete;
  TeleSocket& operator=(const TeleSocket&) = delete;
};

#endif
