// BitmapData objects hold a SurfaceImage as user data (released with the object). This file
// turns script arguments into pixel rectangles, points and colours, clamps them as content
// expects, calls the image's operations and reports what changed to the image's viewers.
#include "core/natives/BitmapDataNatives.h"

#include "core/CoreGlobals.h"
#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/display/SurfaceImageObjects.h"
#include "core/natives/ASColorTransform.h"
#include "core/natives/GeometryResults.h"
#include "core/natives/MovieClipNatives.h"
#include "foundation/OwnedText.h"
#include "render/ColorTransform.h"
#include "render/PlatformBitBuffer.h"
#include "render/SurfaceImage.h"
#include "render/SurfacePixels.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// Method indexes of the class.
enum BitmapDataMethod : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_BITMAP_DATA) };

// Failure answers scripts see.
constexpr int32_t kBitmapNoPixels = -1;
// The numbers do not map strictly to argument positions. ColorTransformMethod answers -3 for a
// colour transform that does not convert, and -4 stands for a bad rectangle in InitialSetup and a
// bad matrix in DrawMethod.
constexpr int32_t kBitmapBadFirst = -2;
constexpr int32_t kBitmapBadSource = -3;
constexpr int32_t kBitmapBadSecond = -4;

// Built for each call once the image is known to have pixels. Converting an argument can run
// script, so a method converts what it needs, then asks Lost() again before it touches the buffer.
struct BitmapCall {
  NativeInfo* info;
  ScriptOperations* ops;
  SurfaceImage* image;  // of thisValue, with pixels

  // Whether the script an argument's conversion ran disposed of the pixels: the image object
  // stays (the bitmap object holds it), its pixels do not.
  bool Lost() const { return !image->Valid(); }
  ChunkMalloc* Malloc() const { return ops->Malloc(); }
  // Reads argv without looking at argc, so the caller must have checked that argument i was
  // passed. The same holds for Boolean.
  int32_t Int(int i) const { return ops->ToInt(info->argv[i]); }
  bool Boolean(int i) const { return ops->ToBoolean(info->argv[i]); }
  void Result(int32_t value) const { info->result.SetInt(Malloc(), value); }
  void ResultBoolean(bool value) const { info->result.SetBoolean(Malloc(), value); }
  // The far edges are exclusive: a 10 by 5 image accepts x from 0 to 9 and y from 0 to 4.
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < image->Width() && y < image->Height(); }
};

void BitmapDataDestroyProc(ScriptObject* object) {
  auto* image = reinterpret_cast<SurfaceImage*>(object->Aux().userData);
  // Cleared before the release, so the object no longer points at the image while the image's
  // reference is being given up.
  object->SetUserData(0);
  if (image) image->Release(nullptr);
}

// Makes the object a BitmapData holding the image; the image is released on failure.
bool AdoptImage(ScriptObject* object, SurfaceImage* image) {
  // Takes over the caller's reference to the image whatever the outcome: the object's destroy
  // function releases it later, or the failure branch does so here.
  if (!object || !image || !image->Valid() || object->NativeKind() != 0 ||
      !object->SetUserData(reinterpret_cast<uintptr_t>(image)) || !object->SetDestroyFunc(&BitmapDataDestroyProc)) {
    if (object) object->SetUserData(0);
    if (image) image->Release(nullptr);
    return false;
  }
  // Set last because BitmapDataImage goes by the kind: the object reads as a bitmap once both its
  // image and its destroy function are in place.
  object->SetNativeKind(kNativeKindBitmapData);
  return true;
}

// A new object inheriting from prototype, holding the image; null (image released) on failure.
bool NewBitmapDataObject(NativeInfo* info, ScriptObject* prototype, SurfaceImage* image) {
  ScriptRuntime* runtime = info->context->Scripts().ScriptState();
  OwnedAtom made(runtime->chunkMalloc);
  if (!made->NewObject(runtime, false)) {
    if (image) image->Release(nullptr);
    return false;
  }
  if (prototype) {
    OwnedAtom link(runtime->chunkMalloc);
    link->SetScriptObject(runtime->chunkMalloc, prototype);
    made->GetScriptObject()->SetPrototypeProperty(*link, 0);
  }
  const bool adopted = image && AdoptImage(made->GetScriptObject(), image);
  // The result is written whether or not the image was adopted. With a null or refused image,
  // script receives the new object without a bitmap kind, and the false return tells the C++
  // caller.
  info->result.Copy(runtime->chunkMalloc, *made);
  return adopted;
}

