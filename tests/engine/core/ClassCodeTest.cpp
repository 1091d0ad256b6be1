// Class code as compilers write it: constructors chained by super() through several classes
// (the extends action or a prototype made by new), super.m() from constructors, methods,
// accessors, call and apply, conversions and the methods the player calls itself, interfaces
// with instanceof and the cast, and class functions used as objects.
#include "ScriptMovieRig.h"

#include "script/OperandStack.h"
#include "script/ScriptOperations.h"

#include <string>
#include <vector>

namespace classcode {

using scriptrig::Assemble;
using scriptrig::Bytes;
using scriptrig::ClipMovie;
using scriptrig::Lines;

// Constructors and methods are DefineFunction2 functions as compilers make them: this in r1,
// super in r2, the parameters in r3 and r4.
std::string Function2(const std::string& body) {
  return "function2 (a:r3, b:r4) preload(this, super) {\n" + body + "}\n";
}

// Pushes the value of a dotted path ("a.b.A"): its first name read from the scope.
std::string Path(const std::string& dotted) {
  std::string text;
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t dot = dotted.find('.', start);
    const std::string name = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    text += "push \"" + name + "\"\n" + (first ? "getVariable\n" : "getMember\n");
    if (dot == std::string::npos) return text;
    start = dot + 1;
  }
}

// Stores the value the code pushes as _global.<dotted>.
std::string Define(const std::string& dotted, const std::string& value) {
  const size_t dot = dotted.rfind('.');
  const std::string holder = dot == std::string::npos ? "_global" : "_global." + dotted.substr(0, dot);
  const std::string name = dot == std::string::npos ? dotted : dotted.substr(dot + 1);
  return Path(holder) + "push \"" + name + "\"\n" + value + "setMember\n";
}

std::string Class(const std::string& dotted, const std::string& body) { return Define(dotted, Function2(body)); }

std::string Extends(const std::string& sub, const std::string& parent) {
  return Path(sub) + Path(parent) + "extends\n";
}

// sub.prototype = new parent() (a name the scope finds).
std::string PrototypeByNew(const std::string& sub, const std::string& parent) {
  return Path(sub) + "push \"prototype\", 0, \"" + parent + "\"\nnewObject\nsetMember\n";
}

std::string Method(const std::string& dotted, const std::string& name, const std::string& body) {
  return Path(dotted) + "push \"prototype\"\ngetMember\npush \"" + name + "\"\n" + Function2(body) + "setMember\n";
}

std::string Trace(const std::string& text) { return "push \"" + text + "\"\ntrace\n"; }

// super(...) with the arguments the code pushes (the last first).
std::string SuperCall(const std::string& args = "", int count = 0) {
  return args + "push " + std::to_string(count) + ", r2, undefined\ncallMethod\npop\n";
}

// super.<name>() with its result left on the stack.
std::string SuperMethod(const std::string& name, const std::string& args = "", int count = 0) {
  return args + "push " + std::to_string(count) + ", r2, \"" + name + "\"\ncallMethod\n";
}

// Traces text followed by the value the code pushes.
std::string TraceJoined(const std::string& text, const std::string& value) {
  return "push \"" + text + "\"\n" + value + "add2\ntrace\n";
}

std::string NewInto(const std::string& variable, const std::string& className) {
  return "push \"" + variable + "\", 0, \"" + className + "\"\nnewObject\nsetVariable\n";
}

// Classes named after the letters of names, each extending the one before; every
// constructor calls super() (the first has none to call) and traces its name.
std::string Chain(const std::string& names, bool byNew) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name(1, names[i]);
    text += Class(name, (i ? SuperCall() : "") + Trace(name));
  }
  for (size_t i = 1; i < names.size(); ++i) {
    const std::string sub(1, names[i]);
    const std::string parent(1, names[i - 1]);
    text += byNew ? PrototypeByNew(sub, parent) : Extends(sub, parent);
  }
  return text + NewInto("o", std::string(1, names.back()));
}

const std::string kArgumentsPassedUp = Class("A", "push \"A \", r3\nadd2\npush r4\nadd2\ntrace\n") +
                                       Class("B", SuperCall("push r4, r3, 1\nadd2\n", 2)) +
                                       Class("C", SuperCall("push r4, r3, 10\nmultiply\n", 2)) + Extends("B", "A") +
                                       Extends("C", "B") + "push \"o\", \"x\", 1, 2, \"C\"\nnewObject\nsetVariable\n";

