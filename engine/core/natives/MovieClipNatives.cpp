// Movie clip methods: script arguments in pixels and script depths become display-list
// calls in twips and display-list depths.
#include "core/natives/MovieClipNatives.h"

#include "core/AudioConsumerThreadList.h"
#include "core/NativeContext.h"
#include "core/display/DisplayList.h"
#include "core/display/DrawInfo.h"
#include "core/display/ImageSprite.h"
#include "core/natives/NativeMethods.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/display/Surface.h"
#include "core/natives/ASColorTransform.h"
#include "core/natives/SurfaceImageFromAtom.h"
#include "core/natives/TransformNatives.h"
#include "foundation/Allocator.h"
#include "foundation/Geometry.h"
#include "foundation/OwnedText.h"
#include "foundation/ScriptNumber.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace {

// Runs script calls on a movie clip: the entry procedure gathers the player, the clip's timeline
// and its display object into one ClipCall, and a switch on the member number hands it to the
// function for that method. Arguments are converted before the display list is changed, and since
// a conversion can run script that removes the clip, most functions test Gone() in between. Depths
// are shifted by kDepthBase on the way in and back on the way out. Results go into info->result,
// which most early returns leave untouched. AttachProc and FindSObjectFromAtom work without a
// ClipCall, so other natives can use them.
constexpr int32_t kDepthBase = DisplayList::kScriptDepthBase;
// The largest display-list depth scripts may use; those above are reserved.
constexpr int32_t kHighestScriptDepth = 0x7EFFFFFC;
// One above kHighestScriptDepth and used as an exclusive bound, both when looking for the top
// child and when looking a child up by depth.
constexpr int32_t kFirstReservedDepth = 0x7EFFFFFD;
// The removable depths end here: lower for content of version 8 and before.
constexpr int32_t kRemovableLimit = 0x7EFFFFF0;
// Exclusive, like the newer limit: under it a clip at display-list depth 0x103FFF can be removed
// and one at 0x104000 cannot.
constexpr int32_t kOldRemovableLimit = 0x104000;
// The empty sprite createEmptyMovieClip places.

enum class ClipMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_MOVIE_CLIP) };

// One call: the player, its conversions and the clip the method runs on.
struct ClipCall {
  NativeInfo* info;
  NativeContext* player;
  ScriptOperations* ops;
  ScriptThread* thread;          // the clip's timeline
  SObject* object;               // its display object, may be null
  // Points at a local of MovieDispatchProc, so a ClipCall must not outlive the dispatch that built
  // it.
  const ScriptObjectLife* life;  // the timeline's object

  // Whether script a conversion ran (valueOf, toString, a getter) took the clip away: a
  // method does nothing more to it then.
  bool Gone() const { return life->Gone(); }
  ChunkMalloc* Malloc() const { return ops->Malloc(); }
  bool Has(int count) const { return info->argc >= count; }
  // Does no bounds check: callers test Has(i + 1) first, so Arg(2) is read only once Has(3) is
  // known.
  const ScriptAtom& Arg(int i) const { return info->argv[i]; }
  // Content above version 5 gets clip results; a player without a movie counts as new.
  bool ReturnsClips() const { return player->RootMovie().version == 0 || player->RootMovie().version > 5; }
  // Sets a result only for an object that is the root of its own timeline, since the script value
  // refers to the timeline and not to the display object. In content of version 5 or below the
  // result stays unset.
  void ReturnClip(SObject* made) const {
    if (made && made->thread && made->thread->rootObject == made && ReturnsClips()) {
      info->result.SetMovieClip(Malloc(), made->thread->GetScriptObject());
    }
  }
  // The clip found again by its target path, as the conversions and bounds do.
  SObject* ByPath() const {
    // The this value is turned to text and resolved from the caller's timeline, so the answer can
    // be null even though the call has a clip. Callers test it separately from object.
    OwnedText path(Malloc(), ops->ToString(info->thisValue));
    if (!path.Get()) return nullptr;
    ScriptThread* found = player->Names().FindTargetThread(info->Caller(), path.Get(), ScriptNames::kAccessOrdinary);
    return found ? found->rootObject : nullptr;
  }
  // Turning the value to text can run a script toString, so callers test Gone() after this before
  // they use the clip.
  SObject* TargetByText(const ScriptAtom& value) const {
    OwnedText path(Malloc(), ops->ToString(value));
    if (!path.Get()) return nullptr;
    ScriptThread* found = player->Names().FindTargetThread(info->Caller(), path.Get(), ScriptNames::kAccessOrdinary);
    return found ? found->rootObject : nullptr;
  }
};

