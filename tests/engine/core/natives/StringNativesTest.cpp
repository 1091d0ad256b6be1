// The String class, the legacy case-mapping natives and the global text functions, played
// from script in written movies and read back through trace.
#include "../ScriptMovieRig.h"

#include <string>
#include <vector>

namespace stringnatives_test {

using scriptrig::FramesMovie;
using scriptrig::Lines;

// Joins an array into "length:e0|e1|...|" so that empty elements show.
const char kShowFunction[] =
    "function2 show(a:r1) regs 6 {\n"
    "push r1, \"length\"\ngetMember\npush \":\"\nadd2\nstoreRegister r4\npop\n"
    "push 0\nstoreRegister r3\npop\n"
    "showLoop:\npush r3, r1, \"length\"\ngetMember\nless2\nnot\nif showDone\n"
    "push r4, r1, r3\ngetMember\nadd2\npush \"|\"\nadd2\nstoreRegister r4\npop\n"
    "push r3\nincrement\nstoreRegister r3\npop\njump showLoop\n"
    "showDone:\npush r4\nreturn\n}\n";

// Builds the push line that comes before a call. The list is walked backwards so that the first
// argument ends up nearest the top, just under the count, where a call reads it first: {"1", "-1"}
// gives "push -1, 1, 2", and an empty list gives "push 0". Entries are pasted in as written, so a
// text argument must bring its own quotes.
std::string PushArguments(const std::vector<std::string>& args) {
  std::string text = "push ";
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += *arg + ", ";
  return text + std::to_string(args.size()) + "\n";
}

// Calls method on a String object made from text (an assembler push literal) with arguments
// (push literals, first argument first); the result is left on the stack.
std::string Call(const std::string& text, const std::string& method, const std::vector<std::string>& args) {
  // The arguments and their count go down first, so they lie beneath the new String object. The 1
  // counts the constructor's own argument, which newObject uses up, leaving the object for
  // callMethod to take along with the method name.
  return PushArguments(args) + "push " + text + ", 1, \"String\"\nnewObject\npush \"" + method + "\"\ncallMethod\n";
}

// Calls fromCharCode on the String constructor itself, fetched as a variable, because no instance
// is involved. Codes are passed as number literals and the resulting text stays on the stack.
std::string FromCharCode(const std::vector<std::string>& args) {
  return PushArguments(args) + "push \"String\"\ngetVariable\npush \"fromCharCode\"\ncallMethod\n";
}

// Calls a global function with arguments; the result is left on the stack.
std::string CallGlobal(const std::string& name, const std::vector<std::string>& args) {
  // callFunction takes the name from the top, then the count and the arguments below it, so
  // PushArguments must come first.
  return PushArguments(args) + "push \"" + name + "\"\ncallFunction\n";
}

// Turns the array left by arrayProgram into the single argument of show, so that its length and
// elements can be compared as one traced line. It works only in a program that defines show first,
// as ExpectTraces does.
std::string Shown(const std::string& arrayProgram) { return arrayProgram + "push 1, \"show\"\ncallFunction\n"; }

// One fragment of script and the line it must trace. Fragments of one list run one after another
// in the same frame, so registers, variables and settings made by one are still there for the
// next.
struct StringTraceCase {
  std::string program;  // leaves one value on the stack
  std::string expected;
};

class StringNativesTest : public scriptrig::ScriptMovieTest {
 protected:
  // Runs every case in one frame of a movie of the version and compares line by line.
  void ExpectTraces(int version, const std::vector<StringTraceCase>& cases) {
    // show is defined ahead of the cases because Shown calls it by name.
    std::string program = kShowFunction;
    Lines expected;
    for (const StringTraceCase& entry : cases) {
      // The appended trace uses up the one value the case leaves, so each case gives one line and
      // the stack is level again for the next.
      program += entry.program + "trace\n";
      expected.push_back(entry.expected);
    }
    const Lines lines = Play(FramesMovie(version, {program}));
    // A case that printed nothing or printed twice would shift the later lines, so differing
    // counts end the comparison here, which also keeps lines[i] in range below.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << cases[i].program;
  }
};

// Negative positions count from the end in slice and substr: on the five letters of "hello", -3
// means 2. substring instead takes -2 as 0, and swaps bounds given in the wrong order, so (3, 1)
// gives "el" where slice gives empty text. The count 2147483647 checks that start plus count does
// not overflow. Where typeOf is appended, a real undefined is told apart from the text
// "undefined", which would give "string".
TEST_F(StringNativesTest, CuttingMethodsOnUtf16Text) {
  ExpectTraces(7, {
                      {Call("\"hello\"", "slice", {"-3"}), "llo"},
                      {Call("\"hello\"", "slice", {"1", "-1"}), "ell"},
                      {Call("\"hello\"", "slice", {"3", "1"}), ""},
                      {Call("\"hello\"", "slice", {"1", "undefined"}), "ello"},
                      {Call("\"hello\"", "slice", {}) + "typeOf\n", "undefined"},
                      {Call("\"hello\"", "substring", {"3", "1"}), "el"},
                      {Call("\"hello\"", "substring", {"7"}), ""},
                      {Call("\"hello\"", "substring", {"-2", "2"}), "he"},
                      {Call("\"hello\"", "substr", {"-3", "2"}), "ll"},
                      {Call("\"hello\"", "substr", {"1"}), "ello"},
                      {Call("\"hello\"", "substr", {"1", "-1"}), ""},
                      {Call("\"hello\"", "substr", {"2", "2147483647"}), "llo"},
                      {Call("\"abc\"", "charAt", {"1"}), "b"},
                      {Call("\"abc\"", "charAt", {"5"}), ""},
                      {Call("\"abc\"", "charAt", {"-1"}), ""},
                      {Call("\"abc\"", "charAt", {}), "a"},
                      {Call("\"abc\"", "charCodeAt", {"1"}), "98"},
                      {Call("\"abc\"", "charCodeAt", {"5"}), "NaN"},
                      {Call("\"abc\"", "charCodeAt", {"-1"}), "NaN"},
                      {Call("\"abc\"", "charCodeAt", {"nan"}), "97"},
                  });
}

// In version 5 a code read past the end is 0, where version 7 gives NaN, while a negative position
// is NaN in both. The slice and substr rows expect the same results as in version 7.
TEST_F(StringNativesTest, PositionsPastTheEndOfEightBitText) {
  ExpectTraces(5, {
                      {Call("\"abc\"", "charAt", {"5"}), ""},
                      {Call("\"abc\"", "charCodeAt", {"5"}), "0"},
                      {Call("\"abc\"", "charCodeAt", {"-1"}), "NaN"},
                      {Call("\"abc\"", "charCodeAt", {"2"}), "99"},
                      {Call("\"hello\"", "slice", {"-3"}), "llo"},
                      {Call("\"hello\"", "substr", {"-3", "2"}), "ll"},
                  });
}

// A start below zero counts as 0 for indexOf, but one beyond the length finds nothing, not even
// empty text. lastIndexOf treats its second argument as the last allowed start: with 3, the "b" at
// 4 is passed over for the one at 1. Character codes wrap at 16 bits, so 65601 - 65536 = 65, which
// is "A".
TEST_F(StringNativesTest, SearchingCaseMappingAndJoining) {
  ExpectTraces(7, {
                      {Call("\"abcabc\"", "indexOf", {"\"c\""}), "2"},
                      {Call("\"abcabc\"", "indexOf", {"\"c\"", "3"}), "5"},
                      {Call("\"abcabc\"", "indexOf", {"\"x\""}), "-1"},
                      {Call("\"abcabc\"", "indexOf", {"\"\"", "-4"}), "0"},
                      {Call("\"abcabc\"", "indexOf", {"\"\"", "9"}), "-1"},
                      {Call("\"abcabc\"", "indexOf", {}) + "typeOf\n", "undefined"},
                      {Call("\"abcabc\"", "lastIndexOf", {"\"b\""}), "4"},
                      {Call("\"abcabc\"", "lastIndexOf", {"\"b\"", "3"}), "1"},
                      {Call("\"abcabc\"", "lastIndexOf", {"\"\""}), "6"},
                      {Call("\"abcabc\"", "lastIndexOf", {"\"a\"", "-1"}), "-1"},
                      {Call("\"a1\"", "indexOf", {"1"}), "1"},
                      {Call("\"MiXed\"", "toUpperCase", {}), "MIXED"},
                      {Call("\"MiXed\"", "toLowerCase", {}), "mixed"},
                      {Call("\"a\"", "concat", {"1", "true", "null"}), "a1truenull"},
                      {Call("\"a\"", "concat", {}), "a"},
                      {FromCharCode({"72", "105"}), "Hi"},
                      {FromCharCode({"65601"}), "A"},
                      {FromCharCode({}), ""},
                  });
}

// Empty text split by a comma is one empty element, shown as "1:|", but split by empty text it is
// no elements, "0:". A limit of 0 or -1 gives an empty array, while an undefined limit means no
// limit. A missing or undefined delimiter keeps the text whole, and a delimiter at the end adds an
// empty last element.
TEST_F(StringNativesTest, ModernSplit) {
  ExpectTraces(7, {
                      {Shown(Call("\"a,b,,c\"", "split", {"\",\""})), "4:a|b||c|"},
                      {Shown(Call("\"abc\"", "split", {"\"\""})), "3:a|b|c|"},
                      {Shown(Call("\"\"", "split", {"\",\""})), "1:|"},
                      {Shown(Call("\"\"", "split", {"\"\""})), "0:"},
                      {Shown(Call("\"\"", "split", {})), "1:|"},
                      {Shown(Call("\"a,b,c\"", "split", {"\",\"", "2"})), "2:a|b|"},
                      {Shown(Call("\"a,b,c\"", "split", {"\",\"", "0"})), "0:"},
                      {Shown(Call("\"a,b,c\"", "split", {"\",\"", "-1"})), "0:"},
                      {Shown(Call("\"a,b,c\"", "split", {"\",\"", "undefined"})), "3:a|b|c|"},
                      {Shown(Call("\"a,b,c\"", "split", {})), "1:a,b,c|"},
                      {Shown(Call("\"a,b,c\"", "split", {"undefined"})), "1:a,b,c|"},
                      {Shown(Call("\"a--b--\"", "split", {"\"--\""})), "3:a|b||"},
                      {Shown(Call("\"abc\"", "split", {"\"\"", "2"})), "2:a|b|"},
                      {Shown(Call("\"a1b\"", "split", {"1"})), "2:a|b|"},
                  });
}

// Version 5 differs from version 7 in three ways here: a delimiter of two characters does not
// split, a missing delimiter means a comma, and an empty delimiter leaves the text whole instead
// of cutting it into letters.
TEST_F(StringNativesTest, LegacySplitOfVersionFiveTimelines) {
  ExpectTraces(5, {
                      {Shown(Call("\"a--b\"", "split", {"\"--\""})), "1:a--b|"},
                      {Shown(Call("\"abc\"", "split", {})), "1:abc|"},
                      {Shown(Call("\"a,b\"", "split", {})), "2:a|b|"},
                      {Shown(Call("\"a-b-\"", "split", {"\"-\""})), "3:a|b||"},
                      {Shown(Call("\"abc\"", "split", {"\"\""})), "1:abc|"},
                      {Shown(Call("\"\"", "split", {"\",\""})), "1:|"},
                      {Shown(Call("\"a,b,c\"", "split", {"\",\"", "2"})), "2:a|b|"},
                  });
}

// A leading 0 means octal only if the digits allow it: "017" is 1 * 8 + 7 = 15, but "019" is read
// as decimal 19. The 0x prefix is skipped even when radix 10 is given, so "0x10" then yields 10. A
// radix is cut to a whole number, 2.9 to 2, which makes "11" equal 3; 1, 37 and NaN as radix give
// NaN.
TEST_F(StringNativesTest, GlobalTextFunctions) {
  ExpectTraces(7, {
                      {CallGlobal("parseInt", {"\"0x1F\""}), "31"},
                      {CallGlobal("parseInt", {"\"-0x1F\""}), "-31"},
                      {CallGlobal("parseInt", {"\"017\""}), "15"},
                      {CallGlobal("parseInt", {"\"019\""}), "19"},
                      {CallGlobal("parseInt", {"\"z\"", "36"}), "35"},
                      {CallGlobal("parseInt", {"\"12\"", "1"}), "NaN"},
                      {CallGlobal("parseInt", {"\"12\"", "37"}), "NaN"},
                      {CallGlobal("parseInt", {"\"  42abc\""}), "42"},
                      {CallGlobal("parseInt", {"\"abc\""}), "NaN"},
                      {CallGlobal("parseInt", {"\"ff\"", "16"}), "255"},
                      {CallGlobal("parseInt", {"\"0x10\"", "10"}), "10"},
                      {CallGlobal("parseInt", {"\"-\""}), "NaN"},
                      {CallGlobal("parseInt", {"\"\\t\\n-7\""}), "-7"},
                      {CallGlobal("parseInt", {"\"11\"", "2.9"}), "3"},
                      {CallGlobal("parseInt", {"\"11\"", "nan"}), "NaN"},
                      {CallGlobal("parseInt", {}) + "typeOf\n", "undefined"},
                      {CallGlobal("parseFloat", {"\"3.5e2x\""}), "350"},
                      {CallGlobal("parseFloat", {"\" -.5\""}), "-0.5"},
                      {CallGlobal("parseFloat", {"\"x1\""}), "NaN"},
                      {CallGlobal("escape", {"\"a b&c/\""}), "a%20b%26c%2F"},
                      {CallGlobal("unescape", {"\"a%20b%2Fc\""}), "a b/c"},
                      {CallGlobal("unescape", {"\"%zz1\""}), "z1"},
                      {CallGlobal("escape", {}) + "typeOf\n", "undefined"},
                      {CallGlobal("trace", {"\"x\""}) + "typeOf\n", "undefined"},
                  });
}

// The function named trace, reached through callFunction, is distinct from the trace action. Its
// result is popped, and only the action's "loud" may appear in the output.
TEST_F(StringNativesTest, TheGlobalTraceFunctionPrintsNothing) {
  const Lines lines = Play(FramesMovie(7, {CallGlobal("trace", {"\"quiet\""}) + "pop\npush \"loud\"\ntrace\n"}));
  EXPECT_EQ(lines, Lines{"loud"});
}

// A String object in register r1, made from text.
std::string StringInR1(const std::string& text) {
  // storeRegister leaves its value on the stack, so the pop is needed to keep the case down to one
  // value.
  return "push " + text + ", 1, \"String\"\nnewObject\nstoreRegister r1\npop\n";
}

TEST_F(StringNativesTest, ConstructorUnboundNativesAndEightBitCodes) {
  // Attaches natives 0 and 1 of class 102 to the object in r1 as members, so that they run with
  // that object as this. ASnative's arguments are pushed in reverse, index before class.
  const std::string legacyUpper =
      "push r1, \"up\", 0, 102, 2, \"ASnative\"\ncallFunction\nsetMember\n"
      "push r1, \"down\", 1, 102, 2, \"ASnative\"\ncallFunction\nsetMember\n";
  // The "down" row uses the object and members that the "up" row left in r1, so the two must stay
  // in this order. The accented letter stays lower case under "up", as only the plain letters are
  // mapped. In the last row the undefined method name makes callMethod call the native function
  // itself.
  ExpectTraces(
      7, {
             {CallGlobal("String", {"5"}), "5"},
             {CallGlobal("String", {}) + "typeOf\n", "string"},
             {"push 0, \"String\"\nnewObject\npush \"length\"\ngetMember\n", "0"},
             {"push \"abc\", 1, \"String\"\nnewObject\npush \"length\"\ngetMember\n", "3"},
             {"push \"abc\", 1, \"String\"\nnewObject\ntypeOf\n", "object"},
             {StringInR1("\"MiXed \xC3\xA9\"") + legacyUpper + "push 0, r1, \"up\"\ncallMethod\n", "MIXED \xC3\xA9"},
             {"push 0, r1, \"down\"\ncallMethod\n", "mixed \xC3\xA9"},
             {"push \"<a href='x'>&\\\"\", 1, 5, 100, 2, \"ASnative\"\ncallFunction\npush undefined\n"
              "callMethod\n",
              "&lt;a href=&apos;x&apos;&gt;&amp;&quot;"},
         });
}

// A code above 255 becomes two bytes in version 5, high byte first: 16706 is 65 * 256 + 66, giving
// "AB" with length 2.
TEST_F(StringNativesTest, VersionFiveCodesFormCodePageBytes) {
  ExpectTraces(5, {
                      {FromCharCode({"72", "105"}), "Hi"},
                      {FromCharCode({"16706"}), "AB"},
                      {FromCharCode({"16706"}) + "push 1, \"String\"\nnewObject\npush \"length\"\ngetMember\n", "2"},
                      {Call("\"MiXed\"", "toUpperCase", {}), "MIXED"},
                  });
}

// The order of rows matters: the third switches System.useCodepage on and it stays on for the
// fourth. Before that, the accented letter is escaped as its two UTF-8 bytes, %C3%A9; afterwards
// it is the single code page byte %E9.
TEST_F(StringNativesTest, EscapeAndUnescapeThroughTheCodePage) {
  const std::string useCodepage = "push \"System\"\ngetVariable\npush \"useCodepage\", true\nsetMember\n";
  ExpectTraces(7, {
                      {CallGlobal("escape", {"\"\xC3\xA9!\""}), "%C3%A9%21"},
                      {CallGlobal("unescape", {"\"%C3%A9+\""}), "\xC3\xA9 "},
                      {useCodepage + CallGlobal("escape", {"\"\xC3\xA9!\""}), "%E9%21"},
                      {CallGlobal("unescape", {"\"%E9\""}), "\xC3\xA9"},
                  });
}

}  // namespace stringnatives_test
