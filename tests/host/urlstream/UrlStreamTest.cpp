// The host's URL streams against real servers on 127.0.0.1: what a request sends, how statuses,
// redirects, cookies, certificates and broken responses end, the bounded cache, cancel and seek,
// and file streams with the FileAccess callbacks. The engine's side of each stream is a recorder
// that hands out buffers and keeps the notices.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CurlSupport.h"
#include "IGlintLibImpl.h"
#include "MarqueeSIManager.h"
#include "ModuleGlue.h"
#include "HostileHttpServer.h"
#include "UrlStreamServers.h"
#include "VireoMainstage.h"
#include "VireoURLStream.h"
#include "kx/core/KXKernelHost.h"
#include "support/TestServer.h"

namespace {

// Sent as the x-glint-version header, which the request test compares character by character.
const char kVersion[] = "9,10,122,0";

// The static local runs its initializer once per process, so the kernel is handed to the module a
// single time however many tests run, and each fixture gets the same pointer.
kx::core::IKXKernel* Kernel() {
  static kx::core::IKXKernel* kernel = [] {
    kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(k);
    return k;
  }();
  return kernel;
}

// The engine's side of one stream: buffers of a fixed capacity, the bytes and notices received.
struct Recorder : glint::URLStreamEngine {
  // Read when Opened allocates the storage, so a test has to set it before the first service pass;
  // a later change does not resize the buffer.
  uint32_t capacity = 4096;
  // The reply to the opened notice. A value below 1 makes Opened return no buffer.
  int16_t answer = 1;
  // The stream's worker may write here between passes, so the recorder has to outlive its stream,
  // and the vector must not be resized while the stream holds the pointer.
  std::vector<uint8_t> storage;
  // The one record lent to the stream, pointing into storage. Opened and DataLoaded both return
  // its address, so a test can change the buffer by editing it in place.
  ZI_NetworkBufferInfo record{};
  // Keys are case-sensitive and a repeated header name keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;
  std::string finalURL;
  // The order of the calls as they came, which lets a test tell a stream that was closed without
  // ever opening from one that failed later.
  std::vector<std::string> notices;
  bool closed = false;
  // 1 for a success and 0 for a failure; -1 says that no close has been reported yet.
  int32_t kind = -1;
  // The HTTP status, or for a transfer that broke, libcurl's error number. File streams report
  // 200, or 100 when the file came up short.
  int32_t status = -1;
  // Called after each block, before the next buffer is handed out.
  std::function<void()> onData;

  // Copies the headers, since the info belongs to the caller, then answers through ok and lends
  // the first buffer. The buffer is allocated only when the stream is accepted.
  ZI_NetworkBufferInfo* Opened(uint16_t, const ZI_URLStreamHeaderInfo* info, int16_t* ok) override {
    notices.push_back("opened");
    for (uint32_t i = 0; i < info->count; ++i) {
      if (info->names[i] != nullptr && info->values[i] != nullptr) headers[info->names[i]] = info->values[i];
    }
    *ok = answer;
    if (answer < 1) return nullptr;
    storage.assign(capacity, 0);
    record = ZI_NetworkBufferInfo{storage.data(), capacity, 0, 0};
    return &record;
  }
  // The bytes are copied into body before the hook runs, so a hook can compare the body's size or
  // cancel and seek from inside the notice, as the engine might. The same storage is then lent
  // again, which is why the copy cannot wait.
  ZI_NetworkBufferInfo* DataLoaded(uint16_t, ZI_NetworkBufferInfo* buffer) override {
    notices.push_back("data");
    EXPECT_LE(buffer->filled, buffer->capacity);
    body.append(reinterpret_cast<const char*>(buffer->buffer), buffer->filled);
    if (onData) onData();
    // The recorder's own record is returned and not the argument, so a hook that repoints the
    // record decides where the next bytes go.
    return &record;
  }
  void SetFinalURL(uint16_t, const char* url, uint32_t) override {
    notices.push_back("final");
    finalURL = url;
  }
  // Does not drop the stream itself; the service pass takes a finished stream off the list, and
  // DriveAll waits for that.
  void Closed(uint16_t, int32_t closeKind, int32_t httpStatus) override {
    notices.push_back("closed");
    closed = true;
    kind = closeKind;
    status = httpStatus;
  }
};

// The texts of a request record, kept alive for the call.
struct Request {
  std::string scheme = "http://";
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  std::string path = "/";
  // The text up to the first CR LF is the value of the Content-type header, and each later part is
  // a header line of its own: "text/xml\r\nX-First: one" gives Content-type: text/xml and X-First:
  // one.
  std::string extra;
  // Kept apart from extra so that a request can offer an empty extra text, which is not the same
  // as a null pointer.
  bool hasExtra = false;
  std::string post;
  // The remoting cases set 0x200 and expect Content-type: application/x-amf; with 0 a post goes
  // out as a form.
  uint16_t hostFlag = 0;
  std::string version = kVersion;

