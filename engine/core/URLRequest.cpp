// Releasing what a queued request owns.
#include "core/URLRequest.h"

#include "foundation/Allocator.h"

#include <initializer_list>

void URLRequest::DeleteURLRequest(Allocator* allocator, URLRequest* request) {
  (void)allocator;  // every text knows the allocator it came from
  if (!request) return;
  for (char** text : {&request->url, &request->target, &request->postData, &request->extra, &request->resultBuffer}) {
    AllocatorFree(*text);
    *text = nullptr;
  }
  request->postDataLength = 0;
}
