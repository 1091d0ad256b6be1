// The XML and XMLNode classes as script sees them: each case runs a short program on a movie
// with the classes bound to their natives and compares what it traces.
#include "engine/core/ScriptMovieFixture.h"

#include "XMLScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xmlscript;
using Lines = std::vector<std::string>;

// One row of the tables that RunCases joins into a single movie. The name is traced as a "case
// ..." line before the program's own output, so a mismatch in the joined output can be traced back
// to its row.
struct ScriptCase {
  const char* name;
  int version;
  // Assembler text that is joined to the next row's text, so its last instruction has to end with
  // a line feed. A method call whose result is not traced or stored is followed by "pop" to take
  // that result off the stack.
  std::string program;
  Lines expected;
};

// Two ways to run a program: PlayFrame leaves the classes as the movie finds them, while Run binds
// them first. RunCases builds on Run.
class XMLDomTest : public ScriptMovieFixture {
 public:
  // Public because ReadThroughLibraryGetters, a free function, calls it on the test it is given.
  // Classes() is left out on purpose: the getter tests need the classes the movie finds by itself.
  Lines PlayFrame(int version, const std::string& program) { return Play(FramesMovie(version, {program + "stop"})); }

 protected:
  // Classes() comes first in the frame because the program that follows already constructs XML
  // objects.
  Lines Run(int version, const std::string& program) {
    return Play(FramesMovie(version, {Classes() + program + "stop"}));
  }
  // The cases run one after the other in one movie of their version, each after a line with
  // its name.
  void RunCases(const std::vector<ScriptCase>& cases) {
    // The list must not be empty, since cases[0] supplies the version for the whole movie.
    // Variables such as x and y carry over from row to row, so each program has to set what it
    // reads.
    std::string program;
    Lines expected;
    for (const ScriptCase& c : cases) {
      // One movie has one version, so a row with another version would run under that of the first
      // row. The mismatch is reported under the row's name and the run goes on.
      EXPECT_EQ(c.version, cases[0].version) << c.name;
      program += Trace(Str(std::string("case ") + c.name)) + c.program;
      expected.push_back(std::string("case ") + c.name);
      expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    }
    // All rows are compared in one go. An extra or absent trace in one row shifts every later
    // line, so look at the first difference and the "case ..." line above it.
    EXPECT_EQ(Run(cases[0].version, program), expected);
  }
};

// One line for each Trace in ReadThroughLibraryGetters, in the same order; a getter added there
// needs its line here at the same position. Entry 1 is the value of loaded, which the SWF 6 test
// replaces by index, so inserting a line before it means changing that index too.
const Lines kLibraryGetterTraces = {"0",
                                    "undefined",
                                    "<?xml version='1.0'?>",
                                    "<!DOCTYPE a>",
                                    "application/x-www-form-urlencoded",
                                    "false",
                                    "1",
                                    "a",
                                    "v",
                                    "1",
                                    "t",
                                    "b",
                                    "1",
                                    "null",
                                    "null",
                                    "",
                                    "a",
                                    "null",
                                    "-9",
                                    "0",
                                    "text/xml",
                                    "true"};

// Reads a well-formed document first, then a malformed one for a nonzero status, then an empty XML
// object whose status is 0 again and on which the two settable properties are written and read
// back.
Lines ReadThroughLibraryGetters(XMLDomTest& test, int version) {
  return test.PlayFrame(
      version,
      Doc("<?xml version='1.0'?><!DOCTYPE a><a k='v'><b>t</b></a>") + Trace(Get("x.status")) + Trace(Get("x.loaded")) +
          Trace(Get("x.xmlDecl")) + Trace(Get("x.docTypeDecl")) + Trace(Get("x.contentType")) +
          Trace(Get("x.ignoreWhite")) + Trace(Get("x.nodeType")) + Trace(Get("x.firstChild.nodeName")) +
          Trace(Get("x.firstChild.attributes.k")) + Trace(Get("x.firstChild.childNodes.length")) +
          Trace(Get("x.firstChild.firstChild.firstChild.nodeValue")) + Trace(Get("x.firstChild.lastChild.nodeName")) +
          Trace(Get("x.firstChild.parentNode.nodeType")) + Trace(Get("x.firstChild.firstChild.nextSibling")) +
          Trace(Get("x.firstChild.firstChild.previousSibling")) + Trace(Get("x.firstChild.prefix")) +
          Trace(Get("x.firstChild.localName")) + Trace(Get("x.firstChild.namespaceURI")) + Doc("<a><b></a>") +
          Trace(Get("x.status")) + Set("x", New("XML")) + Trace(Get("x.status")) +
          SetMember("x", "contentType", Str("text/xml")) + Trace(Get("x.contentType")) +
          SetMember("x", "ignoreWhite", "push true\n") + Trace(Get("x.ignoreWhite")));
}

