// Setting up and tearing down the script state of a player.
#include "script/ScriptRuntime.h"

#include "foundation/EngineMemory.h"
#include "foundation/HashTable.h"
#include "script/ScriptObjectTable.h"
#include "script/StringUID.h"

// Builds the script state on an EngineMemory's allocators and takes it apart again. Init sets up
// the name pool, then the tables, then interns the fixed names through them. Destroy runs roughly
// backwards and tests each table pointer, so it also clears up after an Init that stopped halfway.
ScriptRuntime::~ScriptRuntime() { Destroy(); }

Allocator* ScriptRuntime::MainAllocator() const { return globals ? globals->MainAllocator() : nullptr; }

bool ScriptRuntime::Init(EngineMemory* memory) {
  if (!memory || !memory->SmallBlocks()) return false;
  globals = memory;
  chunkMalloc = memory->SmallBlocks();
  if (!stringUIDPool.Init(memory->ChunkMediator(), kStringUIDPoolItemSize, 2048, false)) return false;
  Allocator* main = MainAllocator();
  stringTable = AllocatorNew<StringHashTable>(main, this);
  numericNames = AllocatorNew<IntegerHashTable>(main, memory, uint32_t(kNumericNameTableSize));
  objectTable = AllocatorNew<ScriptObjectTable>(main, this);
  // A numeric table that exists but has size 0 counts as a failure too; whatever was made stays
  // for Destroy.
  if (!stringTable || !numericNames || numericNames->size() == 0 || !objectTable) return false;
  static const char* const kWellKnownTexts[kWellKnownNameCount] = {
      "",          "callee",    "caller",          "prototype", "this",  "super", "Object", "constructor",
      "__proto__", "arguments", "__constructor__", "Function",  "length"};
  // The texts must keep the order of WellKnownName: index 3 is "prototype", which
  // Name(kNamePrototype) returns.
  for (int i = 0; i < kWellKnownNameCount; ++i) {
    if (!wellKnownNames[i].Set(kWellKnownTexts[i], this)) return false;
  }
  return resolveName.Set("__resolve", this);
}

void ScriptRuntime::Destroy() {
  SetCurrentSecurityContext(nullptr);
  SetRepairedSecurityContext(nullptr);
  // Must run while chunkMalloc is still set, since the values are reset through it.
  ReleasePushedTexts();
  // The objects go first: their slots hold names.
  if (objectTable) AllocatorDelete(objectTable);
  objectTable = nullptr;
  // Names are cleared while the string table and its pool still exist.
  for (ScriptVariableName& name : wellKnownNames) name.Clear();
  resolveName.Clear();
  if (numericNames) AllocatorDelete(numericNames);
  numericNames = nullptr;
  if (stringTable) AllocatorDelete(stringTable);
  stringTable = nullptr;
  if (globals) stringUIDPool.FreeAll();
  globals = nullptr;
  chunkMalloc = nullptr;
}

void ScriptRuntime::ReleasePushedTexts() {
  for (PushedText& entry : pushedTexts) {
    if (chunkMalloc) entry.value.Reset(chunkMalloc);
    // A null address marks the entry as empty.
    entry.at = nullptr;
  }
}