const std::string kEmptyParent = Class("A", "") + Class("B", SuperCall() + "push r1, \"fromB\", 1\nsetMember\n") +
                                 Class("C", SuperCall() + TraceJoined("C sees ", "push r1, \"fromB\"\ngetMember\n")) +
                                 Extends("B", "A") + Extends("C", "B") + NewInto("o", "C");

// D's parents C and B are only what a compiler writes for a class without a constructor.
const std::string kDefaultConstructors = Class("A", Trace("A")) + Class("B", SuperCall()) + Class("C", SuperCall()) +
                                         Class("D", SuperCall() + Trace("D")) + Extends("B", "A") + Extends("C", "B") +
                                         Extends("D", "C") + NewInto("o", "D");

const std::string kPackages =
    Define("a", "push 0\ninitObject\n") + Define("a.b", "push 0\ninitObject\n") + Class("a.b.A", Trace("A")) +
    Class("a.b.B", SuperCall() + Trace("B")) + Class("a.b.C", SuperCall() + Trace("C")) + Extends("a.b.B", "a.b.A") +
    Extends("a.b.C", "a.b.B") + "push \"o\", 0\n" + Path("a.b") + "push \"C\"\nnewMethod\nsetVariable\n" +
    "push \"o\"\ngetVariable\n" + Path("a.b.A") + "instanceOf\ntrace\n";

// Functions of the first kind name super and this as variables (SWF 6).
std::string Function1(const std::string& body) { return "function (a, b) {\n" + body + "}\n"; }
const std::string kNamedSuper = "push 0, \"super\"\ngetVariable\npush undefined\ncallMethod\npop\n";
const std::string kSwf6Functions =
    Define("A", Function1(Trace("A"))) + Define("B", Function1(kNamedSuper + Trace("B"))) +
    Define("C", Function1(kNamedSuper + Trace("C"))) + Extends("B", "A") + Extends("C", "B") + NewInto("o", "C");

// Both define init; B's constructor calls its parent's.
const std::string kSuperInitTwoLevels = Class("A", "") + Class("B", SuperCall() + SuperMethod("init") + "pop\n") +
                                        Extends("B", "A") + Method("A", "init", Trace("A.init")) +
                                        Method("B", "init", Trace("B.init")) + NewInto("o", "B") +
                                        scriptrig::Call("o", "init", {});

// B's constructor, reached by C's super(), calls A's init; C's calls B's.
const std::string kSuperInitThreeLevels = Class("A", "") + Class("B", SuperCall() + SuperMethod("init") + "pop\n") +
                                          Class("C", SuperCall() + SuperMethod("init") + "pop\n") + Extends("B", "A") +
                                          Extends("C", "B") + Method("A", "init", Trace("A.init")) +
                                          Method("B", "init", Trace("B.init")) + Method("C", "init", Trace("C.init")) +
                                          NewInto("o", "C");

// B has no m: C's m reaches A's, also on an object of a class below C.
const std::string kSuperSkipsAClassWithoutTheMethod =
    Class("A", "") + Class("B", SuperCall()) + Class("C", SuperCall()) + Class("D", SuperCall()) + Extends("B", "A") +
    Extends("C", "B") + Extends("D", "C") + Method("A", "m", TraceJoined("A.m on ", "push r1, \"tag\"\ngetMember\n")) +
    Method("C", "m", Trace("C.m") + SuperMethod("m") + "pop\n") + NewInto("c", "C") + NewInto("d", "D") +
    "push \"c\"\ngetVariable\npush \"tag\", \"c\"\nsetMember\npush \"d\"\ngetVariable\npush \"tag\", "
    "\"d\"\nsetMember\n" +
    scriptrig::Call("c", "m", {}) + scriptrig::Call("d", "m", {});

// Each init calls the one of the class above, as component classes do from their constructor.
std::string InitCallingSuper(const std::string& name) {
  return Method(name, "init",
                TraceJoined(name + ".init on ", "push r1, \"tag\"\ngetMember\n") +
                    (name == "A" ? "" : SuperMethod("init") + "pop\n"));
}
const std::string kInitChain = Chain("ABCD", false) + InitCallingSuper("A") + InitCallingSuper("B") +
                               InitCallingSuper("C") + InitCallingSuper("D") +
                               "push \"o\"\ngetVariable\npush \"tag\", \"o\"\nsetMember\n" +
                               scriptrig::Call("o", "init", {});

