// Writes the seed corpus of the playing fuzz target: small movies from our SWF writer that
// place shapes of every kind, morphs, bitmaps of each tag kind, sprites with clip actions,
// buttons, text, clip layers and sound tags, so mutations start from everything the player draws;
// and movies that end their own showing or multiply their clips.
//   fuzz_play_seeds tests/fuzz/play_corpus
#include "asm/ActionAsm.h"
#include "core/swf/SwfTags.h"
#include "support/Placements.h"
#include "support/TestJpeg.h"
#include "swf/SwfWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using swf::Bytes;

// The stage: 64 x 48 pixels of 20 twips, the frame buffer the target draws into.
constexpr swf::Rect kStage{0, 0, 1280, 960};
// Action codes below 0x80 have no length field and no operands, so a script made of these is just
// the codes in a row. The zero at the end is required to close the action list.
constexpr uint8_t kActionEnd = 0x00;
constexpr uint8_t kActionStop = 0x07;
constexpr uint8_t kActionPlay = 0x06;

// Red at 0, half-transparent green at 128 and blue at 255. The spread mode decides what is painted
// beyond the ends of the ramp: 0 holds the end colour, 1 mirrors the ramp, 2 repeats it.
swf::Gradient Ramp(uint8_t spread) {
  swf::Gradient g;
  g.spreadMode = spread;
  g.records = {{0, {255, 0, 0, 255}}, {128, {0, 255, 0, 128}}, {255, {0, 0, 255, 255}}};
  return g;
}

// A square of the given fill with a stroke, and a curved blob, both in one shape.
swf::Shape FilledShape(const swf::FillStyle& fill, const swf::LineStyle& line) {
  swf::Shape s;
  // Style indexes are 1-based and 0 means none, so Fill1(1) and Line(1) pick the styles just
  // added. A caller that adds another line style to the returned shape gets index 2.
  s.AddFill(fill).AddLine(line).Fill1(1).Line(1).Rectangle(40, 40, 400, 300);
  // A chosen style stays in force until it is changed. The blob therefore clears fill 1 and the
  // line, and takes its fill through the other side, fill 0, so both fill sides get exercised.
  s.MoveTo(500, 100).Fill0(1).Fill1(0).Line(0);
  s.CurveBy(200, -80, 200, 80).CurveBy(-80, 200, -80, 200).LineBy(-320, -200);
  return s;
}

// One shape for each DefineShape version, 1 to 4, with solid, linear, radial and focal fills in
// that order. Frames two and three then move, turn and remove them.
Bytes Shapes() {
  swf::SwfMovie movie(8, kStage);
  movie.Add(swf::SetBackgroundColor({200, 200, 200}));
  // Widths are in twips: 60 is three pixels, while 0 on the next line asks for a hairline that
  // stays thin at any scale.
  swf::LineStyle thick = swf::LineStyle::Solid(60, {0, 0, 0, 255});
  swf::LineStyle hair = swf::LineStyle::Solid(0, {10, 20, 30, 255});
  // A gradient is defined on a square 32,768 twips wide around the origin, and scales are 16.16
  // fixed point. 0x2000 is 0.125, giving 4,096 twips across, and 0x1800 is 0.09375, giving 3,072
  // down, centred at (240, 190).
  swf::Matrix gradientBox = swf::Matrix::Scale(0x2000, 0x1800, 240, 190);
  movie.Add(swf::DefineShape(1, {0, 0, 800, 600}, FilledShape(swf::FillStyle::Solid({255, 0, 0}), thick), 1));
  movie.Add(swf::DefineShape(2, {0, 0, 800, 600}, FilledShape(swf::FillStyle::Linear(gradientBox, Ramp(0)), hair), 2));
  movie.Add(swf::DefineShape(3, {0, 0, 800, 600}, FilledShape(swf::FillStyle::Radial(gradientBox, Ramp(1)), thick), 3));
  // Separate caps, the join style, the no-close flag and a filled stroke exist only in version 4
  // line styles, so these two lines are used in the fourth shape alone.
  swf::LineStyle styled = swf::LineStyle::Solid(80, {0, 90, 0, 200});
  styled.startCap = swf::kCapSquare;
  styled.endCap = swf::kCapNone;
  styled.joinStyle = swf::kJoinMiter;
  styled.noClose = true;
  swf::LineStyle filledLine = swf::LineStyle::Solid(100, {});
  filledLine.fill = swf::FillStyle::Linear(gradientBox, Ramp(2));
  // The focal point is 8.8 fixed point, so -0x80 is -0.5: the highlight sits halfway from the
  // centre to the left edge of the gradient circle.
  swf::Shape four = FilledShape(swf::FillStyle::Focal(gradientBox, Ramp(2), -0x80), styled);
  four.AddLine(filledLine);
  // Line(2) is the gradient-filled stroke added just above. The path reaches down to y = 500,
  // below the square and the blob, and the bounds are taller here than for the other three shapes.
  four.MoveTo(0, 500).Line(2).LineBy(700, 0).CurveBy(50, -100, -300, -100);
  swf::ShapeDefinition def4;
  def4.id = 4;
  def4.bounds = {0, 0, 800, 700};
  def4.edgeBounds = def4.bounds;
  def4.shape = four;
  def4.shapeVersion = 4;
  def4.usesFillWindingRule = true;
  movie.Add(swf::DefineShape(def4));
  // Place takes the character first and the depth second. Here the two are equal, so the later
  // Move and RemoveObject2 calls, which go by depth, happen to match the shape ids.
  movie.Add(Place(1, 1)).Add(Place(2, 2, swf::Matrix::Translate(600, 0)));
  movie.Add(Place(3, 3, swf::Matrix::Rotate(30, 100, 400)))
      .Add(Place(4, 4, swf::Matrix::Scale(0x8000, 0x18000, 500, 400)));
  movie.Add(swf::ShowFrame());
  // Depth 1 goes 200 twips left of the stage edge, so part of the shape has to be clipped by the
  // frame buffer.
  movie.Add(Move(1, swf::Matrix::Translate(-200, 300))).Add(Move(4, swf::Matrix::Rotate(-45, 700, 500)));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::RemoveObject2(2)).Add(swf::ShowFrame());
  return movie.Write();
}

