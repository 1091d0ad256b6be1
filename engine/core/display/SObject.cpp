// Display objects: change marks, bounds, the update pass and the release of a subtree.
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"

#include "core/display/ClipEvents.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/DrawInfo.h"
#include "core/display/ImageSprite.h"
#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"
#include "core/display/Surface.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"

// Keeps the display tree's objects up to date and takes them apart. Modify and ModifyTransform
// only leave marks; CalcUpdate later walks down from parent to child, turns the marks into
// repainted device areas, and either drops the cached edges or shifts them when an object merely
// moved. Children hang from bottomChild and are linked through above. Removal runs through
// DoEventUnload, which sends unload events before freeing, or through FreeChildren, which frees a
// subtree without events. The bounding box functions at the end measure a subtree without changing
// its marks.
const SObject::TranslationInfo SObject::kNoReuse = {0, 0, 0};

namespace {

constexpr int32_t kTranslationTolerance = 16;
// Masks out one placement flag, so that a move carrying it still counts as a plain move.
constexpr int32_t kNoTextFlags = ~int32_t(0x400);

void MatrixSetIdentity(MATRIX* m) { MatrixIdentity(m); }

// a + (b - a) * ratio / 65535, in wide arithmetic so no step overflows.
int32_t Interpolate(int32_t a, int32_t b, uint16_t ratio) {
  int64_t delta = int64_t(b) - int64_t(a);
  // With a = 100, b = 200 and ratio 32768 this gives 150; ratio 65535 gives exactly b.
  return int32_t(int64_t(a) + delta * ratio / 65535);
}

}  // namespace

void STransform::Init() {
  MatrixSetIdentity(&mat);
  cxform.Clear();
}

void STransform::Concat(const STransform& child) {
  // Goes through a local matrix because mat is both an input and the result.
  MATRIX m;
  MatrixConcat(&child.mat, &mat, &m);
  mat = m;
  cxform.Concat(child.cxform);
}

// Overwrites every field and frees nothing, so an object that still owns memory must go through
// Free first.
void SObject::InitObject(DisplayList* list) {
  *this = SObject();
  display = list;
  flags = kVisible;
  MatrixIdentity(&mat);
  cxform.Clear();
  RectSetEmpty(&devBounds);
  RectSetEmpty(&secondRect);
  buttonState = 0;
  videoFrame = -1;
  tabIndex = -1;
  spareWord = 0xFFFFFFFFu;
  state &= uint8_t(~kFreed);
}

uint8_t SObject::Kind() const { return character ? character->kind : 0xFF; }

bool SObject::IsClip() const {
  uint8_t kind = Kind();
  return kind == kCharacterSprite || kind == kCharacterLoadedMovieClip;
}

// An object counts as a child of itself.
bool SObject::IsChildOf(const SObject* object) const {
  for (const SObject* o = this; o; o = o->parent) {
    if (o == object) return true;
  }
  return false;
}

// Without a timeline the answer is 9; with one but no host to ask it is 0, which Modify treats as
// older than 7.
int SObject::CalcSObjectVersion() const {
  if (!thread) return 9;
  return display && display->host ? display->host->TimelineVersion(thread) : 0;
}

CorePlayer* SObject::GetCorePlayer() const { return display ? display->player : nullptr; }

DisplayHost* SObject::Host() const { return display ? display->host : nullptr; }

void SObject::Modify() {
  // Below version 7 a field already marked as modified does not notify again; from 7 on each call
  // notifies.
  if (text && !((flags & kModified) && CalcSObjectVersion() < 7)) text->NotifyScroller();
  // Assumes a full change; the ModifyTransform variants put the move-only mark back afterwards
  // when it applies.
  translatedOnly = 0;
  if (flags & kIsMask) rebuild = 1;
  if (display) display->updateNeeded = 1;
  flags |= kModified;
}

// Call this before storing the new position, since x and y are compared with the current matrix.
void SObject::ModifyTransform(int32_t x, int32_t y) {
  // Read before Modify, which overwrites both marks. Otherwise a colour change followed by a move
  // in the same tick would pass for a plain move, and the old edges would be kept.
  bool fullChangePending = (flags & kModified) && !translatedOnly;
  Modify();
  if (fullChangePending) return;
  translatedOnly = (x != mat.tx || y != mat.ty) && !text ? 1 : 0;
}

void SObject::ModifyTransform(const PlaceInfo& info) {
  bool fullChangePending = (flags & kModified) && !translatedOnly;
  Modify();
  if (fullChangePending) return;
  // Apart from the masked bit, the flags must be exactly matrix and move; a placement that also
  // brings a colour transform, for instance, is a full change.
  bool moveOnly = (info.flags & kNoTextFlags) == (PlaceInfo::kMatrix | PlaceInfo::kMove);
  translatedOnly = moveOnly && !text && MatrixIsTranslationOnly(&info.mat, &mat, kTranslationTolerance) ? 1 : 0;
}

