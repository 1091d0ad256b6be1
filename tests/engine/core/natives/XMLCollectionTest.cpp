// What the collector does with XML trees: a document parsed on every frame keeps memory
// bounded, a node held by script keeps its whole tree, parent and child objects that refer
// to each other are freed together, and a very deep document is parsed, printed, cloned and
// freed without deep native recursion.
#include "engine/core/ScriptMovieFixture.h"

#include "XMLScript.h"
#include "core/natives/XMLDom.h"
#include "core/natives/XMLNode.h"
#include "foundation/GlintString.h"
#include "script/ScriptObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace xmlscript;

// A document of 1 + 2 * items nodes: a root with items elements, each holding a text.
std::string WideDocument(int items) {
  std::string text = "<r>";
  for (int i = 0; i < items; ++i) text += "<n a='" + std::to_string(i) + "'>t&amp;" + std::to_string(i) + "</n>";
  return text + "</r>";
}

class XMLCollectionTest : public ScriptMovieFixture {
 protected:
  int32_t LiveNodes() const { return player->Scripts().XmlDoms() ? player->Scripts().XmlDoms()->NodeCount() : 0; }
  XMLNode* NodeInVariable(const char* name) const {
    ScriptVariable* slot =
        player->RootMovie().scriptObject ? player->RootMovie().scriptObject->FindVariable(name) : nullptr;
    return slot ? XMLNodeOf(slot->value.GetScriptObject()) : nullptr;
  }
};

TEST_F(XMLCollectionTest, ADocumentParsedEveryFrameStaysBounded) {
  Feed(FramesMovie(
      7, {Classes() + Set("t", Str(WideDocument(500))), Set("x", New("XML", {Get("t")})), "gotoFrame 1\nplay"}));
  Tick(40);
  const size_t arenaEarly = block.ArenaInUse();
  Tick(400);
  EXPECT_GT(LiveNodes(), 1000) << "the last document is alive";
  EXPECT_LT(LiveNodes(), 8000) << "earlier documents were collected";
  EXPECT_LT(block.ArenaInUse(), arenaEarly + (size_t(256) << 10));
}

TEST_F(XMLCollectionTest, ANodeInAVariableKeepsItsTree) {
  Play(FramesMovie(7, {Classes() + Doc("<r><a><b/></a></r>") + Set("keep", Get("x.firstChild.firstChild")) +
                       Set("x", "push undefined\n") + "stop"}));
  Collect();
  Collect();
  XMLNode* kept = NodeInVariable("keep");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->parent, nullptr);
  GlintString name(player->MainAllocator(), 0, 16);
  ASSERT_TRUE(kept->parent->GetNodeName(&name));
  EXPECT_STREQ(name.CStr(), "r");
  ASSERT_TRUE(kept->firstChild && kept->firstChild->GetNodeName(&name));
  EXPECT_STREQ(name.CStr(), "b");
}

TEST_F(XMLCollectionTest, ParentAndChildObjectsAreFreedTogether) {
  // childNodes arrays and parentNode reads give every node an object that its parent's array
  // holds; removed nodes and clones are orphans.
  const Lines traced = Play(
      FramesMovie(7, {Classes() + Doc("<a><b><c/></b><d/></a>") + Trace(Get("x")) + Get("x.firstChild.childNodes") +
                      "pop\n" + Get("x.firstChild.firstChild.childNodes.0.parentNode") + "pop\n" +
                      Set("k", xmlscript::CallMethod("x.firstChild", "cloneNode", {"push true\n"})) +
                      xmlscript::CallMethod("x.firstChild.lastChild", "removeNode") + "pop\n" +
                      Set("x", "push undefined\n") + Set("k", "push undefined\n") + Trace(Str("ran")) + "stop"}));
  ASSERT_EQ(traced, (Lines{"<a><b><c /></b><d /></a>", "ran"}));
  Collect();
  EXPECT_EQ(LiveNodes(), 0);
}

// A player with room for a document nested 100,000 deep.
class XMLDeepDocumentTest : public ::testing::Test {
 protected:
  FakeHost host;
  PlayerHost block{&host, size_t(96) << 20};
};

TEST_F(XMLDeepDocumentTest, ParsesPrintsClonesAndFrees) {
  constexpr int kDepth = 100000;
  host.SetTime(10000);
  ASSERT_TRUE(block.InitGlobals());
  PlatformPlayer* player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  const int32_t stream = ZI_CreateInitialStream(player->Handle(), "http://example.com/movie.swf", 0);
  scriptrig::Bytes movie = scriptrig::FramesMovie(7, {"push 1\ntrace\nstop"});
  ZI_StreamPlayerBuffer(player->Handle(), stream, movie.data(), int32_t(movie.size()));
  host.Advance(100);
  ZI_DoPlay(player->Handle(), 0);

  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  XMLDoms* doms = XMLDoms::Of(&player->Natives());
  ASSERT_NE(doms, nullptr);
  XMLDoc* doc = XMLDoc::New(&player->Natives(), text.c_str(), doms->CreateNewDom(), nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->status, 0);
  EXPECT_EQ(doms->NodeCount(), kDepth + 1);

  GlintString printed(player->MainAllocator(), 0, 1 << 16);
  ASSERT_TRUE(doc->ToString(&printed));
  std::string expected;
  for (int i = 0; i < kDepth - 1; ++i) expected += "<a>";
  expected += "<a />";
  for (int i = 0; i < kDepth - 1; ++i) expected += "</a>";
  EXPECT_EQ(std::string(printed.CStr()), expected);

  XMLNode* clone = doc->firstChild->CloneNode(true);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(doms->NodeCount(), 2 * kDepth + 1);
  clone->Release();

  player->Scripts().SetCollectorThreshold(0);
  player->Scripts().ScriptGarbageCollection();
  EXPECT_EQ(doms->NodeCount(), 0);
}

}  // namespace
