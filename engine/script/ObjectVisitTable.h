// The objects a graph walk (serialising a value) has met, each with the id it was given in
// the order of meeting, so that a second meeting writes a reference instead of the object.
#ifndef VIREO_SCRIPT_OBJECTVISITTABLE_H
#define VIREO_SCRIPT_OBJECTVISITTABLE_H

#include "foundation/HashTable.h"

#include <cstdint>

class EngineMemory;
class ScriptObject;

class ObjectVisitTable : public IntegerHashTable {
 public:
  static constexpr uint32_t kInitialBuckets = 31;

  explicit ObjectVisitTable(EngineMemory* globals) : IntegerHashTable(globals, kInitialBuckets) {}

  // The next id (the first is 1); every call counts one up.
  uint32_t NextObjectID() { return nextId_++; }
  // Gives the object the next id when it is met for the first time. True when it was met
  // before; *id is its id either way (0 when it could not be recorded).
  bool Visit(ScriptObject* object, uint32_t* id);
  // The id of an object met before, or 0.
  uint32_t IdOf(ScriptObject* object) const;

 private:
  uint32_t nextId_ = 1;
};

#endif
