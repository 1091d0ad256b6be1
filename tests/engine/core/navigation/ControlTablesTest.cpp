// Keys and controls as tables: the script key codes and the keys the platform accepts, the
// block list of controls, the depth the walk for selectable controls reaches, and hostile
// pointer input that must neither crash nor drop what the player keeps.
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "core/navigation/GlintKey.h"
#include "core/display/SObject.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/SControl.h"
#include "foundation/Allocator.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "support/PaintedStage.h"
#include "support/PlayerState.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace controltables {

// One row of the script code table. The code is signed so that named codes and character literals
// share a column; flags chooses how it is read: as a code key, in offset mode, or with 0 as a
// named key.
struct KeyCodeCase {
  int32_t code;
  uint16_t flags;
  int32_t scriptCode;
};

TEST(KeyCodeTest, CodeKeysNamedKeysAndCharactersMapToTheirScriptCodes) {
  const uint16_t code = GlintKey::kCodeKey;
  const uint16_t offset = GlintKey::kCodeOffsetMode;
  const KeyCodeCase cases[] = {
      {1, code, 37},
      {2, code, 39},
      {3, code, 36},
      {4, code, 35},
      {5, code, 45},
      {6, code, 46},
      {7, code, 12},
      {8, code, 8},
      {13, code, 13},
      {14, code, 38},
      {15, code, 40},
      {16, code, 33},
      {17, code, 34},
      {18, code, 9},
      {19, code, 27},
      {22, code, 19},
      {23, code, 20},
      {24, code, 144},
      {25, code, 145},
      {32, code, 32},
      {101, code, 69},
      {102, code, 70},
      {104, code, 72},
      {300, code, 9},
      {301, code, 18},
      {302, code, 20},
      {303, code, 16},
      {304, code, 17},
      {4000, code, 4000},
      {'a', code, 65},
      {'Z', code, 90},
      {'7', code, 55},
      {'!', code, 49},
      {'"', code, 222},
      {'\'', code, 222},
      {'(', code, 57},
      {')', code, 48},
      {'+', code, 187},
      {'=', code, 187},
      {'<', code, 188},
      {'_', code, 189},
      {'?', code, 191},
      {':', code, 186},
      {'@', code, 50},
      {'\\', code, 220},
      {'|', code, 220},
      {'`', code, 192},
      {'~', code, 192},
      {'{', code, 219},
      {'}', code, 221},
      {'^', code, 54},
      // 101, 102 and 104 name shift, control and alt too, but as characters 'e', 'f' and 'h'
      // they are read through the character table first.
      // Named keys: only characters are mapped; a soft key's code 0 stays 0.
      {0, 0, 0},
      {19, 0, 19},
      {'q', 0, 81},
      {1, 0, 1},
      // The offset mode shifts codes above 47 by 48, others by 64.
      {48, offset, 96},
      {47, offset, 111},
      {1, offset, 65},
  };
  // A new key is built for each row because KeyCode keeps its first answer; a key shared between
  // rows would go on returning the first row's code.
  for (const KeyCodeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " flags " + std::to_string(c.flags));
    GlintKey key;
    key.id.code = uint32_t(c.code);
    key.flags = c.flags;
    EXPECT_EQ(key.KeyCode(), c.scriptCode);
    // Code 2 would map to 39 as a code key, so a row such as {1, code, 37} shows that the first
    // answer is kept. The row {0, 0, 0} asks the same of 0: it has to count as an answer already
    // found, not as "not computed yet".
    key.id.code = 2;
    EXPECT_EQ(key.KeyCode(), c.scriptCode) << "computed once";
  }
}

