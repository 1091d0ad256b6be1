// Reads shape and morph-shape records (styles, style changes, straight and curved edges) and
// turns them into the rasteriser's edges and fills: filled areas through the edge builder,
// strokes through the stroker, with fills prepared for the rasteriser that will paint them.
#ifndef VIREO_CORE_SWF_SHAPEPARSER_H
#define VIREO_CORE_SWF_SHAPEPARSER_H

#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfTags.h"
#include "foundation/Geometry.h"
#include "render/ColorTransform.h"
#include "render/REdge.h"
#include "render/SStroker.h"

#include <cstdint>

class Allocator;
class CRaster;
class ChunkAllocator;
class RColor;
class SBitmapCore;

// Results of GetEdge besides 0 (an edge): the style-change flag bits, or this for the end.
constexpr int kShapeEdgeEnd = 0x80;
constexpr int kShapeMove = 0x01;
constexpr int kShapeFill0 = 0x02;
constexpr int kShapeFill1 = 0x04;
constexpr int kShapeLine = 0x08;
constexpr int kShapeNewStyles = 0x10;

// Line-style flag word (two-byte form; the one-byte form is widened to it).
constexpr uint16_t kLineJoinMask = 0x30;
constexpr uint16_t kLineJoinMiter = 0x20;
constexpr uint16_t kLineHasFill = 0x08;
constexpr uint16_t kDefaultMiterLimit = 768;  // 8.8, as morphs without flags use

// Device bounds beyond this make the edge builder clamp coordinates.
constexpr int32_t kShapeClampLimit = 32000;
// At most this many directly painted rectangles per shape.
constexpr int kMaxDirectRects = 16;

// What the builder needs of the dictionary entry: the definition body as the definition
// handler left it (after id and bounds), its tag code, kind and bounds in twips.
struct SShapeCharacter {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  uint8_t tagCode = 0;
  uint8_t kind = kCharacterShape;
  SRECT bounds = {0, 0, 0, 0};
};

// Returns the bitmap character with that id with its bits built, or null when there is no
// such character or it is not a bitmap.
typedef SBitmapCore* (*SShapeBitmapLookup)(void* context, uint16_t id);

// What static text needs of a font character: the glyph offset table at the start of its
// body (offsets count from there), the body's length from there, its tag code (10, 48, 75)
// and whether its offsets are 32-bit.
struct SShapeFont {
  const uint8_t* table = nullptr;
  int32_t length = 0;
  uint8_t tagCode = 0;
  bool wideOffsets = false;
};

// Fills in the font with that id; false when there is no such character or it is not a font.
typedef bool (*SShapeFontLookup)(void* context, uint16_t id, SShapeFont* font);

// What the builder needs of the player, the movie and the display list. The movie receives
// bad-data aborts (code 3); abortWord is the player's abort flag (null: never set).
struct SShapeContext {
  SParserMovie* movie = nullptr;
  const int32_t* abortWord = nullptr;
  int32_t version = 0;             // content version of the defining movie
  Allocator* allocator = nullptr;  // style tables beyond the inline room
  ChunkAllocator* edgePool = nullptr;
  ChunkAllocator* fillPool = nullptr;  // items of sizeof(RColor)
  CRaster* raster = nullptr;           // null without a bit buffer: fills are not prepared
  SShapeBitmapLookup findBitmap = nullptr;
  void* bitmapContext = nullptr;
  SShapeFontLookup findFont = nullptr;
  void* fontContext = nullptr;

  bool Aborted() const { return abortWord && *abortWord != 0; }
  int32_t Factor() const;
};

// What a display object keeps of its built shape; SObject holds these fields.
struct SShapeObject {
  REdge* edges = nullptr;
  RColor* fills = nullptr;  // linked through RColor::next
  uint16_t clipDepth = 0;   // non-zero: a clip layer, its shape becomes a clip mask
  uint16_t ratio = 0;       // morph position, 0..65535
  uint8_t rebuild = 0;      // stroked shapes never reuse edges across a move
  uint8_t paintDirectly = 0;
};

// One line style: its fill, width in device units, miter limit (8.8) and flag word.
struct SLineStyle {
  RColor* colour;
  int16_t width;
  uint16_t miterLimit;
  uint16_t flags;
};

