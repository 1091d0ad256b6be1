// Variables, target paths and properties as content meets them: assembled programs print
// what they find with trace, over the SWF versions whose rules differ.
#include "ScriptMovieRig.h"

#include "core/ScriptThread.h"
#include "script/OperandStack.h"
#include "script/ScriptOperations.h"

namespace scriptvariables {

using scriptrig::Bytes;
using scriptrig::ClipMovie;
using scriptrig::Lines;
using ScriptVariablesTest = scriptrig::ScriptMovieTest;

// One row of a table: a program, the version it runs under and the lines it must print. The
// generators below turn the name into the suffix of the test's name, so within one suite it must
// be unique and hold only letters, digits and underscores, as GoogleTest requires.
struct TraceCase {
  const char* name;
  // Handed to ClipMovie with the program. Rows that differ only here pin down a rule that changed:
  // "_ROOT" finds "_level0" under 6 but is undefined under 7.
  int version;
  std::string program;
  // One entry for each trace action, in the order they run. The whole list is compared, so an
  // extra line fails the test just as a missing one does.
  Lines traces;
};

class VariableTraceTest : public ScriptVariablesTest, public ::testing::WithParamInterface<TraceCase> {};

// The one body behind every table. It checks the printed lines, the error list, the operand stack
// and, after teardown, the arena, so a new row gets all four checks without code of its own.
TEST_P(VariableTraceTest, PrintsWhatItFinds) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(Play(ClipMovie(c.version, {c.program})), c.traces);
  EXPECT_TRUE(host.errors().empty());
  // A program must therefore consume whatever it pushes. That is why the programs follow
  // callFunction with a pop, which drops the return value.
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0) << "a run leaves the stack as it found it";
  // This must follow the stack check, which still reads through the player, and precede the arena
  // check, because the total is compared with the one from the start.
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart) << "teardown gives back all the run took";
}

// Reads a name with GetVariable and prints it.
std::string TraceVariable(const std::string& name) { return "push \"" + name + "\"\ngetVariable\ntrace\n"; }
// Prints the type in place of the value, so a name that resolves to nothing still gives a definite
// line, "undefined", which the tables expect under versions 5, 6 and 7 alike.
std::string TraceTypeOf(const std::string& name) { return "push \"" + name + "\"\ngetVariable\ntypeOf\ntrace\n"; }

// The object o starts with y = 1 only. Inside the with block, setting y finds that member and
// makes it 2, while z is not a member of o and lands on the timeline. The reads afterwards give 2
// for o.y, 3 for z and "undefined" for the type of o.z.
const std::string kWithProgram =
    "push \"o\", \"y\", 1, 1\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\nwith {\n"
    "push \"y\", 2\nsetVariable\npush \"z\", 3\nsetVariable\n}\n"
    "push \"o\"\ngetVariable\npush \"y\"\ngetMember\ntrace\n" +
    TraceVariable("z") + "push \"o\"\ngetVariable\npush \"z\"\ngetMember\ntypeOf\ntrace";

// The unnamed function stays on the stack as the value for setMember. Reading o.missing then calls
// it with n = "missing", which gives "resolved missing". The last read asks for __resolve itself,
// which o does have, so it gives the function and not a call's result.
const std::string kResolveProgram =
    "push \"o\", 0\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"__resolve\"\n"
    "function (n) {\npush \"resolved \", \"n\"\ngetVariable\nadd2\nreturn\n}\nsetMember\n"
    "push \"o\"\ngetVariable\npush \"missing\"\ngetMember\ntrace\n"
    "push \"o\"\ngetVariable\npush \"__resolve\"\ngetMember\ntypeOf\ntrace";

// The same name x is defined on the timeline and again inside f. The call prints the local x and
// "undefined" for y, which was declared without a value. After the return x reads "timeline" again
// and y is still undefined, so neither local has leaked out.
const std::string kDefineLocalProgram =
    "push \"x\", \"timeline\"\ndefineLocal\n"
    "function f() {\npush \"x\", \"local\"\ndefineLocal\npush \"y\"\ndefineLocal2\n" +
    TraceVariable("x") + TraceTypeOf("y") +
    "}\n"
    "push 0, \"f\"\ncallFunction\npop\n" +
    TraceVariable("x") + TraceTypeOf("y");

