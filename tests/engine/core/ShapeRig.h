// The shape test tool: writer-made definition tags turned into the dictionary's body record,
// built into edges and fills by the shape parser over the raster test tool's rasteriser and
// pools, painted, and compared with cairo renderings of the same geometry.
#ifndef VIREO_TESTS_ENGINE_CORE_SHAPERIG_H
#define VIREO_TESTS_ENGINE_CORE_SHAPERIG_H

#include "PictureCompare.h"
#include "RasterRig.h"
#include "core/swf/ShapeParser.h"
#include "swf/ShapeTags.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Twips per device pixel in these tests: a power of two keeps the mapping exact.
constexpr int kRigTwipsPerPixel = 16;

class ShapeRig {
 public:
  ShapeRig(int width, int height, int factor, uint32_t clearPixel, int version = 8);
  ~ShapeRig();

  // The body of the tag as the definition handler leaves it: after the id and the rectangles.
  SShapeCharacter Define(const swf::Tag& tag);
  // The body bytes of a shape or morph definition tag, and its bounds.
  static std::vector<uint8_t> DefinitionBody(const swf::Tag& tag, SRECT* bounds = nullptr);
  // The same over raw body bytes (malformed data).
  SShapeCharacter DefineRaw(uint8_t tagCode, uint8_t kind, std::vector<uint8_t> body);

  // Twips to supersampled device units, with an offset in pixels.
  MATRIX DeviceMatrix(double offsetX = 0, double offsetY = 0) const;
  bool Build(const SShapeCharacter& character, SShapeObject* object, const MATRIX* matrix = nullptr,
             const ColorTransform* cx = nullptr);
  // Paints the objects bottom first (or one object directly); false when PaintEdges refused.
  void Paint(const std::vector<SShapeObject*>& objects);
  bool PaintDirect(SShapeObject* object);
  void Free(SShapeObject* object);

  // A 32-bit bitmap character; pixel (x, y) given by the function.
  SBitmapCore* AddBitmap(uint16_t id, int w, int h, uint32_t (*pixel)(int x, int y));

  std::vector<uint32_t> Pixels() const;
  int FillCount(const SShapeObject* object) const;

  RasterRig rig;
  ChunkAllocator fillPool;
  struct Movie : SParserMovie {
    void AbortPlayer(int code) override;
    bool IsAwaitingStreamData() const override { return false; }
    RasterPlayer* player = nullptr;
    std::vector<int> codes;
  } movie;
  SShapeContext context;
  std::map<uint16_t, SBitmapCore*> bitmaps;
  std::deque<std::vector<uint8_t>> bodies;
};

// A path written both as shape records (twips) and as a raster-tool contour (pixels).
class TwinPath {
 public:
  // twipsPerPixel: the stage's mapping (a movie played 1:1 through the player has 20).
  TwinPath(swf::Shape* shape, RigShape* rig, double twipsPerPixel = kRigTwipsPerPixel)
      : shape_(shape), rig_(rig), scale_(twipsPerPixel) {}
  TwinPath& Move(int32_t x, int32_t y);
  TwinPath& Line(int32_t dx, int32_t dy);
  TwinPath& Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
  TwinPath& Rect(int32_t x, int32_t y, int32_t w, int32_t h);

 private:
  swf::Shape* shape_;
  RigShape* rig_;
  double scale_;
  int32_t x_ = 0, y_ = 0;
};

inline swf::Color Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return swf::Color{r, g, b, a}; }

// Cairo over a background, filling by the even-odd rule and stroking with round joins and
// caps, as the player fills and strokes shapes.
struct ShapeCanvas : CairoCanvas {
  ShapeCanvas(int width, int height, uint32_t clearPixel) : CairoCanvas(width, height, clearPixel) {}
  void Fill(const RigShape& shape, swf::Color c);
  void Stroke(const RigShape& shape, double width, swf::Color c);
  // The whole canvas painted with the gradient tests' colours: linear from x 10 to x 90, or
  // radial of radius 40 about (50, 40), in pixels.
  void FillGradient(bool linear, const swf::Gradient& gradient);
};

// The rasteriser tests' tolerances for filled shapes: 2 inside; on edge pixels one coverage
// step plus subRows sub-rows; at most overStepPercent in 100 edge pixels beyond one step.
// Of the edge pixels, the rasteriser tests allow 10 in 100 beyond one coverage step on their
// scene; a large opaque blue ellipse over red, whose lower half meets the curve stepping's
// sub-row offset at full contrast, measures 12.4 in 100 through the shape parser, so 15.
// Prints the figures measured.
void ExpectFilledAgree(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& ref, int width, int height,
                       int factor, const std::string& what, int subRows = 1, int overStepPercent = 15);

#endif
