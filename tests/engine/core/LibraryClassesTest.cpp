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
  // Arguments go on the stack last first, so the first one ends up on top, right under the count.
  // NewGeom("Point", {"3", "4"}) pushes 4, then 3, then 2, then looks up glint.geom and the class
  // name for newMethod. Each element is pasted in as an operand, so it can be a number, a register
  // or a quoted text.
  std::string text;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) +
         "\npush \"glint\"\ngetVariable\npush \"geom\"\ngetMember\npush \"" + cls + "\"\nnewMethod\n";
}

// Assembler that calls REG.method(args...) and leaves the result.
std::string CallOn(const std::string& reg, const std::string& method, const std::vector<std::string>& args = {}) {
  // callMethod takes the name, the object and the count from the top, then that many arguments,
  // which is why they are pushed in reverse. The result stays on the stack, so each caller has to
  // trace it, Keep it or pop it; a leftover value fails the stack check in LibraryTraceTest.
  std::string text;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) + ", " + reg + ", \"" + method + "\"\ncallMethod\n";
}

// storeRegister copies the top value without removing it, hence the pop that follows.
std::string Keep(const std::string& reg) { return "storeRegister " + reg + "\npop\n"; }

// The program runs as the body of a function, so that it has registers to spare.
std::string InFunction(const std::string& body) {
  // The leading 0 is the argument count for the call at the end. The nameless function2 leaves the
  // function itself on the stack, and the undefined method name makes callMethod call that
  // function rather than a member of it. The last pop drops its return value. The text ends
  // without a newline, so callers that append more instructions begin with one.
  return "push 0\nfunction2 () {\n" + body + "\n}\npush undefined\ncallMethod\npop";
}

// One row of the table below: a program, written as a function body, and the lines it must trace,
// in order. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct TraceCase {
  const char* name;
  std::string program;
  Lines traces;
};

class LibraryTraceTest : public LibraryClassesTest, public ::testing::WithParamInterface<TraceCase> {};

// Three things must hold for each row: the traces match exactly, the host hears of no error, and
// the operand stack ends empty.
TEST_P(LibraryTraceTest, PrintsWhatTheLibraryFunctionsDo) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(Play(ClipMovie(8, {InFunction(c.program)})), c.traces);
  EXPECT_TRUE(host.errors().empty());
  // A program that forgets to pop a result still prints the right lines, so only this count
  // reveals it.
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0);
}

// Makes r1 a broadcaster by passing an empty object to AsBroadcaster.initialize, and leaves a
// second empty object in r2 to serve as listener. These constants are built at start-up in the
// order they are written, so they must stand above the table that joins them into its programs.
const std::string kListen = "push 0\ninitObject\n" + Keep("r1") +
                            "push r1, 1, \"AsBroadcaster\"\ngetVariable\npush \"initialize\"\ncallMethod\npop\n"
                            "push 0\ninitObject\n" +
                            Keep("r2");

// Prints how many listeners r1 holds and leaves nothing on the stack, so it can be repeated at any
// point of a program.
const std::string kTraceListeners = "push r1, \"_listeners\"\ngetMember\npush \"length\"\ngetMember\ntrace\n";

// A rectangle at the origin, 10 wide and 10 high, so its right and bottom edges both lie at 10.
const std::string kRectangle = NewGeom("Rectangle", {"0", "0", "10", "10"}) + Keep("r1");

// Gives the object in r1 an onLoad that prints its argument. Inside the function, r1 is the
// function's own register holding ok, not the r1 of the surrounding program.
const std::string kOnLoadTraces =
    "push r1, \"onLoad\"\nfunction2 (ok:r1) {\npush \"onLoad \", r1\nadd2\ntrace\n}\nsetMember\n";

