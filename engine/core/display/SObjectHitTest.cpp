// Hit testing of display objects: which object's shape lies under a point, clip layers and
// masks limiting what can be hit, the search for button-like objects and the bounds a button
// presents to navigation.
#include "core/display/SObject.h"

#include "core/display/ButtonRecords.h"
#include "core/display/DirtyList.h"
#include "core/display/ClipEvents.h"
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/swf/SCharacter.h"
#include "core/display/Surface.h"
#include "core/text/RichEdit.h"
#include "net/security/EnterSecurityContext.h"
#include "render/CRaster.h"
#include "render/GlyphMasks.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"

namespace {

// Press, release, releaseOutside, rollOver, rollOut, dragOver, dragOut, keyPress.
constexpr uint32_t kButtonEventMask = 0x3FC00;
const char kHitAreaName[] = "hitArea";
constexpr int kClipWindingVersion = 6;

// Inside a cached clip the fills belong to its surface's rasteriser, which paints them; a
// clip too large for its buffer is drawn, and its fills made, on the stage.
CRaster* FillRasterOf(SObject* object) {
  Surface* surface = object->GetClosestSurface();
  if (surface && surface->raster && surface->HasPixels()) return surface->raster;
  DisplayList* list = object->display;
  return list ? list->GetRaster() : nullptr;
}

// The edges one test reads: the cached ones, or built for it. Without a frame buffer the fills
// are registered with the rasteriser (the test reads their slots) but not prepared for
// painting, and while an update is pending the edges would be moved a second time by it: in
// both cases they are given back after the test.
class TestEdges {
 public:
  TestEdges(SObject* object, const STransform* t) : object_(object) {
    if (object->edges || object->fills) {
      // A glyph drawn through its mask is tested on its edges.
      if (object->display) RealiseGlyphStandIns(&object->display->edgePool, object->edges);
      ok_ = true;
      return;
    }
    DisplayList* list = object->display;
    CRaster* raster = FillRasterOf(object);
    if (!raster) return;
    temporary_ = !raster->buffer || list->updateNeeded;
    ok_ = object->BuildEdgesFor(t, raster);
  }
  ~TestEdges() {
    if (temporary_) object_->FreeCache();
  }
  bool Ok() const { return ok_; }

 private:
  SObject* object_;
  bool ok_ = false;
  bool temporary_ = false;

