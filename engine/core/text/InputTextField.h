// The text field that host text input is editing: what the input entries ask of it. The
// text layer's edit field implements it and registers itself as the player's active input
// field while it is selected for input.
#ifndef VIREO_CORE_TEXT_INPUTTEXTFIELD_H
#define VIREO_CORE_TEXT_INPUTTEXTFIELD_H

#include "foundation/Geometry.h"
#include "public/ZI_Fncs.h"

#include <cstdint>

class InputTextField {
 public:
  virtual ~InputTextField() {}
  virtual bool IsActive() const = 0;
  // Ends editing: the field is no longer selected (the player forgets it).
  virtual void Deactivate() = 0;
  // Keys and pointer events while a field is edited in place (restricted mode).
  virtual int HandleKeyEvent(const ZI_KeyId* key, uint32_t code) = 0;
  virtual int HandleRestrictedModeMouseEvent(SPOINT point, uint32_t code) = 0;
  // A pointer event handed on to the player's navigation and handled at once (the field need
  // not be active: a press outside the edited field reaches what lies under it this way).
  // 0 when the field does not hand events on; the player then queues the event itself.
  virtual int HandleMouseEvent(SPOINT point, uint32_t code) {
    (void)point;
    (void)code;
    return 0;
  }
  // Whether a point (in the player's coordinates) lies on the field's control.
  virtual bool ControlContains(SPOINT point) const = 0;
  // The field's content version: from 6 on its text is UTF-8, before it native code page.
  virtual int Version() const = 0;
  virtual const char* Text() const = 0;
  // Sets the text, queues the field's change event, writes the bound variable and marks the
  // field modified.
  virtual void SetText(const char* text) = 0;
};

#endif
