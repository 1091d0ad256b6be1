// The display list over movies written for the test: placement at occupied depths, automatic
// names, clips parked while their unload handlers wait, depth swaps, the hold of a rewinding
// clip, bounding boxes of nested clips and very deep nesting.
#include "TestPlayer.h"

#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "support/PlayerState.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using swf::Bytes;
using swf::Matrix;
using swf::Placement;
using swf::SwfMovie;
using swf::Tag;

constexpr uint16_t kShapeId = 1;
constexpr uint16_t kSpriteId = 2;
constexpr uint16_t kUnloadingSpriteId = 3;

class DisplayListTest : public PlayerFixture {
 protected:
  // A thousand nested sprites, each with its timeline's queued work (linked per timeline as
  // well as per queue), fill more than the default block.
  DisplayListTest() : PlayerFixture(size_t(2) << 20) {}

  // A movie that defines a shape, an empty sprite and a sprite placed with an unload
  // handler (placed by the test through PlaceWithUnload); frame 0 holds the given tags.
  void Load(int version, std::vector<Tag> frame = {}) {
    SwfMovie movie(version, kStage);
    movie.Add(swf::DefineShape(kShapeId, swf::Rect{0, 0, 400, 200}, swf::Shape{}));
    movie.Add(swf::DefineSprite(kSpriteId, {swf::ShowFrame()}));
    movie.Add(swf::DefineSprite(kUnloadingSpriteId, {swf::ShowFrame()}));
    movie.Add(std::move(frame));
    movie.Add(swf::ShowFrame());
    ASSERT_NO_FATAL_FAILURE(LoadWhole(movie));
    ASSERT_NE(RootClip(), nullptr);
  }

  SCharacter* Character(uint16_t id) { return player->RootMovie().FindCharacter(id); }

  SObject* PlaceAt(SObject* parent, uint16_t id, int32_t depth, const char* name = nullptr) {
    PlaceInfo info;
    info.character = Character(id);
    info.depth = depth;
    info.flags = PlaceInfo::kCharacter;
    if (name) {
      info.name = name;
      info.flags |= PlaceInfo::kName;
    }
    return List().PlaceObject(parent, &info);
  }

  // A sprite whose clip actions answer unload (and load): its removal has work queued.
  SObject* PlaceWithUnload(SObject* parent, int32_t depth) {
    int version = player->RootMovie().version;
    bool wide = version >= 6;
    // reserved u16, all events, one unload record (events, u32 size, actions), end
    Bytes data{0, 0};
    auto events = [&](uint32_t e) {
      data.push_back(uint8_t(e));
      data.push_back(uint8_t(e >> 8));
      if (wide) {
        data.push_back(uint8_t(e >> 16));
        data.push_back(uint8_t(e >> 24));
      }
    };
    events(swf::kEventUnload);
    events(swf::kEventUnload);
    data.insert(data.end(), {2, 0, 0, 0, 0x07, 0x00});
    events(0);
    clipActions.push_back(data);
    PlaceInfo info;
    info.character = Character(kUnloadingSpriteId);
    info.depth = depth;
    info.flags = PlaceInfo::kCharacter | PlaceInfo::kClipActions;
    info.actions = clipActions.back().data();
    info.actionsLength = int32_t(clipActions.back().size());
    return List().PlaceObject(parent, &info);
  }

  // Children as "<name or c<id>>@<depth>".
  static std::string Describe(const SObject* parent) {
    std::string out;
    for (const SObject* o = parent->bottomChild; o; o = o->above) {
      if (!out.empty()) out += " ";
      out += (o->name ? std::string(o->name) : "c" + std::to_string(o->character->id)) + "@" + std::to_string(o->depth);
    }
    return out;
  }

  std::vector<Bytes> clipActions{};
};

TEST_F(DisplayListTest, AnOccupiedDepthStacksOlderContentAndRefusesNewer) {
  struct Case {
    int version;
    std::string children;
  };
  for (const Case& c : {Case{5, "b@1 a@1"}, Case{6, "a@1"}, Case{8, "a@1"}}) {
    SCOPED_TRACE(c.version);
    TearDown();
    SetUp();
    Load(c.version);
    ASSERT_NE(PlaceAt(RootClip(), kShapeId, 1, "a"), nullptr);
    SObject* second = PlaceAt(RootClip(), kShapeId, 1, "b");
    EXPECT_EQ(second != nullptr, c.version < 6);
    EXPECT_EQ(Describe(RootClip()), c.children);
  }
}

