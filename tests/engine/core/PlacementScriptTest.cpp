// The script side of placing clips over written movies: init objects and the sandboxes they
// may come from, the security contexts placements and timelines hold, the root movie of clips
// of a movie loaded into another, the collection roots timelines' objects give, and what a
// display object reads of its timeline's variables.
#include "TestPlayer.h"

#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/display/ClipEvents.h"
#include "core/CorePlayer.h"
#include "core/ScriptThread.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptRuntime.h"
#include "support/PlayerState.h"
#include "swf/ButtonTags.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using swf::Bytes;
using swf::SwfMovie;

constexpr swf::Rect kStage{0, 0, 4000, 3000};
constexpr uint16_t kShapeId = 1;
constexpr uint16_t kSpriteId = 2;
constexpr uint16_t kButtonId = 3;
constexpr uint16_t kLoadedClipId = 0xFFFD;
constexpr uint16_t kScriptMadeRatio = 0xFFFF;

swf::Placement ShapeAt(uint16_t depth) {
  swf::Placement p;
  p.depth = depth;
  p.characterId = kShapeId;
  return p;
}

// A shape, a sprite that shows it, and a button.
void AddDefinitions(SwfMovie& movie) {
  movie.Add(swf::DefineShape(kShapeId, swf::Rect{0, 0, 400, 200}, swf::Shape{}));
  movie.Add(swf::DefineSprite(kSpriteId, {swf::PlaceObject2(ShapeAt(1)), swf::ShowFrame()}));
  swf::Button2Definition button;
  button.id = kButtonId;
  button.records = {swf::ButtonRecord{}};
  movie.Add(swf::DefineButton2(button));
}

class PlacementScriptTest : public ObservedPlayerFixture {
 protected:
  void TearDown() override {
    ObservedPlayerFixture::TearDown();
    CloseContexts();
  }

  // A fresh player playing a movie of this version (for tests that loop over versions).
  void Reload(int version) {
    TearDown();
    SetUp();
    Load(version);
  }

  void Load(int version, const std::vector<swf::Placement>& frame0 = {}) {
    SwfMovie movie(uint8_t(version), kStage);
    AddDefinitions(movie);
    for (const swf::Placement& p : frame0) movie.Add(swf::PlaceObject2(p));
    movie.Add(swf::ShowFrame());
    LoadWhole(movie);
    ASSERT_NE(RootClip(), nullptr);
    runtime = player->Scripts().ScriptState();
    ASSERT_NE(runtime, nullptr);
  }

  DisplayList& List() { return player->DisplayObjects(); }
  SObject* RootClip() { return player->RootMovie().rootObject; }

  // A clip of the sprite placed by script, as attachMovie places one.
  SObject* PlaceSprite(int32_t depth, ScriptObject* init = nullptr, SObject* parent = nullptr,
                       SCharacter* character = nullptr) {
    PlaceInfo info;
    info.character = character ? character : player->RootMovie().FindCharacter(kSpriteId);
    info.depth = depth;
    info.ratio = kScriptMadeRatio;
    info.flags = PlaceInfo::kCharacter;
    info.initObject = init;
    info.version = player->RootMovie().version;
    return List().PlaceObject(parent ? parent : RootClip(), &info);
  }

  // A plain object with an enumerable number and a hidden one.
  ScriptObject* NewInitObject(ScriptAtom& holder) {
    EXPECT_TRUE(holder.NewObject(runtime, false));
    ScriptObject* object = holder.GetScriptObject();
    ScriptAtom value;
    value.SetInt(runtime->chunkMalloc, 42);
    EXPECT_NE(object->SetSlot("answer", value, false, 0), nullptr);
    EXPECT_NE(object->SetSlot("hidden", value, false, kSlotDontEnum), nullptr);
    value.Reset(runtime->chunkMalloc);
    return object;
  }

