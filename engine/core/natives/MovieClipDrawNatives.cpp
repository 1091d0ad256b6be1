// Drawing methods: coordinates are pixels scaled to twips (NaN draws at 0), gradient boxes
// become 16.16 matrices, and every argument rule is checked before anything is recorded.
#include "core/natives/MovieClipDrawNatives.h"

#include "core/NativeContext.h"
#include "core/display/DrawInfo.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/natives/MovieClipNatives.h"
#include "core/natives/NativeMethods.h"
#include "core/natives/SurfaceImageFromAtom.h"
#include "foundation/Allocator.h"
#include "foundation/Fixed.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "foundation/ScriptNumber.h"
#include "foundation/Wrap32.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"

#include <cstring>

namespace {

// Turns script drawing calls into commands on the DrawInfo of a clip's display object. DrawProc
// finds the clip, hands createEmptyMovieClip to AttachProc and passes the rest to DrawCommandFor
// in a DrawCall. Converting an argument can run script that removes the clip, so handlers convert
// first and ask for Drawing() last, which gives null once the clip is gone. The DrawInfo is
// created by the first command that needs it and then reused.
enum class DrawMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_MOVIE_CLIP_DRAW) };

// Gradients take at most this many colours from script.
constexpr int kMaxScriptStops = 8;
// A box's width and height map onto the gradient square of 32768 twips.
constexpr double kGradientSquare = 32768.0;
constexpr double kPi = 3.14159265358979323846;

// Scales before truncating, so parts of a pixel survive: at 20 twips to the pixel, 1.99 becomes
// 39.8 and then 39. Values beyond 32 bits are clamped.
int32_t DrawTwipsArg(ScriptOperations* ops, const ScriptAtom& value) {
  return SaturatingTruncate(ops->ToNumber(value, false) * kTwipsPerPixel);
}

// Creates the drawing on first use and keeps it on the object. The result can be null when memory
// runs out, so callers test it.
DrawInfo* DrawingOf(NativeInfo* info, SObject* object) {
  if (object->drawInfo) return object->drawInfo;
  Allocator* allocator = info->context->MainAllocator();
  object->drawInfo = AllocatorNew<DrawInfo>(allocator, object, allocator);
  return object->drawInfo;
}

// An explicit undefined as first argument counts the same as no argument.
bool DrawArgAbsent(NativeInfo* info) { return info->argc < 1 || info->argv[0].IsUndefined(); }

// False means the property was not found, and *out is then unchanged. A property that is there but
// not numeric still succeeds, possibly with NaN.
bool DrawReadNumber(NativeContext* player, ScriptObject* object, const char* name, double* out) {
  OwnedAtom value(player->Scripts().ScriptOps()->Malloc());
  if (!player->Names().GetVariable(object, name, &*value, 0, nullptr)) return false;
  *out = player->Scripts().ScriptOps()->ToNumber(*value, false);
  return true;
}

// The fixed-point term of a box or matrix dimension in pixels.
int32_t GradientTerm(double pixels) {
  // A dimension that covers the whole gradient square gives 1.0 in 16.16: at 20 twips to the
  // pixel, 1638.4 pixels are 32768 twips and give 65536, and 819.2 pixels give 32768.
  return SaturatingTruncate(pixels * kTwipsPerPixel / kGradientSquare * kFixedOne);
}

