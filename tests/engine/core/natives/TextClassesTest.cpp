// The TextField, TextFormat and StyleSheet classes as content uses them: movies with assembled
// programs read and write the properties of formats and of a placed field, call the methods
// and trace what they see.
#include "engine/core/ScriptMovieRig.h"
#include "engine/core/text/FieldRig.h"

#include "swf/SwfMovie.h"
#include "swf/TextTags.h"
#include "support/Placements.h"
#include "script/OperandStack.h"
#include "script/ScriptOperations.h"
#include "core/ScriptNames.h"
#include "core/ScriptThread.h"
#include "core/display/SObject.h"
#include "core/text/RichEdit.h"

#include <limits>

namespace textclasses {

using scriptrig::Bytes;
using scriptrig::Lines;
using TextClassesTest = scriptrig::ScriptMovieTest;

// Ties the field's definition to its placement in FieldTags.
constexpr uint16_t kFieldId = 7;

// Assembler leaving `new TextFormat(args...)` on the stack; args are push operands in call order.
std::string NewFormat(const std::vector<std::string>& args = {}) {
  std::string text;
  // Arguments are pushed last first, so the first one ends up right below the count.
  // NewFormat({"null", "30"}) pushes 30, null and 2, then the class name: a format with no font
  // and size 30.
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) + ", \"TextFormat\"\nnewObject\n";
}

// storeRegister leaves the value on the stack, so the pop is needed to keep the stack balanced.
// The trace test checks that nothing remains on it.
std::string Keep(const std::string& reg) { return "storeRegister " + reg + "\npop\n"; }

// Traces REG.name for each name.
std::string TraceProps(const std::string& reg, const std::vector<std::string>& names) {
  // Each name gives exactly one trace and leaves the stack as it was, so the expected lines follow
  // the order of the names.
  std::string text;
  for (const std::string& name : names) text += "push " + reg + ", \"" + name + "\"\ngetMember\ntrace\n";
  return text;
}

// The value is pasted in as an assembler operand. A string therefore brings its own quotes,
// "\"Bye\"", while a number, null or a register such as "r3" stands bare.
std::string SetProp(const std::string& reg, const std::string& name, const std::string& value) {
  return "push " + reg + ", \"" + name + "\", " + value + "\nsetMember\n";
}

// Calls REG.method(args...) and leaves the result.
std::string CallOn(const std::string& reg, const std::string& method, const std::vector<std::string>& args = {}) {
  std::string text;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) text += "push " + *arg + "\n";
  return text + "push " + std::to_string(args.size()) + ", " + reg + ", \"" + method + "\"\ncallMethod\n";
}

// Wraps the body in a function and calls it at once. A function2 has registers of its own, which
// lets the programs go beyond the four that plain frame code has; they use r4 and r5. The leading
// 0 is the argument count. An undefined method name makes callMethod call the function object
// itself, and the last pop drops its result.
std::string InFunction(const std::string& body) {
  return "push 0\nfunction2 () {\n" + body + "\n}\npush undefined\ncallMethod\npop";
}

// A dynamic device-font field "tf" on depth 1, 200 x 100 pixels.
std::vector<swf::Tag> FieldTags(const char* text = "Hello", bool html = false) {
  swf::EditTextDefinition field;
  field.id = kFieldId;
  // Bounds are in twips, 20 to a pixel: 4000 / 20 is 200 and 2000 / 20 is 100.
  field.bounds = {0, 0, 4000, 2000};
  field.multiline = true;
  field.wordWrap = true;
  field.html = html;
  field.textColor = swf::Color{0, 0, 0, 255};
  field.initialText = text;
  std::vector<swf::Tag> tags;
  tags.push_back(swf::DefineEditText(field));
  // The instance name is what the scripts look up as a variable. Depth 1 on the timeline is what
  // getDepth later reports as -16383.
  tags.push_back(Place(kFieldId, 1, 0, "tf"));
  return tags;
}

// The field comes in the second frame, after a first frame with a program of its own.
Bytes FieldMovie(int version, const std::string& program) {
  swf::SwfMovie movie(version, scriptrig::kMovieStage);
  // This program does nothing to the field. It makes sure that a script has run before the field
  // is placed, the opposite of the case tested next.
  movie.Add(swf::DoAction(scriptrig::Assemble("push 1\npop\nend"))).Add(swf::ShowFrame());
  for (swf::Tag& tag : FieldTags()) movie.Add(tag);
  movie.Add(swf::DoAction(scriptrig::Assemble(program + "\nend"))).Add(swf::ShowFrame());
  return movie.Write();
}

