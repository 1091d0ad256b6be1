// Host-converted text: conversions through the fake host's iconv callbacks, the factories
// that follow the player's SWF version and URL encoding.
#include "script/HostConvertedText.h"

#include "foundation/GlintString.h"
#include "foundation/GlintString16.h"
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"
#include "script/CharacterEncoding.h"
#include "script/PlayerTextServices.h"
#include "script/ReturnString.h"

#include "support/FakeHostText.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Gives each test a player wired to a fake Windows-1252 host and a counting allocator. Results are
// allocated from that heap and belong to the test, which frees them through Take or
// AllocatorDelete.
class HostConvertedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Attach(player);
    player.mainAllocator = &heap;
    player.swfVersion = 8;
  }
  // A result that a test forgot to free, or memory a conversion lost on a failure path, shows
  // here.
  void TearDown() override { EXPECT_EQ(heap.live(), 0); }

  // Takes a result string and frees it, so each check reads as one line.
  std::string Take(char* text) {
    EXPECT_NE(text, nullptr);
    // A null result is already reported above; the placeholder is needed because a std::string
    // must not be built from null.
    std::string value = text ? text : "<null>";
    heap.Free(text);
    return value;
  }
  std::vector<uint16_t> Units(GlintString16* s) {
    const uint16_t* units = s->Get16BitStringData();
    // The length is found by the terminator, so a zero unit inside the text would cut the copy
    // short. The string object itself is not freed here.
    return std::vector<uint16_t>(units, units + wstrlen(units));
  }

  TestAllocator heap;
  FakeHostText host{"WINDOWS-1252"};
  PlayerTextServices player;
};

TEST_F(HostConvertedTextTest, HostCallbackWrapperResults) {
  ReturnString result(&heap, ZI_UTF16EncodingForm);
  // The wrappers answer 1 when converted, 0 when an argument is null or the conversion fails, and
  // -1 when the player has no host attached.
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(&player, nullptr, result.Wrapper()), 0);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(&player, "a", nullptr), 0);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(&player, "a\xE9", result.Wrapper()), 1);
  EXPECT_EQ(result.UTF16String()[1], 0xE9);
  host.FailConversions(true);
  ReturnString empty(&heap, ZI_UTF16EncodingForm);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(&player, "a", empty.Wrapper()), 0);
  PlayerTextServices noHost;
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(&noHost, "a", empty.Wrapper()), -1);
  const uint16_t a[] = {'a', 0};
  EXPECT_EQ(PX_SI_ConvertUTF16StringToCString(&noHost, a, empty.Wrapper()), -1);
  ReturnString wrongKind(&heap, ZI_CStringEncodingForm);  // a UTF-16 answer is refused
  // Conversions are switched back on first, so that the 0 can only come from the wrong kind of
  // result.
  host.FailConversions(false);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(&player, "a", wrongKind.Wrapper()), 0);
}

TEST_F(HostConvertedTextTest, NativeTextToUtf8AndBack) {
  // In Windows-1252 the byte 0xE9 is U+00E9 and 0x80 is the euro sign U+20AC, hence two and three
  // bytes in UTF-8.
  EXPECT_EQ(Take(PlatformUTF8FromMBCS(&heap, &player, "caf\xE9 \x80", 6, 0)), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Take(PlatformUTF8FromMBCS(&heap, &player, "", 6, 0)), "");
  EXPECT_EQ(Take(CreateMBCSFromUTF8(&heap, &player, "caf\xC3\xA9 \xE2\x82\xAC", 0)), "caf\xE9 \x80");
  EXPECT_EQ(Take(CreateMBCSFromUTF8(&heap, &player, "\xE4\xB8\xAD", 0)), "");  // not in the code page
  host.FailConversions(true);
  // A failed conversion gives an allocated empty string, not null, so callers still have something
  // to free.
  EXPECT_EQ(Take(PlatformUTF8FromMBCS(&heap, &player, "caf\xE9", 6, 0)), "");
  EXPECT_EQ(Take(CreateMBCSFromUTF8(&heap, &player, "caf\xC3\xA9", 0)), "");
}

