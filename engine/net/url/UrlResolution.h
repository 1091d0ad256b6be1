// UrlResolution: the engine's parsed URL (scheme, host, port, path), relative references
// resolved against a base, local file names turned into URLs, and the helpers the security
// code uses to compare URLs.
#ifndef VIREO_NET_URLRESOLUTION_H
#define VIREO_NET_URLRESOLUTION_H

#include "foundation/GlintString.h"

#include <cstdint>

class Allocator;
class SecurityContext;
struct PlayerTextServices;

class UrlResolution {
 public:
  enum ProtocolType : int32_t {
    kProtocolHttp = 0,  // "http://" or "https://"
    kProtocolFtp = 1,
    kProtocolFile = 2,         // also the type of a text nothing else claims
    kProtocolRtmp = 3,         // "rtmp://", "rtmpe://", "rtmpte://"
    kProtocolNetworkPath = 4,  // a file path naming a host on the network: //server.example/share
    kProtocolMfp = 5,          // a local file ending in ".mfp"
  };

  static constexpr int32_t kDefaultPort = 80;
  static constexpr int32_t kStreamingPort = -1;

  // Without an allocator the texts stay empty until SetAllocator binds one.
  UrlResolution();
  explicit UrlResolution(Allocator* allocator);
  UrlResolution(Allocator* allocator, const char* text, const UrlResolution* base, bool resolve, const char* second);
  UrlResolution(const UrlResolution& other);
  UrlResolution& operator=(const UrlResolution& other);

  void SetAllocator(Allocator* allocator);
  void Init();
  // With a base the base's protocol type is the starting point; with resolve the text is
  // first resolved against the base URL.
  void Set(const char* text, const UrlResolution* base, bool resolve);
  // The URL made from a local name is for loading only: callers never decide a sandbox
  // from it (a name without a colon becomes an http URL).
  void SetFromLocal(const char* name);
  void CrackURL();
  bool IsAbsolute() const;

  // Each returns a new text from the allocator (free with GlintString::StrFree or the
  // allocator's Free), null when the allocator refuses.
  static char* BuildAbsolute(Allocator* allocator, const char* base, const char* relative, bool baseIsAbsolute);
  static char* FixURL(Allocator* allocator, const char* text);

  // These write into out, which must have an allocator; out is left empty when it cannot
  // hold the result.
  static void ConvertLocalFileToURL(const char* name, GlintString& out, int codePage);
  // False for a text without "://", for a ".." that climbs to or above the host and for
  // more than kMaxDotDotSegments segments.
  static bool CollapseDotDots(Allocator* allocator, const char* url, GlintString& out);
  static void DecodeDotsAndSlashes(const char* text, GlintString& out);
  static void RemoveDefaultHttpPort(Allocator* allocator, const char* url, GlintString& out);
  static void ComputeSettingsScope(GlintString& out, SecurityContext* context, bool exact);

  void ConvertFromUTF8ToMBCS(const PlayerTextServices* player, bool mark);
  void ConvertFromMBCSToUTF8(const PlayerTextServices* player, bool mark);

  static constexpr int kMaxDotDotSegments = 99;

  // Fields in order.
  GlintString url;
  GlintString secondUrl;
  GlintString host;
  GlintString path;  // everything after the host, query included
  int32_t port = kDefaultPort;
  int32_t protocolType = kProtocolFile;
  GlintString scheme;
  uint32_t codePageConverted = 0;
  Allocator* allocator = nullptr;
  uint16_t codePage = 0;  // for recognising two-byte characters; 0 is single-byte

 private:
  void CopyFrom(const UrlResolution& other);
  bool CrackFileUrl(const char* text);
  bool CrackKnownScheme(const char* text);
  void CrackOtherScheme(const char* text);
  void CrackNetworkPath();
};

#endif
