// The chained, word-keyed hash tables of the script runtime: slot tables and watch tables
// keyed by interned names (power-of-two sizes), and the numeric-name table keyed by integer.
// Buckets are items of the globals' 12-byte pool; bucket arrays come from the main allocator.
#ifndef VIREO_SCRIPT_SCRIPTHASHTABLE_H
#define VIREO_SCRIPT_SCRIPTHASHTABLE_H

#include <cstddef>
#include <cstdint>

class CoreGlobals;
class StringUID;

// The shared mechanics: chains pushed at the head, growth when the count reaches the size.
class ScriptHashTableBase {
 public:
  struct Bucket {
    Bucket* next;
    uintptr_t key;
    uintptr_t value;
  };

  // Results of Expand.
  static constexpr int kExpandDone = 0;
  static constexpr int kExpandStopped = 1;
  static constexpr int kExpandNoMemory = 4;

  // Subclass destructors call Clear, so that DestroyItem reaches their override.
  virtual ~ScriptHashTableBase();

  bool InsertItem(uintptr_t key, uintptr_t value);
  bool InsertItemUsingHash(uintptr_t key, uintptr_t value, size_t index);
  // The bucket index is given whenever the key could be hashed, found or not (else -1).
  bool LookupItemAndHash(uintptr_t key, uintptr_t* value, long* index);
  bool LookupItem(uintptr_t key, uintptr_t* value) { return LookupItemAndHash(key, value, nullptr); }
  bool RemoveItem(uintptr_t key);
  void Clear();
  // Calls function (value, user) for every entry, bucket by bucket.
  void ForEach(void (*function)(uintptr_t value, void* user), void* user);

  size_t Count() const { return count_; }
  size_t Size() const { return size_; }

 protected:
  ScriptHashTableBase(CoreGlobals* globals, size_t size);

  virtual bool HashKey(uintptr_t key, size_t size, size_t* index) const = 0;
  virtual bool KeysEqual(uintptr_t a, uintptr_t b) const { return a == b; }
  virtual void DestroyItem(uintptr_t key, uintptr_t value) {
    (void)key;
    (void)value;
  }
  virtual size_t GetExpandSize() const { return 2 * size_ + 1; }
  int Expand();

 private:
  Bucket** buckets_ = nullptr;
  size_t count_ = 0;
  size_t size_ = 0;
  CoreGlobals* globals_;

  ScriptHashTableBase(const ScriptHashTableBase&) = delete;
  ScriptHashTableBase& operator=(const ScriptHashTableBase&) = delete;
};

// Keys are interned names. Names hash by their caseless twin so that a table can switch
// between exact and caseless comparison without rehashing.
class ScriptVariableNameHashTable : public ScriptHashTableBase {
 public:
  static constexpr size_t kDefaultSize = 13;

  explicit ScriptVariableNameHashTable(CoreGlobals* globals, size_t size = kDefaultSize);
  ~ScriptVariableNameHashTable() override;

  // 1 for 0, else the smallest power of two not below n.
  static size_t GetTableSize(size_t n);

  void SetCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }
  bool CaseSensitive() const { return caseSensitive_; }

 protected:
  bool HashKey(uintptr_t key, size_t size, size_t* index) const override;
  bool KeysEqual(uintptr_t a, uintptr_t b) const override;
  size_t GetExpandSize() const override { return 2 * Size(); }

 private:
  bool caseSensitive_ = true;
};

// The numeric-name table: an integer to the interned name of its decimal text.
class ScriptIntegerNameTable : public ScriptHashTableBase {
 public:
  ScriptIntegerNameTable(CoreGlobals* globals, size_t size) : ScriptHashTableBase(globals, size) {}
  ~ScriptIntegerNameTable() override { Clear(); }

  StringUID* Find(int32_t value);

 protected:
  bool HashKey(uintptr_t key, size_t size, size_t* index) const override;
};

#endif
