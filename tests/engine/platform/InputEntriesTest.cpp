// The input entries inside the player: which keys and pointer events reach the core's queue
// as navigation events and where, what the edited text field is given in restricted mode,
// the text the host's editor hands back, and the media types and notices the host registers.
#include "core/navigation/DelayedEvent.h"
#include "core/navigation/GlintKey.h"
#include "core/text/InputTextField.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "platform/MediaTypeList.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A player whose client rectangle the test chooses.
class InputPlayer : public PlatformPlayer {
 public:
  explicit InputPlayer(PlatformGlobals* globals) : PlatformPlayer(globals) {}
  // The members run xmin, xmax, ymin, ymax. The entries read the rectangle through this override,
  // so its origin is what a host point is shifted by: (10, 20) becomes (110, 70).
  void ClientRect(SRECT* rect) override { *rect = client; }
  SRECT client = {100, 300, 50, 150};  // 200 wide, 100 high, at (100, 50)
};

// An edit field that records what the entries ask of it.
class FakeField : public InputTextField {
 public:
  explicit FakeField(int version = 8) : version_(version) {}
  bool IsActive() const override { return active; }
  // Clears only the fake's own flag. It does not detach the field from the player, so a test that
  // finds ActiveInputField() null is seeing the player's work.
  void Deactivate() override {
    active = false;
    ++deactivations;
  }
  // Returns keyResult, so a test can give the field an unusual answer and check that the entry
  // passes it back to the host.
  int HandleKeyEvent(const ZI_KeyId* key, uint32_t code) override {
    keys.push_back({key->code, code});
    return keyResult;
  }
  // The recorded point is the one the entry computed, already moved by the client rectangle's
  // origin.
  int HandleRestrictedModeMouseEvent(SPOINT point, uint32_t code) override {
    mouse.push_back({point.x, point.y, int32_t(code)});
    return 1;
  }
  // Half-open on both axes: xmax and ymax lie outside. With the default control, (160, 65) is
  // inside and (100, 50) is outside.
  bool ControlContains(SPOINT point) const override {
    return point.x >= control.xmin && point.x < control.xmax && point.y >= control.ymin && point.y < control.ymax;
  }
  int Version() const override { return version_; }
  const char* Text() const override { return text.c_str(); }
  // Counts each call, even one with an equal value, so a count of 0 proves that the entry compared
  // the texts before setting.
  void SetText(const char* value) override {
    text = value;
    ++sets;
  }

  bool active = true;
  int deactivations = 0;
  int keyResult = 1;
  int sets = 0;
  std::string text;
  // In the player's coordinates, not the host's. The host reaches it by subtracting the client
  // origin: host point (60, 15) is (160, 65) here.
  SRECT control = {150, 250, 60, 80};
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  // Each element holds x, y and the event code, in that order.
  std::vector<std::vector<int32_t>> mouse;

 private:
  int version_;
};

// What the queue holds: the event type, and for navigation events the point or key code.
struct Queued {
  uint32_t type;
  int32_t x;
  int32_t y;
  // Signed and 64 bits wide, so -1 stays distinct from every 32-bit key code.
  int64_t keyCode;  // -1 without a key
  uint16_t keyFlags;
  bool operator==(const Queued& other) const {
    return type == other.type && x == other.x && y == other.y && keyCode == other.keyCode && keyFlags == other.keyFlags;
  }
};

// gtest prints a failed comparison through this operator, which it finds because it stands in the
// same namespace as Queued.
std::ostream& operator<<(std::ostream& out, const Queued& q) {
  return out << "{type " << q.type << ", " << q.x << ", " << q.y << ", key " << q.keyCode << " flags " << q.keyFlags
             << "}";
}

constexpr int32_t kNowhere = PlayerInput::kCoordNowhere;

// The point is fixed at 0, 0. Queue() builds its key entries through this helper too, so the point
// stored in a key event never takes part in a comparison.
Queued Key(uint32_t type, int64_t code, uint16_t flags = GlintKey::kCodeKey | GlintKey::kInitialised) {
  return Queued{type, 0, 0, code, flags};
}
Queued Mouse(uint32_t type, int32_t x, int32_t y) { return Queued{type, x, y, -1, 0}; }