void SObject::SetTransformMatrix(const MATRIX* m) {
  // For a pure move the scale and rotation terms stay as they are and the timeline's geometry is
  // not set up again. The tolerance is 0 here, so a small change of scale is still stored.
  if (MatrixIsTranslationOnly(m, &mat, 0)) {
    mat.tx = m->tx;
    mat.ty = m->ty;
    return;
  }
  mat = *m;
  if (thread && Host()) Host()->InitTimelineGeometry(thread, this);
}

void SObject::SetColorTransform(const ColorTransform& c) { cxform = c; }

void SObject::SetTransform(const STransform* t) {
  mat = t->mat;
  cxform = t->cxform;
}

// Clips draw nothing themselves until they hold drawing commands, and an edit text has no
// bounds of its own before its text object exists.
const SRECT* SObject::GetBounds() const {
  if (!character) return nullptr;
  uint8_t kind = character->kind;
  if (kind == kCharacterSprite || kind == kCharacterLoadedMovieClip || kind == kCharacterRootClip) {
    return drawInfo && !RectIsEmpty(&drawInfo->Bounds()) ? &drawInfo->Bounds() : nullptr;
  }
  if (kind == kCharacterEditText) return text ? &text->GetCharacterBounds() : nullptr;
  return character->HasBounds() ? &character->bounds : nullptr;
}

// Leaves devBounds empty for an object without bounds, which CalcUpdateSelf takes as no position
// to measure a shift from.
void SObject::CalcDevBounds(const MATRIX* m) {
  const SRECT* local = GetBounds();
  if (!local) {
    RectSetEmpty(&devBounds);
    return;
  }
  SRECT bounds = *local;
  // A morph shape's bounds lie between its start and end bounds, at the object's current ratio.
  if (character->kind == kCharacterMorphShape) {
    const SRECT& end = character->u.morph.endBounds;
    bounds.xmin = Interpolate(local->xmin, end.xmin, ratio);
    bounds.xmax = Interpolate(local->xmax, end.xmax, ratio);
    bounds.ymin = Interpolate(local->ymin, end.ymin, ratio);
    bounds.ymax = Interpolate(local->ymax, end.ymax, ratio);
  }
  MatrixTransformRectFast(m, &bounds, &devBounds);
  // Glyphs and strokes of a field may reach a pixel past its bounds.
  if (character->kind == kCharacterEditText && display && display->raster) {
    RectInflate(display->raster->factor, &devBounds);
  }
}

// Builds the transform the object's own matrix is placed in: from the parent up to, but not
// including, the display list's root, then the camera. The object's matrix is left out and the
// colour transform stays at its cleared value.
void SObject::GetObjectTransform(STransform* t) const {
  t->Init();
  const SObject* stage = display ? &display->root : nullptr;
  for (const SObject* o = parent; o && o != stage; o = o->parent) {
    MATRIX m;
    MatrixConcat(&t->mat, &o->mat, &m);
    t->mat = m;
  }
  if (!display) return;
  MATRIX m;
  MatrixConcat(&t->mat, &display->camera.mat, &m);
  t->mat = m;
}

// Works from the stored devBounds, so call it before CalcDevBounds replaces them. Clearing kDrawn
// makes a second call do nothing.
void SObject::InvalidateDrawn() {
  if (!(flags & kDrawn)) return;
  InvalidateDevRect(&devBounds);
  // A cached clip shows its buffer, which may reach beyond what its children cover.
  if (surface && surface->HasPixels()) InvalidateDevRect(&surface->area);
  flags &= uint8_t(~kDrawn);
}

// The info argument has three states: null when no ancestor changed, reuse set when ancestors only
// moved, and kNoReuse when one changed fully, so cached edges below it cannot be kept.
void SObject::CalcUpdate(const MATRIX* parentMatrix, int force, const TranslationInfo* info) {
  if (HasCachedSurface() && CalcSurfaceUpdate(parentMatrix, force, info)) return;
  // Fills made while the subtree is processed belong to the surface's rasteriser.
  CRaster* savedRaster = display ? display->raster : nullptr;
  // Every path from here must reach the restore at the end, or later siblings would use this
  // surface's rasteriser.
  if (display && HasCachedSurface()) display->raster = surface->raster;
  MATRIX m;
  MatrixConcat(&mat, parentMatrix, &m);
  if (flags & kModified) force = 1;
  TranslationInfo own = kNoReuse;
  const TranslationInfo* forChildren = info;
  if (force) {
    forChildren = &kNoReuse;
    // A pending rebuild outranks any move, since the cached edges must go.
    if (rebuild) {
      CalcUpdateSelf(&m);
    } else if (info && info->reuse) {
      own.dx = info->dx;
      own.dy = info->dy;
      // Edges are kept only if the object has no full change of its own and holds no text.
      own.reuse = !((flags & kModified) && !translatedOnly) && !text;
      CalcUpdateSelf(&m, own);
      if (maskPartner && (flags & kIsMask)) {
        maskPartner->Modify();
        // Set after Modify, which clears it.
        maskPartner->translatedOnly = 1;
      }
      forChildren = &own;
    } else if (!info && translatedOnly) {
      // The topmost moved object: no ancestor changed, and its children are told that they may
      // keep their edges too.
      own.reuse = 1;
      CalcUpdateSelf(&m, own);
      forChildren = &own;
    } else {
      CalcUpdateSelf(&m);
    }
    translatedOnly = 0;
  }
  // Once force is set it reaches every descendant this walk visits, because a parent's change
  // alters the device position of everything below.
  for (SObject* child = bottomChild; child; child = child->above) child->CalcUpdate(&m, force, forChildren);
  if (display) display->raster = savedRaster;
}

