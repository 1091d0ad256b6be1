// The display list of a player; for now its timeline list and the action-context stack
// that the tick and the delayed events read.
#ifndef VIREO_CORE_DISPLAYLIST_H
#define VIREO_CORE_DISPLAYLIST_H

#include "foundation/Geometry.h"

class CoreGlobals;
class CorePlayer;
class ScriptThread;

class DisplayList {
 public:
  DisplayList(CoreGlobals* globals, CorePlayer* player) : globals(globals), player(player) {}

  void AddThread(ScriptThread* thread);
  void RemoveThread(ScriptThread* thread);
  // Whether a script call context is open on the action-context stack.
  bool ActionContextActive() const { return actionContextDepth > 0; }
  void ClearActionContextStack() { actionContextDepth = 0; }
  // What kind of button-like object lies under a point (player coordinates): 0 none, 1 a
  // button-like object, 2 an edit text. Nothing is hit until the display tree exists.
  int HitButtonKind(SPOINT point) const {
    (void)point;
    return 0;
  }
  // Moves the second action list in front of the first.
  void PrependSecondActionList() {}

  CoreGlobals* globals;
  CorePlayer* player;
  ScriptThread* threads = nullptr;
  int actionContextDepth = 0;

 private:
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;
};

#endif
