// One-character URL decoding steps: escapes, bad escapes and sequences cut by the end.
#include "foundation/UrlDecoding.h"

#include "foundation/GlintString.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Decodes a whole string by calling ExtractCharacter until the position it returns is at the
// terminator, while the decoded bytes collect in one GlintString. The loop ends only if each call
// moves forward and none goes past the terminator. The number of calls is reported when asked for,
// which shows how many source bytes a step took.
std::string DecodeAll(const char* text, bool singleByte, int* steps = nullptr, bool keepReserved = false) {
  TestAllocator heap;
  GlintString out(&heap, 8, 4);
  int count = 0;
  for (const char* p = text; *p; ++count) p = ExtractCharacter(p, out, singleByte, keepReserved);
  if (steps) *steps = count;
  return std::string(out.CStr(), size_t(out.Length()));
}

TEST(UrlDecodingTest, DecodesEscapesAndDropsBadOnes) {
  // How much a bad escape loses depends on where it breaks: "%zz1" loses "%z", "%4z1" loses "%4z",
  // but before '&' or '=' only the '%' goes.
  const struct {
    const char* text;
    bool singleByte;
    const char* decoded;
  } kCases[] = {
      {"a+b%41%4a", true, "a bAJ"},
      {"%", true, ""},
      {"%4", true, ""},
      {"a%", true, "a"},
      {"%zz1", true, "z1"},
      {"%4z1", true, "1"},
      {"100%&b", true, "100&b"},
      {"%=x", true, "=x"},
      {"\xC3\xA9", false, "\xC3\xA9"},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"%C3%A9", false, "\xC3\xA9"},
  };
  for (const auto& entry : kCases) EXPECT_EQ(DecodeAll(entry.text, entry.singleByte), entry.decoded) << entry.text;
}

// Decoding that keeps what still splits a query: '+' and the escapes of '%', '&', '+' and '='.
TEST(UrlDecodingTest, KeepingReservedCharactersLeavesTheirEscapes) {
  // Kept escapes stay as written, including the case of their hex digits.
  EXPECT_EQ(DecodeAll("a+b%41%e9%25%26%2B%3d%zz1", true, nullptr, true), "a+bA\xE9%25%26%2B%3dz1");
}

TEST(UrlDecodingTest, AMultiByteSequenceIsOneStepAndStopsAtTheEnd) {
  int steps = 0;
  EXPECT_EQ(DecodeAll("\xE4\xB8\xAD"
                      "a",
                      false, &steps),
            "\xE4\xB8\xAD"
            "a");
  EXPECT_EQ(steps, 2);
  // The lead byte announces four bytes but the text ends after two; they still form one step.
  EXPECT_EQ(DecodeAll("a\xF0\x9F", false, &steps), "a\xF0\x9F");
  EXPECT_EQ(steps, 2);
}

}  // namespace
