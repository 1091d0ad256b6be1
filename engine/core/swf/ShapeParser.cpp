// Shape records to rasteriser edges: style arrays, edge records and the edge loop for shapes,
// glyphs and morphs; what only morphs read is in ShapeMorph.cpp, fill preparation in ShapeFills.cpp.
#include "core/swf/ShapeParser.h"
#include "core/swf/FailureNote.h"

#include "foundation/Allocator.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/Wrap32.h"
#include "render/CRaster.h"
#include "render/GlyphMasks.h"
#include "render/RColor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Decodes a shape's bytes into a linked list of edges and a list of fills, both owned by the
// target SShapeObject. BuildShapeObjectEdges drives it: Initialise, then the per-tag settings and
// Bind, then a build, with both lists freed if the build fails. GetStyles loads tables indexed
// from one, and WalkEdges then pulls records through GetEdge, sending curves to the edge adder and
// the stroker and style changes to ApplyChange. Pen position, index widths and current style
// indexes persist in the parser from record to record. Bad data is latched in the probe, which the
// loops consult through Failed.
int32_t SShapeContext::Factor() const { return raster && raster->factor > 0 ? raster->factor : 1; }

// ---------------------------------------------------------------------------------------
// SShapeParser

SShapeParser::SShapeParser() : fillTable(inlineFills_), lineTable(inlineLines_) {
  std::memset(inlineFills_, 0, sizeof(inlineFills_));
  std::memset(inlineLines_, 0, sizeof(inlineLines_));
}

SShapeParser::~SShapeParser() { Finalize(); }

// Frees only the tables. The fills they point to sit on the object's list and outlive the parser.
// Pointing back at the inline arrays makes a second call harmless, as when the destructor runs
// after an explicit Finalize.
void SShapeParser::Finalize() {
  if (fillTable != inlineFills_) AllocatorFree(fillTable);
  if (lineTable != inlineLines_) AllocatorFree(lineTable);
  fillTable = inlineFills_;
  lineTable = inlineLines_;
  fillCapacity = kInlineStyles;
  lineCapacity = kInlineStyles;
  std::memset(inlineFills_, 0, sizeof(inlineFills_));
  std::memset(inlineLines_, 0, sizeof(inlineLines_));
  fillStyleCount = 0;
  lineStyleCount = 0;
}

// Settings such as hasAlpha, ratio, lineStyleFormat and the colour transform are reset here, so a
// caller must set them afterwards.
void SShapeParser::Initialise(const SShapeContext* ctx, const uint8_t* data, int32_t length, const MATRIX* m) {
  Finalize();
  context = ctx;
  probe.bad = false;
  probe.movie = ctx ? ctx->movie : nullptr;
  probe.tagCode = -1;
  parser = SParser();
  // The probe stands in as the movie, so a failed read is latched even when there is no real
  // movie. A negative end would mean "keep the previous bound" to Attach, so a length below zero
  // becomes 0 and nothing can be read.
  parser.Attach(&probe, data, 0, ctx ? ctx->version : 0, length > 0 ? length : 0, 0);
  matrix = *m;
  colorTransform.Clear();
  ratio = 0;
  styleBase = 0;
  fillBits = lineBits = 0;
  line = fill0 = fill1 = 0;
  current = SPOINT{0, 0};
  // The pen starts at (0,0) in shape units, which the matrix maps to its own translation.
  currentDevice = SPOINT{m->tx, m->ty};
  hasAlpha = 0;
  lineStyleFormat = 0;
  glyphCoordinateMode = -1;
  raster = ctx ? ctx->raster : nullptr;
  adder = REdgeAdder();
  fillTail = nullptr;
  endEdges = false;
}

// The flag is set before the movie is told and stays set until the next Initialise, so parsing
// stops even without a movie.
void SShapeParser::BadDataProbe::AbortPlayer(int code) {
  bad = true;
  if (movie) movie->AbortPlayer(code);
}

void SShapeParser::BadDataProbe::NoteFailure(const char* reader, int32_t tag, const uint8_t* data, int64_t position,
                                             const char* detail) {
  // This parser is attached to raw data and never finds a tag itself, so its reads report -1 and
  // the code stored by BuildShapeObjectEdges is used instead.
  if (movie) movie->NoteFailure(reader, tag >= 0 ? tag : tagCode, data, position, detail);
}

void SShapeParser::ReportBadData(const char* format, ...) {
  char detail[FailureNote::kDetailSize];
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  // Whole bytes still waiting in the bit buffer are taken off the position: with pos at 12 and 17
  // bits unread, the failure is noted at 10.
  probe.NoteFailure("shape records", probe.tagCode, parser.script, parser.pos - parser.bitPos / 8, detail);
  probe.AbortPlayer(ZI_ErrorCorruptData);
}