// The order matters: the old place is marked for repainting before devBounds takes the new one,
// which is then marked as well.
void SObject::CalcUpdateSelf(const MATRIX* m) {
  FreeCache();
  InvalidateDrawn();
  CalcDevBounds(m);
  InvalidateDevRect(&devBounds);
  flags &= uint8_t(~kModified);
}

void SObject::CalcUpdateSelf(const MATRIX* m, TranslationInfo& info) {
  if (!info.reuse || rebuild) FreeCache();
  // Kept because CalcDevBounds overwrites devBounds, and the shift is the difference between the
  // two.
  SRECT old = devBounds;
  InvalidateDrawn();
  CalcDevBounds(m);
  // An empty rectangle has no usable corner, so the shift stays as passed in. The unsigned
  // arithmetic wraps where signed subtraction could overflow.
  if (!RectIsEmpty(&old) && !RectIsEmpty(&devBounds)) {
    info.dx = int32_t(uint32_t(info.dx) + uint32_t(devBounds.xmin) - uint32_t(old.xmin));
    info.dy = int32_t(uint32_t(info.dy) + uint32_t(devBounds.ymin) - uint32_t(old.ymin));
  }
  // Moves the kept edges instead of building them again.
  if (edges && (info.dx || info.dy)) Translate(info.dx, info.dy);
  InvalidateDevRect(&devBounds);
  flags &= uint8_t(~kModified);
}

void SObject::FreeCache() {
  // Edges and fills go back to the display list's pools, so they are left alone until those pools
  // are ready.
  if (display && display->poolsReady) {
    FreeShapeEdges(&display->edgePool, &edges);
    FreeShapeFills(&display->fillPool, &fills);
    if (text) text->FreeCache(&display->edgePool, &display->fillPool);
  }
  edgesAdded = 0;
  rebuild = 0;
  if (surface) surface->ReleaseComposite();
}

void SObject::FreeAllCache() {
  FreeCache();
  for (SObject* child = bottomChild; child; child = child->above) child->FreeAllCache();
}

void SObject::FreeChildren() {
  SObject* child = bottomChild;
  // The list is detached before the walk, so the parent no longer leads to children being freed.
  bottomChild = nullptr;
  while (child) {
    // Read before the child's memory goes.
    SObject* next = child->above;
    child->FreeChildren();
    child->InvalidateDrawn();
    // Dropped here so that the display list does not keep a pointer to a freed object.
    if (display && display->trackedObject == child) display->trackedObject = nullptr;
    child->Free();
    if (display) {
      display->FreeObject(child);
    } else {
      AllocatorFree(child);
    }
    child = next;
  }
}

// Releases what the object owns but not the object itself or its children. Owned pointers are
// nulled as they are freed.
void SObject::Free() {
  if (maskPartner) {
    SObject* partner = maskPartner;
    maskPartner = nullptr;
    if (partner->maskPartner == this) partner->maskPartner = nullptr;
    // The mask flag goes before Modify, which would otherwise also mark the partner for a rebuild.
    partner->flags &= uint8_t(~kIsMask);
    partner->Modify();
  }
  // Needs the text and the surface still in place, since it also releases what they have cached.
  FreeCache();
  FreeEditText();
  state |= kFreed;
  // Before the own timeline goes: a loaded movie's characters go with it, so the character
  // this object names may be gone afterwards (an attached bitmap never owns a timeline).
  ReleaseAttachedBitmap(this);
  if (ownsThread && thread) {
    ScriptThread* own = thread;
    const bool loadedMovie = Kind() == kCharacterLoadedMovieClip;
    // Detached before the host frees the timeline, so the object no longer names it during that
    // call.
    thread = nullptr;
    ownsThread = false;
    if (Host()) Host()->FreeClipTimeline(display, own, loadedMovie);
  }
  for (char*& s : strings) {
    if (s) AllocatorFree(s);
    s = nullptr;
  }
  // Comes before the name is freed, while the object still carries it.
  if (display) display->ForgetName(this);
  if (name) AllocatorFree(name);
  name = nullptr;
  if (surface) AllocatorDelete(surface);
  surface = nullptr;
  if (drawInfo) AllocatorDelete(drawInfo);
  drawInfo = nullptr;
  LeaveVideoOverlay(this);
  ReleaseVideoObject(this);
}