TEST_F(XMLDomTest, NodesPrintAndReadBack) {
  // Rows whose result is not obvious: CDATA content has its entities decoded when read, and prints
  // as escaped text without the CDATA markers. Status is stored as a signed 8-bit value, so 300
  // reads back as 300 - 256 = 44 and -129 as -129 + 256 = 127. In the childNodes row, the sibling
  // after b is the text t, hence node type 3.
  const std::vector<ScriptCase> cases = {
      {"nested empty element",
       7,
       Doc("<a><b/></a>") + Trace(Get("x")) + Trace(Get("x.firstChild.firstChild.nodeName")) + Trace(Get("x.status")),
       {"<a><b /></a>", "b", "0"}},
      {"attributes keep document order", 7, Doc("<a x='1' y='2'/>") + Trace(Get("x")), {"<a x=\"1\" y=\"2\" />"}},
      {"text reads unescaped and prints escaped",
       7,
       Doc("<t>a &amp; b</t>") + Trace(Get("x.firstChild.firstChild.nodeValue")) + Trace(Get("x")),
       {"a & b", "<t>a &amp; b</t>"}},
      {"CDATA is text unescaped on first read",
       7,
       Doc("<a><![CDATA[x &lt; y]]></a>") + Trace(Get("x.firstChild.firstChild.nodeValue")) + Trace(Get("x")),
       {"x < y", "<a>x &lt; y</a>"}},
      {"whitespace between tags without ignoreWhite", 7, Doc("<a> <b/> </a>") + Trace(Get("x")), {"<a> <b /> </a>"}},
      {"ignoreWhite drops whitespace between tags",
       7,
       Set("x", New("XML")) + SetMember("x", "ignoreWhite", "push true\n") +
           xmlscript::CallMethod("x", "parseXML", {Str("<a> <b/> </a>")}) + "pop\n" + Trace(Get("x")) +
           Trace(Get("x.ignoreWhite")),
       {"<a><b /></a>", "true"}},
      {"ids are document slots in SWF 7",
       7,
       Doc("<r><i id='item1'>v</i></r>") + Trace(Get("x.item1.nodeName")) + Trace(Get("x.idMap")),
       {"i", "undefined"}},
      {"declarations print before the tree and are not doubled by a second parse",
       7,
       Doc("<?xml version='1.0'?><a/>") + xmlscript::CallMethod("x", "parseXML", {Str("<?xml version='1.0'?><b/>")}) +
           "pop\n" + Trace(Get("x")) + Trace(Get("x.xmlDecl")),
       {"<?xml version='1.0'?><b />", "<?xml version='1.0'?>"}},
      {"DOCTYPE is kept",
       7,
       Doc("<!DOCTYPE a><a/>") + Trace(Get("x.docTypeDecl")) + Trace(Get("x")),
       {"<!DOCTYPE a>", "<!DOCTYPE a><a />"}},
      {"childNodes lists the children",
       7,
       Doc("<a><b/>t<c/></a>") + Trace(Get("x.firstChild.childNodes.length")) +
           Trace(Get("x.firstChild.lastChild.nodeName")) + Trace(Get("x.firstChild.firstChild.nextSibling.nodeType")),
       {"3", "c", "3"}},
      {"namespaces resolve both ways",
       7,
       Doc("<r xmlns='u0' xmlns:p='u1'><p:c/></r>") + Set("c", Get("x.firstChild.firstChild")) +
           Trace(Get("c.prefix")) + Trace(Get("c.localName")) + Trace(Get("c.namespaceURI")) +
           Trace(xmlscript::CallMethod("c", "getNamespaceForPrefix", {Str("")})) +
           Trace(xmlscript::CallMethod("c", "getPrefixForNamespace", {Str("u1")})) +
           Trace(xmlscript::CallMethod("c", "getPrefixForNamespace", {Str("zz")})),
       {"p", "c", "u1", "u0", "p", "null"}},
      {"nodeName and nodeValue can be set",
       7,
       Doc("<a>t</a>") + SetMember("x.firstChild", "nodeName", Str("z")) +
           SetMember("x.firstChild.firstChild", "nodeValue", Str("<&>")) + Trace(Get("x")),
       {"<z>&lt;&amp;&gt;</z>"}},
      {"the default content type",
       7,
       Set("x", New("XML")) + Trace(Get("x.contentType")),
       {"application/x-www-form-urlencoded"}},
      {"status keeps its low 8 bits",
       7,
       Set("x", New("XML")) + SetMember("x", "status", "push 300\n") + Trace(Get("x.status")) +
           SetMember("x", "status", "push -129\n") + Trace(Get("x.status")),
       {"44", "127"}},
      {"created nodes join the document",
       7,
       Set("x", New("XML")) + Set("e", xmlscript::CallMethod("x", "createElement", {Str("e")})) +
           xmlscript::CallMethod("e", "appendChild", {xmlscript::CallMethod("x", "createTextNode", {Str("t")})}) +
           "pop\n" + xmlscript::CallMethod("x", "appendChild", {Get("e")}) + "pop\n" + Trace(Get("x")) +
           Trace(xmlscript::CallMethod("x", "hasChildNodes")),
       {"<e>t</e>", "true"}},
      {"the XMLNode constructor",
       7,
       Trace(New("XMLNode", {"push 1\n", Str("q")})) + Trace(New("XMLNode", {"push 3\n", Str("a<b")})),
       {"<q />", "a&lt;b"}},
  };
  RunCases(cases);
}

