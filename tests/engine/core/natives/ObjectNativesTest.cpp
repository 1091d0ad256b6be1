// Object, Function, Boolean and Number as scripts see them: one table of small programs
// and the lines they trace, each played in a fresh player.
#include "core/natives/NativeRegistry.h"
#include "core/natives/MathNatives.h"
#include "core/natives/ObjectNatives.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include "engine/core/ScriptMovieRig.h"
#include "NativeScript.h"

namespace {

using nativescript::CallFunction;
using nativescript::CallMethod;
using nativescript::CallMethodOn;
using scriptrig::FramesMovie;
using scriptrig::Lines;

// Builds small assembler programs from text pieces, plays each in a movie of a chosen version and
// compares the traced lines with the expected ones. The pieces nest: a value is a program that
// leaves one value on the stack, and helpers such as Set, Member and Trace join such programs into
// longer ones. Shared fragments define a class, a tracing function and a broadcaster, and four
// tables of cases feed the single parameterized test. The last test leaves script aside and calls
// the Object dispatch procedure directly, to see whether a function may run on an object of
// another sandbox.
std::string Get(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }
// The name goes on the stack before the value. Value must be a whole program such as "push 5\n",
// not a bare operand.
std::string Set(const std::string& name, const std::string& value) {
  return "push \"" + name + "\"\n" + value + "setVariable\n";
}
std::string Member(const std::string& object, const std::string& name) {
  return object + "push \"" + name + "\"\ngetMember\n";
}
// The stack order is object, name, value, so both object and value must be programs that leave
// exactly one value.
std::string SetMember(const std::string& object, const std::string& name, const std::string& value) {
  return object + "push \"" + name + "\"\n" + value + "setMember\n";
}
// Unlike Set, this takes bare operands in args as well as programs, because PushArguments tells
// them apart by the final line break.
std::string New(const std::string& name, const std::vector<std::string>& args) {
  return nativescript::PushArguments(args) + "push \"" + name + "\"\nnewObject\n";
}
std::string Trace(const std::string& value) { return value + "trace\n"; }
std::string TraceType(const std::string& value) { return value + "typeOf\ntrace\n"; }
// The value on the stack traced as text, so that objects show through their toString.
std::string Function(const std::string& params, const std::string& body) {
  // The body must end in a line break, since the closing brace follows it directly. The text
  // itself ends in one too, so PushArguments takes a function as a program when it is passed as an
  // argument.
  return "function (" + params + ") {\n" + body + "}\n";
}

// A new plain object made by the Object constructor (an object literal gets no prototype
// here).
const std::string kPlain = "push 0, \"Object\"\nnewObject\n";

// A global function name(params) { body } that reaches Function.prototype (a defined
// function gets no prototype link here).
std::string DefineFunction(const std::string& name, const std::string& params, const std::string& body) {
  // The variable is set first because the second part reads it back to link it. Without the link,
  // call and apply would not be found on the function.
  return Set(name, Function(params, body)) + SetMember(Get(name), "__proto__", Member(Get("Function"), "prototype"));
}

// One row of a table: the program is the only frame of a movie of the given version, and expected
// holds the traced lines in order.
struct ScriptCase {
  const char* what;
  int version;
  std::string program;
  Lines expected;
};

// GoogleTest finds this by argument type and prints the row's description instead of its raw
// bytes.
void PrintTo(const ScriptCase& row, std::ostream* out) { *out << row.what; }

class ObjectNativesTest : public scriptrig::ScriptMovieTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ObjectNativesTest, Traces) {
  const ScriptCase& row = GetParam();
  // The whole list is compared, so an extra or a missing trace fails as well as a wrong one.
  EXPECT_EQ(Play(FramesMovie(row.version, {row.program})), row.expected) << row.what;
}

// A constructor C whose prototype holds p = 1 and inherits from Object's, and c = new C
// with its own slot own = 2.
const std::string kClassC = Set("C", Function("", "")) + SetMember(Member(Get("C"), "prototype"), "p", "push 1\n") +
                            SetMember(Member(Get("C"), "prototype"), "__proto__", Member(Get("Object"), "prototype")) +
                            Set("c", New("C", {})) + SetMember(Get("c"), "own", "push 2\n");

// f traces this.n and its arguments a and b.
const std::string kTracingF =
    DefineFunction("f", "a, b", Trace(Member("push \"this\"\ngetVariable\n", "n")) + Trace(Get("a")) + Trace(Get("b")));