  SecurityContext* Context(const char* url, int version) {
    SecurityContext* context = player->SecurityContexts().GetContextForURL(
        player->MainAllocator(), url, kSandboxLocalWithFile, kSecurityExactnessLoose);
    EXPECT_NE(context, nullptr);
    if (context) context->version = int8_t(version);
    return context;
  }

  static bool HasSlot(ScriptObject* object, const char* name) { return object && object->FindVariable(name); }

  ScriptRuntime* runtime = nullptr;
};

// Up to SWF 6 the init object's enumerable properties land on the clip's object at once and
// the timeline lets go of it; later movies keep it for the constructor.
TEST_F(PlacementScriptTest, InitObjectsAreAppliedAtOnceUpToVersionSixAndHeldLater) {
  for (int version : {5, 6, 7}) {
    SCOPED_TRACE(version);
    ASSERT_NO_FATAL_FAILURE(Reload(version));
    ScriptAtom holder;
    ScriptObject* init = NewInitObject(holder);
    ASSERT_EQ(init->RefCount(), 1u);
    SObject* clip = PlaceSprite(1, init);
    ASSERT_NE(clip, nullptr);
    ScriptThread* thread = clip->thread;
    if (version <= 6) {
      EXPECT_EQ(thread->initObject, nullptr);
      EXPECT_EQ(init->RefCount(), 1u);
      ScriptObject* object = thread->scriptObject;
      ASSERT_NE(object, nullptr);
      ASSERT_TRUE(HasSlot(object, "answer"));
      EXPECT_EQ(object->FindVariable("answer")->value.GetNumberAsInt(), 42);
      EXPECT_FALSE(HasSlot(object, "hidden"));
    } else {
      EXPECT_EQ(thread->initObject, init);
      EXPECT_EQ(init->RefCount(), 2u);
      EXPECT_FALSE(HasSlot(thread->scriptObject, "answer"));
      ASSERT_TRUE(thread->ApplyInitObject());
      EXPECT_TRUE(HasSlot(thread->scriptObject, "answer"));
      EXPECT_EQ(thread->initObject, nullptr);
      EXPECT_EQ(init->RefCount(), 1u);
      // A clip removed before its init object was applied lets go of it too.
      ASSERT_NE(PlaceSprite(2, init), nullptr);
      EXPECT_EQ(init->RefCount(), 2u);
      ASSERT_TRUE(List().RemoveObject(RootClip(), 2));
      EXPECT_EQ(init->RefCount(), 1u);
    }
    holder.Reset(runtime->chunkMalloc);
  }
}

struct SandboxCase {
  const char* what;
  const char* initUrl;     // null: the init object belongs to no sandbox
  const char* currentUrl;  // null: no script security context is current
  int version;
  bool taken;
};

// An init object from the running code's own sandbox, or one it may reach, is taken; one
// from a sandbox it may not reach is ignored and the clip is placed without it.
TEST_F(PlacementScriptTest, InitObjectsAreTakenOnlyFromReachableSandboxes) {
  const SandboxCase cases[] = {
      {"no sandboxes at all", nullptr, nullptr, 7, true},
      {"the running code's own sandbox", "http://a.example.com/m.swf", "http://a.example.com/m.swf", 7, true},
      {"another movie of the same host", "http://a.example.com/one.swf", "http://a.example.com/two.swf", 7, true},
      {"another host", "http://a.example.com/m.swf", "http://b.example.org/m.swf", 7, false},
      {"another host, both SWF 5", "http://a.example.com/m.swf", "http://b.example.org/m.swf", 5, true},
      {"no code running in a sandbox", "http://a.example.com/m.swf", nullptr, 7, true},
      {"an object of no sandbox under a sandbox", nullptr, "http://a.example.com/m.swf", 7, false},
  };
  Load(7);
  int32_t depth = 1;
  for (const SandboxCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptAtom holder;
    ScriptObject* init = NewInitObject(holder);
    init->SetSecurityContext(c.initUrl ? Context(c.initUrl, c.version) : nullptr);
    SecurityContext* current = c.currentUrl ? Context(c.currentUrl, c.version) : nullptr;
    SObject* clip = nullptr;
    {
      EnterSecurityContext scope(runtime, current);
      clip = PlaceSprite(depth++, init);
    }
    ASSERT_NE(clip, nullptr) << "the clip is placed either way";
    EXPECT_EQ(clip->thread->initObject == init, c.taken);
    clip->thread->SetInitObject(nullptr);
    holder.Reset(runtime->chunkMalloc);
  }
}

