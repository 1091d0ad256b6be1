// Key names of the key map file and the framework-to-engine key pairs; the "char" key decoder
// takes strict UTF-8 of up to six bytes and refuses overlong forms.
#include "KeyCodeTools.h"

#include <string.h>

namespace glint {

namespace {

// In code order from KeyCodeTools::kFirstRemoteKey.
const char* const kRemoteKeyNames[] = {
    "POWER", "VOLUME_UP", "VOLUME_DOWN",  "VOLUME_MUTE",  "CHANNEL_UP", "CHANNEL_DOWN", "RECORD",
    "PLAY",  "PAUSE",     "STOP",         "FAST_FORWARD", "REWIND",     "SKIP_FORWARD", "SKIP_BACKWARD",
    "NEXT",  "PREVIOUS",  "LIVE",         "LAST",         "MENU",       "INFO",         "GUIDE",
    "EXIT",  "BACK",      "AUDIO",        "SUBTITLE",     "DVR",        "VOD",          "INPUT",
    "SETUP", "HELP",      "MASTER_SHELL", "RED",          "GREEN",      "YELLOW",       "BLUE",
};

struct NamedKey {
  const char* name;
  uint32_t kxKey;
};

// Each code here also has a pair in kKXKeyToQVKey. A key added only here would reach the engine
// untranslated, since these codes are all above 32.
const NamedKey kKeyboardKeys[] = {
    {"ALT", 0x400012},       {"BACKSPACE", 0x400008}, {"CAPSLOCK", 0x400014}, {"CONTROL", 0x400011},
    {"DELETEKEY", 0x40002E}, {"DOWN", 0x400028},      {"END", 0x400023},      {"ENTER", 0x40000D},
    {"ESCAPE", 0x40001B},    {"HOME", 0x400024},      {"INSERT", 0x40002D},   {"LEFT", 0x400025},
    {"PGDN", 0x400022},      {"PGUP", 0x400021},      {"RIGHT", 0x400027},    {"SHIFT", 0x400010},
    {"SPACE", 0x400020},     {"TAB", 0x400009},       {"UP", 0x400026},
};

const KeyCodeTools::KeyCodePair kKXKeyToQVKey[] = {
    {0x400012, 301}, {0x400008, 8},   {0x400014, 302}, {0x400011, 304}, {0x40002E, 6},  {0x400028, 15}, {0x400023, 4},
    {0x40000D, 13},  {0x40001B, 19},  {0x400024, 3},   {0x40002D, 5},   {0x400025, 1},  {0x400022, 17}, {0x400021, 16},
    {0x400027, 2},   {0x400010, 303}, {0x400020, 32},  {0x400009, 300}, {0x400026, 14}, {0, 0},
};

const uint32_t kFirstCharacterKey = 32;

// The text after prefix, or null when it does not start with it.
const char* AfterPrefix(const char* text, const char* prefix) {
  size_t length = strlen(prefix);
  return strncmp(text, prefix, length) == 0 ? text + length : nullptr;
}

// The code is the name's position added to the first remote code: "RED" is entry 31 and gives
// 0x100001F. A name inserted in the middle would therefore shift the codes of all names after it.
bool LookupRemoteKey(const char* name, uint32_t* code) {
  if (name == nullptr) return false;
  for (size_t i = 0; i < sizeof kRemoteKeyNames / sizeof kRemoteKeyNames[0]; ++i) {
    if (strcmp(name, kRemoteKeyNames[i]) == 0) {
      *code = KeyCodeTools::kFirstRemoteKey + uint32_t(i);
      return true;
    }
  }
  return false;
}

bool LookupKeyboardKey(const char* name, uint32_t* code) {
  if (name == nullptr) return false;
  for (const NamedKey& key : kKeyboardKeys) {
    if (strcmp(name, key.name) == 0) {
      *code = key.kxKey;
      return true;
    }
  }
  return false;
}

}  // namespace

// The leading ones of the first byte give the length, and each continuation byte adds six bits. E2
// 82 AC has three leading ones, starts from 2, goes to 0x82 and ends at 0x20AC, above the 0x7FF
// limit for three bytes. Both outputs are written only after the last check.
bool KeyCodeTools::NextUtf8Character(const char** text, uint32_t* codePoint) {
  // By length, the largest value a shorter form holds: a value at or under it is overlong.
  static const uint32_t kShorterFormLimit[] = {0, 0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*text);
  unsigned char first = *p;
  if (first == 0) return false;
  int length = 0;
  while (length < 8 && (first & (0x80 >> length)) != 0) ++length;
  if (length == 0) {
    *codePoint = first;
    *text += 1;
    return true;
  }
  // A single leading one is a continuation byte without its first byte; seven or eight (0xFE,
  // 0xFF) start no accepted form.
  if (length == 1 || length > 6) return false;
  uint32_t value = first & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    // A NUL fails this test too, so a character cut short by the end of the text stops here and
    // nothing past the NUL is read.
    if ((p[i] & 0xC0) != 0x80) return false;
    value = (value << 6) | (p[i] & 0x3Fu);
  }
  // C0 80, for example, decodes to 0, which one byte could hold, and is refused.
  if (value <= kShorterFormLimit[length]) return false;
  *codePoint = value;
  *text += length;
  return true;
}

