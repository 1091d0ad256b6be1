// Text and result adapters at the host boundary, with the host's code page played by iconv.
#include "script/ReturnString.h"
#include "platform/StringConverter.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test picks the host's text kind through the creation flags and the engine's text kind
// through the root movie's version, then checks what an adapter makes of a string between the two.
// Make prepares the fixture's own player. Tests that walk a table of cases build a fresh host and
// block for each case instead, so no flags or charset carry over from one case to the next.
class TextAdaptersTest : public ::testing::Test {
 protected:
  // Flags and version go in before an adapter is built, because the tests hand HostEncoding() to
  // the adapter's constructor and expect the version's text rules from then on.
  void Make(uint32_t flags, int version) {
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    block.globals->SetCreationFlags(flags);
    SetRootVersion(player, uint8_t(version));
  }
  Allocator* heap() { return player->MainAllocator(); }
  // A null result becomes the text <null>, so a missing string shows up as a plain mismatch;
  // building a std::u16string from a null pointer would be undefined. Other text must end in a
  // zero unit.
  static std::u16string Units(const void* text) {
    return text ? std::u16string(static_cast<const char16_t*>(text)) : std::u16string(u"<null>");
  }
  static std::string Bytes(const void* text) {
    return text ? std::string(static_cast<const char*>(text)) : std::string("<null>");
  }

  FakeHost host;
  // Holds the host's address, so it is declared after the host and destroyed before it.
  PlayerHost block{&host};
  PlatformPlayer* player = nullptr;
};

TEST_F(TextAdaptersTest, AReturnStringTakesOnlyTheKindItExpects) {
  Make(0, 8);
  ReturnString expectsNative(player->TextServices(), heap(), player->HostEncoding());
  // With flags 0 the host's kind is the C string, so a UTF-16 offer returns 0 and leaves the
  // wrapper empty.
  EXPECT_EQ(ReturnString::ZI_SetUTF16String(expectsNative.Wrapper(), reinterpret_cast<const uint16_t*>(u"a")), 0);
  EXPECT_TRUE(ReturnString::IsWrapperNull(expectsNative.Wrapper())) << "the engine sees no string";
  // The right kind is not enough: a null pointer is refused as well.
  EXPECT_EQ(ReturnString::ZI_SetCString(expectsNative.Wrapper(), nullptr), 0);
  // One accepted string is then read in three forms: the byte E9 comes back unchanged as a C
  // string, as the unit 00E9 in UTF-16, and as the two bytes C3 A9 in UTF-8, since the movie is
  // version 8.
  EXPECT_EQ(ReturnString::ZI_SetCString(expectsNative.Wrapper(), "caf\xE9"), 1);
  EXPECT_EQ(Bytes(expectsNative.GetString(ZI_CStringEncodingForm)), "caf\xE9");
  EXPECT_EQ(Units(expectsNative.GetString(ZI_UTF16EncodingForm)), u"caf\u00E9");
  EXPECT_EQ(Bytes(expectsNative.GetTemporaryUTF8OrCString()), "caf\xC3\xA9") << "UTF-8 from version 6";
  // An encoding number outside the known forms gives null, not some default form.
  EXPECT_EQ(expectsNative.GetString(0), nullptr);
  EXPECT_EQ(expectsNative.GetString(4), nullptr);

  ReturnString nothing(player->TextServices(), heap(), 7);
  EXPECT_EQ(ReturnString::ZI_SetCString(nothing.Wrapper(), "a"), 0) << "an unknown kind accepts nothing";
  EXPECT_TRUE(ReturnString::IsWrapperNull(nullptr));

  // The retained text belongs to the caller, who must release it with AllocatorFree.
  char* kept = expectsNative.RetainUTF8OrCString();
  EXPECT_EQ(Bytes(kept), "caf\xC3\xA9");
  AllocatorFree(kept);
}

TEST_F(TextAdaptersTest, AUTF16HostAnswersInUTF16) {
  // The two choices are independent: the host speaks UTF-16 while a version 5 movie still keeps
  // its text in the code page.
  Make(ZI_CreateUTF16Text, 5);
  ReturnString expectsWide(player->TextServices(), heap(), player->HostEncoding());
  EXPECT_EQ(ReturnString::ZI_SetCString(expectsWide.Wrapper(), "a"), 0);
  const auto* wide = reinterpret_cast<const uint16_t*>(u"\u00E9t\u00E9");
  EXPECT_EQ(ReturnString::ZI_SetUTF16String(expectsWide.Wrapper(), wide), 1);
  EXPECT_EQ(Bytes(expectsWide.GetTemporaryUTF8OrCString()), "\xE9t\xE9") << "code-page text before version 6";
  // Retaining the string in the host's own form empties the wrapper, so the temporary text has to
  // be read before this call. The caller frees the result.
  void* kept = expectsWide.RetainString(ZI_UTF16EncodingForm);
  EXPECT_EQ(Units(kept), u"\u00E9t\u00E9");
  AllocatorFree(kept);
  EXPECT_TRUE(ReturnString::IsWrapperNull(expectsWide.Wrapper())) << "handed over";
}

