// Levels through the host entries: a movie the host's URL stream brings into level 1 plays
// above level 0, answers to "_level1" paths, unloads with an empty URL, and a new movie in
// level 0 starts the player over.
#include "MovieHost.h"
#include "engine/core/natives/NativeScript.h"

#include "core/CorePlayer.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "net/socket/ASyncManager.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "net/url/URLStream.h"
#include "core/CoreGlobals.h"
#include "script/ScriptObject.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/PlayerState.h"
#include "swf/ControlTags.h"
#include "swf/SwfWriter.h"
#include "asm/ActionAsm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stage size in pixels. Movie coordinates are twips, 20 to the pixel, so Stage and ClipMovie
// multiply by 20 and declare 2000 x 1000. kWidth is also the row stride that Pixel() counts with,
// so the pixels installed in SetUp must have this width.
constexpr int kWidth = 100;
constexpr int kHeight = 50;
constexpr uint32_t kBlue = 0xFF0000FF;  // B, G, R, A in memory
// Read as a 32-bit word a pixel is alpha, red, green, blue from the top byte down, so the movie
// colour {255, 0, 0} shows as 0xFFFF0000.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;

// The requests the host's OpenURLStream received, and the streams it was told to cancel.
struct OpenedStream {
  // Serve passes this id back to ZI_StreamPlayerBuffer, which is how the data finds the stream
  // that asked for it.
  uint16_t id;
  std::string scheme, host, path, version;
};
// The recorders are globals because the host's callbacks are plain functions that get no pointer
// to the fixture. SetUp clears them, so one test does not see another's requests.
std::vector<OpenedStream> opened;
std::vector<uint16_t> cancelled;
// What OpenURLStream answers: 1 takes the stream, 0 refuses it.
int16_t openAnswer = 1;

int16_t OpenURLStream(PX_Object*, ZI_URLStreamInfo* info, uint16_t id) {
  // A std::string must not be built from a null pointer, so a field the player leaves null is
  // recorded as empty text.
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  // The fields are copied into strings here because the tests read them long after this call has
  // returned. A request is recorded before the answer is given, so a refused one is counted in
  // opened as well.
  opened.push_back({id, text(info->scheme), text(info->host), text(info->path), text(info->playerVersion)});
  return openAnswer;
}
// Does nothing: the tests hand over the data themselves, through Serve or ZI_StreamPlayerBuffer.
void LoadURLStreamBuffer(PX_Object*, uint16_t, ZI_NetworkBufferInfo*) {}
// Browser navigations the host was asked for: URL and window.
std::vector<std::pair<std::string, std::string>> navigations;
uint16_t Navigate(PX_Object*, ZI_GetURLCallInfo* info) {
  // A null URL or window is recorded as an empty string, so a navigation without a target compares
  // equal to "".
  navigations.emplace_back(info->url ? info->url : "", info->target ? info->target : "");
  return 1;
}
void CancelURLStream(PX_Object*, uint16_t id) { cancelled.push_back(id); }

// A stage of 100 x 50 pixels; the background only when given.
swf::SwfMovie Stage(int frames, const swf::Color* background, std::vector<swf::Tag> content = {}) {
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
  // Movies for levels above 0 pass null here, so that level 0's own background stays visible
  // around their content.
  if (background) movie.Add(swf::SetBackgroundColor(*background));
  // All the content goes before the first ShowFrame, so it belongs to frame 1 and is on the stage
  // as soon as the movie shows anything. The list is a by-value copy, which is why its tags can be
  // moved out.
  for (swf::Tag& tag : content) movie.Add(std::move(tag));
  for (int frame = 0; frame < frames; ++frame) movie.Add(swf::ShowFrame());
  return movie;
}

// A square over pixels 20..40 in both directions.
std::vector<swf::Tag> Square(swf::Color color) {
  swf::Shape square;
  // Position and size in twips: 400 / 20 = 20 pixels from the left and top, and 400 / 20 = 20
  // pixels wide and high, which ends at pixel 40. The bounds below, 400 to 800, say the same.
  square.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(400, 400, 400, 400);
  swf::Placement place;
  place.depth = 1;
  place.characterId = 1;
  std::vector<swf::Tag> tags;
  // The definition must come before the placement that names character 1. A test further down also
  // relies on this order when it erases the second tag to keep the shape but not its placement.
  tags.push_back(swf::DefineShape(1, {400, 400, 800, 800}, square));
  tags.push_back(swf::PlaceObject2(place));
  return tags;
}

class LayerLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened.clear();
    cancelled.clear();
    navigations.clear();
    openAnswer = 1;
    // The fake host's table is copied and just its URL group is replaced, so the other groups keep
    // the fake's behaviour. This has to be done before MovieHost gets the table.
    table = *template_.Table();
    table.groups[SI_Group_UrlAccess] = &urls;
    host = std::make_unique<MovieHost>(0, &table);
    ASSERT_EQ(host->InstallPixels(kWidth, kHeight, 0), 1);
    swf::Color blue{0, 0, 255};
    // RootContent and RootUrl are virtual and called from SetUp, not from a constructor, so a
    // derived fixture's overrides decide what level 0 is.
    Bytes root = Stage(30, &blue, RootContent()).Write();
    ASSERT_EQ(host->Load(root, RootUrl()), 1u);
    Tick(2);
    // Pixel (30, 30) lies inside the 20..40 square that later movies draw. Seeing the background
    // there first means a change of colour in a test comes from what that test loaded. A derived
    // fixture's root content must therefore leave this pixel alone.
    ASSERT_EQ(Pixel(30, 30), kBlue);
  }

  // What level 0 holds besides its background, and where it came from.
  virtual std::vector<swf::Tag> RootContent() { return {}; }
  // The default root is a local file. Fixtures that test sandboxes or script access override this
  // with a web address.
  virtual const char* RootUrl() { return "file:///movies/test.swf"; }

  CorePlayer* Player() const { return host->player->player; }
  // Ticks that each advance a frame, whatever the clock says.
  void Tick(int count) {
    for (int i = 0; i < count; ++i) ZI_DoPlay(host->player, 1);
  }
  // Rows follow each other without padding, so pixel (30, 30) is entry 30 * 100 + 30 = 3030. There
  // is no range check: x must stay below 100 and y below 50.
  uint32_t Pixel(int x, int y) const { return host->pixels[size_t(y) * kWidth + size_t(x)]; }

  // Answers the last request the host received with the movie, as the host's stream would.
  int32_t Serve(Bytes movie) {
    // -100 is different from the 0 and -2 that the tests expect of the player, so a missing
    // request shows up as its own failure.
    if (opened.empty()) return -100;
    // The whole movie goes in one buffer to the newest request. An answer of 0 means a stream took
    // it, -2 that no stream with this id takes data any more. A test with two open requests that
    // serves the older one must call the entry itself.
    return ZI_StreamPlayerBuffer(host->player, opened.back().id, movie.data(), int32_t(movie.size()));
  }

  std::string Variable(const char* target, const char* name) {
    char* text = ZI_GetVariable(host->player, target, name);
    // The player's text is copied before it is released below. A variable that does not exist
    // comes back as null and reads as "(null)", which keeps it apart from one that holds an empty
    // string.
    std::string value = text ? text : "(null)";
    ZI_ReleaseVariable(host->player, text);
    return value;
  }

  // Leaves level 1 loaded with a red square and already playing. It returns void because ASSERT_
  // macros need that; a failed one ends this helper, not the test that called it.
  void LoadLevelOne() {
    ZI_PropertyRequest page = {"http://example.test/page.html", 1};
    ZI_LoadLayer(host->player, "http://example.test/movies/square.swf", 1, &page);
    ASSERT_EQ(opened.size(), 1u);
    // No background is given, so level 0's blue remains visible outside the square.
    ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
    Tick(2);
  }

  // Members are destroyed in reverse order. The host comes last in this list and so goes first,
  // while the tables and functions it was given still exist.
  FakeHost template_;
  SI_Fncs table{};
  // Filled by position, so the order must match the members of SI_UrlAccessFncs. The calls these
  // tests do not expect stay null.
  SI_UrlAccessFncs urls = {&Navigate, &OpenURLStream, &LoadURLStreamBuffer, &CancelURLStream, nullptr,
                           nullptr,   nullptr};
  std::unique_ptr<MovieHost> host;
};