bool SShapeParser::Failed() const { return probe.bad || (context && context->Aborted()); }

// SkipBytes moves pos without a check, so pos can leave the data while the probe is still clear.
// This test catches that.
bool SShapeParser::LeftLimits() const {
  return int64_t(parser.pos) < parser.LowLimit() || int64_t(parser.pos) > parser.HighLimit();
}

// One byte, or 0xFF followed by a 16-bit count: FF 2C 01 gives 300. The caller learns of the
// escape because an escaped count may also be small.
int32_t SShapeParser::ReadCount(bool* escaped) {
  int32_t count = parser.GetByte();
  *escaped = count == 0xFF;
  if (*escaped) count = parser.GetWord();
  return count;
}

void SShapeParser::MapPoint(int32_t x, int32_t y, SPOINT* out) const {
  SPOINT p{x, y};
  // Coordinates of these glyphs are 20 times finer. Division truncates toward zero, so 50 gives 2
  // and -50 gives -2. The pen itself stays in the fine units, so the loss does not add up from
  // edge to edge.
  if (glyphCoordinateMode == kTagDefineFont3) {
    p.x /= 20;
    p.y /= 20;
  }
  MatrixTransformPoint(&matrix, &p, out);
}

void SShapeParser::SetSolidColour(RColor* fill, SRGB colour) { fill->SetSolid(colorTransform.Apply(colour)); }

// The count includes the unused slot 0. The old table goes first, so when the allocation fails the
// parser is left with a valid, zeroed inline table and its matching capacity.
bool SShapeParser::AllocateFillIndex(int count) {
  if (fillTable != inlineFills_) AllocatorFree(fillTable);
  fillTable = inlineFills_;
  fillCapacity = kInlineStyles;
  std::memset(inlineFills_, 0, sizeof(inlineFills_));
  if (count <= kInlineStyles) return true;
  void* block = context ? AllocatorAlloc(context->allocator, size_t(count) * sizeof(RColor*)) : nullptr;
  if (!block) return false;
  fillTable = static_cast<RColor**>(block);
  std::memset(fillTable, 0, size_t(count) * sizeof(RColor*));
  fillCapacity = count;
  return true;
}

// Line styles are stored by value, so a pointer obtained from LineAt does not survive the next
// style group.
bool SShapeParser::AllocateLineIndex(int count) {
  if (lineTable != inlineLines_) AllocatorFree(lineTable);
  lineTable = inlineLines_;
  lineCapacity = kInlineStyles;
  std::memset(inlineLines_, 0, sizeof(inlineLines_));
  if (count <= kInlineStyles) return true;
  void* block = context ? AllocatorAlloc(context->allocator, size_t(count) * sizeof(SLineStyle)) : nullptr;
  if (!block) return false;
  lineTable = static_cast<SLineStyle*>(block);
  std::memset(lineTable, 0, size_t(count) * sizeof(SLineStyle));
  lineCapacity = count;
  return true;
}

RColor* SShapeParser::NewFill(uint32_t layer) {
  if (!context || !context->fillPool) return nullptr;
  auto* fill = static_cast<RColor*>(context->fillPool->Alloc());
  if (!fill) return nullptr;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(raster);
  fill->layer = layer;
  // Fills are appended in reading order. Without a tail, as before BeginEdgeList has run, the fill
  // is returned unlinked.
  if (fillTail) {
    *fillTail = fill;
    fillTail = &fill->next;
  }
  return fill;
}

void SShapeParser::SetupColor(RColor* fill) {
  if (raster) ::SetupColor(context->version, raster, fill, matrix, colorTransform);
}

