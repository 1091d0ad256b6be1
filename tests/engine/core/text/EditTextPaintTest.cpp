// Edit-text fields placed by a movie and painted by the player: border and background,
// glyphs of an embedded DefineFont3 font on the lines the layout gives them, password
// fields, variables shown by bound fields, and records the player refuses.
#include "support/FakeHostTextRendering.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "swf/TextTags.h"
#include "core/SObject.h"
#include "core/Surface.h"
#include "core/SCharacter.h"
#include "core/text/RichEdit.h"
#include "foundation/ChunkMalloc.h"
#include "script/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint16_t kFontId = 1;
constexpr uint16_t kFieldId = 2;

// "Block3": at height 256 twips a glyph is 200 twips (10 px) wide, with a block 150 twips
// wide and 180 high standing on the baseline; ascent 200, descent 100, a line 15 px.
swf::Tag BlockFont3() {
  swf::FontDefinition font;
  font.id = kFontId;
  font.fontVersion = 3;
  font.name = "Block3";
  font.layout = swf::FontLayout{16000, 8000, 0, {}};
  for (uint16_t code : {uint16_t('*'), uint16_t('A'), uint16_t('B')}) {
    swf::Glyph glyph;
    glyph.shape.Fill1(1).Rectangle(0, -14400, 12000, 14400);
    glyph.code = code;
    glyph.advance = 16000;
    font.glyphs.push_back(glyph);
  }
  return swf::DefineFont2(font);
}

swf::EditTextDefinition Field(const char* text) {
  swf::EditTextDefinition field;
  field.id = kFieldId;
  field.bounds = {200, 200, 1800, 900};  // pixels 10..90 x 10..45
  field.multiline = true;
  field.readOnly = true;
  field.useOutlines = true;
  field.fontId = kFontId;
  field.fontHeight = 256;
  field.textColor = swf::Color{255, 0, 0, 255};
  field.initialText = text;
  return field;
}

std::vector<uint8_t> FieldMovie(const swf::EditTextDefinition& field, int version = 8) {
  swf::SwfMovie movie(version, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(BlockFont3())
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(NewPlacement(kFieldId, 1)))
      .Add(swf::ShowFrame());
  return movie.Write();
}

class EditTextPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
  }
  void Play(const std::vector<uint8_t>& movie) {
    ASSERT_TRUE(stage.Load(movie, "file:///movies/field.swf"));
    for (int i = 0; i < 4; ++i) stage.Tick();
  }
  uint32_t Pixel(int x, int y) const { return stage.Pixel(x, y); }
  std::vector<uint32_t> Area(int x1, int y1, int x2, int y2) const {
    std::vector<uint32_t> out;
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) out.push_back(Pixel(x, y));
    }
    return out;
  }
  PaintedStage stage;
};

// Text starts 40 twips inside the bounds: line 0's glyphs stand on y = 22 px from x = 12,
// 22, ...; line 1 stands on y = 37 px.
TEST_F(EditTextPaint, BorderBackgroundAndInkOnTheLines) {
  swf::EditTextDefinition field = Field("AA\nA");
  field.border = true;
  Play(FieldMovie(field));
  EXPECT_EQ(Pixel(5, 5), kBlue);
  // The border, a line one unit wide along each side (at this stage's factor it shades the
  // two pixels it runs between), and the white background inside it.
  for (auto [x, y] : {std::pair{50, 10}, {50, 45}, {10, 25}, {90, 25}}) {
    EXPECT_NE(Pixel(x, y), kWhite) << x << "," << y;
    EXPECT_NE(Pixel(x, y), kBlue) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{50, 8}, {50, 47}, {8, 25}, {92, 25}}) EXPECT_EQ(Pixel(x, y), kBlue) << x << "," << y;
  EXPECT_EQ(Pixel(60, 17), kWhite);
  EXPECT_EQ(Pixel(50, 25), kWhite);
  // Ink of both glyphs of line 0, and of the one glyph of line 1.
  for (auto [x, y] : {std::pair{15, 17}, {25, 17}, {15, 32}}) EXPECT_EQ(Pixel(x, y), kRed) << x << "," << y;
  EXPECT_EQ(Pixel(25, 32), kWhite);
  EXPECT_EQ(Pixel(15, 11), kWhite) << "above the first line's ink";
  EXPECT_EQ(Pixel(21, 17), kWhite) << "between the glyphs";
}

TEST_F(EditTextPaint, WithoutBorderOnlyTheTextIsPainted) {
  Play(FieldMovie(Field("AB")));
  EXPECT_EQ(Pixel(15, 17), kRed);
  EXPECT_EQ(Pixel(25, 17), kRed);
  EXPECT_EQ(Pixel(60, 17), kBlue);
  EXPECT_EQ(Pixel(10, 25), kBlue);
}

