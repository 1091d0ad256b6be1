// Timelines by name as a host and an embedding page reach them: variables across target
// paths and versions, frame labels, numbered properties, the content variables of a query,
// the page's UTF-8 and the refusals before the first tick.
#include "MovieHost.h"

#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/Placements.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using swf::Placement;
using swf::Tag;

// Level 0 holds the clip "outer" (at x = 10 pixels), which holds "inner"; the root has the
// labels "intro" (frame 1) and "end" (frame 3), inner the labels "a" and "b".
Bytes ScriptedMovie(int version) {
  // Coordinates are in twips, 20 to a pixel, so this stage is 200 by 150 pixels.
  swf::SwfMovie movie(version, swf::Rect{0, 0, 4000, 3000}, 0x0C00);
  // Each clip is defined before the tag that places it: sprite 2 ("inner") goes into sprite 3, and
  // sprite 3 ("outer") onto the root. A label belongs to the frame closed by the next ShowFrame,
  // so "end" sits on frame 3 and the root's frame 2 has no label.
  movie.Add({swf::DefineSprite(2, {swf::FrameLabel("a"), swf::ShowFrame(), swf::FrameLabel("b"), swf::ShowFrame()}),
             swf::DefineSprite(3, {Place(2, 1, 0, "inner"), swf::ShowFrame()}), Place(3, 1, 200, "outer"),
             swf::FrameLabel("intro"), swf::ShowFrame(), swf::ShowFrame(), swf::FrameLabel("end"), swf::ShowFrame()});
  return movie.Write();
}

// A movie host with the extended interface, the movie loaded from the pages' site and the
// first frame shown.
class ScriptedHost : public MovieHost {
 public:
  // With tick false the movie is loaded but has run no frame, the state in which the page's
  // entries still refuse. The load result is not checked here, so a failed load shows up only in a
  // test's own expectations.
  explicit ScriptedHost(int version, bool tick = true) : MovieHost(ZI_CreateExtendedInterface) {
    Load(ScriptedMovie(version), "http://page.example/movies/scripted.swf");
    host.Advance(10);
    if (tick) ZI_DoPlay(player, 0);
  }
  // ZI_GetVariable as a string; "(null)" when there is no value.
  std::string Get(const char* target, const char* name) {
    char* text = ZI_GetVariable(player, target, name);
    std::string result = text ? text : "(null)";
    ZI_ReleaseVariable(player, text);
    return result;
  }
};

// The page's memory: what the engine asks the allocation record for is counted and freed.
struct PageMemory {
  // The record carries a pointer to this object so that the static callback can find its way back.
  // A copied PageMemory would still count on the original.
  ZI_HostAllocation record{this, &PageMemory::Allocate};
  int requests = 0;
  bool refuse = false;
  static void* Allocate(void* block, uint32_t size, ZI_HostAllocation* record) {
    // The engine passes back only the record, whose host field leads to the counters. Requests are
    // counted before the refusal, so a refused one shows in the count too.
    auto* self = static_cast<PageMemory*>(record->host);
    ++self->requests;
    // Only fresh blocks are served. A call that brings an existing block gets null, whatever size
    // it asks for.
    if (block || self->refuse) return nullptr;
    return std::malloc(size);
  }
  // Takes a result over; "(null)" for none.
  static std::string Take(char* text) {
    // Only for results allocated through the record, since free must match the malloc in Allocate.
    // Text from ZI_GetVariable goes back through ZI_ReleaseVariable instead. Freeing null does
    // nothing.
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
  }
};

// A page at a URL, as the container hands it over.
struct Page {
  // The URL is not copied, so the string must outlive the page; the tests pass literals. The
  // length leaves out the terminating zero, and info points at this object's own text.
  explicit Page(const char* url) : text{const_cast<char*>(url), ZI_CStringEncodingForm, uint32_t(std::strlen(url))} {}
  ZI_Text text;
  ZI_BrowserURLInfo info{&text, 7, 0};
};

// The parameter is the movie's version.
class ZI_VariablesTest : public ::testing::TestWithParam<int> {};

