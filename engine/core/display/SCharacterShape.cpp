// Dictionary entries seen by the edge building.
#include "core/display/SCharacterShape.h"

#include "core/ScriptPlayer.h"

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

bool FindShapeFont(void* movie, uint16_t id, SShapeFont* font) {
  if (!movie) return false;
  return ShapeFontOf(static_cast<ScriptPlayer*>(movie)->FindCharacter(id), font);
}

SBitmapCore* FindShapeBitmap(void* movie, uint16_t id) {
  if (!movie) return nullptr;
  SCharacter* character = static_cast<ScriptPlayer*>(movie)->FindCharacter(id);
  if (!character || character->kind != kCharacterBitmap || !character->player) return nullptr;
  character->player->BuildBits(character);
  return &character->u.bitmap.core;
}

