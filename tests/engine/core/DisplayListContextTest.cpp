// The display list's script side over written movies: the call-context stack and what removing
// a timeline clears from it, the collection roots the tree and the contexts give, and the
// placements that make buttons and loaded-movie clips with their timelines and constructors.
#include "TestPlayer.h"

#include "common/ByteWriter.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/vm/ActionContext.h"
#include "core/vm/ActionList.h"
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
using swf::Tag;

constexpr uint16_t kShapeId = 1;
constexpr uint16_t kSpriteId = 2;
constexpr uint16_t kButtonId = 3;
constexpr uint16_t kLoadedClipId = 0xFFFD;
constexpr uint16_t kScriptMadeRatio = 0xFFFF;

// A frame-action block: its first byte tells it apart, the second ends it.
const uint8_t kFrameCode[] = {0x07, 0x00};
const uint8_t kOtherCode[] = {0x06, 0x00};

swf::Placement ShapeAt(uint16_t depth) {
  swf::Placement p;
  p.depth = depth;
  p.characterId = kShapeId;
  return p;
}

// A movie that defines a shape, a sprite that shows the shape, and a button.
SwfMovie TestMovie(int version) {
  SwfMovie movie(uint8_t(version), kStage);
  movie.Add(swf::DefineShape(kShapeId, swf::Rect{0, 0, 400, 200}, swf::Shape{}));
  movie.Add(swf::DefineSprite(kSpriteId, {swf::PlaceObject2(ShapeAt(1)), swf::ShowFrame()}));
  swf::Button2Definition button;
  button.id = kButtonId;
  button.records = {swf::ButtonRecord{}};
  movie.Add(swf::DefineButton2(button));
  return movie;
}

class DisplayListContextTest : public ObservedPlayerFixture {
 protected:
  void TearDown() override {
    ObservedPlayerFixture::TearDown();
    CloseContexts();
  }

  void Load(int version) {
    SwfMovie movie = TestMovie(version);
    movie.Add(swf::ShowFrame());
    LoadWhole(movie);
    ASSERT_NE(RootClip(), nullptr);
  }

  SObject* Place(SObject* parent, SCharacter* character, int32_t depth, int32_t flags = 0, uint16_t ratio = 0) {
    PlaceInfo info;
    info.character = character;
    info.depth = depth;
    info.ratio = ratio;
    info.flags = PlaceInfo::kCharacter | flags;
    info.version = player->RootMovie().version;
    return List().PlaceObject(parent, &info);
  }
  SObject* Place(uint16_t id, int32_t depth) { return Place(RootClip(), player->RootMovie().FindCharacter(id), depth); }
  // The timelines of two sprites: the one at depth 1, which the test removes, and the one at 2.
  void PlaceTwoTimelines(ScriptThread** gone, ScriptThread** kept) {
    SObject* first = Place(kSpriteId, 1);
    SObject* second = Place(kSpriteId, 2);
    ASSERT_TRUE(first && second);
    *gone = first->thread;
    *kept = second->thread;
  }

  ActionContext* Open() {
    ActionContext* context = ActionContext::Create(&player->Scripts());
    EXPECT_NE(context, nullptr);
    if (context && List().PushActionContext(context) != 0) {
      ADD_FAILURE() << "push refused";
      ActionContext::Free(context);
      return nullptr;
    }
    return context;
  }

  // Which objects are marked under construction while a constructor runs.
  void ObjectConstructed(SObject* object) override {
    std::string marks;
    for (SObject* o = object; o && o != &List().root; o = o->parent) {
      marks += o->HasFlag(SObject::kUnderConstruction) ? "C" : "-";
    }
    constructed.push_back(marks);
  }

  std::vector<std::string> constructed;
};