// Two morphs share the same pair of outlines: the first uses the older tag with a solid fill, the
// second the newer tag with a radial gradient and line joins and caps. Both are stepped from the
// start shape to the end shape.
Bytes Morphs() {
  swf::SwfMovie movie(8, kStage);
  swf::Shape start;
  // Start and end edges are paired by position. Both outlines are a line, a curve and two lines,
  // so each edge has a partner; an edge added to one must be added to the other.
  start.MoveTo(0, 0).Fill1(1).Line(1).LineBy(400, 0).CurveBy(100, 100, -100, 300).LineBy(-300, 0).LineBy(0, -300);
  swf::Shape end;
  end.MoveTo(200, 100)
      .Fill1(1)
      .Line(1)
      .LineBy(600, 200)
      .CurveBy(-50, 200, -300, 200)
      .LineBy(-200, -100)
      .LineBy(-100, -300);
  swf::MorphShapeDefinition one;
  one.id = 1;
  one.startBounds = {0, 0, 500, 400};
  one.endBounds = {100, 100, 900, 700};
  one.fills = {swf::MorphFillStyle::Solid({255, 0, 0, 255}, {0, 0, 255, 128})};
  swf::MorphLineStyle line;
  // Width and colour are interpolated along with the edges: halfway through the morph this stroke
  // is 70 twips wide.
  line.startWidth = 20;
  line.endWidth = 120;
  line.startColor = {0, 0, 0, 255};
  line.endColor = {255, 255, 0, 255};
  one.lines = {line};
  one.startEdges = start;
  one.endEdges = end;
  movie.Add(swf::DefineMorphShape(one));
  // The copy keeps the edges, the bounds and the line of the first morph. Everything that must
  // differ, the id above all, has to be set after this.
  swf::MorphShapeDefinition two = one;
  two.id = 2;
  two.morphVersion = 2;
  // The newer morph tag also stores bounds of the edges without the stroke. They are set equal to
  // the full bounds here.
  two.startEdgeBounds = two.startBounds;
  two.endEdgeBounds = two.endBounds;
  two.fills = {swf::MorphFillStyle::Radial(
      swf::Matrix::Scale(0x1000, 0x1000, 200, 200), swf::Matrix::Scale(0x3000, 0x2000, 500, 400),
      {{0, {255, 255, 255, 255}, 0, {0, 0, 0, 255}}, {255, {0, 0, 0, 255}, 255, {255, 0, 255, 60}}})};
  two.lines[0].joinStyle = swf::kJoinMiter;
  two.lines[0].startCap = swf::kCapSquare;
  movie.Add(swf::DefineMorphShape(two));
  swf::Placement p;
  p.depth = 1;
  p.characterId = 1;
  p.ratio = 0;
  movie.Add(swf::PlaceObject2(p));
  p.depth = 2;
  p.characterId = 2;
  p.matrix = swf::Matrix::Translate(300, 200);
  movie.Add(swf::PlaceObject2(p)).Add(swf::ShowFrame());
  // The ratio runs from 0 to 65535, so these are about a quarter, 61 percent and the complete end
  // shape. Each step is a frame of its own.
  for (uint16_t ratio : {16384, 40000, 65535}) {
    // A move with a matrix replaces the old matrix, so depth 2 repeats its translation to stay in
    // place while it morphs.
    movie.Add(Move(1, swf::Matrix::Identity(), ratio)).Add(Move(2, swf::Matrix::Translate(300, 200), ratio));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write();
}

// Makes pixel data by pattern instead of from a picture. The same arguments give the same bytes,
// so the corpus does not change from run to run.
swf::LosslessBitmap Lossless(uint16_t id, uint8_t format, uint16_t w, uint16_t h, bool alpha) {
  swf::LosslessBitmap b;
  b.id = id;
  b.format = format;
  b.width = w;
  b.height = h;
  // Bytes per pixel: a palette index takes one, 15-bit colour two, 32-bit colour four. The data is
  // packed with no row padding added here, so a 5 x 3 palette picture has 15 bytes.
  size_t bpp = format == swf::kLosslessColorMapped8 ? 1 : format == swf::kLosslessRgb15 ? 2 : 4;
  if (format == swf::kLosslessColorMapped8) {
    for (int i = 0; i < 4; ++i)
      b.colorTable.push_back({uint8_t(i * 60), uint8_t(255 - i * 60), 90, uint8_t(alpha ? i * 80 : 255)});
  }
  for (size_t i = 0; i < size_t(w) * h * bpp; ++i) {
    uint8_t v = uint8_t(i * 37);
    // The colour table has four entries, so indexes are kept to 0..3. For i = 7 the pattern gives
    // 259, which wraps to 3 and stays 3.
    if (format == swf::kLosslessColorMapped8) v %= 4;
    // A 32-bit pixel starts with its alpha byte, so every fourth byte is alpha: opaque for the
    // plain tag, rising by 20 a pixel when alpha is wanted.
    if (format == swf::kLosslessRgb32 && i % 4 == 0) v = alpha ? uint8_t(i * 5) : 0xFF;
    b.pixels.push_back(v);
  }
  return b;
}

Bytes Bitmaps() {
  swf::SwfMovie movie(8, kStage);
  Bytes jpeg = MakeTestJpeg(9, 7, 70);
  Bytes tables, image;
  // The tables go into the JPEGTables tag and the rest into DefineBits. Neither half decodes
  // alone, so the tables tag has to be in the movie along with bitmap 1.
  SplitJpegTables(jpeg, &tables, &image);
  movie.Add(swf::JPEGTables(tables)).Add(swf::DefineBits(1, image));
  movie.Add(swf::DefineBitsJPEG2(2, jpeg));
  // One alpha byte for each of the 63 pixels. The size must follow the JPEG's 9 x 7; the last
  // value is 62 * 4 = 248, so the ramp does not wrap.
  Bytes alpha(9 * 7);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 4);
  movie.Add(swf::DefineBitsJPEG3(3, jpeg, alpha));
  movie.Add(swf::DefineBitsLossless(Lossless(4, swf::kLosslessColorMapped8, 5, 3, false)));
  movie.Add(swf::DefineBitsLossless(Lossless(5, swf::kLosslessRgb15, 3, 4, false)));
  movie.Add(swf::DefineBitsLossless(Lossless(6, swf::kLosslessRgb32, 4, 2, false)));
  movie.Add(swf::DefineBitsLossless2(Lossless(7, swf::kLosslessColorMapped8, 3, 3, true)));
  movie.Add(swf::DefineBitsLossless2(Lossless(8, swf::kLosslessRgb32, 2, 3, true)));
  const uint8_t kinds[] = {swf::kFillClippedBitmap, swf::kFillRepeatingBitmap, swf::kFillNonSmoothedClippedBitmap,
                           swf::kFillNonSmoothedRepeatingBitmap};
  for (uint16_t bitmap = 1; bitmap <= 8; ++bitmap) {
    // All characters share one id space, so the shapes are numbered 101 to 108 to keep clear of
    // bitmaps 1 to 8.
    uint16_t shape = uint16_t(100 + bitmap);
    // 0x140000 is 20.0 in 16.16, which makes one bitmap pixel 20 twips, or one stage pixel. The 9
    // x 7 bitmap 1 thus covers 180 x 140 twips and has to repeat to fill the 300 x 240 square.
    // Even ids get a turned matrix instead.
    swf::Matrix m = bitmap % 2 ? swf::Matrix::Scale(0x140000, 0x140000) : swf::Matrix::Rotate(20 * bitmap);
    swf::Shape s;
    // The index picks each fill kind twice over the eight bitmaps. Odd ids land on the two
    // repeating kinds and even ids on the two clipped ones, in step with the matrix chosen above.
    s.AddFill(swf::FillStyle::Bitmap(bitmap, m, kinds[bitmap % 4])).Fill1(1).Rectangle(0, 0, 300, 240);
    movie.Add(swf::DefineShape(shape, {0, 0, 300, 240}, s, bitmap % 2 ? 3 : 1));
    // Four columns of 320 twips and two rows of 480. Bitmap 6 gives 5 % 4 = 1 and 5 / 4 = 1, so it
    // stands at (320, 480).
    movie.Add(Place(shape, bitmap, swf::Matrix::Translate((bitmap - 1) % 4 * 320, (bitmap - 1) / 4 * 480)));
  }
  movie.Add(swf::ShowFrame());
  // Depth 3 holds the JPEG with separate alpha; it is drawn again halved and skewed.
  movie.Add(Move(3, swf::Matrix::Make(0x8000, 0x4000, -0x4000, 0x8000, 300, 300))).Add(swf::ShowFrame());
  return movie.Write();
}

