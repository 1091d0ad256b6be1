// What a text device asks of the text field that owns it: content version, the player's
// side of text fields, fonts and transform. The rich text field implements it; tests give the device an owner of their
// own.
#ifndef VIREO_CORE_TEXT_ETEXTOWNER_H
#define VIREO_CORE_TEXT_ETEXTOWNER_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

class ECharFormat;
class RColor;
class ScriptThread;
struct SShapeContext;
struct SShapeObject;
class TextFieldHost;

class ETextOwner {
 public:
  virtual ~ETextOwner() = default;
  virtual int ContentVersion() const = 0;
  virtual TextFieldHost* FieldHost() const = 0;
  // Field flag 0x100 or the player's glyph-text flag: the field draws embedded outlines.
  virtual bool UsesEmbeddedOutlines() const = 0;
  // The timeline whose movie's fonts the field finds first; may be null.
  virtual ScriptThread* Timeline() const = 0;
  // The field's transform to device coordinates.
  virtual MATRIX Transform() const = 0;
  // The colour through the field's colour transform.
  virtual SRGB TransformColour(SRGB colour) const = 0;
  // Text drawing by the host is suppressed for this field.
  virtual bool DeviceDrawingSuppressed() const { return false; }
  // Where glyph-mode text is built: the shape context of the field's raster and pools, and
  // the display object whose edges and fills receive the glyphs; null when not drawing.
  virtual const SShapeContext* ShapeContext() const { return nullptr; }
  virtual SShapeObject* ShapeObject() const { return nullptr; }
  // Where the field's background and border are built; null: with its glyphs.
  virtual SShapeObject* BorderObject() const { return nullptr; }
  // Where the field's clip rectangles are built: the draw pass adds its edges first and
  // passes its clip fill as the clip of the glyphs; null: text is not clipped.
  virtual SShapeObject* ClipObject() const { return nullptr; }
  // The field's character bounds in its own twips; false when it has none.
  virtual bool CharacterBounds(SRECT* bounds) const {
    (void)bounds;
    return false;
  }
  // The origin, in device units, of the cached-bitmap surface the field is drawn into;
  // false when it lies in none.
  virtual bool SurfaceOrigin(SPOINT* origin) const {
    (void)origin;
    return false;
  }
  // The part of the field that can be seen, from left to right in device units; false when
  // all of it can.
  virtual bool VisibleRange(int32_t* left, int32_t* right) const {
    (void)left;
    (void)right;
    return false;
  }
  // The field's character formats, whose host fonts end with a draw pass.
  virtual int CharFormatCount() const { return 0; }
  virtual ECharFormat* CharFormatAt(int index) const {
    (void)index;
    return nullptr;
  }
};

#endif