TEST_F(DisplayListContextTest, ContextsStackUpAndAreRefusedInRestrictedMode) {
  LoadEmptyFrames(1);
  EXPECT_FALSE(player->ActionContextActive());
  ActionContext* bottom = Open();
  ActionContext* top = Open();
  ASSERT_TRUE(bottom && top);
  ASSERT_TRUE(top->MakeOwnList());
  bottom->Drain(&List().Actions(DisplayList::kActionList));
  EXPECT_EQ(List().actionContextCount, 2);
  EXPECT_EQ(List().GetActionContext(), top);
  EXPECT_EQ(top->next, bottom);
  EXPECT_EQ(player->GetPlayerStatus(), 2);

  List().PopActionContext();  // frees the top context and its own list
  EXPECT_EQ(List().GetActionContext(), bottom);
  EXPECT_EQ(List().actionContextCount, 1);

  // Entering restricted mode drops what runs; while restricted nothing can be pushed.
  player->Events().BeginRestrictedMode();
  EXPECT_EQ(List().GetActionContext(), nullptr);
  EXPECT_EQ(List().actionContextCount, 0);
  ActionContext* refused = ActionContext::Create(&player->Scripts());
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(List().PushActionContext(refused), 0);
  EXPECT_FALSE(player->ActionContextActive());
  ActionContext::Free(refused);
  player->Events().EndRestrictedMode();

  Open();
  Open();
  List().EmptyActionContextStack();
  EXPECT_EQ(List().actionContextCount, 0);
  EXPECT_FALSE(player->ActionContextActive());
  List().PopActionContext();  // popping an empty stack does nothing
}

// A removed clip's timeline leaves every context: as target (with its flag), as this
// timeline, and from the contexts' own lists; other timelines' work stays.
TEST_F(DisplayListContextTest, RemovingATimelineClearsItFromEveryStackedContext) {
  Load(6);
  ScriptThread* goneThread = nullptr;
  ScriptThread* keptThread = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlaceTwoTimelines(&goneThread, &keptThread));
  ActionContext* queue = Open();
  ActionContext* call = Open();
  ActionContext* other = Open();
  ASSERT_TRUE(queue && call && other);
  queue->Drain(&List().Actions(DisplayList::kActionList));
  ASSERT_TRUE(call->MakeOwnList());
  queue->SetTarget(goneThread);
  queue->thisThread = keptThread;
  call->thisThread = goneThread;
  call->list->Push(kFrameCode, 0, goneThread, 0);
  call->list->Push(kOtherCode, 0, keptThread, 0);
  call->list->Push(kFrameCode, 0, goneThread, 0);
  other->SetTarget(keptThread);
  List().Actions(DisplayList::kActionList).Push(kFrameCode, 0, goneThread, 0);

  ASSERT_TRUE(List().RemoveObject(RootClip(), 1));
  EXPECT_FALSE(HasThread(goneThread));
  EXPECT_EQ(queue->target, nullptr);
  EXPECT_EQ(queue->targetFlag, 0);
  EXPECT_EQ(queue->thisThread, keptThread);
  EXPECT_EQ(call->thisThread, nullptr);
  EXPECT_EQ(call->list->Count(), 1);
  EXPECT_EQ(call->list->CountFor(keptThread), 1);
  EXPECT_EQ(call->list->tail, call->list->head);
  EXPECT_EQ(other->target, keptThread);
  EXPECT_EQ(other->targetFlag, 1);
  EXPECT_EQ(List().Actions(DisplayList::kActionList).Count(), 0);
}

// The second list's work goes in front of the main list's before a run: a timeline's work
// that was the main list's first entry then comes out of the middle, and the list stays whole
// both ways.
TEST_F(DisplayListContextTest, WorkRemovedAfterAnotherListWasPutInFrontLeavesTheListWhole) {
  Load(6);
  ScriptThread* goneThread = nullptr;
  ScriptThread* keptThread = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlaceTwoTimelines(&goneThread, &keptThread));
  ActionList& main = List().Actions(DisplayList::kActionList);
  main.Push(kFrameCode, 0, goneThread, 0);
  main.Push(kFrameCode, 0, keptThread, 0);
  List().Actions(DisplayList::kFourthActionList).Push(kOtherCode, 0, keptThread, 0);
  List().PrependSecondActionList();

  ASSERT_TRUE(List().RemoveObject(RootClip(), 1));
  std::vector<int> forward;
  for (ActionEntry* entry = main.head; entry; entry = entry->next) forward.push_back(entry->actions[0]);
  std::vector<int> backward;
  for (ActionEntry* entry = main.tail; entry; entry = entry->prev) backward.push_back(entry->actions[0]);
  EXPECT_EQ(forward, (std::vector<int>{kOtherCode[0], kFrameCode[0]}));
  EXPECT_EQ(backward, (std::vector<int>{kFrameCode[0], kOtherCode[0]}));
  EXPECT_EQ(main.CountFor(keptThread), 2);
  EXPECT_EQ(List().Actions(DisplayList::kFourthActionList).head, nullptr);
}

