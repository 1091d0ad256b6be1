// Writes the engine's placeholder movie, shown in place of a movie that cannot be played,
// as a C++ source holding its bytes: a grey stage with a torn white page crossed out in red.
//   make-placeholder-movie OUTPUT.cpp
#include "swf/SwfWriter.h"

#include <cstdio>
#include <exception>

namespace {

// Builds a one-frame SWF movie in memory and prints its bytes as a C++ array. Movie defines two
// shapes as characters 1 and 2, places each by its number and shows the frame; WriteSource turns
// the finished bytes into source text. Lengths are given in pixels times kTwips, since SWF
// coordinates are twentieths of a pixel.
constexpr int kVersion = 7;
constexpr int kTwips = 20;

swf::Tag Page() {
  // A page whose lower right corner is torn off in a zigzag.
  swf::Shape page;
  // The pen runs from (60,30) clockwise and its steps add up to zero, so the outline closes on its
  // start; a changed step needs another to balance it.
  page.AddFill(swf::FillStyle::Solid({250, 250, 250}))
      .AddLine(swf::LineStyle::Solid(3 * kTwips, {90, 90, 90}))
      .MoveTo(60 * kTwips, 30 * kTwips)
      .Fill1(1)
      .Line(1)
      .LineBy(80 * kTwips, 0)
      .LineBy(0, 60 * kTwips)
      .LineBy(-10 * kTwips, 10 * kTwips)
      .LineBy(-10 * kTwips, -8 * kTwips)
      .LineBy(-10 * kTwips, 12 * kTwips)
      .LineBy(-10 * kTwips, -6 * kTwips)
      .LineBy(-10 * kTwips, 12 * kTwips)
      .LineBy(-30 * kTwips, 0)
      .LineBy(0, -80 * kTwips);
  // The bounds must hold the stroke too: the path spans 60 to 140 by 30 to 110, and half the 3
  // pixel line adds 1.5 around it.
  return swf::DefineShape(1, {57 * kTwips, 27 * kTwips, 143 * kTwips, 123 * kTwips}, page);
}

swf::Tag Cross() {
  swf::Shape cross;
  cross.AddLine(swf::LineStyle::Solid(8 * kTwips, {200, 30, 30}))
      .MoveTo(75 * kTwips, 45 * kTwips)
      .Line(1)
      .LineBy(50 * kTwips, 50 * kTwips)
      .MoveTo(125 * kTwips, 45 * kTwips)
      .LineBy(-50 * kTwips, 50 * kTwips);
  // The path spans 75 to 125 by 45 to 95; half the 8 pixel line adds 4 on each side, giving 71 to
  // 129 by 41 to 99.
  return swf::DefineShape(2, {71 * kTwips, 41 * kTwips, 129 * kTwips, 99 * kTwips}, cross);
}

swf::Placement At(uint16_t id, uint16_t depth) {
  swf::Placement place;
  place.depth = depth;
  place.characterId = id;
  place.matrix = swf::Matrix();
  return place;
}

swf::Bytes Movie() {
  swf::SwfMovie movie(kVersion, {0, 0, 200 * kTwips, 150 * kTwips}, 0x0C00);
  // A character must be defined before it is placed, and placed before ShowFrame to be seen. The
  // cross gets the greater depth, so it is drawn over the page.
  movie.Add(swf::SetBackgroundColor({160, 160, 160}))
      .Add(Page())
      .Add(Cross())
      .Add(swf::PlaceObject2(At(1, 1)))
      .Add(swf::PlaceObject2(At(2, 2)))
      .Add(swf::ShowFrame());
  return movie.Write(swf::Compression::None);
}

bool WriteSource(const char* path, const swf::Bytes& bytes) {
  FILE* out = std::fopen(path, "w");
  if (!out) return false;
  std::fprintf(out,
               "// The engine's placeholder movie, written at build time by tools/movies/make-placeholder-movie.\n"
               "#include \"core/ScriptPlayer.h\"\n\n"
               "const uint8_t kPlaceholderMovie[] = {");
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The break comes before bytes 0, 16, 32 and so on; the comma after the last byte is allowed
    // in an initializer.
    std::fprintf(out, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  }
  std::fprintf(out, "\n};\nconst int32_t kPlaceholderMovieSize = %zu;\n", bytes.size());
  // fclose writes out what is still buffered, so its result has to be part of the answer.
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-placeholder-movie OUTPUT.cpp\n");
    return 2;
  }
  try {
    // Movie() is evaluated before WriteSource opens the file, so an exception while building
    // leaves an existing output as it was.
    if (!WriteSource(argv[1], Movie())) {
      std::fprintf(stderr, "make-placeholder-movie: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-placeholder-movie: %s\n", error.what());
    return 1;
  }
  return 0;
}
