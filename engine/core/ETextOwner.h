// What a text device asks of the text field that owns it: content version, player, fonts
// and transform. The rich text field implements it; tests give the device an owner of their own.
#ifndef VIREO_CORE_ETEXTOWNER_H
#define VIREO_CORE_ETEXTOWNER_H

#include "foundation/ColorTypes.h"
#include "foundation/Geometry.h"

#include <cstdint>

class CorePlayer;
class ECharFormat;
class ScriptThread;
struct SShapeContext;
struct SShapeObject;

class ETextOwner {
 public:
  virtual ~ETextOwner() = default;
  virtual int ContentVersion() const = 0;
  virtual CorePlayer* Player() const = 0;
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
  // The field's character formats, whose host fonts end with a draw pass.
  virtual int CharFormatCount() const { return 0; }
  virtual ECharFormat* CharFormatAt(int index) const {
    (void)index;
    return nullptr;
  }
};

#endif