// A password field shows an asterisk for every character.
TEST_F(EditTextPaint, PasswordFieldEqualsAFieldOfAsterisks) {
  swf::EditTextDefinition password = Field("AB");
  password.password = true;
  Play(FieldMovie(password));
  const std::vector<uint32_t> shown = Area(0, 0, PaintedStage::kWidth, PaintedStage::kHeight);
  EXPECT_EQ(Pixel(15, 17), kRed);

  PaintedStage stars;
  ASSERT_TRUE(stars.Open());
  ASSERT_TRUE(stars.InstallBuffer());
  ASSERT_TRUE(stars.Load(FieldMovie(Field("**")), "file:///movies/stars.swf"));
  for (int i = 0; i < 4; ++i) stars.Tick();
  EXPECT_EQ(shown, stars.pixels);
}

// Fields bound to a variable show its value; one named by a variable that does not exist
// shows its initial text and sets the variable to it.
TEST_F(EditTextPaint, BoundFieldShowsItsInitialTextThroughTheVariable) {
  swf::EditTextDefinition field = Field("AB");
  field.variableName = "shown";
  Play(FieldMovie(field));
  EXPECT_EQ(Pixel(15, 17), kRed);
  EXPECT_EQ(Pixel(25, 17), kRed);
  char* value = stage.player->GetVariable(&stage.player->rootMovie, "shown");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "AB");
  stage.player->scriptRuntime->chunkMalloc->Free(value);
}

// A field without outlines is painted by the host's device text into the frame buffer, at
// the positions and inside the clip of the layout, after what lies below it.
TEST(EditTextDevicePaint, DeviceFontFieldIsDrawnByTheHost) {
  PaintedStage stage;
  FakeHostTextRendering rendering(stage.host);
  ASSERT_TRUE(stage.Open());
  ASSERT_TRUE(stage.InstallBuffer());
  rendering.screen = {stage.pixels.data(), PaintedStage::kWidth, PaintedStage::kHeight, PaintedStage::kWidth};
  swf::FontDefinition device;
  device.id = kFontId;
  device.fontVersion = 2;
  device.name = "DejaVu Sans";
  swf::EditTextDefinition field = Field("AB");
  field.useOutlines = false;
  field.border = true;
  field.fontHeight = 240;
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(swf::DefineFont2(device))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(NewPlacement(kFieldId, 1)))
      .Add(swf::ShowFrame());
  ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/device.swf"));
  for (int i = 0; i < 4; ++i) stage.Tick();
  EXPECT_GT(rendering.textOuts, 0);
  ASSERT_FALSE(rendering.fontRequests.empty());
  EXPECT_EQ(rendering.fontRequests.front(), "DejaVu Sans");
  // The border and background through the device, and red ink of the text on the first line
  // only, inside the text rectangle (12..88 x 12..43 pixels).
  EXPECT_EQ(stage.Pixel(50, 10), kBlack);
  EXPECT_EQ(stage.Pixel(60, 30), kWhite);
  int inked = 0, outside = 0;
  for (int y = 0; y < PaintedStage::kHeight; ++y) {
    for (int x = 0; x < PaintedStage::kWidth; ++x) {
      const uint32_t p = stage.Pixel(x, y);
      const bool reddish = (p >> 16 & 0xFF) > 0x80 && (p & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80;
      if (!reddish) continue;
      ++inked;
      if (x < 12 || x >= 88 || y < 12 || y >= 28) ++outside;
    }
  }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(outside, 0);
}

// The field inside a clip cached as a bitmap paints what the same clip paints directly, and
// moving the cached clip by whole pixels moves its pixels without painting the field again.
swf::SwfMovie ClipWithField(bool cached) {
  constexpr uint16_t kClipId = 3;
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  swf::EditTextDefinition field = Field("AB");
  field.border = true;
  field.bounds = {0, 0, 1000, 500};
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(BlockFont3())
      .Add(swf::DefineEditText(field))
      .Add(swf::DefineSprite(kClipId, {swf::PlaceObject2(NewPlacement(kFieldId, 1)), swf::ShowFrame()}))
      .Add(swf::PlaceObject3(NewPlacement(kClipId, 1, swf::Matrix::Translate(200, 100), cached)))
      .Add(swf::ShowFrame())
      .Add(swf::PlaceObject3(MovedPlacement(1, swf::Matrix::Translate(600, 300))))
      .Add(swf::ShowFrame());
  return movie;
}

