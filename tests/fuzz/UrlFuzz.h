// What the URL fuzz target does with one input: the text (cut at its first NUL) is split at
// its first newline into a base and a reference, and both go through cracking, resolution,
// local-name conversion and every comparison helper, under single- and double-byte code
// pages; the request rules judge the reference for every sandbox and purpose. Shared by the libFuzzer target and the
// replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_URLFUZZ_H
#define VIREO_TESTS_FUZZ_URLFUZZ_H

#include "core/URLRequest.h"
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityContext.h"
#include "net/url/UrlResolution.h"
#include "support/SecurityRulesPlayer.h"
#include "support/TestAllocator.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace urlfuzz {

// A broken promise about output sizes is as much a finding as an overrun.
inline void Check(bool holds) {
  if (!holds) std::abort();
}

inline void FuzzOnePair(Allocator* allocator, const std::string& base, const std::string& text, int codePage) {
  UrlResolution baseUrl(allocator);
  baseUrl.codePage = uint16_t(codePage);
  baseUrl.Set(base.c_str(), nullptr, false);
  UrlResolution url(allocator);
  url.codePage = uint16_t(codePage);
  url.Set(text.c_str(), &baseUrl, true);
  (void)url.IsAbsolute();
  url.Set(text.c_str(), &baseUrl, false);
  url.SetFromLocal(text.c_str());
  UrlResolution copy(url);
  copy = baseUrl;

  for (bool absolute : {false, true}) {
    char* joined = UrlResolution::BuildAbsolute(allocator, base.c_str(), text.c_str(), absolute);
    Check(!joined || std::strlen(joined) <= base.size() + text.size() + 1);
    GlintString::StrFree(allocator, joined);
  }
  char* fixed = UrlResolution::FixURL(allocator, text.c_str());
  Check(!fixed || std::strlen(fixed) <= text.size() * 3 + 1);
  GlintString::StrFree(allocator, fixed);

  GlintString out(allocator, 0, GlintString::kDefaultIncrement);
  UrlResolution::ConvertLocalFileToURL(text.c_str(), out, codePage);
  Check(size_t(out.Length()) <= text.size() * 3 + 8);
  if (UrlResolution::CollapseDotDots(allocator, text.c_str(), out)) Check(size_t(out.Length()) <= text.size());
  UrlResolution::DecodeDotsAndSlashes(text.c_str(), out);
  Check(size_t(out.Length()) <= text.size());
  UrlResolution::RemoveDefaultHttpPort(allocator, text.c_str(), out);
  (void)GlintSecurity::IsPrivateNumericIpAddr(text.c_str());
  out = text.c_str();
  GlintSecurity::ExtractSubdomainFromPath(out, codePage != 0);
}

// The request rules over the text: every sandbox and purpose asks for it, and the
// scripting-URL and request-header tests read it.
inline void FuzzRules(Allocator* allocator, const std::string& base, const std::string& text) {
  SecurityRulesPlayer player(allocator, base);
  const char* const origins[] = {"http://movies.example.com/m.swf", "file:///movies/m.swf", "file:///movies/m.swf",
                                 "file:///movies/m.swf"};
  for (int32_t realm = 0; realm <= 3; ++realm) {
    SecurityContext* context = player.Movie(origins[realm], realm == 2 ? 8 : 6, realm == 0 ? 1 : realm);
    if (!context) continue;
    for (int32_t purpose = 0; purpose <= 3; ++purpose) {
      (void)GlintSecurity::URLRequestPermitted(&player, text.c_str(), context, purpose);
    }
    (void)GlintSecurity::BrowserInteractionPermitted(&player, context, realm & 1);
  }
  (void)GlintSecurity::IsScriptingUrl(text.c_str());
  (void)GlintSecurity::IsBrowserSpecialWindowName(text.c_str());
  (void)URLRequest::IsValidCustomHeader(text.c_str());
}

inline void FuzzUrl(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.c_str();  // the engine's texts end at NUL
  size_t newline = input.find('\n');
  std::string base = newline == std::string::npos ? "http://movies.example.com/a/b.swf" : input.substr(0, newline);
  std::string text = newline == std::string::npos ? input : input.substr(newline + 1);
  TestAllocator allocator;
  for (int codePage : {0, 12}) {
    FuzzOnePair(&allocator, base, text, codePage);
    FuzzOnePair(&allocator, text, base, codePage);
  }
  FuzzRules(&allocator, base, text);
  Check(allocator.live() == 0);
}

}  // namespace urlfuzz

#endif