// Some expected lines need working out. The singular matrix has determinant 1*4 - 2*2 = 0.
// contains(5, 10) is false because y = 10 lies on the bottom edge. initArray takes the top value
// as element 0, so the header array is B, 2, C: the unpaired C is dropped, as is the pair whose
// name is the number 5. The style "h" still reads blue after its source object turns red, since
// setStyle copied it. LoadVars lists b before a, the variable set last coming first.
const TraceCase kTraceCases[] = {
    {"AddingAListenerTwiceListsItOnce",
     kListen + CallOn("r1", "addListener", {"r2"}) + "trace\n" + CallOn("r1", "addListener", {"r2"}) + "trace\n" +
         kTraceListeners + "push 0\ninitObject\n" + Keep("r3") + CallOn("r1", "removeListener", {"r3"}) + "trace\n" +
         CallOn("r1", "removeListener", {"r2"}) + "trace\n" + kTraceListeners,
     {"true", "true", "1", "false", "true", "0"}},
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
     kRectangle + CallOn("r1", "contains", {"5", "10"}) + "trace\n" + CallOn("r1", "contains", {"5", "0"}) + "trace\n" +
         CallOn("r1", "containsRectangle", {"r1"}) + "trace\n",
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
    {"APointStraightDownHasItsDistanceAsLength",
     NewGeom("Point", {"0", "-3"}) + "push \"length\"\ngetMember\ntrace\n" + NewGeom("Point", {"3", "4"}) +
         "push \"length\"\ngetMember\ntrace\n",
     {"3", "5"}},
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
    {"XMLMethodsAreBoundOnTheirPrototypes",
     "push \"<a><b/></a>\", 1, \"XML\"\nnewObject\n" + Keep("r1") + CallOn("r1", "toString") + "trace\n" +
         CallOn("r1", "createElement", {"\"c\""}) + Keep("r2") + CallOn("r1", "appendChild", {"r2"}) + "pop\n" +
         CallOn("r1", "toString") + "trace\n" + CallOn("r1", "parseXML", {"\"<d/>\""}) + "pop\n" +
         "push r1, \"firstChild\"\ngetMember\npush \"nodeName\"\ngetMember\ntrace\n" + CallOn("r1", "hasChildNodes") +
         "trace\n",
     {"<a><b /></a>", "<a><b /></a><c />", "d", "true"}},
    {"LoadVarsListItsVariablesEscaped",
     "push 0, \"LoadVars\"\nnewObject\n" + Keep("r1") +
         "push r1, \"a\", 1\nsetMember\npush r1, \"b\", \"x y\"\n"
         "setMember\n" +
         CallOn("r1", "toString") + "trace\n",
     {"b=x%20y&a=1"}},
    {"MethNumbersTheSendMethods",
     "push \"clip\"\ngetVariable\n" + Keep("r1") + CallOn("r1", "meth", {"\"POST\""}) + "trace\n" +
         CallOn("r1", "meth", {"\"get\""}) + "trace\n" + CallOn("r1", "meth") + "trace\n" +
         CallOn("r1", "meth", {"\"put\""}) + "trace\n",
     {"2", "1", "0", "0"}},
    {"XmlDataIsParsedThenReported",
     "push 0, \"XML\"\nnewObject\n" + Keep("r1") + kOnLoadTraces +
         "push r1, \"parseXML\"\nfunction2 (src:r1) {\npush \"parse \", r1\nadd2\ntrace\n}\nsetMember\n" +
         CallOn("r1", "onData", {"\"<a/>\""}) + "pop\npush r1, \"loaded\"\ngetMember\ntrace\n" +
         CallOn("r1", "onData", {"null"}) + "pop\n",
     {"parse <a/>", "onLoad true", "true", "onLoad false"}},
    {"RequestHeadersGoInPairsOfTexts",
     "push 0, \"LoadVars\"\nnewObject\n" + Keep("r1") + CallOn("r1", "addRequestHeader", {"\"A\"", "\"1\""}) +
         "pop\npush \"C\", \"2\", \"B\", 3\ninitArray\n" + Keep("r2") + CallOn("r1", "addRequestHeader", {"r2"}) +
         "pop\n" + CallOn("r1", "addRequestHeader", {"5", "\"x\""}) +
         "pop\npush r1, \"_customHeaders\"\ngetMember\n"
         "trace\n",
     {"A,1,B,2"}},
    {"SocketDataArrivesAsXml",
     "push 0, \"XMLSocket\"\nnewObject\n" + Keep("r1") +
         "push r1, \"onXML\"\nfunction2 (x:r1) {\npush r1, \"XML\"\ngetVariable\ninstanceOf\ntrace\n}\nsetMember\n" +
         CallOn("r1", "onData", {"\"<a/>\""}) + "pop\n",
     {"true"}},
    {"StyleSheetsKeepCopiesOfObjectStylesOnly",
     "push 0, \"TextField\"\ngetVariable\npush \"StyleSheet\"\nnewMethod\n" + Keep("r1") +
         CallOn("r1", "setStyle", {"\"a\"", "\"red\""}) + "pop\n" + CallOn("r1", "getStyleNames") +
         "push \"length\"\ngetMember\ntrace\npush \"color\", \"blue\", 1\ninitObject\n" + Keep("r2") +
         CallOn("r1", "setStyle", {"\"h\"", "r2"}) + "pop\npush r2, \"color\", \"red\"\nsetMember\n" +
         CallOn("r1", "getStyleNames") + "trace\n" + CallOn("r1", "getStyle", {"\"h\""}) +
         "push \"color\"\ngetMember\ntrace\n" + CallOn("r1", "getStyle", {"\"a\""}) + "trace\n" +
         CallOn("r1", "clear") + "pop\n" + CallOn("r1", "getStyleNames") + "push \"length\"\ngetMember\ntrace\n",
     {"0", "h", "blue", "null", "0"}},
    {"SystemCapabilitiesAreQueriedOnceAndTheQueryGoes",
     "push \"System\"\ngetVariable\n" + Keep("r1") +
         "push r1, \"capabilities\"\ngetMember\npush \"Query\"\ngetMember\ntypeOf\ntrace\n"
         "push r1, \"security\"\ngetMember\npush \"allowDomain\"\ngetMember\ntypeOf\ntrace\n"
         "push r1, \"security\"\ngetMember\npush \"sandboxType\", \"set\"\nsetMember\n"
         "push r1, \"security\"\ngetMember\npush \"sandboxType\"\ngetMember\ntypeOf\ntrace\n",
     {"undefined", "function", "string"}},
    {"ExtendedEventsMakeEachEventOnFirstUse",
     "push \"ExtendedEvents\"\ngetVariable\n" + Keep("r1") +
         "push r1, \"onChannel\"\ngetMember\ntypeOf\ntrace\npush r1, \"onChannel\"\ngetMember\n"
         "push r1, \"onChannel\"\ngetMember\nstrictEquals\ntrace\n",
     {"object", "true"}},
    {"SharedObjectsWithoutStorageAreNull",
     "push \"name\", 1, \"SharedObject\"\ngetVariable\npush \"getLocal\"\ncallMethod\ntrace\n"
     "push \"SharedObject\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"flush\"\ngetMember\ntypeOf\ntrace\n",
     {"null", "function"}},
    {"MouseListensOnlyWithAPointer",
     "push \"Mouse\"\ngetVariable\npush \"addListener\"\ngetMember\ntypeOf\ntrace\n",
     {"undefined"}},
    {"MouseListensWithAStylus",
     "push \"System\"\ngetVariable\npush \"capabilities\"\ngetMember\npush \"hasStylus\", true\nsetMember\n"
     "push \"Mouse\"\ngetVariable\npush \"addListener\"\ngetMember\ntypeOf\ntrace\n",
     {"function"}},
    {"ColorKeepsItsTargetFixed",
     "push \"clip\", 1, \"Color\"\nnewObject\n" + Keep("r1") +
         "push r1, \"target\"\ndelete\ntrace\npush r1, \"target\"\ngetMember\ntrace\n",
     {"false", "clip"}},
    {"NetStreamAsksItsConnectionForAStream",
     "push 0\ninitObject\n" + Keep("r1") +
         "push r1, \"call\"\nfunction2 (name:r1, receiver:r2) {\npush r1, \" \"\nadd2\npush r2, \"onResult\"\n"
         "getMember\ntypeOf\nadd2\ntrace\n}\nsetMember\npush r1, 1, \"NetStream\"\nnewObject\npop\n"
         "push 0, \"NetConnection\"\nnewObject\npush \"isConnected\"\ngetMember\ntrace\n",
     {"createStream function", "false"}},
    {"ToLocaleStringAsksToString",
     "push 0, \"Object\"\nnewObject\n" + Keep("r1") +
         "push r1, \"toString\"\nfunction () {\npush \"own text\"\nreturn\n}\nsetMember\n" +
         CallOn("r1", "toLocaleString") + "trace\n",
     {"own text"}},
};

