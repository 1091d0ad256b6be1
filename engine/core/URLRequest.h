// A load or navigation request waiting on the player's request queue until the tick takes it.
#ifndef VIREO_CORE_URLREQUEST_H
#define VIREO_CORE_URLREQUEST_H

#include "public/ZI_Fncs.h"

#include <cstdint>

class Allocator;
class MovieClipLoaderRecord;
class ScriptObject;
class ScriptObjectHandle;
class SecurityContext;

class URLRequest {
 public:
  // Request kinds (flags).
  static constexpr uint32_t kGet = 0x1;
  static constexpr uint32_t kPost = 0x2;
  static constexpr uint32_t kLoadWithoutTarget = 0x20;
  static constexpr uint32_t kTargetIsText = 0x40;
  static constexpr uint32_t kVariablesLoad = 0x80;
  static constexpr uint32_t kAssetLoad = 0x100;
  static constexpr uint32_t kRemotingCall = 0x200;
  static constexpr uint32_t kUtf8Text = 0x400;
  static constexpr uint32_t kNetStreamLoad = 0x4000;  // a NetStream's progressive download
  // Kinds whose newer request for the same object replaces the queued one in any version.
  static constexpr uint32_t kReplacingKinds = 0x800 | 0x1000 | 0x4000;
  // URLs that name a host command ("HXCommand:" and the command) rather than a resource.
  static constexpr char kHostCommandPrefix[] = "HXCommand:";

  // Whether script may send a request header of this name: not one the connection owns.
  static bool IsValidCustomHeader(const char* name);

  void InitURLRequest() { *this = URLRequest(); }
  // Frees the texts the request owns, the user event's key, and lets go of the handle and
  // the security context; withLoader also frees the clip-loader record. The record itself
  // and its script object are the caller's.
  static void DeleteURLRequest(Allocator* allocator, URLRequest* request, bool withLoader = true);
  // Lets go of the requester's hard reference, deletes the request's contents and frees the
  // record (one allocated with AllocatorNew).
  static void FreeURLRequest(Allocator* allocator, URLRequest* request);

  // Fields in order; the texts are owned copies from the player's main allocator.
  URLRequest* next = nullptr;
  char* url = nullptr;
  char* target = nullptr;
  char* postData = nullptr;
  uint32_t postDataLength = 0;
  char* extra = nullptr;  // request header lines handed to the host with the stream
  uint32_t flags = 0;
  // The object that asked (an XML or LoadVars object, a loader), with a hard reference that
  // the request gives up when it is deleted unless it was handed over to a load.
  ScriptObject* scriptObject = nullptr;
  // The timeline an asfunction: call runs on (a counted handle).
  ScriptObjectHandle* handle = nullptr;
  MovieClipLoaderRecord* clipLoader = nullptr;
  SecurityContext* securityContext = nullptr;  // referenced
  // The input event that led to the request; the key is an owned copy.
  uint32_t userEventCode = 0;
  ZI_KeyId* userEventKey = nullptr;
  char* resultBuffer = nullptr;
  // The requesting action's stream options, handed unchanged to the host's GetURL call.
  uint8_t hostFirstFlag = 0;
  uint8_t hostSecondFlag = 0;
  uint8_t asfunctionAllowed = 0;
};

#endif
