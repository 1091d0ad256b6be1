// The segment, the names list, the message heads, the delivery rule and the manager's tick.
#include "net/shared/LocalConnectionManager.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/amf/AMF0Markers.h"
#include "net/security/GlintSecurity.h"
#include "net/amf/KPDataParser.h"
#include "net/security/SecurityContext.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cmath>
#include <cstring>

// Named rather than anonymous: the unity build joins this file with others.
namespace localconnection {

// Passes method calls between script objects of different player processes through a shared
// segment, which holds a list of connection names and a single message slot. Connect writes a name
// into the list; Send only queues a copy in this process. Idle then does the rest under one lock:
// it drops dead connections, expires a stale message, delivers the slot's message to a connection
// here and places the next queued one. On delivery LocalConnectionHeader takes the message head
// apart and LocalConnectionDecision settles whether the receiver may be called. A slot length of
// zero means the slot is free, so clearing that word is what ends a message.
constexpr const char* kLocalConnectionLogTag = "LocalConnection";

// Copies length bytes and adds the terminator, so text need not be terminated and length 0 gives
// an empty string. The caller owns the copy and frees it with AllocatorFree; null means no memory.
char* CopyText(Allocator* heap, const char* text, size_t length) {
  auto* copy = static_cast<char*>(AllocatorAlloc(heap, length + 1));
  if (!copy) return nullptr;
  if (length) memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

bool BeginsWithHttps(const char* url) { return url && GlintStrNICmp(url, "https:", 6) == 0; }

// One AMF0 string value (short or long form); null when the next value is not a string.
char* ReadString(KPDataParser& reader) {
  if (reader.Remaining() == 0) return nullptr;
  const uint8_t marker = reader.buffer[reader.position];
  // The marker is only peeked at until here, so a value of another type leaves the reader where it
  // was. LocalConnectionHeader::Read depends on this: it tries a string first and then reads the
  // same value as a boolean or number.
  if (marker != kAMF0String && marker != kAMF0LongString) return nullptr;
  reader.GetByte();
  char* text = reader.GetString(marker == kAMF0String ? KPDataParser::kShortString : KPDataParser::kLongString);
  if (reader.error) {
    AllocatorFree(text);
    return nullptr;
  }
  return text;
}

bool NextIs(const KPDataParser& reader, uint8_t marker) {
  // The test of Remaining comes first, since at the end of the message there is no byte to look
  // at.
  return reader.Remaining() > 0 && reader.buffer[reader.position] == marker;
}

bool ReadBoolean(KPDataParser& reader, bool* out) {
  if (!NextIs(reader, kAMF0Boolean)) return false;
  reader.GetByte();
  *out = reader.GetByte() != 0;
  return reader.error == 0;
}

// A number that is not finite or lies outside the int32 range becomes -1 and still counts as read,
// so it does not make the head unreadable. Fractions are cut off: 2.9 gives 2. False means that
// the next value is no number or that its bytes run out.
bool ReadNumber(KPDataParser& reader, int32_t* out) {
  if (!NextIs(reader, kAMF0Number)) return false;
  reader.GetByte();
  const double value = reader.GetDouble();
  if (reader.error) return false;
  *out = std::isfinite(value) && value > -2147483648.0 && value < 2147483648.0 ? int32_t(value) : -1;
  return true;
}

}  // namespace localconnection

using namespace localconnection;

// ---- the segment ----

namespace localsegment {

uint32_t ReadWord(const uint8_t* segment, uint32_t offset) {
  uint32_t value;
  // Copied bytewise, so the word is read correctly whatever the alignment of the address the host
  // gives for the segment.
  memcpy(&value, segment + offset, sizeof(value));
  return value;
}

void WriteWord(uint8_t* segment, uint32_t offset, uint32_t value) { memcpy(segment + offset, &value, sizeof(value)); }

namespace {

// The entry at position: false at the list's end or where a terminator is missing.
bool EntryAt(const uint8_t* names, uint32_t position, NameEntry* entry) {
  if (position >= kNamesCapacity || names[position] == 0) return false;
  const void* nul = memchr(names + position, 0, kNamesCapacity - position);
  if (!nul) return false;
  uint32_t next = uint32_t(static_cast<const uint8_t*>(nul) - names) + 1;
  int version = 1;
  // An optional marker follows the name. For "chat", NUL, "::3", NUL at position 0, the name's NUL
  // is at 4 and next is 5; the marker's NUL is at 8, which equals next + 3, so the version is 3
  // and the entry ends at 9. A marker of another shape, such as "::12", is skipped as part of the
  // entry and leaves the version at 1.
  if (next + 1 < kNamesCapacity && names[next] == ':' && names[next + 1] == ':') {
    const void* markerEnd = memchr(names + next, 0, kNamesCapacity - next);
    if (!markerEnd) return false;
    const uint32_t end = uint32_t(static_cast<const uint8_t*>(markerEnd) - names);
    if (end == next + 3 && names[next + 2] >= '1' && names[next + 2] <= '9') version = names[next + 2] - '0';
    next = end + 1;
  }
  entry->start = position;
  entry->end = next;
  entry->version = version;
  return true;
}

}  // namespace

bool FindName(const uint8_t* names, const char* name, NameEntry* entry) {
  if (!names || !name || !*name) return false;
  NameEntry at;
  // Each entry has at least one name byte and a terminator, so at.end lies beyond position and the
  // scan comes to an end whatever the list holds.
  for (uint32_t position = 0; EntryAt(names, position, &at); position = at.end) {
    if (GlintStrICmp(reinterpret_cast<const char*>(names + at.start), name) == 0) {
      if (entry) *entry = at;
      return true;
    }
  }
  return false;
}

int NameVersion(const uint8_t* names, const char* name) {
  NameEntry entry;
  return FindName(names, name, &entry) ? entry.version : 0;
}

uint32_t ListEnd(const uint8_t* names) {
  NameEntry at;
  uint32_t position = 0;
  while (EntryAt(names, position, &at)) position = at.end;
  return position;
}

bool AppendName(uint8_t* names, const char* name) {
  const size_t length = name ? strlen(name) : 0;
  if (length == 0) return false;
  // The new entry starts on the list's closing empty string and overwrites it. If the scan stopped
  // at an entry it could not read, the new one goes over that entry instead.
  const uint32_t end = ListEnd(names);
  // The name, its terminator, the marker and its terminator, the final empty string.
  const size_t needed = length + 1 + 4 + 1;
  // Compares with the room left rather than adding to end, so a huge length cannot wrap. The name
  // costs its length plus 6 bytes: "chat" needs 10, and an empty list takes a name of at most
  // 23546 bytes.
  if (end > kNamesCapacity || needed > kNamesCapacity - end) return false;
  uint8_t* at = names + end;
  memcpy(at, name, length + 1);
  at += length + 1;
  at[0] = ':';
  at[1] = ':';
  at[2] = uint8_t('0' + kOwnVersion);
  at[3] = 0;
  at[4] = 0;
  return true;
}

void EraseName(uint8_t* names, const char* name) {
  NameEntry entry;
  if (!FindName(names, name, &entry)) return;
  const uint32_t gap = entry.end - entry.start;
  // Moves everything behind the entry down, up to the end of the area, and the regions may
  // overlap. Erasing "chat" with its marker closes a gap of 9 bytes; without zeroing the last 9, a
  // full list would keep stale bytes there that later scans would take for entries.
  memmove(names + entry.start, names + entry.end, kNamesCapacity - entry.end);
  memset(names + kNamesCapacity - gap, 0, gap);
}

}  // namespace localsegment

// ---- message heads ----

void LocalConnectionHeader::Clear() {
  // Both read methods and the destructor come through here, so the pointers must be null after the
  // frees: a header can be read into again without freeing a string twice.
  AllocatorFree(target);
  AllocatorFree(domain);
  AllocatorFree(path);
  AllocatorFree(method);
  target = domain = path = method = nullptr;
  format = 0;
  senderExact = senderHttps = false;
  senderRealm = senderVersion = 0;
  argumentsOffset = 0;
}

bool LocalConnectionHeader::ReadTarget(const uint8_t* bytes, uint32_t length) {
  Clear();
  if (!bytes || length == 0) return false;
  KPDataParser reader(heap_, bytes, length);
  target = ReadString(reader);
  return target != nullptr;
}

bool LocalConnectionHeader::Read(const uint8_t* bytes, uint32_t length) {
  Clear();
  if (!bytes || length == 0) return false;
  KPDataParser reader(heap_, bytes, length);
  target = ReadString(reader);
  if (!target) return false;
  domain = ReadString(reader);
  if (!domain) return false;
  // Nothing in the message names its format; the type of the value after the domain tells it. A
  // string there is the method, hence format 1. Two booleans and then a string make format 2. Two
  // booleans and two numbers, with a path for a local-with-file sender, and then the method make
  // format 3.
  if ((method = ReadString(reader)) != nullptr) {
    format = 1;
  } else {
    if (!ReadBoolean(reader, &senderExact) || !ReadBoolean(reader, &senderHttps)) return false;
    if ((method = ReadString(reader)) != nullptr) {
      format = 2;
    } else {
      if (!ReadNumber(reader, &senderRealm) || !ReadNumber(reader, &senderVersion)) return false;
      if (senderRealm == kSecurityRealmLocalWithFile && !(path = ReadString(reader))) return false;
      if (!(method = ReadString(reader))) return false;
      format = 3;
    }
  }
  argumentsOffset = reader.position;
  // DeliverTo subtracts this offset from the length to size the arguments, so it must not exceed
  // the length. The two are equal when the message carries no arguments.
  return argumentsOffset <= length;
}

// ---- the delivery rule ----

LocalConnectionDecision::~LocalConnectionDecision() { AllocatorFree(reduced_); }

// Chooses the function and the domain the receiver is asked with, and leaves exactMark and
// insecure behind for Allowed, so it has to run first and on the same facts. argument may point
// into facts.senderDomain, which must then outlive the decision.
bool LocalConnectionDecision::Plan(Allocator* heap, const LocalConnectionDelivery& facts) {
  const char* domain = facts.senderDomain ? facts.senderDomain : "";
  const bool localhost = strcmp(domain, "localhost") == 0;
  exactMark = facts.senderExact || facts.receiverExact;
  function = "allowDomain";
  argument = domain;
  insecure = false;
  // A sender without a domain cannot be put to the receiver as a question, so its message is
  // dropped.
  if (!*domain) return false;
  if (!exactMark && !localhost) {
    if (facts.format >= 2) {
      // The newer formats carry the exact domain: the receiver is asked about its superdomain.
      GlintString text("http://", heap, GlintString::kDefaultIncrement);
      text.AppendString(domain);
      // The scheme is put in front because the extraction works on a URL. It is the same reduction
      // DomainOf applies for the loose domain, so Allowed can compare the two directly.
      GlintSecurity::ExtractSubdomainFromPath(text, false);
      reduced_ = CopyText(heap, text.CStr(), size_t(text.Length()));
      if (!reduced_) return false;
      argument = reduced_;
    }
    return true;
  }
  // A sender without https is addressing an https receiver under exact matching. A localhost
  // sender is exempt when the receiver is below version 8. Otherwise insecure is set, which makes
  // Allowed refuse most messages if the receiver has no such function; allowInsecureDomain is
  // asked for only when the receiver itself is exact, not when the mark comes from the sender
  // alone.
  if (exactMark && facts.receiverHttps && !facts.senderHttps) {
    if (facts.receiverVersion < 8 && localhost) return true;
    insecure = true;
    if (facts.receiverExact) function = "allowInsecureDomain";
  }
  return true;
}

// Has two halves. If the receiver answered, its answer counts, narrowed by the realms for format
// 3. If it has no such function, the default rules below decide from the domains and realms alone.
bool LocalConnectionDecision::Allowed(const LocalConnectionDelivery& facts, int answer) const {
  const int32_t receiverRealm = facts.receiverRealm;
  if (answer != kMissing) {
    if (answer != 1) return false;
    // The two older formats carry no realm, so a yes from the receiver is enough.
    if (facts.format < 3) return true;
    if (facts.senderRealm == kSecurityRealmLocalWithFile)
      return receiverRealm == kSecurityRealmLocalWithFile || receiverRealm == kSecurityRealmLocalTrusted;
    // A remote or local-with-network sender may not reach a local-with-file receiver even when
    // that receiver said yes. In the other direction, the case above lets a local-with-file sender
    // reach only local-with-file or trusted receivers.
    if (facts.senderRealm == kSecurityRealmRemote || facts.senderRealm == kSecurityRealmLocalWithNetwork)
      return receiverRealm != kSecurityRealmLocalWithFile;
    return true;
  }
  const int32_t senderRealm = facts.format >= 3 ? facts.senderRealm : int32_t(kSecurityRealmRemote);
  // This comes before the insecure and exact tests, so an older message from localhost passes
  // whatever they would say.
  if (facts.format < 3 && facts.senderDomain && strcmp(facts.senderDomain, "localhost") == 0) return true;
  if (insecure) return false;
  // Format 1 has no exact flag, so its domain cannot be relied on to be an exact one; under exact
  // matching it is refused by default.
  if (exactMark && facts.format == 1) return false;
  if (facts.format >= 3 && senderRealm == kSecurityRealmLocalTrusted) return true;
  // By default both sides must be in the same realm. For local realms that is enough; two remote
  // sides must also share a domain.
  if (receiverRealm != senderRealm) return false;
  if (senderRealm != kSecurityRealmRemote) return true;
  // Uses the receiver's domain in the same form Plan gave the argument. With an exact mark, a
  // sender at a.example.com does not match a receiver at b.example.com.
  const char* own = exactMark ? facts.receiverDomainExact : facts.receiverDomainLoose;
  return own && GlintStrICmp(own, argument) == 0;
}

// ---- the manager ----

LocalConnectionManager::~LocalConnectionManager() { Shutdown(); }

void LocalConnectionManager::Shutdown() {
  // The segment is locked once around all removals, so the names and the attached count change
  // together. Without a segment the connections are still released, but their names are not
  // erased.
  uint8_t* segment = handle_ ? Lock() : nullptr;
  while (connections_) RemoveConnection(&connections_, segment);
  // attached_ is set only after Init has counted this player, so the count is lowered only by a
  // player that raised it; the test against 0 keeps it from wrapping.
  if (segment && attached_) {
    const uint32_t attached = localsegment::ReadWord(segment, localsegment::kAttachedOffset);
    if (attached > 0) localsegment::WriteWord(segment, localsegment::kAttachedOffset, attached - 1);
  }
  if (segment) Unlock();
  // Comes after Unlock, which still needs the handle. The queued messages that follow are freed
  // without any status to their senders.
  if (handle_) player_->DestroySharedMemory(handle_);
  handle_ = 0;
  attached_ = false;
  while (queue_) {
    Outgoing* message = queue_;
    queue_ = message->next;
    FreeOutgoing(message);
  }
}

void LocalConnectionManager::Init() {
  if (handle_) return;
  handle_ = player_->CreateSharedMemory(localsegment::kSize);
  if (!handle_) return;
  uint8_t* segment = Lock();
  if (!segment) return;
  using namespace localsegment;
  // A set byte means another player has prepared the segment, so its names and message must be
  // left alone and only the count rises. Otherwise the header is written afresh; a zero first byte
  // is all it takes to make the names list empty.
  if (segment[kInitialisedOffset] == 1) {
    WriteWord(segment, kAttachedOffset, ReadWord(segment, kAttachedOffset) + 1);
  } else {
    segment[kInitialisedOffset] = 1;
    WriteWord(segment, kFirstOneOffset, 1);
    WriteWord(segment, kSecondOneOffset, 1);
    WriteWord(segment, kZeroOffset, 0);
    WriteWord(segment, kAttachedOffset, 1);
    WriteWord(segment, kTimeOffset, 0);
    WriteWord(segment, kLengthOffset, 0);
    segment[kNamesOffset] = 0;
  }
  attached_ = true;
  Unlock();
}

// Only the outermost call reaches the host. Inner calls return the same address and leave
// lockTime_ as it was, so one tick works with one time. Each call that returned non-null needs its
// own Unlock; after a null there is nothing to unlock.
uint8_t* LocalConnectionManager::Lock() {
  if (lockCount_ > 0) {
    ++lockCount_;
    return segment_;
  }
  if (!handle_) return nullptr;
  auto* address = static_cast<uint8_t*>(player_->LockSharedMemory(handle_));
  if (!address) return nullptr;
  segment_ = address;
  lockTime_ = GetCurrentTime();
  lockCount_ = 1;
  return segment_;
}

void LocalConnectionManager::Unlock() {
  // An Unlock without a matching Lock does nothing. The address is forgotten before the host's
  // lock is given up, as it is only good while the lock is held.
  if (lockCount_ == 0) return;
  if (--lockCount_ > 0) return;
  segment_ = nullptr;
  player_->UnlockSharedMemory(handle_);
}

LocalConnectionManager::Connection* LocalConnectionManager::FindConnection(ScriptObject* object) {
  for (Connection* connection = connections_; connection; connection = connection->next)
    if (object && connection->handle->Object() == object) return connection;
  return nullptr;
}

// Takes back what Connect put into the object, but removes the destroy function only if it is the
// manager's own. The native kind stays as it is.
void LocalConnectionManager::Detach(ScriptObject* object) {
  if (!object) return;
  if (object->Aux().destroyProc == &LocalConnectionManager::DestroyProc) object->SetDestroyFunc(nullptr);
  object->SetUserData(0);
}

// Unlinks first, so the list is whole while the object and the handle are let go. The shared name
// has to be erased before the local copy of it is freed. Pass a null segment when it could not be
// locked: only the local side is then removed.
void LocalConnectionManager::RemoveConnection(Connection** link, uint8_t* segment) {
  Connection* connection = *link;
  *link = connection->next;
  if (segment) localsegment::EraseName(segment + localsegment::kNamesOffset, connection->name);
  Detach(connection->handle->Object());
  connection->handle->Release();
  AllocatorFree(connection->name);
  AllocatorFree(connection);
}

// Whether object may carry a connection: the manager keeps itself in the object's user data
// and destroy function, which objects of other native classes (and functions) use for their own.
bool LocalConnectionManager::Claimable(ScriptObject* object) const {
  const AuxiliaryData& aux = object->Aux();
  // The connected kind is accepted as well because Detach does not reset it; without that a closed
  // object could not connect again.
  return (object->NativeKind() == 0 || object->NativeKind() == kNativeKindLocalConnection) &&
         !object->IsFunctionObject() && !aux.nativeProc &&
         (!aux.destroyProc || aux.destroyProc == &LocalConnectionManager::DestroyProc) &&
         (aux.userData == 0 || aux.userData == reinterpret_cast<uintptr_t>(this));
}

bool LocalConnectionManager::Connect(ScriptObject* object, const char* name) {
  if (!object || !name || !*name || FindConnection(object) || !Claimable(object)) return false;
  if (!handle_) Init();
  uint8_t* segment = Lock();
  if (!segment) return false;
  uint8_t* names = segment + localsegment::kNamesOffset;
  bool made = false;
  ScriptObjectHandle* handle = object->GetHandle();
  Allocator* heap = player_->LocalConnectionAllocator();
  auto* connection = static_cast<Connection*>(AllocatorAlloc(heap, sizeof(Connection)));
  char* copy = CopyText(heap, name, strlen(name));
  // The conditions run in order, and AppendName stands last because it is the only one that
  // changes the shared list: once a name is written, nothing can fail any more. FindName covers
  // the names of all players, not just those connected here.
  if (handle && connection && copy && !localsegment::FindName(names, name, nullptr) &&
      object->SetDestroyFunc(&LocalConnectionManager::DestroyProc) &&
      object->SetUserData(reinterpret_cast<uintptr_t>(this)) && localsegment::AppendName(names, name)) {
    object->SetNativeKind(kNativeKindLocalConnection);
    handle->AddRef();
    connection->handle = handle;
    connection->name = copy;
    connection->next = connections_;
    connections_ = connection;
    made = true;
  }
  if (!made) {
    AllocatorFree(connection);
    AllocatorFree(copy);
    // Undoes a destroy function or user data that was set before a later condition failed. An
    // object that did get connected is left alone.
    if (handle && !FindConnection(object)) Detach(object);
  }
  Unlock();
  return made;
}

bool LocalConnectionManager::Close(ScriptObject* object) {
  for (Connection** link = &connections_; *link; link = &(*link)->next) {
    if ((*link)->handle->Object() != object || !object) continue;
    // The lock may fail; the connection is still removed, though its name then stays in the list.
    uint8_t* segment = Lock();
    RemoveConnection(link, segment);
    if (segment) Unlock();
    return true;
  }
  return false;
}

// Runs when the script object is destroyed. Detach zeroes the user data, so an object that was
// already closed ends here without touching a manager.
void LocalConnectionManager::DestroyProc(ScriptObject* object) {
  if (!object || object->NativeKind() != kNativeKindLocalConnection) return;
  auto* manager = reinterpret_cast<LocalConnectionManager*>(object->Aux().userData);
  if (manager) manager->Close(object);
}

bool LocalConnectionManager::Send(ScriptObject* sender, const uint8_t* message, uint32_t length) {
  // The upper bound matters later: Place copies the message into the slot without checking its
  // length again.
  if (!sender || !message || length == 0 || length > localsegment::kMessageCapacity) return false;
  ScriptObjectHandle* handle = sender->GetHandle();
  if (!handle) return false;
  Allocator* heap = player_->LocalConnectionAllocator();
  auto* outgoing = static_cast<Outgoing*>(AllocatorAlloc(heap, sizeof(Outgoing)));
  auto* bytes = static_cast<uint8_t*>(AllocatorAlloc(heap, length));
  if (!outgoing || !bytes) {
    AllocatorFree(outgoing);
    AllocatorFree(bytes);
    return false;
  }
  memcpy(bytes, message, length);
  // The handle is kept rather than the object, so a queued message does not depend on the sender
  // staying alive; Place checks whether the object is still there.
  handle->AddRef();
  outgoing->bytes = bytes;
  outgoing->length = length;
  outgoing->sender = handle;
  outgoing->next = nullptr;
  // Appended at the end, as Place takes from the front: messages leave in the order they were
  // sent.
  Outgoing** tail = &queue_;
  while (*tail) tail = &(*tail)->next;
  *tail = outgoing;
  return true;
}

void LocalConnectionManager::FreeOutgoing(Outgoing* message) {
  message->sender->Release();
  AllocatorFree(message->bytes);
  AllocatorFree(message);
}

uint32_t LocalConnectionManager::QueuedCount() const {
  uint32_t count = 0;
  for (const Outgoing* message = queue_; message; message = message->next) ++count;
  return count;
}

int LocalConnectionManager::TargetVersion(const char* name) {
  if (!handle_) Init();
  uint8_t* segment = Lock();
  if (!segment) return 0;
  const int version = localsegment::NameVersion(segment + localsegment::kNamesOffset, name);
  Unlock();
  return version;
}

void LocalConnectionManager::Idle() {
  if (!handle_) Init();
  // With no connection and no queued message the host's lock is not taken at all, so an idle
  // player costs the others nothing.
  if (!connections_ && !queue_) return;
  uint8_t* segment = Lock();
  if (!segment) return;
  // The order matters. Dead connections go first so that Deliver does not match their names.
  // Expire and Deliver may free the slot, and Place can then fill it in the same tick, even with
  // an answer the receiver's script has just queued. A message placed here is delivered in a later
  // tick at the earliest.
  DropDeadConnections(segment);
  Expire(segment);
  Deliver(segment);
  Place(segment);
  Unlock();
}

void LocalConnectionManager::DropDeadConnections(uint8_t* segment) {
  for (Connection** link = &connections_; *link;) {
    // link moves on only past a live connection. After a removal it already refers to the next
    // one, so advancing would skip it.
    if ((*link)->handle->Object()) {
      link = &(*link)->next;
      continue;
    }
    RemoveConnection(link, segment);
  }
}

void LocalConnectionManager::Expire(uint8_t* segment) {
  using namespace localsegment;
  const uint32_t length = ReadWord(segment, kLengthOffset);
  if (length == 0) return;
  if (length > kMessageCapacity) {
    // Not a length this system writes: the slot counts as free.
    __android_log_print(ANDROID_LOG_WARN, kLocalConnectionLogTag, "message slot length %u freed", length);
    WriteWord(segment, kLengthOffset, 0);
    return;
  }
  const uint32_t now = GetCurrentTime();
  // The clock has 31 bits and wraps to 0, and the mask keeps the difference right across the wrap:
  // placed at 0x7FFFFF00 and seen at 0x100, the age is 0x200, or 512 ms. A stamp 100 ms ahead
  // gives 0x7FFFFF9C, which lies in the upper half and is taken as a time in the future.
  const uint32_t age = (now - ReadWord(segment, kTimeOffset)) & kClockMask;
  if (age > kClockMask / 2) {
    // Placed by a clock ahead of this one (another process's, or bytes written by hand): it
    // counts as placed now, so that it still expires, 30 s from here.
    WriteWord(segment, kTimeOffset, now);
    return;
  }
  if (age <= kExpiryMilliseconds) return;
  LocalConnectionHeader header(player_->LocalConnectionAllocator());
  // The target's name goes with the message, so later sends to it report "error" instead of
  // holding the slot for another 30 s. If the target does not read, only the slot is freed.
  if (header.ReadTarget(segment + kMessageOffset, length)) EraseName(segment + kNamesOffset, header.target);
  WriteWord(segment, kLengthOffset, 0);
}

void LocalConnectionManager::Deliver(uint8_t* segment) {
  using namespace localsegment;
  const uint32_t length = ReadWord(segment, kLengthOffset);
  if (length == 0 || length > kMessageCapacity || !connections_) return;
  Allocator* heap = player_->LocalConnectionAllocator();
  LocalConnectionHeader header(heap);
  if (!header.ReadTarget(segment + kMessageOffset, length)) {
    // No player can tell whom it is for.
    __android_log_print(ANDROID_LOG_WARN, kLocalConnectionLogTag, "unreadable message of %u bytes dropped", length);
    WriteWord(segment, kLengthOffset, 0);
    return;
  }
  ScriptObject* receiver = nullptr;
  for (Connection* connection = connections_; connection && !receiver; connection = connection->next) {
    if (GlintStrICmp(connection->name, header.target) == 0) receiver = connection->handle->Object();
  }
  // The message is for another player's connection, so it stays in the slot until that player's
  // tick or its expiry.
  if (!receiver) return;
  // The script calls may send, connect and close: they work on a copy, and the slot is freed
  // afterwards whatever happens.
  auto* copy = static_cast<uint8_t*>(AllocatorAlloc(heap, length));
  // Without memory for the copy the message is lost, as the slot is freed either way.
  if (copy) {
    memcpy(copy, segment + kMessageOffset, length);
    DeliverTo(receiver, copy, length);
    AllocatorFree(copy);
  }
  WriteWord(segment, kLengthOffset, 0);
}

void LocalConnectionManager::DeliverTo(ScriptObject* receiver, const uint8_t* message, uint32_t length) {
  Allocator* heap = player_->LocalConnectionAllocator();
  LocalConnectionHeader header(heap);
  if (!header.Read(message, length)) {
    __android_log_print(ANDROID_LOG_WARN, kLocalConnectionLogTag, "unreadable message of %u bytes for \"%s\" dropped",
                        length, header.target ? header.target : "");
    return;
  }
  ScriptRuntime* runtime = receiver->Player();
  // Without its runtime the receiver can be neither held nor called, so the message is dropped.
  if (!runtime) return;
  // Held for the length of the calls: the receiver's own script may drop its last reference.
  OwnedAtom hold(runtime->chunkMalloc);
  if (!hold->SetScriptObject(runtime->chunkMalloc, receiver)) return;
  SecurityContext* context = receiver->GetSecurityContext();
  GlintString exact(heap, 0, GlintString::kDefaultIncrement);
  GlintString loose(heap, 0, GlintString::kDefaultIncrement);
  DomainOf(heap, context, true, exact);
  DomainOf(heap, context, false, loose);
  LocalConnectionDelivery facts;
  facts.format = header.format;
  facts.senderDomain = header.domain;
  facts.senderExact = header.format >= 2 && header.senderExact;
  // The oldest format says nothing of its scheme: it counts as secure.
  facts.senderHttps = header.format == 1 || header.senderHttps;
  facts.senderRealm = header.format >= 3 ? header.senderRealm : int32_t(kSecurityRealmRemote);
  facts.receiverExact = context && context->IsExact();
  facts.receiverHttps = context && BeginsWithHttps(context->url.url.CStr());
  facts.receiverVersion = context ? context->version : 0;
  facts.receiverRealm = context ? context->GetRealm() : int32_t(kSecurityRealmRemote);
  facts.receiverDomainExact = exact.CStr();
  facts.receiverDomainLoose = loose.CStr();
  LocalConnectionDecision decision;
  // Plan, the question and Allowed have to run in this order. The facts point into header, exact
  // and loose, which all live until the end of this method. A refusal drops the message silently;
  // the sender is not told.
  if (!decision.Plan(heap, facts)) return;
  const int answer = player_->AskReceiver(receiver, decision.function, decision.argument);
  if (!decision.Allowed(facts, answer)) return;
  // The arguments are everything behind the head, passed on still encoded.
  if (!player_->CallReceiver(receiver, header.method, message + header.argumentsOffset,
                             length - header.argumentsOffset)) {
    __android_log_print(ANDROID_LOG_WARN, kLocalConnectionLogTag, "arguments of \"%s\" unreadable: message dropped",
                        header.method);
  }
}

void LocalConnectionManager::Place(uint8_t* segment) {
  using namespace localsegment;
  if (!queue_) return;
  const uint32_t length = ReadWord(segment, kLengthOffset);
  // Another message still waits, so the queue holds until a later tick. A length above the
  // capacity counts as free, as it does in Expire.
  if (length != 0 && length <= kMessageCapacity) return;
  Outgoing* message = queue_;
  queue_ = message->next;
  memcpy(segment + kMessageOffset, message->bytes, message->length);
  // Stamped with the time noted when the lock was taken, which is what Expire measures the age
  // against.
  WriteWord(segment, kTimeOffset, lockTime_);
  WriteWord(segment, kLengthOffset, message->length);
  LocalConnectionHeader header(player_->LocalConnectionAllocator());
  const bool listed =
      header.ReadTarget(message->bytes, message->length) && FindName(segment + kNamesOffset, header.target, nullptr);
  // Nobody listens under the target's name, or the target does not read: the slot is freed again.
  // Other players do not see the message in between, as the lock is still held.
  if (!listed) WriteWord(segment, kLengthOffset, 0);
  // Fetched before FreeOutgoing releases the handle. The status goes out last, when queue and slot
  // are settled, because the sender's script may send again. "status" says only that the message
  // was placed for a listed name, not that it was delivered.
  ScriptObject* sender = message->sender->Object();
  FreeOutgoing(message);
  if (sender) player_->SendStatus(sender, listed ? "status" : "error");
}

void LocalConnectionManager::DomainOf(Allocator* heap, SecurityContext* context, bool exact, GlintString& out) {
  (void)heap;
  // Set first, so that a missing context leaves an empty domain and nothing from an earlier use of
  // out.
  out = "";
  if (!context) return;
  if (context->url.protocolType == UrlResolution::kProtocolFile ||
      context->url.protocolType == UrlResolution::kProtocolMfp) {
    out = "localhost";
    return;
  }
  out = context->url.url.CStr();
  // Cuts the URL down to its domain in place: the full host when exact is true, the superdomain
  // otherwise.
  GlintSecurity::ExtractSubdomainFromPath(out, exact);
}