// A returned call's own list parks its one entry off its timeline's count, so that a warm
// context points at no timeline that may go; the next call's push takes the entry again,
// counted for its new timeline. A list of more entries parks nothing.
TEST_F(DisplayListContextTest, AParkedEntryLeavesItsTimelineUntilItIsPushedAgain) {
  Load(6);
  ScriptThread* goneThread = nullptr;
  ScriptThread* keptThread = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlaceTwoTimelines(&goneThread, &keptThread));
  ActionContext* call = ActionContext::Create(&player->Scripts());
  ASSERT_TRUE(call && call->MakeOwnList());
  ActionList& list = *call->list;
  // Placement queued work of their own for both.
  const int32_t goneQueued = goneThread->queuedEntries;
  const int32_t keptQueued = keptThread->queuedEntries;
  ASSERT_TRUE(list.Push(kFrameCode, 0, goneThread, 2));
  EXPECT_EQ(goneThread->queuedEntries, goneQueued + 1);
  list.Park();
  EXPECT_EQ(goneThread->queuedEntries, goneQueued);
  ASSERT_TRUE(List().RemoveObject(RootClip(), 1));
  EXPECT_FALSE(HasThread(goneThread));

  ASSERT_TRUE(list.PushParked(kOtherCode, 1, keptThread, 2, nullptr));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.head->actions, kOtherCode);
  EXPECT_EQ(list.head->backExtent, 1);
  EXPECT_EQ(list.head->length, 2);
  EXPECT_EQ(list.head->thread, keptThread);
  EXPECT_EQ(keptThread->queuedEntries, keptQueued + 1);

  ASSERT_TRUE(list.Push(kFrameCode, 0, keptThread, 2));
  list.Park();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(keptThread->queuedEntries, keptQueued);
  ActionContext::Free(call);
}

// The parked entry holds the sandbox of the call it last ran: the next call's push gives it
// up for its own, or keeps it when it is the same, with the references held as Push holds
// them.
TEST_F(DisplayListContextTest, AParkedEntryTakesTheSandboxOfTheNextCall) {
  Load(6);
  SecurityContext* sandbox = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://other.example.org/b.swf", kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(sandbox, nullptr);
  sandbox->AddRef();  // held as a movie of that site would hold it
  const int32_t held = sandbox->refCount;
  ScriptThread* root = &player->RootMovie();
  ActionContext* call = ActionContext::Create(&player->Scripts());
  ASSERT_TRUE(call && call->MakeOwnList());
  ActionList& list = *call->list;
  ASSERT_TRUE(list.Push(kFrameCode, 0, root, 2, ActionEntry::kActions, sandbox));
  EXPECT_EQ(sandbox->refCount, held + 1);
  const struct {
    SecurityContext* next;
    int32_t references;
  } calls[] = {{sandbox, held + 1}, {nullptr, held}, {nullptr, held}, {sandbox, held + 1}};
  for (const auto& next : calls) {
    list.Park();
    ASSERT_TRUE(list.PushParked(kOtherCode, 1, root, 2, next.next));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.head->context, next.next);
    EXPECT_EQ(sandbox->refCount, next.references);
  }
  ActionContext::Free(call);
  EXPECT_EQ(sandbox->refCount, held);
  sandbox->Release();
}