// Acts only for a clip that owns its timeline, is that timeline's root and has not been unloaded
// yet; otherwise it returns false. The result tells whether an unload handler was queued.
bool SObject::SendUnload(bool keepHandlers) {
  ScriptThread* own = ownsThread && IsClip() ? thread : nullptr;
  DisplayHost* host = Host();
  if (!own || !host || host->TimelineRoot(own) != this || host->TimelineUnloaded(own)) return false;
  // Marked before the event goes out, so a nested call for the same clip stops at the check above.
  host->MarkTimelineUnloaded(own);
  bool queued = host->TimelineClipEvents(own).DoEvent(kClipEventUnload);
  if (display) {
    // Handlers queued by descendants count as well, passed in as keepHandlers.
    bool keep = keepHandlers || queued;
    display->Actions(DisplayList::kActionList).RemoveThread(own, keep);
    display->Actions(DisplayList::kFourthActionList).RemoveThread(own, keep);
  }
  return queued;
}

// Each child is marked while its events go out, so that a removal asked for meanwhile
// leaves it to this pass; the walk reads the next child only once a child is done with.
bool SObject::DoEventUnload() {
  bool queued = false;
  SObject* child = bottomChild;
  while (child) {
    child->unloading = 1;
    // Depth first: the descendants' unload events go out before the child's own.
    bool childQueued = child->DoEventUnload();
    child->InvalidateDrawn();
    LeaveVideoOverlay(child);
    if (display && display->trackedObject == child) display->trackedObject = nullptr;
    if (child->SendUnload(childQueued)) childQueued = true;
    child->unloading = 0;
    queued = queued || childQueued;
    SObject* next = child->above;
    // The test uses the running result, not just this child's. If clip B queues a handler, a shape
    // after it is still freed, but a later clip D stays in the list even with nothing queued
    // itself.
    if (!(queued && child->IsClip())) {
      // Searched from the bottom each time, since kept clips may lie below and handlers may have
      // changed the list.
      for (SObject** link = &bottomChild; *link; link = &(*link)->above) {
        if (*link != child) continue;
        *link = next;
        break;
      }
      child->above = nullptr;
      child->FreeChildren();
      if (display) {
        display->FreeObject(child);
      } else {
        child->Free();
        AllocatorFree(child);
      }
    }
    child = next;
  }
  return queued;
}

// Unites the object's own bounds with those of its whole subtree, each taken through its chain of
// matrices down from m. fieldReach widens edit texts only; the result is empty when nothing has
// bounds.
void GetPaintedBoundingBox(SObject* object, const MATRIX* m, int32_t fieldReach, SRECT* bounds) {
  RectSetEmpty(bounds);
  if (!object) return;
  MATRIX full;
  MatrixConcat(&object->mat, m, &full);
  const SRECT* local = object->GetBounds();
  if (local) MatrixTransformRectFast(&full, local, bounds);
  // Reading character is valid here because GetBounds returns null for an object without one.
  if (local && fieldReach && object->character->kind == kCharacterEditText) RectInflate(fieldReach, bounds);
  for (SObject* child = object->bottomChild; child; child = child->above) {
    SRECT inner;
    GetPaintedBoundingBox(child, &full, fieldReach, &inner);
    if (!RectIsEmpty(&inner)) RectUnion(bounds, &inner, bounds);
  }
}

void GetBoundingBox(SObject* object, const MATRIX* m, SRECT* bounds) { GetPaintedBoundingBox(object, m, 0, bounds); }

// The recursion applies the object's own matrix, so identity stands in for it during the call and
// the real one is put back afterwards. The children's matrices still count. The object must not be
// null.
void GetLocalBounds(SObject* object, SRECT* bounds) {
  const MATRIX placed = object->mat;
  MATRIX identity;
  MatrixIdentity(&identity);
  object->mat = identity;
  GetBoundingBox(object, &identity, bounds);
  object->mat = placed;
}

// Without global the box is in the parent's space; with it, the ancestors' matrices and the camera
// are applied too.
void GetBoundingBox(SObject* object, SRECT* bounds, bool global) {
  MATRIX m;
  MatrixIdentity(&m);
  if (global && object) {
    STransform t;
    object->GetObjectTransform(&t);
    m = t.mat;
  }
  GetBoundingBox(object, &m, bounds);
}
