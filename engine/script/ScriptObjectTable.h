// The player's table of collectable script objects and the phases of a mark-and-sweep
// collection over it: whiten, mark from the roots, then sweep in three passes.
#ifndef VIREO_SCRIPT_SCRIPTOBJECTTABLE_H
#define VIREO_SCRIPT_SCRIPTOBJECTTABLE_H

#include <cstddef>

class ScriptAtom;
class ScriptObject;

class ScriptObjectTable {
 public:
  ScriptObjectTable() = default;
  // A complete pass: every object not held by a hard reference is freed.
  ~ScriptObjectTable();

  void InsertItem(ScriptObject* object);
  void RemoveItem(ScriptObject* object);
  bool SearchItem(ScriptObject* object) const;
  void ForEach(void (*function)(ScriptObject* object, void* user), void* user);

  void Mark();
  void UnMark();
  void SweepPhase1();
  void SweepPhase2();
  void SweepPhase3();
  // Mark, UnMark and the three sweeps, for callers with no further roots.
  void Collect();

  ScriptObject* Head() const { return head_; }
  size_t Count() const { return count_; }

 private:
  ScriptObject* head_ = nullptr;
  size_t count_ = 0;

  ScriptObjectTable(const ScriptObjectTable&) = delete;
  ScriptObjectTable& operator=(const ScriptObjectTable&) = delete;
};

// Clears the white mark of an object and of everything reachable from it. Marking uses a
// work list, not the native stack, so long chains of objects are safe.
void GCMark(ScriptObject* object);
// Marks the object of a value of the object type; other values mark nothing.
void GCMark(const ScriptAtom& value);
// Marks everything an object reaches although the object itself is never collected (a
// timeline's object, which is not in the table and so never white).
void GCMarkHeld(ScriptObject* object);

#endif