  // The record borrows pointers into this object's strings, so the Request must stay alive and
  // unchanged while the record is in use. Open uses it up within one call.
  ZI_URLStreamInfo Info() {
    ZI_URLStreamInfo info = ZI_URLStreamInfo();
    info.scheme = scheme.c_str();
    info.host = host.c_str();
    info.port = port;
    info.path = path.c_str();
    info.hasRequestData = hasExtra || !post.empty();
    info.postData = post.empty() ? nullptr : post.data();
    // The length travels with the pointer because a remoting body starts with a zero byte, where a
    // C string would end.
    info.postDataLength = post.size();
    info.extra = hasExtra ? extra.c_str() : nullptr;
    info.hostFlag = hostFlag;
    info.playerVersion = version.c_str();
    return info;
  }
};

// Linux lists each thread of the process as a directory under /proc/self/task. Names starting with
// a dot are the directory's own entries and are skipped. If the directory cannot be opened the
// answer is 0, a count no running process has.
size_t ThreadCount() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// Compares whole lines, so "HDR Content-Length: 1" is not found in "HDR Content-Length: 10".
bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// True only for exit status 0. The redirection is appended to the text, so in a list of several
// commands it would cover just the last one.
bool RunCommand(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Gives each test its own base directory, library, instance and function table. Streams are opened
// through the table, as the engine does it, but no player thread runs: nothing is delivered until
// the test makes the service passes itself with DriveAll, Fetch or IterateState.
class UrlStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = Kernel();
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/vireo-urlstream-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    // Set before the library and the instance exist, so that whatever they look up there comes
    // from this test's directory. The cookie jar and ca-bundle.crt are found under it.
    setenv("VIREO_BASE_DIR", base.c_str(), 1);
    library = new glint::IGlintLibImpl();
    stage = static_cast<glint::VireoMainstage*>(library->CreateGlintInstance(nullptr));
    ASSERT_NE(stage, nullptr);
    // The function table identifies its instance by a PX_Object. This head carries the stage's
    // host object and stands in for a full one, which is enough to reach the stage through the
    // slots.
    handle = PX_ObjectHead{nullptr, glint::AsHostObject(stage)};
    manager = new glint::MarqueeSIManager(kernel);
    // Fills the table that urls() and files() hand out, so neither may be used before this.
    manager->InitializeSIFunctionTable(false, false);
  }

  // Runs even when an assertion in SetUp failed, hence the check for a null stage. The instance
  // goes first, while the manager and the library that made it still exist, and the directory goes
  // after all of them.
  void TearDown() override {
    if (stage != nullptr) library->DestroyGlintInstance(stage);
    delete manager;
    delete library;
    RunCommand("rm -rf '" + base + "'");
    unsetenv("VIREO_BASE_DIR");
  }

  PX_Object* player() { return reinterpret_cast<PX_Object*>(&handle); }
  SI_UrlAccessFncs& urls() { return manager->GetImplTable()->urlAccess; }
  SI_FileAccessFncs& files() { return manager->GetImplTable()->fileAccess; }

  // Compares addresses without following the pointer, so it may be asked about a stream that has
  // already been destroyed. Calls on a stream after a pass should come after this check.
  bool Alive(glint::VireoURLStream* stream) {
    auto& streams = stage->GetURLStreams();
    for (uint32_t i = 0; i < streams.GetLength(); ++i) {
      if (streams[i] == stream) return true;
    }
    return false;
  }

  // Opens the stream through the UrlAccess slot and gives it the recorder; null when refused.
  glint::VireoURLStream* Open(uint16_t id, Request& request, Recorder* recorder) {
    ZI_URLStreamInfo info = request.Info();
    if (urls().OpenURLStream(player(), &info, id) == 0) return nullptr;
    glint::VireoURLStream* stream = stage->FindURLStream(id, nullptr);
    // Done before the first service pass, so the recorder receives the opened notice too. A
    // refused stream never gets this far, and its recorder stays as it was.
    if (stream != nullptr) stream->SetEngine(recorder);
    return stream;
  }

  // Runs the service pass over the streams, as the player thread does each tick, until none is
  // left or the time is up; pauseMs between passes.
  bool DriveAll(double seconds, int pauseMs = 1) {
    // The steady clock does not jump when the system time is set, so the limit holds.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (stage->GetURLStreams().GetLength() != 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      auto& streams = stage->GetURLStreams();
      // Goes from the last to the first, because a stream that ends in its pass leaves the list
      // and would shift the ones behind it. With three streams, dropping number 2 leaves 1 and 0
      // where they were.
      for (uint32_t i = streams.GetLength(); i-- > 0;) {
        // A notice can cancel other streams, so the list may have shrunk by more than one since
        // the index was taken; the index is checked again before use.
        if (i < streams.GetLength()) streams[i]->IterateState(i);
      }
      // Gives the workers time to receive. With a pause of 0 the passes follow each other at once,
      // which suits file streams.
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
  }

  // One GET through a fresh stream, driven to its end.
  void Fetch(uint16_t port, const std::string& path, Recorder* recorder, const std::string& host = "127.0.0.1",
             const std::string& scheme = "http://") {
    Request request;
    request.port = port;
    request.path = path;
    request.host = host;
    request.scheme = scheme;
    // A failed assertion here returns from Fetch alone and the calling test goes on, so callers
    // still check the recorder. Id 7 can be used each time because DriveAll returns true only once
    // the list is empty.
    ASSERT_NE(Open(7, request, recorder), nullptr) << path;
    ASSERT_TRUE(DriveAll(20)) << path;
  }

  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned. An existing file of that name is replaced.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = base + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A missing file reads as an empty string, so the caller's check on the text is what fails.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A self-signed certificate and key for the common name, valid for 127.0.0.1.
  bool MakeCertificate(const std::string& name, const std::string& commonName) {
    return RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout '" + base + "/" + name +
                      "-key.pem' -out '" + base + "/" + name + ".pem' -subj /CN=" + commonName +
                      " -addext subjectAltName=IP:127.0.0.1");
  }

  // A GET of the server's body of size bytes, each byte its offset modulo 251.
  static Request BigBody(const TestServer& server, size_t size) {
    Request request;
    request.port = uint16_t(server.Port());
    request.path = "/big/" + std::to_string(size);
    return request;
  }
  // As 251 is prime, the pattern does not line up with buffers sized in powers of two. If a
  // 4096-byte block were lost, the byte in its place would be 4096 % 251 = 80 where 0 is due, so
  // loss, repetition and wrong order all show, which a period of 256 would hide.
  static bool IsBigBody(const std::string& body, size_t size) {
    if (body.size() != size) return false;
    for (size_t i = 0; i < size; ++i) {
      if (uint8_t(body[i]) != i % 251) return false;
    }
    return true;
  }

  bool StartHttp(TestServer* server, const std::vector<std::string>& extra = {}) {
    // The base directory is the script's first argument, so a file written with WriteFile can be
    // served under /file/. The extra arguments are the certificate, its key and, if wanted, the
    // authority for client certificates.
    std::vector<std::string> args = {base};
    args.insert(args.end(), extra.begin(), extra.end());
    return server->StartPython(kScriptedHttpServer, args);
  }

  kx::core::IKXKernel* kernel = nullptr;
  std::string base;
  glint::IGlintLibImpl* library = nullptr;
  glint::VireoMainstage* stage = nullptr;
  glint::MarqueeSIManager* manager = nullptr;
  PX_ObjectHead handle{};
};