// A sprite that moves a square over three frames, placed with clip actions of many events.
Bytes Sprites(int version) {
  swf::SwfMovie movie(version, kStage);
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({0, 128, 255})).Fill1(1).Rectangle(0, 0, 300, 300);
  movie.Add(swf::DefineShape(1, {0, 0, 300, 300}, square));
  // The stop action comes before the third ShowFrame, so it belongs to the third frame and the
  // square rests there.
  std::vector<swf::Tag> inner = {Place(1, 1),
                                 swf::ShowFrame(),
                                 Move(1, swf::Matrix::Translate(100, 50)),
                                 swf::ShowFrame(),
                                 swf::DoAction({kActionStop, kActionEnd}),
                                 swf::ShowFrame()};
  movie.Add(swf::DefineSprite(2, inner));
  // This sprite has two frames and no stop, so it loops: the square at depth 2 is removed in the
  // second frame and has to be placed again when the first comes round.
  std::vector<swf::Tag> outer = {Place(2, 1, swf::Matrix::Scale(0x8000, 0x8000)),
                                 Place(1, 2, swf::Matrix::Translate(200, 200)), swf::ShowFrame(), swf::RemoveObject2(2),
                                 swf::ShowFrame()};
  movie.Add(swf::DefineSprite(3, outer));
  swf::ClipActions actions;
  // From version 6 the event flags are 32 bits wide instead of 16. The masks have no gaps, so the
  // loop below walks the bits from the lowest and makes 19 records, or 16 for the older version.
  uint32_t events = version >= 6 ? 0x7FFFF : 0xFFFF;
  for (uint32_t bit = 1; bit & events; bit <<= 1) {
    swf::ClipActionRecord record;
    record.events = bit;
    // A key code is part of the record for the key press event only; 13 is Enter.
    if (bit == swf::kEventKeyPress) record.keyCode = 13;
    record.actions = {kActionPlay, kActionEnd};
    actions.records.push_back(record);
  }
  swf::Placement p;
  p.depth = 1;
  p.characterId = 3;
  p.name = "clip";
  p.clipActions = actions;
  movie.Add(swf::PlaceObject2(p));
  // The same placement is reused, so the second clip carries the same clip actions as the first;
  // just the depth, character, name and matrix change.
  p.depth = 2;
  p.characterId = 2;
  p.name = "second";
  p.matrix = swf::Matrix::Translate(640, 480);
  movie.Add(swf::PlaceObject2(p));
  movie.Add(swf::DoAction({kActionPlay, kActionEnd})).Add(swf::ShowFrame());
  movie.Add(Move(1, swf::Matrix::Translate(300, 100))).Add(swf::ShowFrame());
  movie.Add(swf::RemoveObject2(1)).Add(swf::ShowFrame());
  return movie.Write();
}

