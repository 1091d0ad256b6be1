// vireo-play: plays a movie headless through the host adapter module, as a stage window's owner
// would, writing what the window shows as PNG files and the movie's trace output to standard output.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "MemoryBudget.h"
#include "MovieHeader.h"
#include "MovieLocation.h"
#include "RunnerOptions.h"
#include "StageFrames.h"
#include "kx/core/KXKernelHost.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "ZI_Fncs.h"

using kx::core::glintlib::GlintInstance;
using kx::core::glintlib::GlintInstanceParameters;
using kx::core::glintlib::IGlintLib;
namespace marquee = kx::marquee;

namespace {

// The plane for a movie whose stage is empty, negative or beyond the plane limit: the camera
// scales the movie into it.
const int kFallbackPlaneWidth = 640;
const int kFallbackPlaneHeight = 480;

enum ExitCode { kExitPlayed = 0, kExitUsage = 1, kExitNoFile = 2, kExitNotAMovie = 3, kExitFailed = 4 };

// Writes a picture of the window for every frame the player flushes (on the player thread): the
// render plane, laid over the output plane once a stream player has drawn there.
class FrameWriter : public kx::core::glintlib::GlintInstanceListener {
public:
    FrameWriter(kx::ddk::IGraphicsDriver* driver, const runner::RunnerOptions& options)
        : m_driver(driver), m_options(options)
    {
    }
    // The instance the key presses of the options go to, once it plays.
    void SetInstance(GlintInstance* instance) { m_instance = instance; }
    void SetPlanes(marquee::Plane* plane, marquee::Plane* output, marquee::Plane* scratch)
    {
        m_output = output;
        m_scratch = scratch;
        m_plane = plane;
    }
    // The picture of the window as it stands.
    bool Save(const std::string& path)
    {
        marquee::Plane* source = runner::PictureSource(m_plane, m_output, m_scratch);
        return source != nullptr && m_driver->SavePlaneAsPNG(source, path.c_str()) == kx::core::KXError_OK;
    }

    void OnStatusNotice(uint8_t) override {}
    void OnDirtyRectNotice(int32_t, int32_t, int32_t, int32_t, bool, bool) override
    {
        int frame = ++m_frames;
        PressKeysOf(frame);
        if (m_options.png != runner::PngOutput::Every || m_plane == nullptr)
            return;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
        if (Save(m_options.outputDirectory + name))
            ++m_written;
    }
    int frames() const { return m_frames; }
    int written() const { return m_written; }
    int keysPressed() const { return m_keysPressed; }

private:
    // Posted to the instance's queue: the player handles them after this frame, one per tick.
    void PressKeysOf(int frame)
    {
        GlintInstance* instance = m_instance;
        if (instance == nullptr)
            return;
        for (const runner::KeyPress& press : m_options.presses) {
            if (press.frame != frame)
                continue;
            instance->DispatchKeyDown(press.key);
            instance->DispatchKeyUp(press.key);
            ++m_keysPressed;
        }
    }

    kx::ddk::IGraphicsDriver* m_driver;
    const runner::RunnerOptions& m_options;
    std::atomic<marquee::Plane*> m_plane{nullptr};
    marquee::Plane* m_output = nullptr;
    marquee::Plane* m_scratch = nullptr;
    std::atomic<int> m_frames{0};
    std::atomic<int> m_written{0};
    std::atomic<GlintInstance*> m_instance{nullptr};
    std::atomic<int> m_keysPressed{0};
};

// The largest resident size this process reached, in kB, from /proc/self/status; -1 when unknown.
long PeakResidentKilobytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
            break;
    }
    std::fclose(status);
    return peak;
}

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "vireo-play: %s\n", message.c_str());
    return code;
}