// Placement and removal send load and unload through the clip's behaviour list alone: each
// handler is queued once, and a parked clip keeps its load and unload work while the rest
// of its queued work goes.
TEST_F(DisplayListContextTest, ClipHandlersAreQueuedOnceOnPlacementAndRemoval) {
  Load(6);
  ByteWriter w;
  swf::WriteClipActions(w,
                        swf::ClipActions{{swf::ClipActionRecord{swf::kEventLoad, 0, Bytes{0x07, 0x00}},
                                          swf::ClipActionRecord{swf::kEventUnload, 0, Bytes{0x06, 0x00}}},
                                         {}},
                        6);
  const Bytes actions = w.Take();
  PlaceInfo info;
  info.character = player->RootMovie().FindCharacter(kSpriteId);
  info.depth = 4;
  info.flags = PlaceInfo::kCharacter | PlaceInfo::kClipActions;
  info.actions = actions.data();
  info.actionsLength = int32_t(actions.size());
  info.version = 6;
  SObject* clip = List().PlaceObject(RootClip(), &info);
  ASSERT_NE(clip, nullptr);
  ScriptThread* thread = clip->thread;
  ActionList& queue = List().Actions(DisplayList::kActionList);
  EXPECT_EQ(queue.CountFor(thread), 2) << "the load handler and the onLoad call, once";
  queue.Push(kOtherCode, 0, thread, 0);

  ASSERT_TRUE(List().RemoveObject(RootClip(), 4));
  EXPECT_EQ(List().FindObject(RootClip(), -5), clip);
  ASSERT_EQ(queue.CountFor(thread), 3) << "load and unload work stays, the frame code goes";
  std::vector<std::string> kept;
  for (ActionEntry* entry = queue.head; entry; entry = entry->next) {
    if (entry->thread != thread) continue;
    kept.push_back(entry->actions ? std::to_string(entry->actions[0]) : "method " + std::to_string(entry->kind));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"7", "method 0", "6"}));
  EXPECT_TRUE(thread->unloaded);
}

// A collection keeps what only a context's scope chain or a placed timeline reaches, and
// frees a cycle that nothing reaches.
class DisplayListCollectionTest : public DisplayListContextTest {
 protected:
  void SetUp() override {
    DisplayListContextTest::SetUp();
    ASSERT_TRUE(rt.Init(block.globals));
  }
  void TearDown() override {
    DisplayListContextTest::TearDown();
    rt.Destroy();
  }

  // An object that holds itself through a slot: reference counting alone never frees it.
  ScriptObject* SelfHeld() {
    ScriptAtom holder;
    EXPECT_TRUE(holder.NewObject(&rt, false));
    ScriptObject* object = holder.GetScriptObject();
    ScriptAtom self;
    self.SetScriptObject(rt.chunkMalloc, object);
    EXPECT_NE(object->SetSlotThenResetSrc("self", self, false, 0), nullptr);
    holder.Reset(rt.chunkMalloc);
    return object;
  }

  void Collect() {
    ScriptObjectTable& table = *rt.objectTable;
    table.Mark();
    table.UnMark();
    List().GCMark();
    table.SweepPhase1();
    table.SweepPhase2();
    table.SweepPhase3();
  }

  ScriptRuntime rt;
};

TEST_F(DisplayListCollectionTest, ScopeChainsAndTimelinesKeepTheirObjects) {
  Load(6);
  SObject* clip = Place(kSpriteId, 1);
  ASSERT_NE(clip, nullptr);
  ScriptObject* inScope = SelfHeld();
  ScriptObject* onTimeline = SelfHeld();
  ScriptObject* unreached = SelfHeld();
  ActionContext* outer = Open();
  ActionContext* inner = Open();
  ASSERT_TRUE(outer && inner);
  // The object sits below another scope, in the context below the top one.
  ScriptAtom holder;
  ASSERT_TRUE(holder.NewObject(&rt, false));
  ASSERT_TRUE(outer->scopeChain.Push(&rt, inScope, true));
  ASSERT_TRUE(outer->scopeChain.Push(&rt, holder.GetScriptObject(), true));
  EXPECT_EQ(outer->scopeChain.At(1), inScope);
  clip->thread->initObject = onTimeline;
  ASSERT_EQ(rt.objectTable->Count(), 4u);

  Collect();
  EXPECT_TRUE(rt.objectTable->SearchItem(inScope));
  EXPECT_TRUE(rt.objectTable->SearchItem(onTimeline));
  EXPECT_FALSE(rt.objectTable->SearchItem(unreached));
  EXPECT_EQ(rt.objectTable->Count(), 3u);

  // Once the contexts are gone, their scopes are collectable like the rest.
  clip->thread->initObject = nullptr;
  List().EmptyActionContextStack();
  holder.Reset(rt.chunkMalloc);
  Collect();
  EXPECT_EQ(rt.objectTable->Count(), 0u);
}

