// Edit-text fields placed by a movie and painted by the player: border and background,
// glyphs of an embedded DefineFont3 font on the lines the layout gives them, password
// fields, variables shown by bound fields, and records the player refuses.
#include "support/FakeHostTextRendering.h"
#include "support/BlockFont.h"
#include "support/PaintedStage.h"
#include "support/UrlStreamServer.h"
#include "support/Placements.h"
#include "support/PlayerState.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "swf/TextTags.h"
#include "core/display/SObject.h"
#include "core/display/Surface.h"
#include "core/swf/SCharacter.h"
#include "core/text/RichEdit.h"
#include "core/URLRequest.h"
#include "swf/ShapeTags.h"
#include "asm/ActionAsm.h"
#include "foundation/ChunkMalloc.h"
#include "script/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
swf::Tag BlockFont3() { return BlockFont(kFontId, {uint16_t('*'), uint16_t('A'), uint16_t('B')}); }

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
  char* value = stage.player->Names().GetVariable(&stage.player->RootMovie(), "shown");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "AB");
  stage.player->Scripts().Runtime()->chunkMalloc->Free(value);
}

// A stage whose host draws device text into its frame buffer, playing one bordered field of
// the device font "DejaVu Sans" (no outlines, 12 points).
class EditTextDevicePaint : public ::testing::Test {
 protected:
  void Play(const char* text) {
    ASSERT_TRUE(stage.Open());
    ASSERT_TRUE(stage.InstallBuffer());
    rendering.screen = {stage.pixels.data(), PaintedStage::kWidth, PaintedStage::kHeight, PaintedStage::kWidth};
    swf::FontDefinition device;
    device.id = kFontId;
    device.fontVersion = 2;
    device.name = "DejaVu Sans";
    swf::EditTextDefinition field = Field(text);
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
  }
  PaintedStage stage;
  FakeHostTextRendering rendering{stage.host};
};

