// One placed character instance in the display tree: its transform, tree links, device
// bounds and change marks, and the release of an object with its subtree.
#ifndef VIREO_CORE_DISPLAY_SOBJECT_H
#define VIREO_CORE_DISPLAY_SOBJECT_H

#include "foundation/Geometry.h"
#include "media/VideoTarget.h"
#include "render/ColorTransform.h"

#include <cstdint>

class CRaster;
class DrawInfo;
class DisplayList;
class RColor;
class SBitmapCore;
class RichEdit;
struct REdge;
class CorePlayer;
class DisplayHost;
struct PlaceInfo;
struct SCharacter;
struct SShapeContext;
class ScriptThread;
class SecurityContext;
class Surface;
struct VideoObjectState;

// The transform handed down the draw and hit-test passes.
struct STransform {
  MATRIX mat;
  ColorTransform cxform;

  void Init();
  // This transform becomes the child's transform applied after this one.
  void Concat(const STransform& child);
};

// A video object is what the video decompressors of media draw into (VideoTarget).
struct SObject : VideoTarget {
  // flags
  static constexpr uint8_t kScriptControlled = 0x01;
  static constexpr uint8_t kDrawn = 0x02;
  static constexpr uint8_t kModified = 0x04;
  static constexpr uint8_t kVisible = 0x08;
  static constexpr uint8_t kConstructorPushed = 0x10;
  static constexpr uint8_t kUnderConstruction = 0x20;
  static constexpr uint8_t kIsMask = 0x40;
  static constexpr uint8_t kTopFlag = 0x80;
  // state byte
  static constexpr uint8_t kFreed = 0x01;

  // What a parent's translation hands its children in the update pass.
  struct TranslationInfo {
    int32_t dx;
    int32_t dy;
    int32_t reuse;
  };
  static const TranslationInfo kNoReuse;

  DisplayList* display;
  SObject* parent;
  // Parents above it up to the stage, known from its placement (0 for the stage itself).
  int32_t nesting = 0;
  SObject* above;        // next sibling, at the same or a greater depth
  SObject* bottomChild;  // children sorted by ascending depth
  SCharacter* character;
  int32_t depth;
  uint16_t ratio;
  uint16_t clipDepth;
  char* name;
  ScriptThread* thread;  // the clip's own timeline, or the parent's
  MATRIX mat;
  ColorTransform cxform;
  SRECT devBounds;
  uint8_t flags;
  uint8_t state;
  uint8_t buttonState;
  uint8_t translatedOnly;
  uint8_t rebuild;
  uint8_t paintDirectly;
  uint8_t spare;
  int16_t videoFrame;
  // A video's decompressor, bitmap, mode and start time (display/VideoCodec.h); null until the
  // video is placed.
  VideoObjectState* video;
  SObject* maskPartner;
  char* strings[3];
  SRECT secondRect;
  REdge* edges;   // cached, in internal device units
  RColor* fills;  // the fills the edges reference, linked through RColor::next
  int32_t edgesAdded;
  int32_t forceDraw;
  int32_t tabIndex;
  uint32_t spareWord;
  // Kept for the script layer's clones: the clip actions the object was placed with.
  const uint8_t* clipActions;
  int32_t clipActionsLength;
  SecurityContext* clipActionsContext;
  bool ownsThread;  // the timeline was made for this object
  uint8_t cacheAsBitmap;
  // The object's own cached bitmap surface (Surface.h), null when it is not cached.
  Surface* surface;
  // The unload pass of this object runs: removing it meanwhile is left to that pass.
  uint8_t unloading;
  // Set by script: "_root" inside the subtree names this object.
  uint8_t lockRoot;
  // What script drew into the object (DrawInfo.h), null until it draws.
  DrawInfo* drawInfo;
  // An edit text's text engine (text/RichEdit.h), made when the object is placed.
  RichEdit* text;
  // The display list's name index (DisplayListNames.cpp): the next object of the same chain,
  // the key the object was filed under and whether it is filed.
  SObject* nameNext;
  uint32_t nameKey;
  bool nameIndexed;

  void InitObject(DisplayList* list);

