// Movies made with the SWF writer for the play command and the playback benchmark.
#ifndef VIREO_TOOLS_SAMPLEGEN_SAMPLEMOVIES_H
#define VIREO_TOOLS_SAMPLEGEN_SAMPLEMOVIES_H

#include <cstdint>

#include "swf/SwfWriter.h"

namespace samplegen {

// The sample: a 320 x 240 stage at 12 frames a second, 24 frames; a red square that moves right
// 8 pixels a frame over a yellow disc, and trace lines on the first and the last frame.
swf::Bytes SampleMovie();

// Where the sample's first frame shows what (device pixels, colours as 0xRRGGBB).
struct SamplePixel {
  int x;
  int y;
  uint32_t rgb;
};
const int kSampleWidth = 320;
const int kSampleHeight = 240;
const int kSampleFrames = 24;
extern const SamplePixel kSampleSquarePixel;      // inside the red square on frame 1
extern const SamplePixel kSampleBackgroundPixel;  // bare stage
extern const SamplePixel kSampleDiscPixel;        // inside the yellow disc, clear of the square
extern const char kSampleFirstTrace[];

// A heavier movie: a 1280 x 720 stage at 30 frames a second, `shapes` shapes of mixed colours
// and sizes on every frame, all of them moving, for `frames` frames.
swf::Bytes HeavyMovie(int shapes, int frames);
// The heavy movie the playback benchmark plays, which a test plays too.
const int kHeavyWidth = 1280;
const int kHeavyHeight = 720;
const int kHeavyShapes = 300;
const int kHeavyFrames = 60;

// The typing movie: a 200 x 60 stage on white with one input field bound to the variable
// kTypingVariable, in a font of blocks for the characters "Helo123" and space, each 10 pixels
// wide; the field holds initialText (none when null). One frame.
swf::Bytes TypingMovie(const char* initialText);
const int kTypingWidth = 200;
const int kTypingHeight = 60;
const char kTypingVariable[] = "greeting";
// The field's bounds in stage pixels and where its first glyph starts.
struct TypingField {
  int left;
  int top;
  int right;
  int bottom;
  int textLeft;
};
extern const TypingField kTypingField;

}  // namespace samplegen

#endif
