// The arithmetic handlers on numbers already on the stack (computed in place) against the
// same sums that need a conversion first, and the number-text conversions.
#include "foundation/Allocator.h"
#include "platform/PlatformGlobals.h"
#include "script/NumberConversion.h"
#include "script/ScriptAtom.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include "support/BenchScriptState.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Times script addition and number-text conversion. Each addition benchmark builds its own
// ScriptSide, whose base brings up the arena, globals and runtime before the operations are set up
// on them; its destructor destroys the operations first, while that runtime still exists. A pass
// pushes two operands, adds, and discards once, so the stack does not grow with the iteration
// count. The conversion benchmarks call free functions and need no script state.
struct ScriptSide : BenchScriptState {
  ScriptSide() {
    if (ready) operations.Init(&runtime, globals.MainAllocator());
  }
  ~ScriptSide() { operations.Destroy(); }
  ScriptOperations operations;
};

void BM_AddDoublesInPlace(benchmark::State& state) {
  ScriptSide side;
  if (!side.ready) return state.SkipWithError("no script side");
  for (auto _ : state) {
    side.operations.PushNumber(1.5);
    side.operations.PushNumber(2.25);
    side.operations.prvActionAdd();
    side.operations.PopAndDiscard();
  }
}
BENCHMARK(BM_AddDoublesInPlace);

void BM_AddIntegersInPlace(benchmark::State& state) {
  ScriptSide side;
  if (!side.ready) return state.SkipWithError("no script side");
  for (auto _ : state) {
    side.operations.PushNumber(1000);
    side.operations.PushNumber(24);
    side.operations.prvActionAdd();
    side.operations.PopAndDiscard();
  }
}
BENCHMARK(BM_AddIntegersInPlace);

void BM_AddWithTextOperand(benchmark::State& state) {
  ScriptSide side;
  if (!side.ready) return state.SkipWithError("no script side");
  // Built once outside the loop, so a pass pays for pushing and converting the text but not for
  // creating it. The operands match BM_AddDoublesInPlace, 1.5 and 2.25.
  ScriptAtom text;
  text.SetString(side.runtime.chunkMalloc, "1.5", 7, 1);
  for (auto _ : state) {
    side.operations.PushScriptAtom(text);
    side.operations.PushNumber(2.25);
    side.operations.prvActionAdd();
    side.operations.PopAndDiscard();
  }
  // Must run before side goes out of scope, since it needs the runtime's chunkMalloc.
  text.Reset(side.runtime.chunkMalloc);
}
BENCHMARK(BM_AddWithTextOperand);

void BM_FormatScriptDouble(benchmark::State& state) {
  // One iteration formats all six values, so the reported time is for six conversions. 0.1 + 0.2
  // is not exactly 0.3 and needs 17 significant digits.
  const double values[] = {0.1 + 0.2, 1.0 / 3, 123.456, 1e21, 6.02214076e23, -2.5e-300};
  char text[kScriptDoubleStringSize];
  for (auto _ : state) {
    for (double value : values) {
      FormatScriptDouble(value, text);
      benchmark::DoNotOptimize(text);
    }
  }
}
BENCHMARK(BM_FormatScriptDouble);

void BM_ParseScriptNumber(benchmark::State& state) {
  const char* texts[] = {"0.30000000000000004", "0x1A", "017", "123.456", "6.02214076e23", "12abc"};
  for (auto _ : state) {
    for (const char* text : texts) benchmark::DoNotOptimize(ConvertScriptStringToNumber(text, 7, false, false));
  }
}
BENCHMARK(BM_ParseScriptNumber);

}  // namespace
