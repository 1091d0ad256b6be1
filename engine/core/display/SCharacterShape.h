// What the edge building needs of a dictionary entry: its shape view and its fonts, looked
// up in the movie that defines them.
#ifndef VIREO_CORE_DISPLAY_SCHARACTERSHAPE_H
#define VIREO_CORE_DISPLAY_SCHARACTERSHAPE_H

#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"

class ScriptPlayer;

// The shape view of a shape, morph shape or static text; false for other kinds.
bool ShapeCharacterOf(const SCharacter* character, SShapeCharacter* shape);

// The glyph table of a font defined in the movie (its body starts at the offset table);
// false for other kinds and for fonts whose glyphs live in a font file.
bool ShapeFontOf(const SCharacter* character, SShapeFont* font);

// An SShapeFontLookup over a movie's dictionary: context is the ScriptPlayer.
bool FindShapeFont(void* movie, uint16_t id, SShapeFont* font);

// An SShapeBitmapLookup over a movie's dictionary (context is the ScriptPlayer): the bitmap
// with its pixels built on first use by the movie that defines it.
SBitmapCore* FindShapeBitmap(void* movie, uint16_t id);

#endif