// Clip layers at the top level and inside a sprite, over shapes and a nested clip layer.
Bytes ClipLayers() {
  swf::SwfMovie movie(8, kStage);
  swf::Shape disc;
  disc.AddFill(swf::FillStyle::Solid({0, 0, 0})).Fill1(1).MoveTo(300, 0);
  // Four quadratic curves with their control points on the corners of the 600-twip box, passing
  // through the middle of each side and ending where they began.
  disc.CurveBy(300, 0, 0, 300).CurveBy(0, 300, -300, 0).CurveBy(-300, 0, 0, -300).CurveBy(0, -300, 300, 0);
  movie.Add(swf::DefineShape(1, {0, 0, 600, 600}, disc));
  swf::Shape bars;
  bars.AddFill(swf::FillStyle::Solid({255, 0, 0})).AddFill(swf::FillStyle::Solid({0, 255, 0, 128}));
  bars.Fill1(1).Rectangle(0, 0, 1280, 200).Fill1(2).Rectangle(0, 300, 1280, 200).Fill1(1).Rectangle(0, 600, 1280, 200);
  // Version 3 is needed because the second fill has alpha, which the earlier shape tags cannot
  // store.
  movie.Add(swf::DefineShape(2, {0, 0, 1280, 800}, bars, 3));
  swf::Placement layer;
  layer.depth = 1;
  layer.characterId = 1;
  // A clip layer masks the depths above its own up to and including its clip depth. Here that
  // covers depths 2 and 3, the bars and the small disc.
  layer.clipDepth = 4;
  layer.matrix = swf::Matrix::Translate(100, 100);
  std::vector<swf::Tag> inner = {swf::PlaceObject2(layer),
                                 Place(2, 2),
                                 Place(1, 3, swf::Matrix::Scale(0x8000, 0x8000)),
                                 swf::ShowFrame(),
                                 Move(1, swf::Matrix::Translate(300, 200)),
                                 swf::ShowFrame()};
  movie.Add(swf::DefineSprite(3, inner));
  // The sprite that holds a clip layer is now a clip layer itself, and a second copy of it at
  // depth 3 is among the things it masks, so masks nest both ways.
  layer.depth = 1;
  layer.characterId = 3;
  layer.clipDepth = 3;
  layer.matrix = swf::Matrix::Identity();
  movie.Add(swf::PlaceObject2(layer)).Add(Place(2, 2, swf::Matrix::Rotate(10))).Add(Place(3, 3));
  layer.depth = 5;
  layer.characterId = 1;
  layer.clipDepth = 9;
  layer.matrix = swf::Matrix::Translate(600, 300);
  movie.Add(swf::PlaceObject2(layer)).Add(Place(2, 6)).Add(Place(3, 8, swf::Matrix::Translate(400, 0)));
  movie.Add(swf::ShowFrame());
  // The second mask moves while its contents stay, and the bars go from under the first mask while
  // that mask stays.
  movie.Add(Move(5, swf::Matrix::Translate(200, 300))).Add(swf::RemoveObject2(2)).Add(swf::ShowFrame());
  return movie.Write();
}

