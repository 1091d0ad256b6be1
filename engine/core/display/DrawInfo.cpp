// Recording and building of script drawings. Commands are kept in twips and built into edges
// through the object's transform each time its cache is rebuilt; a fill left open is closed
// by a line back to the start of its path, written into the list so it is added only once.
// A bitmap fill reads its image's pixels where they lie: the image tells the owner of every
// change, and the owner's fills are rebuilt from the image as it then is.
#include "core/display/DrawInfo.h"
#include "foundation/Wrap32.h"

#include "core/display/ImageSprite.h"
#include "core/display/SObject.h"
#include "core/swf/ShapeParser.h"
#include "foundation/Allocator.h"
#include "render/BitmapStore.h"
#include "render/CRaster.h"
#include "render/RColor.h"
#include "render/SStroker.h"

#include <cstring>

namespace {

// Values outside the range are brought to its nearer end rather than refused, so line widths and
// alphas from a script need no checking by the caller.
int32_t ClampDrawValue(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// Integer division scales the percentage to a byte: alpha 50 gives 50 * 255 / 100 = 127, and 100
// gives 255. Bits of rgb above the low 24 are dropped.
SRGB DrawColourOf(int32_t rgb, int32_t alpha100) {
  return SRGB{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb),
              uint8_t(ClampDrawValue(alpha100, 0, 100) * 255 / 100)};
}

// BuildEdges asks this, together with its own test for kMove, to find the commands before which an
// open filled path has to be closed.
bool IsFillChange(int32_t code) {
  return code == DrawCommand::kSolidFill || code == DrawCommand::kGradientFill || code == DrawCommand::kBitmapFill ||
         code == DrawCommand::kEndFill;
}

// The state of one build: where edges and fills go and what is being filled and stroked.
class DrawBuilder {
 public:
  // BuildEdges makes one builder per build and feeds it the commands in order. The stroker gets a
  // scale of 1 when there is no raster or its factor is zero.
  DrawBuilder(const DrawTarget& target, const STransform* t, bool clip, CRaster* raster)
      : target_(target),
        t_(t),
        clip_(clip),
        raster_(raster),
        stroker_(target.edgePool, target.edges, raster && raster->factor ? raster->factor : 1) {
    adder_.edgePool = target.edgePool;
    adder_.head = target.edges;
    adder_.clamp = 1;  // drawings may reach far outside the 16-bit edge range
    adder_.rule = kFillRuleEvenOdd;
    // The target list may already hold fills, so the tail is moved to its last link and new fills
    // are added after them.
    fillTail_ = target.fills;
    while (*fillTail_) fillTail_ = &(*fillTail_)->next;
    // A drawing may begin with a line and no move, so the device position of the starting pen at
    // 0, 0 has to be known from the outset.
    MatrixTransformPoint(&t->mat, &pen_, &penDevice_);
  }

  bool failed = false;
  bool filling = false;
  bool closed = true;
  SPOINT start = {0, 0};

  SPOINT Pen() const { return pen_; }

  // Ending the stroke keeps the next segment from being joined to the previous path. The fill is
  // left as it is, so one fill can cover several paths; a new path has nothing to close yet.
  void Move(int32_t x, int32_t y) {
    EndStroke();
    pen_ = start = SPOINT{x, y};
    MatrixTransformPoint(&t_->mat, &pen_, &penDevice_);
    closed = true;
  }

