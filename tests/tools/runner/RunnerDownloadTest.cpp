// The runner with a movie named by an http:// or https:// URL: the same pictures as from the
// file, and the module's cookies kept from one runner process to the next.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "HostileHttpServer.h"
#include "UrlStreamServers.h"
#include "asm/ActionAsm.h"
#include "samplegen/SampleMovies.h"
#include "support/TestServer.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Pictures(const std::string& directory) {
  std::set<std::string> names;
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return names;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.insert(name);
  }
  closedir(folder);
  return names;
}

class RunnerDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-play-download-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    swf::Bytes movie = samplegen::SampleMovie();
    std::ofstream(directory + "/sample.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  }
  void TearDown() override {
    if (system(("rm -rf '" + directory + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << directory;
  }

  // Runs the runner for 3 frames into DIRECTORY/name with the base directory given; the exit code.
  int Play(const std::string& movie, const std::string& name, const std::string& base, std::string* output) {
    int code = -1;
    *output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --frames 3 --out '" + directory + "/" + name +
                                            "' --base '" + base + "' '" + movie + "' 2>&1",
                                        &code);
    return code;
  }

  void ExpectSamePictures(const std::string& name, const std::string& reference) {
    std::set<std::string> pictures = Pictures(directory + "/" + reference);
    ASSERT_EQ(pictures.size(), 4u);  // three frames and last.png
    EXPECT_EQ(Pictures(directory + "/" + name), pictures);
    for (const std::string& picture : pictures)
      EXPECT_EQ(ReadWhole(directory + "/" + name + "/" + picture),
                ReadWhole(directory + "/" + reference + "/" + picture))
          << name << "/" << picture;
  }

  std::string directory;
};

TEST_F(RunnerDownloadTest, PlaysTheSampleOverHttpAndHttpsIntoTheSamePicturesAsFromTheFile) {
  std::string base = directory + "/base";
  ASSERT_EQ(system(("mkdir -p '" + base + "'").c_str()), 0);
  std::string output;
  ASSERT_EQ(Play(directory + "/sample.swf", "file", base, &output), 0) << output;

  TestServer plain;
  ASSERT_TRUE(plain.StartPython(kScriptedHttpServer, {directory})) << plain.Output();
  ASSERT_EQ(Play("http://127.0.0.1:" + std::to_string(plain.Port()) + "/file/sample.swf", "http", base, &output), 0)
      << output;
  EXPECT_NE(output.find("into 320 x 240 pixels"), std::string::npos) << output;
  ExpectSamePictures("http", "file");

  ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout '" + directory + "/key.pem' -out '" +
                    base + "/ca-bundle.crt' -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1")
                       .c_str()),
            0);
  TestServer secure;
  ASSERT_TRUE(secure.StartPython(kScriptedHttpServer, {directory, base + "/ca-bundle.crt", directory + "/key.pem"}))
      << secure.Output();
  ASSERT_EQ(Play("https://127.0.0.1:" + std::to_string(secure.Port()) + "/file/sample.swf", "https", base, &output), 0)
      << output;
  ExpectSamePictures("https", "file");
}

