// Interning of names per player: the string table, numeric names and caseless twins.
#include "script/StringUID.h"

#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "script/ScriptRuntime.h"

#include <array>
#include <cstring>

namespace {

// A fixed permutation of 0-255 that only spreads names over buckets: a shuffle driven by
// a small linear congruential generator, computed at compile time.
constexpr std::array<uint8_t, 256> MakePermutation() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);
  uint32_t seed = 0x2545F491u;
  for (int i = 255; i > 0; --i) {
    seed = seed * 1103515245u + 12345u;
    int j = int((seed >> 16) % uint32_t(i + 1));
    uint8_t swap = table[size_t(i)];
    table[size_t(i)] = table[size_t(j)];
    table[size_t(j)] = swap;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kPermutation = MakePermutation();

ChunkMalloc* ChunkMallocOf(ScriptRuntime* player) { return player ? player->chunkMalloc : nullptr; }

}  // namespace

uint32_t StringHashTable::Hash(const char* text) {
  if (!text || !text[0]) return 0;
  auto c0 = uint8_t(text[0]);
  uint8_t h1 = c0;
  uint8_t h2 = uint8_t(c0 + 1);
  for (const char* p = text + 1; *p; ++p) {
    auto c = uint8_t(*p);
    h2 = kPermutation[uint8_t(h2 ^ c)];
    h1 = kPermutation[uint8_t(h1 ^ c)];
  }
  return uint32_t(h1) * 256u + h2;
}

StringHashTable::~StringHashTable() {
  if (buckets_) AllocatorFree(buckets_);
}

bool StringHashTable::IncrTableSize() {
  size_t newCount = bucketCount_ == 0 ? kInitialSize : 2 * bucketCount_ + 1;
  size_t bytes = newCount * sizeof(StringUID*);
  if (newCount <= bucketCount_ || bytes / sizeof(StringUID*) != newCount) return false;
  auto* newBuckets = static_cast<StringUID**>(AllocatorAlloc(player_->MainAllocator(), bytes));
  if (!newBuckets) return false;
  GlintMemSet(newBuckets, 0, bytes);
  for (size_t i = 0; i < bucketCount_; ++i) {
    while (StringUID* entry = buckets_[i]) {
      buckets_[i] = entry->next_;
      size_t index = Hash(entry->text_) % newCount;
      entry->next_ = newBuckets[index];
      newBuckets[index] = entry;
    }
  }
  AllocatorFree(buckets_);
  buckets_ = newBuckets;
  bucketCount_ = newCount;
  return true;
}

StringUID* StringHashTable::AddRef(const char* text, bool* created) {
  if (created) *created = false;
  if (!text) return nullptr;
  if (entryCount_ >= bucketCount_ && !IncrTableSize()) return nullptr;
  StringUID** link = &buckets_[Hash(text) % bucketCount_];
  for (; *link; link = &(*link)->next_) {
    if (!StrEqual((*link)->text_, text)) continue;
    (*link)->AddRef();
    return *link;
  }
  auto* entry = static_cast<StringUID*>(player_->stringUIDPool.Alloc());
  if (!entry) return nullptr;
  if (!entry->Construct(text, player_)) {
    player_->stringUIDPool.Free(entry);
    return nullptr;
  }
  *link = entry;
  ++entryCount_;
  if (created) *created = true;
  return entry;
}

void StringHashTable::Release(StringUID* entry) {
  if (!entry || bucketCount_ == 0) return;
  for (StringUID** link = &buckets_[Hash(entry->text_) % bucketCount_]; *link; link = &(*link)->next_) {
    if (*link != entry) continue;
    *link = entry->next_;
    entry->Destruct();
    player_->stringUIDPool.Free(entry);
    --entryCount_;
    return;
  }
}

bool StringUID::Construct(const char* text, ScriptRuntime* player) {
  header_ = kRefUnit;
  valueOrTwin_ = 0;
  next_ = nullptr;
  player_ = player;
  text_ = CreateStr(ChunkMallocOf(player), text);
  return text_ != nullptr;
}

