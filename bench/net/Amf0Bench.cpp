// Reading a generated 1 MB AMF0 body (objects, strict and ECMA arrays, strings, numbers and
// references to shared objects) into a player's script objects, and writing the tree back,
// against duktape building the same tree from the equivalent JSON text with JSON.parse and
// writing it with JSON.stringify, in the same run. The JSON text repeats the shared objects
// where AMF0 refers to them. The duktape benchmarks report ours divided by theirs (the
// engine's benchmarks run first). Releasing the trees is not timed.
#include "core/CorePlayer.h"
#include "core/ScriptHost.h"
#include "net/amf/KPScriptVariableParser.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptAtom.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <benchmark/benchmark.h>
#include <duktape.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A lower limit: MakeBody() adds whole records until the items reach it, so the body ends slightly
// above 1 MB.
constexpr size_t kBodySize = size_t(1) << 20;
constexpr int kSharedObjects = 8;

// The same tree in both encodings; MakeBody() extends the two side by side, and a change to one
// must be made to the other for the comparison to hold.
struct Body {
  std::vector<uint8_t> amf;
  std::string json;
};

// AMF0 is big-endian, so the high byte goes first. Bits above the low 16 are dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}
// A property name has a 16-bit length and no type marker, which limits it to 65,535 bytes.
// PutString() adds the marker 2 in front of the same layout.
void PutName(std::vector<uint8_t>& out, const std::string& name) {
  PutU16(out, uint32_t(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}
void PutString(std::vector<uint8_t>& out, const std::string& text) {
  out.push_back(2);
  PutName(out, text);
}
// Marker 0, then the IEEE double with its high half first: 1.5 is written as 00 3F F8 followed by
// six zero bytes. Copying the bits with memcpy avoids an aliasing violation.
void PutNumber(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  out.push_back(0);
  PutU32(out, uint32_t(bits >> 32));
  PutU32(out, uint32_t(bits));
}
// An empty name (length 0) followed by marker 9 closes an object or an ECMA array.
void PutEnd(std::vector<uint8_t>& out) { out.insert(out.end(), {0, 0, 9}); }

// A top-level strict array: the shared objects first (table entries 1 to 8), then records
// that refer to them.
const Body& MakeBody() {
  // Built once on first use and then shared, so all the benchmarks work on identical data and none
  // times its making.
  static const Body body = [] {
    Body b;
    std::vector<std::string> sharedJson;
    // The items are collected apart from the array header, because the header needs their count
    // and that is known only at the end.
    std::vector<uint8_t> items;
    uint32_t count = 0;
    for (int s = 0; s < kSharedObjects; ++s) {
      // Marker 3 opens an object. Its place in the body fixes its reference number: the outer
      // array takes entry 0, so these must stay first and in this order to be 1 to 8.
      items.push_back(3);
      PutName(items, "owner");
      PutString(items, "Owner " + std::to_string(s));
      PutName(items, "rank");
      PutNumber(items, s);
      PutEnd(items);
      sharedJson.push_back("{\"owner\":\"Owner " + std::to_string(s) + "\",\"rank\":" + std::to_string(s) + "}");
      ++count;
    }
    std::string json = "[";
    for (const std::string& s : sharedJson) json += s + ",";
    for (int i = 0; items.size() < kBodySize; ++i) {
      const std::string n = std::to_string(i);
      items.push_back(3);
      PutName(items, "id");
      PutNumber(items, i);
      PutName(items, "name");
      PutString(items, "Item " + n);
      PutName(items, "price");
      PutNumber(items, i * 1.5);
      PutName(items, "tags");
      // Marker 10 is a strict array: a 32-bit count, then that many values without names or an end
      // mark. The 3 must match the three values put below.
      items.push_back(10);
      PutU32(items, 3);
      PutString(items, "red");
      PutString(items, "tag" + std::to_string(i % 10));
      PutNumber(items, i % 3);
      PutName(items, "props");
      // Marker 8 is an ECMA array. Its count is only a hint in AMF0, so it can be 0 although two
      // entries follow; the end mark closes it.
      items.push_back(8);
      PutU32(items, 0);
      PutName(items, "kind");
      PutString(items, "k" + std::to_string(i % 7));
      PutName(items, "weight");
      PutNumber(items, 0.25 * i);
      PutEnd(items);
      PutName(items, "owner");
      // Marker 7 refers to an earlier object by its 16-bit table number: record 0 names entry 1,
      // record 7 entry 8, and record 8 entry 1 again.
      items.push_back(7);
      PutU16(items, uint32_t(1 + i % kSharedObjects));
      PutEnd(items);
      // JSON has no references, so the owner's text is repeated in full. std::to_string() prints
      // six decimals, enough for these multiples of 0.25 to be exact: record 3 has the price
      // 4.500000.
      json += "{\"id\":" + n + ",\"name\":\"Item " + n + "\",\"price\":" + std::to_string(i * 1.5) +
              ",\"tags\":[\"red\",\"tag" + std::to_string(i % 10) + "\"," + std::to_string(i % 3) +
              "],\"props\":{\"kind\":\"k" + std::to_string(i % 7) + "\",\"weight\":" + std::to_string(0.25 * i) +
              "},\"owner\":" + sharedJson[size_t(i % kSharedObjects)] + "},";
      ++count;
    }
    // The last record left a comma behind; overwriting it closes the array and keeps the JSON
    // valid.
    json.back() = ']';
    b.amf.push_back(10);
    PutU32(b.amf, count);
    b.amf.insert(b.amf.end(), items.begin(), items.end());
    b.json = json;
    return b;
  }();
  return body;
}

// Mean time of the last engine run, kept for the duktape benchmark that follows. Zero means that
// no engine result exists, and then the ratio is left out.
double& OursReadNanoseconds() {
  static double ours = 0;
  return ours;
}
double& OursWriteNanoseconds() {
  static double ours = 0;
  return ours;
}

// A player without host callbacks, with its script state made.
class BenchPlayer {
 public:
  BenchPlayer() : block_(std::aligned_alloc(16, kBlockSize)) {
    table_.version = 1;
    table_.size = SI_FNCS_BASE_SIZE;
    table_.groups[SI_Group_MainStage] = &mainStage_;
    handle_ = block_ ? ZI_CreatePlayer(block_, kBlockSize, nullptr, &table_, 0) : nullptr;
  }
  // The player lives inside the block, so it is destroyed before the block is freed.
  ~BenchPlayer() {
    if (handle_) ZI_DestroyPlayer(handle_);
    std::free(block_);
  }
  // Null when the block, the player or its script state could not be made; the benchmarks then
  // skip with an error.
  ScriptOperations* Ops() const {
    if (!handle_ || !handle_->player || !handle_->player->Scripts().ScriptState()) return nullptr;
    return handle_->player->Scripts().ScriptOps();
  }

 private:
  static constexpr uint32_t kBlockSize = 256u << 20;
  void* block_;
  SI_MainStageFncs mainStage_ = {};
  SI_Fncs table_ = {};
  PX_Object* handle_ = nullptr;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration reads the whole body into a new tree. The counter for duktape comes from the
// total kept here, not from the library's own time.
void BM_EngineReadsAmf0(benchmark::State& state) {
  BenchPlayer bench;
  ScriptOperations* ops = bench.Ops();
  if (!ops) return state.SkipWithError("no player");
  const Body& body = MakeBody();
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    ScriptAtom tree;
    const auto start = std::chrono::steady_clock::now();
    {
      KPScriptVariableParser reader(body.amf.data(), uint32_t(body.amf.size()), ops, false);
      reader.GetAnonymousVar(&tree, true);
      if (reader.Failed()) return state.SkipWithError("the body did not read");
    }
    total += Since(start);
    ++runs;
    state.PauseTiming();
    // The total has already been taken; pausing keeps the release out of the library's reported
    // time too.
    tree.Reset(ops->Runtime()->chunkMalloc);
    state.ResumeTiming();
  }
  if (runs) OursReadNanoseconds() = total / double(runs);
  state.SetBytesProcessed(int64_t(body.amf.size()) * state.iterations());
}
BENCHMARK(BM_EngineReadsAmf0)->Unit(benchmark::kMillisecond);

// Reads the tree once untimed, then writes that same tree in each iteration with a new writer.
void BM_EngineWritesAmf0(benchmark::State& state) {
  BenchPlayer bench;
  ScriptOperations* ops = bench.Ops();
  if (!ops) return state.SkipWithError("no player");
  const Body& body = MakeBody();
  ScriptAtom tree;
  {
    KPScriptVariableParser reader(body.amf.data(), uint32_t(body.amf.size()), ops, false);
    reader.GetAnonymousVar(&tree, true);
    if (reader.Failed()) return state.SkipWithError("the body did not read");
  }
  double total = 0;
  int64_t runs = 0;
  uint32_t written = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    {
      KPScriptVariableParser writer(ops, true);
      writer.PutAnonymousVar(&tree, true);
      if (writer.Failed()) return state.SkipWithError("the tree did not write");
      written = writer.parser.position;
    }
    total += Since(start);
    ++runs;
  }
  // The tree uses the player's allocator, so it must be released before bench goes out of scope.
  tree.Reset(ops->Runtime()->chunkMalloc);
  // Compares lengths, not contents. It still shows whether shared objects went out as references:
  // a reference takes 3 bytes, while a shared object written in full takes 36.
  if (written != body.amf.size()) state.SkipWithError("the tree wrote back to other bytes");
  if (runs) OursWriteNanoseconds() = total / double(runs);
  state.SetBytesProcessed(int64_t(body.amf.size()) * state.iterations());
}
BENCHMARK(BM_EngineWritesAmf0)->Unit(benchmark::kMillisecond);

void BM_DuktapeJsonParse(benchmark::State& state) {
  const Body& body = MakeBody();
  duk_context* ctx = duk_create_heap_default();
  if (!ctx) return state.SkipWithError("no duktape heap");
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // Decoding replaces the string on the stack with the tree, so each iteration needs a fresh
    // copy of the text, pushed before the clock starts.
    duk_push_lstring(ctx, body.json.data(), body.json.size());
    const auto start = std::chrono::steady_clock::now();
    duk_json_decode(ctx, -1);
    total += Since(start);
    ++runs;
    state.PauseTiming();
    duk_pop(ctx);
    // Collecting now, with the timer paused, keeps leftovers of this tree from burdening the next
    // parse.
    duk_gc(ctx, 0);
    state.ResumeTiming();
  }
  duk_destroy_heap(ctx);
  state.SetBytesProcessed(int64_t(body.json.size()) * state.iterations());
  // Depends on BM_EngineReadsAmf0 having run earlier in the same process; with it filtered out
  // there is no counter. Below 1 the engine is faster: 20 ms against 40 ms gives 0.5.
  if (runs && OursReadNanoseconds() > 0)
    state.counters["ours_over_duktape"] = OursReadNanoseconds() / (total / double(runs));
}
BENCHMARK(BM_DuktapeJsonParse)->Unit(benchmark::kMillisecond);

void BM_DuktapeJsonStringify(benchmark::State& state) {
  const Body& body = MakeBody();
  duk_context* ctx = duk_create_heap_default();
  if (!ctx) return state.SkipWithError("no duktape heap");
  duk_push_lstring(ctx, body.json.data(), body.json.size());
  duk_json_decode(ctx, -1);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // Encoding replaces the value it is given with its text. Duplicating the stack entry copies
    // only the reference, so the tree itself stays for the next iteration, and the pop below
    // removes the text.
    duk_dup(ctx, -1);
    const auto start = std::chrono::steady_clock::now();
    const char* text = duk_json_encode(ctx, -1);
    total += Since(start);
    benchmark::DoNotOptimize(text);
    ++runs;
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
  state.SetBytesProcessed(int64_t(body.json.size()) * state.iterations());
  // The same ratio for writing, taken from BM_EngineWritesAmf0 and left out if that has stored no
  // time.
  if (runs && OursWriteNanoseconds() > 0)
    state.counters["ours_over_duktape"] = OursWriteNanoseconds() / (total / double(runs));
}
BENCHMARK(BM_DuktapeJsonStringify)->Unit(benchmark::kMillisecond);

}  // namespace
