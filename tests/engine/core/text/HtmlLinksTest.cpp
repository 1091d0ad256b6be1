// An HTML field a movie places: FONT colours paint their own glyphs, the field is hit only
// over a link, a pressed link queues its URL request with its target, the hover style of an
// attached style sheet paints the link in its colour once the pointer moves onto it, and a
// style sheet that only the field holds survives the collector.
#include "support/BlockFont.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "swf/TextTags.h"
#include "core/display/SObject.h"
#include "core/URLRequest.h"
#include "core/text/RichEdit.h"
#include "foundation/ChunkMalloc.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kLinkRed = 0xFFFF0000u;
constexpr uint32_t kHoverGreen = 0xFF00FF00u;
constexpr uint16_t kLinkFontId = 1;
constexpr uint16_t kLinkFieldId = 2;

// Glyphs 10 px wide with a block of ink from 0 to 7.5 px, standing on the baseline.
swf::Tag LinkFont() { return BlockFont(kLinkFontId, {uint16_t('A'), uint16_t('B')}); }

// A red HTML field at pixels 10..90 x 10..45: its text starts at x = 12 and the first line
// stands on y = 22, so "AB" covers x 12..32 and the link "AB" x 32..52.
std::vector<uint8_t> LinkMovie(const char* text = "AB<a href=\"http://example.org/next\" target=\"_blank\">AB</a>") {
  swf::EditTextDefinition field;
  field.id = kLinkFieldId;
  field.bounds = {200, 200, 1800, 900};
  field.multiline = true;
  field.readOnly = true;
  field.useOutlines = true;
  field.html = true;
  field.fontId = kLinkFontId;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.initialText = text;
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(LinkFont())
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(NewPlacement(kLinkFieldId, 1)))
      .Add(swf::ShowFrame());
  return movie.Write();
}

SObject* FindField(SObject* object) {
  for (; object; object = object->above) {
    if (object->Kind() == kCharacterEditText) return object;
    if (SObject* inner = FindField(object->bottomChild)) return inner;
  }
  return nullptr;
}

class HtmlLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    ASSERT_TRUE(stage.Load(LinkMovie(), "file:///movies/links.swf"));
    for (int i = 0; i < 4; ++i) stage.Tick();
    object = FindField(stage.player->DisplayObjects().root.bottomChild);
    ASSERT_NE(object, nullptr);
    field = object->text;
    ASSERT_NE(field, nullptr);
    runtime = stage.player->Scripts().Runtime();
    ASSERT_NE(runtime, nullptr);
  }
  // A StyleSheet-shaped object: "_styles" with an "A:hover" style of the colour.
  ScriptObject* HoverSheet(ScriptAtom& sheet, double colour) {
    EXPECT_TRUE(sheet.NewObject(runtime, false));
    ScriptAtom styles, hover, value;
    styles.NewObject(runtime, false);
    hover.NewObject(runtime, false);
    value.SetNumber(runtime->chunkMalloc, colour);
    hover.GetScriptObject()->SetSlot("color", value, false, 0);
    styles.GetScriptObject()->SetSlot("A:hover", hover, false, 0);
    sheet.GetScriptObject()->SetSlot("_styles", styles, false, 0);
    ScriptObject* made = sheet.GetScriptObject();
    hover.Reset(runtime->chunkMalloc);
    styles.Reset(runtime->chunkMalloc);
    return made;
  }
  PaintedStage stage;
  SObject* object = nullptr;
  RichEdit* field = nullptr;
  ScriptRuntime* runtime = nullptr;
};

// Each glyph in the colour of its FONT tag; the field's own colour elsewhere.
TEST(HtmlFieldPaint, FontColoursLandOnTheirGlyphs) {
  PaintedStage stage;
  ASSERT_TRUE(stage.Open());
  ASSERT_TRUE(stage.InstallBuffer());
  ASSERT_TRUE(stage.Load(LinkMovie("A<font color=\"#00FF00\">B</font>A<font color=\"#FFFFFF\">A</font>"),
                         "file:///movies/colours.swf"));
  for (int i = 0; i < 4; ++i) stage.Tick();
  EXPECT_EQ(stage.Pixel(15, 17), kLinkRed);
  EXPECT_EQ(stage.Pixel(25, 17), kHoverGreen);
  EXPECT_EQ(stage.Pixel(35, 17), kLinkRed);
  EXPECT_EQ(stage.Pixel(45, 17), 0xFFFFFFFFu);
  EXPECT_EQ(stage.Pixel(55, 17), 0xFF0000FFu);
}