TEST(EditTextCachedPaint, CachedAndDirectCopiesAreIdentical) {
  PaintedStage cached, direct;
  for (PaintedStage* stage : {&cached, &direct}) {
    ASSERT_TRUE(stage->Open());
    ASSERT_TRUE(stage->InstallBuffer());
    ASSERT_TRUE(stage->Load(ClipWithField(stage == &cached).Write(), "file:///movies/cached.swf"));
    for (int i = 0; i < 3; ++i) stage->Tick();
  }
  SObject* clip = cached.player->displayList.root.bottomChild;
  while (clip && !clip->surface) clip = clip->bottomChild;
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->surface, nullptr);
  // Inside its border (which the surface's own rasteriser may shade a pixel differently).
  auto inside = [](const PaintedStage& stage, int left, int top) {
    std::vector<uint32_t> out;
    for (int y = top + 1; y < top + 24; ++y) {
      for (int x = left + 1; x < left + 49; ++x) out.push_back(stage.Pixel(x, y));
    }
    return out;
  };
  EXPECT_EQ(cached.Pixel(17, 15), kRed) << "the first glyph of the field at (10, 5) pixels";
  EXPECT_EQ(inside(cached, 10, 5), inside(direct, 10, 5));
  const int32_t painted = clip->surface->paintCount;
  EXPECT_GE(painted, 1);
  cached.Tick();
  direct.Tick();
  EXPECT_EQ(cached.Pixel(37, 25), kRed) << "moved by (20, 10) pixels";
  EXPECT_EQ(inside(cached, 30, 15), inside(direct, 30, 15));
  EXPECT_EQ(cached.Pixel(17, 15), kBlue);
  EXPECT_EQ(clip->surface->paintCount, painted) << "moving repainted nothing inside the clip";
}

// The host's input type reaches every field bound to the named variable, in any case.
TEST_F(EditTextPaint, InputTextTypeRestrictsBoundFields) {
  swf::EditTextDefinition field = Field("AB");
  field.variableName = "shown";
  Play(FieldMovie(field));
  SObject* placed = stage.player->displayList.root.bottomChild;
  while (placed && placed->Kind() != kCharacterEditText) placed = placed->bottomChild;
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(placed->text, nullptr);
  char name[] = "SHOWN", numeric[] = "numeric", none[] = "NoRestriction", other[] = "other";
  char* items[] = {name, numeric};
  ScriptThread* root = &stage.player->rootMovie;
  EXPECT_EQ(stage.player->RunHostCommand2("setinputtexttype", items, 2, root, "/"), 1);
  EXPECT_EQ(placed->text->flags() & RichEdit::kRestrictionBits, 0x100000u);
  items[1] = none;
  EXPECT_EQ(stage.player->RunHostCommand2("setinputtexttype", items, 2, root, "/"), 1);
  EXPECT_EQ(placed->text->flags() & RichEdit::kRestrictionBits, 0u);
  items[0] = other;
  items[1] = numeric;
  EXPECT_EQ(stage.player->RunHostCommand2("setinputtexttype", items, 2, root, "/"), 0);
}