// Takes both ends of the range and their neighbours: 200 and 299 close with kind 1, 199 and 300
// with kind 0. The 300 comes without a Location, so there is nothing to follow.
TEST_F(UrlStreamTest, OnlyStatusesFrom200To299CloseWithSuccess) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  const struct {
    int status;
    int32_t kind;
  } cases[] = {{200, 1}, {299, 1}, {300, 0}, {404, 0}, {500, 0}, {199, 0}};
  for (const auto& c : cases) {
    Recorder recorder;
    Fetch(uint16_t(server.Port()), "/status/" + std::to_string(c.status), &recorder);
    EXPECT_TRUE(recorder.closed) << c.status;
    EXPECT_EQ(recorder.kind, c.kind) << c.status;
    // A 1xx answer is an interim one: the body after it is no response at all.
    if (c.status >= 200) {
      EXPECT_EQ(recorder.status, c.status);
      EXPECT_EQ(recorder.body, "status body " + std::to_string(c.status));
      // For 200 the body is "status body 200", 15 characters, so the header must read 15.
      EXPECT_EQ(recorder.headers["Content-Length"], std::to_string(recorder.body.size()));
    }
  }
}

TEST_F(UrlStreamTest, RequestsNameTheirPageTheVersionAndTheAgentAndPostsAreTyped) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
  // The explicit length keeps the leading zero byte, at which a plain literal would end: 2 bytes
  // and the 8 letters make 10, the Content-Length expected below.
  const std::string amf("\x00\x03remoting", 10);
  // libcurl asks a large post to wait for "100 Continue" unless told not to.
  const std::string largeAmf = std::string("\x00\x03", 2) + std::string((1 << 20) + 1, 'r');
  struct Case {
    const char* name;
    std::string post;
    bool hasExtra;
    std::string extra;
    uint16_t hostFlag;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"get",
       "",
       false,
       "",
       0,
       {"REQ GET /target HTTP/1.1", "HDR Referer: " + url + "/target", "HDR x-glint-version: 9,10,122,0",
        "HDR User-Agent: libcurl-agent/1.0"},
       {"HDR Content-type: application/x-www-form-urlencoded"}},
      {"form post",
       "a=1&b=2",
       false,
       "",
       0,
       {"REQ POST /target HTTP/1.1", "HDR Content-type: application/x-www-form-urlencoded", "HDR Content-Length: 7",
        "BODY a=1&b=2"},
       {"HDR Transfer-Encoding: chunked"}},
      // The length line is libcurl's, as for any post of known size; the type line alone is ours.
      {"remoting post",
       amf,
       false,
       "",
       0x200,
       {"REQ POST /target HTTP/1.1", "HDR Content-type: application/x-amf", "HDR Content-Length: 10", "BODY " + amf},
       {"HDR Content-length: 10", "HDR Transfer-Encoding: chunked", "HDR Expect: 100-continue"}},
      {"large remoting post",
       largeAmf,
       false,
       "",
       0x200,
       {"REQ POST /target HTTP/1.1", "HDR Content-Length: " + std::to_string(largeAmf.size()),
        "BODY " + std::to_string(largeAmf.size()) + " bytes"},
       {"HDR Expect: 100-continue", "HDR Transfer-Encoding: chunked"}},
      {"custom headers",
       "x=1",
       true,
       "text/xml\r\nX-First: one\r\nX-Second: two words",
       0,
       {"HDR Content-type: text/xml", "HDR Content-Length: 3", "HDR X-First: one", "HDR X-Second: two words"},
       {}},
  };
  for (const Case& c : cases) {
    // The server's output keeps the lines of the earlier cases. Their number is taken here and cut
    // off after the transfer; otherwise an absent line could be found in a former request.
    size_t before = LoggedLines(server.Output()).size();
    Request request;
    request.port = uint16_t(server.Port());
    request.path = "/target";
    request.post = c.post;
    request.hasExtra = c.hasExtra;
    request.extra = c.extra;
    request.hostFlag = c.hostFlag;
    Recorder recorder;
    ASSERT_NE(Open(3, request, &recorder), nullptr) << c.name;
    ASSERT_TRUE(DriveAll(20)) << c.name;
    EXPECT_EQ(recorder.kind, 1) << c.name;
    std::vector<std::string> lines = LoggedLines(server.Output());
    lines.erase(lines.begin(), lines.begin() + long(before));
    for (const std::string& line : c.present) EXPECT_TRUE(Contains(lines, line)) << c.name << ": " << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(Contains(lines, line)) << c.name << ": " << line;
  }
}

