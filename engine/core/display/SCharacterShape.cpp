// Dictionary entries seen by the edge building.
#include "core/display/SCharacterShape.h"

bool ShapeCharacterOf(const SCharacter* character, SShapeCharacter* shape) {
  if (!character || !shape) return false;
  if (character->kind != kCharacterShape && character->kind != kCharacterMorphShape &&
      character->kind != kCharacterText) {
    return false;
  }
  shape->data = character->Body();
  shape->length = character->length;
  shape->tagCode = character->tagCode;
  shape->kind = character->kind;
  shape->bounds = character->bounds;
  return true;
}

bool ShapeFontOf(const SCharacter* character, SShapeFont* font) {
  if (!character || !font || character->kind != kCharacterFont || character->u.font.fileBacked) return false;
  font->table = character->Body();
  font->length = character->length;
  font->tagCode = character->tagCode;
  // Only DefineFont2 and 3 carry the flag; a DefineFont's flags byte stays 0.
  font->wideOffsets = (character->u.font.flags & kFontFlagWideOffsets) != 0;
  return true;
}
