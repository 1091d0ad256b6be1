// Download speed of a host URL stream: a 50 MB file served by nginx (started here on 127.0.0.1 with
// its own prefix directory), taken through a libcurl stream, its bounded cache and the service
// pass into 64 KB buffers as the engine hands them out, beside libcurl alone fetching the same file
// into a 64 KB buffer in memory in the same run. The ratio of their times, pair by pair, is what
// the host's hand-over costs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "IGlintLibImpl.h"
#include "MarqueeSIManager.h"
#include "ModuleGlue.h"
#include "VireoMainstage.h"
#include "VireoURLStream.h"
#include "kx/core/KXKernelHost.h"
#include "support/TestServer.h"

namespace {

const size_t kFileBytes = 50u << 20;
const uint32_t kBufferBytes = 64 * 1024;

// The engine's side: one buffer handed out again after each block, its bytes counted.
struct CountingEngine : glint::URLStreamEngine {
  std::vector<uint8_t> storage = std::vector<uint8_t>(kBufferBytes);
  ZI_NetworkBufferInfo record{storage.data(), kBufferBytes, 0, 0};
  size_t bytes = 0;
  bool success = false;

  ZI_NetworkBufferInfo* Opened(uint16_t, const ZI_URLStreamHeaderInfo*, int16_t* ok) override {
    *ok = 1;
    return &record;
  }
  ZI_NetworkBufferInfo* DataLoaded(uint16_t, ZI_NetworkBufferInfo* buffer) override {
    bytes += buffer->filled;
    return &record;
  }
  void SetFinalURL(uint16_t, const char*, uint32_t) override {}
  void Closed(uint16_t, int32_t kind, int32_t) override { success = kind == 1; }
};

// nginx serving the file, and a stage instance whose streams the benchmark drives.
struct Setup {
  TestServer nginx;
  std::string base;
  glint::IGlintLibImpl* library = nullptr;
  glint::VireoMainstage* stage = nullptr;
  glint::MarqueeSIManager* manager = nullptr;
  PX_ObjectHead handle{};
  bool ready = false;

