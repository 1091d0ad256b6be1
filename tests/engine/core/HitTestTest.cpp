// Hit testing over written movies: points inside and outside transformed, curved and holed
// shapes, the topmost of overlapping objects, clip layers and masks limiting hits, invisible
// objects, button-like objects (clips with button events and button characters), the view
// rectangle, and the host's hit query.
#include "TestPlayer.h"

#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "public/ZI_Fncs.h"
#include "render/CRaster.h"
#include "render/PlatformBitBuffer.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"
#include "swf/ButtonTags.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using swf::Matrix;
using swf::Placement;
using swf::SwfMovie;
using swf::Tag;

// 200 x 150 pixels; one pixel is 20 twips.
constexpr int kWidth = 200;
constexpr int kHeight = 150;

constexpr uint16_t kSquareId = 1;      // 0..400 twips
constexpr uint16_t kRingId = 2;        // 0..600 with a hole at 200..400
constexpr uint16_t kCurveId = 3;       // top and left edges, and a curve bulging towards (400, 400)
constexpr uint16_t kSplitId = 4;       // 0..400 x 0..400 in two fills meeting at x 200
constexpr uint16_t kPressClipId = 10;  // a sprite holding the square, placed with a press handler
constexpr uint16_t kPlainClipId = 11;  // a sprite holding the square
constexpr uint16_t kButtonId = 12;

Tag SquareShape() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
  return swf::DefineShape(kSquareId, swf::Rect{0, 0, 400, 400}, shape);
}

Tag RingShape() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({0, 255, 0})).Fill1(1).Rectangle(0, 0, 600, 600).Rectangle(200, 200, 200, 200);
  return swf::DefineShape(kRingId, swf::Rect{0, 0, 600, 600}, shape);
}

Tag CurveShape() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({0, 0, 255}))
      .Fill1(1)
      .MoveTo(0, 0)
      .LineBy(400, 0)
      .CurveBy(0, 400, -400, 0)
      .LineBy(0, -400);
  return swf::DefineShape(kCurveId, swf::Rect{0, 0, 400, 400}, shape);
}

// Two fills side by side; the edge at x 200 carries both.
Tag SplitShape() {
  swf::Shape shape;
  shape.AddFill(swf::FillStyle::Solid({255, 255, 0})).AddFill(swf::FillStyle::Solid({0, 255, 255}));
  shape.MoveTo(0, 0).Fill1(1).LineBy(200, 0);
  shape.Fill0(2).LineBy(0, 400);
  shape.Fill0(0).LineBy(-200, 0).LineBy(0, -400);
  shape.MoveTo(200, 0).Fill1(2).LineBy(200, 0).LineBy(0, 400).LineBy(-200, 0);
  return swf::DefineShape(kSplitId, swf::Rect{0, 0, 400, 400}, shape);
}

Placement At(uint16_t id, uint16_t depth, Matrix matrix) {
  Placement p;
  p.depth = depth;
  p.characterId = id;
  p.matrix = matrix;
  return p;
}

Placement At(uint16_t id, uint16_t depth, int32_t xPixels, int32_t yPixels) {
  return At(id, depth, Matrix::Translate(xPixels * 20, yPixels * 20));
}

swf::ClipActions PressHandler() {
  swf::ClipActions actions;
  swf::ClipActionRecord press;
  press.events = swf::kEventPress;
  press.actions = {0x00};
  actions.records.push_back(press);
  return actions;
}

std::vector<Tag> Definitions() {
  std::vector<Tag> tags{SquareShape(), RingShape(), CurveShape(), SplitShape()};
  tags.push_back(swf::DefineSprite(kPressClipId, {swf::PlaceObject2(At(kSquareId, 1, 0, 0)), swf::ShowFrame()}));
  tags.push_back(swf::DefineSprite(kPlainClipId, {swf::PlaceObject2(At(kSquareId, 1, 0, 0)), swf::ShowFrame()}));
  // The up state shows the square at the button's origin; only its hit state, 50 pixels to
  // the right, takes the pointer.
  swf::Button2Definition button;
  button.id = kButtonId;
  swf::ButtonRecord up;
  up.states = swf::kButtonUp;
  up.characterId = kSquareId;
  swf::ButtonRecord hitArea;
  hitArea.states = swf::kButtonHitTest;
  hitArea.characterId = kSquareId;
  hitArea.depth = 2;
  hitArea.matrix = Matrix::Translate(1000, 0);
  button.records = {up, hitArea};
  tags.push_back(swf::DefineButton2(button));
  return tags;
}