// Names each instance after its row instead of its index, so that a failure or a test filter
// points at the row directly.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryTraceTest, ::testing::ValuesIn(kTraceCases),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

// Puts the clip named "clip" into r1. A program that uses it needs a clip of that name on the
// timeline it runs in.
const std::string kClip = "push \"clip\"\ngetVariable\n" + Keep("r1");

// Calls getURL three times with one variable set on the clip: GET carries it in the query, post in
// the body, and a call without a method sends no variables. The mixed case of "GET" and "post"
// also shows that the method's case does not matter.
TEST_F(LibraryClassesTest, GetUrlSendsTheClipVariablesAsMethAsks) {
  const std::string program = kClip + "push r1, \"colour\", \"blue\"\nsetMember\n" +
                              CallOn("r1", "getURL", {"\"http://example.com/page\"", "\"win\"", "\"GET\""}) + "pop\n" +
                              CallOn("r1", "getURL", {"\"http://example.com/form\"", "\"win\"", "\"post\""}) + "pop\n" +
                              CallOn("r1", "getURL", {"\"http://example.com/plain\"", "\"w2\""}) + "pop\n";
  // The outcome is read from the host's recorded navigations and not from traces, so the movie is
  // fed and ticked here by hand.
  Feed(ClipMovie(8, {InFunction(program) + "\nstop"}));
  Tick(2);
  // Stops the test on a wrong count, because the lines below index the first three entries.
  ASSERT_EQ(host.navigations.size(), 3u);
  EXPECT_EQ(host.navigations[0].url, "http://example.com/page?colour=blue");
  EXPECT_EQ(host.navigations[0].target, "win");
  EXPECT_EQ(host.navigations[1].url, "http://example.com/form");
  EXPECT_EQ(host.navigations[1].postData, "colour=blue");
  EXPECT_EQ(host.navigations[2].url, "http://example.com/plain");
  // With no method, the variable turns up neither in the URL nor in the posted data.
  EXPECT_EQ(host.navigations[2].postData, "");
  EXPECT_TRUE(host.errors().empty());
}