// A field placed before any script has run has its TextField object for the script of the
// frame that places it.
TEST_F(TextClassesTest, FieldOfTheFirstFrameHasItsObjectForThatFramesScript) {
  // One frame holds both the field and the script, with no program before them. The script reads
  // the text and name, writes "Bye" and sees the length follow to 3. The last line asks for a
  // method, which shows that the object has its class and not only its properties.
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  for (swf::Tag& tag : FieldTags()) movie.Add(tag);
  const std::string program = "push \"tf\"\ngetVariable\n" + Keep("r1") + TraceProps("r1", {"text", "_name"}) +
                              SetProp("r1", "text", "\"Bye\"") + TraceProps("r1", {"text", "length"}) +
                              "push r1, \"getTextFormat\"\ngetMember\ntypeOf\ntrace\n";
  movie.Add(swf::DoAction(scriptrig::Assemble(InFunction(program) + "\nend"))).Add(swf::ShowFrame());
  EXPECT_EQ(Play(movie.Write(), 2), (Lines{"Hello", "tf", "Bye", "3", "function"}));
}

// The property path passes no size that is no number; a field's resize takes none either, so
// that a caller of its own cannot move the far edge to an undefined place: the box stays.
TEST_F(TextClassesTest, AFieldsResizeTakesNoSizeThatIsNoNumber) {
  // The movie is played until the field is placed. The test then calls the native side directly,
  // because a script's values are already filtered on their way through the property path.
  Play(FieldMovie(8, "stop"), 3);
  ScriptThread* timeline = player->Names().FindTargetThread(&player->RootMovie(), "tf", ScriptNames::kAccessOrdinary);
  ASSERT_NE(timeline, nullptr);
  // Both pointers are read just below, so a target that is not a text field has to end the test
  // here.
  ASSERT_TRUE(timeline->rootObject && timeline->rootObject->text);
  const RichEdit* field = timeline->rootObject->text;
  // A copy of the box from before the calls, so that later changes to the field do not reach it.
  const SRECT box = field->FieldBounds();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (int property : {ScriptThread::kPropWidth, ScriptThread::kPropHeight}) {
    // Both signs of NaN, negative infinity and a plain negative size: each must be refused with 0
    // and leave both far edges where they were. Positive infinity is tried from a script instead,
    // in SizesThatAreNoNumberLeaveTheFieldsBoxAlone.
    for (double size : {kNaN, -kNaN, -std::numeric_limits<double>::infinity(), -1.0}) {
      SCOPED_TRACE(std::to_string(property) + " to " + std::to_string(size));
      EXPECT_EQ(timeline->SetGeometryProperty(property, size), 0);
      EXPECT_EQ(field->FieldBounds().xmax, box.xmax);
      EXPECT_EQ(field->FieldBounds().ymax, box.ymax);
    }
  }
  // The counterpart: an ordinary size is taken and reported with 1. The right edge moves to 50 *
  // 20 = 1000 twips from the left one, so the refusals above are due to the values and not to a
  // field that cannot be resized.
  EXPECT_EQ(timeline->SetGeometryProperty(ScriptThread::kPropWidth, 50), 1);
  EXPECT_EQ(field->FieldBounds().xmax, box.xmin + 50 * 20);
}

// One script and the lines it must trace. The version comes last with a default of 8, so only
// cases about another version have to name one.
struct TraceCase {
  const char* name;
  std::string program;
  Lines traces;
  int version = 8;
};

// Shared by all five case tables below. Each is instantiated under its own prefix, so a failure
// names both the group and the case.
class TextClassesTraceTest : public TextClassesTest, public ::testing::WithParamInterface<TraceCase> {};

// Every case starts with the placed field "tf", text "Hello", in r1 and may use the other
// registers freely. The body runs inside InFunction, in the second frame of FieldMovie.
TEST_P(TextClassesTraceTest, TracesWhatTheClassesDo) {
  const TraceCase& c = GetParam();
  // The host measures with the vector font "Grid".
  block.globals->SetCreationFlags(fieldrig::kVectorFonts);
  const swf::Bytes fonts = fieldrig::GridFontMovie();
  ASSERT_TRUE(player->Fonts().AddVectorFontData(fonts.data(), int32_t(fonts.size())));
  const std::string program = "push \"tf\"\ngetVariable\n" + Keep("r1") + c.program;
  EXPECT_EQ(Play(FieldMovie(c.version, InFunction(program)), 3), c.traces);
  EXPECT_TRUE(host.errors().empty());
  // An operand left behind would not show in the traces. This catches a method that returns too
  // much or too little, and also a case that forgot to pop a result.
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0);
}

