// The network object registry: ids, lookups and the trash.
#include "net/socket/ASyncManager.h"

#include "foundation/Allocator.h"
#include "net/url/URLStream.h"

NetworkASync::NetworkASync(NetworkPlayer* owner, ASyncManager* manager) {
  if (!owner || !manager) return;
  player = owner;
  manager->Register(this);
}

void ASyncManager::Register(NetworkASync* object) {
  object->id = GetNextId();
  // With every id taken the object stays out of the registry: its creator gives it up.
  if (object->id == 0) return;
  object->next = head;
  head = object;
}

uint32_t ASyncManager::GetNextId() {
  // Registered ids are unique: with 65535 of them every id is taken, and the search below
  // would only walk the list 65536 times to find that out.
  uint32_t registered = 0;
  for (NetworkASync* object = head; object; object = object->next) registered += object->id != 0 ? 1 : 0;
  if (registered >= 65535) return 0;
  for (uint32_t attempt = 0; attempt < 65536; ++attempt) {
    if (lastId >= 65535) lastId = 0;
    uint32_t candidate = lastId + 1;
    lastId = candidate;
    bool used = false;
    for (NetworkASync* object = head; object && !used; object = object->next) used = object->id == candidate;
    if (!used) return candidate;
  }
  // A second object under an id in use would take the host's events of the first.
  return 0;
}

NetworkASync* ASyncManager::FindObjectById(uint32_t id) const {
  for (NetworkASync* object = head; object; object = object->next) {
    if (object->id == id && !object->deleted) return object;
  }
  return nullptr;
}

NetworkASync* ASyncManager::FindDeletedObjectById(uint32_t id) const {
  for (NetworkASync* object = head; object; object = object->next) {
    if (object->id == id && object->deleted) return object;
  }
  return nullptr;
}

int ASyncManager::GetStreamCount() const {
  int count = 0;
  for (NetworkASync* object = head; object; object = object->next) {
    if (!object->deleted && object->ToURLStream()) ++count;
  }
  return count;
}

void ASyncManager::EmptyTrash() {
  NetworkASync** link = &head;
  while (*link) {
    NetworkASync* object = *link;
    if (!object->complete || !object->deleted || object->busy != 0) {
      link = &object->next;
      continue;
    }
    *link = object->next;
    AllocatorDelete(object);
  }
}

void ASyncManager::DeleteAsyncObjects(NetworkPlayer* player) {
  for (NetworkASync* object = head; object; object = object->next) {
    if (object->player != player) continue;
    if (!object->complete) object->ForceCompletion();
    object->complete = 1;
    object->deleted = 1;
    if (object->ToURLStream()) object->busy = 0;
  }
  EmptyTrash();
}