// A post redirected with 302 goes on as a GET that carries no body and so no length line or
// chunks (the server would wait for a body that never comes); one redirected with 307 is
// posted again, whole.
TEST_F(UrlStreamTest, RedirectedPostsAreFramedAsWhatIsSentAgain) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  struct Case {
    const char* name;
    std::string post;
    uint16_t hostFlag;
    const char* path;
    std::vector<std::string> again;  // the request after the redirect, with lines it must have
    std::vector<std::string> never;  // lines it must not have
    const char* body;
  };
  const std::string amf("\x00\x03remoting", 10);
  const Case cases[] = {
      {"form post, 302",
       "a=1&b=2",
       0,
       "/redirect",
       {"REQ GET /target HTTP/1.1"},
       {"HDR Content-Length: 7", "HDR Content-length: 7", "BODY a=1&b=2"},
       "target body"},
      {"remoting post, 302",
       amf,
       0x200,
       "/redirect",
       {"REQ GET /target HTTP/1.1"},
       {"HDR Content-Length: 10", "HDR Content-length: 10", "BODY " + amf},
       "target body"},
      {"form post, 307",
       "a=1&b=2",
       0,
       "/redirect-307",
       {"REQ POST /target HTTP/1.1", "HDR Content-Length: 7", "BODY a=1&b=2"},
       {},
       "posted"},
      {"remoting post, 307",
       amf,
       0x200,
       "/redirect-307",
       {"REQ POST /target HTTP/1.1", "HDR Content-Length: 10", "BODY " + amf},
       {"HDR Transfer-Encoding: chunked"},
       "posted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marks where this case begins in the log. What follows holds two requests, the post itself
    // and the one sent after the redirect.
    size_t before = LoggedLines(server.Output()).size();
    Request request;
    request.port = uint16_t(server.Port());
    request.path = c.path;
    request.post = c.post;
    request.hostFlag = c.hostFlag;
    Recorder recorder;
    ASSERT_NE(Open(3, request, &recorder), nullptr);
    ASSERT_TRUE(DriveAll(20));
    EXPECT_EQ(recorder.kind, 1);
    EXPECT_EQ(recorder.body, c.body);
    std::vector<std::string> lines = LoggedLines(server.Output());
    lines.erase(lines.begin(), lines.begin() + long(before));
    // The lines of the request after the redirect.
    auto again = std::find_if(lines.begin() + 1, lines.end(),
                              [](const std::string& line) { return line.rfind("REQ ", 0) == 0; });
    // The search started one line in, because the first line is the REQ of the original post.
    // Reaching the end means that no second request was made, and second could not be built.
    ASSERT_NE(again, lines.end());
    std::vector<std::string> second(again, lines.end());
    for (const std::string& line : c.again) EXPECT_TRUE(Contains(second, line)) << line;
    // Checked against the second request alone, since the first one rightly carries the length and
    // the body that must not be repeated after a 302.
    for (const std::string& line : c.never) EXPECT_FALSE(Contains(second, line)) << line;
  }
}

TEST_F(UrlStreamTest, TextsThatWouldStartAHeaderLineOfTheirOwnAreRefusedBeforeAnyRequest) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  struct Case {
    const char* name;
    std::string path;
    bool hasExtra;
    std::string extra;
    std::string version;
  };
  const Case cases[] = {
      {"CR LF in the path", "/target\r\nX-Evil: 1", false, "", kVersion},
      {"LF in the path", "/target\nX-Evil: 1", false, "", kVersion},
      {"CR LF in a custom value", "/target", true, "text/plain\r\nX-A: 1\r\nX-B: 2\r\n\r\nGET /evil", kVersion},
      {"a custom part that is no header", "/target", true, "text/plain\r\nX-Evil", kVersion},
      {"LF alone in a custom part", "/target", true, "text/plain\r\nX-A: 1\nX-Evil: 2", kVersion},
      {"CR in the content type", "/target", true, "text/plain\rX-Evil: 1", kVersion},
      {"a tab in the version", "/target", false, "", "9,10\t122"},
      {"CR LF in the version", "/target", false, "", "9\r\nX-Evil: 1"},
  };
  for (const Case& c : cases) {
    Request request;
    request.port = uint16_t(server.Port());
    request.path = c.path;
    request.hasExtra = c.hasExtra;
    request.extra = c.extra;
    request.version = c.version;
    Recorder recorder;
    // The refusal has to come from the open call itself, and the empty list shows that no stream
    // was left behind to be serviced later.
    EXPECT_EQ(Open(5, request, &recorder), nullptr) << c.name;
    EXPECT_EQ(stage->GetURLStreams().GetLength(), 0u) << c.name;
  }
  // A good request after them is the only one the server saw.
  Recorder recorder;
  // Also proves that the server was up and logging, without which a count of no bad requests would
  // mean nothing.
  Fetch(uint16_t(server.Port()), "/target", &recorder);
  std::vector<std::string> lines = LoggedLines(server.Output());
  EXPECT_EQ(CountPrefix(lines, "REQ "), 1u);
  EXPECT_EQ(CountPrefix(lines, "HDR X-Evil"), 0u);
}

TEST_F(UrlStreamTest, TheFinalURLIsTheOneTheBodyCameFrom) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  const std::string port = std::to_string(server.Port());
  std::string output = server.Output();
  // The second server listens on another address and port, which makes the redirect to it a change
  // of host. Its line is printed before PORT, so it is in the output once the port is known.
  size_t second = output.find("SECOND ");
  ASSERT_NE(second, std::string::npos) << "no server on 127.0.0.2";
  // "SECOND " is 7 characters long, and atoi stops at the line's end.
  const std::string secondPort = std::to_string(atoi(output.c_str() + second + 7));
  struct Case {
    std::string path;
    std::string finalURL;
    std::string body;
  };
  const Case cases[] = {
      {"/redirect", "http://127.0.0.1:" + port + "/target", "target body"},
      {"/redirect-to?http://127.0.0.2:" + secondPort + "/target", "http://127.0.0.2:" + secondPort + "/target",
       "target body"},
      // A Location header on a 200 is no redirect.
      {"/located", "http://127.0.0.1:" + port + "/located", "located body"},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    Fetch(uint16_t(server.Port()), c.path, &recorder);
    EXPECT_EQ(recorder.finalURL, c.finalURL) << c.path;
    EXPECT_EQ(recorder.body, c.body) << c.path;
    EXPECT_EQ(recorder.kind, 1) << c.path;
    EXPECT_EQ(recorder.notices.front(), "opened") << c.path;
  }
  // A redirect to a local file fails, and nothing of the file is read.
  WriteFile("secret.txt", "secret");
  Recorder recorder;
  Fetch(uint16_t(server.Port()), "/redirect-to?file://" + base + "/secret.txt", &recorder);
  // Neither "opened" nor "final" may appear: the engine learns of the failure alone, with no
  // headers and no URL of the file.
  EXPECT_EQ(recorder.notices, std::vector<std::string>{"closed"});
  EXPECT_EQ(recorder.kind, 0);
  EXPECT_TRUE(recorder.body.empty());
}

