// URLs that content names, resolved against the base URL the container gave, or else against
// the URL of the movie itself.
#include "core/CorePlayer.h"

#include "foundation/Allocator.h"

#include <cstring>

char* CorePlayer::ResolveURL(const char* url) {
  if (!url) return nullptr;
  // An empty URL names nothing (a load of it unloads), not the base it would resolve to.
  if (!*url) return CopyText(url);
  const char* base = baseUrl.url.CStr();
  // "." stands for the movie's own URL.
  const UrlResolution* against = base && *base && std::strcmp(base, ".") != 0 ? &baseUrl : &urlResolution;
  const char* baseText = against->url.CStr();
  UrlResolution resolved(MainAllocator(), url, baseText && *baseText ? against : nullptr, true, nullptr);
  const char* text = resolved.url.CStr();
  return text ? CopyText(text) : nullptr;
}

char* CorePlayer::ResolveBrowserURL(const char* url) {
  if (!url) return nullptr;
  const char* base = baseUrl.url.CStr();
  if (base && *base) return ResolveURL(url);
  return CopyText(url);
}

char* CorePlayer::ResolveURL2(const char* url) { return ResolveURL(url); }

char* CorePlayer::CopyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(AllocatorAlloc(MainAllocator(), length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}