// All five properties are required; one missing rejects the matrix.
bool GradientBoxMatrix(NativeContext* player, ScriptObject* object, MATRIX* m) {
  double x = 0, y = 0, w = 0, h = 0, r = 0;
  if (!DrawReadNumber(player, object, "x", &x) || !DrawReadNumber(player, object, "y", &y) ||
      !DrawReadNumber(player, object, "w", &w) || !DrawReadNumber(player, object, "h", &h) ||
      !DrawReadNumber(player, object, "r", &r)) {
    return false;
  }
  MATRIX scale;
  MATRIX rotation;
  MatrixScale(GradientTerm(w), GradientTerm(h), &scale);
  // The script's angle is in radians and MatrixRotate gets degrees in 16.16, so pi/2 is passed as
  // 90 degrees.
  MatrixRotate(SaturatingTruncate(r * 180 / kPi * kFixedOne), &rotation);
  MatrixConcat(&rotation, &scale, m);
  // The translation is the centre of the box: x = 10 and w = 100 give 60 pixels. It is set after
  // MatrixConcat, which would otherwise overwrite it.
  m->tx = SaturatingTruncate((x + w * 0.5) * kTwipsPerPixel);
  m->ty = SaturatingTruncate((y + h * 0.5) * kTwipsPerPixel);
  return true;
}

// Reads the six terms of a matrix given property by property; all six must be present. The scale
// terms are measured against the gradient square, the offsets are plain twips.
bool GradientTermsMatrix(NativeContext* player, ScriptObject* object, MATRIX* m) {
  double terms[6] = {};
  const char* names[6] = {"a", "b", "d", "e", "g", "h"};
  for (int i = 0; i < 6; ++i) {
    if (!DrawReadNumber(player, object, names[i], &terms[i])) return false;
  }
  m->a = GradientTerm(terms[0]);
  m->b = GradientTerm(terms[1]);
  // The names shift here: the script's d becomes c, its e becomes d, and g and h are the offsets.
  m->c = GradientTerm(terms[2]);
  m->d = GradientTerm(terms[3]);
  m->tx = SaturatingTruncate(terms[4] * kTwipsPerPixel);
  m->ty = SaturatingTruncate(terms[5] * kTwipsPerPixel);
  return true;
}

// Without a matrixType the object is read as separate terms. If there is one it must be exactly
// "box", and any other text fails.
bool GradientMatrix(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, MATRIX* m) {
  OwnedAtom type(ops->Malloc());
  if (!info->context->Names().GetVariable(object, "matrixType", &*type, 0, nullptr)) {
    return GradientTermsMatrix(info->context, object, m);
  }
  OwnedText text(ops->Malloc(), ops->ToString(*type));
  if (!text.Get() || std::strcmp(text.Get(), "box") != 0) return false;
  return GradientBoxMatrix(info->context, object, m);
}

// Does not check the index against argc, so the caller must have done that.
ScriptObject* DrawObjectArg(NativeInfo* info, int index) {
  return info->argv[index].IsObject() ? info->argv[index].GetScriptObject() : nullptr;
}

// One drawing call: every argument is converted before the clip's drawing is touched, and
// nothing is drawn when the script a conversion ran took the clip away.
struct DrawCall {
  NativeInfo* info;
  ScriptOperations* ops;
  SObject* object;
  // Points to a local of DrawProc, so a DrawCall must not be kept beyond that call.
  const ScriptObjectLife* life;

  // Tests the clip's life before touching object, which may no longer exist once the clip is gone.
  DrawInfo* Drawing() const { return life->Gone() ? nullptr : DrawingOf(info, object); }
};

