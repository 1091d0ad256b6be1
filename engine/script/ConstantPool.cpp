// Constant pools of the ConstantPool action.
#include "script/ConstantPool.h"

#include "foundation/Allocator.h"
#include "script/ScriptAtom.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <new>

namespace {

// Splits an action's payload into strings by recording offsets, and turns an offset into a script
// string when GetAtomAt first asks for it. The payload is not copied, so it must stay valid while
// any offset is pending; CreateStrings settles them all and ends that dependency.
// ConstantPoolCache shares pools by reference count and makes that call for a pool which outlives
// its cache entry.
constexpr int32_t kMadeString = -1;

}  // namespace

ConstantPool* ConstantPool::Create(ScriptRuntime* runtime, const uint8_t* data, int32_t length, int version,
                                   bool eagerStrings) {
  Allocator* allocator = runtime ? runtime->MainAllocator() : nullptr;
  if (!allocator || !data || length < 2) return nullptr;
  void* block = AllocatorAlloc(allocator, sizeof(ConstantPool));
  if (!block) return nullptr;
  ConstantPool* pool = new (block) ConstantPool;
  pool->runtime_ = runtime;
  pool->malloc_ = runtime->chunkMalloc;
  pool->version_ = version;
  if (!pool->Init(data, length, eagerStrings)) {
    pool->ReleaseRef();
    return nullptr;
  }
  return pool;
}

bool ConstantPool::Init(const uint8_t* data, int32_t length, bool eagerStrings) {
  // The count is stored low byte first: bytes 0x03 0x01 give 3 + 256 = 259 entries.
  const int32_t count = int32_t(data[0]) | (int32_t(data[1]) << 8);
  if (count == 0) return false;
  Allocator* allocator = runtime_->MainAllocator();
  entries_ = static_cast<ScriptAtom*>(AllocatorAlloc(allocator, sizeof(ScriptAtom) * size_t(count)));
  offsets_ = static_cast<int32_t*>(AllocatorAlloc(allocator, sizeof(int32_t) * size_t(count)));
  if (!entries_ || !offsets_) return false;
  // count_ stays 0 until both arrays exist, so the ReleaseRef that follows a failed Init resets no
  // entry that was never constructed.
  count_ = count;
  data_ = data;
  int32_t position = 2;
  for (int32_t i = 0; i < count; ++i) {
    new (&entries_[i]) ScriptAtom;
    offsets_[i] = kMadeString;
    if (position >= length) continue;
    // With payload 02 00 61 00 62 and length 5, entry 0 gets offset 2 and position becomes 4; the
    // single byte left has no terminator, so entry 1 keeps kMadeString.
    const void* end = std::memchr(data + position, 0, size_t(length - position));
    // A string that runs past the payload stays undefined, and so do all after it.
    if (!end) {
      position = length;
      continue;
    }
    offsets_[i] = position;
    position = int32_t(static_cast<const uint8_t*>(end) - data) + 1;
  }
  if (eagerStrings) CreateStrings();
  return true;
}

void ConstantPool::MakeString(int32_t index) {
  const int32_t offset = offsets_[index];
  if (offset == kMadeString) return;
  // Marking the entry before the conversion means its text is tried at most once.
  offsets_[index] = kMadeString;
  int codePage = runtime_->codePage ? runtime_->codePage : 1;
  entries_[index].SetString(malloc_, reinterpret_cast<const char*>(data_ + offset), version_, codePage);
}

bool ConstantPool::GetAtomAt(int32_t index, ScriptAtom* out, int version) {
  if (index < 0 || index >= count_) return false;
  (void)version;  // the strings keep the version the pool was made under
  MakeString(index);
  return out->Copy(malloc_, entries_[index]);
}

void ConstantPool::CreateStrings() {
  for (int32_t i = 0; i < count_; ++i) MakeString(i);
}

void ConstantPool::ReleaseRef() {
  if (--refCount_ > 0) return;
  if (entries_) {
    for (int32_t i = 0; i < count_; ++i) entries_[i].Reset(malloc_);
    AllocatorFree(entries_);
  }
  if (offsets_) AllocatorFree(offsets_);
  this->~ConstantPool();
  AllocatorFree(this);
}

ConstantPool* ConstantPoolCache::Find(const uint8_t* action) const {
  HashWord value = 0;
  return LookupItem(reinterpret_cast<HashWord>(action), &value) ? reinterpret_cast<ConstantPool*>(value) : nullptr;
}

bool ConstantPoolCache::Add(const uint8_t* action, ConstantPool* pool) {
  if (!pool) return false;
  // The cache's reference is taken before the insertion and given back if that fails, so the
  // caller's own reference is unaffected either way.
  pool->AddRef();
  if (InsertItem(reinterpret_cast<HashWord>(action), reinterpret_cast<HashWord>(pool))) return true;
  pool->ReleaseRef();
  return false;
}

void ConstantPoolCache::DestroyItem(HashWord key, HashWord value) {
  (void)key;
  auto* pool = reinterpret_cast<ConstantPool*>(value);
  // A count of 1 is the cache's own reference: the pool is about to be freed, and making its
  // strings would be wasted work.
  if (pool->RefCount() > 1) pool->CreateStrings();
  pool->ReleaseRef();
}