// Scales before dropping the fraction, so parts of a pixel survive down to one twip.
int32_t ClipToTwips(double pixels) { return SaturatingTruncate(pixels * kTwipsPerPixel); }

// A numeric argument is a script depth; anything else is taken as the target path of a sibling
// clip.
void ClipSwapDepths(const ClipCall& call) {
  if (!call.Has(1)) return;
  SObject* clip = call.ByPath();
  if (!clip || !clip->parent) return;
  const int32_t a = clip->depth;
  int32_t b = 0;
  if (call.Arg(0).IsNumeric()) {
    // The sum is made unsigned so that an extreme script depth wraps instead of overflowing a
    // signed integer. A result that ends up negative is turned away by the range test below.
    b = int32_t(uint32_t(call.ops->ToInt(call.Arg(0))) + uint32_t(kDepthBase));
    if (call.Gone()) return;
  } else {
    SObject* other = call.TargetByText(call.Arg(0));
    // Both depths are handed to the swap under clip->parent, so a clip with another parent has no
    // meaningful depth here.
    if (call.Gone() || !other || other->parent != clip->parent) return;
    b = other->depth;
  }
  // Both ends must lie between 0 and 0x7EFFFFFC, which keeps script from moving anything into or
  // out of the reserved depths.
  if (a < 0 || a > kHighestScriptDepth || b < 0 || b > kHighestScriptDepth) return;
  call.player->DisplayObjects().SwapObjects(clip->parent, a, clip->parent, b);
}

// Reads through GetVariable, so a getter may run. A missing or non-numeric member gives false and
// leaves out unwritten; nothing is converted to a number.
bool ClipReadNumberMember(NativeContext* player, ScriptObject* object, const char* name, double* out) {
  OwnedAtom value(player->Scripts().ScriptState()->chunkMalloc);
  if (!player->Names().GetVariable(object, name, &*value, 0, nullptr) || !value->IsNumeric()) return false;
  *out = value->GetNumber();
  return true;
}

void ClipSetNumberSlot(const ClipCall& call, ScriptObject* object, const char* name, double value) {
  OwnedAtom number(call.Malloc());
  number->SetNumber(call.Malloc(), value);
  object->SetSlot(name, *number, false, 0);
}

// Takes exactly one argument and rewrites that point object in place; the call itself has no
// result.
void ClipTranslateCoordinateSpace(const ClipCall& call, bool toGlobal) {
  if (call.info->argc != 1) return;
  SObject* clip = call.ByPath();
  ScriptObject* point = call.Arg(0).IsObject() ? call.Arg(0).GetScriptObject() : nullptr;
  double x = 0;
  double y = 0;
  // Both members are read before either is written, so a point lacking a usable x or y is left
  // unchanged. Gone() comes last because either read may have run a getter.
  if (!clip || !point || !ClipReadNumberMember(call.player, point, "x", &x) ||
      !ClipReadNumberMember(call.player, point, "y", &y) || call.Gone()) {
    return;
  }
  SPOINT p = {ClipToTwips(x), ClipToTwips(y)};
  if (toGlobal) {
    call.player->Screen().LocalToGlobalPt(clip, &p, false);
  } else {
    call.player->Screen().GlobalToLocalPt(clip, &p, false);
  }
  // Dividing by a double keeps the fraction: at 20 twips to a pixel, 25 twips become 1.25 and not
  // 1.
  ClipSetNumberSlot(call, point, "x", p.x / double(kTwipsPerPixel));
  ClipSetNumberSlot(call, point, "y", p.y / double(kTwipsPerPixel));
}

void ClipGetBounds(const ClipCall& call) {
  SObject* clip = call.ByPath();
  // Without an argument the clip is its own target and the box stays in local coordinates. A path
  // that leads nowhere gives no result, not the local box.
  SObject* target = call.Has(1) ? call.TargetByText(call.Arg(0)) : clip;
  if (call.Gone() || !clip || !target) return;
  SRECT bounds;
  GetLocalBounds(clip, &bounds);
  if (target != clip && !RectIsEmpty(&bounds)) {
    // All four corners are needed because a rotation can turn the box. A 10 by 10 square turned 45
    // degrees sends (0,0) and (10,10) to (0,0) and about (0,14.1), which alone would have no
    // width, while the true box is about 14.1 wide.
    const SPOINT corners[4] = {
        {bounds.xmin, bounds.ymin}, {bounds.xmax, bounds.ymin}, {bounds.xmin, bounds.ymax}, {bounds.xmax, bounds.ymax}};
    // Emptied after the corners are saved, so that the box grows from the moved points alone.
    RectSetEmpty(&bounds);
    // Each corner is a copy, because the two conversions rewrite the point in place: first from
    // the clip's space to global, then into the target's.
    for (SPOINT corner : corners) {
      call.player->Screen().LocalToGlobalPt(clip, &corner, false);
      call.player->Screen().GlobalToLocalPt(target, &corner, false);
      RectUnionPoint(&corner, &bounds);
    }
  }
  if (!call.info->result.NewObject(call.ops->Runtime(), false)) return;
  ScriptObject* made = call.info->result.GetScriptObject();
  // A bare new object has no prototype set here yet; this gives it the one registered as Object.
  call.player->Scripts().SetObjectProto(made, "Object", false);
  ClipSetNumberSlot(call, made, "xMin", bounds.xmin / double(kTwipsPerPixel));
  ClipSetNumberSlot(call, made, "xMax", bounds.xmax / double(kTwipsPerPixel));
  ClipSetNumberSlot(call, made, "yMin", bounds.ymin / double(kTwipsPerPixel));
  ClipSetNumberSlot(call, made, "yMax", bounds.ymax / double(kTwipsPerPixel));
}

