// The engine's chained hash table over untyped words, and the subclasses that change how
// keys are hashed and compared, who owns them and how the table grows.
#ifndef VIREO_FOUNDATION_HASHTABLE_H
#define VIREO_FOUNDATION_HASHTABLE_H

#include <cstddef>
#include <cstdint>

class Allocator;
class EngineMemory;

// A key or a value: an integer, a pointer, a C string or an interned name.
typedef uintptr_t HashWord;

// The bucket array comes from the main allocator of the globals, the buckets from their
// item pool 12 (a table made before the globals have pools takes an allocator of its own
// instead). A table whose bucket array could not be had has size 0 and refuses every
// operation. Subclasses that override DestroyItem or FreeBucket clear the table in their
// own destructor, since the base destructor no longer reaches their overrides.
class HashTable {
 public:
  struct Bucket {
    Bucket* next;
    HashWord key;
    HashWord value;
  };

  // Results of Expand.
  static constexpr int kExpandDone = 0;
  static constexpr int kExpandStopped = 1;   // no bucket array, or a key could not be hashed
  static constexpr int kExpandNoMemory = 4;  // the table stays as it was

  typedef void (*ForEachFunc)(HashWord value, HashWord user);
  typedef bool (*ForEachUntilFunc)(HashWord value, HashWord user);  // false stops the walk
  typedef bool (*RemovePredicate)(HashWord key, HashWord value, HashWord user);

  HashTable(EngineMemory* globals, uint32_t size);
  virtual ~HashTable();

  // False when the key cannot be hashed (the operation then fails).
  virtual bool HashKey(HashWord key, uint32_t size, uint32_t* index) const;
  virtual bool KeysEqual(HashWord a, HashWord b) const;
  // Called for every entry that is removed or replaced.
  virtual void DestroyItem(HashWord key, HashWord value);
  virtual uint32_t GetExpandSize() const;
  virtual Bucket* CreateBucket();
  virtual void FreeBucket(Bucket* bucket);
  virtual int Expand();

  // An equal key already present has its old pair destroyed and takes the new one in
  // place. False when the key cannot be hashed, no bucket can be had, or growing stopped.
  // A full table grows; after growth was refused for lack of memory it tries again only
  // once it holds twice as many entries.
  bool InsertItem(HashWord key, HashWord value);
  bool InsertItemUsingHash(HashWord key, HashWord value, uint32_t index);
  // The index is given whenever the key could be hashed, found or not. Out pointers may be null.
  bool LookupItemAndHash(HashWord key, HashWord* value, uint32_t* index) const;
  bool LookupItem(HashWord key, HashWord* value) const { return LookupItemAndHash(key, value, nullptr); }
  bool RemoveItem(HashWord key);
  void Clear();

  // Bucket by bucket, each chain from its head. The function may remove the entry it is
  // given but must not otherwise change the table.
  void ForEach(ForEachFunc function, HashWord user) const;
  void ForEachUntil(ForEachUntilFunc function, HashWord user) const;
  void RemoveIf(RemovePredicate predicate, HashWord user);

  // The base growth rule: 2n + 1 (wrapping is caught by Expand).
  static uint32_t GetTableSize(uint32_t n) { return 2u * n + 1u; }

  uint32_t count() const { return count_; }
  uint32_t size() const { return size_; }
  EngineMemory* globals() const { return globals_; }

 protected:
  // A table without globals: its bucket array comes from the allocator, and the subclass
  // takes its buckets from there too (CreateBucket and FreeBucket).
  HashTable(Allocator* allocator, uint32_t size);

  // Unlinks and releases one entry; link points at the pointer that holds it.
  void RemoveBucket(Bucket** link);

  Bucket** buckets_ = nullptr;
  uint32_t count_ = 0;
  uint32_t size_ = 0;
  uint32_t growthRetryCount_ = 0;  // after growth refused for lack of memory: the count to try again at
  EngineMemory* globals_;
  Allocator* allocator_;  // of the bucket array: the globals' main allocator unless given

 private:
  static Bucket** NewBucketArray(Allocator* allocator, uint32_t size);

  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
};

// Integer keys, spread by a multiplier.
class IntegerHashTable : public HashTable {
 public:
  IntegerHashTable(EngineMemory* globals, uint32_t size) : HashTable(globals, size) {}
  bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override;
};