  // The pen is held both in twips and in device units. Each piece begins at the device point the
  // previous one ended on, so neighbouring edges share exactly the same point.
  void Segment(const DrawCommand& command) {
    const bool curve = command.code == DrawCommand::kCurve;
    const SPOINT end = curve ? SPOINT{command.c, command.d} : SPOINT{command.a, command.b};
    CURVE piece;
    piece.anchor1 = penDevice_;
    MatrixTransformPoint(&t_->mat, &end, &piece.anchor2);
    if (curve) {
      const SPOINT control{command.a, command.b};
      MatrixTransformPoint(&t_->mat, &control, &piece.control);
      piece.isLine = 0;
    } else {
      // A line is passed on as a curve whose control point is its midpoint. The sum is taken in 64
      // bits, because two anchors above half the int32 range would overflow.
      piece.control.x = int32_t((int64_t(piece.anchor1.x) + piece.anchor2.x) / 2);
      piece.control.y = int32_t((int64_t(piece.anchor1.y) + piece.anchor2.y) / 2);
      piece.isLine = 1;
    }
    // Compared in twips, before the transform, so that two different points which a small scale
    // maps to one device point are not mistaken for a closed path.
    closed = end.x == start.x && end.y == start.y;
    if (stroking_ && !clip_) {
      // The stroke begins only with the first segment drawn in a style, so a style with nothing
      // after it creates no fill. A failure here has set failed, which ends the loop in
      // BuildEdges.
      if (!strokeStarted_ && !StartStroke()) return;
      stroker_.AddStrokeCurve(&piece);
    }
    if (filling) adder_.AddCurve(&piece);
    // For a line, c is the move-pen flag: when it is 0 the line is drawn but the next segment
    // still starts from the old pen. For a curve c is a coordinate, so the code has to be tested
    // first.
    if (curve || command.c) {
      pen_ = end;
      penDevice_ = piece.anchor2;
    }
  }

  // Only stores the style. StartStroke turns it into a fill and a device width when a segment
  // needs it; ending the current stroke here is what makes that happen again.
  void LineStyle(const DrawCommand& command) {
    EndStroke();
    stroking_ = !command.d;
    lineWidth_ = command.a;
    lineColour_ = command.b;
    lineAlpha_ = command.c;
  }

  void Fill(const DrawCommand& command) {
    filling = false;
    adder_.fill1 = nullptr;
    if (command.code == DrawCommand::kEndFill) return;
    // This has to come before the test of a below: in a bitmap fill a is the clipped flag, and in
    // solid and gradient fills it is the no-fill flag.
    if (command.code == DrawCommand::kBitmapFill) return BitmapFill(command);
    if (command.a) return;
    RColor* fill = clip_ ? ClipFill() : NewFill();
    if (!fill) return;
    if (!clip_) {
      if (command.code == DrawCommand::kSolidFill) {
        fill->SetSolid(t_->cxform.Apply(DrawColourOf(command.b, command.c)));
      } else if (!SetGradient(fill, command)) {
        // NewFill has already linked this fill into the target, so it stays there as a fully
        // transparent colour. Filling remains false and no edge is given this fill.
        fill->SetSolid(SRGB{0, 0, 0, 0});
        return;
      }
      Prepare(fill);
    }
    StartFilling(fill);
  }

  void EndStroke() {
    if (strokeStarted_) stroker_.EndStroke();
    strokeStarted_ = false;
  }

 private:
  void StartFilling(RColor* fill) {
    adder_.fill1 = fill;
    adder_.rule = kFillRuleEvenOdd;
    filling = true;
  }

  // An image without pixels (disposed) fills nothing until it has them again.
  void BitmapFill(const DrawCommand& command) {
    SBitmapCore* bitmap = command.Sprite() && command.matrix ? command.Sprite()->Bitmap() : nullptr;
    if (!bitmap) return;
    RColor* fill = clip_ ? ClipFill() : NewFill();
    if (!fill) return;
    if (!clip_ && !SetBitmap(fill, bitmap, command)) {
      // As with a failed gradient, the fill is already in the list and stays as a transparent
      // colour that no edge uses.
      fill->SetSolid(SRGB{0, 0, 0, 0});
      return;
    }
    StartFilling(fill);
  }

  bool SetBitmap(RColor* fill, SBitmapCore* bitmap, const DrawCommand& command) {
    if (!raster_) return false;
    RColorBMInfo* info = raster_->CreateColorBMInfo();
    if (!info) {
      failed = true;
      return false;
    }
    const ColorTransform& cx = t_->cxform;
    // The fill refers to the image's own bitmap, so it has to be freed before the image link that
    // the command owns.
    info->bitmap = bitmap;
    info->matrix = *command.matrix;
    // The command stores smoothing as a positive flag in b while the fill wants the opposite, so b
    // = 0 adds kBitmapFillNoSmooth.
    info->flags =
        uint8_t(kBitmapFillStyle | (command.a ? kBitmapFillClipped : 0) | (command.b ? 0 : kBitmapFillNoSmooth));
    if (cx.flags != 0) {
      info->hasColorTransform = 1;
      info->colorTransform = cx;
    }
    BitmapMatrixSetup(&t_->mat, command.matrix, raster_->factor, &info->deviceMatrix);
    fill->SetBitmap(info);
    // The fill counts as transparent if either the image has alpha or the object's colour
    // transform lowers it; an opaque image in a faded object still has to be blended.
    fill->transparent = bitmap->hasAlpha || cx.LowersAlpha() ? 1 : 0;
    fill->BuildCache();
    return true;
  }

