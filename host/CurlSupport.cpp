// The module's shared libcurl state: set-up once, the cookie store shared by every transfer, the
// certificate bundle, the allowed schemes, and the checks on request and response lines.
#include "CurlSupport.h"

#include <android/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "IGlintLibImpl.h"

namespace glint {

const char* const kCurlUserAgent = "libcurl-agent/1.0";

namespace {

const char* const kAllowedSchemes = "http,https,ftp";
// A redirect loop ends here, as a browser ends it.
const long kMaxRedirects = 20;
// A transfer slower than this for the stall time-out is given up: a server that trickles a
// byte now and then (or none) would hold a load, and the root movie the whole player, for ever.
const long kStallBytesPerSecond = 1;
const long kDefaultStallSeconds = 60;
const char* const kStallSecondsVariable = "VIREO_HTTP_STALL_SECONDS";
const char* const kCookieFile = "cookies";
const char* const kBundleFile = "ca-bundle.crt";

bool g_curlReady = false;
std::once_flag g_curlOnce;

// The cookie store, shared by every transfer of the process through libcurl's share interface;
// its locks are taken by libcurl around each use of the store.
struct CookieStore {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  // Serialises the writing of the jar.
  std::mutex saving;
  std::atomic<uint32_t> saves{0};
};

CookieStore* g_cookies = nullptr;

void LockStore(CURL*, curl_lock_data data, curl_lock_access, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g_cookies->locks[data].lock();
}

void UnlockStore(CURL*, curl_lock_data data, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g_cookies->locks[data].unlock();
}

// Makes the store and reads "<base>/cookies" into it, once per process.
void SetUpCookieStore() {
  g_cookies = new (std::nothrow) CookieStore();
  if (g_cookies == nullptr) return;
  CURLSH* share = curl_share_init();
  if (share == nullptr) return;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockStore);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockStore);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  g_cookies->share = share;
  KXString jar;
  CURL* reader = BaseDirectoryFile(kCookieFile, &jar) ? curl_easy_init() : nullptr;
  if (reader == nullptr) return;
  curl_easy_setopt(reader, CURLOPT_SHARE, share);
  curl_easy_setopt(reader, CURLOPT_COOKIEFILE, jar.GetText());
  curl_easy_setopt(reader, CURLOPT_COOKIELIST, "RELOAD");
  curl_easy_cleanup(reader);
}

// The library's state goes with the module: when the module is unloaded (every instance, and so
// every transfer, has ended by then) the store and the library's global state are released.
struct CurlTeardown {
  ~CurlTeardown() {
    if (g_cookies != nullptr) {
      if (g_cookies->share != nullptr) curl_share_cleanup(g_cookies->share);
      delete g_cookies;
      g_cookies = nullptr;
    }
    if (g_curlReady) curl_global_cleanup();
    g_curlReady = false;
  }
};
CurlTeardown g_curlTeardown;

void InitializeCurl() {
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return;
  SetUpCookieStore();
  g_curlReady = true;
}

}  // namespace

bool InitializeCurlOnce() {
  std::call_once(g_curlOnce, InitializeCurl);
  return g_curlReady;
}

bool BaseDirectoryFile(const char* name, KXString* path) {
  IGlintLibImpl* module = IGlintLibImpl::s_pThis;
  if (module == nullptr || module->GetBaseDirectory().IsEmpty()) return false;
  return path->Assign(module->GetBaseDirectory().GetText()) && path->Append("/") && path->Append(name);
}

long StallSeconds() {
  const char* text = getenv(kStallSecondsVariable);
  if (text == nullptr || *text == '\0') return kDefaultStallSeconds;
  char* end = nullptr;
  long seconds = strtol(text, &end, 10);
  if (*end == '\0' && seconds > 0 && seconds <= 24 * 3600) return seconds;
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    __android_log_print(ANDROID_LOG_WARN, "CurlSupport",
                        "%s=%s not taken (whole seconds from 1 to 86400 are): a transfer stalls after %ld s\n",
                        kStallSecondsVariable, text, kDefaultStallSeconds);
  return kDefaultStallSeconds;
}

namespace {

int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StallWatch::StallWatch() {
  const int64_t seconds = StallSeconds();
  m_limitNanos = seconds * 1000000000LL;
  m_limitBytes = seconds * kStallBytesPerSecond;
  const int64_t spacing = m_limitNanos / (kSamples - 8);
  m_spacingNanos = spacing > kShortestSpacingNanos ? spacing : kShortestSpacingNanos;
  Restart(MonotonicNanos(), 0);
}

void StallWatch::Restart(int64_t now, int64_t bytesMoved) {
  m_samples[0] = {now, bytesMoved};
  m_newest = 0;
  m_count = 1;
}

bool StallWatch::Stalled(int64_t bytesMoved) {
  if (m_stalled) return true;
  const int64_t now = MonotonicNanos();
  // libcurl counts each response of a redirect from zero: the watch starts again with it.
  if (bytesMoved < m_samples[m_newest].bytes) Restart(now, bytesMoved);
  // The newest sample at least the time-out old: what moved since is what the time-out saw.
  for (int i = 0; i < m_count; ++i) {
    const Sample& sample = m_samples[(m_newest - i + kSamples) % kSamples];
    if (now - sample.nanos < m_limitNanos) continue;
    m_stalled = bytesMoved - sample.bytes < m_limitBytes;
    break;
  }
  if (now - m_samples[m_newest].nanos >= m_spacingNanos) {
    m_newest = (m_newest + 1) % kSamples;
    m_samples[m_newest] = {now, bytesMoved};
    if (m_count < kSamples) ++m_count;
  }
  return m_stalled;
}

CURLcode StallResult(CURLcode result, const StallWatch& watch) {
  return result == CURLE_ABORTED_BY_CALLBACK && watch.stalled() ? CURLE_OPERATION_TIMEDOUT : result;
}

bool SetCommonTransferOptions(CURL* handle, const char* url, curl_slist* headers) {
  KXString bundle;
  // A bundle that does not exist: libcurl then fails every HTTPS transfer, as it should.
  const char* bundlePath = BaseDirectoryFile(kBundleFile, &bundle) ? bundle.GetText() : "/nonexistent/ca-bundle.crt";
  bool set = curl_easy_setopt(handle, CURLOPT_URL, url) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedSchemes) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, StallSeconds()) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_USERAGENT, kCurlUserAgent) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_CAINFO, bundlePath) == CURLE_OK &&
             curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  if (!set) return false;
  if (g_cookies != nullptr && g_cookies->share != nullptr) {
    // The empty file name turns the cookie engine on without reading anything: the store was
    // read once when it was made.
    set = curl_easy_setopt(handle, CURLOPT_SHARE, g_cookies->share) == CURLE_OK &&
          curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "") == CURLE_OK;
  }
  return set;
}