void DrawBeginGradientFill(const DrawCall& call) {
  NativeInfo* info = call.info;
  ScriptOperations* ops = call.ops;
  if (DrawArgAbsent(info)) {
    if (DrawInfo* drawing = call.Drawing()) drawing->BeginGradFill(false, 0, nullptr, nullptr, nullptr, MATRIX{}, true);
    return;
  }
  const bool extraAllowed = info->context->Scripts().CalcCorePlayerVersion() >= 8;
  // Five arguments are accepted from any version, six to eight only from version 8 on.
  if (info->argc < 5 || info->argc > 8 || (info->argc > 5 && !extraAllowed)) return;
  GlintString type(info->context->MainAllocator(), 0, GlintString::kDefaultIncrement);
  ops->ToGlintString(info->argv[0], &type);
  // A null text becomes an empty one that strcmp can take, and it then matches neither type.
  const char* typeText = type.CStr() ? type.CStr() : "";
  const bool linear = std::strcmp(typeText, "linear") == 0;
  if (!linear && std::strcmp(typeText, "radial") != 0) return;
  ScriptObject* colours = DrawObjectArg(info, 1);
  ScriptObject* alphas = DrawObjectArg(info, 2);
  ScriptObject* ratios = DrawObjectArg(info, 3);
  ScriptObject* box = DrawObjectArg(info, 4);
  if (!colours || !alphas || !ratios || !box) return;
  const int length = colours->GetLength();
  // Lengths are compared before the limit applies: three arrays of ten pass and use their first
  // eight entries, while lengths of 10, 10 and 8 draw nothing.
  if (alphas->GetLength() != length || ratios->GetLength() != length) return;
  const int count = length < 0 ? 0 : (length > kMaxScriptStops ? kMaxScriptStops : length);
  MATRIX m;
  if (!GradientMatrix(info, ops, box, &m)) return;
  int32_t colourValues[kMaxScriptStops];
  int32_t alphaValues[kMaxScriptStops];
  int32_t ratioValues[kMaxScriptStops];
  ScriptObject* arrays[3] = {colours, alphas, ratios};
  int32_t* values[3] = {colourValues, alphaValues, ratioValues};
  // Fills all colours, then all alphas, then all ratios; count is at most eight, so the fixed
  // buffers cannot overflow.
  for (int a = 0; a < 3; ++a) {
    for (int i = 0; i < count; ++i) {
      OwnedAtom element(ops->Malloc());
      arrays[a]->GetAt(i, &*element);
      values[a][i] = element->GetNumberAsInt();
    }
  }
  // Fetched only now, since reading the matrix properties above may have run script.
  DrawInfo* drawing = call.Drawing();
  if (!drawing) return;
  drawing->BeginGradFill(linear, count, colourValues, alphaValues, ratioValues, m, false);
}

// A missing colour means 0 and a missing alpha 100. The thickness loses its fraction, so 2.7 is
// passed as 2.
void DrawLineStyle(const DrawCall& call) {
  NativeInfo* info = call.info;
  ScriptOperations* ops = call.ops;
  if (DrawArgAbsent(info)) {
    if (DrawInfo* drawing = call.Drawing()) drawing->LineStyle(1, 0, 100, true);
    return;
  }
  const int32_t thickness = SaturatingTruncate(ops->ToNumber(info->argv[0], false));
  const int32_t rgb = info->argc > 1 ? ops->ToInt(info->argv[1]) : 0;
  const int32_t alpha = info->argc > 2 ? ops->ToInt(info->argv[2]) : 100;
  if (DrawInfo* drawing = call.Drawing()) drawing->LineStyle(thickness, rgb, alpha, false);
}

// The script's matrix maps image pixels to pixels; the fill's maps them to twips.
// The bitmap is found after the conversions too: their script may dispose of it.
void DrawBeginBitmapFill(const DrawCall& call) {
  NativeInfo* info = call.info;
  ScriptOperations* ops = call.ops;
  if (info->argc < 1) return;
  MATRIX m;
  if (info->argc >= 2 && ops->ToMatrix(info->argv[1], &m)) {
    int32_t* terms[4] = {&m.a, &m.b, &m.c, &m.d};
    // The product is formed in 64 bits and then clamped: 2000.0 in 16.16 is 131072000, and 20
    // times that no longer fits 32 bits. The offsets stay as ToMatrix gave them.
    for (int32_t* term : terms) *term = Saturate32(int64_t(*term) * kTwipsPerPixel);
  } else {
    // With no usable matrix, one image pixel covers one pixel on screen.
    MatrixScale(kFixedOne * kTwipsPerPixel, kFixedOne * kTwipsPerPixel, &m);
  }
  // Left out, repeat is on and smoothing is off.
  const bool repeat = info->argc < 3 || ops->ToBoolean(info->argv[2]);
  const bool smoothing = info->argc >= 4 && ops->ToBoolean(info->argv[3]);
  // The clip's life is checked first, so no bitmap is looked up for a clip that is gone.
  SurfaceImage* image = call.life->Gone() ? nullptr : GetSurfaceImageFromAtom(info, info->argv[0]);
  DrawInfo* drawing = image ? call.Drawing() : nullptr;
  if (!drawing) return;
  // The drawing takes the opposite of repeat, hence the negation.
  drawing->BeginBitmapFill(image, m, !repeat, smoothing);
}

