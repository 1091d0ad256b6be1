// The framework's key names and codes as key maps write them, and the built-in translation of the
// framework's editing and cursor keys into the engine's key codes.
#ifndef VIREO_HOST_KEYCODETOOLS_H
#define VIREO_HOST_KEYCODETOOLS_H

#include <stdint.h>

namespace glint {

class KeyCodeTools {
 public:
  struct KeyCodePair {
    uint32_t kxKey;  // framework code; 0 ends the list
    uint32_t qvKey;  // engine code
  };

  // Remote-control keys: the first name's code, each further name one more.
  static const uint32_t kFirstRemoteKey = 0x1000000;

  // True when the type ("kxkey", "tavelkey", "glintkey" or "char") and the key text name a key;
  // its framework code (a character's code point for "char") goes to code.
  static bool LookupKeyCodeString(const char* type, const char* text, uint32_t* code);
  // The engine code paired with a framework code; a code without a pair passes unchanged from
  // 32 up and becomes 0 (no key) below.
  static uint32_t TranslateKXKeyToQVKey(uint32_t kxKey);
  // The key names as key maps write them after their prefix ("RED" of "KXKEY_RED" and
  // "TAVELKEY_RED", "ENTER" of "Key.ENTER"); null past the last one.
  static const char* RemoteKeyName(uint32_t index);
  static const char* KeyboardKeyName(uint32_t index);
  // The framework-to-engine pairs, ended by a zero framework key.
  static const KeyCodePair* GetKXKeyToQVKeyCodeTable();

  // A "char" key text: one UTF-8 character, optionally in single quotes (a lone quote stands
  // for itself). False for anything else: nothing may follow the character or its closing quote.
  static bool ParseCharKey(const char* text, uint32_t* codePoint);
  // The UTF-8 character at *text (one to six bytes, no overlong form), moving *text past it;
  // false at the end of the text or for a malformed character, leaving *text where it was.
  static bool NextUtf8Character(const char** text, uint32_t* codePoint);
};

}  // namespace glint

#endif
