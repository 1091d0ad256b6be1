// The tables of text-field binding: names to chains of fields, and names to changed slots.
#include "core/text/EditTextTable.h"

#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/EngineMemory.h"

namespace {

constexpr uint32_t kInitialBuckets = 7;

// Inserts under a fresh copy of the name, which the table then owns (the small blocks of
// the globals, as the table frees its keys); false without memory.
bool InsertOwned(VarHashTable& table, const char* name, HashWord value) {
  ChunkMalloc* smallBlocks = table.globals() ? table.globals()->SmallBlocks() : nullptr;
  char* key = smallBlocks ? CreateStr(smallBlocks, name) : nullptr;
  if (!key) return false;
  if (table.InsertItem(HashWord(key), value)) return true;
  smallBlocks->Free(key);
  return false;
}

}  // namespace

EditTextTable::EditTextTable(EngineMemory* globals)
    : fields_(globals, kInitialBuckets, VarHashTable::kOwnsKeys),
      pending_(globals, kInitialBuckets, VarHashTable::kOwnsKeys) {}

bool EditTextTable::Add(const char* name, BoundTextField* field) {
  if (!name || !field) return false;
  HashWord head = 0;
  fields_.LookupItem(HashWord(name), &head);
  // A field bound twice stays where it is: a second link would close the chain on itself.
  for (BoundTextField* at = reinterpret_cast<BoundTextField*>(head); at; at = at->nextField) {
    if (at == field) return true;
  }
  if (!InsertOwned(fields_, name, HashWord(field))) return false;
  field->nextField = reinterpret_cast<BoundTextField*>(head);
  return true;
}

void EditTextTable::Remove(const char* name, BoundTextField* field) {
  HashWord head = 0;
  if (!name || !field || !fields_.LookupItem(HashWord(name), &head)) return;
  BoundTextField* first = reinterpret_cast<BoundTextField*>(head);
  if (first == field) {
    // Without memory for the new key the name loses its other fields rather than keep a
    // pointer to one that is going.
    if (!field->nextField || !InsertOwned(fields_, name, HashWord(field->nextField))) {
      fields_.RemoveItem(HashWord(name));
    }
    field->nextField = nullptr;
    return;
  }
  for (BoundTextField* at = first; at; at = at->nextField) {
    if (at->nextField == field) {
      at->nextField = field->nextField;
      field->nextField = nullptr;
      return;
    }
  }
}

BoundTextField* EditTextTable::Lookup(const char* name) const {
  HashWord head = 0;
  if (!name || !fields_.LookupItem(HashWord(name), &head)) return nullptr;
  return reinterpret_cast<BoundTextField*>(head);
}

namespace {

struct FieldVisit {
  void (*visit)(BoundTextField* field, void* user);
  void* user;
};

}  // namespace

void EditTextTable::ForEachField(void (*visit)(BoundTextField* field, void* user), void* user) const {
  FieldVisit walk{visit, user};
  fields_.ForEach(
      [](HashWord value, HashWord data) {
        const FieldVisit* walk = reinterpret_cast<const FieldVisit*>(data);
        for (BoundTextField* field = reinterpret_cast<BoundTextField*>(value); field; field = field->nextField) {
          walk->visit(field, walk->user);
        }
      },
      HashWord(&walk));
}

bool EditTextTable::AddPending(const char* name, ScriptVariable* slot) {
  if (!name || !slot) return false;
  return InsertOwned(pending_, name, HashWord(slot));
}

bool EditTextTable::RemovePending(const char* name, ScriptVariable* slot) {
  if (PendingSlot(name) != slot || !slot) return false;
  return pending_.RemoveItem(HashWord(name));
}

ScriptVariable* EditTextTable::PendingSlot(const char* name) const {
  HashWord slot = 0;
  if (!name || !pending_.LookupItem(HashWord(name), &slot)) return nullptr;
  return reinterpret_cast<ScriptVariable*>(slot);
}

namespace {

struct SlotVisit {
  void (*visit)(ScriptVariable* slot, void* user);
  void* user;
};

}  // namespace

void EditTextTable::TakePending(void (*visit)(ScriptVariable* slot, void* user), void* user) {
  SlotVisit walk{visit, user};
  pending_.ForEach(
      [](HashWord value, HashWord data) {
        const SlotVisit* walk = reinterpret_cast<const SlotVisit*>(data);
        walk->visit(reinterpret_cast<ScriptVariable*>(value), walk->user);
      },
      HashWord(&walk));
  pending_.Clear();
}

void EditTextTable::SetCaseSensitive(bool on) {
  fields_.ModifyFlags(VarHashTable::kCaseSensitive, on);
  pending_.ModifyFlags(VarHashTable::kCaseSensitive, on);
}
