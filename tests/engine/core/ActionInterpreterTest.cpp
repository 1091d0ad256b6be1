// The interpreter as content meets it: assembled programs in written movies, played through
// the host interface, print what they compute with trace; bad records halt the player with
// error 3; frames that call themselves and endless loops meet the script limits.
#include "core/vm/ActionContext.h"
#include "core/vm/ActionInterpreter.h"
#include "core/CorePlayer.h"
#include "core/vm/FunctionScriptObject.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "platform/PlatformGlobals.h"
#include "foundation/ChunkMalloc.h"
#include "script/ConstantPool.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "support/FakeHost.h"
#include "support/FakeHostMemory.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"
#include "swf/SwfWriter.h"

#include "ScriptMovieRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using scriptrig::Bytes;
using scriptrig::FramesMovie;
using scriptrig::Lines;

const swf::Rect& kStage = scriptrig::kMovieStage;

Bytes Program(const std::string& text) { return scriptrig::Assemble(text); }

Bytes OneFrame(int version, const std::string& text) { return FramesMovie(version, {text}); }

class ActionInterpreterTest : public scriptrig::ScriptMovieTest {
 protected:
  URLStream stream{nullptr, nullptr};
};

struct ProgramCase {
  const char* name;
  int version;
  std::string program;
  Lines traces;
};

class ProgramTraceTest : public ActionInterpreterTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTraceTest, PrintsWhatItComputes) {
  const ProgramCase& c = GetParam();
  EXPECT_EQ(Play(OneFrame(c.version, c.program)), c.traces);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0) << "a run leaves the stack as it found it";
}

// A comparison followed by If: the branch prints "yes" when it is taken.
std::string Branch(const std::string& operands, const std::string& comparison, const std::string& tail) {
  return "push " + operands + "\n" + comparison + "\n" + tail +
         "\nif yes\npush \"no\"\ntrace\nend\nyes:\npush \"yes\"\ntrace";
}

const ProgramCase kArithmetic[] = {
    {"Add", 7, "push 2, 3\nadd\ntrace", {"5"}},
    {"Subtract", 7, "push 2, 3.5\nsubtract\ntrace", {"-1.5"}},
    {"Multiply", 7, "push 6, 7\nmultiply\ntrace", {"42"}},
    {"Divide", 7, "push 7, 2\ndivide\ntrace", {"3.5"}},
    {"DivideByZeroVersion7", 7, "push 1, 0\ndivide\ntrace", {"Infinity"}},
    {"DivideByZeroVersion4", 4, "push 1, 0\ndivide\ntrace", {"#ERROR#"}},
    {"Modulo", 7, "push 7, 3\nmodulo\ntrace", {"1"}},
    {"IncrementDecrement", 7, "push 1\nincrement\nincrement\ntrace\npush 1\ndecrement\ntrace", {"3", "0"}},
    {"BitOperations",
     7,
     "push 12, 10\nbitAnd\ntrace\npush 12, 10\nbitOr\ntrace\npush 12, 10\nbitXor\ntrace\n"
     "push 1, 4\nbitLShift\ntrace\npush -16, 2\nbitRShift\ntrace\npush -1, 28\nbitURShift\ntrace",
     {"8", "14", "6", "16", "-4", "15"}},
    {"ToInteger", 7, "push -2.7\ntoInteger\ntrace", {"-2"}},
    {"Add2Joins", 7, "push \"a\", 1\nadd2\ntrace", {"a1"}},
    {"StringAddAndLength",
     7,
     "push \"ab\", \"cd\"\nstringAdd\npushDuplicate\ntrace\nstringLength\ntrace",
     {"abcd", "4"}},
    {"StringExtract", 7, "push \"vireo\", 2, 3\nstringExtract\ntrace", {"ire"}},
    {"CharCodes", 7, "push \"A\"\ncharToAscii\ntrace\npush 98\nasciiToChar\ntrace", {"65", "b"}},
    {"Swap", 7, "push 1, 2\nstackSwap\ntrace\ntrace", {"1", "2"}},
    {"TypeOf", 7, "push 1\ntypeOf\ntrace\npush \"s\"\ntypeOf\ntrace", {"number", "string"}},
    {"Not", 7, "push 0\nnot\ntrace", {"true"}},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, ProgramTraceTest, ::testing::ValuesIn(kArithmetic),
                         [](const auto& info) { return std::string(info.param.name); });

// Integers at the edges of the inline range, where the arithmetic leaves it for doubles and
// comes back, and branches on integers and on texts whose truth depends on the version.
const ProgramCase kInlineEdges[] = {
    {"IncrementLeavesTheInlineRange",
     7,
     "push 268435455\nincrement\ntrace\npush 268435456\ndecrement\ntrace",
     {"268435456", "268435455"}},
    {"AddLeavesTheInlineRange",
     7,
     "push 268435455, 268435455\nadd2\ntrace\npush 268435455, 1\nadd\ntrace",
     {"536870910", "268435456"}},
    {"SubtractAndDecrementBelowZero", 7, "push 0, 1\nsubtract\ntrace\npush 0\ndecrement\ntrace", {"-1", "-1"}},
    {"LoopCountsPastTheInlineRange",
     7,
     "push 268435450\nstoreRegister r0\npop\nloop:\npush r0, 268435460\nless2\nnot\nif done\npush r0\n"
     "increment\nstoreRegister r0\npop\njump loop\ndone:\npush r0\ntrace",
     {"268435460"}},
    {"GreaterOnIntegerAndDouble", 7, Branch("268435456, 268435455", "greater", ""), {"yes"}},
    {"IfOnIntegers",
     7,
     "push 2\nif one\npush \"no\"\ntrace\none:\npush 0\nif two\npush \"zero\"\ntrace\ntwo:",
     {"zero"}},
    {"IfOnTextVersion7", 7, "push \"0\"\nif yes\npush \"no\"\ntrace\nend\nyes:\npush \"yes\"\ntrace", {"yes"}},
    {"IfOnTextVersion5", 5, "push \"0\"\nif yes\npush \"no\"\ntrace\nend\nyes:\npush \"yes\"\ntrace", {"no"}},
};
INSTANTIATE_TEST_SUITE_P(InlineEdges, ProgramTraceTest, ::testing::ValuesIn(kInlineEdges),
                         [](const auto& info) { return std::string(info.param.name); });

