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
#include "script/ScriptOperations.h"

#include <cstring>

namespace {

enum class DrawMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_MOVIE_CLIP_DRAW) };

// Gradients take at most this many colours from script.
constexpr int kMaxScriptStops = 8;
// A box's width and height map onto the gradient square of 32768 twips.
constexpr double kGradientSquare = 32768.0;
constexpr double kPi = 3.14159265358979323846;

int32_t DrawTwipsArg(ScriptOperations* ops, const ScriptAtom& value) {
  return SaturatingTruncate(ops->ToNumber(value, false) * kTwipsPerPixel);
}

DrawInfo* DrawingOf(NativeInfo* info, SObject* object) {
  if (object->drawInfo) return object->drawInfo;
  Allocator* allocator = info->context->MainAllocator();
  object->drawInfo = AllocatorNew<DrawInfo>(allocator, object, allocator);
  return object->drawInfo;
}

bool DrawArgAbsent(NativeInfo* info) { return info->argc < 1 || info->argv[0].IsUndefined(); }

bool DrawReadNumber(NativeContext* player, ScriptObject* object, const char* name, double* out) {
  OwnedAtom value(player->Scripts().ScriptOps()->Malloc());
  if (!player->Names().GetVariable(object, name, &*value, 0, nullptr)) return false;
  *out = player->Scripts().ScriptOps()->ToNumber(*value, false);
  return true;
}

// The fixed-point term of a box or matrix dimension in pixels.
int32_t GradientTerm(double pixels) {
  return SaturatingTruncate(pixels * kTwipsPerPixel / kGradientSquare * kFixedOne);
}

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
  MatrixRotate(SaturatingTruncate(r * 180 / kPi * kFixedOne), &rotation);
  MatrixConcat(&rotation, &scale, m);
  m->tx = SaturatingTruncate((x + w * 0.5) * kTwipsPerPixel);
  m->ty = SaturatingTruncate((y + h * 0.5) * kTwipsPerPixel);
  return true;
}

bool GradientTermsMatrix(NativeContext* player, ScriptObject* object, MATRIX* m) {
  double terms[6] = {};
  const char* names[6] = {"a", "b", "d", "e", "g", "h"};
  for (int i = 0; i < 6; ++i) {
    if (!DrawReadNumber(player, object, names[i], &terms[i])) return false;
  }
  m->a = GradientTerm(terms[0]);
  m->b = GradientTerm(terms[1]);
  m->c = GradientTerm(terms[2]);
  m->d = GradientTerm(terms[3]);
  m->tx = SaturatingTruncate(terms[4] * kTwipsPerPixel);
  m->ty = SaturatingTruncate(terms[5] * kTwipsPerPixel);
  return true;
}

bool GradientMatrix(NativeInfo* info, ScriptOperations* ops, ScriptObject* object, MATRIX* m) {
  OwnedAtom type(ops->Malloc());
  if (!info->context->Names().GetVariable(object, "matrixType", &*type, 0, nullptr)) {
    return GradientTermsMatrix(info->context, object, m);
  }
  OwnedText text(ops->Malloc(), ops->ToString(*type));
  if (!text.Get() || std::strcmp(text.Get(), "box") != 0) return false;
  return GradientBoxMatrix(info->context, object, m);
}

ScriptObject* DrawObjectArg(NativeInfo* info, int index) {
  return info->argv[index].IsObject() ? info->argv[index].GetScriptObject() : nullptr;
}

void DrawBeginGradientFill(NativeInfo* info, ScriptOperations* ops, DrawInfo* drawing) {
  if (DrawArgAbsent(info)) {
    drawing->BeginGradFill(false, 0, nullptr, nullptr, nullptr, MATRIX{}, true);
    return;
  }
  const bool extraAllowed = info->context->Scripts().CalcCorePlayerVersion() >= 8;
  if (info->argc < 5 || info->argc > 8 || (info->argc > 5 && !extraAllowed)) return;
  GlintString type(info->context->MainAllocator(), 0, GlintString::kDefaultIncrement);
  ops->ToGlintString(info->argv[0], &type);
  const char* typeText = type.CStr() ? type.CStr() : "";
  const bool linear = std::strcmp(typeText, "linear") == 0;
  if (!linear && std::strcmp(typeText, "radial") != 0) return;
  ScriptObject* colours = DrawObjectArg(info, 1);
  ScriptObject* alphas = DrawObjectArg(info, 2);
  ScriptObject* ratios = DrawObjectArg(info, 3);
  ScriptObject* box = DrawObjectArg(info, 4);
  if (!colours || !alphas || !ratios || !box) return;
  const int length = colours->GetLength();
  if (alphas->GetLength() != length || ratios->GetLength() != length) return;
  const int count = length < 0 ? 0 : (length > kMaxScriptStops ? kMaxScriptStops : length);
  MATRIX m;
  if (!GradientMatrix(info, ops, box, &m)) return;
  int32_t colourValues[kMaxScriptStops];
  int32_t alphaValues[kMaxScriptStops];
  int32_t ratioValues[kMaxScriptStops];
  ScriptObject* arrays[3] = {colours, alphas, ratios};
  int32_t* values[3] = {colourValues, alphaValues, ratioValues};
  for (int a = 0; a < 3; ++a) {
    for (int i = 0; i < count; ++i) {
      OwnedAtom element(ops->Malloc());
      arrays[a]->GetAt(i, &*element);
      values[a][i] = element->GetNumberAsInt();
    }
  }
  drawing->BeginGradFill(linear, count, colourValues, alphaValues, ratioValues, m, false);
}