Bytes Buttons() {
  swf::SwfMovie movie(8, kStage);
  swf::Shape up, over;
  up.AddFill(swf::FillStyle::Solid({0, 200, 0})).Fill1(1).Rectangle(0, 0, 600, 400);
  over.AddFill(swf::FillStyle::Solid({200, 0, 0})).Fill1(1).Rectangle(0, 0, 600, 400);
  movie.Add(swf::DefineShape(1, {0, 0, 600, 400}, up)).Add(swf::DefineShape(2, {0, 0, 600, 400}, over));
  swf::ButtonRecord upRecord;
  // The hit-test state gives the area that reacts to the pointer and is not drawn. The up shape
  // serves for both, so the button is hit over its full 600 x 400.
  upRecord.states = swf::kButtonUp | swf::kButtonHitTest;
  upRecord.characterId = 1;
  swf::ButtonRecord overRecord;
  overRecord.states = swf::kButtonOver | swf::kButtonDown;
  overRecord.characterId = 2;
  overRecord.depth = 2;
  movie.Add(swf::DefineButton(3, {upRecord, overRecord}, {kActionPlay, kActionEnd}));
  swf::Button2Definition two;
  two.id = 4;
  two.trackAsMenu = true;
  // Set after the first button has taken its copy of the record, so it affects the second alone.
  // 256 stands for 1.0: red is halved, from 200 to 100, and alpha becomes about 78 percent.
  overRecord.cxform = swf::CXForm::Multiply(128, 256, 256, 200);
  two.records = {upRecord, overRecord};
  // Releasing over the button stops the timeline and rolling onto it plays. The pointer events of
  // the playing target can reach both.
  two.actions = {{swf::kCondOverDownToOverUp, {kActionStop, kActionEnd}},
                 {swf::kCondIdleToOverUp, {kActionPlay, kActionEnd}}};
  movie.Add(swf::DefineButton2(two));
  // The older button tag has no colour transform in its records; this separate tag supplies one
  // and refers to button 3, which is therefore defined first.
  movie.Add(swf::DefineButtonCxform(3, swf::CXForm::Add(20, 0, 0)));
  movie.Add(Place(3, 1)).Add(Place(4, 2, swf::Matrix::Translate(640, 480))).Add(swf::ShowFrame());
  movie.Add(Move(2, swf::Matrix::Translate(0, 480))).Add(swf::ShowFrame());
  return movie.Write();
}

Bytes Text() {
  swf::SwfMovie movie(8, kStage);
  swf::Glyph box;
  // Glyph y grows downwards from the baseline, so the part above it is negative and the box runs
  // from 0 up to -900.
  box.shape.MoveTo(0, 0).Fill1(1).LineBy(800, 0).LineBy(0, -900).LineBy(-800, 0).LineBy(0, 900);
  box.code = 'A';
  box.advance = 1000;
  box.bounds = {0, -900, 800, 0};
  swf::Glyph wedge;
  // The control point is at -900, but a quadratic curve reaches half of that, -450 in its middle,
  // which is the top given in the bounds below.
  wedge.shape.MoveTo(0, 0).Fill1(1).CurveBy(400, -900, 400, 0).LineBy(-800, 0);
  wedge.code = 'B';
  wedge.advance = 900;
  wedge.bounds = {0, -450, 800, 0};
  swf::FontDefinition font;
  font.id = 1;
  font.name = "Seed";
  font.glyphs = {box, wedge};
  font.layout = swf::FontLayout{900, 200, 0, {}};
  movie.Add(swf::DefineFont2(font));
  swf::TextDefinition text;
  text.id = 2;
  // The second text version stores colours with alpha, which the 200 in the record's colour needs.
  text.textVersion = 2;
  text.bounds = {0, -300, 1200, 100};
  swf::TextRecord record;
  record.fontId = 1;
  // The font's em is 1,024 units, so at height 400 the 800-unit box comes out 312.5 twips wide.
  record.height = 400;
  record.color = swf::Color{0, 0, 255, 200};
  record.x = 20;
  record.y = 0;
  // Pairs of glyph index and advance in twips. The advances here, not the font's, place the next
  // glyph: the three start at x = 20, 440 and 820.
  record.glyphs = {{0, 420}, {1, 380}, {0, 420}};
  text.records = {record};
  movie.Add(swf::DefineText(text));
  movie.Add(Place(2, 1, swf::Matrix::Translate(0, 400))).Add(swf::ShowFrame());
  movie.Add(Move(1, swf::Matrix::Rotate(15, 0, 600))).Add(swf::ShowFrame());
  return movie.Write();
}

