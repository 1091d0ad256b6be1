// Chained hashing over a bucket array of the tagged heap.
#include "KXHashTable.h"

namespace glint {

// Maps 32-bit keys to 32-bit values, with colliding entries linked into a list per bucket. SetAt
// and Lookup both go through Find, and SetAt doubles the bucket array once the lists average more
// than three entries. A failed allocation here leaves no buckets; lookups then find nothing and
// SetAt tries again.
KXHashTable::KXHashTable() { m_buckets.SetSize(kInitialBuckets); }

KXHashTable::~KXHashTable() { RemoveAll(); }

void KXHashTable::RemoveAll() {
  for (uint32_t b = 0; b < m_buckets.GetLength(); ++b) {
    Entry* entry = m_buckets[b];
    while (entry != nullptr) {
      // The link is read before its entry is deleted. The bucket array itself is kept, so the
      // table can be filled again.
      Entry* next = entry->next;
      KXDelete(entry);
      entry = next;
    }
    m_buckets[b] = nullptr;
  }
  m_count = 0;
}

KXHashTable::Entry* KXHashTable::Find(uint32_t key) const {
  if (m_buckets.GetLength() == 0) return nullptr;
  for (Entry* entry = m_buckets[BucketOf(key, m_buckets.GetLength())]; entry != nullptr; entry = entry->next) {
    if (entry->key == key) return entry;
  }
  return nullptr;
}

bool KXHashTable::SetAt(uint32_t key, uint32_t value) {
  if (Entry* entry = Find(key)) {
    entry->value = value;
    return true;
  }
  if (m_buckets.GetLength() == 0 && !m_buckets.SetSize(kInitialBuckets)) return false;
  Entry* entry = KX_NEW Entry{key, value, nullptr};
  if (entry == nullptr) return false;
  uint32_t bucket = BucketOf(key, m_buckets.GetLength());
  entry->next = m_buckets[bucket];
  m_buckets[bucket] = entry;
  ++m_count;
  // With 10 buckets, the 31st entry triggers the growth to 20.
  if (m_count > 3 * m_buckets.GetLength()) Grow();
  return true;
}

bool KXHashTable::Lookup(uint32_t key, uint32_t* value) const {
  Entry* entry = Find(key);
  if (entry == nullptr) return false;
  if (value != nullptr) *value = entry->value;
  return true;
}

// Out of memory here only leaves the buckets longer; every entry stays reachable.
void KXHashTable::Grow() {
  uint32_t oldCount = m_buckets.GetLength();
  if (oldCount > UINT32_MAX / 2) return;
  KXArray<Entry*> grown;
  if (!grown.SetSize(oldCount * 2)) return;
  for (uint32_t b = 0; b < oldCount; ++b) {
    Entry* entry = m_buckets[b];
    while (entry != nullptr) {
      Entry* next = entry->next;
      // A key's bucket depends on the bucket count, so each entry is placed anew. Relinking the
      // existing entries needs no allocation, so nothing can fail halfway.
      uint32_t bucket = BucketOf(entry->key, grown.GetLength());
      entry->next = grown[bucket];
      grown[bucket] = entry;
      entry = next;
    }
  }
  // The old array moves into the local, whose destructor frees it.
  m_buckets.Swap(grown);
}

}  // namespace glint
