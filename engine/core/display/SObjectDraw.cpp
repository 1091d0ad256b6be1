// The draw pass of display objects: cached edges built from the character through the
// object's transform, handed to the rasteriser bottom first, with clip layers clipping the
// siblings above them.
#include "core/display/SObject.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "foundation/EngineMemory.h"
#include "core/display/DrawInfo.h"
#include "core/display/ImageSprite.h"
#include "core/swf/SCharacter.h"
#include "core/display/SCharacterShape.h"
#include "core/swf/ShapeParser.h"
#include "core/display/Surface.h"
#include "core/display/VideoCodec.h"
#include "core/text/RichEdit.h"
#include "render/CRaster.h"
#include "render/RColor.h"
#include "render/REdge.h"

namespace {

bool IsShapeKind(uint8_t kind) {
  return kind == kCharacterShape || kind == kCharacterText || kind == kCharacterMorphShape ||
         kind == kCharacterAttachedBitmap || kind == kCharacterVideoStream;
}

// A colour transform that leaves nothing visible: alpha multiply plus add at most 0.
bool FullyTransparent(const ColorTransform& c) {
  return c.flags != 0 && int32_t(c.alphaMul) + int32_t(c.alphaAdd) <= 0;
}

}  // namespace

bool SObject::BuildEdges(const STransform* t) {
  // Fills are prepared for painting only when the rasteriser has a frame buffer to paint into.
  CRaster* prepareFor = display && display->raster && display->raster->buffer ? display->raster : nullptr;
  return BuildEdgesFor(t, prepareFor);
}

void SObject::FillShapeContext(SShapeContext* context, CRaster* prepareFor) const {
  ScriptPlayer* movie = character ? character->player : nullptr;
  context->movie = movie && display->host ? display->host->MovieReader(movie) : nullptr;
  context->abortWord = &display->rasterPlayer.abortWord;
  context->version = movie && display->host ? display->host->MovieVersion(movie) : 0;
  context->allocator = display->globals ? display->globals->MainAllocator() : nullptr;
  context->edgePool = &display->edgePool;
  context->fillPool = &display->fillPool;
  context->raster = prepareFor;
}

bool SObject::BuildEdgesFor(const STransform* t, CRaster* prepareFor) {
  if (edges || fills) return true;
  if (!character || !display || !display->poolsReady) return false;
  if (character->kind == kCharacterAttachedBitmap) return BuildAttachedBitmapEdges(this, t, prepareFor);
  if (character->kind == kCharacterVideoStream) return BuildVideoEdges(this, t, prepareFor);
  if (drawInfo) {
    paintDirectly = 0;
    const DrawTarget target{&display->edgePool, &display->fillPool, &edges, &fills, CalcSObjectVersion(), &rebuild};
    const bool built = drawInfo->BuildEdges(t, clipDepth != 0, prepareFor, target);
    if (!built) {
      FreeShapeEdges(&display->edgePool, &edges);
      FreeShapeFills(&display->fillPool, &fills);
    }
    return built;
  }
  SShapeCharacter shape;
  if (!ShapeCharacterOf(character, &shape)) return true;
  SShapeContext context;
  FillShapeContext(&context, prepareFor);
  // Fonts are found in the character's movie; bitmap fills decode their bitmaps on first use.
  if (display->host) display->host->SetShapeLookups(&context, character->player);
  SShapeObject built;
  built.clipDepth = clipDepth;
  built.ratio = ratio;
  bool ok = BuildShapeObjectEdges(&context, &shape, &t->mat, &t->cxform, &built, clipDepth != 0, &devBounds);
  edges = built.edges;
  fills = built.fills;
  rebuild = built.rebuild;
  paintDirectly = built.paintDirectly;
  return ok;
}

void SObject::Translate(int32_t dx, int32_t dy) {
  TranslateShapeEdges(edges, dx, dy);
  if (text) text->TranslateEdges(dx, dy);
}

bool SObject::DrawSimple(CRaster* raster, const STransform* t, RColor* clip) {
  if (FullyTransparent(t->cxform)) return true;
  if (DrawsIntoOwnImage(this, raster)) {
    raster->Flush();
    return true;
  }
  if (!BuildEdges(t)) return false;
  if (!edges) return true;
  // A mask whose shape was a rectangle leaves its edges out until something draws under it.
  if (clip && clip != RColor::ClipChainEnd() && !clip->added && clip->object) {
    AddClipperEdges(raster, clip->object, clip, clip->parentClip);
  }
  raster->AddEdges(edges, fills, clip);
  edgesAdded = 1;
  return true;
}

bool SObject::DrawSelf(CRaster* raster, const STransform* t, RColor* clip) {
  if (Kind() == kCharacterEditText) return DrawEditTextSelf(raster, t, clip);
  if (!IsShapeKind(Kind()) && !drawInfo) return true;
  // A clip's own drawing gets no device bounds from a cached parent's update pass.
  if (drawInfo && RectIsEmpty(&devBounds)) CalcDevBounds(&t->mat);
  // A surface's rasteriser clips in its buffer's units, which start at the surface origin.
  SRECT clipRect = raster->clip;
  RectOffset(raster->originX, raster->originY, &clipRect);
  if (RectIsEmpty(&devBounds) || !RectTestIntersect(&devBounds, &clipRect)) return true;
  bool ok = DrawSimple(raster, t, clip);
  if (ok) {
    flags |= kDrawn;
  } else {
    flags &= uint8_t(~kDrawn);
  }
  return ok;
}