bool ClipHitTestPoint(const ClipCall& call, SObject* clip) {
  // Braces fix the order of evaluation, so script run by converting x finishes before y is
  // converted.
  SPOINT p = {ClipToTwips(call.ops->ToNumber(call.Arg(0), false)), ClipToTwips(call.ops->ToNumber(call.Arg(1), false))};
  const bool shape = call.Has(3) && call.ops->ToBoolean(call.Arg(2));
  if (call.Gone()) return false;
  // The script's point is relative to the root movie, so it is moved to global space before being
  // compared with the clip.
  call.player->Screen().LocalToGlobalPt(&call.player->DisplayObjects().root, &p, true);
  if (!shape) {
    SRECT bounds;
    GetBoundingBox(clip, &bounds, true);
    return RectPointIn(&bounds, &p);
  }
  // The shape test starts from the clip's own transform. hit begins as null and remains so when
  // nothing under the point is found.
  STransform t;
  clip->GetObjectTransform(&t);
  SObject* hit = nullptr;
  clip->HitTest(hit, &t, &p, 0, 0);
  return hit != nullptr;
}

void ClipHitTest(const ClipCall& call) {
  // Set before anything can fail, so each early return answers false rather than undefined.
  call.info->result.SetBoolean(call.Malloc(), false);
  SObject* clip = call.ByPath();
  if (!clip || !call.Has(1)) return;
  bool hit = false;
  // The number of arguments chooses the form: two or more mean a point, a single one means another
  // clip's path.
  if (call.Has(2)) {
    hit = ClipHitTestPoint(call, clip);
  } else {
    SObject* other = call.TargetByText(call.Arg(0));
    if (call.Gone() || !other) return;
    SRECT a;
    SRECT b;
    // The two boxes are compared directly, so both are requested with the same flag. Clips whose
    // boxes overlap count as touching even where their shapes do not.
    GetBoundingBox(clip, &a, true);
    GetBoundingBox(other, &b, true);
    hit = RectTestIntersect(&a, &b);
  }
  call.info->result.SetBoolean(call.Malloc(), hit);
}

// Clears the partner too, because its cached image may have been made under the same pairing. Run
// it before SetMask, while maskPartner still leads to the old partner.
void ClipFreeMaskCaches(SObject* object) {
  if (!object) return;
  object->FreeAllCache();
  if (object->maskPartner) object->maskPartner->FreeAllCache();
}

void ClipSetMask(const ClipCall& call) {
  if (!call.Has(1)) return;
  const ScriptAtom& arg = call.Arg(0);
  bool done = false;
  if (arg.IsNull() || arg.IsUndefined()) {
    if (call.object) {
      ClipFreeMaskCaches(call.object);
      call.object->SetMask(nullptr);
      call.object->Modify();
      done = true;
    }
  } else {
    OwnedText path(call.Malloc(), call.ops->ToString(arg));
    // No caller timeline is passed here, unlike in TargetByText, so the path is not resolved
    // relative to the calling script.
    ScriptThread* found =
        path.Get() ? call.player->Names().FindTargetThread(nullptr, path.Get(), ScriptNames::kAccessOrdinary) : nullptr;
    SObject* mask = found ? found->rootObject : nullptr;
    if (call.Gone()) return;
    // A clip cannot be its own mask; that request falls through and answers false.
    if (call.object && mask && mask != call.object) {
      ClipFreeMaskCaches(call.object);
      ClipFreeMaskCaches(mask);
      call.object->SetMask(mask);
      // A clip depth makes an object mask a range of depths above it. Both objects lose theirs,
      // leaving the pairing made here as the masking between them.
      call.object->clipDepth = 0;
      mask->clipDepth = 0;
      call.object->Modify();
      mask->Modify();
      done = true;
    }
  }
  call.info->result.SetBoolean(call.Malloc(), done);
}