class SShapeParser {
 public:
  static constexpr int kInlineStyles = 8;

  SShapeParser();
  ~SShapeParser();

  // Binds the reader to the record data (a definition body) and resets the parser.
  void Initialise(const SShapeContext* context, const uint8_t* data, int32_t length, const MATRIX* matrix);

  // The fill and line style tables and the index widths after them; a morph's styles hold
  // start and end values, mixed at the ratio.
  bool GetStyles(bool morph = false);
  // Reads one fill style into fill (a morph's mixed at the ratio); stop asks the caller to end
  // the style list and fail.
  void GetFillStyle(RColor* fill, bool& stop, bool morph = false);
  // 0 for an edge (in curve, device units), kShapeEdgeEnd at the end, else the change flags.
  int GetEdge(CURVE* curve);
  bool AllocateFillIndex(int count);
  bool AllocateLineIndex(int count);
  void SetupColor(RColor* fill);
  // Gives back the style tables grown beyond the inline room.
  void Finalize();

  // Fields in their documented order.
  SParser parser;
  REdgeAdder adder;
  RColor** fillTail = nullptr;
  const SShapeContext* context = nullptr;
  MATRIX matrix = {0x10000, 0, 0, 0x10000, 0, 0};
  ColorTransform colorTransform;
  int32_t ratio = 0;  // 16.16
  int32_t styleBase = 0;
  int32_t lineStyleCount = 0;
  int32_t fillStyleCount = 0;
  RColor** fillTable;
  SLineStyle* lineTable;
  int32_t glyphCoordinateMode = -1;
  CRaster* raster = nullptr;
  int32_t fillBits = 0;
  int32_t lineBits = 0;
  int32_t line = 0;
  int32_t fill0 = 0;
  int32_t fill1 = 0;
  SPOINT current = {0, 0};
  SPOINT currentDevice = {0, 0};
  int32_t hasAlpha = 0;
  int32_t lineStyleFormat = 0;
  int32_t lineCapacity = kInlineStyles;
  int32_t fillCapacity = kInlineStyles;
  // Set on the parser of a morph's end edges: style indexes are not looked up there.
  bool endEdges = false;

  // Stands between the reader and the movie: records that bad data was met, so that a
  // failed read fails the build even where no abort flag is wired.
  class BadDataProbe : public SParserMovie {
   public:
    void AbortPlayer(int code) override;
    bool IsAwaitingStreamData() const override { return false; }
    // Passed on with the tag of the definition being read.
    void NoteFailure(const char* reader, int32_t tag, const uint8_t* data, int64_t position,
                     const char* detail) override;
    SParserMovie* movie = nullptr;
    int32_t tagCode = -1;  // of the definition whose records are read
    bool bad = false;
  };
  BadDataProbe probe;

  // Bad data was met or the player was halted.
  bool Failed() const;
  // The style at an index of the current group, null for 0 or one past the group.
  RColor* FillAt(int32_t index) const;
  const SLineStyle* LineAt(int32_t index) const;

 protected:
  // A fill from the pool, set up for the rasteriser and linked into the object's list.
  RColor* NewFill(uint32_t layer);
  // Notes the detail (printf form) where the records stopped and aborts the movie.
  void ReportBadData(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool LeftLimits() const;
  int32_t ReadCount(bool* escaped);
  void MapPoint(int32_t x, int32_t y, SPOINT* out) const;
  void SetSolidColour(RColor* fill, SRGB colour);
  // A style's colour or matrix; a morph's start and end values are read and mixed.
  SRGB ReadStyleColour(bool morph);
  void ReadStyleMatrix(MATRIX* m, bool morph);
  void ReadGradientStops(GradColorRamp* ramp);
  void ReadMorphGradientStops(GradColorRamp* ramp);
  bool ReadLineStyleBody(SLineStyle* style, RColor* fill, bool& stop, bool morph);
  bool StartGradient(RColor* fill, uint8_t type, bool& stop);
  void FinishGradient(RColor* fill, bool& stop);
  void BindBitmap(RColor* fill, uint16_t id, const MATRIX& m, uint8_t type, bool& stop);
  static int16_t ClampWidth(int32_t width);
  static bool LowersAlpha(const ColorTransform& cx);

 private:
  RColor* inlineFills_[kInlineStyles];
  SLineStyle inlineLines_[kInlineStyles];

  SShapeParser(const SShapeParser&) = delete;
  SShapeParser& operator=(const SShapeParser&) = delete;
};

class SCharacterParser : public SShapeParser {
 public:
  void Initialise(const SShapeContext* context, const uint8_t* data, int32_t length, const MATRIX* matrix);
  // Binds the object whose edges and fills are built.
  void Bind(SShapeObject* target);
  // A glyph has no styles of its own: its fill index 1 is the text's current fill, filled by
  // the winding rule. Built with BuildEdges (0, ...).
  void SetGlyphFill(RColor* fill);

