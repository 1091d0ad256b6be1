/*
 * Collects remoting calls as encoded records, joins them into one request body, and turns the
 * reply bytes back into script calls. AddHeader and AddMessage fill two lists, which Flush packs
 * and posts under the packet's serial. The reply returns through static functions that look the
 * packet up by that serial, then runs through PushData, Complete, Parse and Invoke. Responder ids
 * move from pending to sent at Flush and are noted as used while a reply is read, which decides
 * when responders are dropped. A closed packet deletes itself when its last request ends, so it
 * must not be touched after Complete, Parse or RequestFailed.
 */
#include "net/amf/GAPPacket.h"

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/KPDataParser.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/rtmp/TelePlayer.h"
#include "net/rtmp/TeleSocket.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Serial of the next packet. It skips 0 when it wraps, since 0 in a request's user data means that
// no packet is attached.
uint32_t g_nextSerial = 1;

// High byte first: 0x0102 is stored as 01 02. Bits above the low 16 are dropped without notice.
void PutU16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 8);
  at[1] = uint8_t(value);
}

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

// Keeps an object alive for the length of a call into script.
class Hold {
 public:
  // A null pointer holds nothing. The hold has its own copy of the pointer, so it can still
  // release the object after the packet it was taken from has been deleted.
  explicit Hold(ScriptObject* object) : object_(object) {
    if (object_) object_->HardAddRef();
  }
  ~Hold() {
    if (object_) object_->HardRelease();
  }

 private:
  ScriptObject* object_;
};

