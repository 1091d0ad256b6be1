// The interpreter on two loops of one program, a register counting loop and a string-building
// loop, and on four workloads of variables and calls (timeline variables, object members, a
// recursive fib, method calls), against the same algorithms in two Debian interpreters:
// duktape running them as JavaScript and Lua 5.4. Each benchmark iteration is a trio: ours,
// duktape and Lua run the workload back to back, each timed on its own, so that the three sides
// meet the same machine state; a benchmark reports each side's median nanoseconds per loop
// iteration and the median of the per-trio ratios (ours over duktape, ours over Lua). Reference
// sources are compiled outside the timed part, as our program is assembled and loaded outside it.
// The string-append benchmark builds strings of 20k to 320k characters on our side alone and
// reports nanoseconds per append at each length.
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <benchmark/benchmark.h>
#include <duktape.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCountIterations = 1000000;
constexpr int kStringIterations = 20000;

// Loop counts divided by VIREO_BENCH_SCALE_DOWN when it is set: a run under callgrind uses it
// to stay inside the player's script time-out, which the slowed run would otherwise reach.
int Scaled(int count) {
  static const int divisor = [] {
    const char* text = std::getenv("VIREO_BENCH_SCALE_DOWN");
    const int value = text ? std::atoi(text) : 1;
    return value > 0 ? value : 1;
  }();
  return count / divisor > 0 ? count / divisor : 1;
}

// The one program: r0 counts to r2, summing into r1; then r0 counts to r3, appending one
// character to r1 each time (the four global registers are all a frame has). Our
// assembler's text of it; the loop counts are pushed first.
const char kProgram[] = R"(
storeRegister r3
pop
storeRegister r2
pop
push 0
storeRegister r0
pop
push 0
storeRegister r1
pop
count:
push r0, r2
less2
not
if counted
push r1, r0
add2
storeRegister r1
pop
push r0
increment
storeRegister r0
pop
jump count
counted:
push 0
storeRegister r0
pop
push ""
storeRegister r1
pop
build:
push r0, r3
less2
not
if built
push r1, "x"
add2
storeRegister r1
pop
push r0
increment
storeRegister r0
pop
jump build
built:
end
)";

const char kJavaScript[] = R"(
function run(countTo, buildTo) {
  var sum = 0;
  for (var i = 0; i < countTo; i++) sum = sum + i;
  var text = "";
  for (var j = 0; j < buildTo; j++) text = text + "x";
  return sum + text.length;
}
)";

const char kLua[] = R"(
function run(countTo, buildTo)
  local sum = 0
  local i = 0
  while i < countTo do sum = sum + i; i = i + 1 end
  local text = ""
  local j = 0
  while j < buildTo do text = text .. "x"; j = j + 1 end
  return sum + #text
end
)";

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class F>
double TimeNanoseconds(F&& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The timings of one benchmark's trios, and what it reports of them.
struct Trios {
  std::vector<double> ours, duktape, lua;
  void Add(double oursNs, double duktapeNs, double luaNs) {
    ours.push_back(oursNs);
    duktape.push_back(duktapeNs);
    lua.push_back(luaNs);
  }
  void Report(benchmark::State& state, int64_t iterationsPerRun) const {
    std::vector<double> overDuktape, overLua;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (duktape[i] > 0) overDuktape.push_back(ours[i] / duktape[i]);
      if (lua[i] > 0) overLua.push_back(ours[i] / lua[i]);
    }
    const double per = iterationsPerRun > 0 ? double(iterationsPerRun) : 1;
    state.counters["ours_ns"] = Median(ours) / per;
    state.counters["duktape_ns"] = Median(duktape) / per;
    state.counters["lua_ns"] = Median(lua) / per;
    state.counters["ours_over_duktape"] = Median(overDuktape);
    state.counters["ours_over_lua"] = Median(overLua);
  }
};

// A player with no host behind it (no callback is needed to run actions), started on a
// movie of one empty frame so that queued actions run.
class EnginePlayer {
 public:
  EnginePlayer() : block_(std::aligned_alloc(16, kBlockSize)) {
    table_.version = 1;
    table_.size = SI_FNCS_BASE_SIZE;
    table_.groups[SI_Group_MainStage] = &mainStage_;
    handle_ = block_ ? ZI_CreatePlayer(block_, kBlockSize, nullptr, &table_, 0) : nullptr;
    if (!handle_) return;
    swf::SwfMovie movie(8, swf::Rect{0, 0, 200, 200});
    movie.Add(swf::ShowFrame());
    movie_ = movie.Write();
    ZI_SetSWFDataBuffer(handle_, "http://example.com/bench.swf", movie_.data(), uint32_t(movie_.size()), 0, 0, 0);
    ZI_DoPlay(handle_, 0);
    actionasm::AssembleResult assembled = actionasm::Assemble(kProgram);
    if (!assembled.ok) return;
    program_ = assembled.bytes;
  }
  ~EnginePlayer() {
    if (handle_) ZI_DestroyPlayer(handle_);
    std::free(block_);
  }
  bool Ready() const { return handle_ && handle_->player && !program_.empty(); }