class HitTestFixture : public PlayerFixture {
 protected:
  void TearDown() override {
    if (raster_) raster_->Attach(nullptr, nullptr, 1);
  }

  // Frame 0 places the given objects; the stage camera maps 20 twips to a pixel at quality 0.
  void Load(int version, const std::vector<Placement>& placements) {
    SwfMovie movie(version, kStage);
    movie.Add(Definitions());
    for (const Placement& p : placements) movie.Add(swf::PlaceObject2(p));
    movie.Add(swf::ShowFrame());
    ASSERT_NO_FATAL_FAILURE(LoadWhole(movie));
    ASSERT_NE(RootClip(), nullptr);
    player->Screen().DirtyRegions().SetQuality(0);
    player->Screen().DirtyRegions().SetBits(true, kWidth, kHeight);
    List().camera.mat = MATRIX{0x10000 / 20 + 1, 0, 0, 0x10000 / 20 + 1, 0, 0};
    Update();
  }

  void Update() {
    List().root.Modify();
    List().CalcUpdate();
  }

  SObject* AtDepth(int32_t depth) { return List().FindObject(RootClip(), depth); }

  // The object's button bounds, in pixels.
  static void ExpectButtonBounds(SObject* object, const SRECT& expected) {
    SRECT bounds{};
    ASSERT_EQ(object->CalcButtonBounds(&bounds), 1);
    EXPECT_EQ(bounds.xmin, expected.xmin);
    EXPECT_EQ(bounds.xmax, expected.xmax);
    EXPECT_EQ(bounds.ymin, expected.ymin);
    EXPECT_EQ(bounds.ymax, expected.ymax);
  }

  // The depth of the object hit under the root clip, 0 for none.
  int32_t HitDepth(int x, int y) {
    SObject* hit = List().HitTest(SPOINT{x, y});
    return hit ? hit->depth : 0;
  }

  // Paints the whole stage into pixels at factor 1 over a grey background.
  void Paint() {
    raster_ = List().GetRaster();
    ASSERT_NE(raster_, nullptr);
    if (!buffer_)
      buffer_ = std::make_unique<PlatformBitBuffer>(&bufferHost_, pixels.data(), 0, kWidth, kHeight, kWidth * 4);
    std::fill(pixels.begin(), pixels.end(), kClear);
    raster_->Attach(buffer_.get(), nullptr, 1);
    List().CalcUpdate();
    raster_->BeginPaint();
    raster_->composite = 1;
    ASSERT_TRUE(List().root.Draw(raster_, &List().camera, nullptr, 0));
    raster_->PaintBits();
    raster_->composite = 0;
  }

  uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }

  // Pixels of the last Paint that must show the given colours.
  struct Probe {
    int x;
    int y;
    uint32_t expected;
  };
  void ExpectPixels(const std::vector<Probe>& probes) const {
    for (const Probe& p : probes) EXPECT_EQ(Pixel(p.x, p.y), p.expected) << p.x << "," << p.y;
  }

  static constexpr uint32_t kClear = 0xFF808080u;
  static constexpr uint32_t kRed = 0xFFFF0000u;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, kClear);
  FrameBufferHost bufferHost_{nullptr, nullptr, nullptr, 0, nullptr};
  std::unique_ptr<PlatformBitBuffer> buffer_;
  CRaster* raster_ = nullptr;
};

struct PointCase {
  const char* what;
  int x;
  int y;
  int32_t depth;  // 0: nothing hit
};