TEST_F(DisplayListTest, AutomaticNamesCountAcrossTheWholePlayer) {
  Load(6);
  SObject* first = PlaceAt(RootClip(), kSpriteId, 1);
  SObject* shape = PlaceAt(RootClip(), kShapeId, 2);
  SObject* inner = PlaceAt(first, kSpriteId, 1);
  ASSERT_TRUE(first && shape && inner);
  ASSERT_NE(first->name, nullptr);
  ASSERT_NE(inner->name, nullptr);
  std::string base = first->name;
  ASSERT_EQ(base.rfind("instance", 0), 0u);
  int n = std::stoi(base.substr(8));
  EXPECT_EQ(std::string(inner->name), "instance" + std::to_string(n + 1));
  EXPECT_EQ(shape->name, nullptr);
  EXPECT_EQ(std::string(PlaceAt(RootClip(), kSpriteId, 3, "given")->name), "given");
}

TEST_F(DisplayListTest, AClipWithAnUnloadHandlerIsParkedUntilItsHandlersRan) {
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    TearDown();
    SetUp();
    Load(version);
    SObject* clip = PlaceWithUnload(RootClip(), 5);
    SObject* plain = PlaceAt(RootClip(), kSpriteId, 6);
    ASSERT_TRUE(clip && plain);
    ScriptThread* thread = clip->thread;
    ScriptThread* plainThread = plain->thread;
    EXPECT_TRUE(List().RemoveObject(RootClip(), 5));
    EXPECT_EQ(List().FindObject(RootClip(), 5), nullptr);
    EXPECT_EQ(List().FindObject(RootClip(), -6), clip);
    // The unload handler, and from SWF 6 the onLoad call that placing queued.
    EXPECT_EQ(List().Actions(DisplayList::kActionList).CountFor(thread), version >= 6 ? 2 : 1);
    EXPECT_TRUE(HasThread(thread));
    // A clip without handlers goes at once, with its timeline.
    EXPECT_TRUE(List().RemoveObject(RootClip(), 6));
    EXPECT_FALSE(HasThread(plainThread));
    EXPECT_EQ(List().FindObject(RootClip(), -7), nullptr);

    List().RemoveUnloadedThreads();
    EXPECT_EQ(List().FindObject(RootClip(), -6), nullptr);
    EXPECT_FALSE(HasThread(thread));
    EXPECT_EQ(List().Actions(DisplayList::kActionList).CountFor(thread), 0);
    EXPECT_EQ(List().unloadedThreadsPending, 0);
  }
}

// A parent without handlers stays (parked) while a child's unload handler waits; taking the
// parent off before the handlers ran drops the child's queued work with its timeline.
TEST_F(DisplayListTest, RemovingAClipWhoseUnloadWorkIsPendingLeavesNoQueuedWorkBehind) {
  Load(6);
  SObject* parent = PlaceAt(RootClip(), kSpriteId, 1);
  SObject* child = PlaceWithUnload(parent, 2);
  ASSERT_TRUE(parent && child);
  ScriptThread* childThread = child->thread;
  EXPECT_TRUE(List().RemoveObject(RootClip(), 1));
  EXPECT_EQ(List().FindObject(RootClip(), -2), parent);
  EXPECT_EQ(parent->bottomChild, child);
  // The unload handler and the onLoad call that placing queued.
  EXPECT_EQ(List().Actions(DisplayList::kActionList).CountFor(childThread), 2);
  // Removing the parked clip again (as the runner does once its work ran) frees it all.
  List().RemoveUnloadedThreads();
  EXPECT_EQ(RootClip()->bottomChild, nullptr);
  EXPECT_FALSE(HasThread(childThread));
  EXPECT_EQ(List().Actions(DisplayList::kActionList).CountFor(childThread), 0);
  // A second pass finds nothing to do.
  List().RemoveUnloadedThreads();
}

