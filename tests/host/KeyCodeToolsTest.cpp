// Key map texts name keys exactly: both name tables with their prefixes, the framework-to-engine
// pairs, and the "char" decoder's strict one-character UTF-8, quoted or bare.
#include <gtest/gtest.h>

#include <string>

#include "KeyCodeTools.h"

using glint::KeyCodeTools;

namespace {

// A name counts only if its type, prefix, case and full length all agree. The two remote tables
// each accept their own prefix alone, so KXKEY_RED fails under "tavelkey" and TAVELKEY_RED under
// "kxkey", and a trailing blank or a bare prefix fails too. A null type or text must give false.
TEST(KeyCodeToolsTest, NamesAndPrefixesMatchExactly) {
  const struct {
    const char* type;
    const char* text;
    bool found;
    // Compared only in rows with found set; the 0 elsewhere is filler.
    uint32_t code;
  } cases[] = {
      {"kxkey", "KXKEY_POWER", true, 0x1000000},
      {"kxkey", "KXKEY_BLUE", true, 0x1000022},
      {"kxkey", "KXKEY_RED", true, 0x100001F},
      {"tavelkey", "TAVELKEY_MASTER_SHELL", true, 0x100001E},
      {"tavelkey", "TAVELKEY_SKIP_BACKWARD", true, 0x100000D},
      {"glintkey", "Key.ENTER", true, 0x40000D},
      {"glintkey", "Key.DELETEKEY", true, 0x40002E},
      {"glintkey", "Key.UP", true, 0x400026},
      {"char", "a", true, 97},
      {"kxkey", "KXKEY_red", false, 0},
      {"kxkey", "kxkey_RED", false, 0},
      {"kxkey", "TAVELKEY_RED", false, 0},
      {"tavelkey", "KXKEY_RED", false, 0},
      {"kxkey", "KXKEY_", false, 0},
      {"kxkey", "KXKEY_RED ", false, 0},
      {"kxkey", "Key.ENTER", false, 0},
      {"glintkey", "Key.Enter", false, 0},
      {"glintkey", "key.ENTER", false, 0},
      {"glintkey", "ENTER", false, 0},
      {"glintkey", "KXKEY_RED", false, 0},
      {"KXKEY", "KXKEY_RED", false, 0},
      {"Char", "a", false, 0},
      {"", "a", false, 0},
      {nullptr, "a", false, 0},
      {"char", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so a code left by an earlier row cannot satisfy a later one.
    uint32_t code = 0;
    EXPECT_EQ(KeyCodeTools::LookupKeyCodeString(c.type, c.text, &code), c.found)
        << (c.type ? c.type : "(null)") << " " << (c.text ? c.text : "(null)");
    if (c.found) {
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
}

// A lone quote is the character itself, three quotes are a quoted quote, and two are rejected as
// empty quotes. Sequences may run to six bytes, up to 0x7FFFFFFF, but each value must use its
// shortest form: C1 81 would give 1 * 64 + 1 = 65, which fits in one byte, so it is refused.
TEST(KeyCodeToolsTest, CharTextsAreOneStrictUtf8CharacterQuotedOrBare) {
  const struct {
    const char* text;
    bool accepted;
    uint32_t code;
  } cases[] = {
      {"A", true, 65},
      {"'A'", true, 65},
      {"'", true, '\''},
      {"'''", true, '\''},
      {"\t", true, 9},
      {"\xC3\xA9", true, 0xE9},
      {"'\xC3\xA9'", true, 0xE9},
      {"\xE2\x82\xAC", true, 0x20AC},
      {"\xF0\x9F\x98\x80", true, 0x1F600},
      {"\xF8\x88\x80\x80\x80", true, 0x200000},       // five bytes, the smallest it must hold
      {"\xFC\x84\x80\x80\x80\x80", true, 0x4000000},  // six bytes, likewise
      {"\xFD\xBF\xBF\xBF\xBF\xBF", true, 0x7FFFFFFF},
      {"", false, 0},
      {"AB", false, 0},
      {"'AB'", false, 0},
      {"''", false, 0},
      {"'A", false, 0},
      {"A'", false, 0},
      {"'A''", false, 0},
      {" A", false, 0},
      {"\xC1\x81", false, 0},  // 'A' in two bytes
      {"\xC0\x80", false, 0},
      {"\xE0\x81\x81", false, 0},                  // 'A' in three bytes
      {"\xE0\x9F\xBF", false, 0},                  // 0x7FF in three bytes
      {"\xF0\x8F\xBF\xBF", false, 0},              // 0xFFFF in four bytes
      {"\xF8\x87\xBF\xBF\xBF", false, 0},          // 0x1FFFFF in five bytes
      {"\xFC\x83\xBF\xBF\xBF\xBF", false, 0},      // 0x3FFFFFF in six bytes
      {"\x81", false, 0},                          // a continuation byte first
      {"\xFE\x80\x80\x80\x80\x80\x80", false, 0},  // seven bytes
      {"\xFF", false, 0},
      {"\xC3", false, 0},  // cut short
      {"\xE2\x82", false, 0},
      {"\xC3\x28", false, 0},  // a second byte that does not continue
      {"\xC3\xA9\xC3\xA9", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    // Printing through std::string escapes control bytes in the message. Its constructor needs a
    // non-null pointer, so a null text cannot be added as a row here.
    EXPECT_EQ(KeyCodeTools::ParseCharKey(c.text, &code), c.accepted) << testing::PrintToString(std::string(c.text));
    if (c.accepted) {
      EXPECT_EQ(code, c.code) << testing::PrintToString(std::string(c.text));
    }
  }
}

TEST(KeyCodeToolsTest, TheNineteenPairsTranslateAndOtherKeysPassFrom32Up) {
  int pairs = 0;
  // The table has no length; an entry whose kxKey is 0 ends it, so 0 cannot serve as a real key in
  // it.
  for (const KeyCodeTools::KeyCodePair* pair = KeyCodeTools::GetKXKeyToQVKeyCodeTable(); pair->kxKey != 0; ++pair) {
    EXPECT_EQ(KeyCodeTools::TranslateKXKeyToQVKey(pair->kxKey), pair->qvKey);
    ++pairs;
  }
  // A pair added or removed changes this count, and the name list below should follow.
  EXPECT_EQ(pairs, 19);
  // Every keyboard name the key maps know has a pair.
  for (const char* name : {"ALT", "BACKSPACE", "CAPSLOCK", "CONTROL", "DELETEKEY", "DOWN", "END", "ENTER", "ESCAPE",
                           "HOME", "INSERT", "LEFT", "PGDN", "PGUP", "RIGHT", "SHIFT", "SPACE", "TAB", "UP"}) {
    uint32_t code = 0;
    // Stops the test on failure, since the translation below means nothing without a code.
    ASSERT_TRUE(KeyCodeTools::LookupKeyCodeString("glintkey", (std::string("Key.") + name).c_str(), &code)) << name;
    // A key from 32 up without a pair comes back unchanged, so a differing result shows that a
    // pair was used.
    EXPECT_NE(KeyCodeTools::TranslateKXKeyToQVKey(code), code) << name;
  }
  // Pairs come first, then the limit: 32 passes and 31 becomes 0. Plain 9 is dropped although
  // 0x400009 gives 300, and 0x400000 passes because it has no pair.
  const struct {
    uint32_t kxKey;
    uint32_t qvKey;
  } cases[] = {
      {0x400025, 1}, {0x40000D, 13}, {0x400009, 300}, {0x400020, 32}, {0x400010, 303}, {0x100001F, 0x100001F},
      {97, 97},      {32, 32},       {31, 0},         {9, 0},         {0, 0},          {0x400000, 0x400000},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCodeTools::TranslateKXKeyToQVKey(c.kxKey), c.qvKey) << std::hex << c.kxKey;
}

}  // namespace