// The id at the end of a response URI ("/3" gives 3); 0 when there is none.
uint32_t IdOfUri(const char* uri) {
  // Only the part after the last slash counts: "/3" and "3" both give 3, while "/3/onResult" gives
  // 0 because its last part is not a number.
  const char* slash = uri ? std::strrchr(uri, '/') : nullptr;
  const char* digits = slash ? slash + 1 : uri;
  if (!digits || !*digits) return 0;
  // Sixty-four bits let the check after each digit catch a value past 32 bits before it wraps:
  // 4294967295 is accepted, 4294967296 gives 0.
  uint64_t value = 0;
  for (const char* at = digits; *at; ++at) {
    if (*at < '0' || *at > '9') return 0;
    value = value * 10 + uint64_t(*at - '0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return uint32_t(value);
}

}  // namespace

// The reference taken on the object lasts until the destructor. The player and the connection are
// only stored as pointers, so both must outlive the packet.
GAPPacket::GAPPacket(TelePlayer* player, TeleSocket* connection, ScriptObject* object)
    : player_(player), connection_(connection), object_(object) {
  serial_ = g_nextSerial++;
  if (g_nextSerial == 0) g_nextSerial = 1;
  if (object_) object_->HardAddRef();
}

// Also runs for a half-built packet, when Create could not copy the URL.
GAPPacket::~GAPPacket() {
  FreeElements(&headers_);
  FreeElements(&messages_);
  AllocatorFree(url_);
  AllocatorFree(reply_);
  AllocatorFree(sentIds_);
  AllocatorFree(usedIds_);
  AllocatorFree(pendingIds_);
  // The member is cleared before the release, so the packet no longer points at the object if this
  // was its last reference.
  ScriptObject* object = object_;
  object_ = nullptr;
  if (object) object->HardRelease();
}

GAPPacket* GAPPacket::Create(TelePlayer* player, TeleSocket* connection, ScriptObject* object, const char* url) {
  if (!player || !url) return nullptr;
  Allocator* allocator = player->TeleAllocator();
  void* memory = AllocatorAlloc(allocator, sizeof(GAPPacket));
  if (!memory) return nullptr;
  // The packet lives in allocator memory, so it is built with placement new and has to be ended by
  // Delete, which runs the destructor by hand and then returns the block.
  auto* packet = new (memory) GAPPacket(player, connection, object);
  packet->url_ = CreateStr(allocator, url);
  if (!packet->url_) {
    Delete(packet);
    return nullptr;
  }
  return packet;
}

void GAPPacket::Delete(GAPPacket* packet) {
  if (!packet) return;
  packet->~GAPPacket();
  AllocatorFree(packet);
}

// Searches the packet lists of the player's connections. The connection argument is optional and
// is written only on a match, so it says nothing after a null result.
GAPPacket* GAPPacket::Find(TelePlayer* player, uint32_t serial, TeleSocket** connection) {
  if (!player || serial == 0) return nullptr;
  for (TeleSocket* socket = player->TeleSockets(); socket; socket = socket->next) {
    for (GAPPacket* packet = socket->Packets(); packet; packet = packet->next) {
      if (packet->serial_ != serial) continue;
      if (connection) *connection = socket;
      return packet;
    }
  }
  return nullptr;
}

GAPPacket* GAPPacket::OfRequest(TelePlayer* player, ScriptObject* request, TeleSocket** connection) {
  // The kind is tested before the user data is read as a serial: other kinds keep other things
  // there, as a date keeps a pointer to its time.
  if (!request || request->NativeKind() != kNativeKindRemotingRequest) return nullptr;
  return Find(player, uint32_t(request->Aux().userData), connection);
}

bool GAPPacket::PushRequestData(TelePlayer* player, ScriptObject* request, const uint8_t* bytes, uint32_t length) {
  GAPPacket* packet = OfRequest(player, request, nullptr);
  return packet && packet->PushData(bytes, length);
}

void GAPPacket::CompleteRequest(TelePlayer* player, ScriptObject* request, int32_t status) {
  // Looked up before the user data is cleared, as the serial is stored there. Clearing it before
  // Complete runs means that a second end reported for the same request, even from script called
  // by the first, finds no packet.
  GAPPacket* packet = OfRequest(player, request, nullptr);
  if (request && request->NativeKind() == kNativeKindRemotingRequest) request->SetUserData(0);
  if (packet) packet->Complete(status);
}

void GAPPacket::FailRequest(TelePlayer* player, ScriptObject* request, bool refused) {
  GAPPacket* packet = OfRequest(player, request, nullptr);
  if (request && request->NativeKind() == kNativeKindRemotingRequest) request->SetUserData(0);
  if (!packet) return;
  SecurityContext* context = packet->object_ ? packet->object_->GetSecurityContext() : nullptr;
  // A refused request from a context of version 7 gives "Prohibited"; version 6, a missing context
  // or an ordinary failure gives "Failed".
  const bool prohibited = refused && context && context->version > 6;
  packet->RequestFailed(prohibited ? "NetConnection.Call.Prohibited" : "NetConnection.Call.Failed");
}

// All or nothing: if one of the allocations fails, the others are given back. The record's bytes
// are left for the caller to fill. Messages pass no name, since their target and URI are inside
// the record.
GAPPacket::Element* GAPPacket::NewElement(const char* name, uint32_t recordLength) {
  Allocator* allocator = player_->TeleAllocator();
  auto* element = static_cast<Element*>(AllocatorAlloc(allocator, sizeof(Element)));
  if (!element) return nullptr;
  element->name = name ? CreateStr(allocator, name) : nullptr;
  // An empty record still asks for one byte, so that a null pointer here stands for a failed
  // allocation.
  element->record = static_cast<uint8_t*>(AllocatorAlloc(allocator, recordLength ? recordLength : 1));
  element->length = recordLength;
  element->next = nullptr;
  if ((name && !element->name) || !element->record) {
    AllocatorFree(element->name);
    AllocatorFree(element->record);
    AllocatorFree(element);
    return nullptr;
  }
  return element;
}

// Leaves the caller's head pointer null, so the list can be filled again at once.
void GAPPacket::FreeElements(Element** list) {
  while (Element* element = *list) {
    *list = element->next;
    AllocatorFree(element->name);
    AllocatorFree(element->record);
    AllocatorFree(element);
  }
}

// Moves the ids to a block one slot larger. On failure the old array and its count are untouched.
bool GAPPacket::AppendId(Allocator* allocator, uint32_t** ids, uint32_t* count, uint32_t id) {
  auto* grown = static_cast<uint32_t*>(AllocatorAlloc(allocator, (*count + 1) * sizeof(uint32_t)));
  if (!grown) return false;
  if (*count) std::memcpy(grown, *ids, *count * sizeof(uint32_t));
  grown[*count] = id;
  AllocatorFree(*ids);
  *ids = grown;
  ++*count;
  return true;
}

void GAPPacket::AddHeader(const char* name, bool mustUnderstand, const uint8_t* value, uint32_t length) {
  if (!name || closed_ || !value) return;
  // Five bytes stand before the value, and 5 + length must not wrap in 32 bits.
  if (length > 0xFFFFFFFFu - 5) return;
  Element* element = NewElement(name, 5 + length);
  if (!element) return;
  // The record is one flag byte, a four-byte length and the value, so a 3-byte value makes 8
  // bytes. The name stays outside because it is compared here and written by Flush.
  element->record[0] = mustUnderstand ? 1 : 0;
  PutU32(element->record + 1, length);
  if (length) std::memcpy(element->record + 5, value, length);
  // The walk keeps the address of the pointer that leads to each element, so the head and a later
  // element are replaced in the same way.
  for (Element** link = &headers_; *link; link = &(*link)->next) {
    if (strcasecmp((*link)->name, name) != 0) continue;
    // The same header again replaces it where it stands.
    element->next = (*link)->next;
    Element* old = *link;
    *link = element;
    // Cut off from the list first; otherwise FreeElements would go on to free the headers that
    // follow.
    old->next = nullptr;
    FreeElements(&old);
    return;
  }
  Element** tail = &headers_;
  while (*tail) tail = &(*tail)->next;
  *tail = element;
}

void GAPPacket::AddMessage(const char* target, const char* responseUri, const uint8_t* value, uint32_t length) {
  // The value may be null only when its length is 0.
  if (!target || closed_) return;
  const char* uri = responseUri ? responseUri : "";
  const size_t targetLength = std::strlen(target);
  const size_t uriLength = std::strlen(uri);
  // These limits also keep the sum below within 32 bits: at most 2 + 65535 + 2 + 65535 + 4 +
  // 2147483647 = 2147614725.
  if (targetLength > 0xFFFF || uriLength > 0xFFFF || length > 0x7FFFFFFF) return;
  // For target "a.b", URI "/1" and a 5-byte value this is 2 + 3 + 2 + 2 + 4 + 5 = 18 bytes.
  const uint32_t recordLength = uint32_t(2 + targetLength + 2 + uriLength + 4 + length);
  Element* element = NewElement(nullptr, recordLength);
  if (!element) return;
  uint8_t* at = element->record;
  PutU16(at, uint32_t(targetLength));
  std::memcpy(at + 2, target, targetLength);
  at += 2 + targetLength;
  PutU16(at, uint32_t(uriLength));
  std::memcpy(at + 2, uri, uriLength);
  at += 2 + uriLength;
  PutU32(at, length);
  if (length) std::memcpy(at + 4, value, length);
  Element** tail = &messages_;
  while (*tail) tail = &(*tail)->next;
  *tail = element;
  ++messageCount_;
  messageBytes_ += recordLength;
  // An empty URI, or one without a number, gives 0 and adds no id. The others wait here until
  // Flush makes them part of a request.
  if (const uint32_t id = IdOfUri(uri)) AppendId(player_->TeleAllocator(), &pendingIds_, &pendingIdCount_, id);
}

void GAPPacket::Flush() {
  if (!messages_ || !connection_) return;
  Allocator* allocator = player_->TeleAllocator();
  uint32_t headerCount = 0;
  // Version, header count and message count take two bytes each. A header named "Auth" with an
  // 8-byte record adds 2 + 4 + 8 = 14, so with 18 bytes of messages the body has 6 + 14 + 18 = 38.
  // The sum is 64-bit so that it can be tested before it is narrowed.
  uint64_t size = 2 + 2 + 2 + uint64_t(messageBytes_);
  for (Element* header = headers_; header; header = header->next) {
    ++headerCount;
    size += 2 + std::strlen(header->name) + header->length;
  }
  // Both counts travel as 16-bit words. On this return, and when the body cannot be allocated, the
  // messages stay queued.
  if (size > 0x7FFFFFFF || headerCount > 0xFFFF || messageCount_ > 0xFFFF) return;
  auto* body = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(size)));
  if (!body) return;
  uint8_t* at = body;
  PutU16(at, 0);
  PutU16(at + 2, headerCount);
  at += 4;
  for (Element* header = headers_; header; header = header->next) {
    const size_t nameLength = std::strlen(header->name);
    PutU16(at, uint32_t(nameLength));
    std::memcpy(at + 2, header->name, nameLength);
    at += 2 + nameLength;
    std::memcpy(at, header->record, header->length);
    at += header->length;
  }
  PutU16(at, messageCount_);
  at += 2;
  for (Element* message = messages_; message; message = message->next) {
    std::memcpy(at, message->record, message->length);
    at += message->length;
  }
  // The bookkeeping comes before the post, because a refused post goes straight to RequestFailed,
  // which does nothing while outstanding_ is 0 and drops the responders listed in sentIds_.
  FreeElements(&messages_);
  messageCount_ = 0;
  messageBytes_ = 0;
  ++outstanding_;
  // The calls sent: their responders go if the request ends without a reply.
  AllocatorFree(sentIds_);
  sentIds_ = pendingIds_;
  sentIdCount_ = pendingIdCount_;
  pendingIds_ = nullptr;
  pendingIdCount_ = 0;
  const bool accepted = player_->TelePostRemoting(url_, body, uint32_t(size), object_, serial_);
  AllocatorFree(body);
  if (!accepted) {
    // This may delete the packet, so nothing of it is touched afterwards.
    RequestFailed("NetConnection.Call.Failed");
    return;
  }
  // Later calls go into a new packet with the same headers.
  GAPPacket* fresh = Create(player_, connection_, object_, url_);
  if (!fresh) return;
  for (Element* header = headers_; header; header = header->next) {
    Element* copy = fresh->NewElement(header->name, header->length);
    if (!copy) break;
    std::memcpy(copy->record, header->record, header->length);
    Element** tail = &fresh->headers_;
    while (*tail) tail = &(*tail)->next;
    *tail = copy;
  }
  connection_->AddZizPacket(fresh);
}

