// Cross-domain policy files end to end: the runner plays a movie from one site
// (http://127.0.0.1:P1/) that loads variables, XML and LoadVars.sendAndLoad data from another
// (http://127.0.0.2:P2/), each a Python server that logs its requests. What the movie traces
// and what the other site was asked show which policy file counted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "asm/ActionAsm.h"
#include "support/TestServer.h"
#include "swf/SwfWriter.h"

namespace runnerpolicyfile {

std::string SiteScript() {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/policy_site.py");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// _root[name] += 1.
std::string CountUp(const std::string& name) {
  return "push \"_root\"\ngetVariable\npush \"" + name + "\", \"_root\"\ngetVariable\npush \"" + name +
         "\"\ngetMember\nincrement\nsetMember\n";
}

// The movie keeps ticking after its notices: once _root.notices has reached count, the third
// frame after traces "ticking" (once). Run first in frame 1, before any notice can come.
std::string TickingAfter(int count) {
  return "push \"_root\"\ngetVariable\npush \"notices\", 0\nsetMember\n"
         "push \"_root\"\ngetVariable\npush \"frames\", 0\nsetMember\n"
         "push \"_root\"\ngetVariable\npush \"onEnterFrame\"\nfunction () {\n"
         "push \"_root\"\ngetVariable\npush \"notices\"\ngetMember\npush " +
         std::to_string(count) + "\nless2\nif waiting\n" + CountUp("frames") +
         "push \"_root\"\ngetVariable\npush \"frames\"\ngetMember\npush 3\nequals2\nnot\nif waiting\n"
         "push \"ticking\"\ntrace\nwaiting:\n}\nsetMember\n";
}

// object.method = function (ok) { trace(prefix + ok); _root.notices++ }.
std::string TraceHandler(const std::string& object, const std::string& method, const std::string& prefix) {
  return "push \"" + object + "\"\ngetVariable\npush \"" + method + "\"\nfunction (ok) {\npush \"" + prefix +
         "\", \"ok\"\ngetVariable\nadd2\ntrace\n" + CountUp("notices") + "}\nsetMember\n";
}

// A movie of one frame that loads four pieces of data from data (a URL prefix): variables,
// XML and sendAndLoad's answer through objects, and variables into a clip. It traces
// "ticking" a few frames after the three loads that report have reported.
swf::Bytes LoadingMovie(const std::string& data, const std::string& policyFile) {
  std::string program = TickingAfter(3);
  if (!policyFile.empty()) {
    program += "push \"" + policyFile +
               "\", 1, \"System\"\ngetVariable\npush \"security\"\ngetMember\npush \"loadPolicyFile\"\n"
               "callMethod\npop\n";
  }
  program += "push \"lv\", 0, \"LoadVars\"\nnewObject\nsetVariable\n" + TraceHandler("lv", "onLoad", "vars ") +
             "push \"" + data +
             "vars.txt\", 1, \"lv\"\ngetVariable\npush \"load\"\ncallMethod\npop\n"
             "push \"x\", 0, \"XML\"\nnewObject\nsetVariable\n" +
             TraceHandler("x", "onLoad", "xml ") + "push \"" + data +
             "doc.xml\", 1, \"x\"\ngetVariable\npush \"load\"\ncallMethod\npop\n"
             "push \"s\", 0, \"LoadVars\"\nnewObject\nsetVariable\n"
             "push \"r\", 0, \"LoadVars\"\nnewObject\nsetVariable\n" +
             TraceHandler("r", "onLoad", "send ") +
             "push \"s\"\ngetVariable\npush \"q\", 1\nsetMember\n"
             "push \"r\"\ngetVariable\npush \"" +
             data +
             "echo.txt\", 2, \"s\"\ngetVariable\npush \"sendAndLoad\"\n"
             "callMethod\npop\n"
             // loadVariables into a clip whose onData traces what arrived.
             "push 1, \"v\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
             "push \"v\"\ngetVariable\npush \"onData\"\nfunction () {\npush \"loadVariables \", \"this\"\n"
             "getVariable\npush \"a\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
             "push \"" +
             data +
             "lv.txt\", \"v\"\ngetUrl2 loadTarget loadVariables\n"
             "stop\nend";
  actionasm::AssembleResult code = actionasm::Assemble(program);
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 800, 600});
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  return movie.Write();
}

class RunnerPolicyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-policy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    ASSERT_EQ(system(("mkdir -p '" + directory + "/one' '" + directory + "/two/sub'").c_str()), 0);
    ASSERT_TRUE(one.StartPython(SiteScript(), {directory + "/one", "127.0.0.1"})) << one.Output();
    ASSERT_TRUE(two.StartPython(SiteScript(), {directory + "/two", "127.0.0.2"})) << two.Output();
    siteOne = "http://127.0.0.1:" + std::to_string(one.Port()) + "/";
    siteTwo = "http://127.0.0.2:" + std::to_string(two.Port()) + "/";
    Put("two/vars.txt", "a=1");
    Put("two/lv.txt", "a=1");
    Put("two/sub/lv.txt", "a=1");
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
              const std::string& extra = "") {
    Put("two/" + name,
        "<cross-domain-policy>" + extra + "<allow-access-from domain=\"" + allowed + "\"/></cross-domain-policy>");
    Put("two/" + name + ".type", type);
  }
  // Plays site one's movie loading from data; the traced lines, sorted.
  std::vector<std::string> Play(const std::string& data, const std::string& policyFile = "") {
    runnerprocess::WriteBytes(directory + "/one/main.swf", LoadingMovie(data, policyFile));
    logStart = two.Output().size();
    int code = -1;
    output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --seconds 2 --png none --out '" + directory +
                                           "/out' '" + siteOne + "main.swf' 2>&1",
                                       &code);
    EXPECT_EQ(code, 0) << output;
    std::vector<std::string> lines = runnerprocess::TracedLines(output);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Whether site two was asked for path (with the method), and the order of two requests.
  bool Asked(const std::string& request) const { return Log().find("REQ " + request + "\n") != std::string::npos; }
  bool AskedBefore(const std::string& first, const std::string& second) const {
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

// loadVariables has no failure notice: a refused one traces nothing. Sorted, as Play's lines.
const std::vector<std::string> kAllLoaded = {"loadVariables 1", "send true", "ticking", "vars true", "xml true"};
const std::vector<std::string> kNoneLoaded = {"send false", "ticking", "vars false", "xml false"};
const char kPolicyType[] = "text/x-cross-domain-policy";

TEST_F(RunnerPolicyFileTest, WithoutAPolicyFileNothingOfTheOtherSiteIsRead) {
  EXPECT_EQ(Play(siteTwo), kNoneLoaded) << output;
  EXPECT_TRUE(Asked("GET /crossdomain.xml")) << Log();
  for (const char* request : {"GET /vars.txt", "GET /doc.xml", "POST /echo.txt", "GET /lv.txt"})
    EXPECT_FALSE(Asked(request)) << request << "\n" << Log();
}

TEST_F(RunnerPolicyFileTest, AMasterFileDecidesByItsEntriesItsTypeAndTheMetaPolicy) {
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
    EXPECT_EQ(Asked("GET /lv.txt"), c.traced == kAllLoaded) << Log();
  }
}

TEST_F(RunnerPolicyFileTest, APolicyFileRedirectedToAnotherSiteIsRefused) {
  // Site one's own policy would allow everything; it does not speak for site two.
  Put("one/crossdomain.xml", "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>");
  Put("one/crossdomain.xml.type", kPolicyType);
  Put("two/crossdomain.xml", "");
  Put("two/crossdomain.xml.redirect", siteOne + "crossdomain.xml");
  EXPECT_EQ(Play(siteTwo), kNoneLoaded) << output;
  EXPECT_FALSE(Asked("GET /vars.txt")) << Log();
}

TEST_F(RunnerPolicyFileTest, ASubdirectoryFileCountsAfterTheMasterAndNeverUnderMasterOnly) {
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

TEST_F(RunnerPolicyFileTest, ADataLoadRedirectedToTheOtherSiteIsDecidedByItsPolicyFile) {
  for (const char* name : {"vars.txt", "doc.xml", "echo.txt", "lv.txt"})
    Put(std::string("one/") + name + ".redirect", siteTwo + name);
  // Site one's data exists only as redirects to site two.
  EXPECT_EQ(Play(siteOne), kNoneLoaded) << output << Log() << one.Output();
  Policy("crossdomain.xml", "127.0.0.1", kPolicyType);
  EXPECT_EQ(Play(siteOne), kAllLoaded) << output << Log() << one.Output();
}

// A policy file of N bytes: many entries for other hosts, the one that counts at its end.
std::string LongPolicy(size_t bytes, const std::string& allowed) {
  std::string text = "<cross-domain-policy>\n";
  for (int i = 0; text.size() < bytes; ++i)
    text += "<allow-access-from domain=\"x" + std::to_string(i) + ".example\"/>\n";
  return text + "<allow-access-from domain=\"" + allowed + "\"/>\n</cross-domain-policy>\n";
}

// The frames the runner's summary counts ("...: 48 frames, ...").
int FramesPlayed(const std::string& output) {
  const size_t at = output.find(" s: ");
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 4);
}