TEST_F(LayerLoadTest, AMovieLoadedIntoLevelOnePlaysAboveLevelZero) {
  LoadLevelOne();
  const OpenedStream& request = opened[0];
  // The three parts join into the complete URL without anything between them: the scheme includes
  // its "://" and the path its leading slash.
  EXPECT_EQ(request.scheme + request.host + request.path, "http://example.test/movies/square.swf");
  EXPECT_EQ(request.version, "9,10,122,0");

  ScriptPlayer* level = Player()->Levels().Find(1);
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level->rootObject, nullptr);
  SObject* stage = &Player()->DisplayObjects().root;
  // A level's root object hangs directly under the stage's root, with the level number as its
  // depth. It is a sibling of level 0's root object, not a child of it.
  EXPECT_EQ(level->rootObject->parent, stage);
  EXPECT_EQ(level->rootObject->depth, 1);
  ASSERT_NE(Player()->RootMovie().rootObject, nullptr);
  // Siblings are linked from the bottom up through above, and that is the order they are drawn in.
  EXPECT_EQ(Player()->RootMovie().rootObject->above, level->rootObject) << "level 1 is drawn after level 0";

  EXPECT_EQ(Pixel(30, 30), kRed) << "the square of level 1 over level 0's background";
  EXPECT_EQ(Pixel(70, 30), kBlue);
  // curFrame counts from 0, so anything greater than 0 means the level has moved past its first
  // frame.
  EXPECT_GT(level->curFrame, 0) << "level 1 plays";
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

TEST_F(LayerLoadTest, LevelPathsReachTheLoadedMovie) {
  LoadLevelOne();
  // Sets one variable through the target argument and the next through a path inside the name. The
  // table then reads them with the target, colon and dot forms to show that all of these reach the
  // same timeline.
  ZI_SetVariable(host->player, "_level1", "greeting", "hello", 0);
  ZI_SetVariable(host->player, nullptr, "_level1:count", "3", 0);
  struct Case {
    const char* target;
    const char* name;
    // A std::string because one expectation is computed: curFrame counts from 0 while
    // _currentframe counts from 1, so a curFrame of 1 reads as "2". No tick may come between
    // building the table and reading the variables, or the number would be stale.
    std::string expected;
  } cases[] = {
      {"_level1", "greeting", "hello"},
      {nullptr, "_level1:greeting", "hello"},
      {"/", "_level1.count", "3"},
      {"_level1", "count", "3"},
      {nullptr, "greeting", "(null)"},  // level 0 keeps its own variables
      {"_level2", "greeting", "(null)"},
      {"_level1", "_currentframe", std::to_string(Player()->Levels().Find(1)->curFrame + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target ? c.target : "null") + " " + c.name);
    EXPECT_EQ(Variable(c.target, c.name), c.expected);
  }
}

TEST_F(LayerLoadTest, AnEmptyURLUnloadsTheLevel) {
  LoadLevelOne();
  ASSERT_EQ(Pixel(30, 30), kRed);
  // The level is gone from the list as soon as this call returns, but the pixels change only when
  // the next tick draws. That is why the colour is checked after Tick(1) and Find(1) before it.
  ZI_LoadLayer(host->player, "", 1, nullptr);
  EXPECT_EQ(Player()->Levels().Find(1), nullptr);
  EXPECT_EQ(opened.size(), 1u) << "an unload asks the host for nothing";
  Tick(1);
  EXPECT_EQ(Pixel(30, 30), kBlue);
  EXPECT_EQ(Variable("_level1", "greeting"), "(null)");
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);

  // The level opens again for the next load.
  ZI_LoadLayer(host->player, "again.swf", 1, nullptr);
  // Serve answers the newest request, which is now the second one the host received.
  ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
  Tick(2);
  EXPECT_EQ(Pixel(30, 30), kRed);
}

TEST_F(LayerLoadTest, ANewMovieInLevelZeroStartsThePlayerOver) {
  LoadLevelOne();
  // Marks the old movie's script state, so that the end of the test can tell a fresh start from a
  // root movie that was merely swapped.
  ZI_SetVariable(host->player, nullptr, "old", "1", 0);
  ZI_LoadLayer(host->player, "http://example.test/next.swf", 0, nullptr);
  ASSERT_EQ(opened.size(), 2u);
  // The state is 4 while the replacement for the root movie has been asked for but has not
  // arrived. Level 0 and level 1 are both still in place then.
  EXPECT_EQ(Player()->Loads().RootStreamState(), 4);
  EXPECT_EQ(Pixel(30, 30), kRed) << "what is shown stays until the new movie arrives";

  // Seven frames, where the first root movie has 30, so the frame count below tells which movie is
  // in level 0. The green square tells the same on the screen.
  ASSERT_EQ(Serve(Stage(7, nullptr, Square({0, 255, 0})).Write()), 0);
  // Checked before any tick: taking the new movie's data is what removes the other levels.
  EXPECT_EQ(Player()->Levels().Find(1), nullptr) << "the other levels went with the old movie";
  Tick(3);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
  EXPECT_EQ(ZI_NumberOfFrames(host->player), 7);
  EXPECT_FALSE(Player()->Loads().RootStreamPending());
  EXPECT_GT(Player()->RootMovie().curFrame, 0) << "the new movie plays";
  EXPECT_EQ(Pixel(30, 30), kGreen) << "the new movie's square, and nothing of level 1 over it";
  EXPECT_EQ(Variable(nullptr, "old"), "(null)");
}

TEST_F(LayerLoadTest, UnloadingLevelZeroClearsEverything) {
  LoadLevelOne();
  ZI_LoadLayer(host->player, "", 0, nullptr);
  EXPECT_EQ(Player()->Levels().Find(1), nullptr);
  // Unlike a load into level 0, which keeps the old content until data arrives, an empty URL
  // clears it within the call. Nothing is left under the stage's root, not even an empty object
  // for level 0.
  EXPECT_EQ(Player()->RootMovie().rootObject, nullptr);
  EXPECT_EQ(Player()->DisplayObjects().root.bottomChild, nullptr);
  Tick(2);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning) << "an unload is no failure";
}

