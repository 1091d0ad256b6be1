// Interned names: each distinct text exists once per player as a StringUID, so names compare
// by pointer; numeric names are also found by value, and caseless twins make caseless
// comparison a pointer comparison too.
#ifndef VIREO_SCRIPT_STRINGUID_H
#define VIREO_SCRIPT_STRINGUID_H

#include "foundation/HashTable.h"

#include <cstddef>
#include <cstdint>

class ScriptRuntime;
class StringHashTable;

class StringUID {
 public:
  // Flag bits of the header word, below the reference count.
  static constexpr uintptr_t kSlashPath = 1;
  static constexpr uintptr_t kHasPathDelimiter = 2;
  static constexpr uintptr_t kNumeric = 4;
  static constexpr uintptr_t kFlagMask = 7;
  static constexpr uintptr_t kRefUnit = 8;

  // Interns the text, or the decimal text of the integer, with one reference for the
  // caller; null without player, text or tables, or when memory runs out.
  static StringUID* AddRef(const char* text, ScriptRuntime* player);
  static StringUID* AddRef(int32_t value, ScriptRuntime* player);

  void AddRef() { header_ += kRefUnit; }
  // Drops one reference; the last one deletes the entry.
  void Release();

  // The entry of the lowercased text (itself when the text has no uppercase letter and for
  // numeric names); null when it cannot be made.
  StringUID* CaselessEquivalent();

  // The twin of a name held as a hash-table key, for tables keyed by interned names.
  static const void* CaselessTwinOf(HashWord name);
  // The interned name of an integer in the player's numeric-name table, or null.
  static StringUID* FindNumeric(IntegerHashTable* table, int32_t value);

  // Equal when the same entry; caselessly also when both twins are the same entry.
  static bool NamesEqual(StringUID* a, StringUID* b, bool caseSensitive);
  // "0", or an optional "-" and a digit string without leading zero that fits 32 bits.
  static bool IsCanonicalInteger(const char* text, int32_t* value);

  const char* Text() const { return text_; }
  size_t RefCount() const { return header_ / kRefUnit; }
  uintptr_t Flags() const { return header_ & kFlagMask; }
  bool IsNumeric() const { return (header_ & kNumeric) != 0; }
  int32_t NumericValue() const { return int32_t(intptr_t(valueOrTwin_)); }
  ScriptRuntime* Player() const { return player_; }

 private:
  friend class StringHashTable;

  bool Construct(const char* text, ScriptRuntime* player);
  void Destruct();
  void Delete();
  bool InitCaselessEquivalent();
  void Classify();

  uintptr_t header_;
  char* text_;
  uintptr_t valueOrTwin_;  // a numeric name's value, else its caseless twin (0 until asked)
  StringUID* next_;        // in the same hash bucket
  ScriptRuntime* player_;
};

// The player's table of interned names, grown ahead of insertion so that it never holds
// more entries than buckets.
class StringHashTable {
 public:
  static constexpr size_t kInitialSize = 413;

  explicit StringHashTable(ScriptRuntime* player) : player_(player) {}
  // Frees the bucket array; entries still interned are their holders' to release first.
  ~StringHashTable();

  // The entry with exactly this text with one more reference, or a new one (count 1).
  // created tells which; null for a null text or when memory runs out.
  StringUID* AddRef(const char* text, bool* created = nullptr);
  void Release(StringUID* entry);
  bool IncrTableSize();

  static uint32_t Hash(const char* text);

  size_t BucketCount() const { return bucketCount_; }
  size_t EntryCount() const { return entryCount_; }

 private:
  StringUID** buckets_ = nullptr;
  size_t bucketCount_ = 0;
  size_t entryCount_ = 0;
  ScriptRuntime* player_;

  StringHashTable(const StringHashTable&) = delete;
  StringHashTable& operator=(const StringHashTable&) = delete;
};

class StringRep16;

// The interned name of a string body's text, made once and kept with the body, which holds a
// reference of its own (the caller borrows the name): from the UTF-8 copy of a UTF-16 body,
// from the code-page text of an 8-bit body, or from the UTF-16 text converted back to the
// code page. Null for the empty body or when interning fails. A name another player
// interned is not the answer for this one: the body then gets this player's name.
StringUID* GetScriptVariableName(StringRep16* body, ScriptRuntime* player);

// A counted reference to an interned name.
class ScriptVariableName {
 public:
  ScriptVariableName() = default;
  ~ScriptVariableName() { Clear(); }

  // Each releases the old reference first; false (and no name) when interning fails.
  bool Set(const char* text, ScriptRuntime* player);
  bool Set(int32_t value, ScriptRuntime* player);
  // Takes one more reference on an existing entry.
  void Set(StringUID* entry);
  void Clear();

  StringUID* Get() const { return entry_; }
  const char* Text() const { return entry_ ? entry_->Text() : nullptr; }
  bool IsNull() const { return entry_ == nullptr; }

 private:
  StringUID* entry_ = nullptr;

  ScriptVariableName(const ScriptVariableName&) = delete;
  ScriptVariableName& operator=(const ScriptVariableName&) = delete;
};

#endif
