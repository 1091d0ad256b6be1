// Making many clips from script: createEmptyMovieClip, attachMovie and duplicateMovieClip (and
// createEmptyMovieClip at getNextHighestDepth) make 10,000, 20,000, 40,000 and 80,000 clips under
// one parent, each at a depth of its own, in one frame's script. Each size plays in a player of
// its own, and only the script is timed (the thread's processor time). A benchmark reports the milliseconds of each
// size (median of its iterations) and each doubling's ratio to the size before: making clips should cost time in
// proportion to their number, so every ratio should stay near 2 (at most 2.2).
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/SI_Fncs.h"
#include "public/ZI_Fncs.h"

#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double ThreadSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const int kSizes[] = {10000, 20000, 40000, 80000};
constexpr int kSizeCount = 4;

// Pushes the arguments of one clip's making (the loop's count is in r1) and calls the method.
const char kCreate[] = "push r1, \"c\", r1\nadd2\npush 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n";
const char kCreateOnTop[] =
    "push 0, \"_root\"\ngetVariable\npush \"getNextHighestDepth\"\ncallMethod\npush \"c\", r1\nadd2\n"
    "push 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n";
const char kAttach[] = "push r1, \"c\", r1\nadd2\npush \"lib\", 3, \"_root\"\ngetVariable\npush \"attachMovie\"\n";
const char kDuplicate[] = "push r1, \"c\", r1\nadd2\npush 2, \"_root.s\"\ngetVariable\npush \"duplicateMovieClip\"\n";

// The loop: r1 counts from 1 to the number of clips, each made at depth r1 under _root.
std::vector<uint8_t> MakingScript(const char* make, int count) {
  const std::string text =
      "push " + std::to_string(count) +
      "\nstoreRegister r2\npop\npush 1\nstoreRegister r1\npop\nloop:\npush r1, r2\ngreater\nif done\n" + make +
      "callMethod\npop\npush r1\nincrement\nstoreRegister r1\npop\njump loop\ndone:\nend";
  actionasm::AssembleResult assembled = actionasm::Assemble(text);
  return assembled.ok ? assembled.bytes : std::vector<uint8_t>();
}

// A player of its own over a block large enough for the clips, playing a movie with sprite 3
// exported as "lib" and placed as "s". The block is written through before the player is made,
// so that the time measured holds no first touches of its pages.
class ClipPlayer {
 public:
  explicit ClipPlayer(int clips)
      : blockSize_(size_t(clips) * kBytesPerClip + kBlockBase), block_(std::aligned_alloc(16, blockSize_)) {
    // A debug line per clip placed would be most of what is timed.
    setenv("VIREO_LOG_LEVEL", "warn", 0);
    if (block_) std::memset(block_, 0, blockSize_);
    table_.version = 1;
    table_.size = SI_FNCS_BASE_SIZE;
    table_.groups[SI_Group_MainStage] = &mainStage_;
    handle_ = block_ ? ZI_CreatePlayer(block_, uint32_t(blockSize_), nullptr, &table_, 0) : nullptr;
    if (!handle_) return;
    swf::SwfMovie movie(8, swf::Rect{0, 0, 200, 200});
    swf::Placement placement;
    placement.depth = 1;
    placement.characterId = 3;
    placement.name = "s";
    movie.Add(swf::DefineSprite(3, {swf::ShowFrame()}))
        .Add(swf::ExportAssets({{3, "lib"}}))
        .Add(swf::PlaceObject2(placement))
        .Add(swf::ShowFrame());
    movie_ = movie.Write();
    ZI_SetSWFDataBuffer(handle_, "http://example.com/clips.swf", movie_.data(), uint32_t(movie_.size()), 0, 0, 0);
    ZI_DoPlay(handle_, 0);
  }
  ~ClipPlayer() {
    if (handle_) ZI_DestroyPlayer(handle_);
    std::free(block_);
  }
  bool Ready() const { return handle_ && handle_->player; }

  // Seconds of the thread's processor time the script took: other work on a busy machine does
  // not count.
  double Run(const std::vector<uint8_t>& code) {
    CorePlayer* player = handle_->player;
    player->DisplayObjects().PushAction(code.data(), 0, &player->RootMovie(), DisplayList::kActionList,
                                        int32_t(code.size()));
    const double start = ThreadSeconds();
    player->Tick().EnterTick();
    player->Scripts().DoActions(1, false);
    player->Tick().LeaveTick();
    return ThreadSeconds() - start;
  }
  // The clips under _root (the placed "s" among them).
  int Clips() const {
    int count = 0;
    for (SObject* child = handle_->player->RootMovie().rootObject->bottomChild; child; child = child->above) ++count;
    return count;
  }

 private:
  static constexpr size_t kBytesPerClip = 3072;
  static constexpr size_t kBlockBase = size_t(32) << 20;
  size_t blockSize_;
  void* block_;
  SI_MainStageFncs mainStage_ = {};
  SI_Fncs table_ = {};
  PX_Object* handle_ = nullptr;
  std::vector<uint8_t> movie_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.empty() ? 0 : (values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2);
}

void MakeClips(benchmark::State& state, const char* make) {
  std::vector<uint8_t> scripts[kSizeCount];
  for (int i = 0; i < kSizeCount; ++i) scripts[i] = MakingScript(make, kSizes[i]);
  std::vector<double> seconds[kSizeCount];
  for (auto _ : state) {
    for (int i = 0; i < kSizeCount; ++i) {
      state.PauseTiming();
      ClipPlayer player(kSizes[i]);
      state.ResumeTiming();
      if (!player.Ready() || scripts[i].empty()) {
        state.SkipWithError("no player or no script");
        return;
      }
      seconds[i].push_back(player.Run(scripts[i]));
      state.PauseTiming();
      if (player.Clips() < kSizes[i]) {
        state.SkipWithError("the script made fewer clips than asked");
        return;
      }
      state.ResumeTiming();
    }
  }
  for (int i = 0; i < kSizeCount; ++i) {
    const double ms = Median(seconds[i]) * 1000;
    state.counters["ms_" + std::to_string(kSizes[i] / 1000) + "k"] = ms;
    if (i == 0) continue;
    const double before = Median(seconds[i - 1]);
    state.counters["ratio_" + std::to_string(kSizes[i] / 1000) + "k"] = before > 0 ? Median(seconds[i]) / before : 0;
  }
}

void BM_CreateEmptyMovieClip(benchmark::State& state) { MakeClips(state, kCreate); }
void BM_CreateEmptyMovieClipOnTop(benchmark::State& state) { MakeClips(state, kCreateOnTop); }
void BM_AttachMovie(benchmark::State& state) { MakeClips(state, kAttach); }
void BM_DuplicateMovieClip(benchmark::State& state) { MakeClips(state, kDuplicate); }

BENCHMARK(BM_CreateEmptyMovieClip)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateEmptyMovieClipOnTop)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachMovie)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateMovieClip)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