TEST_F(DisplayListTest, SwapObjectsExchangesOrMovesAndMarksScriptControl) {
  struct Case {
    const char* what;
    int32_t from;
    int32_t to;
    std::string children;
  };
  const Case cases[] = {
      {"neighbours", 1, 2, "b@1 a@2 c@4"},        {"apart", 1, 4, "c@1 b@2 a@4"},
      {"to an empty depth", 2, 3, "a@1 b@3 c@4"}, {"below everything", 4, -3, "c@-3 a@1 b@2"},
      {"equal depths", 2, 2, "a@1 b@2 c@4"},      {"nothing at the first depth", 3, 1, "a@1 b@2 c@4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Load(6);
    SObject* root = RootClip();
    PlaceAt(root, kSpriteId, 1, "a");
    PlaceAt(root, kSpriteId, 2, "b");
    PlaceAt(root, kSpriteId, 4, "c");
    SObject* moved = List().FindObject(root, c.from);
    List().SwapObjects(root, c.from, root, c.to);
    EXPECT_EQ(Describe(root), c.children);
    if (moved && c.from != c.to) {
      EXPECT_TRUE(moved->HasFlag(SObject::kScriptControlled));
      EXPECT_EQ(moved->thread->layer, c.to);
    }
  }
}

TEST_F(DisplayListTest, SwapObjectsMovesAnObjectToAnotherParent) {
  Load(6);
  SObject* left = PlaceAt(RootClip(), kSpriteId, 1, "left");
  SObject* right = PlaceAt(RootClip(), kSpriteId, 2, "right");
  PlaceAt(left, kShapeId, 3, "x");
  PlaceAt(right, kShapeId, 5, "y");
  List().SwapObjects(left, 3, right, 5);
  EXPECT_EQ(Describe(left), "y@3");
  EXPECT_EQ(Describe(right), "x@5");
  EXPECT_EQ(left->bottomChild->parent, left);
  EXPECT_EQ(right->bottomChild->parent, right);
  List().SwapObjects(left, 3, right, 1);
  EXPECT_EQ(Describe(left), "");
  EXPECT_EQ(Describe(right), "y@1 x@5");
  List().SwapObjects(nullptr, 1, right, 1);
  EXPECT_EQ(Describe(right), "y@1 x@5");
}

// Seeking back replays frame 0 under a hold: the sprite at the same depth and character
// survives (the same object) and takes the timeline's transform unless script moved it;
// script depths survive; what frame 0 did not place goes.
TEST_F(DisplayListTest, FinishHoldKeepsSurvivorsWhenATimelineSeeksBack) {
  SwfMovie movie(6, kStage);
  movie.Add(swf::DefineShape(kShapeId, swf::Rect{0, 0, 400, 200}, swf::Shape{}));
  movie.Add(swf::DefineSprite(kSpriteId, {swf::ShowFrame()}));
  movie.Add({Place(kSpriteId, 1, 0), Place(kSpriteId, 2, 0), swf::ShowFrame()});
  Placement move1;
  move1.depth = 1;
  move1.move = true;
  move1.matrix = Matrix::Translate(300, 0);
  Placement move2 = move1;
  move2.depth = 2;
  movie.Add({swf::PlaceObject2(move1), swf::PlaceObject2(move2), Place(kShapeId, 3), swf::ShowFrame()});
  ASSERT_NO_FATAL_FAILURE(LoadWhole(movie));
  SObject* root = RootClip();
  ASSERT_NE(root, nullptr);
  TickAsHost(player, false);
  SObject* sprite1 = List().FindObject(root, 1);
  SObject* sprite2 = List().FindObject(root, 2);
  ASSERT_TRUE(sprite1 && sprite2);
  ASSERT_EQ(sprite1->mat.tx, 300);
  ASSERT_NE(List().FindObject(root, 3), nullptr);
  sprite2->flags |= SObject::kScriptControlled;
  SObject* scripted = PlaceAt(root, kShapeId, DisplayList::kScriptDepthBase, "scripted");
  ASSERT_NE(scripted, nullptr);

  player->RootMovie().Seek(0);
  EXPECT_EQ(List().FindObject(root, 1), sprite1);
  EXPECT_EQ(List().FindObject(root, 2), sprite2);
  EXPECT_EQ(sprite1->mat.tx, 0);
  EXPECT_EQ(sprite2->mat.tx, 300);
  EXPECT_EQ(List().FindObject(root, 3), nullptr);
  EXPECT_EQ(List().FindObject(root, DisplayList::kScriptDepthBase), scripted);
  EXPECT_EQ(List().holdObject, nullptr);
  EXPECT_EQ(List().MayBeSubstitutingObject(), false);
}

// What navigation follows on a new object of a rewind that gives way to the old one passes
// to the old one, reported as a substitution; the new object goes without a notice of its own.
TEST_F(DisplayListTest, ARewindHandsTrackedObjectsToTheSurvivor) {
  Load(6);
  SObject* root = RootClip();
  SObject* old = PlaceAt(root, kSpriteId, 1, "kept");
  ASSERT_NE(old, nullptr);
  struct Notice {
    SObject* from;
    int reason;
  };
  std::vector<Notice> notices;
  SControl control(&player->Navigation(), nullptr);
  ASSERT_TRUE(control.StartTracking(
      [](SControl*, void* user, SObject* from, int reason) {
        static_cast<std::vector<Notice>*>(user)->push_back(Notice{from, reason});
      },
      &notices));

  List().BeginHold(root);
  SObject* made = PlaceAt(root, kSpriteId, 1, "kept");
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, old);
  control.Set(made, false);
  List().FinishHold();

  EXPECT_EQ(List().FindObject(root, 1), old);
  EXPECT_EQ(control.object, old);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].from, made);
  EXPECT_EQ(notices[0].reason, SControl::kSubstituted);
  control.StopTracking();
}

