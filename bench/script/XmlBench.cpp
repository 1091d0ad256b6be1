// Parsing a generated 1 MB document into the engine's XML tree (an XML document of a player,
// as parseXML builds it), against libexpat reading the same bytes with handlers that only
// count, in the same run. Freeing the tree is not timed. The expat benchmark reports ours
// divided by expat's (the engine's benchmark runs first). Then the text of big trees and the
// removal of a deep subtree.
#include "core/CorePlayer.h"
#include "core/natives/XMLDom.h"
#include "core/natives/XMLNode.h"
#include "foundation/GlintString.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kDocumentSize = size_t(1) << 20;

// Elements with attributes, text with entities, CDATA and comments, to about 1 MB.
const std::string& Document() {
  static const std::string text = [] {
    std::string out = "<?xml version=\"1.0\"?><catalog>";
    for (int i = 0; out.size() < kDocumentSize; ++i) {
      const std::string n = std::to_string(i);
      out += "<item id=\"i" + n + "\" kind='k" + std::to_string(i % 7) + "'><name>Item " + n +
             " &amp; more</name><price cur=\"EUR\">" + std::to_string(i * 3 % 1000) + ".50</price>";
      if (i % 5 == 0) out += "<note><![CDATA[raw <text> here]]></note><!-- comment " + n + " -->";
      out += "<empty/></item>\n";
    }
    return out + "</catalog>";
  }();
  return text;
}

double& OursNanoseconds() {
  static double ours = 0;
  return ours;
}

// A player without host callbacks, started on a movie of one empty frame.
class XmlBenchPlayer {
 public:
  XmlBenchPlayer() : block_(std::aligned_alloc(16, kBlockSize)) {
    table_.version = 1;
    table_.size = SI_FNCS_BASE_SIZE;
    table_.groups[SI_Group_MainStage] = &mainStage_;
    handle_ = block_ ? ZI_CreatePlayer(block_, kBlockSize, nullptr, &table_, 0) : nullptr;
  }
  ~XmlBenchPlayer() {
    if (handle_) ZI_DestroyPlayer(handle_);
    std::free(block_);
  }
  CorePlayer* Player() const {
    return handle_ && handle_->player && handle_->player->Scripts().ScriptState() ? handle_->player : nullptr;
  }

 private:
  static constexpr uint32_t kBlockSize = 256u << 20;
  void* block_;
  SI_MainStageFncs mainStage_ = {};
  SI_Fncs table_ = {};
  PX_Object* handle_ = nullptr;
};

void BM_EngineParsesIntoTree(benchmark::State& state) {
  XmlBenchPlayer bench;
  CorePlayer* player = bench.Player();
  XMLDoms* doms = player ? XMLDoms::Of(&player->Natives()) : nullptr;
  if (!doms) return state.SkipWithError("no player");
  const std::string& text = Document();
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    XMLDoc* doc = XMLDoc::New(&player->Natives(), text.c_str(), doms->CreateNewDom(), nullptr);
    const auto stop = std::chrono::steady_clock::now();
    if (!doc || doc->status != 0) return state.SkipWithError("the document did not parse");
    benchmark::DoNotOptimize(doc->childCount);
    state.PauseTiming();
    doms->SweepPhase1();
    doms->SweepPhase2();
    state.ResumeTiming();
    total += std::chrono::duration<double, std::nano>(stop - start).count();
    ++runs;
  }
  if (runs) OursNanoseconds() = total / double(runs);
  state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
}
BENCHMARK(BM_EngineParsesIntoTree)->Unit(benchmark::kMillisecond);

void CountStart(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<int64_t*>(data); }
void CountEnd(void* data, const XML_Char*) { ++*static_cast<int64_t*>(data); }
void CountText(void* data, const XML_Char*, int) { ++*static_cast<int64_t*>(data); }

