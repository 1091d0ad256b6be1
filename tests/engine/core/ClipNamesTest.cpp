// Clips made by script under one parent, found again by depth and by name: the children stay in
// depth order, a name finds the bottom-most clip that carries it (with or without case by the
// movie's version), and renaming, removing and swapping depths change what a name finds.
#include "ScriptMovieFixture.h"

#include "core/display/DisplayList.h"
#include "core/display/SObject.h"

#include <string>
#include <vector>

namespace clipnames {

using scriptrig::Call;
using scriptrig::Quote;

// object.method(args...), traced.
std::string TraceCall(const std::string& object, const std::string& method, const std::vector<std::string>& args) {
  std::string text = Call(object, method, args);
  return text.substr(0, text.size() - 4) + "trace\n";
}

std::string Create(const std::string& name, int depth) {
  return Call("_root", "createEmptyMovieClip", {Quote(name), std::to_string(depth)});
}

std::string TraceVariable(const std::string& path) { return "push " + Quote(path) + "\ngetVariable\ntrace\n"; }

std::string SetName(const std::string& path, const std::string& name) {
  return "push " + Quote(path) + "\ngetVariable\npush " + Quote("_name") + ", " + Quote(name) + "\nsetMember\n";
}

class ClipNamesTest : public ScriptMovieFixture {
 protected:
  // The script depths of the root's children, bottom first.
  std::vector<int> ScriptDepths() {
    std::vector<int> depths;
    for (SObject* child = player->RootMovie().rootObject->bottomChild; child; child = child->above)
      depths.push_back(child->depth - DisplayList::kScriptDepthBase);
    return depths;
  }
  // The name of the root's child at a script depth, "" when the depth is free.
  std::string NameAt(int depth) {
    SObject* child =
        player->DisplayObjects().FindObject(player->RootMovie().rootObject, depth + DisplayList::kScriptDepthBase);
    return child ? std::string(child->name ? child->name : "?") : "";
  }
};

// Six clips made out of depth order, two of them sharing a name; then a rename, a removal and a
// swap of depths, each followed by the lookups it changes.
TEST_F(ClipNamesTest, ChildrenStayInDepthOrderAndNamesFindTheBottomMostClip) {
  const std::string made = Create("a", 30) + Create("b", 10) + Create("c", 20) + Create("twin", 50) +
                           Create("twin", 40) + Create("Case", 60);
  const std::string lookups = TraceVariable("_root.b") + TraceCall("_root.twin", "getDepth", {}) +
                              TraceCall("_root.Case", "getDepth", {}) + TraceVariable("_root.case") +
                              TraceCall("_root", "getNextHighestDepth", {});
  const std::string renamed = SetName("_root.a", "renamed") + TraceVariable("_root.a") +
                              TraceCall("_root.renamed", "getDepth", {}) + TraceVariable("_root.renamed._name");
  const std::string removed = Call("_root.twin", "removeMovieClip", {}) + TraceCall("_root.twin", "getDepth", {}) +
                              Call("_root.Case", "removeMovieClip", {}) + TraceCall("_root", "getNextHighestDepth", {});
  const std::string swapped = Call("_root.b", "swapDepths", {"70"}) + TraceCall("_root.b", "getDepth", {}) +
                              TraceCall("_root", "getInstanceAtDepth", {"70"}) +
                              TraceCall("_root", "getNextHighestDepth", {});
  Feed(FramesMovie(7, {made + lookups + renamed + removed + swapped + "stop"}));
  Tick(2);
  EXPECT_EQ(Traces(), (Lines{// lookups
                             "_level0.b", "40", "60", "undefined", "61",
                             // renamed
                             "undefined", "30", "renamed",
                             // removed
                             "50", "51",
                             // swapped
                             "70", "_level0.b", "71"}));
  EXPECT_EQ(ScriptDepths(), (std::vector<int>{20, 30, 50, 70}));
  EXPECT_EQ(NameAt(20), "c");
  EXPECT_EQ(NameAt(30), "renamed");
  EXPECT_EQ(NameAt(50), "twin");
  EXPECT_EQ(NameAt(70), "b");
  EXPECT_EQ(NameAt(10), "");
}

// Up to version 6 a name finds its clip whatever the case of its letters; from 7 only as written.
TEST_F(ClipNamesTest, NamesMatchWithoutCaseBeforeVersionSeven) {
  const struct {
    int version;
    Lines traces;
  } cases[] = {
      {6, {"60", "60", "10"}},
      {7, {"undefined", "60", "undefined"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TearDown();
    SetUp();
    Feed(FramesMovie(c.version,
                     {Create("Case", 60) + Create("lower", 10) + TraceCall("_root.case", "getDepth", {}) +
                      TraceCall("_root.Case", "getDepth", {}) + TraceCall("_root.LOWER", "getDepth", {}) + "stop"}));
    Tick(2);
    // The host keeps the lines of the cases before.
    const Lines all = Traces();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(Lines(all.end() - 3, all.end()), c.traces);
  }
}

// Many clips under one parent, each made and then looked up by name: the lookups find each one
// (the name index grows as the clips come) and a removed one is gone.
TEST_F(ClipNamesTest, EveryOneOfManyClipsIsFoundByName) {
  const int kClips = 300;
  const std::string program = "push 1\nstoreRegister r1\npop\nloop:\npush r1, " + std::to_string(kClips) +
                              "\ngreater\nif done\n"
                              "push r1, \"c\", r1\nadd2\npush 2, \"_root\"\ngetVariable\npush "
                              "\"createEmptyMovieClip\"\ncallMethod\npop\n"
                              "push r1\nincrement\nstoreRegister r1\npop\njump loop\ndone:\n"
                              "push 0\nstoreRegister r2\npop\npush 1\nstoreRegister r1\npop\ncheck:\npush r1, " +
                              std::to_string(kClips) +
                              "\ngreater\nif checked\n"
                              "push 0, \"_root\"\ngetVariable\npush \"c\", r1\nadd2\ngetMember\npush "
                              "\"getDepth\"\ncallMethod\npush r1\nequals2\nnot\nif wrong\npush r2\nincrement\n"
                              "storeRegister r2\npop\nwrong:\npush r1\nincrement\nstoreRegister r1\npop\njump check\n"
                              "checked:\npush r2\ntrace\n" +
                              Call("_root.c150", "removeMovieClip", {}) + TraceVariable("_root.c150") +
                              TraceCall("_root.c151", "getDepth", {}) + "stop";
  Feed(FramesMovie(7, {program}));
  Tick(2);
  EXPECT_EQ(Traces(), (Lines{std::to_string(kClips), "undefined", "151"}));
  EXPECT_EQ(int(ScriptDepths().size()), kClips - 1);
}

}  // namespace clipnames