// Accessors as compilers write them: B's get and set call A's through super, and B puts them
// on its prototype with addProperty; C inherits them.
const std::string kAccessors = Class("A", "") + Class("B", SuperCall()) + Class("C", SuperCall()) + Extends("B", "A") +
                               Extends("C", "B") + Method("A", "__get__x", "push \"A.x\"\nreturn\n") +
                               Method("A", "__set__x", "push r1, \"stored\", \"A<\", r3\nadd2\nsetMember\n") +
                               Method("B", "__get__x", "push \"B>\"\n" + SuperMethod("__get__x") + "add2\nreturn\n") +
                               Method("B", "__set__x", SuperMethod("__set__x", "push r3, \"!\"\nadd2\n", 1) + "pop\n") +
                               Path("B.prototype.__set__x") + Path("B.prototype.__get__x") + "push \"x\", 3\n" +
                               Path("B.prototype") + "push \"addProperty\"\ncallMethod\npop\n" + NewInto("o", "C") +
                               "push \"o\"\ngetVariable\npush \"x\"\ngetMember\ntrace\n" +
                               "push \"o\"\ngetVariable\npush \"x\", \"v\"\nsetMember\npush \"o\"\ngetVariable\npush "
                               "\"stored\"\ngetMember\ntrace\n" +
                               NewInto("b", "B") + "push \"b\"\ngetVariable\npush \"x\"\ngetMember\ntrace\n";

// B.prototype.m.call(o) and apply, more than once, on a B and on a C.
std::string CallThrough(const std::string& how, const std::string& object) {
  const std::string args = how == "apply" ? "push 0\ninitArray\n" : "";
  return args + "push \"" + object + "\"\ngetVariable\npush " + (how == "apply" ? "2" : "1") + "\n" +
         Path("B.prototype.m") + "push \"" + how + "\"\ncallMethod\ntrace\n";
}
const std::string kCallAndApply =
    Class("A", "") + Class("B", SuperCall()) + Class("C", SuperCall()) + Extends("B", "A") + Extends("C", "B") +
    Method("A", "m", "push \"A:\", r1, \"tag\"\ngetMember\nadd2\nreturn\n") +
    Method("B", "m", "push \"B>\"\n" + SuperMethod("m") + "add2\nreturn\n") + NewInto("o", "B") + NewInto("c", "C") +
    "push \"o\"\ngetVariable\npush \"tag\", \"o\"\nsetMember\npush \"c\"\ngetVariable\npush \"tag\", "
    "\"c\"\nsetMember\n" +
    CallThrough("call", "o") + CallThrough("call", "o") + CallThrough("apply", "o") + CallThrough("apply", "o") +
    CallThrough("call", "c");

// toString for trace, String() and string concatenation; valueOf for arithmetic.
const std::string kConversions =
    Class("A", "") + Class("B", SuperCall()) + Extends("B", "A") + Method("A", "toString", "push \"A\"\nreturn\n") +
    Method("B", "toString", "push \"B/\"\n" + SuperMethod("toString") + "add2\nreturn\n") +
    Method("A", "valueOf", "push 41\nreturn\n") +
    Method("B", "valueOf", SuperMethod("valueOf") + "push 1\nadd2\nreturn\n") + NewInto("o", "B") +
    "push \"o\"\ngetVariable\ntrace\n" + "push \"o\"\ngetVariable\npush 1, \"String\"\ncallFunction\ntrace\n" +
    "push \"is \", \"o\"\ngetVariable\nstringAdd\ntrace\n" + "push \"o\"\ngetVariable\npush 2\nmultiply\ntrace\n" +
    "push \"o\"\ngetVariable\npush 0\nadd2\ntrace\n";

// super itself converted: the class above's toString, run on the receiver.
const std::string kSuperConverted = Class("A", "") + Class("B", SuperCall()) + Extends("B", "A") +
                                    Method("A", "toString", "push \"A:\", r1, \"tag\"\ngetMember\nadd2\nreturn\n") +
                                    Method("B", "m", "push \"B/\", r2\nstringAdd\nreturn\n") + NewInto("o", "B") +
                                    "push \"o\"\ngetVariable\npush \"tag\", \"t\"\nsetMember\n" +
                                    "push 0, \"o\"\ngetVariable\npush \"m\"\ncallMethod\ntrace\n";