  RColor* NewFill() {
    auto* fill = static_cast<RColor*>(target_.fillPool->Alloc());
    if (!fill) {
      failed = true;
      return nullptr;
    }
    // Pool memory is cleared before use. This also sets next to null, which ends the list once the
    // fill is linked at its tail.
    std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
    fill->SetUp(raster_);
    // Layers are numbered in order of creation, and fills and strokes draw from the same counter:
    // a fill, its stroke and a second fill get 0, 1 and 2.
    fill->layer = layer_++;
    *fillTail_ = fill;
    fillTail_ = &fill->next;
    return fill;
  }

  // One clip fill is made on first need and shared by every later fill of the build, since a mask
  // has no colours to tell apart.
  RColor* ClipFill() {
    if (clipFill_) return clipFill_;
    SShapeContext context;
    context.fillPool = target_.fillPool;
    context.raster = raster_;
    clipFill_ = CreateShapeClipColor(&context);
    if (!clipFill_) {
      failed = true;
      return nullptr;
    }
    *fillTail_ = clipFill_;
    fillTail_ = &clipFill_->next;
    return clipFill_;
  }

  void Prepare(RColor* fill) {
    if (raster_) SetupColor(target_.version, raster_, fill, t_->mat, t_->cxform);
  }

  bool SetGradient(RColor* fill, const DrawCommand& command) {
    if (!raster_ || !command.matrix || !command.Ramp()) return false;
    RColorGradInfo* info = raster_->CreateColorGradInfo();
    if (!info) {
      failed = true;
      return false;
    }
    info->fillType = command.c ? kGradientLinear : kGradientRadial;
    info->flags = 0;
    info->matrix = *command.matrix;
    // The stops are copied, so the colour transform applied below changes only this build's copy.
    // Changing the recorded ramp would apply the transform again at each rebuild.
    info->ramp = *command.ramp;
    fill->SetGradient(info);
    // Looks at the stops as recorded, before the transform; a transform that lowers alpha is
    // tested for separately after it.
    for (int i = 0; i < info->ramp.nStops; ++i) {
      if (info->ramp.colors[i].alpha < 255) fill->transparent = 1;
    }
    t_->cxform.Apply(&info->ramp);
    if (t_->cxform.LowersAlpha()) fill->transparent = 1;
    return true;
  }

  bool StartStroke() {
    RColor* fill = NewFill();
    if (!fill) return false;
    fill->SetSolid(t_->cxform.Apply(DrawColourOf(lineColour_, lineAlpha_)));
    Prepare(fill);
    // The recorded width is in twips and is scaled by the object's matrix, then held to 0x7FFF at
    // most before it reaches the stroker.
    const int32_t width = MatrixTransformThickness(&t_->mat, lineWidth_);
    stroker_.BeginStroke(ClampDrawValue(width, 0, 0x7FFF), fill);
    strokeStarted_ = true;
    if (target_.rebuild) *target_.rebuild = 1;
    return true;
  }

  DrawTarget target_;
  const STransform* t_;
  bool clip_;
  CRaster* raster_;
  REdgeAdder adder_;
  SStroker stroker_;
  // Points at the link that the next fill is to be written into: the list head at first, then the
  // next field of the last fill.
  RColor** fillTail_ = nullptr;
  RColor* clipFill_ = nullptr;
  uint32_t layer_ = 0;
  SPOINT pen_ = {0, 0};
  // Always pen_ taken through the matrix; whatever moves one has to move the other.
  SPOINT penDevice_ = {0, 0};
  bool stroking_ = false;
  bool strokeStarted_ = false;
  int32_t lineWidth_ = 0;
  int32_t lineColour_ = 0;
  int32_t lineAlpha_ = 100;
};

}  // namespace