TEST_F(RunnerDownloadTest, FailedDownloadsExitWithTheirReason) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
  // A port nothing listens on.
  const std::string goneSite = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
  const std::string base = directory + "/base";
  ASSERT_EQ(system(("mkdir -p '" + base + "'").c_str()), 0);
  // Each failure is named with its URL and the server's status or libcurl's own words; a
  // certificate that cannot be checked also says where the trusted ones are looked for.
  // The player's load-error line says the cause too, and nothing it logs contradicts the runner.
  const struct {
    std::string url;
    int code;
    std::string words;
  } cases[] = {
      {site + "/status/404", 2, "the server answered 404 for " + site + "/status/404\n"},
      {site + "/status/404", 2, "YELLOW ALERT: Glint instance load error: the server answered 404.\n"},
      {site + "/status/500", 4, "the server answered 500 for " + site + "/status/500\n"},
      {site + "/status/500", 4, "RED ALERT: Glint instance load error: the server answered 500.\n"},
      {site + "/status/500", 4, site + "/status/500: not downloaded: the server answered 500\n"},
      // A transfer the server cuts short is a failed download, not a corrupt movie.
      {site + "/short/sample.swf", 2, "(curl err 18): " + site + "/short/sample.swf: transfer closed with "},
      {site + "/short/sample.swf", 2,
       "YELLOW ALERT: Glint instance load error: the download failed: Transferred a partial file.\n"},
      {"http://" + goneSite + "/sample.swf", 2,
       "(curl err 7): http://" + goneSite + "/sample.swf: Failed to connect to 127.0.0.1 port"},
      {"http://" + goneSite + "/sample.swf", 2,
       "YELLOW ALERT: Glint instance load error: the download failed: Couldn't connect to server.\n"},
      {"http://no-such-host.invalid/sample.swf", 2,
       "YELLOW ALERT: Glint instance load error: the download failed: Couldn't resolve host name.\n"},
      {"https://" + site.substr(7) + "/file/sample.swf", 2,
       "(curl err 77): https://" + site.substr(7) + "/file/sample.swf: "},
      {"https://" + site.substr(7) + "/file/sample.swf", 2,
       "; trusted certificates are read from " + base + "/ca-bundle.crt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string output;
    EXPECT_EQ(Play(c.url, "failed", base, &output), c.code) << output;
    EXPECT_NE(output.find(c.words), std::string::npos) << output;
    EXPECT_NE(output.find("vireo-play: " + c.url + ": "), std::string::npos) << output;
    EXPECT_EQ(output.find("Invalid URL"), std::string::npos) << output;
    EXPECT_EQ(output.find("orrupt"), std::string::npos) << output;
  }
}

// A server that trickles the root movie for ever: the run's seconds bound its download too, and
// the runner says why it stopped, and only that: the download it abandoned did not fail, and
// the bytes it got are not played (a compressed movie's would be called cut off or corrupt).
TEST_F(RunnerDownloadTest, AStalledDownloadEndsWithinTheRunsSeconds) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kHostileHttpServer)) << server.Output();
  for (const char* path : {"/stalled.swf", "/stalled-cws.swf"}) {
    SCOPED_TRACE(path);
    int code = -1;
    auto start = std::chrono::steady_clock::now();
    std::string output = runnerprocess::RunCommand(
        "timeout 60 " + std::string(VIREO_PLAY_PATH) + " --seconds 3 --png none --out '" + directory +
            "/out' --base '" + directory + "' http://127.0.0.1:" + std::to_string(server.Port()) + path + " 2>&1",
        &code);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, 4) << output;
    EXPECT_EQ(output, "vireo-play: http://127.0.0.1:" + std::to_string(server.Port()) + path +
                          ": the download did not end within the 3 s of the run\n");
    EXPECT_LT(seconds, 10.0) << output;
  }
}

