// Builds geometry objects for native results by calling the script classes as constructors.
#include "core/natives/GeometryResults.h"

#include "core/NativeContext.h"
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"
#include "foundation/ScriptNumber.h"
#include "render/ColorTransform.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptRuntime.h"

namespace {

// Turns native geometry values into script objects. Each Return function scales its values to
// script units and lists them in the order the script constructor takes them. ConstructGeometry
// then looks the class up from the caller's timeline, runs it as a constructor and moves the new
// object into info->result. The limit of eight is what ColorTransform, the longest list, needs.
constexpr int kMaxGeometryArgs = 8;

void ConstructGeometry(NativeInfo* info, const char* className, const double* values, int count) {
  NativeContext* player = info->context;
  ScriptRuntime* runtime = player ? player->Scripts().ScriptState() : nullptr;
  // A longer list is refused, as it would overrun the args array.
  if (!runtime || count > kMaxGeometryArgs) return;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  OwnedAtom constructor(malloc);
  if (!player->Names().GetVariable(info->Caller(), className, &*constructor, nullptr, 0)) return;
  if (!constructor->IsObject()) return;
  ScriptAtom args[kMaxGeometryArgs];
  // These are plain atoms, not OwnedAtoms, so they must be reset by hand below. An early return
  // added between here and that loop would skip the reset.
  for (int i = 0; i < count; ++i) args[i].SetNumber(malloc, values[i]);
  OwnedAtom made(malloc);
  player->Scripts().ConstructNow(constructor->GetScriptObject(), args, count, &*made);
  // Anything but an object is dropped, leaving the earlier result in place.
  if (made->IsObject()) info->result.Move(malloc, *made);
  for (int i = 0; i < count; ++i) args[i].Reset(malloc);
}

}  // namespace

void ReturnPoint(NativeInfo* info, double x, double y) {
  const double values[] = {x, y};
  ConstructGeometry(info, "glint.geom.Point", values, 2);
}

void ReturnMatrix(NativeInfo* info, const MATRIX& matrix) {
  // Dividing as doubles keeps fractions: an a of half kFixedOne gives 0.5, and a tx of half
  // kTwipsPerPixel gives half a pixel.
  const double values[] = {double(matrix.a) / kFixedOne,       double(matrix.b) / kFixedOne,
                           double(matrix.c) / kFixedOne,       double(matrix.d) / kFixedOne,
                           double(matrix.tx) / kTwipsPerPixel, double(matrix.ty) / kTwipsPerPixel};
  ConstructGeometry(info, "glint.geom.Matrix", values, 6);
}

void ReturnColorTransform(NativeInfo* info, const ColorTransform& transform) {
  const double values[] = {transform.redMul / 256.0,   transform.greenMul / 256.0, transform.blueMul / 256.0,
                           transform.alphaMul / 256.0, double(transform.redAdd),   double(transform.greenAdd),
                           double(transform.blueAdd),  double(transform.alphaAdd)};
  ConstructGeometry(info, "glint.geom.ColorTransform", values, 8);
}

void ReturnRectangle(NativeInfo* info, double x, double y, double width, double height) {
  // Each value is rounded on its own, so the right edge can shift: x 0.4 and width 1.4 become 0
  // and 1, although their sum, 1.8, is nearer 2.
  const double values[] = {GlintRound(x), GlintRound(y), GlintRound(width), GlintRound(height)};
  ConstructGeometry(info, "glint.geom.Rectangle", values, 4);
}
