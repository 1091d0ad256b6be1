// The calls and headers of an AMF remoting connection, collected a tick at a time and sent as
// the body of one HTTP POST to the gateway; the reply is read back into calls of onResult,
// onStatus and other methods of the connection object or of the calls' responders.
#ifndef VIREO_NET_GAPPACKET_H
#define VIREO_NET_GAPPACKET_H

#include <cstdint>

class Allocator;
class ScriptAtom;
class ScriptObject;
class TelePlayer;
class TeleSocket;

// The script kind of the objects that stand for a remoting request in the player's URL
// requests; their user data is the serial of the packet they carry.
constexpr uint8_t kNativeKindRemotingRequest = 24;

class GAPPacket {
 public:
  // An empty packet for the gateway URL (copied); null without memory. Takes a hard reference
  // on the connection object.
  static GAPPacket* Create(TelePlayer* player, TeleSocket* connection, ScriptObject* object, const char* url);
  static void Delete(GAPPacket* packet);
  // The packet of a request object's serial among the player's connections, or null.
  static GAPPacket* Find(TelePlayer* player, uint32_t serial, TeleSocket** connection);
  // The packet carried by a remoting request object, or null.
  static GAPPacket* OfRequest(TelePlayer* player, ScriptObject* request, TeleSocket** connection);
  // What the player's URL requests tell of a request object: reply bytes, the reply's end
  // (with the HTTP status, 0 when unknown) and a request that ended without a reply (refused
  // by the sandbox, or failed). Each of the last two ends the request once.
  static bool PushRequestData(TelePlayer* player, ScriptObject* request, const uint8_t* bytes, uint32_t length);
  static void CompleteRequest(TelePlayer* player, ScriptObject* request, int32_t status);
  static void FailRequest(TelePlayer* player, ScriptObject* request, bool refused);

  // A header (a name compared without regard to case replaces the earlier one).
  void AddHeader(const char* name, bool mustUnderstand, const uint8_t* value, uint32_t length);
  void AddMessage(const char* target, const char* responseUri, const uint8_t* value, uint32_t length);
  // Sends the messages collected so far as one request; nothing without messages.
  void Flush();
  // Reply bytes as they arrive.
  bool PushData(const uint8_t* bytes, uint32_t length);
  // The reply is complete (status: the HTTP status, 0 when unknown): it is read, or the
  // request is reported as failed. The packet may be deleted by this.
  void Complete(int32_t status);
  // The request ended without a reply: "NetConnection.Call.Failed", or
  // "NetConnection.Call.Prohibited" when the sandbox refused a request of SWF 7 or later.
  void RequestFailed(const char* code);
  // Reads a whole reply. The packet may be deleted by this.
  void Parse(const uint8_t* bytes, uint32_t length);
  // Calls the target of a reply header or message; false when nothing handled it.
  bool Invoke(const char* target, ScriptAtom* value, bool isMessage);
  // Flushes, posts a status of level "status" and takes no more calls.
  void Close();
  void PostStatus(const char* level, const char* code, const char* description, const char* details);

  bool IsClosed() const { return closed_; }
  uint32_t Outstanding() const { return outstanding_; }
  uint32_t MessageCount() const { return messageCount_; }
  uint32_t Serial() const { return serial_; }
  GAPPacket* next = nullptr;

 private:
  struct Element {
    char* name;
    uint8_t* record;
    uint32_t length;
    Element* next;
  };
  GAPPacket(TelePlayer* player, TeleSocket* connection, ScriptObject* object);
  ~GAPPacket();
  Element* NewElement(const char* name, uint32_t recordLength);
  static void FreeElements(Element** list);
  static bool AppendId(Allocator* allocator, uint32_t** ids, uint32_t* count, uint32_t id);
  // Drops the responders of the calls of the request in flight.
  void DropRequestResponders();
  // The request's end: the outstanding count drops; a closed packet with nothing outstanding
  // leaves its connection. True when the packet was deleted.
  bool EndRequest();

  TelePlayer* player_;
  TeleSocket* connection_;
  ScriptObject* object_;
  char* url_ = nullptr;
  Element* headers_ = nullptr;
  Element* messages_ = nullptr;
  uint32_t messageCount_ = 0;
  uint32_t messageBytes_ = 0;
  uint32_t outstanding_ = 0;
  bool closed_ = false;
  uint8_t* reply_ = nullptr;
  uint32_t replyLength_ = 0;
  uint32_t serial_ = 0;
  // The responder ids of the calls sent, and of those used by the reply being read.
  uint32_t* sentIds_ = nullptr;
  uint32_t sentIdCount_ = 0;
  uint32_t* usedIds_ = nullptr;
  uint32_t usedIdCount_ = 0;
  uint32_t* pendingIds_ = nullptr;
  uint32_t pendingIdCount_ = 0;
  bool parsing_ = false;

  GAPPacket(const GAPPacket&) = delete;
  GAPPacket& operator=(const GAPPacket&) = delete;
};

#endif