TEST_F(LayerLoadTest, LevelNumbersAboveTheHighestAreRefused) {
  CorePlayer* player = Player();
  // The highest level itself is allowed and the next number is not. The unlimited flag lifts just
  // the upper bound: a negative level is refused even with it.
  struct Case {
    int32_t level;
    bool unlimited;
    bool opens;
  } cases[] = {
      {LevelList::kHighestLevel, false, true},
      {LevelList::kHighestLevel + 1, false, false},
      {LevelList::kHighestLevel + 1, true, true},
      {-1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(player->Levels().Open(c.level, false, c.unlimited) != nullptr, c.opens);
  }
  // The direct load and the host's entry both apply the bound, and they do so before asking the
  // host for a stream, which is why opened stays empty.
  EXPECT_FALSE(player->Levels().Load("far.swf", LevelList::kHighestLevel + 1, nullptr, nullptr));
  ZI_LoadLayer(host->player, "far.swf", LevelList::kHighestLevel + 1, nullptr);
  EXPECT_TRUE(opened.empty());
  Tick(2);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

TEST_F(LayerLoadTest, AnExistingLevelIsEmptiedUnlessKept) {
  LoadLevelOne();
  ScriptPlayer* level = Player()->Levels().Find(1);
  // The second argument says whether to keep what the level holds. Either way the same
  // ScriptPlayer comes back, so a pointer to an open level stays good when it is emptied; what
  // goes is its script and its root object.
  EXPECT_EQ(Player()->Levels().Open(1, true), level);
  EXPECT_NE(level->Script(), nullptr) << "kept";
  EXPECT_EQ(Player()->Levels().Open(1, false), level);
  EXPECT_EQ(level->Script(), nullptr);
  EXPECT_EQ(level->rootObject, nullptr);
  Tick(1);
  EXPECT_EQ(Pixel(30, 30), kBlue);
}

TEST_F(LayerLoadTest, AStreamTheHostRefusesStartsNothing) {
  openAnswer = 0;
  EXPECT_FALSE(Player()->Levels().Load("refused.swf", 2, nullptr, nullptr));
  // The host was asked once and said no. The player has to drop its stream at that point, so the
  // id it used is unknown to it afterwards.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(Serve(Stage(1, nullptr).Write()), -2) << "the refused stream takes no data";
  EXPECT_TRUE(cancelled.empty()) << "what the host never took is not cancelled";
  EXPECT_EQ(Player()->Levels().Find(2), nullptr);
}

TEST_F(LayerLoadTest, UnloadingALevelStopsTheStreamFeedingIt) {
  // A stream the host opened into the level and has not finished.
  ZI_LoadLayer(host->player, "slow.swf", 1, nullptr);
  ASSERT_EQ(opened.size(), 1u);
  // Makes sure level 1 exists, so that the stream below has a level to be tied to.
  Player()->Levels().Open(1, true);
  URLStream* stream = Player()->Events().FindStream(int32_t(opened[0].id));
  ASSERT_NE(stream, nullptr);
  // Ties the stream to the level by hand, without sending data. Clearing a level looks for the
  // streams that feed it, and this link is how they are recognised.
  stream->consumingMovie = Player()->Levels().Find(1);
  Player()->Levels().Clear(1);
  // The host is told exactly once, with the id it was given when the stream was opened.
  EXPECT_EQ(cancelled, std::vector<uint16_t>{opened[0].id});
  // Data that arrives after the cancel is turned away and does not bring the level back.
  EXPECT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), -2);
  EXPECT_EQ(Player()->Levels().Find(1), nullptr);
}

TEST_F(LayerLoadTest, URLsResolveAgainstTheBaseURLOrTheMoviesOwn) {
  CorePlayer* player = Player();
  player->MovieUrl().Set("http://example.test/movies/main.swf", nullptr, false);
  // ResolveURL and ResolveURL2 must agree in each case. ResolveBrowserURL differs when there is no
  // base: it then leaves a relative URL as written. With the base ".", which stands for the
  // movie's own URL, the browser gets the absolute form too.
  struct Case {
    const char* base;  // null: none
    const char* url;
    const char* resolved;
    const char* browser;
  } cases[] = {
      {nullptr, "level1.swf", "http://example.test/movies/level1.swf", "level1.swf"},
      {nullptr, "/top.swf", "http://example.test/top.swf", "/top.swf"},
      {"http://cdn.test/lib/", "level1.swf", "http://cdn.test/lib/level1.swf", "http://cdn.test/lib/level1.swf"},
      {".", "level1.swf", "http://example.test/movies/level1.swf", "http://example.test/movies/level1.swf"},
      {"http://cdn.test/lib/", "http://other.test/a.swf", "http://other.test/a.swf", "http://other.test/a.swf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base ? c.base : "no base") + " " + c.url);
    // Puts the base back to none, so a case without one does not inherit the base of the case
    // before it.
    player->BaseUrl().Init();
    if (c.base) player->BaseUrl().Set(c.base, nullptr, false);
    // A relative name replaces the last part of the URL it is resolved against, so level1.swf with
    // .../movies/main.swf gives .../movies/level1.swf. A leading slash keeps just the host, and an
    // absolute URL ignores the base.
    char* resolved = player->ResolveURL(c.url);
    char* browser = player->ResolveBrowserURL(c.url);
    char* second = player->ResolveURL2(c.url);
    EXPECT_STREQ(resolved, c.resolved);
    EXPECT_STREQ(browser, c.browser);
    EXPECT_STREQ(second, c.resolved);
    // The resolved strings belong to the caller and come from the player's allocator, so they go
    // back through AllocatorFree, after the last comparison.
    AllocatorFree(resolved);
    AllocatorFree(browser);
    AllocatorFree(second);
  }
}

}  // namespace