void BM_ExpatParses(benchmark::State& state) {
  const std::string& text = Document();
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    XML_Parser parser = XML_ParserCreate(nullptr);
    int64_t events = 0;
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(parser, CountStart, CountEnd);
    XML_SetCharacterDataHandler(parser, CountText);
    const bool parsed = XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    const auto stop = std::chrono::steady_clock::now();
    if (!parsed) return state.SkipWithError("expat refused the document");
    benchmark::DoNotOptimize(events);
    total += std::chrono::duration<double, std::nano>(stop - start).count();
    ++runs;
  }
  state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
  if (runs && OursNanoseconds() > 0) state.counters["ours_over_expat"] = OursNanoseconds() / (total / double(runs));
}
BENCHMARK(BM_ExpatParses)->Unit(benchmark::kMillisecond);

// The long single calls on big trees that scripts can make: the text of 200,000 sibling
// elements and of a 100,000-deep document (toString), and removeNode of the first element of
// a 100,000-deep document whose nodes all have script objects (each of them leaves the
// document's object list). Each must take time in proportion to the tree.
constexpr int kSiblings = 200000;
constexpr int kDepth = 100000;

std::string Siblings() {
  std::string text = "<r>";
  for (int i = 0; i < kSiblings; ++i) text += "<e a=\"1\">t</e>";
  return text + "</r>";
}

std::string Deep() {
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<d>";
  for (int i = 0; i < kDepth; ++i) text += "</d>";
  return text;
}

void BM_XmlToString(benchmark::State& state, const std::string& (*document)()) {
  XmlBenchPlayer bench;
  CorePlayer* player = bench.Player();
  XMLDoms* doms = player ? XMLDoms::Of(&player->Natives()) : nullptr;
  if (!doms) return state.SkipWithError("no player");
  XMLDoc* doc = XMLDoc::New(&player->Natives(), document().c_str(), doms->CreateNewDom(), nullptr);
  if (!doc || doc->status != 0) return state.SkipWithError("the document did not parse");
  int64_t bytes = 0;
  for (auto _ : state) {
    GlintString text(player->MainAllocator(), 0, 8);
    if (!doc->ToString(&text) || text.Length() == 0) return state.SkipWithError("no text");
    bytes += text.Length();
    benchmark::DoNotOptimize(text.Buffer());
  }
  state.SetBytesProcessed(bytes);
}

const std::string& SiblingsText() {
  static const std::string text = Siblings();
  return text;
}
const std::string& DeepText() {
  static const std::string text = Deep();
  return text;
}
BENCHMARK_CAPTURE(BM_XmlToString, Siblings200000, &SiblingsText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlToString, Deep100000, &DeepText)->Unit(benchmark::kMillisecond);

void BM_XmlRemoveNodeOfDeepTree(benchmark::State& state) {
  XmlBenchPlayer bench;
  CorePlayer* player = bench.Player();
  XMLDoms* doms = player ? XMLDoms::Of(&player->Natives()) : nullptr;
  if (!doms) return state.SkipWithError("no player");
  for (auto _ : state) {
    state.PauseTiming();
    XMLDoc* doc = XMLDoc::New(&player->Natives(), DeepText().c_str(), doms->CreateNewDom(), nullptr);
    if (!doc || doc->status != 0 || doc->childCount != 1) return state.SkipWithError("the document did not parse");
    // Script that walks down the tree gives every node an object.
    for (XMLNode* node = doc; node; node = node->childCount ? node->children[0] : nullptr) {
      if (!node->GetScriptObject(true)) return state.SkipWithError("no object");
    }
    XMLNode* top = doc->children[0];
    state.ResumeTiming();
    doc->RemoveChild(top);
    state.PauseTiming();
    doms->SweepPhase1();
    doms->SweepPhase2();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(kDepth) * state.iterations());
}
BENCHMARK(BM_XmlRemoveNodeOfDeepTree)->Unit(benchmark::kMillisecond);

}  // namespace