// Both goto methods come through here and differ only in whether Play follows the seek.
void ClipGotoFrame(const ClipCall& call, bool play) {
  if (!call.Has(1)) return;
  OwnedText frame(call.Malloc(), call.ops->ToString(call.Arg(0)));
  if (!frame.Get() || call.Gone()) return;
  int32_t number = 0;
  // The frame text may name a frame on another timeline, so the timeline handed back is the one
  // moved, not necessarily call.thread. number counts only when a timeline is returned.
  ScriptThread* target = call.player->Names().ResolveFrameNum(frame.Get(), call.thread, &number);
  if (!target) return;
  target->Seek(number);
  if (play) target->Play();
}

void ClipDuplicate(const ClipCall& call) {
  if (!call.Has(1)) return;
  OwnedText name(call.Malloc(), call.ops->ToString(call.Arg(0)));
  if (!name.Get()) return;
  // A missing depth counts as script depth 0, which is display-list depth kDepthBase.
  const int32_t depth = int32_t(uint32_t(call.Has(2) ? call.ops->ToInt(call.Arg(1)) : 0) + uint32_t(kDepthBase));
  ScriptObject* init = call.Has(3) ? call.ops->ToObject(call.info->argv[2]) : nullptr;
  // Name, depth and init object may each have run script, so one test after the last of them
  // covers all three.
  if (call.Gone()) return;
  SObject* made = call.player->Names().CloneSprite(call.thread, name.Get(), depth, init);
  // The copy shows what script drew into the original too (unless the copy's own script,
  // run as it was placed, removed the original).
  if (made && !call.Gone() && call.object && call.object->drawInfo && !made->drawInfo) {
    // The copy gets a drawing of its own, made for it as owner, so later drawing in one clip does
    // not show in the other. A copy whose script has already drawn keeps what it has.
    made->drawInfo = call.object->drawInfo->Clone(made);
    made->Modify();
  }
  call.ReturnClip(made);
}

void ClipRemove(const ClipCall& call) {
  if (!call.object) return;
  const int32_t limit = call.player->Scripts().CalcCorePlayerVersion() > 8 ? kRemovableLimit : kOldRemovableLimit;
  // Removal works from kDepthBase up to but excluding the limit; a clip outside that range is
  // silently left in place.
  if (call.object->depth < kDepthBase || call.object->depth >= limit) return;
  call.player->Names().RemoveSprite(call.thread, false);
}

void ClipStartDrag(const ClipCall& call) {
  if (!call.player->Screen().IsMouseOrStylusSupported()) return;
  const bool lockCenter = call.Has(1) && call.ops->ToBoolean(call.Arg(0));
  // Two arguments give no rectangle: the third, which would start it, is absent.
  if (!call.Has(3) || call.Arg(2).IsUndefined()) {
    // The zero after lockCenter says there is no rectangle, and the four zeros behind it are only
    // fillers.
    call.player->Input().StartDrag(call.thread, lockCenter, 0, 0, 0, 0, 0);
    return;
  }
  // The edges are passed on as whole numbers without scaling to twips. Missing right or bottom
  // edges count as 0, so startDrag(false, 10, 20) gives the rectangle 10, 20, 0, 0.
  const int32_t left = call.ops->ToInt(call.Arg(1));
  const int32_t top = call.ops->ToInt(call.Arg(2));
  const int32_t right = call.Has(4) ? call.ops->ToInt(call.Arg(3)) : 0;
  const int32_t bottom = call.Has(5) ? call.ops->ToInt(call.Arg(4)) : 0;
  if (call.Gone()) return;
  call.player->Input().StartDrag(call.thread, lockCenter, 1, left, top, right, bottom);
}

void ClipNextHighestDepth(const ClipCall& call) {
  if (!call.object) return;
  // The children are in rising depth: the highest is the last one below the reserved depths,
  // found without a walk over all of them when clips are made one above the other.
  const SObject* top = call.player->DisplayObjects().ChildBelow(call.object, kFirstReservedDepth);
  // With no child the value is -1, so that adding one below yields 0 as the first free depth.
  const int32_t highest = top ? int32_t(uint32_t(top->depth) - uint32_t(kDepthBase)) : -1;
  // Never answers below 0: if the top child sits at script depth -5, the sum is -4 and the result
  // is 0.
  call.info->result.SetInt(call.Malloc(), highest + 1 < 0 ? 0 : highest + 1);
}

