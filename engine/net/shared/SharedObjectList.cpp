// The records of local shared objects: creating and finding them, loading them in stages
// from the host's store, writing them when their data changed, and the host's answers.
#include "net/shared/SharedObjectList.h"

#include "foundation/Allocator.h"
#include "foundation/GlintString.h"
#include "foundation/MD5.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/KPScriptVariableParser.h"
#include "net/security/SecurityContext.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <android/log.h>

#include <cstring>

namespace {

// Keeps the open shared objects in a linked list and moves each through loading and writing
// against a store that answers later. Create binds a record to its script object and StartLoad
// asks for the stored size; StatusCallback finds the record by request id, and ApplyStatus then
// asks for the bytes and hands them to ReadRecord. UpdateClient serializes the data and queues a
// write only if its digest changed or the record is dirty. Listeners registered before their
// object exists wait in a second list until Create picks them up.
constexpr const char* kSharedObjectLogTag = "SharedObject";
constexpr int kSharedObjectRecordTag = 2;
constexpr uint16_t kSharedObjectRecordVersion = 4;

bool SameTextIgnoringCase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

ScriptObject* DataObjectOf(ScriptObject* scriptObject) {
  ScriptVariable* slot = scriptObject ? scriptObject->FindVariable("data") : nullptr;
  return slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
}

}  // namespace

SharedObjectList::~SharedObjectList() { DeleteAllSharedObjects(); }

