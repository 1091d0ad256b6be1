// Levels through the host entries: a movie the host's URL stream brings into level 1 plays
// above level 0, answers to "_level1" paths, unloads with an empty URL, and a new movie in
// level 0 starts the player over.
#include "MovieHost.h"

#include "core/CorePlayer.h"
#include "core/URLRequest.h"
#include "foundation/Allocator.h"
#include "net/URLStream.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives a real player through its host entry points, with the host's network side replaced by
// functions that only record what they are asked. A load makes the player call OpenURLStream,
// which notes the stream's id; Serve then answers that id with a movie built in memory, and ticks
// advance frames until the result can be read from the pixel buffer. The records are globals
// shared by all tests, so SetUp clears them before it loads a blue movie into level 0. A second
// fixture builds on the first and places requests directly in the player's URL queue.
constexpr int kWidth = 100;
constexpr int kHeight = 50;
constexpr uint32_t kBlue = 0xFF0000FF;  // B, G, R, A in memory
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;

// The requests the host's OpenURLStream received, and the streams it was told to cancel.
struct OpenedStream {
  // Chosen by the player; data sent back has to carry the same id to reach its stream.
  uint16_t id;
  std::string scheme, host, path, version;
};
// Global because the host callbacks are plain functions with no pointer to the running test.
std::vector<OpenedStream> opened;
std::vector<uint16_t> cancelled;
// What OpenURLStream returns: 1 accepts the stream and 0 refuses it.
int16_t openAnswer = 1;

int16_t OpenURLStream(PX_Object*, ZI_URLStreamInfo* info, uint16_t id) {
  // The host's strings may be null, and std::string cannot be built from null, so null is recorded
  // as empty.
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  opened.push_back({id, text(info->scheme), text(info->host), text(info->path), text(info->playerVersion)});
  return openAnswer;
}
void LoadURLStreamBuffer(PX_Object*, uint16_t, ZI_NetworkBufferInfo*) {}
// Browser navigations the host was asked for: URL and window.
std::vector<std::pair<std::string, std::string>> navigations;
uint16_t Navigate(PX_Object*, ZI_GetURLCallInfo* info) {
  navigations.emplace_back(info->url ? info->url : "", info->target ? info->target : "");
  return 1;
}
void CancelURLStream(PX_Object*, uint16_t id) { cancelled.push_back(id); }

// A stage of 100 x 50 pixels; the background only when given.
swf::SwfMovie Stage(int frames, const swf::Color* background, std::vector<swf::Tag> content = {}) {
  // SWF measures in twips, 20 to a pixel, so the stage is 2000 x 1000 twips.
  swf::SwfMovie movie(8, {0, 0, kWidth * 20, kHeight * 20});
  if (background) movie.Add(swf::SetBackgroundColor(*background));
  for (swf::Tag& tag : content) movie.Add(std::move(tag));
  // The frames follow all the content, so everything placed is already there in the first frame
  // and stays through the rest.
  for (int frame = 0; frame < frames; ++frame) movie.Add(swf::ShowFrame());
  return movie;
}

