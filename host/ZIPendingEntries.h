// The engine entries the stage instance calls that the engine library does not offer yet.
// GAP: these declarations are weak, so the module still links while the entries are being
// written; the instance checks each one before calling it and treats an absent entry as a
// refusal. Once the public header declares them, this file goes away.
#ifndef VIREO_HOST_ZIPENDINGENTRIES_H
#define VIREO_HOST_ZIPENDINGENTRIES_H

#include <stdint.h>

#include "ZI_Fncs.h"

extern "C" {

#define VIREO_PENDING_ENTRY __attribute__((weak))

VIREO_PENDING_ENTRY ZI_NetworkBufferInfo* ZI_URLStreamOpened(PX_Object* player, uint32_t streamId,
                                                             const ZI_URLStreamHeaderInfo* headers, int16_t* ok);
VIREO_PENDING_ENTRY ZI_NetworkBufferInfo* ZI_URLStreamDataLoaded(PX_Object* player, uint32_t streamId,
                                                                 ZI_NetworkBufferInfo* buffer);
VIREO_PENDING_ENTRY void ZI_URLStreamSetFinalURL(PX_Object* player, uint32_t streamId, const char* url, uint32_t value);
VIREO_PENDING_ENTRY void ZI_URLStreamClosed(PX_Object* player, uint32_t streamId, int32_t kind, int32_t httpStatus);

#undef VIREO_PENDING_ENTRY
}

// True when the engine library offers the entry.
#define VIREO_HAS_ENTRY(name) (&(name) != nullptr)

#endif
