// The vector content a movie clip's script draws: the recorded drawing commands of its
// display object, the bounds of what they cover, and their translation into rasteriser
// edges and fills when the object is drawn.
#ifndef VIREO_CORE_DISPLAY_DRAWINFO_H
#define VIREO_CORE_DISPLAY_DRAWINFO_H

#include "foundation/Geometry.h"
#include "foundation/GrowableArray.h"
#include "render/ColorTransform.h"

#include <cstdint>

class Allocator;
class ChunkAllocator;
class CRaster;
class ImageSprite;
class RColor;
class SurfaceImage;
struct REdge;
struct SObject;
struct STransform;

// Where a build puts its edges and fills: the lists and the pools their items come from.
struct DrawTarget {
  ChunkAllocator* edgePool;
  ChunkAllocator* fillPool;
  REdge** edges;
  RColor** fills;
  int32_t version;   // content version the fills are prepared for
  uint8_t* rebuild;  // set when a stroke is built (strokes never reuse edges); may be null
};

// One command: its code and four values; a gradient fill also owns its matrix and stops, a
// bitmap fill its matrix and the link to the image it shows.
struct DrawCommand {
  enum Code : int32_t {
    kSolidFill = 0,     // no-fill flag, 0xRRGGBB, alpha 0..100
    kGradientFill = 1,  // no-fill flag, -, linear flag
    kMove = 2,          // x, y
    kLine = 3,          // x, y, move-pen flag
    kCurve = 4,         // control x, y, anchor x, y
    kLineStyle = 5,     // width (twips), 0xRRGGBB, alpha 0..100, no-line flag
    kEndFill = 6,
    kClose = 7,       // where a fill is closed when it changes
    kBitmapFill = 8,  // clipped flag (0: repeating), smoothed flag
  };
  int32_t code;
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  MATRIX* matrix;
  // The record a fill owns besides its matrix, as its code tells.
  union {
    GradColorRamp* ramp;
    ImageSprite* sprite;
  };

  GradColorRamp* Ramp() const { return code == kBitmapFill ? nullptr : ramp; }
  ImageSprite* Sprite() const { return code == kBitmapFill ? sprite : nullptr; }
};

class DrawInfo {
 public:
  // The command array grows by this many commands at a time.
  static constexpr int32_t kGrowth = 50;
  // Pixels a line may be wide.
  static constexpr int32_t kMaxLineWidth = 255;

  DrawInfo(SObject* owner, Allocator* allocator);
  ~DrawInfo();

  // Forgets every command, with what they own, and the bounds.
  void Clear();
  // Appends a command, taking over matrix and ramp (freed when the command cannot be kept).
  // Earlier commands stay when the array cannot grow; false then.
  bool AddCommand(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, MATRIX* matrix = nullptr,
                  GradColorRamp* ramp = nullptr);

  // Coordinates in twips; thickness in pixels, colours 0xRRGGBB, alphas 0..100.
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y, bool movePen);
  void CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
  void LineStyle(int32_t thickness, int32_t colour, int32_t alpha, bool noLine);
  void BeginFill(int32_t colour, int32_t alpha, bool noFill);
  // count entries of each array; refused for a count above the ramp's room or a ratio
  // of 256 or more.
  void BeginGradFill(bool linear, int32_t count, const int32_t* colours, const int32_t* alphas, const int32_t* ratios,
                     const MATRIX& matrix, bool noFill);
  // The image's pixels through matrix (image pixels to twips, 16.16), clamped at its edges
  // or repeating, smoothed or not. Refused without an owner to show it or an image.
  void BeginBitmapFill(SurfaceImage* image, const MATRIX& matrix, bool clipped, bool smoothed);
  void EndFill();

  // Builds edges and fills into the target through t; raster prepares the fills (null: they
  // are not prepared). In clip mode every fill is the clip mask and nothing is stroked.
  bool BuildEdges(const STransform* t, bool clip, CRaster* raster, const DrawTarget& target);
  // A copy for another object, every owned record duplicated (bitmap fills get links of the
  // other object to the same images); commands whose copy cannot be had are left out. Null
  // when not even the list can be had.
  DrawInfo* Clone(SObject* other) const;

  const SRECT& Bounds() const { return bounds_; }
  int32_t Count() const { return commands_.count(); }
  const DrawCommand& At(int32_t index) const { return commands_[index]; }

 private:
  // AddCommand for a command made whole, a bitmap fill's link not yet bound: it is bound to
  // the owner only once kept, so that a dropped one never unlinks the owner from an image an
  // earlier command still shows.
  bool Append(const DrawCommand& command);
  void FreeOwned(DrawCommand* command);
  void FreeCommands();
  void UniteSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  GrowableArray<DrawCommand> commands_;
  SObject* owner_;
  Allocator* allocator_;
  SPOINT pen_ = {0, 0};
  int32_t lineWidth_ = 0;
  bool notify_ = true;
  SRECT bounds_;

  DrawInfo(const DrawInfo&) = delete;
  DrawInfo& operator=(const DrawInfo&) = delete;
};

#endif
