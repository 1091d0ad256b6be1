// A streaming connection of the player (the socket behind a NetConnection object), serviced a
// slice per tick. It is one of: a connection to no server ("null connection", made by
// connect(null)), through which NetStreams play local or progressive files; an RTMP
// connection; or an AMF remoting gateway over HTTP.
#ifndef VIREO_NET_TELESOCKET_H
#define VIREO_NET_TELESOCKET_H

#include <cstdint>

class KopekObjectPool;
class ScriptAtom;
class ScriptObject;
class SecurityContext;
class TelePlayer;
class TeleStreamLink;
class ThreadQueue;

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
  void FlushPendingPacket() {}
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

  TelePlayer* player_;
  TeleStreamLink* streams_ = nullptr;
  // The stream a per-tick pass calls next: a stream that leaves during the pass moves it on.
  TeleStreamLink* nextInPass_ = nullptr;
  ThreadQueue* threadQueue_ = nullptr;
  int inOnStatus_ = 0;

  TeleSocket(const TeleSocket&) = delete;
  TeleSocket& operator=(const TeleSocket&) = delete;
};

// The transports of RTMP connections that were given up, destroyed once per tick.
class TSocketIO {
 public:
  static void CleanUp(TeleSocket** list) { (void)list; }
};

#endif