// A square over pixels 20..40 in both directions.
std::vector<swf::Tag> Square(swf::Color color) {
  swf::Shape square;
  // In twips: a corner at 400 and a side of 400 give pixels 20 to 40.
  square.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(400, 400, 400, 400);
  swf::Placement place;
  place.depth = 1;
  place.characterId = 1;
  std::vector<swf::Tag> tags;
  // The shape has to be defined before the tag that places it. One test relies on this order to
  // remove the placement by its index.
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
    // Works on a copy of the template's table, so only the URL group is replaced. This has to be
    // done before the host is built, since the host is given the table's address.
    table = *template_.Table();
    table.groups[SI_Group_UrlAccess] = &urls;
    host = std::make_unique<MovieHost>(0, &table);
    ASSERT_EQ(host->InstallPixels(kWidth, kHeight, 0), 1);
    swf::Color blue{0, 0, 255};
    Bytes root = Stage(30, &blue).Write();
    ASSERT_EQ(host->Load(root), 1u);
    Tick(2);
    // Pins the starting picture: a later check for red or green then shows a change, and a return
    // to blue shows that the level's content has gone.
    ASSERT_EQ(Pixel(30, 30), kBlue);
  }

  CorePlayer* Player() const { return host->player->player; }
  // Ticks that each advance a frame, whatever the clock says.
  void Tick(int count) {
    for (int i = 0; i < count; ++i) ZI_DoPlay(host->player, 1);
  }
  // Pixels are stored row by row, kWidth to a row.
  uint32_t Pixel(int x, int y) const { return host->pixels[size_t(y) * kWidth + size_t(x)]; }

  // Answers the last request the host received with the movie, as the host's stream would.
  int32_t Serve(Bytes movie) {
    // With no recorded request there is no id to answer; -100 keeps that case apart from the -2
    // the player gives for a stream it does not accept.
    if (opened.empty()) return -100;
    return ZI_StreamPlayerBuffer(host->player, opened.back().id, movie.data(), int32_t(movie.size()));
  }

  std::string Variable(const char* target, const char* name) {
    char* text = ZI_GetVariable(host->player, target, name);
    std::string value = text ? text : "(null)";
    // The text belongs to the player, so it is copied into a string before being handed back.
    ZI_ReleaseVariable(host->player, text);
    return value;
  }

  // Loads ten frames with no background color, so level 0 stays visible around the red square.
  // Tests that call this start with exactly one recorded request, at opened[0].
  void LoadLevelOne() {
    ZI_PropertyRequest page = {"http://example.test/page.html", 1};
    ZI_LoadLayer(host->player, "http://example.test/movies/square.swf", 1, &page);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
    Tick(2);
  }

  FakeHost template_;
  SI_Fncs table{};
  SI_UrlAccessFncs urls = {&Navigate, &OpenURLStream, &LoadURLStreamBuffer, &CancelURLStream, nullptr, nullptr, nullptr};
  // Declared last and therefore destroyed first, while the table and the URL functions it was
  // given are still there.
  std::unique_ptr<MovieHost> host;
};

TEST_F(LayerLoadTest, AMovieLoadedIntoLevelOnePlaysAboveLevelZero) {
  LoadLevelOne();
  const OpenedStream& request = opened[0];
  // Joining the parts gives the whole URL back, so the separators are kept inside them.
  EXPECT_EQ(request.scheme + request.host + request.path, "http://example.test/movies/square.swf");
  EXPECT_EQ(request.version, "9,10,122,0");

  ScriptPlayer* level = Player()->FindLayer(1);
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level->rootObject, nullptr);
  SObject* stage = &Player()->displayList.root;
  // A level's timeline hangs directly under the display list's root, with the level number as its
  // depth.
  EXPECT_EQ(level->rootObject->parent, stage);
  EXPECT_EQ(level->rootObject->depth, 1);
  ASSERT_NE(Player()->rootMovie.rootObject, nullptr);
  EXPECT_EQ(Player()->rootMovie.rootObject->above, level->rootObject) << "level 1 is drawn after level 0";

  EXPECT_EQ(Pixel(30, 30), kRed) << "the square of level 1 over level 0's background";
  // x = 70 lies outside the square's 20 to 40, so level 0 shows through.
  EXPECT_EQ(Pixel(70, 30), kBlue);
  EXPECT_GT(level->curFrame, 0) << "level 1 plays";
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

TEST_F(LayerLoadTest, LevelPathsReachTheLoadedMovie) {
  LoadLevelOne();
  // The two calls name the level in different ways: as the target, or as a path in front of the
  // variable's name. The table below reads each value back through both forms.
  ZI_SetVariable(host->player, "_level1", "greeting", "hello", 0);
  ZI_SetVariable(host->player, nullptr, "_level1:count", "3", 0);
  struct Case {
    const char* target;
    const char* name;
    std::string expected;
  } cases[] = {
      {"_level1", "greeting", "hello"},
      {nullptr, "_level1:greeting", "hello"},
      {"/", "_level1.count", "3"},
      {"_level1", "count", "3"},
      {nullptr, "greeting", "(null)"},  // level 0 keeps its own variables
      {"_level2", "greeting", "(null)"},
      {"_level1", "_currentframe", std::to_string(Player()->FindLayer(1)->curFrame + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target ? c.target : "null") + " " + c.name);
    EXPECT_EQ(Variable(c.target, c.name), c.expected);
  }
}

TEST_F(LayerLoadTest, AnEmptyURLUnloadsTheLevel) {
  LoadLevelOne();
  ASSERT_EQ(Pixel(30, 30), kRed);
  // The level is gone as soon as this returns; only the picture needs the tick below to catch up.
  ZI_LoadLayer(host->player, "", 1, nullptr);
  EXPECT_EQ(Player()->FindLayer(1), nullptr);
  EXPECT_EQ(opened.size(), 1u) << "an unload asks the host for nothing";
  Tick(1);
  EXPECT_EQ(Pixel(30, 30), kBlue);
  EXPECT_EQ(Variable("_level1", "greeting"), "(null)");
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);

  // The level opens again for the next load.
  ZI_LoadLayer(host->player, "again.swf", 1, nullptr);
  // Serve answers the newest request, which is now the second one.
  ASSERT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), 0);
  Tick(2);
  EXPECT_EQ(Pixel(30, 30), kRed);
}

