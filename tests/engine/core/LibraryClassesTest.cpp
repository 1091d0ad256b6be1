// The library classes the built-in movies write in script: broadcasters, the loading
// callbacks, the error classes, the movie-clip URL methods and the geometry classes, run as
// content runs them, and replaced by content.
#include "ScriptMovieRig.h"

#include "script/OperandStack.h"
#include "script/ScriptOperations.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace libraryclasses {

using scriptrig::Bytes;
using scriptrig::ClipMovie;
using scriptrig::FramesMovie;
using scriptrig::Lines;
using LibraryClassesTest = scriptrig::ScriptMovieTest;

// Assembler that leaves `new glint.geom.CLS(args...)` on the stack; args are operands of push,
// in call order.
std::string NewGeom(const std::string& cls, const std::vector<std::string>& args = {}) {
  std::string text;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) +
         "\npush \"glint\"\ngetVariable\npush \"geom\"\ngetMember\npush \"" + cls + "\"\nnewMethod\n";
}

// Assembler that calls REG.method(args...) and leaves the result.
std::string CallOn(const std::string& reg, const std::string& method, const std::vector<std::string>& args = {}) {
  std::string text;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) + ", " + reg + ", \"" + method + "\"\ncallMethod\n";
}

std::string Keep(const std::string& reg) { return "storeRegister " + reg + "\npop\n"; }

// The program runs as the body of a function, so that it has registers to spare.
std::string InFunction(const std::string& body) {
  return "push 0\nfunction2 () {\n" + body + "\n}\npush undefined\ncallMethod\npop";
}

struct TraceCase {
  const char* name;
  std::string program;
  Lines traces;
};

class LibraryTraceTest : public LibraryClassesTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(LibraryTraceTest, PrintsWhatTheLibraryFunctionsDo) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(Play(ClipMovie(8, {InFunction(c.program)})), c.traces);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(player->scriptOperations->Stack().Count(), 0);
}

const std::string kListen = "push 0\ninitObject\n" + Keep("r1") +
                            "push r1, 1, \"AsBroadcaster\"\ngetVariable\npush \"initialize\"\ncallMethod\npop\n"
                            "push 0\ninitObject\n" + Keep("r2");

const std::string kTraceListeners = "push r1, \"_listeners\"\ngetMember\npush \"length\"\ngetMember\ntrace\n";

const std::string kRectangle = NewGeom("Rectangle", {"0", "0", "10", "10"}) + Keep("r1");

const std::string kOnLoadTraces =
    "push r1, \"onLoad\"\nfunction2 (ok:r1) {\npush \"onLoad \", r1\nadd2\ntrace\n}\nsetMember\n";

const TraceCase kTraceCases[] = {
    {"KeyStageAndSelectionAreBroadcasters",
     "push \"Key\"\ngetVariable\npush \"addListener\"\ngetMember\ntypeOf\ntrace\n"
     "push \"Stage\"\ngetVariable\npush \"removeListener\"\ngetMember\ntypeOf\ntrace\n"
     "push \"Selection\"\ngetVariable\npush \"_listeners\"\ngetMember\npush \"length\"\ngetMember\ntrace\n"
     "push \"MovieClipLoader\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"broadcastMessage\"\ngetMember\n"
     "typeOf\ntrace\n",
     {"function", "function", "0", "function"}},
    {"MatrixWithoutArgumentsIsTheIdentity",
     NewGeom("Matrix") + Keep("r1") + CallOn("r1", "toString") + "trace\n",
     {"(a=1, b=0, c=0, d=1, tx=0, ty=0)"}},
    {"MatrixWithOneArgumentLeavesTheRestUndefined",
     NewGeom("Matrix", {"2"}) + Keep("r1") + CallOn("r1", "toString") + "trace\n",
     {"(a=2, b=undefined, c=undefined, d=undefined, tx=undefined, ty=undefined)"}},
    {"InvertingASingularMatrixGivesTheIdentity",
     NewGeom("Matrix", {"1", "2", "2", "4", "5", "6"}) + Keep("r1") + CallOn("r1", "invert") + "pop\n" +
         CallOn("r1", "toString") + "trace\n",
     {"(a=1, b=0, c=0, d=1, tx=0, ty=0)"}},
    {"ContainsExcludesTheRightEdgeWhileContainsRectangleTakesItself",
     kRectangle + CallOn("r1", "contains", {"5", "10"}) + "trace\n" + CallOn("r1", "contains", {"5", "0"}) +
         "trace\n" + CallOn("r1", "containsRectangle", {"r1"}) + "trace\n",
     {"false", "true", "true"}},
    {"TouchingRectanglesIntersectInAnEmptyOne",
     kRectangle + NewGeom("Rectangle", {"10", "0", "5", "5"}) + Keep("r2") + CallOn("r1", "intersection", {"r2"}) +
         Keep("r3") + CallOn("r3", "toString") + "trace\n" + CallOn("r1", "intersects", {"r2"}) + "trace\n",
     {"(x=0, y=0, w=0, h=0)", "false"}},
    {"InterpolatingHalfwayGivesTheMidpoint",
     NewGeom("Point", {"0", "0"}) + Keep("r1") + NewGeom("Point", {"10", "-20"}) + Keep("r2") +
         "push 0.5, r2, r1, 3\npush \"glint\"\ngetVariable\npush \"geom\"\ngetMember\npush \"Point\"\ngetMember\n"
         "push \"interpolate\"\ncallMethod\n" +
         Keep("r3") + CallOn("r3", "toString") + "trace\n",
     {"(x=5, y=-10)"}},
    {"AnErrorWithoutMessageNamesItself",
     "push 0, \"Error\"\nnewObject\n" + Keep("r1") + CallOn("r1", "toString") + "trace\n" +
         "push \"boom\", 1, \"Error\"\nnewObject\n" + Keep("r1") + CallOn("r1", "toString") + "trace\n",
     {"Error", "boom"}},
    {"ATypeErrorIsAnErrorNamedAfterItsClass",
     "push \"boom\", 1, \"TypeError\"\nnewObject\n" + Keep("r1") +
         "push r1, \"name\"\ngetMember\ntrace\npush r1, \"message\"\ngetMember\ntrace\n"
         "push r1, \"Error\"\ngetVariable\ninstanceOf\ntrace\n"
         "push 0, \"URIError\"\nnewObject\npush \"message\"\ngetMember\ntypeOf\ntrace\n",
     {"TypeError", "boom", "true", "undefined"}},
    {"LoadVarsWithoutDataReportsAFailedLoad",
     "push 0, \"LoadVars\"\nnewObject\n" + Keep("r1") + kOnLoadTraces + CallOn("r1", "onData", {"undefined"}) +
         "pop\npush r1, \"loaded\"\ngetMember\ntypeOf\ntrace\n",
     {"onLoad false", "undefined"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LibraryTraceTest, ::testing::ValuesIn(kTraceCases),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

}  // namespace libraryclasses