bool GAPPacket::PushData(const uint8_t* bytes, uint32_t length) {
  // Nothing to add counts as success.
  if (!bytes || length == 0) return true;
  if (replyLength_ > 0x7FFFFFFFu - length) return false;
  // The reply is kept in one block because Parse reads it in place. Each piece is copied to a
  // larger block, and if that cannot be allocated the earlier bytes stay as they were.
  auto* grown = static_cast<uint8_t*>(AllocatorAlloc(player_->TeleAllocator(), replyLength_ + length));
  if (!grown) return false;
  if (replyLength_) std::memcpy(grown, reply_, replyLength_);
  std::memcpy(grown + replyLength_, bytes, length);
  AllocatorFree(reply_);
  reply_ = grown;
  replyLength_ += length;
  return true;
}

void GAPPacket::Complete(int32_t status) {
  // The buffer is taken out of the packet first. Parse can delete the packet, whose destructor
  // frees reply_, so a buffer left there would be freed twice.
  uint8_t* reply = reply_;
  const uint32_t length = replyLength_;
  reply_ = nullptr;
  replyLength_ = 0;
  // A failed transfer, an HTTP error or a reply too short to hold anything ends the request
  // as a failure: its calls hear of it, and their responders go.
  if ((status != 0 && (status < 200 || status > 299)) || length <= 6) {
    AllocatorFree(reply);
    RequestFailed("NetConnection.Call.Failed");
    return;
  }
  Parse(reply, length);
  AllocatorFree(reply);
}

