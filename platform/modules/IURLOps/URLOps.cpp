// IURLOps: text conversion and canonical URLs, with libcurl's URL parser doing the parsing.
#include <curl/curl.h>
#include <string.h>

#include <new>

#include "ModuleKernel.h"
#include "kx/core/IURLOps.h"

namespace vireo_platform {
namespace {

using namespace kx::core;

bool HoldsControlBytes(const char* text) {
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0; ++at) {
    if (*at < 32 || *at == 127) return true;
  }
  return false;
}

// Writes the text as snprintf would and answers its whole length (0 for a refusal).
size_t Answer(const char* text, char* out, size_t size) {
  if (text == nullptr) {
    if (out != nullptr && size > 0) out[0] = '\0';
    return 0;
  }
  size_t length = strlen(text);
  if (out != nullptr && size > 0) {
    size_t copied = length < size - 1 ? length : size - 1;
    memcpy(out, text, copied);
    out[copied] = '\0';
  }
  return length;
}

// A parsed URL; the handle is freed with the object.
class ParsedUrl {
 public:
  ParsedUrl() : m_handle(curl_url()) {}
  ~ParsedUrl() { curl_url_cleanup(m_handle); }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;

  bool Parse(const char* url) {
    return m_handle != nullptr &&
           curl_url_set(m_handle, CURLUPART_URL, url, CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }
  // The part, owned by the caller (curl_free), or null when absent.
  char* Get(CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(m_handle, part, &text, 0) != CURLUE_OK) return nullptr;
    return text;
  }
  bool Set(CURLUPart part, const char* text) { return curl_url_set(m_handle, part, text, 0) == CURLUE_OK; }

 private:
  CURLU* m_handle;
};

void LowerCase(char* text) {
  for (; text != nullptr && *text != '\0'; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
  }
}

class URLOps final : public IURLOps {
 public:
  size_t ConvertText(const char* text, char* out, size_t size) override {
    return Answer(text == nullptr || HoldsControlBytes(text) ? nullptr : text, out, size);
  }

  size_t CanonicalizeURL(const char* url, char* out, size_t size) override {
    if (url == nullptr || HoldsControlBytes(url)) return Answer(nullptr, out, size);
    ParsedUrl parsed;
    if (!parsed.Parse(url)) return Answer(nullptr, out, size);
    // Host names compare without regard to case; their canonical form is lower case.
    char* host = parsed.Get(CURLUPART_HOST);
    if (host != nullptr) {
      LowerCase(host);
      bool set = parsed.Set(CURLUPART_HOST, host);
      curl_free(host);
      if (!set) return Answer(nullptr, out, size);
    }
    // A port that is the scheme's own is left out.
    char* scheme = parsed.Get(CURLUPART_SCHEME);
    char* port = parsed.Get(CURLUPART_PORT);
    bool dropPort = scheme != nullptr && port != nullptr &&
                    ((strcmp(scheme, "http") == 0 && strcmp(port, "80") == 0) ||
                     (strcmp(scheme, "https") == 0 && strcmp(port, "443") == 0) ||
                     (strcmp(scheme, "ftp") == 0 && strcmp(port, "21") == 0));
    curl_free(scheme);
    curl_free(port);
    if (dropPort && !parsed.Set(CURLUPART_PORT, nullptr)) return Answer(nullptr, out, size);
    char* whole = parsed.Get(CURLUPART_URL);
    size_t length = Answer(whole, out, size);
    curl_free(whole);
    return length;
  }

  size_t CanonicalizePath(const char* path, char* out, size_t size) override {
    if (path == nullptr || HoldsControlBytes(path)) return Answer(nullptr, out, size);
    // The path is read as the path of a URL on a stand-in site, so that the parser resolves
    // its segments; a path that does not start with '/' starts at the root.
    size_t length = strlen(path);
    char* url = new (std::nothrow) char[length + 16];
    if (url == nullptr) return Answer(nullptr, out, size);
    strcpy(url, path[0] == '/' ? "http://h" : "http://h/");
    strcat(url, path);
    ParsedUrl parsed;
    bool ok = parsed.Parse(url);
    delete[] url;
    if (!ok) return Answer(nullptr, out, size);
    char* canonicalPath = parsed.Get(CURLUPART_PATH);
    char* query = parsed.Get(CURLUPART_QUERY);
    size_t pathLength = canonicalPath != nullptr ? strlen(canonicalPath) : 0;
    size_t queryLength = query != nullptr ? strlen(query) : 0;
    char* whole = new (std::nothrow) char[pathLength + queryLength + 3];
    size_t answer = 0;
    if (whole != nullptr && canonicalPath != nullptr) {
      strcpy(whole, canonicalPath);
      if (query != nullptr) {
        strcat(whole, "?");
        strcat(whole, query);
      }
      answer = Answer(whole, out, size);
    } else {
      Answer(nullptr, out, size);
    }
    delete[] whole;
    curl_free(canonicalPath);
    curl_free(query);
    return answer;
  }
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IURLOps_ModuleLoad() {
  return new (std::nothrow) vireo_platform::URLOps();
}

KX_MODULE_EXPORT void IKXModule_IURLOps_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