  bool HasFlag(uint8_t flag) const { return (flags & flag) != 0; }
  uint8_t Kind() const;
  bool IsClip() const;  // a sprite or a loaded-movie clip
  bool IsChildOf(const SObject* object) const;
  int CalcSObjectVersion() const;
  // The timeline that owns the object in script terms (SObjectScript.cpp): from SWF 6 the
  // nearest object, itself included, that shows a timeline and is neither a button nor an
  // edit text; in older movies the object's timeline.
  ScriptThread* GetOwnerThread() const;
  // A variable of the object's timeline as a boolean; defaultValue when it is missing or
  // undefined, or when the object has no character or timeline.
  int GetBooleanProperty(const char* name, int defaultValue) const;
  // The player the object is shown by, which only the rooms above the display reach into,
  // and what the display itself asks of it.
  CorePlayer* GetCorePlayer() const;
  DisplayHost* Host() const;

  void Modify();
  void ModifyTransform(int32_t x, int32_t y);
  void ModifyTransform(const PlaceInfo& info);
  void SetTransformMatrix(const MATRIX* m);
  void SetColorTransform(const ColorTransform& c);
  void SetTransform(const STransform* t);

  // Local bounds in twips; null when there are none.
  const SRECT* GetBounds() const;
  void CalcDevBounds(const MATRIX* m);
  // The stage-to-device matrix of the object (its ancestors and the camera).
  void GetObjectTransform(STransform* t) const;

  // The update pass.
  void CalcUpdate(const MATRIX* parentMatrix, int force, const TranslationInfo* info);
  void CalcUpdateSelf(const MATRIX* m);
  void CalcUpdateSelf(const MATRIX* m, TranslationInfo& info);

  // The draw pass: the object and its subtree join the rasteriser's edges, under clip
  // (null for none). False when the rasteriser or the edge building failed.
  bool Draw(CRaster* raster, const STransform* parent, RColor* clip, int asMask);
  bool DrawSelf(CRaster* raster, const STransform* t, RColor* clip);
  bool DrawSimple(CRaster* raster, const STransform* t, RColor* clip);
  // A clip layer and the siblings it clips; *next receives the first sibling beyond them.
  bool DrawClipBracket(CRaster* raster, const STransform* t, RColor* clip, SObject** next);
  // Builds the layer's clip fill into *clipFill; *next is set when the layer clips nothing.
  bool DrawClipBracketSelf(CRaster* raster, const STransform* t, RColor* clip, RColor** clipFill, SObject** next);
  // Builds the cached edges and fills from the character, through t. BuildEdgesFor prepares
  // the fills for that rasteriser (null: not prepared, no fill slots).
  bool BuildEdges(const STransform* t);
  bool BuildEdgesFor(const STransform* t, CRaster* prepareFor);
  // The display list's pools and the character's movie for building edges.
  void FillShapeContext(SShapeContext* context, CRaster* prepareFor) const;

  // Masks (SObjectMask.cpp). The clip fill of the mask and its descendants, built through t
  // (the mask's parent transform; null: its place on stage) under the outer clip; null when
  // no fill or edge could be had.
  static RColor* BuildClipperEdges(CRaster* raster, SObject* mask, RColor* clip, const STransform* t);
  // Hands the owner's clip edges (and those of pending outer clips) to the rasteriser.
  static void AddClipperEdges(CRaster* raster, SObject* owner, RColor* clipFill, RColor* parentClip);
  // Makes mask the mask of this object (null: no mask), releasing earlier partners of both.
  void SetMask(SObject* mask);
  bool IsMasked() const { return maskPartner && !(flags & kIsMask); }

  // Hit testing (SObjectHitTest.cpp). Points are internal device units.
  // Walks the subtree; hit receives the topmost object whose shape holds the point.
  void HitTest(SObject*& hit, const STransform* parent, SPOINT* point, int ignoreVisibility, int asShape);
  bool HitTestOne(const STransform* t, SPOINT* point, int asShape);
  // A clip layer or mask: as a mask the clip itself or null; in a parent's walk the sibling
  // where the walk goes on. winding, when given, accumulates the non-zero count.
  SObject* HitClipper(const STransform* parent, SPOINT* point, int asMask, int32_t* winding);
  // Walks for button-like objects: buttons, clips with button events, edit texts.
  void HitButton(SObject*& hit, const STransform* parent, SPOINT* point, int ignoreVisibility, int deep);
  void HitButtonChildren(SObject*& hit, const STransform* t, SPOINT* point, int ignoreVisibility, int deep);
  bool HitButtonClip(const STransform* parent, SPOINT* point, int ignoreVisibility);
  bool HitButtonRecords(const STransform* t, SPOINT* point);
  // The device bounds the object presents to navigation; non-zero when not empty.
  int CalcButtonBounds(SRECT* bounds);
  // A clip whose clip events or script object (its methods) handle a button event.
  bool IsButtonMovieClip() const;
  // The object a button clip's "hitArea" names, when shown on stage.
  SObject* HitAreaObject() const;
  void Translate(int32_t dx, int32_t dy);

