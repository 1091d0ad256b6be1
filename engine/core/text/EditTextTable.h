// Text fields bound to script variables: which fields show which variable (by its canonical
// name), and which variables changed since the fields were last brought up to date.
#ifndef VIREO_CORE_TEXT_EDITTEXTTABLE_H
#define VIREO_CORE_TEXT_EDITTEXTTABLE_H

#include "foundation/HashTable.h"

#include <cstdint>

class EngineMemory;
class ScriptVariable;
struct SObject;

// What binding needs of a text field; the rich text field implements it.
class BoundTextField {
 public:
  virtual ~BoundTextField() = default;
  // Shows the text (flags as the field's own buffer update takes them).
  virtual void SetBuffer(const char* text, int flags) = 0;
  // Works out the canonical name of the field's variable again (its clip was renamed or
  // moved) and rebinds the field under it.
  virtual void UpdateVariableName() = 0;
  // Scrolls to the caret.
  virtual void AutoScroll() = 0;
  virtual int32_t VScrollIndex() const = 0;
  virtual int32_t MaxVScrollIndex() const = 0;
  virtual void SetVScrollIndex(int32_t index) = 0;
  // The display object that shows the field; null when it is not on the stage.
  virtual SObject* DisplayObject() const = 0;

  // The next field bound to the same name.
  BoundTextField* nextField = nullptr;
};

class EditTextTable {
 public:
  explicit EditTextTable(EngineMemory* globals);

  // The field becomes the head of the name's chain; false without memory.
  bool Add(const char* name, BoundTextField* field);
  void Remove(const char* name, BoundTextField* field);
  BoundTextField* Lookup(const char* name) const;
  bool HasFields() const { return fields_.count() > 0; }
  // Calls visit for every bound field (a field may not be removed during the walk).
  void ForEachField(void (*visit)(BoundTextField* field, void* user), void* user) const;

  // The changed variables, by canonical name.
  bool AddPending(const char* name, ScriptVariable* slot);
  // Removes the entry when it names this slot; true when it did.
  bool RemovePending(const char* name, ScriptVariable* slot);
  ScriptVariable* PendingSlot(const char* name) const;
  uint32_t PendingCount() const { return pending_.count(); }
  // Hands every pending slot to visit and empties the table.
  void TakePending(void (*visit)(ScriptVariable* slot, void* user), void* user);

  void SetCaseSensitive(bool on);

  // The field that has the keyboard focus, set by the text layer; null when none.
  BoundTextField* focused = nullptr;
  // Set while the fields are updated: an update does not start another.
  bool updating = false;

 private:
  VarHashTable fields_;
  VarHashTable pending_;
};

#endif
