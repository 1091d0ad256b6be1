// The sample and benchmark movies, built from shapes, placements and a little script.
#include "samplegen/SampleMovies.h"

#include <cmath>
#include <string>

#include "asm/ActionAsm.h"

namespace samplegen {

namespace {

// Builds complete SWF files in memory from generated shapes. Each builder defines its shapes under
// character ids, then for every frame places or moves them by depth and closes the frame with
// ShowFrame, and finally serialises the movie with zlib compression. A depth must be filled in the
// first frame before later frames can move what it holds. Coordinates reach the writer in twips,
// twenty to the pixel, so pixel values are multiplied by kTwips on the way.
const int kTwips = 20;

// A disc as eight quadratic curves; anchors and controls are rounded as absolute points, so
// the path closes exactly.
swf::Shape Disc(int32_t cx, int32_t cy, int32_t radius, swf::Color color) {
  const double kPi = 3.14159265358979323846;
  swf::Shape disc;
  disc.AddFill(swf::FillStyle::Solid(color)).Fill1(1).MoveTo(cx + radius, cy);
  int32_t x = cx + radius;
  int32_t y = cy;
  // The tangents at the two ends of a 45 degree arc meet at radius / cos(22.5 degrees), so the
  // control point lies outside the circle: a radius of 800 twips gives about 866.
  double controlRadius = radius / std::cos(kPi / 8);
  for (int k = 0; k < 8; ++k) {
    double mid = (k + 0.5) * kPi / 4;
    double end = (k + 1) * kPi / 4;
    int32_t controlX = cx + int32_t(std::lround(controlRadius * std::cos(mid)));
    int32_t controlY = cy + int32_t(std::lround(controlRadius * std::sin(mid)));
    int32_t anchorX = cx + int32_t(std::lround(radius * std::cos(end)));
    int32_t anchorY = cy + int32_t(std::lround(radius * std::sin(end)));
    // CurveBy takes steps, the control from the pen and the anchor from the control, hence the
    // subtractions and the running x and y.
    disc.CurveBy(controlX - x, controlY - y, anchorX - controlX, anchorY - controlY);
    x = anchorX;
    y = anchorY;
  }
  return disc;
}

// The text is pasted between quotes into assembler source, so it must hold no quote or line break
// of its own.
swf::Bytes TraceActions(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble("push \"" + text + "\"\ntrace\nend\n");
  return result.bytes;
}

// With first set, the tag puts the character at the depth; otherwise it moves whatever is there
// and characterId is ignored. The translation is a position on the stage, not a step from the
// previous frame.
swf::Tag Move(uint16_t depth, int32_t xTwips, int32_t yTwips, bool first, uint16_t characterId) {
  swf::Placement place;
  place.depth = depth;
  place.move = !first;
  if (first) place.characterId = characterId;
  place.matrix = swf::Matrix::Translate(xTwips, yTwips);
  return swf::PlaceObject2(place);
}

}  // namespace

// These points depend on the geometry in SampleMovie and must change with it: on frame 1 the
// square covers x 40 to 120 and y 80 to 160, and the disc is centred on (240, 170).
const SamplePixel kSampleSquarePixel = {60, 100, 0xFF0000};
const SamplePixel kSampleBackgroundPixel = {300, 20, 0x203080};
const SamplePixel kSampleDiscPixel = {240, 170, 0xFFD000};
const char kSampleFirstTrace[] = "Vireo sample movie: frame 1";

swf::Bytes SampleMovie() {
  swf::Shape square;
  square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 80 * kTwips, 80 * kTwips);
  // The rate is 8.8 fixed point, so 0x0C00 is 12 frames a second.
  swf::SwfMovie movie(6, {0, 0, kSampleWidth * kTwips, kSampleHeight * kTwips}, 0x0C00);
  movie.Add(swf::SetBackgroundColor({0x20, 0x30, 0x80}))
      .Add(swf::DefineShape(1, {0, 0, 80 * kTwips, 80 * kTwips}, square))
      .Add(swf::DefineShape(2, {200 * kTwips, 130 * kTwips, 280 * kTwips, 210 * kTwips},
                            Disc(240 * kTwips, 170 * kTwips, 40 * kTwips, {0xFF, 0xD0, 0x00})));
  for (int frame = 0; frame < kSampleFrames; ++frame) {
    // The disc is placed once and stays on the display list; at depth 1 it is drawn beneath the
    // square at depth 2.
    if (frame == 0)
      movie.Add(swf::PlaceObject2([] {
        swf::Placement disc;
        disc.depth = 1;
        disc.characterId = 2;
        return disc;
      }()));
    // The left edge runs from 40 pixels on the first frame to 40 + 8 * 23 = 224 on the last, where
    // the square overlaps the disc.
    movie.Add(Move(2, (40 + 8 * frame) * kTwips, 80 * kTwips, frame == 0, 1));
    if (frame == 0) movie.Add(swf::DoAction(TraceActions(kSampleFirstTrace)));
    if (frame == kSampleFrames - 1) movie.Add(swf::DoAction(TraceActions("Vireo sample movie: last frame")));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write(swf::Compression::Zlib);
}

// Ids and depths are i + 1 in 16 bits, so shapes must not exceed 65535.
swf::Bytes HeavyMovie(int shapes, int frames) {
  const int width = kHeavyWidth;
  const int height = kHeavyHeight;
  swf::SwfMovie movie(8, {0, 0, width * kTwips, height * kTwips}, 0x1E00);
  movie.Add(swf::SetBackgroundColor({0x10, 0x10, 0x10}));
  uint32_t seed = 12345;
  // A fixed seed makes every run draw the same values. The unsigned product wraps by design, and
  // the shift drops the low bits, which repeat with short periods in such a generator. The range
  // must not be zero.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int i = 0; i < shapes; ++i) {
    uint16_t id = uint16_t(i + 1);
    // Braces evaluate left to right, so the order of the three draws is fixed; adding or
    // reordering draws changes everything generated after them.
    swf::Color color = {uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256))};
    int32_t size = int32_t(20 + next(100)) * kTwips;
    if (i % 2 == 0) {
      swf::Shape square;
      square.AddFill(swf::FillStyle::Solid(color)).Fill1(1).Rectangle(0, 0, size, size);
      movie.Add(swf::DefineShape(id, {0, 0, size, size}, square));
    } else {
      int32_t radius = size / 2;
      movie.Add(swf::DefineShape(id, {0, 0, 2 * radius, 2 * radius}, Disc(radius, radius, radius, color)));
    }
  }
  std::vector<int32_t> x(static_cast<size_t>(shapes));
  std::vector<int32_t> y(static_cast<size_t>(shapes));
  for (int i = 0; i < shapes; ++i) {
    x[size_t(i)] = int32_t(next(width)) * kTwips;
    y[size_t(i)] = int32_t(next(height)) * kTwips;
  }
  for (int frame = 0; frame < frames; ++frame) {
    for (int i = 0; i < shapes; ++i) {
      // Steps range from -6 to 6 pixels across and -4 to 4 down per frame; shape 0 goes 6 left and
      // 4 up. Positions are computed from the start point and the frame number, so no state is
      // carried between frames.
      int32_t dx = int32_t((i % 7) - 3) * 2 * kTwips;
      int32_t dy = int32_t((i % 5) - 2) * 2 * kTwips;
      movie.Add(
          Move(uint16_t(i + 1), x[size_t(i)] + dx * frame, y[size_t(i)] + dy * frame, frame == 0, uint16_t(i + 1)));
    }
    movie.Add(swf::ShowFrame());
  }
  return movie.Write(swf::Compression::Zlib);
}

}  // namespace samplegen