// Edit-text fields: wrapped, bordered, password, auto-sized and bound fields in an embedded
// font with outlines, and two in a device font (one of them holding Hebrew), placed, rotated
// and given new text by a frame action.
Bytes EditTexts() {
  swf::SwfMovie movie(8, kStage);
  swf::Glyph box;
  box.shape.Fill1(1).Rectangle(0, -700, 500, 700);
  box.code = 'a';
  box.advance = 600;
  swf::FontDefinition font;
  font.id = 1;
  font.name = "Seed";
  font.glyphs = {box};
  font.layout = swf::FontLayout{900, 200, 0, {}};
  movie.Add(swf::DefineFont2(font));
  swf::EditTextDefinition field;
  field.id = 2;
  field.bounds = {0, 0, 1000, 600};
  field.wordWrap = true;
  field.multiline = true;
  field.border = true;
  field.useOutlines = true;
  field.fontId = 1;
  field.fontHeight = 300;
  field.layout = swf::EditTextLayout{2, 40, 40, 100, 20};
  // Ties the field to the timeline variable that the frame action sets later.
  field.variableName = "v";
  field.initialText = "aa aaa a\raaaa\r\naa";
  movie.Add(swf::DefineEditText(field));
  // One definition is changed step by step, so each field inherits whatever is not set again.
  // Field 4, for one, is still a password field and auto-sized.
  field.id = 3;
  field.password = true;
  field.autoSize = true;
  field.wordWrap = false;
  // Cleared so that the later change of the variable reaches field 2 alone.
  field.variableName = "";
  movie.Add(swf::DefineEditText(field));
  field.id = 4;
  field.useOutlines = false;
  // With no font id and no outlines, the text falls to a device font.
  field.fontId.reset();
  field.html = true;
  movie.Add(swf::DefineEditText(field));
  // Hebrew among Latin words in a wrapping device-font field: a line the host may lay out.
  field.id = 5;
  field.html = false;
  field.password = false;
  field.autoSize = false;
  field.wordWrap = true;
  // A hex escape goes on for as long as hex digits follow, so the space before "cd" also keeps
  // those letters out of the last escape.
  field.initialText = "ab \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D cd \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
  movie.Add(swf::DefineEditText(field));
  movie.Add(Place(2, 1, swf::Matrix::Translate(40, 40)))
      .Add(Place(3, 2, swf::Matrix::Translate(40, 700)))
      .Add(Place(4, 3, swf::Matrix::Rotate(20, 600, 100)))
      .Add(Place(5, 4, swf::Matrix::Translate(200, 300)))
      .Add(swf::ShowFrame());
  // v = "aaaa"
  movie.Add(swf::DoAction({0x96, 0x09, 0x00, 0x00, 'v', 0x00, 0x00, 'a', 'a', 'a', 'a', 0x00, 0x1D, kActionEnd}));
  // The action belongs to the second frame: the first shows the initial text, and the new value
  // arrives after the fields have been laid out once.
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// A sprite that places itself as a clip layer over a shape, once or (as a plain child too)
// twice a frame: nesting a hostile movie asks for without end, one level a frame or
// doubling until memory runs out.
Bytes SelfNesting(bool twice) {
  swf::SwfMovie movie(8, kStage);
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({90, 0, 90})).Fill1(1).Rectangle(0, 0, 600, 600);
  movie.Add(swf::DefineShape(1, {0, 0, 600, 600}, square));
  swf::Placement layer;
  layer.depth = 1;
  // Character 2 is the sprite this placement goes into, which makes it contain itself. The id is
  // not defined until the DefineSprite below.
  layer.characterId = 2;
  layer.clipDepth = 3;
  // 0xC000 is 0.75, so each level is drawn at three quarters of the one around it; four levels
  // down it is about 32 percent.
  layer.matrix = swf::Matrix::Scale(0xC000, 0xC000, 60, 60);
  std::vector<swf::Tag> inner = {Place(1, 2), swf::PlaceObject2(layer)};
  // The plain child is at depth 3, inside the range the clip layer masks.
  if (twice) inner.push_back(Place(2, 3, swf::Matrix::Rotate(20, 100, 0)));
  inner.push_back(swf::ShowFrame());
  inner.push_back(swf::ShowFrame());
  movie.Add(swf::DefineSprite(2, inner));
  movie.Add(Place(2, 1)).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  return movie.Write();
}

// A sprite that places two copies of itself and removes one: the player halts at the nesting
// limit. A second sprite doubles only from frame to frame, each copy placing two more.
Bytes SelfMultiplying(bool perFrame) {
  swf::SwfMovie movie(8, kStage);
  if (perFrame) {
    // The copies are placed in the second frame, so a new copy needs a frame of its own before it
    // multiplies: 1 clip, then 3, 7 and 15 in all. The frames added below keep a copy from looping
    // back soon.
    std::vector<swf::Tag> sprite = {swf::ShowFrame(), Place(2, 1), Place(2, 2, 100)};
    for (int i = 0; i < 8; ++i) sprite.push_back(swf::ShowFrame());
    movie.Add(swf::DefineSprite(2, sprite));
  } else {
    // There is no ShowFrame between the placements, so all of it falls in the first frame of each
    // copy and the nesting can deepen without waiting for the next tick.
    movie.Add(swf::DefineSprite(2, {Place(2, 1), Place(2, 2), swf::RemoveObject2(1), swf::ShowFrame()}));
  }
  movie.Add(Place(2, 1)).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  return movie.Write();
}

Bytes Actions(const std::string& text) {
  // The end instruction is added here, so callers leave it out and an empty text still gives a
  // closed script.
  actionasm::AssembleResult code = actionasm::Assemble(text + "\nend");
  // A script that does not assemble is reported but does not stop the run: whatever bytes there
  // are go into the movie.
  if (!code.ok) std::fprintf(stderr, "seed script: %s\n", code.ErrorText().c_str());
  return code.bytes;
}

// Frames that end the movie's showing: the main timeline unloads itself (by its method, or by a
// getURL of nothing into level 0), or a JPEGTables tag that cannot be read halts the player.
Bytes EndsItself(int how) {
  swf::SwfMovie movie(8, kStage);
  // Indexed by the argument, which must be 0, 1 or 2. A method call takes the argument count, the
  // object and then the name from pushes in that order, and the final pop drops the result.
  const char* scripts[] = {"push 0, \"_root\"\ngetVariable\npush \"unloadMovie\"\ncallMethod\npop",
                           "getUrl \"\" \"_level0\"", ""};
  movie.Add(swf::DoAction(Actions(std::string("push \"one\"\ntrace\n") + scripts[how]))).Add(swf::ShowFrame());
  // Stands after the first ShowFrame, so one frame has played and traced before the player meets
  // the tag.
  if (how == 2) movie.Add(swf::JPEGTables(Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x03, 0x55, 0xFF, 0xD9}));
  movie.Add(swf::ShowFrame()).Add(swf::ShowFrame());
  return movie.Write();
}