// A field without outlines is painted by the host's device text into the frame buffer, at
// the positions and inside the clip of the layout, after what lies below it.
TEST_F(EditTextDevicePaint, DeviceFontFieldIsDrawnByTheHost) {
  ASSERT_NO_FATAL_FAILURE(Play("AB"));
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

// Without vector fonts a movie holding a field without outlines is painted through the
// device-text walk: the host draws each line at the layout's pen and baseline, clipped to
// the text rectangle, and a one-line field equals FreeType's own drawing of the run there.
TEST_F(EditTextDevicePaint, DeviceTextWalkHandsTheHostTheLayout) {
  ASSERT_NO_FATAL_FAILURE(Play("AB\nBA"));
  rendering.drawnRuns.clear();
  stage.Tick();
  EXPECT_GT(stage.player->DisplayObjects().devFontPasses, 0u);
  auto font = hosttext::TextFont::Open("DejaVu Sans", 12, false, false);
  ASSERT_TRUE(font);
  const hosttext::FontMetrics metrics = font->Metrics();
  const int lineHeight = metrics.ascent + metrics.descent;
  // Bounds 10..90 x 10..45 pixels, text 2 pixels inside them.
  ASSERT_EQ(rendering.drawnRuns.size(), 2u);
  const std::u32string texts[] = {U"AB", U"BA"};
  for (int line = 0; line < 2; ++line) {
    const ZI_TextInfo& info = rendering.drawnRuns[size_t(line)].info;
    EXPECT_EQ(rendering.drawnRuns[size_t(line)].text, texts[line]) << line;
    EXPECT_EQ(info.x, 12) << line;
    EXPECT_EQ(info.y, 12 + line * lineHeight + metrics.ascent) << line;
    EXPECT_EQ(info.clipLeft, 12);
    EXPECT_EQ(info.clipTop, 12);
    EXPECT_EQ(info.clipRight, 88);
    EXPECT_EQ(info.clipBottom, 43);
    EXPECT_EQ(info.red, 0xFF);
    EXPECT_EQ(info.blue, 0);
  }

  // The first line against FreeType drawing the run on the field's white background.
  std::vector<uint32_t> expected(stage.pixels);
  for (int y = 12; y < 12 + lineHeight; ++y) {
    for (int x = 12; x < 88; ++x) expected[size_t(y) * PaintedStage::kWidth + x] = kWhite;
  }
  font->DrawRun(U"AB", {expected.data(), PaintedStage::kWidth, PaintedStage::kHeight, PaintedStage::kWidth}, 12,
                12 + metrics.ascent, {12, 12, 88, 43}, kRed, 0);
  int inked = 0, beyond = 0;
  for (int y = 12; y < 12 + lineHeight; ++y) {
    for (int x = 12; x < 88; ++x) {
      const uint32_t got = stage.Pixel(x, y), want = expected[size_t(y) * PaintedStage::kWidth + x];
      if (got != kWhite) ++inked;
      for (int shift : {0, 8, 16}) {
        const int d = int(got >> shift & 0xFF) - int(want >> shift & 0xFF);
        if (d > 2 || d < -2) ++beyond;
      }
    }
  }
  std::printf("one-line field against FreeType: %d inked pixels, %d channels more than 2 apart (allowed: 0)\n", inked,
              beyond);
  EXPECT_GT(inked, 20);
  EXPECT_EQ(beyond, 0);
}

// Script measuring device text gets the width the host draws, in the field's own pixels:
// "Finished" in a field on the stage, in the same field inside a clip scaled one and a half
// times, and through getTextExtent of a format of the same font and size.
TEST(EditTextDeviceMeasure, TextWidthAndExtentAreTheDrawnWidth) {
  PaintedStage stage;
  FakeHostTextRendering rendering{stage.host};
  ASSERT_TRUE(stage.Open());
  ASSERT_TRUE(stage.InstallBuffer());
  rendering.screen = {stage.pixels.data(), PaintedStage::kWidth, PaintedStage::kHeight, PaintedStage::kWidth};
  swf::FontDefinition device;
  device.id = kFontId;
  device.fontVersion = 2;
  device.name = "DejaVu Sans";
  swf::EditTextDefinition field = Field("Finished");
  field.useOutlines = false;
  field.multiline = false;
  field.fontHeight = 240;
  field.bounds = {0, 0, 1800, 400};
  constexpr uint16_t kClipId = 3;
  swf::Placement inClip = NewPlacement(kFieldId, 1);
  inClip.name = "tf";
  swf::Placement clip = NewPlacement(kClipId, 2, swf::Matrix::Scale(0x18000, 0x18000, 100, 440));
  clip.name = "clip";
  const actionasm::AssembleResult code = actionasm::Assemble(
      "push \"tf\"\ngetVariable\npush \"textWidth\"\ngetMember\ntrace\n"
      "push \"clip\"\ngetVariable\npush \"tf\"\ngetMember\npush \"textWidth\"\ngetMember\ntrace\n"
      "push \"Finished\", 1, 12, \"DejaVu Sans\", 2, \"TextFormat\"\nnewObject\npush \"getTextExtent\"\ncallMethod\n"
      "push \"width\"\ngetMember\ntrace\nend\n");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(swf::DefineFont2(device))
      .Add(swf::DefineEditText(field))
      .Add(Place(kFieldId, 1, 100, "tf"))
      .Add(swf::DefineSprite(kClipId, {swf::PlaceObject2(inClip), swf::ShowFrame()}))
      .Add(swf::PlaceObject2(clip))
      .Add(swf::DoAction(code.bytes))
      .Add(swf::ShowFrame());
  ASSERT_TRUE(stage.Load(movie.Write(), "file:///movies/measure.swf"));
  for (int i = 0; i < 4; ++i) stage.Tick();
  ASSERT_EQ(stage.host.debugTexts.size(), 3u);
  // Red ink's extent in the rows of each field.
  auto inkWidth = [&](int top, int bottom) {
    int left = -1, right = -1;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < PaintedStage::kWidth; ++x) {
        const uint32_t p = stage.Pixel(x, y);
        if ((p >> 16 & 0xFF) < 0x80 || (p & 0xFF) > 0x80) continue;
        if (left < 0 || x < left) left = x;
        if (x > right) right = x;
      }
    }
    return left < 0 ? 0 : right - left + 1;
  };
  // Each trace reaches the host as trace("VALUE").
  auto traced = [&](size_t i) { return std::atof(stage.host.debugTexts[i].c_str() + std::strlen("trace(\"")); };
  const int onStage = inkWidth(0, 20), inClipInk = inkWidth(22, 50);
  ASSERT_GT(onStage, 20);
  ASSERT_GT(inClipInk, 30);
  EXPECT_NEAR(traced(0), onStage, 2.5);
  // Glyphs drawn half as large again stand up to two device pixels inside their advance.
  EXPECT_NEAR(traced(1), inClipInk / 1.5, 3);
  EXPECT_NEAR(traced(2), onStage, 2.5);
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
  SObject* clip = cached.player->DisplayObjects().root.bottomChild;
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