namespace {

TEST_F(LayerLoadTest, RemovingALevelsTimelineUnloadsTheLevelAndAClipLeavesItsParent) {
  // Level 1 holds a clip named "child" that shows the square.
  std::vector<swf::Tag> content = Square({255, 0, 0});
  content.erase(content.begin() + 1);  // the square goes inside the clip, not on the level
  swf::Placement inner;
  inner.characterId = 1;
  // The sprite places character 1, so it has to follow the shape's definition, which is still
  // first in the list.
  content.push_back(swf::DefineSprite(2, {swf::PlaceObject2(inner), swf::ShowFrame()}));
  swf::Placement child;
  child.characterId = 2;
  child.name = "child";
  content.push_back(swf::PlaceObject2(child));
  ZI_LoadLayer(host->player, "clip.swf", 1, nullptr);
  ASSERT_EQ(Serve(Stage(10, nullptr, std::move(content)).Write()), 0);
  Tick(2);
  ASSERT_EQ(Pixel(30, 30), kRed);

  CorePlayer* player = Player();
  ScriptThread* clip = player->Names().FindTarget(nullptr, "_level1.child");
  ASSERT_NE(clip, nullptr);
  // A clip that is not the root of a level is just taken out of its parent, and its path stops
  // resolving at once. The screen follows on the next tick.
  player->Names().RemoveSprite(clip, false);
  EXPECT_EQ(player->Names().FindTarget(nullptr, "_level1.child"), nullptr);
  ASSERT_NE(player->Levels().Find(1), nullptr) << "only the clip went";
  Tick(1);
  EXPECT_EQ(Pixel(30, 30), kBlue);

  // Given a level's own timeline, the same call unloads the whole level: it leaves the list and
  // "_level1" no longer names anything.
  player->Names().RemoveSprite(player->Levels().Find(1), false);
  EXPECT_EQ(player->Levels().Find(1), nullptr);
  EXPECT_EQ(player->Names().FindTarget(nullptr, "_level1"), nullptr);
  Tick(1);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

}  // namespace

// The request queue.

namespace {

class RequestQueueTest : public LayerLoadTest {
 protected:
  // Copies the text with its terminator into memory of the player's main allocator, so that a
  // queued request does not point at a literal or at memory of the test.
  char* Text(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(AllocatorAlloc(Player()->MainAllocator(), n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
  }
  // Null and "" are different requests: an empty URL unloads its target, while a null one starts
  // nothing. The request itself is a local, so the queue has to keep its own copy beyond this
  // call. The strings are not freed here.
  bool Queue(const char* url, const char* target, uint32_t flags = 0) {
    URLRequest request;
    request.url = url ? Text(url) : nullptr;
    request.target = target ? Text(target) : nullptr;
    request.flags = flags;
    return Player()->Requests().Add(&request);
  }
  // The counters a frame advance clears.
  void NewFrame() { ClearPerFrameRequestCounts(Player()); }
  // Walks the list from First() through next and does not rely on any count the queue may keep, so
  // it also shows whether the links are intact.
  int Queued() const {
    int n = 0;
    for (const URLRequest* r = Player()->Requests().First(); r; r = r->next) ++n;
    return n;
  }
};

TEST_F(RequestQueueTest, AFrameTakesAtMostThirtyRequestsTenNavigationsAndFiveFiles) {
  // The overall bound leaves 35 - 30 = 5 requests, the one for navigations 12 - 10 = 2, and the
  // one for file loads 7 - 5 = 2. The printing requests do nothing, so they use up the overall
  // bound alone.
  struct Case {
    const char* name;
    const char* url;
    const char* target;
    int queued;
    int leftAfterOneFrame;
  } cases[] = {
      {"printing is taken and does nothing", "Print:", "_level0", 35, 5},
      {"browser navigations", "http://example.test/page.html", "main", 12, 2},
      {"loads into levels", "http://example.test/movie.swf", "_level3", 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.queued; ++i) ASSERT_TRUE(Queue(c.url, c.target));
    EXPECT_NE(Player()->Tick().StateFlags() & TickState::kStateURLRequestsPending, 0u);
    // Starts from zeroed counters, so that what the previous case used in its last frame is not
    // charged to this one.
    NewFrame();
    Player()->Requests().ProcessDue();
    EXPECT_EQ(Queued(), c.leftAfterOneFrame);
    // A second call in the same frame takes nothing more, because the counters are cleared by a
    // new frame and not by the end of a call.
    Player()->Requests().ProcessDue();
    EXPECT_EQ(Queued(), c.leftAfterOneFrame) << "the frame's bound holds";
    NewFrame();
    Player()->Requests().ProcessDue();
    EXPECT_EQ(Queued(), 0) << "the rest the next frame";
    // The pending flag goes down once the queue is empty; while it is up, a tick knows there is
    // work waiting.
    EXPECT_EQ(Player()->Tick().StateFlags() & TickState::kStateURLRequestsPending, 0u);
  }
  // Totals over the whole table: 12 navigations and 7 file loads, the same numbers that were
  // queued. Splitting them over two frames neither lost nor repeated one, and the printing
  // requests reached neither list.
  EXPECT_EQ(navigations.size(), 12u);
  EXPECT_EQ(navigations[0], std::make_pair(std::string("http://example.test/page.html"), std::string("main")));
  EXPECT_EQ(opened.size(), 7u);
}

TEST_F(RequestQueueTest, ALevelLoadThroughTheQueuePlaysAboveLevelZero) {
  // The relative URL queued below is resolved against this address, which gives
  // .../movies/square.swf.
  Player()->MovieUrl().Set("http://example.test/movies/main.swf", nullptr, false);
  ASSERT_TRUE(Queue("square.swf", "_level1"));
  EXPECT_TRUE(opened.empty()) << "nothing before the tick takes it";
  Tick(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].host + opened[0].path, "example.test/movies/square.swf");
  ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
  Tick(2);
  EXPECT_EQ(Pixel(30, 30), kRed);
  ASSERT_TRUE(Queue("", "_level1"));
  Tick(1);
  EXPECT_EQ(Player()->Levels().Find(1), nullptr) << "an empty URL unloads";
}

// A movie from a web site.
class RemoteRequestQueueTest : public RequestQueueTest {
 protected:
  const char* RootUrl() override { return "http://site.example/movies/main.swf"; }
};

// With its script access "never" it drives neither the host nor the browser's own windows,
// and requests no loader can take start nothing.
TEST_F(RemoteRequestQueueTest, RequestsThatNeedScriptTheSandboxOrALoaderStartNothing) {
  ASSERT_TRUE(Player()->Settings().SetOutboundScriptAccess("never"));
  // Pairs of URL and target. Some need script access by their scheme, whatever the target is; the
  // last two are plain web addresses that need it because they aim at the windows "_parent" and
  // "_top".
  const char* urls[][2] = {
      {"asfunction:doIt,1", "_level0"}, {"HXCommand:launch", "_level0"},     {"javascript:alert(1)", "main"},
      {"vbscript:run", "_level1"},      {"http://example.test/", "_parent"}, {"http://example.test/", "_top"},
  };
  for (auto& request : urls) ASSERT_TRUE(Queue(request[0], request[1]));
  ASSERT_TRUE(Queue(nullptr, "_level1"));
  // The target is a path here, and this fixture's root movie has no clip, so there is nothing to
  // load into.
  ASSERT_TRUE(Queue("http://example.test/clip.swf", "/holder", URLRequest::kTargetIsText));
  Tick(2);
  // A request that may not be performed is still taken off the queue. If it stayed, it would be
  // tried again on later ticks and hold up the ones behind it.
  EXPECT_EQ(Queued(), 0);
  EXPECT_TRUE(navigations.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
  // A load without a target is a policy file's: its loader takes it, whatever the script access.
  ASSERT_TRUE(Queue("http://example.test/crossdomain.xml", nullptr, URLRequest::kLoadWithoutTarget));
  Tick(2);
  EXPECT_EQ(Queued(), 0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].host, "example.test");
  EXPECT_EQ(opened[0].path, "/crossdomain.xml");
  EXPECT_TRUE(navigations.empty());
}

// Playing on its own (no page named) a remote movie may drive the browser; in a page of
// another site, under the default script access of version 8 ("sameDomain"), it may not.
TEST_F(RemoteRequestQueueTest, TheBrowserIsDrivenOnlyWhereThePageAllowsIt) {
  // One script URL and two navigations that would replace the player's own page, by the name
  // "_top" and by an empty target.
  const char* urls[][2] = {{"javascript:go()", "main"}, {"http://example.test/", "_top"}, {"http://example.test/", ""}};
  for (auto& request : urls) ASSERT_TRUE(Queue(request[0], request[1]));
  Tick(2);
  ASSERT_EQ(navigations.size(), 3u) << "no page behind the player";
  EXPECT_EQ(navigations[0], std::make_pair(std::string("javascript:go()"), std::string("main")));

  navigations.clear();
  char elsewhere[] = "http://elsewhere.example/index.html";
  // The length is given without the terminator. The structure points at the array and the page
  // information points at the structure, so both have to live until the call is made.
  ZI_Text pageUrl = {elsewhere, ZI_CStringEncodingForm, uint32_t(std::strlen(elsewhere))};
  ZI_BrowserURLInfo page = {&pageUrl, 1, 0};
  ZI_SetContainerSecurityContext(host->player, &page);
  ASSERT_NE(Player()->Security().PageContext(), nullptr);
  for (auto& request : urls) ASSERT_TRUE(Queue(request[0], request[1]));
  // A plain web address for a named window is the one request of these four that another site's
  // page lets through.
  ASSERT_TRUE(Queue("http://example.test/new", "main"));
  Tick(2);
  ASSERT_EQ(navigations.size(), 1u) << "only a window of its own";
  EXPECT_EQ(navigations[0].second, "main");

  // The page of the movie's own site lets it in.
  navigations.clear();
  char own[] = "http://site.example/index.html";
  ZI_Text ownUrl = {own, ZI_CStringEncodingForm, uint32_t(std::strlen(own))};
  // The page structure is used again with a new URL. The second call replaces the player's page
  // context, so the same three requests are now judged against the movie's own site.
  page.url = &ownUrl;
  ZI_SetContainerSecurityContext(host->player, &page);
  for (auto& request : urls) ASSERT_TRUE(Queue(request[0], request[1]));
  Tick(2);
  EXPECT_EQ(navigations.size(), 3u);
}

// Until the container names a base URL the base is ".", the movie's own URL: a relative
// navigation goes to the movie's site. A container that names an empty base leaves none, and
// without one the browser is handed the URL as it was written.
TEST_F(RemoteRequestQueueTest, RelativeNavigationsResolveAgainstTheBaseURL) {
  // The steps run in order on one player, and each starts from the base that the one before it
  // left. The third therefore shows that InitUrlBase replaces a base the container had set.
  struct Step {
    const char* name;
    std::function<void()> setBase;
    const char* base;
    const char* navigation;
  } steps[] = {
      {"a new player", [] {}, ".", "http://site.example/movies/page.html"},
      {"the container's base", [this] { ZI_SetBaseURL(host->player, "http://base.example/dir/"); },
       "http://base.example/dir/", "http://base.example/dir/page.html"},
      {"the platform's base again", [this] { Player()->InitUrlBase(); }, ".", "http://site.example/movies/page.html"},
      {"no base, named by the container", [this] { ZI_SetBaseURL(host->player, ""); }, "", "page.html"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.setBase();
    const char* base = Player()->BaseUrl().url.CStr();
    // An unset base may have no text at all, so null is read as "" and counts as no base.
    EXPECT_EQ(std::string(base ? base : ""), step.base);
    // Drops the previous step's navigation, so that the first entry below is the one this step
    // made.
    navigations.clear();
    ASSERT_TRUE(Queue("page.html", "main"));
    Tick(1);
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].first, step.navigation);
  }
}

TEST_F(RequestQueueTest, DroppingAndRestrictedModeRemoveWithoutPerforming) {
  // 40 requests are more than the 30 a frame may take, so an empty queue afterwards shows that
  // DropAll is not held to the frame's bound.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Queue("http://example.test/a.swf", "_level2"));
  Player()->Requests().DropAll();
  EXPECT_EQ(Queued(), 0) << "all of them, not a frame's worth";
  EXPECT_TRUE(opened.empty());

  ASSERT_TRUE(Queue("HXCommand:activateTextField", "_level0"));
  ASSERT_TRUE(Queue("http://example.test/b.swf", "_level2"));
  ASSERT_TRUE(Queue("HXCommand:ACTIVATETEXTFIELD", "_level0"));
  ASSERT_TRUE(Queue("HXCommand:activateTextFieldNow", "_level0"));
  // Removes the requests for exactly this command, in upper or lower case. Of the four, the first
  // and third go. The fourth stays because its name merely begins the same way, and the plain load
  // in between is untouched, which leaves 4 - 2 = 2.
  Player()->Requests().RemoveSetActive();
  ASSERT_EQ(Queued(), 2);
  EXPECT_STREQ(Player()->Requests().First()->url, "http://example.test/b.swf");
  EXPECT_STREQ(Player()->Requests().Last()->url, "HXCommand:activateTextFieldNow");
  // A new request is linked behind the last one, so the count would come out wrong if the removals
  // had left the end of the list pointing at a request that is gone.
  ASSERT_TRUE(Queue("http://example.test/c.swf", "_level2"));
  EXPECT_EQ(Queued(), 3) << "the tail was kept right";
}

}  // namespace

// Sandboxes of loaded levels.

namespace {

class LevelSandboxTest : public LayerLoadTest {
 protected:
  const char* RootUrl() override { return "http://site.example/movies/main.swf"; }

