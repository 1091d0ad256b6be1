// IURLOps: canonical URLs and paths through libcurl's parser, text conversion, the refusal of
// control bytes, and the snprintf-like answer when the output is too small.
#include <gtest/gtest.h>

#include <string>

#include "kx/core/IURLOps.h"
#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

class URLOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    ops = static_cast<IURLOps*>(kernel->AcquireModule("IURLOps"));
    ASSERT_NE(ops, nullptr);
  }
  void TearDown() override { kernel->ReleaseModule(ops); }

  // Takes a pointer to one of the IURLOps members with the shared (text, out, size) signature. The
  // result is built from out as a C string, so a refusing operation must still leave a terminated,
  // empty text there.
  template <typename Operation>
  std::string Run(Operation operation, const char* text, size_t* answer) {
    char out[512];
    *answer = (ops->*operation)(text, out, sizeof out);
    return out;
  }

  IKXKernel* kernel = nullptr;
  IURLOps* ops = nullptr;
};

TEST_F(URLOpsTest, CanonicalURLsAndPaths) {
  // In the first case the scheme and host become lower case, "./" goes and "b/../" cancels out,
  // while the query stays. Port 80 is dropped as http's default, but 8443 is kept.
  const struct {
    const char* url;
    const char* canonical;  // null: refused
  } urls[] = {
      {"HTTP://Example.COM/a/./b/../c.swf?x=1", "http://example.com/a/c.swf?x=1"},
      {"http://example.com:80/movie.swf", "http://example.com/movie.swf"},
      {"https://127.0.0.1:8443/a b.swf", "https://127.0.0.1:8443/a%20b.swf"},
      {"ftp://host/dir/file", "ftp://host/dir/file"},
      {"http://example.com/a\r\nX-Evil: 1", nullptr},
      {"http://example.com/\x7f", nullptr},
      {"no scheme at all", nullptr},
      {"", nullptr},
  };
  for (const auto& c : urls) {
    size_t answer = 0;
    std::string out = Run(&IURLOps::CanonicalizeURL, c.url, &answer);
    if (c.canonical == nullptr) {
      EXPECT_EQ(answer, 0u) << c.url;
      EXPECT_EQ(out, "") << c.url;
    } else {
      EXPECT_EQ(out, c.canonical) << c.url;
      EXPECT_EQ(answer, out.size()) << c.url;
    }
  }
  // Paths are more lenient than URLs: a missing leading slash is added, ".." stops at the root,
  // and an empty path becomes "/" where an empty URL is refused.
  const struct {
    const char* path;
    const char* canonical;
  } paths[] = {
      {"/a/b/../c.txt?q=1&r=2", "/a/c.txt?q=1&r=2"},
      {"relative/./file", "/relative/file"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/with space", "/with%20space"},
      {"", "/"},
      {"/a\nb", nullptr},
  };
  for (const auto& c : paths) {
    size_t answer = 0;
    std::string out = Run(&IURLOps::CanonicalizePath, c.path, &answer);
    if (c.canonical == nullptr)
      EXPECT_EQ(answer, 0u) << c.path;
    else
      EXPECT_EQ(out, c.canonical) << c.path;
  }
}

TEST_F(URLOpsTest, TextConversionKeepsTextAndRefusesControlBytes) {
  size_t answer = 0;
  EXPECT_EQ(Run(&IURLOps::ConvertText, "host.example^cert.pem", &answer), "host.example^cert.pem");
  EXPECT_EQ(answer, 21u);
  EXPECT_EQ(Run(&IURLOps::ConvertText, "caf\xC3\xA9", &answer), "caf\xC3\xA9");
  // A tab refuses the whole text. It is not stripped or replaced.
  EXPECT_EQ(Run(&IURLOps::ConvertText, "a\tb", &answer), "");
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(ops->ConvertText(nullptr, nullptr, 0), 0u);
  // Too small an output holds a cut text and the whole length is answered.
  char small[5];
  EXPECT_EQ(ops->ConvertText("abcdefgh", small, sizeof small), 8u);
  // Five bytes hold four characters and the terminator.
  EXPECT_STREQ(small, "abcd");
  // No output at all works as a length query. The 19 characters don't include a terminator.
  EXPECT_EQ(ops->CanonicalizeURL("http://example.com/", nullptr, 0), 19u);
}

}  // namespace
