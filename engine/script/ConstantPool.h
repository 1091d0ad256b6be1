// The strings a ConstantPool action declares, which later pushes name by index. Each entry
// stays the offset of its text until first use, so that a pool of many names costs nothing
// for the names a run never pushes.
#ifndef VIREO_SCRIPT_CONSTANTPOOL_H
#define VIREO_SCRIPT_CONSTANTPOOL_H

#include "foundation/HashTable.h"

#include <cstdint>

class ChunkMalloc;
class ScriptAtom;
class ScriptRuntime;

class ConstantPool {
 public:
  // A new pool (reference count 1) read from the action's payload: a u16 count, then one
  // NUL-terminated string per entry. Reading stops at the end of the payload; strings past
  // it stay undefined. Null for a count of 0 or when memory runs out. With eagerStrings
  // every entry becomes its string at once (the bytes do not outlive the run).
  static ConstantPool* Create(ScriptRuntime* runtime, const uint8_t* data, int32_t length, int version,
                              bool eagerStrings);

  void AddRef() { ++refCount_; }
  // At 0 the entries are released and the pool freed.
  void ReleaseRef();
  int32_t RefCount() const { return refCount_; }
  int32_t Count() const { return count_; }

  // Copies entry index into out, making its string on first use. False outside the pool.
  bool GetAtomAt(int32_t index, ScriptAtom* out, int version);
  // Turns every entry into its string, so that the pool no longer points into the data.
  void CreateStrings();

 private:
  ConstantPool() = default;
  bool Init(const uint8_t* data, int32_t length, bool eagerStrings);
  void MakeString(int32_t index);

  int32_t refCount_ = 1;
  int32_t count_ = 0;
  int version_ = 0;
  const uint8_t* data_ = nullptr;
  ScriptAtom* entries_ = nullptr;
  // Offset of each entry's text in data_, -1 once the entry is its string (or undefined).
  int32_t* offsets_ = nullptr;
  ChunkMalloc* malloc_ = nullptr;
  ScriptRuntime* runtime_ = nullptr;
};

// The pools a movie made for the ConstantPool actions in its own buffer, by the action's
// address, so that a frame run again reuses its pool and the strings already made. Each
// entry holds a reference; a pool still used elsewhere when the cache lets go of it makes
// all its strings first, since the buffer it reads goes with the cache.
class ConstantPoolCache : public IntegerHashTable {
 public:
  static constexpr uint32_t kInitialSize = 7;
  explicit ConstantPoolCache(EngineMemory* globals) : IntegerHashTable(globals, kInitialSize) {}
  ~ConstantPoolCache() override { Clear(); }
  ConstantPool* Find(const uint8_t* action) const;
  // Adds a reference for the cache; false when the entry could not be made.
  bool Add(const uint8_t* action, ConstantPool* pool);
  void DestroyItem(HashWord key, HashWord value) override;
};

#endif