  // Whether code running in level 1's sandbox may read level 0's variables.
  bool LevelOneReadsLevelZero() {
    ScriptPlayer* level = Player()->Levels().Find(1);
    ScriptObject* root = Player()->RootMovie().GetScriptObject();
    // A missing level, sandbox or root object also answers false. The test asserts the level and
    // its sandbox before it calls this, so that a false there is not mistaken for a refusal by
    // those two.
    if (!level || !level->securityContext || !root) return false;
    // The access check judges whichever sandbox is current in the script state. This object makes
    // level 1's current and must stay alive until the check is done, so it needs a name: a
    // temporary would end on this line.
    EnterSecurityContext scope(Player()->Scripts().ScriptState(), level->securityContext);
    return Player()->Names().CanAccessPrivate(root, ScriptNames::kAccessPrivate);
  }
};

TEST_F(LevelSandboxTest, ALevelFromAnotherSiteCannotReachLevelZero) {
  struct Case {
    const char* url;
    bool reaches;
  } cases[] = {
      {"http://site.example/movies/square.swf", true},
      {"http://SITE.example:8080/other/square.swf", true},
      {"http://elsewhere.example/square.swf", false},
      {"http://www.site.example/square.swf", false},  // version 8 matches domains exactly
  };
  ASSERT_NE(Player()->RootMovie().securityContext, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The asking page is from level 0's site in each case. If the page's sandbox were used for the
    // level, the foreign URLs would reach level 0 as well.
    ZI_PropertyRequest page = {"http://site.example/index.html", 1};
    ZI_LoadLayer(host->player, c.url, 1, &page);
    ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
    Tick(1);
    ScriptPlayer* level = Player()->Levels().Find(1);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->securityContext, nullptr);
    EXPECT_STREQ(level->securityContext->url.url.CStr(), c.url) << "the sandbox of its own URL";
    // The version is the one written in the loaded movie's header; Stage writes 8.
    EXPECT_EQ(level->securityContext->version, 8);
    EXPECT_FALSE(level->securityContext->isPage) << "not the page that asked for it";
    EXPECT_EQ(LevelOneReadsLevelZero(), c.reaches);
    EXPECT_EQ(Pixel(30, 30), kRed) << "a sandboxed level still plays";
    // Empties level 1, so the next case builds a new level with a sandbox of its own.
    ZI_LoadLayer(host->player, "", 1, nullptr);
  }
}

TEST_F(LevelSandboxTest, ANewLevelIsOfWhoeverOpenedItUntilItsMovieArrives) {
  SecurityContext* rootContext = Player()->RootMovie().securityContext;
  ASSERT_NE(rootContext, nullptr);
  {
    // A new level takes the sandbox that is current when it is opened. The braces end this scope
    // before level 4 is opened below, where no sandbox is current and the level gets none.
    EnterSecurityContext scope(Player()->Scripts().ScriptState(), rootContext);
    ScriptPlayer* level = Player()->Levels().Open(3, false);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->securityContext, rootContext);
  }
  EXPECT_EQ(Player()->Levels().Open(4, false)->securityContext, nullptr) << "the host runs in no sandbox";
}