// The order of the expected lines. It differs from the constructor's order: there bold, italic and
// underline come before url and target, here after them.
const std::vector<std::string> kAllFormatProps = {
    "font",    "size",        "color",    "url",        "target",      "bold",
    "italic",  "underline",   "align",    "leftMargin", "rightMargin", "indent",
    "leading", "blockIndent", "tabStops", "bullet",     "display",     "useDefaultColor"};

// A property that is not set reads null, except display, which starts as "block". The constructor
// and the setters treat values differently: a left margin of -5 stays -5 as a constructor argument
// but becomes 0 through the setter. The size "14.7" is cut to 14, and null or undefined unsets a
// property again. An unknown align is ignored and keeps "right", while an unknown display falls
// back to "block". An object that merely inherits from a format has no format data: its font reads
// undefined, and writing its size does not reach the format behind it.
const TraceCase kFormatCases[] = {
    {"AFreshFormatReadsNullButForItsDisplay",
     NewFormat() + Keep("r2") + TraceProps("r2", kAllFormatProps),
     {"null", "null", "null", "null", "null", "null", "null", "null", "null", "null", "null", "null", "null", "null",
      "null", "null", "block", "null"}},
    {"TheConstructorTakesItsArgumentsInOrderWithoutClamping",
     NewFormat({"\"Serif\"", "12", "16711680", "true", "false", "true", "\"http://a.example/\"", "\"_blank\"",
                "\"center\"", "-5", "3", "4", "2"}) +
         Keep("r2") + TraceProps("r2", kAllFormatProps),
     {"Serif", "12", "16711680", "http://a.example/", "_blank", "true", "false", "true", "center", "-5", "3", "4", "2",
      "null", "null", "null", "block", "null"}},
    {"TheConstructorSkipsNullAndUndefined",
     NewFormat({"null", "10", "undefined", "true"}) + Keep("r2") + TraceProps("r2", {"font", "size", "color", "bold"}),
     {"null", "10", "null", "true"}},
    {"AccessorsConvertClampAndUnset",
     NewFormat() + Keep("r2") + SetProp("r2", "leftMargin", "-5") + SetProp("r2", "indent", "-1") +
         SetProp("r2", "size", "\"14.7\"") + SetProp("r2", "bold", "1") + SetProp("r2", "color", "\"255\"") +
         SetProp("r2", "useDefaultColor", "true") +
         TraceProps("r2", {"leftMargin", "indent", "size", "bold", "color", "useDefaultColor"}) +
         SetProp("r2", "size", "null") + SetProp("r2", "bold", "undefined") + TraceProps("r2", {"size", "bold"}),
     {"0", "0", "14", "true", "255", "true", "null", "null"}},
    {"AlignTakesOnlyItsThreeNames",
     NewFormat() + Keep("r2") + SetProp("r2", "align", "\"right\"") + TraceProps("r2", {"align"}) +
         SetProp("r2", "align", "\"justify\"") + TraceProps("r2", {"align"}) + SetProp("r2", "align", "\"center\"") +
         TraceProps("r2", {"align"}) + SetProp("r2", "align", "\"left\"") + TraceProps("r2", {"align"}),
     {"right", "right", "center", "left"}},
    {"DisplayTakesInlineAndNoneElseBlock",
     NewFormat() + Keep("r2") + SetProp("r2", "display", "\"inline\"") + TraceProps("r2", {"display"}) +
         SetProp("r2", "display", "\"none\"") + TraceProps("r2", {"display"}) + SetProp("r2", "display", "\"table\"") +
         TraceProps("r2", {"display"}),
     {"inline", "none", "block"}},
    {"TabStopsReadBackAsAnArrayOfIntegers",
     NewFormat() + Keep("r2") + "push 30.5, 10, 2\ninitArray\n" + Keep("r3") + SetProp("r2", "tabStops", "r3") +
         TraceProps("r2", {"tabStops"}) + "push r2, \"tabStops\"\ngetMember\npush \"length\"\ngetMember\ntrace\n" +
         "push 0\ninitArray\n" + Keep("r3") + SetProp("r2", "tabStops", "r3") +
         "push r2, \"tabStops\"\ngetMember\npush \"length\"\ngetMember\ntrace\n",
     {"10,30", "2", "0"}},
    {"AccessorsOnAPlainObjectDoNothing",
     NewFormat({"\"Serif\""}) + Keep("r2") + "push 0\ninitObject\n" + Keep("r3") +
         "push r3, \"__proto__\", r2\nsetMember\n" + TraceProps("r3", {"font"}) + SetProp("r3", "size", "9") +
         TraceProps("r2", {"size"}),
     {"undefined", "null"}},
};
// The case name becomes part of the test name, so it has to be unique within its table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Formats, TextClassesTraceTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Traces REG.getTextFormat(args...).PROP for each prop.
std::string TraceRangeFormat(const std::vector<std::string>& args, const std::vector<std::string>& props) {
  // With no arguments the whole text is asked, with one the character at that index, with two the
  // range up to but not including the second. The format is kept in r3, so a case must not hold
  // anything of its own there across this call.
  return CallOn("r1", "getTextFormat", args) + Keep("r3") + TraceProps("r3", props);
}

