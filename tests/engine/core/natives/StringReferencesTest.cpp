// String methods and global text functions against tables that Python's own string
// operations wrote (data/make_string_references.py; the command is in data/README.md).
#include "NativeCallRig.h"

#include "core/natives/EscapeNatives.h"
#include "core/natives/StringNatives.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Splits each line at whitespace, so a field can be neither empty nor hold a space; empty text is
// written as "-" instead. The checks are EXPECT because ASSERT needs a function that returns void.
// A blank line would give an empty row, which the size check at the head of each test's loop
// stops.
std::vector<std::vector<std::string>> ReadTable(const char* name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    rows.push_back(row);
  }
  // The tests loop over the rows, so a table that did not open or was cut short would pass with
  // nothing compared. The floor of 100 rows turns that into a failure.
  EXPECT_GE(rows.size(), 100u) << name;
  return rows;
}

// Reads hexadecimal code units joined by dots: "48.69" gives 0x48 and 0x69, and "-" gives no
// units.
Units ParseUnits(const std::string& field) {
  Units units;
  if (field == "-") return units;
  std::istringstream parts(field);
  for (std::string part; std::getline(parts, part, '.');) units.push_back(uint16_t(std::stoul(part, nullptr, 16)));
  return units;
}

// Numbers the native procs take to choose a method. The first set goes to
// NativeStringObject::DispatchProc, the second to EscapeProc, so equal numbers in the two sets
// would not clash.
enum : uintptr_t { kIndexOf = 8, kLastIndexOf = 9, kSlice = 10, kSplit = 12 };
enum : uintptr_t { kEscapeFunction = 0, kParseIntFunction = 2 };

class StringReferencesTest : public NativeCallTest {
 protected:
  void SetUp() override {
    NativeCallTest::SetUp();
    StartPlayer();
  }
  void Number(ScriptAtom* atom, double value) { atom->SetNumber(Malloc(), value); }
  // Resetting an atom needs the allocator, so each loop pass hands its atoms back here before the
  // next row.
  void Release(std::vector<ScriptAtom*> atoms) {
    for (ScriptAtom* atom : atoms) atom->Reset(Malloc());
  }
};

TEST_F(StringReferencesTest, SliceMatchesPythonSlicing) {
  for (const auto& row : ReadTable("slice.txt")) {
    ASSERT_EQ(row.size(), 4u);
    ScriptAtom text, start, end, result;
    SetUnits(&text, ParseUnits(row[0]));
    Number(&start, std::stoi(row[1]));
    std::vector<const ScriptAtom*> args{&start};
    // "u" marks an argument that is left out: the native then gets one argument, not a second one
    // that is undefined.
    if (row[2] != "u") {
      Number(&end, std::stoi(row[2]));
      args.push_back(&end);
    }
    CallNative(&NativeStringObject::DispatchProc, kSlice, text, args, &result);
    EXPECT_EQ(UnitsOf(result), ParseUnits(row[3])) << row[0] << " " << row[1] << " " << row[2];
    Release({&text, &start, &end, &result});
  }
}

TEST_F(StringReferencesTest, SplitWithoutLimitMatchesPythonSplit) {
  for (const auto& row : ReadTable("split.txt")) {
    ASSERT_GE(row.size(), 3u);
    ScriptAtom text, separator, result;
    SetUnits(&text, ParseUnits(row[0]));
    SetUnits(&separator, ParseUnits(row[1]));
    CallNative(&NativeStringObject::DispatchProc, kSplit, text, {&separator}, &result);
    std::vector<Units> expected;
    // The parts start at the fourth field. The third holds their count, which the next check
    // compares to catch a damaged row before the result is judged.
    for (size_t i = 3; i < row.size(); ++i) expected.push_back(ParseUnits(row[i]));
    ASSERT_EQ(expected.size(), size_t(std::stoi(row[2])));
    EXPECT_EQ(Elements(result), expected) << row[0] << " at " << row[1];
    Release({&text, &separator, &result});
  }
}

TEST_F(StringReferencesTest, IndexOfAndLastIndexOfMatchPythonFindAndRfind) {
  for (const auto& row : ReadTable("find.txt")) {
    ASSERT_EQ(row.size(), 5u);
    ScriptAtom text, search, from, first, last;
    SetUnits(&text, ParseUnits(row[0]));
    SetUnits(&search, ParseUnits(row[1]));
    std::vector<const ScriptAtom*> args{&search};
    if (row[2] != "u") {
      Number(&from, std::stoi(row[2]));
      args.push_back(&from);
    }
    // Both searches get the same argument list, so one row checks the forward and the backward
    // answer for the same start.
    CallNative(&NativeStringObject::DispatchProc, kIndexOf, text, args, &first);
    CallNative(&NativeStringObject::DispatchProc, kLastIndexOf, text, args, &last);
    EXPECT_EQ(first.GetNumber(), std::stod(row[3])) << row[0] << " / " << row[1] << " from " << row[2];
    EXPECT_EQ(last.GetNumber(), std::stod(row[4])) << row[0] << " / " << row[1] << " from " << row[2];
    Release({&text, &search, &from, &first, &last});
  }
}

TEST_F(StringReferencesTest, ParseIntMatchesPythonInt) {
  for (const auto& row : ReadTable("parseint.txt")) {
    ASSERT_EQ(row.size(), 3u);
    ScriptAtom text, radix, result;
    // This table holds its text as plain characters, not as code units. The radix is the first
    // column but the second argument.
    text.SetString(Malloc(), row[1].c_str(), 7, 1);
    Number(&radix, std::stoi(row[0]));
    CallNative(&EscapeProc, kParseIntFunction, ScriptAtom(), {&text, &radix}, &result);
    // NaN is not equal to itself, so this comparison can pass only for rows whose expected value
    // is a number.
    EXPECT_EQ(result.GetNumber(), std::stod(row[2])) << row[1] << " in radix " << row[0];
    Release({&text, &radix, &result});
  }
}

TEST_F(StringReferencesTest, EscapeMatchesThePercentRule) {
  for (const auto& row : ReadTable("escape.txt")) {
    ASSERT_EQ(row.size(), 2u);
    std::string bytes;
    // Two hexadecimal digits make one byte: "2041" gives 0x20 and 0x41. The i + 1 bound keeps
    // substr from taking half a pair.
    for (size_t i = 0; row[0] != "-" && i + 1 < row[0].size(); i += 2) {
      bytes.push_back(char(std::stoul(row[0].substr(i, 2), nullptr, 16)));
    }
    ScriptAtom text, result;
    // Version-5 text keeps its bytes as they are.
    text.SetString(Malloc(), bytes.c_str(), 5, 1);
    CallNative(&EscapeProc, kEscapeFunction, ScriptAtom(), {&text}, &result);
    // The call hands out a copy that the test has to free with the same allocator. The null check
    // below is needed because a std::string must not be built from a null pointer.
    char* escaped = result.Get8BitCopyOfStringData(Malloc());
    EXPECT_EQ(std::string(escaped ? escaped : ""), row[1] == "-" ? "" : row[1]) << row[0];
    GlintString::StrFree(Malloc(), escaped);
    Release({&text, &result});
  }
}

}  // namespace