// The placement record, the timeline and its clip actions each hold the movie's context while
// they live; removing the clip gives every reference back.
TEST_F(PlacementScriptTest, PlacementsTimelinesAndClipActionsHoldTheMoviesSecurityContext) {
  SecurityContext* movieContext = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://a.example.com/m.swf", kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(movieContext, nullptr);
  player->RootMovie().SetSecurityContext(movieContext);
  ASSERT_EQ(movieContext->refCount, 1);
  swf::Placement withActions;
  withActions.depth = 3;
  withActions.characterId = kSpriteId;
  withActions.clipActions = swf::ClipActions{{swf::ClipActionRecord{swf::kEventPress, 0, Bytes{0x07, 0x00}}}, {}};
  Load(7, {withActions});

  // Clip actions written into the movie run in the movie's sandbox.
  SObject* written = List().FindObject(RootClip(), 3);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->thread->securityContext, movieContext);
  EXPECT_EQ(written->thread->clipEvents.context, movieContext);
  // Its handlers are queued to run in that sandbox.
  ASSERT_TRUE(written->thread->clipEvents.DoEvent(kClipEventPress));
  const ActionEntry* pressed = List().Actions(DisplayList::kActionList).head;
  ASSERT_NE(pressed, nullptr);
  ASSERT_NE(pressed->actions, nullptr);
  EXPECT_EQ(pressed->context, movieContext);
  List().DropQueuedActions();
  const int32_t held = movieContext->refCount;
  // A timeline's script object holds the context too; the built-in classes give the root
  // and the written clip theirs at load.
  auto objectRefs = [&](ScriptThread* thread) {
    ScriptObject* object = thread->scriptObject;
    return object && object->GetSecurityContext() == movieContext ? 1 : 0;
  };
  const int32_t rootObjectRefs = objectRefs(&player->RootMovie());
  EXPECT_EQ(held, 3 + rootObjectRefs + objectRefs(written->thread))
      << "the movie, the written clip's timeline and its clip actions, and the timelines' objects";

  {
    PlaceInfo info;
    info.SetContext(movieContext);
    EXPECT_EQ(movieContext->refCount, held + 1);
    {
      PlaceInfo copy = info;
      EXPECT_EQ(copy.context, movieContext);
      EXPECT_EQ(movieContext->refCount, held + 2);
      copy.Init();
      EXPECT_EQ(copy.context, nullptr);
      EXPECT_EQ(movieContext->refCount, held + 1);
    }
    info.character = player->RootMovie().FindCharacter(kSpriteId);
    info.depth = 4;
    info.flags = PlaceInfo::kCharacter | PlaceInfo::kClipActions;
    info.actions = written->clipActions;
    info.actionsLength = written->clipActionsLength;
    info.version = 7;
    SObject* clip = List().PlaceObject(RootClip(), &info);
    ASSERT_NE(clip, nullptr);
    ScriptThread* thread = clip->thread;
    EXPECT_EQ(thread->securityContext, movieContext);
    EXPECT_EQ(thread->clipEvents.context, movieContext);
    ThreadScriptObject* object = thread->GetScriptObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetSecurityContext(), movieContext) << "the timeline's object joins its sandbox";
    // The onLoad call that placing queued runs in the clip's sandbox too.
    ActionList& queue = List().Actions(DisplayList::kActionList);
    ASSERT_NE(queue.tail, nullptr);
    EXPECT_EQ(queue.tail->kind, 0);
    EXPECT_EQ(queue.tail->context, movieContext);
    EXPECT_EQ(movieContext->refCount, held + 5);
  }
  EXPECT_EQ(movieContext->refCount, held + 4) << "the placement record let go";
  List().DropQueuedActions();
  EXPECT_EQ(movieContext->refCount, held + 3) << "so did the dropped call";
  ASSERT_TRUE(List().RemoveObject(RootClip(), 4));
  EXPECT_EQ(movieContext->refCount, held);
  ASSERT_TRUE(List().RemoveObject(RootClip(), 3));
  EXPECT_EQ(movieContext->refCount, 1 + rootObjectRefs);
  player->RootMovie().SetSecurityContext(nullptr);
}