// Buttons are named, start up, and in script-aware movies get a private timeline whose
// constructor runs at once under construction marks.
TEST_F(DisplayListContextTest, ButtonsStartUpWithAPrivateTimelineFromVersionSix) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    Load(version);
    constructed.clear();
    testing::internal::CaptureStderr();
    SObject* button = Place(kButtonId, 3);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(button, nullptr);
    EXPECT_NE(log.find("D/SDISP: 1\n"), std::string::npos) << log;
    EXPECT_EQ(button->buttonState, 1);
    ASSERT_NE(button->name, nullptr);
    EXPECT_EQ(std::string(button->name).rfind("instance", 0), 0u);
    EXPECT_FALSE(button->HasFlag(SObject::kUnderConstruction));
    if (version < 6) {
      EXPECT_FALSE(button->ownsThread);
      EXPECT_EQ(button->thread, RootClip()->thread);
      EXPECT_TRUE(constructed.empty());
      continue;
    }
    ASSERT_TRUE(button->ownsThread);
    ScriptThread* own = button->thread;
    EXPECT_NE(own, RootClip()->thread);
    EXPECT_EQ(own->rootObject, button);
    EXPECT_EQ(own->movie, &player->RootMovie());
    EXPECT_TRUE(own->flags & ScriptThread::kPrivateOwner);
    EXPECT_FALSE(HasThread(own)) << "a private timeline plays no frames";
    EXPECT_EQ(constructed, std::vector<std::string>{"CC"}) << "the button and its ancestors are marked";
    EXPECT_TRUE(button->HasFlag(SObject::kConstructorPushed));
    EXPECT_EQ(List().Actions(DisplayList::kConstructorList).Count(), 0);
    EXPECT_TRUE(List().RemoveObject(RootClip(), 3));
  }
}

// Sprites queue their constructor, except clips made by script while script runs, which are
// drawn and constructed at once; older movies have no constructors.
TEST_F(DisplayListContextTest, ClipConstructorsAreQueuedOrRunAtOnce) {
  Load(6);
  ActionList& constructors = List().Actions(DisplayList::kConstructorList);
  SObject* queued = Place(kSpriteId, 1);
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(constructors.CountFor(queued->thread), 1);
  EXPECT_TRUE(constructed.empty());
  EXPECT_NE(queued->bottomChild, nullptr) << "frame 0 shows at once";

  SetActionNesting(player, 1);
  SObject* atOnce = Place(RootClip(), player->RootMovie().FindCharacter(kSpriteId), 2, 0, kScriptMadeRatio);
  SetActionNesting(player, 0);
  ASSERT_NE(atOnce, nullptr);
  EXPECT_EQ(constructors.CountFor(atOnce->thread), 0);
  EXPECT_EQ(constructed, std::vector<std::string>{"CC"});
  ASSERT_NE(atOnce->bottomChild, nullptr);
  EXPECT_EQ(atOnce->bottomChild->above, nullptr) << "frame 0 was drawn once";
  EXPECT_FALSE(atOnce->thread->flags & ScriptThread::kDrawnAtConstruct);
}