TEST_F(LevelSandboxTest, ThePagesLoadStreamCarriesThePagesSandbox) {
  ZI_PropertyRequest page = {"http://page.example/index.html", 7};
  ZI_LoadLayer(host->player, "http://site.example/movies/square.swf", 1, &page);
  ASSERT_EQ(opened.size(), 1u);
  URLStream* stream = Player()->Events().FindStream(int32_t(opened[0].id));
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(stream->security, nullptr);
  // Asking for the same page again returns the same object, so comparing pointers is enough to
  // show whose sandbox the stream carries.
  SecurityContext* pageContext = Player()->Names().GetSecurityContextForPage("http://page.example/index.html", 1);
  EXPECT_EQ(stream->security->context, pageContext);
  EXPECT_EQ(stream->security->purpose, UrlStreamSecurity::kPurposeTrusted);
  ASSERT_NE(pageContext, nullptr);
  EXPECT_TRUE(pageContext->isPage);
  // Taken while the stream is still open, so its own reference is included. The check after the
  // load looks for one fewer, whatever else holds the sandbox.
  const int32_t held = pageContext->refCount;
  EXPECT_GE(held, 1) << "the stream holds the page's sandbox";
  ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
  // A finished stream waits in the trash and keeps its reference until that is emptied. No tick
  // has run here to do it, so the test does it by hand.
  Player()->Globals()->asyncManager->EmptyTrash();
  EXPECT_EQ(pageContext->refCount, held - 1) << "and lets go of it when it is done";
  EXPECT_NE(Player()->Levels().Find(1)->securityContext, pageContext);
}

}  // namespace

// Movies loaded into clips.

namespace {

// The root movie's own ids: shape 1 and this sprite. ClipMovie uses 1 and 2 again without a clash,
// because ids are separate in each movie.
constexpr uint16_t kHolderSprite = 3;

// Where ClipMovie puts an extra tag: nowhere, first in the clip's sprite, or in the movie's
// own timeline after its first frame.
enum class ExtraTagAt { None, Sprite, Timeline };

// A movie of the given version whose clip "inner" shows a square over pixels 20..40, with an
// extra tag where asked.
Bytes ClipMovie(int version, swf::Color color, ExtraTagAt at = ExtraTagAt::None, const swf::Tag* extra = nullptr) {
  swf::SwfMovie movie(uint8_t(version), {0, 0, kWidth * 20, kHeight * 20});
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(400, 400, 400, 400);
  swf::Placement shape;
  shape.characterId = 1;
  swf::Placement inner;
  inner.characterId = 2;
  inner.name = "inner";
  movie.Add(swf::DefineShape(1, {400, 400, 800, 800}, square));
  std::vector<swf::Tag> sprite = {swf::PlaceObject2(shape), swf::ShowFrame()};
  // The extra tag is read only when a place for it is asked for; a caller that passes Sprite or
  // Timeline must also pass the tag. Here it comes before the clip's own content.
  if (at == ExtraTagAt::Sprite) sprite.insert(sprite.begin(), *extra);
  movie.Add(swf::DefineSprite(2, std::move(sprite)));
  movie.Add(swf::PlaceObject2(inner));
  movie.Add(swf::ShowFrame());
  // Behind the first ShowFrame the tag belongs to frame 2, so the movie is already in its clip and
  // playing when it is reached.
  if (at == ExtraTagAt::Timeline) movie.Add(*extra);
  // Starts at 1 because one frame has been written, which makes ten in all.
  for (int frame = 1; frame < 10; ++frame) movie.Add(swf::ShowFrame());
  return movie.Write();
}

class ClipLoadTest : public RequestQueueTest {
 protected:
  // Level 0 holds the clip "holder" at depth 2, moved 40 pixels right, showing a green
  // square over pixels 60..80, with clip actions.
  std::vector<swf::Tag> RootContent() override {
    std::vector<swf::Tag> tags;
    swf::Shape square;
    square.AddFill(swf::FillStyle::Solid({0, 255, 0})).Fill1(1).Rectangle(400, 400, 400, 400);
    tags.push_back(swf::DefineShape(1, {400, 400, 800, 800}, square));
    swf::Placement shape;
    shape.characterId = 1;
    tags.push_back(swf::DefineSprite(kHolderSprite, {swf::PlaceObject2(shape), swf::ShowFrame()}));
    swf::Placement holder;
    holder.depth = 2;
    holder.characterId = kHolderSprite;
    holder.name = "holder";
    // 800 twips are 40 pixels, so the square at 20..40 appears at 60..80 across and stays at
    // 20..40 down. Pixel (70, 30) is inside it, and (30, 30) keeps the background that SetUp
    // checks for.
    holder.matrix = swf::Matrix::Translate(800, 0);
    // A value other than the default, so a test can see that the loaded movie takes over the old
    // clip's ratio.
    holder.ratio = 5;
    swf::ClipActions actions;
    // The single zero byte ends the action list, so the handler does nothing. It exists to give
    // the clip actions that can be compared before and after a load.
    actions.records.push_back({swf::kEventEnterFrame, 0, {0x00}});
    holder.clipActions = actions;
    tags.push_back(swf::PlaceObject2(holder));
    return tags;
  }
  const char* RootUrl() override { return "http://site.example/movies/main.swf"; }

  // Looks the clip up by name on each call. A load replaces the display object, so a pointer from
  // before it must not be used afterwards. Null means no clip has that name.
  SObject* Holder() {
    ScriptThread* thread = Player()->Names().FindTarget(nullptr, "holder");
    return thread ? thread->rootObject : nullptr;
  }