TEST_F(TextAdaptersTest, UShortArraysTakeNoMoreThanAnnounced) {
  Make(0, 8);
  ReturnUShortArray array(heap());
  // The record is the host's C view of the array: a struct of function pointers, each taking the
  // record itself as its first argument.
  ZI_ReturnUShortArray* record = array.Wrapper();
  EXPECT_EQ(record->AppendUShortArray(record, 1), 0) << "nothing announced yet";
  // The announced count is a ceiling. After 2 is announced, 10 and 20 are stored, and 30 is
  // refused without disturbing them.
  ASSERT_EQ(record->InitUShortArray(record, 2), 1);
  EXPECT_EQ(record->AppendUShortArray(record, 10), 1);
  EXPECT_EQ(record->AppendUShortArray(record, 20), 1);
  EXPECT_EQ(record->AppendUShortArray(record, 30), 0);
  ASSERT_EQ(array.Count(), 2u);
  EXPECT_EQ(array.Values()[0], 10);
  EXPECT_EQ(array.Values()[1], 20);
  // 0x80000000 elements of two bytes come to 2^32 bytes, which is 0 in 32-bit arithmetic, so the
  // refusal also covers a size that would wrap. The failed call drops the earlier two values: the
  // count is 0 afterwards, not 2.
  EXPECT_EQ(record->InitUShortArray(record, 0x80000000u), 0) << "more than the heap holds";
  EXPECT_EQ(array.Count(), 0u);
}