DrawInfo::DrawInfo(SObject* owner, Allocator* allocator) : commands_(allocator), owner_(owner), allocator_(allocator) {
  RectSetEmpty(&bounds_);
}

// The owner has freed its fills by now: they read the bitmaps of the image links.
DrawInfo::~DrawInfo() { FreeCommands(); }

void DrawInfo::FreeOwned(DrawCommand* command) {
  AllocatorFree(command->matrix);
  // The code decides which member of the union is in use, so it has to be intact when the command
  // is freed.
  if (ImageSprite* sprite = command->Sprite()) {
    AllocatorDelete(sprite);
  } else {
    AllocatorFree(command->ramp);
  }
  command->matrix = nullptr;
  // Both union members are pointers in the same place, so this clears an image link as well.
  command->ramp = nullptr;
}

void DrawInfo::FreeCommands() {
  for (DrawCommand& command : commands_) FreeOwned(&command);
  commands_.Free();
}

void DrawInfo::Clear() {
  // The fills built from the image links go before the links do.
  if (owner_) {
    owner_->Modify();
    owner_->FreeCache();
  }
  FreeCommands();
  RectSetEmpty(&bounds_);
  pen_ = SPOINT{0, 0};
  lineWidth_ = 0;
}

void DrawInfo::UniteSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Inflated by the line width without overflowing at the ends of the coordinate range.
  SRECT segment;
  RectSet(x1, y1, x2, y2, &segment);
  // Grows by the full line width on each side: a segment from 0, 0 to 100, 0 with a width of 20
  // gives -20 to 120 across and -20 to 20 down.
  segment.xmin = Saturate32(int64_t(segment.xmin) - lineWidth_);
  segment.ymin = Saturate32(int64_t(segment.ymin) - lineWidth_);
  segment.xmax = Saturate32(int64_t(segment.xmax) + lineWidth_);
  segment.ymax = Saturate32(int64_t(segment.ymax) + lineWidth_);
  RectUnion(&bounds_, &segment, &bounds_);
}

bool DrawInfo::AddCommand(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, MATRIX* matrix,
                          GradColorRamp* ramp) {
  DrawCommand command{code, a, b, c, d, matrix, {ramp}};
  if (code == DrawCommand::kBitmapFill) {
    // A bitmap fill owns a link, which only BeginBitmapFill makes.
    AllocatorFree(ramp);
    command.sprite = nullptr;
  }
  return Append(command);
}

bool DrawInfo::Append(const DrawCommand& given) {
  DrawCommand command = given;
  const int32_t room = commands_.capacity();
  const bool full = commands_.count() == room;
  // The first test keeps room + kGrowth from overflowing. Reserving here means the append further
  // down already has its space.
  if (full && (room > INT32_MAX - kGrowth || !commands_.Reserve(room + kGrowth))) {
    // What was drawn so far stays; only the new command, and what it owns, goes.
    FreeOwned(&command);
    return false;
  }
  const DrawCommand& k = command;
  if (k.code == DrawCommand::kMove) {
    pen_ = SPOINT{k.a, k.b};
  } else if (k.code == DrawCommand::kLine) {
    UniteSegment(pen_.x, pen_.y, k.a, k.b);
    pen_ = SPOINT{k.a, k.b};
  } else if (k.code == DrawCommand::kCurve) {
    UniteSegment(pen_.x, pen_.y, k.c, k.d);
    // A curve stays inside the triangle of its pen, control and anchor points, so the box of all
    // three covers it. Pen 0, 0, control 50, 100 and anchor 100, 0 give 0 to 100 both ways, though
    // the curve only reaches 50 down.
    UniteSegment(k.a, k.b, k.c, k.d);
    pen_ = SPOINT{k.c, k.d};
  } else if (k.code == DrawCommand::kLineStyle) {
    lineWidth_ = k.a;
  }
  commands_.Append(command);
  if (ImageSprite* sprite = command.Sprite()) sprite->SetSObject(owner_);
  // The owner's cache was built without this command, so it is dropped to be built anew.
  // BuildEdges and Clone switch this off while they append.
  if (notify_ && owner_) {
    owner_->Modify();
    owner_->FreeCache();
  }
  return true;
}