// A policy file is read in time proportional to its length, so that one of nearly the largest
// size taken stops no frames; one beyond that size is refused with a line naming it, and its
// reading stops no frames either. The movie (12 frames a second) loads variables from site two,
// which its policy file must allow.
TEST_F(RunnerPolicyFileTest, ALongPolicyFileIsReadWithoutStoppingTheFramesAndAHugeOneIsRefused) {
  actionasm::AssembleResult code = actionasm::Assemble(
      "push \"lv\", 0, \"LoadVars\"\nnewObject\nsetVariable\n" + TraceHandler("lv", "onLoad", "vars ") + "push \"" +
      siteTwo + "vars.txt\", 1, \"lv\"\ngetVariable\npush \"load\"\ncallMethod\npop\nstop\nend");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 800, 600}, 0x0C00);
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  runnerprocess::WriteBytes(directory + "/one/main.swf", movie.Write());
  const struct {
    size_t bytes;
    bool read;
  } cases[] = {{1000000, true}, {2u << 20, false}, {8u << 20, false}};
  const int seconds = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Put("two/crossdomain.xml", LongPolicy(c.bytes, "127.0.0.1"));
    Put("two/crossdomain.xml.type", kPolicyType);
    int exitCode = -1;
    output = runnerprocess::RunCommand("timeout 60 " + std::string(VIREO_PLAY_PATH) + " --seconds " +
                                           std::to_string(seconds) + " --png none --out '" + directory + "/out' '" +
                                           siteOne + "main.swf' 2>&1",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_EQ(runnerprocess::TracedLines(output), std::vector<std::string>{c.read ? "vars true" : "vars false"})
        << output;
    // A refused file costs no reading; the file read near the bound costs a sanitizer build on a
    // loaded machine up to a second of its frames (a release build reads it in 0.15 s).
    EXPECT_GE(FramesPlayed(output), seconds * 12 * (c.read ? 3 : 9) / (c.read ? 4 : 10)) << output;
    const std::string refusal = "policy file " + siteTwo + "crossdomain.xml not used: larger than 1048576 bytes";
    EXPECT_EQ(output.find(refusal) != std::string::npos, !c.read) << output;
  }
}

// XML sockets to another site: each test takes loopback addresses of its own, where a Python
// policy server listens on port 843 beside an XML-socket server on a free port.
class RunnerSocketPolicyTest : public ::testing::Test {
 protected:
  struct Site {
    std::string host;
    std::unique_ptr<TestServer> server;
    int port = 0;
  };

  void SetUp() override {
    char pattern[] = "/tmp/vireo-socketpolicy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    ASSERT_EQ(system(("mkdir -p '" + directory + "/one'").c_str()), 0);
    ASSERT_TRUE(one.StartPython(SiteScript(), {directory + "/one", "127.0.0.1"})) << one.Output();
  }
  void TearDown() override {
    sites.clear();
    EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
  }

