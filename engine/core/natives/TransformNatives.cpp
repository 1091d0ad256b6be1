// A Transform holds a counted handle of its clip's script object, so it never keeps a
// removed clip alive and finds nothing once the clip is gone.
#include "core/natives/TransformNatives.h"

#include "core/NativeContext.h"
#include "core/display/SObject.h"
#include "core/ScriptThread.h"
#include "core/natives/ASColorTransform.h"
#include "core/natives/GeometryResults.h"
#include "core/natives/MovieClipNatives.h"
#include "core/natives/NativeMethods.h"
#include "foundation/Geometry.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"

namespace {

// Lets script read and change the matrix and color transform of a movie clip, and read its pixel
// bounds, through an object that stores only a handle of the clip. The dispatch function links the
// two on construction. For other members it first resolves the handle to the display object and
// leaves the result alone when that fails. Getters report the object's own values or combine them
// with those of its parents, while setters convert the script value and resolve the clip again
// before writing.
enum class TransformMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_TRANSFORM) };

// Gives back the reference taken in TransformConstruct. The handle is null when the clip supplied
// none, so it is tested first.
void TransformDestroyProc(ScriptObject* object) {
  auto* handle = reinterpret_cast<ScriptObjectHandle*>(object->Aux().userData);
  object->SetUserData(0);
  if (handle) handle->Release();
}

// Accepts only a construct call with exactly one movie clip argument on an object of native kind
// 0; otherwise the this value is reset. A clip without a handle still yields a Transform, but
// TransformTarget finds nothing for it.
void TransformConstruct(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* object = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  const bool clipGiven = info->argc == 1 && info->argv[0].IsMovieClip();
  if (!info->isConstruct || !clipGiven || !object || object->NativeKind() != 0) {
    info->thisValue.Reset(ops->Malloc());
    return;
  }
  ScriptObject* clip = info->argv[0].GetMovieClipObject();
  ScriptObjectHandle* handle = clip ? clip->GetHandle() : nullptr;
  if (handle &&
      (!object->SetUserData(reinterpret_cast<uintptr_t>(handle)) || !object->SetDestroyFunc(&TransformDestroyProc))) {
    object->SetUserData(0);
    info->thisValue.Reset(ops->Malloc());
    return;
  }
  // Counted only after both attachments succeed, so the failure path above has no reference to
  // release.
  if (handle) handle->AddRef();
  object->SetNativeKind(kNativeKindTransform);
}

// Starts from the object's own matrix and applies each parent's in turn, up to and including the
// topmost. A clip shifted by 100 inside a parent shifted by 40 ends up shifted by 140. The running
// matrix is both operand and destination, so MatrixConcat has to allow that.
MATRIX TransformConcatenatedMatrix(const SObject* object) {
  MATRIX m = object->mat;
  for (const SObject* up = object->parent; up; up = up->parent) MatrixConcat(&m, &up->mat, &m);
  return m;
}

ColorTransform TransformConcatenatedColorTransform(const SObject* object) {
  ColorTransform combined = object->cxform;
  for (const SObject* up = object->parent; up; up = up->parent) {
    // Works on a copy because Concat changes the object it is called on, and the parent's own
    // color transform must stay as it is.
    ColorTransform outer = up->cxform;
    outer.Concat(combined);
    combined = outer;
  }
  return combined;
}

// The setters find the clip after reading their value: a getter of the value may remove it.
void TransformSetMatrix(NativeInfo* info, ScriptOperations* ops) {
  MATRIX m;
  if (info->argc < 1 || !ops->ToMatrix(info->argv[0], &m)) return;
  SObject* object = TransformTarget(info, info->thisValue);
  if (!object) return;
  object->SetTransformMatrix(&m);
  object->flags |= SObject::kScriptControlled;
  object->Modify();
}

void TransformSetColorTransform(NativeInfo* info) {
  ASColorTransform terms;
  if (info->argc < 1 || !info->context->Names().ToColorTransform(info->argv[0], &terms)) return;
  SObject* object = TransformTarget(info, info->thisValue);
  if (!object) return;
  ColorTransform display;
  // The script terms are converted to the display form first, since that is the type
  // SetColorTransform is given.
  terms.ToDisplay(&display);
  object->SetColorTransform(display);
  object->flags |= SObject::kScriptControlled;
  object->Modify();
}

void TransformPixelBounds(NativeInfo* info, SObject* object) {
  SRECT bounds;
  GetLocalBounds(object, &bounds);
  // Empty bounds are replaced by zeros, so script gets a rectangle at 0, 0 without size instead of
  // whatever values mark emptiness.
  if (RectIsEmpty(&bounds)) RectSet(0, 0, 0, 0, &bounds);
  // Coordinates are stored at 20 units to the pixel: xmin 40 and xmax 240 give x 2 and width 10.
  ReturnRectangle(info, bounds.xmin / 20.0, bounds.ymin / 20.0, (bounds.xmax - bounds.xmin) / 20.0,
                  (bounds.ymax - bounds.ymin) / 20.0);
}

}  // namespace

// Follows the handle to the clip's script object, then to its thread and that thread's root
// object. A missing link at any step gives null, which callers must expect even right after a
// successful lookup.
SObject* TransformTarget(NativeInfo* info, const ScriptAtom& value) {
  (void)info;
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != kNativeKindTransform) return nullptr;
  auto* handle = reinterpret_cast<ScriptObjectHandle*>(object->Aux().userData);
  ScriptObject* clip = handle ? handle->GetScriptObject(true) : nullptr;
  ScriptThread* thread = clip ? clip->GetThread() : nullptr;
  return thread ? thread->rootObject : nullptr;
}

void TransformProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops || !info->thisValue.IsObject()) return;
  const auto member = static_cast<TransformMember>(info->userData);
  if (member == TransformMember::kConstructor) return TransformConstruct(info, ops);
  // This lookup serves the getters and turns away calls on a lost clip early. The setters do not
  // receive its result, because it may be stale once their argument has been read.
  SObject* object = TransformTarget(info, info->thisValue);
  if (!object) return;
  switch (member) {
    case TransformMember::kMatrixGet:
      return ReturnMatrix(info, object->mat);
    case TransformMember::kMatrixSet:
      return TransformSetMatrix(info, ops);
    case TransformMember::kConcatenatedMatrixGet:
      return ReturnMatrix(info, TransformConcatenatedMatrix(object));
    case TransformMember::kColorTransformGet:
      return ReturnColorTransform(info, object->cxform);
    case TransformMember::kColorTransformSet:
      return TransformSetColorTransform(info);
    case TransformMember::kConcatenatedColorTransformGet:
      return ReturnColorTransform(info, TransformConcatenatedColorTransform(object));
    case TransformMember::kPixelBoundsGet:
      return TransformPixelBounds(info, object);
    default:
      return;
  }
}
