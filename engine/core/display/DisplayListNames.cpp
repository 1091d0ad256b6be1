// Finding a parent's child by instance name through an index of every named object, so that the
// cost of a lookup does not grow with the number of the parent's children.
#include "core/display/DisplayList.h"

#include "foundation/CStringHelpers.h"
#include "foundation/EngineMemory.h"

namespace {

constexpr uint32_t kFirstNameBuckets = 64;
// Chains grow to this many objects on average before the bucket array doubles.
constexpr uint32_t kNamesPerBucket = 2;

// FNV-1a over the parent's address and the name with its ASCII letters folded: a name looked up
// with or without case finds its chain either way.
uint32_t NameKey(const SObject* parent, const char* name) {
  uint32_t hash = 2166136261u;
  uintptr_t address = reinterpret_cast<uintptr_t>(parent);
  for (size_t i = 0; i < sizeof address; ++i) hash = (hash ^ uint8_t(address >> (8 * i))) * 16777619u;
  for (; *name; ++name) hash = (hash ^ uint8_t(CharToLower(*name))) * 16777619u;
  return hash;
}

}  // namespace

SObject** DisplayList::NameBucket(uint32_t key) const {
  return nameBucketCount ? &nameBuckets[key & (nameBucketCount - 1)] : &nameChain;
}

void DisplayList::GrowNameIndex() {
  if (namedObjects < nameBucketCount * kNamesPerBucket) return;
  Allocator* allocator = globals ? globals->MainAllocator() : nullptr;
  const uint32_t count = nameBucketCount ? nameBucketCount * 2 : kFirstNameBuckets;
  if (!allocator || count < nameBucketCount) return;
  auto** buckets = static_cast<SObject**>(AllocatorAlloc(allocator, count * sizeof(SObject*)));
  // Without the memory the chains just grow longer.
  if (!buckets) return;
  for (uint32_t i = 0; i < count; ++i) buckets[i] = nullptr;
  const uint32_t oldCount = nameBucketCount ? nameBucketCount : 1;
  SObject** oldBuckets = nameBucketCount ? nameBuckets : &nameChain;
  for (uint32_t i = 0; i < oldCount; ++i) {
    while (SObject* object = oldBuckets[i]) {
      oldBuckets[i] = object->nameNext;
      SObject** bucket = &buckets[object->nameKey & (count - 1)];
      object->nameNext = *bucket;
      *bucket = object;
    }
  }
  if (nameBucketCount) AllocatorFree(nameBuckets);
  nameBuckets = buckets;
  nameBucketCount = count;
}

void DisplayList::IndexName(SObject* object) {
  if (!object) return;
  ForgetName(object);
  if (!object->parent || !object->name) return;
  GrowNameIndex();
  object->nameKey = NameKey(object->parent, object->name);
  SObject** bucket = NameBucket(object->nameKey);
  object->nameNext = *bucket;
  *bucket = object;
  object->nameIndexed = true;
  ++namedObjects;
}

void DisplayList::ForgetName(SObject* object) {
  if (!object || !object->nameIndexed) return;
  for (SObject** link = NameBucket(object->nameKey); *link; link = &(*link)->nameNext) {
    if (*link != object) continue;
    *link = object->nameNext;
    break;
  }
  object->nameNext = nullptr;
  object->nameIndexed = false;
  --namedObjects;
}

// A clip being rewound has its children set aside: they keep their parent but are not among
// its children until the replay merges them back.
bool DisplayList::Held(const SObject* object) const {
  if (!holdObject || object->parent != holdObject) return false;
  for (const SObject* held = heldChildren; held; held = held->above) {
    if (held == object) return true;
  }
  return false;
}

// Whether a lies below b among their parent's children. Objects of one depth (older movies may
// place two there) sit together from the depth's link on.
bool DisplayList::BelowInList(const SObject* a, const SObject* b) const {
  if (a->depth != b->depth) return a->depth < b->depth;
  for (const SObject* object = *DepthLink(a->parent, a->depth); object; object = object->above) {
    if (object == a) return true;
    if (object == b) return false;
  }
  return false;
}

SObject* DisplayList::FindChildNamed(const SObject* parent, const char* name, bool caseSensitive,
                                     bool (*accept)(const SObject*)) const {
  if (!parent || !name) return nullptr;
  SObject* found = nullptr;
  for (SObject* object = *NameBucket(NameKey(parent, name)); object; object = object->nameNext) {
    if (object->parent != parent || !VarStrEqual(object->name, name, caseSensitive)) continue;
    if ((accept && !accept(object)) || Held(object)) continue;
    if (!found || BelowInList(object, found)) found = object;
  }
  return found;
}