// Loops that run long enough to be run from their decoded form: doubles through the
// arithmetic, every shape of comparison tail, an undefined comparison, and exits both ways.
const ProgramCase kDecodedLoops[] = {
    {"SumLeavesTheInlineRange",
     7,
     "push 0, 268435455\nstoreRegister r1\npop\nstoreRegister r0\npop\nloop:\npush r0, 10\nless2\nnot\nif done\n"
     "push r1, r0\nadd2\nstoreRegister r1\npop\npush r0\nincrement\nstoreRegister r0\npop\njump loop\ndone:\n"
     "push r1, r0\ntrace\ntrace",
     {"10", "268435500"}},
    {"DoublesSubtractMultiplyDivide",
     7,
     "push 4, 2.5\nstoreRegister r1\npop\nstoreRegister r0\npop\nloop:\npush r1, 0.5\nsubtract\npush 3\nmultiply\n"
     "push 2\ndivide\nstoreRegister r1\npop\npush r0\ndecrement\nstoreRegister r0\npush 0\ngreater\nif loop\n"
     "push r1\ntrace",
     {"6.5625"}},
    {"ComparisonTails",
     7,
     "push 0\nstoreRegister r0\npop\nloop:\npush r0, 3\nless2\nstoreRegister r2\npop\npush r0, 2\ngreater\nnot\nnot\n"
     "if over\npush r0\nincrement\nstoreRegister r0\npop\njump loop\nover:\npush r2, r0\ntrace\ntrace",
     {"3", "false"}},
    {"UndefinedComparison",
     7,
     "push 0\nstoreRegister r0\npop\nloop:\npush 0, 0\ndivide\npush r0\nless2\ntrace\npush r0\nincrement\n"
     "storeRegister r0\npush 3\nless2\nif loop",
     {"undefined", "undefined", "undefined"}},
    {"TextLeavesTheFastPath",
     7,
     "push 0, \"\"\nstoreRegister r1\npop\nstoreRegister r0\npop\nloop:\npush r1, r0\nadd2\nstoreRegister r1\npop\n"
     "push r0\nincrement\nstoreRegister r0\npush 4\nless2\nif loop\npush r1\ntrace",
     {"0123"}},
    // r2 copies r1's double, whose box the sum then writes in place; r3 copies itself and
    // takes a constant.
    {"CopiesIntoRegisters",
     7,
     "push 0, 0.5\nstoreRegister r1\npop\nstoreRegister r0\npop\nloop:\npush r0, 5\nless2\nnot\nif done\n"
     "push r1\nstoreRegister r2\npop\npush r1, 1.5\nadd2\nstoreRegister r1\npop\npush 7\nstoreRegister r3\npop\n"
     "push r3\nstoreRegister r3\npop\npush r0\nincrement\nstoreRegister r0\npop\njump loop\ndone:\n"
     "push r3, r2, r1\ntrace\ntrace\ntrace",
     {"8", "6.5", "7"}},
    // The legacy Add on a record of its own (its operands pushed one by one, so that no group
    // takes it), on integers and on a double.
    {"LegacyAddOnItsOwnRecord",
     7,
     "push 0, 0, 0.25\nstoreRegister r2\npop\nstoreRegister r1\npop\nstoreRegister r0\npop\nloop:\npush r1\n"
     "push r0\nadd\nstoreRegister r1\npop\npush r2\npush 2\nadd\nstoreRegister r2\npop\npush r0\nincrement\n"
     "storeRegister r0\npush 5\nless2\nif loop\npush r2, r1\ntrace\ntrace",
     {"10", "10.25"}},
    // Integers outside the values' inline range as operands of each kind of group: added,
    // copied into a register and compared with.
    {"ConstantsOutsideTheInlineRange",
     7,
     "push 0, 0\nstoreRegister r3\npop\nstoreRegister r1\npop\nloop:\npush r1, -3\nadd2\nstoreRegister r1\npop\n"
     "push 300000000\nstoreRegister r2\npop\npush r3, 1\nsubtract\nstoreRegister r3\npop\npush r3, -5\ngreater\n"
     "if loop\npush r3, r2, r1\ntrace\ntrace\ntrace",
     {"-15", "300000000", "-5"}},
};
INSTANTIATE_TEST_SUITE_P(DecodedLoops, ProgramTraceTest, ::testing::ValuesIn(kDecodedLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// s = s + "text" in a decoded loop, where the register's text may grow in place: only while
// nothing else holds it, with its cached name dropped, and never for 8-bit texts. Each loop
// runs r0 from 0 to 5 (the later rounds decoded) and appends to r1.
std::string AppendLoop(const std::string& start, const std::string& body, const std::string& after) {
  return "push 0, " + start + "\nstoreRegister r1\npop\nstoreRegister r0\npop\nloop:\npush r0, 6\nless2\nnot\n" +
         "if done\n" + body + "push r0\nincrement\nstoreRegister r0\npop\njump loop\ndone:\n" + after;
}
const std::string kAppendX = "push r1, \"x\"\nadd2\nstoreRegister r1\npop\n";

const ProgramCase kAppendLoops[] = {
    {"FromEmpty", 7, AppendLoop("\"\"", kAppendX, "push r1\ntrace\npush r1\nstringLength\ntrace"), {"xxxxxx", "6"}},
    {"WideText",
     7,
     AppendLoop("\"a\"", "push r1, \"\xc3\xa9\xe2\x82\xac\"\nadd2\nstoreRegister r1\npop\n",
                "push r1\ntrace\npush r1, \"length\"\ngetMember\ntrace"),
     {"a\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac\xc3\xa9"
      "\xe2\x82\xac",
      "13"}},
    // r2 takes the text before each append: it keeps the text it took.
    {"TextHeldByAnotherRegister",
     7,
     AppendLoop("\"a\"", "push r1\nstoreRegister r2\npop\n" + kAppendX, "push r2, r1\ntrace\ntrace"),
     {"axxxxxx", "axxxxx"}},
    // A variable takes the text in a decoded round.
    {"TextHeldByAVariable",
     7,
     AppendLoop("\"a\"", "push r0, 3\nequals2\nnot\nif keep\npush \"v\", r1\nsetVariable\nkeep:\n" + kAppendX,
                "push \"v\"\ngetVariable\ntrace\npush r1\ntrace"),
     {"axxx", "axxxxxx"}},
    // The text names a member before each append: the grown text names another one.
    {"CachedNameDropped",
     7,
     "push \"o\", 0\ninitObject\nsetVariable\n" +
         AppendLoop("\"m\"", "push \"o\"\ngetVariable\npush r1, r0\nsetMember\n" + kAppendX,
                    "push \"o\"\ngetVariable\npush \"mxx\"\ngetMember\ntrace\npush \"o\"\ngetVariable\n"
                    "push r1\ngetMember\ntrace\npush \"o\"\ngetVariable\npush \"mxxxx\"\ngetMember\ntrace"),
     {"2", "undefined", "4"}},
    // The pushed text is shared by every round's push: it stays as written.
    {"PushedTextStays", 7, AppendLoop("\"\"", kAppendX, "push \"x\"\ntrace\npush r1\ntrace"), {"x", "xxxxxx"}},
    {"NumberInTheRegister", 7, AppendLoop("5", kAppendX, "push r1\ntrace"), {"5xxxxxx"}},
    {"EightBitTextVersion5", 5, AppendLoop("\"a\"", kAppendX, "push r1\ntrace"), {"axxxxxx"}},
    // Another register is stored: no append in place.
    {"StoredElsewhere",
     7,
     AppendLoop("\"a\"", "push r1, \"x\"\nadd2\nstoreRegister r2\npop\npush r2\nstoreRegister r1\npop\n",
                "push r1\ntrace"),
     {"axxxxxx"}},
};
INSTANTIATE_TEST_SUITE_P(AppendLoops, ProgramTraceTest, ::testing::ValuesIn(kAppendLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// Member and variable reads and writes that must see every change made between two runs of
// the same record: rd() reads o.v and wr(x) writes it through one record each.
const std::string kMemberRecords =
    "function2 rd() regs 1 {\npush \"o\"\ngetVariable\npush \"v\"\ngetMember\ntrace\n}\n"
    "function2 wr(x:r1) regs 2 {\npush \"o\"\ngetVariable\npush \"v\", r1\nsetMember\n}\n"
    "push \"o\", 0\ninitObject\nsetVariable\n";
std::string Read() { return "push 0, \"rd\"\ncallFunction\npop\n"; }
std::string Write(const std::string& value) { return "push " + value + ", 1, \"wr\"\ncallFunction\npop\n"; }
// o.method(arguments...), its result dropped; arguments as pushed (the last one first).
std::string OnObject(const std::string& method, const std::string& arguments, int count) {
  return arguments + "push " + std::to_string(count) + ", \"o\"\ngetVariable\npush \"" + method +
         "\"\ncallMethod\npop\n";
}

const ProgramCase kNameShortForms[] = {
    {"SlotDeletedAndMadeAgainBetweenReads",
     7,
     kMemberRecords + Write("1") + Read() + "push \"o\"\ngetVariable\npush \"v\"\ndelete\npop\n" + Read() + Write("2") +
         Read(),
     {"1", "undefined", "2"}},
    {"ManySlotsAddedBetweenReads",
     7,
     kMemberRecords + Write("1") + Read() +
         "push 0\nstoreRegister r0\npop\nmore:\npush \"o\"\ngetVariable\npush r0, r0\nsetMember\npush r0\nincrement\n"
         "storeRegister r0\npush 64\nless2\nif more\n" +
         Read() + Write("2") + Read() + "push \"o\"\ngetVariable\npush \"63\"\ngetMember\ntrace\n",
     {"1", "1", "2", "63"}},
    {"GetterAddedAfterARead",
     7,
     kMemberRecords + Write("1") + Read() +
         OnObject("addProperty", "push null\nfunction2 () regs 1 {\npush \"got\"\nreturn\n}\npush \"v\"\n", 3) +
         Read() + Write("5") + Read(),
     {"1", "got", "got"}},
    {"SetterAddedAfterAWrite",
     7,
     kMemberRecords + Write("1") +
         OnObject("addProperty",
                  "function2 (x:r1) regs 2 {\npush \"set \", r1\nadd2\ntrace\n}\n"
                  "function2 () regs 1 {\npush \"got\"\nreturn\n}\npush \"v\"\n",
                  3) +
         Write("2") + Read(),
     {"set 2", "got"}},
    {"PrototypeChangedBetweenReads",
     7,
     kMemberRecords + "push \"p\", \"v\", \"one\", 1\ninitObject\nsetVariable\n" +
         "push \"q\", \"v\", \"two\", 1\ninitObject\nsetVariable\n" +
         "push \"o\"\ngetVariable\npush \"__proto__\", \"p\"\ngetVariable\nsetMember\n" + Read() +
         "push \"o\"\ngetVariable\npush \"__proto__\", \"q\"\ngetVariable\nsetMember\n" + Read() + Write("\"own\"") +
         Read() + "push \"o\"\ngetVariable\npush \"v\"\ndelete\npop\n" + Read(),
     {"one", "two", "own", "two"}},
    {"WatchSeesWritesOfOneRecord",
     7,
     kMemberRecords + Write("1") + Read() +
         OnObject("watch",
                  "function2 (name:r1, old:r2, value:r3) regs 4 {\npush r3, 10\nmultiply\nreturn\n}\npush \"v\"\n", 2) +
         Write("2") + Read() + OnObject("unwatch", "push \"v\"\n", 1) + Write("3") + Read(),
     {"1", "20", "3"}},
    {"WithScopeComesFirst",
     7,
     "push \"v\", 0\nsetVariable\npush \"o\", \"v\", 1, 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\n"
     "with {\npush \"v\", 5\nsetVariable\npush \"w\", 7\nsetVariable\npush \"v\"\ngetVariable\ntrace\n}\n"
     "push \"v\"\ngetVariable\ntrace\npush \"w\"\ngetVariable\ntrace\npush \"o\"\ngetVariable\npush "
     "\"w\"\ngetMember\ntrace",
     {"5", "0", "7", "undefined"}},
    {"TimelineGetterAfterARead",
     7,
     "function2 rv() regs 1 {\npush \"g\"\ngetVariable\ntrace\n}\npush \"g\", 1\nsetVariable\npush 0, \"rv\"\n"
     "callFunction\npop\npush null\nfunction2 () regs 1 {\npush \"got\"\nreturn\n}\npush \"g\", 3, \"_root\"\n"
     "getVariable\npush \"addProperty\"\ncallMethod\npop\npush \"g\"\ngetVariable\ntrace",
     {"1", "got"}},
    {"TimelinePropertiesAndPaths",
     7,
     "push \"_x\", 5\nsetVariable\npush \"_x\"\ngetVariable\ntrace\npush \"o\", \"v\", 1, 1\ninitObject\nsetVariable\n"
     "push \"o.v\", 2\nsetVariable\npush \"o.v\"\ngetVariable\ntrace\npush \"/:o\"\ngetVariable\npush "
     "\"v\"\ngetMember\ntrace",
     {"5", "2", "2"}},
    {"CaseFoldedUpToVersion6",
     6,
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"Value\", 1\nsetMember\n"
     "push \"o\"\ngetVariable\npush \"value\"\ngetMember\ntrace\npush \"Count\", 2\nsetVariable\npush \"count\"\n"
     "getVariable\ntrace\npush \"count\", 3\nsetVariable\npush \"COUNT\"\ngetVariable\ntrace\n"
     "push \"o\"\ngetVariable\npush \"VALUE\", 4\nsetMember\npush \"o\"\ngetVariable\npush \"Value\"\ngetMember\ntrace",
     {"1", "2", "3", "4"}},
    {"CaseKeptFromVersion7",
     7,
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"Value\", 1\nsetMember\n"
     "push \"o\"\ngetVariable\npush \"value\"\ngetMember\ntrace\npush \"Count\", 2\nsetVariable\npush \"count\"\n"
     "getVariable\ntrace\npush \"count\", 3\nsetVariable\npush \"Count\"\ngetVariable\ntrace\n"
     "push \"o\"\ngetVariable\npush \"VALUE\", 4\nsetMember\npush \"o\"\ngetVariable\npush \"Value\"\ngetMember\ntrace",
     {"undefined", "undefined", "2", "1"}},
};
INSTANTIATE_TEST_SUITE_P(NameShortForms, ProgramTraceTest, ::testing::ValuesIn(kNameShortForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop that runs often enough to be run from its decoded form, counting r0 up to times.
std::string Loop(const std::string& body, int times) {
  return "push 0\nstoreRegister r0\npop\nloop:\n" + body + "push r0\nincrement\nstoreRegister r0\npush " +
         std::to_string(times) + "\nless2\nif loop\n";
}
// Code of a loop body that runs only in the round where r0 is round (label: a name of the case's own).
std::string InRound(int round, const std::string& code, const std::string& label) {
  return "push r0, " + std::to_string(round) + "\nequals2\nnot\nif " + label + "\n" + code + label + ":\n";
}
// A new object o, held in r1 too.
const std::string kObjectOInR1 =
    "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n";
// o in r1, with o.v = 1.
const std::string kObjectInRegister = kObjectOInR1 + "push r1, \"v\", 1\nsetMember\n";
const std::string kTraceMember = "push r1, \"v\"\ngetMember\ntrace\n";

// The name records of a decoded loop see a change made in an earlier round of the same loop.
const ProgramCase kNamesInDecodedLoops[] = {
    {"GetterAddedInALaterRound",
     7,
     kObjectInRegister +
         Loop(InRound(
                  2,
                  OnObject("addProperty", "push null\nfunction2 () regs 1 {\npush \"got\"\nreturn\n}\npush \"v\"\n", 3),
                  "plain") +
                  kTraceMember,
              4),
     {"1", "1", "got", "got"}},
    {"WatchAddedInALaterRound",
     7,
     kObjectInRegister +
         Loop(InRound(2,
                      OnObject("watch",
                               "function2 (name:r1, old:r2, value:r3) regs 4 {\npush r3, 10\nmultiply\nreturn\n}\n"
                               "push \"v\"\n",
                               2),
                      "plain") +
                  "push r1, \"v\", r0\nsetMember\n" + kTraceMember,
              4),
     {"0", "1", "20", "30"}},
    // The loop runs in a function, outside the caller's try, so that it is run decoded.
    {"SetterThrowsInALaterRound",
     7,
     kObjectInRegister + "function2 run() regs 3 {\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n" +
         Loop(InRound(2,
                      OnObject("addProperty",
                               "function2 (x:r1) regs 2 {\npush \"thrown\"\nthrow\n}\n"
                               "function2 () regs 1 {\npush \"got\"\nreturn\n}\npush \"v\"\n",
                               3),
                      "plain") +
                  "push r1, \"v\", r0\nsetMember\npush r1, \"w\", r0\nsetMember\n",
              4) +
         "}\ntry {\npush 0, \"run\"\ncallFunction\npop\n} catch (e) {\npush \"e\"\ngetVariable\ntrace\n}\n"
         "push r1, \"w\"\ngetMember\ntrace\n",
     {"thrown", "1"}},
    {"NearerVariableMadeInALaterRound",
     7,
     "push \"_global\"\ngetVariable\npush \"g\", \"far\"\nsetMember\n" +
         Loop(InRound(2, "push \"g\", \"near\"\nsetVariable\n", "far") + "push \"g\"\ngetVariable\ntrace\n", 4),
     {"far", "far", "near", "near"}},
    {"SlotDeletedBetweenAlternatingReads",
     7,
     kObjectInRegister + "push r1, \"w\", 2\nsetMember\n" +
         Loop(InRound(1, "push r1, \"v\"\ndelete\npop\n", "kept") +
                  InRound(2, "push r1, \"v\", \"again\"\nsetMember\n", "gone") + kTraceMember +
                  "push r1, \"w\"\ngetMember\ntrace\n",
              4),
     {"1", "2", "undefined", "2", "again", "2", "again", "2"}},
    {"TextsPushedInEveryRound",
     7,
     "push \"\"\nstoreRegister r2\npop\n" +
         Loop("push r2, \"ab\"\nadd2\nstoreRegister r2\npop\npush \"o\", r2\nsetVariable\n", 3) +
         "push \"o\"\ngetVariable\ntrace\npush \"ab\"\ntrace\n",
     {"ababab", "ab"}},
    // The text's bytes lie at 29 of the body: a decoded compare must not take the text for r29.
    {"TextComparedInALoop",
     7,
     "function2 f() regs 30 {\npush 100, 0\nstoreRegister r1\npop\nstoreRegister r29\npop\nloop:\npush r1, "
     "\"5\"\nless2\nnot\nif done\n"
     "push r1\nincrement\nstoreRegister r1\npop\njump loop\ndone:\npush r1\ntrace\n}\npush 0, \"f\"\ncallFunction\n",
     {"5"}},
};
INSTANTIATE_TEST_SUITE_P(NamesInDecodedLoops, ProgramTraceTest, ::testing::ValuesIn(kNamesInDecodedLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls in decoded loops, where the push right before a call hands it its name (and object
// and count) without the stack: every operand kind the push may hold there.
const std::string kAdd = "function2 add(a:r1, b:r2) regs 3 {\npush r1, r2\nadd2\nreturn\n}\n";
const ProgramCase kCallsInDecodedLoops[] = {
    {"MethodOfAnIntegerObject",
     7,
     Loop("push 16, 1, 255, \"toString\"\ncallMethod\ntrace\n", 4),
     {"ff", "ff", "ff", "ff"}},
    {"MethodOfAText",
     7,
     Loop("push 0, \"abc\", \"toUpperCase\"\ncallMethod\ntrace\n", 4),
     {"ABC", "ABC", "ABC", "ABC"}},
    // The call makes its own object of the text: the register keeps the text.
    {"MethodOfATextInARegister",
     7,
     "push \"abc\"\nstoreRegister r2\npop\n" + Loop("push 0, r2, \"toUpperCase\"\ncallMethod\ntrace\n", 4) +
         "push r2\ntypeOf\ntrace\n",
     {"ABC", "ABC", "ABC", "ABC", "string"}},
    {"ObjectRegisterOutsideTheFile",
     7,
     Loop("push 1, 1, r7, \"m\"\ncallMethod\ntrace\n", 4),
     {"undefined", "undefined", "undefined", "undefined"}},
    {"NameAloneInItsPush",
     7,
     kAdd + Loop("push 2, 3\npush 2\npush \"add\"\ncallFunction\ntrace\n", 4),
     {"5", "5", "5", "5"}},
    {"CountFromARegister",
     7,
     kAdd + "push 2\nstoreRegister r2\npop\n" + Loop("push 10, 20, r2, \"add\"\ncallFunction\ntrace\n", 4),
     {"30", "30", "30", "30"}},
    {"CountAndArgumentsFromTheLoop",
     7,
     kAdd + Loop("push r0, r0, 2, \"add\"\ncallFunction\ntrace\n", 4),
     {"0", "2", "4", "6"}},
    {"EmptyNameCallsTheObject",
     7,
     "function2 (x:r1) regs 2 {\npush r1, 1\nadd2\nreturn\n}\nstoreRegister r1\npop\n" +
         Loop("push r0, 1, r1, \"\"\ncallMethod\ntrace\n", 4),
     {"1", "2", "3", "4"}},
    {"MethodOfAnObjectInARegister",
     7,
     kObjectInRegister + "push r1, \"m\"\nfunction2 (x:r1) regs 2 {\npush r1, 10\nmultiply\nreturn\n}\nsetMember\n" +
         Loop("push r0, 1, r1, \"m\"\ncallMethod\ntrace\n", 4),
     {"0", "10", "20", "30"}},
    // The fed method record finds its function again in every round only while it holds: a
    // plain store, a getter and a deletion each show in the next call.
    {"MethodOfAnObjectInARegisterChangedInLaterRounds",
     7,
     kObjectInRegister + "push r1, \"m\"\nfunction2 () {\npush \"own\"\nreturn\n}\nsetMember\n" +
         Loop(InRound(1, "push r1, \"m\"\nfunction2 () {\npush \"stored\"\nreturn\n}\nsetMember\n", "store") +
                  InRound(2,
                          OnObject("addProperty",
                                   "push null\nfunction2 () {\nfunction2 () {\npush \"getter\"\nreturn\n}\n"
                                   "return\n}\npush \"m\"\n",
                                   3),
                          "getter") +
                  InRound(3, "push r1, \"m\"\ndelete\npop\n", "gone") + "push 0, r1, \"m\"\ncallMethod\ntrace\n",
              4),
     {"own", "stored", "getter", "undefined"}},
    // Another object in the register is another lookup, its own slot found.
    {"MethodOfAnotherObjectInTheSameRegister",
     7,
     kObjectInRegister + "push r1, \"m\"\nfunction2 () {\npush \"first\"\nreturn\n}\nsetMember\n" +
         Loop(InRound(2,
                      "push \"m\"\nfunction2 () {\npush \"second\"\nreturn\n}\npush 1\ninitObject\n"
                      "storeRegister r1\npop\n",
                      "other") +
                  "push 0, r1, \"m\"\ncallMethod\ntrace\n",
              4),
     {"first", "first", "second", "second"}},
    // A native method takes the general call, with the object as this.
    {"NativeMethodOfAnObjectInARegister",
     7,
     kObjectInRegister + Loop("push 0, r1, \"toString\"\ncallMethod\ntrace\n", 3),
     {"[object Object]", "[object Object]", "[object Object]"}},
    // A loop of a function's own, decoded with the function's registers, calls another
    // function: each return takes the loop up again with the caller's registers.
    {"LoopWithRegistersCallingAFunction",
     7,
     kAdd + "function2 sum(n:r1) regs 4 {\npush 0\nstoreRegister r2\npop\npush 0\nstoreRegister r3\npop\nloop:\n"
            "push r3, r1\nless2\nnot\nif done\npush r2, r3, 2, \"add\"\ncallFunction\nstoreRegister r2\npop\n"
            "push r3\nincrement\nstoreRegister r3\npop\njump loop\ndone:\npush r2\nreturn\n}\n"
            "push 10, 1, \"sum\"\ncallFunction\ntrace\npush 5, 1, \"sum\"\ncallFunction\ntrace\n"
            "push 0, 1, \"sum\"\ncallFunction\ntrace\n",
     {"45", "10", "0"}},
    // The same loop calling its own function: every level's loop goes on with its own
    // registers after the deeper calls return (nest(n) = n + nest(0) + ... + nest(n - 1)).
    {"LoopWithRegistersCallingItsOwnFunction",
     7,
     "function2 nest(n:r1) regs 4 {\npush r1\nstoreRegister r2\npop\npush 0\nstoreRegister r3\npop\nloop:\n"
     "push r3, r1\nless2\nnot\nif done\npush r2, r3, 1, \"nest\"\ncallFunction\nadd2\nstoreRegister r2\npop\n"
     "push r3\nincrement\nstoreRegister r3\npop\njump loop\ndone:\npush r2\nreturn\n}\n"
     "push 5, 1, \"nest\"\ncallFunction\ntrace\npush 8, 1, \"nest\"\ncallFunction\ntrace\n",
     {"31", "255"}},
    // A name long enough to be charged as work on text takes the same call.
    {"MethodWithANameOfManyUnits",
     7,
     kObjectInRegister + "push r1, \"" + std::string(300, 'm') +
         "\"\nfunction2 () {\npush \"long\"\nreturn\n}\nsetMember\n" +
         Loop("push 0, r1, \"" + std::string(300, 'm') + "\"\ncallMethod\ntrace\n", 3),
     {"long", "long", "long"}},
};
INSTANTIATE_TEST_SUITE_P(CallsInDecodedLoops, ProgramTraceTest, ::testing::ValuesIn(kCallsInDecodedLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// A method of the timeline the frame code runs on.
std::string OnTimeline(const std::string& method, const std::string& arguments, int count) {
  return arguments + "push " + std::to_string(count) + ", \"this\"\ngetVariable\npush \"" + method +
         "\"\ncallMethod\npop\n";
}
const std::string kTraceI = "push \"i\"\ngetVariable\ntrace\n";
// A clip of the root at depth, made empty, with its variable i set to value.
std::string ClipWithI(const std::string& name, int depth, const std::string& value) {
  return "push " + std::to_string(depth) + ", \"" + name +
         "\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\npush \"" + name + ":i\", \"" +
         value + "\"\nsetVariable\n";
}

// A name record of a decoded loop remembers the slot it found and takes it again while
// nothing that could move the name happened. The loop is decoded in round 2, its records
// remember in round 2 and take what they remembered from round 3 on: each case changes what
// they remembered in round 4, and a record that took its old slot in round 5 would show it.
const ProgramCase kRememberedSlots[] = {
    {"MemberWrittenAfterItsSlotWasDeleted",
     7,
     kObjectInRegister +
         Loop(InRound(4, "push r1, \"v\"\ndelete\npop\n", "kept") + "push r1, \"v\", r0\nsetMember\n" + kTraceMember,
              6) +
         kTraceMember,
     {"0", "1", "2", "3", "4", "5", "5"}},
    {"OwnSlotDeletedAndPrototypeChanged",
     7,
     kObjectInRegister + "push \"p1\", \"v\", \"from p1\", 1\ninitObject\nsetVariable\n" +
         "push \"p2\", \"v\", \"from p2\", 1\ninitObject\nsetVariable\n" +
         Loop(InRound(1, "push r1, \"__proto__\", \"p1\"\ngetVariable\nsetMember\n", "first") +
                  InRound(4, "push r1, \"v\"\ndelete\npop\n", "own") +
                  InRound(6, "push r1, \"__proto__\", \"p2\"\ngetVariable\nsetMember\n", "second") + kTraceMember,
              8),
     {"1", "1", "1", "1", "from p1", "from p1", "from p2", "from p2"}},
    {"TimelineVariableGetsAGetterAndSetter",
     7,
     "push \"i\", 0\nsetVariable\n" +
         Loop(InRound(4,
                      OnTimeline("addProperty",
                                 "function2 (x:r1) regs 2 {\npush \"set \", r1\nadd2\ntrace\n}\n"
                                 "function2 () regs 1 {\npush \"got\"\nreturn\n}\npush \"i\"\n",
                                 3),
                      "plain") +
                  "push \"i\", r0\nsetVariable\n" + kTraceI,
              6),
     {"0", "1", "2", "3", "set 4", "got", "set 5", "got"}},
    {"TimelineVariableWatched",
     7,
     "push \"i\", 0\nsetVariable\n" +
         Loop(InRound(4,
                      OnTimeline("watch",
                                 "function2 (name:r1, old:r2, value:r3) regs 4 {\npush r3, 10\nmultiply\nreturn\n}\n"
                                 "push \"i\"\n",
                                 2),
                      "plain") +
                  "push \"i\", r0\nsetVariable\n" + kTraceI,
              6),
     {"0", "1", "2", "3", "40", "50"}},
    {"TimelineVariableDeleted",
     7,
     "push \"i\", \"start\"\nsetVariable\n" +
         Loop(InRound(4, "push \"i\"\ndelete2\npop\n", "kept") + kTraceI + "push \"i\", r0\nsetVariable\n", 6),
     {"start", "0", "1", "2", "undefined", "4"}},
    // The same name read through a register, where no push before the read hands it over.
    {"TimelineVariableByARegisterNameDeleted",
     7,
     "push \"i\", \"start\"\nsetVariable\npush \"i\"\nstoreRegister r2\npop\n" +
         Loop(InRound(4, "push \"i\"\ndelete2\npop\n", "kept") +
                  "push r2\ngetVariable\ntrace\npush r2, r0\nsetVariable\n",
              6),
     {"start", "0", "1", "2", "undefined", "4"}},
    // Another target is another timeline: its own variable is read and written from then on.
    {"TimelineVariableOfAnotherTarget",
     7,
     ClipWithI("a", 1, "in a") + ClipWithI("b", 2, "in b") + "setTarget \"a\"\n" +
         Loop(InRound(4, "setTarget \"b\"\n", "second") + kTraceI + "push \"j\", r0\nsetVariable\n", 6) +
         "setTarget \"\"\npush \"a:j\"\ngetVariable\ntrace\npush \"b:j\"\ngetVariable\ntrace\n",
     {"in a", "in a", "in a", "in a", "in b", "in b", "3", "5"}},
    // The target's clip removed and another made in its place under the same name: the new
    // timeline's variable, never the old one's slot.
    {"TimelineVariableOfAClipRemovedAndMadeAgain",
     7,
     ClipWithI("a", 1, "old") + "setTarget \"a\"\n" +
         Loop(InRound(4, "setTarget \"\"\npush \"a\"\nremoveSprite\n" + ClipWithI("a", 1, "new") + "setTarget \"a\"\n",
                      "same") +
                  kTraceI + "push \"j\", r0\nsetVariable\n",
              6) +
         "setTarget \"\"\npush \"a:j\"\ngetVariable\ntrace\n",
     {"old", "old", "old", "old", "new", "new", "5"}},
    // A with block whose object gets the name: the read inside the block finds the object's.
    {"TimelineVariableHiddenByAWithObject",
     7,
     kObjectInRegister + "push \"i\", \"timeline\"\nsetVariable\n" +
         Loop("push r1\nwith {\n" + kTraceI + "}\n" + InRound(3, "push r1, \"i\", \"from o\"\nsetMember\n", "plain"),
              6),
     {"timeline", "timeline", "timeline", "timeline", "from o", "from o"}},
    // A name long enough to be charged as work on text is read and stored through the same slot.
    {"TimelineVariableWithANameOfManyUnits",
     7,
     "push \"" + std::string(300, 'n') + "\", \"start\"\nsetVariable\n" +
         Loop(InRound(4, "push \"" + std::string(300, 'n') + "\"\ndelete2\npop\n", "kept") + "push \"" +
                  std::string(300, 'n') + "\"\ngetVariable\ntrace\npush \"" + std::string(300, 'n') +
                  "\", r0\nsetVariable\n",
              6),
     {"start", "0", "1", "2", "undefined", "4"}},
    // Names compare without case here: V and v, Count and count are one slot each.
    {"NamesWithoutCaseInAnOldMovie",
     6,
     kObjectInRegister + Loop("push r1, \"V\", r0\nsetMember\npush r1, \"v\"\ngetMember\ntrace\n"
                              "push \"Count\", r0\nsetVariable\npush \"count\"\ngetVariable\ntrace\n",
                              5),
     {"0", "0", "1", "1", "2", "2", "3", "3", "4", "4"}},
};
INSTANTIATE_TEST_SUITE_P(RememberedSlots, ProgramTraceTest, ::testing::ValuesIn(kRememberedSlots),
                         [](const auto& info) { return std::string(info.param.name); });

// o.v = o.v + 1 (or - 1) in a decoded loop, which reads and stores through the records'
// remembered slots as one step while they hold: as for kRememberedSlots, the loop is decoded
// in round 2 and takes its steps from round 3 on, each case changes something in round 4 and
// round 5 shows that the step saw it.
const std::string kBumpMember = "push r1, \"v\", r1, \"v\"\ngetMember\nincrement\nsetMember\n";
std::string BumpLoop(const std::string& round4, const std::string& bump = kBumpMember) {
  return Loop(InRound(4, round4, "before") + bump + kTraceMember, 6);
}
const std::string kSecondObjectInR2 =
    "push \"q\", 0\ninitObject\nsetVariable\npush \"q\"\ngetVariable\n"
    "storeRegister r2\npop\n";
const ProgramCase kMemberSteps[] = {
    {"MemberWatched",
     7,
     kObjectInRegister +
         BumpLoop(OnObject("watch",
                           "function2 (name:r1, old:r2, value:r3) regs 4 {\npush r3, 10\nmultiply\nreturn\n}\n"
                           "push \"v\"\n",
                           2)),
     {"2", "3", "4", "5", "60", "610"}},
    {"MemberGetsAGetterAndSetter",
     7,
     kObjectInRegister + BumpLoop(OnObject("addProperty",
                                           "function2 (x:r1) regs 2 {\npush \"set \", r1\nadd2\ntrace\n}\n"
                                           "function2 () regs 1 {\npush 10\nreturn\n}\npush \"v\"\n",
                                           3)),
     {"2", "3", "4", "5", "set 11", "10", "set 11", "10"}},
    {"MemberDeleted",
     7,
     kObjectInRegister + BumpLoop("push r1, \"v\"\ndelete\npop\n"),
     {"2", "3", "4", "5", "NaN", "NaN"}},
    // Undefined counts as 0 here, and V and v are one name.
    {"MemberDeletedInAnOldMovie",
     6,
     kObjectInRegister +
         BumpLoop("push r1, \"v\"\ndelete\npop\n", "push r1, \"V\", r1, \"v\"\ngetMember\nincrement\nsetMember\n"),
     {"2", "3", "4", "5", "1", "2"}},
    {"OwnMemberDeletedUnderAPrototypeMember",
     7,
     kObjectInRegister + "push \"p\", \"v\", 100, 1\ninitObject\nsetVariable\n" +
         "push r1, \"__proto__\", \"p\"\ngetVariable\nsetMember\n" + BumpLoop("push r1, \"v\"\ndelete\npop\n"),
     {"2", "3", "4", "5", "101", "102"}},
    {"MemberResolvedAfterItWasDeleted",
     7,
     kObjectInRegister + "push r1, \"__resolve\"\nfunction2 () regs 1 {\npush 40\nreturn\n}\nsetMember\n" +
         BumpLoop("push r1, \"v\"\ndelete\npop\n"),
     {"2", "3", "4", "5", "41", "42"}},
    {"MemberStoredAsText",
     7,
     kObjectInRegister + BumpLoop("push r1, \"v\", \"7\"\nsetMember\n"),
     {"2", "3", "4", "5", "8", "9"}},
    {"MemberOfAnotherObjectInTheRegister",
     7,
     kObjectInRegister + BumpLoop("push \"v\", 50, 1\ninitObject\nstoreRegister r1\npop\n"),
     {"2", "3", "4", "5", "51", "52"}},
    {"MemberMadeReadOnly",
     7,
     kObjectInRegister + BumpLoop("push 4, \"v\", r1, 3, \"ASSetPropFlags\"\ncallFunction\npop\n"),
     {"2", "3", "4", "5", "5", "5"}},
    {"MemberLeavesTheInlineRange",
     7,
     kObjectInRegister + "push r1, \"v\", 268435452\nsetMember\n" + BumpLoop(""),
     {"268435453", "268435454", "268435455", "268435456", "268435457", "268435458"}},
    {"MemberCountsDownBelowZero",
     7,
     kObjectInRegister + "push r1, \"v\", 3\nsetMember\n" +
         BumpLoop("", "push r1, \"v\", r1, \"v\"\ngetMember\ndecrement\nsetMember\n"),
     {"2", "1", "0", "-1", "-2", "-3"}},
    // q.w = o.v + 1: o.v read through its slot as it is now, q.w stored as a new slot until
    // it has one.
    {"MemberOfOneObjectStoredIntoAnother",
     7,
     kObjectInRegister + kSecondObjectInR2 +
         Loop(InRound(4, "push r1, \"v\", 10\nsetMember\n", "before") +
                  "push r2, \"w\", r1, \"v\"\ngetMember\nincrement\nsetMember\npush r2, \"w\"\ngetMember\ntrace\n",
              6),
     {"2", "2", "2", "2", "11", "11"}},
};
INSTANTIATE_TEST_SUITE_P(MemberSteps, ProgramTraceTest, ::testing::ValuesIn(kMemberSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// r = s + 1 (or - 1) stored without a Pop and compared with a value, the loop's branch taken
// as one step: on values the step does not take, and with the stored register compared.
const ProgramCase kStepCompares[] = {
    {"RegisterHoldsADouble",
     7,
     "push 0.5\nstoreRegister r0\npop\nloop:\npush r0\ntrace\npush r0\nincrement\nstoreRegister r0\npush 4\n"
     "less2\nif loop\n",
     {"0.5", "1.5", "2.5", "3.5"}},
    {"CountsDownBelowZeroWithGreater",
     7,
     "push 3\nstoreRegister r0\npop\nloop:\npush r0\ntrace\npush r0\ndecrement\nstoreRegister r0\npush -3\n"
     "greater\nif loop\n",
     {"3", "2", "1", "0", "-1", "-2"}},
    {"ComparedWithATextInARegister",
     7,
     "push \"4\"\nstoreRegister r3\npop\n"
     "push 0\nstoreRegister r0\npop\nloop:\npush r0\ntrace\npush r0\nincrement\nstoreRegister r0\npush r3\n"
     "less2\nif loop\n",
     {"0", "1", "2", "3"}},
    // The stored register is the one compared: r2 < r2 never holds, whatever r2 held before.
    {"ComparedWithTheStoredRegister",
     7,
     Loop("push r0\nincrement\nstoreRegister r2\npush r2\nless2\nif early\npush r2\ntrace\n", 5) +
         "early:\npush \"end\"\ntrace\n",
     {"1", "2", "3", "4", "5", "end"}},
    // Into another register, which first holds a text and then the count; Not turns the branch.
    {"IntoARegisterHoldingAText",
     7,
     "push \"text\"\nstoreRegister r2\npop\npush 0\nstoreRegister r0\npop\nloop:\npush r2\ntrace\npush r0\n"
     "increment\nstoreRegister r2\npush 4\nless2\nnot\nif done\npush r2\nstoreRegister r0\npop\njump loop\n"
     "done:\npush r2\ntrace\n",
     {"text", "1", "2", "3", "4"}},
};
INSTANTIATE_TEST_SUITE_P(StepCompares, ProgramTraceTest, ::testing::ValuesIn(kStepCompares),
                         [](const auto& info) { return std::string(info.param.name); });

// Timeline variables read and stored through the name records' remembered slots as one step
// in a decoded loop: i = i + 1, s = s + i (or + a pushed value), and i compared with a value
// and branched on. As for kMemberSteps, the loop takes its steps from round 3 on, each case
// changes something in round 4, and rounds 4 and 5 show that the step saw it.
const std::string kBumpI = "push \"i\", \"i\"\ngetVariable\nincrement\nsetVariable\n";
const std::string kAddIToS = "push \"s\", \"s\"\ngetVariable\npush \"i\"\ngetVariable\nadd2\nsetVariable\n";
const std::string kTraceS = "push \"s\"\ngetVariable\ntrace\n";
std::string VariableLoop(const std::string& round4, const std::string& step, const std::string& trace) {
  return Loop(InRound(4, round4, "before") + step + trace, 6);
}
// Traces "small" while i < 3, else "big".
const std::string kIBelow3 =
    "push \"i\"\ngetVariable\npush 3\nless2\nif small\npush \"big\"\ntrace\njump compared\nsmall:\npush \"small\"\n"
    "trace\ncompared:\n";
const Lines kSmallThenBig = {"small", "small", "small", "small", "big", "big"};
const ProgramCase kVariableGroups[] = {
    {"StepOfAWatchedVariable",
     7,
     "push \"i\", 1\nsetVariable\n" +
         VariableLoop(OnTimeline("watch",
                                 "function2 (name:r1, old:r2, value:r3) regs 4 {\npush r3, 10\nmultiply\nreturn\n}\n"
                                 "push \"i\"\n",
                                 2),
                      kBumpI, kTraceI),
     {"2", "3", "4", "5", "60", "610"}},
    {"StepOfAVariableGivenAGetterAndSetter",
     7,
     "push \"i\", 1\nsetVariable\n" +
         VariableLoop(OnTimeline("addProperty",
                                 "function2 (x:r1) regs 2 {\npush \"set \", r1\nadd2\ntrace\n}\n"
                                 "function2 () regs 1 {\npush 10\nreturn\n}\npush \"i\"\n",
                                 3),
                      kBumpI, kTraceI),
     {"2", "3", "4", "5", "set 11", "10", "set 11", "10"}},
    {"StepOfADeletedVariable",
     7,
     "push \"i\", 1\nsetVariable\n" + VariableLoop("push \"i\"\ndelete2\npop\n", kBumpI, kTraceI),
     {"2", "3", "4", "5", "NaN", "NaN"}},
    {"StepOfAVariableStoredAsText",
     7,
     "push \"i\", 1\nsetVariable\n" + VariableLoop("push \"i\", \"7\"\nsetVariable\n", kBumpI, kTraceI),
     {"2", "3", "4", "5", "8", "9"}},
    {"StepLeavesTheInlineRange",
     7,
     "push \"i\", 268435452\nsetVariable\n" + VariableLoop("", kBumpI, kTraceI),
     {"268435453", "268435454", "268435455", "268435456", "268435457", "268435458"}},
    {"StepCountsDownBelowZero",
     7,
     "push \"i\", 3\nsetVariable\n" +
         VariableLoop("", "push \"i\", \"i\"\ngetVariable\ndecrement\nsetVariable\n", kTraceI),
     {"2", "1", "0", "-1", "-2", "-3"}},
    // V and v are one name, and no slot is remembered.
    {"StepOfNamesWithoutCaseInAnOldMovie",
     6,
     "push \"i\", 1\nsetVariable\n" +
         VariableLoop("", "push \"I\", \"i\"\ngetVariable\nincrement\nsetVariable\n", kTraceI),
     {"2", "3", "4", "5", "6", "7"}},
    // Another target is another timeline, whose own i is stepped from then on.
    {"StepOfTheVariableOfAnotherTarget",
     7,
     ClipWithI("a", 1, "x") + ClipWithI("b", 2, "x") +
         "push \"a:i\", 10\nsetVariable\npush \"b:i\", 20\nsetVariable\n" + "setTarget \"a\"\n" +
         VariableLoop("setTarget \"b\"\n", kBumpI, kTraceI) +
         "setTarget \"\"\npush \"a:i\"\ngetVariable\ntrace\npush \"b:i\"\ngetVariable\ntrace\n",
     {"11", "12", "13", "14", "21", "22", "14", "22"}},
    // The target's clip removed and another made in its place under the same name.
    {"StepOfTheVariableOfAClipRemovedAndMadeAgain",
     7,
     ClipWithI("a", 1, "x") + "push \"a:i\", 10\nsetVariable\nsetTarget \"a\"\n" +
         VariableLoop("setTarget \"\"\npush \"a\"\nremoveSprite\n" + ClipWithI("a", 1, "x") +
                          "push \"a:i\", 50\nsetVariable\nsetTarget \"a\"\n",
                      kBumpI, kTraceI),
     {"11", "12", "13", "14", "51", "52"}},
    {"SumOfTwoVariablesOneDeleted",
     7,
     "push \"s\", 0\nsetVariable\npush \"i\", 1\nsetVariable\n" +
         VariableLoop("push \"i\"\ndelete2\npop\n", kAddIToS, kTraceS),
     {"1", "2", "3", "4", "NaN", "NaN"}},
    {"SumOfTwoVariablesOneStoredAsText",
     7,
     "push \"s\", 0\nsetVariable\npush \"i\", 1\nsetVariable\n" +
         VariableLoop("push \"i\", \"x\"\nsetVariable\n", kAddIToS, kTraceS),
     {"1", "2", "3", "4", "4x", "4xx"}},
    // The sum leaves the inline range and stays a double, which a half then makes fractional.
    {"SumLeavesTheInlineRange",
     7,
     "push \"s\", 268435450\nsetVariable\npush \"i\", 3\nsetVariable\n" +
         VariableLoop("push \"i\", 0.5\nsetVariable\n", kAddIToS, kTraceS),
     {"268435453", "268435456", "268435459", "268435462", "268435462.5", "268435463"}},
    {"DifferenceBelowZero",
     7,
     "push \"s\", 2\nsetVariable\npush \"i\", 1\nsetVariable\n" +
         VariableLoop("", "push \"s\", \"s\"\ngetVariable\npush \"i\"\ngetVariable\nsubtract\nsetVariable\n", kTraceS),
     {"1", "0", "-1", "-2", "-3", "-4"}},
    // t = s + 2, t made by the first store and watched from round 4 on.
    {"SumOfAPushedValueIntoAnotherVariable",
     7,
     "push \"s\", 5\nsetVariable\n" +
         VariableLoop(OnTimeline("watch",
                                 "function2 (name:r1, old:r2, value:r3) regs 4 {\npush \"t \", r3\nadd2\ntrace\n"
                                 "push r3\nreturn\n}\npush \"t\"\n",
                                 2),
                      "push \"t\", \"s\"\ngetVariable\npush 2\nadd2\nsetVariable\n",
                      "push \"t\"\ngetVariable\ntrace\n"),
     {"7", "7", "7", "7", "t 7", "7", "t 7", "7"}},
    {"SumOfARegisterIntoAVariableMadeReadOnly",
     7,
     "push \"s\", 0\nsetVariable\npush 1\nstoreRegister r2\npop\n" +
         VariableLoop("push 4, \"s\", \"this\"\ngetVariable\npush 3, \"ASSetPropFlags\"\ncallFunction\npop\n",
                      "push \"s\", \"s\"\ngetVariable\npush r2\nadd2\nsetVariable\n", kTraceS),
     {"1", "2", "3", "4", "4", "4"}},
    // i deleted and made again: the new slot's value, never the old one's.
    {"CompareWithAVariableDeletedAndMadeAgain", 7,
     "push \"i\", 0\nsetVariable\n" +
         Loop(InRound(4, "push \"i\"\ndelete2\npop\npush \"i\", 5\nsetVariable\n", "before") + kIBelow3, 6),
     kSmallThenBig},
    {"CompareWithAVariableGivenAGetter", 7,
     "push \"i\", 0\nsetVariable\n" +
         Loop(InRound(4,
                      OnTimeline("addProperty", "push null\nfunction2 () regs 1 {\npush 9\nreturn\n}\npush \"i\"\n", 3),
                      "before") +
                  kIBelow3,
              6),
     kSmallThenBig},
    {"CompareWithAVariableStoredAsText", 7,
     "push \"i\", 0\nsetVariable\n" + Loop(InRound(4, "push \"i\", \"10\"\nsetVariable\n", "before") + kIBelow3, 6),
     kSmallThenBig},
    // Undefined against 3 is undefined, which the If does not take.
    {"CompareWithAVariableDeleted", 7,
     "push \"i\", 0\nsetVariable\n" + Loop(InRound(4, "push \"i\"\ndelete2\npop\n", "before") + kIBelow3, 6),
     kSmallThenBig},
    // Greater and Not turn the comparison: i > 2 skips the trace of r0, and not (i < 4)
    // skips "low".
    {"CompareWithGreaterAndNot",
     7,
     "push \"i\", 0\nsetVariable\n" +
         Loop("push \"i\", r0\nsetVariable\npush \"i\"\ngetVariable\npush 2\ngreater\nif big\npush r0\ntrace\n"
              "big:\npush \"i\"\ngetVariable\npush 4\nless2\nnot\nif end\npush \"low\"\ntrace\nend:\n",
              6),
     {"0", "low", "1", "low", "2", "low", "low"}},
};
INSTANTIATE_TEST_SUITE_P(VariableGroups, ProgramTraceTest, ::testing::ValuesIn(kVariableGroups),
                         [](const auto& info) { return std::string(info.param.name); });

// A push of registers and integers that an operation right after it takes whole: the
// operation is made on plain integers without the pushes, and on anything else as the records
// make it. In a function's body (decoded from its second call on) and in a loop, where no
// group takes the records.
const std::string kOperateOnR1R2 =
    "function2 f(a:r1, b:r2) regs 3 {\npush r1, r2\nsubtract\ntrace\npush r1\ndecrement\ntrace\npush r1, 3\nadd2\n"
    "trace\npush r1, r2\nless2\ntrace\npush r1, r2\ngreater\nnot\nif atMost\npush \"more\"\ntrace\natMost:\n}\n";
std::string CallF(const std::string& a, const std::string& b) {
  return "push " + b + ", " + a + ", 2, \"f\"\ncallFunction\npop\n";
}
const ProgramCase kOperandsFedToOperations[] = {
    {"InAFunctionBody",
     7,
     kOperateOnR1R2 + CallF("5", "2") + CallF("5", "2") + CallF("2", "5") + CallF("0", "0") + CallF("0.5", "2") +
         CallF("\"7\"", "2") + CallF("-4", "268435455") + CallF("undefined", "1"),
     {"3",  "4",     "8",    "false",      "more", "3",     "4",    "8",    "false", "more", "-3",       "1",
      "5",  "true",  "0",    "-1",         "3",    "false", "-1.5", "-0.5", "3.5",   "true", "5",        "6",
      "73", "false", "more", "-268435459", "-5",   "-1",    "true", "NaN",  "NaN",   "NaN",  "undefined"}},
    {"InALoop",
     7,
     Loop(
         "push r0, 2\nsubtract\ntrace\npush r0\ndecrement\ntrace\npush r0, 2\nless2\nnot\nnot\nif small\npush \"big\"\n"
         "trace\nsmall:\n",
         4),
     {"-2", "-1", "-1", "0", "0", "1", "big", "1", "2", "big"}},
};
INSTANTIATE_TEST_SUITE_P(OperandsFedToOperations, ProgramTraceTest, ::testing::ValuesIn(kOperandsFedToOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// Every comparison, pushed as a boolean and fused into the Not/Not/If tail.
const ProgramCase kComparisons[] = {
    {"Equals", 7, "push 2, 2\nequals\ntrace", {"true"}},
    {"Less", 7, "push 1, 2\nless\ntrace", {"true"}},
    {"And", 7, "push 1, 0\nand\ntrace", {"false"}},
    {"Or", 7, "push 1, 0\nor\ntrace", {"true"}},
    {"StringEquals", 7, "push \"a\", \"a\"\nstringEquals\ntrace", {"true"}},
    {"StringLess", 7, "push \"a\", \"b\"\nstringLess\ntrace", {"true"}},
    {"StringGreater", 7, "push \"a\", \"b\"\nstringGreater\ntrace", {"false"}},
    {"StringOrderByUnitsThenLength",
     7,
     "push \"\xc3\xa9\", \"z\"\nstringLess\ntrace\npush \"ab\", \"abc\"\nstringLess\ntrace\n"
     "push \"b\", \"\"\nstringGreater\ntrace\npush \"\", \"\"\nstringEquals\ntrace",
     {"false", "true", "true", "true"}},
    {"StringOrderVersion5",
     5,
     "push \"b\", \"a\"\nstringLess\ntrace\npush 10, \"9\"\nstringLess\ntrace",
     {"false", "true"}},
    {"Equals2", 7, "push \"2\", 2\nequals2\ntrace", {"true"}},
    {"Less2", 7, "push 3, 2\nless2\ntrace", {"false"}},
    {"Less2Undefined", 7, "push nan, 2\nless2\ntrace", {"undefined"}},
    {"Greater", 7, "push 3, 2\ngreater\ntrace", {"true"}},
    {"StrictEquals", 7, "push \"2\", 2\nstrictEquals\ntrace", {"false"}},
    {"Less2FusedIf", 7, Branch("1, 2", "less2", ""), {"yes"}},
    {"Less2NotNotIf", 7, Branch("1, 2", "less2", "not\nnot"), {"yes"}},
    {"Less2NotIf", 7, Branch("1, 2", "less2", "not"), {"no"}},
    {"EqualsNotIf", 7, Branch("1, 2", "equals", "not"), {"yes"}},
    {"StringEqualsFusedIf", 7, Branch("\"x\", \"x\"", "stringEquals", ""), {"yes"}},
    {"StrictEqualsNotNotIf", 7, Branch("1, 1", "strictEquals", "not\nnot"), {"yes"}},
    {"GreaterFusedIf", 7, Branch("1, 2", "greater", ""), {"no"}},
};
INSTANTIATE_TEST_SUITE_P(Comparisons, ProgramTraceTest, ::testing::ValuesIn(kComparisons),
                         [](const auto& info) { return std::string(info.param.name); });

const ProgramCase kValues[] = {
    {"GlobalRegisters",
     7,
     "push 5\nstoreRegister r1\npop\npush r1\ntrace\npush 6\nstoreRegister r3\ntrace\npush r3\ntrace",
     {"5", "6", "6"}},
    {"RegisterOutOfRange", 7, "push 5\nstoreRegister r4\npop\npush r4\ntrace", {"undefined"}},
    {"ConstantPoolType8", 7, "constants \"hello\", \"world\"\npush c:1\ntrace", {"world"}},
    {"ConstantPoolType9", 7, "constants \"hello\", \"world\"\npush c16:0\ntrace", {"hello"}},
    {"ConstantReadTwice", 7, "constants \"once\"\npush c:0, c:0\ntrace\ntrace", {"once", "once"}},
    {"NoConstantPool", 7, "push c:0\ntrace", {"undefined"}},
    {"ConstantOutsideThePool", 7, "constants \"a\"\npush c:5\ntrace", {"undefined"}},
    {"PushTypes",
     7,
     "push \"s\", 1.5f, null, undefined, true, 2.5, 42\ntrace\ntrace\ntrace\ntrace\ntrace\ntrace\ntrace",
     {"42", "2.5", "true", "undefined", "null", "1.5", "s"}},
    {"PushTypeAboveNine", 7, "raw 96 01 00 0a\ntrace", {"undefined"}},
    {"InitObject", 7, "push \"a\", 1, 1\ninitObject\ntypeOf\ntrace", {"object"}},
    {"StrictModeChangesNothing", 7, "strictMode 1\npush \"ok\"\ntrace", {"ok"}},
    {"HxCommand2CountZero", 7, "push \"sentinel\", 0\nhxCommand2\ntrace", {"sentinel"}},
    {"HxCommand2HugeCount", 7, "push \"a\", \"quit\", 100000\nhxCommand2\ntrace", {"0"}},
    {"VariablesKeepTheStackBalanced",
     7,
     "push \"sentinel\", \"v\", 1\nsetVariable\npush \"v\"\ngetVariable\npop\npush 0, \"f\"\ncallFunction\npop\n"
     "push \"a\", 1, \"o\", \"m\"\ncallMethod\npop\ntrace",
     {"sentinel"}},
};
INSTANTIATE_TEST_SUITE_P(Values, ProgramTraceTest, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

const ProgramCase kControl[] = {
    {"JumpOverAnAction", 7, "jump over\npush \"skipped\"\ntrace\nover:\npush \"after\"\ntrace", {"after"}},
    {"CountingLoop",
     7,
     "push 0\nstoreRegister r1\npop\nloop:\npush r1, 5\nless2\nnot\nif done\npush r1\nincrement\nstoreRegister "
     "r1\npop\njump loop\ndone:\npush r1\ntrace",
     {"5"}},
    {"TryCatchFinally",
     7,
     "try {\npush \"t\"\ntrace\npush \"thrown\"\nthrow\npush \"not here\"\ntrace\n} catch (r1) {\npush r1\ntrace\n} "
     "finally {\npush \"f\"\ntrace\n}\npush \"after\"\ntrace",
     {"t", "thrown", "f", "after"}},
    {"CatchByName",
     7,
     "try {\npush 3\nthrow\n} catch (e) {\npush \"caught\"\ntrace\n}\npush \"after\"\ntrace",
     {"caught", "after"}},
    {"ReturnInTryRunsFinally",
     7,
     "try {\npush 7\nreturn\n} finally {\npush \"f\"\ntrace\n}\npush \"not here\"\ntrace",
     {"f"}},
    {"ThrowInCatchRunsFinallyThenOuterCatch",
     7,
     "try {\ntry {\npush \"a\"\nthrow\n} catch (r1) {\npush \"b\"\nthrow\n} finally {\npush \"f1\"\ntrace\n}\n} "
     "catch (r2) {\npush r2\ntrace\n}",
     {"f1", "b"}},
    {"UncaughtThrowEndsTheBlock", 7, "push \"x\"\nthrow\npush \"not here\"\ntrace", {}},
    {"WithRunsItsBody", 7, "push 0\ninitObject\nwith {\npush \"in\"\ntrace\n}\npush \"out\"\ntrace", {"in", "out"}},
    {"WithUndefinedSkipsItsBody", 7, "push undefined\nwith {\npush \"in\"\ntrace\n}\npush \"out\"\ntrace", {"out"}},
    {"FunctionDefinitionMakesAFunction",
     7,
     "function (a) {\npush \"body\"\ntrace\n}\ntypeOf\ntrace\nfunction2 named(b:r1) {\npush \"body\"\ntrace\n}\n"
     "push \"after\"\ntrace",
     {"function", "after"}},
};
INSTANTIATE_TEST_SUITE_P(Control, ProgramTraceTest, ::testing::ValuesIn(kControl),
                         [](const auto& info) { return std::string(info.param.name); });

// The array is read while the program runs (at its trace), in index order.
TEST_F(ActionInterpreterTest, InitArrayTakesTheValuesInPoppingOrder) {
  std::vector<int> values;
  host.onCall = [&](PX_Object*, int group, int) {
    if (group != SI_Group_MainStageDebug) return;
    ScriptObject* array = player->Scripts().ExistingOperations()->Stack().Peek(0)->GetScriptObject();
    ASSERT_NE(array, nullptr);
    for (int i = 0; i < array->GetLength(); ++i) {
      ScriptAtom value;
      array->GetAt(i, &value);
      values.push_back(value.GetNumberAsInt());
      value.Reset(player->Scripts().Runtime()->chunkMalloc);
    }
  };
  Play(OneFrame(7, "push 1, 2, 3, 3\ninitArray\npush \"look\"\ntrace\npop"));
  host.onCall = nullptr;
  EXPECT_EQ(values, (std::vector<int>{3, 2, 1}));
}

// The function the root timeline holds under name, or null.
FunctionScriptObject* StoredFunction(CorePlayer* player, const char* name) {
  ScriptObject* timeline = player->RootMovie().GetScriptObject();
  ScriptVariable* slot = timeline ? timeline->FindVariable(name) : nullptr;
  ScriptObject* object = slot ? slot->value.GetScriptObject() : nullptr;
  return object && object->IsScriptFunction() ? static_cast<FunctionScriptObject*>(object) : nullptr;
}

const char kTwoFunctions[] =
    "constants \"p\", \"q\"\n"
    "function plain(a, b) {\npush \"plain body\"\ntrace\n}\n"
    "function2 fast(x:r1, y) regs 3 preload(this) {\npush c:1\ntrace\n}\n"
    "push \"defined\"\ntrace";

TEST_F(ActionInterpreterTest, DefinitionsMakeFunctionsThatShareTheMovieBytes) {
  EXPECT_EQ(Play(OneFrame(7, kTwoFunctions)), Lines{"defined"}) << "bodies are not run where they are defined";
  FunctionScriptObject* plain = StoredFunction(player, "plain");
  FunctionScriptObject* fast = StoredFunction(player, "fast");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(fast, nullptr);
  EXPECT_FALSE(plain->IsFunction2());
  EXPECT_TRUE(fast->IsFunction2());
  for (FunctionScriptObject* function : {plain, fast}) {
    EXPECT_TRUE(function->SharesBytes()) << "the bytes stay in the movie's buffer";
    ASSERT_NE(function->Pool(), nullptr);
    EXPECT_EQ(function->Pool()->Count(), 2);
    ASSERT_NE(function->Scope(), nullptr);
    EXPECT_GT(function->Scope()->Count(), 0) << "the chain in force where it was defined";
    ScriptVariable* prototype = function->FindVariable("prototype");
    ASSERT_NE(prototype, nullptr);
    ScriptVariable* constructor = prototype->value.GetScriptObject()->FindVariable("constructor");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->value.GetScriptObject(), function);
  }
  // The kept bytes run from the parameter table to the end of the body: two parameters,
  // then for DefineFunction2 the register count and the preload flags.
  ASSERT_GE(plain->Length(), 2);
  EXPECT_EQ(plain->Bytes()[0], 2);
  EXPECT_EQ(plain->Bytes()[1], 0);
  ASSERT_GE(fast->Length(), 5);
  EXPECT_EQ(fast->Bytes()[0], 2);
  EXPECT_EQ(fast->Bytes()[2], 3) << "register count";
  EXPECT_EQ(fast->Bytes()[3], 0x01) << "preload this";
  const Bytes body = Program("push c:1\ntrace");
  ASSERT_GE(size_t(fast->Length()), body.size());
  EXPECT_TRUE(std::equal(body.begin(), body.end(), fast->Bytes() + fast->Length() - body.size()))
      << "the body ends the kept bytes";
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(ActionInterpreterTest, AFunctionKeepsAPrivateCopyWhenItsMovieBufferGoes) {
  Play(OneFrame(7, kTwoFunctions));
  FunctionScriptObject* fast = StoredFunction(player, "fast");
  ASSERT_NE(fast, nullptr);
  const Bytes before(fast->Bytes(), fast->Bytes() + fast->Length());
  fast->AddRef();
  // As the player does: the objects shown use the characters that go with the script.
  player->RootMovie().RemoveRootObject();
  player->RootMovie().ClearScript();
  EXPECT_FALSE(fast->SharesBytes());
  ASSERT_NE(fast->Bytes(), nullptr);
  EXPECT_EQ(Bytes(fast->Bytes(), fast->Bytes() + fast->Length()), before);
  EXPECT_EQ(fast->Bytes()[fast->Length()], 0) << "a private copy ends with a NUL";
  EXPECT_EQ(player->RootMovie().functionRecord, nullptr) << "the movie's record went with its buffer";
  ChunkMalloc* malloc = player->Scripts().Runtime()->chunkMalloc;
  ScriptAtom constant;
  ASSERT_TRUE(fast->Pool()->GetAtomAt(1, &constant, 7)) << "the pool read from the buffer made its strings in time";
  char* text = constant.Get8BitCopyOfStringData(malloc);
  EXPECT_STREQ(text, "q");
  malloc->Free(text);
  constant.Reset(malloc);
  fast->Release();
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(ActionInterpreterTest, AFrameRunAgainReusesItsConstantPool) {
  std::vector<ConstantPool*> pools;
  host.onCall = [&](PX_Object*, int group, int) {
    if (group != SI_Group_MainStageDebug) return;
    if (const ActionContext* context = player->DisplayObjects().GetActionContext())
      pools.push_back(context->constantPool);
  };
  Bytes movie = FramesMovie(7, {"constants \"again\", \"unused\"\npush c:0\ntrace", "gotoFrame 0\nplay"});
  const Lines traces = Play(movie, 5);
  host.onCall = nullptr;
  ASSERT_GE(traces.size(), 3u) << "the first frame ran several times";
  EXPECT_EQ(traces, Lines(traces.size(), "again"));
  ASSERT_EQ(pools.size(), traces.size());
  EXPECT_NE(pools[0], nullptr);
  for (ConstantPool* pool : pools) EXPECT_EQ(pool, pools[0]);
  ASSERT_NE(player->RootMovie().constantPools, nullptr);
  EXPECT_EQ(player->RootMovie().constantPools->count(), 1u);
  EXPECT_EQ(pools[0]->RefCount(), 1) << "between runs only the movie holds it";
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(ActionInterpreterTest, EachSecurityDomainHasAGlobalObjectOfItsOwn) {
  Play(OneFrame(7, "push \"ran\"\ntrace"));
  SecurityContext* movieContext = player->RootMovie().securityContext;
  ASSERT_NE(movieContext, nullptr);
  SecurityDomain* movieDomain = movieContext->GetSecurityDomain(kSecurityExactnessByContext);
  ASSERT_NE(movieDomain, nullptr);
  EXPECT_NE(movieDomain->globalObject, nullptr) << "the frame ran in its movie's sandbox and made its global object";
  SecurityContext* other = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://other.example.org/b.swf", kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(other, nullptr);
  other->AddRef();  // held as a movie of that site would hold it
  ScriptRuntime* runtime = player->Scripts().Runtime();
  SecurityContext* saved = runtime->currentSecurityContext;
  runtime->SetCurrentSecurityContext(movieContext);
  ScriptObject* movieGlobal = player->Scripts().GetGlobalObject();
  ASSERT_NE(movieGlobal, nullptr);
  EXPECT_EQ(movieDomain->globalObject, movieGlobal) << "kept on the domain";
  runtime->SetCurrentSecurityContext(other);
  ScriptObject* otherGlobal = player->Scripts().GetGlobalObject();
  ASSERT_NE(otherGlobal, nullptr);
  EXPECT_NE(otherGlobal, movieGlobal);
  EXPECT_EQ(player->Scripts().GetGlobalObject(), otherGlobal);
  runtime->SetCurrentSecurityContext(nullptr);
  ScriptObject* playerGlobal = player->Scripts().GetGlobalObject();
  EXPECT_NE(playerGlobal, nullptr);
  EXPECT_NE(playerGlobal, otherGlobal);
  EXPECT_NE(playerGlobal, movieGlobal);
  runtime->SetCurrentSecurityContext(saved);
  other->Release();
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(ActionInterpreterTest, CallRunsTheFrameAndResumesAfterIt) {
  Bytes movie =
      FramesMovie(7, {"push \"before\"\ntrace\npush 2\ncall\npush \"after\"\ntrace\nstop", "push \"two\"\ntrace"});
  EXPECT_EQ(Play(movie, 3), (Lines{"before", "two", "after"}));
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(ActionInterpreterTest, InitActionsRunBeforeFrameActions) {
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DefineSprite(2, {swf::ShowFrame()}))
      .Add(swf::DoAction(Program("push \"frame\"\ntrace\nend")))
      .Add(swf::DoInitAction(2, Program("push \"init\"\ntrace\nend")))
      .Add(swf::ShowFrame());
  EXPECT_EQ(Play(movie.Write()), (Lines{"init", "frame"}));
}

TEST_F(ActionInterpreterTest, GoToLabelSeeksTheLabelledFrame) {
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DoAction(Program("goToLabel \"there\"\nend"))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Program("push \"two\"\ntrace\nend"))).Add(swf::ShowFrame());
  movie.Add(swf::FrameLabel("there"))
      .Add(swf::DoAction(Program("push \"there\"\ntrace\nstop\nend")))
      .Add(swf::ShowFrame());
  EXPECT_EQ(Play(movie.Write(), 3), (Lines{"there"}));
}

// While frame 3 has not arrived, the two actions after WaitForFrame are skipped, whatever
// their size; once the whole movie is there they run.
TEST_F(ActionInterpreterTest, WaitForFrameSkipsTheNextActionsUntilTheFrameLoads) {
  const std::string wait = "waitForFrame 3, 2\npush \"skipped\"\ntrace\npush \"always\"\ntrace\nstop";
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DoAction(Program(wait + "\nend"))).Add(swf::ShowFrame());
  for (int i = 0; i < 3; ++i) movie.Add(swf::RawTag(0x3FF, Bytes(2000, 0))).Add(swf::ShowFrame());
  const Bytes bytes = movie.Write();
  // The first frame and a little of the second arrive; the rest is still on its way.
  ScriptPlayer& root = player->RootMovie();
  root.streamHostId = 3;
  int32_t room = 0;
  uint8_t* at = root.InitStreamBuffer(int64_t(bytes.size()), &room);
  ASSERT_NE(at, nullptr);
  std::memcpy(at, bytes.data(), 600);
  root.HandleStreamWriteData(&stream, 600, &room);
  root.HandleStreamWriteDelayedActions();
  ASSERT_TRUE(player->Tick().PlayerStarted());
  SetMovieSet(player, true);
  Tick(2);
  EXPECT_FALSE(player->Tick().Halted());
  EXPECT_LT(root.numFramesLoaded, 3);
  EXPECT_EQ(Traces(), (Lines{"always"}));
}

TEST_F(ActionInterpreterTest, RemoveSpriteRemovesOnlyScriptDepths) {
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DefineSprite(2, {swf::ShowFrame()}));
  for (uint16_t depth : {uint16_t(0x3FFF), uint16_t(0x4000)}) {
    swf::Placement place;
    place.depth = depth;
    place.characterId = 2;
    place.name = depth == 0x3FFF ? "low" : "high";
    movie.Add(swf::PlaceObject2(place));
  }
  movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Program("push \"low\"\nremoveSprite\npush \"high\"\nremoveSprite\nstop\nend")))
      .Add(swf::ShowFrame());
  Feed(movie.Write());
  Tick(1);
  SObject* root = player->RootMovie().rootObject;
  ASSERT_NE(root, nullptr);
  SObject* low = player->DisplayObjects().FindObject(root, 0x3FFF);
  SObject* high = player->DisplayObjects().FindObject(root, 0x4000);
  ASSERT_TRUE(low && high) << "clips placed at their depths";
  Tick(2);
  EXPECT_EQ(player->DisplayObjects().FindObject(root, 0x3FFF), low);
  EXPECT_EQ(player->DisplayObjects().FindObject(root, 0x4000), nullptr);
}

// An empty sprite (character 2) placed at depth 1 under the name.
void PlaceEmptyClip(swf::SwfMovie& movie, const char* name) {
  movie.Add(swf::DefineSprite(2, {swf::ShowFrame()}));
  swf::Placement place;
  place.depth = 1;
  place.characterId = 2;
  place.name = name;
  movie.Add(swf::PlaceObject2(place));
}

// startDrag hands the clip to navigation only on a device with a pointer; endDrag, or the
// clip's removal, ends the drag.
class DragTest : public ActionInterpreterTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DragTest, DraggingFromScriptNeedsAPointerAndEndsWithTheClip) {
  const std::string start = "push 10, 20, 30, 40, 1, 1, \"clip\"\nstartDrag";
  {
    const uint32_t capabilities = GetParam();
    SetDeviceCapabilities(player, capabilities);
    swf::SwfMovie movie(7, kStage);
    PlaceEmptyClip(movie, "clip");
    movie.Add(swf::DoAction(Program(start + "\nend"))).Add(swf::ShowFrame());
    movie.Add(swf::DoAction(Program("endDrag\n" + start + "\nend"))).Add(swf::ShowFrame());
    movie.Add(swf::RemoveObject2(1)).Add(swf::DoAction(Program("stop\nend"))).Add(swf::ShowFrame());
    Feed(movie.Write());
    Tick(1);
    SObject* clip = player->DisplayObjects().FindObject(player->RootMovie().rootObject, 1);
    ASSERT_NE(clip, nullptr);
    const CoreNavigation& navigation = player->Navigation();
    if (capabilities == 0) {
      EXPECT_EQ(navigation.DragObject(), nullptr);
      EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0) << "the operands are taken all the same";
      return;
    }
    EXPECT_EQ(navigation.DragObject(), clip);
    EXPECT_TRUE(navigation.dragPending);
    EXPECT_TRUE(navigation.dragLockCenter);
    EXPECT_TRUE(clip->flags & SObject::kScriptControlled);
    const SRECT twips{200, 600, 400, 800};
    EXPECT_EQ(std::vector<int32_t>({navigation.dragConstraint.xmin, navigation.dragConstraint.xmax,
                                    navigation.dragConstraint.ymin, navigation.dragConstraint.ymax}),
              std::vector<int32_t>({twips.xmin, twips.xmax, twips.ymin, twips.ymax}));
    Tick(1);
    EXPECT_EQ(navigation.DragObject(), clip) << "endDrag, then a new drag";
    Tick(1);
    EXPECT_EQ(player->DisplayObjects().FindObject(player->RootMovie().rootObject, 1), nullptr);
    EXPECT_EQ(navigation.DragObject(), nullptr);
    EXPECT_FALSE(navigation.dragPending);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DragTest,
                         ::testing::Values(uint32_t(0), PlayerScreen::kDeviceMouse, PlayerScreen::kDeviceStylus));

// The user event a run was started by is gone when the run ends, unless the player keeps it;
// the count of user-initiated events stays.
TEST_F(ActionInterpreterTest, ARunClearsTheUserEventUnlessItIsKept) {
  ZI_KeyId key = {};
  key.code = 16;
  Feed(FramesMovie(7, {"push 1\npop", "push 2\npop", "push 3\npop\nstop"}));
  Tick(1);
  player->Input().SetEventInfo(0, nullptr, true);  // no code: not counted
  player->Input().SetEventInfo(17, &key, true);
  EXPECT_EQ(player->Input().UserEventSequence(), 1u);
  player->Input().KeepEventInfo(true);
  Tick(1);
  EXPECT_EQ(player->Input().EventCode(), 17u);
  ASSERT_NE(player->Input().EventKeyId(), nullptr);
  EXPECT_EQ(player->Input().EventKeyId()->code, 16u);
  player->Input().KeepEventInfo(false);
  player->Input().SetEventInfo(17, &key, false);
  Tick(1);
  EXPECT_EQ(player->Input().EventCode(), 0u);
  EXPECT_EQ(player->Input().EventKeyId(), nullptr);
  EXPECT_EQ(player->Input().UserEventSequence(), 1u);
}

TEST_F(ActionInterpreterTest, GetTimeCountsFromTheMovieStart) {
  std::vector<std::string> frames(51, "");
  frames[50] = "getTime\ntrace\nstop";
  Feed(FramesMovie(7, frames));
  Tick(52);
  Lines traces = Traces();
  ASSERT_EQ(traces.size(), 1u);
  const int time = std::atoi(traces[0].c_str());
  EXPECT_NEAR(time, 5000, 200);
}

TEST_F(ActionInterpreterTest, DateAndTimeCommandsAnswerAlikeWithinOneRunAndAfreshInTheNext) {
  constexpr int kGetUTCTimeStamp = 14;
  constexpr int kConvertUTCToLocal = 0;
  host.SetAnswer(SI_Group_DeviceControl, kGetUTCTimeStamp, 1);
  host.SetAnswer(SI_Group_DeviceControl, kConvertUTCToLocal, 1);
  const std::string ask = "push \"gettimehours\", 1\nhxCommand2\ntrace\npush \"getdateyear\", 1\nhxCommand2\ntrace";
  Feed(FramesMovie(7, {ask, ask}));
  Tick();
  EXPECT_EQ(host.CallCount(SI_Group_DeviceControl, kGetUTCTimeStamp), 1) << "one clock reading serves the run";
  Tick();
  EXPECT_EQ(host.CallCount(SI_Group_DeviceControl, kGetUTCTimeStamp), 2) << "the next run reads the clock again";
  EXPECT_EQ(Traces(), (Lines{"0", "1970", "0", "1970"}));
}

TEST_F(ActionInterpreterTest, GetUrl2SendsTheTimelineVariablesWithGet) {
  Feed(OneFrame(7, "push \"http://example.com\", \"win\"\ngetUrl2 get\nstop"));
  ZI_SetVariable(handle, nullptr, "colour", "blue sky", 0);
  Tick(2);
  ASSERT_EQ(host.navigations.size(), 1u);
  // The player's own _cap variables on the root travel with the content's.
  EXPECT_EQ(host.navigations[0].url,
            "http://example.com/?colour=blue+sky&%5FcapMFI=0&%5FcapMIDI=0&%5FcapSMAF=0&%5FcapCMIDI=0&"
            "%5FcapCompoundSound=1&%5FcapMP3=0&%5FcapStreamSound=0&%5FcapEmail=0&%5FcapMMS=0&%5FcapSMS=0&"
            "%5FcapLoadData=0&%5Fcap4WayKeyAS=0&%5FcapMouse=0&%5FcapStylus=0&%5FcapMappableSoftKeys=0");
  EXPECT_EQ(host.navigations[0].target, "win");
}

// The variables join a query the URL has, before its fragment, which stays last.
TEST_F(ActionInterpreterTest, GetUrl2PutsTheVariablesBeforeTheFragment) {
  Feed(OneFrame(7,
                "push \"http://example.com/p?k=1#top\", \"win\"\ngetUrl2 get\n"
                "push \"http://example.com#end\", \"win\"\ngetUrl2 get\nstop"));
  ZI_SetVariable(handle, nullptr, "colour", "blue", 0);
  Tick(2);
  ASSERT_EQ(host.navigations.size(), 2u);
  const std::string& first = host.navigations[0].url;
  EXPECT_EQ(first.rfind("http://example.com/p?k=1&colour=blue&", 0), 0u) << first;
  EXPECT_EQ(first.find('#'), first.size() - 4) << first;
  EXPECT_EQ(first.substr(first.size() - 4), "#top");
  const std::string& second = host.navigations[1].url;
  EXPECT_EQ(second.rfind("http://example.com/?colour=blue&", 0), 0u) << second;
  EXPECT_EQ(second.substr(second.size() - 4), "#end");
  EXPECT_EQ(second.find('#'), second.size() - 4) << second;
}

// Content that may read local files sends no data with its requests: the query and fragment
// stay behind, and no timeline variables are added.
TEST_F(ActionInterpreterTest, LocalFileContentSendsUrlsWithoutTheirQueryAndFragment) {
  Feed(OneFrame(7,
                "getUrl \"file:///tmp/a.html?secret=1#top\", \"win\"\n"
                "push \"file:///tmp/b.html#x\", \"win\"\ngetUrl2 get\nstop"),
       "file:///tmp/movie.swf");
  SecurityContext* local = player->SecurityContexts().GetContextForURL(player->MainAllocator(), "file:///tmp/movie.swf",
                                                                       kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(local->GetRealm(), kSecurityRealmLocalWithFile);
  player->RootMovie().SetSecurityContext(local);
  ZI_SetVariable(handle, nullptr, "colour", "blue", 0);
  Tick(2);
  std::vector<std::string> urls;
  for (const auto& navigation : host.navigations) urls.push_back(navigation.url);
  // (Local-with-file content may navigate to local files only.)
  EXPECT_EQ(urls, (std::vector<std::string>{"file:///tmp/a.html", "file:///tmp/b.html"}));
}

// Bad records halt the player with error 3; it keeps answering, and destroying it gives
// back everything it took.
struct BadCase {
  const char* name;
  const char* program;
};

class BadRecordTest : public ActionInterpreterTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadRecordTest, HaltsThePlayerWithError3) {
  Feed(OneFrame(7, std::string("push \"before\"\ntrace\n") + GetParam().program));
  Tick(2);
  EXPECT_EQ(Traces(), Lines{"before"});
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorCorruptData});
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_FALSE(player->ActionContextActive());
  host.ClearCalls();
  Tick(3);
  EXPECT_EQ(host.errors().size(), 1u) << "no second report";
  EXPECT_EQ(Traces(), Lines{"before"});
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

const BadCase kBadRecords[] = {
    {"PushPastTheBlock", "raw 96 ff ff 07 01 00 00 00"},
    {"JumpBeforeTheBlock", "jump -30000"},
    {"JumpPastTheBlock", "jump 30000"},
    {"IfPastTheBlock", "push true\nif 30000"},
    {"InitArrayWithoutCount", "push undefined\ninitArray"},
    {"TryLargerThanTheBlock", "raw 8f 07 00 02 ff ff 00 00 00 00 00"},
    // The third round runs from the decoded loop and takes the branch past the block.
    {"LoopBranchesPastTheBlock",
     "push 0\nstoreRegister r0\npop\nloop:\npush r0\nincrement\nstoreRegister r0\npush 3\nless2\nnot\nif 30000\n"
     "jump loop"},
};
INSTANTIATE_TEST_SUITE_P(Records, BadRecordTest, ::testing::ValuesIn(kBadRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls whose bodies name this, arguments or super in ways a reading of the body's records
// must not miss (a name built at run time, a path, another case, a lookup a branch lands on,
// a function defined inside), and a function redefined between calls; callees named by
// records that run again after the name was changed, deleted, shadowed or moved, and the
// timeline's "this" after a call returns. Each plays with the fast paths on and again with
// them off, to the same lines.
class CallNamesTest : public ActionInterpreterTest,
                      public ::testing::WithParamInterface<std::tuple<ProgramCase, bool>> {
 protected:
  void TearDown() override { SetActionFastPaths(true); }
};

TEST_P(CallNamesTest, BodiesSeeWhatTheyName) {
  const ProgramCase& c = std::get<0>(GetParam());
  SetActionFastPaths(std::get<1>(GetParam()));
  if (ActionFastPaths() != std::get<1>(GetParam())) GTEST_SKIP() << "this build cannot switch the fast paths off";
  EXPECT_EQ(Play(OneFrame(c.version, c.program)), c.traces);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0);
}

// Calls f with the two arguments 7 and 8, its result dropped.
const char kCallF[] = "push 8, 7, 2, \"f\"\ncallFunction\npop\n";

const ProgramCase kCallNames[] = {
    {"ArgumentsByName",
     7,
     std::string("function2 f() {\npush \"arguments\"\ngetVariable\npush \"length\"\ngetMember\ntrace\n}\n") + kCallF,
     {"2"}},
    {"ArgumentsBuiltAtRunTime",
     7,
     std::string("function2 f() {\npush \"argu\", \"ments\"\nadd2\ngetVariable\npush 0\ngetMember\ntrace\n}\n") +
         kCallF,
     {"7"}},
    {"ArgumentsThroughAPath",
     7,
     std::string("function2 f() {\npush \"arguments.length\"\ngetVariable\ntrace\n}\n") + kCallF,
     {"2"}},
    {"ArgumentsWhereABranchLands",
     7,
     std::string("function2 f() {\npush \"argu\", \"ments\"\nstringAdd\njump look\npush \"x\"\nlook:\ngetVariable\n"
                 "push 1\ngetMember\ntrace\n}\n") +
         kCallF,
     {"8"}},
    {"ArgumentsOfAPlainFunction",
     7,
     std::string(
         "function f() {\npush \"ARGU\", \"ments\"\nadd2\ngetVariable\npush \"length\"\ngetMember\ntrace\n}\n") +
         kCallF,
     {"undefined"}},
    {"ArgumentsInAnyCaseVersion6",
     6,
     std::string(
         "function f() {\npush \"ARGU\", \"ments\"\nadd2\ngetVariable\npush \"length\"\ngetMember\ntrace\n}\n") +
         kCallF,
     {"2"}},
    {"ThisBuiltAtRunTime",
     7,
     "push \"o\", \"v\", 5, 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"m\"\n"
     "function2 () {\npush \"th\", \"is\"\nadd2\ngetVariable\npush \"v\"\ngetMember\ntrace\n}\nsetMember\n"
     "push 0, \"o\"\ngetVariable\npush \"m\"\ncallMethod\npop",
     {"5"}},
    {"InnerFunctionSeesTheOuterThis",
     7,
     "push \"o\", \"v\", 5, 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"m\"\n"
     "function2 () {\nfunction2 inner() suppress(this) {\npush \"t\", \"his\"\nadd2\ngetVariable\npush \"v\"\n"
     "getMember\ntrace\n}\npush 0, \"inner\"\ncallFunction\npop\n}\nsetMember\n"
     "push 0, \"o\"\ngetVariable\npush \"m\"\ncallMethod\npop",
     {"5"}},
    {"SuperBuiltAtRunTime",
     7,
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"m\"\n"
     "function2 () {\npush \"su\", \"per\"\nadd2\ngetVariable\ntypeOf\ntrace\n}\nsetMember\n"
     "push 0, \"o\"\ngetVariable\npush \"m\"\ncallMethod\npop",
     {"object"}},
    {"RedefinedBetweenCalls",
     7,
     std::string("function2 f() {\npush \"first\"\ntrace\n}\n") + kCallF +
         "function2 f() {\npush \"arg\", \"uments\"\nadd2\ngetVariable\npush \"length\"\ngetMember\ntrace\n}\n" +
         kCallF,
     {"first", "2"}},
    {"SuppressedStaysSuppressed",
     7,
     std::string("function2 f() suppress(arguments) {\npush \"arguments\"\ngetVariable\ntypeOf\ntrace\n}\n") + kCallF,
     {"undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Specials, CallNamesTest,
                         ::testing::Combine(::testing::ValuesIn(kCallNames), ::testing::Bool()), [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "" : "WithoutFastPaths");
                         });

// Runs call (which leaves one value, traced) changes.size() + 1 times through the same
// records, running changes[i] after the call of round i: a callee found once must be found
// anew after each change.
std::string CallsOfOneRecord(const std::string& setup, const std::string& call,
                             const std::vector<std::string>& changes) {
  std::string text = setup + "push 0\nstoreRegister r0\npop\nagain:\n" + call + "trace\n";
  for (size_t i = 0; i < changes.size(); ++i) {
    const std::string skip = "skip" + std::to_string(i);
    text += "push r0, " + std::to_string(i) + "\nequals2\nnot\nif " + skip + "\n" + changes[i] + skip + ":\n";
  }
  return text + "push r0\nincrement\nstoreRegister r0\npush " + std::to_string(changes.size() + 1) +
         "\nless2\nif again\n";
}

// A function whose body returns the text given.
std::string Returning(const std::string& text) { return "function2 () {\npush \"" + text + "\"\nreturn\n}\n"; }

const char kCallO[] = "push 0, \"o\"\ngetVariable\npush \"m\"\ncallMethod\n";

const ProgramCase kCallees[] = {
    {"FunctionReplacedThenDeletedBetweenCalls",
     7,
     CallsOfOneRecord("push \"f\"\n" + Returning("one") + "setVariable\n", "push 0, \"f\"\ncallFunction\n",
                      {"push \"f\"\n" + Returning("two") + "setVariable\n", "push \"f\"\ndelete2\npop\n"}),
     {"one", "two", "undefined"}},
    {"FunctionShadowedByALocalBetweenCalls",
     7,
     CallsOfOneRecord("push \"f\"\n" + Returning("timeline") + "setVariable\n", "push 0, \"f\"\ncallFunction\n",
                      {"push \"f\"\n" + Returning("local") + "defineLocal\n"}),
     {"timeline", "local"}},
    {"FunctionFoundThroughResolveAfterItIsGone",
     7,
     CallsOfOneRecord("push \"f\"\n" + Returning("one") + "setVariable\n", "push 0, \"f\"\ncallFunction\n",
                      {"push \"f\"\ndelete2\npop\npush \"__resolve\"\nfunction2 () {\n" + Returning("resolved") +
                       "return\n}\nsetVariable\n"}),
     {"one", "resolved"}},
    {"MethodMovedToThePrototypeThenToAGetter",
     7,
     CallsOfOneRecord("push \"o\", \"m\"\n" + Returning("own") + "push 1\ninitObject\nsetVariable\n", kCallO,
                      {"push \"o\"\ngetVariable\npush \"m\"\ndelete\npop\npush \"o\"\ngetVariable\n"
                       "push \"__proto__\", \"m\"\n" +
                           Returning("proto") + "push 1\ninitObject\nsetMember\n",
                       "push null\nfunction2 () {\n" + Returning("getter") +
                           "return\n}\npush \"m\", 3, \"o\"\n"
                           "getVariable\npush \"addProperty\"\ncallMethod\npop\n"}),
     {"own", "proto", "getter"}},
    {"MethodOfAWithObjectRunsOnIt",
     7,
     "push \"f\"\n" + Returning("timeline") +
         "setVariable\npush \"o\", \"v\", \"o's\", \"f\"\n"
         "function2 () {\npush \"this\"\ngetVariable\npush \"v\"\ngetMember\nreturn\n}\npush 2\ninitObject\n"
         "setVariable\npush \"o\"\ngetVariable\nwith {\npush 0, \"f\"\ncallFunction\ntrace\n}\n"
         "push 0, \"f\"\ncallFunction\ntrace\n",
     {"o's", "timeline"}},
    {"GlobalFunctionRunsOnTheGlobalObject",
     7,
     "push \"_global\"\ngetVariable\npush \"g\"\nfunction2 () {\npush \"this\"\ngetVariable\n"
     "push \"_global\"\ngetVariable\nstrictEquals\nreturn\n}\nsetMember\npush 0, \"g\"\ncallFunction\ntrace\n",
     {"true"}},
    {"ThisOverwrittenIsRestoredAfterACall",
     7,
     "push \"f\"\n" + Returning("called") +
         "setVariable\npush \"this\", 5\nsetVariable\npush \"this\"\n"
         "getVariable\ntrace\npush 0, \"f\"\ncallFunction\ntrace\npush \"this\"\ngetVariable\ntypeOf\ntrace\n"
         "push 0, \"f\"\ncallFunction\npop\npush \"this\"\ngetVariable\ntypeOf\ntrace\n",
     {"5", "called", "movieclip", "movieclip"}},
    {"ParametersByNameAndInRegisters",
     7,
     "function2 f2(p, q:r1) {\npush \"p\"\ngetVariable\npush r1\nadd2\nreturn\n}\n"
     "function f1(p) {\npush \"p\"\ngetVariable\nreturn\n}\npush \"b\", \"a\", 2, \"f2\"\ncallFunction\ntrace\n"
     "push \"c\", 1, \"f1\"\ncallFunction\ntrace\n",
     {"ab", "c"}},
    {"LocalsStayWithTheirCall",
     7,
     "function2 g() {\npush \"x\", \"local\"\ndefineLocal\npush 0, \"f\"\ncallFunction\nreturn\n}\n"
     "function2 f() {\npush \"x\"\ngetVariable\nreturn\n}\npush 0, \"g\"\ncallFunction\ntrace\n"
     "push 0, \"f\"\ncallFunction\ntrace\n",
     {"undefined", "undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Callees, CallNamesTest, ::testing::Combine(::testing::ValuesIn(kCallees), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "" : "WithoutFastPaths");
                         });

// A case's name, with the fast paths off marked.
std::string CallCaseName(const ::testing::TestParamInfo<std::tuple<ProgramCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "" : "WithoutFastPaths");
}

// A call record remembers where it found its function and takes that again on its later
// runs, in other calls of its body too, while nothing could have moved the name. Each case
// changes what the record found after it remembered it: the value of a slot by a plain
// store (which leaves the change counter as it is), the scopes the record's body runs in,
// the object a method is called on, a getter or a watch, or a name without case.
const char kCallW[] = "push 0, \"w\"\ngetVariable\npush \"m\"\ncallMethod\n";

const ProgramCase kRememberedCallees[] = {
    {"FunctionReplacedByAPlainStoreInsideTheRecursion",
     7,
     "function2 r(n:r1) regs 2 {\npush r1\ntrace\npush r1, 0\nequals2\nif done\npush r1, 2\nequals2\nnot\n"
     "if call\npush \"r\"\n" +
         Returning("replaced") +
         "setVariable\ncall:\npush r1\ndecrement\npush 1, \"r\"\ncallFunction\ntrace\ndone:\n}\n"
         "push 3, 1, \"r\"\ncallFunction\npop\n",
     {"3", "2", "replaced", "undefined"}},
    {"ClosuresOfOneBodyKeepTheirOwnScopes",
     7,
     "function make(v) {\npush \"f\"\nfunction () {\npush \"v\"\ngetVariable\nreturn\n}\ndefineLocal\n"
     "function () {\npush 0, \"f\"\ncallFunction\nreturn\n}\nreturn\n}\n"
     "push \"a\", \"a\", 1, \"make\"\ncallFunction\nsetVariable\npush \"b\", \"b\", 1, \"make\"\ncallFunction\n"
     "setVariable\npush 0, \"a\"\ncallFunction\ntrace\npush 0, \"b\"\ncallFunction\ntrace\n"
     "push 0, \"a\"\ncallFunction\ntrace\npush 0, \"b\"\ncallFunction\ntrace\n",
     {"a", "b", "a", "b"}},
    {"TimelineFunctionGetsAGetter",
     7,
     CallsOfOneRecord(
         "push \"f\"\n" + Returning("plain") + "setVariable\n", "push 0, \"f\"\ncallFunction\n",
         {OnTimeline("addProperty",
                     "push null\nfunction2 () {\n" + Returning("from getter") + "return\n}\npush \"f\"\n", 3)}),
     {"plain", "from getter"}},
    {"TimelineFunctionWatched",
     7,
     CallsOfOneRecord("push \"f\"\n" + Returning("plain") + "setVariable\n", "push 0, \"f\"\ncallFunction\n",
                      {OnTimeline("watch", "function2 () {\n" + Returning("watched") + "return\n}\npush \"f\"\n", 2) +
                       "push \"f\"\n" + Returning("stored") + "setVariable\n"}),
     {"plain", "watched"}},
    {"NamesWithoutCaseInAnOldMovie",
     6,
     CallsOfOneRecord("push \"F\"\nfunction () {\npush \"upper\"\nreturn\n}\nsetVariable\n",
                      "push 0, \"f\"\ncallFunction\n",
                      {"push \"f\"\nfunction () {\npush \"lower\"\nreturn\n}\nsetVariable\n"}),
     {"upper", "lower"}},
    {"WithObjectChangedByAPlainStore",
     7,
     CallsOfOneRecord("push \"f\"\n" + Returning("timeline") +
                          "setVariable\npush \"o1\", 0\ninitObject\nsetVariable\n" + "push \"o2\", \"f\"\n" +
                          Returning("o2") + "push 1\ninitObject\nsetVariable\n" +
                          "push \"w\", \"o1\"\ngetVariable\nsetVariable\n",
                      "push \"w\"\ngetVariable\nwith {\npush 0, \"f\"\ncallFunction\n}\n",
                      {"push \"w\", \"o2\"\ngetVariable\nsetVariable\n"}),
     {"timeline", "o2"}},
    {"MethodReplacedByAPlainStore",
     7,
     CallsOfOneRecord("push \"o\", \"m\"\n" + Returning("one") + "push 1\ninitObject\nsetVariable\n", kCallO,
                      {"push \"o\"\ngetVariable\npush \"m\"\n" + Returning("two") + "setMember\n"}),
     {"one", "two"}},
    {"MethodCalledOnAnotherObject",
     7,
     CallsOfOneRecord("push \"o1\", \"m\"\n" + Returning("o1") + "push 1\ninitObject\nsetVariable\n" +
                          "push \"o2\", \"m\"\n" + Returning("o2") + "push 1\ninitObject\nsetVariable\n" +
                          "push \"w\", \"o1\"\ngetVariable\nsetVariable\n",
                      kCallW, {"push \"w\", \"o2\"\ngetVariable\nsetVariable\n"}),
     {"o1", "o2"}},
    // A remembered method is called without taking this unless its body can see it: a body
    // that names it, or only preloads it, gets it on every call; one naming super as well.
    {"ThisOfARememberedMethodNamed",
     7,
     CallsOfOneRecord("push \"o\", \"v\", \"a\", \"m\"\nfunction2 () {\npush \"this\"\ngetVariable\npush \"v\"\n"
                      "getMember\nreturn\n}\npush 2\ninitObject\nsetVariable\n",
                      kCallO, {"push \"o\"\ngetVariable\npush \"v\", \"b\"\nsetMember\n"}),
     {"a", "b"}},
    {"ThisOfARememberedMethodOnlyPreloaded",
     7,
     CallsOfOneRecord("push \"o\", \"v\", 1, \"m\"\nfunction2 () regs 2 preload(this) {\npush r1, \"v\"\n"
                      "getMember\nreturn\n}\npush 2\ninitObject\nsetVariable\n",
                      kCallO, {"push \"o\"\ngetVariable\npush \"v\", 2\nsetMember\n"}),
     {"1", "2"}},
    {"SuperOfARememberedMethod",
     7,
     CallsOfOneRecord("push \"o\", \"m\"\nfunction2 () {\npush \"super\"\ngetVariable\ntypeOf\nreturn\n}\n"
                      "push 1\ninitObject\nsetVariable\n",
                      kCallO, {""}),
     {"object", "object"}},
};
INSTANTIATE_TEST_SUITE_P(RememberedCallees, CallNamesTest,
                         ::testing::Combine(::testing::ValuesIn(kRememberedCallees), ::testing::Bool()), CallCaseName);

// Older code runs a method in the timeline of the clip it is called on, newer code in the
// timeline its function was defined in: a method remembered by its call record as well.
class ClipMethodTest : public ActionInterpreterTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
 protected:
  void TearDown() override { SetActionFastPaths(true); }
};

TEST_P(ClipMethodTest, RunsInTheTimelineItsVersionGives) {
  const int version = std::get<0>(GetParam());
  SetActionFastPaths(std::get<1>(GetParam()));
  if (ActionFastPaths() != std::get<1>(GetParam())) GTEST_SKIP() << "this build cannot switch the fast paths off";
  swf::SwfMovie movie(version, kStage);
  PlaceEmptyClip(movie, "mc");
  const std::string program =
      "push \"x\", \"root's\"\nsetVariable\npush \"mc\"\ngetVariable\npush \"x\", \"clip's\"\nsetMember\n"
      "push \"mc\"\ngetVariable\npush \"f\"\nfunction () {\npush \"x\"\ngetVariable\nreturn\n}\nsetMember\n";
  movie
      .Add(swf::DoAction(Program(
          CallsOfOneRecord(program, "push 0, \"mc\"\ngetVariable\npush \"f\"\ncallMethod\n", {"", ""}) + "stop\nend")))
      .Add(swf::ShowFrame());
  const std::string expected = version <= 5 ? "clip's" : "root's";
  EXPECT_EQ(Play(movie.Write()), (Lines{expected, expected, expected}));
  EXPECT_TRUE(host.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, ClipMethodTest, ::testing::Combine(::testing::Values(5, 6), ::testing::Bool()),
                         [](const auto& info) {
                           return "Version" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "" : "WithoutFastPaths");
                         });

// Arguments reach their parameters however the header places them, on the first call of a
// function and on later ones, which go by what the first read of the header kept.
const ProgramCase kParameters[] = {
    {"RegistersTakeTheirArgumentsAndMissingOnesAreUndefined",
     7,
     "function2 f(a:r1, b:r2, c:r3) regs 4 {\npush r1\ntrace\npush r2\ntrace\npush r3\ntrace\n}\n"
     "push 8, 7, 2, \"f\"\ncallFunction\npop\npush 3, 2, 1, 3, \"f\"\ncallFunction\npop\n"
     "push 7, 6, 5, 4, 4, \"f\"\ncallFunction\npop\n",
     {"7", "8", "undefined", "1", "2", "3", "4", "5", "6"}},
    {"ARegisterPastTheFunctionsOwnTakesNothing",
     7,
     "function2 f(a:r1, b:r5) regs 2 {\npush r1\ntrace\npush \"b\"\ngetVariable\ntrace\n}\n"
     "push 8, 7, 2, \"f\"\ncallFunction\npop\npush 8, 7, 2, \"f\"\ncallFunction\npop\n",
     {"7", "undefined", "7", "undefined"}},
    {"AParameterWithoutARegisterIsALocal",
     7,
     "function2 f(a:r1, b) regs 2 {\npush r1\ntrace\npush \"b\"\ngetVariable\ntrace\n}\n"
     "push 8, 7, 2, \"f\"\ncallFunction\npop\npush 9\npush 1, \"f\"\ncallFunction\npop\n",
     {"7", "8", "9", "undefined"}},
    {"NineParametersInRegisters",
     7,
     "function2 f(a:r1, b:r2, c:r3, d:r4, e:r5, g:r6, h:r7, i:r8, j:r9) regs 10 {\npush r9\ntrace\npush r8\n"
     "trace\npush r1\ntrace\n}\npush 9, 8, 7, 6, 5, 4, 3, 2, 1, 9, \"f\"\ncallFunction\npop\n"
     "push 8, 7, 6, 5, 4, 3, 2, 1, 8, \"f\"\ncallFunction\npop\n",
     {"9", "8", "1", "undefined", "8", "1"}},
    {"TwoFunctionsKeepTheirOwnHeaders",
     7,
     "function2 f(a:r2, b:r1) regs 3 {\npush r1\ntrace\n}\nfunction2 g(a:r1, b) regs 2 {\npush \"b\"\n"
     "getVariable\ntrace\n}\npush 2, 1, 2, \"f\"\ncallFunction\npop\npush 4, 3, 2, \"g\"\ncallFunction\npop\n"
     "push 6, 5, 2, \"f\"\ncallFunction\npop\npush 8, 7, 2, \"g\"\ncallFunction\npop\n",
     {"2", "4", "6", "8"}},
    {"PlainFunctionParametersAreLocals",
     7,
     "function f(a, b) {\npush \"b\"\ngetVariable\ntrace\n}\npush 8, 7, 2, \"f\"\ncallFunction\npop\n"
     "push 7, 1, \"f\"\ncallFunction\npop\n",
     {"8", "undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Parameters, CallNamesTest,
                         ::testing::Combine(::testing::ValuesIn(kParameters), ::testing::Bool()), CallCaseName);

// A recursion reuses its contexts and arrays call after call: every value still comes back.
TEST_F(ActionInterpreterTest, RecursiveCallsReturnTheirValues) {
  EXPECT_EQ(Play(OneFrame(7,
                          "function2 fib(n:r1) regs 2 {\npush r1, 2\nless2\nnot\nif rec\npush r1\nreturn\nrec:\n"
                          "push r1\ndecrement\npush 1, \"fib\"\ncallFunction\npush r1, 2\nsubtract\npush 1, \"fib\"\n"
                          "callFunction\nadd2\nreturn\n}\npush 15, 1, \"fib\"\ncallFunction\ntrace")),
            Lines{"610"});
  EXPECT_TRUE(host.errors().empty());
}

// A frame that calls itself stacks a context per call up to the recursion limit.
struct RecursionCase {
  const char* name;
  int limitTag;  // 0: no ScriptLimits tag
  int stopsAt;
};

class RecursionLimitTest : public ActionInterpreterTest, public ::testing::WithParamInterface<RecursionCase> {};

TEST_P(RecursionLimitTest, StopsWithError2) {
  const RecursionCase& c = GetParam();
  std::vector<swf::Tag> first;
  if (c.limitTag) first.push_back(swf::ScriptLimits(uint16_t(c.limitTag), 30));
  Feed(FramesMovie(7, {"push \"in\"\ntrace\npush 1\ncall"}, first));
  Tick(2);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptStackLimit});
  EXPECT_EQ(int(Traces().size()), c.stopsAt);
  EXPECT_TRUE(player->Tick().Halted());
}

const RecursionCase kRecursion[] = {
    {"Default", 0, 256},
    {"LoweredByTag", 100, 100},
    {"RaisedByTagIsIgnored", 1000, 256},
};
INSTANTIATE_TEST_SUITE_P(Limits, RecursionLimitTest, ::testing::ValuesIn(kRecursion),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock that moves on by a step at every reading, so an endless loop sees time pass.
uint32_t gSteppingNow = 0;
uint32_t gSteppingStep = 0;
int gClockReads = 0;
uint32_t SteppingClock(PX_Object*) {
  ++gClockReads;
  gSteppingNow += gSteppingStep;
  return gSteppingNow;
}

TEST_F(ActionInterpreterTest, AnEndlessLoopStopsScriptsAfterTheTimeOutAndFramesGoOn) {
  Feed(FramesMovie(7, {"loop:\njump loop", "push \"frame two\"\ntrace", "push \"frame three\"\ntrace"}));
  gSteppingNow = 10000;
  gSteppingStep = 0;
  block.globals->SetClockForTesting(SteppingClock);
  // The first check comes with the 65535th action; by then the clock has passed the
  // time-out, so the first check stops the loop.
  gSteppingStep = 40000;
  gClockReads = 0;
  ZI_DoPlay(handle, 0);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptTooLong});
  EXPECT_FALSE(player->Tick().Halted()) << "scripting stops, the player goes on";
  EXPECT_TRUE(player->Scripts().ScriptsAborted());
  gSteppingStep = 100;
  const uint32_t before = Marquee_ZI_TotalFramesAdvanced(handle);
  for (int i = 0; i < 3; ++i) ZI_DoPlay(handle, 0);
  EXPECT_GT(Marquee_ZI_TotalFramesAdvanced(handle), before) << "frames still advance";
  EXPECT_TRUE(Traces().empty()) << "their actions no longer run";
  EXPECT_EQ(host.errors().size(), 1u) << "no second report";
  block.globals->SetClockForTesting(FakeHostTime);
}

// A loop over long texts does little per action: its work on the texts brings the time-out
// check nearer, so it stops long before 65535 such actions have run.
TEST_F(ActionInterpreterTest, WorkOnLongTextsBringsTheTimeOutCheckNearer) {
  std::string program = "push \"x\"\nstoreRegister r1\npop\n";
  for (int i = 0; i < 14; ++i) program += "push r1, r1\nadd2\nstoreRegister r1\npop\n";  // 16384 characters
  program +=
      "push \"n\", 0\nsetVariable\nloop:\npush r1, r1\nadd2\npop\n"
      "push \"n\", \"n\"\ngetVariable\nincrement\nsetVariable\njump loop";
  Feed(FramesMovie(7, {program}));
  gSteppingNow = 10000;
  gSteppingStep = 40000;  // every check finds the time-out passed
  block.globals->SetClockForTesting(SteppingClock);
  ZI_DoPlay(handle, 0);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptTooLong});
  char* rounds = player->Names().GetVariable(&player->RootMovie(), "n");
  ASSERT_NE(rounds, nullptr);
  // Each round joins 32768 characters: 128 actions' worth besides its 9 actions.
  EXPECT_GT(std::atoi(rounds), 0);
  EXPECT_LT(std::atoi(rounds), 65535 / 9 / 4) << "the check came far sooner than after 65535 plain actions";
  player->Scripts().ScriptState()->chunkMalloc->Free(rounds);
  block.globals->SetClockForTesting(FakeHostTime);
}

// A loop that appends to a long text in a register, where the appends grow the text in
// place: the work on the text still brings the time-out check nearer, and the check falls
// on the record where the records one by one reach it, so that the run stops after as many
// rounds with the fast paths on as off. The text starts at 16384 characters; the records
// before the loop move where the check falls among each round's records (on the join, the
// store, the jump after it, or the count).
struct AppendTimeOutCase {
  const char* name;
  int padding;        // "push 0 / pop" pairs before the loop
  bool jumpAfter;     // the jump back comes right after the append's store
  const char* count;  // the rounds counted when the run stopped
};

void PrintTo(const AppendTimeOutCase& c, std::ostream* out) { *out << c.name; }

// A table of cases, each played with the interpreter's fast paths on and with them off.
template <class Case>
class FastPathsOnAndOffTest : public ActionInterpreterTest,
                              public ::testing::WithParamInterface<std::tuple<Case, bool>> {
 protected:
  void TearDown() override {
    SetActionFastPaths(true);
    this->block.globals->SetClockForTesting(FakeHostTime);
  }
};

class AppendTimeOutTest : public FastPathsOnAndOffTest<AppendTimeOutCase> {};

TEST_P(AppendTimeOutTest, StopsAfterAsManyRoundsAsTheRecordsOneByOne) {
  const AppendTimeOutCase& c = std::get<0>(GetParam());
  const bool fast = std::get<1>(GetParam());
  SetActionFastPaths(fast);
  if (ActionFastPaths() != fast) GTEST_SKIP() << "this build cannot switch the fast paths off";
  std::string program = "push \"x\"\nstoreRegister r1\npop\n";
  for (int i = 0; i < 14; ++i) program += "push r1, r1\nadd2\nstoreRegister r1\npop\n";
  for (int i = 0; i < c.padding; ++i) program += "push 0\npop\n";
  const std::string append = "push r1, \"x\"\nadd2\nstoreRegister r1\npop\n";
  const std::string count = "push \"n\", \"n\"\ngetVariable\nincrement\nsetVariable\n";
  program += "push \"n\", 0\nsetVariable\nloop:\n" + (c.jumpAfter ? count + append : append + count) + "jump loop";
  Feed(OneFrame(7, program));
  gSteppingNow = 10000;
  gSteppingStep = 40000;  // every check finds the time-out passed
  block.globals->SetClockForTesting(SteppingClock);
  ZI_DoPlay(handle, 0);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptTooLong});
  char* rounds = player->Names().GetVariable(&player->RootMovie(), "n");
  ASSERT_NE(rounds, nullptr);
  EXPECT_EQ(std::string(rounds), c.count);
  // Each round joins 16384 characters or more: 64 actions' worth besides its 9 actions.
  EXPECT_LT(std::atoi(rounds), 65535 / 9 / 4) << "the check came far sooner than after 65535 plain actions";
  player->Scripts().ScriptState()->chunkMalloc->Free(rounds);
}

const AppendTimeOutCase kAppendTimeOuts[] = {
    {"CheckOnTheJoin", 0, false, "874"},
    {"CheckOnTheStore", 26, false, "873"},
    {"CheckOnTheJumpAfterTheStore", 61, true, "873"},
    {"CheckOnTheCount", 22, false, "874"},
};
INSTANTIATE_TEST_SUITE_P(AppendTimeOuts, AppendTimeOutTest,
                         ::testing::Combine(::testing::ValuesIn(kAppendTimeOuts), ::testing::Bool()));

}  // namespace

namespace {

// A hot loop run by three frames, the last with many more rounds than the first two: calls
// of the small-block allocator and the arena's figure must not grow with the rounds.
struct HotLoopCase {
  const char* name;
  std::string body;  // one round; r0 counts the rounds, the loop ends at ROUNDS
  std::string last;  // what the frame traces after the loop
};

class HotLoopTest : public ActionInterpreterTest, public ::testing::WithParamInterface<HotLoopCase> {};

std::string HotLoopFrame(const HotLoopCase& c, int rounds) {
  return "constants \"left\", \"right\"\n"
         "push 0.5, 1000000000.25, \"\"\nstoreRegister r2\npop\nstoreRegister r1\npop\nstoreRegister r0\npop\n"
         "round:\npush r0, " +
         std::to_string(rounds) + ".5\nless2\nnot\nif done\n" + c.body +
         "push r0, 1.0\nadd2\nstoreRegister r0\npop\njump round\ndone:\n" + c.last;
}

TEST_P(HotLoopTest, RoundsAllocateNothing) {
  const HotLoopCase& c = GetParam();
  Feed(FramesMovie(7, {HotLoopFrame(c, 3), HotLoopFrame(c, 3), HotLoopFrame(c, 2003)}));
  ChunkMalloc* small = block.globals->SmallBlocks();
  uint64_t calls[3] = {};
  size_t arena[3] = {};
  for (int frame = 0; frame < 3; ++frame) {
    Tick();
    calls[frame] = small->CallCount();
    arena[frame] = block.ArenaInUse();
  }
  ASSERT_EQ(Traces().size(), 3u);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(calls[2] - calls[1], calls[1] - calls[0]) << "2000 more rounds made allocator calls";
  // Each frame's own bookkeeping moves the arena by a few hundred bytes that vary with pool
  // rounding; a round that kept anything would add at least 2000 x 16 bytes.
  EXPECT_LT(arena[2] - arena[1], arena[1] - arena[0] + 256);
}

const HotLoopCase kHotLoops[] = {
    // Boxed doubles throughout: loads, arithmetic of every kind, compare and branch, stores.
    {"DoubleArithmetic",
     "push r1, r0\nadd2\npush 3.5\nmultiply\npush 0.75\nsubtract\npush 3.5\ndivide\n"
     "push r0, 0.25\nless2\nif never\nstoreRegister r1\npop\n"
     "push r1, r0\nequals2\nif never\npush r1, -7.5\ngreater\nnot\nif never\n",
     "push r1\ntrace\nend\nnever:\npush \"never\"\ntrace"},
    // Pooled strings pushed, compared and stored in a register.
    {"PooledStrings",
     "push c:0, c:1\nstringEquals\nif never\npush c:1\nstoreRegister r2\npop\npush r2, c:0\nstringLess\nif never\n",
     "push r2\ntrace\nend\nnever:\npush \"never\"\ntrace"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, HotLoopTest, ::testing::ValuesIn(kHotLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls from script to script run in the interpreter's own run, without the player's walk of
// the context stack between caller and callee; each case plays with the fast paths and, where
// the build can switch them off, through the walk, and both must give the same traces,
// errors and count. The counter (a root variable) shows where a stop came.
struct CallFrameCase {
  const char* name;
  std::string program;
  Lines traces;
  std::vector<int> errors;
  const char* count;  // the root's n when the run ended; null: not looked at
  bool steppingClock;
};

void PrintTo(const CallFrameCase& c, std::ostream* out) { *out << c.name; }

class CallFrameTest : public FastPathsOnAndOffTest<CallFrameCase> {};

std::string CallFrameCaseName(const ::testing::TestParamInfo<CallFrameTest::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Fast" : "_General");
}

TEST_P(CallFrameTest, RunsAsThroughTheContextStack) {
  const CallFrameCase& c = std::get<0>(GetParam());
  const bool fast = std::get<1>(GetParam());
  SetActionFastPaths(fast);
  if (ActionFastPaths() != fast) GTEST_SKIP() << "this build cannot switch the fast paths off";
  Feed(OneFrame(7, c.program));
  if (c.steppingClock) {
    gSteppingNow = 10000;
    gSteppingStep = 40000;  // every check finds the time-out passed
    block.globals->SetClockForTesting(SteppingClock);
  }
  Tick(1);
  EXPECT_EQ(Traces(), c.traces);
  EXPECT_EQ(host.errors(), c.errors);
  if (c.count) {
    char* count = player->Names().GetVariable(&player->RootMovie(), "n");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(std::string(count), c.count);
    player->Scripts().ScriptState()->chunkMalloc->Free(count);
  }
  if (c.errors.empty()) {
    EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0) << "a run leaves the stack as it found it";
  }
}

// t(n) throws "deep" at depth n, and traces after a call that should never come back.
const std::string kThrowAtDepth =
    "function t(n) {\npush \"n\"\ngetVariable\npush 0\nequals2\nnot\nif deeper\npush \"deep\"\nthrow\ndeeper:\n"
    "push \"n\"\ngetVariable\ndecrement\npush 1, \"t\"\ncallFunction\npop\npush \"not here\"\ntrace\n}\n";
const std::string kCountN = "push \"n\", \"n\"\ngetVariable\nincrement\nsetVariable\n";

const CallFrameCase kCallFrames[] = {
    {"ReturnValuesThroughDeepRecursion",
     "function2 fib(n:r1) regs 2 {\npush r1, 2\nless2\nnot\nif rec\npush r1\nreturn\nrec:\npush r1\ndecrement\n"
     "push 1, \"fib\"\ncallFunction\npush r1, 2\nsubtract\npush 1, \"fib\"\ncallFunction\nadd2\nreturn\n}\n"
     "push 12, 1, \"fib\"\ncallFunction\ntrace",
     {"144"},
     {},
     nullptr,
     false},
    {"MissingReturnsGiveUndefined",
     "function f() {\npush 1\npop\n}\nfunction g() {\npush 7\nreturn\n}\nfunction h() {\npush 0, \"f\"\n"
     "callFunction\nreturn\n}\npush 0, \"f\"\ncallFunction\ntrace\npush 0, \"g\"\ncallFunction\npush 1\nadd2\n"
     "trace\npush 0, \"h\"\ncallFunction\ntrace\npush 0, \"f\"\ncallFunction\npop\npush \"end\"\ntrace",
     {"undefined", "8", "undefined", "end"},
     {},
     nullptr,
     false},
    {"ConstructorInsideACall",
     "function C() {\npush \"this\"\ngetVariable\npush \"v\", 5\nsetMember\n}\nfunction mk() {\npush 0, \"C\"\n"
     "newObject\nreturn\n}\npush 0, \"mk\"\ncallFunction\npush \"v\"\ngetMember\ntrace",
     {"5"},
     {},
     nullptr,
     false},
    {"ThrowAcrossFramesCaughtOutside",
     kThrowAtDepth +
         "try {\npush 5, 1, \"t\"\ncallFunction\npop\n} catch (r1) {\npush r1\ntrace\n}\npush \"after\"\ntrace",
     {"deep", "after"},
     {},
     nullptr,
     false},
    {"ThrowCaughtInAFrameBetween",
     kThrowAtDepth + "function mid() {\ntry {\npush 3, 1, \"t\"\ncallFunction\npop\n} catch (e) {\n"
                     "push \"caught \", \"e\"\ngetVariable\nadd2\nreturn\n}\n}\npush 0, \"mid\"\ncallFunction\ntrace",
     {"caught deep"},
     {},
     nullptr,
     false},
    {"ArgumentsAndThisOfAMethod",
     "function f(a, b) {\npush \"arguments\"\ngetVariable\npush \"length\"\ngetMember\ntrace\npush \"this\"\n"
     "getVariable\npush \"tag\"\ngetMember\ntrace\npush \"a\"\ngetVariable\nreturn\n}\n"
     "push \"o\", \"tag\", \"T\", 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"f\", \"f\"\n"
     "getVariable\nsetMember\npush 3, 2, 1, 3, \"o\"\ngetVariable\npush \"f\"\ncallMethod\ntrace",
     {"3", "T", "1"},
     {},
     nullptr,
     false},
    {"SuperConstructorCall",
     "function A() {\npush \"this\"\ngetVariable\npush \"a\", \"A\"\nsetMember\n}\nfunction B() {\n"
     "push 0, \"super\"\ngetVariable\npush undefined\ncallMethod\npop\npush \"this\"\ngetVariable\n"
     "push \"b\", \"B\"\nsetMember\n}\npush \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\n"
     "push \"o\", 0, \"B\"\nnewObject\nsetVariable\npush \"o\"\ngetVariable\npush \"a\"\ngetMember\n"
     "push \"o\"\ngetVariable\npush \"b\"\ngetMember\nadd2\ntrace",
     {"AB"},
     {},
     nullptr,
     false},
    {"NativesCalledFromWithin",
     "function f(x) {\npush 3, \"x\"\ngetVariable\npush 2, \"Math\"\ngetVariable\npush \"max\"\ncallMethod\n"
     "return\n}\nfunction cmp(x, y) {\npush \"x\"\ngetVariable\npush \"y\"\ngetVariable\nsubtract\nreturn\n}\n"
     "function s() {\npush \"a\", 1, 3, 2, 3\ninitArray\nsetVariable\npush \"cmp\"\ngetVariable\n"
     "push 1, \"a\"\ngetVariable\npush \"sort\"\ncallMethod\nreturn\n}\npush 7, 1, \"f\"\ncallFunction\n"
     "trace\npush 0, \"s\"\ncallFunction\ntrace",
     {"7", "1,2,3"},
     {},
     nullptr,
     false},
    {"RecursionLimitInsideCalls",
     "push \"n\", 0\nsetVariable\nfunction r() {\n" + kCountN +
         "push 0, \"r\"\ncallFunction\npop\n}\npush 0, \"r\"\ncallFunction\npop\npush \"after\"\ntrace",
     {},
     {ZI_ErrorScriptStackLimit},
     "255",
     false},
    {"TimeOutInDeepRecursion",
     "push \"n\", 0\nsetVariable\nfunction d(k) {\npush \"k\"\ngetVariable\npush 20\nless2\nnot\nif spin\n"
     "push \"k\"\ngetVariable\nincrement\npush 1, \"d\"\ncallFunction\nreturn\nspin:\n" +
         kCountN + "jump spin\n}\npush 0, 1, \"d\"\ncallFunction\npop\npush \"after\"\ntrace",
     {},
     {ZI_ErrorScriptTooLong},
     "12809",
     true},
    // A call's context is used again for the next call: nothing of one call may show in the next.
    {"RegistersStartUndefinedEachCall",
     "function2 f(a:r1) regs 3 {\npush r2\ntrace\npush r1\ntrace\npush r1\nstoreRegister r2\npop\n}\n"
     "push 5, 1, \"f\"\ncallFunction\npop\npush 0, \"f\"\ncallFunction\npop",
     {"undefined", "5", "undefined", "undefined"},
     {},
     nullptr,
     false},
    // Registers left holding values of every kind (a text, an object, a boxed number, an
    // integer): each is let go of and reads undefined in the next call.
    {"RegistersOfEveryKindStartUndefined",
     "function2 f(a:r1) regs 5 {\npush r2\ntrace\npush r3\ntrace\npush r4\ntrace\npush r1\nstoreRegister r2\n"
     "pop\npush \"s\", r1\nadd2\nstoreRegister r3\npop\npush 2.5\nstoreRegister r4\npop\n}\n"
     "push \"x\", 1, \"f\"\ncallFunction\npop\npush 1000000, 1, \"f\"\ncallFunction\npop\n"
     "push 0, \"Object\"\nnewObject\npush 1, \"f\"\ncallFunction\npop\npush 0, \"f\"\ncallFunction\npop",
     Lines(12, "undefined"),
     {},
     nullptr,
     false},
    {"MoreRegistersThanTheCallBefore",
     "function2 s() regs 2 {\npush 1.5\nstoreRegister r1\npop\n}\nfunction2 b() regs 6 {\npush r1\ntrace\n"
     "push r5\ntrace\npush 2.5\nstoreRegister r5\npop\n}\npush 0, \"s\"\ncallFunction\npop\n"
     "push 0, \"b\"\ncallFunction\npop\npush 0, \"s\"\ncallFunction\npop\npush 0, \"b\"\ncallFunction\npop",
     {"undefined", "undefined", "undefined", "undefined"},
     {},
     nullptr,
     false},
    {"ScopeChainOfItsOwnCallOnly",
     "function outer() {\npush \"v\", \"leak\"\ndefineLocal\nfunction g() {\npush \"v\"\ngetVariable\ntrace\n}\n"
     "push 0, \"g\"\ncallFunction\npop\n}\nfunction h() {\npush \"v\"\ngetVariable\ntrace\n}\n"
     "push 0, \"outer\"\ncallFunction\npop\npush 0, \"h\"\ncallFunction\npop",
     {"leak", "undefined"},
     {},
     nullptr,
     false},
    {"ThisAndArgumentsOfEachCall",
     "function f() {\npush \"this\"\ngetVariable\npush \"tag\"\ngetMember\ntrace\npush \"arguments\"\n"
     "getVariable\npush \"length\"\ngetMember\ntrace\n}\npush \"o\", \"tag\", \"T\", 1\ninitObject\n"
     "setVariable\npush \"o\"\ngetVariable\npush \"f\", \"f\"\ngetVariable\nsetMember\n"
     "push 9, 8, 2, \"o\"\ngetVariable\npush \"f\"\ncallMethod\npop\npush 0, \"f\"\ncallFunction\npop",
     {"T", "2", "undefined", "0"},
     {},
     nullptr,
     false},
    {"ClosureKeepsTheActivationOfItsCall",
     "function mk(x) {\nfunction () {\npush \"x\"\ngetVariable\nreturn\n}\nreturn\n}\n"
     "push \"a\", 1, 1, \"mk\"\ncallFunction\nsetVariable\npush \"b\", 2, 1, \"mk\"\ncallFunction\n"
     "setVariable\npush 0, \"a\"\ncallFunction\ntrace\npush 0, \"b\"\ncallFunction\ntrace\n"
     "push 0, \"a\"\ncallFunction\ntrace",
     {"1", "2", "1"},
     {},
     nullptr,
     false},
    {"ThrowLeavingAFrameThroughItsFinally",
     "function t() {\ntry {\npush \"x\"\nthrow\n} finally {\npush \"fin\"\ntrace\n}\n}\n"
     "function g() {\npush \"y\"\nthrow\n}\nfunction k() {\npush \"k\"\nreturn\n}\n"
     "try {\npush 0, \"t\"\ncallFunction\npop\n} catch (r1) {\npush r1\ntrace\n}\n"
     "push 0, \"k\"\ncallFunction\ntrace\n"
     "try {\npush 0, \"g\"\ncallFunction\npop\n} catch (r1) {\npush r1\ntrace\n}\npush \"end\"\ntrace",
     {"fin", "x", "k", "y", "end"},
     {},
     nullptr,
     false},
    // A warm context that kept the last call of f serves the frame's call fresh: no callee,
    // its own activation with the timeline as this.
    {"FrameCalledAfterAFunctionCall",
     "push \"called\"\ngetVariable\nif again\npush \"called\", 1\nsetVariable\n"
     "function2 f() {\npush \"f\"\nreturn\n}\npush 0, \"f\"\ncallFunction\ntrace\npush 0, \"f\"\ncallFunction\n"
     "trace\npush 1\ncall\npush \"back\"\ntrace\njump out\nagain:\npush \"this\"\ngetVariable\ntypeOf\ntrace\n"
     "function2 g() {\npush \"g\"\nreturn\n}\nout:\npush 0, \"g\"\ncallFunction\ntrace",
     {"f", "f", "movieclip", "g", "back", "g"},
     {},
     nullptr,
     false},
    // The frame's this is stored over before each call of a loop (a number, another clip, a
    // clip removed since, a text): back in the frame it is the timeline again, every round.
    {"ThisOfTheFrameAfterEachCall",
     "push 1, \"c\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\nstoreRegister r1\npop\n"
     "function2 f() regs 1 {\npush 1\nreturn\n}\n" +
         Loop(InRound(0, "push \"this\", 5\nsetVariable\n", "numberThis") +
                  InRound(1, "push \"this\", r1\nsetVariable\n", "clipThis") +
                  InRound(2, "push \"this\", r1\nsetVariable\npush 0, r1, \"removeMovieClip\"\ncallMethod\npop\n",
                          "removedThis") +
                  InRound(4, "push \"this\", \"x\"\nsetVariable\n", "textThis") +
                  "push 0, \"f\"\ncallFunction\npop\npush \"this\"\ngetVariable\npush \"_target\"\ngetMember\ntrace\n",
              6),
     {"/", "/", "/", "/", "/", "/"},
     {},
     nullptr,
     false},
    // A method that keeps everything in registers, called by a frame in a loop: back in the
    // frame after each call, its this is the timeline again and its registers hold what they
    // held, whatever changed since the call before (its this stored over with a number or a
    // clip, a variable made and deleted, a clip removed and its object gone).
    {"FrameAfterEachMethodCall",
     "push 1, \"c\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\nstoreRegister r1\npop\n"
     "push 0\ninitObject\nstoreRegister r2\npush \"m\"\nfunction2 (x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\n"
     "setMember\npush 0\nstoreRegister r3\npop\n" +
         Loop(InRound(1, "push \"this\", 5\nsetVariable\n", "numberThis") +
                  InRound(2, "push \"this\", r1\nsetVariable\n", "clipThis") +
                  InRound(3, "push \"gone\", 1\nsetVariable\npush \"gone\"\ndelete2\npop\n", "variableGone") +
                  InRound(4, "push 0, r1, \"removeMovieClip\"\ncallMethod\npop\n", "clipGone") +
                  "push r3, 1, r2, \"m\"\ncallMethod\nstoreRegister r3\npop\npush \"this\"\ngetVariable\n"
                  "push \"_target\"\ngetMember\npush \" \", r3\nadd2\nadd2\ntrace\n",
              6),
     {"/ 1", "/ 2", "/ 3", "/ 4", "/ 5", "/ 6"},
     {},
     nullptr,
     false},
    // Functions that keep everything in registers and name nothing (no this, arguments or
    // super): their calls of one record go through a context that kept the last call.
    {"RegisterFunctionReplacedAndDeletedBetweenRecursions",
     "function2 f(k:r1) regs 2 {\npush r1, 1\nless2\nnot\nif deeper\npush 1\nreturn\ndeeper:\npush r1\ndecrement\n"
     "push 1, \"f\"\ncallFunction\npush r1\ndecrement\npush 1, \"f\"\ncallFunction\nadd2\nreturn\n}\n" +
         CallsOfOneRecord(
             "", "push 3, 1, \"f\"\ncallFunction\n",
             {"", "push \"f\"\nfunction2 (k:r1) regs 2 {\npush r1, 100\nmultiply\nreturn\n}\nsetVariable\n", "",
              "push \"f\"\ndelete2\npop\n"}),
     {"8", "8", "300", "300", "undefined"},
     {},
     nullptr,
     false},
    {"NativeCallingBackIntoRegisterFunctions",
     "function2 cmp(a:r1, b:r2) regs 3 {\npush r2, r1\nsubtract\nreturn\n}\nfunction2 s(x:r1) regs 2 {\n"
     "push \"cmp\"\ngetVariable\npush 1, r1, \"sort\"\ncallMethod\nreturn\n}\n"
     "push 4, 9, 1, 3\ninitArray\npush 1, \"s\"\ncallFunction\ntrace\npush 2, 7, 2\ninitArray\npush 1, \"s\"\n"
     "callFunction\ntrace",
     {"9,4,1", "7,2"},
     {},
     nullptr,
     false},
    {"ThrowsThroughRegisterFunctions",
     "function2 t(n:r1) regs 2 {\npush r1, 0\nequals2\nnot\nif deeper\npush \"deep\"\nthrow\ndeeper:\npush r1\n"
     "decrement\npush 1, \"t\"\ncallFunction\npop\npush \"not here\"\ntrace\n}\n"
     "function2 c(n:r1) regs 3 {\ntry {\npush r1, 1, \"t\"\ncallFunction\npop\n} catch (r2) {\npush r2, r1\nadd2\n"
     "return\n}\n}\n"
     "push 2, 1, \"c\"\ncallFunction\ntrace\ntry {\npush 4, 1, \"t\"\ncallFunction\npop\n} catch (r1) {\n"
     "push r1\ntrace\n}\npush 3, 1, \"c\"\ncallFunction\ntrace",
     {"deep2", "deep", "deep3"},
     {},
     nullptr,
     false},
    {"RecursionLimitInsideRegisterFunctions",
     "function2 r(k:r1) regs 2 {\npush r1, 1\nless2\nnot\nif deeper\npush 0\nreturn\ndeeper:\npush r1\ndecrement\n"
     "push 1, \"r\"\ncallFunction\nincrement\nreturn\n}\npush 5, 1, \"r\"\ncallFunction\ntrace\n"
     "push 5, 1, \"r\"\ncallFunction\ntrace\npush 1000, 1, \"r\"\ncallFunction\ntrace",
     {"5", "5"},
     {ZI_ErrorScriptStackLimit},
     nullptr,
     false},
    {"TimeOutInsideRegisterFunctionCalls",
     "push \"n\", 0\nsetVariable\nfunction2 id(x:r1) regs 2 {\npush r1\nreturn\n}\nspin:\n" + kCountN +
         "push \"n\"\ngetVariable\npush 1, \"id\"\ncallFunction\npop\njump spin",
     {},
     {ZI_ErrorScriptTooLong},
     "5353",
     true},
    // Two closures of one body, each over its own activation, call g by the same record: each
    // finds the g of its own scope, whichever of them called last.
    {"ClosuresOfOneBodyCallTheirOwnScopes",
     "function mk(k) {\npush \"g\"\nfunction2 (y:r1) regs 2 {\npush r1, \"k\"\ngetVariable\nadd2\nreturn\n}\n"
     "defineLocal\nfunction2 (x:r1) regs 2 {\npush r1, 1, \"g\"\ncallFunction\nreturn\n}\nreturn\n}\n"
     "push \"a\", 10, 1, \"mk\"\ncallFunction\nsetVariable\npush \"b\", 20, 1, \"mk\"\ncallFunction\nsetVariable\n" +
         Loop("push 1, 1, \"a\"\ncallFunction\ntrace\npush 2, 1, \"a\"\ncallFunction\ntrace\n"
              "push 1, 1, \"b\"\ncallFunction\ntrace\npush 2, 1, \"b\"\ncallFunction\ntrace\n",
              2),
     {"11", "12", "21", "22", "11", "12", "21", "22"},
     {},
     nullptr,
     false},
    // A call that leaves a target set: the next call of the same function starts on its
    // caller's timeline again, and the frame keeps its own target across the calls.
    {"TargetOfACallEndsWithIt",
     "push 1, \"c\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "function2 f() regs 1 {\npush \"\", 11\ngetProperty\ntrace\nsetTarget \"c\"\npush \"\", 11\ngetProperty\n"
     "trace\n}\n" +
         Loop("push 0, \"f\"\ncallFunction\npop\n", 3) + "push \"\", 11\ngetProperty\ntrace\n",
     {"/", "/c", "/", "/c", "/", "/c", "/"},
     {},
     nullptr,
     false},
};
INSTANTIATE_TEST_SUITE_P(Calls, CallFrameTest, ::testing::Combine(::testing::ValuesIn(kCallFrames), ::testing::Bool()),
                         CallFrameCaseName);

// A function body whose pushes of registers and integers feed a compare with its If, an
// Add2, a Subtract, an Increment or a Decrement right after them, and an Add2 and a store of
// values already on the stack (into a register outside the file too): each call with other
// arguments (integers that stay inline or leave the inline range, other numbers, NaN, texts
// that look like numbers, booleans, undefined) and a register outside the function's file.
const std::string kRegisterGroups =
    "function2 g(a:r1, b:r2) regs 3 {\npush r1, r2\nless2\nnot\nif atLeast\npush \"less\"\ntrace\natLeast:\n"
    "push r1, 5\ngreater\nif above\npush \"notAbove\"\ntrace\nabove:\npush 3, r1\nless2\nif over\n"
    "push \"notOver\"\ntrace\nover:\npush r1, 1\nadd2\ntrace\npush r2, r1\nsubtract\ntrace\npush r1\ndecrement\n"
    "trace\npush r2\nincrement\ntrace\npush r7\nincrement\ntrace\npush r1\npush r2\nadd2\nstoreRegister r2\npop\n"
    "push r2\ntrace\npush r1\nstoreRegister r9\npop\npush r9\ntrace\n}\n";
// One call of g with its arguments, and what it traces. The first call runs the body's bytes
// (the body is decoded at its second call), the same call again its decoded form.
struct RegisterGroupCall {
  const char* a;
  const char* b;
  Lines traces;
};
const RegisterGroupCall kRegisterGroupArguments[] = {
    {"1", "2", {"less", "notAbove", "notOver", "2", "1", "0", "3", "NaN", "3", "undefined"}},
    {"1", "2", {"less", "notAbove", "notOver", "2", "1", "0", "3", "NaN", "3", "undefined"}},
    {"2", "1", {"notAbove", "notOver", "3", "-1", "1", "2", "NaN", "3", "undefined"}},
    {"5", "5", {"notAbove", "6", "0", "4", "6", "NaN", "10", "undefined"}},
    {"6", "0", {"7", "-6", "5", "1", "NaN", "6", "undefined"}},
    {"268435455", "268435455", {"268435456", "0", "268435454", "268435456", "NaN", "536870910", "undefined"}},
    {"0", "0", {"notAbove", "notOver", "1", "0", "-1", "1", "NaN", "0", "undefined"}},
    {"-1", "3", {"less", "notAbove", "notOver", "0", "4", "-2", "4", "NaN", "2", "undefined"}},
    {"0.5", "2", {"less", "notAbove", "notOver", "1.5", "1.5", "-0.5", "3", "NaN", "2.5", "undefined"}},
    {"\"7\"", "\"2\"", {"71", "-5", "6", "3", "NaN", "72", "undefined"}},
    {"undefined", "1", {"notAbove", "notOver", "NaN", "NaN", "NaN", "2", "NaN", "NaN", "undefined"}},
    {"true", "false", {"notAbove", "notOver", "2", "-1", "0", "1", "NaN", "1", "undefined"}},
    {"0, 0\ndivide", "1", {"notAbove", "notOver", "NaN", "NaN", "NaN", "2", "NaN", "NaN", "undefined"}},
    {"1", "0, 0\ndivide", {"notAbove", "notOver", "2", "NaN", "0", "NaN", "NaN", "NaN", "undefined"}},
};
CallFrameCase RegisterGroupValues() {
  CallFrameCase c{"Values", kRegisterGroups, {}, {}, nullptr, false};
  for (const RegisterGroupCall& call : kRegisterGroupArguments) {
    c.program += "push " + std::string(call.b) + "\npush " + call.a + "\npush 2, \"g\"\ncallFunction\npop\n";
    c.traces.insert(c.traces.end(), call.traces.begin(), call.traces.end());
  }
  return c;
}
// Pairs of records that do nothing (a push and a pop), to move a time-out check along a body.
std::string PaddingRecords(int pairs) {
  std::string records;
  for (int i = 0; i < pairs; ++i) records += "push 0\npop\n";
  return records;
}
// A case whose program (made with so many padding pairs) runs until the time-out, where the
// root's n has the count given.
CallFrameCase TimeOutCase(std::string (*program)(int padding), int padding, const char* count) {
  static const char* const kNames[] = {"TimeOutAfter0PaddingRecords",  "TimeOutAfter2PaddingRecords",
                                       "TimeOutAfter4PaddingRecords",  "TimeOutAfter6PaddingRecords",
                                       "TimeOutAfter8PaddingRecords",  "TimeOutAfter10PaddingRecords",
                                       "TimeOutAfter12PaddingRecords", "TimeOutAfter14PaddingRecords"};
  return {kNames[padding], program(padding), {}, {ZI_ErrorScriptTooLong}, count, true};
}
// h(k) runs register groups and steps of single records; the frame calls it until the
// time-out, with padding records before them moving the check over each record of a round.
std::string TimeOutInRegisterGroups(int padding) {
  const std::string body = PaddingRecords(padding);
  return "push \"n\", 0\nsetVariable\nfunction2 h(k:r1) regs 2 {\n" + body +
         "push r1, 1000000\nless2\nnot\nif big\npush r1\ndecrement\npush 1\nadd2\nstoreRegister r1\npop\npush r1\n"
         "return\nbig:\npush 0\nreturn\n}\nspin:\n" +
         kCountN + "push \"n\"\ngetVariable\npush 1, \"h\"\ncallFunction\npop\njump spin";
}
const CallFrameCase kRegisterGroupCalls[] = {
    RegisterGroupValues(),
    TimeOutCase(TimeOutInRegisterGroups, 0, "3381"),
    TimeOutCase(TimeOutInRegisterGroups, 1, "3059"),
    TimeOutCase(TimeOutInRegisterGroups, 2, "2793"),
    TimeOutCase(TimeOutInRegisterGroups, 3, "2570"),
    TimeOutCase(TimeOutInRegisterGroups, 4, "2379"),
    TimeOutCase(TimeOutInRegisterGroups, 5, "2215"),
    TimeOutCase(TimeOutInRegisterGroups, 6, "2072"),
    TimeOutCase(TimeOutInRegisterGroups, 7, "1947"),
};
INSTANTIATE_TEST_SUITE_P(RegisterGroups, CallFrameTest,
                         ::testing::Combine(::testing::ValuesIn(kRegisterGroupCalls), ::testing::Bool()),
                         CallFrameCaseName);

// A function of registers only calling itself runs its calls in the context that runs it
// (a light frame each); each case must trace, stop and count as the contexts a call pushes.
// s(n) counts down to 0 and adds 1 on the way back.
const std::string kLightSum =
    "function2 s(n:r1) regs 2 {\npush r1, 0\nequals2\nif z\npush r1\ndecrement\npush 1, \"s\"\ncallFunction\n"
    "push 1\nadd2\nreturn\nz:\npush 0\nreturn\n}\n";
// fib(n) with padding records at the top of its body, called by the frame until the time-out:
// the check falls on each record of the calls and returns in turn.
std::string TimeOutInLightRecursion(int padding) {
  const std::string body = PaddingRecords(padding);
  return "push \"n\", 0\nsetVariable\nfunction2 fib(n:r1) regs 2 {\n" + body +
         "push r1, 2\nless2\nnot\nif rec\npush r1\nreturn\nrec:\npush r1\ndecrement\npush 1, \"fib\"\n"
         "callFunction\npush r1, 2\nsubtract\npush 1, \"fib\"\ncallFunction\nadd2\nreturn\n}\nspin:\n" +
         kCountN + "push 10, 1, \"fib\"\ncallFunction\npop\njump spin";
}
const CallFrameCase kLightFrameCalls[] = {
    {"DeeperThanTheFramesKept", kLightSum + "push 150, 1, \"s\"\ncallFunction\ntrace", {"150"}, {}, nullptr, false},
    {"RegistersAreEachCallsOwn",
     "function2 f(n:r1) regs 3 {\npush r2\ntrace\npush r1\nstoreRegister r2\npop\npush r1, 0\nequals2\n"
     "if done\npush r1\ndecrement\npush 1, \"f\"\ncallFunction\ntrace\npush r2\ntrace\ndone:\n}\n"
     "push 2, 1, \"f\"\ncallFunction\ntrace",
     {"undefined", "undefined", "undefined", "undefined", "1", "undefined", "2", "undefined"},
     {},
     nullptr,
     false},
    // A plain store replaces the function while its calls run: the calls after it find the new one.
    {"ReplacedWhileItRuns",
     "function2 f(n:r1) regs 2 {\npush r1, 0\nequals2\nif done\npush r1, 3\nequals2\nnot\nif go\n"
     "push 0, \"swap\"\ncallFunction\npop\ngo:\npush r1\ndecrement\npush 1, \"f\"\ncallFunction\npush r1\n"
     "add2\nreturn\ndone:\npush 0\nreturn\n}\nfunction swap() {\npush \"f\", \"g\"\ngetVariable\nsetVariable\n}\n"
     "function2 g(n:r1) regs 2 {\npush 1000\nreturn\n}\npush 5, 1, \"f\"\ncallFunction\ntrace\n"
     "push 5, 1, \"f\"\ncallFunction\ntrace",
     {"1012", "1000"},
     {},
     nullptr,
     false},
    {"ThrowFromTheDeepestCall",
     "function2 t(n:r1) regs 2 {\npush r1, 0\nequals2\nnot\nif deeper\npush \"deep\"\nthrow\ndeeper:\npush r1\n"
     "decrement\npush 1, \"t\"\ncallFunction\npop\npush \"not here\"\ntrace\n}\n"
     "try {\npush 5, 1, \"t\"\ncallFunction\npop\n} catch (r1) {\npush r1\ntrace\n}\npush \"after\"\ntrace",
     {"deep", "after"},
     {},
     nullptr,
     false},
    {"RecursionLimit",
     "function2 r() regs 1 {\npush 0, \"r\"\ncallFunction\npop\n}\npush 0, \"r\"\ncallFunction\npop\n"
     "push \"after\"\ntrace",
     {},
     {ZI_ErrorScriptStackLimit},
     nullptr,
     false},
    TimeOutCase(TimeOutInLightRecursion, 0, "46"),
    TimeOutCase(TimeOutInLightRecursion, 1, "37"),
    TimeOutCase(TimeOutInLightRecursion, 2, "31"),
    TimeOutCase(TimeOutInLightRecursion, 3, "26"),
};
INSTANTIATE_TEST_SUITE_P(LightFrames, CallFrameTest,
                         ::testing::Combine(::testing::ValuesIn(kLightFrameCalls), ::testing::Bool()),
                         CallFrameCaseName);

// Methods whose bodies work on their registers, the stack and members only (leaves) run in the
// context of their caller, timeline code or a function (a light frame each); each case must
// trace, stop and count as the contexts a call pushes.
// o in r1, and a leaf m on o that gives its argument plus one.
const std::string kLeafOnObject =
    kObjectOInR1 + "push r1, \"m\"\nfunction2 (x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\nsetMember\n";
// A leaf whose body has padding records at its top, called in a loop until the time-out: the
// check falls on each record of the calls and returns in turn.
std::string TimeOutInLeafCalls(int padding) {
  const std::string body = PaddingRecords(padding);
  return "push \"n\", 0\nsetVariable\n" + kObjectOInR1 + "push r1, \"m\"\nfunction2 (x:r1) regs 2 {\n" + body +
         "push r1\nreturn\n}\nsetMember\nspin:\n" + kCountN +
         "push \"n\"\ngetVariable\npush 1, r1, \"m\"\ncallMethod\npop\njump spin";
}
const CallFrameCase kLeafFrameCalls[] = {
    // m found on o's prototype, then shadowed by o's own m, replaced by one that is no leaf,
    // deleted and made again; the rounds between the changes call through the frames.
    {"LeafShadowedReplacedAndGoneBetweenCalls",
     kObjectOInR1 +
         "push \"q\", 0\ninitObject\nsetVariable\npush \"q\"\ngetVariable\npush \"m\"\n"
         "function2 (x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\nsetMember\npush r1, \"__proto__\", \"q\"\n"
         "getVariable\nsetMember\npush \"k\", 100\nsetVariable\npush 0\nstoreRegister r2\npop\n" +
         Loop(InRound(5, "push r1, \"m\"\nfunction2 (x:r1) regs 2 {\npush r1, 10\nmultiply\nreturn\n}\nsetMember\n",
                      "shadowed") +
                  InRound(8,
                          "push r1, \"m\"\nfunction2 (x:r1) regs 2 {\npush r1, \"k\"\ngetVariable\nadd2\nreturn\n}\n"
                          "setMember\n",
                          "noLeaf") +
                  InRound(11, "push r1, \"m\"\ndelete\npop\npush \"q\"\ngetVariable\npush \"m\"\ndelete\npop\n",
                          "gone") +
                  InRound(14, "push r1, \"m\"\nfunction2 (x:r1) regs 2 {\npush r1, 2\nsubtract\nreturn\n}\nsetMember\n",
                          "again") +
                  "push r2, 1, r1, \"m\"\ncallMethod\nstoreRegister r2\ntrace\npush 0\nstoreRegister r2\npop\n",
              16),
     {"1", "1", "1", "1", "1", "0", "0", "0", "100", "100", "100", "undefined", "undefined", "undefined", "-2", "-2"},
     {},
     nullptr,
     false},
    // A getter the leaf reads (in every fourth round) finds a function as its caller (the
    // leaf), as it would from the leaf's own context.
    {"GetterInALeafFindsItAsCaller",
     kObjectOInR1 +
         "push r1, \"get\"\n"
         "function2 (p:r1, f:r2) regs 3 {\npush r2\nnot\nif skip\npush r1, \"v\"\ngetMember\nreturn\nskip:\n"
         "push \"skip\"\nreturn\n}\nsetMember\npush \"p\", 0\ninitObject\nsetVariable\nfunction g() {\n"
         "push \"arguments\"\ngetVariable\npush \"caller\"\ngetMember\ntypeOf\nreturn\n}\npush null, "
         "\"g\"\ngetVariable\npush \"v\", 3, \"p\"\ngetVariable\n"
         "push \"addProperty\"\ncallMethod\npop\n" +
         Loop("push r0, 4\nmodulo\npush 3\nequals2\npush \"p\"\ngetVariable\npush 2, r1, \"get\"\ncallMethod\ntrace\n",
              12),
     {"skip", "skip", "skip", "function", "skip", "skip", "skip", "function", "skip", "skip", "skip", "function"},
     {},
     nullptr,
     false},
    // The leaf throws from a function's loop: the function ends, and the timeline's try
    // catches it.
    {"ThrowFromALeafThroughItsCaller",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"m\"\n"
     "function2 (x:r1) regs 2 {\npush r1, 3\nequals2\nnot\nif ok\npush \"three\"\nthrow\nok:\npush r1\nreturn\n}\n"
     "setMember\nfunction2 c(n:r1) regs 4 {\npush \"o\"\ngetVariable\nstoreRegister r2\npop\npush 0\n"
     "storeRegister r3\npop\nagain:\npush r3, 1, r2, \"m\"\ncallMethod\ntrace\npush r3\nincrement\n"
     "storeRegister r3\npush r1\nless2\nif again\npush \"done\"\nreturn\n}\n"
     "try {\npush 5, 1, \"c\"\ncallFunction\ntrace\n} catch (r1) {\npush r1\ntrace\n}\n"
     "push 2, 1, \"c\"\ncallFunction\ntrace",
     {"0", "1", "2", "three", "0", "1", "done"},
     {},
     nullptr,
     false},
    // Each level of a light recursion calls a leaf on top of its own frame.
    {"LeavesInsideALightRecursion",
     kLeafOnObject +
         "function2 r(n:r1, o:r2) regs 3 {\npush r1, 0\nequals2\nif z\npush r1, 1, r2, \"m\"\ncallMethod\npush r2, r1\n"
         "decrement\npush 2, \"r\"\ncallFunction\nadd2\nreturn\nz:\npush 0\nreturn\n}\n" +
         Loop("push r1, 10, 2, \"r\"\ncallFunction\ntrace\n", 3),
     {"65", "65", "65"},
     {},
     nullptr,
     false},
    // Each level of a recursion calls a leaf: the limit stops it where the contexts would.
    {"RecursionLimitWithLeaves",
     kLeafOnObject +
         "function2 r(o:r1) regs 2 {\npush 0, 1, r1, \"m\"\ncallMethod\npop\npush r1, 1, \"r\"\ncallFunction\npop\n}\n"
         "push r1, 1, \"r\"\ncallFunction\npop\npush \"after\"\ntrace",
     {},
     {ZI_ErrorScriptStackLimit},
     nullptr,
     false},
    // A function reads its callee, and a getter its caller, right after a leaf it called
    // returned: each finds the function again, not the leaf.
    {"TheCallerIsItsOwnCalleeAgainAfterALeaf",
     kLeafOnObject +
         "push \"p\", 0\ninitObject\nsetVariable\nfunction g() {\npush \"arguments\"\ngetVariable\n"
         "push \"caller\"\ngetMember\npush \"f\"\ngetVariable\nequals2\nreturn\n}\npush null, \"g\"\n"
         "getVariable\npush \"v\", 3, \"p\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
         "function2 f() regs 3 {\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n" +
         Loop("push r0, 1, r1, \"m\"\ncallMethod\npop\n" +
                  InRound(5,
                          "push \"arguments\"\ngetVariable\npush \"callee\"\ngetMember\npush \"f\"\ngetVariable\n"
                          "equals2\ntrace\npush \"p\"\ngetVariable\npush \"v\"\ngetMember\ntrace\n",
                          "late"),
              8) +
         "}\npush 0, \"f\"\ncallFunction\npop\n",
     {"true", "true"},
     {},
     nullptr,
     false},
    // A recursion already deep in contexts goes on in light frames, each level calling a leaf
    // that counts it in the root's n: the limit stops it at the same level with the calls
    // proven from their records as with calls found anew.
    {"RecursionLimitAfterTheCallsWereProven",
     "push \"n\", 0\nsetVariable\n" + kObjectOInR1 +
         "push r1, \"m\"\nfunction2 (t:r1) regs 2 {\npush r1, \"n\", r1, \"n\"\ngetMember\nincrement\n"
         "setMember\n}\nsetMember\n"
         "function2 s(k:r1, o:r2) regs 3 {\npush r1, 0\nequals2\nif z\npush \"_root\"\ngetVariable\npush 1, r2, "
         "\"m\"\ncallMethod\npop\npush r2, r1\ndecrement\npush 2, \"s\"\ncallFunction\nreturn\nz:\npush 0\n"
         "return\n}\n"
         "function g(d) {\npush \"d\"\ngetVariable\npush 0\nequals2\nnot\nif deeper\npush \"o\"\ngetVariable\n"
         "push 100, 2, \"s\"\ncallFunction\nreturn\ndeeper:\npush \"d\"\ngetVariable\ndecrement\npush 1, \"g\"\n"
         "callFunction\nreturn\n}\npush 220, 1, \"g\"\ncallFunction\npop\npush \"after\"\ntrace",
     {},
     {ZI_ErrorScriptStackLimit},
     "33",
     false},
    // One call site whose receiver changes once its call was proven: o for six rounds, then q,
    // each with a leaf m of its own; q's m runs as soon as q is the receiver.
    {"AProvenCallSiteFollowsItsReceiver",
     kLeafOnObject +
         "push \"q\", 0\ninitObject\nsetVariable\npush \"q\"\ngetVariable\npush \"m\"\n"
         "function2 (x:r1) regs 2 {\npush r1, 10\nmultiply\nreturn\n}\nsetMember\n" +
         Loop(InRound(6, "push \"q\"\ngetVariable\nstoreRegister r1\npop\n", "toQ") +
                  "push r0, 1, r1, \"m\"\ncallMethod\ntrace\n",
              8),
     {"1", "2", "3", "4", "5", "6", "60", "70"},
     {},
     nullptr,
     false},
    TimeOutCase(TimeOutInLeafCalls, 0, "5352"),
    TimeOutCase(TimeOutInLeafCalls, 1, "4588"),
    TimeOutCase(TimeOutInLeafCalls, 2, "4014"),
    TimeOutCase(TimeOutInLeafCalls, 3, "3568"),
};
INSTANTIATE_TEST_SUITE_P(LeafFrames, CallFrameTest,
                         ::testing::Combine(::testing::ValuesIn(kLeafFrameCalls), ::testing::Bool()),
                         CallFrameCaseName);

// With every kept body form of the run taken by other functions, a leaf's light frame holds the
// leaf itself while it runs; each call lets it go again, so that after the run only what held it
// before does.
TEST_F(ActionInterpreterTest, ALeafHeldByItsFrameIsLetGoWhenTheCallReturns) {
  std::string define;
  std::string callEach;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i);
    define += "function " + name + "() {\n}\n";
    callEach += "push 0, \"" + name + "\"\ncallFunction\npop\n";
  }
  define += kObjectOInR1 + "push \"m\"\nfunction2 (x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\nsetVariable\n" +
            "push r1, \"m\", \"m\"\ngetVariable\nsetMember\npush \"set\"\ntrace\n";
  const std::string calls = callEach + "push \"o\"\ngetVariable\nstoreRegister r1\npop\n" +
                            Loop("push r0, 1, r1, \"m\"\ncallMethod\nstoreRegister r2\npop\n", 8) + "push r2\ntrace\n";
  Feed(FramesMovie(7, {define, calls, "stop"}));
  Tick(1);
  ASSERT_EQ(Traces(), Lines{"set"});
  FunctionScriptObject* leaf = StoredFunction(player, "m");
  ASSERT_NE(leaf, nullptr);
  const uint32_t held = leaf->RefCount();
  Tick(1);
  EXPECT_EQ(Traces(), (Lines{"set", "8"}));
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(leaf->RefCount(), held) << "every call let go of the leaf it held";
}

}  // namespace

namespace {

// A function defined by a clip's frame code speaks for the clip's timeline (a path relative to
// it reads the root's i) while the clip stays; once it is removed the function speaks for its
// caller (the root has no parent), and a new clip of the same name takes its place again. Each
// frame calls it three times, so that calls after the first take what the earlier ones kept;
// with the fast paths on and off alike.
class CallTargetTest : public ActionInterpreterTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override { SetActionFastPaths(true); }
};

TEST_P(CallTargetTest, FollowsTheTimelineOfItsScopeAsItGoesAndComesBack) {
  SetActionFastPaths(GetParam());
  if (ActionFastPaths() != GetParam()) GTEST_SKIP() << "this build cannot switch the fast paths off";
  const std::string define =
      "push \"i\", \"in c\"\nsetVariable\npush \"_root\"\ngetVariable\npush \"f\"\n"
      "function2 (x:r1) regs 2 {\npush \"..:i\"\ngetVariable\npush \"i\"\ngetVariable\nadd2\ntrace\n}\nsetMember\n";
  const std::string calls = Loop("push 0, \"f\"\ncallFunction\npop\n", 3);
  const std::string newClip =
      "push 1, \"c\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
      "push \"c:i\", \" new c\"\nsetVariable\n";
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DefineSprite(2, {swf::DoAction(Program(define)), swf::ShowFrame()}));
  swf::Placement place;
  place.depth = 1;
  place.characterId = 2;
  place.name = "c";
  movie.Add(swf::PlaceObject2(place)).Add(swf::DoAction(Program("push \"i\", \"root\"\nsetVariable")));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Program(calls))).Add(swf::ShowFrame());
  movie.Add(swf::RemoveObject2(1)).Add(swf::DoAction(Program(calls))).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Program(newClip + calls + "stop"))).Add(swf::ShowFrame());
  const std::string inC = "rootin c", gone = "NaN", inNew = "root new c";
  EXPECT_EQ(Play(movie.Write(), 5), (Lines{inC, inC, inC, gone, gone, gone, inNew, inNew, inNew}));
  EXPECT_TRUE(host.errors().empty());
}
INSTANTIATE_TEST_SUITE_P(Calls, CallTargetTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Fast" : "General"); });

// A clip's function calling itself removes the clip from its third call on (through a helper
// of the clip's, itself no light call): the entries of every call of the clip's timeline go,
// and each call ends as the context it stands for would end, with the fast paths on and off.
TEST_P(CallTargetTest, CallsEndWhenTheirTimelineGoesMidRecursion) {
  SetActionFastPaths(GetParam());
  if (ActionFastPaths() != GetParam()) GTEST_SKIP() << "this build cannot switch the fast paths off";
  const std::string clipCode =
      "function2 kill() regs 1 {\npush \"/c\"\nremoveSprite\n}\n"
      "function2 r(n:r1) regs 2 {\npush r1, 0\nequals2\nif done\npush r1, 3\nequals2\nnot\nif go\n"
      "push 0, \"kill\"\ncallFunction\npop\ngo:\npush r1\ndecrement\npush 1, \"r\"\ncallFunction\npush r1\n"
      "add2\nreturn\ndone:\npush 0\nreturn\n}\npush \"before\"\ntrace\npush 8, 1, \"r\"\ncallFunction\ntrace\n"
      "push \"after\"\ntrace\n";
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DefineSprite(2, {swf::DoAction(Program(clipCode)), swf::ShowFrame()}));
  swf::Placement place;
  place.depth = 0x4000;
  place.characterId = 2;
  place.name = "c";
  movie.Add(swf::PlaceObject2(place)).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Program("push \"root\"\ntrace\nstop"))).Add(swf::ShowFrame());
  EXPECT_EQ(Play(movie.Write(), 3), (Lines{"before", "root"}));
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(player->DisplayObjects().actionContextCount, 0);
}