  // Loads the movie into the clip the path names, through the request queue.
  void LoadIntoClip(const char* path, const Bytes& movie) {
    // Counted first because a test may call this several times; the tick must add exactly one
    // request to those before.
    size_t before = opened.size();
    // The flag makes the target a path to look up in the movie. The first tick takes the request
    // from the queue, and the two after the data let the loaded movie play and draw.
    ASSERT_TRUE(Queue("http://site.example/movies/inner.swf", path, URLRequest::kTargetIsText));
    Tick(1);
    ASSERT_EQ(opened.size(), before + 1);
    ASSERT_EQ(Serve(movie), 0);
    Tick(2);
  }
};

TEST_F(ClipLoadTest, AMovieLoadedIntoAClipTakesItsPlaceAndDrawsThere) {
  ASSERT_EQ(Pixel(70, 30), kGreen);
  SObject* old = Holder();
  ASSERT_NE(old, nullptr);
  // Copied by value, because the load removes the old object. The clip actions are compared by
  // address instead, to show that the new clip took over the same block.
  const MATRIX matrix = old->mat;
  const uint8_t* clipActions = old->clipActions;
  ASSERT_NE(clipActions, nullptr);

  LoadIntoClip("holder", ClipMovie(8, {255, 0, 0}));
  EXPECT_EQ(opened.back().host + opened.back().path, "site.example/movies/inner.swf");
  SObject* clip = Holder();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->Kind(), kCharacterLoadedMovieClip);
  EXPECT_EQ(clip->depth, 2);
  EXPECT_STREQ(clip->name, "holder");
  EXPECT_TRUE(MatrixEqual(&clip->mat, &matrix, 0));
  EXPECT_EQ(clip->ratio, 5);
  EXPECT_EQ(clip->clipActions, clipActions) << "the clip keeps its clip actions";
  EXPECT_EQ(clip->parent, Player()->RootMovie().rootObject);
  // Looks by depth and not by name: the depth holds the new object, so the two clips never end up
  // side by side.
  EXPECT_EQ(Player()->DisplayObjects().FindObject(clip->parent, 2), clip) << "the old clip is gone";

  // A loaded movie's timeline is a complete ScriptPlayer, with its own URL and sandbox, while an
  // ordinary clip has a plain ScriptThread. The cast holds because of the kind.
  auto* movie = static_cast<ScriptPlayer*>(clip->thread);
  ASSERT_NE(movie, nullptr);
  EXPECT_NE(movie->movieFlags & ScriptPlayer::kLoadedIntoClip, 0u);
  EXPECT_EQ(movie->rootObject, clip);
  EXPECT_STREQ(movie->MovieURL(), "http://site.example/movies/inner.swf");
  ASSERT_NE(movie->securityContext, nullptr);
  EXPECT_STREQ(movie->securityContext->url.url.CStr(), "http://site.example/movies/inner.swf")
      << "the sandbox of its own URL";
  EXPECT_GT(movie->curFrame, 0) << "the movie plays in the clip";
  EXPECT_EQ(Pixel(70, 30), kRed) << "the loaded square, moved with the clip";
  EXPECT_EQ(Pixel(30, 30), kBlue);
  EXPECT_EQ(Variable("holder.inner", "_name"), "inner");
}

TEST_F(ClipLoadTest, RootInsideALoadedMovieFollowsItsVersion) {
  // In a version 8 or 6 movie "_root" goes up to level 0; in a version 5 movie it stops at the
  // loaded movie. The cases load into the same clip one after another, each replacing the last.
  struct Case {
    int version;
    bool rootIsLevelZero;
  } cases[] = {{8, true}, {6, true}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LoadIntoClip("holder", ClipMovie(c.version, {255, 0, 0}));
    ScriptThread* inner = Player()->Names().FindTarget(nullptr, "holder.inner");
    ASSERT_NE(inner, nullptr);
    ScriptThread* loaded = Player()->Names().FindTarget(nullptr, "holder");
    ASSERT_NE(loaded, nullptr);
    ScriptThread* expected = c.rootIsLevelZero ? static_cast<ScriptThread*>(&Player()->RootMovie()) : loaded;
    EXPECT_EQ(Player()->Names().FindTarget(inner->rootObject, "_root"), expected) << "from a clip of the movie";
    EXPECT_EQ(Player()->Names().FindTarget(loaded->rootObject, "_root"), expected) << "from the movie's own timeline";
    EXPECT_EQ(Pixel(70, 30), kRed);
  }
}