// Hostile but well-formed fields play without fault: long texts and line counts, font
// heights at both ends, and bounds that are huge or inverted.
TEST_F(EditTextPaint, HostileFieldsPlayCleanly) {
  struct Case {
    const char* name;
    std::string text;
    uint16_t height;
    swf::Rect bounds;
    bool wrap;
    bool mayExhaustMemory;  // the stage's small player may stop with code 1 instead
  };
  const Case cases[] = {
      {"LongWord", std::string(100000, 'A'), 256, {200, 200, 1800, 900}, true, true},
      {"HundredThousandLines", [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "A\n";
         return text;
       }(), 256, {200, 200, 1800, 900}, false, true},
      {"HeightZero", "AB", 0, {200, 200, 1800, 900}, true, false},
      {"HeightMost", "AB AB", 65535, {200, 200, 1800, 900}, true, false},
      {"HugeBounds", "AB", 256, {-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF}, true, false},
      {"InvertedBounds", "AB", 256, {1800, 900, 200, 200}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintedStage run;
    ASSERT_TRUE(run.Open());
    ASSERT_TRUE(run.InstallBuffer());
    swf::EditTextDefinition field = Field(c.text.c_str());
    field.fontHeight = c.height;
    field.bounds = c.bounds;
    field.wordWrap = c.wrap;
    ASSERT_TRUE(run.Load(FieldMovie(field), "file:///movies/hostile.swf"));
    for (int i = 0; i < 2; ++i) run.Tick();
    const std::vector<int> expected = c.mayExhaustMemory && run.player->tick.halted ? std::vector<int>{1} : std::vector<int>{};
    EXPECT_EQ(run.host.errors(), expected);
  }
}

// Records cut anywhere, and a variable name without its end, stop the player with code 3
// and place nothing; the stage stays the movie's background.
TEST_F(EditTextPaint, CutRecordsStopThePlayerWithCorruptData) {
  swf::EditTextDefinition field = Field("AB");
  field.variableName = "v";
  field.maxLength = 10;
  field.layout = swf::EditTextLayout{};
  const swf::Tag whole = swf::DefineEditText(field);
  const swf::Bytes body = swf::TagBody(whole, swf::WriteContext{8});
  // After the id and bounds (2 + 9 bytes) every cut leaves the flags or a field short.
  for (size_t cut : {size_t(12), size_t(14), size_t(17), size_t(19), size_t(25), body.size() - 4, body.size() - 1}) {
    PaintedStage run;
    ASSERT_TRUE(run.Open());
    ASSERT_TRUE(run.InstallBuffer());
    swf::Bytes shortBody(body.begin(), body.begin() + std::ptrdiff_t(cut));
    swf::SwfMovie movie(8, {0, 0, 2000, 1000});
    movie.Add(swf::SetBackgroundColor({0, 0, 255}))
        .Add(BlockFont3())
        .Add(swf::BytesTag(whole.code, shortBody))
        .Add(swf::PlaceObject2(NewPlacement(kFieldId, 1)))
        .Add(swf::ShowFrame());
    ASSERT_TRUE(run.Load(movie.Write(), "file:///movies/cut.swf"));
    for (int i = 0; i < 3; ++i) run.Tick();
    EXPECT_NE(run.Pixel(15, 17), kRed) << cut;
    bool corrupt = false;
    for (int code : run.host.errors()) corrupt = corrupt || code == 3;
    EXPECT_TRUE(corrupt || run.player->tick.halted) << cut;
  }
}

// The caret of the field host input edits is a line at the end of the text, over the line's
// ascent and descent, in the text's colour; it is not drawn while the blink phase hides it,
// while the host hides it or in a field that is not being edited.
TEST_F(EditTextPaint, CaretShowsOnlyWhileTheFieldIsEdited) {
  swf::EditTextDefinition field = Field("AB");
  field.readOnly = false;
  Play(FieldMovie(field));
  SObject* placed = stage.player->displayList.root.bottomChild;
  while (placed && placed->Kind() != kCharacterEditText) placed = placed->bottomChild;
  ASSERT_NE(placed, nullptr);
  RichEdit* text = placed->text;
  ASSERT_NE(text, nullptr);
  stage.player->blink.interval = 0x7FFFFFFF;
  stage.player->blink.cursorVisible = true;
  text->SetSel(2, 2);
  auto redraw = [&]() {
    placed->Modify();
    stage.Tick();
    return Area(30, 8, 38, 32);
  };
  const std::vector<uint32_t> without = redraw();
  EXPECT_EQ(Pixel(32, 20), kBlue);
  text->SetInputActive(true);
  const std::vector<uint32_t> with = redraw();
  // The line stands at x = 12 + 2 x 10 pixels (shading the pixels on both sides), from the
  // line's top (12) over 15 pixels.
  int red = 0;
  for (int y = 8; y < 32; ++y) {
    for (int x = 30; x < 38; ++x) {
      const uint32_t p = Pixel(x, y);
      if (p == kBlue) continue;
      EXPECT_GE(x, 31) << x << "," << y;
      EXPECT_LE(x, 33) << x << "," << y;
      EXPECT_GE(y, 11) << x << "," << y;
      EXPECT_LE(y, 28) << x << "," << y;
      if ((p >> 16 & 0xFF) >= 0x40) ++red;
    }
  }
  EXPECT_GE(red, 24);
  SPOINT at{0, 0};
  EXPECT_TRUE(text->CaretScreenPosition(at));
  stage.player->blink.cursorVisible = false;
  EXPECT_EQ(redraw(), without) << "blink phase off";
  stage.player->blink.cursorVisible = true;
  text->SetFlags(text->flags() | RichEdit::kHideCaret);
  EXPECT_EQ(redraw(), without) << "hidden by the host";
  text->SetFlags(text->flags() & ~RichEdit::kHideCaret);
  EXPECT_EQ(redraw(), with);
  text->SetSel(0, 2);
  EXPECT_NE(redraw(), with) << "a selection has no caret";
  text->SetSel(2, 2);
  text->SetFlags(text->flags() | RichEdit::kReadOnly);
  EXPECT_EQ(redraw(), without) << "read-only";
}

}  // namespace
