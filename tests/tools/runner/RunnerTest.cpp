// The runner as a user runs it: its help, its exit codes and messages for files it cannot play,
// the committed sample movie, and the pictures and trace lines of a played movie.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "samplegen/SampleMovies.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

RunResult RunPlayer(const std::string& arguments)
{
    RunResult result;
    std::string command = std::string(VIREO_PLAY_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, read);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RGBA pixels of a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, uint32_t* width, uint32_t* height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

// True when the engine library offers the movie loading and display entries the runner plays with.
bool EngineLoadsMovies()
{
    void* engine = dlopen(VIREO_ENGINE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (engine == nullptr)
        return false;
    bool all = dlsym(engine, "ZI_CheckSWFDataBufferValidity") != nullptr &&
               dlsym(engine, "ZI_SetSWFDataBuffer") != nullptr && dlsym(engine, "ZI_SetFrameBuffer") != nullptr &&
               dlsym(engine, "ZI_GetDirtyRect") != nullptr;
    dlclose(engine);
    return all;
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vireo-play-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        directory = made;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

    std::string Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::string path = directory + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::string directory;
};

TEST_F(RunnerTest, HelpDocumentsEveryOption)
{
    RunResult help = RunPlayer("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--frames", "--seconds", "--out", "--png", "--quality", "--stats", "--free-running",
                               "--help", "exit status"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

TEST_F(RunnerTest, BadCommandLinesExitWithStatusOne)
{
    const char* const commandLines[] = {"",
                                        "--frames",
                                        "--frames 0 a.swf",
                                        "--seconds -1 a.swf",
                                        "--png some a.swf",
                                        "--quality 3 a.swf",
                                        "--bogus a.swf",
                                        "a.swf b.swf",
                                        "--frames 2 --seconds 1 a.swf"};
    for (const char* arguments : commandLines) {
        RunResult run = RunPlayer(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_NE(run.output.find("usage: vireo-play"), std::string::npos) << arguments;
    }
}

TEST_F(RunnerTest, FilesThatCannotBePlayedGiveTheirExitCodeAndMessage)
{
    struct Case {
        std::string path;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {directory + "/absent.swf", 2, "no such file"},
        {directory, 2, "not a readable file"},
        {Write("empty.swf", {}), 2, "missing, unreadable or empty"},
        {Write("page.swf", {'<', 'h', 't', 'm', 'l', '>', '\n'}), 3, "not a movie"},
        {Write("cut.swf", {'F', 'W', 'S', 8}), 3, "not a movie"},
    };
    for (const Case& c : cases) {
        RunResult run = RunPlayer("--png none --out '" + directory + "/out' '" + c.path + "'");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.path << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.path << "\n" << run.output;
    }
}

TEST_F(RunnerTest, TheCommittedSampleIsWhatTheGeneratorWrites)
{
    EXPECT_EQ(ReadFile(VIREO_SAMPLE_PATH), samplegen::SampleMovie());
}

TEST_F(RunnerTest, TheEngineOffersTheEntriesTheRunnerPlaysWith)
{
    EXPECT_TRUE(EngineLoadsMovies());
}

TEST_F(RunnerTest, PlaysTheSampleIntoPictures)
{
    std::string out = directory + "/frames";
    RunResult run = RunPlayer("--frames 3 --out '" + out + "' " VIREO_SAMPLE_PATH);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_FALSE(ReadPng(out + "/last.png", &width, &height).empty()) << run.output;
    EXPECT_EQ(width, uint32_t(samplegen::kSampleWidth));
    EXPECT_EQ(height, uint32_t(samplegen::kSampleHeight));

    std::vector<uint8_t> first = ReadPng(out + "/frame-00001.png", &width, &height);
    ASSERT_FALSE(first.empty()) << "no picture of the first frame\n" << run.output;
    ASSERT_EQ(width, uint32_t(samplegen::kSampleWidth));
    ASSERT_EQ(height, uint32_t(samplegen::kSampleHeight));
    for (const samplegen::SamplePixel& pixel :
         {samplegen::kSampleSquarePixel, samplegen::kSampleBackgroundPixel, samplegen::kSampleDiscPixel}) {
        const uint8_t* rgba = &first[(size_t(pixel.y) * width + size_t(pixel.x)) * 4];
        uint32_t rgb = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
        EXPECT_EQ(rgb, pixel.rgb) << "at " << pixel.x << ", " << pixel.y;
        EXPECT_EQ(rgba[3], 255) << "at " << pixel.x << ", " << pixel.y;
    }
}

// Disabled until the engine runs the sample's actions: the trace lines come from its script.
// Run it with --gtest_also_run_disabled_tests.
TEST_F(RunnerTest, DISABLED_PlaysTheSampleIntoTraceLines)
{
    RunResult run = RunPlayer("--frames 3 --png none --out '" + directory + "/frames' " VIREO_SAMPLE_PATH);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("GLINT_TRACE: ") + samplegen::kSampleFirstTrace + "\n"), std::string::npos)
        << run.output;
}

}  // namespace