TEST_F(DisplayListTest, BoundingBoxesFollowNestedTransforms) {
  Load(6);
  SObject* outer = PlaceAt(RootClip(), kSpriteId, 1);
  SObject* shape = PlaceAt(outer, kShapeId, 1);
  SObject* inner = PlaceAt(outer, kSpriteId, 2);
  SObject* deep = PlaceAt(inner, kShapeId, 1);
  ASSERT_TRUE(outer && shape && inner && deep);
  MatrixIdentity(&outer->mat);
  MatrixScale(0x20000, 0x20000, &outer->mat);  // x2
  outer->mat.tx = 100;
  shape->mat.tx = 10;
  shape->mat.ty = 20;
  inner->mat.tx = 1000;
  deep->mat.ty = -500;

  SRECT box;
  GetBoundingBox(outer, &box, false);
  // shape: x (0..400 + 10) * 2 + 100, y (0..200 + 20) * 2; deep: x (0..400 + 1000) * 2 + 100,
  // y (0..200 - 500) * 2.
  EXPECT_EQ(box.xmin, 120);
  EXPECT_EQ(box.xmax, 2900);
  EXPECT_EQ(box.ymin, -1000);
  EXPECT_EQ(box.ymax, 440);

  // An empty clip adds nothing; a clip with nothing in it has empty bounds.
  SObject* empty = PlaceAt(RootClip(), kSpriteId, 2);
  GetBoundingBox(empty, &box, false);
  EXPECT_TRUE(RectIsEmpty(&box));

  // The update pass computes device bounds through the camera and marks the list updated.
  EXPECT_EQ(List().updateNeeded, 1);
  List().CalcUpdate();
  EXPECT_EQ(List().updateNeeded, 0);
  EXPECT_EQ(deep->devBounds.xmin, 2100);
  EXPECT_EQ(deep->devBounds.ymax, -600);
  EXPECT_FALSE(deep->HasFlag(SObject::kModified));
  EXPECT_TRUE(RectIsEmpty(&outer->devBounds));
}