void GAPPacket::DropRequestResponders() {
  if (connection_) {
    for (uint32_t i = 0; i < sentIdCount_; ++i) connection_->DropResponder(sentIds_[i]);
  }
  AllocatorFree(sentIds_);
  sentIds_ = nullptr;
  sentIdCount_ = 0;
}

bool GAPPacket::EndRequest() {
  if (outstanding_ > 0) --outstanding_;
  // Unlinked before it is freed, so that the connection's list does not keep a dead pointer. After
  // a true result the caller must return without using a member.
  if (closed_ && outstanding_ == 0 && connection_) {
    connection_->RemoveZizPacket(this);
    Delete(this);
    return true;
  }
  return false;
}

void GAPPacket::RequestFailed(const char* code) {
  // With nothing outstanding there is no request to fail, so a failure reported again after the
  // end posts no second status.
  if (outstanding_ == 0) return;
  DropRequestResponders();
  // EndRequest may delete the packet and with it the packet's reference; this one keeps the object
  // until the function returns.
  Hold hold(object_);
  PostStatus("error", code, "", "");
  EndRequest();
}

void GAPPacket::Parse(const uint8_t* bytes, uint32_t length) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  ScriptOperations* ops = player_->TeleOperations();
  if (!bytes || length <= 6 || !object_ || !runtime || !ops) return;
  // The request counts as ended before the reply's script runs. That is why the deletion test at
  // the bottom is written out: EndRequest would lower the count a second time.
  if (outstanding_ > 0) --outstanding_;
  Hold hold(object_);
  EnterSecurityContext enter(runtime, object_->GetSecurityContext());
  parsing_ = true;
  KPDataParser reader(player_->TeleAllocator(), bytes, length);
  const uint32_t version = reader.GetWord();
  if (version != 0) {
    PostStatus("error", "NetConnection.Call.BadVersion", "", "");
  } else {
    bool stop = false;
    const uint32_t headerCount = reader.GetWord();
    for (uint32_t i = 0; i < headerCount && !stop && !reader.error; ++i) {
      uint32_t nameLength = 0;
      char* name = reader.GetString(KPDataParser::kShortString, &nameLength);
      const bool mustUnderstand = reader.GetByte() != 0;
      // The declared length of the value is read and ignored. The AMF reader finds the end by
      // itself, and its position then moves this reader on.
      reader.GetDWord();
      if (reader.error || !name) {
        AllocatorFree(name);
        break;
      }
      OwnedAtom value(runtime->chunkMalloc);
      // Each value gets a new parser with an empty reference table, so a reference reaches only
      // objects within the same value.
      KPScriptVariableParser values(bytes + reader.position, reader.Remaining(), ops, true);
      values.GetAnonymousVar(&*value, true);
      if (values.Failed()) {
        __android_log_print(
            ANDROID_LOG_WARN, "NetConnection", "remoting reply header unreadable at byte %u: dropped",
            unsigned(reader.position +
                     (values.parser.position < reader.Remaining() ? values.parser.position : reader.Remaining())));
        AllocatorFree(name);
        break;
      }
      reader.position += values.parser.position;
      // The header is offered to script in either case. The flag matters only when nothing handled
      // it, and then the messages are not read either.
      if (!Invoke(name, &*value, false) && mustUnderstand) {
        PostStatus("error", "Client.Header.MustUnderstand", name, "");
        stop = true;
      }
      AllocatorFree(name);
    }
    const uint32_t messageCount = stop || reader.error ? 0 : reader.GetWord();
    // A count larger than the data ends at the first message that cannot be read.
    for (uint32_t i = 0; i < messageCount && !stop; ++i) {
      char* target = reader.GetString(KPDataParser::kShortString);
      char* uri = reader.GetString(KPDataParser::kShortString);
      reader.GetDWord();
      AllocatorFree(uri);
      OwnedAtom value(runtime->chunkMalloc);
      bool failed = reader.error != 0 || !target;
      uint32_t consumed = 0;
      if (!failed) {
        KPScriptVariableParser values(bytes + reader.position, reader.Remaining(), ops, true);
        values.GetAnonymousVar(&*value, true);
        failed = values.Failed();
        // The inner cursor moves on even when bytes are missing, so after a failure it can stand
        // past the end. The cap keeps the logged offset within the reply.
        consumed = values.parser.position < reader.Remaining() ? values.parser.position : reader.Remaining();
      }
      if (failed) {
        __android_log_print(ANDROID_LOG_WARN, "NetConnection", "remoting reply message unreadable at byte %u of %u",
                            unsigned(reader.position + consumed), unsigned(length));
        // With the declared length ignored, the start of the next message is unknown, so reading
        // ends here. The messages before this one have already been called.
        PostStatus("error", "Client.Data.UnderFlow", "", "");
        AllocatorFree(target);
        break;
      }
      reader.position += consumed;
      Invoke(target, &*value, true);
      AllocatorFree(target);
    }
  }
  parsing_ = false;
  if (connection_) {
    // Dropped only after the last message, so that one reply can address a responder twice, such
    // as "/3/onStatus" followed by "/3/onResult".
    for (uint32_t i = 0; i < usedIdCount_; ++i) connection_->DropResponder(usedIds_[i]);
  }
  AllocatorFree(usedIds_);
  usedIds_ = nullptr;
  usedIdCount_ = 0;
  // The request is over: the responders of calls the reply did not answer stay, as the
  // gateway may answer them later in another reply only if it was asked again.
  AllocatorFree(sentIds_);
  sentIds_ = nullptr;
  sentIdCount_ = 0;
  // The packet may be gone after this, so it has to be the last step.
  if (closed_ && outstanding_ == 0 && connection_) {
    connection_->RemoveZizPacket(this);
    Delete(this);
  }
}