// o broadcasts through the native, to the listeners l1 and l2 of its _listeners array;
// each traces its name and the argument. l1 removes itself first (shifting l2 down by
// hand) when remove is set.
const std::string kBroadcaster =
    Set("o", kPlain) + SetMember(Get("o"), "broadcastMessage", Member(Get("AsBroadcaster"), "broadcastMessage")) +
    Set("l1", kPlain) + Set("l2", kPlain) +
    SetMember(
        Get("l1"), "onEvent",
        Function("x", Get("remove") + "not\nif keep\n" + Set("a", Member(Get("o"), "_listeners")) +
                          SetMember(Get("a"), "0", Member(Get("a"), "1")) + SetMember(Get("a"), "length", "push 1\n") +
                          "keep:\n" + Trace("push \"l1 \"\n" + Get("x") + "add2\n"))) +
    SetMember(Get("l2"), "onEvent", Function("x", Trace("push \"l2 \"\n" + Get("x") + "add2\n")));
// Pushed last first, so l1 becomes element 0 and l2 element 1.
const std::string kListenBoth = SetMember(Get("o"), "_listeners", Get("l2") + Get("l1") + "push 2\ninitArray\n");

// Several rows show a rule by its two sides. In the watch row the callback returns twice the
// value, so storing 5 reads back as 10, and after unwatch the same store reads back as 5; watch
// without a callback and unwatch without a name give false. In the addProperty row a null setter
// is accepted, but leaving the third argument out is not. In the isPropertyEnumerable row, own is
// enumerable until ASSetPropFlags sets flag 1 on it, while the inherited p never is.
const ScriptCase kObjectCases[] = {
    {"Object of undefined and null is a new object",
     7,
     TraceType(CallFunction("Object", {"undefined"})) + TraceType(CallFunction("Object", {"null"})) +
         TraceType(CallFunction("Object", {})),
     {"object", "object", "object"}},
    {"Object of 5 is a Number object",
     7,
     Set("n", CallFunction("Object", {"5"})) + TraceType(Get("n")) + Trace(CallMethodOn(Get("n"), "valueOf", {})) +
         Trace(CallMethodOn(Get("n"), "toString", {"2"})),
     {"object", "5", "101"}},
    {"new Object of a value yields that value's object",
     7,
     Set("b", New("Object", {"true"})) + TraceType(Get("b")) + Trace(CallMethodOn(Get("b"), "toString", {})) +
         TraceType(New("Object", {"null"})),
     {"object", "true", "object"}},
    {"valueOf gives the object itself",
     7,
     Set("o", kPlain) + Trace(CallMethodOn(Get("o"), "valueOf", {}) + Get("o") + "strictEquals\n"),
     {"true"}},
    {"toString tells functions from objects",
     7,
     Trace(CallMethodOn(kPlain, "toString", {})) + DefineFunction("f", "", "") +
         Trace(CallMethodOn(Member(Member(Get("Object"), "prototype"), "toString"), "call", {Get("f")})),
     {"[object Object]", "[type Function]"}},
    {"hasOwnProperty sees only own slots",
     7,
     kClassC + Trace(CallMethodOn(Get("c"), "hasOwnProperty", {"\"own\""})) +
         Trace(CallMethodOn(Get("c"), "hasOwnProperty", {"\"p\""})) + Trace(Member(Get("c"), "p")) +
         Trace(CallMethodOn(Get("c"), "hasOwnProperty", {})),
     {"true", "false", "1", "false"}},
    {"isPropertyEnumerable skips hidden and inherited slots",
     7,
     kClassC + Trace(CallMethodOn(Get("c"), "isPropertyEnumerable", {"\"own\""})) +
         Trace(CallMethodOn(Get("c"), "isPropertyEnumerable", {"\"p\""})) +
         CallFunction("ASSetPropFlags", {Get("c"), "\"own\"", "1"}) + "pop\n" +
         Trace(CallMethodOn(Get("c"), "isPropertyEnumerable", {"\"own\""})),
     {"true", "false", "false"}},
    {"isPrototypeOf walks the other object's chain",
     7,
     kClassC + Trace(CallMethodOn(Member(Get("C"), "prototype"), "isPrototypeOf", {Get("c")})) +
         Trace(CallMethodOn(Member(Get("Object"), "prototype"), "isPrototypeOf", {Get("c")})) +
         Trace(CallMethodOn(Get("c"), "isPrototypeOf", {Get("c")})) +
         Trace(CallMethodOn(Member(Get("C"), "prototype"), "isPrototypeOf", {})),
     {"true", "true", "false", "false"}},
    {"watch runs the callback on stores until unwatch",
     7,
     Set("o", kPlain) +
         Trace(CallMethodOn(Get("o"), "watch",
                            {"\"x\"", Function("name, old, value", Get("value") + "push 2\nmultiply\nreturn\n")})) +
         SetMember(Get("o"), "x", "push 5\n") + Trace(Member(Get("o"), "x")) +
         Trace(CallMethodOn(Get("o"), "unwatch", {"\"x\""})) + SetMember(Get("o"), "x", "push 5\n") +
         Trace(Member(Get("o"), "x")) + Trace(CallMethodOn(Get("o"), "watch", {"\"x\""})) +
         Trace(CallMethodOn(Get("o"), "unwatch", {})),
     {"true", "10", "true", "5", "false", "false"}},
    {"addProperty needs a getter and a setter",
     7,
     Set("o", kPlain) +
         Trace(CallMethodOn(Get("o"), "addProperty", {"\"p\"", Function("", "push 42\nreturn\n"), "null"})) +
         Trace(Member(Get("o"), "p")) + Trace(CallMethodOn(Get("o"), "addProperty", {"\"q\"", "null"})),
     {"true", "42", "false"}},
    {"registerClass takes a function, undefined or null",
     7,
     Trace(CallMethod("Object", "registerClass", {"\"sym\"", Function("", "")})) +
         Trace(CallMethod("Object", "registerClass", {"\"sym\"", "null"})) +
         Trace(CallMethod("Object", "registerClass", {"\"sym\"", "5"})) +
         Trace(CallMethod("Object", "registerClass", {"\"sym\"", kPlain})) +
         Trace(CallMethod("Object", "registerClass", {"\"sym\""})),
     {"true", "true", "false", "false", "false"}},
};