void DrawInfo::MoveTo(int32_t x, int32_t y) {
  // Leaves a slot directly before the move, which BuildEdges overwrites with a closing line if the
  // filled path is still open there.
  AddCommand(DrawCommand::kClose, 0, 0, 0, 0);
  AddCommand(DrawCommand::kMove, x, y, 0, 0);
}

void DrawInfo::LineTo(int32_t x, int32_t y, bool movePen) { AddCommand(DrawCommand::kLine, x, y, movePen, 0); }

void DrawInfo::CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
  AddCommand(DrawCommand::kCurve, cx, cy, ax, ay);
}

void DrawInfo::LineStyle(int32_t thickness, int32_t colour, int32_t alpha, bool noLine) {
  // The thickness is limited in pixels before it is multiplied, so the product in twips cannot
  // overflow.
  AddCommand(DrawCommand::kLineStyle, ClampDrawValue(thickness, 0, kMaxLineWidth) * kTwipsPerPixel, colour,
             ClampDrawValue(alpha, 0, 100), noLine);
}

void DrawInfo::BeginFill(int32_t colour, int32_t alpha, bool noFill) {
  AddCommand(DrawCommand::kClose, 0, 0, 0, 0);
  AddCommand(DrawCommand::kSolidFill, noFill, colour, ClampDrawValue(alpha, 0, 100), 0);
}

void DrawInfo::BeginGradFill(bool linear, int32_t count, const int32_t* colours, const int32_t* alphas,
                             const int32_t* ratios, const MATRIX& matrix, bool noFill) {
  if (count < 0 || count > GradColorRamp::kMaxStops) return;
  for (int32_t i = 0; i < count; ++i) {
    // All ratios are checked before anything is allocated or recorded, so a refused call leaves
    // the drawing and its current fill untouched.
    if (ratios[i] >= 256 || ratios[i] < 0) return;
  }
  auto* ownMatrix = static_cast<MATRIX*>(AllocatorAlloc(allocator_, sizeof(MATRIX)));
  auto* ramp = static_cast<GradColorRamp*>(AllocatorAlloc(allocator_, sizeof(GradColorRamp)));
  if (!ownMatrix || !ramp) {
    AllocatorFree(ownMatrix);
    AllocatorFree(ramp);
    return;
  }
  *ownMatrix = matrix;
  std::memset(ramp, 0, sizeof(GradColorRamp));
  ramp->nStops = uint8_t(count);
  for (int32_t i = 0; i < count; ++i) {
    ramp->ratios[i] = uint8_t(ratios[i]);
    ramp->colors[i] = DrawColourOf(colours[i], alphas[i]);
  }
  AddCommand(DrawCommand::kClose, 0, 0, 0, 0);
  // Ownership of both records passes to the command here, and Append frees them if it has no room.
  AddCommand(DrawCommand::kGradientFill, noFill, 0, linear, 0, ownMatrix, ramp);
}

void DrawInfo::BeginBitmapFill(SurfaceImage* image, const MATRIX& matrix, bool clipped, bool smoothed) {
  // Without an owner the link would hold no reference to the image.
  if (!image || !owner_) return;
  auto* ownMatrix = static_cast<MATRIX*>(AllocatorAlloc(allocator_, sizeof(MATRIX)));
  // The link is made without an object; Append binds it to the owner once the command has been
  // kept.
  ImageSprite* sprite = AllocatorNew<ImageSprite>(allocator_, image, nullptr);
  if (!ownMatrix || !sprite) {
    AllocatorFree(ownMatrix);
    AllocatorDelete(sprite);
    return;
  }
  *ownMatrix = matrix;
  AddCommand(DrawCommand::kClose, 0, 0, 0, 0);
  DrawCommand fill{DrawCommand::kBitmapFill, clipped, smoothed, 0, 0, ownMatrix, {nullptr}};
  fill.sprite = sprite;
  Append(fill);
}

void DrawInfo::EndFill() {
  AddCommand(DrawCommand::kClose, 0, 0, 0, 0);
  AddCommand(DrawCommand::kEndFill, 0, 0, 0, 0);
}