  // Queues the program with its two loop counts pushed before it, and runs it.
  void Run(int countTo, int buildTo) {
    actionasm::AssembleResult counts =
        actionasm::Assemble("push " + std::to_string(countTo) + ", " + std::to_string(buildTo));
    code_ = counts.bytes;
    code_.insert(code_.end(), program_.begin(), program_.end());
    RunCode();
  }
  // Queues a whole program of its own and runs it.
  void RunProgram(const std::vector<uint8_t>& program) {
    code_ = program;
    RunCode();
  }

 private:
  void RunCode() {
    CorePlayer* player = handle_->player;
    player->DisplayObjects().PushAction(code_.data(), 0, &player->RootMovie(), DisplayList::kActionList,
                                        int32_t(code_.size()));
    player->Tick().EnterTick();
    player->Scripts().DoActions(1, false);
    player->Tick().LeaveTick();
  }

  static constexpr uint32_t kBlockSize = 16u << 20;
  void* block_;
  SI_MainStageFncs mainStage_ = {};
  SI_Fncs table_ = {};
  PX_Object* handle_ = nullptr;
  std::vector<uint8_t> movie_;
  std::vector<uint8_t> program_;
  std::vector<uint8_t> code_;
};

// Duktape with a script loaded, calling its run function with integer arguments.
class DuktapeSide {
 public:
  explicit DuktapeSide(const char* source) : context_(duk_create_heap_default()) {
    if (!context_) return;
    if (duk_peval_string(context_, source) != 0) {
      duk_destroy_heap(context_);
      context_ = nullptr;
      return;
    }
    duk_pop(context_);
  }
  ~DuktapeSide() {
    if (context_) duk_destroy_heap(context_);
  }
  bool Ready() const { return context_ != nullptr; }
  void Run(std::initializer_list<int> arguments) {
    duk_get_global_string(context_, "run");
    for (int argument : arguments) duk_push_int(context_, argument);
    duk_pcall(context_, duk_idx_t(arguments.size()));
    benchmark::DoNotOptimize(duk_get_number(context_, -1));
    duk_pop(context_);
  }

 private:
  duk_context* context_;
};

// Lua 5.4 with a script loaded, calling its run function with integer arguments.
class LuaSide {
 public:
  explicit LuaSide(const char* source) : lua_(luaL_newstate()) {
    if (!lua_) return;
    luaL_openlibs(lua_);
    if (luaL_dostring(lua_, source) != 0) {
      lua_close(lua_);
      lua_ = nullptr;
    }
  }
  ~LuaSide() {
    if (lua_) lua_close(lua_);
  }
  bool Ready() const { return lua_ != nullptr; }
  void Run(std::initializer_list<int> arguments) {
    lua_getglobal(lua_, "run");
    for (int argument : arguments) lua_pushinteger(lua_, argument);
    lua_pcall(lua_, int(arguments.size()), 1, 0);
    benchmark::DoNotOptimize(lua_tonumber(lua_, -1));
    lua_pop(lua_, 1);
  }

 private:
  lua_State* lua_;
};

// The counting and string loops of the one program, as trios.
void RunLoopTrios(benchmark::State& state, int countTo, int buildTo) {
  EnginePlayer engine;
  DuktapeSide duktape(kJavaScript);
  LuaSide lua(kLua);
  if (!engine.Ready()) return state.SkipWithError("no player");
  if (!duktape.Ready() || !lua.Ready()) return state.SkipWithError("reference set-up");
  Trios trios;
  for (auto _ : state) {
    const double ours = TimeNanoseconds([&] { engine.Run(countTo, buildTo); });
    const double duk = TimeNanoseconds([&] { duktape.Run({countTo, buildTo}); });
    const double lu = TimeNanoseconds([&] { lua.Run({countTo, buildTo}); });
    trios.Add(ours, duk, lu);
  }
  trios.Report(state, int64_t(countTo) + buildTo);
}

// Workloads of variables and calls: each is one program of ours and a run(n) function in
// JavaScript and Lua doing the same, n being the iterations (calls for fib) it counts.
struct Workload {
  const char* key;
  std::string program;  // our assembler's text, without the loop count
  const char* javaScript;
  const char* lua;
  int argument;
  int64_t iterations;
  // Loop workloads count their argument; recursion has fixed calls.
  int Argument() const { return int64_t(argument) == iterations ? Scaled(argument) : argument; }
  int64_t Iterations() const { return int64_t(argument) == iterations ? Scaled(argument) : iterations; }
};

constexpr int kVariableIterations = 200000;
constexpr int kFibArgument = 20;
constexpr int64_t kFibCalls = 21891;  // fib(20) calls itself 2 * fib(21) - 1 times