TEST(KeyCodeTest, ThePlatformAcceptsLegalCodesAndTheTwelveSoftKeyNamesOnly) {
  // 128 to 255 are typed Latin-1 characters.
  for (uint32_t code : {1u, 6u, 8u, 13u, 19u, 26u, 31u, 126u, 128u, 252u, 255u, 256u, 300u, 4000u}) {
    EXPECT_TRUE(PlatformGlintKey::IsLegalKeyCode(code)) << code;
  }
  // Being legal here and having a script code are separate questions: 7 and 25 are refused
  // although the table above maps them to 12 and 145.
  for (uint32_t code : {0u, 7u, 9u, 12u, 20u, 25u, 27u, 30u, 127u}) {
    EXPECT_FALSE(PlatformGlintKey::IsLegalKeyCode(code)) << code;
  }
  // The name is held as UTF-16 and narrowed when wide is false, so one table covers both
  // encodings. The names are plain ASCII, so narrowing loses nothing.
  struct NameCase {
    std::u16string name;
    bool wide;
    bool accepted;
  };
  const NameCase names[] = {{u"soft3", true, true},    {u"soft3", false, true},  {u"soft12", false, true},
                            {u"soft13", false, false}, {u"Soft1", false, false}, {u"soft1", true, true},
                            {u"soft", false, false},   {u"soft0", true, false}};
  FakeHost host;
  PlayerHost block(&host);
  // Initialise is given the allocator from these globals, so they must exist first. The keys live
  // inside the loop and are destroyed before the block that holds the allocator.
  ASSERT_TRUE(block.InitGlobals());
  for (const NameCase& c : names) {
    std::string narrow(c.name.begin(), c.name.end());
    SCOPED_TRACE(narrow + (c.wide ? " (UTF-16)" : ""));
    // The length counts code units, not bytes: "soft12" is 6 in either encoding. The buffers are
    // locals of this pass and outlive the key's Initialise call.
    ZI_Text text = c.wide ? ZI_Text{const_cast<char16_t*>(c.name.data()), ZI_UTF16EncodingForm, uint32_t(c.name.size())}
                          : ZI_Text{narrow.data(), ZI_CStringEncodingForm, uint32_t(narrow.size())};
    ZI_KeyId id = {&text, 0};
    PlatformGlintKey key;
    // The last argument is the value the key carries, checked below as 5; it plays no part in
    // whether the name is accepted.
    EXPECT_EQ(key.Initialise(block.globals->MainAllocator(), &id, 5), c.accepted);
    // A refused name leaves no key worth reading, so the checks on script code and copies are for
    // accepted names.
    if (!c.accepted) continue;
    EXPECT_EQ(key.KeyCode(), 0);
    EXPECT_EQ(key.value, 5);
    PlatformGlintKey copy(key);
    ASSERT_NE(copy.id.name, nullptr);
    EXPECT_NE(copy.id.name, key.id.name) << "the copy owns its own name";
    // The two name pointers were just shown to differ, so equality has to come from what the names
    // say and not from where they are stored.
    EXPECT_TRUE(copy.Equals(key));
    PlatformGlintKey assigned;
    assigned = key;
    EXPECT_TRUE(assigned.Equals(key));
    EXPECT_EQ(assigned.value, 5);
  }
}

// SetUp opens the stage without a movie and Start loads one later, which lets a test send input to
// a player that has not started yet.
class ControlStage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
  }
  // Loads a movie and ticks until the player reports that it has started. It returns void because
  // the ASSERT macros need that, and a failed one leaves this helper only, not the calling test.
  void Start(const swf::Bytes& movie) {
    ASSERT_TRUE(stage.Load(movie, "file:///movies/controls.swf"));
    SetDeviceCapabilities(stage.player, PlayerScreen::kDeviceMouse);
    for (int i = 0; i < 4; ++i) stage.Tick();
    ASSERT_TRUE(stage.player->Tick().PlayerStarted());
  }
  CoreNavigation& Navigation() { return stage.player->Navigation(); }

  PaintedStage stage;
};