void StringUID::Destruct() {
  if (!IsNumeric() && valueOrTwin_ && valueOrTwin_ != reinterpret_cast<uintptr_t>(this)) {
    reinterpret_cast<StringUID*>(valueOrTwin_)->Release();
  }
  valueOrTwin_ = 0;
  if (ChunkMalloc* malloc = ChunkMallocOf(player_)) malloc->Free(text_);
  text_ = nullptr;
}

void StringUID::Delete() {
  ScriptRuntime* player = player_;
  if (IsNumeric() && player->numericNames) {
    // Only this entry's own registration goes: another could sit under the value after
    // a failed insertion.
    if (FindNumeric(player->numericNames, NumericValue()) == this) {
      player->numericNames->RemoveItem(uintptr_t(uint32_t(NumericValue())));
    }
  }
  player->stringTable->Release(this);
}

void StringUID::Release() {
  if (header_ < kRefUnit) return;
  header_ -= kRefUnit;
  if (header_ < kRefUnit) Delete();
}

bool StringUID::IsCanonicalInteger(const char* text, int32_t* value) {
  if (!text || !text[0]) return false;
  const char* p = text;
  bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  if (*p == '0') {
    // "0" alone; "-0" and leading zeros are ordinary names.
    if (negative || p[1]) return false;
    *value = 0;
    return true;
  }
  int64_t magnitude = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > int64_t(INT32_MAX) + 1) return false;
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) return false;
  *value = int32_t(signedValue);
  return true;
}

void StringUID::Classify() {
  int32_t value = 0;
  if (IsCanonicalInteger(text_, &value)) {
    header_ |= kNumeric;
    valueOrTwin_ = uintptr_t(intptr_t(value));
    if (player_->numericNames)
      player_->numericNames->InsertItem(uintptr_t(uint32_t(value)), reinterpret_cast<uintptr_t>(this));
  }
  const ScriptRuntimeHooks& hooks = player_->hooks;
  if (hooks.hasPathDelimiter && hooks.hasPathDelimiter(text_)) header_ |= kHasPathDelimiter;
  if (hooks.isSlashPath && hooks.isSlashPath(text_)) header_ |= kSlashPath;
}

StringUID* StringUID::AddRef(const char* text, ScriptRuntime* player) {
  if (!player || !text || !player->stringTable) return nullptr;
  bool created = false;
  StringUID* entry = player->stringTable->AddRef(text, &created);
  if (entry && created) entry->Classify();
  return entry;
}

StringUID* StringUID::AddRef(int32_t value, ScriptRuntime* player) {
  if (!player || !player->stringTable || !player->numericNames) return nullptr;
  if (StringUID* entry = FindNumeric(player->numericNames, value)) {
    entry->AddRef();
    return entry;
  }
  char buffer[16];
  StringUID* entry = AddRef(ConvertIntegerToString(value, 10, buffer, int(sizeof(buffer))), player);
  if (!entry) return nullptr;
  // The text was interned before its value was: register it now.
  if (entry->IsNumeric())
    player->numericNames->InsertItem(uintptr_t(uint32_t(value)), reinterpret_cast<uintptr_t>(entry));
  return entry;
}

bool StringUID::InitCaselessEquivalent() {
  const char* firstUpper = text_;
  while (*firstUpper && !(*firstUpper >= 'A' && *firstUpper <= 'Z')) ++firstUpper;
  if (!*firstUpper) {
    valueOrTwin_ = reinterpret_cast<uintptr_t>(this);
    return true;
  }
  // Nearly every name is short: its lowered copy is made on the stack, which spares an
  // allocation for each name with a capital (most of the library's).
  constexpr size_t kShortName = 64;
  char shortCopy[kShortName];
  const size_t length = std::strlen(text_);
  ChunkMalloc* malloc = ChunkMallocOf(player_);
  char* lowered = nullptr;
  if (length < kShortName) {
    std::memcpy(shortCopy, text_, length + 1);
    lowered = shortCopy;
  } else {
    lowered = CreateStr(malloc, text_);
    if (!lowered) return false;
  }
  for (char* p = lowered + (firstUpper - text_); *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
  }
  StringUID* twin = AddRef(lowered, player_);
  if (lowered != shortCopy) malloc->Free(lowered);
  if (!twin) return false;
  valueOrTwin_ = reinterpret_cast<uintptr_t>(twin);
  return true;
}