// The clip holds a clip of its own, which unloading takes away.
TEST_F(LibraryClassesTest, UnloadMovieEmptiesTheClip) {
  // Both sprites share the movie's one set of character ids, so this must differ from kClipId.
  constexpr uint16_t kInnerId = 2;
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  // The inner sprite is defined before the outer one, whose own timeline places it by id.
  movie.Add(swf::DefineSprite(kInnerId, {swf::ShowFrame()}));
  swf::Placement inner;
  inner.depth = 1;
  inner.characterId = kInnerId;
  inner.name = "inner";
  movie.Add(swf::DefineSprite(scriptrig::kClipId, {swf::PlaceObject2(inner), swf::ShowFrame()}));
  swf::Placement clip;
  clip.depth = 1;
  clip.characterId = scriptrig::kClipId;
  clip.name = "clip";
  movie.Add(swf::PlaceObject2(clip));
  // Prints the type of clip.inner. The same text runs in both frames, so the two traces differ
  // only through what happened between them.
  const std::string look = "push \"clip\"\ngetVariable\npush \"inner\"\ngetMember\ntypeOf\ntrace\n";
  // Frame 1 looks first and unloads afterwards. Its "movieclip" proves that the inner clip was
  // there; without it, the "undefined" of frame 2 would prove nothing.
  movie.Add(
      swf::DoAction(scriptrig::Assemble(InFunction(look + kClip + CallOn("r1", "unloadMovie") + "pop") + "\nend")));
  movie.Add(swf::ShowFrame());
  // The stop keeps the two-frame movie from going back to frame 1 and tracing again.
  movie.Add(swf::DoAction(scriptrig::Assemble(look + "stop\nend")));
  movie.Add(swf::ShowFrame());
  EXPECT_EQ(Play(movie.Write(), 3), (Lines{"movieclip", "undefined"}));
  EXPECT_TRUE(host.errors().empty());
}