// Array operands are pushed last first with the count on top, so "push 2, 1, 2" followed by
// initArray makes [1, 2]. In that row g runs on the global object because the first argument is
// null; it traces true, 1 and 2 itself, and its sum 3 is traced by the caller. A list that is not
// an object, such as 7, gives the function an arguments length of 0 instead of failing. The row
// with Math.max passes [4, 9] and shows that a native receives the elements as separate arguments.
const ScriptCase kCallCases[] = {
    {"call passes this and the arguments after it",
     7,
     kTracingF + Set("o", kPlain) + SetMember(Get("o"), "n", "push \"obj\"\n") +
         CallMethodOn(Get("f"), "call", {Get("o"), "1", "2"}) + "pop\n",
     {"obj", "1", "2"}},
    {"call without arguments runs on the global object",
     7,
     DefineFunction("g", "", "push \"this\"\ngetVariable\npush \"_global\"\ngetVariable\nstrictEquals\nreturn\n") +
         Trace(CallMethodOn(Get("g"), "call", {})),
     {"true"}},
    {"apply with null and [1, 2]",
     7,
     DefineFunction("g", "a, b",
                    "push \"this\"\ngetVariable\npush \"_global\"\ngetVariable\nstrictEquals\ntrace\n" +
                        Trace(Get("a")) + Trace(Get("b")) + Get("a") + Get("b") + "add2\nreturn\n") +
         Trace(CallMethodOn(Get("g"), "apply", {"null", "push 2, 1, 2\ninitArray\n"})),
     {"true", "1", "2", "3"}},
    {"apply with a non-object list passes no arguments",
     7,
     DefineFunction("g", "", Trace(Member(Get("arguments"), "length"))) +
         CallMethodOn(Get("g"), "apply", {"null", "7"}) + "pop\n",
     {"0"}},
    {"apply reaches natives too",
     7,
     Trace(CallMethodOn(Member(Get("Math"), "max"), "apply", {"null", "push 9, 4, 2\ninitArray\n"})),
     {"9"}},
    {"call on a value that is no function does nothing",
     7,
     TraceType(CallMethodOn(kPlain, "call", {})) +
         TraceType(CallFunction("ASnative", {"101", "10"}) + "push \"x\"\nstackSwap\n" + "push 0\n" + "stackSwap\n" +
                   "pop\npop\n"),
     {"undefined", "string"}},
};