TEST_F(HostConvertedTextTest, DoubleByteCodePage) {
  FakeHostText japanese("SHIFT_JIS");
  // Attaching a second host replaces the fixture's one for this test.
  japanese.Attach(player);
  player.codePage = 12;
  // The literals are split because a hex escape takes in as many hex digits as follow, and the
  // letter A is one. The bytes 0x82 0xA0 are U+3042 in Shift_JIS.
  EXPECT_EQ(Take(CreateMBCSFromUTF8(&heap, &player,
                                    "\xE3\x81\x82"
                                    "A",
                                    0)),
            "\x82\xA0"
            "A");
  EXPECT_EQ(Take(PlatformUTF8FromMBCS(&heap, &player,
                                      "\x82\xA0"
                                      "A",
                                      6, 0)),
            "\xE3\x81\x82"
            "A");
}

TEST_F(HostConvertedTextTest, ScriptStringFactories) {
  GlintString16* s = PlatformUTF8FromMBCS_GlintString16(&heap, &player, "\xE9t\xE9");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Units(s), (std::vector<uint16_t>{0xE9, 't', 0xE9}));
  EXPECT_FALSE(s->IsMultiByte());
  AllocatorDelete(s);
  host.FailConversions(true);
  // When the host fails, this factory returns an empty string object; null is kept for a refused
  // allocation, as checked at the end of the test.
  s = PlatformUTF8FromMBCS_GlintString16(&heap, &player, "\xE9");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsEmptyString());
  AllocatorDelete(s);
  host.FailConversions(false);

  // The cast picks the overload, since a bare nullptr would fit the 16-bit one as well.
  EXPECT_EQ(CreateGlintString16(&heap, &player, static_cast<const char*>(nullptr)), nullptr);
  player.swfVersion = 5;
  player.codePage = 0;
  s = CreateGlintString16(&heap, &player, "old");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsMultiByte());
  EXPECT_EQ(s->Body()->CodePage(), 1);  // an unset code page counts as 1
  AllocatorDelete(s);

  player.swfVersion = 7;
  const uint16_t bigEndian[] = {0x4100, 0xAC20, 0x4200};  // "A€B" read from big-endian bytes
  // The length of 2 counts units, so the third is left out. The last argument asks for the bytes
  // to be swapped: 0x4100 becomes 0x0041 and 0xAC20 becomes 0x20AC.
  s = CreateGlintString16(&heap, &player, bigEndian, 2, true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Units(s), (std::vector<uint16_t>{'A', 0x20AC}));
  AllocatorDelete(s);
  EXPECT_EQ(CreateGlintString16(&heap, &player, bigEndian, 0, false), nullptr);
  heap.RefuseAll(true);
  EXPECT_EQ(CreateGlintString16(&heap, &player, "x"), nullptr);
  EXPECT_EQ(PlatformUTF8FromMBCS_GlintString16(&heap, &player, "x"), nullptr);
}

TEST_F(HostConvertedTextTest, CharCodeAtOfAnEightBitString) {
  GlintString s("a\xE9", &heap, 5);
  EXPECT_EQ(GlintStringCharCodeAt(s, 0), 'a');
  // The byte must be read as unsigned: 0xE9 is 233, not -23. An index equal to the length, or
  // below 0, gives NaN.
  EXPECT_EQ(GlintStringCharCodeAt(s, 1), 0xE9);
  EXPECT_TRUE(std::isnan(GlintStringCharCodeAt(s, 2)));
  EXPECT_TRUE(std::isnan(GlintStringCharCodeAt(s, -1)));
}

