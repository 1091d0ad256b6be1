// Keys: copies of the host's key ids, their comparison and the platform's acceptance rules.
#include "core/navigation/GlintKey.h"

#include "foundation/Allocator.h"

#include <cstring>

namespace {

// UTF-16 lengths count 16-bit units, so a length of 5 means 10 bytes. Every other encoding is
// taken as one byte per unit.
size_t NameBytes(const ZI_Text* name) {
  if (name->encoding == ZI_UTF16EncodingForm) return size_t(name->length) * 2;
  return name->length;
}

// The name with its characters in one block after the record, terminated.
ZI_Text* CopyName(Allocator* allocator, const ZI_Text* name) {
  // A null text pointer is accepted only with length 0, which copies as an empty terminated name.
  // With a length there is nothing to read, so the copy fails.
  if (!name->text && name->length) return nullptr;
  size_t bytes = NameBytes(name);
  // Record and characters share one block, so a single AllocatorFree of the record releases both.
  // The two extra bytes terminate text of either unit width: "soft1" in UTF-16 needs 10 + 2 bytes
  // after the record.
  auto* copy = static_cast<ZI_Text*>(AllocatorAlloc(allocator, sizeof(ZI_Text) + bytes + 2));
  if (!copy) return nullptr;
  char* text = reinterpret_cast<char*>(copy + 1);
  if (bytes) std::memcpy(text, name->text, bytes);
  text[bytes] = 0;
  text[bytes + 1] = 0;
  copy->text = text;
  copy->encoding = name->encoding;
  copy->length = name->length;
  return copy;
}

}  // namespace

GlintKey::~GlintKey() { FreeName(); }

// Assignment frees id.name before it fills the key, so the base must be constructed first and
// leave that pointer fit to be freed.
GlintKey::GlintKey(const GlintKey& other) : HostKey() { *this = other; }

GlintKey& GlintKey::operator=(const GlintKey& other) {
  // Without this return, FreeName would release the very name that is about to be copied.
  if (this == &other) return *this;
  FreeName();
  flags = other.flags;
  scriptCode = other.scriptCode;
  allocator = other.allocator;
  id.code = other.id.code;
  // With no allocator, or when the copy fails, the name stays null and IdEqual then falls back to
  // comparing codes.
  if (other.id.name && allocator) id.name = CopyName(allocator, other.id.name);
  return *this;
}

// Letters fold to upper case, so 'a' (97) and 'A' both give 65, and digits stand for themselves.
// Shifted and plain punctuation share a key: ':' and ';' both give 186.
int32_t GlintKey::CharacterKeyCode(int32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  // The punctuation from '!' to '~' by the key that types it.
  static const struct {
    char character;
    uint8_t code;
  } kPunctuation[] = {{'!', 49},  {'"', 222}, {'#', 51},  {'$', 52},  {'%', 53},  {'&', 55},  {'\'', 222}, {'(', 57},
                      {')', 48},  {'*', 56},  {'+', 187}, {',', 188}, {'-', 189}, {'.', 190}, {'/', 191},  {':', 186},
                      {';', 186}, {'<', 188}, {'=', 187}, {'>', 190}, {'?', 191}, {'@', 50},  {'[', 219},  {'\\', 220},
                      {']', 221}, {'^', 54},  {'_', 189}, {'`', 192}, {'{', 219}, {'|', 220}, {'}', 221},  {'~', 192}};
  for (const auto& entry : kPunctuation) {
    if (entry.character == c) return entry.code;
  }
  return 0;
}

namespace {

// Script codes of the host's code keys that are not characters.
int32_t CodeKeyScriptCode(int32_t code) {
  // Codes outside the table come back unchanged: 1 becomes 37, but 8 stays 8. Several host codes
  // may share a script code, as 18 and 300 both give 9.
  static const int32_t kPairs[][2] = {{1, 37},   {2, 39},   {3, 36},   {4, 35},   {5, 45},   {6, 46},   {7, 12},
                                      {14, 38},  {15, 40},  {16, 33},  {17, 34},  {18, 9},   {19, 27},  {22, 19},
                                      {23, 20},  {24, 144}, {25, 145}, {101, 16}, {102, 17}, {104, 18}, {300, 9},
                                      {301, 18}, {302, 20}, {303, 16}, {304, 17}};
  for (const auto& pair : kPairs) {
    if (pair[0] == code) return pair[1];
  }
  return code;
}

bool IsCharacterCode(int32_t code) { return code >= 33 && code <= 126; }

}  // namespace

// The result is cached in scriptCode, with -1 meaning not computed yet. It depends on flags, so
// kCodeKey and kCodeOffsetMode must be set before the first call.
int32_t GlintKey::KeyCode() {
  if (scriptCode != -1) return scriptCode;
  const int32_t code = int32_t(id.code);
  if (flags & kCodeKey) {
    scriptCode = IsCharacterCode(code) ? CharacterKeyCode(code) : CodeKeyScriptCode(code);
  } else if (flags & kCodeOffsetMode) {
    // Code 1 gives 65 and code 48 gives 96; the offset changes between 47 and 48.
    scriptCode = code > 47 ? code + 48 : code + 64;
  } else {
    scriptCode = IsCharacterCode(code) ? CharacterKeyCode(code) : code;
  }
  return scriptCode;
}