TEST_F(LayerLoadTest, ANewMovieInLevelZeroStartsThePlayerOver) {
  LoadLevelOne();
  ZI_SetVariable(host->player, nullptr, "old", "1", 0);
  ZI_LoadLayer(host->player, "http://example.test/next.swf", 0, nullptr);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(Player()->rootStreamState, 4);
  EXPECT_EQ(Pixel(30, 30), kRed) << "what is shown stays until the new movie arrives";

  ASSERT_EQ(Serve(Stage(7, nullptr, Square({0, 255, 0})).Write()), 0);
  // Checked before any tick, so the old levels are already gone when the call that delivers the
  // data returns.
  EXPECT_EQ(Player()->FindLayer(1), nullptr) << "the other levels went with the old movie";
  Tick(3);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
  // The first movie had 30 frames, so 7 can only come from the new one.
  EXPECT_EQ(ZI_NumberOfFrames(host->player), 7);
  EXPECT_EQ(Player()->rootStreamPending, 0u);
  EXPECT_GT(Player()->rootMovie.curFrame, 0) << "the new movie plays";
  EXPECT_EQ(Pixel(30, 30), kGreen) << "the new movie's square, and nothing of level 1 over it";
  EXPECT_EQ(Variable(nullptr, "old"), "(null)");
}

TEST_F(LayerLoadTest, UnloadingLevelZeroClearsEverything) {
  LoadLevelOne();
  // Level 0 takes the others with it: level 1 is gone as well, and the display list's root has no
  // children left.
  ZI_LoadLayer(host->player, "", 0, nullptr);
  EXPECT_EQ(Player()->FindLayer(1), nullptr);
  EXPECT_EQ(Player()->rootMovie.rootObject, nullptr);
  EXPECT_EQ(Player()->displayList.root.bottomChild, nullptr);
  Tick(2);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning) << "an unload is no failure";
}

