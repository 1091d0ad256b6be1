// Style sheets of text fields: CSS text read into selector objects, the styles those objects
// give (what a selector sets of the character and paragraph formats and how its element
// shows), and the refresh of every field that shows a changed style sheet.
//
// The entry points the TextField, TextFormat and StyleSheet natives build on:
// - ParseStyleSheet: the parseCSSInternal native's work;
// - ApplyTextStyle: what FieldStyleSheet::SelectStyle applies of one entry of "_styles"; it reads
//   the entry's properties by name (font, size, color, bold, italic, underline, url, target,
//   align, leftMargin, rightMargin, indent, leading, blockIndent, bullet, display);
// - UpdateStyleSheet: the StyleSheet "update" native's work;
// - FieldStyleSheet::SetStyleSheet / GetStyleSheet: the "styleSheet" property of a field.
#ifndef VIREO_CORE_TEXT_STYLESHEET_H
#define VIREO_CORE_TEXT_STYLESHEET_H

class ECharFormat;
class EParaFormat;
class ScriptObject;
class ScriptRuntime;
struct SObject;

// Reads CSS rules into result: one new object per selector (at most 16 to a rule), stored
// under the selector's text, holding each declaration's value as a string under the
// property's name with hyphens removed and the next letter upper-cased ("font-size" is
// "fontSize"). Comments are skipped between tokens (before version 8 not before property
// names). False when a ":" is missing, a rule has more selectors or the text ends inside a
// rule; the objects made so far stay.
bool ParseStyleSheet(ScriptRuntime* runtime, int version, const char* css, ScriptObject* result);

// The display kinds a style gives its element.
enum StyleDisplay : int { kStyleDisplayBlock = 0, kStyleDisplayInline = 1, kStyleDisplayNone = 2 };

// Applies what the style object sets to the formats; the display kind it asks for (block
// when it says nothing).
int ApplyTextStyle(ScriptObject* style, ECharFormat& charFormat, EParaFormat& paraFormat, int version);

// Imports again the text of every field in the subtree whose style sheet is sheet. The walk
// follows sibling and parent links, so deep trees cost no recursion.
void UpdateStyleSheet(SObject* root, ScriptObject* sheet);

#endif
