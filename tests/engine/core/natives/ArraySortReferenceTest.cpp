// Array sort against references written by Python (data/make_sort_cases.py): sorted values
// under each option against sorted(), and the index orders and compare-function calls that
// depend on the algorithm against a transcription of it. Python is not run here.
#include "../ScriptMovieRig.h"
#include "ArrayScript.h"
#include "support/TestFiles.h"

#include <map>
#include <sstream>

namespace {

using namespace arrayscript;
using scriptrig::Lines;

// Plays one script that holds the sort cases of a data file and compares what each case traced
// with the lines the file expects. ReadCases turns the file into records, Program turns a record
// into script text, and the test puts a numbered marker before each so that the single flat trace
// can be split up again. The mode picks what a case traces; the options matter only to the modes
// that sort without a compare function.
struct SortCase {
  std::string mode;
  std::string options;
  std::vector<std::string> items;  // typed: i:INT, d:DOUBLE, s:TEXT
  Lines expected;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  // getline yields no field after a final tab, so the empty one is added here: "a" and a tab must
  // give two fields.
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

std::vector<SortCase> ReadCases() {
  const std::vector<uint8_t> bytes = ReadTestData("sort_cases.txt");
  std::stringstream stream(std::string(bytes.begin(), bytes.end()));
  std::vector<SortCase> cases;
  std::string line;
  while (std::getline(stream, line)) {
    if (line.rfind("case\t", 0) == 0) {
      std::vector<std::string> fields = SplitTabs(line);
      // Needs at least three fields; with exactly three the item list is empty and the case sorts
      // an empty array.
      cases.push_back({fields[1], fields[2], std::vector<std::string>(fields.begin() + 3, fields.end()), {}});
    } else if (line.rfind("expect\t", 0) == 0 && !cases.empty()) {
      cases.back().expected.push_back(line.substr(7));
    }
  }
  return cases;
}

Expr Item(const std::string& typed) {
  const std::string value = typed.substr(2);
  return typed[0] == 's' ? S(value) : V(value);
}

Expr Joined(const Expr& array) { return Call(array, "join", {S("|")}); }

// a = [items]; then the sort and the traces its mode asks for.
std::string Program(const SortCase& c) {
  std::vector<Expr> items;
  for (const std::string& typed : c.items) items.push_back(Item(typed));
  const Expr a = Get("a");
  const Expr sorted = Call(a, "sort", {V(c.options)});
  std::string program = Set("a", Arr(items));
  if (c.mode == "values") return program + Trace(Joined(sorted));
  if (c.mode == "indexes") return program + Trace(Joined(sorted)) + Trace(Joined(a));
  if (c.mode == "zero") return program + Trace(sorted) + Trace(Joined(a));
  // Traces the pair as a,b before returning a - b, so the expected lines pin the order of the
  // compare calls as well as the result.
  const Expr tracing = Function(
      "push \"a\"\ngetVariable\npush \",\"\nadd2\npush \"b\"\ngetVariable\nadd2\ntrace\n"
      "push \"a\"\ngetVariable\npush \"b\"\ngetVariable\nsubtract\nreturn\n");
  return program + Discard(Call(a, "sort", {tracing})) + Trace(Joined(a));
}

class ArraySortReferenceTest : public scriptrig::ScriptMovieTest {};

TEST_F(ArraySortReferenceTest, SortsAsThePythonReferencesSay) {
  const std::vector<SortCase> cases = ReadCases();
  // With no cases read, the loops below would compare nothing and pass.
  ASSERT_GT(cases.size(), 100u);
  std::string program;
  for (size_t i = 0; i < cases.size(); ++i) program += Trace(S("case " + std::to_string(i))) + Program(cases[i]);
  const Lines traces = Play(scriptrig::FramesMovie(7, {program}));
  std::map<size_t, Lines> byCase;
  size_t current = 0;
  for (const std::string& line : traces) {
    if (line.rfind("case ", 0) == 0) {
      current = std::stoul(line.substr(5));
      // Makes the entry even if no line follows, so that count can tell a silent case from one
      // never reached.
      byCase[current];
      continue;
    }
    byCase[current].push_back(line);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(byCase.count(i)) << "case " << i << " never reached";
    EXPECT_EQ(byCase[i], cases[i].expected)
        << "case " << i << " (" << cases[i].mode << ", options " << cases[i].options << ")";
  }
  EXPECT_TRUE(host.errors().empty());
}

}  // namespace