// Gives a result only when the depth holds a clip; an empty depth or another kind of object leaves
// it unset.
void ClipInstanceAtDepth(const ClipCall& call) {
  if (!call.object || !call.Has(1) || call.Arg(0).IsUndefined()) return;
  const int32_t depth = int32_t(uint32_t(call.ops->ToInt(call.Arg(0))) + uint32_t(kDepthBase));
  if (call.Gone() || depth >= kFirstReservedDepth) return;
  SObject* child = call.player->DisplayObjects().FindObject(call.object, depth);
  if (!child || !child->IsClip() || !child->thread || child->thread->rootObject != child) return;
  ScriptObject* object = child->thread->GetScriptObject();
  const bool sameContext = child->thread->securityContext == call.player->Scripts().CurrentSecurityContext();
  // A clip of the caller's own security context is returned directly; one from another context
  // must first pass the access check, and a refusal looks the same to script as an empty depth.
  if (!object || (!sameContext && !call.player->Names().CanAccessPrivate(object, ScriptNames::kAccessOrdinary))) return;
  call.info->result.SetMovieClip(call.Malloc(), static_cast<ThreadScriptObject*>(object));
}

// A ScriptPlayer is itself a ScriptThread, so a movie's main timeline is the player object and
// comparing the two pointers is enough.
bool ClipIsMovieRoot(const ScriptThread* thread) {
  return thread->movie && static_cast<const ScriptThread*>(thread->movie) == thread;
}

void ClipBytesTotal(const ClipCall& call) {
  ScriptPlayer* movie = call.thread->movie;
  int32_t total = 0;
  // An image, or the main timeline of a movie, reports the length of the whole stream, with a
  // negative length shown as 0. A sprite inside a movie reports only its own data.
  if (movie && (movie->streamType == ScriptPlayer::kStreamImage || ClipIsMovieRoot(call.thread))) {
    total = movie->scriptLen < 0 ? 0 : movie->scriptLen;
  } else if (call.object && call.object->character && call.object->character->kind == kCharacterSprite) {
    total = call.object->character->u.sprite.dataLength;
  }
  call.info->result.SetInt(call.Malloc(), total);
}

void ClipBytesLoaded(const ClipCall& call) {
  ScriptPlayer* movie = call.thread->movie;
  int32_t loaded = call.thread->tagLimit;
  if (movie && movie->streamType == ScriptPlayer::kStreamImage) loaded = movie->tagLimit;
  // A sprite inside a movie counts as fully loaded: outside image streams this is the same length
  // that ClipBytesTotal gives, so a script comparing the two sees them equal.
  if (!ClipIsMovieRoot(call.thread) && call.object && call.object->character &&
      call.object->character->kind == kCharacterSprite) {
    loaded = call.object->character->u.sprite.dataLength;
  }
  call.info->result.SetInt(call.Malloc(), loaded < 0 ? 0 : loaded);
}

void ClipSWFVersion(const ClipCall& call) {
  ScriptPlayer* movie = call.thread->movie;
  const bool swf = movie && movie->streamType == ScriptPlayer::kStreamMovie;
  // Answers -1 for whatever is not a loaded movie, such as an image or a clip without a movie.
  call.info->result.SetInt(call.Malloc(), swf ? movie->version : -1);
}

void ClipAttachBitmap(const ClipCall& call) {
  if (!call.Has(2) || !call.object) return;
  // The bitmap is found after the conversions, whose script may dispose of it.
  const int64_t depth = int64_t(call.ops->ToInt(call.Arg(1))) + kDepthBase;
  int32_t snapping = kPixelSnappingAuto;
  if (call.Has(3)) {
    OwnedText mode(call.Malloc(), call.ops->ToString(call.Arg(2)));
    snapping = PixelSnappingMode(mode.Get());
  }
  const int32_t smoothing = call.Has(4) && call.ops->ToBoolean(call.Arg(3)) ? 1 : 0;
  // The depth was summed in 64 bits, so it cannot wrap; this range test is what makes the
  // narrowing to 32 bits below lossless.
  if (call.Gone() || depth < 0 || depth > INT32_MAX) return;
  SurfaceImage* image = GetSurfaceImageFromAtom(call.info, call.Arg(0));
  if (!image) return;
  AttachBitmapToClip(call.object, image, int32_t(depth), snapping, smoothing);
}

// A value that is no object detaches the clip's stream; a stream object other than the
// attached one replaces it. Other objects change nothing.
void ClipAttachAudio(const ClipCall& call) {
  if (!call.Has(1)) return;
  ScriptThread* thread = call.thread;
  const ScriptAtom& arg = call.Arg(0);
  if (!arg.IsObject()) {
    if (thread->audioSource) thread->audioSource->DeleteThread(thread);
    return;
  }
  AudioConsumerThreadList* stream = AudioConsumerOfObject(arg.GetScriptObject());
  if (!stream || stream == thread->audioSource) return;
  // A timeline has one stream at a time, so it leaves the old list before audioSource is
  // overwritten and the way to that list is lost.
  if (thread->audioSource) thread->audioSource->DeleteThread(thread);
  thread->audioSource = stream;
  // The list receives the address of the field as well as the timeline, so audioSource has to stay
  // at a fixed place while attached.
  stream->AddThread(thread, &thread->audioSource);
}