// VIREO_HTTP_STALL_SECONDS=2 ends a download that moves less than a byte a second after 2 s
// and at most 1 s more, whether the server sends nothing or trickles; the run's own start and
// end are measured by a one-frame run of a file just before. A value not taken is named.
TEST_F(RunnerDownloadTest, TheStallSettingEndsADownloadWithinASecondOfItsTime) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kHostileHttpServer)) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
  auto timed = [&](const std::string& environment, const std::string& movie, int* code, double* seconds) {
    auto start = std::chrono::steady_clock::now();
    std::string output = runnerprocess::RunCommand(environment + " timeout 60 " + std::string(VIREO_PLAY_PATH) +
                                                       " --frames 1 --png none --out '" + directory + "/out' --base '" +
                                                       directory + "' '" + movie + "' 2>&1",
                                                   code);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return output;
  };
  for (const char* path : {"/stalled.swf", "/trickling.swf"}) {
    SCOPED_TRACE(path);
    int code = -1;
    double own = 0;
    double seconds = 0;
    timed("", directory + "/sample.swf", &code, &own);
    std::string output = timed("VIREO_HTTP_STALL_SECONDS=2", site + path, &code, &seconds);
    EXPECT_EQ(code, 2) << output;
    EXPECT_NE(output.find("stalled: less than 1 byte a second for 2 s"), std::string::npos) << output;
    EXPECT_GE(seconds, 2.0) << output;
    EXPECT_LE(seconds - own, 3.0) << output;
  }
  int code = -1;
  double seconds = 0;
  std::string output = timed("VIREO_HTTP_STALL_SECONDS=5s", directory + "/sample.swf", &code, &seconds);
  EXPECT_EQ(code, 0) << output;
  // Only a transfer reads the setting: the file's run names nothing.
  EXPECT_EQ(output.find("VIREO_HTTP_STALL_SECONDS"), std::string::npos) << output;
  TestServer files;
  ASSERT_TRUE(files.StartPython(kScriptedHttpServer, {directory})) << files.Output();
  output = timed("VIREO_HTTP_STALL_SECONDS=5s", "http://127.0.0.1:" + std::to_string(files.Port()) + "/file/sample.swf",
                 &code, &seconds);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("W/CurlSupport: VIREO_HTTP_STALL_SECONDS=5s not taken (whole seconds from 1 to 86400 are): a "
                        "transfer stalls after 60 s\n"),
            std::string::npos)
      << output;
}

TEST_F(RunnerDownloadTest, ACookieSetForOneRunnerComesBackFromTheNext) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
  std::string output;
  // Not a movie, but its cookie is kept.
  Play(site + "/setcookie/runner", "first", directory, &output);
  ASSERT_EQ(Play(site + "/file/sample.swf", "second", directory, &output), 0) << output;
  std::vector<std::string> lines = LoggedLines(server.Output());
  bool sent = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "REQ GET /file/sample.swf HTTP/1.1") {
      for (size_t j = i + 1; j < lines.size() && lines[j].rfind("HDR ", 0) == 0; ++j)
        sent = sent || lines[j] == "HDR Cookie: runner=v-runner";
    }
  }
  EXPECT_TRUE(sent) << server.Output();
}

// A movie of one frame running the program (which ends with "stop\nend").
swf::Bytes ScriptMovie(const std::string& program) {
  actionasm::AssembleResult code = actionasm::Assemble(program);
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 800, 600});
  movie.Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  return movie.Write();
}

// object.method = function (a, b) { trace(prefix + a) } (or only the prefix).
std::string TraceHandler(const std::string& object, const std::string& method, const std::string& prefix,
                         const std::string& traced) {
  std::string body = "push \"" + prefix + "\"\n";
  if (!traced.empty()) body += traced + "add2\n";
  return "push \"" + object + "\"\ngetVariable\npush \"" + method + "\"\nfunction (a, b) {\n" + body +
         "trace\n}\nsetMember\n";
}

