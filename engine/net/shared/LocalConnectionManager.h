// LocalConnection: movies in different players of the device call each other's methods through
// one shared segment the host provides. The segment lists the connection names listened to and
// holds one message slot for the whole device; each player's manager registers its names,
// queues its outgoing messages and, once per tick, delivers the message in the slot when it is
// addressed to one of its own connections, then places its next queued message.
//
// Other processes write the segment, so everything read from it is bounded: a slot length
// above the message area counts as a free slot, names are scanned only inside their area, and a
// message that does not read is dropped with one log line.
#ifndef VIREO_NET_LOCALCONNECTIONMANAGER_H
#define VIREO_NET_LOCALCONNECTIONMANAGER_H

#include <cstddef>
#include <cstdint>

class Allocator;
class GlintString;
class ScriptObject;
class ScriptObjectHandle;
class SecurityContext;

// The segment's layout. Its integers are 32-bit words in the device's byte order, whatever the
// word size of the build: every player process of the device shares the layout.
namespace localsegment {
constexpr uint32_t kSize = 64540;
constexpr uint32_t kInitialisedOffset = 0;
constexpr uint32_t kFirstOneOffset = 4;
constexpr uint32_t kSecondOneOffset = 8;
constexpr uint32_t kTimeOffset = 12;
constexpr uint32_t kLengthOffset = 16;
constexpr uint32_t kZeroOffset = 20;
constexpr uint32_t kAttachedOffset = 24;
constexpr uint32_t kMessageOffset = 28;
constexpr uint32_t kMessageCapacity = 40960;
constexpr uint32_t kNamesOffset = 40988;
constexpr uint32_t kNamesCapacity = 23552;
// The version this player writes after every name it registers ("::3").
constexpr int kOwnVersion = 3;

uint32_t ReadWord(const uint8_t* segment, uint32_t offset);
void WriteWord(uint8_t* segment, uint32_t offset, uint32_t value);

// The names list (kNamesCapacity bytes at names). Each entry is a NUL-terminated name,
// optionally followed by a NUL-terminated version marker "::" and one digit; an empty string
// ends the list. The scan never leaves the area: a name (or marker) without its terminator
// there ends the scan and is ignored.
struct NameEntry {
  uint32_t start = 0;  // first byte of the name
  uint32_t end = 0;    // one past the entry (name, terminator and any marker)
  int version = 0;     // the marker's digit, 1 without one
};
// The entry of name (ASCII letter case ignored); false when it is not listed.
bool FindName(const uint8_t* names, const char* name, NameEntry* entry);
// The target version of name: the marker digit, 1 without marker, 0 when not listed.
int NameVersion(const uint8_t* names, const char* name);
// Where the list ends (its empty string, or the first byte the scan could not read).
uint32_t ListEnd(const uint8_t* names);
// Appends name with the marker of this player's version; false when it would not fit with the
// list's final empty string.
bool AppendName(uint8_t* names, const char* name);
// Removes the entry of name (letter case ignored) and closes the gap; the freed tail is zeroed.
void EraseName(uint8_t* names, const char* name);
}  // namespace localsegment

// The values at the head of a message, in the three formats. Strings are heap copies owned by
// the header.
class LocalConnectionHeader {
 public:
  explicit LocalConnectionHeader(Allocator* heap) : heap_(heap) {}
  ~LocalConnectionHeader() { Clear(); }

  // 1: target, domain, method; 2: target, domain, exact, https, method; 3: as 2 with the
  // realm, the SWF version and, for realm 1, the path before the method.
  int format = 0;
  char* target = nullptr;
  char* domain = nullptr;
  bool senderExact = false;
  bool senderHttps = false;
  int32_t senderRealm = 0;
  int32_t senderVersion = 0;
  char* path = nullptr;
  char* method = nullptr;
  // Where the arguments begin in the message.
  uint32_t argumentsOffset = 0;

  // Reads the head of a message of length bytes; false when it does not read as one of the
  // formats (the fields read so far stay, for the target name of an expired message).
  bool Read(const uint8_t* bytes, uint32_t length);
  // Reads only the first value; false when it is not a string.
  bool ReadTarget(const uint8_t* bytes, uint32_t length);
  void Clear();

 private:
  Allocator* heap_;
  LocalConnectionHeader(const LocalConnectionHeader&) = delete;
  LocalConnectionHeader& operator=(const LocalConnectionHeader&) = delete;
};

// What decides whether a message reaches its receiver.
struct LocalConnectionDelivery {
  // Facts of the message.
  int format = 1;
  const char* senderDomain = "";
  bool senderExact = false;
  bool senderHttps = false;
  int32_t senderRealm = 0;
  // Facts of the receiver.
  bool receiverExact = false;
  bool receiverHttps = false;
  int32_t receiverVersion = 0;
  int32_t receiverRealm = 0;
  // The receiver's own domain, exact and as superdomain.
  const char* receiverDomainExact = "";
  const char* receiverDomainLoose = "";
};

// The question the receiver is asked, and the answer's use.
class LocalConnectionDecision {
 public:
  static constexpr int kMissing = -1;