const void* StringUID::CaselessTwinOf(HashWord name) {
  auto* entry = reinterpret_cast<StringUID*>(name);
  return entry ? entry->CaselessEquivalent() : nullptr;
}

StringUID* StringUID::FindNumeric(IntegerHashTable* table, int32_t value) {
  HashWord entry = 0;
  if (!table || !table->LookupItem(HashWord(uint32_t(value)), &entry)) return nullptr;
  return reinterpret_cast<StringUID*>(entry);
}

StringUID* StringUID::CaselessEquivalent() {
  if (IsNumeric()) return this;
  if (!valueOrTwin_ && !InitCaselessEquivalent()) return nullptr;
  return reinterpret_cast<StringUID*>(valueOrTwin_);
}

bool StringUID::NamesEqual(StringUID* a, StringUID* b, bool caseSensitive) {
  if (a == b) return true;
  if (caseSensitive || !a || !b) return false;
  StringUID* twinA = a->CaselessEquivalent();
  return twinA && twinA == b->CaselessEquivalent();
}

bool ScriptVariableName::Set(const char* text, ScriptRuntime* player) {
  StringUID* entry = StringUID::AddRef(text, player);
  Clear();
  entry_ = entry;
  return entry != nullptr;
}

bool ScriptVariableName::Set(int32_t value, ScriptRuntime* player) {
  StringUID* entry = StringUID::AddRef(value, player);
  Clear();
  entry_ = entry;
  return entry != nullptr;
}

void ScriptVariableName::Set(StringUID* entry) {
  if (entry) entry->AddRef();
  Clear();
  entry_ = entry;
}

void ScriptVariableName::Clear() {
  StringUID* entry = entry_;
  entry_ = nullptr;
  if (entry) entry->Release();
}

namespace {

void AddNameReference(StringUID* name) { name->AddRef(); }
void ReleaseNameReference(StringUID* name) { name->Release(); }

constexpr StringRep16::NameReferences kBodyNameReferences = {&AddNameReference, &ReleaseNameReference};

}  // namespace

namespace {

constexpr int kShortAsciiName = 64;

// The text of a body of UTF-16 units when they are fewer than kShortAsciiName and all ASCII
// (no NUL), which is exactly what their UTF-8 conversion would give; false otherwise.
bool ShortAsciiText(StringRep16* body, char (&out)[kShortAsciiName]) {
  if (body->Holds8BitText() || body->IsMultiByte()) return false;
  const uint16_t* units = body->Units();
  const int count = body->UnitCount();
  if (!units || count <= 0 || count >= kShortAsciiName) return false;
  for (int i = 0; i < count; ++i) {
    const uint16_t unit = units[i];
    if (unit == 0 || unit >= 0x80) return false;
    out[i] = char(unit);
  }
  out[count] = 0;
  return true;
}

// Names are read without a copy of their own where that can be: a short ASCII name from
// its units on the stack (which also spares the body a UTF-8 copy kept only for this),
// else the body's text itself. A copy made only to be interned and freed was a fair share
// of every name looked up by a string, the built-in library's above all. Kept out of line:
// the stack buffer would otherwise cost every lookup that finds the name kept.
__attribute__((noinline)) StringUID* InternBodyText(StringRep16* body, ScriptRuntime* player) {
  char shortText[kShortAsciiName];
  if (ShortAsciiText(body, shortText)) return StringUID::AddRef(shortText, player);
  const char* lent = nullptr;
  if (body->Borrow8BitText(&lent)) return lent ? StringUID::AddRef(lent, player) : nullptr;
  char* text = body->Get8BitCopyOfStringData();
  StringUID* name = text ? StringUID::AddRef(text, player) : nullptr;
  if (text) body->GetAllocator()->Free(text);
  return name;
}

}  // namespace

StringUID* GetScriptVariableName(StringRep16* body, ScriptRuntime* player) {
  if (!body || !player || body->IsEmpty()) return nullptr;
  StringUID* cached = body->CachedName();
  if (cached && cached->Player() == player) return cached;
  StringUID* name = InternBodyText(body, player);
  if (!name) return nullptr;
  body->SetCachedName(name, &kBodyNameReferences);
  // The body holds its own reference now.
  name->Release();
  return body->CachedName();
}