// A move by translation only is recorded as such; any other change is not.
TEST_F(DisplayListTest, ModifyTransformTellsTranslationsFromOtherChanges) {
  Load(6);
  SObject* shape = PlaceAt(RootClip(), kShapeId, 1);
  ASSERT_NE(shape, nullptr);
  List().CalcUpdate();
  PlaceInfo info;
  info.depth = 1;
  info.flags = PlaceInfo::kMove | PlaceInfo::kMatrix;
  info.mat.tx = 80;
  EXPECT_EQ(List().MoveObject(RootClip(), &info), shape);
  EXPECT_EQ(shape->translatedOnly, 1);
  SRECT before = shape->devBounds;
  List().CalcUpdate();
  EXPECT_EQ(shape->devBounds.xmin, before.xmin + 80);
  EXPECT_EQ(shape->translatedOnly, 0);

  info.mat.a = 0x20000;
  EXPECT_EQ(List().MoveObject(RootClip(), &info), shape);
  EXPECT_EQ(shape->translatedOnly, 0);
  // A later translation does not hide the pending full change.
  info.mat.tx = 90;
  List().MoveObject(RootClip(), &info);
  EXPECT_EQ(shape->translatedOnly, 0);
}

// A thousand sprites each inside the last: placing, updating, measuring and removing them
// all ends cleanly.
TEST_F(DisplayListTest, AThousandNestedSpritesComeAndGoCleanly) {
  Load(6);
  std::vector<ScriptThread*> timelines;
  SObject* parent = RootClip();
  for (int i = 0; i < 1000; ++i) {
    SObject* clip = i % 10 == 9 ? PlaceWithUnload(parent, 1) : PlaceAt(parent, kSpriteId, 1);
    ASSERT_NE(clip, nullptr) << i;
    timelines.push_back(clip->thread);
    parent = clip;
  }
  ASSERT_NE(PlaceAt(parent, kShapeId, 1), nullptr);
  List().CalcUpdate();
  SRECT box;
  GetBoundingBox(RootClip(), &box, false);
  EXPECT_EQ(box.xmax, 400);
  EXPECT_TRUE(List().RemoveObject(RootClip(), 1));
  EXPECT_NE(List().FindObject(RootClip(), -2), nullptr);
  List().RemoveUnloadedThreads();
  EXPECT_EQ(RootClip()->bottomChild, nullptr);
  for (ScriptThread* t : timelines) EXPECT_FALSE(HasThread(t));

  // The same depth left to the player's end.
  parent = RootClip();
  for (int i = 0; i < 1000; ++i) parent = PlaceAt(parent, kSpriteId, 1);
  ASSERT_NE(parent, nullptr);
}

// Lookups by depth walk on from where the last one under the same parent stopped. Places,
// removals, swaps, clips with unload work parked and a rewind, mixed over more parents than
// the list remembers places for and at depths in any order, must leave every child list in
// depth order and every depth found where a plain list says it is.
TEST_F(DisplayListTest, LookupsByDepthAgreeWithTheListThroughMixedChanges) {
  Load(6);
  std::vector<SObject*> parents{RootClip()};
  for (int32_t i = 0; i < 11; ++i) parents.push_back(PlaceAt(RootClip(), kSpriteId, 1000 + i));
  for (SObject* p : parents) ASSERT_NE(p, nullptr);
  // Per parent: depth -> name, as the list should hold it (the root's sprites left out).
  std::vector<std::map<int32_t, std::string>> model(parents.size());
  uint32_t seed = 97;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  auto describe = [&](size_t k) {
    std::string out;
    for (const auto& entry : model[k]) {
      out += (out.empty() ? "" : " ") + entry.second + "@" + std::to_string(entry.first);
    }
    return out;
  };
  int named = 0;
  for (int step = 0; step < 3000; ++step) {
    const size_t k = next(uint32_t(parents.size()));
    SObject* parent = parents[k];
    // Mostly rising runs of depths, as timelines place, with jumps back.
    const int32_t depth = int32_t(step % 40 < 30 ? (step % 40) + next(3) : next(40)) - 2;
    const uint32_t what = next(10);
    SCOPED_TRACE("step " + std::to_string(step));
    if (what < 5) {
      const std::string name = "n" + std::to_string(++named);
      const bool free = model[k].count(depth) == 0;
      SObject* placed = PlaceAt(parent, kShapeId, depth, name.c_str());
      EXPECT_EQ(placed != nullptr, free);
      if (free) model[k][depth] = name;
    } else if (what < 7) {
      EXPECT_EQ(List().RemoveObject(parent, depth), model[k].erase(depth) == 1);
    } else if (what < 9) {
      const int32_t other = int32_t(next(40)) - 2;
      List().SwapObjects(parent, depth, parent, other);
      auto from = model[k].find(depth);
      if (from != model[k].end() && depth != other) {
        std::string moving = from->second;
        model[k].erase(from);
        auto to = model[k].find(other);
        if (to != model[k].end()) {
          model[k][depth] = to->second;
          to->second = moving;
        } else {
          model[k][other] = moving;
        }
      }
    } else {
      const auto found = model[k].find(depth);
      SObject* object = List().FindObject(parent, depth);
      ASSERT_EQ(object != nullptr, found != model[k].end());
      if (object) {
        EXPECT_EQ(std::string(object->name), found->second);
      }
    }
    if (k != 0) {
      ASSERT_EQ(Describe(parent), describe(k));
    }
  }
  // A clip parked for its unload work, and a rewind of the root, leave the lists sound too.
  ASSERT_NE(PlaceWithUnload(parents[3], 50), nullptr);
  EXPECT_TRUE(List().RemoveObject(parents[3], 50));
  EXPECT_NE(List().FindObject(parents[3], -51), nullptr);
  PlaceAt(parents[3], kShapeId, 60, "after");
  model[3][60] = "after";
  List().RemoveUnloadedThreads();
  EXPECT_EQ(Describe(parents[3]), describe(3));
  for (size_t k = 1; k < parents.size(); ++k) {
    for (const auto& entry : model[k]) {
      SObject* object = List().FindObject(parents[k], entry.first);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(std::string(object->name), entry.second);
    }
  }
}