// C-string keys, compared with or without case; the keys may belong to the table, in which
// case it frees them through the small-block allocator of the globals. Inserting the very
// key pointer a table already owns would free it on replacement, so owned keys are always
// fresh copies.
class VarHashTable : public HashTable {
 public:
  static constexpr uint32_t kCaseSensitive = 1;
  static constexpr uint32_t kOwnsKeys = 2;

  VarHashTable(EngineMemory* globals, uint32_t size, uint32_t flags = 0) : HashTable(globals, size), flags_(flags) {}
  ~VarHashTable() override { Clear(); }

  bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override;
  bool KeysEqual(HashWord a, HashWord b) const override;
  void DestroyItem(HashWord key, HashWord value) override;

  void ModifyFlags(uint32_t bits, bool set) { flags_ = set ? (flags_ | bits) : (flags_ & ~bits); }
  uint32_t flags() const { return flags_; }

 protected:
  uint32_t flags_;
};

// The player's property names: hashed from their first three characters, and never grown.
class CorePlayerPropertyHashTable : public VarHashTable {
 public:
  CorePlayerPropertyHashTable(EngineMemory* globals, uint32_t size, uint32_t flags = 0)
      : VarHashTable(globals, size, flags) {}
  bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override;
  int Expand() override { return kExpandDone; }
};

// Gives the caseless twin of an interned name (the entry of its lowercased text), or null
// when it cannot be had. The names code supplies it, so that this table needs nothing of
// the name type but the twin's address.
typedef const void* (*CaselessTwinFunc)(HashWord name);

// Interned names, compared by pointer or, when the table is not case-sensitive, by their
// caseless twins. Hashing by the twin puts the case variants of a name in one bucket
// whatever the case rule. Sizes are powers of two and the index is taken by masking.
class ScriptVariableNameHashTable : public HashTable {
 public:
  static constexpr uint32_t kDefaultSize = 13;

  ScriptVariableNameHashTable(EngineMemory* globals, CaselessTwinFunc twinOf, uint32_t size = kDefaultSize)
      : HashTable(globals, GetTableSize(size)), twinOf_(twinOf) {}

  bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override;
  bool KeysEqual(HashWord a, HashWord b) const override;
  uint32_t GetExpandSize() const override { return 2u * size_; }

  // 1 for 0, else the smallest power of two not below n (0 when there is none in 32 bits).
  static uint32_t GetTableSize(uint32_t n);

  void SetCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive ? 1u : 0u; }
  bool caseSensitive() const { return caseSensitive_ != 0; }

 protected:
  uint32_t caseSensitive_ = 1;
  CaselessTwinFunc twinOf_;
};

// The address ranges of the chunk mediator's base blocks, so that a pool item can be told
// from an allocator block. The mediator makes it before the globals have pools, so its
// buckets come from the main allocator. A range never crosses a 32 KB page (the mediator
// enters a range spanning two pages as two), and every range of a page shares its bucket.
// Sizes are powers of two and the index is taken by masking.
class BaseBlockHashTable : public HashTable {
 public:
  static constexpr unsigned kPageShift = 15;

  // Keys are range starts, values range ends.
  BaseBlockHashTable(Allocator* allocator, uint32_t size) : HashTable(allocator, size) {}
  ~BaseBlockHashTable() override { Clear(); }

  bool HashKey(HashWord key, uint32_t size, uint32_t* index) const override;
  uint32_t GetExpandSize() const override { return 2u * size_; }
  Bucket* CreateBucket() override;
  void FreeBucket(Bucket* bucket) override;

  // True when an entry of the address's page has start <= address < end.
  bool LookupItem2(uintptr_t address) const { return FindRange(address) != nullptr; }
  // The entry that holds the address, or null. Hashed directly rather than through
  // HashKey: this runs for every small block freed.
  const Bucket* FindRange(uintptr_t address) const {
    if (size_ == 0) return nullptr;
    for (const Bucket* entry = buckets_[PageIndex(address, size_)]; entry; entry = entry->next) {
      if (entry->key <= address && address < entry->value) return entry;
    }
    return nullptr;
  }

 private:
  static uint32_t PageIndex(uintptr_t address, uint32_t size) {
    return static_cast<uint32_t>(address >> kPageShift) & (size - 1u);
  }
};

#endif
