// Cross-domain policy files end to end: the runner plays a movie from one site
// (http://127.0.0.1:P1/) that loads variables, XML and LoadVars.sendAndLoad data from another
// (http://127.0.0.2:P2/), each a Python server that logs its requests. What the movie traces
// and what the other site was asked show which policy file counted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnerpolicyfile {

std::string SiteScript()
{
    std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/policy_site.py");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// object.method = function (ok) { trace(prefix + ok) }.
std::string TraceHandler(const std::string& object, const std::string& method, const std::string& prefix)
{
    return "push \"" + object + "\"\ngetVariable\npush \"" + method + "\"\nfunction (ok) {\npush \"" + prefix +
           "\", \"ok\"\ngetVariable\nadd2\ntrace\n}\nsetMember\n";
}

// A movie of one frame that loads three pieces of data from data (a URL prefix).
swf::Bytes LoadingMovie(const std::string& data, const std::string& policyFile)
{
    std::string program;
    if (!policyFile.empty()) {
        program += "push \"" + policyFile +
                   "\", 1, \"System\"\ngetVariable\npush \"security\"\ngetMember\npush \"loadPolicyFile\"\n"
                   "callMethod\npop\n";
    }
    program += "push \"lv\", 0, \"LoadVars\"\nnewObject\nsetVariable\n" + TraceHandler("lv", "onLoad", "vars ") +
               "push \"" + data + "vars.txt\", 1, \"lv\"\ngetVariable\npush \"load\"\ncallMethod\npop\n"
               "push \"x\", 0, \"XML\"\nnewObject\nsetVariable\n" + TraceHandler("x", "onLoad", "xml ") +
               "push \"" + data + "doc.xml\", 1, \"x\"\ngetVariable\npush \"load\"\ncallMethod\npop\n"
               "push \"s\", 0, \"LoadVars\"\nnewObject\nsetVariable\n"
               "push \"r\", 0, \"LoadVars\"\nnewObject\nsetVariable\n" + TraceHandler("r", "onLoad", "send ") +
               "push \"s\"\ngetVariable\npush \"q\", 1\nsetMember\n"
               "push \"r\"\ngetVariable\npush \"" + data + "echo.txt\", 2, \"s\"\ngetVariable\npush \"sendAndLoad\"\n"
               "callMethod\npop\n"
               "stop\nend";
    actionasm::AssembleResult code = actionasm::Assemble(program);
    EXPECT_TRUE(code.ok) << code.ErrorText();
    swf::SwfMovie movie(8, {0, 0, 800, 600});
    movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
    return movie.Write();
}

class RunnerPolicyFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vireo-policy-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(system(("mkdir -p '" + directory + "/one' '" + directory + "/two/sub'").c_str()), 0);
        ASSERT_TRUE(one.StartPython(SiteScript(), {directory + "/one", "127.0.0.1"})) << one.Output();
        ASSERT_TRUE(two.StartPython(SiteScript(), {directory + "/two", "127.0.0.2"})) << two.Output();
        siteOne = "http://127.0.0.1:" + std::to_string(one.Port()) + "/";
        siteTwo = "http://127.0.0.2:" + std::to_string(two.Port()) + "/";
        Put("two/vars.txt", "a=1");
        Put("two/doc.xml", "<doc/>");
        Put("two/echo.txt", "b=2");
        Put("two/sub/vars.txt", "a=1");
        Put("two/sub/doc.xml", "<doc/>");
        Put("two/sub/echo.txt", "b=2");
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0); }

    void Put(const std::string& name, const std::string& text) { std::ofstream(directory + "/" + name) << text; }
    // Master or sub-directory policy files of site two.
    void Policy(const std::string& name, const std::string& allowed, const std::string& type,
                const std::string& extra = "")
    {
        Put("two/" + name, "<cross-domain-policy>" + extra + "<allow-access-from domain=\"" + allowed +
                               "\"/></cross-domain-policy>");
        Put("two/" + name + ".type", type);
    }
    // Plays site one's movie loading from data; the traced lines, sorted.
    std::vector<std::string> Play(const std::string& data, const std::string& policyFile = "")
    {
        runnerprocess::WriteBytes(directory + "/one/main.swf", LoadingMovie(data, policyFile));
        logStart = two.Output().size();
        int code = -1;
        output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --seconds 2 --png none --out '" +
                                               directory + "/out' '" + siteOne + "main.swf' 2>&1",
                                           &code);
        EXPECT_EQ(code, 0) << output;
        std::vector<std::string> lines;
        std::istringstream in(output);
        const std::string prefix = "GLINT_TRACE: ";
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line.substr(prefix.size()));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Whether site two was asked for path (with the method), and the order of two requests.
    bool Asked(const std::string& request) const { return Log().find("REQ " + request + "\n") != std::string::npos; }
    bool AskedBefore(const std::string& first, const std::string& second) const
    {
        const std::string log = Log();
        const size_t a = log.find("REQ " + first + "\n");
        const size_t b = log.find("REQ " + second + "\n");
        return a != std::string::npos && b != std::string::npos && a < b;
    }

    // What site two logged during the last play.
    std::string Log() const { return two.Output().substr(std::min(logStart, two.Output().size())); }

    std::string directory;
    size_t logStart = 0;
    TestServer one;
    TestServer two;
    std::string siteOne;
    std::string siteTwo;
    std::string output;
};