// The private-access rules: unchecked access and no object always pass, a movie's main
// timeline passes ordinary access, old content reaches old timelines, and otherwise the
// running code's sandbox must reach the object's.
TEST_F(PlacementScriptTest, PrivateAccessFollowsTheRunningCodesSandbox) {
  for (int version : {5, 7}) {
    SCOPED_TRACE(version);
    ASSERT_NO_FATAL_FAILURE(Reload(version));
    SObject* clip = PlaceSprite(1);
    ASSERT_NE(clip, nullptr);
    SecurityContext* own = Context("http://a.example.com/m.swf", 7);
    SecurityContext* foreign = Context("http://b.example.org/m.swf", 7);
    ThreadScriptObject* main = player->RootMovie().GetScriptObject();
    ThreadScriptObject* timeline = clip->thread->GetScriptObject();
    ASSERT_TRUE(main && timeline);
    player->RootMovie().SetSecurityContext(own);
    clip->thread->SetSecurityContext(own);
    EXPECT_TRUE(player->Names().CanAccessPrivate(timeline, ScriptNames::kAccessPrivate)) << "no sandbox is current";
    EnterSecurityContext scope(runtime, foreign);
    EXPECT_TRUE(player->Names().CanAccessPrivate(timeline, ScriptNames::kAccessUnchecked));
    EXPECT_TRUE(player->Names().CanAccessPrivate(nullptr, ScriptNames::kAccessPrivate));
    EXPECT_TRUE(player->Names().CanAccessPrivate(main, ScriptNames::kAccessOrdinary)) << "a main timeline";
    EXPECT_EQ(player->Names().CanAccessPrivate(main, ScriptNames::kAccessPrivate), version <= 5);
    EXPECT_EQ(player->Names().CanAccessPrivate(timeline, ScriptNames::kAccessOrdinary), version <= 5);
    {
      EnterSecurityContext same(runtime, own);
      EXPECT_TRUE(player->Names().CanAccessPrivate(timeline, ScriptNames::kAccessPrivate));
    }
    player->RootMovie().SetSecurityContext(nullptr);
    clip->thread->SetSecurityContext(nullptr);
  }
}

// A movie loaded into another movie's clip, with a sprite of its own.
class LoadedRootMovieTest : public PlacementScriptTest {
 protected:
  ScriptPlayer* NewMovie(int version, bool loadedIntoClip) {
    SwfMovie source(uint8_t(version), kStage);
    AddDefinitions(source);
    source.Add(swf::ShowFrame());
    files.push_back(source.Write());
    auto* movie = AllocatorNew<ScriptPlayer>(player->MainAllocator(), 1, player);
    EXPECT_NE(movie, nullptr);
    if (!movie) return nullptr;
    EXPECT_EQ(movie->PushWholeSWF(files.back().data(), int32_t(files.back().size()), ScriptPlayer::kCopy), 1);
    if (loadedIntoClip) movie->movieFlags |= ScriptPlayer::kLoadedIntoClip;
    SCharacter* clip = movie->CreateCharacter(kLoadedClipId);
    EXPECT_NE(clip, nullptr);
    if (clip) {
      clip->kind = kCharacterLoadedMovieClip;
      clip->data = movie->Script();
    }
    movie->AddClipRef();  // the loader's hold
    movies.push_back(movie);
    return movie;
  }

