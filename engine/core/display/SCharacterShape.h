// What the edge building needs of a dictionary entry: its shape view and its font tables (the
// movie's lookups that find them by id are the player's, in ScriptPlayer.h).
#ifndef VIREO_CORE_DISPLAY_SCHARACTERSHAPE_H
#define VIREO_CORE_DISPLAY_SCHARACTERSHAPE_H

#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"

// The shape view of a shape, morph shape or static text; false for other kinds.
bool ShapeCharacterOf(const SCharacter* character, SShapeCharacter* shape);

// The glyph table of a font defined in the movie (its body starts at the offset table);
// false for other kinds and for fonts whose glyphs live in a font file.
bool ShapeFontOf(const SCharacter* character, SShapeFont* font);

#endif