bool SObject::Draw(CRaster* raster, const STransform* parent, RColor* clip, int asMask) {
  if ((flags & kIsMask) && !asMask) return true;
  const bool cached = HasCachedSurface();
  if (!(flags & kVisible) && !forceDraw) {
    // A hidden cached clip still keeps its pixels current; it shows nothing.
    if (cached) DrawSurface(raster, parent, clip, asMask);
    return true;
  }
  STransform t = *parent;
  t.Concat(STransform{mat, cxform});
  // Painting into its own surface, a cached object is drawn unmasked: its mask applies when
  // the pixels are composited.
  const bool intoOwnSurface = cached && forceDraw;
  bool alphaMasked = cached && IsMasked() && maskPartner->HasCachedSurface();
  // The mask limits the object and everything below it; an outer clip still applies to the mask.
  if (IsMasked() && !alphaMasked && !intoOwnSurface) {
    // Its pixels are not used for this; its subtree's edges now serve the clip fill.
    if (maskPartner->surface) maskPartner->surface->needsRepaint = 1;
    clip = BuildClipperEdges(raster, maskPartner, clip, nullptr);
    if (!clip) return false;
  }
  if (cached && !forceDraw) {
    if (DrawSurface(raster, parent, clip, asMask)) return true;
    if (alphaMasked) {
      maskPartner->surface->needsRepaint = 1;
      clip = BuildClipperEdges(raster, maskPartner, clip, nullptr);
      if (!clip) return false;
    }
  }
  if (!DrawSelf(raster, &t, clip)) return false;
  for (SObject* child = bottomChild; child;) {
    if (child->clipDepth) {
      SObject* next = nullptr;
      if (!child->DrawClipBracket(raster, &t, clip, &next)) return false;
      child = next;
      continue;
    }
    if (!child->Draw(raster, &t, clip, 0)) return false;
    child = child->above;
  }
  return true;
}

// The siblings up to the layer's clip depth draw under the layer's clip fill. A character
// that cannot become a clip clips nothing, and drawing goes on with the next sibling.
bool SObject::DrawClipBracket(CRaster* raster, const STransform* parent, RColor* clip, SObject** next) {
  *next = nullptr;
  RColor* clipFill = nullptr;
  if (!DrawClipBracketSelf(raster, parent, clip, &clipFill, next)) return false;
  if (*next) return true;
  SObject* sibling = above;
  for (; sibling && sibling->depth <= int32_t(clipDepth);) {
    if (sibling->clipDepth) {
      SObject* after = nullptr;
      if (!sibling->DrawClipBracket(raster, parent, clipFill, &after)) return false;
      sibling = after;
      continue;
    }
    if (!sibling->Draw(raster, parent, clipFill, 0)) return false;
    sibling = sibling->above;
  }
  *next = sibling;
  return true;
}

// A layer with children clips to itself and all of them; a layer without children gets its
// clip fill from the edge building, which gives an object with a clip depth one.
bool SObject::DrawClipBracketSelf(CRaster* raster, const STransform* parent, RColor* clip, RColor** clipFill,
                                  SObject** next) {
  if (bottomChild) {
    *clipFill = BuildClipperEdges(raster, this, clip, parent);
    if (!*clipFill) return false;
    flags |= kDrawn;
    return true;
  }
  STransform t = *parent;
  t.Concat(STransform{mat, cxform});
  if (!BuildEdges(&t)) return false;
  if (!fills || fills->kind != kRColorClipMask) {
    *next = above;
    return true;
  }
  RColor* fill = fills;
  // Its rectangle is not worked out: masks inside it take it for a general shape.
  fill->boundsKnown = 0;
  fill->object = this;
  fill->parentClip = clip ? clip : RColor::ClipChainEnd();
  flags |= kDrawn;
  AddClipperEdges(raster, this, fill, fill->parentClip);
  *clipFill = fill;
  return true;
}

RColor* NewClippedBitmapFill(DisplayList* display, CRaster* raster, SBitmapCore* bitmap, uint8_t fillFlags,
                             const STransform* t, const MATRIX& pixelsToTwips, bool transparent) {
  RColor* fill = static_cast<RColor*>(display->fillPool.Alloc());
  if (!fill) return nullptr;
  std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
  fill->SetUp(raster);
  RColorBMInfo* info = fill->slot ? raster->CreateColorBMInfo() : nullptr;
  if (!info) {
    RColor* fills = fill;
    FreeShapeFills(&display->fillPool, &fills);
    return nullptr;
  }
  info->bitmap = bitmap;
  info->flags = uint8_t(kBitmapFillClipped | fillFlags);
  if (t->cxform.flags != 0) {
    info->hasColorTransform = 1;
    info->colorTransform = t->cxform;
  }
  MatrixIdentity(&info->matrix);
  BitmapMatrixSetup(&t->mat, &pixelsToTwips, raster->factor, &info->deviceMatrix);
  fill->SetBitmap(info);
  fill->transparent = transparent ? 1 : 0;
  fill->layer = 0;
  fill->BuildCache();
  return fill;
}

void SetRectangleEdges(SObject* object, const STransform* t, RColor* fill) {
  DisplayList* display = object->display;
  const SRECT& b = object->character->bounds;
  const SPOINT local[4] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}};
  SPOINT corners[4];
  for (int i = 0; i < 4; ++i) MatrixTransformPoint(&t->mat, &local[i], &corners[i]);
  REdge* head = nullptr;
  REdgeAdder adder;
  adder.edgePool = &display->edgePool;
  adder.clamp = 1;
  adder.rule = kFillRuleEvenOdd;
  adder.fill1 = fill;
  adder.head = &head;
  for (int i = 0; i < 4; ++i) adder.AddEdge(&corners[i], &corners[(i + 1) % 4]);
  fill->next = nullptr;
  object->fills = fill;
  object->edges = head;
}