const std::vector<std::string> kAllLoaded = {"send true", "vars true", "xml true"};
const std::vector<std::string> kNoneLoaded = {"send false", "vars false", "xml false"};
const char kPolicyType[] = "text/x-cross-domain-policy";

TEST_F(RunnerPolicyFileTest, WithoutAPolicyFileNothingOfTheOtherSiteIsRead)
{
    EXPECT_EQ(Play(siteTwo), kNoneLoaded) << output;
    EXPECT_TRUE(Asked("GET /crossdomain.xml")) << Log();
    for (const char* request : {"GET /vars.txt", "GET /doc.xml", "POST /echo.txt"})
        EXPECT_FALSE(Asked(request)) << request << "\n" << Log();
}

TEST_F(RunnerPolicyFileTest, AMasterFileDecidesByItsEntriesItsTypeAndTheMetaPolicy)
{
    struct Case {
        const char* what;
        const char* allowed;
        const char* type;
        const char* headers;
        const std::vector<std::string>& traced;
    } cases[] = {
        {"a master allowing the movie's site", "127.0.0.1", kPolicyType, "", kAllLoaded},
        {"a master allowing another host", "other.example", kPolicyType, "", kNoneLoaded},
        {"a header of all and none", "127.0.0.1", kPolicyType, "X-Permitted-Cross-Domain-Policies: all, none\n",
         kNoneLoaded},
        {"text/html under by-content-type", "127.0.0.1", "text/html",
         "X-Permitted-Cross-Domain-Policies: by-content-type\n", kNoneLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Policy("crossdomain.xml", c.allowed, c.type);
        Put("two/crossdomain.xml.headers", c.headers);
        EXPECT_EQ(Play(siteTwo), c.traced) << output;
        EXPECT_EQ(Asked("GET /vars.txt"), c.traced == kAllLoaded) << Log();
    }
}

TEST_F(RunnerPolicyFileTest, APolicyFileRedirectedToAnotherSiteIsRefused)
{
    // Site one's own policy would allow everything; it does not speak for site two.
    Put("one/crossdomain.xml", "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>");
    Put("one/crossdomain.xml.type", kPolicyType);
    Put("two/crossdomain.xml", "");
    Put("two/crossdomain.xml.redirect", siteOne + "crossdomain.xml");
    EXPECT_EQ(Play(siteTwo), kNoneLoaded) << output;
    EXPECT_FALSE(Asked("GET /vars.txt")) << Log();
}

TEST_F(RunnerPolicyFileTest, ASubdirectoryFileCountsAfterTheMasterAndNeverUnderMasterOnly)
{
    Policy("sub/crossdomain.xml", "127.0.0.1", kPolicyType);
    Put("two/crossdomain.xml", "<cross-domain-policy/>");
    Put("two/crossdomain.xml.type", kPolicyType);
    EXPECT_EQ(Play(siteTwo + "sub/", siteTwo + "sub/crossdomain.xml"), kAllLoaded) << output;
    EXPECT_TRUE(AskedBefore("GET /crossdomain.xml", "GET /sub/vars.txt")) << Log();
    EXPECT_TRUE(AskedBefore("GET /sub/crossdomain.xml", "GET /sub/vars.txt")) << Log();

    Put("two/crossdomain.xml",
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"master-only\"/></cross-domain-policy>");
    EXPECT_EQ(Play(siteTwo + "sub/", siteTwo + "sub/crossdomain.xml"), kNoneLoaded) << output;
    EXPECT_FALSE(Asked("GET /sub/vars.txt")) << Log();
}

TEST_F(RunnerPolicyFileTest, ADataLoadRedirectedToTheOtherSiteIsDecidedByItsPolicyFile)
{
    for (const char* name : {"vars.txt", "doc.xml"})
        Put(std::string("one/") + name + ".redirect", siteTwo + name);
    // Site one's variables and XML exist only as redirects to site two.
    std::vector<std::string> traced = Play(siteOne);
    traced.erase(std::remove(traced.begin(), traced.end(), "send false"), traced.end());
    EXPECT_EQ(traced, (std::vector<std::string>{"vars false", "xml false"})) << output;
    Policy("crossdomain.xml", "127.0.0.1", kPolicyType);
    traced = Play(siteOne);
    traced.erase(std::remove(traced.begin(), traced.end(), "send false"), traced.end());
    EXPECT_EQ(traced, (std::vector<std::string>{"vars true", "xml true"})) << output;
}

}  // namespace runnerpolicyfile