// Adds the closing "end" itself, so callers pass the body alone. It returns a value, which rules
// out ASSERT; an assembly error is reported with its text and the bytes are returned regardless.
swf::Bytes Program(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

// One stopped frame on a stage of 2000 by 1000 twips, which is 100 by 50 pixels. The panning test
// depends on that size for its limits.
swf::Bytes EmptyMovie() {
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  movie.Add(swf::DoAction(Program("stop"))).Add(swf::ShowFrame());
  return movie.Write();
}

TEST_F(ControlStage, TheSeventeenthControlOpensABlockAndTheTwoHundredFiftySeventhGrowsThePointers) {
  Start(EmptyMovie());
  SControlList list(&Navigation());
  for (int32_t i = 1; i <= 257; ++i) {
    // No object is needed, since the test is about storage: the count, the blocks and the array of
    // block pointers.
    ASSERT_TRUE(list.AddControl(nullptr));
    // Rounds up to whole blocks of 16: 16 controls give 31 / 16 = 1, 17 give 32 / 16 = 2, and 257
    // give 272 / 16 = 17, one more than the first 16 block pointers can hold.
    const int32_t blocks = (i + SControlList::kBlockControls - 1) / SControlList::kBlockControls;
    if (i == 16 || i == 17 || i == 256 || i == 257) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list.Count(), i);
      EXPECT_EQ(list.blockCount, blocks);
      EXPECT_EQ(list.PointerCapacity(), i <= 256 ? 16 : 32);
    }
  }
  EXPECT_EQ(list.blocks[16]->elementSize, uint32_t(sizeof(SControl)));
  EXPECT_EQ(list.blocks[16]->elementCount, 16u);
  // Index 256 is 16 * 16 + 0, the first slot of the seventeenth block. Index 257 equals the count,
  // so it is already past the end and yields null.
  EXPECT_EQ(list.At(256), &list.blocks[16]->controls[0]);
  EXPECT_EQ(list.At(257), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
  EXPECT_EQ(list.At(200)->navigation, &Navigation());
  list.Reset();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.blockCount, 17) << "the blocks stay for the next walk";
  EXPECT_FALSE(list.Expand(-1));
}

// Clips nested twenty deep, each a tab stop: the walk keeps sixteen levels from the stage, so
// the root clip and fifteen clips under it are visited.
TEST_F(ControlStage, AClipNestedDeeperThanSixteenLevelsIsNeverOfferedForSelection) {
  constexpr uint16_t kLevels = 20;
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 100, 100);
  movie.Add(swf::DefineShape(1, {0, 0, 100, 100}, square));
  // Ids run downwards because a character must be defined before a sprite places it. Sprite 120
  // holds the square, 119 holds 120, and so on up to 101, which the root places.
  for (uint16_t id = 100 + kLevels; id > 100; --id) {
    swf::Placement inner;
    inner.depth = 1;
    inner.characterId = id == 100 + kLevels ? uint16_t(1) : uint16_t(id + 1);
    inner.name = "c";
    movie.Add(swf::DefineSprite(id, {swf::PlaceObject2(inner), swf::ShowFrame()}));
  }
  swf::Placement top;
  top.depth = 1;
  top.characterId = 101;
  top.name = "c";
  movie.Add(swf::PlaceObject2(top));
  movie.Add(swf::DoAction(Program("stop"))).Add(swf::ShowFrame());
  Start(movie.Write());
  std::vector<SObject*> chain;
  // Follows the single child of each level from the outermost clip inwards and stops at the
  // square, the first child that is not a clip. chain[0] is therefore sprite 101 and chain[19] is
  // sprite 120.
  for (SObject* at = stage.player->RootMovie().rootObject->bottomChild; at && at->IsClip(); at = at->bottomChild) {
    at->tabIndex = 1;
    chain.push_back(at);
  }
  ASSERT_EQ(chain.size(), size_t(kLevels));
  SControlList* list = Navigation().GetSelectableControls();
  ASSERT_EQ(list->Count(), 15);
  // The list runs from the outside in, so its index matches the chain's; chain[14] is the last
  // clip listed and chain[15] the first one beyond the limit.
  for (int32_t i = 0; i < list->Count(); ++i) EXPECT_EQ(list->At(i)->object, chain[size_t(i)]) << i;
  EXPECT_TRUE(chain[14]->flags & SObject::kTopFlag) << "a listed object is marked";
  EXPECT_FALSE(chain[15]->flags & SObject::kTopFlag);
  // Hiding the fourth clip leaves chain[0] to chain[2], hence the count of 3. chain[14] was marked
  // by the first walk, which makes it the one to check for a cleared mark.
  chain[3]->flags &= uint8_t(~SObject::kVisible);
  EXPECT_EQ(Navigation().GetSelectableControls()->Count(), 3) << "a hidden clip hides its subtree";
  EXPECT_FALSE(chain[14]->flags & SObject::kTopFlag) << "a new walk clears the old marks";
}

