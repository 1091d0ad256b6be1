// UTF-8/UTF-16 conversion against a table made by an independent converter, plus the
// bounded-output rules, the wide-string helpers and the wide case mappings.
#include "foundation/UTFConversion.h"
#include "foundation/WideString.h"

#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds the converters from two sources: rows of a tab-separated data file, turned from hex text
// into bytes or 16-bit units, and small cases written inline. The copying converters take their
// result from a TestAllocator, so a test can compare the text, free it, and check that nothing
// stays allocated or make the heap refuse. The writer used for UTF-16 bytes carries state from one
// unit to the next, so the order of its calls matters. The last two tests cover null order and
// case mapping for zero-terminated 16-bit strings.
struct TableCase {
  std::string kind, input, expected;
};

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// row count. A row with fewer than three fields keeps the absent ones as empty strings.
std::vector<TableCase> ReadTable() {
  std::vector<TableCase> cases;
  std::ifstream file(std::string(VIREO_TEST_DATA_DIR) + "/utf_cases.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    TableCase c;
    // Tabs separate the fields because the hex lists inside them use spaces: "C3 A9" must stay one
    // field.
    std::getline(fields, c.kind, '\t');
    std::getline(fields, c.input, '\t');
    std::getline(fields, c.expected, '\t');
    cases.push_back(c);
  }
  return cases;
}

// Splits at whitespace and reads the words as base 16, so "41 20AC" gives 0x41 and 0x20AC. A "-"
// is the visible way to write an empty list; without this test stoul would throw on it.
std::vector<unsigned> Numbers(const std::string& hex) {
  std::vector<unsigned> values;
  if (hex == "-") return values;
  std::istringstream in(hex);
  std::string word;
  while (in >> word) values.push_back(unsigned(std::stoul(word, nullptr, 16)));
  return values;
}

// Keeps the low eight bits of a value, so the table has to spell bytes out one by one. Zero bytes
// are kept, because std::string carries its own length.
std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (unsigned v : Numbers(hex)) bytes += char(v);
  return bytes;
}

// Keeps the low sixteen bits, so a character above 0xFFFF has to stand in the table as its two
// surrogates.
std::vector<uint16_t> Units(const std::string& hex) {
  std::vector<uint16_t> units;
  for (unsigned v : Numbers(hex)) units.push_back(uint16_t(v));
  return units;
}

// Leaves the terminator out, so the result compares directly with what Units builds from the
// table.
std::vector<uint16_t> UnitsOf(const uint16_t* s) { return std::vector<uint16_t>(s, s + wstrlen(s)); }