// The third argument of OpenLayer lifts the upper limit but not the lower one: a negative level is
// refused even with it.
TEST_F(LayerLoadTest, LevelNumbersAboveTheHighestAreRefused) {
  CorePlayer* player = Player();
  struct Case {
    int32_t level;
    bool unlimited;
    bool opens;
  } cases[] = {
      {CorePlayer::kHighestLevel, false, true},
      {CorePlayer::kHighestLevel + 1, false, false},
      {CorePlayer::kHighestLevel + 1, true, true},
      {-1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(player->OpenLayer(c.level, false, c.unlimited) != nullptr, c.opens);
  }
  EXPECT_FALSE(player->LoadLayer("far.swf", CorePlayer::kHighestLevel + 1, nullptr, nullptr));
  ZI_LoadLayer(host->player, "far.swf", CorePlayer::kHighestLevel + 1, nullptr);
  // Both calls are turned down before the host is asked for a stream.
  EXPECT_TRUE(opened.empty());
  Tick(2);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

TEST_F(LayerLoadTest, AnExistingLevelIsEmptiedUnlessKept) {
  LoadLevelOne();
  ScriptPlayer* level = Player()->FindLayer(1);
  EXPECT_EQ(Player()->OpenLayer(1, true), level);
  EXPECT_NE(level->Script(), nullptr) << "kept";
  // The level is emptied in place: the same ScriptPlayer comes back without its script or its root
  // object, so a pointer to it stays valid.
  EXPECT_EQ(Player()->OpenLayer(1, false), level);
  EXPECT_EQ(level->Script(), nullptr);
  EXPECT_EQ(level->rootObject, nullptr);
  Tick(1);
  EXPECT_EQ(Pixel(30, 30), kBlue);
}

TEST_F(LayerLoadTest, AStreamTheHostRefusesStartsNothing) {
  openAnswer = 0;
  EXPECT_FALSE(Player()->LoadLayer("refused.swf", 2, nullptr, nullptr));
  // The callback records a request before it answers, so Serve still has an id to try after the
  // refusal.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(Serve(Stage(1, nullptr).Write()), -2) << "the refused stream takes no data";
  EXPECT_TRUE(cancelled.empty()) << "what the host never took is not cancelled";
  EXPECT_EQ(Player()->FindLayer(2), nullptr);
}

TEST_F(LayerLoadTest, UnloadingALevelStopsTheStreamFeedingIt) {
  // A stream the host opened into the level and has not finished.
  ZI_LoadLayer(host->player, "slow.swf", 1, nullptr);
  ASSERT_EQ(opened.size(), 1u);
  // Opens an empty level for the stream to feed. No data has arrived, so the test ties the two
  // together itself through consumingMovie, the link ClearLayer goes by.
  Player()->OpenLayer(1, true);
  URLStream* stream = Player()->FindStream(int32_t(opened[0].id));
  ASSERT_NE(stream, nullptr);
  stream->consumingMovie = Player()->FindLayer(1);
  Player()->ClearLayer(1);
  EXPECT_EQ(cancelled, std::vector<uint16_t>{opened[0].id});
  // Data arriving after the cancel is turned away, and it does not open the level again.
  EXPECT_EQ(Serve(Stage(10, nullptr, Square({255, 0, 0})).Write()), -2);
  EXPECT_EQ(Player()->FindLayer(1), nullptr);
}

TEST_F(LayerLoadTest, URLsResolveAgainstTheBaseURLOrTheMoviesOwn) {
  CorePlayer* player = Player();
  // Gives the movie a URL of its own, which relative URLs fall back on when no base URL is set.
  player->urlResolution.Set("http://example.test/movies/main.swf", nullptr, false);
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
    // Drops the base left by the previous row, so that a null row really has none.
    player->baseUrl.Init();
    if (c.base) player->baseUrl.Set(c.base, nullptr, false);
    char* resolved = player->ResolveURL(c.url);
    char* browser = player->ResolveBrowserURL(c.url);
    char* second = player->ResolveURL2(c.url);
    EXPECT_STREQ(resolved, c.resolved);
    EXPECT_STREQ(browser, c.browser);
    EXPECT_STREQ(second, c.resolved);
    // The resolved strings are the caller's to free.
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
  // Square returns the definition first and the placement second, so index 1 is the placement.
  content.erase(content.begin() + 1);  // the square goes inside the clip, not on the level
  swf::Placement inner;
  inner.characterId = 1;
  // The clip has character id 2 and refers to shape 1, so its definition follows the shape's and
  // comes before its own placement.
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
  ScriptThread* clip = player->FindTarget(nullptr, "_level1.child");
  ASSERT_NE(clip, nullptr);
  player->RemoveSprite(clip, false);
  EXPECT_EQ(player->FindTarget(nullptr, "_level1.child"), nullptr);
  ASSERT_NE(player->FindLayer(1), nullptr) << "only the clip went";
  // The clip can no longer be found by path right after the call; the picture follows with this
  // tick.
  Tick(1);
  EXPECT_EQ(Pixel(30, 30), kBlue);

  // The same call on a level's own timeline removes the whole level, where for a clip it removed
  // just the clip.
  player->RemoveSprite(player->FindLayer(1), false);
  EXPECT_EQ(player->FindLayer(1), nullptr);
  EXPECT_EQ(player->FindTarget(nullptr, "_level1"), nullptr);
  Tick(1);
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

}  // namespace

// The request queue.

namespace {

// Puts requests straight into the player's queue, without script, and measures it by walking the
// linked list. It inherits the loaded blue movie and the recording callbacks, so a test can tell a
// request that was merely removed from one that reached the host.
class RequestQueueTest : public LayerLoadTest {
 protected:
  // Copies into memory from the player's main allocator, because the strings are handed over with
  // the request and the test does not free them.
  char* Text(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(AllocatorAlloc(Player()->MainAllocator(), n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
  }
  bool Queue(const char* url, const char* target, uint32_t flags = 0) {
    URLRequest request;
    request.url = url ? Text(url) : nullptr;
    request.target = target ? Text(target) : nullptr;
    request.flags = flags;
    return Player()->AddURLRequest(&request);
  }
  // The counters a frame advance clears.
  void NewFrame() {
    // Lets a test begin a new frame's allowance without ticking, so it can call DoURLRequests
    // itself and count what is left.
    for (int32_t& counter : Player()->urlRequestCounters) counter = 0;
  }
  int Queued() const {
    int n = 0;
    for (URLRequest* r = Player()->urlRequestHead; r; r = r->next) ++n;
    return n;
  }
};

// Three bounds, each met by one row: 35 - 30 leaves 5, 12 - 10 leaves 2 and 7 - 5 leaves 2. A
// second call within the same frame takes nothing more, because the counters have not been
// cleared.
TEST_F(RequestQueueTest, AFrameTakesAtMostThirtyRequestsTenNavigationsAndFiveFiles) {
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
    EXPECT_NE(Player()->stateFlags & CorePlayer::kStateURLRequestsPending, 0u);
    NewFrame();
    Player()->DoURLRequests(0);
    EXPECT_EQ(Queued(), c.leftAfterOneFrame);
    Player()->DoURLRequests(0);
    EXPECT_EQ(Queued(), c.leftAfterOneFrame) << "the frame's bound holds";
    NewFrame();
    Player()->DoURLRequests(0);
    EXPECT_EQ(Queued(), 0) << "the rest the next frame";
    EXPECT_EQ(Player()->stateFlags & CorePlayer::kStateURLRequestsPending, 0u);
  }
  // The records add up over all three rows. Navigations come only from the second row and streams
  // only from the third, and printing adds to neither.
  EXPECT_EQ(navigations.size(), 12u);
  EXPECT_EQ(navigations[0], std::make_pair(std::string("http://example.test/page.html"), std::string("main")));
  EXPECT_EQ(opened.size(), 7u);
}

TEST_F(RequestQueueTest, ALevelLoadThroughTheQueuePlaysAboveLevelZero) {
  // Queued URLs are resolved like any others, so "square.swf" is requested from the directory of
  // this movie URL.
  Player()->urlResolution.Set("http://example.test/movies/main.swf", nullptr, false);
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
  EXPECT_EQ(Player()->FindLayer(1), nullptr) << "an empty URL unloads";
}

TEST_F(RequestQueueTest, RequestsThatNeedScriptTheSandboxOrALoaderStartNothing) {
  const char* urls[][2] = {
      {"asfunction:doIt,1", "_level0"},
      {"HXCommand:launch", "_level0"},
      {"javascript:alert(1)", "main"},
      {"vbscript:run", "_level1"},
      {"http://example.test/", "_blank"},
      {"http://example.test/", "_top"},
  };
  for (auto& request : urls) ASSERT_TRUE(Queue(request[0], request[1]));
  // A null URL is not the same as an empty one: the empty URL unloads a level, while this request
  // does nothing.
  ASSERT_TRUE(Queue(nullptr, "_level1"));
  ASSERT_TRUE(Queue("http://example.test/data.txt", nullptr, URLRequest::kLoadWithoutTarget));
  ASSERT_TRUE(Queue("http://example.test/clip.swf", "/holder", URLRequest::kTargetIsText));
  Tick(2);
  // Nine requests are within one frame's bound of 30. They leave the queue although nothing was
  // started, so a request that cannot be carried out is not kept for another try.
  EXPECT_EQ(Queued(), 0);
  EXPECT_TRUE(navigations.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(ZI_GetPlayerStatus(host->player), ZI_PlayerRunning);
}

TEST_F(RequestQueueTest, DroppingAndRestrictedModeRemoveWithoutPerforming) {
  // Forty is more than the 30 a frame would perform. The argument 1 drops requests instead of
  // performing them, and the bound does not apply.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Queue("http://example.test/a.swf", "_level2"));
  Player()->DoURLRequests(1);
  EXPECT_EQ(Queued(), 0) << "all of them, not a frame's worth";
  EXPECT_TRUE(opened.empty());

  ASSERT_TRUE(Queue("HXCommand:activateTextField", "_level0"));
  ASSERT_TRUE(Queue("http://example.test/b.swf", "_level2"));
  ASSERT_TRUE(Queue("HXCommand:ACTIVATETEXTFIELD", "_level0"));
  ASSERT_TRUE(Queue("HXCommand:activateTextFieldNow", "_level0"));
  // Matches the whole command without regard to case. The first and third requests go, which
  // covers both the head and the middle of the list, while "activateTextFieldNow" only begins the
  // same way and stays.
  Player()->RemoveSetActiveURLRequest();
  ASSERT_EQ(Queued(), 2);
  EXPECT_STREQ(Player()->urlRequestHead->url, "http://example.test/b.swf");
  EXPECT_STREQ(Player()->urlRequestTail->url, "HXCommand:activateTextFieldNow");
  ASSERT_TRUE(Queue("http://example.test/c.swf", "_level2"));
  EXPECT_EQ(Queued(), 3) << "the tail was kept right";
}

}  // namespace
