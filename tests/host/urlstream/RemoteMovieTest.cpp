// The root movie downloaded over http and https: the statuses Load ends with for each kind of
// answer, redirects, a length header in any case, no length, a short body, and the bundle that
// HTTPS needs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "IGlintLibImpl.h"
#include "ModuleGlue.h"
#include "HostileHttpServer.h"
#include "UrlStreamServers.h"
#include "VireoMainstage.h"
#include "kx/core/KXKernelHost.h"
#include "samplegen/SampleMovies.h"
#include "support/TestServer.h"

namespace {

namespace marquee = kx::marquee;

class RemoteMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(kernel);
    char pattern[] = "/tmp/vireo-remote-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    setenv("VIREO_BASE_DIR", base.c_str(), 1);
    library = new glint::IGlintLibImpl();
    swf::Bytes movie = samplegen::SampleMovie();
    std::ofstream(base + "/sample.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  }

  void TearDown() override {
    delete library;
    if (system(("rm -rf '" + base + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << base;
    unsetenv("VIREO_BASE_DIR");
  }

  // Configures and loads an instance for the URL; the status Load left, and the stage size.
  marquee::StatusCode Load(const std::string& url, uint32_t* width = nullptr, uint32_t* height = nullptr) {
    auto* stage = static_cast<glint::VireoMainstage*>(library->CreateGlintInstance(nullptr));
    EXPECT_NE(stage, nullptr);
    if (stage == nullptr) return marquee::kStatusNew;
    kx::core::glintlib::GlintInstanceParameters parameters = kx::core::glintlib::GlintInstanceParameters();
    parameters.swfURL = url.c_str();
    if (stage->Configure(parameters)) stage->Load();
    marquee::StatusCode status = stage->GetStatus();
    uint32_t w = 0;
    uint32_t h = 0;
    stage->GetSWFStageDims(&w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    library->DestroyGlintInstance(stage);
    return status;
  }

  std::string base;
  glint::IGlintLibImpl* library = nullptr;
};

TEST_F(RemoteMovieTest, LoadEndsWithTheStatusOfTheAnswer) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {base})) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    std::string path;
    marquee::StatusCode status;
  } cases[] = {
      {"/file/sample.swf", marquee::kStatusLoaded},
      {"/redirect-to?/file/sample.swf", marquee::kStatusLoaded},
      // Header names are read without regard to case.
      {"/lower-length/sample.swf", marquee::kStatusLoaded},
      // Without a length the movie's buffer grows as the bytes come.
      {"/no-length/sample.swf", marquee::kStatusLoaded},
      {"/status/404", marquee::kStatusInvalidURL},
      {"/status/500", marquee::kStatusStartupFailure},
      {"/status/302", marquee::kStatusStartupFailure},
      // A transfer the server cuts short failed, as one the network cut: its half movie is no
      // movie to judge.
      {"/short/sample.swf", marquee::kStatusInvalidURL},
      // A 200 whose body is no movie.
      {"/target", marquee::kStatusCorruptMovie},
  };
  for (const auto& c : cases) {
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(Load(site + c.path, &width, &height), c.status) << c.path;
    if (c.status == marquee::kStatusLoaded) {
      EXPECT_EQ(width, uint32_t(samplegen::kSampleWidth)) << c.path;
      EXPECT_EQ(height, uint32_t(samplegen::kSampleHeight)) << c.path;
    }
  }
  // Nothing listens there: the transfer fails.
  server.Stop();
  EXPECT_EQ(Load(site + "/file/sample.swf"), marquee::kStatusInvalidURL);
  // Only http and https movies are downloaded: another scheme is taken for a local path.
  EXPECT_EQ(Load("ftp://127.0.0.1/sample.swf"), marquee::kStatusInvalidURL);
  // A URL holding a line break is refused at once.
  EXPECT_EQ(Load(site + "/file/sample.swf\r\nX-Evil: 1"), marquee::kStatusConfigureFailed);
}

// A redirect loop ends at the limit and a trickling body at the stall time-out (set short
// here): the load fails as a failed download, whatever status line came last.
TEST_F(RemoteMovieTest, ARedirectLoopAndAStalledMovieFailTheLoad) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kHostileHttpServer)) << server.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(Load(site + "/loop"), marquee::kStatusInvalidURL);
  std::string output = server.Output();
  size_t requests = 0;
  for (size_t at = output.find("REQ /loop\n"); at != std::string::npos; at = output.find("REQ /loop\n", at + 1))
    ++requests;
  EXPECT_EQ(requests, 21u) << "the first request and 20 redirects";

  setenv("VIREO_HTTP_STALL_SECONDS", "2", 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Load(site + "/stalled.swf"), marquee::kStatusInvalidURL);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("VIREO_HTTP_STALL_SECONDS");
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);
}

TEST_F(RemoteMovieTest, HttpsLoadsOnlyWithTheServersCertificateInTheBundle) {
  ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout '" + base + "/key.pem' -out '" + base +
                    "/cert.pem' -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1")
                       .c_str()),
            0);
  TestServer server;
  ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {base, base + "/cert.pem", base + "/key.pem"}))
      << server.Output();
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/file/sample.swf";
  EXPECT_EQ(Load(url), marquee::kStatusInvalidURL);
  ASSERT_EQ(system(("cp '" + base + "/cert.pem' '" + base + "/ca-bundle.crt'").c_str()), 0);
  EXPECT_EQ(Load(url), marquee::kStatusLoaded);
}

}  // namespace