// Each test starts with a player that counts as started, at version 8. Tests call the public
// entries with the handle, then compare Queue() with the events they expect, or look at the
// FakeField they put under edit.
class InputEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals must exist before a player can be made in the block, and the handle is read from
    // the finished player. The fatal assertions stop the test before a null player is used.
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayerAs<InputPlayer>();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
    Start(ZI_CreateExtendedInterface, 8);
  }
  // The fields are locals of the test bodies and are already gone here, so the player has to drop
  // its pointer before the block is torn down.
  void TearDown() override { SetActiveInputField(player, nullptr); }

  // The first tick has run a movie of that version.
  void Start(uint32_t flags, uint8_t version) {
    // May be called again within a test to change the flags or the version of the same player, as
    // the older-content and edited-text tests do.
    block.globals->SetCreationFlags(flags);
    SetRootVersion(player, version);
    SetPlayerStarted(player, true);
  }

  // Walks the list without removing anything, so events stay for later calls. A test that loops
  // over cases has to call ClearQueue() between them.
  std::vector<Queued> Queue() const {
    std::vector<Queued> out;
    for (DelayedEvent* event = player->Events().Head(); event; event = event->next) {
      // The cast below is valid only for navigation events. Other types are reported by type
      // alone, with no point and no key.
      if (!DelayedEvent::IsNavigationEvent(event->type)) {
        out.push_back(Queued{event->type, 0, 0, -1, 0});
        continue;
      }
      auto* navigation = static_cast<DelayedNavigationEvent*>(event);
      // Key and pointer events share one class; a key pointer marks the former, and only without
      // it is the point meaningful.
      if (navigation->key) {
        out.push_back(Key(event->type, navigation->key->id.code, navigation->key->flags));
      } else {
        out.push_back(Mouse(event->type, navigation->x, navigation->y));
      }
    }
    return out;
  }
  void ClearQueue() {
    while (player->Events().Head()) player->Events().PopAndDestroyDelayedEventQueueHead();
  }
  // The field belongs to the player's input and the mode to its event queue, so both have to be
  // set. The player keeps only the pointer, so the field must live until it is detached.
  void EditField(FakeField* field) {
    SetActiveInputField(player, field);
    player->Events().BeginRestrictedMode();
  }

  // Declared before block, which takes its address. Members are destroyed in reverse order, so the
  // host is still alive while the block goes down.
  FakeHost host;
  PlayerHost block{&host};
  InputPlayer* player = nullptr;
  PX_Object* handle = nullptr;
};

// Sends five keys and expects four events, in the order of the calls. Each call answers 1,
// including the one that queues nothing, so the result tells the host that the key was taken, not
// that an event exists.
TEST_F(InputEntriesTest, KeysReachTheCoreAsNavigationEvents) {
  ZI_KeyId a = {nullptr, 'a'};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyDown), 1);
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyPress), 1);
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyUp), 1);
  ZI_KeyId consumed = {nullptr, 31};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &consumed, ZI_KeyDown), 1);
  ZI_KeyId backward = {nullptr, 26};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &backward, ZI_KeyDown), 1);
  const uint16_t backwardFlags = GlintKey::kCodeKey | GlintKey::kInitialised | GlintKey::kBackwardKey;
  EXPECT_EQ(Queue(),
            (std::vector<Queued>{Key(DelayedEvent::kEventKeyDownEvent, 'a'),
                                 Key(DelayedEvent::kEventKeyPressEvent, 'a'), Key(DelayedEvent::kEventKeyUpEvent, 'a'),
                                 Key(DelayedEvent::kEventKeyDownEvent, 18, backwardFlags)}))
      << "code 31 is consumed without an event; the backward key goes as a tab marked backward";
  // Queueing also raises the pending flag in the tick's state.
  EXPECT_NE(player->Tick().StateFlags() & TickState::kStateDelayedEventsPending, 0u);
  ASSERT_NE(player->Input().LastKeyId(), nullptr);
  // The last key is remembered as the host sent it: 26, not the 18 that went into the queue.
  EXPECT_EQ(player->Input().LastKeyId()->code, 26u);
  EXPECT_EQ(player->Input().LastKeyEventCode(), uint32_t(ZI_KeyDown));
}