// Stores a value by one spelling of a timeline and reads it by another, so both must resolve to
// the same place. A null target means the main timeline.
TEST_P(ZI_VariablesTest, VariablesSetThroughOneTargetReadThroughAnother) {
  ScriptedHost movie(GetParam());
  struct Case {
    const char* setTarget;
    const char* setName;
    const char* value;
    const char* getTarget;
    const char* getName;
  };
  // Paths may sit in the target, in the name or in both, and the name is resolved from the target.
  // With target "/outer/inner", the name "../:y" climbs one step to outer and stores y there,
  // which "/outer" then reads.
  const Case cases[] = {
      {nullptr, "v", "root value", nullptr, "v"},
      {nullptr, "v2", "42", "/", "v2"},
      {"/outer", "w", "in outer", nullptr, "/outer:w"},
      {"_level0.outer", "w2", "dot set", nullptr, "_level0.outer.w2"},
      {nullptr, "_root.outer.w3", "dot name", "outer", "w3"},
      {"/outer/inner", "x", "deep", nullptr, "_level0.outer.inner.x"},
      {"/outer/inner", "../:y", "parent by slash", "/outer", "y"},
      {"_root.outer.inner", "_parent.z", "parent by dot", "/outer", "z"},
      {"/outer/inner", "_root.top", "root by name", "/", "top"},
      {"/outer", "/:slashroot", "root by slash", "_level0", "slashroot"},
  };
  // All cases share one movie, so each uses a variable name of its own; a value left by an earlier
  // case cannot make a later one pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setName) + " -> " + c.getName);
    ZI_SetVariable(movie.player, c.setTarget, c.setName, c.value, 0);
    EXPECT_EQ(movie.Get(c.getTarget, c.getName), c.value);
  }
  // Clips and properties answer as variables of their timelines.
  EXPECT_EQ(movie.Get(nullptr, "outer"), "_level0.outer");
  EXPECT_EQ(movie.Get("/outer", "_name"), "outer");
  // The _target property answers in slash form, while a clip read as a value, as above, answers in
  // dot form.
  EXPECT_EQ(movie.Get(nullptr, "/outer/inner:_target"), "/outer/inner");
  EXPECT_EQ(movie.Get(nullptr, "never set"), "(null)");
}

// A store whose target cannot be resolved must vanish rather than land on the main timeline or
// some nearby clip.
TEST_P(ZI_VariablesTest, UnknownTargetsNameNothingAndStoreNothing) {
  ScriptedHost movie(GetParam());
  // The empty string is a target that names nothing, unlike a null one, which means the main
  // timeline.
  for (const char* target : {"/nothing", "outer.nothing", "_level1", "_level1.outer", "/outer/inner/..", ""}) {
    SCOPED_TRACE(target);
    ZI_SetVariable(movie.player, target, "lost", "1", 0);
    if (std::strcmp(target, "/outer/inner/..") != 0) {
      EXPECT_EQ(movie.Get(target, "lost"), "(null)");
    }
  }
  // "/outer/inner/.." is outer itself: the one store that had a timeline went there.
  EXPECT_EQ(movie.Get("/outer", "lost"), "1");
  // Would read "1" if any of the failed stores had fallen back to the main timeline.
  EXPECT_EQ(movie.Get(nullptr, "lost"), "(null)");
  EXPECT_EQ(movie.Get(nullptr, "/nothing:lost"), "(null)");
  // The parent of a level's main timeline is no timeline.
  EXPECT_EQ(movie.Get("_parent", "lost"), "(null)");
  // Malformed and oversized paths find nothing they should not.
  std::string longName(300, 'o');
  // 400 steps of six characters make a path of 2,400 characters. It already fails at the second
  // step, as outer holds no clip named outer.
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "/outer";
  // "lost" is set on outer by now, so a path wrongly cut short or misread as outer would return
  // "1" here. In "/outer/../../.." the first step up reaches the main timeline and the next has no
  // parent to go to.
  for (const std::string& path :
       {longName, "/" + longName, deep, std::string("_level99999999999999"), std::string("_level-1.outer"),
        std::string("....."), std::string("/outer/../../..")}) {
    SCOPED_TRACE(path.substr(0, 40));
    EXPECT_EQ(movie.Get(path.c_str(), "lost"), "(null)");
    EXPECT_EQ(movie.Get(nullptr, (path + ":lost").c_str()), "(null)");
  }
  // A null name or value must be tolerated by the setter. Only the read with a null name has a
  // result to check, and it is a null pointer.
  ZI_SetVariable(movie.player, "/outer", nullptr, "1", 0);
  ZI_SetVariable(movie.player, "/outer", "novalue", nullptr, 0);
  EXPECT_EQ(ZI_GetVariable(movie.player, "/outer", nullptr), nullptr);
}

