// Calls as content meets them: functions, methods, constructors, super, closures, the
// activation's registers and arguments, getters and setters, the methods conversions call,
// event methods, and the recursion limit.
#include "ScriptMovieRig.h"

#include "core/ScriptThread.h"
#include "script/OperandStack.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace scriptcalls {

using scriptrig::Bytes;
using scriptrig::ClipMovie;
using scriptrig::Lines;
using ScriptCallsTest = scriptrig::ScriptMovieTest;

// Writes small script programs as assembler text, plays them as movies and compares the lines they
// trace. CallCase rows go through PrintsWhatTheCallsDo, which also checks that the operand stack
// and the arena end as they began. The other tests use Feed and Tick because they act between
// frames, count calls over several ticks or need a second player. The player, host and block come
// from the shared rig's fixture. The last value pushed is on top, so a call pushes its arguments
// in reverse, then their count, then the object for a method, then the name.
struct CallCase {
  const char* name;
  int version;
  std::string program;
  Lines traces;
};

class CallTraceTest : public ScriptCallsTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallTraceTest, PrintsWhatTheCallsDo) {
  const CallCase& c = GetParam();
  EXPECT_EQ(Play(ClipMovie(c.version, {c.program})), c.traces);
  EXPECT_TRUE(host.errors().empty());
  // The stack is read while the player still exists, the arena only after it is destroyed.
  // Swapping the two would read through a dead player or count its live memory.
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0) << "each call leaves exactly its one result";
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart) << "contexts, activations and arguments all went";
}

// Two arguments reach three parameters. "first" is pushed last, so it becomes a; c has no value
// and reads as undefined, while arguments.length stays at the 2 that were passed.
const std::string kMissingParameters =
    "function f(a, b, c) {\npush \"a\"\ngetVariable\ntrace\npush \"c\"\ngetVariable\ntypeOf\ntrace\n"
    "push \"arguments\"\ngetVariable\npush \"length\"\ngetMember\ntrace\n}\n"
    "push \"second\", \"first\", 2, \"f\"\ncallFunction\npop";

// C returns a string, which newObject drops in favour of the object it made, so v reads 1. In the
// second call "o" lies beneath the count and constructor name, ready for setVariable once the
// object is on top.
const std::string kConstructorResult =
    "function C() {\npush \"this\"\ngetVariable\npush \"v\", 1\nsetMember\npush \"other\"\nreturn\n}\n"
    "push 0, \"C\"\nnewObject\npush \"v\"\ngetMember\ntrace\n"
    "push \"o\", 0, \"C\"\nnewObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"C\"\ngetVariable\ninstanceOf\ntrace";

// The preloads fill registers from r1 up: this in r1, arguments in r2, while the parameter a is
// placed in r3. With arguments preloaded into a register, looking it up by name finds nothing,
// hence the last "undefined".
const std::string kFunction2Registers =
    "function2 f(a:r3) regs 4 preload(this, arguments) {\n"
    "push r1\npush \"tag\"\ngetMember\ntrace\npush r2\npush \"length\"\ngetMember\ntrace\npush r3\ntrace\n"
    "push \"arguments\"\ngetVariable\ntypeOf\ntrace\n}\n"
    "push \"o\", \"tag\", \"me\", 1\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"f\", \"f\"\ngetVariable\nsetMember\n"
    "push \"a1\", 1, \"o\"\ngetVariable\npush \"f\"\ncallMethod\npop";

// A who-method on A's and B's prototypes; C inherits B's, which calls super's.
const std::string kSuperTwoLevelsUp =
    "function A() {\n}\nfunction B() {\n}\nfunction C() {\n}\n"
    "push \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\n"
    "push \"C\"\ngetVariable\npush \"B\"\ngetVariable\nextends\n"
    "push \"A\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"who\"\n"
    "function () {\npush \"A.who on \", \"this\"\ngetVariable\npush \"name\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
    "push \"B\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"who\"\n"
    "function () {\npush \"B.who\"\ntrace\npush 0, \"super\"\ngetVariable\npush "
    "\"who\"\ncallMethod\npop\n}\nsetMember\n"
    "push \"c\", 0, \"C\"\nnewObject\nsetVariable\n"
    "push \"c\"\ngetVariable\npush \"name\", \"c\"\nsetMember\n"
    "push 0, \"c\"\ngetVariable\npush \"who\"\ncallMethod\npop";

// Calling super with undefined as the method name runs A's constructor on the object B is
// building, so fromA is found on the new object. extends takes the subclass first, then the class
// above it.
const std::string kSuperConstructor =
    "function A() {\npush \"this\"\ngetVariable\npush \"fromA\", 1\nsetMember\n}\n"
    "function B() {\npush 0, \"super\"\ngetVariable\npush undefined\ncallMethod\npop\n}\n"
    "push \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\n"
    "push 0, \"B\"\nnewObject\npush \"fromA\"\ngetMember\ntrace";

