// NetConnection end to end: movies written with tools/swf and tools/asm, assembled once the
// server has its port, are played by the runner through the real host adapter and its TCP
// sockets against nginx's RTMP module; what the movie traces is compared.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnernetconnection {

const char kNginxRtmp[] =
    "rtmp {\n"
    "  access_log off;\n"
    "  server {\n"
    "    listen 127.0.0.1:@PORT@;\n"
    "    chunk_size 4096;\n"
    "    application live { live on; }\n"
    "  }\n"
    "}\n";

std::vector<std::string> Traces(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    const std::string prefix = "GLINT_TRACE: ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

// nc = new NetConnection() whose onStatus traces "status <code>"; on success it traces
// "connected <isConnected>" and runs onConnected.
std::string MakeConnection(const std::string& onConnected)
{
    return "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
           "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
           "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n"
           "push r1, \"code\"\ngetMember\npush \"NetConnection.Connect.Success\"\nequals2\nnot\nif done\n"
           "push \"connected \"\npush \"nc\"\ngetVariable\npush \"isConnected\"\ngetMember\nadd2\ntrace\n" +
           onConnected + "done:\n}\nsetMember\n";
}

std::string Connect(const std::string& uri)
{
    return "push \"connect \"\npush \"" + uri + "\", 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\nadd2\ntrace\n";
}

class RunnerNetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vireo-netconnection-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        directory = made;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

    // Plays a movie whose first frame runs the script and whose later frames loop, tracing
    // "tick" every tickEvery frames when asked.
    std::vector<std::string> Play(const std::string& script, double seconds, int version = 8)
    {
        actionasm::AssembleResult code = actionasm::Assemble(script + "\nend");
        EXPECT_TRUE(code.ok) << code.ErrorText();
        swf::SwfMovie movie(version, swf::Rect{0, 0, 2000, 2000}, 0x1800);
        movie.Add(swf::DoAction(code.bytes));
        movie.Add(swf::ShowFrame());
        actionasm::AssembleResult loop = actionasm::Assemble("gotoFrame 1\nplay\nend");
        EXPECT_TRUE(loop.ok) << loop.ErrorText();
        movie.Add(swf::ShowFrame());
        movie.Add(swf::DoAction(loop.bytes));
        movie.Add(swf::ShowFrame());
        runnerprocess::WriteBytes(directory + "/nc.swf", movie.Write());
        output = runnerprocess::RunCommand("cd '" + directory + "' && " + VIREO_PLAY_PATH +
                                               " nc.swf --png none --seconds " + std::to_string(seconds) + " 2>&1",
                                           &exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        return Traces(output);
    }

    std::string directory;
    std::string output;
    int exitCode = -1;
};

TEST_F(RunnerNetConnectionTest, ConnectsCallsAndClosesAgainstNginx)
{
    TestServer nginx;
    ASSERT_TRUE(nginx.StartNginx(kNginxRtmp, true)) << nginx.Output();
    const std::string responder = "push \"r\", 0, \"Object\"\nnewObject\nsetVariable\n"
                                  "push \"r\"\ngetVariable\npush \"onResult\"\nfunction2 (v:r1) {\n"
                                  "push \"result \"\npush r1\ntypeOf\nadd2\ntrace\n"
                                  "push 0, \"nc\"\ngetVariable\npush \"close\"\ncallMethod\npop\n}\nsetMember\n";
    const std::string createStream =
        "push \"r\"\ngetVariable\npush \"createStream\", 2, \"nc\"\ngetVariable\npush \"call\"\ncallMethod\npop\n";
    std::vector<std::string> traces =
        Play(responder + MakeConnection(createStream) +
                 Connect("rtmp://127.0.0.1:" + std::to_string(nginx.Port()) + "/live"),
             2);
    EXPECT_EQ(traces, (std::vector<std::string>{"connect true", "status NetConnection.Connect.Success",
                                                "connected true", "result number",
                                                "status NetConnection.Connect.Closed"}))
        << output << nginx.Output();
}

}  // namespace runnernetconnection