  // Plans the question: false when the message is dropped without asking. function is
  // "allowDomain" or "allowInsecureDomain", argument the domain passed (held by the decision).
  bool Plan(Allocator* heap, const LocalConnectionDelivery& facts);
  // answer: kMissing when the receiver has no such function, else whether it returned true.
  bool Allowed(const LocalConnectionDelivery& facts, int answer) const;
  ~LocalConnectionDecision();

  const char* function = "allowDomain";
  const char* argument = "";
  bool insecure = false;
  bool exactMark = false;

 private:
  char* reduced_ = nullptr;
};

// What the manager needs of its player: the host's shared memory, the clock, and the script
// calls (each runs inside the object's own security context).
class LocalConnectionPlayer {
 public:
  virtual Allocator* LocalConnectionAllocator() = 0;
  // The player clock in milliseconds.
  virtual uint32_t LocalConnectionClock() = 0;
  virtual uint32_t CreateSharedMemory(uint32_t size) = 0;
  virtual void DestroySharedMemory(uint32_t handle) = 0;
  virtual void* LockSharedMemory(uint32_t handle) = 0;
  virtual void UnlockSharedMemory(uint32_t handle) = 0;
  // Calls function (allowDomain or allowInsecureDomain) of receiver with domain: 1 when it
  // returned true, 0 otherwise, LocalConnectionDecision::kMissing when there is no such function.
  virtual int AskReceiver(ScriptObject* receiver, const char* function, const char* domain) = 0;
  // Calls method of receiver with the arguments read from bytes (stored last first); false when
  // they do not read.
  virtual bool CallReceiver(ScriptObject* receiver, const char* method, const uint8_t* bytes, uint32_t length) = 0;
  // The sender's onStatus with {level: level}.
  virtual void SendStatus(ScriptObject* sender, const char* level) = 0;

 protected:
  ~LocalConnectionPlayer() = default;
};

// The native kind of a connected LocalConnection object: its user data is the player's manager.
constexpr uint8_t kNativeKindLocalConnection = 21;

class LocalConnectionManager {
 public:
  // Message time older than this drops the message (its listener is taken to be gone).
  static constexpr uint32_t kExpiryMilliseconds = 30000;
  static constexpr uint32_t kClockMask = 0x7FFFFFFF;

  explicit LocalConnectionManager(LocalConnectionPlayer* player) : player_(player) {}
  virtual ~LocalConnectionManager();
  // Closes every connection (names erased), lowers the attached count, gives the segment back
  // and frees the queue. The destructor runs it; a derived class that serves the player runs
  // it first, while it can still serve.
  void Shutdown();

  // The destroy function of a connected script object: its connection is closed.
  static void DestroyProc(ScriptObject* object);

  // Attaches to the host's segment, setting it up when no player has yet.
  void Init();
  // Nestable; the first Lock takes the host's lock and notes the clock. Null when there is no
  // segment or the host gives no address.
  uint8_t* Lock();
  void Unlock();

  // Registers name (already in full) for object; false when the object is connected already,
  // the name is listed (letter case ignored) or the list is full.
  bool Connect(ScriptObject* object, const char* name);
  // Removes object's connection and erases its name; false when it had none.
  bool Close(ScriptObject* object);
  // Queues a copy of message for sending; false above the message area or without memory.
  bool Send(ScriptObject* sender, const uint8_t* message, uint32_t length);
  // The target version of name in the segment (0 when not listed or no segment).
  int TargetVersion(const char* name);
  // Once per tick: expiry, delivery and placing.
  void Idle();

  // The domain of content under context: "localhost" for a local file, else the host of its
  // URL (exact, or as superdomain); empty without a context.
  static void DomainOf(Allocator* heap, SecurityContext* context, bool exact, GlintString& out);

  virtual uint32_t GetCurrentTime() { return player_->LocalConnectionClock() & kClockMask; }

  bool HasConnections() const { return connections_ != nullptr; }
  uint32_t QueuedCount() const;
  uint32_t SegmentHandle() const { return handle_; }

 private:
  struct Connection {
    ScriptObjectHandle* handle;
    char* name;
    Connection* next;
  };
  struct Outgoing {
    uint8_t* bytes;
    uint32_t length;
    ScriptObjectHandle* sender;
    Outgoing* next;
  };

  bool Claimable(ScriptObject* object) const;
  Connection* FindConnection(ScriptObject* object);
  void RemoveConnection(Connection** link, uint8_t* segment);
  void FreeOutgoing(Outgoing* message);
  void DropDeadConnections(uint8_t* segment);
  void Expire(uint8_t* segment);
  void Deliver(uint8_t* segment);
  void DeliverTo(ScriptObject* receiver, const uint8_t* message, uint32_t length);
  void Place(uint8_t* segment);
  static void Detach(ScriptObject* object);

  LocalConnectionPlayer* player_;
  Connection* connections_ = nullptr;
  Outgoing* queue_ = nullptr;
  uint8_t* segment_ = nullptr;
  uint32_t lockTime_ = 0;
  int lockCount_ = 0;
  uint32_t handle_ = 0;
  bool attached_ = false;

  LocalConnectionManager(const LocalConnectionManager&) = delete;
  LocalConnectionManager& operator=(const LocalConnectionManager&) = delete;
};

#endif