// These versions lie on both sides of the changes tested below, text encoding at 6 and letter case
// at 7. The names above are spelled with matching case, so the results hold for each.
INSTANTIATE_TEST_SUITE_P(Versions, ZI_VariablesTest, ::testing::Values(5, 6, 7, 8));

TEST(ZI_VariablesCase, SevenComparesNamesWithCaseOlderMoviesDoNot) {
  struct Case {
    int version;
    bool caseless;
  };
  for (Case c : {Case{6, true}, Case{7, false}}) {
    SCOPED_TRACE(c.version);
    ScriptedHost movie(c.version);
    ZI_SetVariable(movie.player, "/outer", "Name", "mixed", 0);
    // The three mismatches cover a clip name, a variable name and the _root keyword. The exact
    // spelling at the end must work in both versions, which proves that a "(null)" comes from the
    // case and not from a lost store.
    EXPECT_EQ(movie.Get("/OUTER", "Name"), c.caseless ? "mixed" : "(null)");
    EXPECT_EQ(movie.Get("/outer", "NAME"), c.caseless ? "mixed" : "(null)");
    EXPECT_EQ(movie.Get("_ROOT.outer", "Name"), c.caseless ? "mixed" : "(null)");
    EXPECT_EQ(movie.Get("/outer", "Name"), "mixed");
  }
}

TEST(ZI_VariablesCodePage, PageTextIsNativeBelowSixAndUtf8From6) {
  const char* utf8 = "caf\xC3\xA9";  // "café"
  struct Case {
    int version;
    const char* stored;  // what the host's own entry reads
  };
  // In version 5 the page's two bytes C3 A9 are stored as the single byte E9 and turned back into
  // C3 A9 for the page. In version 6 they are stored unchanged.
  for (Case c : {Case{5, "caf\xE9"}, Case{6, "caf\xC3\xA9"}}) {
    SCOPED_TRACE(c.version);
    ScriptedHost movie(c.version);
    Page page("http://page.example/index.html");
    PageMemory memory;
    EXPECT_EQ(ZI_SetVariable2(movie.player, "drink", utf8, &page.info), 1);
    EXPECT_EQ(movie.Get(nullptr, "drink"), c.stored);
    EXPECT_EQ(PageMemory::Take(ZI_GetVariable2(movie.player, "drink", &page.info, &memory.record)), utf8);
    EXPECT_EQ(memory.requests, 1);

    // A target path from the page is converted the same way.
    ZI_PropertyRequest request{"/outer", 13};
    // Property 13 is the clip's name, so this renames outer. The next request finds the clip only
    // if its path is converted to the same stored text as the new name.
    ASSERT_EQ(ZI_TSetProperty(movie.player, &request, &page.info, utf8), 1);
    ZI_PropertyRequest renamed{utf8, 13};
    EXPECT_EQ(PageMemory::Take(ZI_TGetProperty(movie.player, &renamed, &page.info, &memory.record)), utf8);
  }
}

TEST(ZI_VariablesPage, ResultsNeedThePagesMemory) {
  ScriptedHost movie(8);
  Page page("http://page.example/");
  PageMemory memory;
  ZI_SetVariable(movie.player, nullptr, "v", "1", 0);
  // Three ways to have no memory: no record, a record without a function, and a function that
  // refuses. Each gives null although the variable exists.
  EXPECT_EQ(ZI_GetVariable2(movie.player, "v", &page.info, nullptr), nullptr);
  ZI_HostAllocation noFunction{&memory, nullptr};
  EXPECT_EQ(ZI_GetVariable2(movie.player, "v", &page.info, &noFunction), nullptr);
  memory.refuse = true;
  EXPECT_EQ(ZI_GetVariable2(movie.player, "v", &page.info, &memory.record), nullptr);
  // The one request is the refused call; the count stays there for the missing variable below.
  EXPECT_EQ(memory.requests, 1);
  memory.refuse = false;
  EXPECT_EQ(PageMemory::Take(ZI_GetVariable2(movie.player, "missing", &page.info, &memory.record)), "(null)");
  EXPECT_EQ(memory.requests, 1) << "nothing to copy asks for no memory";
  // Without a page URL the entries still answer; no context is entered.
  EXPECT_EQ(PageMemory::Take(ZI_GetVariable2(movie.player, "v", nullptr, &memory.record)), "1");
}