// The rows with remove set to true tell a copy from the live list. When l1 runs it moves l2 to
// element 0 and cuts the length to 1. Version 7 goes on with its copy, so l2 is still called,
// although the length read afterwards is 1. Version 6 looks at the live list, where element 1 is
// now past the end, so l2 is missed. The result is true when listeners were called, and undefined
// without a list or when the list holds only null and 5.
const ScriptCase kBroadcastCases[] = {
    {"broadcastMessage without _listeners is undefined",
     7,
     kBroadcaster + TraceType(CallMethodOn(Get("o"), "broadcastMessage", {"\"onEvent\""})),
     {"undefined"}},
    {"broadcastMessage calls the listeners in order",
     7,
     kBroadcaster + kListenBoth + "push \"remove\", false\nsetVariable\n" +
         Trace(CallMethodOn(Get("o"), "broadcastMessage", {"\"onEvent\"", "\"hi\""})),
     {"l1 hi", "l2 hi", "true"}},
    {"version 7 broadcasts to a copy of the listeners",
     7,
     kBroadcaster + kListenBoth + "push \"remove\", true\nsetVariable\n" +
         Trace(CallMethodOn(Get("o"), "broadcastMessage", {"\"onEvent\"", "1"})) +
         Trace(Member(Member(Get("o"), "_listeners"), "length")),
     {"l1 1", "l2 1", "true", "1"}},
    {"version 6 reads the live listeners",
     6,
     kBroadcaster + kListenBoth + "push \"remove\", true\nsetVariable\n" +
         Trace(CallMethodOn(Get("o"), "broadcastMessage", {"\"onEvent\"", "1"})),
     {"l1 1", "true"}},
    {"listeners that are no objects are skipped",
     7,
     kBroadcaster + SetMember(Get("o"), "_listeners", "push 5, null, 2\ninitArray\n") +
         TraceType(CallMethodOn(Get("o"), "broadcastMessage", {"\"onEvent\""})),
     {"undefined"}},
};

// Calling and constructing differ: Boolean() is undefined, while new Boolean() holds false. In the
// radix row, 1, 37 and NaN are no usable radix and fall back to decimal, so 255 stays "255", while
// 36.9 is cut to 36 and gives "73", as 7 * 36 + 3 = 255. With a radix other than 10 the fraction
// is dropped, so 2.5 in base 2 is "10"; the sign is kept, as in "-ff", and infinity gives "0".
// Without a radix 0.5 keeps its fraction.
const ScriptCase kWrapperCases[] = {
    {"Boolean without an argument is undefined",
     7,
     TraceType(CallFunction("Boolean", {})) + Trace(CallFunction("Boolean", {"\"x\""})) +
         Trace(CallFunction("Boolean", {"0"})),
     {"undefined", "true", "false"}},
    {"new Boolean without an argument holds false",
     7,
     Set("b", New("Boolean", {})) + TraceType(Get("b")) + Trace(CallMethodOn(Get("b"), "valueOf", {})) +
         Trace(CallMethodOn(New("Boolean", {"1"}), "toString", {})),
     {"object", "false", "true"}},
    {"Boolean methods answer only for Boolean objects",
     7,
     TraceType(CallMethodOn(Member(Member(Get("Boolean"), "prototype"), "toString"), "call", {kPlain})) +
         TraceType(CallMethodOn(Member(Member(Get("Boolean"), "prototype"), "valueOf"), "call", {"true"})),
     {"undefined", "boolean"}},
    {"Number converts its argument",
     7,
     Trace(CallFunction("Number", {})) + Trace(CallFunction("Number", {"\"12\""})) +
         Trace(CallFunction("Number", {"true"})) + Trace(CallFunction("Number", {"\"x\""})),
     {"0", "12", "1", "NaN"}},
    {"Number toString with a radix",
     7,
     Set("n", New("Number", {"255"})) + Trace(CallMethodOn(Get("n"), "toString", {"16"})) +
         Trace(CallMethodOn(Get("n"), "toString", {"1"})) + Trace(CallMethodOn(Get("n"), "toString", {"37"})) +
         Trace(CallMethodOn(Get("n"), "toString", {"10"})) + Trace(CallMethodOn(Get("n"), "toString", {"nan"})) +
         Trace(CallMethodOn(Get("n"), "toString", {"36.9"})) +
         Trace(CallMethodOn(New("Number", {"2.5"}), "toString", {"2"})) +
         Trace(CallMethodOn(New("Number", {"-255"}), "toString", {"16"})) +
         Trace(CallMethodOn(New("Number", {"inf"}), "toString", {"16"})) +
         Trace(CallMethodOn(New("Number", {"0.5"}), "toString", {})),
     {"ff", "255", "255", "255", "255", "73", "10", "-ff", "0", "0.5"}},
    {"Number methods answer only for Number objects",
     7,
     TraceType(CallMethodOn(Member(Member(Get("Number"), "prototype"), "valueOf"), "call", {kPlain})) +
         TraceType(
             CallMethodOn(Member(Member(Get("Number"), "prototype"), "toString"), "call", {New("Boolean", {"true"})})) +
         Trace(CallMethodOn(New("Number", {}), "valueOf", {})),
     {"undefined", "undefined", "0"}},
    {"Number constants of the library",
     7,
     Trace(Member(Get("Number"), "MAX_VALUE")) + Trace(Member(Get("Number"), "MIN_VALUE")) +
         Trace(Member(Get("Number"), "NEGATIVE_INFINITY")) + Trace(Member(Get("Number"), "NaN")),
     {"140737488355300", "1e-13", "-Infinity", "NaN"}},
    {"Number objects convert in arithmetic", 7, Trace(New("Number", {"4"}) + "push 1\nadd2\n"), {"5"}},
};