TEST_F(ControlStage, InputBeforeTheMovieStartsIsDroppedAndUnknownCodesQueueNothing) {
  PlatformPlayer* player = stage.player;
  EXPECT_EQ(player->Input().OfferMouseEvent(SPOINT{10, 10}, ZI_MouseDown), 1) << "not started: dropped, still accepted";
  EXPECT_EQ(player->Events().Head(), nullptr);
  Start(EmptyMovie());
  // Cleared first so that the flag seen below can only come from the offer that follows.
  SetEventPending(player, false);
  // The inner input object accepts an unknown code and sets the pending flag without queueing an
  // event, while the public entry below answers 0 for the same code.
  EXPECT_EQ(player->Input().OfferMouseEvent(SPOINT{10, 10}, 99), 1);
  EXPECT_TRUE(player->Tick().EventPending());
  EXPECT_EQ(player->Events().Head(), nullptr);
  EXPECT_EQ(ZI_OfferMouseEvent(player->Handle(), 10, 10, 99), 0) << "the entry refuses codes it does not know";
}

// Points anywhere, the nowhere point included, pass through the steps without harm; a drag
// from script follows none of the extreme points off the stage's arithmetic.
TEST_F(ControlStage, PointerCoordinatesAtTheExtremesAreHarmless) {
  swf::SwfMovie movie(7, {0, 0, 2000, 1000});
  movie.Add(swf::DefineSprite(2, {swf::ShowFrame()}));
  swf::Placement clip;
  clip.depth = 1;
  clip.characterId = 2;
  clip.name = "clip";
  movie.Add(swf::PlaceObject2(clip));
  // startDrag pops the target, then the lock-to-centre flag, then the constraint flag. The 0
  // pushed first means no constraint rectangle, so nothing narrows the pointer's range before the
  // drag uses it.
  movie.Add(swf::DoAction(Program("push 0, 1, \"clip\"\nstartDrag\nstop"))).Add(swf::ShowFrame());
  Start(movie.Write());
  CorePlayer* player = stage.player;
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX - 1, INT32_MAX};
  for (int32_t x : extremes) {
    for (int32_t y : {INT32_MIN, 0, INT32_MAX}) {
      // Each point gets a whole click with moves around it, queued together before one tick, so a
      // drag step and a press both meet the extreme values.
      for (uint32_t code : {ZI_MouseMove, ZI_MouseDown, ZI_MouseMove, ZI_MouseUp}) {
        EXPECT_EQ(player->Input().OfferMouseEvent(SPOINT{x, y}, code), 1);
      }
      stage.Tick();
    }
  }
  EXPECT_FALSE(player->Tick().Halted());
  // The drag was started by script, so the many mouse-ups above do not end it.
  EXPECT_NE(Navigation().DragObject(), nullptr);
}