// A listener of a broadcaster and a timer's method.
const std::string kPlayerCalls =
    Class("A", "") + Class("B", SuperCall()) + Extends("B", "A") +
    Method("A", "onPing", TraceJoined("A.onPing ", "push r3\n")) +
    Method("B", "onPing", TraceJoined("B.onPing ", "push r3\n") + SuperMethod("onPing", "push r3\n", 1) + "pop\n") +
    Method("A", "tick", TraceJoined("A.tick ", "push r3\n")) +
    Method("B", "tick",
           "push \"id\"\ngetVariable\npush 1, \"clearInterval\"\ncallFunction\npop\n" +
               TraceJoined("B.tick ", "push r3\n") + SuperMethod("tick", "push r3\n", 1) + "pop\n") +
    NewInto("l", "B") + "push \"bc\", 0\ninitObject\nsetVariable\n" +
    "push \"bc\"\ngetVariable\npush 1, \"AsBroadcaster\"\ngetVariable\npush \"initialize\"\ncallMethod\npop\n" +
    "push \"l\"\ngetVariable\npush 1, \"bc\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n" +
    "push \"p\", \"onPing\", 2, \"bc\"\ngetVariable\npush \"broadcastMessage\"\ncallMethod\npop\n" +
    "push \"id\", \"i\", 10, \"tick\", \"l\"\ngetVariable\npush 4, \"setInterval\"\ncallFunction\nsetVariable\n";

// The clip gets C's prototype; C's enter-frame method calls B's, which stops the calls.
const std::string kClipEvents =
    Class("A", "") + Class("B", SuperCall()) + Class("C", SuperCall()) + Extends("B", "A") + Extends("C", "B") +
    Method("B", "onEnterFrame",
           TraceJoined("B.onEnterFrame ", "push r1, \"_name\"\ngetMember\n") +
               "push r1, \"onEnterFrame\", null\nsetMember\n") +
    Method("C", "onEnterFrame", Trace("C.onEnterFrame") + SuperMethod("onEnterFrame") + "pop\n") +
    "push \"clip\"\ngetVariable\npush \"__proto__\"\n" + Path("C.prototype") + "setMember\n";

// B implements I and J; C extends B. Each line: instanceof of a B, a C and an A, then casts.
std::string Is(const std::string& object, const std::string& type) {
  return "push \"" + object + "\"\ngetVariable\npush \"" + type + "\"\ngetVariable\ninstanceOf\ntrace\n";
}
std::string Cast(const std::string& object, const std::string& type) {
  return "push \"" + type + "\"\ngetVariable\npush \"" + object + "\"\ngetVariable\ncastOp\npush \"" + object +
         "\"\ngetVariable\nstrictEquals\ntrace\n";
}
const std::string kInterfaces =
    Define("I", "function () {\n}\n") + Define("J", "function () {\n}\n") + Class("A", "") + Class("B", SuperCall()) +
    Class("C", SuperCall()) + Extends("B", "A") +
    "push \"J\"\ngetVariable\npush \"I\"\ngetVariable\npush 2, \"B\"\ngetVariable\nimplementsOp\n" + Extends("C", "B") +
    NewInto("a", "A") + NewInto("b", "B") + NewInto("c", "C") + Is("b", "I") + Is("b", "J") + Is("c", "I") +
    Is("c", "J") + Is("a", "I") + Cast("c", "I") + Cast("b", "J") + Cast("a", "I") +
    "push \"I\"\ngetVariable\npush \"a\"\ngetVariable\ncastOp\ntrace\n";

// A second implements on the same prototype replaces the first list.
const std::string kInterfacesReplaced = Define("I", "function () {\n}\n") + Define("J", "function () {\n}\n") +
                                        Class("B", "") +
                                        "push \"I\"\ngetVariable\npush 1, \"B\"\ngetVariable\nimplementsOp\n" +
                                        "push \"J\"\ngetVariable\npush 1, \"B\"\ngetVariable\nimplementsOp\n" +
                                        NewInto("b", "B") + Is("b", "I") + Is("b", "J");