void ConstructBitmapData(NativeInfo* info, ScriptOperations* ops) {
  ScriptObject* object = info->thisValue.GetScriptObject();
  // A plain call without new, or one with fewer than two arguments, leaves thisValue as it came
  // and creates no image.
  if (!info->isConstruct || info->argc < 2) return;
  const int32_t width = ops->ToInt(info->argv[0]);
  const int32_t height = ops->ToInt(info->argv[1]);
  const bool transparent = info->argc < 3 || ops->ToBoolean(info->argv[2]);
  // The signed result is reinterpreted bit for bit, so -1 becomes 0xFFFFFFFF, the same opaque
  // white that a missing fill gets.
  const uint32_t fill = info->argc < 4 ? 0xFFFFFFFFu : uint32_t(ops->ToInt(info->argv[3]));
  SurfaceImage* image = SurfaceImage::Create(info->context->Globals(), width, height, transparent, fill);
  // A refused size or memory makes new yield undefined.
  if (!AdoptImage(object, image)) info->thisValue.Reset(ops->Malloc());
}

// Each early return leaves info->result untouched, since this path runs before BitmapDataProc
// presets the -1 answer.
void LoadBitmapAsset(NativeInfo* info, ScriptOperations* ops) {
  // The asset name is looked up in the movie of the calling code, so a call without a caller or a
  // movie has nowhere to search.
  if (info->argc < 1 || !info->Caller() || !info->Caller()->movie) return;
  OwnedText name(ops->Malloc(), ops->ToString(info->argv[0]));
  ScriptPlayer* movie = info->Caller()->movie;
  SCharacter* character = name.Get() ? movie->FindAsset(name.Get()) : nullptr;
  if (!character || character->kind != kCharacterBitmap) return;
  SBitmapCore* core = &character->u.bitmap.core;
  // Has to be read before BuildBits: afterwards the core holds pixels either way, and those that
  // were there already could not be told from those decoded here.
  const bool hadPixels = core->HasBits();
  if (!movie->BuildBits(character)) return;
  SurfaceImage* image = SurfaceImage::FromBitmap(info->context->Globals(), core);
  // Pixels decoded only for this copy are not kept.
  if (!hadPixels) core->FreeBits();
  if (!image || !image->Valid()) {
    if (image) image->Release(nullptr);
    return;
  }
  ScriptRuntime* runtime = info->context->Scripts().ScriptState();
  // The new object inherits from the prototype property of the object the method was called on.
  // Without that property it is created with no link set here.
  ScriptVariable* prototype =
      info->thisValue.GetScriptObject()->FindVariable(runtime->Name(ScriptRuntime::kNamePrototype));
  NewBitmapDataObject(info, prototype ? prototype->value.GetScriptObject() : nullptr, image);
}

void GetPixelMethod(const BitmapCall& c, bool withAlpha) {
  if (c.info->argc < 2) return;
  const int32_t x = c.Int(0), y = c.Int(1);
  // A disposed image or a point outside it leaves the preset -1 as the answer.
  if (c.Lost() || !c.Inside(x, y)) return;
  const uint32_t pixel = GetPixel(c.image->buffer, x, y, c.image->transparent != 0);
  // Returned as a double because a pixel with alpha can exceed a signed 32-bit integer: 0xFF000000
  // has to read as 4278190080, not as a negative number.
  c.info->result.SetNumber(c.Malloc(), double(withAlpha ? pixel : (pixel & 0xFFFFFFu)));
}

void SetPixelMethod(const BitmapCall& c, bool withAlpha) {
  if (c.info->argc < 3) return;
  const int32_t x = c.Int(0), y = c.Int(1);
  // Tested before the colour is converted, so a point outside the image ends the call without
  // running any script behind the third argument.
  if (!c.Inside(x, y)) return;
  uint32_t argb = uint32_t(c.Int(2));
  if (c.Lost()) return;
  const bool transparent = c.image->transparent != 0;
  // Without alpha the pixel keeps the alpha it has: 0x80112233 set to 0xABCDEF becomes 0x80ABCDEF.
  // The old pixel is read after the Lost() check, as the colour's conversion may have disposed of
  // the buffer.
  if (!withAlpha) argb = (GetPixel(c.image->buffer, x, y, transparent) & 0xFF000000u) | (argb & 0xFFFFFFu);
  // An opaque image keeps full alpha in each pixel, whatever alpha the script passed.
  if (!transparent) argb |= 0xFF000000u;
  SRECT changed;
  SetPixel(c.image->buffer, x, y, transparent, PixelToSRGB(argb), &changed);
  c.image->AddDirtyRect(&changed);
  c.Result(0);
}