// Null is copied as an empty text, so a null result means only that the allocation failed. The
// caller frees the copy with AllocatorFree.
char* SharedObjectList::Copy(const char* text) {
  if (!text) text = "";
  const size_t length = strlen(text);
  char* copy = static_cast<char*>(AllocatorAlloc(player_->SharedObjectAllocator(), length + 1));
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

// The user data is cast only when both the native kind and the destroy function are this class's
// own; otherwise it could belong to another native type. The result is also null once the record
// has been destroyed.
SharedObject* SharedObjectList::Of(ScriptObject* scriptObject) {
  if (!scriptObject || scriptObject->NativeKind() != kNativeKindSharedObject) return nullptr;
  if (scriptObject->Aux().destroyProc != &SharedObjectList::DestroyScriptObject) return nullptr;
  return reinterpret_cast<SharedObject*>(scriptObject->Aux().userData);
}

SharedObject* SharedObjectList::Create(ScriptObject* scriptObject, const char* name, const char* rootText,
                                       SecurityContext* context, bool secure) {
  if (!scriptObject || !name || Of(scriptObject)) return nullptr;
  // For "/prefs" the bare name is "prefs", which goes into the stored record and is matched by
  // listeners; the full name keeps the slash and gets rootText appended. A lone "/" is refused.
  const char* bare = name[0] == '/' ? name + 1 : name;
  if (!bare[0]) return nullptr;
  Allocator* allocator = player_->SharedObjectAllocator();
  auto* object = AllocatorNew<SharedObject>(allocator);
  if (!object) return nullptr;
  object->list = this;
  GlintString full(allocator, 64, 64);
  full = name;
  full.AppendString(rootText ? rootText : "");
  GlintString store(allocator, 64, 64);
  SharedObject::ResolvePersistentStore(context, store);
  object->fullName = Copy(full.CStr());
  object->name = Copy(bare);
  object->storePath = Copy(store.CStr());
  // Destroy can take the half-built record: it is not in the list yet, and its scriptObject and
  // context are still null.
  if (!object->fullName || !object->name || !object->storePath || store.Length() == 0) {
    Destroy(object);
    return nullptr;
  }
  SharedObject::HostKey(object->storePath, object->dirName);
  SharedObject::HostKey(object->fullName, object->siName);
  object->flags = SharedObject::kFlagStored | SharedObject::kFlagLocal | (secure ? SharedObject::kFlagSecure : 0);
  // Set together with AddRef, so that the Release in Destroy stays balanced however far Create
  // got.
  object->context = context;
  if (context) context->AddRef();

  OwnedAtom data(scriptObject->Player()->chunkMalloc);
  if (!player_->NewDataObject(&*data) || !scriptObject->SetSlot("data", *data, false, 0) ||
      !scriptObject->SetUserData(reinterpret_cast<uintptr_t>(object)) ||
      !scriptObject->SetDestroyFunc(&SharedObjectList::DestroyScriptObject)) {
    // object->scriptObject is still null, so Destroy would not unbind the script object. Its user
    // data is cleared here, or it would keep pointing at the freed record.
    scriptObject->SetUserData(0);
    Destroy(object);
    return nullptr;
  }
  object->scriptObject = scriptObject;
  scriptObject->SetNativeKind(kNativeKindSharedObject);
  object->next = head_;
  head_ = object;
  // A listener added before the object existed is attached now.
  for (PendingListener** link = &pending_; *link; link = &(*link)->next) {
    PendingListener* entry = *link;
    if (strcmp(entry->name, object->name) != 0) continue;
    // The entry's hard reference and method text move to the record. Clearing the entry's fields
    // stops FreePending from releasing them.
    object->listener = entry->target;
    entry->target = nullptr;
    object->listenerMethod = entry->method;
    entry->method = nullptr;
    *link = entry->next;
    FreePending(entry);
    // While a listener is attached, the list holds one hard reference on the script object;
    // DetachListener gives it back.
    object->heldByList = true;
    scriptObject->HardAddRef();
    // Entries are added at the front, so the newest one for this name wins and older ones keep
    // waiting.
    break;
  }
  // Comes last: the load needs both host keys, and StatusCallback can only find a record that is
  // already linked.
  StartLoad(object);
  return object;
}

// Looks up an open object by full name, ignoring ASCII case, with the same secure setting. A hit
// also asks for another onInit: it is queued at once, or counted in pendingInit while the load is
// still running.
SharedObject* SharedObjectList::Find(const char* name, const char* rootText, bool secure) {
  if (!name) return nullptr;
  GlintString full(player_->SharedObjectAllocator(), 64, 64);
  full = name;
  full.AppendString(rootText ? rootText : "");
  for (SharedObject* object = head_; object; object = object->next) {
    if (!(object->flags & SharedObject::kFlagLocal)) continue;
    if (((object->flags & SharedObject::kFlagSecure) != 0) != secure) continue;
    if (!SameTextIgnoringCase(object->fullName, full.CStr())) continue;
    if (object->state == SharedObject::kStateSizing || object->state == SharedObject::kStateReading) {
      ++object->pendingInit;
    } else {
      player_->QueueSharedObjectStatus(object->requestId, 0, SharedObject::kCodeInit);
    }
    return object;
  }
  return nullptr;
}

SharedObject* SharedObjectList::FindByName(const char* name) {
  for (SharedObject* object = head_; object; object = object->next) {
    if (name && strcmp(object->name, name) == 0) return object;
  }
  return nullptr;
}

void SharedObjectList::StartLoad(SharedObject* object) {
  object->requestId = nextRequestId_++;
  // On wrap-around 0 is skipped, as that is the id of a record whose load has not started.
  if (nextRequestId_ == 0) nextRequestId_ = 1;
  // State and stage are set before the host is asked, so an answer that came during the call would
  // already be accepted.
  object->state = SharedObject::kStateSizing;
  object->stage = 1;
  if (player_->GetPersistentDataSize(object->dirName, object->siName, object->requestId) != 1) {
    object->state = SharedObject::kStateFailed;
  }
}

void SharedObjectList::StatusCallback(int32_t requestId, int32_t value, int32_t code) {
  for (SharedObject* object = head_; object; object = object->next) {
    // An id that matches no record is ignored, which covers answers for objects destroyed in the
    // meantime.
    if (object->requestId != uint32_t(requestId)) continue;
    ApplyStatus(object, value, code);
    return;
  }
}

// Advances one record by one host answer. Stage names the awaited answer: 1 the size, 2 the bytes,
// 3 the write result, 0 none. An answer for another stage is dropped, so duplicates and answers
// after a cancel change nothing.
void SharedObjectList::ApplyStatus(SharedObject* object, int32_t value, int32_t code) {
  if (code == SharedObject::kCodeInit) {
    player_->DeliverInit(object);
    return;
  }
  switch (code) {
    case SharedObject::kCodeNoData:
    case SharedObject::kCodeSize:
      if (object->stage != 1) return;
      object->stage = 0;
      // A failed load does not block later writes: UpdateClient holds back only while sizing or
      // reading.
      if (code == SharedObject::kCodeNoData || value < 0) {
        object->state = SharedObject::kStateFailed;
      } else if (value == 0) {
        object->state = SharedObject::kStateIdle;
        player_->DeliverInit(object);
      } else {
        // The announced size becomes the buffer size, which CheckRecord later uses as its upper
        // limit: after an answer of 300, a read that reports 301 bytes is refused.
        object->readBuffer = static_cast<uint8_t*>(AllocatorAlloc(player_->SharedObjectAllocator(), size_t(value)));
        object->readBufferSize = uint32_t(value);
        object->state = SharedObject::kStateReading;
        object->stage = 2;
        if (!object->readBuffer || player_->GetPersistentData(object->dirName, object->siName, object->readBuffer,
                                                              object->readBufferSize, object->requestId) <= 0) {
          AllocatorFree(object->readBuffer);
          object->readBuffer = nullptr;
          object->readBufferSize = 0;
          object->state = SharedObject::kStateFailed;
          object->stage = 0;
        }
      }
      break;
    case SharedObject::kCodeRead:
      if (object->stage != 2) return;
      object->stage = 0;
      object->state = SharedObject::kStateIdle;
      // A negative count becomes 0, which CheckRecord refuses as a bad size; onInit is still
      // delivered.
      ReadRecord(object, value < 0 ? 0 : uint32_t(value));
      break;
    case SharedObject::kCodeReadFailed:
      if (object->stage != 2) return;
      object->stage = 0;
      object->state = SharedObject::kStateFailed;
      AllocatorFree(object->readBuffer);
      object->readBuffer = nullptr;
      object->readBufferSize = 0;
      break;
    case SharedObject::kCodeWritten:
    case SharedObject::kCodeWriteFailed:
      if (object->stage != 3) return;
      object->stage = 0;
      if (code == SharedObject::kCodeWritten) {
        object->state = SharedObject::kStateIdle;
        player_->DeliverStatus(object, "SharedObject.Flush.Success", "status");
      } else {
        object->state = SharedObject::kStateFailed;
        // UpdateClient noted the digest when it queued the write. It is forgotten here so that the
        // next call writes again even if the data has not changed.
        object->written = false;
        object->dirty = true;
        player_->DeliverStatus(object, "SharedObject.Flush.Failed", "error");
      }
      break;
    default:
      return;
  }
  OweInit(object);
}

// Pays off one onInit counted by Find, once the record is idle or failed. It goes through the
// queue rather than being delivered directly.
void SharedObjectList::OweInit(SharedObject* object) {
  if (object->pendingInit > 0 &&
      (object->state == SharedObject::kStateIdle || object->state == SharedObject::kStateFailed)) {
    --object->pendingInit;
    player_->QueueSharedObjectStatus(object->requestId, 0, SharedObject::kCodeInit);
  }
}

// Takes the read buffer over from the record and frees it on every path. The fields are cleared
// first so that Destroy cannot free it a second time.
void SharedObjectList::ReadRecord(SharedObject* object, uint32_t size) {
  uint8_t* bytes = object->readBuffer;
  const uint32_t capacity = object->readBufferSize;
  object->readBuffer = nullptr;
  object->readBufferSize = 0;
  SharedObject::RecordView view;
  const SharedObject::RecordCheck check = SharedObject::CheckRecord(bytes, size, capacity, object->name, &view);
  ScriptOperations* operations = player_->SharedObjectOperations();
  if (check != SharedObject::RecordCheck::kOk) {
    __android_log_print(ANDROID_LOG_WARN, kSharedObjectLogTag, "stored record %s/%s ignored: %s", object->dirName,
                        object->siName, SharedObject::RecordCheckText(check));
  } else if (operations) {
    // Kept so that Serialize writes the same word back.
    object->headerWord = view.headerWord;
    ClientSharedObject section;
    section.object = object->scriptObject;
    section.dataWord = object->dataWord;
    section.flags = ClientSharedObject::kFlagNoSync;
    section.context = object->context;
    KPScriptVariableParser reader(bytes, view.dataEnd, operations, false);
    // Skips the parts CheckRecord has already verified; parsing starts at the data section.
    reader.parser.position = view.dataStart;
    reader.GetClientSharedObject(&section, view.dataEnd, true);
    object->dataWord = section.dataWord;
    // What was read counts as stored: only a later change makes the object dirty.
    uint8_t* record = nullptr;
    uint32_t length = 0;
    bool members = false;
    AllocatorFree(bytes);
    // The free at the end runs on this path too and must not see the old pointer.
    bytes = nullptr;
    if (Serialize(object, &record, &length, &members)) {
      // The digest is taken over a fresh serialization, not the bytes read, because UpdateClient
      // compares serialized output. A stored version 2 record would otherwise differ at once, as
      // Serialize writes version 4.
      MD5_CTX md5;
      MD5Init(&md5);
      MD5Update(&md5, record, members ? length : 0);
      MD5Final(object->lastDigest, &md5);
      object->written = true;
      object->dirty = false;
      AllocatorFree(record);
    }
  }
  AllocatorFree(bytes);
  if (SharedObject::InitFollows(check)) player_->DeliverInit(object);
}

// Builds the complete record in memory. On success the caller owns *bytes and must free it, even
// when hasMembers is false; on failure *bytes is null. It fails if the script object has no "data"
// object.
bool SharedObjectList::Serialize(SharedObject* object, uint8_t** bytes, uint32_t* length, bool* hasMembers) {
  *bytes = nullptr;
  *length = 0;
  *hasMembers = false;
  ScriptOperations* operations = player_->SharedObjectOperations();
  if (!operations || !object->scriptObject || !DataObjectOf(object->scriptObject)) return false;
  KPScriptVariableParser writer(operations, false);
  KPDataParser& out = writer.parser;
  // The order must match what CheckRecord reads: tag 2, magic, version, header word, name, then
  // the data section.
  bool ok = out.StartTag(kSharedObjectRecordTag, true) && out.PutBytes("KPSO", 4) &&
            out.PutWord(kSharedObjectRecordVersion) && out.PutDWord(object->headerWord) &&
            out.PutString(object->name, KPDataParser::kShortString);
  if (!ok) return false;
  ClientSharedObject section;
  section.object = object->scriptObject;
  section.dataWord = object->dataWord;
  section.flags = ClientSharedObject::kFlagNoSync;
  section.context = object->context;
  const bool members = writer.PutClientSharedObject(&section, true);
  if (writer.Failed() || !out.FinishTag() || out.error) return false;
  // The writer's buffer is handed over.
  *bytes = out.buffer;
  *length = out.position;
  *hasMembers = members;
  // The parser must let go of the buffer, which now belongs to the caller.
  out.buffer = nullptr;
  out.capacity = 0;
  out.position = 0;
  return true;
}

// Returns 0 both for an object without members and for a failed serialization, so callers cannot
// tell the two apart.
uint32_t SharedObjectList::RecordSize(SharedObject* object) {
  uint8_t* record = nullptr;
  uint32_t length = 0;
  bool members = false;
  if (!Serialize(object, &record, &length, &members)) return 0;
  AllocatorFree(record);
  return members ? length : 0;
}

bool SharedObjectList::MaxSize(SharedObject* object, uint32_t* limit) {
  *limit = 0;
  return player_->GetMaxPersistentStorage(object ? object->dirName : nullptr, limit) != 0;
}

// Returns kWriteDone if nothing needs writing, kWritePending if a load is still running or a write
// was queued, and kWriteFailed if the host or the limit refuses. The result of a queued write
// arrives later in ApplyStatus.
int SharedObjectList::UpdateClient(SharedObject* object, uint32_t minimumSize) {
  if (!object->IsStored()) return kWriteFailed;
  // Writing now would replace the stored record before it has been read.
  if (object->state == SharedObject::kStateSizing || object->state == SharedObject::kStateReading) return kWritePending;
  if (object->flushedAtExit) return kWriteDone;
  uint32_t limit = 0;
  if (!player_->GetMaxPersistentStorage(object->dirName, &limit)) return kWriteFailed;
  if (limit < minimumSize) return kWriteFailed;
  uint8_t* record = nullptr;
  uint32_t length = 0;
  bool members = false;
  if (!Serialize(object, &record, &length, &members)) return kWriteFailed;
  // An object without members counts as zero bytes, and the store is then given a null pointer and
  // length 0 instead of a bare header.
  const uint32_t stored = members ? length : 0;
  uint8_t digest[kMD5DigestSize];
  MD5_CTX md5;
  MD5Init(&md5);
  MD5Update(&md5, record, stored);
  MD5Final(digest, &md5);
  // The digest alone is not enough: written tells whether lastDigest means anything, and dirty
  // forces a write even for equal data.
  if (!object->dirty && object->written && memcmp(digest, object->lastDigest, sizeof digest) == 0) {
    AllocatorFree(record);
    return kWriteDone;
  }
  if (limit != SharedObject::kNoLimit) {
    // Example: with a limit of 1000, a minimum of 300 and a record of 1200 bytes, needed is 1200
    // and the write is refused.
    const uint32_t needed = minimumSize > stored ? minimumSize : stored;
    if (limit < needed) {
      AllocatorFree(record);
      return kWriteFailed;
    }
  }
  object->state = SharedObject::kStateWriting;
  object->stage = 3;
  const int16_t queued =
      player_->SetPersistentData(object->dirName, object->siName, stored ? record : nullptr, stored, object->requestId);
  AllocatorFree(record);
  if (queued != 1) {
    object->state = SharedObject::kStateFailed;
    object->stage = 0;
    return kWriteFailed;
  }
  // Noted only once the host has accepted the request. After a refusal the old digest stays, so
  // the change is still seen next time.
  memcpy(object->lastDigest, digest, sizeof digest);
  object->written = true;
  object->dirty = false;
  return kWritePending;
}

// Swaps in a new data object instead of deleting members one by one. If none can be created, the
// old data stays and nothing is written.
void SharedObjectList::Clear(SharedObject* object) {
  if (!object->scriptObject) return;
  OwnedAtom data(object->scriptObject->Player()->chunkMalloc);
  if (!player_->NewDataObject(&*data)) return;
  object->scriptObject->SetSlot("data", *data, false, 0);
  object->dataWord = 0;
  // Forces the write even if the digest equals the last one stored.
  object->dirty = true;
  UpdateClient(object, 0);
}

// Attaches target to the open object of that name, replacing its listener, or queues it until
// Create makes one. Either way a hard reference on target is held; method may be null.
bool SharedObjectList::AddListener(const char* name, ScriptObject* target, const char* method) {
  if (!name || !target) return false;
  SharedObject* open = FindByName(name);
  char* methodCopy = method ? Copy(method) : nullptr;
  if (method && !methodCopy) return false;
  if (open) {
    // The old listener goes, but the list keeps holding the object: releasing it here could
    // take the object (and this record) with it.
    target->HardAddRef();
    AllocatorFree(open->listenerMethod);
    open->listenerMethod = nullptr;
    if (ScriptObject* old = open->listener) {
      open->listener = nullptr;
      // The new target already has its reference, so registering the same object again cannot drop
      // its last one here.
      old->HardRelease();
    }
    open->listener = target;
    open->listenerMethod = methodCopy;
    // The flag limits the list to one hard reference per object, however often the listener is
    // replaced.
    if (!open->heldByList && open->scriptObject) {
      open->scriptObject->HardAddRef();
      open->heldByList = true;
    }
    return true;
  }
  auto* entry = AllocatorNew<PendingListener>(player_->SharedObjectAllocator());
  char* nameCopy = Copy(name);
  if (!entry || !nameCopy) {
    // No reference on target has been taken yet, so only the copies and the entry need undoing.
    AllocatorFree(methodCopy);
    AllocatorFree(nameCopy);
    if (entry) AllocatorDelete(entry);
    return false;
  }
  target->HardAddRef();
  *entry = {nameCopy, target, methodCopy, pending_};
  pending_ = entry;
  return true;
}

void SharedObjectList::FreePending(PendingListener* entry) {
  AllocatorFree(entry->name);
  AllocatorFree(entry->method);
  // Create and RemoveScriptObjectReferences clear the target first when its reference must not be
  // released here.
  if (entry->target) entry->target->HardRelease();
  AllocatorDelete(entry);
}

// Gives back the listener's reference and then the list's own hold on the script object. Each
// field is cleared before its release, so code run by the release finds no stale pointer.
void SharedObjectList::DetachListener(SharedObject* object) {
  AllocatorFree(object->listenerMethod);
  object->listenerMethod = nullptr;
  ScriptObject* listener = object->listener;
  object->listener = nullptr;
  if (listener) listener->HardRelease();
  if (object->heldByList) {
    object->heldByList = false;
    // The last hard reference may take the object with it; nothing of it is touched after.
    if (object->scriptObject) object->scriptObject->HardRelease();
  }
}

// Removes every waiting entry with this name, not just the first, and then detaches the open
// object's listener.
void SharedObjectList::RemoveListener(const char* name) {
  if (!name) return;
  for (PendingListener** link = &pending_; *link;) {
    PendingListener* entry = *link;
    if (strcmp(entry->name, name) == 0) {
      *link = entry->next;
      FreePending(entry);
    } else {
      // Moves on only when nothing was removed; after a removal link already leads to the next
      // entry.
      link = &entry->next;
    }
  }
  if (SharedObject* open = FindByName(name)) DetachListener(open);
}

// Drops pointers to a script object that is going away. Its references are forgotten, not
// released, since the object is already being destroyed. heldByList stays as it was, so a record
// that loses its listener here remains held.
void SharedObjectList::RemoveScriptObjectReferences(ScriptObject* dying) {
  for (PendingListener** link = &pending_; *link;) {
    PendingListener* entry = *link;
    if (entry->target == dying) {
      entry->target = nullptr;
      *link = entry->next;
      FreePending(entry);
    } else {
      link = &entry->next;
    }
  }
  for (SharedObject* object = head_; object; object = object->next) {
    if (object->listener == dying) {
      object->listener = nullptr;
      AllocatorFree(object->listenerMethod);
      object->listenerMethod = nullptr;
    }
  }
}

void SharedObjectList::Update(int mode, bool force) {
  (void)mode;
  // Without force nothing is written; mode has no effect.
  if (!force) return;
  for (SharedObject* object = head_; object; object = object->next) {
    if (!object->IsStored()) continue;
    EnterSecurityContext enter(object->scriptObject ? object->scriptObject->Player() : nullptr, object->context);
    UpdateClient(object, 0);
  }
}

bool SharedObjectList::IsPending() const {
  for (SharedObject* object = head_; object; object = object->next) {
    if (object->IsPending()) return true;
  }
  return false;
}

void SharedObjectList::CancelPendingRequests() {
  for (SharedObject* object = head_; object; object = object->next) {
    if (!object->IsPending()) continue;
    player_->CancelSharedObjectRequest(object->requestId);
    // With stage 0 a late answer is ignored. A read buffer stays allocated until Destroy frees it.
    object->state = SharedObject::kStateFailed;
    object->stage = 0;
  }
}

void SharedObjectList::FlushMarkedProc(SharedObject* object) {
  if (!object || object->flushedAtExit) return;
  EnterSecurityContext enter(object->scriptObject ? object->scriptObject->Player() : nullptr, object->context);
  UpdateClient(object, 0);
  // Must follow the write, because UpdateClient returns early once this flag is set. From here on
  // the object is never written again.
  object->flushedAtExit = true;
}

void SharedObjectList::PlayerEnding() {
  ending_ = true;
  // All records are flushed before any is destroyed, since Serialize needs the script object that
  // Destroy unbinds.
  for (SharedObject* object = head_; object; object = object->next) FlushMarkedProc(object);
  CancelPendingRequests();
  DeleteAllSharedObjects();
}

// Runs when the script object dies. Null user data means the record went first, as Destroy clears
// it.
void SharedObjectList::DestroyScriptObject(ScriptObject* scriptObject) {
  auto* object = reinterpret_cast<SharedObject*>(scriptObject->Aux().userData);
  if (!object) return;
  // An object released outside a collection still has its data: it is written first. One
  // that a collection takes was written by the sweep, before its members were cleared.
  if (!scriptObject->IsWhite() && object->list) object->list->FlushMarkedProc(object);
  // Both directions of the link are cut before Destroy, which then leaves the dying script object
  // alone. The list's hard reference is only forgotten for the same reason.
  scriptObject->SetUserData(0);
  object->scriptObject = nullptr;
  object->heldByList = false;
  if (object->list) object->list->Destroy(object);
}

// Does nothing for a record that is not in the list, which the failure paths of Create depend on.
void SharedObjectList::Unlink(SharedObject* object) {
  for (SharedObject** link = &head_; *link; link = &(*link)->next) {
    if (*link == object) {
      *link = object->next;
      return;
    }
  }
}

void SharedObjectList::Destroy(SharedObject* object) {
  // A running load is cancelled because its read buffer is freed below. A queued write is left to
  // the host.
  if (object->state == SharedObject::kStateSizing || object->state == SharedObject::kStateReading) {
    player_->CancelSharedObjectRequest(object->requestId);
  }
  Unlink(object);
  if (ScriptObject* scriptObject = object->scriptObject) {
    object->scriptObject = nullptr;
    // The script object may outlive the record; with its user data cleared, DestroyScriptObject
    // returns early instead of using freed memory.
    scriptObject->SetUserData(0);
    scriptObject->SetNativeKind(0);
  }
  object->heldByList = false;  // the script objects go with the runtime
  AllocatorFree(object->listenerMethod);
  if (object->listener) object->listener->HardRelease();
  AllocatorFree(object->readBuffer);
  AllocatorFree(object->fullName);
  AllocatorFree(object->name);
  AllocatorFree(object->storePath);
  if (object->context) object->context->Release();
  AllocatorDelete(object);
}

void SharedObjectList::DeleteAllSharedObjects() {
  while (head_) Destroy(head_);
  while (pending_) {
    PendingListener* entry = pending_;
    // Unlinked before it is freed, so a walk of the list during the release does not meet this
    // entry.
    pending_ = entry->next;
    FreePending(entry);
  }
}