// make() returns a function reading "secret", which make's activation and the timeline both
// hold.
const std::string kClosure =
    "push \"secret\", \"timeline\"\nsetVariable\n"
    "function make() {\npush \"secret\", \"inner\"\ndefineLocal\nfunction () {\n"
    "push \"secret\"\ngetVariable\ntrace\n}\nreturn\n}\n"
    "push \"g\", 0, \"make\"\ncallFunction\nsetVariable\npush 0, \"g\"\ncallFunction\npop";

// valueOf for arithmetic, toString for string concatenation.
const std::string kConversions =
    "push \"o\", 0\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"valueOf\"\nfunction () {\npush 41\nreturn\n}\nsetMember\n"
    "push \"o\"\ngetVariable\npush \"toString\"\nfunction () {\npush \"text\"\nreturn\n}\nsetMember\n"
    "push \"o\"\ngetVariable\npush 1\nadd2\ntrace\n"
    "push \"is \", \"o\"\ngetVariable\nstringAdd\ntrace";

// The first call joins this.n and x into "mine!". A method the object lacks and a method called on
// the number 5 each leave one undefined, so the typeOf after them has a value to work on.
const std::string kMethodThis =
    "push \"o\", \"n\", \"mine\", 1\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"m\"\nfunction (x) {\npush \"this\"\ngetVariable\npush \"n\"\ngetMember\n"
    "push \"x\"\ngetVariable\nadd2\nreturn\n}\nsetMember\n"
    "push \"!\", 1, \"o\"\ngetVariable\npush \"m\"\ncallMethod\ntrace\n"
    "push 0, \"o\"\ngetVariable\npush \"absent\"\ncallMethod\ntypeOf\ntrace\n"
    "push 0, 5\npush \"m\"\ncallMethod\ntypeOf\ntrace";