SRECT BitmapBounds(const SurfaceImage* image) { return SRECT{0, image->Width(), 0, image->Height()}; }

void FillRectMethod(const BitmapCall& c) {
  SRECT rect;
  if (c.info->argc < 2 || !c.ops->ToRect(c.info->argv[0], &rect)) return;
  const uint32_t colour = uint32_t(c.Int(1));
  if (c.Lost()) return;
  const SRECT bounds = BitmapBounds(c.image);
  // Cut to the image once, so the fill and the dirty report below cover the same area and neither
  // reaches past the buffer.
  ClipPixelRect(&bounds, &rect);
  // Every image is 32 bits deep, so the opaque form is always written.
  FillRect(c.image->buffer, &rect, c.image->transparent ? PreMultiplyPixel(colour) : (colour | 0xFF000000u));
  c.image->AddDirtyRect(&rect);
  c.Result(0);
}

// Both limits are included: with 0 and 255, -4 gives 0, 300 gives 255 and 255 stays.
int32_t ClampTo(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// The source, rectangle and point shared by copyPixels, merge and copyChannel; 0 or the
// failure answer.
int32_t InitialSetup(const BitmapCall& c, SurfaceImage** source, SRECT* rect, SPOINT* point) {
  *source = BitmapDataImage(c.info->argv[0]);
  // Callers must have checked that three arguments exist. A first argument that is no bitmap gives
  // -2, while a bitmap already disposed of gives -3.
  if (!*source) return kBitmapBadFirst;
  if (!(*source)->Valid()) return kBitmapBadSource;
  if (!c.ops->ToRect(c.info->argv[1], rect)) return kBitmapBadSecond;
  // A point that does not convert is no failure: the top left corner is used.
  if (!c.ops->ToPoint(c.info->argv[2], point)) *point = SPOINT{0, 0};
  // Both images are tested again because the rectangle and point conversions can run script that
  // disposes of either, including the source that was valid above.
  if (c.Lost() || !(*source)->Valid()) return kBitmapBadSource;
  // The upper limit is the width itself, so a point past the right edge lands just outside the
  // last column.
  point->x = ClampTo(point->x, 0, c.image->Width());
  point->y = ClampTo(point->y, 0, c.image->Height());
  // Each edge is clamped on its own and the point is not moved to match. With a source 100 wide, x
  // edges of -5 and 120 become 0 and 100, and a rectangle wholly to the right becomes 100 to 100,
  // which is empty.
  rect->xmin = ClampTo(rect->xmin, 0, (*source)->Width());
  rect->xmax = ClampTo(rect->xmax, 0, (*source)->Width());
  rect->ymin = ClampTo(rect->ymin, 0, (*source)->Height());
  rect->ymax = ClampTo(rect->ymax, 0, (*source)->Height());
  return 0;
}

void CopyPixelsMethod(const BitmapCall& c) {
  if (c.info->argc < 3) return;
  SurfaceImage* source;
  SRECT rect;
  SPOINT point;
  const int32_t status = InitialSetup(c, &source, &rect, &point);
  // Written for success as well, so a copy answers 0 here. Merge and copyChannel go through
  // SetUpSource, which writes refusals alone.
  c.Result(status);
  if (status != 0) return;
  SRECT changed;
  c.image->CopyPixels(source, &rect, &point, &changed);
  c.image->AddDirtyRect(&changed);
}

// The source, rectangle and point of a method that reads another image; a refusal is the
// call's answer.
struct SourceArgs {
  SurfaceImage* source;
  SRECT rect;
  SPOINT point;
};

bool SetUpSource(const BitmapCall& c, SourceArgs* args) {
  const int32_t status = InitialSetup(c, &args->source, &args->rect, &args->point);
  // Success writes nothing, which leaves the -1 preset by BitmapDataProc as the answer of the
  // methods that use this.
  if (status != 0) c.Result(status);
  return status == 0;
}

void MergeMethod(const BitmapCall& c) {
  SourceArgs args;
  if (c.info->argc < 6 || !SetUpSource(c, &args)) return;
  int32_t multipliers[4];
  // Each multiplier is held to 0..256, and one that was not passed counts as 256. The argc check
  // lets a call through with six arguments, in which case the fourth multiplier is the one filled
  // in.
  for (int i = 0; i < 4; ++i) multipliers[i] = 3 + i < c.info->argc ? ClampTo(c.Int(3 + i), 0, 256) : 256;
  // SetUpSource checked both images, but the multiplier conversions ran after it and may have
  // disposed of one.
  if (c.Lost() || !args.source->Valid()) return;
  SRECT changed;
  c.image->Merge(args.source, &args.rect, &args.point, multipliers, &changed);
  c.image->AddDirtyRect(&changed);
}

void CopyChannelMethod(const BitmapCall& c) {
  SourceArgs args;
  if (c.info->argc < 5 || !SetUpSource(c, &args)) return;
  const int32_t sourceChannel = c.Int(3);
  const int32_t destinationChannel = c.Int(4);
  // The two channel conversions come after SetUpSource's checks, so both images are tested again.
  // The channel values themselves go to the image unclamped.
  if (c.Lost() || !args.source->Valid()) return;
  SRECT changed;
  c.image->CopyChannel(args.source, &args.rect, &args.point, sourceChannel, destinationChannel, &changed);
  c.image->AddDirtyRect(&changed);
}

// Each term of a script matrix (twips) scaled to the display list's supersampled units.
int32_t ToDeviceTerm(int32_t term, int32_t factor) {
  // The product is formed in 64 bits so it cannot wrap, and is then held to the 32-bit range. A
  // term equal to kTwipsPerPixel comes out as exactly factor; fractions are cut toward zero.
  const int64_t v = int64_t(term) * factor / kTwipsPerPixel;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}

// The draw transform; false (with the answer set) when the matrix does not convert.
bool BitmapDrawTransform(const BitmapCall& c, int32_t factor, STransform* t) {
  t->Init();
  if (c.info->argc >= 2 && !c.ops->ToMatrix(c.info->argv[1], &t->mat)) {
    c.Result(kBitmapBadSecond);
    return false;
  }
  // Without a matrix the identity is scaled too: a pixel of the source stays a pixel.
  int32_t* terms[6] = {&t->mat.a, &t->mat.b, &t->mat.c, &t->mat.d, &t->mat.tx, &t->mat.ty};
  // The offsets are scaled together with the other four terms, so position and size stay in the
  // same units.
  for (int32_t* term : terms) *term = ToDeviceTerm(*term, factor);
  ASColorTransform script;
  // Unlike the matrix, a colour transform that does not convert is passed over, and the one set by
  // Init() stays in force.
  if (c.info->argc >= 3 && c.info->context->Names().ToColorTransform(c.info->argv[2], &script)) {
    script.ToDisplay(&t->cxform);
  }
  return true;
}

void DrawMethod(const BitmapCall& c) {
  if (c.info->argc < 1) return;
  // Set first so that the refusals below can overwrite it; a draw from another bitmap that goes
  // through keeps this 0.
  c.Result(0);
  NativeContext* player = c.info->context;
  const SurfaceRasterSetup setup = PlayerRasterSetup(player->Stage());
  STransform t;
  if (!BitmapDrawTransform(c, setup.factor, &t)) return;
  // The whole image is the clip unless a fifth argument is given. The fourth argument is not read.
  SRECT clip = BitmapBounds(c.image);
  if (c.info->argc >= 5) c.ops->ToRect(c.info->argv[4], &clip);
  const bool smooth = c.info->argc >= 6 && c.Boolean(5);
  if (c.Lost()) return;
  SRECT changed;
  // Starts empty so that a render which leaves it alone does not report an undefined area to the
  // viewers.
  RectSetEmpty(&changed);
  // The source is tried as a bitmap first, then as a display object. It may be this very image or
  // one that the conversions above disposed of, hence the separate Valid() test.
  if (SurfaceImage* source = BitmapDataImage(c.info->argv[0])) {
    if (!source->Valid()) {
      c.Result(kBitmapBadSource);
      return;
    }
    c.image->RenderFromImageToImage(setup, source, &t.mat, &t.cxform, &clip, smooth, &changed);
  } else if (SObject* object = FindSObjectFromAtom(c.info, c.info->argv[0])) {
    // The renderer's own status replaces the 0, and whatever area it reports is still marked dirty
    // below.
    c.Result(RenderFromSObjectToImage(c.image, player->Stage(), player->Scripts().CurrentSecurityContext(), object, &t,
                                      &clip, &changed));
  } else {
    c.Result(kBitmapBadFirst);
    return;
  }
  c.image->AddDirtyRect(&changed);
}

void FloodFillMethod(const BitmapCall& c) {
  if (c.info->argc < 3) return;
  c.Result(0);
  const int32_t x = c.Int(0), y = c.Int(1);
  const uint32_t argb = uint32_t(c.Int(2));
  SRECT changed;
  // The order matters: the fill must not run on lost pixels, and the changed rectangle is read
  // after FloodFill has returned true. A fill that changes nothing keeps the answer 0.
  if (c.Lost() || !c.image->FloodFill(x, y, argb, &changed) || PixelRectEmpty(&changed)) return;
  c.image->AddDirtyRect(&changed);
  c.Result(1);
}

void ColorBoundsMethod(const BitmapCall& c) {
  if (c.info->argc < 2) return;
  // Converted ahead of the mask and colour, so script run by the arguments is seen in the order
  // third, first, second. A missing third argument means true.
  const bool find = c.info->argc < 3 || c.Boolean(2);
  const uint32_t mask = uint32_t(c.Int(0));
  const uint32_t colour = uint32_t(c.Int(1));
  SRECT r;
  if (c.Lost() || !c.image->FindColorBounds(mask, colour, &r, find)) return;
  // The right and bottom edges are exclusive here, so the size is a plain difference, taken in
  // double so that it cannot wrap. When FindColorBounds fails, the answer stays -1.
  ReturnRectangle(c.info, r.xmin, r.ymin, double(r.xmax) - r.xmin, double(r.ymax) - r.ymin);
}

void ColorTransformMethod(const BitmapCall& c) {
  // Exactly two arguments are accepted; a call with more is ignored like one with fewer, and both
  // answer -1.
  if (c.info->argc != 2) return;
  SRECT rect;
  if (!c.ops->ToRect(c.info->argv[0], &rect)) {
    c.Result(kBitmapBadFirst);
    return;
  }
  ASColorTransform script;
  if (!c.info->context->Names().ToColorTransform(c.info->argv[1], &script)) {
    c.Result(kBitmapBadSource);
    return;
  }
  if (c.Lost()) return;
  ColorTransform cx;
  script.ToDisplay(&cx);
  const SRECT bounds = BitmapBounds(c.image);
  // Clipping follows the last conversion and the Lost() check, so the bounds are those of pixels
  // that still exist.
  ClipPixelRect(&bounds, &rect);
  PerformColorTransform(c.image->buffer, &rect, &cx, c.image->transparent != 0);
  c.image->AddDirtyRect(&rect);
}

void HitTestMethod(const BitmapCall& c) {
  if (c.info->argc < 3) return;
  SPOINT first;
  if (!c.ops->ToPoint(c.info->argv[0], &first)) {
    c.Result(kBitmapBadFirst);
    return;
  }
  const int32_t threshold = ClampTo(c.Int(1), 0, 255);
  const ScriptAtom& second = c.info->argv[2];
  SRECT rect;
  SPOINT point;
  // The second argument is tried as a rectangle, then a point, then a bitmap. A rectangle has x
  // and y too, so trying the point first could take it for one.
  if (c.ops->ToRect(second, &rect)) {
    if (!c.Lost()) c.ResultBoolean(c.image->HitTest(threshold, &first, &rect));
    return;
  }
  if (c.ops->ToPoint(second, &point)) {
    if (!c.Lost()) c.ResultBoolean(c.image->HitTest(threshold, &first, &point));
    return;
  }
  SurfaceImage* other = BitmapDataImage(second);
  if (!other || !other->Valid()) {
    c.Result(kBitmapBadSource);
    return;
  }
  SPOINT otherPoint{0, 0};
  if (c.info->argc >= 4 && !c.ops->ToPoint(c.info->argv[3], &otherPoint)) {
    c.Result(kBitmapBadSecond);
    return;
  }
  // The other bitmap's threshold defaults to 1, while this image's own threshold is a required
  // argument. Both are held to 0..255.
  const int32_t otherThreshold = c.info->argc >= 5 ? ClampTo(c.Int(4), 0, 255) : 1;
  if (c.Lost() || !other->Valid()) return;
  c.ResultBoolean(c.image->HitTest(threshold, &first, other, otherThreshold, &otherPoint));
}

void CloneMethod(const BitmapCall& c) {
  ScriptObject* self = c.info->thisValue.GetScriptObject();
  SurfaceImage* copy = SurfaceImage::Clone(c.info->context->Globals(), c.image);
  // The copy inherits from the same prototype as the original, so a clone of a subclass object
  // keeps the subclass methods. NewBitmapDataObject takes over the copy's reference.
  NewBitmapDataObject(c.info, self->GetPrototypeObject(c.ops->CalcCorePlayerVersion()), copy);
}

void DisposeMethod(const BitmapCall& c) {
  // The bounds are taken and reported before Dispose(), while the image still has its size. The
  // script object keeps the image afterwards, and later calls on it stop at the Valid() test in
  // BitmapDataProc and answer -1.
  const SRECT all = BitmapBounds(c.image);
  c.image->AddDirtyRect(&all);
  c.image->Dispose();
}

void RunBitmapMethod(const BitmapCall& c, uint32_t method) {
  switch (method) {
    case kBitmapGetPixel:
      GetPixelMethod(c, false);
      return;
    case kBitmapGetPixel32:
      GetPixelMethod(c, true);
      return;
    case kBitmapSetPixel:
      SetPixelMethod(c, false);
      return;
    case kBitmapSetPixel32:
      SetPixelMethod(c, true);
      return;
    case kBitmapFillRect:
      FillRectMethod(c);
      return;
    case kBitmapCopyPixels:
      CopyPixelsMethod(c);
      return;
    case kBitmapDraw:
      DrawMethod(c);
      return;
    case kBitmapFloodFill:
      FloodFillMethod(c);
      return;
    case kBitmapGetColorBoundsRect:
      ColorBoundsMethod(c);
      return;
    case kBitmapColorTransform:
      ColorTransformMethod(c);
      return;
    case kBitmapHitTest:
      HitTestMethod(c);
      return;
    case kBitmapMerge:
      MergeMethod(c);
      return;
    case kBitmapCopyChannel:
      CopyChannelMethod(c);
      return;
    case kBitmapClone:
      CloneMethod(c);
      return;
    case kBitmapDispose:
      DisposeMethod(c);
      return;
    case kBitmapWidthGetter:
      c.Result(c.image->Width());
      return;
    case kBitmapHeightGetter:
      c.Result(c.image->Height());
      return;
    case kBitmapRectangleGetter:
      ReturnRectangle(c.info, 0, 0, c.image->Width(), c.image->Height());
      return;
    case kBitmapTransparentGetter:
      c.ResultBoolean(c.image->transparent != 0);
      return;
    default:
      // These calls do nothing and keep the preset -1 as their answer.
      return;  // filters, noise, palettes, thresholds, scrolling and every setter
  }
}

}  // namespace

