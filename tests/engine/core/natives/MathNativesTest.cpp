// The Math methods and the global isNaN and isFinite as scripts see them: the edge cases
// of each method, a reference table computed by Python's math module, and the random
// source shared with the random-number action.
#include "core/natives/MathNatives.h"
#include "foundation/FastRandom.h"
#include "foundation/ScriptNumber.h"
#include "script/NumberConversion.h"

#include "engine/core/ScriptMovieRig.h"
#include "NativeScript.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using nativescript::CallFunction;
using nativescript::CallMethod;
using nativescript::TraceWithReciprocal;
using scriptrig::FramesMovie;
using scriptrig::Lines;

class MathNativesTest : public scriptrig::ScriptMovieTest {};

// One row of the edge-case table. Each call traces two lines, so expected holds two texts: the
// result and its reciprocal.
struct MathCase {
  const char* what;
  std::string call;
  Lines expected;
};

// Adding the reciprocal to the trace shows the sign of a zero, which its own text may hide: 0
// gives Infinity, where a negative zero would give -Infinity.
std::string MathCall(const std::string& method, const std::vector<std::string>& args) {
  return CallMethod("Math", method, args) + TraceWithReciprocal();
}

TEST_F(MathNativesTest, EdgeCases) {
  const MathCase cases[] = {
      {"min without arguments", MathCall("min", {}), {"Infinity", "0"}},
      {"max without arguments", MathCall("max", {}), {"-Infinity", "0"}},
      {"min with one argument", MathCall("min", {"3"}), {"NaN", "NaN"}},
      {"max with one argument", MathCall("max", {"3"}), {"NaN", "NaN"}},
      // A script value holds no negative zero: -0 is stored as the integer 0, so min of 0
      // and -0 (its second argument) reads as 0 everywhere.
      {"min of 0 and -0", MathCall("min", {"0.0", "-0.0"}), {"0", "Infinity"}},
      {"max of -0 and 0 is 0", MathCall("max", {"-0.0", "0.0"}), {"0", "Infinity"}},
      {"min reads two arguments only", MathCall("min", {"5", "7", "1"}), {"5", "0.2"}},
      {"max with a text", MathCall("max", {"\"12\"", "4"}), {"12", "0.0833333333333333"}},
      {"round of -0.5", MathCall("round", {"-0.5"}), {"0", "Infinity"}},
      {"round of -1.5", MathCall("round", {"-1.5"}), {"-1", "-1"}},
      {"round of 2.5", MathCall("round", {"2.5"}), {"3", "0.333333333333333"}},
      {"abs of -0", MathCall("abs", {"-0.0"}), {"0", "Infinity"}},
      {"abs of -NaN", MathCall("abs", {"-nan"}), {"NaN", "NaN"}},
      {"abs without arguments", MathCall("abs", {}), {"NaN", "NaN"}},
      {"atan2 takes y first", MathCall("atan2", {"1", "0"}), {"1.5707963267949", "0.636619772367581"}},
      {"pow", MathCall("pow", {"2", "10"}), {"1024", "0.0009765625"}},
  };
  std::string program;
  Lines expected;
  // All rows run as one program in one frame, so the traced lines come back in table order and the
  // expected lines are joined in the same order.
  for (const MathCase& row : cases) {
    program += row.call;
    expected.insert(expected.end(), row.expected.begin(), row.expected.end());
  }
  const Lines traced = Play(FramesMovie(7, {program}));
  // Must stop the test on a mismatch, since the loop below uses the traced index for both expected
  // and cases.
  ASSERT_EQ(traced.size(), expected.size());
  for (size_t i = 0; i < traced.size(); ++i) {
    EXPECT_EQ(traced[i], expected[i]) << cases[i / 2].what;
  }
}

TEST_F(MathNativesTest, IsNaNAndIsFinite) {
  // Without an argument both functions behave as for undefined: isNaN answers true and isFinite
  // false.
  std::string program = CallFunction("isNaN", {}) + "trace\n" + CallFunction("isFinite", {}) + "trace\n";
  Lines expected = {"true", "false"};
  // Arguments are script source, so the escaped quotes make "7" a text. It converts to a number
  // and is finite, while "x" converts to NaN. Here null also counts as NaN.
  const struct {
    const char* argument;
    const char* nan;
    const char* finite;
  } values[] = {
      {"1.5", "false", "true"},       {"nan", "true", "false"},   {"inf", "false", "false"},
      {"-inf", "false", "false"},     {"\"7\"", "false", "true"}, {"\"x\"", "true", "false"},
      {"undefined", "true", "false"}, {"null", "true", "false"},  {"true", "false", "true"},
  };
  // The two expected values must be added in the order of the two calls, isNaN first, because the
  // whole list is compared at once.
  for (const auto& row : values) {
    program += CallFunction("isNaN", {row.argument}) + "trace\n" + CallFunction("isFinite", {row.argument}) + "trace\n";
    expected.push_back(row.nan);
    expected.push_back(row.finite);
  }
  EXPECT_EQ(Play(FramesMovie(7, {program})), expected);
}