bool GAPPacket::Invoke(const char* target, ScriptAtom* value, bool isMessage) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  if (!target || !*target || !runtime || !object_ || !connection_) return false;
  const char* slash = std::strrchr(target, '/');
  const char* method = slash ? slash + 1 : target;
  // 1 stands for a result, 2 for an error, 3 for a status and 0 for any other method. A status
  // whose level is "error", in any letter case, becomes 2 and so gets the fallback at the end.
  int kind = 0;
  if (std::strcmp(method, "onResult") == 0) kind = 1;
  if (std::strcmp(method, "onError") == 0) kind = 2;
  if (std::strcmp(method, "onStatus") == 0) {
    kind = 3;
    if (value->IsObject()) {
      if (ScriptVariable* level = value->GetScriptObject()->FindVariable("level")) {
        ScriptOperations* ops = player_->TeleOperations();
        char* text = ops && level->value.IsString() ? ops->ToString(level->value) : nullptr;
        if (text && strcasecmp(text, "error") == 0) kind = 2;
        if (text) ops->Malloc()->Free(text);
      }
    }
  }
  ScriptObject* callee = object_;
  // In "/onResult" the only slash is the first character, so the call stays with the connection
  // object.
  if (slash && slash != target) {
    // The path names an object below the connection object, or a responder by its id.
    callee = connection_->ObjectAtPath(object_, target, size_t(slash - target));
    if (!callee) {
      // For "/3/onResult" the last slash is at index 2; the walk goes back to index 0, steps
      // forward to "3", and IdOfUri gives 3. A part longer than 15 characters is refused, which
      // leaves room for the terminator.
      const char* last = slash - 1;
      while (last > target && *last != '/') --last;
      if (*last == '/') ++last;
      char digits[16] = {};
      const size_t n = size_t(slash - last);
      if (n == 0 || n >= sizeof(digits)) return false;
      std::memcpy(digits, last, n);
      const uint32_t id = IdOfUri(digits);
      callee = id ? connection_->ResponderObject(id) : nullptr;
      if (!callee) return false;
      AppendId(player_->TeleAllocator(), &usedIds_, &usedIdCount_, id);
    }
  }
  Hold hold(callee);
  OwnedAtom result(runtime->chunkMalloc);
  bool ran = false;
  // Results, errors, statuses and headers hand over the value whole, as one argument.
  if (kind != 0 || !isMessage) {
    ran = player_->TeleCallMethod(callee, method, value, 1, &*result);
  } else {
    // A call from the gateway: the value's elements are the arguments.
    ScriptObject* list = value->IsObject() ? value->GetScriptObject() : nullptr;
    const int count = list ? list->GetLength() : 0;
    OwnedAtomArray args(player_->TeleAllocator(), runtime->chunkMalloc, count > 0 ? count : 0);
    for (int i = 0; i < count && args.Values(); ++i) list->GetAt(i, &args.Values()[i]);
    // If the argument array could not be allocated, the method is called without arguments.
    ran = player_->TeleCallMethod(callee, method, args.Values(), args.Values() ? count : 0, &*result);
  }
  // An error its target did not handle goes to the connection object's onStatus, and if that is
  // not handled either, to the system object's.
  if (!ran && kind == 2) {
    if (!player_->TeleCallMethod(object_, "onStatus", value, 1, &*result)) {
      if (ScriptObject* system = player_->TeleSystemObject()) {
        Hold holdSystem(system);
        ran = player_->TeleCallMethod(system, "onStatus", value, 1, &*result);
      }
    } else {
      ran = true;
    }
  }
  return ran;
}