void DrawLineStyle(NativeInfo* info, ScriptOperations* ops, DrawInfo* drawing) {
  if (DrawArgAbsent(info)) {
    drawing->LineStyle(1, 0, 100, true);
    return;
  }
  const int32_t thickness = SaturatingTruncate(ops->ToNumber(info->argv[0], false));
  const int32_t rgb = info->argc > 1 ? ops->ToInt(info->argv[1]) : 0;
  const int32_t alpha = info->argc > 2 ? ops->ToInt(info->argv[2]) : 100;
  drawing->LineStyle(thickness, rgb, alpha, false);
}

// The script's matrix maps image pixels to pixels; the fill's maps them to twips.
void DrawBeginBitmapFill(NativeInfo* info, ScriptOperations* ops, SObject* object) {
  SurfaceImage* image = info->argc >= 1 ? GetSurfaceImageFromAtom(info, info->argv[0]) : nullptr;
  if (!image) return;
  DrawInfo* drawing = DrawingOf(info, object);
  if (!drawing) return;
  MATRIX m;
  if (info->argc >= 2 && ops->ToMatrix(info->argv[1], &m)) {
    int32_t* terms[4] = {&m.a, &m.b, &m.c, &m.d};
    for (int32_t* term : terms) *term = Saturate32(int64_t(*term) * kTwipsPerPixel);
  } else {
    MatrixScale(kFixedOne * kTwipsPerPixel, kFixedOne * kTwipsPerPixel, &m);
  }
  const bool repeat = info->argc < 3 || ops->ToBoolean(info->argv[2]);
  const bool smoothing = info->argc >= 4 && ops->ToBoolean(info->argv[3]);
  drawing->BeginBitmapFill(image, m, !repeat, smoothing);
}

void DrawCommandFor(NativeInfo* info, ScriptOperations* ops, DrawMember member, DrawInfo* drawing) {
  switch (member) {
    case DrawMember::kBeginFill:
      if (DrawArgAbsent(info)) return drawing->BeginFill(0xFFFFFF, 100, true);
      return drawing->BeginFill(ops->ToInt(info->argv[0]), info->argc > 1 ? ops->ToInt(info->argv[1]) : 100, false);
    case DrawMember::kBeginGradientFill:
      return DrawBeginGradientFill(info, ops, drawing);
    case DrawMember::kMoveTo:
    case DrawMember::kLineTo: {
      if (info->argc < 2) return;
      const int32_t x = DrawTwipsArg(ops, info->argv[0]);
      const int32_t y = DrawTwipsArg(ops, info->argv[1]);
      if (member == DrawMember::kMoveTo) return drawing->MoveTo(x, y);
      return drawing->LineTo(x, y, true);
    }
    case DrawMember::kCurveTo:
      if (info->argc < 4) return;
      return drawing->CurveTo(DrawTwipsArg(ops, info->argv[0]), DrawTwipsArg(ops, info->argv[1]),
                              DrawTwipsArg(ops, info->argv[2]), DrawTwipsArg(ops, info->argv[3]));
    case DrawMember::kLineStyle:
      return DrawLineStyle(info, ops, drawing);
    case DrawMember::kEndFill:
      return drawing->EndFill();
    case DrawMember::kClear:
      return drawing->Clear();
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
  if (member == DrawMember::kCreateEmptyMovieClip) return AttachProc(info, false, object);
  if (member == DrawMember::kBeginBitmapFill) return DrawBeginBitmapFill(info, ops, object);
  DrawInfo* drawing = DrawingOf(info, object);
  if (!drawing) return;
  DrawCommandFor(info, ops, member, drawing);
}