  TestEdges(const TestEdges&) = delete;
  TestEdges& operator=(const TestEdges&) = delete;
};

void EdgeCurve(const REdge* e, CURVE* c) {
  c->anchor1 = SPOINT{e->x0, e->y0};
  c->control = SPOINT{e->cx, e->cy};
  c->anchor2 = SPOINT{e->x2, e->y2};
}

// Crossings of the ray from the point towards +x with the edge; none when its rows miss it.
int Crossings(const REdge* e, const SPOINT* point) {
  if (point->y < e->y0 || point->y >= e->y2) return 0;
  CURVE c;
  EdgeCurve(e, &c);
  return CurveXRaySect(&c, point, 0);
}

void Toggle(RColor* fill) {
  if (fill) fill->state = fill->state ? 0 : 1;
}

// One crossing changes the fill states the way the rasteriser's fill rules do.
void ApplyCrossing(const CRaster* raster, const REdge* e) {
  RColor* fill1 = raster->FillInSlot(e->flags & kEdgeFill1Mask);
  switch (e->flags >> kEdgeRuleShift) {
    case kFillRuleEdge:
      Toggle(fill1);
      Toggle(raster->FillInSlot((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask));
      break;
    case kFillRuleEvenOdd:
      Toggle(fill1);
      break;
    case kFillRuleWinding:
      if (fill1) fill1->state = int8_t(fill1->state + ((e->flags & kEdgeDown) ? 1 : -1));
      break;
    default:
      break;
  }
}

// Whether a fill the object's edges name was left open, and every state back to 0. The
// named fills are the object's own, or the clip fill its edges were rewritten to as part of
// a mask or clip layer.
bool TakeStates(const CRaster* raster, const SObject* object) {
  bool open = false;
  for (const REdge* e = object->edges; e; e = e->next) {
    RColor* named[2] = {raster->FillInSlot(e->flags & kEdgeFill1Mask),
                        raster->FillInSlot((e->flags >> kEdgeFill2Shift) & kEdgeFill1Mask)};
    for (RColor* f : named) {
      if (!f) continue;
      open = open || f->state != 0;
      f->state = 0;
    }
  }
  return open;
}

// Adds the winding of the object's and its descendants' outlines around the point: edges
// with one fill whose ray crossings are odd count their direction. False when edges were
// missing and could not be built.
bool AddWinding(SObject* object, const STransform* t, SPOINT* point, int32_t* winding) {
  TestEdges built(object, t);
  if (!built.Ok()) return false;
  for (const REdge* e = object->edges; e; e = e->next) {
    if (!(e->flags & kEdgeFill1Mask) || (e->flags & kEdgeFill2Mask)) continue;
    if ((Crossings(e, point) & 1) == 0) continue;
    *winding = int32_t(uint32_t(*winding) + ((e->flags & kEdgeDown) ? 1u : uint32_t(-1)));
  }
  for (SObject* child = object->bottomChild; child; child = child->above) {
    STransform inner = *t;
    inner.Concat(STransform{child->mat, child->cxform});
    if (!AddWinding(child, &inner, point, winding)) return false;
  }
  return true;
}

// Older movies read a clip by its fills and fill rules. A clip made of a clip's children is
// the union of theirs, so that such a clip lets hits through where it shows its shapes.
bool ContainsByFills(SObject* object, const STransform* t, SPOINT* point) {
  const SRECT saved = object->devBounds;
  object->CalcDevBounds(&t->mat);
  const bool inside = object->HitTestOne(t, point, 0);
  object->devBounds = saved;
  if (inside) return true;
  for (SObject* child = object->bottomChild; child; child = child->above) {
    STransform inner = *t;
    inner.Concat(STransform{child->mat, child->cxform});
    if (ContainsByFills(child, &inner, point)) return true;
  }
  return false;
}

// Whether the clip (its transform concatenated in t) holds the point.
bool ClipContains(SObject* clip, const STransform* t, SPOINT* point, int32_t* winding) {
  if (!winding && clip->CalcSObjectVersion() < kClipWindingVersion) return ContainsByFills(clip, t, point);
  int32_t own = 0;
  int32_t* counter = winding ? winding : &own;
  if (!AddWinding(clip, t, point, counter)) return false;
  return *counter != 0;
}

SObject* FirstBeyondClip(const SObject* clip) {
  SObject* s = clip->above;
  while (s && s->depth <= int32_t(clip->clipDepth)) s = s->above;
  return s;
}

bool PointInLocalBounds(const SRECT* local, const STransform* t, const SPOINT* point) {
  MATRIX inverse;
  MatrixInvert(&t->mat, &inverse);
  SPOINT p;
  MatrixTransformPoint(&inverse, point, &p);
  return RectPointIn(local, &p);
}

// Skipped when the object has a mask and the point lies outside it.
bool OutsideMask(SObject* object, SPOINT* point) {
  if (!object->IsMasked()) return false;
  STransform stage;
  object->maskPartner->GetObjectTransform(&stage);
  return object->maskPartner->HitClipper(&stage, point, 1, nullptr) == nullptr;
}

// A stand-in object for one button record, placed through the record's matrix onto t.
class RecordObject {
 public:
  RecordObject(SObject* button, const buttonrecords::Record& record, const STransform* t) {
    object.InitObject(button->display);
    object.parent = button;
    object.character = record.character;
    object.mat = record.mat;
    object.cxform = record.cxform;
    transform = *t;
    transform.Concat(STransform{record.mat, record.cxform});
    object.CalcDevBounds(&transform.mat);
  }
  ~RecordObject() { object.FreeCache(); }

  SObject object;
  STransform transform;
};

}  // namespace

bool SObject::IsButtonMovieClip() const {
  DisplayHost* host = Host();
  if (!IsClip() || !thread || !host || host->TimelineRoot(thread) != this) return false;
  if (host->TimelineClipEvents(thread).GetEventFlags() & kButtonEventMask) return true;
  // Handler methods defined on the clip's object or its prototypes; an object not made yet
  // has none.
  ScriptObject* object = host->TimelineScriptObject(thread);
  return object && (object->GetEventFlags() & kButtonEventMask) != 0;
}

// The clip's "hitArea" variable, read in the clip's own sandbox, when it names a clip that
// is on stage (placed under the stage and not parked for its unload work).
SObject* SObject::HitAreaObject() const {
  DisplayHost* host = Host();
  if (!host || !thread || host->TimelineRoot(thread) != this) return nullptr;
  ScriptObject* object = host->TimelineScriptObject(thread);
  if (!object) return nullptr;
  EnterSecurityContext scope(host->Machine().Runtime(), host->TimelineContext(thread));
  ScriptVariable* slot = object->FindVariable(kHitAreaName);
  ScriptThread* named = slot ? slot->value.GetMovieClip() : nullptr;
  SObject* area = named && !host->TimelineUnloaded(named) ? host->TimelineRoot(named) : nullptr;
  if (!area || (area->state & kFreed)) return nullptr;
  const SObject* at = area;
  while (at->parent && at->depth >= 0) at = at->parent;
  return at == &display->root ? area : nullptr;
}

bool SObject::HitTestOne(const STransform* t, SPOINT* point, int asShape) {
  if (Kind() == kCharacterEditText) {
    const SRECT* local = GetBounds();
    return local && PointInLocalBounds(local, t, point);
  }
  if (asShape) return IsButtonMovieClip() && ClipContains(this, t, point, nullptr);
  if (RectIsEmpty(&devBounds) || !RectPointIn(&devBounds, point)) return false;
  TestEdges built(this, t);
  const CRaster* raster = FillRasterOf(this);
  if (!built.Ok() || !raster) return false;
  bool crossed = false;
  for (const REdge* e = edges; e; e = e->next) {
    const int count = Crossings(e, point);
    for (int i = 0; i < count; ++i) ApplyCrossing(raster, e);
    crossed = crossed || count > 0;
  }
  const bool open = TakeStates(raster, this);
  return crossed && open;
}

SObject* SObject::HitClipper(const STransform* parent, SPOINT* point, int asMask, int32_t* winding) {
  STransform t = *parent;
  t.Concat(STransform{mat, cxform});
  const bool inside = ClipContains(this, &t, point, winding);
  if (asMask) return inside ? this : nullptr;
  return inside ? above : FirstBeyondClip(this);
}

void SObject::HitTest(SObject*& hit, const STransform* parent, SPOINT* point, int ignoreVisibility, int asShape) {
  if (!(flags & kVisible) && !ignoreVisibility) return;
  if (OutsideMask(this, point)) return;
  if (flags & kIsMask) asShape = 1;
  STransform t = *parent;
  t.Concat(STransform{mat, cxform});
  const SRECT saved = devBounds;
  CalcDevBounds(&t.mat);
  const bool self = HitTestOne(&t, point, asShape);
  devBounds = saved;
  if (self) hit = this;
  for (SObject* child = bottomChild; child;) {
    if (child->clipDepth) {
      child = child->HitClipper(&t, point, 0, nullptr);
      continue;
    }
    child->HitTest(hit, &t, point, ignoreVisibility, asShape);
    child = child->above;
  }
  // A clip layer that acts as a button can itself be hit, above what it clips.
  for (SObject* child = bottomChild; child;) {
    if (!child->clipDepth) {
      child = child->above;
      continue;
    }
    child->HitTest(hit, &t, point, ignoreVisibility, 1);
    child = FirstBeyondClip(child);
  }
}

void SObject::HitButton(SObject*& hit, const STransform* parent, SPOINT* point, int ignoreVisibility, int deep) {
  if (!(flags & kVisible) && !ignoreVisibility) return;
  if (OutsideMask(this, point)) return;
  if (flags & kIsMask) ignoreVisibility = 1;
  STransform t = *parent;
  t.Concat(STransform{mat, cxform});

  // A field with links is hit only over a link; without its text object a field has no
  // bounds and is not hit.
  if (Kind() == kCharacterEditText) {
    if (text && text->HasLinks()) {
      const int shift = Host() ? Host()->ScreenDirtyList().Shift() : 0;
      const SPOINT local = text->FieldPointFromDevice(*point, t.mat, shift);
      const char* target = nullptr;
      if (text->AnchorFromPos(local.x, local.y, target)) hit = this;
      return;
    }
    const SRECT* local = GetBounds();
    if (local && PointInLocalBounds(local, &t, point)) hit = this;
    return;
  }
  if (deep && IsClip() && thread) {
    SObject* inner = nullptr;
    HitButtonChildren(inner, &t, point, ignoreVisibility, deep);
    if (inner && !inner->IsClip()) {
      hit = inner;
      return;
    }
    SObject* any = nullptr;
    HitTest(any, parent, point, ignoreVisibility, 0);
    if (any) hit = this;
    return;
  }
  if (IsButtonMovieClip()) {
    if (HitButtonClip(parent, point, ignoreVisibility)) hit = this;
    return;
  }
  if (HitButtonRecords(&t, point)) hit = this;
  HitButtonChildren(hit, &t, point, ignoreVisibility, deep);
  for (SObject* child = bottomChild; child;) {
    if (!child->clipDepth) {
      child = child->above;
      continue;
    }
    child->HitButton(hit, &t, point, 1, deep);
    child = FirstBeyondClip(child);
  }
}

void SObject::HitButtonChildren(SObject*& hit, const STransform* t, SPOINT* point, int ignoreVisibility, int deep) {
  for (SObject* child = bottomChild; child;) {
    if (child->clipDepth) {
      child = child->HitClipper(t, point, 0, nullptr);
      continue;
    }
    child->HitButton(hit, t, point, ignoreVisibility, deep);
    child = child->above;
  }
}

// A clip with button events is hit over its "hitArea" object when it names one on stage,
// else over its own shapes.
bool SObject::HitButtonClip(const STransform* parent, SPOINT* point, int ignoreVisibility) {
  SObject* found = nullptr;
  if (SObject* area = HitAreaObject()) {
    STransform stage;
    area->GetObjectTransform(&stage);
    area->HitTest(found, &stage, point, 1, 0);
  } else {
    HitTest(found, parent, point, ignoreVisibility, 0);
  }
  return found != nullptr;
}

// A button is hit over the shapes of its hit-test records.
bool SObject::HitButtonRecords(const STransform* t, SPOINT* point) {
  if (Kind() != kCharacterButton || !character || !Host()) return false;
  bool recordHit = false;
  buttonrecords::ForEachRecord(*Host(), character, [&](const buttonrecords::Record& record) {
    if (!record.character || !(record.flags & buttonrecords::kStateHitTest)) return false;
    RecordObject stand(this, record, t);
    recordHit = stand.object.HitTestOne(&stand.transform, point, 0);
    return recordHit;
  });
  return recordHit;
}

int SObject::CalcButtonBounds(SRECT* bounds) {
  RectSetEmpty(bounds);
  STransform t;
  GetObjectTransform(&t);
  t.Concat(STransform{mat, cxform});
  const uint8_t kind = Kind();
  if (kind == kCharacterButton && character && Host()) {
    buttonrecords::ForEachRecord(*Host(), character, [&](const buttonrecords::Record& record) {
      if (!record.character || !(record.flags & buttonrecords::kStateHitTest)) return false;
      RecordObject stand(this, record, &t);
      const SRECT& r = stand.object.devBounds;
      if (RectIsEmpty(&r)) return false;
      if (RectIsEmpty(bounds)) {
        *bounds = r;
      } else {
        RectUnion(bounds, &r, bounds);
      }
      return false;
    });
  } else if (IsClip() || kind == kCharacterRootClip) {
    GetBoundingBox(this, bounds, true);
  } else if (kind == kCharacterEditText) {
    const SRECT* local = GetBounds();
    if (local) MatrixTransformRectFast(&t.mat, local, bounds);
  }
  return RectIsEmpty(bounds) ? 0 : 1;
}