TEST_F(HostConvertedTextTest, ImportedTextByEncoding) {
  // The explicit zero at the end joins the literal's own terminator to form the 16-bit zero that
  // ends the text.
  const char utf16be[] = "\xFE\xFF\x00h\x00\xE9\0";
  const char utf16le[] = "h\x00\xAC\x20\0";
  struct Case {
    const char* text;
    int encoding;
    std::string utf8;
  } cases[] = {
      {"h\xC3\xA9", kCharEncodingUTF8, "h\xC3\xA9"},
      {utf16be, kCharEncodingUTF16BE, "\xEF\xBB\xBFh\xC3\xA9"},  // the mark is kept as U+FEFF
      {utf16be + 2, kCharEncodingUTF16BE, "h\xC3\xA9"},
      {utf16le, kCharEncodingUTF16LE, "h\xE2\x82\xAC"},
      {"h\xE9", 3, "h\xC3\xA9"},
      {"h\xE9", kCharEncodingNative, "h\xC3\xA9"},
      {"h\xE9", 9, ""},
      {"", kCharEncodingNative, ""},
  };
  // The row with encoding 9 expects an empty string, not null, and Take would fail on null.
  for (const Case& c : cases) {
    EXPECT_EQ(Take(CreateUTF8FromMBCS(&heap, &player, c.text, c.encoding, 0)), c.utf8) << c.encoding;
  }
  EXPECT_EQ(CheckForUnicodeLeadBytes(reinterpret_cast<const uint8_t*>(utf16be)), kCharEncodingUTF16BE);
}

TEST_F(HostConvertedTextTest, VersionGovernedFactories) {
  EXPECT_EQ(CreateStringFromMBCS(&heap, &player, nullptr, 6, 6, 0), nullptr);
  // With 5 as the first number the native byte is kept; with 6 it becomes UTF-8.
  // CreateStringFromUTF8 works the other way round: 6 keeps the text and 5 converts it to native.
  EXPECT_EQ(Take(CreateStringFromMBCS(&heap, &player, "\xE9", 5, 6, 0)), "\xE9");
  EXPECT_EQ(Take(CreateStringFromMBCS(&heap, &player, "\xE9", 6, 6, 0)), "\xC3\xA9");
  EXPECT_EQ(CreateStringFromUTF8(&heap, &player, nullptr, 6, 0), nullptr);
  EXPECT_EQ(Take(CreateStringFromUTF8(&heap, &player, "\xC3\xA9", 6, 0)), "\xC3\xA9");
  EXPECT_EQ(Take(CreateStringFromUTF8(&heap, &player, "\xC3\xA9", 5, 0)), "\xE9");

  EXPECT_EQ(Take(CreateString(&heap, &player, "plain", 5, false)), "plain");
  EXPECT_EQ(Take(CreateString(&heap, &player, "\xE9", 5, false)), "\xE9");
  // The final flag says that the text is native, so at version 6 it is converted; without it the
  // bytes are copied as they are. Unlike the two factories above, CreateString turns null into an
  // empty string.
  EXPECT_EQ(Take(CreateString(&heap, &player, "\xE9", 6, true)), "\xC3\xA9");
  EXPECT_EQ(Take(CreateString(&heap, &player, "\xC3\xA9", 6, false)), "\xC3\xA9");
  EXPECT_EQ(Take(CreateString(&heap, &player, nullptr, 6, false)), "");
}

TEST_F(HostConvertedTextTest, UrlEncoding) {
  struct Case {
    const char* text;
    int version;
    bool plus, codePage, hostFails;
    const char* encoded;
  } cases[] = {
      {"a b-c", 6, true, false, false, "a+b%2Dc"},
      {"a b-c", 6, false, false, false, "a%20b%2Dc"},
      {"x_y.z*", 6, true, false, false, "x%5Fy%2Ez%2A"},
      {"\xC3\xA9", 6, true, false, false, "%C3%A9"},
      {"\xC3\xA9", 6, true, true, false, "%E9"},    // through the native code page
      {"\xC3\xA9", 6, true, true, true, "%C3%A9"},  // the host failed: the text as it was
      {"\xE9", 5, true, true, false, "%E9"},        // old content is already native
      {"", 6, true, true, false, ""},
  };
  for (const Case& c : cases) {
    host.FailConversions(c.hostFails);
    // Starts with text in it, to show that the encoded form is appended and does not replace what
    // was there.
    GlintString out("q=", &heap, 5);
    UrlEncode(out, &player, c.text, c.version, c.plus, c.codePage);
    EXPECT_EQ(std::string(out.CStr()), std::string("q=") + c.encoded) << c.text;
  }
  GlintString out(&heap, 0, 5);
  UrlEncode(out, &player, nullptr, 6, true, false);
  EXPECT_EQ(out.Length(), 0);
  PlayerSelection(&player, 1);
}

}  // namespace