void ClipSetTabIndex(const ClipCall& call) {
  if (!call.object || !call.Has(1)) return;
  const ScriptAtom& arg = call.Arg(0);
  // -1 stands for no tab index: null and undefined store it, and the getter then leaves its result
  // unset.
  const int32_t index = arg.IsNull() || arg.IsUndefined() ? -1 : call.ops->ToInt(arg);
  if (!call.Gone()) call.object->tabIndex = index;
}

void ClipSetLockRoot(const ClipCall& call) {
  if (!call.object || !call.Has(1)) return;
  call.object->lockRoot = call.ops->ToBoolean(call.Arg(0)) ? 1 : 0;
  // Paths computed under the old root are stale now.
  call.player->Names().FreeTargetCache(call.object);
}

// Makes the surface on first need and hands back the existing one after that. The result is null
// when the object has no player to allocate from, so a caller that uses it must test it.
Surface* ClipEnsureSurface(SObject* object) {
  if (object->surface) return object->surface;
  NativeContext* player = NativeContextOf(object->GetCorePlayer());
  Allocator* allocator = player ? player->MainAllocator() : nullptr;
  object->surface = allocator ? AllocatorNew<Surface>(allocator, object->display, object) : nullptr;
  return object->surface;
}

void ClipReleaseSurface(SObject* object) {
  if (!object->surface) return;
  // The surface is detached while it still exists, then freed, and the pointer is cleared last so
  // that ClipEnsureSurface can make a new one.
  object->RemoveSurface();
  AllocatorDelete(object->surface);
  object->surface = nullptr;
}

void ClipSetCacheAsBitmap(const ClipCall& call) {
  if (!call.object || !call.Has(1)) return;
  const bool on = call.ops->ToBoolean(call.Arg(0));
  // The flag alone is not enough: without a surface the clip counts as uncached, so setting true
  // again retries the allocation instead of returning early.
  const bool current = call.object->surface && call.object->cacheAsBitmap;
  if (on == current) return;
  call.object->FreeAllCache();
  call.object->cacheAsBitmap = on ? 1 : 0;
  // Caching and the opaque background share one surface, so switching caching off frees it only
  // when no background colour depends on it.
  if (!on && call.object->surface && !call.object->surface->opaqueBackground) ClipReleaseSurface(call.object);
  if (on) ClipEnsureSurface(call.object);
  call.object->Modify();
}

void ClipSetOpaqueBackground(const ClipCall& call) {
  if (!call.object) return;
  const bool colour = call.Has(1) && call.Arg(0).IsNumeric();
  const int32_t rgb = colour ? call.ops->ToInt(call.Arg(0)) : 0;
  // Only setting a colour creates a surface. Clearing one on a clip that has none ends at the next
  // test.
  Surface* surface = colour ? ClipEnsureSurface(call.object) : call.object->surface;
  if (!surface) return;
  if (colour) {
    surface->opaqueBackground = 1;
    // Splits the number into red, green and blue bytes: 0x336699 is stored as 0x33, 0x66 and 0x99,
    // and bits above the lowest 24 are dropped.
    surface->opaqueColor[0] = uint8_t(rgb >> 16);
    surface->opaqueColor[1] = uint8_t(rgb >> 8);
    surface->opaqueColor[2] = uint8_t(rgb);
  } else {
    surface->opaqueBackground = 0;
  }
  surface->needsRepaint = 1;
  call.object->FreeAllCache();
  call.object->Modify();
}

// Leaves the result unset when no background colour is in force, so script can tell that from
// black, which reads as 0.
void ClipOpaqueBackground(const ClipCall& call) {
  Surface* surface = call.object ? call.object->surface : nullptr;
  if (!surface || !surface->opaqueBackground) return;
  call.info->result.SetInt(call.Malloc(),
                           PackRGB(surface->opaqueColor[0], surface->opaqueColor[1], surface->opaqueColor[2]));
}