const Workload kTimelineVariables = {
    "timeline_variables",
    "push \"i\", 0\nsetVariable\npush \"s\", 0\nsetVariable\nloop:\npush \"s\", \"s\"\ngetVariable\n"
    "push \"i\"\ngetVariable\nadd2\nsetVariable\npush \"i\", \"i\"\ngetVariable\nincrement\nsetVariable\n"
    "push \"i\"\ngetVariable\npush N\nless2\nif loop\nend",
    "function run(n) { s = 0; i = 0; while (i < n) { s = s + i; i = i + 1; } return s; }",
    "function run(n) s = 0; i = 0; while i < n do s = s + i; i = i + 1 end return s end",
    kVariableIterations,
    kVariableIterations};

const Workload kMembers = {
    "members",
    "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n"
    "push r1, \"v\", 0\nsetMember\npush 0\nstoreRegister r0\npop\nloop:\npush r1, \"v\", r1, \"v\"\n"
    "getMember\nincrement\nsetMember\npush r0\nincrement\nstoreRegister r0\npush N\nless2\nif loop\nend",
    "function run(n) { var o = {}; o.v = 0; for (var i = 0; i < n; i++) o.v = o.v + 1; return o.v; }",
    "function run(n) local o = {} o.v = 0 local i = 0 while i < n do o.v = o.v + 1; i = i + 1 end return o.v end",
    kVariableIterations,
    kVariableIterations};

const Workload kFib = {
    "fib",
    "function2 fib(n:r1) regs 2 {\npush r1, 2\nless2\nnot\nif rec\npush r1\nreturn\nrec:\npush r1\n"
    "decrement\npush 1, \"fib\"\ncallFunction\npush r1, 2\nsubtract\npush 1, \"fib\"\ncallFunction\n"
    "add2\nreturn\n}\npush N, 1, \"fib\"\ncallFunction\npop\nend",
    "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } function run(n) { return fib(n); }",
    "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end function run(n) return fib(n) end",
    kFibArgument,
    kFibCalls};

const Workload kMethods = {
    "methods",
    "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\npush r1, \"m\"\n"
    "function2 (x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\nsetMember\npush 0\nstoreRegister r0\npop\n"
    "push 0\nstoreRegister r2\npop\nloop:\npush r2, 1, r1, \"m\"\ncallMethod\nstoreRegister r2\npop\n"
    "push r0\nincrement\nstoreRegister r0\npush N\nless2\nif loop\nend",
    "function run(n) { var o = { m: function (x) { return x + 1; } }; var r = 0; "
    "for (var i = 0; i < n; i++) r = o.m(r); return r; }",
    "function run(n) local o = {} function o.m(x) return x + 1 end local r = 0 local i = 0 "
    "while i < n do r = o.m(r); i = i + 1 end return r end",
    kVariableIterations,
    kVariableIterations};

void RunWorkloadTrios(benchmark::State& state, const Workload& workload) {
  EnginePlayer engine;
  DuktapeSide duktape(workload.javaScript);
  LuaSide lua(workload.lua);
  if (!engine.Ready()) return state.SkipWithError("no player");
  if (!duktape.Ready() || !lua.Ready()) return state.SkipWithError("reference set-up");
  std::string text = workload.program;
  const size_t at = text.find("push N");
  if (at != std::string::npos) text.replace(at, 6, "push " + std::to_string(workload.Argument()));
  actionasm::AssembleResult assembled = actionasm::Assemble(text);
  if (!assembled.ok) return state.SkipWithError(assembled.ErrorText().c_str());
  const int argument = workload.Argument();
  Trios trios;
  for (auto _ : state) {
    const double ours = TimeNanoseconds([&] { engine.RunProgram(assembled.bytes); });
    const double duk = TimeNanoseconds([&] { duktape.Run({argument}); });
    const double lu = TimeNanoseconds([&] { lua.Run({argument}); });
    trios.Add(ours, duk, lu);
  }
  trios.Report(state, workload.Iterations());
}

// Appending one character at a time up to the argument's length: the time of one append should
// not grow with the string.
void BM_StringAppend(benchmark::State& state) {
  EnginePlayer engine;
  if (!engine.Ready()) return state.SkipWithError("no player");
  const int length = Scaled(int(state.range(0)));
  std::vector<double> runs;
  for (auto _ : state) runs.push_back(TimeNanoseconds([&] { engine.Run(0, length); }));
  state.counters["ns_per_append"] = Median(runs) / double(length);
}

void BM_CountingLoop(benchmark::State& state) { RunLoopTrios(state, Scaled(kCountIterations), 0); }
void BM_StringLoop(benchmark::State& state) { RunLoopTrios(state, 0, Scaled(kStringIterations)); }
void BM_TimelineVariables(benchmark::State& state) { RunWorkloadTrios(state, kTimelineVariables); }
void BM_MemberGetSet(benchmark::State& state) { RunWorkloadTrios(state, kMembers); }
void BM_RecursiveFib(benchmark::State& state) { RunWorkloadTrios(state, kFib); }
void BM_MethodCalls(benchmark::State& state) { RunWorkloadTrios(state, kMethods); }

BENCHMARK(BM_TimelineVariables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberGetSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveFib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringAppend)->Arg(20000)->Arg(40000)->Arg(80000)->Arg(160000)->Arg(320000)->Unit(benchmark::kMillisecond);

}  // namespace