TEST_F(UrlStreamTest, BrokenResponsesCloseAsFailuresAndAChunkedBodyAsSuccess) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kRawSocketServer)) << server.Output();
  const struct {
    const char* path;
    int32_t kind;
    const char* body;
  } cases[] = {
      {"/garbage", 0, nullptr}, {"/long-header", 0, nullptr},   {"/short", 0, nullptr},
      {"/reset", 0, nullptr},   {"/chunked", 1, "hello world"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    Fetch(uint16_t(server.Port()), c.path, &recorder);
    EXPECT_TRUE(recorder.closed) << c.path;
    EXPECT_EQ(recorder.kind, c.kind) << c.path;
    // A null body marks the cases that must fail. What arrived before the failure is not compared,
    // as some of them deliver part of a body and others none.
    if (c.body != nullptr) {
      EXPECT_EQ(recorder.body, c.body);
      EXPECT_EQ(recorder.headers["Transfer-Encoding"], "chunked");
    } else {
      // The status is libcurl's error number, never a success.
      EXPECT_TRUE(recorder.status < 200 || recorder.status > 299) << c.path << " " << recorder.status;
    }
  }
}

// A redirect loop stops at the limit and a body that trickles stops at the stall time-out (set
// short here): each closes as a failure with libcurl's reason as its status.
TEST_F(UrlStreamTest, ARedirectLoopAndAStalledBodyFailWithTheirReason) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kHostileHttpServer)) << server.Output();
  // The short limit is in place before either stream is opened and stays for both. The loop is not
  // affected by it, since its answers come at once.
  setenv("VIREO_HTTP_STALL_SECONDS", "2", 1);
  Recorder looped;
  Fetch(uint16_t(server.Port()), "/loop", &looped);
  EXPECT_TRUE(looped.closed);
  EXPECT_EQ(looped.kind, 0);
  EXPECT_EQ(looped.status, int32_t(CURLE_TOO_MANY_REDIRECTS));
  std::vector<std::string> lines = LoggedLines(server.Output());
  // 1 + 20 = 21. A different limit in the host would change this count as well as the status.
  EXPECT_EQ(CountPrefix(lines, "REQ /loop"), 21u) << "the first request and 20 redirects";

  Recorder stalled;
  auto start = std::chrono::steady_clock::now();
  // The server sends one byte every 2 s, 3000 in all, which would take 6000 s to finish. The
  // transfer can therefore end in time only through the limit on slow transfers.
  Fetch(uint16_t(server.Port()), "/stalled", &stalled);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("VIREO_HTTP_STALL_SECONDS");
  EXPECT_TRUE(stalled.closed);
  EXPECT_EQ(stalled.kind, 0);
  EXPECT_EQ(stalled.status, int32_t(CURLE_OPERATION_TIMEDOUT));
  // The path does not hold "cws", so the body begins with F. This shows that bytes did arrive and
  // that the failure was not one of connecting.
  EXPECT_EQ(stalled.body.substr(0, 1), "F");
  // The lower bound rules out a failure at once and leaves some play under the 2 s limit; the
  // upper one shows that the occasional byte does not keep putting the time-out off.
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 10.0);
}

// The stall limit a device runs with is the default (the tests above set a short one): unset,
// empty or not a whole number of seconds from one to a day, it is 60 seconds, never none.
TEST_F(UrlStreamTest, AStallSettingThatIsNotADayOrLessGivesSixtySeconds) {
  // 86400 is 24 * 3600, a full day, and still accepted, while 86401 falls back to 60. "5s" shows
  // that a number followed by other text is not read as 5.
  struct Case {
    const char* value;  // null: unset
    long seconds;
  } cases[] = {{nullptr, 60}, {"", 60},      {"soon", 60}, {"5s", 60},      {"0", 60},
               {"-3", 60},    {"86401", 60}, {"2", 2},     {"86400", 86400}};
  const char* before = getenv("VIREO_HTTP_STALL_SECONDS");
  const bool wasSet = before != nullptr;
  // A copy, because the pointer from getenv may no longer be valid once setenv or unsetenv has
  // run.
  const std::string saved = wasSet ? before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      setenv("VIREO_HTTP_STALL_SECONDS", c.value, 1);
    } else {
      unsetenv("VIREO_HTTP_STALL_SECONDS");
    }
    EXPECT_EQ(glint::StallSeconds(), c.seconds);
  }
  // Puts the environment back as it was, telling unset from empty, because later tests in the same
  // process read the same variable.
  if (wasSet) {
    setenv("VIREO_HTTP_STALL_SECONDS", saved.c_str(), 1);
  } else {
    unsetenv("VIREO_HTTP_STALL_SECONDS");
  }
}