void GAPPacket::Close() {
  if (closed_) return;
  // Sent first, so that calls queued before the close still go out.
  Flush();
  PostStatus("status", "", "", "");
  // From here AddHeader and AddMessage refuse, and the end of the last outstanding request deletes
  // the packet.
  closed_ = true;
}

void GAPPacket::PostStatus(const char* level, const char* code, const char* description, const char* details) {
  ScriptRuntime* runtime = player_->TeleRuntime();
  if (!object_ || !runtime) return;
  // The script called below may drop the object, so it is held until the call has returned.
  Hold hold(object_);
  EnterSecurityContext enter(runtime, object_->GetSecurityContext());
  OwnedAtom info(runtime->chunkMalloc);
  if (!player_->TeleNewObject(&*info)) return;
  ScriptObject* made = info->GetScriptObject();
  made->SetVariable("level", level ? level : "", 0);
  made->SetVariable("code", code ? code : "", 0);
  made->SetVariable("description", description ? description : "", 0);
  made->SetVariable("details", details ? details : "", 0);
  OwnedAtom result(runtime->chunkMalloc);
  // The outcome is ignored: unlike an error in a reply, a status the object does not handle goes
  // no further.
  player_->TeleCallMethod(object_, "onStatus", &*info, 1, &*result);
}