TEST(ZI_VariablesLabels, LabelsAreFoundOnTheRootAndBehindPaths) {
  ScriptedHost movie(8);
  struct Case {
    const char* label;
    uint16_t found;
  };
  // A plain number such as "2" also counts as a frame. "end" exists on the root but not on inner,
  // so "/outer/inner:end" must fail rather than fall back to the root's label.
  for (Case c : {Case{"intro", 1}, Case{"end", 1}, Case{"/outer/inner:b", 1}, Case{"_level0.outer.inner.a", 1},
                 Case{"2", 1}, Case{"nope", 0}, Case{"/nothing:a", 0}, Case{"/outer/inner:end", 0}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ZI_CheckFrameLabel(movie.player, c.label), c.found);
  }
  EXPECT_EQ(ZI_CheckFrameLabel(movie.player, nullptr), 0);
  EXPECT_TRUE(movie.host.errors().empty()) << "checking reports nothing";
}

TEST(ZI_VariablesLabels, GoingToALabelSeeksItsTimelineAndAnUnknownOneReports13) {
  ScriptedHost movie(8);
  Page page("http://page.example/");
  PageMemory memory;
  EXPECT_EQ(ZI_GoToFrameLabel(movie.player, "end", 0), 1);
  // ZI_FrameNumber counts from 1 and ZI_TCurrentFrame from 0, so the same frame reads as 3 and 2.
  // No tick is run in between: the seek to a label shows at once.
  EXPECT_EQ(ZI_FrameNumber(movie.player), 3);
  EXPECT_EQ(ZI_TCurrentFrame(movie.player, "/", &page.info), 2);
  EXPECT_EQ(PageMemory::Take(ZI_TCurrentLabel(movie.player, "/", &page.info, &memory.record)), "end");

  EXPECT_EQ(ZI_GoToFrameLabel(movie.player, "/outer/inner:b", 0), 1);
  EXPECT_EQ(ZI_TCurrentFrame(movie.player, "/outer/inner", &page.info), 1);
  EXPECT_EQ(PageMemory::Take(ZI_TCurrentLabel(movie.player, "/outer/inner", &page.info, &memory.record)), "b");
  EXPECT_EQ(ZI_FrameNumber(movie.player), 3) << "the root stays where it was";
  EXPECT_TRUE(movie.host.errors().empty());

  EXPECT_EQ(ZI_GoToFrameLabel(movie.player, "nope", 1), 0);
  EXPECT_EQ(ZI_GoToFrameLabel(movie.player, "/nothing:end", 1), 0);
  // An unknown label and an unknown timeline report the same error, once for each call.
  EXPECT_EQ(movie.host.errors(), (std::vector<int>{ZI_ErrorNoSuchFrame, ZI_ErrorNoSuchFrame}));
  EXPECT_EQ(ZI_FrameNumber(movie.player), 3);
  EXPECT_EQ(ZI_GetPlayerStatus(movie.player), ZI_PlayerRunning) << "error 13 does not halt";
}