TEST_F(UrlStreamTest, ABodyTakenSlowlyNeverHoldsMoreThan256KBInTheCache) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  // 20 MB, or 320 buffers of 64 KB, is far more than the cache may hold, so the worker has to wait
  // for the reader again and again.
  const size_t size = 20 << 20;
  Request request = BigBody(server, size);
  Recorder recorder;
  recorder.capacity = 64 * 1024;
  glint::VireoURLStream* opened = Open(9, request, &recorder);
  ASSERT_NE(opened, nullptr);
  // Valid because an http stream is the curl kind, the one that has the cache.
  auto* stream = static_cast<glint::VireoCurlNetURLStream*>(opened);
  size_t most = 0;
  // Samples the cache at each data notice and keeps the largest value seen.
  recorder.onData = [&] { most = std::max(most, stream->GetCachedBytes()); };
  ASSERT_TRUE(DriveAll(120, 1));
  EXPECT_LE(most, glint::VireoCurlNetURLStream::kCacheLimit);
  // Without this the limit above would also be met if the samples had found the cache empty each
  // time. The whole body is checked next, so waiting at the limit must not lose a byte.
  EXPECT_GT(most, 0u);
  ASSERT_EQ(recorder.body.size(), size);
  EXPECT_TRUE(IsBigBody(recorder.body, size));
  EXPECT_EQ(recorder.kind, 1);
}

TEST_F(UrlStreamTest, ACancelEndsTheWorkerAndNothingIsReportedAfterIt) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  // Taken after the server was started, so that threads the launcher may run are part of the
  // baseline.
  size_t threadsBefore = ThreadCount();
  Request request;
  request.port = uint16_t(server.Port());
  request.path = "/big/" + std::to_string(20 << 20);
  Recorder recorder;
  size_t noticesAtCancel = 0;
  recorder.onData = [&] {
    // Zero means that no cancel was made yet. The data notice is recorded before the hook runs, so
    // the stored size is at least 1 and a second cancel cannot happen.
    if (noticesAtCancel == 0) {
      noticesAtCancel = recorder.notices.size();
      // As the engine does from inside a notice.
      urls().CancelURLStream(player(), 11);
    }
  };
  glint::VireoURLStream* stream = Open(11, request, &recorder);
  ASSERT_NE(stream, nullptr);
  // The open stream accounts for exactly one more thread, its worker.
  EXPECT_EQ(ThreadCount(), threadsBefore + 1);
  ASSERT_TRUE(DriveAll(20));
  EXPECT_NE(noticesAtCancel, 0u);
  // Nothing may follow the notice in which the cancel was made, not even a close: a cancelled
  // stream goes away silently.
  EXPECT_EQ(recorder.notices.size(), noticesAtCancel);
  EXPECT_FALSE(recorder.closed);
  // An empty stream list must also mean that the worker has ended, so no thread outlives its
  // stream.
  EXPECT_EQ(ThreadCount(), threadsBefore);
  // The id is free: a cancel or a buffer for it finds nothing.
  urls().CancelURLStream(player(), 11);
  EXPECT_EQ(urls().FLVGetBytesLoaded(player(), 11), 0);
}

// Between passes the worker writes into the engine's buffer while it waits: a buffer the engine
// hands over instead (its one record given other storage, as the engine does) gets the bytes in
// order, and after a cancel the storage the worker had is never written again.
TEST_F(UrlStreamTest, ABufferReplacedOrCancelledBetweenPassesKeepsTheBytesInOrderAndIsNotWrittenAfter) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  const size_t size = 4 << 20;
  // The first round swaps buffers until the body is complete; the second cancels at the first
  // chance and then watches the storage.
  for (bool cancel : {false, true}) {
    Request request = BigBody(server, size);
    Recorder recorder;
    recorder.capacity = 64 * 1024;
    glint::VireoURLStream* stream = Open(14, request, &recorder);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> other(recorder.capacity);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Alive(stream) && std::chrono::steady_clock::now() < end) {
      // Passes until one finds nothing waiting (the worker then writes into the engine's
      // buffer), at most a few, so that the download cannot end within one round.
      size_t before = 0;
      int passes = 0;
      do {
        before = recorder.body.size();
        // This stream is the only one in the list, so its index is 0.
        stream->IterateState(0);
      } while (Alive(stream) && recorder.body.size() != before && ++passes < 16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Alive comes first because the other questions follow the stream pointer, which a finished
      // stream leaves dangling. The rest makes sure that data is flowing and a buffer is out on
      // loan.
      if (!Alive(stream) || recorder.body.empty() || stream->GetState() != glint::VireoURLStream::kStateDelivering)
        continue;
      if (cancel) {
        urls().CancelURLStream(player(), 14);
        break;
      }
      // Swapping vectors exchanges their blocks without copying or freeing, so the address the
      // worker may still be writing to stays valid inside other until the new buffer has been
      // handed over.
      recorder.storage.swap(other);
      recorder.record.buffer = recorder.storage.data();
      // The new block holds nothing yet, and a count left from the old one would pass stale bytes
      // off as data.
      recorder.record.filled = 0;
      urls().LoadURLStreamBuffer(player(), 14, &recorder.record);
    }
    if (cancel) {
      // Both storages the worker was ever lent, marked after the cancel, stay as marked.
      std::fill(recorder.storage.begin(), recorder.storage.end(), 0xEE);
      std::fill(other.begin(), other.end(), 0xEE);
      // Gives a worker that was still running the time to write, after the marks were made. A
      // single byte changed from 0xEE would bring the count below 65536.
      ASSERT_TRUE(DriveAll(20));
      EXPECT_EQ(std::count(recorder.storage.begin(), recorder.storage.end(), 0xEE), std::ptrdiff_t(recorder.capacity));
      EXPECT_EQ(std::count(other.begin(), other.end(), 0xEE), std::ptrdiff_t(recorder.capacity));
      EXPECT_FALSE(recorder.closed);
      continue;
    }
    // Tells a finished download from a loop that ran out of its 60 seconds.
    EXPECT_FALSE(Alive(stream));
    ASSERT_EQ(recorder.body.size(), size);
    EXPECT_TRUE(IsBigBody(recorder.body, size));
    EXPECT_EQ(recorder.kind, 1);
  }
}