void DrawBeginFill(const DrawCall& call) {
  NativeInfo* info = call.info;
  if (DrawArgAbsent(info)) {
    if (DrawInfo* drawing = call.Drawing()) drawing->BeginFill(0xFFFFFF, 100, true);
    return;
  }
  const int32_t rgb = call.ops->ToInt(info->argv[0]);
  const int32_t alpha = info->argc > 1 ? call.ops->ToInt(info->argv[1]) : 100;
  if (DrawInfo* drawing = call.Drawing()) drawing->BeginFill(rgb, alpha, false);
}

// A call with too few arguments is ignored without drawing; arguments beyond the needed ones are
// not read.
void DrawCommandFor(const DrawCall& call, DrawMember member) {
  NativeInfo* info = call.info;
  ScriptOperations* ops = call.ops;
  switch (member) {
    case DrawMember::kBeginFill:
      return DrawBeginFill(call);
    case DrawMember::kBeginGradientFill:
      return DrawBeginGradientFill(call);
    case DrawMember::kBeginBitmapFill:
      return DrawBeginBitmapFill(call);
    case DrawMember::kMoveTo:
    case DrawMember::kLineTo: {
      if (info->argc < 2) return;
      // Separate statements fix the order of the conversions, x before y. Inside one call's
      // argument list C++ would leave that order open.
      const int32_t x = DrawTwipsArg(ops, info->argv[0]);
      const int32_t y = DrawTwipsArg(ops, info->argv[1]);
      DrawInfo* drawing = call.Drawing();
      if (!drawing) return;
      if (member == DrawMember::kMoveTo) return drawing->MoveTo(x, y);
      return drawing->LineTo(x, y, true);
    }
    case DrawMember::kCurveTo: {
      if (info->argc < 4) return;
      const int32_t controlX = DrawTwipsArg(ops, info->argv[0]);
      const int32_t controlY = DrawTwipsArg(ops, info->argv[1]);
      const int32_t anchorX = DrawTwipsArg(ops, info->argv[2]);
      const int32_t anchorY = DrawTwipsArg(ops, info->argv[3]);
      if (DrawInfo* drawing = call.Drawing()) drawing->CurveTo(controlX, controlY, anchorX, anchorY);
      return;
    }
    case DrawMember::kLineStyle:
      return DrawLineStyle(call);
    case DrawMember::kEndFill:
      if (DrawInfo* drawing = call.Drawing()) drawing->EndFill();
      return;
    case DrawMember::kClear:
      if (DrawInfo* drawing = call.Drawing()) drawing->Clear();
      return;
    default:
      return;
  }
}

}  // namespace

void DrawProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  ScriptThread* thread = info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClip() : nullptr;
  SObject* object = thread ? thread->rootObject : nullptr;
  if (!ops || !object) return;
  const auto member = static_cast<DrawMember>(info->userData);
  // Handled before the life guard is made, because it adds a clip and records no drawing.
  if (member == DrawMember::kCreateEmptyMovieClip) return AttachProc(info, false, object);
  // Must exist before the first argument is converted, or a removal caused by that conversion
  // would go unseen.
  const ScriptObjectLife life(thread->GetScriptObject());
  DrawCommandFor(DrawCall{info, ops, object, &life}, member);
}