bool KeyCodeTools::ParseCharKey(const char* text, uint32_t* codePoint) {
  if (text == nullptr) return false;
  // A quote opens a pair only when something follows it. 'A' in quotes gives 65, three quotes give
  // the quote's own code 39, and two quotes fail because the second is read as the character and
  // no closing one is left.
  bool quoted = text[0] == '\'' && text[1] != '\0';
  if (quoted) ++text;
  uint32_t value = 0;
  if (!NextUtf8Character(&text, &value)) return false;
  if (quoted && *text++ != '\'') return false;
  if (*text != '\0') return false;
  *codePoint = value;
  return true;
}

bool KeyCodeTools::LookupKeyCodeString(const char* type, const char* text, uint32_t* code) {
  if (type == nullptr || text == nullptr || code == nullptr) return false;
  // Both remote types use one name table, so KXKEY_RED and TAVELKEY_RED give the same code. When
  // the prefix does not match, AfterPrefix passes on null, which the lookups turn into false.
  if (strcmp(type, "kxkey") == 0) return LookupRemoteKey(AfterPrefix(text, "KXKEY_"), code);
  if (strcmp(type, "tavelkey") == 0) return LookupRemoteKey(AfterPrefix(text, "TAVELKEY_"), code);
  if (strcmp(type, "glintkey") == 0) return LookupKeyboardKey(AfterPrefix(text, "Key."), code);
  if (strcmp(type, "char") == 0) return ParseCharKey(text, code);
  return false;
}

uint32_t KeyCodeTools::TranslateKXKeyToQVKey(uint32_t kxKey) {
  // The closing zero pair stops the walk, so a key of 0 matches nothing and comes out as 0 below.
  for (const KeyCodePair* pair = kKXKeyToQVKey; pair->kxKey != 0; ++pair) {
    if (pair->kxKey == kxKey) return pair->qvKey;
  }
  // ENTER (0x40000D) has already left the loop as 13; a character such as 65 passes as it is, and
  // 10 becomes 0.
  return kxKey >= kFirstCharacterKey ? kxKey : 0;
}

const char* KeyCodeTools::RemoteKeyName(uint32_t index) {
  return index < sizeof kRemoteKeyNames / sizeof kRemoteKeyNames[0] ? kRemoteKeyNames[index] : nullptr;
}

const char* KeyCodeTools::KeyboardKeyName(uint32_t index) {
  return index < sizeof kKeyboardKeys / sizeof kKeyboardKeys[0] ? kKeyboardKeys[index].name : nullptr;
}

const KeyCodeTools::KeyCodePair* KeyCodeTools::GetKXKeyToQVKeyCodeTable() { return kKXKeyToQVKey; }

}  // namespace glint