TEST_F(HitTestFixture, PointsHitTheTopmostShapeThatHoldsThem) {
  const int32_t rotated = 0x16A0A;  // 2 x cos 45 degrees: scaled by two and turned
  Load(8, {At(kSquareId, 1, 0, 100), At(kSquareId, 2, 10, 100), At(kRingId, 3, 40, 100), At(kCurveId, 4, 80, 100),
           At(kSquareId, 5, Matrix::Make(rotated, rotated, -rotated, rotated, 3000, 200)), At(kSplitId, 6, 100, 100)});
  const PointCase cases[] = {
      {"bottom square alone", 5, 110, 1},
      {"overlap goes to the higher depth", 15, 110, 2},
      {"upper square alone", 25, 110, 2},
      {"right of both", 35, 110, 0},
      {"ring", 45, 105, 3},
      {"hole of the ring", 55, 115, 0},
      {"inside the curve beyond its chord", 92, 112, 4},
      {"inside the bounds but outside the curve", 98, 118, 0},
      {"centre of the turned square", 150, 38, 5},
      {"inside the turned square near a corner", 170, 38, 5},
      {"bounding-box corner outside the turned square", 125, 15, 0},
      {"left fill of two", 105, 110, 6},
      {"right fill of two", 115, 110, 6},
      {"below everything", 100, 140, 0},
  };
  for (const PointCase& c : cases) EXPECT_EQ(HitDepth(c.x, c.y), c.depth) << c.what;
  // Edges built only for the test are given back: nothing was painted yet.
  EXPECT_EQ(AtDepth(3)->edges, nullptr);
  EXPECT_EQ(AtDepth(3)->fills, nullptr);
}

TEST_F(HitTestFixture, InvisibleObjectsAreHitOnlyWhenVisibilityIsIgnored) {
  Load(8, {At(kSquareId, 1, 0, 0), At(kSquareId, 2, 10, 0)});
  SObject* top = AtDepth(2);
  top->flags &= uint8_t(~SObject::kVisible);
  EXPECT_EQ(HitDepth(15, 10), 1) << "the hidden square leaves the one below";
  EXPECT_EQ(HitDepth(25, 10), 0);
  SObject* hit = nullptr;
  SPOINT p{25, 10};
  List().root.HitTest(hit, &List().camera, &p, 1, 0);
  EXPECT_EQ(hit, top);
}

class ClipLayerVersionTest : public HitTestFixture, public ::testing::WithParamInterface<int> {};

// The layer is the ring (0..30 pixels, hole 10..20); it clips a square of 0..40 pixels. Version
// 5 reads the layer by its fill rule, so its hole lets nothing through; version 6 and later
// read the winding of its outlines, which both run clockwise and so cover the hole.
// A clip holding the square (100..120 pixels) is a layer too, over a square of 100..140.
TEST_P(ClipLayerVersionTest, ClipLayersLetHitsThroughOnlyInsideTheirShape) {
  const int version = GetParam();
  Placement layer = At(kRingId, 1, 0, 0);
  layer.clipDepth = 2;
  Placement clipLayer = At(kPlainClipId, 5, 100, 0);
  clipLayer.clipDepth = 6;
  Load(version, {layer, At(kSquareId, 2, Matrix::Scale(0x20000, 0x20000)), At(kSquareId, 3, 0, 50), clipLayer,
                 At(kSquareId, 6, Matrix::Scale(0x20000, 0x20000, 2000, 0))});
  // Hits read the layers both before and after a paint has made their clip fills.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "after painting" : "before painting");
    EXPECT_EQ(HitDepth(5, 5), 2) << "inside the layer";
    EXPECT_EQ(HitDepth(35, 35), 0) << "outside the layer";
    EXPECT_EQ(HitDepth(15, 15), version >= 6 ? 2 : 0) << "in the layer's hole";
    EXPECT_EQ(HitDepth(10, 60), 3) << "the walk goes on past the clipped depths";
    EXPECT_EQ(HitDepth(105, 5), 6) << "inside the clip's square";
    EXPECT_EQ(HitDepth(130, 30), 0) << "outside the clip's square";
    Paint();
  }
  // Painting fills by the fill rule whatever the version.
  EXPECT_EQ(Pixel(5, 5), kRed);
  EXPECT_EQ(Pixel(15, 15), kClear);
  EXPECT_EQ(Pixel(35, 35), kClear);
  EXPECT_EQ(Pixel(105, 5), kRed);
  EXPECT_EQ(Pixel(119, 19), kRed);
  EXPECT_EQ(Pixel(125, 5), kClear);
  EXPECT_EQ(Pixel(130, 30), kClear);
}

INSTANTIATE_TEST_SUITE_P(Versions, ClipLayerVersionTest, ::testing::Values(5, 6));