// Three presses give four events. The second 'a' comes without a key up after the first, so a key
// down is put before it; 'b' is a different key and gets its press alone.
TEST_F(InputEntriesTest, ARepeatedPressIsPrecededByAKeyDown) {
  ZI_KeyId a = {nullptr, 'a'};
  ZI_KeyId b = {nullptr, 'b'};
  ZI_OfferKeyEvent(handle, &a, ZI_KeyPress);
  ZI_OfferKeyEvent(handle, &a, ZI_KeyPress);
  ZI_OfferKeyEvent(handle, &b, ZI_KeyPress);
  EXPECT_EQ(Queue(), (std::vector<Queued>{
                         Key(DelayedEvent::kEventKeyPressEvent, 'a'), Key(DelayedEvent::kEventKeyDownEvent, 'a'),
                         Key(DelayedEvent::kEventKeyPressEvent, 'a'), Key(DelayedEvent::kEventKeyPressEvent, 'b')}));
}

TEST_F(InputEntriesTest, OlderContentTurnsTheFirstSoftKeysIntoPageKeysAndIgnoresInsert) {
  // Starts the same player again with version 6 content, the version this translation depends on
  // here.
  Start(ZI_CreateExtendedInterface, 6);
  char soft1[] = "soft1";
  ZI_Text name = {soft1, ZI_CStringEncodingForm, 5};
  // The code is 0, so the name alone identifies the key. It arrives in the queue as code 16
  // without a name being checked.
  ZI_KeyId softKey = {&name, 0};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &softKey, ZI_KeyDown), 1);
  // Code 5 is answered with 1 like an accepted key, yet leaves neither an event nor an error
  // behind.
  ZI_KeyId insert = {nullptr, 5};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &insert, ZI_KeyDown), 1);
  EXPECT_EQ(Queue(), std::vector<Queued>{Key(DelayedEvent::kEventKeyDownEvent, 16)});
  EXPECT_TRUE(host.errors().empty());
}

// Each of the three conditions is set up on its own, and each refusal must answer 0 and queue
// nothing.
TEST_F(InputEntriesTest, KeysAreDroppedBeforeTheFirstTickAndWhilePaused) {
  ZI_KeyId a = {nullptr, 'a'};
  SetPaused(player, true);
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyDown), 0);
  SetPaused(player, false);
  SetPlayerStarted(player, false);
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyDown), 0);
  // A nonzero count makes the player look as though an entry were already running.
  player->nesting = 1;
  // Started again and no longer paused, so the next refusal can only come from the nesting count.
  SetPlayerStarted(player, true);
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyDown), 0) << "inside another entry";
  player->nesting = 0;
  EXPECT_TRUE(Queue().empty());
}

struct MouseCase {
  const char* name;
  int32_t x;
  int32_t y;
  uint32_t code;
  // Seeds the last known pointer position, which decides whether a move outside the rectangle
  // still has to be told.
  bool lastInside;
  int32_t result;
  std::vector<Queued> queued;
};

// Inside points get the origin added, and the far edges are exclusive: (199, 99) becomes (299,
// 149), while x 200 or y 100 is outside. Outside, a press is refused, a release is still queued at
// nowhere, and a move is queued at nowhere only when the last point was inside. That way the core
// learns once that the pointer has left.
TEST_F(InputEntriesTest, PointerEventsAreMovedIntoTheClientRectangleOrOfferedAtNowhere) {
  const MouseCase cases[] = {
      {"down inside", 10, 20, ZI_MouseDown, false, 1, {Mouse(DelayedEvent::kEventMouseDown, 110, 70)}},
      {"up inside", 0, 0, ZI_MouseUp, false, 1, {Mouse(DelayedEvent::kEventMouseUp, 100, 50)}},
      {"move inside", 199, 99, ZI_MouseMove, false, 1, {Mouse(DelayedEvent::kEventMouseMove, 299, 149)}},
      {"down at the width", 200, 10, ZI_MouseDown, true, 0, {}},
      {"down below", 10, 100, ZI_MouseDown, true, 0, {}},
      {"down at a negative x", -1, 10, ZI_MouseDown, true, 0, {}},
      {"up at the width", 200, 10, ZI_MouseUp, false, 1, {Mouse(DelayedEvent::kEventMouseUp, kNowhere, kNowhere)}},
      {"move out after a point inside",
       500,
       10,
       ZI_MouseMove,
       true,
       1,
       {Mouse(DelayedEvent::kEventMouseMove, kNowhere, kNowhere)}},
      {"move out after a point outside", 500, 10, ZI_MouseMove, false, 0, {}},
      {"a code below the mouse codes", 10, 10, 31, true, 0, {}},
      {"a code above the mouse codes", 10, 10, 35, true, 0, {}},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearQueue();
    // (150, 60) lies within 100 to 300 by 50 to 150; kNowhere stands for a pointer that is already
    // outside.
    SetLastMousePoint(player, c.lastInside ? SPOINT{150, 60} : SPOINT{kNowhere, kNowhere});
    EXPECT_EQ(ZI_OfferMouseEvent(handle, c.x, c.y, c.code), c.result);
    EXPECT_EQ(Queue(), c.queued);
  }
}