// Prints six lines in order: false for a function's prototype, true for o.a and "undefined" for
// its type afterwards, false for a name that never existed, then true for t and "undefined" for
// its type. The delete action takes an object and a name, delete2 a name alone.
const std::string kDeleteProgram =
    "function f() {\n}\npush \"f\"\ngetVariable\npush \"prototype\"\ndelete\ntrace\n"
    "push \"o\", \"a\", 1, 1\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"a\"\ndelete\ntrace\n"
    "push \"o\"\ngetVariable\npush \"a\"\ngetMember\ntypeOf\ntrace\n"
    "push \"gone\"\ndelete2\ntrace\n"
    "push \"t\", 1\nsetVariable\npush \"t\"\ndelete2\ntrace\n" +
    TraceTypeOf("t");

// In a function, `var` makes locals that delete cannot remove; `var x;` on a name that has
// a value keeps it, in a function and on a timeline.
const std::string kLocalsStayProgram =
    "function f() {\npush \"x\", \"local\"\ndefineLocal\npush \"y\"\ndefineLocal2\n"
    "push \"x\"\ndelete2\ntrace\npush \"y\"\ndelete2\ntrace\n" +
    TraceVariable("x") + TraceTypeOf("y") + "push \"x\"\ndefineLocal2\n" + TraceVariable("x") +
    "}\n"
    "push 0, \"f\"\ncallFunction\npop\n"
    "push \"t\", 5\nsetVariable\npush \"t\"\ndefineLocal2\n" +
    TraceVariable("t");

// `var g;` on a timeline adds nothing when the name resolves elsewhere (here in _global).
const std::string kVarKeepsAGlobalProgram =
    "push \"_global\"\ngetVariable\npush \"g\", 7\nsetMember\npush \"g\"\ndefineLocal2\n" + TraceVariable("g") +
    "push \"_global\"\ngetVariable\npush \"g\"\ndelete\npop\n" + TraceTypeOf("g");

// o gets a, b and then p1 (which its prototype P also has); P has p1 and then q.
const std::string kEnumerateProgram =
    "push \"P\", 0\ninitObject\nsetVariable\n"
    "push \"P\"\ngetVariable\npush \"p1\", 1\nsetMember\n"
    "push \"P\"\ngetVariable\npush \"q\", 1\nsetMember\n"
    "push \"o\", 0\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"__proto__\", \"P\"\ngetVariable\nsetMember\n"
    "push \"o\"\ngetVariable\npush \"a\", 1\nsetMember\n"
    "push \"o\"\ngetVariable\npush \"b\", 1\nsetMember\n"
    "push \"o\"\ngetVariable\npush \"p1\", 1\nsetMember\n"
    "push \"o\"\ngetVariable\nenumerate2\n"
    "loop:\nstoreRegister r0\npush null\nequals2\nif done\npush r0\ntrace\njump loop\ndone:\n"
    "push \"o\"\nenumerate\n"
    "loop2:\nstoreRegister r0\npush null\nequals2\nif done2\npush r0\ntrace\njump loop2\ndone2:";