// Copies the first byte of a 16-bit 1 out of memory: it is 1 where the low byte is stored first
// and 0 where the high byte is.
bool HostIsLittleEndian() {
  uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

TEST(UTFConversionTest, MatchesTheIndependentTable) {
  std::vector<TableCase> cases = ReadTable();
  // Without this floor an unreadable or truncated table would run the loop few times or not at
  // all, and the test would pass without testing anything.
  ASSERT_GT(cases.size(), 40u);
  TestAllocator heap;
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.input);
    if (c.kind == "u16to8") {
      std::vector<uint16_t> units = Units(c.input);
      // The converter gets no length, so the units need their own zero at the end.
      units.push_back(0);
      char* text = CopyUTF16to8(&heap, units.data(), false);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), Bytes(c.expected));
      heap.Free(text);
    } else if (c.kind == "u8to16") {
      std::string bytes = Bytes(c.input);
      uint16_t* units = CopyUTF8to16(&heap, bytes.c_str(), false);
      // The row says the conversion must be refused. There is no buffer to free then, so the loop
      // moves on before the checks below.
      if (c.expected == "null") {
        EXPECT_EQ(units, nullptr);
        continue;
      }
      ASSERT_NE(units, nullptr);
      EXPECT_EQ(UnitsOf(units), Units(c.expected));
      heap.Free(units);
    } else if (c.kind == "be16to16") {
      // Sixteen-bit text ends with a zero unit, which takes two zero bytes; the single zero that
      // std::string adds would not be enough.
      std::string bytes = Bytes(c.input) + std::string(2, '\0');
      uint16_t* units = CopyUTF8to16(&heap, bytes.data(), true);
      ASSERT_NE(units, nullptr);
      EXPECT_EQ(UnitsOf(units), Units(c.expected));
      heap.Free(units);
    } else if (c.kind == "swap16to8") {
      // The row's bytes are loaded in host order and then swapped. On a little-endian host 20 AC
      // loads as 0xAC20 and swaps to 0x20AC; on a big-endian host the same bytes load as 0x20AC
      // already, so swapping would spoil them and the row is skipped.
      if (!HostIsLittleEndian()) continue;
      std::string bytes = Bytes(c.input) + std::string(2, '\0');
      // Two bytes make one unit, so the row must hold an even number of bytes for the copy below
      // to fit.
      std::vector<uint16_t> raw(bytes.size() / 2);
      std::memcpy(raw.data(), bytes.data(), bytes.size());
      char* text = CopyUTF16to8(&heap, raw.data(), true);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), Bytes(c.expected));
      heap.Free(text);
    } else if (c.kind == "bom") {
      std::string bytes = Bytes(c.input);
      // With a length the check can look at zero bytes as data.
      EXPECT_EQ(CheckForUnicodeLeadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                std::stoi(c.expected));
      // Without a length a zero ends the text. A zero among the first two bytes therefore gives 6
      // whatever the table says, while a later zero or none leaves the table's answer; find
      // returns a huge npos when there is none, which fails the test for < 2.
      EXPECT_EQ(CheckForUnicodeLeadBytes(reinterpret_cast<const uint8_t*>(bytes.c_str())),
                bytes.find('\0') < 2 ? 6 : std::stoi(c.expected));
    } else {
      // A misspelt kind must fail here, or its row would be skipped unnoticed.
      ADD_FAILURE() << "unknown kind";
    }
  }
  // Also covers the rows that expect null: a refused conversion must not leave a buffer behind.
  EXPECT_EQ(heap.live(), 0);
}

TEST(UTFConversionTest, NullAndEmptyInputsGiveEmptyStrings) {
  TestAllocator heap;
  char* text = CopyUTF16to8(&heap, nullptr, false);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  heap.Free(text);
  // The cast gives both entries the type const char*; a bare nullptr beside "" would leave the
  // list without one common type, and the loop would not compile.
  for (const char* input : {static_cast<const char*>(nullptr), ""}) {
    uint16_t* units = CopyUTF8to16(&heap, input, false);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units[0], 0);
    heap.Free(units);
  }
  EXPECT_EQ(CheckForUnicodeLeadBytes(nullptr), kCharEncodingNative);
  // From here null means that memory was refused. The checks above show that null input gives an
  // allocated empty string instead, so callers can tell the two apart.
  heap.RefuseAll(true);
  const uint16_t abc[] = {'a', 'b', 'c', 0};
  EXPECT_EQ(CopyUTF16to8(&heap, abc, false), nullptr);
  EXPECT_EQ(CopyUTF16to8(&heap, abc, true), nullptr);
  EXPECT_EQ(CopyUTF8to16(&heap, "abc", false), nullptr);
}