// A clip's frame code calls a leaf method in a loop; in the sixth round the getter the leaf
// reads removes the clip: the call ends as its context would, then the frame code's run, with
// the fast paths on and off.
TEST_P(CallTargetTest, LeafCallEndsWhenItsTimelineGoes) {
  SetActionFastPaths(GetParam());
  if (ActionFastPaths() != GetParam()) GTEST_SKIP() << "this build cannot switch the fast paths off";
  const std::string clipCode =
      kObjectOInR1 +
      "push r1, \"get\"\n"
      "function2 (p:r1, f:r2) regs 3 {\npush r2\nnot\nif skip\npush r1, \"v\"\ngetMember\nreturn\nskip:\n"
      "push \"skip\"\nreturn\n}\nsetMember\npush \"p\", 0\ninitObject\nsetVariable\n"
      "push null\nfunction2 () regs 1 {\npush \"/c\"\nremoveSprite\npush \"got\"\nreturn\n}\n"
      "push \"v\", 3, \"p\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n" +
      Loop("push r0, 5\nequals2\npush \"p\"\ngetVariable\npush 2, r1, \"get\"\ncallMethod\ntrace\n", 8) +
      "push \"after\"\ntrace\n";
  swf::SwfMovie movie(7, kStage);
  movie.Add(swf::DefineSprite(2, {swf::DoAction(Program(clipCode)), swf::ShowFrame()}));
  swf::Placement place;
  place.depth = 0x4000;
  place.characterId = 2;
  place.name = "c";
  movie.Add(swf::PlaceObject2(place)).Add(swf::ShowFrame());
  movie.Add(swf::DoAction(Program("push \"root\"\ntrace\nstop"))).Add(swf::ShowFrame());
  EXPECT_EQ(Play(movie.Write(), 3), (Lines{"skip", "skip", "skip", "skip", "skip", "root"}));
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(player->DisplayObjects().actionContextCount, 0);
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0);
}

}  // namespace
