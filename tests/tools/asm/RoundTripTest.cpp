// Assemble -> disassemble -> assemble keeps the bytes, for every action and for malformed input.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "asm/ActionAsm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every action with operands, in each of its shapes; actions without operands are added from
// the table.
const char kListingWithOperands[] =
    "constants \"a\", \"b\\tc\", \"\\xC3\\xA9\"\n"
    "push \"s\", 1.5f, -0.0f, inff, nanf, f:0x7FC00001, null, undefined, r3, true, false\n"
    "push 0.1, 1e300, -inf, nan, d:0xFFF0000000000001, 2147483647, -2147483648, c:255, c16:65535\n"
    "push\n"
    "gotoFrame 65535\n"
    "getUrl \"http://h/p?q=1\" \"_level1\"\n"
    "storeRegister r255\n"
    "strictMode 1\n"
    "waitForFrame 7, 3\n"
    "setTarget \"/a/b\"\n"
    "goToLabel \"lbl\"\n"
    "waitForFrame2 2\n"
    "getUrl2\n"
    "getUrl2 get loadVariables\n"
    "getUrl2 post loadTarget\n"
    "getUrl2 0x3F\n"
    "gotoFrame2\n"
    "gotoFrame2 play\n"
    "gotoFrame2 bias 12\n"
    "call\n"
    "top:\n"
    "function2 \"with space\"(a:r2, b, \"\") regs 9 preload(this, arguments, super, _root, _parent, _global)"
    " suppress(this, arguments, super) flags 0x8000 {\n"
    "  inner:\n"
    "  if inner\n"
    "  jump top\n"
    "  try {\n"
    "    jump after\n"
    "  } catch (\"r1\") {\n"
    "    throw\n"
    "  } finally {\n"
    "    with {\n"
    "      jump inner\n"
    "    }\n"
    "  }\n"
    "  after:\n"
    "}\n"
    "function plain(x, y) {\n"
    "  try {\n"
    "  } catch (r2) {\n"
    "  }\n"
    "  try {\n"
    "  } finally {\n"
    "  }\n"
    "  try {\n"
    "  }\n"
    "}\n"
    "function () {\n"
    "}\n"
    "jump 3\n"
    "if -32768\n";

std::string FullListing() {
  std::string text = kListingWithOperands;
  for (size_t i = 0; i < actionasm::ActionTableSize(); ++i) {
    const actionasm::ActionInfo& info = actionasm::ActionTable()[i];
    if (info.form == actionasm::OperandForm::kNone && info.code != 0x9E) text += std::string(info.name) + "\n";
  }
  return text + "raw 01\n";
}

std::set<std::string> FirstWords(const std::string& listing) {
  std::set<std::string> words;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    words.insert(word.substr(0, word.find('(')));
  }
  return words;
}

TEST(RoundTrip, ListingWithEveryActionKeepsItsBytes) {
  actionasm::AssembleResult first = actionasm::Assemble(FullListing());
  ASSERT_TRUE(first.ok) << first.ErrorText();

  std::string listing = actionasm::Disassemble(first.bytes);
  actionasm::AssembleResult second = actionasm::Assemble(listing);
  ASSERT_TRUE(second.ok) << second.ErrorText() << "\n" << listing;
  EXPECT_EQ(second.bytes, first.bytes) << listing;

  // The listing uses the mnemonic of every action (none of it fell back to raw bytes).
  std::set<std::string> words = FirstWords(listing);
  for (size_t i = 0; i < actionasm::ActionTableSize(); ++i) {
    const char* name = actionasm::ActionTable()[i].name;
    EXPECT_TRUE(words.count(name)) << name << " missing from\n" << listing;
  }
  // The only raw line is the one written as raw.
  EXPECT_EQ(listing.find("raw"), listing.rfind("raw"));
}

TEST(RoundTrip, ListingReadsLikeTheSource) {
  const std::string source =
      "constants \"x\"\n"
      "L1:\n"
      "push c:0, 2.5, 3\n"
      "function2 f(a:r1) regs 2 preload(_global) {\n"
      "  L2:\n"
      "  jump L2\n"
      "  jump L1\n"
      "  jump L3\n"
      "  L3:\n"
      "}\n"
      "with {\n"
      "  if L4\n"
      "}\n"
      "L4:\n";
  actionasm::AssembleResult result = actionasm::Assemble(source);
  ASSERT_TRUE(result.ok) << result.ErrorText();
  EXPECT_EQ(actionasm::Disassemble(result.bytes), source);
}