TEST_F(HtmlLinks, FieldIsHitOnlyOverALink) {
  ASSERT_TRUE(field->HasLinks());
  struct Case {
    int x, y;
    bool hit;
  };
  for (Case c : {Case{37, 17, true}, Case{48, 17, true}, Case{17, 17, false}, Case{27, 17, false}, Case{70, 17, false},
                 Case{37, 35, false}}) {
    EXPECT_EQ(stage.player->DisplayObjects().HitButton({c.x, c.y}) == object, c.hit) << c.x << "," << c.y;
  }
  PX_Object* handle = stage.player->Handle();
  EXPECT_EQ(ZI_DoHitTest(handle, 37, 17), ZI_HitEditText);
  EXPECT_EQ(ZI_DoHitTest(handle, 17, 17), ZI_HitNothing);
  // Once its text has no link left, the field is hit over its bounds again.
  field->SetBuffer("AB", 1);
  EXPECT_FALSE(field->HasLinks());
  EXPECT_EQ(ZI_DoHitTest(handle, 17, 17), ZI_HitEditText);
}

TEST_F(HtmlLinks, PressedLinkQueuesItsRequestWithItsTarget) {
  int32_t start = 0, end = 0;
  // In the field's units (twips): the text starts at 240, a glyph is 200 wide.
  EXPECT_FALSE(field->LinkRunAt({450, 300}, &start, &end));
  ASSERT_TRUE(field->LinkRunAt({750, 300}, &start, &end));
  // The character under the point counts, not the nearest caret place: the right half of the
  // "B" before the link is not on it.
  const char* target = nullptr;
  EXPECT_EQ(field->AnchorFromPos(630, 300, target), nullptr);
  EXPECT_STREQ(field->AnchorFromPos(650, 300, target), "http://example.org/next");
  EXPECT_STREQ(target, "_blank");
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 4);
  EChar c{0, 0, 0};
  ASSERT_TRUE(field->GetAt(start, c));
  const ECharFormat* format = field->GetCharFormat(c.charFormat);
  ASSERT_NE(format, nullptr);
  field->OnAnchorPressed(format->linkUrl.CStr(), format->window);
  const URLRequest* request = stage.player->Requests().First();
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->url, "http://example.org/next");
  EXPECT_STREQ(request->target, "_blank");
  EXPECT_EQ(request->next, nullptr);
  field->OnAnchorPressed("http://example.org/self", "");
  ASSERT_NE(request->next, nullptr);
  EXPECT_STREQ(request->next->target, "_self");
}

// Through the host's pointer: a click over the link asks the host to open it in its target; a
// click beside it, over the half of the character before the link, asks nothing.
TEST_F(HtmlLinks, ClickedLinkOpensThroughTheHost) {
  PX_Object* handle = stage.player->Handle();
  for (uint32_t code : {ZI_MouseMove, ZI_MouseDown, ZI_MouseUp}) ZI_OfferMouseEvent(handle, 31, 17, code);
  stage.Tick();
  EXPECT_TRUE(stage.host.navigations.empty());
  for (uint32_t code : {ZI_MouseMove, ZI_MouseDown, ZI_MouseUp}) ZI_OfferMouseEvent(handle, 37, 17, code);
  stage.Tick();
  ASSERT_EQ(stage.host.navigations.size(), 1u);
  EXPECT_EQ(stage.host.navigations[0].url, "http://example.org/next");
  EXPECT_EQ(stage.host.navigations[0].target, "_blank");
}

// The hover colour lands on the link's glyphs only, and leaves them when the pointer does.
TEST_F(HtmlLinks, HoverStylePaintsTheLinkUnderThePointer) {
  ScriptAtom sheet;
  HoverSheet(sheet, 0x00FF00);
  field->SetStyleSheet(sheet);
  sheet.Reset(runtime->chunkMalloc);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(35, 17), kLinkRed);
  EXPECT_EQ(stage.Pixel(15, 17), kLinkRed);
  PX_Object* handle = stage.player->Handle();
  ZI_OfferMouseEvent(handle, 37, 17, ZI_MouseMove);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(35, 17), kHoverGreen);
  EXPECT_EQ(stage.Pixel(45, 17), kHoverGreen);
  EXPECT_EQ(stage.Pixel(15, 17), kLinkRed);
  ZI_OfferMouseEvent(handle, 80, 40, ZI_MouseMove);
  stage.Tick();
  EXPECT_EQ(stage.Pixel(35, 17), kLinkRed);
}

TEST_F(HtmlLinks, StyleSheetHeldOnlyByTheFieldSurvivesCollection) {
  ScriptAtom sheet;
  ScriptObject* made = HoverSheet(sheet, 0x00FF00);
  field->SetStyleSheet(sheet);
  sheet.Reset(runtime->chunkMalloc);
  stage.host.Advance(120000);
  stage.player->Scripts().ScriptGarbageCollection();
  EXPECT_TRUE(runtime->objectTable->SearchItem(made));
  ASSERT_NE(field->GetStylesObject(), nullptr);
  EXPECT_NE(field->GetStylesObject()->FindVariable("A:hover"), nullptr);
  // Detached, it is garbage.
  field->SetStyleSheet(ScriptAtom());
  stage.host.Advance(120000);
  stage.player->Scripts().ScriptGarbageCollection();
  EXPECT_FALSE(runtime->objectTable->SearchItem(made));
}

}  // namespace