// Static accessors, watch and the Object methods on a class function.
const std::string kFunctionObjects =
    Class("C", "") + "push \"C\"\ngetVariable\npush \"addProperty\"\ngetMember\ntypeOf\ntrace\n" + Is("C", "Object") +
    Define("C.__get__n", "function () {\npush \"static n\"\nreturn\n}\n") +
    Define("C.__set__n", "function (v) {\npush \"set n \", \"v\"\ngetVariable\nadd2\ntrace\n}\n") + Path("C.__set__n") +
    Path("C.__get__n") + "push \"n\", 3\n" + Path("C") + "push \"addProperty\"\ncallMethod\npop\n" + Path("C.n") +
    "trace\n" + Path("C") + "push \"n\", 5\nsetMember\n" +
    "function (name, old, now) {\npush \"now\"\ngetVariable\npush 2\nmultiply\nreturn\n}\npush \"w\", 2\n" + Path("C") +
    "push \"watch\"\ncallMethod\npop\n" + Path("C") + "push \"w\", 5\nsetMember\n" + Path("C.w") + "trace\n" +
    "push 0\n" + Path("C") + "push \"toString\"\ncallMethod\ntrace\n" + "push \"n\", 1\n" + Path("C") +
    "push \"hasOwnProperty\"\ncallMethod\ntrace\n" +
    "function f() {\n}\npush \"f\"\ngetVariable\npush \"Object\"\ngetVariable\ninstanceOf\ntrace\n";

struct ClassCase {
  const char* name;
  int version;
  std::string program;
  Lines traces;
  int ticks = 2;
};

class ClassTraceTest : public scriptrig::ScriptMovieTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassTraceTest, RunsAsCompiledClassCodeExpects) {
  const ClassCase& c = GetParam();
  EXPECT_EQ(Play(ClipMovie(c.version, {c.program, "stop"}), c.ticks), c.traces);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0);
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart) << "super objects, interface lists and all went with the player";
}