TEST(ZI_VariablesProperties, PropertiesByIndexReadAndWrite) {
  ScriptedHost movie(8);
  Page page("http://page.example/");
  PageMemory memory;
  auto get = [&](const char* target, int32_t index) {
    ZI_PropertyRequest request{target, index};
    return PageMemory::Take(ZI_TGetProperty(movie.player, &request, &page.info, &memory.record));
  };
  auto set = [&](const char* target, int32_t index, const char* value) {
    ZI_PropertyRequest request{target, index};
    return ZI_TSetProperty(movie.player, &request, &page.info, value);
  };
  struct Read {
    const char* target;
    int32_t index;
    const char* text;
  };
  // The expected values follow from ScriptedMovie: outer's 200 twips are 10 pixels for property 0,
  // and property 5 counts frames, 2 for inner and 3 for the root. Indexes 22 and -1 name no
  // property and give null, as an unknown target does.
  for (Read r :
       {Read{"/outer", 0, "10"}, Read{"/outer", 1, "0"}, Read{"/outer", 2, "100"}, Read{"/outer", 4, "1"},
        Read{"/outer/inner", 5, "2"}, Read{"/outer", 6, "100"}, Read{"/outer", 7, "true"},
        Read{"/outer/inner", 11, "/outer/inner"}, Read{"/outer", 13, "outer"}, Read{"/", 11, "/"}, Read{"/", 5, "3"},
        Read{"/outer", 22, "(null)"}, Read{"/outer", -1, "(null)"}, Read{"/nothing", 0, "(null)"}}) {
    SCOPED_TRACE(std::string(r.target) + " #" + std::to_string(r.index));
    EXPECT_EQ(get(r.target, r.index), r.text);
  }

  EXPECT_EQ(set("/outer", 0, "25.5"), 1);
  EXPECT_EQ(get("/outer", 0), "25.5");
  EXPECT_EQ(set("/outer", 6, "50"), 1);
  EXPECT_EQ(get("/outer", 6), "50");
  EXPECT_EQ(set("/outer", 7, "0"), 1);
  EXPECT_EQ(get("/outer", 7), "false");
  // The setter returns 1 once the target is found, even if the value is then ignored; only an
  // unknown target, as with "/nothing" below, returns 0.
  EXPECT_EQ(set("/outer", 0, "not a number"), 1);
  EXPECT_EQ(get("/outer", 0), "25.5") << "a value that is no number changes nothing";
  EXPECT_EQ(set("/outer/inner", 11, "/elsewhere"), 1);
  EXPECT_EQ(get("/outer/inner", 11), "/outer/inner") << "the target is read-only";
  // A rename takes effect at once for the paths of clips inside as well, and the old path stops
  // resolving.
  EXPECT_EQ(set("/outer", 13, "renamed"), 1);
  EXPECT_EQ(get("/renamed/inner", 11), "/renamed/inner");
  EXPECT_EQ(get("/outer", 13), "(null)");
  EXPECT_EQ(set("/nothing", 0, "1"), 0);
  // Frames count from 0 here, so a missing timeline needs -1 to differ from the first frame.
  EXPECT_EQ(ZI_TCurrentFrame(movie.player, "/nothing", &page.info), -1);
  EXPECT_EQ(ZI_TCurrentLabel(movie.player, "/nothing", &page.info, &memory.record), nullptr);
}

TEST(ZI_VariablesPage, PageEntriesAreRefusedBeforeTheFirstTick) {
  ScriptedHost movie(8, false);
  Page page("http://page.example/");
  PageMemory memory;
  // A valid request, which would read "3" after a tick, so a refusal below can only come from the
  // timing.
  ZI_PropertyRequest request{"/", 5};
  EXPECT_EQ(ZI_SetVariable2(movie.player, "v", "1", &page.info), 0);
  EXPECT_EQ(ZI_GetVariable2(movie.player, "v", &page.info, &memory.record), nullptr);
  EXPECT_EQ(ZI_TGetProperty(movie.player, &request, &page.info, &memory.record), nullptr);
  EXPECT_EQ(ZI_TSetProperty(movie.player, &request, &page.info, "1"), 0);
  EXPECT_EQ(ZI_TCurrentFrame(movie.player, "/", &page.info), -1);
  EXPECT_EQ(ZI_TCurrentLabel(movie.player, "/", &page.info, &memory.record), nullptr);
  EXPECT_EQ(memory.requests, 0);

  // The host's own entries work already; the page's do once the movie ran a tick.
  ZI_SetVariable(movie.player, nullptr, "v", "early", 0);
  EXPECT_EQ(movie.Get(nullptr, "v"), "early");
  // The value set before the first tick must survive it and be visible to the page as well.
  movie.Tick(1, 100);
  EXPECT_EQ(PageMemory::Take(ZI_GetVariable2(movie.player, "v", &page.info, &memory.record)), "early");
}