// A movie loaded into a clip: the clip either plays the movie itself or a private copy over
// the same bytes; each holds the movie until it goes.
class LoadedMovieClipTest : public DisplayListContextTest {
 protected:
  // A movie for a loaded clip, as loading one makes it: its own player object with its
  // bytes (all of them, or still loading) and a placeholder character standing for it.
  ScriptPlayer* NewMovie(bool whole) {
    SwfMovie source(7, kStage);
    source.Add(swf::DefineShape(kShapeId, swf::Rect{0, 0, 200, 200}, swf::Shape{}));
    source.Add({swf::PlaceObject2(ShapeAt(4)), swf::ShowFrame()});
    source.Add(swf::ShowFrame());
    movieFile = source.Write();
    auto* movie = AllocatorNew<ScriptPlayer>(player->MainAllocator(), 1, player);
    EXPECT_NE(movie, nullptr);
    if (!movie) return nullptr;
    EXPECT_EQ(movie->PushWholeSWF(movieFile.data(), int32_t(movieFile.size()), ScriptPlayer::kCopy), 1);
    // A movie still loading: its header promises more than has arrived.
    if (!whole) movie->scriptLen = movie->tagLimit + 16;
    SCharacter* clip = movie->CreateCharacter(kLoadedClipId);
    EXPECT_NE(clip, nullptr);
    if (!clip) return movie;
    clip->kind = kCharacterLoadedMovieClip;
    clip->data = movie->Script();
    return movie;
  }

  SCharacter* ClipCharacter(ScriptPlayer* movie) { return movie->FindCharacter(kLoadedClipId); }

  swf::Bytes movieFile;
};

TEST_F(LoadedMovieClipTest, AClipSharesTheMovieOrPlaysAPrivateCopy) {
  Load(7);
  ScriptPlayer* movie = NewMovie(true);
  ASSERT_NE(movie, nullptr);
  movie->AddClipRef();  // the loader's own hold while it places the clip

  SObject* shared = Place(RootClip(), ClipCharacter(movie), 1);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->thread, movie);
  EXPECT_EQ(movie->rootObject, shared);
  EXPECT_TRUE(HasThread(movie));
  EXPECT_EQ(movie->clipRefs, 2);
  ASSERT_NE(shared->name, nullptr);
  ASSERT_NE(shared->bottomChild, nullptr) << "the movie's frame 0 shows in the clip";
  EXPECT_EQ(shared->bottomChild->depth, 4);
  EXPECT_EQ(List().Actions(DisplayList::kConstructorList).CountFor(movie), 1);
  // A movie already playing is not shared by a second clip: one timeline, one object.
  SObject* again = Place(RootClip(), ClipCharacter(movie), 3);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->ownsThread);
  EXPECT_EQ(movie->rootObject, shared);
  EXPECT_EQ(movie->clipRefs, 2);
  EXPECT_TRUE(List().RemoveObject(RootClip(), 3));

  SObject* copied = Place(RootClip(), ClipCharacter(movie), 2, PlaceInfo::kPrivateMovieCopy);
  ASSERT_NE(copied, nullptr);
  auto* copy = static_cast<ScriptPlayer*>(copied->thread);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, movie);
  EXPECT_EQ(copy->sharedMovie, movie);
  EXPECT_EQ(copy->Script(), movie->Script());
  EXPECT_EQ(copy->version, movie->version);
  EXPECT_EQ(copy->rootObject, copied);
  EXPECT_TRUE(HasThread(copy));
  EXPECT_EQ(movie->clipRefs, 3);
  ASSERT_NE(copied->bottomChild, nullptr);
  EXPECT_EQ(List().Actions(DisplayList::kConstructorList).CountFor(copy), 1);

  // The copy goes with its clip and lets go of the movie; the loader's hold is the last.
  EXPECT_TRUE(List().RemoveObject(RootClip(), 2));
  EXPECT_FALSE(HasThread(copy));
  EXPECT_EQ(movie->clipRefs, 2);
  EXPECT_TRUE(List().RemoveObject(RootClip(), 1));
  EXPECT_FALSE(HasThread(movie));
  EXPECT_EQ(movie->rootObject, nullptr);
  EXPECT_EQ(movie->clipRefs, 1);
  movie->ReleaseClipRef();
}

