// Chained hashing with buckets from item pool 12, growth by rehashing into a larger array,
// and the hash and comparison rules of the engine's table kinds.
#include "foundation/HashTable.h"

#include "foundation/CStringHelpers.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/EngineMemory.h"

#include <cstring>

HashTable::Bucket** HashTable::NewBucketArray(Allocator* allocator, uint32_t size) {
  if (!allocator || size == 0 || uint64_t(size) > uint64_t(SIZE_MAX / sizeof(Bucket*))) return nullptr;
  size_t bytes = size_t(size) * sizeof(Bucket*);
  auto* array = static_cast<Bucket**>(AllocatorAlloc(allocator, bytes));
  if (array) std::memset(array, 0, bytes);
  return array;
}

HashTable::HashTable(EngineMemory* globals, uint32_t size)
    : HashTable(globals ? globals->MainAllocator() : nullptr, size) {
  globals_ = globals;
}

HashTable::HashTable(Allocator* allocator, uint32_t size) : globals_(nullptr), allocator_(allocator) {
  buckets_ = NewBucketArray(allocator_, size);
  if (buckets_) size_ = size;
}

HashTable::~HashTable() {
  Clear();
  if (buckets_) allocator_->Free(buckets_);
  buckets_ = nullptr;
  size_ = 0;
}

bool HashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  if (size == 0) return false;
  *index = static_cast<uint32_t>(key % size);
  return true;
}

bool HashTable::KeysEqual(HashWord a, HashWord b) const { return a == b; }

void HashTable::DestroyItem(HashWord key, HashWord value) {
  (void)key;
  (void)value;
}

uint32_t HashTable::GetExpandSize() const { return GetTableSize(size_); }

HashTable::Bucket* HashTable::CreateBucket() {
  return globals_ ? static_cast<Bucket*>(globals_->BucketPool()->Alloc()) : nullptr;
}

void HashTable::FreeBucket(Bucket* bucket) { globals_->BucketPool()->Free(bucket); }

int HashTable::Expand() {
  if (!buckets_) return kExpandStopped;
  uint32_t newSize = GetExpandSize();
  if (newSize <= size_) return kExpandNoMemory;
  // Every key is hashed before anything moves, so a key that cannot be hashed at the new
  // size stops the growth with every entry still where it was.
  for (uint32_t i = 0; i < size_; ++i) {
    for (Bucket* entry = buckets_[i]; entry; entry = entry->next) {
      uint32_t index;
      if (!HashKey(entry->key, newSize, &index) || index >= newSize) return kExpandStopped;
    }
  }
  Bucket** newBuckets = NewBucketArray(allocator_, newSize);
  if (!newBuckets) return kExpandNoMemory;
  for (uint32_t i = 0; i < size_; ++i) {
    Bucket* entry = buckets_[i];
    while (entry) {
      Bucket* next = entry->next;
      uint32_t index = 0;
      HashKey(entry->key, newSize, &index);
      entry->next = newBuckets[index];
      newBuckets[index] = entry;
      entry = next;
    }
  }
  allocator_->Free(buckets_);
  buckets_ = newBuckets;
  size_ = newSize;
  return kExpandDone;
}

bool HashTable::InsertItem(HashWord key, HashWord value) {
  uint32_t index;
  if (!buckets_ || !HashKey(key, size_, &index)) return false;
  return InsertItemUsingHash(key, value, index);
}

bool HashTable::InsertItemUsingHash(HashWord key, HashWord value, uint32_t index) {
  if (!buckets_ || index >= size_) return false;
  Bucket* entry = buckets_[index];
  while (entry && !KeysEqual(entry->key, key)) entry = entry->next;
  bool added = !entry;
  if (entry) {
    // The entry takes the new pair before the old one is destroyed, so that DestroyItem
    // never sees a table holding freed keys.
    HashWord oldKey = entry->key;
    HashWord oldValue = entry->value;
    entry->key = key;
    entry->value = value;
    DestroyItem(oldKey, oldValue);
  } else {
    entry = CreateBucket();
    if (!entry) return false;
    entry->key = key;
    entry->value = value;
    entry->next = buckets_[index];
    buckets_[index] = entry;
    ++count_;
  }
  // A table that could not grow still holds the new entry: only a stopped rehash fails.
  // Growth refused for lack of memory is tried again once the table holds twice as many
  // entries, not at every insertion: each try hashes every key, so trying at every
  // insertion of a full table made filling it quadratic (seconds of work for a script that
  // fills a large array while memory is short).
  if (count_ < size_ || count_ < growthRetryCount_) return true;
  const int grown = Expand();
  if (grown == kExpandNoMemory) growthRetryCount_ = count_ > UINT32_MAX / 2 ? UINT32_MAX : 2 * count_;
  if (grown != kExpandStopped) return true;
  // A failed insertion must not keep the entry, or the caller, who still owns the pair,
  // would leave the table holding what it frees. A stopped rehash moved nothing, so a new
  // entry is still the head of its chain. A replacement is stored for good (the old pair
  // is gone) and so reports success.
  if (!added) return true;
  if (buckets_ && index < size_ && buckets_[index] == entry) {
    buckets_[index] = entry->next;
    --count_;
    FreeBucket(entry);
  }
  return false;
}