  bool BuildEdges(int withStyles, const SRECT* deviceBounds, int clipOnly);
  bool BuildMorphEdges(const SRECT* deviceBounds);
  bool GetEdges(SStroker& stroker, int clipOnly);
  bool MakeClipper(int makeClipFill);

  int32_t glyph = 0;
  SShapeObject* object = nullptr;

 private:
  void ApplyFillChange(bool morph);
  void ApplyLineChange(SStroker& stroker, int clipOnly, bool morph);
  void ApplyChange(SStroker& stroker, int flags, int clipOnly, bool morph);
  void AddCurve(SStroker& stroker, const CURVE* curve);
  // The edge loop of shapes and morphs: edges go to the fills and the stroke, style changes
  // are applied, up to the end record or bad data. A morph passes the parser of its end edges.
  void WalkEdges(SStroker& stroker, int clipOnly, SShapeParser* morphEnd);
  // 0 with the next edge in curve, else as GetEdge; a morph's edge is mixed at the ratio.
  int ReadEdge(SShapeParser* morphEnd, CURVE* curve);
  int ReadMorphEdge(SShapeParser& end, CURVE* mixed);
  void BeginEdgeList(const SRECT* deviceBounds);
  bool FinishChecks();

  RColor* clipFill_ = nullptr;
  bool stroked_ = false;
  bool lineActive_ = false;
};

// Prepares a bitmap or gradient fill (and any fill's cache) for the rasteriser.
void SetupColor(int32_t version, CRaster* raster, RColor* fill, const MATRIX& matrix, const ColorTransform& cx);

// The device-to-bitmap matrix of a bitmap drawn through map onto an object at objectMatrix
// (supersampled), for a rasteriser with the anti-alias factor.
void BitmapMatrixSetup(const MATRIX* objectMatrix, const MATRIX* mapMatrix, int32_t factor, MATRIX* result);

// Sets object->paintDirectly from its edge list (and snaps the edges when set).
void DecidePaintDirectly(SShapeObject* object, CRaster* raster, int32_t factor);

// A clip fill: kind 3, transparent, layer 0, rectangle unknown; null when the pool is empty.
RColor* CreateShapeClipColor(const SShapeContext* context);

// Give an object's edges and fills back to their pools (a glyph stand-in lets its mask go).
void FreeShapeEdges(ChunkAllocator* edgePool, REdge** edges);
void FreeShapeFills(ChunkAllocator* fillPool, RColor** fills);
// Moves every point of the edges (both ends and the control point).
void TranslateShapeEdges(REdge* edges, int32_t dx, int32_t dy);

// Static text (kind 4): the text records' glyphs, each built from its font's outline with the
// record's colour; false on bad data (reported) or no memory.
bool BuildStaticTextEdges(const SShapeContext* context, const SShapeCharacter* character, const MATRIX* matrix,
                          const ColorTransform* cx, SShapeObject* object, int clipOnly);

// The per-kind part of building a display object's edges for shapes, morph shapes and static
// text: true
// when built or when there is nothing to build, false on bad data (reported) or no memory.
bool BuildShapeObjectEdges(const SShapeContext* context, const SShapeCharacter* character, const MATRIX* matrix,
                           const ColorTransform* cx, SShapeObject* object, int clipOnly, const SRECT* deviceBounds);

#endif
