// Setting up and tearing down the script state of a player.
#include "script/ScriptRuntime.h"

#include "foundation/EngineMemory.h"
#include "foundation/HashTable.h"
#include "script/ScriptObjectTable.h"
#include "script/StringUID.h"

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
  objectTable = AllocatorNew<ScriptObjectTable>(main);
  if (!stringTable || !numericNames || numericNames->size() == 0 || !objectTable) return false;
  return lengthName.Set("length", this) && protoName.Set("__proto__", this) && resolveName.Set("__resolve", this) &&
         argumentsName.Set("arguments", this);
}

void ScriptRuntime::Destroy() {
  // The objects go first: their slots hold names.
  if (objectTable) AllocatorDelete(objectTable);
  objectTable = nullptr;
  lengthName.Clear();
  protoName.Clear();
  resolveName.Clear();
  argumentsName.Clear();
  if (numericNames) AllocatorDelete(numericNames);
  numericNames = nullptr;
  if (stringTable) AllocatorDelete(stringTable);
  stringTable = nullptr;
  if (globals) stringUIDPool.FreeAll();
  globals = nullptr;
  chunkMalloc = nullptr;
}