// Content replaces library functions; the library then calls the replacements.
TEST_F(LibraryClassesTest, ContentVersionsOfLibraryFunctionsAreTheOnesCalled) {
  // First replaces three functions, then provokes each one. In "1, 0, \"XML\"" the 0 is the
  // constructor's argument count, used up by newObject, while the 1 beneath it stays for the
  // onData call that follows.
  const std::string program =
      "push \"AsBroadcaster\"\ngetVariable\npush \"addListener\"\n"
      "function2 (x:r1) {\npush \"own addListener \", r1\nadd2\ntrace\n}\nsetMember\n"
      "push \"XML\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"onData\"\n"
      "function2 (src:r1) {\npush \"own onData \", r1\nadd2\ntrace\n}\nsetMember\n"
      "push \"LoadVars\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"onLoad\"\n"
      "function2 (ok:r1) {\npush \"own onLoad \", r1\nadd2\ntrace\n}\nsetMember\n"
      "push \"pad\", 1, \"Key\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n"
      "push \"<a/>\", 1, 0, \"XML\"\nnewObject\npush \"onData\"\ncallMethod\npop\n"
      "push undefined, 1, 0, \"LoadVars\"\nnewObject\npush \"onData\"\ncallMethod\npop\n";
  // The first and third lines come about indirectly: Key.addListener ends in the function put on
  // AsBroadcaster, and the library's own LoadVars onData, given undefined, calls the replaced
  // onLoad with false.
  EXPECT_EQ(Play(ClipMovie(8, {InFunction(program)})),
            (Lines{"own addListener pad", "own onData <a/>", "own onLoad false"}));
  EXPECT_TRUE(host.errors().empty());
}

// The stream commands reach native (2101, 202) with the stream, the command, null and as many
// arguments as the call passed; a content ASnative stands in for the native and lists them.
TEST_F(LibraryClassesTest, StreamCommandsPassTheirArgumentsInMilliseconds) {
  // Replaces ASnative with a function that returns a tracing function for the id and index it was
  // given. Plain functions are used here, since the inner one finds id, index and arguments by
  // name through getVariable. It prints arguments.slice(1).join(","), and the slice leaves out the
  // stream object, which comes first.
  const std::string lister =
      "push \"_global\"\ngetVariable\npush \"ASnative\"\nfunction (id, index) {\n"
      "function () {\npush \"id\"\ngetVariable\npush \",\"\nadd2\npush \"index\"\ngetVariable\nadd2\npush \" \"\n"
      "add2\npush \",\", 1, 1, 1, \"arguments\"\ngetVariable\npush \"slice\"\ncallMethod\npush \"join\"\ncallMethod\n"
      "add2\ntrace\n}\nreturn\n}\nsetMember\n";
  // The empty call function stands in for a connection, because the NetStream constructor invokes
  // it. The stream is built before ASnative is replaced, and its time is set to 2 so that pause
  // has a known position to pass on.
  const std::string program =
      "push 0\ninitObject\n" + Keep("r1") + "push r1, \"call\"\nfunction () {\n}\nsetMember\n" +
      "push r1, 1, \"NetStream\"\nnewObject\n" + Keep("r2") + "push r2, \"time\", 2\nsetMember\n" + lister +
      CallOn("r2", "play", {"\"a\""}) + "pop\n" + CallOn("r2", "play", {"\"a\"", "1", "2"}) + "pop\n" +
      CallOn("r2", "play", {"\"a\"", "1", "2", "true", "5"}) + "pop\n" + CallOn("r2", "publish", {"\"n\""}) + "pop\n" +
      CallOn("r2", "publish", {"\"n\"", "\"live\""}) + "pop\n" + CallOn("r2", "pause", {"true"}) + "pop\n" +
      CallOn("r2", "seek", {"1.5"}) + "pop\n" + CallOn("r2", "receiveAudio", {"false"}) + "pop\n" +
      CallOn("r2", "play2", {"\"options\""}) + "pop\n";
  // Seconds arrive multiplied by 1000: the start 1 and length 2 of play become 1000 and 2000, seek
  // 1.5 becomes 1500, and pause adds the stream's time of 2 as 2000. The fifth argument of play,
  // 5, is not passed on.
  EXPECT_EQ(Play(ClipMovie(8, {InFunction(program)})),
            (Lines{"2101,202 play,null,a", "2101,202 play,null,a,1000,2000", "2101,202 play,null,a,1000,2000,true",
                   "2101,202 publish,null,n", "2101,202 publish,null,n,live", "2101,202 pause,null,true,2000",
                   "2101,202 seek,null,1500", "2101,202 receiveAudio,null,false", "2101,202 play2,null,options"}));
  EXPECT_TRUE(host.errors().empty());
}

