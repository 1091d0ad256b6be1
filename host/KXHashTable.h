// The framework's hash table from 32-bit keys to 32-bit values, with chained buckets that double
// when the table grows past three entries per bucket.
#ifndef VIREO_HOST_KXHASHTABLE_H
#define VIREO_HOST_KXHASHTABLE_H

#include "KXArray.h"

namespace glint {

class KXHashTable {
 public:
  static const uint32_t kInitialBuckets = 8;

  KXHashTable();
  ~KXHashTable();
  KXHashTable(const KXHashTable&) = delete;
  KXHashTable& operator=(const KXHashTable&) = delete;

  // Sets or replaces the key's value; false when out of memory.
  bool SetAt(uint32_t key, uint32_t value);
  // False when the key is absent.
  bool Lookup(uint32_t key, uint32_t* value) const;
  // Empties the table; the buckets stay as many as they were.
  void RemoveAll();

  uint32_t GetCount() const { return m_count; }
  uint32_t GetBucketCount() const { return m_buckets.GetLength(); }

 private:
  struct Entry {
    uint32_t key;
    uint32_t value;
    Entry* next;
  };

  uint32_t BucketOf(uint32_t key, uint32_t bucketCount) const { return (key >> 4) % bucketCount; }
  Entry* Find(uint32_t key) const;
  void Grow();

  KXArray<Entry*> m_buckets;
  uint32_t m_count = 0;
};

}  // namespace glint

#endif