// Lends the object's image without adding a reference. An image whose pixels were disposed of is
// still returned, so callers test Valid() as well as null.
SurfaceImage* BitmapDataImage(const ScriptAtom& value) {
  ScriptObject* object = value.IsObject() ? value.GetScriptObject() : nullptr;
  if (!object || object->NativeKind() != kNativeKindBitmapData) return nullptr;
  return reinterpret_cast<SurfaceImage*>(object->Aux().userData);
}

void BitmapDataProc(NativeInfo* info) {
  ScriptOperations* ops = info->context ? info->context->Scripts().ScriptOps() : nullptr;
  if (!ops || !info->thisValue.IsObject()) return;
  // The constructor and loadBitmap are handled before the image check because thisValue holds no
  // image in either case: one is about to get it, the other is called on the class.
  if (info->userData == kBitmapConstructor) {
    ConstructBitmapData(info, ops);
    return;
  }
  if (info->userData == kBitmapLoadBitmap) {
    LoadBitmapAsset(info, ops);
    return;
  }
  // Preset before the image is looked up, so a disposed bitmap, too few arguments and the methods
  // that return early all answer -1 without writing it themselves.
  info->result.SetInt(ops->Malloc(), kBitmapNoPixels);
  SurfaceImage* image = BitmapDataImage(info->thisValue);
  if (!image || !image->Valid()) return;
  RunBitmapMethod(BitmapCall{info, ops, image}, uint32_t(info->userData));
}