// A right-aligned field ends its text a unit short of the text rectangle's right edge (88
// px), so "AB" starts at 68 px; an auto-sized field with a border shrinks from its left edge
// to the text plus 40 twips on each side: 400 + 80 twips wide, 300 + 80 high.
TEST_F(EditTextPaint, RightAlignedAndAutoSizedFields) {
  swf::EditTextDefinition right = Field("AB");
  right.layout = swf::EditTextLayout{1, 0, 0, 0, 0};
  Play(FieldMovie(right));
  EXPECT_EQ(Pixel(72, 17), kRed);
  EXPECT_EQ(Pixel(82, 17), kRed);
  EXPECT_EQ(Pixel(15, 17), kBlue);

  PaintedStage sized;
  ASSERT_TRUE(sized.Open());
  ASSERT_TRUE(sized.InstallBuffer());
  swf::EditTextDefinition autoSized = Field("AB");
  autoSized.autoSize = true;
  autoSized.border = true;
  ASSERT_TRUE(sized.Load(FieldMovie(autoSized), "file:///movies/autosize.swf"));
  for (int i = 0; i < 4; ++i) sized.Tick();
  EXPECT_EQ(sized.Pixel(15, 17), kRed);
  EXPECT_EQ(sized.Pixel(30, 20), kWhite) << "inside the shrunk box";
  EXPECT_NE(sized.Pixel(34, 20), kBlue) << "its right side at 34 px";
  EXPECT_EQ(sized.Pixel(37, 20), kBlue) << "beyond it";
  EXPECT_NE(sized.Pixel(20, 29), kBlue) << "its bottom at 29 px";
  EXPECT_EQ(sized.Pixel(20, 33), kBlue);
}

// Inline images: a library clip "pic" (a green square 20 x 10 px) put beside the text of a
// wrapping field. Block3 glyphs are 200 twips wide, a space is not in the font (width 0),
// lines are 300 twips high and the text rectangle is 1520 twips wide.
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint16_t kPictureId = 4;

std::vector<uint8_t> ImageFieldMovie() {
  constexpr uint16_t kSquareId = 3;
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({0, 255, 0})).Fill1(1).Rectangle(0, 0, 400, 200);
  swf::EditTextDefinition field = Field("AB AB AB AB AB AB AB AB");
  field.wordWrap = true;
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({0, 0, 255}))
      .Add(BlockFont3())
      .Add(swf::DefineShape(kSquareId, {0, 0, 400, 200}, square, 1))
      .Add(swf::DefineSprite(kPictureId, {swf::PlaceObject2(NewPlacement(kSquareId, 1)), swf::ShowFrame()}))
      .Add(swf::ExportAssets({{kPictureId, "pic"}}))
      .Add(swf::DefineEditText(field))
      .Add(swf::PlaceObject2(NewPlacement(kFieldId, 1)))
      .Add(swf::ShowFrame());
  return movie.Write();
}

class InlineImage : public EditTextPaint {
 protected:
  RichEdit* PlayField() {
    Play(ImageFieldMovie());
    SObject* placed = stage.player->DisplayObjects().root.bottomChild;
    while (placed && placed->Kind() != kCharacterEditText) placed = placed->bottomChild;
    return placed ? placed->text : nullptr;
  }
  std::vector<int32_t> LineStarts(RichEdit* field) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < field->LineCount(); ++i) out.push_back(field->CalcXPos(i, 0, false));
    return out;
  }
  std::vector<int32_t> LineLengths(RichEdit* field) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < field->LineCount(); ++i) out.push_back(field->LineLength(i));
    return out;
  }
};