void GlintKey::FreeName() {
  AllocatorFree(id.name);
  id.name = nullptr;
}

// The old name goes first, so keyId must not point at this key's own id. On false the flags,
// script code and code are already the new ones and only the name is missing.
bool GlintKey::Initialise(Allocator* keyAllocator, const ZI_KeyId* keyId, uint16_t keyFlags, int32_t code) {
  FreeName();
  flags = uint16_t(keyFlags | kInitialised);
  scriptCode = code;
  allocator = keyAllocator;
  // Without an id or an allocator this still succeeds: the key is left nameless and id.code keeps
  // its earlier value.
  if (!keyId || !keyAllocator) return true;
  id.code = keyId->code;
  if (!keyId->name) return true;
  id.name = CopyName(keyAllocator, keyId->name);
  return id.name != nullptr;
}

bool GlintKey::Equals(const GlintKey& other) const {
  return (flags & 0xF) == (other.flags & 0xF) && IdEqual(&id, &other.id);
}

// Two null ids are equal. If only one side has a name, the codes decide. The same characters in
// different encodings do not match, and an encoding other than the two handled here never matches,
// even against itself.
bool GlintKey::IdEqual(const ZI_KeyId* a, const ZI_KeyId* b) {
  if (!a || !b) return a == b;
  if (!a->name || !b->name) return a->code == b->code;
  const ZI_Text* x = a->name;
  const ZI_Text* y = b->name;
  if (x->encoding != y->encoding || x->length != y->length) return false;
  if (x->encoding != ZI_CStringEncodingForm && x->encoding != ZI_UTF16EncodingForm) return false;
  size_t bytes = NameBytes(x);
  return bytes == 0 || (x->text && y->text && std::memcmp(x->text, y->text, bytes) == 0);
}

// The caller owns the result and releases it with FreeKeyId, because the name is a second block
// beside the id.
ZI_KeyId* GlintKey::CopyKeyId(Allocator* keyAllocator, const ZI_KeyId* keyId) {
  if (!keyId) return nullptr;
  auto* copy = static_cast<ZI_KeyId*>(AllocatorAlloc(keyAllocator, sizeof(ZI_KeyId)));
  if (!copy) return nullptr;
  copy->code = keyId->code;
  copy->name = nullptr;
  if (keyId->name) {
    copy->name = CopyName(keyAllocator, keyId->name);
    if (!copy->name) {
      AllocatorFree(copy);
      return nullptr;
    }
  }
  return copy;
}

void GlintKey::FreeKeyId(ZI_KeyId** keyId) {
  if (!keyId || !*keyId) return;
  // The name goes before the record that holds its pointer. The caller's pointer is then nulled,
  // so a second call does nothing.
  AllocatorFree((*keyId)->name);
  AllocatorFree(*keyId);
  *keyId = nullptr;
}

// Codes from 128 to 255 are the Latin-1 characters U+0080 to U+00FF: a host that types text
// sends each character as its code point, and refusing these as illegal (error 5) lost every
// accented letter typed while U+0100 and up got through. (127, delete, stays illegal.)
bool PlatformGlintKey::IsLegalKeyCode(uint32_t code) {
  if (code >= 128) return true;
  if (code >= 1 && code <= 6) return true;
  if (code == 8 || code == 26) return true;
  if (code >= 13 && code <= 19) return true;
  // Together these tests refuse 0, 7, 9 to 12, 20 to 25, 27 to 30 and 127.
  return code >= 31 && code <= 126;
}

bool PlatformGlintKey::IsSoftKeyName(const ZI_Text* name) {
  if (!name || !name->text) return false;
  static const char* const kNames[] = {"soft1", "soft2", "soft3", "soft4",  "soft5",  "soft6",
                                       "soft7", "soft8", "soft9", "soft10", "soft11", "soft12"};
  for (const char* candidate : kNames) {
    size_t length = std::strlen(candidate);
    // Comparing whole lengths first keeps "soft1" from matching the start of "soft10". The length
    // counts units, so the test holds for both encodings.
    if (name->length != length) continue;
    if (name->encoding == ZI_CStringEncodingForm) {
      if (std::memcmp(name->text, candidate, length) == 0) return true;
      continue;
    }
    if (name->encoding != ZI_UTF16EncodingForm) return false;
    const uint16_t* units = static_cast<const uint16_t*>(name->text);
    size_t i = 0;
    while (i < length && units[i] == uint16_t(uint8_t(candidate[i]))) ++i;
    if (i == length) return true;
  }
  return false;
}

bool PlatformGlintKey::Initialise(Allocator* keyAllocator, const ZI_KeyId* keyId, int32_t keyValue) {
  // All checks run before the base Initialise, so a refused key leaves the previous identity
  // untouched.
  if (!keyId) return false;
  bool named = keyId->name != nullptr;
  if (named && !IsSoftKeyName(keyId->name)) return false;
  if (!named && !IsLegalKeyCode(keyId->code)) return false;
  // The -1 makes KeyCode work out the script code later, after kCodeKey has been set below for
  // keys without a name.
  if (!GlintKey::Initialise(keyAllocator, keyId, 0, -1)) return false;
  if (!named) flags |= kCodeKey;
  value = keyValue;
  return true;
}