TEST_F(HitTestFixture, AMaskLimitsHitsOnWhatItMasksAndIsNotHitItself) {
  // The masked square covers 0..40 pixels (scaled by two), its mask the square at 20..40.
  Load(8, {At(kSquareId, 1, Matrix::Scale(0x20000, 0x20000)), At(kSquareId, 2, 20, 20), At(kSquareId, 3, 100, 0)});
  AtDepth(1)->SetMask(AtDepth(2));
  Update();
  EXPECT_EQ(HitDepth(10, 10), 0) << "outside the mask";
  EXPECT_EQ(HitDepth(30, 30), 1) << "inside the mask";
  EXPECT_EQ(HitDepth(105, 5), 3);
  AtDepth(1)->SetMask(nullptr);
  Update();
  EXPECT_EQ(HitDepth(10, 10), 1) << "unmasked again";
  EXPECT_EQ(HitDepth(30, 30), 2) << "the former mask is an ordinary shape again";
}

TEST_F(HitTestFixture, ClipsWithButtonEventsAreTheButtonsHit) {
  Placement press = At(kPressClipId, 1, 0, 0);
  press.clipActions = PressHandler();
  Load(6, {press, At(kPlainClipId, 2, 50, 0), At(kSquareId, 3, 100, 0)});
  SObject* pressClip = AtDepth(1);
  SObject* plainClip = AtDepth(2);
  ASSERT_TRUE(pressClip->IsButtonMovieClip());
  EXPECT_FALSE(plainClip->IsButtonMovieClip());

  EXPECT_EQ(List().HitButton(SPOINT{10, 10}), pressClip);
  EXPECT_EQ(List().HitButton(SPOINT{30, 10}), nullptr) << "beside the clip's shape";
  EXPECT_EQ(List().HitButton(SPOINT{60, 10}), nullptr) << "a clip without button events";
  EXPECT_EQ(List().HitButton(SPOINT{110, 10}), nullptr) << "a shape";
  EXPECT_EQ(List().HitButton(SPOINT{60, 10}, 1), plainClip) << "a deep search takes any clip";
  EXPECT_EQ(List().HitTest(SPOINT{10, 10}), pressClip->bottomChild) << "the object walk finds the shape";

  ExpectButtonBounds(pressClip, SRECT{0, 20, 0, 20});
}

class ScriptButtonClipTest : public HitTestFixture, public ::testing::WithParamInterface<int> {
 protected:
  // Stores a value in a variable of the clip's timeline.
  void SetVariable(SObject* clip, const char* name, ScriptAtom& value) {
    ThreadScriptObject* object = clip->thread->GetScriptObject();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->SetSlotThenResetSrc(name, value, false, 0), nullptr);
  }
};

// From SWF 6 a clip whose object defines a button handler acts as a button; its "hitArea"
// names the clip whose shape takes the pointer, even an invisible one, for as long as that
// clip is on stage.
TEST_P(ScriptButtonClipTest, HandlerMethodsMakeClipsButtonsAndHitAreasTakeThePointer) {
  const int version = GetParam();
  Load(version, {At(kPlainClipId, 1, 0, 0), At(kPlainClipId, 2, 50, 0)});
  SObject* clip = AtDepth(1);
  SObject* area = AtDepth(2);
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  ASSERT_NE(runtime, nullptr);
  ScriptAtom handler;
  ASSERT_TRUE(handler.NewObject(runtime, false));
  ASSERT_TRUE(handler.GetScriptObject()->SetNativeFunc([](NativeInfo*) {}));
  SetVariable(clip, "onPress", handler);
  if (version < 6) {
    EXPECT_FALSE(clip->IsButtonMovieClip()) << "old movies have no handler methods";
    EXPECT_EQ(List().HitButton(SPOINT{10, 10}), nullptr);
    return;
  }
  ASSERT_TRUE(clip->IsButtonMovieClip());
  EXPECT_FALSE(area->IsButtonMovieClip());
  EXPECT_EQ(List().HitButton(SPOINT{10, 10}), clip) << "over its own shape";
  EXPECT_EQ(List().HitButton(SPOINT{60, 10}), nullptr);

  area->flags &= uint8_t(~SObject::kVisible);
  ScriptAtom named;
  ASSERT_TRUE(named.SetMovieClip(runtime->chunkMalloc, area->thread->GetScriptObject()));
  SetVariable(clip, "hitArea", named);
  EXPECT_EQ(clip->HitAreaObject(), area);
  EXPECT_EQ(List().HitButton(SPOINT{60, 10}), clip) << "over the invisible hit area";
  EXPECT_EQ(List().HitButton(SPOINT{10, 10}), nullptr) << "no longer over its own shape";

  // A hit area that left the stage leaves the clip its own shape again.
  ASSERT_TRUE(List().RemoveObject(RootClip(), 2));
  EXPECT_EQ(clip->HitAreaObject(), nullptr);
  EXPECT_EQ(List().HitButton(SPOINT{10, 10}), clip);

  ThreadScriptObject* object = clip->thread->GetScriptObject();
  ASSERT_TRUE(object->DeleteSlot("onPress", nullptr));
  EXPECT_FALSE(clip->IsButtonMovieClip()) << "without the handler it is a clip again";
}