// Width 10 px and hspace 5 push the lines beside the image 400 twips right (10 x 20 + 5 x 40);
// its bottom lies 520 twips down (10 x 20 + 8 x 40), so lines 0 and 1 flow around it and
// line 2 (top 600) is back at the left edge with room for three words.
TEST_F(InlineImage, TextFlowsAroundALibraryImage) {
  RichEdit* field = PlayField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(LineLengths(field), (std::vector<int32_t>{9, 9, 5}));
  ImageTagSpec spec;
  spec.source = "pic";
  spec.width = 10;
  spec.height = 10;
  spec.hspace = 5;
  ImageTag* tag = field->AddImageTag(spec);
  ASSERT_NE(tag, nullptr);
  EXPECT_FALSE(tag->byUrl);
  field->PlaceImageTags();
  ASSERT_NE(tag->clip, nullptr);
  ASSERT_NE(tag->clipper, nullptr);
  SObject* parent = tag->clip->parent;
  EXPECT_EQ(tag->clip->depth, 0) << "the first free depth from 0";
  EXPECT_EQ(tag->clipper->depth, tag->depth + 10000);
  EXPECT_EQ(tag->clip->maskPartner, tag->clipper);
  EXPECT_EQ(stage.player->DisplayObjects().FindImageTagForDeletedObject(parent, tag->depth), tag);
  EXPECT_EQ(LineStarts(field), (std::vector<int32_t>{400, 400, 0, 0}));
  EXPECT_EQ(LineLengths(field), (std::vector<int32_t>{6, 6, 9, 2}));
  // The image shows at (10 + 5, 10 + 8) px, 10 x 10 px, under the text's first lines.
  stage.Tick();
  EXPECT_EQ(Pixel(17, 20), kGreen);
  EXPECT_EQ(Pixel(28, 20), kBlue) << "between the image (to 25 px) and the text (from 32 px)";
  EXPECT_EQ(Pixel(35, 20), kRed);
  EXPECT_NE(Pixel(17, 30), kGreen) << "below its 10 px";
  // Under the pointer the image takes its box with the spaces: 400 x 520 twips from the text's
  // top left corner.
  const SRECT text = field->FieldBounds();
  const int32_t left = text.xmin + RichEdit::kTextInset, top = text.ymin + RichEdit::kTextInset;
  EXPECT_EQ(field->GetImageUnderMouse({left, top}), tag);
  EXPECT_EQ(field->GetImageUnderMouse({left + 399, top + 519}), tag);
  EXPECT_EQ(field->GetImageUnderMouse({left + 400, top + 10}), nullptr);
  EXPECT_EQ(field->GetImageUnderMouse({left + 10, top + 520}), nullptr);

  // Deleting the placeholder's text takes the image, its clipper and the margins away.
  field->DeleteImages(0, 1);
  EXPECT_EQ(field->GetImageTagList(), nullptr);
  EXPECT_EQ(stage.player->DisplayObjects().FindObject(parent, 0), nullptr);
  EXPECT_EQ(stage.player->DisplayObjects().FindObject(parent, 10000), nullptr);
  field->SetFieldBounds(field->FieldBounds());
  EXPECT_EQ(LineStarts(field), (std::vector<int32_t>{0, 0, 0}));
  stage.Tick();
  EXPECT_NE(Pixel(17, 20), kGreen);
}

// The display list removing an image's clip tells the tag, which then stays without one.
TEST_F(InlineImage, RemovedImageClipLeavesTheTag) {
  RichEdit* field = PlayField();
  ASSERT_NE(field, nullptr);
  ImageTagSpec spec;
  spec.source = "pic";
  ImageTag* tag = field->AddImageTag(spec);
  ASSERT_NE(tag, nullptr);
  field->PlaceImageTags();
  ASSERT_NE(tag->clip, nullptr);
  EXPECT_EQ(tag->width, 20) << "the natural size, read back from the clip";
  EXPECT_EQ(tag->height, 10);
  SObject* parent = tag->clip->parent;
  ASSERT_TRUE(stage.player->DisplayObjects().RemoveObject(parent, tag->depth));
  EXPECT_EQ(tag->clip, nullptr);
  EXPECT_EQ(stage.player->DisplayObjects().FindImageTagForDeletedObject(parent, tag->depth), nullptr);
  field->SetFieldBounds(field->FieldBounds());
  EXPECT_EQ(LineStarts(field)[0], 0);
  stage.Tick();
  field->DeleteImages(0, field->TextLength());
}

