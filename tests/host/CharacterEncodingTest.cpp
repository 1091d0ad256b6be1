// The CharacterEncoding callbacks: device code-page text to UTF-16 and back, checked against the
// exact code units and bytes each text must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "MarqueeSIManager.h"

namespace {

// Runs text through the two CharacterEncoding callbacks and compares the outcome with exact code
// units and bytes. Converted text comes back through the record of a CapturedReturnString, which
// collects each string delivered, while the return value says only whether the call was accepted.
// The expected values pair each byte from 0x01 to 0xFF with the code unit of the same number, and
// the last test sends all of them there and back.
typedef std::vector<uint16_t> Units;

class CharacterEncodingTest : public ::testing::Test {
 protected:
  CharacterEncodingTest() : manager(HostTestKernel()) {
    manager.InitializeSIFunctionTable(false, false);
    encoding =
        static_cast<const SI_CharacterEncodingFncs*>(manager.GetSIFunctionTable()->groups[SI_Group_CharacterEncoding]);
  }

  glint::MarqueeSIManager manager;
  // Points into the manager's table, so it can be set only after the table is built and is valid
  // only as long as the manager.
  const SI_CharacterEncodingFncs* encoding = nullptr;
  FakeStage stage;
};

TEST_F(CharacterEncodingTest, EachByteBecomesOneUnit) {
  struct Case {
    const char* text;
    Units units;
  };
  // Bytes from 0x80 up are negative where char is signed, so they must be widened as unsigned:
  // 0xE9 has to give 0x00E9 and not 0xFFE9.
  const Case cases[] = {
      {"Hello", {0x0048, 0x0065, 0x006C, 0x006C, 0x006F}},
      {"caf\xE9", {0x0063, 0x0061, 0x0066, 0x00E9}},
      {"\x01\x7F\x80\xA0\xFF", {0x0001, 0x007F, 0x0080, 0x00A0, 0x00FF}},
  };
  for (const Case& c : cases) {
    CapturedReturnString result;
    EXPECT_EQ(encoding->ConvertCStringToUTF16String(stage.player(), c.text, &result.record), 1);
    ASSERT_EQ(result.utf16Strings.size(), 1u) << c.text;
    EXPECT_EQ(result.utf16Strings[0], c.units) << c.text;
  }
}

TEST_F(CharacterEncodingTest, AnEmptyTextCallsNothing) {
  CapturedReturnString result;
  // An empty text is accepted but delivers no string, whereas a null text is refused with 0.
  EXPECT_EQ(encoding->ConvertCStringToUTF16String(stage.player(), "", &result.record), 1);
  EXPECT_EQ(result.calls(), 0);
  EXPECT_EQ(encoding->ConvertCStringToUTF16String(stage.player(), nullptr, &result.record), 0);
  EXPECT_EQ(encoding->ConvertUTF16StringToCString(stage.player(), nullptr, &result.record), 0);
  EXPECT_EQ(result.calls(), 0);
}

TEST_F(CharacterEncodingTest, UnitsOfTheCodePageBecomeBytesAndTheFirstOtherCharacterEndsTheText) {
  struct Case {
    const char* name;
    Units units;
    std::string bytes;
  };
  // The unit 0x0100 has a low byte of zero, so it shows that the whole unit is tested and not just
  // cut to a byte. Text after the first unit that doesn't fit is dropped even when it would fit,
  // like the final 0x0079 after the surrogate pair.
  const Case cases[] = {
      {"ascii", {0x0048, 0x0069, 0x0021}, "Hi!"},
      {"upper half", {0x0063, 0x00E9, 0x00FF, 0x00A0}, "c\xE9\xFF\xA0"},
      {"low byte zero", {0x0041, 0x0100, 0x0042}, "A"},
      {"outside the code page", {0x0041, 0x4E2D, 0x0042}, "A"},
      {"surrogate pair", {0x0078, 0xD83D, 0xDE00, 0x0079}, "x"},
      {"lone surrogate", {0xDC00, 0x0041}, ""},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    Units text = c.units;
    // The callback is given no length, so a zero unit has to end the text.
    text.push_back(0);
    CapturedReturnString result;
    EXPECT_EQ(encoding->ConvertUTF16StringToCString(stage.player(), text.data(), &result.record), 1) << c.name;
    // Unlike the other direction, an empty text still delivers one string here, an empty one.
    ASSERT_EQ(result.cStrings.size(), 1u) << c.name;
    EXPECT_EQ(result.cStrings[0], c.bytes) << c.name;
  }
}

TEST_F(CharacterEncodingTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // Starts at 1 because a zero byte would end the C string early, which leaves 255 characters.
  for (int byte = 1; byte < 256; ++byte) all.push_back(char(byte));
  CapturedReturnString wide;
  ASSERT_EQ(encoding->ConvertCStringToUTF16String(stage.player(), all.c_str(), &wide.record), 1);
  ASSERT_EQ(wide.utf16Strings.size(), 1u);
  Units units = wide.utf16Strings[0];
  ASSERT_EQ(units.size(), 255u);
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], i + 1);
  // Added only after the length check, which would otherwise count 256 units.
  units.push_back(0);
  CapturedReturnString narrow;
  ASSERT_EQ(encoding->ConvertUTF16StringToCString(stage.player(), units.data(), &narrow.record), 1);
  EXPECT_EQ(narrow.cStrings.at(0), all);
}

}  // namespace