// The counterpart of the SWF 7 row in NodesPrintAndReadBack: there x.item1 finds the element and
// x.idMap is undefined, while here the element is under idMap and the document has no slot of that
// name.
TEST_F(XMLDomTest, IdsAreIdMapSlotsFromSWF8) {
  EXPECT_EQ(Run(8, Doc("<r><i id='item1'>v</i></r>") + Trace(Get("x.idMap.item1.nodeName")) + Trace(Get("x.item1"))),
            (Lines{"i", "undefined"}));
}

// The two tag mismatches differ by what is still open. In "<a><b></a>" the end tag matches the
// outer a while b is unclosed, which gives -9 as a plain unclosed "<a>" does. In "<a></b>" the end
// tag matches no open element, which gives -10 as a lone "</a>" does.
TEST_F(XMLDomTest, DocumentStatuses) {
  const struct {
    const char* text;
    int version;
    const char* status;
  } cases[] = {
      {"<a><b></a>", 7, "-9"}, {"<a></b>", 7, "-10"},       {"</a>", 7, "-10"},
      {"<a>", 7, "-9"},        {"<a b='x", 7, "-8"},        {"<a b=x>", 7, "-6"},
      {"<!-- x", 7, "-5"},     {"<a/><![CDATA[x", 7, "-2"}, {"<a b='x\ny'/>", 7, "0"},
  };
  // Every text is parsed in the same movie, so a status left over from the previous document would
  // show up as a wrong line.
  std::string program;
  Lines expected;
  for (const auto& c : cases) {
    program += Doc(c.text) + Trace(Get("x.status"));
    expected.push_back(c.status);
  }
  EXPECT_EQ(Run(7, program), expected);
}

// The classes as the movie finds them in the global object (not bound by the test): every
// getter of the XML and XMLNode tables answers, in SWF 6 and SWF 7 content alike.
Lines ReadThroughLibraryGetters(XMLDomTest& test, int version);

TEST_F(XMLDomTest, LibraryClassesAnswerThroughTheirGettersSwf6) {
  // A copy, because the table is shared with the SWF 7 test, which expects it unchanged.
  Lines expected = kLibraryGetterTraces;
  expected[1] = "";  // loaded is undefined, which SWF 6 traces as an empty line
  EXPECT_EQ(ReadThroughLibraryGetters(*this, 6), expected);
}

TEST_F(XMLDomTest, LibraryClassesAnswerThroughTheirGettersSwf7) {
  EXPECT_EQ(ReadThroughLibraryGetters(*this, 7), kLibraryGetterTraces);
}