  // A site at host whose policy server answers by mode with a document allowing the movie's
  // site to the ports given.
  Site& AddSite(const std::string& host, const std::string& mode, const std::string& ports, double delay = 0) {
    const std::string document = directory + "/" + host + ".xml";
    std::ofstream(document) << "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" to-ports=\"" + ports +
                                   "\"/></cross-domain-policy>";
    std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/policy_socket.py");
    std::stringstream script;
    script << in.rdbuf();
    sites.push_back(Site{host, std::make_unique<TestServer>(), 0});
    Site& site = sites.back();
    EXPECT_TRUE(site.server->StartPython(script.str(), {host, mode, document, std::to_string(delay)}))
        << site.server->Output();
    site.port = site.server->Port();
    return site;
  }
  // socket.onConnect = function (ok) { trace(prefix + ok); _root.notices++; then };
  // socket.connect(host, port).
  static std::string Connect(const std::string& socket, const std::string& prefix, const std::string& host, int port,
                             const std::string& then = "") {
    return "push \"" + socket +
           "\", 0, \"XMLSocket\"\nnewObject\nsetVariable\n"
           "push \"" +
           socket + "\"\ngetVariable\npush \"onConnect\"\nfunction (ok) {\npush \"" + prefix +
           "\", \"ok\"\ngetVariable\nadd2\ntrace\n" + CountUp("notices") + then +
           "}\nsetMember\n"
           "push " +
           std::to_string(port) + ", \"" + host + "\", 2, \"" + socket +
           "\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n";
  }
  // Plays the program from site one for the given seconds; the traced lines, sorted.
  std::vector<std::string> Play(const std::string& program, double seconds) {
    actionasm::AssembleResult code = actionasm::Assemble(program + "stop\nend");
    EXPECT_TRUE(code.ok) << code.ErrorText();
    swf::SwfMovie movie(8, {0, 0, 800, 600});
    movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
    runnerprocess::WriteBytes(directory + "/one/main.swf", movie.Write());
    int exitCode = -1;
    output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --seconds " + std::to_string(seconds) +
                                           " --png none --out '" + directory +
                                           "/out' 'http://127.0.0.1:" + std::to_string(one.Port()) + "/main.swf' 2>&1",
                                       &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    std::vector<std::string> lines = runnerprocess::TracedLines(output);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static bool Said(const Site& site, const std::string& line) {
    return site.server->Output().find(line + "\n") != std::string::npos;
  }

  std::string directory;
  TestServer one;
  std::deque<Site> sites;  // references stay valid as sites are added
  std::string output;
};

TEST_F(RunnerSocketPolicyTest, ThePortsOfTheMasterSocketFileDecide) {
  Site& listed = AddSite("127.69.1.1", "answer", "1024-65535");
  Site& other = AddSite("127.69.1.2", "answer", "80");
  EXPECT_EQ(Play(TickingAfter(2) + Connect("s", "listed ", listed.host, listed.port) +
                     Connect("t", "other ", other.host, other.port),
                 2),
            (std::vector<std::string>{"listed true", "other false", "ticking"}))
      << output;
  EXPECT_TRUE(Said(listed, "POLICY <policy-file-request/>")) << listed.server->Output();
  EXPECT_TRUE(Said(listed, "CONNECTED")) << listed.server->Output();
  EXPECT_FALSE(Said(other, "CONNECTED")) << other.server->Output();
}

TEST_F(RunnerSocketPolicyTest, AnAnswerClosedWithoutItsZeroByteIsTaken) {
  Site& site = AddSite("127.69.2.1", "close", "1024-65535");
  EXPECT_EQ(Play(Connect("s", "closed ", site.host, site.port), 2), std::vector<std::string>{"closed true"}) << output;
}

TEST_F(RunnerSocketPolicyTest, OverlongAnswersAndSilenceAreRefusedAndTheSocketsAreFreedAgain) {
  Site& silent = AddSite("127.69.3.1", "silent", "1024-65535");
  Site& overlong = AddSite("127.69.3.2", "long", "1024-65535");
  Site& later = AddSite("127.69.3.3", "answer", "1024-65535");
  Site& other = AddSite("127.69.3.4", "other", "1024-65535");
  // After the silent site's refusal a third site still gets a policy socket; a document that
  // is not a policy is refused once the overlong answer has freed its socket.
  const std::string program =
      TickingAfter(4) +
      Connect("s", "silent ", silent.host, silent.port, Connect("u", "later ", later.host, later.port)) +
      Connect("t", "long ", overlong.host, overlong.port, Connect("v", "other ", other.host, other.port));
  EXPECT_EQ(Play(program, 5),
            (std::vector<std::string>{"later true", "long false", "other false", "silent false", "ticking"}))
      << output;
  EXPECT_FALSE(Said(silent, "CONNECTED"));
  EXPECT_FALSE(Said(overlong, "CONNECTED"));
  EXPECT_TRUE(Said(other, "POLICY <policy-file-request/>")) << other.server->Output();
  EXPECT_FALSE(Said(other, "CONNECTED"));
}

TEST_F(RunnerSocketPolicyTest, AThirdRequestWaitsForAFreePolicySocket) {
  std::string program;
  for (int i = 1; i <= 3; ++i) {
    Site& site = AddSite("127.69.4." + std::to_string(i), "answer", "1024-65535", 0.5);
    program += Connect("s" + std::to_string(i), "site" + std::to_string(i) + " ", site.host, site.port);
  }
  EXPECT_EQ(Play(program, 3), (std::vector<std::string>{"site1 true", "site2 true", "site3 true"})) << output;
}

}  // namespace runnerpolicyfile