bool HashTable::LookupItemAndHash(HashWord key, HashWord* value, uint32_t* index) const {
  uint32_t at;
  if (!buckets_ || !HashKey(key, size_, &at) || at >= size_) return false;
  if (index) *index = at;
  for (Bucket* entry = buckets_[at]; entry; entry = entry->next) {
    if (!KeysEqual(entry->key, key)) continue;
    if (value) *value = entry->value;
    return true;
  }
  return false;
}

void HashTable::RemoveBucket(Bucket** link) {
  Bucket* entry = *link;
  *link = entry->next;
  --count_;
  DestroyItem(entry->key, entry->value);
  FreeBucket(entry);
}

bool HashTable::RemoveItem(HashWord key) {
  uint32_t index;
  if (!buckets_ || !HashKey(key, size_, &index) || index >= size_) return false;
  for (Bucket** link = &buckets_[index]; *link; link = &(*link)->next) {
    if (!KeysEqual((*link)->key, key)) continue;
    RemoveBucket(link);
    return true;
  }
  return false;
}

void HashTable::Clear() {
  if (!buckets_) return;
  for (uint32_t i = 0; i < size_; ++i) {
    while (buckets_[i]) RemoveBucket(&buckets_[i]);
  }
  growthRetryCount_ = 0;
}

void HashTable::ForEach(ForEachFunc function, HashWord user) const {
  if (!buckets_) return;
  for (uint32_t i = 0; i < size_; ++i) {
    Bucket* entry = buckets_[i];
    while (entry) {
      Bucket* next = entry->next;
      function(entry->value, user);
      entry = next;
    }
  }
}

void HashTable::ForEachUntil(ForEachUntilFunc function, HashWord user) const {
  if (!buckets_) return;
  for (uint32_t i = 0; i < size_; ++i) {
    Bucket* entry = buckets_[i];
    while (entry) {
      Bucket* next = entry->next;
      if (!function(entry->value, user)) return;
      entry = next;
    }
  }
}

void HashTable::RemoveIf(RemovePredicate predicate, HashWord user) {
  if (!buckets_) return;
  for (uint32_t i = 0; i < size_; ++i) {
    Bucket** link = &buckets_[i];
    while (*link) {
      if (predicate((*link)->key, (*link)->value, user)) {
        RemoveBucket(link);
      } else {
        link = &(*link)->next;
      }
    }
  }
}

bool IntegerHashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  if (size == 0) return false;
  *index = (static_cast<uint32_t>(key) * 19991u) % size;
  return true;
}

bool VarHashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  const char* text = reinterpret_cast<const char*>(key);
  if (!text || size == 0) return false;
  uint32_t h = 0;
  for (; *text; ++text) {
    uint32_t c = static_cast<uint8_t>(CharToUpper(*text));
    h = c ^ ((h << 4) | (h >> 28));
  }
  *index = h % size;
  return true;
}

bool VarHashTable::KeysEqual(HashWord a, HashWord b) const {
  return VarStrEqual(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                     (flags_ & kCaseSensitive) != 0);
}

void VarHashTable::DestroyItem(HashWord key, HashWord value) {
  (void)value;
  if (!(flags_ & kOwnsKeys) || !key) return;
  ChunkMalloc* smallBlocks = globals_->SmallBlocks();
  if (smallBlocks) smallBlocks->Free(reinterpret_cast<void*>(key));
}

bool CorePlayerPropertyHashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  const char* text = reinterpret_cast<const char*>(key);
  if (!text || size == 0) return false;
  uint32_t c[3] = {0, 0, 0};
  for (int i = 0; i < 3 && text[i]; ++i) c[i] = static_cast<uint8_t>(CharToLower(text[i]));
  *index = ((c[2] * 691u + c[1] * 380u) ^ (c[0] * 290u)) % size;
  return true;
}

uint32_t ScriptVariableNameHashTable::GetTableSize(uint32_t n) {
  uint32_t size = 1;
  while (size < n) {
    if (size > UINT32_MAX / 2) return 0;
    size <<= 1;
  }
  return size;
}

bool ScriptVariableNameHashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  if (!key || size == 0 || !twinOf_) return false;
  const void* twin = twinOf_(key);
  if (!twin) return false;
  // Names are word-aligned, so the address is taken in words to use every bucket.
  uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(twin) / sizeof(void*));
  *index = (word * 19991u) & (size - 1u);
  return true;
}

bool ScriptVariableNameHashTable::KeysEqual(HashWord a, HashWord b) const {
  if (a == b) return true;
  if (caseSensitive_ || !a || !b || !twinOf_) return false;
  const void* twin = twinOf_(a);
  return twin && twin == twinOf_(b);
}

bool BaseBlockHashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  if (size == 0) return false;
  *index = PageIndex(key, size);
  return true;
}

HashTable::Bucket* BaseBlockHashTable::CreateBucket() {
  return static_cast<Bucket*>(AllocatorAlloc(allocator_, sizeof(Bucket)));
}

void BaseBlockHashTable::FreeBucket(Bucket* bucket) { AllocatorFree(bucket); }