TEST_F(UrlStreamTest, ASeekAsksForTheRestFromTheOffsetWhenTheServerTakesRanges) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  for (const char* path : {"/ranged", "/unranged"}) {
    bool ranged = path == std::string("/ranged");
    size_t logged = LoggedLines(server.Output()).size();
    Request request;
    request.port = uint16_t(server.Port());
    request.path = path;
    Recorder recorder;
    recorder.capacity = 1024;
    int32_t answer = -1;
    size_t bodyAtSeek = 0;
    recorder.onData = [&] {
      // -1 stands for not asked yet, so the seek is made once, from inside the first data notice.
      // Any answer of the call, 0 or 1, keeps it from being repeated.
      if (answer == -1) {
        // Taken before the seek, to split the body into what came before it and what came after.
        bodyAtSeek = recorder.body.size();
        answer = urls().SeekURLStreamFLV(player(), 12, 40000, &recorder.record);
      }
    };
    ASSERT_NE(Open(12, request, &recorder), nullptr);
    ASSERT_TRUE(DriveAll(20)) << path;
    EXPECT_EQ(answer, ranged ? 1 : 0) << path;
    EXPECT_EQ(recorder.kind, 1) << path;
    std::string expected;
    // After a seek the rest runs from 40000 to 65535, 25536 bytes starting with 40000 % 256 = 64.
    // When the seek is refused the stream simply goes on, so the rest starts at the place the body
    // had reached.
    for (size_t i = ranged ? 40000 : bodyAtSeek; i < 65536; ++i) expected.push_back(char(i % 256));
    EXPECT_EQ(recorder.body.substr(bodyAtSeek), expected) << path;
    std::vector<std::string> lines = LoggedLines(server.Output());
    lines.erase(lines.begin(), lines.begin() + long(logged));
    // A refused seek must not cause a request with a Range header either.
    EXPECT_EQ(Contains(lines, "HDR Range: bytes=40000-"), ranged) << path;
  }
}

TEST_F(UrlStreamTest, CookiesComeBackAndTwoConcurrentTransfersKeepBoth) {
  TestServer server;
  ASSERT_TRUE(StartHttp(&server)) << server.Output();
  Request first;
  first.port = uint16_t(server.Port());
  first.path = "/setcookie/alpha";
  Request second = first;
  second.path = "/setcookie/beta";
  Recorder one;
  Recorder two;
  ASSERT_NE(Open(21, first, &one), nullptr);
  // Both streams are open before the first pass and the server waits 0.3 s before each answer, so
  // the transfers overlap. Neither may store its cookie over the other's.
  ASSERT_NE(Open(22, second, &two), nullptr);
  ASSERT_TRUE(DriveAll(20));
  EXPECT_EQ(one.headers["Set-Cookie"], "alpha=v-alpha; Path=/");
  Recorder echo;
  // A third transfer, opened after both have ended, has to send the two cookies in one request.
  Fetch(uint16_t(server.Port()), "/echo-cookie", &echo);
  EXPECT_NE(echo.body.find("alpha=v-alpha"), std::string::npos) << echo.body;
  EXPECT_NE(echo.body.find("beta=v-beta"), std::string::npos) << echo.body;
  // The jar separates its fields with tabs, and the last two of a line are the cookie's name and
  // value.
  std::string jar = ReadFile(base + "/cookies");
  EXPECT_NE(jar.find("alpha\tv-alpha"), std::string::npos) << jar;
  EXPECT_NE(jar.find("beta\tv-beta"), std::string::npos) << jar;
}

TEST_F(UrlStreamTest, HttpsTrustsOnlyTheBundleAndPresentsTheClientCertificate) {
  ASSERT_TRUE(MakeCertificate("server", "127.0.0.1"));
  ASSERT_TRUE(MakeCertificate("stranger", "127.0.0.1"));
  // Self-signed, so the same file later serves the asking server as the authority that vouches for
  // this client.
  ASSERT_TRUE(MakeCertificate("client", "vireo-client"));
  TestServer server;
  ASSERT_TRUE(StartHttp(&server, {base + "/server.pem", base + "/server-key.pem"})) << server.Output();
  // Without a bundle, and with one that does not hold the server's certificate, nothing is
  // fetched: the status is libcurl's error number.
  for (const char* bundle : {"", "stranger.pem"}) {
    // Removes the bundle of the round before, so that the empty name really tests a missing file.
    unlink((base + "/ca-bundle.crt").c_str());
    if (bundle[0] != '\0') WriteFile("ca-bundle.crt", ReadFile(base + "/" + bundle));
    Recorder recorder;
    Fetch(uint16_t(server.Port()), "/target", &recorder, "127.0.0.1", "https://");
    EXPECT_EQ(recorder.notices, std::vector<std::string>{"closed"}) << bundle;
    EXPECT_EQ(recorder.kind, 0);
    // The two failures stay distinct: 77 when there is no bundle to read, 60 when the bundle does
    // not vouch for the server's certificate.
    EXPECT_EQ(recorder.status, bundle[0] != '\0' ? 60 : 77) << bundle;
  }
  WriteFile("ca-bundle.crt", ReadFile(base + "/server.pem"));
  Recorder trusted;
  Fetch(uint16_t(server.Port()), "/target", &trusted, "127.0.0.1", "https://");
  EXPECT_EQ(trusted.kind, 1);
  EXPECT_EQ(trusted.body, "target body");
  EXPECT_EQ(trusted.finalURL, "https://127.0.0.1:" + std::to_string(server.Port()) + "/target");
  server.Stop();

  // A server that asks for a client certificate gets the one the instance names for its host.
  TestServer asking;
  ASSERT_TRUE(StartHttp(&asking, {base + "/server.pem", base + "/server-key.pem", base + "/client.pem"}))
      << asking.Output();
  kx::core::glintlib::GlintInstanceParameters parameters = kx::core::glintlib::GlintInstanceParameters();
  // Configure is given a movie URL, but the movie is never loaded; the call is here for the
  // certificates alone.
  parameters.swfURL = "http://127.0.0.1:1/unused.swf";
  // Each bracket holds a host, a certificate file and optionally a key file, separated by ^. The
  // entry for example.com comes first and must be passed over. The file names carry no directory
  // and are found in the base directory.
  parameters.clientCertificates = "[example.com^other.pem][127.0.0.1^client.pem^client-key.pem]";
  ASSERT_TRUE(stage->Configure(parameters));
  Recorder presented;
  Fetch(uint16_t(asking.Port()), "/target", &presented, "127.0.0.1", "https://");
  EXPECT_EQ(presented.kind, 1);
  EXPECT_TRUE(Contains(LoggedLines(asking.Output()), "PEER vireo-client")) << asking.Output();
}

