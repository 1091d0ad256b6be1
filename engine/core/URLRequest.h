// A load or navigation request waiting on the player's request queue until the tick takes it.
#ifndef VIREO_CORE_URLREQUEST_H
#define VIREO_CORE_URLREQUEST_H

#include <cstdint>

class Allocator;

class URLRequest {
 public:
  // Request kinds (flags).
  static constexpr uint32_t kLoadWithoutTarget = 0x20;
  static constexpr uint32_t kTargetIsText = 0x40;
  static constexpr uint32_t kVariablesLoad = 0x80;
  static constexpr uint32_t kAssetLoad = 0x100;
  static constexpr uint32_t kRemotingCall = 0x200;

  void InitURLRequest() { *this = URLRequest(); }
  // Frees the texts the request owns and clears them; the record itself is the caller's.
  static void DeleteURLRequest(Allocator* allocator, URLRequest* request);

  // Fields in order; the texts are owned copies from the player's main allocator. The
  // requester's script object, handle, clip loader, security context and user event join
  // the record with the script runtime and the sandbox.
  URLRequest* next = nullptr;
  char* url = nullptr;
  char* target = nullptr;
  char* postData = nullptr;
  uint32_t postDataLength = 0;
  char* extra = nullptr;
  uint32_t flags = 0;
  char* resultBuffer = nullptr;
  // The requesting action's stream options, handed unchanged to the host's GetURL call.
  uint8_t hostFirstFlag = 0;
  uint8_t hostSecondFlag = 0;
  uint8_t asfunctionAllowed = 0;
};

#endif
