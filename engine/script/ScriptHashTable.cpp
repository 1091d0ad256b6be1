// Chained hash tables keyed by interned names and by integers.
#include "script/ScriptHashTable.h"

#include "core/CoreGlobals.h"
#include "foundation/CStringHelpers.h"
#include "script/StringUID.h"

// Keeps word-to-word entries in linked chains that hang from an array of bucket heads, and leaves
// hashing, key comparison and the destruction of values to the subclass. Insert, lookup and
// removal turn the key into an index with HashKey for the current size, then walk that chain with
// KeysEqual. An insert that brings the count up to the size calls Expand, which relinks the
// buckets into a larger array, so an index from LookupItemAndHash is good only until the table
// grows. If the array cannot be had here, size_ stays 0 and the operations fail or do nothing.
ScriptHashTableBase::ScriptHashTableBase(CoreGlobals* globals, size_t size) : globals_(globals) {
  if (!globals || size == 0) return;
  size_t bytes = size * sizeof(Bucket*);
  // Catches a wrapped product: with 4-byte pointers a size of 0x40000001 gives 4 bytes, and 4 / 4
  // is not the size.
  if (bytes / sizeof(Bucket*) != size) return;
  buckets_ = static_cast<Bucket**>(AllocatorAlloc(globals->mainAllocator, bytes));
  if (!buckets_) return;
  GlintMemSet(buckets_, 0, bytes);
  size_ = size;
}

ScriptHashTableBase::~ScriptHashTableBase() {
  // Subclasses have cleared with their own DestroyItem; what is left has nothing to destroy.
  Clear();
  AllocatorFree(buckets_);
}

bool ScriptHashTableBase::InsertItem(uintptr_t key, uintptr_t value) {
  size_t index;
  if (!buckets_ || !HashKey(key, size_, &index)) return false;
  return InsertItemUsingHash(key, value, index);
}

bool ScriptHashTableBase::InsertItemUsingHash(uintptr_t key, uintptr_t value, size_t index) {
  if (!buckets_ || index >= size_) return false;
  for (Bucket* bucket = buckets_[index]; bucket; bucket = bucket->next) {
    if (!KeysEqual(bucket->key, key)) continue;
    DestroyItem(bucket->key, bucket->value);
    // The key changes along with the value: a caseless match can be another word, and DestroyItem
    // may have let go of what kept the old one alive.
    bucket->key = key;
    bucket->value = value;
    return true;
  }
  auto* bucket = static_cast<Bucket*>(globals_->itemPool12.Alloc());
  if (!bucket) return false;
  bucket->key = key;
  bucket->value = value;
  bucket->next = buckets_[index];
  buckets_[index] = bucket;
  ++count_;
  if (count_ < size_) return true;
  // A table that could not grow still holds the new entry.
  return Expand() != kExpandStopped;
}

bool ScriptHashTableBase::LookupItemAndHash(uintptr_t key, uintptr_t* value, long* index) {
  if (index) *index = -1;
  size_t hashed;
  if (!buckets_ || !HashKey(key, size_, &hashed)) return false;
  if (index) *index = long(hashed);
  for (Bucket* bucket = buckets_[hashed]; bucket; bucket = bucket->next) {
    if (!KeysEqual(bucket->key, key)) continue;
    if (value) *value = bucket->value;
    return true;
  }
  return false;
}

bool ScriptHashTableBase::RemoveItem(uintptr_t key) {
  size_t index;
  if (!buckets_ || !HashKey(key, size_, &index)) return false;
  // link is the pointer that leads to the bucket, so the head and a later bucket are unlinked the
  // same way.
  for (Bucket** link = &buckets_[index]; *link; link = &(*link)->next) {
    Bucket* bucket = *link;
    if (!KeysEqual(bucket->key, key)) continue;
    *link = bucket->next;
    DestroyItem(bucket->key, bucket->value);
    globals_->itemPool12.Free(bucket);
    --count_;
    return true;
  }
  return false;
}