// An image by URL gets an empty clip whose load is queued as the field's timeline asks for
// it; when it arrives at its natural size the text moves aside (40 x 20 + 8 x 40 twips).
TEST_F(InlineImage, DownloadedImageIsQueuedAndSizedOnArrival) {
  RichEdit* field = PlayField();
  ASSERT_NE(field, nullptr);
  ImageTagSpec spec;
  spec.source = "http://images.example/picture.jpg";
  spec.id = "photo";
  ImageTag* tag = field->AddImageTag(spec);
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(tag->byUrl);
  field->PlaceImageTags();
  ASSERT_NE(tag->clip, nullptr);
  EXPECT_EQ(tag->clip->character->id, 65530);
  const URLRequest* request = stage.player->Requests().First();
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->url, "http://images.example/picture.jpg");
  EXPECT_STREQ(request->target, "/photo");
  EXPECT_NE(request->flags & URLRequest::kTargetIsText, 0u);
  EXPECT_EQ(tag->clipper, nullptr) << "masked once it has a size";
  EXPECT_EQ(LineStarts(field)[0], 0);
  EXPECT_FALSE(field->CreateClipperAndScaleDownloadedObject(field->DisplayObject(), 40, 20));
  EXPECT_TRUE(field->CreateClipperAndScaleDownloadedObject(tag->clip, 40, 20));
  EXPECT_TRUE(tag->loaded);
  EXPECT_NE(tag->clipper, nullptr);
  EXPECT_EQ(LineStarts(field)[0], 1120);
}

// When the image's movie has arrived, the field takes its size (40 x 20 pixels) and lays its
// text out around it, as if sized by hand above.
TEST_F(InlineImage, DownloadedMovieSizesItsImage) {
  UrlStreamServer server{&stage.host};
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({0, 255, 0})).Fill1(1).Rectangle(0, 0, 800, 400);
  swf::SwfMovie picture(8, {0, 0, 800, 400});
  picture.Add(swf::DefineShape(1, {0, 0, 800, 400}, square, 1))
      .Add(swf::PlaceObject2(NewPlacement(1, 1)))
      .Add(swf::ShowFrame());
  std::vector<uint8_t> bytes = picture.Write();
  server.Put("file:///movies/picture.swf", std::string(bytes.begin(), bytes.end()));
  server.chunkSize = 4096;
  RichEdit* field = PlayField();
  ASSERT_NE(field, nullptr);
  ImageTagSpec spec;
  spec.source = "file:///movies/picture.swf";
  spec.id = "photo";
  ImageTag* tag = field->AddImageTag(spec);
  ASSERT_NE(tag, nullptr);
  field->PlaceImageTags();
  EXPECT_EQ(LineStarts(field)[0], 0);
  for (int i = 0; i < 8 && !tag->loaded; ++i) {
    server.Step(stage.player);
    stage.Tick();
  }
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_TRUE(tag->loaded);
  EXPECT_NE(tag->clipper, nullptr);
  EXPECT_EQ(LineStarts(field)[0], 1120);
}

// The host's input type reaches every field bound to the named variable, in any case.
TEST_F(EditTextPaint, InputTextTypeRestrictsBoundFields) {
  swf::EditTextDefinition field = Field("AB");
  field.variableName = "shown";
  Play(FieldMovie(field));
  SObject* placed = stage.player->DisplayObjects().root.bottomChild;
  while (placed && placed->Kind() != kCharacterEditText) placed = placed->bottomChild;
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(placed->text, nullptr);
  char name[] = "SHOWN", numeric[] = "numeric", none[] = "NoRestriction", other[] = "other";
  char* items[] = {name, numeric};
  ScriptThread* root = &stage.player->RootMovie();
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
      {"HundredThousandLines",
       [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "A\n";
         return text;
       }(),
       256,
       {200, 200, 1800, 900},
       false,
       true},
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
    const std::vector<int> expected =
        c.mayExhaustMemory && run.player->Tick().Halted() ? std::vector<int>{1} : std::vector<int>{};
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
    EXPECT_TRUE(corrupt || run.player->Tick().Halted()) << cut;
  }
}

// The caret of the field host input edits is a line at the end of the text, over the line's
// ascent and descent, in the text's colour; it is not drawn while the blink phase hides it,
// while the host hides it or in a field that is not being edited.
TEST_F(EditTextPaint, CaretShowsOnlyWhileTheFieldIsEdited) {
  swf::EditTextDefinition field = Field("AB");
  field.readOnly = false;
  Play(FieldMovie(field));
  SObject* placed = stage.player->DisplayObjects().root.bottomChild;
  while (placed && placed->Kind() != kCharacterEditText) placed = placed->bottomChild;
  ASSERT_NE(placed, nullptr);
  RichEdit* text = placed->text;
  ASSERT_NE(text, nullptr);
  SetCursorBlinkInterval(stage.player, 0x7FFFFFFF);
  SetCursorVisible(stage.player, true);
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
  SetCursorVisible(stage.player, false);
  EXPECT_EQ(redraw(), without) << "blink phase off";
  SetCursorVisible(stage.player, true);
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
