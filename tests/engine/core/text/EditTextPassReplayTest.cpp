// A field the player draws alone in its pass, moved by whole pixels with the clip that holds
// it, builds no edges from the third frame on: the display list's rasteriser writes the pass
// it kept, moved. Every frame is compared byte for byte with a player whose rasteriser keeps
// nothing, and edges of other objects that join a replayed pass have the field add its own
// first, as they would have been.
#include "support/BlockFont.h"
#include "support/PaintedStage.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"
#include "swf/TextTags.h"
#include "core/display/SObject.h"
#include "core/text/RichEdit.h"
#include "core/display/DisplayList.h"
#include "render/CRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace edit_text_pass_replay {

constexpr uint16_t kFontId = 1;
constexpr uint16_t kFieldId = 2;
constexpr uint16_t kClipId = 3;
constexpr uint16_t kSquareId = 4;
constexpr int kFrames = 10;

// What the movie does besides moving the clip that holds the field a pixel or two a frame.
struct Script {
  const char* name;
  int squareFrom = 0;        // from this frame on a square lies over the text (0: never)
  bool squareBelow = false;  // the square lies under the clip instead
  bool clipMoves = true;     // the clip moves (else the square does, the field stays)
  int expectedNamedReplays;  // frames whose field built nothing (at least, when not 0)
  int squareUntil = 0;       // the square is taken away in this frame (0: never)
};

// A field reaching past every side of the 100 x 50 stage, so that each move repaints all of
// it, with its text (below three empty lines, past a wide margin) well inside the stage.
std::vector<uint8_t> Movie(const Script& script) {
  swf::EditTextDefinition field;
  field.id = kFieldId;
  field.bounds = {-800, -800, 2800, 1800};
  field.layout = swf::EditTextLayout{0, 1200, 0, 0, 0};
  field.multiline = true;
  field.readOnly = true;
  field.useOutlines = true;
  field.fontId = kFontId;
  field.fontHeight = 256;
  field.textColor = swf::Color{200, 30, 20, 255};
  field.initialText = "\n\n\nAB BA\nB AB";
  swf::Shape square;
  // Below the clip the square has the text's colour, so that the pass stays of one colour and
  // could be kept.
  const swf::Color squareColour = script.squareBelow ? swf::Color{200, 30, 20} : swf::Color{20, 160, 40};
  square.AddFill(swf::FillStyle::Solid(squareColour)).Fill1(1).Rectangle(300, 300, 300, 300);
  swf::SwfMovie movie(8, {0, 0, 2000, 1000});
  movie.Add(swf::SetBackgroundColor({240, 240, 255}))
      .Add(BlockFont(kFontId, {uint16_t('A'), uint16_t('B')}))
      .Add(swf::DefineEditText(field))
      .Add(swf::DefineSprite(kClipId, {swf::PlaceObject2(NewPlacement(kFieldId, 1)), swf::ShowFrame()}))
      .Add(swf::DefineShape(kSquareId, {300, 300, 600, 600}, square))
      .Add(swf::PlaceObject2(NewPlacement(kClipId, 2)))
      .Add(swf::ShowFrame());
  const uint16_t squareDepth = script.squareBelow ? 1 : 3;
  for (int frame = 2; frame <= kFrames; ++frame) {
    const swf::Matrix at = swf::Matrix::Translate(80 * (frame % 4), 80 * (frame % 3));
    if (script.clipMoves) movie.Add(Move(2, at));
    if (frame == script.squareFrom) movie.Add(Place(kSquareId, squareDepth, swf::Matrix::Translate(0, 0)));
    if (!script.clipMoves && frame > script.squareFrom && script.squareFrom) movie.Add(Move(squareDepth, at));
    if (frame == script.squareUntil) movie.Add(swf::RemoveObject2(squareDepth));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

// The text of the first field in the subtree of object.
const RichEdit* FieldIn(const SObject* object) {
  if (object->text) return object->text;
  for (const SObject* child = object->bottomChild; child; child = child->above) {
    if (const RichEdit* text = FieldIn(child)) return text;
  }
  return nullptr;
}

class EditTextPassReplay : public ::testing::TestWithParam<Script> {};

TEST_P(EditTextPassReplay, FramesEqualThoseOfAPlayerThatKeepsNothing) {
  const Script& script = GetParam();
  PaintedStage kept, scanned;
  for (PaintedStage* stage : {&kept, &scanned}) {
    ASSERT_TRUE(stage->Open());
    ASSERT_TRUE(stage->InstallBuffer());
    ASSERT_TRUE(stage->Load(Movie(script), "file:///movies/moving-field.swf"));
  }
  CRaster* keeper = kept.player->DisplayObjects().GetRaster();
  CRaster* scanner = scanned.player->DisplayObjects().GetRaster();
  ASSERT_TRUE(keeper && scanner);
  scanner->allowReplay = false;
  int namedReplays = 0;
  for (int tick = 0; tick < kFrames + 2; ++tick) {
    kept.Tick();
    scanned.Tick();
    const auto differ = std::mismatch(kept.pixels.begin(), kept.pixels.end(), scanned.pixels.begin());
    ASSERT_TRUE(differ.first == kept.pixels.end())
        << "tick " << tick << ": first difference at pixel " << (differ.first - kept.pixels.begin());
    const RichEdit* text = FieldIn(&kept.player->DisplayObjects().root);
    if (text && text->PassReplayed()) ++namedReplays;
  }
  const long inked =
      long(std::count_if(kept.pixels.begin(), kept.pixels.end(), [&](uint32_t p) { return p != kept.pixels[0]; }));
  EXPECT_GT(inked, 100);
  if (script.expectedNamedReplays > 0) {
    EXPECT_GE(namedReplays, script.expectedNamedReplays);
  } else {
    EXPECT_EQ(namedReplays, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, EditTextPassReplay,
                         ::testing::Values(
                             // Frames 1 and 2 only name the pass and keep it; then each moved frame replays.
                             Script{"field_alone", 0, false, true, kFrames - 3},
                             // A square placed over the text after replays began joins a replayed pass: the field
                             // adds its edges first; with the square in the pass nothing replays by name.
                             Script{"square_joins_over_the_text", 6, false, true, 2},
                             // Edges under the field: the pass was never the field's alone.
                             Script{"square_below_the_clip", 2, true, true, 0},
                             // Taken away, the square below leaves the field alone: no pass kept with the square
                             // in it is replayed as the field's.
                             Script{"square_below_taken_away", 2, true, true, 2, 6},
                             // The field stays and the square above it moves: the field joins nothing.
                             Script{"square_moves_over_a_still_field", 2, false, false, 0}),
                         [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

}  // namespace edit_text_pass_replay