TEST(ZI_VariablesGlintVars, AQueryBecomesLevelZerosVariables) {
  ScriptedHost movie(8, false);
  // The query is given before the first tick and read after it. It is split at "&" before escapes
  // are decoded, so the %26 in i stays part of the value.
  EXPECT_EQ(
      ZI_SetGlintVars(movie.player,
                      "a=1&b=two+words&c=%41%42&=skipped&d&e=%4&f=%G1z&g=%%&h=caf\xC3\xA9&i=x%3Dy%26z&p=100%&q=2", 0),
      1);
  movie.Tick(1, 100);
  struct Case {
    const char* name;
    const char* value;
  };
  // A broken escape loses the percent sign and the character after it: "%G1z" leaves "1z" and "%%"
  // leaves nothing. An escape cut off by the end of its pair is dropped, so "%4" gives an empty
  // value and "100%" gives "100". A name without "=" is set to an empty string, not left unset.
  for (Case c : {Case{"a", "1"}, Case{"b", "two words"}, Case{"c", "AB"}, Case{"d", ""}, Case{"e", ""}, Case{"f", "1z"},
                 Case{"g", ""}, Case{"h", "caf\xC3\xA9"}, Case{"i", "x=y&z"}, Case{"p", "100"}, Case{"q", "2"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(movie.Get(nullptr, c.name), c.value);
  }
  EXPECT_EQ(ZI_SetGlintVars(movie.player, nullptr, 0), 0);
  EXPECT_EQ(ZI_SetGlintVars(nullptr, "a=1", 0), 0);
}

TEST(ZI_VariablesPage, TheBaseUrlComesFromThePageInTheContentsText) {
  struct Case {
    int version;
    const char* stored;
  };
  for (Case c : {Case{5, "http://base.example/caf\xE9/"}, Case{8, "http://base.example/caf\xC3\xA9/"}}) {
    SCOPED_TRACE(c.version);
    ScriptedHost movie(c.version, false);
    ZI_SetBaseURL(movie.player, "http://base.example/caf\xC3\xA9/");
    // Looks into the player itself, where the URL is held in the encoding of the movie's version:
    // é is one byte for 5 and two for 8.
    EXPECT_STREQ(movie.player->player->BaseUrl().url.CStr(), c.stored);
    ZI_SetBaseURL(movie.player, nullptr);
    EXPECT_STREQ(movie.player->player->BaseUrl().url.CStr(), c.stored) << "no URL keeps the one there";
  }
}

// A caller that goes through the table finds an entry by group and index alone, so moving one
// would make it call a different function.
TEST(ZI_VariablesTable, TheEntriesSitInTheirSlots) {
  MovieHost standard(0);
  MovieHost extended(ZI_CreateExtendedInterface);
  auto table = [](PX_Object* player) {
    return static_cast<const ZI_Fncs*>(reinterpret_cast<const PX_ObjectHead*>(player)->engineFunctions);
  };
  // The cast gives the differently typed entries one type for comparing addresses; they must not
  // be called through it.
  auto slot = [](auto function) { return reinterpret_cast<ZI_GenericFunc>(function); };
  for (const ZI_Fncs* functions : {table(standard.player), table(extended.player)}) {
    ZI_GenericFunc* container = functions->groups[ZI_Group_Container];
    EXPECT_EQ(container[0], slot(&ZI_SetBaseURL));
    EXPECT_EQ(container[3], slot(&ZI_TCurrentFrame));
    EXPECT_EQ(container[4], slot(&ZI_TCurrentLabel));
    EXPECT_EQ(container[5], slot(&ZI_TGetProperty));
    EXPECT_EQ(container[6], slot(&ZI_TSetProperty));
    EXPECT_EQ(container[11], slot(&ZI_SetVariable2));
    EXPECT_EQ(container[12], slot(&ZI_GetVariable2));
    EXPECT_EQ(functions->groups[ZI_Group_GlintVars][0], slot(&ZI_SetGlintVars));
  }
  // The timeline group is checked only on the player created with the extended interface; the
  // groups above are checked on both.
  ZI_GenericFunc* timeline = table(extended.player)->groups[ZI_Group_Timeline];
  EXPECT_EQ(timeline[0], slot(&ZI_CheckFrameLabel));
  EXPECT_EQ(timeline[1], slot(&ZI_GetVariable));
  EXPECT_EQ(timeline[2], slot(&ZI_GoToFrame));
  EXPECT_EQ(timeline[3], slot(&ZI_GoToFrameLabel));
  EXPECT_EQ(timeline[4], slot(&ZI_ReleaseVariable));
  EXPECT_EQ(timeline[5], slot(&ZI_SetVariable));
}

}  // namespace