// The group's counts replace the old ones only once their tables exist, so that an index
// check never looks past a table.
bool SShapeParser::GetStyles(bool morph) {
  const int32_t start = parser.pos;
  bool escaped = false;
  const int32_t fills = ReadCount(&escaped);
  if (Failed()) return false;
  // With both counts at zero, FillAt and LineAt answer null while the tables are being replaced.
  fillStyleCount = 0;
  lineStyleCount = 0;
  // Index 0 means "no style", so a table of N slots holds N - 1 fills and a count equal to the
  // capacity already needs a larger one.
  if ((escaped || fills >= fillCapacity) && !AllocateFillIndex(fills + 1)) return false;
  if (!escaped && fills < fillCapacity) std::memset(fillTable, 0, size_t(fillCapacity) * sizeof(RColor*));
  for (int32_t i = 1; i <= fills; ++i) {
    // Layers run on through fills, then lines, then later groups. With 3 fills and 2 lines the
    // first group takes layers 1 to 5, styleBase becomes 5, and the next group's first fill gets
    // layer 6.
    RColor* fill = NewFill(uint32_t(i + styleBase));
    if (!fill) return false;
    fillTable[i] = fill;
    fillStyleCount = i;
    bool stop = false;
    GetFillStyle(fill, stop, morph);
    // A stop abandons the whole group and puts pos back at its first byte. It can be set without
    // bad data, for instance when the raster cannot supply a gradient record.
    if (stop) {
      parser.pos = start;
      return false;
    }
    if (Failed()) return false;
    if (LeftLimits()) {
      ReportBadData("fill style %d of %d runs past the end of the shape", int(i), int(fills));
      return false;
    }
    SetupColor(fill);
  }

  const int32_t lines = ReadCount(&escaped);
  if (Failed()) return false;
  if ((escaped || lines >= lineCapacity) && !AllocateLineIndex(lines + 1)) return false;
  if (!escaped && lines < lineCapacity) std::memset(lineTable, 0, size_t(lineCapacity) * sizeof(SLineStyle));
  for (int32_t i = 1; i <= lines; ++i) {
    RColor* fill = NewFill(uint32_t(i + fills + styleBase));
    if (!fill) return false;
    SLineStyle* style = &lineTable[i];
    style->colour = fill;
    lineStyleCount = i;
    int32_t width = parser.GetWord();
    // A morph stores the end width straight after the start width, so both must be read here to
    // keep the flags and colour that follow in step.
    if (morph) width = Interpolate(width, int32_t(parser.GetWord()), ratio);
    style->width = ClampWidth(MatrixTransformThickness(&matrix, width));
    bool stop = false;
    if (!ReadLineStyleBody(style, fill, stop, morph)) {
      if (stop) parser.pos = start;
      return false;
    }
  }

  // The byte after the style arrays gives the bit widths of the indexes in the edge records: 0x21
  // means 2 bits for a fill index and 1 bit for a line index.
  const uint8_t bits = parser.GetByte();
  if (Failed()) return false;
  fillBits = bits >> 4;
  lineBits = bits & 0xF;
  return true;
}

int16_t SShapeParser::ClampWidth(int32_t width) {
  if (width < 0) return 0;
  return int16_t(width > 0x7FFF ? 0x7FFF : width);
}

// The flag word, miter limit and colour or fill of a line style, then the checks of a style.
bool SShapeParser::ReadLineStyleBody(SLineStyle* style, RColor* fill, bool& stop, bool morph) {
  uint16_t flags = 0;
  style->miterLimit = kDefaultMiterLimit;
  if (lineStyleFormat == 1) {
    const uint8_t f = parser.GetByte();
    // The top two bits of the one-byte form are also copied to bits 8 and 9, where the two-byte
    // form is tested with the same masks: 0x85 becomes 0x285.
    flags = uint16_t(((f >> 6) << 8) | f);
  } else if (lineStyleFormat == 2) {
    flags = parser.GetWord();
  }
  style->flags = flags;
  if ((flags & kLineJoinMask) == kLineJoinMiter) {
    const uint16_t limit = parser.GetWord();
    // The limit is 8.8 fixed point, so 256 is 1.0 and a smaller value such as 128 is raised to it.
    style->miterLimit = limit < 256 ? 256 : limit;
  }
  if (flags & kLineHasFill) {
    // A stroke with its own fill puts a gradient or bitmap into the same RColor that would
    // otherwise hold the plain line colour.
    GetFillStyle(fill, stop, morph);
    if (stop) return false;
  } else {
    SetSolidColour(fill, ReadStyleColour(morph));
  }
  if (Failed()) return false;
  if (LeftLimits()) {
    ReportBadData("fill style runs past the end of the shape");
    return false;
  }
  SetupColor(fill);
  return true;
}

// The alpha factor is 8.8 fixed point with 256 as 1.0, so 128 halves alpha. A positive addend
// alone cannot lower it.
bool SShapeParser::LowersAlpha(const ColorTransform& cx) {
  return cx.flags != 0 && (cx.alphaMul < 256 || cx.alphaAdd < 0);
}

bool SShapeParser::StartGradient(RColor* fill, uint8_t type, bool& stop) {
  // A gradient needs a record from the raster, so without one the style group stops. BindBitmap
  // differs: there a plain colour can stand in and reading goes on.
  if (!raster) {
    stop = true;
    return false;
  }
  RColorGradInfo* info = raster->CreateColorGradInfo();
  if (!info) {
    stop = true;
    return false;
  }
  info->fillType = type;
  info->flags = 0;
  fill->SetGradient(info);
  return true;
}