  // The clips go first, then the loader's holds, which delete the movies.
  void TearDown() override {
    for (int32_t depth = 1; RootClip() && depth <= kDepthsUsed; ++depth) List().RemoveObject(RootClip(), depth);
    for (ScriptPlayer* movie : movies) movie->ReleaseClipRef();
    movies.clear();
    PlacementScriptTest::TearDown();
  }

  static constexpr int32_t kDepthsUsed = 8;
  std::vector<Bytes> files;
  std::vector<ScriptPlayer*> movies;
};

struct RootMovieCase {
  const char* what;
  int version;
  bool loadedIntoClip;
  bool enclosingRoot;  // the clips' root movie is the player's root movie
};

TEST_F(LoadedRootMovieTest, ClipsOfAMovieLoadedIntoAnotherTakeTheEnclosingMovieAsRoot) {
  const RootMovieCase cases[] = {
      {"loaded into a clip, SWF 6", 6, true, true},
      {"loaded into a clip, SWF 8", 8, true, true},
      {"loaded into a clip, SWF 5", 5, true, false},
      {"not loaded into a clip", 8, false, false},
  };
  Load(8);
  int32_t depth = 1;
  for (const RootMovieCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptPlayer* movie = NewMovie(c.version, c.loadedIntoClip);
    ASSERT_NE(movie, nullptr);
    SObject* shown = PlaceSprite(depth++, nullptr, RootClip(), movie->FindCharacter(kLoadedClipId));
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->thread, movie);
    SObject* inner = PlaceSprite(1, nullptr, shown, movie->FindCharacter(kSpriteId));
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->ownsThread);
    ScriptPlayer* expected = c.enclosingRoot ? &player->RootMovie() : nullptr;
    EXPECT_EQ(movie->rootMovie, expected);
    EXPECT_EQ(inner->thread->rootMovie, expected);
    EXPECT_EQ(inner->thread->RootMovie(), c.enclosingRoot ? &player->RootMovie() : movie);
    // "_root" in the clip names the clip that shows that movie.
    EXPECT_EQ(player->Names().FindTarget(inner, "_root"),
              c.enclosingRoot ? static_cast<ScriptThread*>(&player->RootMovie()) : static_cast<ScriptThread*>(movie));
  }

  // A loaded movie inside another loaded movie still reaches past both to the root movie.
  ScriptPlayer* outer = NewMovie(8, true);
  ScriptPlayer* nested = NewMovie(8, true);
  ASSERT_TRUE(outer && nested);
  SObject* outerClip = PlaceSprite(depth++, nullptr, RootClip(), outer->FindCharacter(kLoadedClipId));
  ASSERT_NE(outerClip, nullptr);
  SObject* nestedClip = PlaceSprite(1, nullptr, outerClip, nested->FindCharacter(kLoadedClipId));
  ASSERT_NE(nestedClip, nullptr);
  SObject* inner = PlaceSprite(1, nullptr, nestedClip, nested->FindCharacter(kSpriteId));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(nested->rootMovie, &player->RootMovie());
  EXPECT_EQ(inner->thread->rootMovie, &player->RootMovie());
}