TEST_F(UrlStreamTest, FileStreamsReadTheWholeFileAndAShortFileClosesWith100) {
  std::string bytes;
  // Multiplying by 7 runs through all 256 byte values before repeating, zero bytes included, so
  // the content would expose any handling as text.
  for (int i = 0; i < 10000; ++i) bytes.push_back(char(i * 7));
  // The capacities cover a buffer larger than the file, one of a single byte, and one of 4096,
  // where the 10000 bytes split as 4096 + 4096 + 1808.
  const struct {
    const char* name;
    std::string content;
    uint32_t capacity;
  } cases[] = {
      {"whole.bin", bytes, 100000}, {"blocks.bin", bytes, 1}, {"pages.bin", bytes, 4096}, {"empty.bin", "", 4096}};
  for (const auto& c : cases) {
    Request request;
    request.scheme = "file://";
    request.host = "";
    request.path = WriteFile(c.name, c.content);
    Recorder recorder;
    recorder.capacity = c.capacity;
    ASSERT_NE(Open(30, request, &recorder), nullptr) << c.name;
    ASSERT_TRUE(DriveAll(20, 0)) << c.name;
    EXPECT_EQ(recorder.body, c.content) << c.name;
    EXPECT_EQ(recorder.finalURL, request.path) << c.name;
    EXPECT_EQ(recorder.kind, 1) << c.name;
    EXPECT_EQ(recorder.status, 200) << c.name;
    // An empty file offers no length.
    EXPECT_EQ(recorder.headers.count("Content-Length"), c.content.empty() ? 0u : 1u) << c.name;
    if (!c.content.empty()) {
      EXPECT_EQ(recorder.headers["Content-Length"], std::to_string(c.content.size()));
    }
  }
  // A file that shrinks after it was opened is shorter than its size.
  Request request;
  request.scheme = "file://";
  request.host = "";
  request.path = WriteFile("shrinking.bin", bytes);
  Recorder recorder;
  ASSERT_NE(Open(31, request, &recorder), nullptr);
  // Falls between the open, which took the size of 10000, and the first pass, so that the reader
  // meets the end of the file at 3000.
  ASSERT_EQ(truncate(request.path.c_str(), 3000), 0);
  ASSERT_TRUE(DriveAll(20, 0));
  EXPECT_EQ(recorder.body, bytes.substr(0, 3000));
  EXPECT_EQ(recorder.kind, 0);
  // The bytes that exist are still delivered, but the close is a failure, because 3000 is less
  // than the size noted at the open.
  EXPECT_EQ(recorder.status, 100);

  // Missing files and other schemes are refused.
  Request missing;
  missing.scheme = "file://";
  missing.host = "";
  missing.path = base + "/missing.bin";
  // The recorder of the former stream can be passed again because a refused open does not attach
  // it.
  EXPECT_EQ(Open(32, missing, &recorder), nullptr);
  Request other;
  other.scheme = "gopher://";
  EXPECT_EQ(Open(33, other, &recorder), nullptr);
}

TEST_F(UrlStreamTest, FileAccessReadsSizesAndSeeksFromEachOrigin) {
  std::string bytes = "0123456789abcdefghij";
  std::string path = WriteFile("access.txt", bytes);
  void* file = nullptr;
  ASSERT_EQ(files().OpenFile(player(), path.c_str(), ZI_FileMode_Read, &file), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(files().GetFileSize(player(), file), 20);
  char buffer[8] = {};
  // Leaves the position at 4, so the first seek below also shows that an offset from the start
  // ignores it.
  EXPECT_EQ(files().ReadFile(player(), file, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  const struct {
    int64_t offset;
    uint16_t origin;
    uint16_t answer;
    char next;
  } seeks[] = {
      {10, 0, 1, 'a'},  // from the start
      {3, 1, 1, 'e'},   // forward from the current place (after 'a')
      {-4, 1, 1, 'b'},  // back from the current place (after 'e')
      {-2, 2, 1, 'i'},  // from the end
      {0, 3, 0, 'j'},   // an unknown origin does not move
  };
  // Each row starts where the read of the row before ended: 10 reads 'a' and leaves 11, +3 gives
  // 14 'e', then 15 - 4 = 11 'b', then 20 - 2 = 18 'i', and the refused seek stays at 19, 'j'.
  // Reordering the rows changes the expected letters.
  for (const auto& s : seeks) {
    EXPECT_EQ(files().SeekFile(player(), file, s.offset, s.origin), s.answer) << s.origin << " " << s.offset;
    char next = 0;
    EXPECT_EQ(files().ReadFile(player(), file, &next, 1), 1u);
    EXPECT_EQ(next, s.next) << s.origin << " " << s.offset;
  }
  files().CloseFile(player(), file);
  void* none = nullptr;
  EXPECT_EQ(files().OpenFile(player(), (base + "/missing.txt").c_str(), ZI_FileMode_Read, &none), 0);
  // A failed open leaves the caller's handle null, so there is nothing to close.
  EXPECT_EQ(none, nullptr);
}

}  // namespace
