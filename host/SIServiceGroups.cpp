// Setters of the groups served by the module's own services: shared objects, URL streams and
// files, sound, images, sockets, the video decoder, 2D blitting and the handshake digest. Each
// service fills its group when it joins the module; until then its slots stay empty and the
// engine answers them with its defaults.
#include "MarqueeSIManager.h"

namespace glint {

void SetFunctionPointersForDataAccess(MarqueeSIManager*) {}
void SetFunctionPointersForFileAccess(MarqueeSIManager*) {}
void SetFunctionPointersForNativeVideo(MarqueeSIManager*) {}
void SetFunctionPointersForSocket(MarqueeSIManager*) {}
void SetFunctionPointersForSoundControl(MarqueeSIManager*) {}
void SetFunctionPointersForUrlAccess(MarqueeSIManager*) {}
void SetFunctionPointersForRTMPDigest(MarqueeSIManager*) {}

}  // namespace glint
