// Releasing what a queued request owns, and what a URL's scheme says of it.
#include "core/URLRequest.h"

#include "core/navigation/GlintKey.h"
#include "core/MovieClipLoaderRecord.h"
#include "foundation/Allocator.h"
#include "net/security/SecurityContext.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

// Releases a request in two layers: FreeURLRequest drops the script object's hard reference, has
// DeleteURLRequest empty the contents, then frees the record itself. Texts and counted references
// are nulled once released, so emptying a record again does not release them twice.
void URLRequest::DeleteURLRequest(Allocator* allocator, URLRequest* request, bool withLoader) {
  if (!request) return;
  for (char** text : {&request->url, &request->target, &request->postData, &request->extra, &request->resultBuffer}) {
    AllocatorFree(*text);
    *text = nullptr;
  }
  request->postDataLength = 0;
  GlintKey::FreeKeyId(&request->userEventKey);
  request->userEventCode = 0;
  if (request->handle) request->handle->Release();
  request->handle = nullptr;
  if (request->securityContext) request->securityContext->Release();
  request->securityContext = nullptr;
  // When withLoader is false the pointer stays set, so the clip-loader record is still reachable
  // through the request.
  if (withLoader) MovieClipLoaderRecord::Destroy(allocator, request->clipLoader);
  if (withLoader) request->clipLoader = nullptr;
}

void URLRequest::FreeURLRequest(Allocator* allocator, URLRequest* request) {
  if (!request) return;
  ScriptObject* object = request->scriptObject;
  // Detached first, so nothing that HardRelease sets off finds the object through this request.
  request->scriptObject = nullptr;
  if (object) object->HardRelease();
  DeleteURLRequest(allocator, request);
  // The next link is not followed or repaired here, so the request must already be off its queue.
  AllocatorDelete(request);
}