INSTANTIATE_TEST_SUITE_P(Versions, ScriptButtonClipTest, ::testing::Values(5, 6));

TEST_F(HitTestFixture, AButtonIsHitOnlyOverItsHitTestRecord) {
  Load(8, {At(kButtonId, 1, 0, 40)});
  SObject* button = AtDepth(1);
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->Kind(), kCharacterButton);
  EXPECT_EQ(List().HitButton(SPOINT{55, 45}), button) << "over the hit-test record";
  EXPECT_EQ(List().HitButton(SPOINT{5, 45}), nullptr) << "over the up state only";
  ExpectButtonBounds(button, SRECT{50, 70, 40, 60});
}

// Buttons whose records are cut short, name no character or name the button itself hold no
// hit area; nothing is read past their data.
namespace brokenbuttons {

swf::Bytes Button2(uint16_t id, const swf::Bytes& records) {
  swf::Bytes body{uint8_t(id), uint8_t(id >> 8), 0, 0, 0};  // id, track flags, no actions
  body.insert(body.end(), records.begin(), records.end());
  return body;
}

// A hit-test record naming the character id, with an identity matrix and no colour transform.
swf::Bytes Record(uint8_t characterId) { return swf::Bytes{0x08, characterId, 0, 1, 0, 0x00, 0x00, 0}; }

}  // namespace brokenbuttons

TEST_F(HitTestFixture, ButtonsWithBrokenRecordsAreNotHit) {
  using brokenbuttons::Button2;
  using brokenbuttons::Record;
  SwfMovie movie(8, kStage);
  movie.Add(Definitions());
  movie.Add({swf::RawTag(34, Button2(22, Record(22))), swf::RawTag(34, Button2(23, Record(99)))});
  for (uint16_t id = 22; id <= 23; ++id) movie.Add(swf::PlaceObject2(At(id, id, 0, 0)));
  movie.Add(swf::ShowFrame());
  ASSERT_NO_FATAL_FAILURE(LoadWhole(movie));
  player->Screen().DirtyRegions().SetQuality(0);
  player->Screen().DirtyRegions().SetBits(true, kWidth, kHeight);
  List().camera.mat = MATRIX{0x10000 / 20 + 1, 0, 0, 0x10000 / 20 + 1, 0, 0};
  Update();
  for (uint16_t id = 22; id <= 23; ++id) {
    SObject* button = AtDepth(id);
    ASSERT_NE(button, nullptr) << id;
    SRECT bounds;
    EXPECT_EQ(button->CalcButtonBounds(&bounds), 0) << id;
  }
  EXPECT_EQ(List().HitButton(SPOINT{5, 5}), nullptr);
  EXPECT_FALSE(player->Tick().Halted()) << "a hit test does not halt the movie";
}