// Ends a gradient whose stops were read: transparency and the colour transform.
void SShapeParser::FinishGradient(RColor* fill, bool& stop) {
  if (LeftLimits() || probe.bad) {
    if (!probe.bad) ReportBadData("gradient runs past the end of the shape");
    stop = true;
    return;
  }
  RColorGradInfo* info = fill->cache.gradient;
  // The stops are examined before the colour transform is applied to the ramp. A gradient with a
  // translucent stop therefore stays marked transparent even if the transform raises its alpha.
  for (int i = 0; i < info->ramp.nStops; ++i) {
    if (info->ramp.colors[i].alpha < 255) fill->transparent = 1;
  }
  colorTransform.Apply(&info->ramp);
  if (LowersAlpha(colorTransform)) fill->transparent = 1;
}

void SShapeParser::BindBitmap(RColor* fill, uint16_t id, const MATRIX& m, uint8_t type, bool& stop) {
  // The fill is made paintable before anything can fail, so the early returns leave a solid colour
  // and the remaining styles are still read. Only a failed CreateColorBMInfo sets stop.
  fill->SetSolid(SRGB{255, 0, 0, 255});
  SBitmapCore* bitmap = context && context->findBitmap ? context->findBitmap(context->bitmapContext, id) : nullptr;
  if (!bitmap) return;  // a missing character shows red
  if (!bitmap->HasBits() && bitmap->type != kBitmapVideo) {
    // A bitmap whose data failed to decode draws nothing.
    fill->SetSolid(SRGB{0, 0, 0, 0});
    return;
  }
  if (!raster) return;  // nothing could paint it: the colour stands in
  RColorBMInfo* info = raster->CreateColorBMInfo();
  if (!info) {
    stop = true;
    return;
  }
  info->bitmap = bitmap;
  info->matrix = m;
  info->flags = type;
  info->hasColorTransform = colorTransform.flags != 0;
  info->colorTransform = colorTransform;
  fill->SetBitmap(info);
}

// Morph colours carry alpha whatever hasAlpha says, and the start and end colours lie side by side
// in that order.
SRGB SShapeParser::ReadStyleColour(bool morph) {
  if (!morph) return parser.GetColor(hasAlpha != 0);
  const SRGB from = parser.GetColor(true);
  const SRGB to = parser.GetColor(true);
  SRGB mixed;
  Interpolate(&from, &to, ratio, &mixed);
  return mixed;
}

void SShapeParser::ReadStyleMatrix(MATRIX* m, bool morph) {
  parser.GetMatrix(m);
  if (!morph) return;
  MATRIX to;
  parser.GetMatrix(&to);
  // The result overwrites the start matrix, which is also the first input.
  Interpolate(m, &to, ratio, m);
}

void SShapeParser::ReadGradientStops(GradColorRamp* ramp) {
  // Only the low four bits count stops, so at most 15 are read; the upper four are dropped.
  const int count = parser.GetByte() & 0xF;
  ramp->nStops = uint8_t(count);
  for (int i = 0; i < count; ++i) {
    ramp->ratios[i] = parser.GetByte();
    ramp->colors[i] = parser.GetColor(hasAlpha != 0);
  }
}