// Without all of its bytes a movie cannot be copied: the clip is placed without a timeline
// of its own. Without a movie at all the clip is placed as it is.
TEST_F(LoadedMovieClipTest, AMovieNotAllThereGivesAClipWithoutATimeline) {
  Load(7);
  ScriptPlayer* movie = NewMovie(false);
  ASSERT_NE(movie, nullptr);
  movie->AddClipRef();
  SObject* clip = Place(RootClip(), ClipCharacter(movie), 1, PlaceInfo::kPrivateMovieCopy);
  ASSERT_NE(clip, nullptr);
  EXPECT_FALSE(clip->ownsThread);
  EXPECT_EQ(clip->thread, RootClip()->thread);
  EXPECT_EQ(movie->clipRefs, 1);
  EXPECT_TRUE(List().RemoveObject(RootClip(), 1));

  SCharacter* orphan = ClipCharacter(movie);
  orphan->player = nullptr;
  SObject* bare = Place(RootClip(), orphan, 2);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->ownsThread);
  EXPECT_TRUE(List().RemoveObject(RootClip(), 2));
  orphan->player = movie;
  movie->ReleaseClipRef();
}

}  // namespace

namespace {

// A player torn down in the middle of its work gives the arena back all it took (a context
// merely forgotten by the stack would stay in the arena, where no leak checker sees it): open
// call contexts with lists of their own, a clip parked for its unload work, queued actions, a
// button's private timeline and clips that show a loaded movie and its private copy.
TEST(DisplayListTeardownTest, ABusyPlayerGivesTheArenaBackWhole) {
  FakeHost host;
  PlayerHost block(&host);
  const size_t initialInUse = block.ArenaInUse();
  ASSERT_TRUE(block.InitGlobals());
  TestPlayer* player = block.CreatePlayerAs<TestPlayer>();
  ASSERT_NE(player, nullptr);
  DisplayList& list = player->DisplayObjects();

  SwfMovie source = TestMovie(7);
  swf::Placement parked;
  parked.depth = 5;
  parked.characterId = kSpriteId;
  parked.clipActions = swf::ClipActions{{swf::ClipActionRecord{swf::kEventUnload, 0, Bytes{0x07, 0x00}}}, {}};
  source.Add({swf::PlaceObject2(parked), swf::ShowFrame()});
  source.Add(swf::ShowFrame());
  Bytes file = source.Write();
  ASSERT_EQ(player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
  player->RootMovie().PushDataComplete();
  player->DoPlay(false, false);
  SObject* root = player->RootMovie().rootObject;
  ASSERT_NE(root, nullptr);

  // Contexts dropped on entering restricted mode are freed, not forgotten.
  const size_t beforeContexts = block.ArenaInUse();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(list.PushActionContext(ActionContext::Create(&player->Scripts())), 0);
  EXPECT_GT(block.ArenaInUse(), beforeContexts);
  player->Events().BeginRestrictedMode();
  player->Events().EndRestrictedMode();
  EXPECT_EQ(block.ArenaInUse(), beforeContexts);

  ASSERT_TRUE(list.RemoveObject(root, 5));
  ASSERT_NE(list.FindObject(root, -6), nullptr) << "parked for its unload work";

  PlaceInfo info;
  info.flags = PlaceInfo::kCharacter;
  info.character = player->RootMovie().FindCharacter(kButtonId);
  info.depth = 7;
  ASSERT_NE(list.PlaceObject(root, &info), nullptr);

  auto* movie = AllocatorNew<ScriptPlayer>(player->MainAllocator(), 1, player);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
  SCharacter* clip = movie->CreateCharacter(kLoadedClipId);
  ASSERT_NE(clip, nullptr);
  clip->kind = kCharacterLoadedMovieClip;
  clip->data = movie->Script();
  info.character = clip;
  info.depth = 8;
  ASSERT_NE(list.PlaceObject(root, &info), nullptr);
  info.depth = 9;
  info.flags |= PlaceInfo::kPrivateMovieCopy;
  ASSERT_NE(list.PlaceObject(root, &info), nullptr);
  EXPECT_EQ(movie->clipRefs, 2);

  for (int i = 0; i < 2; ++i) {
    ActionContext* context = ActionContext::Create(&player->Scripts());
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->MakeOwnList());
    ASSERT_TRUE(context->list->Push(kFrameCode, 0, root->thread, 0));
    ASSERT_EQ(list.PushActionContext(context), 0);
  }
  EXPECT_GT(list.Actions(DisplayList::kActionList).Count(), 0);

  block.DestroyPlayer();
  block.DestroyGlobals();
  EXPECT_EQ(block.ArenaInUse(), initialInUse);
}

}  // namespace