TEST_F(RunnerDownloadTest, AMovieFromTheNetworkLoadsALevelVariablesXmlAndAClipFromItsSite) {
  auto write = [&](const char* name, const swf::Bytes& bytes) {
    std::ofstream(directory + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  write("child.swf", ScriptMovie("push \"level child\"\ntrace\nstop\nend"));
  write("clip.swf", ScriptMovie("push \"clip frame\"\ntrace\nstop\nend"));
  std::ofstream(directory + "/vars.txt") << "a=from+vars&b=2";
  std::ofstream(directory + "/doc.xml") << "<doc><item/></doc>";
  const std::string program =
      // A level.
      "getUrl \"child.swf\" \"_level1\"\n"
      // Variables.
      "push \"lv\", 0, \"LoadVars\"\nnewObject\nsetVariable\n" +
      TraceHandler("lv", "onLoad", "vars ", "push \"this\"\ngetVariable\npush \"a\"\ngetMember\n") +
      "push \"vars.txt\", 1, \"lv\"\ngetVariable\npush \"load\"\ncallMethod\npop\n"
      // XML.
      "push \"x\", 0, \"XML\"\nnewObject\nsetVariable\n" +
      TraceHandler("x", "onLoad", "xml ",
                   "push \"this\"\ngetVariable\npush \"firstChild\"\ngetMember\npush \"nodeName\"\ngetMember\n") +
      "push \"doc.xml\", 1, \"x\"\ngetVariable\npush \"load\"\ncallMethod\npop\n"
      // A clip through a MovieClipLoader, its listener tracing each event.
      "push \"ml\", 0, \"MovieClipLoader\"\nnewObject\nsetVariable\n"
      "push \"l\", 0, \"Object\"\nnewObject\nsetVariable\n" +
      TraceHandler("l", "onLoadStart", "mcl start", "") +
      TraceHandler("l", "onLoadComplete", "mcl complete ", "push \"b\"\ngetVariable\n") +
      TraceHandler("l", "onLoadInit", "mcl init", "") +
      TraceHandler("l", "onLoadError", "mcl error ", "push \"b\"\ngetVariable\n") +
      "push \"l\"\ngetVariable\npush 1, \"ml\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n"
      "push 2, \"clip.swf\", 2, \"ml\"\ngetVariable\npush \"loadClip\"\ncallMethod\npop\n"
      "stop\nend";
  write("main.swf", ScriptMovie(program));

  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port()) + "/file/";
  int code = -1;
  std::string output =
      runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --seconds 3 --png none --out '" + directory +
                                    "/out' --base '" + directory + "' '" + site + "main.swf' 2>&1",
                                &code);
  ASSERT_EQ(code, 0) << output;
  auto at = [&](const std::string& line) { return output.find("GLINT_TRACE: " + line + "\n"); };
  EXPECT_NE(at("level child"), std::string::npos) << output;
  EXPECT_NE(at("vars from vars"), std::string::npos) << output;
  EXPECT_NE(at("xml doc"), std::string::npos) << output;
  EXPECT_NE(at("clip frame"), std::string::npos) << output;
  // The loader's events in their order.
  size_t start = at("mcl start");
  size_t complete = at("mcl complete 200");
  size_t init = at("mcl init");
  EXPECT_NE(start, std::string::npos) << output;
  EXPECT_NE(complete, std::string::npos) << output;
  EXPECT_NE(init, std::string::npos) << output;
  EXPECT_LT(start, complete) << output;
  EXPECT_LT(complete, init) << output;
  EXPECT_EQ(output.find("mcl error"), std::string::npos) << output;
  // Every load asked the movie's own site, naming the movie's page.
  std::vector<std::string> lines = LoggedLines(server.Output());
  bool versioned = false;
  bool referred = false;
  for (const std::string& line : lines) {
    versioned = versioned || line == "HDR x-glint-version: 9,10,122,0";
    referred = referred || line == "HDR Referer: " + site + "vars.txt";
  }
  EXPECT_TRUE(versioned) << server.Output();
  EXPECT_TRUE(referred) << server.Output();
  for (const char* name : {"child.swf", "vars.txt", "doc.xml", "clip.swf"}) {
    bool asked = false;
    for (const std::string& line : lines) asked = asked || line == std::string("REQ GET /file/") + name + " HTTP/1.1";
    EXPECT_TRUE(asked) << name << "\n" << server.Output();
  }
}

