// One full collection of 100,000 script objects linked in cycles (rings of four, each
// object's slot "next" naming the following one), against Lua 5.4's full collection of an
// equal graph of tables in the same run. Building the graph is not timed; the Lua benchmark
// reports ours divided by Lua's (the engine's benchmark runs first). The paired benchmark
// times both collectors back to back in every iteration, so that both sides see the same
// load on a shared machine, and reports the median of the per-pair ratios.
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectTable.h"
#include "script/ScriptRuntime.h"

#include "support/BenchScriptState.h"
#include "support/SideTimer.h"

#include <benchmark/benchmark.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kObjects = 100000;
constexpr int kRing = 4;

double& OursNanoseconds() {
  static double ours = 0;
  return ours;
}

// Rings of objects that only hold each other: garbage that reference counting cannot free.
bool BuildRings(ScriptRuntime* runtime) {
  ChunkMalloc* malloc = runtime->chunkMalloc;
  for (int ring = 0; ring < kObjects / kRing; ++ring) {
    ScriptAtom first;
    if (!first.NewObject(runtime, false)) return false;
    ScriptAtom current;
    current.Copy(malloc, first);
    for (int i = 1; i < kRing; ++i) {
      ScriptAtom next;
      if (!next.NewObject(runtime, false)) return false;
      current.GetScriptObject()->SetSlot("next", next, false, 0);
      current.Move(malloc, next);
    }
    current.GetScriptObject()->SetSlot("next", first, false, 0);
    current.Reset(malloc);
    first.Reset(malloc);
  }
  return true;
}

// Builds the rings with the timer paused; false (the benchmark skipped) when it cannot.
bool BuildRingsUntimed(benchmark::State& state, ScriptRuntime* runtime) {
  state.PauseTiming();
  if (!BuildRings(runtime) || runtime->objectTable->Count() != size_t(kObjects)) {
    state.SkipWithError("the graph could not be built");
    return false;
  }
  state.ResumeTiming();
  return true;
}

void BM_CollectRingsOfScriptObjects(benchmark::State& state) {
  BenchScriptState side;
  if (!side.ready) return state.SkipWithError("no script side");
  ScriptObjectTable* table = side.runtime.objectTable;
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    if (!BuildRingsUntimed(state, &side.runtime)) break;
    const auto start = std::chrono::steady_clock::now();
    table->Collect();
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    benchmark::DoNotOptimize(table->Count());
  }
  if (runs > 0) OursNanoseconds() = total / double(runs);
  state.counters["objects"] = kObjects;
}
BENCHMARK(BM_CollectRingsOfScriptObjects)->Unit(benchmark::kMillisecond);

void BuildLuaRings(lua_State* lua) {
  for (int ring = 0; ring < kObjects / kRing; ++ring) {
    lua_createtable(lua, 0, 1);
    const int first = lua_gettop(lua);
    lua_pushvalue(lua, first);
    for (int i = 1; i < kRing; ++i) {
      lua_createtable(lua, 0, 1);
      lua_pushvalue(lua, -1);
      lua_setfield(lua, -3, "next");
      lua_remove(lua, -2);
    }
    lua_pushvalue(lua, first);
    lua_setfield(lua, -2, "next");
    lua_settop(lua, first - 1);
  }
}

void BM_CollectRingsOfLuaTables(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  if (!lua) return state.SkipWithError("no Lua state");
  lua_gc(lua, LUA_GCSTOP);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildLuaRings(lua);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    lua_gc(lua, LUA_GCCOLLECT);
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  lua_close(lua);
  state.counters["objects"] = kObjects;
  const double theirs = runs > 0 ? total / double(runs) : 0;
  if (theirs > 0 && OursNanoseconds() > 0) state.counters["ours_over_this"] = OursNanoseconds() / theirs;
}
BENCHMARK(BM_CollectRingsOfLuaTables)->Unit(benchmark::kMillisecond);

// Each collector runs right after its graph is built, as in the benchmarks above, and the
// two run back to back in every iteration.
void BM_CollectRingsPairedWithLua(benchmark::State& state) {
  BenchScriptState side;
  if (!side.ready) return state.SkipWithError("no script side");
  lua_State* lua = luaL_newstate();
  if (!lua) return state.SkipWithError("no Lua state");
  lua_gc(lua, LUA_GCSTOP);
  ScriptObjectTable* table = side.runtime.objectTable;
  SideTimer ours, theirs;
  std::vector<double> ratios;
  for (auto _ : state) {
    if (!BuildRingsUntimed(state, &side.runtime)) break;
    const double oursBefore = ours.CpuSeconds(), theirsBefore = theirs.CpuSeconds();
    ours.Time([&] { table->Collect(); });
    state.PauseTiming();
    BuildLuaRings(lua);
    state.ResumeTiming();
    theirs.Time([&] { lua_gc(lua, LUA_GCCOLLECT); });
    const double luaSeconds = theirs.CpuSeconds() - theirsBefore;
    if (luaSeconds > 0) ratios.push_back((ours.CpuSeconds() - oursBefore) / luaSeconds);
    benchmark::DoNotOptimize(table->Count());
  }
  lua_close(lua);
  state.counters["objects"] = kObjects;
  SetRatioCounters(state, ours, theirs, "lua", "ms", 1e3);
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ptrdiff_t(ratios.size() / 2), ratios.end());
    state.counters["median_pair_cpu_ratio"] = ratios[ratios.size() / 2];
  }
}
BENCHMARK(BM_CollectRingsPairedWithLua)->Unit(benchmark::kMillisecond);

}  // namespace
