// vireo-play: plays a movie headless through the host adapter module, as a stage window's owner
// would, writing the render plane as PNG files and the movie's trace output to standard output.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "MovieHeader.h"
#include "RunnerOptions.h"
#include "kx/core/KXKernelHost.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IGraphicsDriver.h"

using kx::core::glintlib::GlintInstance;
using kx::core::glintlib::GlintInstanceParameters;
using kx::core::glintlib::IGlintLib;
namespace marquee = kx::marquee;

namespace {

const double kFallbackFrameRate = 12.0;

enum ExitCode { kExitPlayed = 0, kExitUsage = 1, kExitNoFile = 2, kExitNotAMovie = 3, kExitFailed = 4 };

// Writes a picture of the plane for every frame the player flushes (on the player thread).
class FrameWriter : public kx::core::glintlib::GlintInstanceListener {
public:
    FrameWriter(kx::ddk::IGraphicsDriver* driver, const runner::RunnerOptions& options)
        : m_driver(driver), m_options(options)
    {
    }
    void SetPlane(marquee::Plane* plane) { m_plane = plane; }

    void OnStatusNotice(uint8_t) override {}
    void OnDirtyRectNotice(int32_t, int32_t, int32_t, int32_t, bool, bool) override
    {
        int frame = ++m_frames;
        if (m_options.png != runner::PngOutput::Every || m_plane == nullptr)
            return;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", frame);
        if (m_driver->SavePlaneAsPNG(m_plane, (m_options.outputDirectory + name).c_str()) == kx::core::KXError_OK)
            ++m_written;
    }
    int frames() const { return m_frames; }
    int written() const { return m_written; }

private:
    kx::ddk::IGraphicsDriver* m_driver;
    const runner::RunnerOptions& m_options;
    marquee::Plane* m_plane = nullptr;
    std::atomic<int> m_frames{0};
    std::atomic<int> m_written{0};
};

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

// Why a load ended, for the owner: the exit code and the words for it.
int LoadFailure(const std::string& movie, marquee::StatusCode status)
{
    switch (status) {
    case marquee::kStatusInvalidURL:
        return Fail(kExitNoFile, movie + ": the file is missing, unreadable or empty");
    case marquee::kStatusCorruptMovie:
        return Fail(kExitNotAMovie, movie + ": not a movie (corrupt or not a SWF file)");
    case marquee::kStatusUnsupportedVersion:
        return Fail(kExitNotAMovie, movie + ": not a movie this player can play (unsupported version)");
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

// Plays the configured instance to its end; the exit code.
int PlayLoaded(GlintInstance* instance, kx::ddk::IGraphicsDriver* driver, FrameWriter* writer,
               const runner::RunnerOptions& options, marquee::Plane** plane)
{
    uint32_t width = 0;
    uint32_t height = 0;
    instance->GetSWFStageDims(&width, &height);
    *plane = driver->CreateRenderPlane("vireo-play", width, height, marquee::kColorFormat_ARGB8888_PM);
    if (*plane == nullptr)
        return Fail(kExitFailed, options.movie + ": no render plane of " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    writer->SetPlane(*plane);
    if (!instance->SetRenderPlane(*plane))
        return Fail(kExitFailed, options.movie + ": the player refused the render plane");
    double seconds = options.seconds;
    if (seconds == 0) {
        double rate = runner::ReadMovieFrameRate(options.movie);
        int frames = options.frames != 0 ? options.frames : runner::kDefaultFrames;
        seconds = frames / (rate > 0 ? rate : kFallbackFrameRate);
    }
    if (!instance->Play())
        return Fail(kExitFailed, options.movie + ": the movie could not start playing");
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && !marquee::IsTerminalStatus(instance->GetStatus()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    instance->Terminate();
    WaitForTerminalStatus(instance);
    marquee::StatusCode status = instance->GetStatus();
    if (status != marquee::kStatusTerminated)
        return Fail(kExitFailed, options.movie + ": the movie failed while playing (status " +
                                     std::to_string(status) + ")");
    if (options.png != runner::PngOutput::None) {
        std::string last = options.outputDirectory + "/last.png";
        if (driver->SavePlaneAsPNG(*plane, last.c_str()) != kx::core::KXError_OK)
            return Fail(kExitFailed, "cannot write " + last);
    }
    std::fprintf(stderr, "vireo-play: played %s for %.2f s: %d frames drawn", options.movie.c_str(), seconds,
                 writer->frames());
    if (options.png != runner::PngOutput::None)
        std::fprintf(stderr, ", pictures in %s", options.outputDirectory.c_str());
    std::fprintf(stderr, "\n");
    return kExitPlayed;
}

int Run(const runner::RunnerOptions& options)
{
    struct stat info;
    if (stat(options.movie.c_str(), &info) != 0)
        return Fail(kExitNoFile, options.movie + ": no such file");
    if (!S_ISREG(info.st_mode) || access(options.movie.c_str(), R_OK) != 0)
        return Fail(kExitNoFile, options.movie + ": not a readable file");
    if (!MakeDirectories(options.outputDirectory))
        return Fail(kExitFailed, "cannot make the output directory " + options.outputDirectory);
    // The module keeps its files under a base directory; the output directory serves unless the
    // caller chose one.
    setenv("VIREO_BASE_DIR", options.outputDirectory.c_str(), 0);

    kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
    IGlintLib* module = static_cast<IGlintLib*>(kernel->AcquireModule("IGlintLib"));
    if (module == nullptr)
        return Fail(kExitFailed, "cannot load the host adapter module libIGlintLib");
    auto* driver = static_cast<kx::ddk::IGraphicsDriver*>(kernel->AcquireModule("IGraphicsDriver"));
    GlintInstance* instance = driver != nullptr ? module->CreateGlintInstance(nullptr) : nullptr;
    int code = kExitFailed;
    marquee::Plane* plane = nullptr;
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
        parameters.traceFlags = kx::core::glintlib::kGlintTraceScript |
                                (options.statistics ? kx::core::glintlib::kGlintTraceStatistics |
                                                          kx::core::glintlib::kGlintTraceStatisticsDetail
                                                    : 0u);
        if (!instance->Configure(parameters))
            code = Fail(kExitFailed, options.movie + ": the player could not be configured for this file");
        else if (!instance->Load())
            code = LoadFailure(options.movie, instance->GetStatus());
        else
            code = PlayLoaded(instance, driver, &writer, options, &plane);
        module->DestroyGlintInstance(instance);
    }
    if (plane != nullptr)
        driver->DestroyPlane(plane);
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
