// Host text input end to end: a player whose input field is selected and activated
// with keys, and the fake host's input method composing, committing and asking through the
// record the engine hands it; the keys at the field's edges under each boundary behaviour,
// and a host that keeps calling a record whose field has gone.
#include "core/CorePlayer.h"
#include "core/navigation/DelayedEvent.h"
#include "core/display/DisplayList.h"
#include "core/navigation/CoreNavigation.h"
#include "core/text/ImageTag.h"
#include "core/display/SObject.h"
#include "core/navigation/SControl.h"
#include "core/text/RichEdit.h"
#include "core/text/TextFieldEvent.h"
#include "core/text/TextFieldObject.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "public/ZI_Fncs.h"
#include "foundation/ChunkMalloc.h"
#include "platform/PlatformPlayer.h"
#include "script/ScriptRuntime.h"
#include "asm/ActionAsm.h"
#include "support/BlockFont.h"
#include "support/FakeHostInputMethod.h"
#include "support/FakeHostMemory.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "swf/TextTags.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hostinput {

constexpr uint32_t kStageBlue = 0xFF0000FFu;
constexpr uint32_t kInkRed = 0xFFFF0000u;
constexpr uint16_t kGlyphFontId = 1;
constexpr uint16_t kEntryId = 2;
constexpr uint16_t kSecondEntryId = 3;
// The host exchanges UTF-16 text.
constexpr uint32_t kHostUTF16 = 0x400;
constexpr uint32_t kLeft = 1, kRight = 2, kEnter = 13, kUp = 14, kDown = 15;

// "Block3" again: at height 256 twips a glyph is 10 px wide with a block 7.5 px wide standing
// on the baseline, so the columns between blocks hold no ink of their own.
swf::Tag GlyphFont() { return BlockFont(kGlyphFontId, {uint16_t('A'), uint16_t('B'), uint16_t('C')}); }

swf::EditTextDefinition InputField(uint16_t id, const char* text, const char* variable) {
  swf::EditTextDefinition field;
  field.id = id;
  field.bounds = {0, 0, 800, 700};  // 40 x 35 pixels
  field.useOutlines = true;
  field.fontId = kGlyphFontId;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.variableName = variable;
  field.initialText = text;
  return field;
}

// The entry field "tf" at pixels 10..50 x 10..45 and, next in tab order, a second one at its
// right. The frame's script gives the entry an onChanged handler that traces its text.
std::vector<uint8_t> InputMovie(const char* text, bool multiline) {
  swf::EditTextDefinition entry = InputField(kEntryId, text, "entry");
  entry.multiline = multiline;
  swf::Placement first = NewPlacement(kEntryId, 1);
  first.matrix = swf::Matrix::Translate(200, 200);
  first.name = "tf";
  const actionasm::AssembleResult handler = actionasm::Assemble(
      "push \"tf\"\ngetVariable\npush \"onChanged\"\nfunction () {\npush \"changed \", \"this\"\ngetVariable\n"
      "push \"text\"\ngetMember\nadd2\ntrace\n}\nsetMember\nend");
  EXPECT_TRUE(handler.ok) << handler.ErrorText();
  swf::Placement second = NewPlacement(kSecondEntryId, 2);
  second.matrix = swf::Matrix::Translate(1100, 200);
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(GlyphFont())
      .Add(swf::DefineEditText(entry))
      .Add(swf::DefineEditText(InputField(kSecondEntryId, "", "other")))
      .Add(swf::PlaceObject2(first))
      .Add(swf::PlaceObject2(second))
      .Add(swf::DoAction(handler.bytes))
      .Add(swf::ShowFrame());
  return movie.Write();
}

// A player made through the public entries on a 100 x 50 pixel frame buffer, running on the
// fake host's clock, with the fake host's input method serving its in-line text entry.
class InputSession {
 public:
  static constexpr uint32_t kBlockSize = 1024 * 1024;
  static constexpr int kWidth = 100, kHeight = 50;

  InputSession() : block_(std::aligned_alloc(16, kBlockSize)) { host.SetTime(10000); }
  ~InputSession() {
    Destroy();
    std::free(block_);
  }
  InputSession(const InputSession&) = delete;
  InputSession& operator=(const InputSession&) = delete;