// A handler that removes its own button or clip leaves the navigation nothing stale: the
// selection and the pressed control forget the object, and the next events find nothing.
TEST_F(ControlStage, AControlRemovedByItsOwnHandlerIsForgotten) {
  // The root timeline's second frame removes the control.
  const std::string kGotoSecondFrame = "setTarget \"/\"\ngotoFrame 1\nsetTarget \"\"";
  // Both kinds of control run the same script, but a button reaches it through a condition action
  // and a clip through an onPress member. Each pass has its own player, as each loads its own
  // movie.
  for (bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "a clip acting as a button" : "a button");
    PaintedStage fresh;
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.InstallBuffer());
    swf::SwfMovie movie(7, {0, 0, 2000, 1000});
    swf::Shape square;
    square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
    movie.Add(swf::DefineShape(1, {0, 0, 400, 400}, square));
    std::string frameScript = "stop";
    if (clip) {
      swf::Placement shape;
      shape.depth = 1;
      shape.characterId = 1;
      movie.Add(swf::DefineSprite(10, {swf::PlaceObject2(shape), swf::ShowFrame()}));
      // Assigning onPress is what makes the clip act as a button. The handler's setTarget "/" is
      // needed because gotoFrame would otherwise move the clip's own timeline instead of the
      // root's.
      frameScript = "push \"target\"\ngetVariable\npush \"onPress\"\nfunction2 () {\n" + kGotoSecondFrame +
                    "\n}\nsetMember\nstop";
    } else {
      swf::Button2Definition button;
      button.id = 10;
      swf::ButtonRecord record;
      record.states = swf::kButtonUp | swf::kButtonOver | swf::kButtonDown | swf::kButtonHitTest;
      button.records = {record};
      button.actions = {swf::ButtonCondAction{swf::kCondOverUpToOverDown, Program(kGotoSecondFrame)}};
      movie.Add(swf::DefineButton2(button));
    }
    swf::Placement place;
    place.depth = 1;
    place.characterId = 10;
    place.name = "target";
    movie.Add(swf::PlaceObject2(place));
    movie.Add(swf::DoAction(Program(frameScript))).Add(swf::ShowFrame());
    movie.Add(swf::RemoveObject2(1)).Add(swf::DoAction(Program("stop"))).Add(swf::ShowFrame());
    ASSERT_TRUE(fresh.Load(movie.Write(), "file:///movies/remove.swf"));
    SetDeviceCapabilities(fresh.player, PlayerScreen::kDeviceMouse);
    for (int i = 0; i < 4; ++i) fresh.Tick();
    PX_Object* handle = fresh.player->Handle();
    SObject* target = fresh.player->DisplayObjects().FindObject(fresh.player->RootMovie().rootObject, 1);
    ASSERT_NE(target, nullptr);
    // The pointer has to be over the control before the press, because the button's action runs on
    // the change from over-up to over-down. The square is 400 twips, or 20 pixels, wide, so (10,
    // 10) is its middle.
    EXPECT_EQ(ZI_OfferMouseEvent(handle, 10, 10, ZI_MouseMove), 1);
    fresh.Tick();
    EXPECT_EQ(fresh.player->Navigation().SelectedObject(), target) << "rolled over";
    EXPECT_EQ(ZI_OfferMouseEvent(handle, 10, 10, ZI_MouseDown), 1);
    fresh.Tick();
    // From here target points to a removed object and must not be dereferenced; the test looks the
    // place up again instead.
    EXPECT_EQ(fresh.player->DisplayObjects().FindObject(fresh.player->RootMovie().rootObject, 1), nullptr)
        << "the press removed it";
    EXPECT_EQ(fresh.player->Navigation().SelectedObject(), nullptr);
    // (12, 12) is still inside the square's old area, so a remembered control would be hit. The
    // first mouse-up ends the press whose control has gone, and the rest is a fresh click on the
    // empty spot.
    for (uint32_t code : {ZI_MouseMove, ZI_MouseUp, ZI_MouseMove, ZI_MouseDown, ZI_MouseUp}) {
      EXPECT_EQ(ZI_OfferMouseEvent(handle, 12, 12, code), 1);
      fresh.Tick();
    }
    EXPECT_FALSE(fresh.player->Tick().Halted());
  }
}

// A view zoomed to twice the stage pans only as far as the movie reaches past the client.
TEST_F(ControlStage, PanningStopsAtTheMoviesEdges) {
  Start(EmptyMovie());
  CorePlayer* player = stage.player;
  // A reference to the live camera, so each PanBy shows up in it and the cases build on one
  // another; their order matters.
  MATRIX& pan = player->Host()->Display().camera;
  // Scales are 16.16 fixed point, so 0x20000 is 2. The 100 by 50 pixel movie then covers 200 by
  // 100, which leaves tx a range of -100 to 0 and ty one of -50 to 0.
  MatrixScale(0x20000, 0x20000, &pan);
  player->Screen().SetCamera(0);
  // dx and dy are the step asked for, while tx and ty are the camera's position afterwards. A
  // positive step lowers the translation.
  struct PanCase {
    int32_t dx;
    int32_t dy;
    bool moved;
    int32_t tx;
    int32_t ty;
  };
  const PanCase cases[] = {
      {30, 10, true, -30, -10},   {-500, 0, true, 0, -10},  {500, 500, true, -100, -50},
      {10, 10, false, -100, -50}, {0, 0, false, -100, -50}, {-10, -60, true, -90, 0},
  };
  // From (-30, -10) a dx of -500 would give 470 and is held at 0. In the corner (-100, -50) a
  // further (10, 10) changes nothing and returns false. The last step gives -90, and -50 + 60 = 10
  // is held at 0.
  for (const PanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    EXPECT_EQ(Navigation().PanBy(c.dx, c.dy), c.moved);
    EXPECT_EQ(pan.tx, c.tx);
    EXPECT_EQ(pan.ty, c.ty);
  }
  // Resetting drops the zoom as well as the offset: the scale returns to 0x10000, which is 1.
  Navigation().ResetPan();
  EXPECT_EQ(pan.a, 0x10000);
  EXPECT_EQ(pan.tx, 0);
}

}  // namespace controltables