// Geometry over random inputs, against the formulas as data/geometry_reference.py transcribes
// them (its output, data/geometry_cases.txt, is what is compared with).
struct GeometryCase {
  // Selects the program in GeometryProgram; for union and intersection it is also the name of the
  // script method.
  std::string operation;
  // Kept as text and pasted into the assembler unchanged, so no conversion here can alter a digit.
  std::vector<std::string> inputs;
  // In the order in which the program for this operation traces its values.
  std::vector<double> results;
};

// Neighbouring separators give an empty part, but a separator at the very end adds none: "a;;b"
// splits into three parts, "a;b;" into two. Empty text gives an empty list.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::vector<GeometryCase> ReadGeometryCases() {
  std::vector<GeometryCase> cases;
  // If the file cannot be opened, the loop reads nothing and the list comes back empty, which the
  // test's minimum count then catches.
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/geometry_cases.txt");
  std::string text;
  while (std::getline(in, text)) {
    const std::vector<std::string> fields = Split(text, ';');
    // A case is operation;inputs;results, with spaces inside the two lists. Blank lines and others
    // without three fields are passed over.
    if (fields.size() != 3) continue;
    GeometryCase c{fields[0], Split(fields[1], ' '), {}};
    // strtod also reads nan and inf, the results that Close treats separately.
    for (const std::string& result : Split(fields[2], ' ')) c.results.push_back(std::strtod(result.c_str(), nullptr));
    cases.push_back(c);
  }
  return cases;
}

// Leaves the member's value on the stack, which makes it a ready-made element for TraceValues.
std::string Field(const std::string& reg, const std::string& field) {
  return "push " + reg + ", \"" + field + "\"\ngetMember\n";
}

// Traces the values, separated by spaces, as one line.
std::string TraceValues(const std::vector<std::string>& values) {
  // Each element is assembler that leaves exactly one value. The values are joined by add2 with a
  // space between, so 5 and -10 print as "5 -10", which the test splits again. The list must not
  // be empty, as front() needs an element.
  std::string text = values.front();
  for (size_t i = 1; i < values.size(); ++i) text += "push \" \"\nadd2\n" + values[i] + "add2\n";
  return text + "trace\n";
}

std::vector<std::string> Fields(const std::string& reg, const std::vector<std::string>& names) {
  std::vector<std::string> values;
  for (const std::string& name : names) values.push_back(Field(reg, name));
  return values;
}

// The order matters: the traced values are compared with the expected ones by position.
const std::vector<std::string> kMatrixFields = {"a", "b", "c", "d", "tx", "ty"};
const std::vector<std::string> kRectangleFields = {"x", "y", "width", "height"};

