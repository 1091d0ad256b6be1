// Masks and clip fills of the draw pass: an object masked by another draws only inside the
// union of the mask and its descendants, whose outlines become the edges of one clip fill.
#include "core/display/SObject.h"

#include "foundation/EngineMemory.h"
#include "core/display/DisplayList.h"
#include "core/swf/ShapeParser.h"
#include "render/CRaster.h"
#include "render/GlyphMasks.h"

namespace {

// An edge between two filled areas lies inside the mask: under the winding rule it would
// count as a boundary and cut the mask along it, so it is given back instead.
void RewriteToClip(ChunkAllocator* edgePool, REdge** list, uint32_t slot) {
  // A glyph drawn through its mask becomes its edges first: they are what the clip takes.
  RealiseGlyphStandIns(edgePool, *list);
  for (REdge** link = list; *link;) {
    REdge* e = *link;
    if ((e->flags & kEdgeFill2Mask) != 0 && (e->flags & kEdgeFill1Mask) != 0) {
      *link = e->next;
      edgePool->Free(e);
      continue;
    }
    e->flags = (e->flags & (kEdgeLine | kEdgeDown)) | (kFillRuleWinding << kEdgeRuleShift) | (slot & kEdgeFill1Mask);
    link = &e->next;
  }
}

// Builds the edges of the object and its descendants through t (the object's parent
// transform), rewrites them to the clip fill and unites their device bounds into bounds.
bool BuildClipTree(SObject* object, const STransform* parent, RColor* clipFill, SRECT* bounds) {
  STransform t = *parent;
  t.Concat(STransform{object->mat, object->cxform});
  object->CalcDevBounds(&t.mat);
  if (!object->BuildEdges(&t)) return false;
  // What the mask lets through lies within its shapes: when they change, their old and new
  // places are redrawn.
  object->flags |= SObject::kDrawn;
  RewriteToClip(&object->display->edgePool, &object->edges, clipFill->slot);
  if (!RectIsEmpty(&object->devBounds)) {
    if (RectIsEmpty(bounds)) {
      *bounds = object->devBounds;
    } else {
      RectUnion(bounds, &object->devBounds, bounds);
    }
  }
  for (SObject* child = object->bottomChild; child; child = child->above) {
    if (!BuildClipTree(child, &t, clipFill, bounds)) return false;
  }
  return true;
}

// Exactly two straight vertical edges with the same top and bottom: an axis-aligned rectangle.
bool EdgesFormRectangle(const SObject* mask, SRECT* rect) {
  const REdge* first = nullptr;
  const REdge* second = nullptr;
  int count = 0;
  auto visit = [&](const SObject* o, auto& self) -> void {
    for (const REdge* e = o->edges; e; e = e->next) {
      if (++count == 1) first = e;
      if (count == 2) second = e;
    }
    for (const SObject* c = o->bottomChild; c; c = c->above) self(c, self);
  };
  visit(mask, visit);
  if (count != 2) return false;
  const REdge* pair[2] = {first, second};
  for (const REdge* e : pair) {
    if (!(e->flags & kEdgeLine) || e->x0 != e->x2) return false;
  }
  if (first->y0 != second->y0 || first->y2 != second->y2) return false;
  rect->xmin = first->x0 < second->x0 ? first->x0 : second->x0;
  rect->xmax = first->x0 < second->x0 ? second->x0 : first->x0;
  rect->ymin = first->y0;
  rect->ymax = first->y2;
  return true;
}

void RectangleTest(const SObject* mask, RColor* clipFill, const RColor* parentClip) {
  bool parentRectangular = !parentClip || parentClip == RColor::ClipChainEnd() || parentClip->boundsKnown;
  SRECT rect;
  const SRECT zero = {0, 0, 0, 0};
  if (!parentRectangular || !EdgesFormRectangle(mask, &rect)) {
    clipFill->boundsKnown = 0;
    return;
  }
  if (parentClip && parentClip != RColor::ClipChainEnd()) {
    SRECT inside;
    RectIntersect(&rect, &parentClip->bounds, &inside);
    rect = RectIsEmpty(&inside) ? zero : inside;
  }
  clipFill->bounds = rect;
}

}  // namespace

RColor* SObject::BuildClipperEdges(CRaster* raster, SObject* mask, RColor* clip, const STransform* t) {
  if (!mask || !mask->display || !mask->display->poolsReady) return nullptr;
  DisplayList* list = mask->display;
  RectSetEmpty(&mask->devBounds);
  STransform stage;
  if (!t) {
    mask->GetObjectTransform(&stage);
    t = &stage;
  }
  SShapeContext context;
  context.fillPool = &list->fillPool;
  context.raster = raster;
  RColor* clipFill = CreateShapeClipColor(&context);
  if (!clipFill) return nullptr;
  clipFill->bounds = SRECT{0, 0, 0, 0};
  SRECT bounds;
  RectSetEmpty(&bounds);
  if (!BuildClipTree(mask, t, clipFill, &bounds)) {
    FreeShapeFills(&list->fillPool, &clipFill);
    return nullptr;
  }
  mask->devBounds = bounds;
  RectangleTest(mask, clipFill, clip);
  clipFill->object = mask;
  clipFill->parentClip = clip ? clip : RColor::ClipChainEnd();
  // The mask's own fills are no longer referenced by its rewritten edges.
  FreeShapeFills(&list->fillPool, &mask->fills);
  mask->fills = clipFill;
  if (!clipFill->boundsKnown) AddClipperEdges(raster, mask, clipFill, clipFill->parentClip);
  return clipFill;
}

void SObject::AddClipperEdges(CRaster* raster, SObject* owner, RColor* clipFill, RColor* parentClip) {
  if (parentClip && parentClip != RColor::ClipChainEnd() && !parentClip->added && parentClip->object) {
    AddClipperEdges(raster, parentClip->object, parentClip, parentClip->parentClip);
  }
  if (owner->edges) raster->AddEdges(owner->edges);
  owner->edgesAdded = 1;
  for (SObject* child = owner->bottomChild; child; child = child->above) {
    AddClipperEdges(raster, child, clipFill, nullptr);
  }
  if (!parentClip) return;
  // Only the clip fill is bound, whatever follows it in its owner's list.
  RColor* rest = clipFill->next;
  clipFill->next = nullptr;
  raster->AddEdges(nullptr, clipFill, parentClip);
  clipFill->next = rest;
  clipFill->added = 1;
}

void SObject::SetMask(SObject* mask) {
  if (mask == this) return;
  if (maskPartner) {
    SObject* old = maskPartner;
    maskPartner = nullptr;
    if (old->maskPartner == this) old->maskPartner = nullptr;
    old->flags &= uint8_t(~kIsMask);
    old->Modify();
  }
  flags &= uint8_t(~kIsMask);
  Modify();
  if (!mask) return;
  // One partner field serves both directions: whatever the new mask masks, or is masked by, goes.
  if (mask->maskPartner && (mask->flags & kIsMask)) {
    mask->maskPartner->SetMask(nullptr);
  } else if (mask->maskPartner) {
    mask->SetMask(nullptr);
  }
  mask->maskPartner = this;
  mask->flags |= kIsMask;
  mask->clipDepth = 0;
  clipDepth = 0;
  maskPartner = mask;
  mask->Modify();
}
