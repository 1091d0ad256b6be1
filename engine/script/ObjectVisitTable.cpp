// Objects met by a graph walk and their ids.
#include "script/ObjectVisitTable.h"

// Keys each object by its address and hands out ids from 1, which leaves 0 free to mean that
// nothing was recorded.
bool ObjectVisitTable::Visit(ScriptObject* object, uint32_t* id) {
  HashWord known = 0;
  if (LookupItem(HashWord(object), &known)) {
    *id = uint32_t(known);
    return true;
  }
  // The id is spent even if the insert fails, so later ids skip it.
  const uint32_t next = NextObjectID();
  *id = InsertItem(HashWord(object), HashWord(next)) ? next : 0;
  return false;
}

uint32_t ObjectVisitTable::IdOf(ScriptObject* object) const {
  HashWord known = 0;
  return LookupItem(HashWord(object), &known) ? uint32_t(known) : 0;
}