// The caller must make sure that from + count stays within the list. Slice(v, 6, 6) takes v[6] to
// v[11].
std::vector<std::string> Slice(const std::vector<std::string>& values, size_t from, size_t count) {
  return std::vector<std::string>(values.begin() + from, values.begin() + from + count);
}

// Calls a method on the class glint.geom.Point itself, not on an instance, with the arguments in
// the same reversed push order as CallOn. Register names work as arguments too, as in interpolate
// of r1 and r2.
std::string PointClass(const std::string& method, const std::vector<std::string>& args) {
  std::string text;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) +
         "\npush \"glint\"\ngetVariable\npush \"geom\"\ngetMember\npush \"Point\"\ngetMember\npush \"" + method +
         "\"\ncallMethod\n";
}

// Turns one case into a function body that traces a single line, which is what lets the test match
// traces to cases by index. An operation not named in a branch is handled by the edges code at the
// end.
std::string GeometryProgram(const GeometryCase& c) {
  const std::vector<std::string>& v = c.inputs;
  // The first six inputs are the matrix in r1, the next six the one in r2. concat changes r1 in
  // place, so its return value is dropped and the fields are read from r1.
  if (c.operation == "concat") {
    return NewGeom("Matrix", Slice(v, 0, 6)) + Keep("r1") + NewGeom("Matrix", Slice(v, 6, 6)) + Keep("r2") +
           CallOn("r1", "concat", {"r2"}) + "pop\n" + TraceValues(Fields("r1", kMatrixFields));
  }
  if (c.operation == "invert") {
    return NewGeom("Matrix", v) + Keep("r1") + CallOn("r1", "invert") + "pop\n" +
           TraceValues(Fields("r1", kMatrixFields));
  }
  // Starts from the identity and hands over all the inputs, so the case decides how many arguments
  // createBox receives.
  if (c.operation == "createBox") {
    return NewGeom("Matrix") + Keep("r1") + CallOn("r1", "createBox", v) + "pop\n" +
           TraceValues(Fields("r1", kMatrixFields));
  }
  // Six matrix inputs, then x and y. Here the answer is the returned point, kept in r3, not a
  // change to r1.
  if (c.operation == "transformPoint") {
    return NewGeom("Matrix", Slice(v, 0, 6)) + Keep("r1") + NewGeom("Point", Slice(v, 6, 2)) + Keep("r2") +
           CallOn("r1", "transformPoint", {"r2"}) + Keep("r3") + TraceValues(Fields("r3", {"x", "y"}));
  }
  // v[0] to v[3] are the two points, v[4] the interpolation factor, v[5] the length for normalize,
  // and v[6] and v[7] the arguments of polar. normalize works in place, so it gets a clone; r1 is
  // still needed unchanged for interpolate, length and distance. The line holds twelve values.
  if (c.operation == "point") {
    return NewGeom("Point", Slice(v, 0, 2)) + Keep("r1") + NewGeom("Point", Slice(v, 2, 2)) + Keep("r2") +
           CallOn("r1", "add", {"r2"}) + Keep("r3") + CallOn("r1", "subtract", {"r2"}) + Keep("r4") +
           CallOn("r1", "clone") + Keep("r5") + CallOn("r5", "normalize", {v[5]}) + "pop\n" +
           PointClass("interpolate", {"r1", "r2", v[4]}) + Keep("r6") + PointClass("polar", {v[6], v[7]}) + Keep("r7") +
           TraceValues({Field("r3", "x"), Field("r3", "y"), Field("r4", "x"), Field("r4", "y"), Field("r1", "length"),
                        PointClass("distance", {"r1", "r2"}), Field("r5", "x"), Field("r5", "y"), Field("r6", "x"),
                        Field("r6", "y"), Field("r7", "x"), Field("r7", "y")});
  }
  // The second rectangle exists only if eight inputs are there. The edges cases use v[4] as a
  // single new edge position and fill r2 themselves later.
  const std::string two = NewGeom("Rectangle", Slice(v, 0, 4)) + Keep("r1") +
                          (v.size() >= 8 ? NewGeom("Rectangle", Slice(v, 4, 4)) + Keep("r2") : "");
  if (c.operation == "union" || c.operation == "intersection") {
    return two + CallOn("r1", c.operation, {"r2"}) + Keep("r3") + TraceValues(Fields("r3", kRectangleFields));
  }
  // The first value is r1.contains(r2.x, r2.y). It is written out by hand because its arguments
  // are member reads, which CallOn cannot take as push operands; y goes first so that x ends on
  // top.
  if (c.operation == "contains") {
    return two + TraceValues({Field("r2", "y") + Field("r2", "x") + "push 2, r1, \"contains\"\ncallMethod\n",
                              CallOn("r1", "containsRectangle", {"r2"})});
  }
  // edges: the accessors read, then left and bottom set on copies
  std::vector<std::string> values = Fields("r1", {"left", "right", "top", "bottom"});
  for (const char* point : {"topLeft", "bottomRight", "size"}) {
    values.push_back(Field("r1", point) + "push \"x\"\ngetMember\n");
    values.push_back(Field("r1", point) + "push \"y\"\ngetMember\n");
  }
  // Both setters run before anything is traced, so they act on clones; otherwise the accessors of
  // r1 would report the moved edges.
  std::string text = two + CallOn("r1", "clone") + Keep("r2") + "push r2, \"left\", " + v[4] + "\nsetMember\n" +
                     CallOn("r1", "clone") + Keep("r3") + "push r3, \"bottom\", " + v[4] + "\nsetMember\n";
  for (const char* reg : {"r2", "r3"}) {
    for (const std::string& value : Fields(reg, kRectangleFields)) values.push_back(value);
  }
  return text + TraceValues(values);
}