TEST(UTFConversionTest, SingleCharacterHelpers) {
  // The pairs are the first and last lead byte of a length. Continuation bytes, up to 0xBF, count
  // as one byte, and the values from 0xF8 still get the lengths 5 and 6.
  struct Case {
    uint8_t lead;
    int bytes;
  } leads[] = {{0x00, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
               {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
  for (const Case& c : leads) EXPECT_EQ(PlayerBytesInChar(c.lead), c.bytes) << int(c.lead);

  const uint8_t cut[] = {0xE2, 0x82, 0x00};  // stops at the terminator, never past it
  uint16_t unit = 0;
  // The result is 3, the length the lead byte announces, although the third byte is the
  // terminator. Only the replacement character shows that the sequence was not whole.
  EXPECT_EQ(UTF8toU16Char(cut, &unit), 3);
  EXPECT_EQ(unit, kReplacementCharacter);

  uint8_t out[3];
  // The third argument is one past the last writable byte. 0x20AC needs three bytes, so it fits
  // exactly here, and with one byte less the result is 0 instead of a partial character.
  EXPECT_EQ(U16CharToUTF8(0x20AC, out, out + 3), 3);
  EXPECT_EQ(U16CharToUTF8(0x20AC, out, out + 2), 0);
  EXPECT_EQ(U16CharToUTF8(0xE9, out, out + 2), 2);
  EXPECT_EQ(U16CharToUTF8('a', out, out), 0);
}

TEST(UTFConversionTest, BoundedOutputsEmptyTheirBufferWhenTooSmall) {
  const uint16_t units[] = {'a', 0x20AC, 'b'};
  // A null buffer of size 0 asks only for the length: 1 byte for 'a', 3 for 0x20AC and 1 for 'b'
  // make 5.
  EXPECT_EQ(UTF16to8(units, 3, nullptr, 0), 5);
  uint8_t out[8];
  std::memset(out, 'x', sizeof out);
  // Exactly five bytes are enough, so the bounded form needs no room for a terminator.
  EXPECT_EQ(UTF16to8(units, 3, out, 5), 5);
  // The literal is split because a hex escape takes every hex digit that follows: "\xACb" would be
  // read as one escape.
  EXPECT_EQ(std::memcmp(out,
                        "a\xE2\x82\xAC"
                        "b",
                        5),
            0);
  // One byte short gives 0, and the first byte is cleared so that the earlier text cannot be
  // mistaken for a result.
  EXPECT_EQ(UTF16to8(units, 3, out, 4), 0);
  EXPECT_EQ(out[0], 0);

  const uint8_t bytes[] = {'a', 0xC3, 0xA9, 'b', 0xE2, 0x82};
  EXPECT_EQ(UTF8to16(bytes, 4, nullptr, 0), 3);
  EXPECT_EQ(UTF8to16(bytes, 6, nullptr, 0), 4);  // the cut-off character counts as its 0 unit
  // Filled with 9 so that the 0 expected in the last place proves that a unit was written there.
  uint16_t wide[4] = {9, 9, 9, 9};
  EXPECT_EQ(UTF8to16(bytes, 6, wide, 4), 4);
  EXPECT_EQ(wide[1], 0xE9);
  EXPECT_EQ(wide[3], 0);
  // Four units do not fit in three, so the result is 0 and the first unit is cleared, as in the
  // other direction.
  EXPECT_EQ(UTF8to16(bytes, 6, wide, 3), 0);
  EXPECT_EQ(wide[0], 0);
}

// UTF-16 bytes as UTF-8 under each surrogate rule: the writer, the bounded bulk reader and the copy.
TEST(UTFConversionTest, UTF16BytesUnderEachSurrogateRule) {
  using R = SurrogateRule;
  // Under joining, 0xDBFF and 0xDFFF make 0x10000 + (0x3FF << 10) + 0x3FF = 0x10FFFF, written as
  // the four bytes F4 8F BF BF; kept apart they take three bytes each. The dropping rule also
  // loses the unit after a lone high surrogate, so 'a', 0xD83D, 'b', 'c' gives "ac".
  struct Case {
    const char* name;
    R rule;
    std::vector<uint16_t> units;
    std::string expected;
  } cases[] = {
      {"ascii, latin, euro", R::kEachUnitAlone, {'A', 0xE9, 0x20AC}, "A\xC3\xA9\xE2\x82\xAC"},
      {"pair kept apart", R::kEachUnitAlone, {0xDBFF, 0xDFFF}, "\xED\xAF\xBF\xED\xBF\xBF"},
      {"pair joined", R::kPairsJoined, {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {"lone high written alone",
       R::kPairsJoined,
       {0xD83D, 'b'},
       "\xED\xA0\xBD"
       "b"},
      {"high at the end written alone", R::kPairsJoined, {'a', 0xD83D}, "a\xED\xA0\xBD"},
      {"high before high", R::kPairsJoined, {0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {"lone high dropped with the next", R::kPairsJoinedLoneHighDropped, {'a', 0xD83D, 'b', 'c'}, "ac"},
      {"high at the end held", R::kPairsJoinedLoneHighDropped, {'a', 0xD83D}, "a"},
      {"lone low written alone", R::kPairsJoinedLoneHighDropped, {0xDC00}, "\xED\xB0\x80"},
      {"zero unit ends the text", R::kPairsJoined, {'a', 0, 'b'}, "a"},
  };
  for (const Case& c : cases) {
    // The same units must give the same text in both byte orders: 0x20AC goes in as 20 AC, then as
    // AC 20.
    for (bool bigEndian : {true, false}) {
      std::vector<uint8_t> bytes;
      for (uint16_t unit : c.units) {
        bytes.push_back(uint8_t(bigEndian ? unit >> 8 : unit));
        bytes.push_back(uint8_t(bigEndian ? unit : unit >> 8));
      }
      bytes.push_back(0x41);  // a last odd byte is never read
      std::vector<uint8_t> out(UTF8CapacityForUTF16Bytes(bytes.size()));
      // A fresh writer for each run, since a high surrogate held from the previous case would
      // change the start of this one.
      UTF16ToUTF8Writer writer(c.rule);
      UTF16BytesConverted done =
          ConvertUTF16BytesToUTF8(bytes.data(), bytes.size(), bigEndian, &writer, out.data(), out.size());
      EXPECT_EQ(std::string(out.begin(), out.begin() + done.bytesWritten), c.expected) << c.name;
      const size_t zero = std::find(c.units.begin(), c.units.end(), 0) - c.units.begin();
      // The zero unit that ends the text counts as read: 'a', 0, 'b' reads two units, 4 bytes.
      // Without a zero, find stops at the end and min limits the count to the units there are,
      // which leaves out the odd byte.
      EXPECT_EQ(done.bytesRead, 2 * std::min(zero + 1, c.units.size())) << c.name;
    }
  }

  // A high surrogate held at the end of one text pairs with the first unit of the next.
  UTF16ToUTF8Writer held(SurrogateRule::kPairsJoinedLoneHighDropped);
  uint8_t out[8];
  // Zero bytes written means the unit is held, not lost.
  EXPECT_EQ(held.Put(0xDBFF, out), 0);
  // Under this rule Finish writes nothing for the held surrogate and does not clear it either,
  // which the pairing in the next line depends on.
  EXPECT_EQ(held.Finish(out), 0);
  ASSERT_EQ(held.Put(0xDFFF, out), 4);
  EXPECT_EQ(std::string(out, out + 4), "\xF4\x8F\xBF\xBF");

  // Writing stops before a character that does not fit.
  const uint8_t euro[] = {0x20, 0xAC, 0x20, 0xAC};
  UTF16ToUTF8Writer small(SurrogateRule::kEachUnitAlone);
  // Each character takes three bytes, so five bytes of room hold one of them and the last two stay
  // unused.
  EXPECT_EQ(ConvertUTF16BytesToUTF8(euro, 4, true, &small, out, 5).bytesWritten, 3u);

  TestAllocator heap;
  // The units are 'h', 0xE9, 0 and 'x': the zero unit ends the text before the given length does,
  // so 'x' must not appear.
  const uint8_t little[] = {'h', 0, 0xE9, 0, 0, 0, 'x', 0};
  char* text = CopyUTF16BytesToUTF8(&heap, little, sizeof little, false);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "h\xC3\xA9");
  heap.Free(text);
  // One byte is no whole unit, which gives an empty string and not a failure.
  text = CopyUTF16BytesToUTF8(&heap, little, 1, false);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  heap.Free(text);
  EXPECT_EQ(UTF16UnitsBeforeTerminator(little), 2);
  heap.RefuseAll(true);
  EXPECT_EQ(CopyUTF16BytesToUTF8(&heap, little, sizeof little, false), nullptr);
}

TEST(UTFConversionTest, LargeSlackIsGivenBack) {
  TestAllocator heap;
  // 300 bytes of two-byte characters decode into 150 units: 150 units of slack.
  std::string text;
  for (int i = 0; i < 150; ++i) text += "\xC3\xA9";
  uint16_t* units = CopyUTF8to16(&heap, text.c_str(), false);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(wstrlen(units), 150);
  EXPECT_EQ(heap.allocs(), 2);  // the first guess, then the fitted copy
  heap.Free(units);
  // The test frees one pointer only, so this shows that the converter freed its first, larger
  // buffer itself.
  EXPECT_EQ(heap.live(), 0);
}

TEST(UTFConversionTest, PlainAsciiCheck) {
  EXPECT_TRUE(IsPlainASCII(nullptr));
  // 0x7F is the last value that counts as plain and 0x80 the first that does not.
  EXPECT_TRUE(IsPlainASCII("abc~\x7F"));
  EXPECT_FALSE(IsPlainASCII("ab\x80"));
}

TEST(WideStringTest, ComparisonsCopiesAndNullOrder) {
  const uint16_t abc[] = {'a', 'b', 'c', 0}, abd[] = {'a', 'b', 'd', 0}, ABC[] = {'A', 'B', 'C', 0};
  const uint16_t empty[] = {0};
  EXPECT_EQ(wstrlen(abc), 3);
  EXPECT_EQ(wstrlen(nullptr), 0);
  EXPECT_LT(wstrcmp(abc, abd), 0);
  EXPECT_EQ(wstrcmp(abc, abc), 0);
  // Null sorts after "abc" whichever side it is on: 1 as the first argument, minus the first unit
  // of the other text as the second. Against empty text it compares equal.
  EXPECT_EQ(wstrcmp(nullptr, abc), 1);
  EXPECT_EQ(wstrcmp(abc, nullptr), -'a');
  EXPECT_EQ(wstrcmp(nullptr, nullptr), 0);
  EXPECT_EQ(wstrcmp(nullptr, empty), 0);
  EXPECT_EQ(wstrncmp(abc, abd, 2), 0);
  EXPECT_EQ(wstrnicmp(abc, ABC, 3), 0);
  // A count of 0 reports a difference, unlike the standard strncmp, which returns 0 there.
  EXPECT_EQ(wstrnicmp(abc, ABC, 0), 1);
  EXPECT_NE(wstrnicmp(abc, abd, 3), 0);
  // Three units, three more and the terminator take 7 of the 8 places.
  uint16_t buffer[8];
  wstrcpy(buffer, abc);
  wstrcat(buffer, ABC);
  wstrcat(buffer, nullptr);
  EXPECT_EQ(wstrlen(buffer), 6);
  EXPECT_EQ(buffer[3], 'A');
}

TEST(WideStringTest, CaseMappingUsesTheSimpleMappings) {
  // One unit maps to one unit, so 0xDF, whose full capital form is two letters, maps to itself.
  // 0xFF goes to 0x178, outside the single-byte range, and the surrogate 0xD800 is left alone.
  struct Case {
    uint16_t unit, upper, lower;
  } cases[] = {
      {'a', 'A', 'a'},          {'Z', 'Z', 'z'},          {'1', '1', '1'},       {0xE9, 0xC9, 0xE9},
      {0xC9, 0xC9, 0xE9},       {0xFF, 0x178, 0xFF},      {0x3B1, 0x391, 0x3B1}, {0x42F, 0x42F, 0x44F},
      {0xFF5A, 0xFF3A, 0xFF5A}, {0xFF21, 0xFF21, 0xFF41}, {0xDF, 0xDF, 0xDF},    {0x4E00, 0x4E00, 0x4E00},
      {0xD800, 0xD800, 0xD800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wCharToUpper(c.unit), c.upper) << std::hex << c.unit;
    EXPECT_EQ(wCharToLower(c.unit), c.lower) << std::hex << c.unit;
  }
  // Strictly rising keys mean a sorted table without duplicates, the order a binary search depends
  // on.
  for (int i = 1; i < kWideToUpperCount; ++i) ASSERT_LT(kWideToUpper[i - 1].from, kWideToUpper[i].from);
  for (int i = 1; i < kWideToLowerCount; ++i) ASSERT_LT(kWideToLower[i - 1].from, kWideToLower[i].from);
  uint16_t word[] = {'s', 0xE9, 0x3C9, 0};
  ToWUpper(word);
  EXPECT_EQ(word[1], 0xC9);
  EXPECT_EQ(word[2], 0x3A9);
  ToWLower(word);
  EXPECT_EQ(word[0], 's');
  // Null must be accepted; the check is that the call returns.
  ToWUpper(nullptr);
}

}  // namespace