  // Plays the movie and selects the entry field with the down key.
  void Play(const char* text, bool multiline = false, int boundary = -1) {
    handle =
        ZI_CreatePlayer(block_, kBlockSize, host.HostObject(), host.Table(), ZI_CreateExtendedInterface | kHostUTF16);
    ASSERT_NE(handle, nullptr);
    player = handle->player;
    player->Platform()->SetClockForTesting(FakeHostTime);
    ASSERT_EQ(ZI_SetFrameBuffer(handle, reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4), 1);
    bytes = InputMovie(text, multiline);
    ASSERT_EQ(ZI_SetSWFDataBuffer(handle, "file:///movies/entry.swf", bytes.data(), uint32_t(bytes.size()), 0, 0, 0),
              1u);
    Tick();
    Tick();
    if (boundary >= 0) ZI_SetTextFieldBoundaryBehavior(handle, boundary);
    Press(kDown);
    entry = player->Navigation().SelectedObject();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->character->id, kEntryId);
  }
  // Selects and activates the entry field.
  void Activate(const char* text, bool multiline = false, int boundary = -1) {
    Play(text, multiline, boundary);
    Press(kEnter);
    ASSERT_TRUE(Active());
  }
  void Destroy() {
    if (handle) ZI_DestroyPlayer(handle);
    handle = nullptr;
    player = nullptr;
    entry = nullptr;
  }
  void Tick() {
    host.Advance(100);
    ZI_DoPlay(handle, 0);
  }
  void Press(uint32_t code, bool tick = true) {
    ZI_KeyId key = {nullptr, code};
    ZI_OfferKeyPressEvent(handle, &key);
    if (tick) Tick();
  }
  uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
  bool Active() const { return entry && entry->buttonState == SControl::kStateEditorSelectedActive; }
  RichEdit* Field() const { return entry ? entry->text : nullptr; }
  std::string Variable(const char* name) {
    char* value = player->Names().GetVariable(&player->RootMovie(), name);
    std::string out = value ? value : "<none>";
    if (value) player->Scripts().Runtime()->chunkMalloc->Free(value);
    return out;
  }
  int Queued(const char* typeString) const {
    int count = 0;
    for (DelayedEvent* event = player->Events().Head(); event; event = event->next) {
      if (std::strcmp(event->TypeString(), typeString) == 0) ++count;
    }
    return count;
  }
  // Rows of the field where a column between two glyph blocks is inked: an underline.
  int UnderlinedRows() const {
    int rows = 0;
    for (int y = 10; y < 45; ++y) rows += Pixel(21, y) != kStageBlue ? 1 : 0;
    return rows;
  }

  FakeHost host;
  FakeHostInputMethod method{host};
  PX_Object* handle = nullptr;
  PlatformPlayer* player = nullptr;
  SObject* entry = nullptr;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, kStageBlue);

 private:
  void* block_;
};

class HostTextInput : public ::testing::Test {
 protected:
  InputSession session;
  FakeHostInputMethod& method = session.method;
};

TEST_F(HostTextInput, ActivationHandsTheRecordToTheInputMethod) {
  session.Play("AB");
  EXPECT_EQ(method.enables, 0);
  EXPECT_FALSE(session.player->Events().IsInRestrictedMode());
  session.Press(kEnter);
  ASSERT_TRUE(session.Active());
  EXPECT_EQ(method.enables, 1);
  ASSERT_NE(method.field, nullptr);
  EXPECT_NE(method.field->object, nullptr);
  EXPECT_TRUE(session.player->Events().IsInRestrictedMode());
  EXPECT_EQ(method.Text(), "AB");
  EXPECT_EQ(method.Length(), 2);
  EXPECT_EQ(method.MaxChars(), 0x7FFFFFFF);
  EXPECT_EQ(method.Flags(), 0);
  ZI_Rect rect{};
  ASSERT_TRUE(method.Rect(&rect));
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.right, 50);
  // Each tick asks the host to mark the field, three pixels taller at both ends.
  method.indicatorRects.clear();
  session.Tick();
  ASSERT_EQ(method.indicatorRects.size(), 1u);
  EXPECT_EQ(method.indicatorRects[0].left, rect.left);
  EXPECT_EQ(method.indicatorRects[0].top, rect.top - 3);
  EXPECT_EQ(method.indicatorRects[0].bottom, rect.bottom + 3);
}