// The timeline removes a clip with an unload handler: it is parked for the frame and gone
// once the tick's queued work has been taken.
TEST_F(DisplayListTest, ATimelineRemovalOfAClipWithUnloadWorkEndsWithTheTick) {
  SwfMovie movie(6, kStage);
  movie.Add(swf::DefineSprite(kSpriteId, {swf::ShowFrame()}));
  Placement p;
  p.depth = 5;
  p.characterId = kSpriteId;
  p.clipActions = swf::ClipActions{{swf::ClipActionRecord{swf::kEventUnload, 0, Bytes{0x07, 0x00}}}, {}};
  movie.Add({swf::PlaceObject2(p), swf::ShowFrame(), swf::RemoveObject2(5), swf::ShowFrame(), swf::ShowFrame()});
  ASSERT_NO_FATAL_FAILURE(LoadWhole(movie));
  SObject* clip = List().FindObject(RootClip(), 5);
  ASSERT_NE(clip, nullptr);
  ScriptThread* thread = clip->thread;
  int parkedSeen = 0;
  for (int i = 0; i < 2; ++i) {  // frames 1 and 2; the movie would loop after them
    TickAsHost(player, false);
    if (List().FindObject(RootClip(), -6) == clip) ++parkedSeen;
  }
  EXPECT_EQ(List().FindObject(RootClip(), 5), nullptr);
  EXPECT_EQ(List().FindObject(RootClip(), -6), nullptr);
  EXPECT_FALSE(HasThread(thread));
  EXPECT_EQ(parkedSeen, 0);
}