// The order of the 26 expected lines in the first field case.
const std::vector<std::string> kFieldReadProps = {
    "text",       "length",        "type",       "html",         "multiline",      "wordWrap",  "border",
    "background", "password",      "selectable", "embedFonts",   "maxChars",       "variable",  "scroll",
    "maxscroll",  "hscroll",       "maxhscroll", "bottomScroll", "autoSize",       "textColor", "tabIndex",
    "restrict",   "condenseWhite", "styleSheet", "borderColor",  "backgroundColor"};

// A range of mixed formats has no single value: "ab" at size 10 and "cd" at size 20 give null for
// the whole, 10 at index 0 and 20 for 2 to 4, and the reversed range 3 to 1 gives no format at
// all. An index of 2147483647 formats nothing, yet replaceText there appends at the end.
// replaceText ignores a reversed range and a call without its text. The depth -16383 is the
// timeline depth 1 less 16384. Unset values differ: maxChars, variable and restrict read null,
// tabIndex and styleSheet undefined.
const TraceCase kFieldCases[] = {
    {"APlacedFieldReadsItsProperties",
     TraceProps("r1", kFieldReadProps),
     {"Hello", "5",     "input",     "false", "true",  "true",      "false", "false",   "false",
      "true",  "false", "null",      "null",  "1",     "1",         "0",     "0",       "1",
      "none",  "0",     "undefined", "null",  "false", "undefined", "0",     "16777215"}},
    {"SettersConvertAndClamp",
     SetProp("r1", "scroll", "0") + SetProp("r1", "maxChars", "5") + SetProp("r1", "autoSize", "true") +
         SetProp("r1", "type", "\"dynamic\"") + SetProp("r1", "tabIndex", "3") + SetProp("r1", "border", "1") +
         SetProp("r1", "selectable", "false") + SetProp("r1", "restrict", "\"a-z\"") +
         SetProp("r1", "borderColor", "1193046") + SetProp("r1", "variable", "\"v\"") +
         TraceProps("r1", {"scroll", "maxChars", "autoSize", "type", "tabIndex", "border", "selectable", "restrict",
                           "borderColor", "variable"}) +
         SetProp("r1", "maxChars", "null") + SetProp("r1", "autoSize", "\"center\"") +
         SetProp("r1", "type", "\"other\"") + SetProp("r1", "tabIndex", "null") + SetProp("r1", "restrict", "null") +
         SetProp("r1", "variable", "undefined") +
         TraceProps("r1", {"maxChars", "autoSize", "type", "tabIndex", "restrict", "variable"}) +
         SetProp("r1", "autoSize", "\"middle\"") + TraceProps("r1", {"autoSize"}),
     {"1", "5", "left", "dynamic", "3", "true", "false", "a-z", "1193046", "v", "null", "center", "dynamic",
      "undefined", "null", "null", "none"}},
    {"ExtremeIndexesStayInRange",
     SetProp("r1", "scroll", "-2147483648") + TraceProps("r1", {"scroll"}) +
         TraceRangeFormat({"2147483647"}, {"size"}) + NewFormat({"null", "30"}) + Keep("r2") +
         CallOn("r1", "setTextFormat", {"2147483647", "r2"}) + "pop\n" +
         CallOn("r1", "replaceText", {"2147483647", "2147483647", "\"!\""}) + "pop\n" + TraceRangeFormat({}, {"size"}) +
         TraceProps("r1", {"text"}),
     {"1", "12", "12", "Hello!"}},
    {"AFormatOverRunsOfTwoSizesHasNoSize",
     SetProp("r1", "html", "true") +
         SetProp("r1", "htmlText", "\"<font size='10'>ab</font><font size='20'>cd</font>\"") +
         TraceRangeFormat({}, {"size", "bold", "italic"}) + TraceRangeFormat({"0"}, {"size"}) +
         TraceRangeFormat({"2", "4"}, {"size"}) + TraceRangeFormat({"3", "1"}, {"size"}),
     {"null", "false", "false", "10", "20", "undefined"}},
    {"ASizeOf500PointsIsAppliedAs127",
     NewFormat({"null", "500"}) + Keep("r2") + CallOn("r1", "setTextFormat", {"r2"}) + "pop\n" +
         TraceRangeFormat({}, {"size"}),
     {"127"}},
    {"SetTextFormatChangesOnlyItsRange",
     NewFormat({"null", "null", "255", "true"}) + Keep("r2") + CallOn("r1", "setTextFormat", {"1", "3", "r2"}) +
         "pop\n" + TraceRangeFormat({"0"}, {"bold", "color"}) + TraceRangeFormat({"1", "3"}, {"bold", "color"}) +
         TraceRangeFormat({}, {"bold"}) + CallOn("r1", "setTextFormat", {"4", "r2"}) + "pop\n" +
         TraceRangeFormat({"4"}, {"bold"}) + TraceRangeFormat({"3"}, {"bold"}),
     {"false", "0", "true", "255", "null", "true", "false"}},
    {"NewTextFormatIsTheInsertionFormat",
     NewFormat({"null", "30"}) + Keep("r2") + CallOn("r1", "setNewTextFormat", {"r2"}) + "pop\n" +
         CallOn("r1", "getNewTextFormat") + Keep("r3") + TraceProps("r3", {"size"}) + SetProp("r1", "text", "\"x\"") +
         TraceRangeFormat({}, {"size"}),
     {"30", "30"}},
    {"ReplaceTextReplacesItsRangeOnly",
     SetProp("r1", "text", "\"Hello world\"") + CallOn("r1", "replaceText", {"0", "5", "\"Howdy\""}) + "pop\n" +
         TraceProps("r1", {"text"}) + CallOn("r1", "replaceText", {"3", "1", "\"x\""}) + "pop\n" +
         CallOn("r1", "replaceText", {"6", "11"}) + "pop\n" + CallOn("r1", "replaceText", {"11", "11", "\"!\""}) +
         "pop\n" + TraceProps("r1", {"text", "length"}),
     {"Howdy world", "Howdy world!", "12"}},
    {"HtmlTextRoundTrips",
     SetProp("r1", "html", "true") + SetProp("r1", "htmlText", "\"<b>hi</b> there\"") + TraceProps("r1", {"text"}) +
         TraceRangeFormat({"0", "2"}, {"bold"}) + TraceRangeFormat({"3", "8"}, {"bold"}) +
         "push r1, \"htmlText\"\ngetMember\n" + Keep("r2") + SetProp("r1", "htmlText", "\"\"") +
         SetProp("r1", "htmlText", "r2") + "push r1, \"htmlText\"\ngetMember\npush r2\nequals2\ntrace\n" +
         TraceRangeFormat({"0", "2"}, {"bold"}),
     {"hi there", "true", "false", "true", "true"}},
    {"DepthAndFontList",
     CallOn("r1", "getDepth") + "trace\npush 0, \"TextField\"\ngetVariable\npush \"getFontList\"\ncallMethod\n"
                                "push \"length\"\ngetMember\ntrace\n",
     {"-16383", "0"}},
    {"MethodsOnAnObjectThatIsNoFieldDoNothing",
     "push 0\ninitObject\n" + Keep("r2") + "push r2, \"__proto__\", r1\nsetMember\n" + CallOn("r2", "getDepth") +
         "trace\n" + TraceProps("r2", {"text"}) + CallOn("r2", "getTextFormat") + "trace\n",
     {"undefined", "undefined", "undefined"}},
};
// Each case gets a fresh fixture and so plays its own movie; what one does to "tf" cannot be seen
// by the next.
INSTANTIATE_TEST_SUITE_P(Fields, TextClassesTraceTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls _root.createTextField("made", 5, 10, 20, 100, 40): name, depth, x, y, width and height.
// _root stays in r4 and the call's result on the stack, so each case has to begin by keeping or
// tracing it.
const std::string kCreateField = "push \"_root\"\ngetVariable\n" + Keep("r4") +
                                 CallOn("r4", "createTextField", {"\"made\"", "5", "10", "20", "100", "40"});

// The depth a script gives comes back unchanged as 5, unlike that of the placed field. Before
// version 8 the call returns undefined but still makes the field, which the case finds by its
// name. With five arguments nothing is made. The height 10.5 reads back exactly because it is 210
// whole twips. The divisions supply the odd sizes: 0 / 0 is NaN, -1 / 0 and 1 / 0 are the
// infinities, and "wide" converts to NaN. removeTextField leaves "tf", which the timeline placed
// below depth 0, and removes "made".
const TraceCase kCreateCases[] = {
    {"CreateTextFieldPlacesADynamicFieldAboveTheScriptDepth",
     kCreateField + Keep("r2") + CallOn("r2", "getDepth") + "trace\n" +
         "push \"made\"\ngetVariable\npush r2\nstrictEquals\ntrace\n" + TraceProps("r2", {"type", "_x", "_y", "text"}) +
         SetProp("r2", "text", "\"abc\"") + TraceProps("r2", {"text"}),
     {"5", "true", "dynamic", "10", "20", "", "abc"}},
    {"CreateTextFieldReturnsNothingBeforeVersion8",
     kCreateField + "trace\npush \"made\"\ngetVariable\n" + Keep("r2") + CallOn("r2", "getDepth") + "trace\n",
     {"undefined", "5"},
     7},
    {"CreateTextFieldWantsSixArguments",
     "push \"_root\"\ngetVariable\n" + Keep("r4") + CallOn("r4", "createTextField", {"\"made\"", "5", "1", "1", "1"}) +
         "trace\npush \"made\"\ngetVariable\ntypeOf\ntrace\n",
     {"undefined", "undefined"}},
    // A field's box takes the size from its left and top edges; its scales stay 100, and a
    // negative size changes nothing.
    {"WidthAndHeightResizeTheFieldsBox",
     kCreateField + Keep("r2") + TraceProps("r2", {"_width", "_height"}) + SetProp("r2", "_width", "24") +
         SetProp("r2", "_height", "10.5") + TraceProps("r2", {"_width", "_height", "_xscale", "_yscale", "_x", "_y"}) +
         SetProp("r2", "_width", "-5") + SetProp("r2", "_height", "-1") + TraceProps("r2", {"_width", "_height"}) +
         SetProp("r1", "_width", "50") + TraceProps("r1", {"_width", "_height", "_xscale"}),
     {"100", "40", "24", "10.5", "100", "100", "10", "20", "24", "10.5", "50", "100", "100"}},
    // A size that is no number, or an infinity, leaves the box as it was.
    {"SizesThatAreNoNumberLeaveTheFieldsBoxAlone",
     kCreateField + Keep("r2") + "push r2, \"_width\", 0, 0\ndivide\nsetMember\n" +
         "push r2, \"_height\", 0, 0\ndivide\nsetMember\n" + SetProp("r2", "_width", "\"wide\"") +
         "push r2, \"_height\", -1, 0\ndivide\nsetMember\n" + TraceProps("r2", {"_width", "_height"}) +
         "push r2, \"_width\", 1, 0\ndivide\nsetMember\n" + TraceProps("r2", {"_width", "_height"}),
     {"100", "40", "100", "40"}},
    {"RemoveTextFieldRemovesOnlyScriptDepths",
     kCreateField + Keep("r2") + CallOn("r1", "removeTextField") + "pop\npush \"tf\"\ngetVariable\ntypeOf\ntrace\n" +
         CallOn("r2", "removeTextField") + "pop\npush \"made\"\ngetVariable\ntypeOf\ntrace\n",
     {"object", "undefined"}},
};
// These cases use both fields: the one the timeline placed, in r1, and the one they create,
// usually in r2.
INSTANTIATE_TEST_SUITE_P(Created, TextClassesTraceTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The class is a member of TextField, so it is created with newMethod and not by a global name.
// The 0 is the argument count, and the new sheet is left on the stack.
const std::string kNewStyleSheet = "push 0, \"TextField\"\ngetVariable\npush \"StyleSheet\"\nnewMethod\n";

// parseColor reads "#ABCDEF" as 0xABCDEF, which is 11259375; five digits, seven digits or a letter
// past F give null. A quoted font name keeps its comma and is not split there. While a sheet is
// attached, setTextFormat and replaceText change nothing: the size stays 20 and the text "abcd".
// The field, which read as "input" when placed, then reads as "dynamic". A sheet without its
// closing brace is refused as a whole, with false from parseCSS and null from parseCSSInternal.
const TraceCase kStyleSheetCases[] = {
    {"ParseColorTakesAHashAndSixDigitsOnly",
     kNewStyleSheet + Keep("r2") + CallOn("r2", "parseColor", {"\"#12345\""}) + "trace\n" +
         CallOn("r2", "parseColor", {"\"#ABCDEF\""}) + "trace\n" + CallOn("r2", "parseColor", {"\"#abcdeg\""}) +
         "trace\n" + CallOn("r2", "parseColor", {"\"#1234567\""}) + "trace\n",
     {"null", "11259375", "null", "null"}},
    {"FontFamiliesMapTheGenericNames",
     kNewStyleSheet + Keep("r2") +
         CallOn("r2", "parseCSSFontFamily", {"\"serif, \\\"My, Font\\\" ,mono,sans-serif\""}) + "trace\n",
     {"_serif,My, Font,_typewriter,_sans"}},
    {"AParsedSheetStylesTheFieldItIsAttachedTo",
     kNewStyleSheet + Keep("r2") + CallOn("r2", "parseCSS", {"\".red { color: #FF0000; font-size: 20px; }\""}) +
         "trace\n" + CallOn("r2", "getStyle", {"\".red\""}) + "push \"color\"\ngetMember\ntrace\n" +
         SetProp("r1", "html", "true") + SetProp("r1", "styleSheet", "r2") +
         SetProp("r1", "htmlText", "\"<span class='red'>ab</span>cd\"") +
         "push r1, \"styleSheet\"\ngetMember\npush r2\nstrictEquals\ntrace\n" + TraceProps("r1", {"text"}) +
         TraceRangeFormat({"0", "2"}, {"color", "size"}) + TraceRangeFormat({"2", "4"}, {"color"}) +
         NewFormat({"null", "30"}) + Keep("r3") + CallOn("r1", "setTextFormat", {"r3"}) + "pop\n" +
         CallOn("r1", "replaceText", {"0", "1", "\"x\""}) + "pop\n" + TraceProps("r1", {"text", "type"}) +
         TraceRangeFormat({"0", "2"}, {"size"}),
     {"true", "#FF0000", "true", "abcd", "16711680", "20", "0", "abcd", "dynamic", "20"}},
    {"ACutOffSheetIsRefused",
     kNewStyleSheet + Keep("r2") + CallOn("r2", "parseCSS", {"\"p { color: #FF0000\""}) + "trace\n" +
         CallOn("r2", "parseCSSInternal", {"\"p { color\""}) + "trace\n",
     {"false", "null"}},
    {"StyleSheetMethodsOnOtherObjectsDoNothing",
     kNewStyleSheet + Keep("r2") + "push 0\ninitObject\n" + Keep("r3") + "push r3, \"__proto__\", r2\nsetMember\n" +
         CallOn("r3", "parseColor", {"\"#ABCDEF\""}) + "trace\n",
     {"undefined"}},
};
// The sheet is in r2 throughout this table, so the attached one can be compared with what the
// styleSheet property returns.
INSTANTIATE_TEST_SUITE_P(StyleSheets, TextClassesTraceTest, ::testing::ValuesIn(kStyleSheetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// r3 = format.getTextExtent(args...) of a 12-point "Grid" format in r2.
std::string Extent(const std::vector<std::string>& args) {
  // The format stays in r2 on purpose: cases call getTextExtent on it again with other arguments.
  return NewFormat({"\"Grid\"", "12"}) + Keep("r2") + CallOn("r2", "getTextExtent", args) + Keep("r3");
}
// Traces a yes or no instead of the number, so the cases do not depend on the exact metrics of the
// font.
std::string TraceIsPositive(const std::string& reg, const std::string& prop) {
  return "push " + reg + ", \"" + prop + "\"\ngetMember\npush 0\ngreater\ntrace\n";
}
std::string TraceSum(const std::string& reg, const std::string& prop, const std::string& addend) {
  return "push " + reg + ", \"" + prop + "\"\ngetMember\npush " + addend + "\nadd2\ntrace\n";
}

// Version 6 gets only width and height. From version 7 the field's size is there too, 4 pixels
// more than the text in each direction. A width of 20 as second argument is reported back as
// textFieldWidth and breaks "Hello Hello Hello" into lines, so its height exceeds the single
// line's height kept in r4. Empty text gives 0 for all four sizes, without the added 4, and a call
// without any text gives undefined.
const TraceCase kExtentCases[] = {
    {"ExtentBeforeVersion7HasOnlyWidthAndHeight",
     Extent({"\"Hello\""}) + TraceIsPositive("r3", "width") + TraceIsPositive("r3", "height") +
         "push r3, \"textFieldWidth\"\ngetMember\ntypeOf\ntrace\npush r3, \"ascent\"\ngetMember\ntypeOf\ntrace\n",
     {"true", "true", "undefined", "undefined"},
     6},
    {"ExtentFromVersion7AddsTheFieldSizeAndMetrics",
     Extent({"\"Hello\""}) +
         "push r3, \"width\"\ngetMember\npush 4\nadd2\npush r3, \"textFieldWidth\"\ngetMember\n"
         "equals2\ntrace\npush r3, \"height\"\ngetMember\npush 4\nadd2\npush r3, "
         "\"textFieldHeight\"\ngetMember\nequals2\ntrace\n" +
         TraceIsPositive("r3", "ascent") + TraceIsPositive("r3", "descent") + "push r3, \"height\"\ngetMember\n" +
         Keep("r4") + CallOn("r2", "getTextExtent", {"\"Hello Hello Hello\"", "20"}) + Keep("r5") +
         "push r5, \"textFieldWidth\"\ngetMember\ntrace\npush r4, r5, \"height\"\ngetMember\nless2\ntrace\n",
     {"true", "true", "true", "true", "20", "true"}},
    {"TheExtentOfNothingIsZero",
     Extent({"\"\""}) + TraceProps("r3", {"width", "height", "textFieldWidth", "textFieldHeight"}) +
         CallOn("r2", "getTextExtent") + "trace\n",
     {"0", "0", "0", "0", "undefined"}},
};
// Only the first case names a version; the others run with the default of 8.
INSTANTIATE_TEST_SUITE_P(Extents, TextClassesTraceTest, ::testing::ValuesIn(kExtentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A format of a font the movie embeds measures with that font's advances, not the device's:
// "Wide" gives every glyph 320 units of its 1024, 20 pixels at 64 pixels.
TEST_F(TextClassesTest, TheExtentOfAnEmbeddedFontFollowsItsAdvances) {
  swf::FontDefinition font;
  font.id = 1;
  font.name = "Wide";
  font.layout = swf::FontLayout{900, 124, 0, {}};
  // One glyph for each letter of the measured word. The outline is 300 units wide but the advance
  // is 320, so a width taken from the shapes would not give the expected number.
  for (char c : std::string("Wade")) {
    swf::Glyph glyph;
    glyph.shape.Fill1(1).Rectangle(0, -700, 300, 700);
    glyph.code = uint16_t(c);
    glyph.advance = 320;
    font.glyphs.push_back(glyph);
  }
  swf::SwfMovie movie(8, scriptrig::kMovieStage);
  // The font is defined ahead of the script in the same frame, so it is known when the script asks
  // for the extent.
  movie.Add(swf::DefineFont2(font));
  const std::string program = NewFormat({"\"Wide\"", "64"}) + Keep("r2") + CallOn("r2", "getTextExtent", {"\"Wade\""}) +
                              Keep("r3") + TraceProps("r3", {"width", "textFieldWidth"});
  movie.Add(swf::DoAction(scriptrig::Assemble(InFunction(program) + "\nend"))).Add(swf::ShowFrame());
  // Four letters at 320 * 64 / 1024 = 20 pixels make 80, and the field's width adds 4 to give 84.
  EXPECT_EQ(Play(movie.Write(), 2), (Lines{"80", "84"}));
}

}  // namespace textclasses
