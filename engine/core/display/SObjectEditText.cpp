// Edit-text display objects in the draw pass: the field's border, background and glyphs as
// edges of the rasteriser under the field's own clip, or painted straight into the frame
// buffer through the host's device text once what lies below has been painted.
#include "core/display/SObject.h"

#include "foundation/EngineMemory.h"
#include "core/display/DisplayList.h"
#include "core/text/EDevice.h"
#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"
#include "core/display/Surface.h"
#include "core/text/RichEdit.h"
#include "foundation/Allocator.h"
#include "render/CRaster.h"
#include "render/RColor.h"

namespace {

// A colour transform that leaves nothing visible: alpha multiply plus add at most 0.
bool HidesEverything(const ColorTransform& c) { return c.flags != 0 && int32_t(c.alphaMul) + int32_t(c.alphaAdd) <= 0; }

}  // namespace

void SObject::FreeEditText() {
  if (!text) return;
  RichEdit* gone = text;
  text = nullptr;
  if (display && display->poolsReady) gone->FreeCache(&display->edgePool, &display->fillPool);
  AllocatorDelete(gone);
}

bool SObject::DrawsDeviceText(const CRaster* raster) const {
  if (!text || !raster || !raster->buffer || !text->DrawsDeviceText()) return false;
  // The plain walk takes the device path only once a field without outlines was defined.
  return !display || display->devFontWalk || display->deviceText[0] || display->deviceText[1];
}

namespace {

// Marks the display list as in the device-text walk for one scope, restoring what was there.
class DevFontWalk {
 public:
  explicit DevFontWalk(DisplayList* display) : display_(display), was_(display ? display->devFontWalk : 0) {
    if (display_) display_->devFontWalk = 1;
  }
  ~DevFontWalk() {
    if (display_) display_->devFontWalk = was_;
  }
  DevFontWalk(const DevFontWalk&) = delete;
  DevFontWalk& operator=(const DevFontWalk&) = delete;

 private:
  DisplayList* display_;
  uint8_t was_;
};

}  // namespace

bool SObject::DrawDevFont(CRaster* raster, const STransform* parent, RColor* clip, int asMask) {
  DevFontWalk walk(display);
  return Draw(raster, parent, clip, asMask);
}

bool SObject::DrawDevFontSelf(CRaster* raster, const STransform* t, RColor* clip) {
  DevFontWalk walk(display);
  return DrawSelf(raster, t, clip);
}

bool SObject::BuildEditTextEdges(const STransform* t, CRaster* prepareFor) {
  if (edges || fills || text->HasEdges()) return true;
  if (!display || !display->poolsReady) return false;
  SShapeContext context;
  FillShapeContext(&context, prepareFor);
  SShapeObject glyphs;
  text->SetColorTransform(&t->cxform);
  text->SetShapeTargets(&context, &glyphs, text->BorderShape(), text->ClipShape());
  // Edges are kept in stage units; the rasteriser of an enclosing surface takes its origin
  // off every edge it is given, the field's as everyone else's.
  text->SetSurfaceOrigin(false, SPOINT{0, 0});
  text->SetTransform(t->mat);
  text->Draw(nullptr, nullptr);
  text->SetShapeTargets(nullptr, nullptr, nullptr, nullptr);
  text->SetColorTransform(nullptr);
  edges = glyphs.edges;
  fills = glyphs.fills;
  return !context.Aborted();
}

// Through the device: the pixels below are painted first, then the field goes straight into
// the buffer, and the rasteriser composites whatever comes later over them.
bool SObject::DrawEditText(CRaster* raster, const STransform* t, RColor* clip) {
  (void)clip;
  raster->Flush();
  MATRIX pixels;
  raster->RemoveSuperSampleFactor(&t->mat, &pixels);
  SPOINT origin{raster->originX, raster->originY};
  raster->RemoveSuperSampleFactor(&origin);
  pixels.tx -= origin.x;
  pixels.ty -= origin.y;
  text->SetColorTransform(&t->cxform);
  text->SetTransform(pixels);
  ETextTool tool;
  tool.bits = raster->buffer;
  tool.mainFrameBuffer = GetParentSurface() == nullptr;
  const SRECT pixelClip = raster->pixelClip;
  text->Draw(&tool, &pixelClip);
  text->SetColorTransform(nullptr);
  raster->NotifyBitBufferModified(raster->buffer);
  return true;
}

// A field alone in the pass so far, built for the rasteriser that paints it and under no
// clip of another object, makes the pass its own until something else joins it: drawn again
// unchanged and moved by whole pixels, it builds nothing and the rasteriser writes the pass it
// kept, moved (FieldView::SetDrawOwnsPass).
bool SObject::DrawEditTextSelf(CRaster* raster, const STransform* t, RColor* clip) {
  if (!text) return true;
  SRECT clipRect = raster->clip;
  RectOffset(raster->originX, raster->originY, &clipRect);
  if (RectIsEmpty(&devBounds) || !RectTestIntersect(&devBounds, &clipRect)) return true;
  if (HidesEverything(t->cxform)) return true;
  flags &= uint8_t(~kDrawn);
  if (DrawsDeviceText(raster)) {
    if (!DrawEditText(raster, t, clip)) return false;
    flags |= kDrawn;
    return true;
  }
  CRaster* prepareFor = display && display->raster && display->raster->buffer ? display->raster : nullptr;
  const bool ownsPass = prepareFor == raster && !clip;
  text->SetDrawOwnsPass(ownsPass);
  const bool built = BuildEditTextEdges(t, prepareFor);
  text->SetDrawOwnsPass(false);
  if (!built) return false;
  flags |= kDrawn;
  if (ownsPass && text->PassReplayed()) {
    raster->DeferNamedPass(&SObject::AddDeferredEditText, this);
    edgesAdded = 1;
    return true;
  }
  AddEditTextEdges(raster, clip);
  if (ownsPass) raster->SealNamedPass();
  return true;
}

void SObject::AddEditTextEdges(CRaster* raster, RColor* clip) {
  if (clip && clip != RColor::ClipChainEnd() && !clip->added && clip->object) {
    AddClipperEdges(raster, clip->object, clip, clip->parentClip);
  }
  SShapeObject* border = text->BorderShape();
  if (border->edges) raster->AddEdges(border->edges, border->fills, clip);
  RColor* glyphClip = clip;
  SShapeObject* own = text->ClipShape();
  if (!clip && own->edges) {
    raster->AddEdges(own->edges, own->fills, nullptr);
    glyphClip = own->fills;
  }
  if (edges) raster->AddEdges(edges, fills, glyphClip);
  edgesAdded = 1;
}

// The edges of a field whose pass was replayed, needed after all: built as that draw would
// have built them (the field keeps the transform it was given) and added, the pass its own
// again until the edges that join it are added.
void SObject::AddDeferredEditText(void* owner, CRaster* raster) {
  SObject* object = static_cast<SObject*>(owner);
  if (!object->text || object->edges || object->fills || object->text->HasEdges()) return;
  STransform t;
  t.mat = object->text->Transform();
  t.cxform = object->text->ReplayedColorTransform();
  object->text->SetDrawOwnsPass(true);
  const bool built = object->BuildEditTextEdges(&t, raster);
  object->text->SetDrawOwnsPass(false);
  if (!built) return;
  object->AddEditTextEdges(raster, nullptr);
  raster->SealNamedPass();
}