// Fifty clips made by script at rising depths (every other one at the next highest depth),
// two of them sharing a name, then renamed, looked up, swapped and removed by name.
Bytes ManyClips() {
  swf::SwfMovie movie(8, kStage);
  // Arguments are pushed last first: depth, name, then their count. Each of the 50 passes makes
  // clip cN at depth N and a "twin" at the next highest depth. Pass 1 puts c1 at 1 and the twin at
  // 2; pass 2 then puts c2 at 2, where creating a clip replaces the one already there. After the
  // loop c1 to c50 fill depths 1 to 50, with the last twin at 51.
  const std::string make =
      "push 1\nstoreRegister r1\npop\nloop:\npush r1, 50\ngreater\nif made\n"
      "push r1, \"c\", r1\nadd2\npush 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
      "push 0, \"_root\"\ngetVariable\npush \"getNextHighestDepth\"\ncallMethod\npush \"twin\"\n"
      "push 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
      "push r1\nincrement\nstoreRegister r1\npop\njump loop\nmade:\n"
      "push \"_root.c7\"\ngetVariable\npush \"_name\", \"seven\"\nsetMember\n"
      "push 300, 1, \"_root.seven\"\ngetVariable\npush \"swapDepths\"\ncallMethod\npop\n"
      "push 0, \"_root.twin\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n"
      "push \"_root.c9\"\ngetVariable\ntrace\npush \"_root.twin\"\ngetVariable\ntrace";
  // After the loop the script finds c7 by its new name for the depth swap, so the rename has to
  // come first. The last two traces look up a clip that is still there and the twin just removed.
  movie.Add(swf::DoAction(Actions(make))).Add(swf::ShowFrame()).Add(swf::ShowFrame());
  return movie.Write();
}

bool Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::string path = dir + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  // A short write counts as failure. The file is closed in either case, and the close is checked
  // as well, since buffered bytes may not reach the disk until then.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

// MPEG-2.5 Layer III frames (8 kbit/s, 8,000 Hz, mono) of 72 bytes each.
Bytes Mp3Frames(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    Bytes frame = {0xFF, 0xE3, 0x18, 0xC4};
    // The header's four bytes stay and the other 68 are filled with one value for the frame: 0 in
    // the first, 7 in the second. The length must remain 72, because a decoder finds the next
    // header by it.
    frame.resize(72, uint8_t(i * 7));
    b.insert(b.end(), frame.begin(), frame.end());
  }
  return b;
}

// The sample count is written as given, not worked out from the data, so callers must keep the two
// in step.
swf::Tag Sound(uint16_t id, uint8_t format, uint8_t rate, bool is16Bit, uint32_t samples, Bytes data) {
  swf::SoundDefinition sound;
  sound.id = id;
  sound.format.format = format;
  sound.format.rate = rate;
  sound.format.is16Bit = is16Bit;
  sound.sampleCount = samples;
  sound.data = std::move(data);
  return swf::DefineSound(sound);
}

// Event sounds of every coding (PCM both orders, ADPCM, MP3, MP3 at 8 kHz, a device sound
// made of a compound blob) started with envelopes, loops and play ranges, and a timeline
// whose MP3 stream runs over several frames.
Bytes Sounds() {
  swf::SwfMovie movie(8, kStage);
  Bytes pcm;
  // These 256 bytes are used twice: as 128 samples of 16 bits for sound 1 and as 256 samples of 8
  // bits for sound 2.
  for (int i = 0; i < 256; ++i) pcm.push_back(uint8_t(i * 37));
  movie.Add(Sound(1, swf::kSoundUncompressedLittleEndian, swf::kRate5512, true, 128, pcm));
  movie.Add(Sound(2, swf::kSoundUncompressedNative, swf::kRate44100, false, 256, pcm));
  movie.Add(Sound(3, swf::kSoundAdpcm, swf::kRate11025, true, 40, {0x80, 0x00, 0x10, 0x20, 0x33, 0x44, 0x55, 0x66}));
  movie.Add(Sound(4, swf::kSoundMp3, swf::kRate11025, true, 576 * 3, Mp3Frames(3)));
  movie.Add(Sound(5, swf::kSoundMp3At8kHz, swf::kRate5512, true, 0, Mp3Frames(2)));
  movie.Add(Sound(6, swf::kSoundDevice, swf::kRate5512, false, 0,
                  {'Q', 'V', 'C', 'S', 1, 0, 2, 0, 0, 0, 0, 0, 4, 'M', 'T', 'h', 'd'}));
  swf::SoundInfo looped;
  looped.loopCount = 3;
  // The out point lies beyond the sound: 128 samples at 5.5 kHz are about 1,024 at 44.1 kHz, far
  // fewer than 4,000.
  looped.inPoint = 100;
  looped.outPoint = 4000;
  // Two points share position 2000, so the span between them is zero and the level jumps. The last
  // levels are about twice the full level of 32768.
  looped.envelope = {{0, 0, 32768}, {2000, 32768, 0}, {2000, 65535, 65535}};
  movie.Add(swf::StartSound(1, looped));
  for (uint16_t id = 2; id <= 6; ++id) movie.Add(swf::StartSound(id));
  swf::SoundInfo stop;
  stop.syncStop = true;
  // Stops sound 1 in the same frame that started it, as no ShowFrame lies between.
  movie.Add(swf::StartSound(1, stop));
  swf::SoundStreamHeadDefinition head;
  head.stream.format = swf::kSoundMp3;
  head.stream.rate = swf::kRate11025;
  head.samplesPerBlock = 576;
  movie.Add(swf::SoundStreamHead(head));
  for (int frame = 0; frame < 4; ++frame) {
    Bytes block = {0x40, 0x02, 0x00, 0x00};  // 576 samples, no seek
    // Blocks carry one and two MP3 frames in turn while each declares 576 samples, so every other
    // block holds more sound than it says.
    Bytes frames = Mp3Frames(1 + frame % 2);
    block.insert(block.end(), frames.begin(), frames.end());
    movie.Add(swf::SoundStreamBlock(block)).Add(swf::ShowFrame());
  }
  return movie.Write();
}