// A double written by Python's repr: digits, "inf", "-inf" or "nan".
double ParseReference(const std::string& text) {
  // The three special words map to the engine's own constants before strtod sees the text; the
  // rest is read as a decimal number.
  if (text == "nan") return GlintNaN();
  if (text == "inf") return GlintInf();
  if (text == "-inf") return -GlintInf();
  return std::strtod(text.c_str(), nullptr);
}

// Formats with the engine's own number formatter, so results are compared as scripts print them
// and not bit by bit: a quarter turn reads 1.5707963267949.
std::string ScriptText(double value) {
  char buffer[kScriptDoubleStringSize];
  FormatScriptDouble(value, buffer);
  return buffer;
}

TEST_F(MathNativesTest, AgreesWithPythonMath) {
  std::ifstream file(VIREO_TEST_DATA_DIR "/math_reference.txt");
  ASSERT_TRUE(file.is_open());
  std::string program;
  Lines expected;
  Lines rows;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // A row needs a method, at least one argument and a result; blank and shorter lines are passed
    // over.
    if (words.size() < 3) continue;
    // The first word is the method and the last the result, with the arguments between: "pow 2 10
    // 1024" calls pow with 2 and 10 and expects 1024.
    const std::vector<std::string> args(words.begin() + 1, words.end() - 1);
    program += CallMethod("Math", words[0], args) + "trace\n";
    expected.push_back(ScriptText(ParseReference(words.back())));
    rows.push_back(line);
  }
  // Keeps the test from passing on a reference file that is empty or whose rows were nearly all
  // skipped.
  ASSERT_GT(rows.size(), 100u);
  const Lines traced = Play(FramesMovie(7, {program}));
  ASSERT_EQ(traced.size(), expected.size());
  for (size_t i = 0; i < traced.size(); ++i) EXPECT_EQ(traced[i], expected[i]) << rows[i];
}

// One draw is stored in "first" before the loop. Register r1 counts the loop's draws and r2 holds
// the current one; "bad" goes up when a draw is not below 1 or is below 0, and "differ" turns true
// once a draw is unlike the first.
TEST_F(MathNativesTest, RandomStaysBelowOne) {
  // 2000 draws; traces how many fell outside [0, 1) and whether they were not all equal.
  const std::string program =
      "push \"bad\", 0\nsetVariable\npush \"first\", 0, \"Math\"\ngetVariable\npush \"random\"\ncallMethod\n"
      "setVariable\npush \"differ\", false\nsetVariable\npush 0\nstoreRegister r1\npop\n"
      "loop:\npush r1, 2000\nless2\nnot\nif done\n"
      "push 0, \"Math\"\ngetVariable\npush \"random\"\ncallMethod\nstoreRegister r2\npop\n"
      "push r2, 1\nless2\nnot\npush r2, 0\nless2\nor\nnot\nif inside\n"
      "push \"bad\", \"bad\"\ngetVariable\nincrement\nsetVariable\ninside:\n"
      "push r2, \"first\"\ngetVariable\nequals2\nif same\npush \"differ\", true\nsetVariable\nsame:\n"
      "push r1\nincrement\nstoreRegister r1\npop\njump loop\ndone:\n"
      "push \"bad\"\ngetVariable\ntrace\npush \"differ\"\ngetVariable\ntrace\n";
  EXPECT_EQ(Play(FramesMovie(7, {program})), (Lines{"0", "true"}));
}

TEST_F(MathNativesTest, RandomSharesTheGeneratorOfTheRandomNumberAction) {
  // The first frame seeds the generator; the second draws once from Math.random and once
  // from the action, which must continue the same sequence.
  Feed(FramesMovie(7, {"push 5\nrandomNumber\npop",
                       "stop\n" + CallMethod("Math", "random", {}) + "trace\npush 1000000\nrandomNumber\ntrace"}));
  Tick(1);
  // Copies the generator's state between the two frames. Drawing from the copy predicts the second
  // frame without moving the player's own generator.
  TRandomFast copy = *player->Scripts().RandomGenerator();
  Tick(1);
  // The copy must be advanced in the script's order, Math.random first and the action second.
  // Dividing by 2 to the power 31 turns the raw draw into the fraction the script sees.
  const double fromMath = GenerateRandomNumber(&copy) / 2147483648.0;
  const int32_t fromAction = Random(1000000, &copy);
  EXPECT_EQ(Traces(), (Lines{ScriptText(fromMath), std::to_string(fromAction)}));
}

}  // namespace