TEST_F(HostTextInput, CompositionIsDrawnUnderlinedUntilCommitted) {
  session.Activate("");
  session.Tick();
  EXPECT_EQ(session.UnderlinedRows(), 0);
  EXPECT_EQ(method.Compose(u"AB", 2), 2);
  session.Tick();
  EXPECT_EQ(session.Pixel(15, 17), kInkRed) << "the composed glyphs are drawn";
  EXPECT_GT(session.UnderlinedRows(), 0);
  EXPECT_EQ(method.Commit(u"AB"), 2);
  session.Tick();
  EXPECT_EQ(session.Pixel(15, 17), kInkRed);
  EXPECT_EQ(session.UnderlinedRows(), 0) << "committed text has the plain format";
  EXPECT_EQ(method.Text(), "AB");
}

// The caret lands inside an uncommitted run at the host's offset, clamped to the run, and
// after the run once it is committed; the composition replaces the selection it started on.
TEST_F(HostTextInput, CaretFollowsTheCompositionAndItsCommit) {
  session.Activate("AC");
  ASSERT_EQ(method.Select(1, 1), 1);
  const struct {
    int32_t offset;
    const char* selection;
  } rows[] = {{1, "2,2"}, {-5, "1,1"}, {99, "3,3"}, {0, "1,1"}, {2, "3,3"}};
  for (const auto& row : rows) {
    EXPECT_EQ(method.Compose(u"BB", row.offset), 2) << row.offset;
    EXPECT_EQ(method.Selection(), row.selection) << row.offset;
    EXPECT_EQ(method.Text(), "ABBC") << "each composition replaces the last";
  }
  EXPECT_EQ(method.Commit(u"B"), 1);
  EXPECT_EQ(method.Text(), "ABC");
  EXPECT_EQ(method.Selection(), "2,2");
  EXPECT_EQ(session.Variable("entry"), "ABC");
  // The next composition starts at the caret again, not on the committed run.
  EXPECT_EQ(method.Compose(u"A", 1), 1);
  EXPECT_EQ(method.Text(), "ABAC");
}

TEST(HostTextInputBreaks, CommittedLineBreakInASingleLineFieldDeletesTheComposition) {
  for (char16_t lineBreak : {u'\n', u'\r', u'\u2028', u'\u2029'}) {
    SCOPED_TRACE(int(lineBreak));
    InputSession session;
    session.Activate("C");
    FakeHostInputMethod& method = session.method;
    ASSERT_EQ(method.Select(0, 0), 1);
    EXPECT_EQ(method.Compose(u"AB", 2), 2);
    EXPECT_EQ(method.Text(), "ABC");
    EXPECT_EQ(method.Commit(std::u16string(1, lineBreak)), 0);
    EXPECT_EQ(method.Text(), "C");
    EXPECT_EQ(method.Selection(), "0,0");
  }
}

TEST_F(HostTextInput, MultilineFieldKeepsACommittedLineBreak) {
  session.Activate("A", true);
  EXPECT_EQ(method.Flags(), 0x2);
  ASSERT_EQ(method.Select(1, 1), 1);
  EXPECT_EQ(method.Commit(u"\n"), 1);
  EXPECT_EQ(session.Field()->LineCount(), 2);
  EXPECT_EQ(method.Selection(), "2,2");
}

// The field's onChanged handler hears of the change once, when editing ends.
TEST_F(HostTextInput, DeactivatingQueuesOnChangedOnlyAfterAChange) {
  session.Activate("A");
  session.Press(kEnter, false);
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(session.player->Events().IsInRestrictedMode());
  EXPECT_EQ(method.disables, 1);
  EXPECT_EQ(session.Queued("kEventTextField:kOnChanged"), 0);
  session.Tick();

  session.Press(kEnter);
  ASSERT_TRUE(session.Active());
  EXPECT_EQ(method.enables, 2);
  ASSERT_EQ(method.Select(1, 1), 1);
  method.Commit(u"B");
  session.Press(kEnter, false);
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(session.Queued("kEventTextField:kOnChanged"), 1);
  EXPECT_EQ(session.Variable("entry"), "AB");
  EXPECT_TRUE(session.host.debugTexts.empty());
  session.Tick();
  EXPECT_EQ(session.Queued("kEventTextField:kOnChanged"), 0);
  EXPECT_EQ(session.host.debugTexts, (std::vector<std::string>{"trace(\"changed AB\")"}));
  // Editing again starts where the last editing left the selection.
  session.Press(kEnter);
  ASSERT_TRUE(session.Active());
  EXPECT_EQ(method.Selection(), "2,2");
}