// A collection keeps what the variables of a placed timeline and its unapplied init object
// reach, and lets go of them once the clip is gone.
TEST_F(PlacementScriptTest, TimelineObjectsAndInitObjectsAreCollectionRoots) {
  Load(7);
  ScriptObjectTable& table = *runtime->objectTable;
  auto selfHeld = [&]() {
    ScriptAtom holder;
    EXPECT_TRUE(holder.NewObject(runtime, false));
    ScriptObject* object = holder.GetScriptObject();
    ScriptAtom self;
    self.SetScriptObject(runtime->chunkMalloc, object);
    EXPECT_NE(object->SetSlotThenResetSrc("self", self, false, 0), nullptr);
    holder.Reset(runtime->chunkMalloc);
    return object;
  };
  // The player's own collector, made due at once: it marks every root, not only the
  // display list's.
  auto collect = [&]() {
    player->Scripts().SetCollectorThreshold(0);
    player->Scripts().ScriptGarbageCollection();
  };
  ScriptObject* inVariable = selfHeld();
  ScriptObject* unreached = selfHeld();
  ScriptAtom initHolder;
  ScriptObject* init = NewInitObject(initHolder);
  SObject* clip = PlaceSprite(1, init);
  ASSERT_NE(clip, nullptr);
  initHolder.Reset(runtime->chunkMalloc);  // only the timeline holds the init object now
  ThreadScriptObject* object = clip->thread->GetScriptObject();
  ASSERT_NE(object, nullptr);
  ScriptAtom value;
  ASSERT_TRUE(value.SetScriptObject(runtime->chunkMalloc, inVariable));
  ASSERT_NE(object->SetSlotThenResetSrc("kept", value, false, 0), nullptr);
  // The root timeline's variables are roots as well.
  ScriptObject* onRoot = selfHeld();
  ASSERT_TRUE(value.SetScriptObject(runtime->chunkMalloc, onRoot));
  ASSERT_NE(player->RootMovie().GetScriptObject()->SetSlotThenResetSrc("kept", value, false, 0), nullptr);

  collect();
  EXPECT_TRUE(table.SearchItem(inVariable));
  EXPECT_TRUE(table.SearchItem(onRoot));
  EXPECT_TRUE(table.SearchItem(init));
  EXPECT_FALSE(table.SearchItem(unreached));

  ASSERT_TRUE(List().RemoveObject(RootClip(), 1));
  collect();
  EXPECT_FALSE(table.SearchItem(inVariable));
  EXPECT_FALSE(table.SearchItem(init));
  EXPECT_TRUE(table.SearchItem(onRoot));
}

// From SWF 6 a button or a shape belongs in script terms to the nearest clip that shows a
// timeline; in older movies to the timeline it sits on.
TEST_F(PlacementScriptTest, ObjectsBelongToTheNearestClipThatShowsATimeline) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    ASSERT_NO_FATAL_FAILURE(Reload(version));
    SObject* clip = PlaceSprite(1);
    ASSERT_NE(clip, nullptr);
    SObject* shape = clip->bottomChild;
    ASSERT_NE(shape, nullptr);
    PlaceInfo info;
    info.character = player->RootMovie().FindCharacter(kButtonId);
    info.depth = 2;
    info.flags = PlaceInfo::kCharacter;
    SObject* button = List().PlaceObject(clip, &info);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(clip->GetOwnerThread(), clip->thread);
    EXPECT_EQ(shape->GetOwnerThread(), clip->thread);
    EXPECT_EQ(button->GetOwnerThread(), clip->thread) << "a button's private timeline is not its owner";
    EXPECT_EQ(RootClip()->GetOwnerThread(), &player->RootMovie());
  }
}

// A display object reads booleans from its timeline's variables, falling back to the default
// when the variable is missing or undefined.
TEST_F(PlacementScriptTest, BooleanPropertiesComeFromTheTimelinesVariables) {
  Load(7);
  SObject* clip = PlaceSprite(1);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetBooleanProperty("tabEnabled", 1), 1) << "no script object yet";
  ThreadScriptObject* object = clip->thread->GetScriptObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(clip->GetBooleanProperty("tabEnabled", 1), 1) << "missing";
  ScriptAtom value;
  ASSERT_NE(object->SetSlot("tabEnabled", value, false, 0), nullptr);
  EXPECT_EQ(clip->GetBooleanProperty("tabEnabled", 1), 1) << "undefined";
  value.SetBoolean(runtime->chunkMalloc, false);
  ASSERT_NE(object->SetSlot("tabEnabled", value, false, 0), nullptr);
  EXPECT_EQ(clip->GetBooleanProperty("tabEnabled", 1), 0);
  value.SetInt(runtime->chunkMalloc, 3);
  ASSERT_NE(object->SetSlot("tabEnabled", value, false, 0), nullptr);
  EXPECT_EQ(clip->GetBooleanProperty("tabEnabled", 0), 1);
  value.Reset(runtime->chunkMalloc);
  EXPECT_EQ(clip->bottomChild->GetBooleanProperty("tabEnabled", 0), 1) << "a shape reads its clip's timeline";
}