// On return with stop set the caller must give up the style group. A solid colour cut short by the
// end of the data does not set stop, so callers check Failed as well.
void SShapeParser::GetFillStyle(RColor* fill, bool& stop, bool morph) {
  const uint8_t type = parser.GetByte();
  if (probe.bad) {
    stop = true;
    return;
  }
  switch (type) {
    case 0x00:
      SetSolidColour(fill, ReadStyleColour(morph));
      return;
    case kGradientLinear:
    case kGradientRadial:
    case kGradientFocal: {
      if (!StartGradient(fill, type, stop)) return;
      RColorGradInfo* info = fill->cache.gradient;
      ReadStyleMatrix(&info->matrix, morph);
      if (morph) {
        ReadMorphGradientStops(&info->ramp);
      } else {
        ReadGradientStops(&info->ramp);
        // The two bytes of the focal point are stepped over to keep the next style in step. The
        // skip is unchecked, and FinishGradient tests the limits right after it.
        if (type == kGradientFocal) parser.SkipBytes(2);
      }
      FinishGradient(fill, stop);
      return;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43: {
      const uint16_t id = parser.GetWord();
      MATRIX m;
      ReadStyleMatrix(&m, morph);
      // Checked before the lookup, so an id or matrix that was read as zeros past the end never
      // reaches BindBitmap.
      if (probe.bad) {
        stop = true;
        return;
      }
      BindBitmap(fill, id, m, type, stop);
      return;
    }
    default:
      // A fill type nothing knows how to paint: the data is not a shape.
      if (morph) {
        ReportBadData("unknown morph fill type");
      } else {
        ReportBadData("fill type 0x%02x", type);
      }
      stop = true;
      return;
  }
}

// Returns 0 when the curve was filled in, kShapeEdgeEnd when reading must stop, and otherwise the
// flags of a style change, in which case the curve is left untouched.
int SShapeParser::GetEdge(CURVE* curve) {
  if (parser.Get1Bit()) {
    const bool straight = parser.Get1Bit() != 0;
    // The four-bit field stores the width less two, so deltas take 2 to 17 bits.
    const int n = int(parser.GetBits(4)) + 2;
    // Each edge starts at the exact device point where the last one ended, so rounding cannot open
    // a gap between them.
    curve->anchor1 = currentDevice;
    if (straight) {
      int32_t dx = 0, dy = 0;
      if (parser.Get1Bit()) {
        dx = parser.GetSBits(n);
        dy = parser.GetSBits(n);
      } else if (parser.Get1Bit()) {
        dy = parser.GetSBits(n);
      } else {
        dx = parser.GetSBits(n);
      }
      current.x = Add32(current.x, dx);
      current.y = Add32(current.y, dy);
      MapPoint(current.x, current.y, &curve->anchor2);
      // A line gets the midpoint of its ends as control point, so it can pass through code that
      // expects curves. The sum is made in 64 bits because two 32-bit coordinates could overflow:
      // 10 and 15 give 12.
      curve->control.x = int32_t((int64_t(curve->anchor1.x) + curve->anchor2.x) / 2);
      curve->control.y = int32_t((int64_t(curve->anchor1.y) + curve->anchor2.y) / 2);
      curve->isLine = 1;
    } else {
      const int32_t cdx = parser.GetSBits(n);
      const int32_t cdy = parser.GetSBits(n);
      const int32_t adx = parser.GetSBits(n);
      const int32_t ady = parser.GetSBits(n);
      // The control delta is relative to the pen and the anchor delta to the control point. From x
      // = 100, deltas of 20 and 30 put the control at 120 and the anchor at 150.
      current.x = Add32(current.x, cdx);
      current.y = Add32(current.y, cdy);
      MapPoint(current.x, current.y, &curve->control);
      current.x = Add32(current.x, adx);
      current.y = Add32(current.y, ady);
      MapPoint(current.x, current.y, &curve->anchor2);
      curve->isLine = 0;
    }
    currentDevice = curve->anchor2;
    return 0;
  }

  const int flags = int(parser.GetBits(5));
  if (flags == 0) return kShapeEdgeEnd;
  if (flags & kShapeMove) {
    const int m = int(parser.GetBits(5));
    // A move gives an absolute position in shape units, not a step from the pen.
    current.x = parser.GetSBits(m);
    current.y = parser.GetSBits(m);
    MapPoint(current.x, current.y, &currentDevice);
  }
  // Fields follow in the fixed order move, fill 0, fill 1, line. When the same record also brings
  // new styles, the indexes are read with the old bit widths but checked against the new tables
  // below.
  if (flags & kShapeFill0) fill0 = int32_t(parser.GetBits(fillBits));
  if (flags & kShapeFill1) fill1 = int32_t(parser.GetBits(fillBits));
  if (flags & kShapeLine) line = int32_t(parser.GetBits(lineBits));
  if (flags & kShapeNewStyles) {
    if (endEdges) {
      ReportBadData("new styles among a morph's end edges");
      return kShapeEdgeEnd;
    }
    // The base must advance before GetStyles runs, because that call clears both counts.
    styleBase = Add32(styleBase, Add32(fillStyleCount, lineStyleCount));
    parser.ByteAlign();
    if (!GetStyles()) return kShapeEdgeEnd;
  }
  // The end edges of a morph carry moves only; their indexes are never looked up.
  if (!endEdges && (fill0 > fillStyleCount || fill1 > fillStyleCount || line > lineStyleCount)) {
    const bool fillBad = fill0 > fillStyleCount || fill1 > fillStyleCount;
    const int32_t index = fillBad ? (fill0 > fillStyleCount ? fill0 : fill1) : line;
    const int32_t count = fillBad ? fillStyleCount : lineStyleCount;
    fill0 = fill1 = line = 0;
    ReportBadData("%s style index %d of %d", fillBad ? "fill" : "line", int(index), int(count));
    return kShapeEdgeEnd;
  }
  return flags;
}

RColor* SShapeParser::FillAt(int32_t index) const {
  if (index <= 0 || index > fillStyleCount) return nullptr;
  return fillTable[index];
}

const SLineStyle* SShapeParser::LineAt(int32_t index) const {
  if (index <= 0 || index > lineStyleCount) return nullptr;
  return &lineTable[index];
}

// ---------------------------------------------------------------------------------------
// SCharacterParser

void SCharacterParser::Initialise(const SShapeContext* ctx, const uint8_t* data, int32_t length, const MATRIX* m) {
  SShapeParser::Initialise(ctx, data, length, m);
  glyph = 0;
  object = nullptr;
  glyphCoordinateMode = -1;
  clipFill_ = nullptr;
  stroked_ = false;
  lineActive_ = false;
}

void SCharacterParser::Bind(SShapeObject* target) { object = target; }

// Installs the text's fill as index 1, the one glyph records refer to, and switches single fills
// to the winding rule. Call it after Initialise, which clears the table and the glyph flag.
void SCharacterParser::SetGlyphFill(RColor* fill) {
  fillTable[1] = fill;
  fillStyleCount = 1;
  lineStyleCount = 0;
  glyph = 1;
}

void SCharacterParser::BeginEdgeList(const SRECT* deviceBounds) {
  adder.edgePool = context->edgePool;
  adder.head = &object->edges;
  adder.clamp = 0;
  // Clamping is turned on when any side of the device bounds lies beyond the limit. Null or empty
  // bounds leave it off.
  if (deviceBounds && !RectIsEmpty(deviceBounds)) {
    adder.clamp = deviceBounds->xmin < -kShapeClampLimit || deviceBounds->xmax > kShapeClampLimit ||
                  deviceBounds->ymin < -kShapeClampLimit || deviceBounds->ymax > kShapeClampLimit;
  }
  adder.fill1 = adder.fill2 = nullptr;
  adder.rule = glyph ? kFillRuleWinding : kFillRuleEvenOdd;
  raster = context->raster;
  // New fills go after any already on the object, so an earlier build into the same object keeps
  // its fills.
  fillTail = &object->fills;
  while (*fillTail) fillTail = &(*fillTail)->next;
}

bool SCharacterParser::MakeClipper(int makeClipFill) {
  // A null colour makes ApplyLineChange skip the stroke. It also drops pointers to line fills that
  // are about to be freed below.
  for (int32_t i = 1; i <= lineStyleCount; ++i) lineTable[i].colour = nullptr;
  if (!makeClipFill) return true;
  if (!clipFill_) {
    clipFill_ = CreateShapeClipColor(context);
    if (!clipFill_) return false;
  }
  // The clip fill replaces every style: the fills read for them are given back.
  RColor* fills = object->fills;
  object->fills = nullptr;
  for (RColor* f = fills; f;) {
    RColor* next = f->next;
    // From the second style group on, the clip fill is itself on this list. It is kept and reused,
    // because edges already built refer to it.
    if (f != clipFill_) {
      f->FreeCache();
      context->fillPool->Free(f);
    }
    f = next;
  }
  clipFill_->next = nullptr;
  object->fills = clipFill_;
  fillTail = &clipFill_->next;
  // The table and the edge adder still point at freed fills, so both are reset before another edge
  // is added.
  for (int32_t i = 1; i <= fillStyleCount; ++i) fillTable[i] = clipFill_;
  adder.fill1 = adder.fill2 = nullptr;
  return true;
}

void SCharacterParser::ApplyFillChange(bool morph) {
  RColor* f0 = FillAt(fill0);
  RColor* f1 = FillAt(fill1);
  if (morph && f1 == f0) f1 = nullptr;
  // A single fill must be the edge's first: the single-fill rules only look at that one.
  if (!f0 && f1) {
    f0 = f1;
    f1 = nullptr;
  }
  adder.fill1 = f0;
  adder.fill2 = f1;
  // An edge with a fill on both sides uses the edge rule. With one fill, overlapping glyph
  // contours follow winding and shapes follow even-odd.
  adder.rule = f0 && f1 ? kFillRuleEdge : (glyph ? kFillRuleWinding : kFillRuleEvenOdd);
}

void SCharacterParser::ApplyLineChange(SStroker& stroker, int clipOnly, bool morph) {
  // A move also arrives here, so the stroke is closed and begun again and separate subpaths are
  // not joined. A zero-width line is skipped in morphs only; in plain shapes it is still stroked.
  if (lineActive_) stroker.EndStroke();
  lineActive_ = false;
  if (clipOnly) return;
  const SLineStyle* style = LineAt(line);
  if (!style || !style->colour) return;
  if (morph && style->width == 0) return;
  stroker.BeginStroke(style->width, style->colour);
  lineActive_ = true;
  stroked_ = true;
  object->rebuild = 1;
}

void SCharacterParser::AddCurve(SStroker& stroker, const CURVE* curve) {
  if (adder.fill1 || adder.fill2) adder.AddCurve(curve);
  if (lineActive_) stroker.AddStrokeCurve(curve);
}

// Applies a style-change record to the fill and line state.
void SCharacterParser::ApplyChange(SStroker& stroker, int flags, int clipOnly, bool morph) {
  if (flags & kShapeNewStyles) {
    // GetStyles has just loaded fresh line colours and fills, so the clip settings are applied
    // again before the lookups below.
    if (clipOnly) MakeClipper(0);
    if (object->clipDepth) MakeClipper(1);
  }
  // New styles force a fresh lookup even when no index changed, since the same index now names
  // another fill.
  if (flags & (kShapeFill0 | kShapeFill1 | kShapeNewStyles)) ApplyFillChange(morph);
  if (flags & (kShapeMove | kShapeLine | kShapeNewStyles)) ApplyLineChange(stroker, clipOnly, morph);
}

int SCharacterParser::ReadEdge(SShapeParser* morphEnd, CURVE* curve) {
  if (morphEnd) return ReadMorphEdge(*morphEnd, curve);
  const int result = GetEdge(curve);
  // Unconsumed whole bytes in the bit buffer do not count as read, so only records that truly pass
  // the end are rejected.
  if (int64_t(parser.pos) - parser.bitPos / 8 > parser.HighLimit()) {
    ReportBadData("edge records run past the end of the shape");
    return kShapeEdgeEnd;
  }
  return result;
}

void SCharacterParser::WalkEdges(SStroker& stroker, int clipOnly, SShapeParser* morphEnd) {
  for (;;) {
    if (Failed()) break;
    CURVE curve;
    const int result = ReadEdge(morphEnd, &curve);
    if (Failed() || result == kShapeEdgeEnd) break;
    if (result == 0) {
      AddCurve(stroker, &curve);
    } else {
      ApplyChange(stroker, result, clipOnly, morphEnd != nullptr);
    }
  }
  // Reached on each way out of the loop, so an open stroke is finished even when the data failed.
  if (lineActive_) stroker.EndStroke();
  lineActive_ = false;
}

bool SCharacterParser::GetEdges(SStroker& stroker, int clipOnly) {
  WalkEdges(stroker, clipOnly, nullptr);
  if (Failed()) return false;
  // Glyphs are parts of a text: only a whole shape may be painted directly.
  if (!stroked_ && !glyph) {
    DecidePaintDirectly(object, raster, context->Factor());
  } else {
    object->paintDirectly = 0;
  }
  return true;
}

bool SCharacterParser::FinishChecks() {
  parser.ByteAlign();
  if (LeftLimits()) {
    ReportBadData("shape records run past the end of the shape");
    return false;
  }
  // MakeClipper leaves the clip fill at the head of the list, so looking at the first entry is
  // enough.
  if (object->clipDepth && (!object->fills || object->fills->kind != kRColorClipMask)) {
    ReportBadData("clip layer without a fill to clip with");
    return false;
  }
  return !Failed();
}

bool SCharacterParser::BuildEdges(int withStyles, const SRECT* deviceBounds, int clipOnly) {
  if (!context || !object) return false;
  BeginEdgeList(deviceBounds);
  if (withStyles) {
    if (!GetStyles()) return false;
    if (clipOnly) MakeClipper(0);
    if (object->clipDepth && !MakeClipper(1)) return false;
  } else {
    // Without style arrays only the byte of index widths precedes the edges, and the fill must
    // already be in the table from SetGlyphFill.
    const uint8_t bits = parser.GetByte();
    if (Failed()) return false;
    fillBits = bits >> 4;
    lineBits = bits & 0xF;
  }
  parser.InitBits();
  SStroker stroker(context->edgePool, &object->edges, context->Factor());
  if (!GetEdges(stroker, clipOnly)) return false;
  return FinishChecks();
}

// ---------------------------------------------------------------------------------------
// Clip fills, release, and the per-kind build

RColor* CreateShapeClipColor(const SShapeContext* context) {
  // The fill comes back unlinked. MakeClipper puts it on the object's list, from which
  // FreeShapeFills later releases it.
  if (!context || !context->fillPool) return nullptr;
  auto* fill = static_cast<RColor*>(context->fillPool->Alloc());
  if (!fill) return nullptr;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(context->raster);
  fill->kind = kRColorClipMask;
  fill->transparent = 1;
  fill->layer = 0;
  fill->boundsKnown = 1;
  if (context->raster && context->raster->bits) fill->BuildCache();
  return fill;
}

void FreeShapeEdges(ChunkAllocator* edgePool, REdge** edges) {
  REdge* e = *edges;
  *edges = nullptr;
  while (e) {
    REdge* next = e->next;
    if (IsGlyphStandIn(e)) ReleaseGlyphStandIn(e);
    if (edgePool) edgePool->Free(e);
    e = next;
  }
}

void FreeShapeFills(ChunkAllocator* fillPool, RColor** fills) {
  RColor* f = *fills;
  *fills = nullptr;
  while (f) {
    RColor* next = f->next;
    f->FreeCache();
    if (fillPool) fillPool->Free(f);
    f = next;
  }
}

// Results are cut to 16 bits, so the caller must choose offsets that keep the coordinates within
// -32768 to 32767.
void TranslateShapeEdges(REdge* edges, int32_t dx, int32_t dy) {
  for (REdge* e = edges; e; e = e->next) {
    e->x0 = int16_t(e->x0 + dx);
    e->cx = int16_t(e->cx + dx);
    e->x2 = int16_t(e->x2 + dx);
    e->y0 = int16_t(e->y0 + dy);
    e->cy = int16_t(e->cy + dy);
    e->y2 = int16_t(e->y2 + dy);
  }
}

namespace {

// Decides whether plain style colours take four bytes or three. A wrong answer would put every
// later read in the shape out of step.
bool HasAlphaForTag(int tagCode) {
  return tagCode == kTagDefineShape3 || tagCode == kTagDefineShape67 || tagCode == kTagDefineShape80 ||
         tagCode == kTagDefineShape4;
}

// Format 0 has only a width and a colour, 1 adds a byte of flags, and 2 adds a 16-bit flag word.
int LineFormatForShape(int tagCode) {
  if (tagCode == kTagDefineShape67) return 1;
  if (tagCode == kTagDefineShape80 || tagCode == kTagDefineShape4) return 2;
  return 0;
}

int LineFormatForMorph(int tagCode) {
  if (tagCode == kTagDefineMorphShape68) return 1;
  if (tagCode == kTagDefineMorphShape81 || tagCode == kTagDefineMorphShape2) return 2;
  return 0;
}

}  // namespace

bool BuildShapeObjectEdges(const SShapeContext* context, const SShapeCharacter* character, const MATRIX* matrix,
                           const ColorTransform* cx, SShapeObject* object, int clipOnly, const SRECT* deviceBounds) {
  // Existing edges or fills count as a finished build, so both lists must be freed before the
  // shape can be built again, for example with another matrix.
  if (object->edges || object->fills) return true;
  // A matrix that ignores x or y flattens the shape to nothing. That counts as success with empty
  // lists, not as a failure.
  if ((matrix->a == 0 && matrix->b == 0) || (matrix->c == 0 && matrix->d == 0)) return true;
  object->paintDirectly = 0;
  if (character->kind == kCharacterText) {
    const bool built = BuildStaticTextEdges(context, character, matrix, cx, object, clipOnly);
    if (!built) {
      FreeShapeEdges(context->edgePool, &object->edges);
      FreeShapeFills(context->fillPool, &object->fills);
    }
    return built;
  }
  if (character->kind != kCharacterShape && character->kind != kCharacterMorphShape) return true;

  SCharacterParser parser;
  parser.Initialise(context, character->data, character->length, matrix);
  // Set after Initialise, which resets the code to -1.
  parser.probe.tagCode = character->tagCode;
  if (cx) parser.colorTransform = *cx;
  parser.Bind(object);
  bool built;
  if (character->kind == kCharacterShape) {
    parser.hasAlpha = HasAlphaForTag(character->tagCode);
    parser.lineStyleFormat = LineFormatForShape(character->tagCode);
    built = parser.BuildEdges(1, deviceBounds, clipOnly);
  } else {
    parser.hasAlpha = 1;
    parser.lineStyleFormat = LineFormatForMorph(character->tagCode);
    parser.ratio = object->ratio;
    built = parser.BuildMorphEdges(deviceBounds);
  }
  // Releases the style tables only; the edges and fills stay with the object.
  parser.Finalize();
  if (!built) {
    // A shape that failed draws nothing: what was built of it goes back now.
    FreeShapeEdges(context->edgePool, &object->edges);
    FreeShapeFills(context->fillPool, &object->fills);
    object->paintDirectly = 0;
  }
  return built;
}