const ClassCase kClassCases[] = {
    {"TwoClassesByExtends", 7, Chain("AB", false), {"A", "B"}},
    {"ThreeClassesByExtends", 7, Chain("ABC", false), {"A", "B", "C"}},
    {"FourClassesByExtends", 7, Chain("ABCD", false), {"A", "B", "C", "D"}},
    {"FiveClassesByExtends", 7, Chain("ABCDE", false), {"A", "B", "C", "D", "E"}},
    // Each prototype made by new runs the constructors above it once more.
    {"ThreeClassesByPrototypeNew", 7, Chain("ABC", true), {"A", "A", "B", "A", "B", "C"}},
    {"FourClassesByPrototypeNew", 6, Chain("ABCD", true), {"A", "A", "B", "A", "B", "C", "A", "B", "C", "D"}},
    {"ArgumentsPassedUp", 7, kArgumentsPassedUp, {"A 11x"}},
    {"EmptyParent", 7, kEmptyParent, {"C sees 1"}},
    {"DefaultConstructorsBetween", 7, kDefaultConstructors, {"A", "D"}},
    {"ClassesUnderPackages", 7, kPackages, {"A", "B", "C", "true"}},
    {"Swf6FunctionsNamingSuper", 6, kSwf6Functions, {"A", "B", "C"}},
    {"SuperMethodInAConstructor", 7, kSuperInitTwoLevels, {"A.init", "B.init"}},
    {"SuperMethodInAConstructorReachedBySuper", 7, kSuperInitThreeLevels, {"A.init", "B.init"}},
    {"SuperMethodSkipsAClassWithoutIt", 7, kSuperSkipsAClassWithoutTheMethod, {"C.m", "A.m on c", "C.m", "A.m on d"}},
    {"SuperMethodsChainedThroughFourClasses",
     7,
     kInitChain,
     {"A", "B", "C", "D", "D.init on o", "C.init on o", "B.init on o", "A.init on o"}},
    {"SuperInAccessorsOfAddProperty", 7, kAccessors, {"B>A.x", "A<v!", "B>A.x"}},
    {"SuperInCallAndApply", 7, kCallAndApply, {"B>A:o", "B>A:o", "B>A:o", "B>A:o", "B>A:c"}},
    {"SuperInConversions", 7, kConversions, {"B/A", "B/A", "is B/A", "84", "42"}},
    {"SuperConvertedIsTheClassAboveOnTheReceiver", 7, kSuperConverted, {"B/A:t"}},
    {"SuperInListenersAndTimers", 7, kPlayerCalls, {"B.onPing p", "A.onPing p", "B.tick i", "A.tick i"}, 3},
    {"SuperInEnterFrameMethods", 7, kClipEvents, {"C.onEnterFrame", "B.onEnterFrame clip"}, 4},
    {"ImplementsReachesSubclasses",
     7,
     kInterfaces,
     {"true", "true", "true", "true", "false", "true", "true", "false", "null"}},
    {"ImplementsAgainReplacesTheList", 7, kInterfacesReplaced, {"false", "true"}},
    {"FunctionsInheritObjectMethods",
     7,
     kFunctionObjects,
     {"function", "true", "static n", "set n 5", "10", "[type Function]", "true", "true"}},
};
INSTANTIATE_TEST_SUITE_P(Classes, ClassTraceTest, ::testing::ValuesIn(kClassCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace classcode

namespace classcode {

constexpr uint16_t kLabelId = 5;

// A component's label class four levels above MovieClip, registered for an exported symbol:
// O's constructor calls init, which Q defines and which calls O's through super; L's
// enter-frame method calls Q's. One instance is placed with its parameter in constructor clip
// actions, one attached with an init object.
Bytes ComponentMovie() {
  const std::string classes =
      Class("O", SuperCall() + "push 0, r1, \"init\"\ncallMethod\npop\n") + Class("P", SuperCall()) +
      Class("Q", SuperCall()) + Class("L", SuperCall() + TraceJoined("L ", "push r1, \"label\"\ngetMember\n")) +
      Extends("O", "MovieClip") + Extends("P", "O") + Extends("Q", "P") + Extends("L", "Q") +
      Method("O", "init", TraceJoined("O.init ", "push r1, \"_name\"\ngetMember\n")) +
      Method("Q", "init", TraceJoined("Q.init ", "push r1, \"label\"\ngetMember\n") + SuperMethod("init") + "pop\n") +
      Method("Q", "onEnterFrame",
             TraceJoined("Q.onEnterFrame ", "push r1, \"_name\"\ngetMember\n") +
                 "push r1, \"onEnterFrame\", null\nsetMember\n") +
      Method("L", "onEnterFrame", SuperMethod("onEnterFrame") + "pop\n") +
      "push \"L\"\ngetVariable\npush \"Label\", 2, \"Object\"\ngetVariable\npush \"registerClass\"\ncallMethod\npop\n";
  swf::SwfMovie movie(7, scriptrig::kMovieStage);
  movie.Add(swf::DefineSprite(kLabelId, {swf::ShowFrame()}))
      .Add(swf::ExportAssets({{kLabelId, "Label"}}))
      .Add(swf::DoInitAction(kLabelId, Assemble(classes + "end")));
  swf::Placement place;
  place.depth = 1;
  place.characterId = kLabelId;
  place.name = "placed";
  swf::ClipActionRecord construct;
  construct.events = swf::kEventConstruct;
  construct.actions = Assemble("push \"label\", \"Hi\"\nsetVariable\nend");
  place.clipActions = swf::ClipActions{{construct}, std::nullopt};
  const std::string attach =
      "push \"label\", \"Yo\", 1\ninitObject\npush 2, \"attached\", \"Label\", 4, \"_root\"\ngetVariable\n"
      "push \"attachMovie\"\ncallMethod\npop\n" +
      Is("placed", "L") + Is("attached", "O") + Is("attached", "MovieClip");
  movie.Add(swf::PlaceObject2(place))
      .Add(swf::DoAction(Assemble(attach + "end")))
      .Add(swf::ShowFrame())
      .Add(swf::DoAction(Assemble("stop\nend")))
      .Add(swf::ShowFrame());
  return movie.Write();
}

using ClassCodeTest = scriptrig::ScriptMovieTest;

TEST_F(ClassCodeTest, RegisteredClipClassesRunEveryConstructorUpToMovieClip) {
  EXPECT_EQ(Play(ComponentMovie(), 3),
            (Lines{"Q.init Hi", "O.init placed", "L Hi", "Q.init Yo", "O.init attached", "L Yo", "true", "true", "true",
                   "Q.onEnterFrame attached", "Q.onEnterFrame placed"}));
  EXPECT_TRUE(host.errors().empty());
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

}  // namespace classcode