// The two dot rows run the same writes, 5 to "clip:x" and then 7 to "clip.x". Under 4 the dotted
// text is a plain variable name, so both values survive. Under 6 it is a path to the same
// variable, so the 7 replaces the 5. Rows that move the target end with an empty setTarget.
const TraceCase kPathCases[] = {
    {"SlashFromAClip", 6, "setTarget \"clip\"\n" + TraceVariable("/") + "setTarget \"\"", {"_level0"}},
    {"SlashVariableFromAClip",
     8,
     "push \"/:v\", \"root's\"\nsetVariable\nsetTarget \"clip\"\n" + TraceVariable("/:v") + "setTarget \"\"",
     {"root's"}},
    {"LevelOneMissing", 7, TraceTypeOf("_level1"), {"undefined"}},
    {"RootInCapitalsSwf6", 6, TraceVariable("_ROOT"), {"_level0"}},
    {"RootInCapitalsSwf7", 7, TraceTypeOf("_ROOT") + TraceVariable("_root"), {"undefined", "_level0"}},
    {"NamesDifferByCaseSwf7", 7, "push \"v\", 1\nsetVariable\n" + TraceTypeOf("V"), {"undefined"}},
    {"NamesMatchWithoutCaseSwf6", 6, "push \"v\", 1\nsetVariable\n" + TraceVariable("V"), {"1"}},
    {"DotIsAVariableNameSwf4",
     4,
     "push \"clip:x\", 5\nsetVariable\npush \"clip.x\", 7\nsetVariable\n" + TraceVariable("clip:x") +
         TraceVariable("clip.x"),
     {"5", "7"}},
    {"DotIsAPathSwf6",
     6,
     "push \"clip:x\", 5\nsetVariable\npush \"clip.x\", 7\nsetVariable\n" + TraceVariable("clip:x"),
     {"7"}},
    {"ParentOfALevelRoot", 6, TraceTypeOf("_parent"), {"undefined"}},
    {"ParentOfAClip", 6, "push \"clip\"\ngetVariable\npush \"_parent\"\ngetMember\ntrace", {"_level0"}},
    {"GlobalSwf6", 6, "push \"_global\"\ngetVariable\npush \"g\", 3\nsetMember\n" + TraceVariable("g"), {"3"}},
    {"GlobalUnknownSwf5", 5, TraceTypeOf("_global"), {"undefined"}},
    // The number's wrapper object lives only while the path is walked through it.
    {"TargetThroughAWrappedNumber",
     6,
     "push \"n\", 5\nsetVariable\nsetTarget \"n\"\npush \"inside\"\ntrace\nsetTarget \"n.constructor\"\n"
     "setTarget \"\"\n" +
         TraceVariable("n"),
     {"inside", "5"}},
};
INSTANTIATE_TEST_SUITE_P(Paths, VariableTraceTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Properties are reached by member, by path and by number; 0 is _x, 2 is _xscale and 11 is
// _target. The NaN row first sets _x to 10 and still reads 10, as the later write is dropped. The
// renaming row finds the clip under its new name within the same program, and no longer under the
// old one.
const TraceCase kPropertyCases[] = {
    {"XScaleByMember", 6, "push \"clip\"\ngetVariable\npush \"_xscale\"\ngetMember\ntrace", {"50"}},
    {"XScaleByGetPropertySwf4", 4, "push \"clip\", 2\ngetProperty\ntrace", {"50"}},
    {"XScaleByPathSwf5", 5, TraceVariable("clip._xscale"), {"50"}},
    {"XNaNIgnored",
     6,
     "push \"clip\", 0, 10\nsetProperty\npush \"clip._x\", nan\nsetVariable\npush \"clip\", 0\ngetProperty\ntrace",
     {"10"}},
    {"NameChangesTheTargetAtOnce",
     7,
     "push \"clip\"\ngetVariable\npush \"_name\", \"renamed\"\nsetMember\npush \"renamed\", 11\ngetProperty\ntrace\n" +
         TraceTypeOf("clip"),
     {"/renamed", "undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Properties, VariableTraceTest, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows copy the program strings during static initialization, which follows the order of
// definition within a source file, so those strings must stay above this table. In the
// EnumerationOrder row, o's own names come newest first (p1, b, a), then q from its prototype; the
// prototype's p1 is not repeated, and both enumerate forms agree.
const TraceCase kScopeCases[] = {
    {"WithWritesOnlyNamesItHas", 6, kWithProgram, {"2", "3", "undefined"}},
    {"ResolveGetsTheMissingName", 6, kResolveProgram, {"resolved missing", "function"}},
    {"DefineLocalInAFunctionAndOnATimeline", 6, kDefineLocalProgram, {"local", "undefined", "timeline", "undefined"}},
    {"DeleteHonoursDontDelete", 7, kDeleteProgram, {"false", "true", "undefined", "false", "true", "undefined"}},
    {"EnumerationOrder", 7, kEnumerateProgram, {"p1", "b", "a", "q", "p1", "b", "a", "q"}},
    {"FunctionLocalsAreNotDeletedAndVarKeepsValues",
     6,
     kLocalsStayProgram,
     {"false", "false", "local", "undefined", "local", "5"}},
    {"VarWithoutValueDoesNotHideAGlobal", 6, kVarKeepsAGlobalProgram, {"7", "undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Scopes, VariableTraceTest, ::testing::ValuesIn(kScopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a member of the value on the stack is the prototype of a global class.
std::string TraceIsPrototypeOf(const std::string& member, const std::string& className) {
  // Expects the value to be on the stack already; getMember consumes it. strictEquals then
  // compares two object references, so "true" means the very same object and not one that merely
  // looks alike.
  return "push \"" + member + "\"\ngetMember\npush \"" + className +
         "\"\ngetVariable\npush \"prototype\"\n"
         "getMember\nstrictEquals\ntrace\n";
}

// Object literals and functions are instances of Object and Function from their making.
const TraceCase kPrototypeCases[] = {
    {"ObjectLiteral", 6, "push 0\ninitObject\n" + TraceIsPrototypeOf("__proto__", "Object"), {"true"}},
    {"Function",
     6,
     "function f() {\n}\npush \"f\"\ngetVariable\n" + TraceIsPrototypeOf("__proto__", "Function") +
         "push \"f\"\ngetVariable\npush \"prototype\"\ngetMember\n" + TraceIsPrototypeOf("__proto__", "Object") +
         "push \"f\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"constructor\"\ngetMember\n"
         "push \"f\"\ngetVariable\nstrictEquals\ntrace",
     {"true", "true", "true"}},
    {"FunctionLinkHiddenFromSwf5",
     5,
     "function f() {\n}\npush \"f\"\ngetVariable\npush \"__proto__\"\ngetMember\ntypeOf\ntrace",
     {"undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Prototypes, VariableTraceTest, ::testing::ValuesIn(kPrototypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The multiplier is a fixed-point number in which 256 stands for 100 percent, so 50 gives 50 * 256
// / 100 = 128.
TEST_F(ScriptVariablesTest, AlphaOfFiftyStoresTheMultiplier128) {
  Play(ClipMovie(6, {"push \"clip\"\ngetVariable\npush \"_alpha\", 50\nsetMember"}));
  ASSERT_NE(Clip(), nullptr);
  EXPECT_EQ(Clip()->cxform.alphaMul, 128);
}

// The global object enters the property names in the player's table; lookups then go
// through it, without regard to case.
TEST_F(ScriptVariablesTest, PropertyNamesAreFoundThroughThePlayersTable) {
  // Must run before the lookups: reaching _global is what fills the table. The pop leaves the
  // stack balanced.
  Play(ClipMovie(6, {"push \"_global\"\ngetVariable\npop"}));
  ASSERT_TRUE(player->Names().HasPropertyNameTable());
  const std::pair<const char*, int> cases[] = {{"_x", 0},       {"_XSCALE", 2},          {"_name", 13},
                                               {"_Target", 11}, {"_forceframerate", 22}, {"_", -1},
                                               {"x", -1},       {"_nothing", -1},        {"_xscal", -1}};
  // Case is ignored, so "_XSCALE" gives 2, but the whole name must match: the lone underscore, "x"
  // without one and the cut-off "_xscal" all give -1.
  for (const auto& c : cases) EXPECT_EQ(player->Names().GetPropertyFromName(c.first), c.second) << c.first;
}

// Both frames run the same query, and the level is opened between them, so the first prints
// "undefined" and the second "movieclip". The stop in the second frame keeps the movie from
// looping back and printing more lines.
TEST_F(ScriptVariablesTest, ALevelNameFindsTheLevelOnceItExists) {
  Feed(ClipMovie(7, {TraceTypeOf("_level1"), "stop\n" + TraceTypeOf("_level1")}));
  Tick(1);
  // Opening the level has to come after the first tick and before the next; any earlier and the
  // first frame would find it too.
  ASSERT_NE(player->Levels().Open(1, false), nullptr);
  Tick(2);
  EXPECT_EQ(Traces(), (Lines{"undefined", "movieclip"}));
}

}  // namespace scriptvariables
