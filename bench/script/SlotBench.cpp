// Slot reads and writes on objects of 4, 16 and 256 slots, and interning of names, over
// the player's real pools.
#include "platform/PlatformGlobals.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"

#include "support/BenchScriptState.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One player's script state with an object of the given number of slots and the names
// of its slots interned once.
struct Player : BenchScriptState {
  explicit Player(int slots) : names(size_t(slots)) {
    if (!ready) std::abort();
    if (!holder.NewObject(&runtime, false)) std::abort();
    object = holder.GetScriptObject();
    ScriptAtom value;
    for (int i = 0; i < slots; ++i) {
      names[size_t(i)].Set(("slot" + std::to_string(i)).c_str(), &runtime);
      value.SetInt(runtime.chunkMalloc, i);
      object->SetSlot(names[size_t(i)].Get(), value, false, 0);
    }
  }
  ~Player() {
    holder.Reset(runtime.chunkMalloc);
    for (ScriptVariableName& name : names) name.Clear();
  }

  std::vector<ScriptVariableName> names;
  ScriptAtom holder;
  ScriptObject* object = nullptr;
};

void BM_SlotGet(benchmark::State& state) {
  Player player(int(state.range(0)));
  size_t count = player.names.size();
  size_t i = 0;
  for (auto _ : state) {
    // Stepping through the names defeats the last-found cache, as a script touching
    // several properties does.
    ScriptVariable* slot = player.object->FindVariable(player.names[i].Get());
    benchmark::DoNotOptimize(slot);
    i = (i + 7) % count;
  }
}

void BM_SlotSet(benchmark::State& state) {
  Player player(int(state.range(0)));
  ChunkMalloc* malloc = player.runtime.chunkMalloc;
  size_t count = player.names.size();
  size_t i = 0;
  ScriptAtom value;
  int32_t n = 0;
  for (auto _ : state) {
    value.SetInt(malloc, n++ & 0xFFFF);
    ScriptVariable* slot = player.object->SetSlot(player.names[i].Get(), value, false, 0);
    benchmark::DoNotOptimize(slot);
    i = (i + 7) % count;
  }
}

// Interning names already in the table (the common case: every name of a script run) and
// integer names of array indexes.
void BM_InternExisting(benchmark::State& state) {
  Player player(256);
  std::vector<std::string> texts;
  for (int i = 0; i < 256; ++i) texts.push_back("slot" + std::to_string(i));
  size_t i = 0;
  for (auto _ : state) {
    StringUID* entry = StringUID::AddRef(texts[i].c_str(), &player.runtime);
    entry->Release();
    i = (i + 1) & 255;
  }
}

void BM_InternInteger(benchmark::State& state) {
  Player player(4);
  std::vector<ScriptVariableName> held(1024);
  for (int i = 0; i < 1024; ++i) held[size_t(i)].Set(int32_t(i), &player.runtime);
  int32_t i = 0;
  for (auto _ : state) {
    StringUID* entry = StringUID::AddRef(i, &player.runtime);
    entry->Release();
    i = (i + 1) & 1023;
  }
}

// New names: each iteration interns and releases a name no one holds.
void BM_InternNew(benchmark::State& state) {
  Player player(4);
  char text[32];
  unsigned i = 0;
  for (auto _ : state) {
    std::snprintf(text, sizeof(text), "fresh%u", i++);
    StringUID* entry = StringUID::AddRef(text, &player.runtime);
    entry->Release();
  }
}

BENCHMARK(BM_SlotGet)->Arg(4)->Arg(16)->Arg(256);
BENCHMARK(BM_SlotSet)->Arg(4)->Arg(16)->Arg(256);
BENCHMARK(BM_InternExisting);
BENCHMARK(BM_InternInteger);
BENCHMARK(BM_InternNew);

}  // namespace