// A table runs only through a line like these; a new one needs its own, with a prefix not used
// yet.
INSTANTIATE_TEST_SUITE_P(Object, ObjectNativesTest, ::testing::ValuesIn(kObjectCases));
INSTANTIATE_TEST_SUITE_P(CallAndApply, ObjectNativesTest, ::testing::ValuesIn(kCallCases));
INSTANTIATE_TEST_SUITE_P(Broadcast, ObjectNativesTest, ::testing::ValuesIn(kBroadcastCases));
INSTANTIATE_TEST_SUITE_P(Wrappers, ObjectNativesTest, ::testing::ValuesIn(kWrapperCases));

// A fixture of its own, because the test below takes no table row and drives the native by hand.
class CallAcrossSandboxesTest : public scriptrig::ScriptMovieTest {};

// Math.max.call(target, 1, 2) run by code of the sandbox "running" on a target object of
// the sandbox "owner".
void CallMaxOn(PlatformPlayer* player, SecurityContext* running, SecurityContext* owner, ScriptAtom* result) {
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  ChunkMalloc* malloc = runtime->chunkMalloc;
  // The first argument is the object the function is to run on; the other two are passed on to it,
  // so a permitted call gives 2.
  ScriptAtom argv[3];
  argv[0].NewObject(runtime, false);
  argv[0].GetScriptObject()->SetSecurityContext(owner);
  argv[1].SetNumber(malloc, 1);
  argv[2].SetNumber(malloc, 2);
  NativeInfo info(malloc);
  info.context = &player->Natives();
  info.argc = 3;
  info.argv = argv;
  // Index 10 of the Object family is call; the function to be called is its thisValue, filled in
  // below.
  info.userData = 10;
  // The runtime's current sandbox stands for the caller's. It is switched before the lookup and
  // the call and put back straight after, so that the player goes on under its own.
  SecurityContext* saved = runtime->currentSecurityContext;
  runtime->SetCurrentSecurityContext(running);
  LookupNativeProc(&player->Natives(), kNativeMath, 2, false, &info.thisValue);
  ObjectDispatchProc(&info);
  runtime->SetCurrentSecurityContext(saved);
  // The result belongs to info, which ends with this function, so the caller gets a copy and must
  // reset it.
  result->Copy(malloc, info.result);
  for (ScriptAtom& atom : argv) atom.Reset(malloc);
}

TEST_F(CallAcrossSandboxesTest, CallRunsOnlyOnObjectsTheCallerMayReach) {
  Play(FramesMovie(7, {"push 1\ntrace"}));
  // Two pages on different hosts but with the same sandbox type, so only the host sets the two
  // contexts apart.
  SecurityContext* home =
      player->Names().GetSecurityContextForPage("http://home.example.com/page.html", kSandboxLocalWithNetwork);
  SecurityContext* other =
      player->Names().GetSecurityContextForPage("http://other.example.org/page.html", kSandboxLocalWithNetwork);
  ASSERT_TRUE(home && other);
  // As movies of version 7 set them: version-5 content may reach other old content.
  home->version = 7;
  other->version = 7;
  ChunkMalloc* malloc = player->Scripts().ScriptState()->chunkMalloc;
  ScriptAtom same;
  // The permitted case comes first: it shows that the call works when caller and owner are the
  // same, so the undefined result further down can only come from the different owner.
  CallMaxOn(player, home, home, &same);
  // The type is checked too, because max of two whole numbers is expected to stay an integer.
  EXPECT_EQ(same.GetType(), ScriptAtom::kInteger);
  EXPECT_EQ(same.GetNumber(), 2);
  ScriptAtom across;
  CallMaxOn(player, home, other, &across);
  EXPECT_TRUE(across.IsUndefined()) << "a call on another sandbox's object must not run";
  // Both results were copied with the player's allocator and must go back to it while the player
  // still exists.
  same.Reset(malloc);
  across.Reset(malloc);
}

}  // namespace