// Records cut short are bad movie data: placing such a button halts the player with error 3,
// and the hit test of what was placed still reads nothing past the data.
TEST_F(HitTestFixture, ButtonsWithRecordsCutShortHaltThePlayerWhenPlaced) {
  using brokenbuttons::Button2;
  SwfMovie movie(8, kStage);
  movie.Add(Definitions());
  movie.Add({swf::RawTag(34, Button2(20, {0x08, kSquareId, 0})),
             swf::RawTag(34, Button2(21, {0x08, kSquareId, 0, 1, 0, 0x80}))});
  for (uint16_t id = 20; id <= 21; ++id) movie.Add(swf::PlaceObject2(At(id, id, 0, 0)));
  movie.Add(swf::ShowFrame());
  file = movie.Write();
  ASSERT_EQ(player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
  player->RootMovie().PushDataComplete();
  TickAsHost(player, false);
  EXPECT_TRUE(player->Tick().Halted());
  EXPECT_EQ(player->Tick().LastFailure().note.errorCode, 3);
  for (uint16_t id = 20; id <= 21; ++id) {
    SObject* button = AtDepth(id);
    if (!button) continue;
    SRECT bounds;
    EXPECT_EQ(button->CalcButtonBounds(&bounds), 0) << id;
  }
  EXPECT_EQ(List().HitButton(SPOINT{5, 5}), nullptr);
}

TEST_F(HitTestFixture, HitButtonOutsideTheViewAnswersNullWithoutWalkingTheTree) {
  // The clip's square reaches past the stage's right edge (190..210 pixels).
  Placement press = At(kPressClipId, 1, 190, 0);
  press.clipActions = PressHandler();
  Load(6, {press});
  Paint();
  SObject* square = AtDepth(1)->bottomChild;
  ASSERT_NE(square, nullptr);
  List().FreeCache();
  ASSERT_EQ(square->edges, nullptr);

  EXPECT_EQ(List().HitTest(SPOINT{205, 5}), square) << "the shape is there";
  square->FreeCache();
  EXPECT_EQ(List().HitButton(SPOINT{205, 5}), nullptr);
  EXPECT_EQ(square->edges, nullptr) << "no object was asked";
  EXPECT_EQ(List().HitButton(SPOINT{195, 5}), AtDepth(1));
  EXPECT_NE(square->edges, nullptr) << "inside the view the walk built the shape's edges";
}

TEST_F(HitTestFixture, AMaskedSquareShowsOnlyInsideItsMask) {
  // Masked: the square scaled to 0..40 pixels. Masks: the square at 20..40 (a rectangle), the
  // two-fill square at 20..40 (its shared edge must not cut it), and a clip holding two
  // squares (the union of both).
  Load(8, {At(kSquareId, 1, Matrix::Scale(0x20000, 0x20000)), At(kSquareId, 2, 20, 20)});
  AtDepth(1)->SetMask(AtDepth(2));
  Paint();
  ExpectPixels({{10, 10, kClear},
                {30, 30, kRed},
                {19, 30, kClear},
                {20, 30, kRed},
                {39, 39, kRed},
                {45, 45, kClear},
                {30, 10, kClear}});

  // Moving the mask redraws where it was and where it goes.
  PlaceInfo move;
  move.depth = 2;
  move.flags = PlaceInfo::kMove | PlaceInfo::kMatrix;
  move.mat.tx = 0;
  move.mat.ty = 0;
  ASSERT_EQ(List().MoveObject(RootClip(), &move), AtDepth(2));
  RectSetEmpty(&List().invalidArea);
  List().CalcUpdate();
  EXPECT_EQ(List().invalidArea.xmin, 0);
  EXPECT_EQ(List().invalidArea.ymin, 0);
  EXPECT_EQ(List().invalidArea.xmax, 40);
  EXPECT_EQ(List().invalidArea.ymax, 40);
  Paint();
  EXPECT_EQ(Pixel(10, 10), kRed);
  EXPECT_EQ(Pixel(30, 30), kClear);

  AtDepth(1)->SetMask(nullptr);
  Paint();
  EXPECT_EQ(Pixel(10, 10), kRed) << "without the mask the square is whole";
  EXPECT_EQ(Pixel(30, 30), kRed);
  EXPECT_EQ(Pixel(50, 50), kClear);
}

TEST_F(HitTestFixture, MasksOfSeveralFillsAndOfSeveralObjectsClipToTheirUnion) {
  Placement twoSquares = At(kPlainClipId, 3, 60, 20);
  Load(8, {At(kSquareId, 1, Matrix::Scale(0x20000, 0x20000)), At(kSplitId, 2, 20, 20),
           At(kSquareId, 4, Matrix::Scale(0x20000, 0x20000, 1000, 0)), twoSquares});
  SObject* clip = AtDepth(3);
  // A second square inside the mask clip, 10 pixels lower and further right: 70..90, 30..50.
  PlaceInfo second;
  second.character = player->RootMovie().FindCharacter(kSquareId);
  second.depth = 2;
  second.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix;
  second.mat.tx = 200;
  second.mat.ty = 200;
  ASSERT_NE(List().PlaceObject(clip, &second), nullptr);
  AtDepth(1)->SetMask(AtDepth(2));
  AtDepth(4)->SetMask(clip);
  Paint();
  ExpectPixels({
      {25, 25, kRed},
      {29, 30, kRed},
      {30, 30, kRed},
      {35, 35, kRed},
      {15, 30, kClear},  // split mask
      {65, 25, kRed},
      {75, 35, kRed},
      {85, 35, kRed},
      {85, 25, kClear},
      {55, 25, kClear},  // union mask
  });
  EXPECT_EQ(HitDepth(85, 35), 4);
  EXPECT_EQ(HitDepth(85, 25), 0);
}

// The ring layer (120..150, hole 130..140 x 60..70) clips a square of 120..160 x 50..90 whose
// mask is the square at 135..155 x 55..75.
TEST_F(HitTestFixture, AMaskUnderAClipLayerShowsOnlyWhereBothLetItThrough) {
  Placement layer = At(kRingId, 1, 120, 50);
  layer.clipDepth = 2;
  Load(8, {layer, At(kSquareId, 2, Matrix::Scale(0x20000, 0x20000, 2400, 1000)), At(kSquareId, 3, 135, 55)});
  AtDepth(2)->SetMask(AtDepth(3));
  Paint();
  ExpectPixels({{145, 58, kRed},
                {137, 57, kRed},
                {145, 72, kRed},
                {137, 65, kClear},
                {152, 60, kClear},
                {125, 58, kClear},
                {145, 80, kClear}});
  EXPECT_EQ(HitDepth(145, 58), 2);
  EXPECT_EQ(HitDepth(125, 58), 0);
  EXPECT_EQ(HitDepth(152, 60), 0);
}

// The host's hit query over a movie it plays: buttons and clips with button events answer 2,
// shapes and empty places 1.
TEST(HitQueryTest, TheHostAsksThroughTheDisplayList) {
  FakeHost host;
  host.SetTime(10000);
  PlayerHost block{&host};
  ASSERT_TRUE(block.InitGlobals());
  PlatformPlayer* player = block.CreatePlayer();
  ASSERT_NE(player, nullptr);
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
  ASSERT_EQ(ZI_SetFrameBuffer(player->Handle(), reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4),
            1);
  Placement press = At(kPressClipId, 1, 20, 20);
  press.clipActions = PressHandler();
  SwfMovie movie(6, kStage);
  movie.Add(Definitions());
  movie.Add({swf::PlaceObject2(press), swf::PlaceObject2(At(kSquareId, 2, 60, 20)),
             swf::PlaceObject2(At(kButtonId, 3, 0, 100)), swf::ShowFrame()});
  swf::Bytes bytes = movie.Write();
  ASSERT_EQ(
      ZI_SetSWFDataBuffer(player->Handle(), "file:///movies/hit.swf", bytes.data(), uint32_t(bytes.size()), 0, 0, 0),
      1u);
  uint32_t time = 10000;
  for (int i = 0; i < 20 && pixels[size_t(30) * kWidth + 30] != 0xFFFF0000u; ++i) {
    host.SetTime(time += 100);
    ZI_DoPlay(player->Handle(), 0);
  }
  ASSERT_EQ(pixels[size_t(30) * kWidth + 30], 0xFFFF0000u) << "the movie was painted";
  EXPECT_EQ(ZI_DoHitTest(player->Handle(), 30, 30), ZI_HitButton);
  EXPECT_EQ(ZI_DoHitTest(player->Handle(), 70, 30), ZI_HitNothing) << "a shape";
  EXPECT_EQ(ZI_DoHitTest(player->Handle(), 55, 105), ZI_HitButton) << "a button's hit area";
  EXPECT_EQ(ZI_DoHitTest(player->Handle(), 5, 105), ZI_HitNothing) << "a button's up state";
  EXPECT_EQ(ZI_DoHitTest(player->Handle(), 150, 140), ZI_HitNothing);
}

}  // namespace