TEST_F(ClipLoadTest, UnloadingLeavesAnEmptyClipAndANewLoadReplacesTheOld) {
  LoadIntoClip("holder", ClipMovie(8, {255, 0, 0}));
  ASSERT_EQ(Pixel(70, 30), kRed);

  // An empty URL for a clip does not remove it, as it would a level. An ordinary empty sprite with
  // the same name takes its place, so the path still resolves and can be loaded into again.
  ASSERT_TRUE(Queue("", "holder", URLRequest::kTargetIsText));
  Tick(1);
  SObject* empty = Holder();
  ASSERT_NE(empty, nullptr) << "the clip stays, empty";
  EXPECT_EQ(empty->Kind(), kCharacterSprite);
  EXPECT_STREQ(empty->name, "holder");
  EXPECT_EQ(empty->bottomChild, nullptr);
  EXPECT_EQ(Pixel(70, 30), kBlue);

  LoadIntoClip("holder", ClipMovie(8, {255, 0, 0}));
  EXPECT_EQ(Pixel(70, 30), kRed);
  // Another path to the same clip, and another colour, so that the pixel tells the second movie
  // from the first.
  LoadIntoClip("_root.holder", ClipMovie(8, {0, 255, 0}));
  EXPECT_EQ(Pixel(70, 30), kGreen) << "the second movie replaced the first";
  EXPECT_EQ(Holder()->Kind(), kCharacterLoadedMovieClip);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

TEST_F(ClipLoadTest, OfTwoLoadsIntoAClipTheLaterOneWinsWhateverArrivesFirst) {
  ASSERT_TRUE(Queue("http://site.example/movies/first.swf", "holder", URLRequest::kTargetIsText));
  ASSERT_TRUE(Queue("http://site.example/movies/second.swf", "holder", URLRequest::kTargetIsText));
  // One tick takes both requests, so both streams are open before either has data. The test then
  // answers them in reverse order, by id, since Serve would use the newest one.
  Tick(1);
  ASSERT_EQ(opened.size(), 2u);
  Bytes second = ClipMovie(8, {255, 0, 0});
  EXPECT_EQ(ZI_StreamPlayerBuffer(host->player, opened[1].id, second.data(), int32_t(second.size())), 0);
  Bytes first = ClipMovie(8, {0, 255, 0});
  // The second movie has replaced the object the first request was made for. Its stream has
  // nowhere to put the data and is refused, so a slow early load cannot overwrite a later one.
  EXPECT_EQ(ZI_StreamPlayerBuffer(host->player, opened[0].id, first.data(), int32_t(first.size())), -2)
      << "the earlier load finds its clip taken";
  Tick(2);
  EXPECT_EQ(Pixel(70, 30), kRed);
  ASSERT_NE(Holder(), nullptr);
  EXPECT_STREQ(static_cast<ScriptPlayer*>(Holder()->thread)->MovieURL(), "http://site.example/movies/second.swf");
}

TEST_F(ClipLoadTest, APathNamingALevelLoadsTheLevel) {
  // Flagged as a path, yet it names a level, so it is handled as a load into level 0, with the
  // same states and the same fresh start as one through the host's entry.
  ASSERT_TRUE(Queue("http://site.example/movies/level.swf", "_level0", URLRequest::kTargetIsText));
  Tick(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(Player()->Loads().RootStreamState(), 4) << "a new root movie is on its way";
  ASSERT_EQ(Serve(Stage(7, nullptr, Square({255, 0, 0})).Write()), 0);
  Tick(2);
  EXPECT_EQ(ZI_NumberOfFrames(host->player), 7);
  EXPECT_EQ(Pixel(30, 30), kRed);
  EXPECT_EQ(Holder(), nullptr) << "the old movie's clip went with it";
}

TEST_F(ClipLoadTest, LoadsIntoClipsThatAreNotThereStartNothing) {
  ASSERT_TRUE(Queue("http://site.example/movies/inner.swf", "missing", URLRequest::kTargetIsText));
  Tick(1);
  EXPECT_TRUE(opened.empty()) << "a target path must name a clip";

  // The clip goes between the request and the first bytes: the stream finds no consumer.
  ASSERT_TRUE(Queue("http://site.example/movies/inner.swf", "holder", URLRequest::kTargetIsText));
  Tick(1);
  ASSERT_EQ(opened.size(), 1u);
  // The request found its clip when it was taken, so the stream is open. The clip is looked for
  // again when data arrives, and by then it is gone.
  Player()->Names().RemoveSprite(Player()->Names().FindTarget(nullptr, "holder"), false);
  EXPECT_EQ(Serve(ClipMovie(8, {255, 0, 0})), -2);
  Tick(1);
  EXPECT_EQ(Pixel(70, 30), kBlue);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

// Content for the newer script engine in a movie loaded into a clip, in the movie's own
// timeline or in a clip of it: the loaded movie lives on its clip, so replacing it takes the
// clip off the stage, and with it the movie whose timeline was running.
TEST_F(ClipLoadTest, ContentForTheNewerScriptEngineInALoadedMovieTakesItsClipAway) {
  for (bool inSprite : {false, true}) {
    SCOPED_TRACE(inSprite ? "in a clip of the loaded movie" : "in the loaded movie's timeline");
    // The first pass takes the holder clip away. Running SetUp again gives the second pass a new
    // player with the clip in place, and an empty error list, so each pass expects exactly one
    // error.
    if (inSprite) SetUp();
    const swf::Tag newerEngine = swf::RawTag(82, Bytes{0, 0, 0, 0, 0});
    const Bytes movie = ClipMovie(8, {255, 0, 0}, inSprite ? ExtraTagAt::Sprite : ExtraTagAt::Timeline, &newerEngine);
    LoadIntoClip("holder", movie);
    Tick(2);
    // Looks at the clip's depth as well as its name: no empty clip is left behind, as an unload
    // would leave one.
    EXPECT_EQ(Player()->DisplayObjects().FindObject(Player()->RootMovie().rootObject, 2), nullptr);
    EXPECT_EQ(Holder(), nullptr);
    EXPECT_EQ(Pixel(70, 30), kBlue);
    EXPECT_EQ(host->host.errors(), std::vector<int>{ZI_ErrorNewerScriptEngine});
    // Level 0 has 30 frames and has shown only a few by now, so the next tick adds one and does
    // not wrap round to the start.
    const int32_t frame = Player()->RootMovie().curFrame;
    Tick(1);
    EXPECT_EQ(Player()->RootMovie().curFrame, frame + 1) << "level 0 plays on";
    EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
  }
}

TEST_F(ClipLoadTest, CloneSpriteRefusesRootsHighDepthsAndTimelinesOffTheStage) {
  CorePlayer* player = Player();
  ScriptThread* holder = player->Names().FindTarget(nullptr, "holder");
  ASSERT_NE(holder, nullptr);
  // A timeline that was never placed has no display object, so there is nothing to copy and no
  // parent to put a copy in.
  ScriptThread offStage;
  EXPECT_EQ(player->Names().CloneSprite(&player->RootMovie(), "copy", 10, nullptr), nullptr);
  EXPECT_EQ(player->Names().CloneSprite(holder, "copy", LevelList::kHighestLevel + 1, nullptr), nullptr);
  EXPECT_EQ(player->Names().CloneSprite(&offStage, "copy", 10, nullptr), nullptr);
  EXPECT_EQ(player->Names().CloneSprite(nullptr, "copy", 10, nullptr), nullptr);
  // The same arguments as the refused calls, but with a clip on the stage and a depth in range.
  // The copy becomes a sibling of the original.
  SObject* copy = player->Names().CloneSprite(holder, "copy", 10, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->name, "copy");
  EXPECT_EQ(copy->parent, holder->rootObject->parent);
}

// Level 0 draws level 1 into a bitmap each frame: allowed for a level of its own site, -2
// for one of another site, which it still shows.
class LevelDrawTest : public LevelSandboxTest {
 protected:
  std::vector<swf::Tag> RootContent() override {
    const std::string root = "push \"_root\"\ngetVariable\n";
    const std::string level = "push \"_level1\"\ngetVariable\n";
    // Run on each frame, this stores the type of _level1 and the answer of draw in level 0. The
    // type shows whether a level is there, so an answer can be told from one left by an earlier
    // frame.
    const std::string everyFrame =
        nativescript::AssignMember(root, "kind", level + "typeOf\n") +
        nativescript::AssignMember(
            root, "answer",
            nativescript::CallMethodOn(nativescript::NewObject("glint.display.BitmapData", {"20", "20"}), "draw",
                                       {level}));
    actionasm::AssembleResult code =
        actionasm::Assemble(root + "push \"onEnterFrame\"\nfunction2 () {\n" + everyFrame + "}\nsetMember\nend");
    // An EXPECT because this function returns a value, which ASSERT_ macros do not allow.
    EXPECT_TRUE(code.ok) << code.ErrorText();
    std::vector<swf::Tag> tags;
    tags.push_back(swf::DoAction(code.bytes));
    return tags;
  }
};

TEST_F(LevelDrawTest, DrawingALevelOfAnotherSiteAnswersMinusTwo) {
  struct Case {
    const char* url;
    const char* answer;
  } cases[] = {
      {"http://site.example/movies/square.swf", "0"},
      {"http://elsewhere.example/square.swf", "-2"},
      {"http://www.site.example/square.swf", "-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ZI_PropertyRequest page = {"http://site.example/index.html", 1};
    ZI_LoadLayer(host->player, c.url, 1, &page);
    ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
    // Gives level 0's handler frames in which level 1 is present before its two variables are
    // read.
    Tick(2);
    EXPECT_EQ(Variable("_level0", "kind"), "movieclip");
    EXPECT_EQ(Variable("_level0", "answer"), c.answer);
    // A refused draw concerns the bitmap alone; the level from another site is still shown on the
    // screen.
    EXPECT_EQ(Pixel(30, 30), kRed);
    ZI_LoadLayer(host->player, "", 1, nullptr);
    Tick(1);
    // With the level gone its name is undefined. This shows that the handler has run since the
    // unload, so the next case does not start from this one's type.
    EXPECT_EQ(Variable("_level0", "kind"), "undefined");
  }
}

}  // namespace