bool MakeDirectories(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Why a load ended, for the owner: the exit code and the words for it. Where the player's log
// said where reading stopped, that line is above.
int LoadFailure(const std::string& movie, marquee::StatusCode status)
{
    runner::MovieHeader header = runner::ReadMovieHeader(movie);
    switch (status) {
    case marquee::kStatusInvalidURL:
        return Fail(kExitNoFile, movie + ": the file is missing, unreadable or empty");
    case marquee::kStatusCorruptMovie:
        if (!header.signature)
            return Fail(kExitNotAMovie, movie + ": not a SWF file");
        return Fail(kExitNotAMovie, movie + ": not a movie this player can read (corrupt)");
    case marquee::kStatusUnsupportedVersion:
        if (header.version <= ZI_HIGHEST_SWF_VERSION)
            return Fail(kExitNotAMovie, movie + ": its scripts are for a newer script engine than this player runs");
        return Fail(kExitNotAMovie, movie + ": version " + std::to_string(header.version) +
                                        " is newer than this player plays (1-" +
                                        std::to_string(ZI_HIGHEST_SWF_VERSION) + ")");
    case marquee::kStatusOutOfMemory:
        return Fail(kExitFailed, movie + ": not enough memory to load the movie");
    default:
        return Fail(kExitFailed, movie + ": the movie failed to load (status " + std::to_string(status) + ")");
    }
}

void WaitForTerminalStatus(GlintInstance* instance)
{
    for (int i = 0; i < 1000 && !marquee::IsTerminalStatus(instance->GetStatus()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The plane's size: the one asked for, else the stage's in pixels when it lies within the
// limit, else the fallback the camera scales the movie into.
void ChoosePlaneSize(const runner::RunnerOptions& options, uint32_t* width, uint32_t* height)
{
    if (options.planeWidth > 0 && options.planeHeight > 0) {
        *width = uint32_t(options.planeWidth);
        *height = uint32_t(options.planeHeight);
        return;
    }
    runner::MovieHeader header = runner::ReadMovieHeader(options.movie);
    bool usable = header.rectRead && header.stageWidth > 0 && header.stageHeight > 0 &&
                  header.stageWidth <= runner::kDefaultPlaneLimit && header.stageHeight <= runner::kDefaultPlaneLimit;
    *width = usable ? uint32_t(header.stageWidth) : uint32_t(kFallbackPlaneWidth);
    *height = usable ? uint32_t(header.stageHeight) : uint32_t(kFallbackPlaneHeight);
}

// How long a run may take: --seconds, or with --frames and key presses a bound, since frames
// stop advancing while a pressed key has a text field edited (twice the frames' time at the
// movie's rate, and some seconds more); 0 for no bound.
double SecondsAllowed(const runner::RunnerOptions& options)
{
    if (options.seconds > 0)
        return options.seconds;
    if (options.presses.empty())
        return 0;
    const double kGraceSeconds = 5;
    double rate = runner::ReadMovieHeader(options.movie).frameRate;
    int frames = options.frames != 0 ? options.frames : runner::kDefaultFrames;
    return kGraceSeconds + (rate > 0 && !options.freeRunning ? 2 * frames / rate : 0);
}

// Waits until the instance paused itself after its frames, ended, or the time is up; false
// when the time ran out before the frames were played.
bool WaitWhilePlaying(GlintInstance* instance, const runner::RunnerOptions& options)
{
    double allowed = SecondsAllowed(options);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(allowed);
    for (;;) {
        marquee::StatusCode status = instance->GetStatus();
        if (marquee::IsTerminalStatus(status) || status == marquee::kStatusPaused)
            return true;
        if (allowed > 0 && std::chrono::steady_clock::now() >= end)
            return options.seconds > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void IgnoreKernel(kx::core::IKXKernel*) {}

kx::core::IKXModule* RefuseModuleLoad()
{
    return nullptr;
}

void UnloadNothing(kx::core::IKXModule*) {}

// Without an image decoder module the host declines every image, and the engine decodes its
// bitmaps itself.
void HideImageDecoder()
{
    kx::core::KXModuleEntryPoints refusing = {IgnoreKernel, RefuseModuleLoad, UnloadNothing};
    kx::core::KXKernel_RegisterModule("IImageDecoder", refusing);
}

// The window's planes: the render plane, the output plane of the same size behind it, and the
// scratch plane their composite is made in.
struct WindowPlanes {
    marquee::Plane* render = nullptr;
    marquee::Plane* output = nullptr;
    marquee::Plane* scratch = nullptr;

    void Destroy(kx::ddk::IGraphicsDriver* driver)
    {
        driver->DestroyPlane(render);
        driver->DestroyPlane(output);
        driver->DestroyPlane(scratch);
    }
};

// Plays the configured instance to its end; the exit code.
int PlayLoaded(GlintInstance* instance, kx::ddk::IGraphicsDriver* driver, FrameWriter* writer,
               runner::RunnerStageWindow* window, const runner::RunnerOptions& options, WindowPlanes* planes)
{
    uint32_t width = 0;
    uint32_t height = 0;
    ChoosePlaneSize(options, &width, &height);
    planes->render = driver->CreateRenderPlane("vireo-play", width, height, marquee::kColorFormat_ARGB8888_PM);
    planes->output = driver->CreateRenderPlane("vireo-play-output", width, height, marquee::kColorFormat_ARGB8888_PM);
    planes->scratch = driver->CreateOffscreenPlane("vireo-play-picture", width, height, marquee::kColorFormat_ARGB8888_PM);
    if (planes->render == nullptr || planes->output == nullptr || planes->scratch == nullptr)
        return Fail(kExitFailed, options.movie + ": no render plane of " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    window->SetOutputPlane(planes->output);
    writer->SetPlanes(planes->render, planes->output, planes->scratch);
    if (!instance->SetRenderPlane(planes->render))
        return Fail(kExitFailed, options.movie + ": the player refused the render plane");
    writer->SetInstance(instance);
    auto start = std::chrono::steady_clock::now();
    if (!instance->Play())
        return Fail(kExitFailed, options.movie + ": the movie could not start playing");
    if (!WaitWhilePlaying(instance, options))
        std::fprintf(stderr, "vireo-play: warning: stopped after %.0f s before all frames were played: frames do not "
                             "advance while a text field is being edited\n", SecondsAllowed(options));
    bool framesDone = instance->GetStatus() == marquee::kStatusPaused;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    instance->Terminate();
    WaitForTerminalStatus(instance);
    writer->SetInstance(nullptr);
    int unpressed = int(options.presses.size()) - writer->keysPressed();
    if (unpressed > 0)
        std::fprintf(stderr, "vireo-play: warning: %d key presses not made: the player drew only %d frames\n",
                     unpressed, writer->frames());
    marquee::StatusCode status = instance->GetStatus();
    if (status != marquee::kStatusTerminated)
        return Fail(kExitFailed, options.movie + ": the movie failed while playing (status " +
                                     std::to_string(status) + ")");
    if (options.png != runner::PngOutput::None) {
        std::string last = options.outputDirectory + "/last.png";
        if (!writer->Save(last))
            return Fail(kExitFailed, "cannot write " + last);
    }
    std::fprintf(stderr, "vireo-play: played %s for %.2f s", options.movie.c_str(), seconds);
    if (framesDone)
        std::fprintf(stderr, ": %d frames", options.frames != 0 ? options.frames : runner::kDefaultFrames);
    std::fprintf(stderr, ", %d drawn into %u x %u pixels", writer->frames(), width, height);
    if (options.png != runner::PngOutput::None)
        std::fprintf(stderr, ", pictures in %s", options.outputDirectory.c_str());
    std::fprintf(stderr, "\n");
    if (options.statistics)
        std::fprintf(stderr, "vireo-play: peak memory %ld kB\n", PeakResidentKilobytes());
    return kExitPlayed;
}

int Run(const runner::RunnerOptions& options)
{
    // "movie.swf?a=1" plays movie.swf; the host adapter gives the player its URL with the query.
    const std::string file = runner::MovieFileOf(options.movie);
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        return Fail(kExitNoFile, options.movie + ": no such file");
    if (!S_ISREG(info.st_mode) || access(file.c_str(), R_OK) != 0)
        return Fail(kExitNoFile, options.movie + ": not a readable file");
    if (!MakeDirectories(options.outputDirectory))
        return Fail(kExitFailed, "cannot make the output directory " + options.outputDirectory);
    // The module keeps its files under a base directory; the output directory serves unless the
    // caller chose one.
    setenv("VIREO_BASE_DIR", options.outputDirectory.c_str(), 0);
    // The platform log shows warnings and errors (among them why a movie stopped) unless the
    // caller chose otherwise; --verbose shows the player's whole log.
    setenv("VIREO_LOG_LEVEL", options.verbose ? "verbose" : "warn", options.verbose ? 1 : 0);

    if (!options.wavFile.empty())
        setenv(kx::ddk::kSoundOutputWavVariable, options.wavFile.c_str(), 1);

    kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
    if (options.engineImages)
        HideImageDecoder();
    IGlintLib* module = static_cast<IGlintLib*>(kernel->AcquireModule("IGlintLib"));
    if (module == nullptr)
        return Fail(kExitFailed, "cannot load the host adapter module libIGlintLib");
    auto* driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    // The window watches the player's memory as a device's does: a movie that asks for more than
    // the budget fails instead of taking the machine's memory.
    const int megabytes = options.memoryMegabytes != 0 ? options.memoryMegabytes : runner::kDefaultMemoryMegabytes;
    runner::MemoryBudget budget(uint64_t(megabytes) << 20);
    runner::RunnerStageWindow window;
    window.SetMemoryWatchdog(&budget);
    GlintInstance* instance = driver != nullptr ? module->CreateGlintInstance(&window) : nullptr;
    int code = kExitFailed;
    WindowPlanes planes;
    FrameWriter writer(driver, options);
    if (instance == nullptr) {
        Fail(kExitFailed, "cannot make a player instance");
    } else {
        GlintInstanceParameters parameters = GlintInstanceParameters();
        parameters.swfURL = options.movie.c_str();
        parameters.planeName = "vireo-play";
        parameters.listener = &writer;
        parameters.backgroundAlpha = 255;
        parameters.qualityIndex = options.quality;
        parameters.freeRunning = options.freeRunning ? 1 : 0;
        if (!options.vars.empty())
            parameters.glintVars = options.vars.c_str();
        if (options.keyMapGiven)
            parameters.keyMapPath = options.keyMap.c_str();
        if (options.seconds == 0)
            parameters.frameLimit = uint32_t(options.frames != 0 ? options.frames : runner::kDefaultFrames);
        parameters.traceFlags = kx::core::glintlib::kGlintTraceScript |
                                (options.statistics ? kx::core::glintlib::kGlintTraceStatistics |
                                                          kx::core::glintlib::kGlintTraceStatisticsDetail
                                                    : 0u);
        if (!instance->Configure(parameters))
            code = Fail(kExitFailed, options.movie + ": the player could not be configured for this file");
        else if (!instance->Load())
            code = LoadFailure(options.movie, instance->GetStatus());
        else
            code = PlayLoaded(instance, driver, &writer, &window, options, &planes);
        module->DestroyGlintInstance(instance);
    }
    if (driver != nullptr)
        planes.Destroy(driver);
    if (driver != nullptr)
        kernel->ReleaseModule(driver);
    kernel->ReleaseModule(module);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    runner::RunnerOptions options;
    std::string error;
    if (!runner::ParseRunnerOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "vireo-play: %s\n%s", error.c_str(), runner::RunnerUsage());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(runner::RunnerUsage(), stdout);
        return kExitPlayed;
    }
    int code = Run(options);
    std::fflush(stdout);
    return code;
}
