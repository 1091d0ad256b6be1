// Script objects kept alive by hard references while streaming connections live. Every
// NetConnection object enters the pool when it is constructed; the pool's references are let
// go and taken again around each collection and once per tick, so that an object nothing else
// holds dies, unless its connection still lives.
#ifndef VIREO_NET_KOPEKOBJECTPOOL_H
#define VIREO_NET_KOPEKOBJECTPOOL_H

#include <cstddef>

class Allocator;
class ScriptObject;
class ScriptObjectHandle;

class KopekObjectPool {
 public:
  explicit KopekObjectPool(Allocator* allocator) : allocator_(allocator) {}
  ~KopekObjectPool() { Clear(); }

  // Takes a hard reference on the object (once, however often it is added). False without
  // memory.
  bool Add(ScriptObject* object);
  // Takes the hard reference again on every entry that let go of it.
  void LockScriptObjects();
  // Lets go of every entry's hard reference, except for objects whose connection still lives;
  // entries whose object died are freed.
  void UnlockScriptObjects();
  void UnlockAndLockScriptObjects();
  // During a collection: frees the entries whose object is still white (it is being swept).
  void Sweep();
  // Lets go of every object and frees every entry.
  void Clear();

  bool Contains(const ScriptObject* object) const;
  size_t Count() const;

 private:
  struct Entry {
    ScriptObjectHandle* handle;
    Entry* next;
    bool locked;
  };
  // Frees an entry (its reference on the object must already be gone).
  void FreeEntry(Entry** link);

  Allocator* allocator_;
  Entry* head_ = nullptr;

  KopekObjectPool(const KopekObjectPool&) = delete;
  KopekObjectPool& operator=(const KopekObjectPool&) = delete;
};

#endif