  Setup() {
    kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(kernel);
    char pattern[] = "/tmp/vireo-urlbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    base = pattern;
    setenv("VIREO_BASE_DIR", base.c_str(), 1);
    if (!nginx.StartNginx(
            "http { access_log off; sendfile on; server { listen 127.0.0.1:@PORT@; root " + base + "; } }\n", false))
      return;
    std::vector<char> bytes(kFileBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31);
    std::ofstream(base + "/file.bin", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // On disk before the first download: write-back of the fresh file would slow whichever
    // side ran first.
    int written = open((base + "/file.bin").c_str(), O_RDONLY);
    if (written < 0 || fsync(written) != 0) return;
    close(written);
    library = new glint::IGlintLibImpl();
    stage = static_cast<glint::VireoMainstage*>(library->CreateGlintInstance(nullptr));
    manager = new glint::MarqueeSIManager(kernel);
    manager->InitializeSIFunctionTable(false, false);
    handle = PX_ObjectHead{nullptr, glint::AsHostObject(stage)};
    ready = stage != nullptr;
  }
  ~Setup() {
    if (stage != nullptr) library->DestroyGlintInstance(stage);
    delete manager;
    delete library;
    nginx.Stop();
    if (!base.empty() && system(("rm -rf '" + base + "'").c_str()) != 0)
      fprintf(stderr, "cannot remove %s\n", base.c_str());
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// One download through a host stream and the service pass; the bytes delivered.
size_t DownloadThroughStream(Setup& setup) {
  std::string path = "/file.bin";
  ZI_URLStreamInfo info = ZI_URLStreamInfo();
  info.scheme = "http://";
  info.host = "127.0.0.1";
  info.port = uint16_t(setup.nginx.Port());
  info.path = path.c_str();
  info.playerVersion = "9,10,122,0";
  PX_Object* player = reinterpret_cast<PX_Object*>(&setup.handle);
  if (setup.manager->GetImplTable()->urlAccess.OpenURLStream(player, &info, 1) == 0) return 0;
  CountingEngine engine;
  setup.stage->FindURLStream(1, nullptr)->SetEngine(&engine);
  auto& streams = setup.stage->GetURLStreams();
  while (streams.GetLength() != 0) {
    size_t before = engine.bytes;
    for (uint32_t i = streams.GetLength(); i-- > 0;) {
      if (i < streams.GetLength()) streams[i]->IterateState(i);
    }
    // A pass hands the engine one buffer. The next pass follows at once while bytes move;
    // only a pass that found nothing yields, as a player thread waiting would. (Yielding
    // after every pass measured how often a loaded machine gives the thread back its core,
    // 800 times per download, not the stream.)
    if (engine.bytes == before) std::this_thread::yield();
  }
  return engine.success ? engine.bytes : 0;
}

// libcurl alone hands its bytes to the same kind of sink as the stream's engine: one 64 KB
// buffer, filled again and again, its bytes counted. (Collecting the body into one 50 MB block
// instead would measure page faults and memory bandwidth that the stream side never pays.)
struct Sink {
  std::vector<char> bytes = std::vector<char>(kBufferBytes);
  size_t at = 0;
  size_t total = 0;
};

size_t CollectBody(char* data, size_t size, size_t count, void* argument) {
  auto* sink = static_cast<Sink*>(argument);
  size_t length = size * count;
  for (size_t done = 0; done < length;) {
    size_t piece = std::min(length - done, sink->bytes.size() - sink->at);
    memcpy(sink->bytes.data() + sink->at, data + done, piece);
    sink->at = (sink->at + piece) % sink->bytes.size();
    done += piece;
  }
  sink->total += length;
  return length;
}

// libcurl alone: the same file through a handle that reads the socket as the stream's own
// transfers do; with defaults, through a handle left as libcurl sets it up. The transfer runs on a
// thread of its own while the calling thread waits for its end by yielding, as the stream's
// worker and the player's passes do: both sides then keep the same number of threads busy, and
// on a loaded machine neither gets a core more than the other.
size_t DownloadWithCurl(Setup& setup, bool defaults) {
  Sink sink;
  std::string url = "http://127.0.0.1:" + std::to_string(setup.nginx.Port()) + "/file.bin";
  std::atomic<bool> done{false};
  CURLcode result = CURLE_FAILED_INIT;
  std::thread transfer([&] {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (!defaults) curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, long(glint::VireoCurlNetURLStream::kReceiveBytes));
    result = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    done = true;
  });
  while (!done) std::this_thread::yield();
  transfer.join();
  return result == CURLE_OK ? sink.total : 0;
}

size_t DownloadWithCurlAsTheStream(Setup& setup) { return DownloadWithCurl(setup, false); }
size_t DownloadWithCurlDefaults(Setup& setup) { return DownloadWithCurl(setup, true); }

double SecondsOf(size_t (*download)(Setup&), Setup& setup, size_t* bytes) {
  auto start = std::chrono::steady_clock::now();
  *bytes = download(setup);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// One untimed download each way first (connection set-up, the file in nginx's page cache and
// the stream's cache allocated), then each iteration downloads the file through the stream and
// through libcurl alone back to back, the order alternating, so that both sides of a pair see the
// same machine and neither always runs first. A shared machine's load changes from one second to
// the next: the ratio is taken within each pair and the counter is the median of those ratios.
// The main pair compares with libcurl reading the socket as the stream does, which leaves the
// hand-over's own cost; a third download, libcurl with its defaults, gives what a user of the
// stream gains or loses against plain libcurl. The speeds are the medians of each side in MB/s.
void BM_UrlStreamDownload50MB(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.ready) {
    state.SkipWithError(("nginx or the stage instance could not be started: " + setup.nginx.Output()).c_str());
    return;
  }
  size_t warmStream = DownloadThroughStream(setup);
  size_t warmCurl = DownloadWithCurlAsTheStream(setup);
  if (warmStream != kFileBytes || warmCurl != kFileBytes) {
    state.SkipWithError("a download ended short");
    return;
  }
  std::vector<double> streamSeconds;
  std::vector<double> curlSeconds;
  std::vector<double> ratios;
  std::vector<double> ratiosToDefaults;
  for (auto _ : state) {
    size_t streamBytes = 0;
    size_t curlBytes = 0;
    size_t defaultBytes = 0;
    double stream = 0;
    double curl = 0;
    if (ratios.size() % 2 == 0) {
      curl = SecondsOf(DownloadWithCurlAsTheStream, setup, &curlBytes);
      stream = SecondsOf(DownloadThroughStream, setup, &streamBytes);
    } else {
      stream = SecondsOf(DownloadThroughStream, setup, &streamBytes);
      curl = SecondsOf(DownloadWithCurlAsTheStream, setup, &curlBytes);
    }
    double defaults = SecondsOf(DownloadWithCurlDefaults, setup, &defaultBytes);
    if (streamBytes != kFileBytes || curlBytes != kFileBytes || defaultBytes != kFileBytes) {
      state.SkipWithError("a download ended short");
      return;
    }
    streamSeconds.push_back(stream);
    curlSeconds.push_back(curl);
    ratios.push_back(stream / curl);
    ratiosToDefaults.push_back(stream / defaults);
  }
  double megabytes = double(kFileBytes) / (1024.0 * 1024.0);
  state.counters["stream_MBps"] = megabytes / Median(streamSeconds);
  state.counters["curl_MBps"] = megabytes / Median(curlSeconds);
  state.counters["stream_time_to_curl"] = Median(ratios);
  state.counters["stream_time_to_curl_defaults"] = Median(ratiosToDefaults);
  state.SetBytesProcessed(int64_t(kFileBytes) * int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_UrlStreamDownload50MB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