// Three overlapping squares drawn through the display list's rasteriser: a red one, a blue
// one above it, and a green one clipped by a clip layer to its left half; one pixel is one
// stage pixel (20 twips), without anti-aliasing.
TEST_F(DisplayListTest, DrawPassPaintsAWrittenShapeMovie) {
  auto square = [](uint16_t id, swf::Color color) {
    swf::Shape shape;
    shape.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(0, 0, 400, 400);
    return swf::DefineShape(id, swf::Rect{0, 0, 400, 400}, shape);
  };
  SwfMovie movie(6, kStage);
  movie.Add({square(10, {255, 0, 0}), square(11, {0, 0, 255}), square(12, {0, 255, 0}), square(13, {0, 0, 0}),
             swf::DefineSprite(kSpriteId, {swf::ShowFrame()})});
  movie.Add({Place(10, 1, 200), Place(11, 2, 400)});
  Placement layer;
  layer.depth = 3;
  layer.characterId = 13;
  layer.clipDepth = 4;
  layer.matrix = Matrix::Translate(1000, 0);
  Placement clipped;
  clipped.depth = 4;
  clipped.characterId = 12;
  clipped.matrix = Matrix::Translate(1200, 0);
  movie.Add({swf::PlaceObject2(layer), swf::PlaceObject2(clipped), swf::ShowFrame()});
  ASSERT_NO_FATAL_FAILURE(LoadWhole(movie));
  // The shapes sit at y 0..20 pixels; the layer (50..70) clips the green square (60..80).
  ASSERT_NE(List().FindObject(RootClip(), 4), nullptr);

  constexpr int kWidth = 100;
  constexpr int kHeight = 30;
  constexpr uint32_t kClear = 0xFF808080u;
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, kClear);
  FrameBufferHost host{nullptr, nullptr, nullptr, 0, nullptr};
  PlatformBitBuffer buffer(&host, pixels.data(), 0, kWidth, kHeight, kWidth * 4);
  CRaster* raster = List().GetRaster();
  ASSERT_NE(raster, nullptr);
  raster->Attach(&buffer, nullptr, 1);
  List().camera.mat = MATRIX{0x10000 / 20 + 1, 0, 0, 0x10000 / 20 + 1, 0, 0};
  List().root.Modify();
  List().CalcUpdate();
  raster->BeginPaint();
  ASSERT_TRUE(List().root.Draw(raster, &List().camera, nullptr, 0));
  raster->PaintBits();

  auto at = [&](int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; };
  struct Probe {
    int x;
    uint32_t expected;
  };
  const Probe probes[] = {
      {5, kClear},  {15, 0xFFFF0000u}, {25, 0xFF0000FFu}, {35, 0xFF0000FFu}, {45, kClear},
      {55, kClear}, {65, 0xFF00FF00u}, {75, kClear},      {85, kClear},
  };
  for (const Probe& p : probes) EXPECT_EQ(at(p.x, 10), p.expected) << "x " << p.x;
  EXPECT_EQ(at(15, 25), kClear);
  EXPECT_TRUE(List().FindObject(RootClip(), 1)->HasFlag(SObject::kDrawn));

  // A clip layer whose character cannot become a clip (a sprite) clips nothing: the square
  // above it is drawn whole. A fully transparent colour transform draws nothing.
  PlaceInfo layerInfo;
  layerInfo.character = Character(kSpriteId);
  layerInfo.depth = 6;
  layerInfo.clipDepth = 7;
  layerInfo.flags = PlaceInfo::kCharacter | PlaceInfo::kClipDepth;
  ASSERT_NE(List().PlaceObject(RootClip(), &layerInfo), nullptr);
  PlaceInfo above;
  above.character = Character(10);
  above.depth = 7;
  above.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix;
  above.mat.tx = 1700;
  ASSERT_NE(List().PlaceObject(RootClip(), &above), nullptr);
  PlaceInfo hidden = above;
  hidden.depth = 8;
  hidden.mat.tx = 800;
  hidden.mat.ty = 200;
  hidden.cxform.alphaMul = 0;
  hidden.cxform.CalcFlags();
  ASSERT_NE(List().PlaceObject(RootClip(), &hidden), nullptr);
  List().CalcUpdate();
  raster->BeginPaint();
  ASSERT_TRUE(List().root.Draw(raster, &List().camera, nullptr, 0));
  raster->PaintBits();
  EXPECT_EQ(at(88, 10), 0xFFFF0000u);
  EXPECT_EQ(at(45, 25), kClear);

  // Moving the red square by translation keeps its edges and shifts them with its bounds.
  SObject* red = List().FindObject(RootClip(), 1);
  REdge* edges = red->edges;
  ASSERT_NE(edges, nullptr);
  int16_t x0 = edges->x0;
  PlaceInfo move;
  move.depth = 1;
  move.flags = PlaceInfo::kMove | PlaceInfo::kMatrix;
  move.mat.tx = 400;
  ASSERT_EQ(List().MoveObject(RootClip(), &move), red);
  List().CalcUpdate();
  EXPECT_EQ(red->edges, edges);
  EXPECT_EQ(red->edges->x0, x0 + 10);
  List().FreeCache();
  EXPECT_EQ(red->edges, nullptr);
  EXPECT_EQ(red->fills, nullptr);
  raster->Attach(nullptr, nullptr, 1);
}

}  // namespace