void ScriptHashTableBase::Clear() {
  if (!buckets_) return;
  for (size_t i = 0; i < size_; ++i) {
    while (Bucket* bucket = buckets_[i]) {
      buckets_[i] = bucket->next;
      DestroyItem(bucket->key, bucket->value);
      globals_->itemPool12.Free(bucket);
      --count_;
    }
  }
}

void ScriptHashTableBase::ForEach(void (*function)(uintptr_t value, void* user), void* user) {
  if (!buckets_) return;
  for (size_t i = 0; i < size_; ++i) {
    // The next link is read after the call, so the function must not remove the entry it is given.
    for (Bucket* bucket = buckets_[i]; bucket; bucket = bucket->next) function(bucket->value, user);
  }
}

int ScriptHashTableBase::Expand() {
  if (!buckets_) return kExpandStopped;
  size_t newSize = GetExpandSize();
  size_t bytes = newSize * sizeof(Bucket*);
  // Also catches a GetExpandSize that wrapped. The old array stays in use and the insert still
  // succeeds.
  if (newSize <= size_ || bytes / sizeof(Bucket*) != newSize) return kExpandNoMemory;
  auto* newBuckets = static_cast<Bucket**>(AllocatorAlloc(globals_->mainAllocator, bytes));
  if (!newBuckets) return kExpandNoMemory;
  GlintMemSet(newBuckets, 0, bytes);
  // Every key already in the table was hashed once, so it hashes again.
  for (size_t i = 0; i < size_; ++i) {
    while (Bucket* bucket = buckets_[i]) {
      buckets_[i] = bucket->next;
      size_t index = 0;
      // Hashed for newSize, since size_ still holds the old size here.
      HashKey(bucket->key, newSize, &index);
      bucket->next = newBuckets[index];
      newBuckets[index] = bucket;
    }
  }
  AllocatorFree(buckets_);
  buckets_ = newBuckets;
  size_ = newSize;
  return kExpandDone;
}

ScriptVariableNameHashTable::ScriptVariableNameHashTable(CoreGlobals* globals, size_t size)
    : ScriptHashTableBase(globals, GetTableSize(size)) {}

ScriptVariableNameHashTable::~ScriptVariableNameHashTable() { Clear(); }

size_t ScriptVariableNameHashTable::GetTableSize(size_t n) {
  // Rounds 13 up to 16. The loop's upper bound keeps the shift from running to 0 and never ending.
  size_t size = 1;
  while (size < n && size < (size_t(1) << (sizeof(size_t) * 8 - 2))) size <<= 1;
  return size;
}

bool ScriptVariableNameHashTable::HashKey(uintptr_t key, size_t size, size_t* index) const {
  auto* name = reinterpret_cast<StringUID*>(key);
  StringUID* twin = name ? name->CaselessEquivalent() : nullptr;
  // The mask below needs a power of two, which GetTableSize gives and doubling keeps.
  if (!twin || size == 0) return false;
  // Entries are aligned to their own alignment, so the low bits of the address carry no
  // information on any word size.
  uintptr_t spread = reinterpret_cast<uintptr_t>(twin) / alignof(StringUID) * 19991u;
  *index = size_t(spread & (size - 1));
  return true;
}

bool ScriptVariableNameHashTable::KeysEqual(uintptr_t a, uintptr_t b) const {
  if (a == b) return true;
  if (caseSensitive_) return false;
  return StringUID::NamesEqual(reinterpret_cast<StringUID*>(a), reinterpret_cast<StringUID*>(b), false);
}

StringUID* ScriptIntegerNameTable::Find(int32_t value) {
  uintptr_t entry = 0;
  // Going through uint32_t makes -1 the key 0xFFFFFFFF on any word size; entries must be inserted
  // under the same form.
  if (!LookupItem(uintptr_t(uint32_t(value)), &entry)) return nullptr;
  return reinterpret_cast<StringUID*>(entry);
}

bool ScriptIntegerNameTable::HashKey(uintptr_t key, size_t size, size_t* index) const {
  if (size == 0) return false;
  *index = size_t((uint32_t(key) * 19991u) % uint32_t(size));
  return true;
}