// Embedded video: a Sorenson stream of six frames (key frames 0 and 3) with PCM stream sound,
// moved by its ratio, inside a clip cached as a bitmap for the last frames, then a seek back by
// script; the fake host decodes every frame to one colour.
Bytes Video() {
  swf::SwfMovie movie(8, kStage);
  swf::VideoStreamDefinition definition;
  definition.id = 1;
  definition.frameCount = 6;
  definition.width = 40;
  definition.height = 30;
  definition.flags = 1;
  definition.codecId = 2;
  movie.Add(swf::DefineVideoStream(definition));
  movie.Add(swf::BytesTag(kTagSoundStreamHead, Bytes{0x3B, 0x3B, 4, 0}));  // 16-bit stereo PCM, 4 samples a block
  swf::Placement cached = NewPlacement(1, 2, swf::Matrix::Translate(300, 200), true);
  cached.ratio = 0;
  // The cache flag exists in PlaceObject3 and not in the older placement tag, hence the different
  // tag here.
  movie.Add(swf::DefineSprite(2, {swf::PlaceObject3(cached), swf::ShowFrame()}));
  for (uint16_t frame = 0; frame < 6; ++frame) {
    // The payload is a mark and filler, not real Sorenson data: K on frames 0 and 3, P on the
    // others.
    movie.Add(swf::VideoFrame(1, frame, Bytes{uint8_t(frame % 3 == 0 ? 'K' : 'P'), 1, 2, 3}));
    if (frame == 0) {
      swf::Placement video = NewPlacement(1, 1, swf::Matrix::Translate(100, 100));
      video.ratio = 0;
      video.name = "v";
      movie.Add(swf::PlaceObject2(video));
    } else {
      // The ratio picks the video frame to show, so it has to rise with the timeline; x goes up by
      // 40 twips a frame, to 300 at frame 5.
      movie.Add(Move(1, swf::Matrix::Translate(100 + 40 * frame, 100), frame));
    }
    // The clip's own video has ratio 0 and is never moved, so it stays on the first video frame
    // while the outer one runs on.
    if (frame == 3) movie.Add(swf::PlaceObject2(NewPlacement(2, 3)));
    // 16 bytes are the block's four samples of two channels at two bytes each.
    movie.Add(swf::SoundStreamBlock(Bytes(16, uint8_t(frame))));
    movie.Add(swf::ShowFrame());
  }
  // Back to frame 2 (between the key frames) and stop.
  movie.Add(swf::DoAction(Bytes{0x81, 0x02, 0x00, 0x02, 0x00, 0x07, 0x00}));
  // Ends a seventh frame that has the script and no video data. Going back to frame 2 lands before
  // the second key frame, so that picture builds on frames 0 and 1, and before the cached clip was
  // placed.
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

}  // namespace

// Exit codes: 2 for a wrong call, 1 when a file cannot be written, 0 when the whole corpus is
// there.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Each movie is built before the first is written. An uncompressed movie ends in a zero byte,
  // which the playing target reads as its options: the 768 KB block, no JPEG decoding by the host
  // and the first video mode. The compressed twin ends in compressed data, so its options may
  // differ.
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"shapes.swf", Shapes()},
      {"morphs.swf", Morphs()},
      {"bitmaps.swf", Bitmaps()},
      {"sprites.swf", Sprites(8)},
      {"sprites_v5.swf", Sprites(5)},
      {"clip_layers.swf", ClipLayers()},
      {"buttons.swf", Buttons()},
      {"text.swf", Text()},
      {"edit_texts.swf", EditTexts()},
      {"self_nesting.swf", SelfNesting(false)},
      {"self_nesting_twice.swf", SelfNesting(true)},
      {"clip_layers_cws.swf", swf::CompressedTwin(ClipLayers())},
      {"sounds.swf", Sounds()},
      {"video.swf", Video()},
      {"self_multiplying.swf", SelfMultiplying(false)},
      {"doubling_per_frame.swf", SelfMultiplying(true)},
      {"unloads_itself.swf", EndsItself(0)},
      {"unloads_level0.swf", EndsItself(1)},
      {"broken_jpeg_tables.swf", EndsItself(2)},
      {"many_clips.swf", ManyClips()},
  };
  for (const auto& seed : seeds) {
    // Stops at the first failure and leaves the files already written. The directory must exist,
    // since nothing here creates it, and files of the same name are overwritten.
    if (!Write(dir, seed.name, seed.bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