// (10, 10) is inside the 200 by 100 rectangle but finds nothing to hit in this player; x 200 is
// one past the right edge. The last call repeats the inside point on a player that has not
// started.
TEST_F(InputEntriesTest, TheHitTestAnswersNothingOutsideTheClientRectangleAndBeforeTheFirstTick) {
  EXPECT_EQ(ZI_DoHitTest(handle, 10, 10), ZI_HitNothing);
  EXPECT_EQ(ZI_DoHitTest(handle, 200, 10), ZI_HitNothing);
  SetPlayerStarted(player, false);
  EXPECT_EQ(ZI_DoHitTest(handle, 10, 10), ZI_HitNothing);
}

TEST_F(InputEntriesTest, InRestrictedModeKeysGoToTheEditedField) {
  FakeField field;
  // Differs from the 1 that the core path answers in the other tests, so the result below shows
  // that the field's own answer came through.
  field.keyResult = 7;
  EditField(&field);
  ZI_KeyId a = {nullptr, 'a'};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyDown), 7);
  EXPECT_EQ(field.keys, (std::vector<std::pair<uint32_t, uint32_t>>{{'a', ZI_KeyDown}}));
  EXPECT_TRUE(Queue().empty());
  ASSERT_NE(player->Input().LastKeyId(), nullptr);
  // The key's id is remembered even in restricted mode, but the event code stays 0, since no key
  // event went to the core.
  EXPECT_EQ(player->Input().LastKeyEventCode(), 0u);
  EXPECT_EQ(player->Input().RestrictedKeyCount(), 0) << "counted only while it is handled";

  // A key for an inactive field is swallowed.
  field.active = false;
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &a, ZI_KeyDown), 0);
  EXPECT_EQ(field.keys.size(), 1u);
  EXPECT_TRUE(Queue().empty());
}

// The entry ends editing before it offers the key to the core. Editing is therefore over even for
// "soft07", which the core then refuses.
TEST_F(InputEntriesTest, ASoftKeyEndsEditingAndReachesTheCore) {
  for (const char* name : {"soft2", "soft12", "soft07"}) {
    SCOPED_TRACE(name);
    // The events of the previous name are still queued, because Queue() only reads them.
    ClearQueue();
    FakeField field;
    EditField(&field);
    ZI_Text text = {const_cast<char*>(name), ZI_CStringEncodingForm, uint32_t(std::strlen(name))};
    // With a code of 0 only the name can mark this as a soft key.
    ZI_KeyId soft = {&text, 0};
    // The entry reads "soft07" as soft key 7, but the core accepts only the exact names
    // soft1 to soft12 and reports the key as illegal.
    bool exact = std::string(name) != "soft07";
    EXPECT_EQ(ZI_OfferKeyEvent(handle, &soft, ZI_KeyDown), exact ? 1 : 0);
    EXPECT_EQ(field.deactivations, 1);
    EXPECT_TRUE(field.keys.empty());
    EXPECT_FALSE(player->Events().IsInRestrictedMode());
    EXPECT_EQ(player->Input().ActiveInputField(), nullptr);
    EXPECT_EQ(Queue().size(), size_t(exact ? 1 : 0));
    EXPECT_EQ(host.errors(), exact ? std::vector<int>{} : std::vector<int>{ZI_ErrorIllegalKeyCode});
    // The host outlives the iteration, so its error list is emptied before another name is
    // compared with it.
    host.ClearErrors();
  }
  // Page keys count as soft keys too; "soft13" does not.
  FakeField field;
  EditField(&field);
  // A page key given by code, without a name, takes the same path: it ends editing and is answered
  // with 1.
  ZI_KeyId pageDown = {nullptr, 17};
  EXPECT_EQ(ZI_OfferKeyEvent(handle, &pageDown, ZI_KeyDown), 1);
  EXPECT_EQ(field.deactivations, 1);
  FakeField other;
  EditField(&other);
  char soft13[] = "soft13";
  ZI_Text text = {soft13, ZI_CStringEncodingForm, 6};
  ZI_KeyId notSoft = {&text, 0};
  // Treated as an ordinary key: the field receives it and stays active.
  ZI_OfferKeyEvent(handle, &notSoft, ZI_KeyDown);
  EXPECT_EQ(other.deactivations, 0);
  EXPECT_EQ(other.keys.size(), 1u);
}