namespace {

// The redirect limit and the stall time-out by name; null for other failures.
const char* NameLimitFailure(CURLcode code, char* text, size_t size) {
  if (code == CURLE_TOO_MANY_REDIRECTS)
    snprintf(text, size, "more than %ld redirects", kMaxRedirects);
  else if (code == CURLE_OPERATION_TIMEDOUT)
    snprintf(text, size, "stalled: less than %ld byte a second for %ld s", kStallBytesPerSecond, StallSeconds());
  else
    return nullptr;
  return text;
}

}  // namespace

void DescribeTransferFailure(CURLcode result, char* text, size_t size) {
  if (NameLimitFailure(result, text, size) == nullptr) snprintf(text, size, "%s", curl_easy_strerror(result));
}

void LogTransferFailure(const char* tag, const char* url, CURLcode result, const char* detail) {
  char limit[96];
  const char* words = NameLimitFailure(result, limit, sizeof limit);
  if (words == nullptr) words = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(result);
  KXString bundle;
  bool certificates = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE;
  const char* where = "";
  if (certificates)
    where = BaseDirectoryFile(kBundleFile, &bundle) ? bundle.GetText() : "(none: the module has no base directory)";
  __android_log_print(ANDROID_LOG_ERROR, tag, "Curl Download Failed (curl err %d): %s: %s%s%s\n", int(result),
                      url != nullptr ? url : "", words, certificates ? "; trusted certificates are read from " : "",
                      where);
}

void SaveCookieStore() {
  if (g_cookies == nullptr || g_cookies->share == nullptr) return;
  KXString jar;
  KXString temporary;
  char suffix[48];
  snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", long(getpid()), unsigned(g_cookies->saves++));
  if (!BaseDirectoryFile(kCookieFile, &jar) || !temporary.Assign(jar.GetText()) || !temporary.Append(suffix)) return;
  std::lock_guard<std::mutex> saving(g_cookies->saving);
  CURL* writer = curl_easy_init();
  if (writer == nullptr) return;
  curl_easy_setopt(writer, CURLOPT_SHARE, g_cookies->share);
  curl_easy_setopt(writer, CURLOPT_COOKIEJAR, temporary.GetText());
  // The jar is written when the handle is cleaned up.
  curl_easy_cleanup(writer);
  if (access(temporary.GetText(), F_OK) == 0 && rename(temporary.GetText(), jar.GetText()) != 0)
    unlink(temporary.GetText());
}

bool HoldsControlBytes(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 32 || byte == 127) return true;
  }
  return false;
}

bool HoldsControlBytes(const char* text) {
  for (; *text != '\0'; ++text) {
    unsigned char byte = static_cast<unsigned char>(*text);
    if (byte < 32 || byte == 127) return true;
  }
  return false;
}

bool IsHeaderLine(const char* text, size_t length) {
  if (HoldsControlBytes(text, length)) return false;
  size_t name = 0;
  while (name < length && text[name] != ':' && text[name] != ' ') ++name;
  return name > 0 && name + 1 < length && text[name] == ':' && text[name + 1] == ' ';
}

bool MatchHeaderLine(const char* line, size_t length, const char* name, const char** value, size_t* valueLength) {
  size_t nameLength = strlen(name);
  if (length < nameLength + 2 || strncasecmp(line, name, nameLength) != 0 || line[nameLength] != ':' ||
      line[nameLength + 1] != ' ')
    return false;
  size_t start = nameLength + 2;
  size_t end = start;
  while (end + 1 < length && !(line[end] == '\r' && line[end + 1] == '\n')) ++end;
  if (end + 1 >= length || end == start) return false;
  *value = line + start;
  *valueLength = end - start;
  return true;
}

bool ParseStatusLine(const char* line, size_t length, int32_t* status) {
  if (length < 5 || strncmp(line, "HTTP/", 5) != 0) return false;
  size_t at = 5;
  while (at < length && line[at] != ' ') ++at;
  while (at < length && line[at] == ' ') ++at;
  int32_t code = 0;
  size_t digits = 0;
  while (at < length && digits < 3 && line[at] >= '0' && line[at] <= '9') {
    code = code * 10 + (line[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0) return false;
  *status = code;
  return true;
}

}  // namespace glint