// Builds a new Transform object on each read, with the clip as the constructor's single argument.
// If the class cannot be found or is not an object, the result stays unset.
void ClipTransformGet(const ClipCall& call) {
  OwnedAtom constructor(call.Malloc());
  if (!call.player->Names().GetVariable(call.info->Caller(), "glint.geom.Transform", &*constructor, nullptr, 0)) return;
  if (!constructor->IsObject()) return;
  OwnedAtom self(call.Malloc());
  self->Copy(call.Malloc(), call.info->thisValue);
  OwnedAtom made(call.Malloc());
  call.player->Scripts().ConstructNow(constructor->GetScriptObject(), &*self, 1, &*made);
  if (made->IsObject()) call.info->result.Move(call.Malloc(), *made);
}

void ClipTransformSet(const ClipCall& call) {
  if (!call.object || !call.Has(1)) return;
  SObject* source = TransformTarget(call.info, call.Arg(0));
  if (!source) return;
  // Copied first because the source may be this very clip, as in clip.transform = clip.transform,
  // and its matrix would then be overwritten while being read.
  const MATRIX m = source->mat;
  call.object->SetTransformMatrix(&m);
  call.object->SetColorTransform(source->cxform);
  call.object->flags |= SObject::kScriptControlled;
  if (call.object->surface) call.object->surface->needsRepaint = 1;
  call.object->Modify();
}

// The member number comes from the native's registration and is cast without a check; a value
// without a case falls out of the switch and does nothing.
void ClipDispatch(const ClipCall& call, ClipMember member) {
  switch (member) {
    case ClipMember::kAttachMovie:
      return AttachProc(call.info, true, call.object);
    case ClipMember::kSwapDepths:
      return ClipSwapDepths(call);
    case ClipMember::kLocalToGlobal:
      return ClipTranslateCoordinateSpace(call, true);
    case ClipMember::kGlobalToLocal:
      return ClipTranslateCoordinateSpace(call, false);
    case ClipMember::kHitTest:
      return ClipHitTest(call);
    case ClipMember::kGetBounds:
      return ClipGetBounds(call);
    case ClipMember::kGetBytesTotal:
      return ClipBytesTotal(call);
    case ClipMember::kGetBytesLoaded:
      return ClipBytesLoaded(call);
    case ClipMember::kAttachAudio:
      return ClipAttachAudio(call);
    case ClipMember::kGetDepth:
      // Undoes the shift applied to script depths, so an object at display-list depth kDepthBase
      // reports 0.
      if (call.object) call.info->result.SetInt(call.Malloc(), int32_t(uint32_t(call.object->depth) - kDepthBase));
      return;
    case ClipMember::kSetMask:
      return ClipSetMask(call);
    case ClipMember::kPlay:
      return call.thread->Play();
    case ClipMember::kStop:
      return call.thread->StopPlay();
    case ClipMember::kNextFrame:
      return call.thread->Seek(call.thread->curFrame + 1);
    case ClipMember::kPrevFrame:
      return call.thread->Seek(call.thread->curFrame - 1);
    case ClipMember::kGotoAndPlay:
      return ClipGotoFrame(call, true);
    case ClipMember::kGotoAndStop:
      return ClipGotoFrame(call, false);
    case ClipMember::kDuplicate:
      return ClipDuplicate(call);
    case ClipMember::kRemove:
      return ClipRemove(call);
    case ClipMember::kStartDrag:
      return ClipStartDrag(call);
    case ClipMember::kStopDrag:
      if (call.player->Screen().IsMouseOrStylusSupported()) call.player->Input().StopDrag();
      return;
    case ClipMember::kNextHighestDepth:
      return ClipNextHighestDepth(call);
    case ClipMember::kInstanceAtDepth:
      return ClipInstanceAtDepth(call);
    case ClipMember::kSWFVersion:
      return ClipSWFVersion(call);
    case ClipMember::kAttachBitmap:
      return ClipAttachBitmap(call);
    case ClipMember::kTabIndexGet:
      if (call.object && call.object->tabIndex != -1) call.info->result.SetInt(call.Malloc(), call.object->tabIndex);
      return;
    case ClipMember::kTabIndexSet:
      return ClipSetTabIndex(call);
    case ClipMember::kLockRootGet:
      if (call.object) call.info->result.SetBoolean(call.Malloc(), call.object->lockRoot != 0);
      return;
    case ClipMember::kLockRootSet:
      return ClipSetLockRoot(call);
    case ClipMember::kCacheAsBitmapGet:
      if (call.object) {
        // Uses the same condition as ClipSetCacheAsBitmap, so script never reads true for a clip
        // that has the flag but no surface.
        call.info->result.SetBoolean(call.Malloc(), call.object->surface && call.object->cacheAsBitmap);
      }
      return;
    case ClipMember::kCacheAsBitmapSet:
      return ClipSetCacheAsBitmap(call);
    case ClipMember::kOpaqueBackgroundGet:
      return ClipOpaqueBackground(call);
    case ClipMember::kOpaqueBackgroundSet:
      return ClipSetOpaqueBackground(call);
    case ClipMember::kTransformGet:
      return ClipTransformGet(call);
    case ClipMember::kTransformSet:
      return ClipTransformSet(call);
    case ClipMember::kAttachVideo:
    case ClipMember::kScrollRectGet:
    case ClipMember::kScrollRectSet:
      // Bound by the library, with no effect here.
      return;
  }
}

}  // namespace