// A press outside the edited field ends editing and lands on what lies under it before the
// entry returns: the second field is selected at once and its press is queued, so that
// nothing offered later reaches the field just left first.
TEST_F(HostTextInput, PressOutsideTheEditedFieldLandsAtOnce) {
  session.Activate("AB");
  EXPECT_EQ(ZI_OfferMouseEvent(session.handle, 70, 20, ZI_MouseDown), 1);
  EXPECT_FALSE(session.Active());
  SObject* second = session.player->Navigation().SelectedObject();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->character->id, kSecondEntryId);
  EXPECT_EQ(session.Queued("kEventTextField:kOnMousePress"), 1);
  ZI_OfferMouseEvent(session.handle, 70, 20, ZI_MouseUp);
  session.Tick();
  EXPECT_EQ(second->buttonState, SControl::kStateEditorSelectedActive);
}

// A composition replaces its run again and again without taking the inline images in it;
// text deleted with a key takes the images it held.
TEST_F(HostTextInput, CompositionKeepsTheInlineImagesThatDeletingTakes) {
  session.Activate("AB");
  ImageTagSpec spec;
  spec.charIndex = 1;
  spec.source = "pic";
  ASSERT_NE(session.Field()->AddImageTag(spec), nullptr);
  ASSERT_EQ(method.Select(1, 2), 1);
  EXPECT_EQ(method.Compose(u"C", 1), 1);
  EXPECT_EQ(method.Commit(u"C"), 1);
  EXPECT_EQ(method.Text(), "AC");
  EXPECT_NE(session.Field()->GetImageTagList(), nullptr);
  session.Press(8, false);
  EXPECT_EQ(method.Text(), "A");
  EXPECT_EQ(session.Field()->GetImageTagList(), nullptr);
}

// A rewind that finds the selected field placed again keeps the old field and drops the new
// one: the selection and the host's view of the field follow the field that stays, which
// can then be edited.
TEST_F(HostTextInput, TheHostViewFollowsASubstitutedField) {
  session.Play("AB");
  CorePlayer* player = session.player;
  CoreNavigation& navigation = player->Navigation();
  DisplayList& list = player->DisplayObjects();
  SObject* root = player->RootMovie().rootObject;
  list.BeginHold(root);
  PlaceInfo info;
  info.character = session.entry->character;
  info.depth = session.entry->depth;
  info.mat = session.entry->mat;
  info.name = "tf";
  info.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix | PlaceInfo::kName;
  SObject* made = list.PlaceObject(root, &info);
  ASSERT_NE(made, nullptr);
  // The selection stood on the new field while the rewind placed it.
  navigation.selectedControl.Set(made, false);
  TextFieldNotificationCenter* center = navigation.GetTextFieldNotificationCenter();
  ASSERT_NE(center, nullptr);
  center->DidSelect(&navigation.selectedControl);
  ASSERT_EQ(center->Object()->Field(), made->text);
  list.FinishHold();

  EXPECT_EQ(navigation.SelectedObject(), session.entry);
  ASSERT_NE(center->Object(), nullptr);
  EXPECT_EQ(center->Object()->Field(), session.entry->text);
  EXPECT_EQ(center->Object()->GetTextLength(), 2);
  session.Press(kEnter);
  EXPECT_TRUE(session.Active());
  EXPECT_EQ(method.Text(), "AB");
}

// Keys the host offers while the field is edited type into it, Backspace included, and Enter
// hands the text to the bound variable.
TEST_F(HostTextInput, KeysTypeIntoTheEditedField) {
  session.Activate("");
  for (uint32_t code : {uint32_t('A'), uint32_t('B'), uint32_t('B'), 8u, uint32_t('C'), uint32_t('z')}) {
    session.Press(code, false);
  }
  EXPECT_EQ(method.Text(), "ABC") << "z has no glyph in the font";
  EXPECT_EQ(method.Selection(), "3,3");
  session.Press(kEnter);
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(session.Variable("entry"), "ABC");
}