// The tick moves the fourth list's entries, in order, in front of the action list.
TEST_F(PlacementScriptTest, TheFourthActionListIsMovedInFrontOfTheActionList) {
  Load(7);
  ScriptThread* thread = &player->RootMovie();
  ActionList& actions = List().Actions(DisplayList::kActionList);
  ActionList& fourth = List().Actions(DisplayList::kFourthActionList);
  const uint8_t codes[] = {1, 2, 3};
  List().PrependSecondActionList();  // both empty
  EXPECT_EQ(actions.head, nullptr);
  ASSERT_TRUE(fourth.Push(&codes[0], 0, thread, 0));
  ASSERT_TRUE(fourth.Push(&codes[1], 0, thread, 0));
  List().PrependSecondActionList();  // onto an empty list
  EXPECT_EQ(actions.Count(), 2);
  EXPECT_EQ(actions.tail->actions, &codes[1]);
  ASSERT_TRUE(fourth.Push(&codes[2], 0, thread, 0));
  List().PrependSecondActionList();
  EXPECT_EQ(fourth.head, nullptr);
  EXPECT_EQ(fourth.tail, nullptr);
  std::vector<const uint8_t*> order;
  for (ActionEntry* entry = actions.head; entry; entry = entry->next) order.push_back(entry->actions);
  EXPECT_EQ(order, (std::vector<const uint8_t*>{&codes[2], &codes[0], &codes[1]}));
  EXPECT_EQ(actions.tail->actions, &codes[1]);
  List().DropQueuedActions();
}

// Event methods defined on a clip's object are queued as method calls from SWF 6: on the
// init-action list for initialize and on the action list otherwise, never for key-down or
// key-up (no clip holds the key focus), and the pointer's only with a pointing device.
class EventMethodTest : public PlacementScriptTest {
 protected:
  void MethodQueued(ScriptThread*, int32_t index, int list) override {
    calls.push_back(std::to_string(index) + (list == DisplayList::kActionList ? "" : " list" + std::to_string(list)));
  }

  void DefineMethod(ScriptObject* object, const char* name) {
    ScriptAtom method;
    ASSERT_TRUE(method.NewObject(runtime, false));
    ASSERT_TRUE(method.GetScriptObject()->SetNativeFunc([](NativeInfo*) {}));
    ASSERT_NE(object->SetSlotThenResetSrc(name, method, false, 0), nullptr);
  }

  std::vector<std::string> Send(ScriptThread* thread, int32_t bit, int useFourthList = 0) {
    calls.clear();
    thread->clipEvents.DoEvent(bit, 0, 0, useFourthList);
    return calls;
  }

  std::vector<std::string> calls;
};

TEST_F(EventMethodTest, HandlerMethodsOfTheClipsObjectAreQueuedFromVersionSix) {
  using Calls = std::vector<std::string>;
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    ASSERT_NO_FATAL_FAILURE(Reload(version));
    SObject* clip = PlaceSprite(1);
    ASSERT_NE(clip, nullptr);
    ScriptThread* thread = clip->thread;
    ThreadScriptObject* object = thread->GetScriptObject();
    ASSERT_NE(object, nullptr);
    for (const char* name : {"onPress", "onMouseMove", "onInitialize", "onKeyDown", "onEnterFrame"}) {
      DefineMethod(object, name);
    }
    SetDeviceCapabilities(player, 0);
    if (version < 6) {
      EXPECT_EQ(Send(thread, kClipEventPress), Calls{});
      EXPECT_EQ(Send(thread, kClipEventLoad), Calls{});
      continue;
    }
    EXPECT_EQ(Send(thread, kClipEventPress), Calls{"10"});
    EXPECT_EQ(Send(thread, kClipEventRelease), Calls{}) << "not defined";
    EXPECT_EQ(Send(thread, kClipEventMouseMove), Calls{}) << "no pointing device";
    SetDeviceCapabilities(player, PlayerScreen::kDeviceMouse);
    EXPECT_EQ(Send(thread, kClipEventMouseMove), Calls{"3"});
    EXPECT_EQ(Send(thread, kClipEventInitialize), Calls{"9 list1"});
    EXPECT_EQ(Send(thread, kClipEventKeyDown), Calls{});
    EXPECT_EQ(Send(thread, kClipEventPress, 1), Calls{"10"}) << "methods do not take the fourth list";
    EXPECT_EQ(Send(thread, kClipEventLoad), Calls{"0"}) << "load is called whether defined or not";
    calls.clear();
    EXPECT_TRUE(thread->clipEvents.DoEvent(kClipEventEnterFrame));
    EXPECT_EQ(calls, Calls{"1"});
    ActionList& queue = List().Actions(DisplayList::kActionList);
    ASSERT_NE(queue.tail, nullptr);
    EXPECT_EQ(queue.tail->kind, 1);
    EXPECT_EQ(queue.tail->actions, nullptr);
    EXPECT_EQ(queue.tail->thread, thread);
  }
}

}  // namespace