// The containment methods trace booleans while the reference holds numbers, so true and false
// count as 1 and 0.
double TracedNumber(const std::string& text) {
  if (text == "true") return 1;
  if (text == "false") return 0;
  return std::strtod(text.c_str(), nullptr);
}

// The tolerance is relative above 1 and absolute below: 1e-9 for an expected 1000, but 1e-12 for
// an expected 0.001.
bool Close(double traced, double expected) {
  // NaN compares unequal even to itself, so it needs its own test.
  if (std::isnan(expected)) return std::isnan(traced);
  // Infinity has to match exactly, sign included. In the formula below, both the difference and
  // the tolerance would be infinite, and any finite number would pass.
  if (std::isinf(expected)) return traced == expected;
  return std::fabs(traced - expected) <= 1e-12 * std::fmax(1.0, std::fabs(expected));
}

TEST_F(LibraryClassesTest, GeometryFollowsItsFormulasOverRandomInputs) {
  const std::vector<GeometryCase> cases = ReadGeometryCases();
  // Guards against a missing or shortened data file, with which the loops below would pass without
  // comparing much.
  ASSERT_GT(cases.size(), 100u);
  std::vector<std::string> frames;
  // Each case gets a frame of its own in one movie, so a single player runs them all, and trace i
  // belongs to case i.
  for (const GeometryCase& c : cases) frames.push_back(InFunction(GeometryProgram(c)));
  const Lines traces = Play(FramesMovie(8, frames), int(frames.size()));
  // One missing or extra line would shift every later pair, so the test stops here instead of
  // comparing the wrong cases.
  ASSERT_EQ(traces.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<std::string> traced = Split(traces[i], ' ');
    // Checked before the inner loop, which uses the same index for both lists.
    ASSERT_EQ(traced.size(), cases[i].results.size()) << cases[i].operation << ": " << traces[i];
    for (size_t k = 0; k < traced.size(); ++k) {
      EXPECT_TRUE(Close(TracedNumber(traced[k]), cases[i].results[k]))
          << "case " << i << " " << cases[i].operation << " value " << k << ": " << traced[k] << " against "
          << cases[i].results[k];
    }
  }
  EXPECT_TRUE(host.errors().empty());
}

}  // namespace libraryclasses
