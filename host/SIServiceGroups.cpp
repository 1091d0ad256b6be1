// Setters of the groups served by the module's own services that have not joined it yet: shared
// objects, URL streams and files, sockets, the video decoder and the handshake digest.
// Until a service fills its group its slots stay empty and the engine answers them with its
// defaults. (Images, sound and 2D blitting have their own files.)
#include "MarqueeSIManager.h"

namespace glint {

void SetFunctionPointersForDataAccess(MarqueeSIManager*) {}
void SetFunctionPointersForFileAccess(MarqueeSIManager*) {}
void SetFunctionPointersForNativeVideo(MarqueeSIManager*) {}
void SetFunctionPointersForSocket(MarqueeSIManager*) {}
void SetFunctionPointersForUrlAccess(MarqueeSIManager*) {}
void SetFunctionPointersForRTMPDigest(MarqueeSIManager*) {}

}  // namespace glint