namespace {

// A player torn down while timelines, clip actions, queued work and script objects still hold
// its security contexts lets go of them before the contexts go, frees every timeline's object
// (a button's too) with the script state, and gives the arena back whole.
TEST(PlacementScriptTeardownTest, HeldSecurityContextsGoBeforeTheirTable) {
  FakeHost host;
  PlayerHost block(&host);
  const size_t initialInUse = block.ArenaInUse();
  ASSERT_TRUE(block.InitGlobals());
  TestPlayer* player = block.CreatePlayerAs<TestPlayer>();
  ASSERT_NE(player, nullptr);
  SecurityContext* context = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://a.example.com/m.swf", kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(context, nullptr);
  player->RootMovie().SetSecurityContext(context);
  // The test's own reference keeps the context readable after every other holder let go.
  context->AddRef();

  SwfMovie source(7, kStage);
  AddDefinitions(source);
  swf::Placement clip;
  clip.depth = 1;
  clip.characterId = kSpriteId;
  clip.clipActions = swf::ClipActions{{swf::ClipActionRecord{swf::kEventPress, 0, Bytes{0x07, 0x00}}}, {}};
  source.Add({swf::PlaceObject2(clip), swf::ShowFrame()});
  Bytes file = source.Write();
  ASSERT_EQ(player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
  player->RootMovie().PushDataComplete();
  TickAsHost(player, false);
  SObject* placed = player->DisplayObjects().FindObject(player->RootMovie().rootObject, 1);
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(placed->thread->GetScriptObject(), nullptr);
  ASSERT_TRUE(placed->thread->clipEvents.DoEvent(kClipEventPress));
  EXPECT_GT(player->DisplayObjects().Actions(DisplayList::kActionList).Count(), 0);
  EXPECT_GT(context->refCount, 3);
  // A button's private timeline has an object too; it goes with the script state.
  PlaceInfo info;
  info.flags = PlaceInfo::kCharacter;
  info.character = player->RootMovie().FindCharacter(kButtonId);
  info.depth = 2;
  SObject* button = player->DisplayObjects().PlaceObject(player->RootMovie().rootObject, &info);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->ownsThread);
  ASSERT_NE(button->thread->GetScriptObject(), nullptr);

  // What the player's teardown does before it frees the contexts: afterwards nothing holds
  // one (freed contexts sit in the arena, where no checker would see a late release).
  player->Scripts().DestroyScriptState();
  EXPECT_EQ(button->thread->scriptObject, nullptr) << "no object outlives the script state";
  player->DisplayObjects().ReleaseSecurityContexts();
  EXPECT_EQ(context->refCount, 1) << "only the test's own reference is left";
  context->Release();
  block.DestroyPlayer();
  block.DestroyGlobals();
  EXPECT_EQ(block.ArenaInUse(), initialInUse);
}

}  // namespace