bool DrawInfo::BuildEdges(const STransform* t, bool clip, CRaster* raster, const DrawTarget& target) {
  if (!target.edgePool || !target.fillPool || !target.edges || !target.fills) return false;
  DrawBuilder builder(target, t, clip, raster);
  for (int32_t i = 0; i < commands_.count() && !builder.failed; ++i) {
    DrawCommand& command = commands_[i];
    const bool closes = command.code == DrawCommand::kMove || IsFillChange(command.code);
    if (closes && builder.filling && !builder.closed && i > 0 && commands_[i - 1].code == DrawCommand::kClose) {
      // The open path is closed where the fill changed, before the change.
      commands_[i - 1] = DrawCommand{DrawCommand::kLine, builder.start.x, builder.start.y, 0, 0, nullptr, {nullptr}};
      // Steps back so that the loop resumes at the line just written. With the change at 7, the
      // slot at 6 becomes a line, i drops to 5 and the loop raises it to 6; the line is built,
      // then 7 is met again with the path closed.
      i -= 2;
      continue;
    }
    switch (command.code) {
      case DrawCommand::kMove:
        builder.Move(command.a, command.b);
        break;
      case DrawCommand::kLine:
      case DrawCommand::kCurve:
        builder.Segment(command);
        break;
      case DrawCommand::kLineStyle:
        builder.LineStyle(command);
        break;
      case DrawCommand::kClose:
        break;
      default:
        builder.Fill(command);
        break;
    }
  }
  if (!builder.failed && builder.filling && !builder.closed) {
    // Telling the owner now would free the cache that this build is filling.
    notify_ = false;
    const SPOINT start = builder.start;
    // The command is read back from the array by index after the append, because growing the array
    // may have moved it.
    if (AddCommand(DrawCommand::kLine, start.x, start.y, 0, 0)) builder.Segment(commands_[commands_.count() - 1]);
    notify_ = true;
  }
  builder.EndStroke();
  return !builder.failed;
}

namespace {

// The records a command owns, duplicated for a copy of it (a bitmap fill's link not yet bound
// to an object); false when one cannot be had, with nothing left allocated.
bool CopyOwnedRecords(Allocator* allocator, const DrawCommand& command, DrawCommand* copy) {
  *copy = DrawCommand{command.code, command.a, command.b, command.c, command.d, nullptr, {nullptr}};
  if (command.matrix) {
    copy->matrix = static_cast<MATRIX*>(AllocatorAlloc(allocator, sizeof(MATRIX)));
    if (copy->matrix) *copy->matrix = *command.matrix;
  }
  bool other = true;
  if (const GradColorRamp* ramp = command.Ramp()) {
    copy->ramp = static_cast<GradColorRamp*>(AllocatorAlloc(allocator, sizeof(GradColorRamp)));
    if (copy->ramp) *copy->ramp = *ramp;
    other = copy->ramp != nullptr;
  } else if (const ImageSprite* sprite = command.Sprite()) {
    copy->sprite = AllocatorNew<ImageSprite>(allocator, sprite->image, nullptr);
    other = copy->sprite != nullptr;
  }
  // A missing matrix counts as a failure only if the original had one; solid fills and plain
  // segments own nothing and always succeed.
  if (other && (!command.matrix || copy->matrix)) return true;
  AllocatorFree(copy->matrix);
  copy->matrix = nullptr;
  if (ImageSprite* sprite = copy->Sprite()) {
    AllocatorDelete(sprite);
  } else {
    AllocatorFree(copy->ramp);
  }
  return false;
}

}  // namespace

DrawInfo* DrawInfo::Clone(SObject* other) const {
  DrawInfo* copy = AllocatorNew<DrawInfo>(allocator_, other, allocator_);
  if (!copy) return nullptr;
  // The new list is filled without notifying the other object once per command.
  copy->notify_ = false;
  for (int32_t i = 0; i < commands_.count(); ++i) {
    const DrawCommand& command = commands_[i];
    DrawCommand c;
    // A link without an object to bind would hold no reference to its image.
    if ((command.Sprite() && !other) || !CopyOwnedRecords(allocator_, command, &c)) continue;
    copy->Append(c);
  }
  copy->notify_ = true;
  // Append has worked these out from the commands it kept. The original's values replace them, so
  // they agree with the source even where a command was left out.
  copy->bounds_ = bounds_;
  copy->pen_ = pen_;
  copy->lineWidth_ = lineWidth_;
  return copy;
}