// The same text has status 0 in SWF 7. Here the line feed gives -8, the status of an attribute
// value that is never closed.
TEST_F(XMLDomTest, LineFeedInAnAttributeBelowSWF7) {
  EXPECT_EQ(Run(6, Doc("<a b='x\ny'/>") + Trace(Get("x.status"))), Lines{"-8"});
}

TEST_F(XMLDomTest, EntitiesFollowTheVersion) {
  const std::string program = Doc("<a>&#65;&LT;&#x20AC;</a>") + Trace(Get("x.firstChild.firstChild.nodeValue"));
  // 65 is the code of A, and U+20AC is the three UTF-8 bytes E2 82 AC. &LT; stays as written
  // because the entity name is matched with its case.
  EXPECT_EQ(Run(6, program), Lines{"A&LT;\xE2\x82\xAC"});
}

TEST_F(XMLDomTest, TreeEditing) {
  // The insertBefore row starts with b alone: c with an undefined reference is appended, giving b
  // c; d with null is dropped; e goes before b, giving e b c. Appending b to the parent it already
  // has leaves b c in order instead of moving b to the end. The clone row reads the source's text
  // last to show that cloning left it in place.
  const std::vector<ScriptCase> cases = {
      {"appendChild moves a node from its parent",
       7,
       Doc("<a><b/><c/></a>") + Set("y", New("XML", {Str("<d/>")})) +
           xmlscript::CallMethod("y.firstChild", "appendChild", {Get("x.firstChild.firstChild")}) + "pop\n" +
           Trace(Get("x")) + Trace(Get("y")),
       {"<a><c /></a>", "<d><b /></d>"}},
      {"appendChild to its own parent changes nothing",
       7,
       Doc("<a><b/><c/></a>") + xmlscript::CallMethod("x.firstChild", "appendChild", {Get("x.firstChild.firstChild")}) +
           "pop\n" + Trace(Get("x")),
       {"<a><b /><c /></a>"}},
      {"appendChild of an ancestor is refused",
       7,
       Doc("<a><b/></a>") + xmlscript::CallMethod("x.firstChild.firstChild", "appendChild", {Get("x.firstChild")}) +
           "pop\n" + Trace(Get("x")),
       {"<a><b /></a>"}},
      {"removeNode of an only child",
       7,
       Doc("<a><b/></a>") + xmlscript::CallMethod("x.firstChild.firstChild", "removeNode") + "pop\n" +
           Trace(Get("x.firstChild.firstChild")) + Trace(Get("x")),
       {"null", "<a />"}},
      {"cloneNode deep and shallow",
       7,
       Doc("<a k='v'><b>t</b></a>") + Trace(xmlscript::CallMethod("x.firstChild", "cloneNode", {"push true\n"})) +
           Trace(xmlscript::CallMethod("x.firstChild", "cloneNode", {"push false\n"})) +
           Trace(Get("x.firstChild.firstChild.firstChild.nodeValue")),
       {"<a k=\"v\"><b>t</b></a>", "<a k=\"v\" />", "t"}},
      {"insertBefore with undefined appends and with null does nothing",
       7,
       Doc("<a><b/></a>") +
           xmlscript::CallMethod("x.firstChild", "insertBefore",
                                 {New("XMLNode", {"push 1\n", Str("c")}), "push undefined\n"}) +
           "pop\n" +
           xmlscript::CallMethod("x.firstChild", "insertBefore",
                                 {New("XMLNode", {"push 1\n", Str("d")}), "push null\n"}) +
           "pop\n" +
           xmlscript::CallMethod("x.firstChild", "insertBefore",
                                 {New("XMLNode", {"push 1\n", Str("e")}), Get("x.firstChild.firstChild")}) +
           "pop\n" + Trace(Get("x")) + Trace(Get("x.firstChild.firstChild.nextSibling.nodeName")),
       {"<a><e /><b /><c /></a>", "b"}},
  };
  RunCases(cases);
}