void MovieDispatchProc(NativeInfo* info) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  ScriptThread* thread = info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClip() : nullptr;
  if (!ops || !thread) return;
  // Taken before any method runs, since Gone() can only notice a removal that happens after this
  // point.
  const ScriptObjectLife life(thread->GetScriptObject());
  const ClipCall call{info, info->context, ops, thread, thread->rootObject, &life};
  ClipDispatch(call, static_cast<ClipMember>(info->userData));
}

void AttachProc(NativeInfo* info, bool attach, SObject* clip) {
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  ScriptThread* thread = clip ? clip->thread : nullptr;
  ScriptPlayer* movie = thread ? thread->movie : nullptr;
  // attachMovie needs the asset name, new name and depth; the empty form has no asset name and
  // needs one argument less.
  const int needed = attach ? 3 : 2;
  if (!ops || !movie || info->argc < needed) return;
  NativeContext* player = info->context;
  // Shifts the shared reads: the new name and depth are arguments 1 and 2 for attachMovie, 0 and 1
  // for the empty form.
  const int nameArg = attach ? 1 : 0;
  const ScriptObjectLife life(thread->GetScriptObject());
  OwnedText idName(ops->Malloc(), attach ? ops->ToString(info->argv[0]) : nullptr);
  OwnedText newName(ops->Malloc(), ops->ToString(info->argv[nameArg]));
  const int32_t depth = int32_t(uint32_t(ops->ToInt(info->argv[nameArg + 1])) + uint32_t(kDepthBase));
  // The conversions may have removed the clip, or loaded another movie into it.
  if (life.Gone() || thread->movie != movie) return;
  const bool newContent = player->RootMovie().version == 0 || player->RootMovie().version > 5;
  SCharacter* character = nullptr;
  if (attach) {
    // Newer content may not attach below display-list depth 0, while content of version 5 or below
    // may. The upper bound holds for both.
    if ((depth < 0 && newContent) || !idName.Get() || !newName.Get() || depth > kHighestScriptDepth) return;
    character = movie->FindAsset(idName.Get());
    if (character && player->Scripts().CalcCorePlayerVersion() > 5) character = ScriptPlayer::FollowImports(character);
  } else {
    if (!newName.Get()) return;
    character = movie->EmptyClipCharacter();
  }
  if (!character) return;
  PlaceInfo place;
  place.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix | PlaceInfo::kColorTransform | PlaceInfo::kName;
  place.character = character;
  MatrixIdentity(&place.mat);
  place.cxform.Clear();
  place.ratio = 0xFFFF;
  place.depth = depth;
  // Borrowed from newName, which lives until the function returns and so outlasts the placement.
  place.name = newName.Get();
  place.version = movie->version;
  if (attach && info->argc >= 4) place.initObject = ops->ToObject(info->argv[3]);
  // A parent that has a clip depth passes it on to the new child; the flag is needed for the field
  // to count.
  if (clip->clipDepth) {
    place.clipDepth = clip->clipDepth;
    place.flags |= PlaceInfo::kClipDepth;
  }
  // Whatever holds the depth is taken out first, so the new clip replaces it instead of sharing
  // its place.
  player->DisplayObjects().RemoveObject(clip, depth);
  SObject* made = player->DisplayObjects().PlaceObject(clip, &place);
  if (made && made->thread && made->thread->rootObject == made && newContent) {
    info->result.SetMovieClip(ops->Malloc(), made->thread->GetScriptObject());
  }
}

// Only strings are resolved as paths. A plain object gives null rather than being turned to text,
// so no script toString runs here.
SObject* FindSObjectFromAtom(NativeInfo* info, const ScriptAtom& value) {
  if (value.IsMovieClip()) {
    ScriptThread* thread = value.GetMovieClip();
    return thread ? thread->rootObject : nullptr;
  }
  if (!value.IsString()) return nullptr;
  ScriptOperations* ops = info->context->Scripts().ScriptOps();
  if (!ops) return nullptr;
  OwnedText path(ops->Malloc(), ops->ToString(value));
  if (!path.Get()) return nullptr;
  ScriptThread* thread =
      info->context->Names().FindTargetThread(info->Caller(), path.Get(), ScriptNames::kAccessOrdinary);
  return thread ? thread->rootObject : nullptr;
}
