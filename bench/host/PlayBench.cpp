// Plays writer-made movies frame after frame as fast as the engine goes, through the host
// adapter's callback table: the sample movie and a heavier 1280 x 720 one with many shapes.
// Reports frames per second (items_per_second) and the peak memory of the engine and process.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <vector>

#include "MainstageServices.h"
#include "MarqueeSIManager.h"
#include "ModuleGlue.h"
#include "VireoMainstage.h"
#include "ZI_Fncs.h"
#include "kx/core/KXKernelHost.h"
#include "samplegen/SampleMovies.h"

namespace {

// What the callbacks need of a stage: memory from the C library, and a frame buffer always
// at hand.
class BenchStage : public glint::MainstageServices {
public:
    void* WatchdogAlloc(size_t bytes) override { return malloc(bytes); }
    void WatchdogFree(void* block) override { free(block); }
    uint32_t GetRootLevelFrameInterval(PX_Object* player) override
    {
        return Marquee_ZI_GetRootLevelFrameInterval(player);
    }
    void SetGlintTimingIntervals(int64_t, int64_t) override {}
    uint32_t GetTraceAndStatisticsFlags() override { return 0; }
    void* GetTickPixelAddress() override { return pixels.data(); }
    void* LockRenderPlaneForTick() override { return pixels.data(); }
    void OnVireoErrorCode(int16_t code) override { lastError = code; }
    PluginInfo* GetPluginInfo() override { return nullptr; }
    void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) override
    {
        *width = 1280;
        *height = 720;
    }

    std::vector<uint32_t> pixels;
    int16_t lastError = 0;
};

long PeakResidentKilobytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void PlayFrames(benchmark::State& state, swf::Bytes movie)
{
    static kx::core::IKXKernel* kernel = [] {
        kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
        IKXModule_KXModule_PutKernel(k);
        return k;
    }();
    BenchStage stage;
    glint::MarqueeSIManager manager(kernel);
    manager.InitializeSIFunctionTable(false, false);
    void* block = malloc(glint::VireoMainstage::kEngineBlockSize);
    PX_Object* player = ZI_CreatePlayer(block, glint::VireoMainstage::kEngineBlockSize, glint::AsHostObject(&stage),
                                        manager.GetSIFunctionTable(), glint::VireoMainstage::kPlayerCreateFlags);
    int16_t width = 0;
    int16_t height = 0;
    if (player != nullptr && ZI_SetSWFDataBuffer(player, "file:///bench.swf", movie.data(), uint32_t(movie.size()),
                                                 0, 0, 1) != 0)
        ZI_GetSWFDimensions(player, &width, &height);
    if (width <= 0 || height <= 0) {
        state.SkipWithError("the engine did not load the movie");
    } else {
        stage.pixels.assign(size_t(width) * size_t(height), 0);
        ZI_SetFrameBuffer(player, nullptr, width, height, uint16_t(width * 4));
        ZI_DoPlay(player, 1);
        uint16_t frames = ZI_NumberOfFrames(player);
        uint32_t peakEngine = 0;
        uint16_t frame = 0;
        for (auto _ : state) {
            ZI_GoToFrame(player, frame, 1);
            benchmark::DoNotOptimize(ZI_DoPlay(player, 1));
            frame = uint16_t(frames != 0 ? (frame + 1) % frames : 0);
            uint32_t used = ZI_GetStaticMemoryUsed(player) + ZI_GetDynamicMemoryUsed(player);
            if (used > peakEngine)
                peakEngine = used;
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        state.counters["peak_engine_KB"] = double(peakEngine) / 1024.0;
        state.counters["peak_rss_KB"] = double(PeakResidentKilobytes());
        state.counters["movie_frames"] = frames;
    }
    if (player != nullptr)
        ZI_DestroyPlayer(player);
    free(block);
}

void BM_PlaySample(benchmark::State& state)
{
    PlayFrames(state, samplegen::SampleMovie());
}

void BM_PlayHeavy1280x720(benchmark::State& state)
{
    PlayFrames(state, samplegen::HeavyMovie(int(state.range(0)), samplegen::kHeavyFrames));
}

}  // namespace

BENCHMARK(BM_PlaySample)->Iterations(2400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayHeavy1280x720)->Arg(samplegen::kHeavyShapes)->Iterations(600)->Unit(benchmark::kMicrosecond);
