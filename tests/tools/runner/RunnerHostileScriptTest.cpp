// Hostile script movies played by the runner as a user plays them (vireo-play MOVIE --frames N,
// on the player's own thread): natives that call back into script without end stop the movie
// with the fatal playback error instead of overflowing the thread's stack, and a 0 ms timer
// that re-arms itself lets the frames advance and the runner exit.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/RecursionScripts.h"
#include "swf/SwfWriter.h"

namespace runnerhostile {

struct HostileRun {
    int exitCode = -1;
    std::string output;
};

class RunnerHostileScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vireo-hostile-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        directory = made;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

    // A movie whose frames each run one program, played for the given frames; the runner runs
    // in the test's directory, where its pictures go.
    HostileRun Play(const std::vector<std::string>& frames, int frameCount)
    {
        swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000});
        for (const std::string& frame : frames) {
            actionasm::AssembleResult code = actionasm::Assemble(frame + "\nend");
            EXPECT_TRUE(code.ok) << code.ErrorText();
            movie.Add(swf::DoAction(code.bytes));
            movie.Add(swf::ShowFrame());
        }
        runnerprocess::WriteBytes(directory + "/movie.swf", movie.Write());
        HostileRun run;
        run.output = runnerprocess::RunCommand("cd '" + directory + "' && " + VIREO_PLAY_PATH + " movie.swf --frames " +
                                                   std::to_string(frameCount) + " 2>&1",
                                               &run.exitCode);
        return run;
    }

    std::string directory;
};

bool Traced(const HostileRun& run, const std::string& line)
{
    return run.output.find("GLINT_TRACE: " + line + "\n") != std::string::npos;
}


class RunnerRecursionTest : public RunnerHostileScriptTest, public ::testing::WithParamInterface<recursionscripts::RecursionScript> {};

TEST_P(RunnerRecursionTest, StopsWithTheFatalPlaybackErrorAndExits)
{
    const recursionscripts::RecursionScript& c = GetParam();
    HostileRun run = Play({std::string("push \"before\"\ntrace\n") + c.setup + c.use + "trace\npush \"after\"\ntrace",
                           "push \"frame two\"\ntrace"},
                          3);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Traced(run, "before")) << run.output;
    EXPECT_FALSE(Traced(run, "after")) << run.output;
    EXPECT_FALSE(Traced(run, "frame two")) << run.output;
    EXPECT_NE(run.output.find("Fatal playback error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("failed while playing"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Movies, RunnerRecursionTest, ::testing::ValuesIn(recursionscripts::kRecursionScripts),
                         [](const auto& info) { return std::string(info.param.name); });

class RunnerRearmingTimerTest : public RunnerHostileScriptTest, public ::testing::WithParamInterface<const char*> {};

// function cb() { setX(cb, 0) } setX(cb, 0): the frames advance and the runner exits.
TEST_P(RunnerRearmingTimerTest, FramesAdvanceAndTheRunnerExits)
{
    const std::string timer = GetParam();
    const std::string arm = "push 0, \"cb\"\ngetVariable\npush 2, \"" + timer + "\"\ncallFunction\npop\n";
    HostileRun run = Play({"function cb() {\n" + arm + "}\n" + arm, "push \"frame two\"\ntrace",
                           "push \"frame three\"\ntrace\nstop"},
                          4);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Traced(run, "frame two")) << run.output;
    EXPECT_TRUE(Traced(run, "frame three")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Timers, RunnerRearmingTimerTest, ::testing::Values("setInterval", "setTimeout"));

}  // namespace runnerhostile