// Malformed records are listed raw, so they survive the trip too.
TEST(RoundTrip, MalformedRecordsSurvive) {
  const Bytes cases[] = {
      {0x96},                                                                    // length missing
      {0x96, 0x05, 0x00, 0x07},                                                  // length runs past the end
      {0x96, 0x02, 0x00, 0x0A, 0x00},                                            // push type above 9
      {0x96, 0x02, 0x00, 0x05, 0x02},                                            // boolean byte 2
      {0x96, 0x03, 0x00, 0x00, 'a', 'b'},                                        // string without its NUL
      {0x99, 0x02, 0x00, 0x01, 0x00, 0x17, 0x17},                                // jump over one record
      {0x96, 0x02, 0x00, 0x05, 0x01, 0x99, 0x02, 0x00, 0xF8, 0xFF},              // jump into the push payload
      {0x99, 0x02, 0x00, 0x00, 0x80},                                            // jump before the start
      {0x99, 0x03, 0x00, 0x00, 0x00, 0x00},                                      // jump with a long payload
      {0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x17},                    // function body past the end
      {0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x96, 0x01, 0x00, 0x03},  // body cuts a record
      {0x8F, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},        // unknown try flag
      {0x8F, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x17},  // catch size, no flag
      {0x8F, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'e', 0x00},   // name, no catch
      {0x94, 0x02, 0x00, 0x05, 0x00, 0x17},                                      // with body past the end
      {0x9F, 0x01, 0x00, 0x02},                                                  // bias flag without the bias
      {0x9F, 0x01, 0x00, 0x80},                                                  // unknown gotoFrame2 flag
      {0x9E, 0x01, 0x00, 0x00},                                                  // call with a payload
      {0x02, 0x16, 0x85, 0x00, 0x00, 0xA0, 0x01, 0x00, 0xFF},                    // codes nobody executes
      {0x8E, 0x0B, 0x00, 'f', 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // name w/o NUL
  };
  for (const Bytes& bytes : cases) {
    std::string listing = actionasm::Disassemble(bytes);
    actionasm::AssembleResult result = actionasm::Assemble(listing);
    ASSERT_TRUE(result.ok) << result.ErrorText() << "\n" << listing;
    EXPECT_EQ(result.bytes, bytes) << listing;
  }
}

TEST(RoundTrip, RandomBytesSurvive) {
  // Mostly well-formed headers with random payloads reach the deeper decoding paths.
  const uint8_t codes[] = {0x96, 0x8E, 0x9B, 0x8F, 0x94, 0x99, 0x9D, 0x88, 0x9A, 0x9F, 0x83, 0x17, 0x00};
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return uint8_t(state >> 16);
  };
  for (int round = 0; round < 400; ++round) {
    Bytes bytes;
    size_t records = 1 + next() % 8;
    for (size_t r = 0; r < records; ++r) {
      bytes.push_back(codes[next() % sizeof(codes)]);
      size_t length = next() % 14;
      bytes.push_back(uint8_t(length));
      bytes.push_back(next() % 4 == 0 ? next() : 0);
      for (size_t i = 0; i < length; ++i) bytes.push_back(next() % 3 == 0 ? next() % 10 : next());
    }
    bytes.resize(bytes.size() - next() % 3);
    std::string listing = actionasm::Disassemble(bytes);
    actionasm::AssembleResult result = actionasm::Assemble(listing);
    ASSERT_TRUE(result.ok) << result.ErrorText() << "\n" << listing;
    ASSERT_EQ(result.bytes, bytes) << listing;
  }
}

}  // namespace

namespace {

TEST(RoundTrip, DeeplyNestedBlocksSurvive) {
  // 5000 nested with blocks: listed with blocks up to a depth, raw headers below it.
  const size_t depth = 5000;
  Bytes bytes;
  for (size_t i = 0; i < depth; ++i) {
    size_t inner = (depth - 1 - i) * 5 + 1;
    bytes.insert(bytes.end(), {0x94, 0x02, 0x00, uint8_t(inner), uint8_t(inner >> 8)});
  }
  bytes.push_back(0x17);
  std::string listing = actionasm::Disassemble(bytes);
  actionasm::AssembleResult result = actionasm::Assemble(listing);
  ASSERT_TRUE(result.ok) << result.ErrorText();
  EXPECT_EQ(result.bytes, bytes);
}

}  // namespace