TEST_F(InputEntriesTest, InRestrictedModeAPressOutsideTheFieldEndsEditing) {
  FakeField field;
  EditField(&field);
  // Inside the field's control: the field handles it.
  EXPECT_EQ(ZI_OfferMouseEvent(handle, 60, 15, ZI_MouseDown), 1);
  // Host point (60, 15) plus the origin (100, 50) is (160, 65), inside the control, so the field
  // gets the moved point.
  EXPECT_EQ(field.mouse, (std::vector<std::vector<int32_t>>{{160, 65, ZI_MouseDown}}));
  // This move lands at (100, 50), outside the control, and still goes to the field. Leaving the
  // control with the pointer does not end editing; only a press there does.
  EXPECT_EQ(ZI_OfferMouseEvent(handle, 0, 0, ZI_MouseMove), 1);
  EXPECT_EQ(field.mouse.size(), 2u);
  EXPECT_TRUE(Queue().empty());
  // Outside it: editing ends and the press goes to the player.
  EXPECT_EQ(ZI_OfferMouseEvent(handle, 0, 0, ZI_MouseDown), 1);
  EXPECT_EQ(field.deactivations, 1);
  EXPECT_EQ(field.mouse.size(), 2u);
  EXPECT_FALSE(player->Events().IsInRestrictedMode());
  // The press that ends editing is not lost. It is queued in the same call, at the client
  // rectangle's origin.
  EXPECT_EQ(Queue(), std::vector<Queued>{Mouse(DelayedEvent::kEventMouseDown, 100, 50)});
}