// Nodes whose objects script has made leave their document in any order, and a collection
// afterwards keeps what script still reaches: the document's remaining nodes and a removed
// node held in a variable.
TEST_F(XMLDomTest, RemovedNodesLeaveTheDocumentWholeThroughACollection) {
  // Removes a first, a middle and a last child. From b c d e f, removing b leaves c d e f; the
  // sibling after the first is then d, leaving c e f; the last is f, leaving c e. The reads before
  // the removals walk the sibling links while all five nodes are attached. There is no "stop"
  // here, so the movie goes on to the second frame.
  const std::string first =
      Classes() + Doc("<a><b/><c/><d/><e/><f/></a>") +
      Trace(Get("x.firstChild.firstChild.nextSibling.nextSibling.nextSibling.nodeName")) +
      Trace(Get("x.firstChild.lastChild.nodeName")) + xmlscript::CallMethod("x.firstChild.firstChild", "removeNode") +
      "pop\n" + xmlscript::CallMethod("x.firstChild.firstChild.nextSibling", "removeNode") + "pop\n" +
      Set("y", Get("x.firstChild.lastChild")) + xmlscript::CallMethod("y", "removeNode") + "pop\n" + Trace(Get("x"));
  // Runs after the collection and reads the tree again through its sibling links, then the
  // detached f, which must have no parent.
  const std::string second = Trace(Get("x")) + Trace(Get("y")) +
                             Trace(Get("x.firstChild.firstChild.nextSibling.nodeName")) + Trace(Get("y.parentNode")) +
                             "stop";
  Feed(FramesMovie(7, {first, second}));
  // Only the first frame may have run when Collect is called; the ticks after it let the second
  // frame read what survived.
  Tick(1);
  Collect();
  Tick(2);
  // The first three lines come from the first frame and the other four from the second. The
  // printed tree appears twice because it must be the same before and after the collection.
  EXPECT_EQ(Traces(), (Lines{"e", "f", "<a><c /><e /></a>", "<a><c /><e /></a>", "<f />", "e", "null"}));
}

// The tokenizer's cases again, as script sees them through a document: each is parsed with
// parseXML and the path traced. (Content below version 6 has no _global to bind the classes
// on without the library movie; the tokenizer's own table covers version 5.)
struct ParseCase {
  // RunParseCases picks rows by this value, and the tests below call it for 6 and 7 only, so a row
  // with another version would not be run.
  int version;
  bool ignoreWhite;
  const char* text;
  const char* path;
  const char* expected;
};
// With ignoreWhite, the blanks before "<a/>" make no node, so a is the first child, but "  text"
// keeps its leading blanks because the text is not blank as a whole.
const ParseCase kParseCases[] = {
    {7, false, "a &lt; b", "x.firstChild.nodeValue", "a < b"},
    {7, false, "&LT;", "x.firstChild.nodeValue", "&LT;"},
    {6, false, "&#65;", "x.firstChild.nodeValue", "A"},
    {6, false, "&#x20AC;", "x.firstChild.nodeValue", "\xE2\x82\xAC"},
    {7, true, "  <a/>", "x.firstChild.nodeName", "a"},
    {7, true, "  text", "x.firstChild.nodeValue", "  text"},
    {7, false, "<a b='1' c='2'/>", "x.firstChild.attributes.c", "2"},
    {7, false, "<a b='x", "x.status", "-8"},
    {7, false, "<a b=x>", "x.status", "-6"},
    {7, false, "<!-- x", "x.status", "-5"},
    {7, false, "<a b='x\ny'/>", "x.firstChild.attributes.b", "x\ny"},
    {6, false, "<a b='x\ny'/>", "x.status", "-8"},
    {7, false, "</a>", "x.status", "-10"},
};

// Derives from XMLDomTest for Run, which binds the classes before the parse programs.
class XMLTokenizerFromScriptTest : public XMLDomTest {
 protected:
  void RunParseCases(int version) {
    std::string program;
    Lines expected;
    for (const ParseCase& c : kParseCases) {
      if (c.version != version) continue;
      // ignoreWhite is set before parseXML because it has to be in force while the text is parsed.
      // That is why the text goes to parseXML and not to the constructor, which would parse it
      // before the flag could be set.
      program += Set("x", New("XML")) + SetMember("x", "ignoreWhite", c.ignoreWhite ? "push true\n" : "push false\n") +
                 xmlscript::CallMethod("x", "parseXML", {Str(c.text)}) + "pop\n" + Trace(Get(c.path));
      expected.push_back(c.expected);
    }
    EXPECT_EQ(Run(version, program), expected);
  }
};

TEST_F(XMLTokenizerFromScriptTest, Version7) { RunParseCases(7); }
TEST_F(XMLTokenizerFromScriptTest, Version6) { RunParseCases(6); }

}  // namespace