// A movie that came through a redirect runs under the URL it came from: another site's movie
// loaded into a level cannot read the first site's _level0.
TEST_F(RunnerDownloadTest, ARedirectedMovieRunsInTheSandboxOfTheSiteItCameFrom) {
  auto write = [&](const char* name, const swf::Bytes& bytes) {
    std::ofstream(directory + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
  size_t second = server.Output().find("SECOND ");
  ASSERT_NE(second, std::string::npos) << "no server on 127.0.0.2";
  const std::string first = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string other = "http://127.0.0.2:" + std::to_string(atoi(server.Output().c_str() + second + 7));
  write("probe.swf", ScriptMovie("push \"probe \", \"_level0\"\ngetVariable\npush \"secret\"\ngetMember\nadd2\n"
                                 "trace\nstop\nend"));
  write("url.swf", ScriptMovie("push \"url \", \"_url\"\ngetVariable\nadd2\ntrace\nstop\nend"));
  write("owner.swf", ScriptMovie("push \"secret\", \"kept\"\nsetVariable\n"
                                 "getUrl \"/redirect-to?" +
                                 other +
                                 "/file/probe.swf\" \"_level1\"\n"
                                 "getUrl \"/file/probe.swf\" \"_level2\"\nstop\nend"));
  struct Case {
    std::string movie;
    std::vector<std::string> traced;
  } cases[] = {
      {first + "/redirect-to?" + other + "/file/url.swf", {"url " + other + "/file/url.swf"}},
      // The same site reads the secret; the other site's probe does not.
      {first + "/file/owner.swf", {"probe kept", "probe undefined"}},
  };
  for (const Case& c : cases) {
    int code = -1;
    std::string output =
        runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --seconds 2 --png none --out '" + directory +
                                      "/out' --base '" + directory + "' '" + c.movie + "' 2>&1",
                                  &code);
    ASSERT_EQ(code, 0) << output;
    for (const std::string& line : c.traced)
      EXPECT_NE(output.find("GLINT_TRACE: " + line + "\n"), std::string::npos) << c.movie << "\n" << output;
  }
}

// A movie loaded into level 0 replaces the root movie, from a file beside it as from its site,
// and runs; one loaded into level 1 over http names its own URL in _url. The run lasts until the
// next movie traced, however long its download takes.
TEST_F(RunnerDownloadTest, AMovieLoadedIntoLevelZeroReplacesTheRootAndALevelNamesItsOwnUrl) {
  auto write = [&](const char* name, const swf::Bytes& bytes) {
    std::ofstream(directory + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  write("next.swf", ScriptMovie("push \"next \", \"_url\"\ngetVariable\nadd2\ntrace\nstop\nend"));
  write("root.swf", ScriptMovie("push \"root\"\ntrace\ngetUrl \"next.swf\" \"_level0\"\nstop\nend"));
  write("level.swf", ScriptMovie("push \"root\"\ntrace\ngetUrl \"next.swf\" \"_level1\"\nstop\nend"));
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port()) + "/file/";
  struct Case {
    std::string movie;
    std::string traced;  // the next movie's line
  } cases[] = {
      {directory + "/root.swf", "next " + directory + "/next.swf"},
      {site + "root.swf", "next " + site + "next.swf"},
      {site + "level.swf", "next " + site + "next.swf"},
  };
  for (const Case& c : cases) {
    int code = -1;
    std::string output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --seconds 30 --until '" + c.traced +
                                                       "' --png none --out '" + directory + "/out' --base '" +
                                                       directory + "' '" + c.movie + "' 2>&1",
                                                   &code);
    EXPECT_EQ(code, 0) << c.movie << "\n" << output;
    size_t root = output.find("GLINT_TRACE: root\n");
    size_t next = output.find("GLINT_TRACE: " + c.traced + "\n");
    EXPECT_NE(root, std::string::npos) << c.movie << "\n" << output;
    EXPECT_NE(next, std::string::npos) << c.movie << "\n" << output;
    EXPECT_LT(root, next) << c.movie << "\n" << output;
    // The root ran once: a replaced root does not come back.
    EXPECT_EQ(output.find("GLINT_TRACE: root\n", root + 1), std::string::npos) << c.movie << "\n" << output;
  }
}

}  // namespace