// Copies the program strings above while statics are initialised, so those must stay defined
// before it in this file. The two closure rows play the same program: version 6 finds make's local
// "inner", version 5 reads the timeline's value. A count of 9 over two values takes those two and
// still leaves one result.
const CallCase kCallCases[] = {
    {"MissingFunctionLeavesOneUndefined",
     7,
     "push 1, 2, 3, 3, \"nothing\"\ncallFunction\ntypeOf\ntrace",
     {"undefined"}},
    {"CountAboveTheStackTakesWhatIsThere", 7, "push 1, 2, 9, \"nothing\"\ncallFunction\ntypeOf\ntrace", {"undefined"}},
    {"MissingParametersAreUndefined", 6, kMissingParameters, {"first", "undefined", "2"}},
    {"NewKeepsTheNewObject", 7, kConstructorResult, {"1", "true"}},
    {"Function2PreloadsThisAndArguments", 7, kFunction2Registers, {"me", "1", "a1", "undefined"}},
    {"SuperInAMethodInheritedTwoLevelsUp", 7, kSuperTwoLevelsUp, {"B.who", "A.who on c"}},
    {"SuperAsAFunctionCallsTheConstructorAbove", 6, kSuperConstructor, {"1"}},
    {"ClosureSeesItsDefiningScopeSwf6", 6, kClosure, {"inner"}},
    {"ClosureSeesItsTimelineSwf5", 5, kClosure, {"timeline"}},
    {"OperatorsCallValueOfAndToString", 6, kConversions, {"42", "is text"}},
    {"MethodsRunOnTheirObject", 6, kMethodThis, {"mine!", "undefined", "undefined"}},
};
// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores, so rows are named without spaces.
INSTANTIATE_TEST_SUITE_P(Calls, CallTraceTest, ::testing::ValuesIn(kCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The value of a function the root timeline holds under name.
ScriptVariable* RootSlot(PlatformPlayer* player, const char* name) {
  // Can give null, so callers must check the slot before they read its value.
  ScriptObject* root = player->RootMovie().GetScriptObject();
  return root ? root->FindVariable(name) : nullptr;
}

TEST_F(ScriptCallsTest, GettersAndSettersPutOnAnObjectRunScript) {
  // The accessors keep their value in the separate timeline variable "stored". Using "p" itself
  // inside them would call them again.
  const std::string define =
      "function get() {\npush \"getter\"\ntrace\npush \"stored\"\ngetVariable\nreturn\n}\n"
      "function set(v) {\npush \"setter \", \"v\"\ngetVariable\nadd2\ntrace\n"
      "push \"stored\", \"v\"\ngetVariable\nsetVariable\n}\n"
      "push \"stored\", \"first\"\nsetVariable";
  const std::string use =
      "push \"p\"\ngetVariable\ntrace\npush \"p\", \"second\"\nsetVariable\n"
      "push \"p\"\ngetVariable\ntrace\nstop";
  // The two programs need separate frames: the functions exist only after frame 1 has run, and the
  // property must be added before frame 2 uses "p".
  Feed(ClipMovie(7, {define, use}));
  Tick(1);
  ScriptVariable* getter = RootSlot(player, "get");
  ScriptVariable* setter = RootSlot(player, "set");
  ASSERT_TRUE(getter && setter);
  ScriptObject* root = player->RootMovie().GetScriptObject();
  ScriptVariableName name;
  ASSERT_TRUE(name.Set("p", player->Scripts().Runtime()));
  ASSERT_TRUE(root->AddProperty(name.Get(), getter->value, setter->value));
  Tick(1);
  // The read traces "getter" before its value "first"; the assignment runs the setter, and the
  // last read shows that "second" was stored.
  EXPECT_EQ(Traces(), (Lines{"getter", "first", "setter second", "getter", "second"}));
  EXPECT_TRUE(host.errors().empty());
}

// calls is the number of "tick" lines expected after four ticks.
struct EnterFrameCase {
  const char* name;
  int version;
  int calls;
};

class EnterFrameMethodTest : public ScriptCallsTest, public ::testing::WithParamInterface<EnterFrameCase> {};

// Frame 1 gives the root an onEnterFrame method; frame 2 stops the timeline.
TEST_P(EnterFrameMethodTest, RunsEveryFrameFromSwf6) {
  const EnterFrameCase& c = GetParam();
  const std::string define = "push \"onEnterFrame\"\nfunction () {\npush \"tick\"\ntrace\n}\nsetVariable";
  Feed(ClipMovie(c.version, {define, "stop"}));
  // The first tick runs the frame that defines the method, so from version 6 the three ticks after
  // it make one call each. Version 5 makes none, though the method is there. The stop in frame 2
  // does not end the calls.
  Tick(4);
  EXPECT_EQ(int(Traces().size()), c.calls);
  EXPECT_TRUE(host.errors().empty());
}

const EnterFrameCase kEnterFrame[] = {
    {"Swf5QueuesNone", 5, 0},
    {"Swf6", 6, 3},
    {"Swf8", 8, 3},
};
INSTANTIATE_TEST_SUITE_P(Versions, EnterFrameMethodTest, ::testing::ValuesIn(kEnterFrame),
                         [](const auto& info) { return std::string(info.param.name); });

// The first frame's context uses one place under the limit, so a limit of 100 leaves room for 99
// calls of f, each tracing one line. The default row's 255 lines mean a limit of 256 in the same
// way.
struct RecursionCase {
  const char* name;
  int limitTag;  // 0: no ScriptLimits tag
  int traces;    // the first frame's own context counts towards the limit
};

class FunctionRecursionTest : public ScriptCallsTest, public ::testing::WithParamInterface<RecursionCase> {};

TEST_P(FunctionRecursionTest, StopsWithError2AtTheLimit) {
  const RecursionCase& c = GetParam();
  std::vector<swf::Tag> first;
  // The tag goes ahead of the first frame, so the limit holds before any script runs. Without it
  // the player's default applies.
  if (c.limitTag) first.push_back(swf::ScriptLimits(uint16_t(c.limitTag), 30));
  const std::string program =
      "function f() {\npush \"in\"\ntrace\npush 0, \"f\"\ncallFunction\npop\n}\npush 0, \"f\"\ncallFunction\npop\n"
      "push \"after\"\ntrace";
  const Bytes movie = ClipMovie(7, {program, "push \"frame two\"\ntrace"}, first);
  // The globals' pools keep the chunks the first player grew them by; a second player of
  // the same movie must give back all it takes.
  Feed(movie);
  Tick(3);
  block.DestroyPlayer();
  const size_t warm = block.ArenaInUse();
  // Both players report to the same host, so the first run's lines and errors are cleared, or the
  // checks below would count them twice.
  host.debugTexts.clear();
  host.ClearErrors();
  player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  Feed(movie);
  Tick(3);
  // Exactly one error although three ticks ran: the player halts at the limit, so neither "after"
  // nor "frame two" is traced.
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptStackLimit});
  EXPECT_EQ(int(Traces().size()), c.traces) << "no line after the limit, not even in later frames";
  EXPECT_TRUE(player->Tick().Halted());
  // The arena is compared with its size after the first player, not with the size at the start,
  // which would count the chunks the pools keep as a leak.
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), warm);
}

const RecursionCase kRecursion[] = {
    {"Default", 0, 255},
    {"ScriptLimitsOf100", 100, 99},
};
INSTANTIATE_TEST_SUITE_P(Limits, FunctionRecursionTest, ::testing::ValuesIn(kRecursion),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace scriptcalls