// A press on the field selects it and starts editing at once, with the caret where the press
// fell: A covers pixels 12..22 and B 22..32.
TEST_F(HostTextInput, PressingTheFieldActivatesIt) {
  struct Case {
    int x;
    const char* selection;
  };
  for (Case c : {Case{15, "0,0"}, Case{30, "2,2"}}) {
    session.Destroy();
    session.Play("AB");
    ASSERT_FALSE(session.Active());
    const int enables = method.enables;
    ZI_OfferMouseEvent(session.handle, c.x, 20, ZI_MouseDown);
    ZI_OfferMouseEvent(session.handle, c.x, 20, ZI_MouseUp);
    session.Tick();
    EXPECT_TRUE(session.Active()) << c.x;
    EXPECT_EQ(method.enables, enables + 1) << c.x;
    EXPECT_EQ(method.Text(), "AB") << c.x;
    EXPECT_EQ(method.Selection(), c.selection) << c.x;
  }
}

// Where the caret was last drawn, in screen pixels, with the first line's ascent and descent
// (Block3 at 256 twips: 10 and 5 pixels).
TEST_F(HostTextInput, CaretScreenCoordinatesAreThoseLastDrawn) {
  session.Activate("AB");
  ASSERT_EQ(method.Select(2, 2), 1);
  for (int i = 0; i < 5; ++i) session.Tick();
  ZI_Point point{-1, -1};
  int32_t ascent = -1, descent = -1;
  ASSERT_EQ(method.field->ZI_GetCursorScreenCoordinates(method.field, &point, &ascent, &descent), 1);
  EXPECT_EQ(point.x, 32) << "after two glyphs of 10 pixels from the text's left edge";
  EXPECT_EQ(point.y, 12);
  EXPECT_EQ(ascent, 10);
  EXPECT_EQ(descent, 5);
}

// The host's own editor hands the whole text back: it replaces the field's, editing ends and
// the change is reported once.
TEST_F(HostTextInput, TextHandedBackReplacesTheFieldAndEndsEditing) {
  session.Activate("A");
  std::u16string text = u"BC";
  ZI_Text record = {text.data(), ZI_UTF16EncodingForm, uint32_t(text.size())};
  ZI_SetInputText(session.handle, &record);
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(session.player->Events().IsInRestrictedMode());
  EXPECT_EQ(method.disables, 1);
  EXPECT_EQ(session.Queued("kEventTextField:kOnChanged"), 1);
  EXPECT_EQ(session.Variable("entry"), "BC");
}

// The host hides and shows the caret, but not from inside a call the engine is making.
TEST_F(HostTextInput, HostShowsAndHidesTheCaret) {
  session.Activate("A");
  method.ShowCursor(false);
  EXPECT_NE(session.Field()->flags() & RichEdit::kHideCaret, 0u);
  method.ShowCursor(true);
  EXPECT_EQ(session.Field()->flags() & RichEdit::kHideCaret, 0u);
  session.player->nesting = 1;
  method.ShowCursor(false);
  EXPECT_EQ(method.Compose(u"B", 1), 0);
  session.player->nesting = 0;
  EXPECT_EQ(session.Field()->flags() & RichEdit::kHideCaret, 0u);
  EXPECT_EQ(method.Text(), "A");
}