TEST_F(InputEntriesTest, EditedTextIsConvertedForTheFieldAndEndsEditing) {
  // The cases pass a length of 4, which leaves out the closing zero. 0xE9 needs two bytes in
  // UTF-8, C3 A9, so the four units become five bytes in the field.
  const uint16_t wide[] = {'c', 'a', 'f', 0xE9, 0};
  struct Case {
    const char* name;
    uint32_t flags;
    int fieldVersion;
    ZI_Text text;
    const char* before;
    const char* after;
    // The expected number of SetText calls, which tells text that was left alone from text that
    // was set again to the same value.
    int sets;
  } cases[] = {
      {"C string for a C-string host", 0, 8, {const_cast<char*>("hello"), ZI_CStringEncodingForm, 5}, "", "hello", 1},
      {"unchanged text is not set again",
       0,
       8,
       {const_cast<char*>("same"), ZI_CStringEncodingForm, 4},
       "same",
       "same",
       0},
      {"UTF-16 for a UTF-16 host, UTF-8 field",
       ZI_CreateUTF16Text,
       8,
       {const_cast<uint16_t*>(wide), ZI_UTF16EncodingForm, 4},
       "",
       "caf\xC3\xA9",
       1},
      {"UTF-16 when the host speaks C strings is ignored",
       0,
       8,
       {const_cast<uint16_t*>(wide), ZI_UTF16EncodingForm, 4},
       "old",
       "old",
       0},
      {"C string when the host speaks UTF-16 is ignored",
       ZI_CreateUTF16Text,
       8,
       {const_cast<char*>("new"), ZI_CStringEncodingForm, 3},
       "old",
       "old",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text form the host speaks is part of the creation flags, so each case starts the player
    // again with its own.
    Start(c.flags, 8);
    FakeField field(c.fieldVersion);
    // Written directly to the member, so the starting text does not count as a set.
    field.text = c.before;
    EditField(&field);
    // Cleared here so that the check below sees only what this call asked for: a redraw when the
    // text was set, none otherwise.
    SetScreenNeedsUpdate(player, false);
    ZI_SetInputText(handle, &c.text);
    EXPECT_EQ(field.text, c.after);
    EXPECT_EQ(field.sets, c.sets);
    EXPECT_EQ(player->Tick().ScreenNeedsUpdate(), uint32_t(c.sets ? 1 : 0));
    EXPECT_EQ(field.deactivations, 1) << "editing ends in every case";
    EXPECT_EQ(player->Input().ActiveInputField(), nullptr);
    EXPECT_FALSE(player->Events().IsInRestrictedMode());
  }
}

TEST_F(InputEntriesTest, CancellingEndsEditingEvenInsideAnotherEntry) {
  FakeField field;
  EditField(&field);
  // Unlike a key event, a cancel is not refused while another entry runs.
  player->nesting = 1;
  ZI_CancelInputText(handle);
  player->nesting = 0;
  EXPECT_EQ(field.deactivations, 1);
  EXPECT_EQ(player->Input().ActiveInputField(), nullptr);
  // No field is active any more, so a second cancel leaves the count at 1.
  ZI_CancelInputText(handle);
  EXPECT_EQ(field.deactivations, 1);
  // The hand-back finds no field now and does nothing.
  ZI_Text text = {const_cast<char*>("x"), ZI_CStringEncodingForm, 1};
  ZI_SetInputText(handle, &text);
  EXPECT_EQ(field.sets, 0);
}

TEST_F(InputEntriesTest, TheBoundaryBehaviourStartsTheNotificationCentre) {
  // The centre must exist after this call and hold the value as given.
  ZI_SetTextFieldBoundaryBehavior(handle, 2);
  ASSERT_NE(player->Navigation().textFieldNotificationCenter, nullptr);
  EXPECT_EQ(player->Navigation().textFieldNotificationCenter->BoundaryBehaviour(), 2);
}

TEST_F(InputEntriesTest, MediaTypesAreRegisteredByCategory) {
  // Two of the four texts are usable. They take indexes 0 and 1, so the MIDI type moves up from
  // position 3 to 1.
  const char* sounds[] = {"audio/MP3", "", nullptr, "audio/x-midi"};
  const char* images[] = {"image/png"};
  ZI_SetupDeviceSound(handle, 4, sounds, 0);
  ZI_SetupDeviceImage(handle, 1, images);
  // The same text as for the image is registered under another category and gets an entry of its
  // own: the category comes from the entry called, not from the text.
  ZI_SetupDeviceVideo(handle, 1, images);
  const MediaTypeList& list = player->mediaTypes;
  ASSERT_EQ(list.Count(), 4u) << "empty and missing texts are dropped";
  EXPECT_STREQ(list.Type(0), "audio/MP3");
  EXPECT_EQ(list.CategoryAt(0), MediaTypeList::kSound);
  EXPECT_STREQ(list.Type(1), "audio/x-midi");
  EXPECT_EQ(list.CategoryAt(2), MediaTypeList::kImage);
  EXPECT_EQ(list.CategoryAt(3), MediaTypeList::kVideo);
  // An index equal to the count answers null.
  EXPECT_EQ(list.Type(4), nullptr);
}

// The whole text must match, with case ignored: "AUDIO/MP3" is found, while "audio/mp" and
// "audio/mp3 " with its trailing space are not. Unknown, empty and null types share the id
// 0x2000000.
TEST(SoundMIME2IdTest, SoundTypesMapToDeviceSoundIds) {
  const struct {
    const char* type;
    uint32_t id;
  } cases[] = {
      {"audio/x-mfi", 0x10000},
      {"audio/x-mfi-nec", 0x10011},
      {"audio/x-mfi-fujitsu", 0x10021},
      {"audio/x-mfi-sony", 0x10031},
      {"audio/x-mfi-panasonic", 0x10041},
      {"audio/x-mfi-mitsubishi", 0x10061},
      {"audio/x-mfi-sharp", 0x10071},
      {"audio/x-midi", 0x20000},
      {"audio/x-cmidi", 0x30000},
      {"application/vnd.smaf-2", 0x40002},
      {"application/vnd.smaf-3", 0x40003},
      {"application/vnd.smaf-5", 0x40005},
      {"application/vnd.smaf-7", 0x40007},
      {"audio/mp3", 0x50000},
      {"AUDIO/MP3", 0x50000},
      {"Audio/X-Mfi-Sony", 0x10031},
      {"audio/mp", 0x2000000},
      {"audio/mp3 ", 0x2000000},
      {"", 0x2000000},
      {nullptr, 0x2000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "(null)");
    EXPECT_EQ(MediaTypeList::SoundMIME2Id(c.type, false), c.id);
    // The second argument adds the top bit to whatever id was found: 0x50000 becomes 0x80050000,
    // and the unknown id becomes 0x82000000.
    EXPECT_EQ(MediaTypeList::SoundMIME2Id(c.type, true), c.id | 0x80000000u);
  }
}

TEST_F(InputEntriesTest, ASharedObjectNoticeIsQueuedForTheNextTick) {
  ZI_NotifySharedObjectStatus(handle, 9, 1, 2);
  ASSERT_NE(player->Events().Head(), nullptr);
  ASSERT_EQ(player->Events().Head()->type, uint32_t(DelayedEvent::kEventSharedObjectOnStatus));
  // The cast relies on the fatal type check above, which ends the test if another event is at the
  // head.
  auto* status = static_cast<DelayedSharedObjectStatusEvent*>(player->Events().Head());
  EXPECT_EQ(status->requestId, 9);
  EXPECT_EQ(status->statusValue, 1);
  EXPECT_EQ(status->statusCode, 2);
  // Counted, not refused, inside another entry.
  player->nesting = 1;
  ZI_NotifySharedObjectStatus(handle, 10, 0, 0);
  player->nesting = 0;
  // The first notice was only read, not removed, so both are counted.
  EXPECT_EQ(Queue().size(), 2u);
}

TEST(GlintKeyTest, KeysCompareByNameKindAndCode) {
  char cName[] = "soft3";
  // No closing zero: the length of 5 in the ZI_Text is what bounds the name.
  const uint16_t wName[] = {'s', 'o', 'f', 't', '3'};
  ZI_Text cText = {cName, ZI_CStringEncodingForm, 5};
  ZI_Text wText = {const_cast<uint16_t*>(wName), ZI_UTF16EncodingForm, 5};
  ZI_KeyId c = {&cText, 1};
  ZI_KeyId w = {&wText, 1};
  ZI_KeyId code1 = {nullptr, 1};
  ZI_KeyId code2 = {nullptr, 2};
  EXPECT_FALSE(GlintKey::IdEqual(&c, &w)) << "the same name in two kinds";
  EXPECT_TRUE(GlintKey::IdEqual(&c, &c));
  EXPECT_TRUE(GlintKey::IdEqual(&c, &code1)) << "without a name on one side the codes decide";
  EXPECT_FALSE(GlintKey::IdEqual(&code1, &code2));
  // The soft-key test accepts the UTF-16 form of a name as well as the C string.
  EXPECT_TRUE(PlatformGlintKey::IsSoftKeyName(&wText));
  // 128 to 255 are typed Latin-1 characters.
  for (uint32_t code : {1u, 6u, 8u, 13u, 19u, 26u, 31u, 126u, 128u, 252u, 255u, 256u, 300u, 4000u}) {
    EXPECT_TRUE(PlatformGlintKey::IsLegalKeyCode(code)) << code;
  }
  // The samples sit on both sides of the edges: 6 is legal and 7 is not, 8 but not 9, 13 but not
  // 12, 19 but not 20, 31 but not 30. Code 26 is legal between two illegal neighbours, and 127 is
  // illegal between two legal ones.
  for (uint32_t code : {0u, 7u, 9u, 12u, 20u, 25u, 27u, 30u, 127u}) {
    EXPECT_FALSE(PlatformGlintKey::IsLegalKeyCode(code)) << code;
  }
}

}  // namespace
