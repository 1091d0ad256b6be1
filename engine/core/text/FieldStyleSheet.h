// FieldStyleSheet: a field's style sheet and its links. It holds the attached StyleSheet
// object and the source text the field imports again when a style changes, gives the HTML
// import the styles of tags and classes, finds the link under a point, asks for a pressed
// link's URL and shows the hover and press styles of links.
#ifndef VIREO_CORE_TEXT_FIELDSTYLESHEET_H
#define VIREO_CORE_TEXT_FIELDSTYLESHEET_H

#include "core/text/ECharFormat.h"
#include "foundation/Geometry.h"
#include "script/ScriptAtom.h"

#include <cstdint>

class EFormatStack;
class FieldText;
class RichEdit;
class ScriptObject;

class FieldStyleSheet {
 public:
  explicit FieldStyleSheet(RichEdit& field);
  ~FieldStyleSheet();
  FieldStyleSheet(const FieldStyleSheet&) = delete;
  FieldStyleSheet& operator=(const FieldStyleSheet&) = delete;

  // The attached style sheet (a StyleSheet object, or undefined) and its "_styles" object.
  bool HasStyleSheet() const { return styleSheet_.GetScriptObject() != nullptr; }
  const ScriptAtom& GetStyleSheet() const { return styleSheet_; }
  ScriptObject* GetStylesObject() const;
  // Attaches a style sheet (anything but an object detaches it) and imports the text again.
  void SetStyleSheet(const ScriptAtom& value);
  // Imports the text again after a style changed: from the source kept when the style sheet
  // was attached (consumed), else from the field's own HTML.
  void UpdateStyleSheet();
  // Lets go of the style sheet value; done before the player's script state goes.
  void ReleaseStyleSheet();
  // A field with a style sheet keeps the text it is given, to import again when a style
  // changes, and forgets its link styles.
  void KeepSource(const char* text);
  // The kept text (null when there is none); the field's own until it changes.
  const char* Source() const { return source_; }
  // Applies the style sheet's style of the name (a class is looked up as "." + name) to the
  // current character and paragraph formats and sets the stack's top display kind from it;
  // false when there is no style sheet or no such style.
  bool SelectStyle(const char* name, bool isTag, EFormatStack& stack);

  // Links. Points are in the field's units.
  // True when any character carries a link.
  bool HasLinks() const;
  // The link URL under a point (null when none; target receives its target). The strings
  // stay the field's.
  const char* AnchorFromPos(int32_t x, int32_t y, const char*& target);
  // The link's URL request on the owning timeline ("_self" without a target).
  void OnAnchorPressed(const char* url, const char* target);
  // The link run under a point; false over no link.
  bool LinkRunAt(SPOINT local, int32_t* start, int32_t* end);
  // Link hover and press styles of style-sheet fields.
  void UpdateAnchorStyle(SPOINT local, bool mouseDown);

 private:
  // The link run shown in a hover or press style, and its characters before the style.
  struct AnchorStyleInfo {
    int state = 0;  // 0 none, 1 hover, 2 active
    int32_t start = 0;
    int32_t end = 0;
    EChar* saved = nullptr;
  };
  FieldText& text() const { return text_; }
  void ClearAnchorStyle();
  const char* LinkAt(int32_t index) const;
  // The character under a point, or -1.
  int32_t CharAtPoint(SPOINT local);
  void RestoreAnchorRun();
  bool ApplyStyleToRange(const char* name, int32_t from, int32_t to);

  RichEdit& field_;
  FieldText& text_;
  ScriptAtom styleSheet_;
  char* source_ = nullptr;
  AnchorStyleInfo anchor_;
};

#endif