// Once the selection moved on, the record the host kept answers -1 or 0 and changes nothing;
// activating the other field hands over the same record, now for that field.
TEST_F(HostTextInput, StaleRecordRefusesAndChangesNothing) {
  session.Activate("AB");
  ZI_TextField* kept = method.field;
  ZI_CancelInputText(session.handle);
  EXPECT_FALSE(session.Active());
  session.Press(kDown);
  ASSERT_NE(session.player->Navigation().SelectedObject(), session.entry);
  EXPECT_EQ(kept->object, nullptr);
  EXPECT_EQ(method.Length(), -1);
  EXPECT_EQ(method.MaxChars(), -1);
  EXPECT_EQ(method.Flags(), 0);
  EXPECT_EQ(method.Selection(), "refused");
  EXPECT_EQ(method.Select(0, 1), 0);
  EXPECT_EQ(method.Compose(u"C", 1), 0);
  EXPECT_EQ(method.Commit(u"C"), 0);
  method.ShowCursor(false);
  ZI_Rect rect{};
  EXPECT_FALSE(method.Rect(&rect));
  ZI_Point point{5, 5};
  int32_t ascent = 5, descent = 5;
  EXPECT_EQ(kept->ZI_GetCursorScreenCoordinates(kept, &point, &ascent, &descent), 0);
  EXPECT_EQ(session.Variable("entry"), "AB");
  EXPECT_EQ(session.Field()->TextLength(), 2);
  EXPECT_EQ(session.Field()->flags() & RichEdit::kHideCaret, 0u);

  session.Press(kEnter);
  EXPECT_EQ(method.enables, 2);
  EXPECT_EQ(method.field, kept) << "one record for the player";
  EXPECT_NE(kept->object, nullptr);
  EXPECT_EQ(method.Commit(u"C"), 1);
  EXPECT_EQ(session.Variable("other"), "C");
}

// A record's object that no longer verifies (its field is not the selection) refuses too.
TEST_F(HostTextInput, RecordOfAFieldNoLongerSelectedRefuses) {
  session.Activate("AB");
  ZI_TextField* kept = method.field;
  SetSelectedObject(session.player, nullptr);
  EXPECT_EQ(method.Length(), -1);
  EXPECT_EQ(method.Selection(), "refused");
  EXPECT_EQ(method.Compose(u"C", 1), 0);
  EXPECT_EQ(kept->ZI_GetMaxChars(kept), 0);
  SetSelectedObject(session.player, session.entry);
  EXPECT_EQ(method.Text(), "AB");
}

// Left and Right at the ends of the text, Up and Down on the first and last lines, with the
// caret at the edge and nothing selected.
TEST(HostTextInputBoundary, KeysAtTheEdgesOfAnEditedField) {
  const struct {
    int boundary;
    uint32_t key;
    int32_t caret;
    bool staysActive;
    const char* selection;  // while still active
  } rows[] = {
      {0x4, kLeft, 0, true, "3,3"}, {0x4, kRight, 3, true, "0,0"}, {0x4, kLeft, 1, true, "0,0"},
      {0x2, kLeft, 0, false, ""},   {0x2, kRight, 3, false, ""},   {0x2, kRight, 2, true, "3,3"},
      {0x1, kUp, 0, false, ""},     {0x1, kDown, 3, false, ""},    {0x2, kUp, 0, true, "0,0"},
      {0x6, kLeft, 0, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "behaviour " << row.boundary << " key " << row.key << " at " << row.caret);
    InputSession session;
    session.Activate("ABC", false, row.boundary);
    ASSERT_EQ(session.method.Select(row.caret, row.caret), 1);
    session.Press(row.key);
    EXPECT_EQ(session.Active(), row.staysActive);
    EXPECT_EQ(session.player->Events().IsInRestrictedMode(), row.staysActive);
    EXPECT_EQ(session.method.disables, row.staysActive ? 0 : 1);
    if (row.staysActive) {
      EXPECT_EQ(session.method.Selection(), row.selection);
    }
  }
}

TEST_F(HostTextInput, StoppingThePlayerEndsEditing) {
  session.Activate("AB");
  ZI_Stop(session.handle);
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(session.player->Events().IsInRestrictedMode());
  EXPECT_EQ(session.player->Input().ActiveInputField(), nullptr);
  EXPECT_EQ(method.disables, 1);
}

TEST_F(HostTextInput, DestroyingThePlayerEndsEditing) {
  session.Activate("AB");
  session.Destroy();
  EXPECT_EQ(method.disables, 1);
}

TEST(TextFieldEventNames, EachSelectorHasItsTypeString) {
  const struct {
    int32_t selector;
    const char* name;
  } rows[] = {{0, "kEventTextField:kSetActive"},
              {1, "kEventTextField:kOnChanged"},
              {2, "kEventTextField:kOnMousePress"},
              {3, "kEventTextField:k<?>"},
              {-1, "kEventTextField:k<?>"}};
  for (const auto& row : rows) EXPECT_STREQ(DelayedTextFieldEvent::SelectorName(row.selector), row.name);
}

}  // namespace hostinput