  // Edit texts (SObjectEditText.cpp). The glyph path builds the field's border, background
  // and glyphs as edges of the draw pass; the device path paints the field into the frame
  // buffer through the text device after what lies below has been painted.
  bool DrawEditTextSelf(CRaster* raster, const STransform* t, RColor* clip);
  bool DrawEditText(CRaster* raster, const STransform* t, RColor* clip);
  bool BuildEditTextEdges(const STransform* t, CRaster* prepareFor);
  // Hands the built border, clip and glyph edges to the rasteriser, under clip.
  void AddEditTextEdges(CRaster* raster, RColor* clip);
  // CRaster::NamedPassBuild for a field whose replayed pass is joined by other edges.
  static void AddDeferredEditText(void* owner, CRaster* raster);
  // Whether the field paints through the host's device text.
  bool DrawsDeviceText(const CRaster* raster) const;
  void FreeEditText();
  // The same walk as Draw and DrawSelf for the device-text path: fields whose text the
  // host draws always go through DrawEditText.
  bool DrawDevFont(CRaster* raster, const STransform* parent, RColor* clip, int asMask);
  bool DrawDevFontSelf(CRaster* raster, const STransform* t, RColor* clip);

  // Cached bitmap surfaces (Surface.cpp). Only clips are drawn from their surfaces.
  bool HasCachedSurface() const;
  // The first cached surface on the object or its ancestors; that of the parent's chain.
  Surface* GetClosestSurface();
  Surface* GetParentSurface();
  // A device rectangle to redraw: on the stage and in the surface that encloses the object.
  void InvalidateDevRect(const SRECT* r);
  // The update pass of a cached object: non-zero when the subtree needs nothing more.
  int CalcSurfaceUpdate(const MATRIX* parentMatrix, int force, const TranslationInfo* info);
  // Brings the surface up to date and composites it under clip: false when the object is to
  // be drawn directly instead (no surface could be had).
  bool DrawSurface(CRaster* raster, const STransform* parentTransform, RColor* clip, int asMask);
  // Paints the pending rectangles of the subtree into the surface's buffer.
  void UpdateSurface(const STransform* parentTransform, int asMask);
  // Lets go of the surface's pixels and fills; the surface record stays with the object.
  void RemoveSurface();

  // Release.
  void FreeCache();
  void FreeAllCache();
  void FreeChildren();
  void Free();
  // The unload pass of the subtree, children first: each clip fires its unload event once;
  // clips whose unload queued work (or follow one that did) stay, the rest are freed. True
  // when any unload handler was queued.
  bool DoEventUnload();
  // Fires the clip's own unload event unless it was sent: marks its timeline unloaded and
  // drops its queued actions, keeping load and unload handlers when keepHandlers is set or
  // the event queued work. True when the event queued work.
  bool SendUnload(bool keepHandlers);

  // Invalidates the device bounds when the object is on screen, and clears the drawn mark.
  void InvalidateDrawn();
};

// Local bounds of the object and all its descendants through the matrix.
void GetBoundingBox(SObject* object, const MATRIX* m, SRECT* bounds);
// The same from identity, or with global set from the parent chain and the camera.
void GetBoundingBox(SObject* object, SRECT* bounds, bool global);
// The bounds (twips) of the object and its subtree in the object's own coordinates: its
// matrix is left out.
void GetLocalBounds(SObject* object, SRECT* bounds);
// Through the matrix, with the fields in the subtree reaching fieldReach further on each side, as their
// border and glyphs are painted one pixel past their bounds: what a cached clip must hold.
void GetPaintedBoundingBox(SObject* object, const MATRIX* m, int32_t fieldReach, SRECT* bounds);
// The edges of a picture that covers the object's whole character rectangle (an attached image,
// a video frame): its four corners through t, even-odd and clamped, filled with fill alone.
void SetRectangleEdges(SObject* object, const STransform* t, RColor* fill);
// A clipped bitmap fill from the display's pool showing bitmap through t, its pixels mapped onto
// the character's twips by pixelsToTwips, with the colour transform of t; fillFlags adds to
// the clipped flag. Null when there is no room.
RColor* NewClippedBitmapFill(DisplayList* display, CRaster* raster, SBitmapCore* bitmap, uint8_t fillFlags,
                             const STransform* t, const MATRIX& pixelsToTwips, bool transparent);

#endif