// Each case sends engine text to the host's form and back. In the third, the euro sign is E2 82 AC
// as UTF-8, the single byte 80 in the code page and the unit 20AC in UTF-16.
TEST_F(TextAdaptersTest, ConvertersFollowTheVersionAndTheHostEncoding) {
  struct Case {
    uint32_t flags;
    int version;
    const char* engineText;
    std::string cString;
    std::u16string utf16;
  } cases[] = {
      {0, 5, "caf\xE9", "caf\xE9", u"caf\u00E9"},
      {0, 8, "caf\xC3\xA9", "caf\xE9", u"caf\u00E9"},
      {ZI_CreateUTF16Text, 8, "\xE2\x82\xAC", "\x80", u"\u20AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    FakeHost caseHost;
    PlayerHost caseBlock(&caseHost);
    PlatformPlayer* p = caseBlock.CreatePlayer();
    ASSERT_NE(p, nullptr);
    caseBlock.globals->SetCreationFlags(c.flags);
    SetRootVersion(p, uint8_t(c.version));
    StringConverter fromEngine(p, p->MainAllocator(), c.engineText);
    EXPECT_EQ(Bytes(fromEngine.GetTemporaryCString()), c.cString);
    EXPECT_EQ(Units(fromEngine.GetString(ZI_UTF16EncodingForm)), c.utf16);
    EXPECT_EQ(Bytes(fromEngine.GetTemporaryUTF8OrCString()), c.engineText);
    ZI_Text forHost = {};
    fromEngine.GetTemporaryZI_Text(forHost);
    EXPECT_EQ(forHost.encoding, (c.flags & ZI_CreateUTF16Text) ? 2 : 1);
    // The length counts units of the host's encoding, without the terminator: 4 bytes for the C
    // string of the first two cases, 1 unit for the euro sign, though it takes three bytes in the
    // engine.
    EXPECT_EQ(forHost.length, (c.flags & ZI_CreateUTF16Text) ? c.utf16.size() : c.cString.size());

    // And back from the host's text.
    StringConverter fromHost(p, p->MainAllocator(), forHost);
    EXPECT_EQ(Bytes(fromHost.GetTemporaryUTF8OrCString()), c.engineText);
    char* kept = fromHost.RetainUTF8OrCString();
    EXPECT_EQ(Bytes(kept), c.engineText);
    AllocatorFree(kept);
  }
}

// The host may only answer in the kind its creation flags promised. UTF-8 text is dropped under
// either setting, even though a version 8 movie keeps its own text in UTF-8.
TEST_F(TextAdaptersTest, HostTextOfAnotherKindCountsAsAbsent) {
  for (uint32_t flags : {0u, uint32_t(ZI_CreateUTF16Text)}) {
    FakeHost caseHost;
    PlayerHost caseBlock(&caseHost);
    PlatformPlayer* p = caseBlock.CreatePlayer();
    ASSERT_NE(p, nullptr);
    caseBlock.globals->SetCreationFlags(flags);
    char utf8[] = "abc";
    ZI_Text text = {utf8, ZI_UTF8EncodingForm, 3};
    StringConverter converter(p, p->MainAllocator(), text, 8);
    EXPECT_EQ(converter.GetTemporaryUTF8OrCString(), nullptr);
    // Filled with values that are not zero, so the checks below prove that the converter clears
    // all three fields rather than leaving them alone.
    ZI_Text out = {utf8, 1, 1};
    converter.GetTemporaryZI_Text(out);
    EXPECT_EQ(out.text, nullptr);
    EXPECT_EQ(out.encoding, 0);
    EXPECT_EQ(out.length, 0u);
  }
}

TEST_F(TextAdaptersTest, AFailedHostConversionGivesNoText) {
  Make(0, 8);
  // From here the fake host fails each conversion it is asked for. UTF-8 to a C string depends on
  // the host's code page and so gives null.
  host.text.FailConversions(true);
  StringConverter converter(player, heap(), "abc");
  EXPECT_EQ(converter.GetTemporaryCString(), nullptr);
  EXPECT_EQ(Units(converter.GetString(ZI_UTF16EncodingForm)), u"abc") << "UTF-8 to UTF-16 needs no host";
}

TEST_F(TextAdaptersTest, EngineCharactersReachTheHostAsItsText) {
  // The last character carries a bit above the low 16: 0x120AC has to come out as 20AC in both
  // forms.
  const EChar text[] = {'a', 0xA0, 0x8140, 0x20AC | 0x10000};
  struct Case {
    uint32_t flags;
    int version;
    const char* charset;
    std::string native;
    std::u16string wide;
  } cases[] = {
      // Before version 6: code-page bytes, a double-byte character high byte first, a
      // no-break space as a space.
      {0, 5, "SHIFT_JIS", std::string("a \x81\x40\x20\xAC", 6), u""},
      // From version 6: the low 16 bits of each character.
      {ZI_CreateUTF16Text, 6, "WINDOWS-1252", "", u"a\u00A0\u8140\u20AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    FakeHost caseHost;
    caseHost.text.SetCharset(c.charset);
    PlayerHost caseBlock(&caseHost);
    PlatformPlayer* p = caseBlock.CreatePlayer();
    ASSERT_NE(p, nullptr);
    caseBlock.globals->SetCreationFlags(c.flags);
    // The version is passed in directly, so this loop never sets one on the root movie. The 4
    // counts characters, not bytes.
    ECharToZI_TextConverter converter(p, text, 4, c.version);
    ZI_Text out = {};
    converter.GetTemporaryZI_Text(out);
    if (c.flags & ZI_CreateUTF16Text) {
      EXPECT_EQ(out.encoding, ZI_UTF16EncodingForm);
      EXPECT_EQ(Units(out.text), c.wide);
      // One unit for each character here, against six bytes for the same four characters in the
      // native case.
      EXPECT_EQ(out.length, 4u);
    } else {
      EXPECT_EQ(out.encoding, ZI_CStringEncodingForm);
      EXPECT_EQ(Bytes(out.text), c.native);
      EXPECT_EQ(out.length, 6u);
    }
  }
  // A no-break space in version-5 text reaches a UTF-16 host as a space.
  Make(ZI_CreateUTF16Text, 5);
  // Version 5 text goes to a UTF-16 host by way of the code page, which is why A0 turns into a
  // space here but stayed 00A0 in the version 6 case.
  const EChar nbsp[] = {'x', 0xA0};
  ECharToZI_TextConverter converter(player, nbsp, 2, 5);
  ZI_Text out = {};
  converter.GetTemporaryZI_Text(out);
  EXPECT_EQ(Units(out.text), u"x ");
  host.text.FailConversions(true);
  ECharToZI_TextConverter failing(player, nbsp, 2, 5);
  // The same out record still holds the previous result, so a failed conversion must overwrite it
  // with null and encoding 0.
  failing.GetTemporaryZI_Text(out);
  EXPECT_EQ(out.text, nullptr);
  EXPECT_EQ(out.encoding, 0);
}

// Malloc and Free are static and take the wrapper as their first argument, the shape a C callback
// needs. The local block is the allocation and hides the fixture's member of that name.
TEST_F(TextAdaptersTest, TheAllocatorWrapperForwardsToItsAllocator) {
  Make(0, 8);
  AllocatorWrapper wrapper(heap());
  void* block = AllocatorWrapper::Malloc(&wrapper, 64);
  ASSERT_NE(block, nullptr);
  // The header just in front of the block names the allocator that owns it, which proves the
  // memory came from the wrapped heap.
  EXPECT_EQ(reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(block) - kAllocatorHeaderSize)->owner, heap());
  AllocatorWrapper::Free(&wrapper, block);
  // A wrapper around no allocator answers null instead of going through the pointer.
  AllocatorWrapper none(nullptr);
  EXPECT_EQ(AllocatorWrapper::Malloc(&none, 64), nullptr);
}

}  // namespace
