// A key as the host delivered it, owned by the event or record that carries it: its code,
// a copy of its name and the flags the navigation reads (HostKey, which text fields read).
#ifndef VIREO_CORE_GLINTKEY_H
#define VIREO_CORE_GLINTKEY_H

#include "core/text/HostKey.h"
#include "public/ZI_Fncs.h"

#include <cstdint>

class Allocator;

class GlintKey : public HostKey {
 public:
  GlintKey() = default;
  explicit GlintKey(Allocator* keyAllocator) : allocator(keyAllocator) {}
  // The copy owns a copy of the name (none when it cannot be made).
  GlintKey(const GlintKey& other);
  GlintKey& operator=(const GlintKey& other);
  virtual ~GlintKey();

  // Replaces the identity by a copy of keyId's; false when the name cannot be copied.
  bool Initialise(Allocator* allocator, const ZI_KeyId* keyId, uint16_t flags, int32_t scriptCode);
  // Same low flag bits and the same identity.
  bool Equals(const GlintKey& other) const;
  // Named keys compare by text kind, length and characters; otherwise by code.
  static bool IdEqual(const ZI_KeyId* a, const ZI_KeyId* b);
  // A copy of a key id with its name; null for null or when memory fails.
  static ZI_KeyId* CopyKeyId(Allocator* allocator, const ZI_KeyId* keyId);
  static void FreeKeyId(ZI_KeyId** keyId);

  // The key code scripts read (Key.getCode), computed once.
  int32_t KeyCode();
  // The script code of a character key: the US keyboard key that types it; 0 for others.
  static int32_t CharacterKeyCode(int32_t character);

  Allocator* allocator = nullptr;
  int32_t scriptCode = -1;

 private:
  void FreeName();
};

class PlatformGlintKey : public GlintKey {
 public:
  // Named keys are accepted only as "soft1" to "soft12", code keys only with a legal code.
  bool Initialise(Allocator* allocator, const ZI_KeyId* keyId, int32_t value);
  static bool IsLegalKeyCode(uint32_t code);
  // Whether a name is exactly "soft1" to "soft12".
  static bool IsSoftKeyName(const ZI_Text* name);

  int32_t value = 0;
};

#endif
