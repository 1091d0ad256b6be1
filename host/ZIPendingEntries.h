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

// A key as the engine's key entries take it: a name (may be null) and a code.
typedef struct ZI_KeyId {
    const ZI_Text* name;
    uint32_t code;
} ZI_KeyId;

VIREO_PENDING_ENTRY int16_t ZI_CheckSWFDataBufferValidity(const uint8_t* data, uint32_t length, void* scratch,
                                                          uint32_t scratchSize);
VIREO_PENDING_ENTRY int32_t ZI_SetSWFDataBuffer(PX_Object* player, const char* url, uint8_t* data, uint32_t length,
                                                uint32_t reserved, uint16_t loadFlags, uint32_t securityValue);
VIREO_PENDING_ENTRY int32_t ZI_SetGlintVars(PX_Object* player, const char* query, int32_t flag);
VIREO_PENDING_ENTRY int32_t ZI_SetVectorFontData(PX_Object* player, uint8_t* data, uint32_t length);
VIREO_PENDING_ENTRY void ZI_SetVectorFontMap(PX_Object* player, const char* sans, const char* serif,
                                             const char* typewriter);
VIREO_PENDING_ENTRY void ZI_SetNativeCodePage(PX_Object* player, uint16_t codePage);
VIREO_PENDING_ENTRY void ZI_SetQuality(PX_Object* player, int32_t quality);
VIREO_PENDING_ENTRY void ZI_SetLooping(PX_Object* player, int32_t loop);
VIREO_PENDING_ENTRY void ZI_SetBackgroundAlpha(PX_Object* player, uint32_t alpha, int32_t transparent);
VIREO_PENDING_ENTRY void ZI_Pause(PX_Object* player);
VIREO_PENDING_ENTRY void ZI_Resume(PX_Object* player);
VIREO_PENDING_ENTRY void ZI_GetSWFDimensions(PX_Object* player, int16_t* width, int16_t* height);
VIREO_PENDING_ENTRY int32_t ZI_SetFrameBuffer(PX_Object* player, uint8_t* pixels, int32_t width, int32_t height,
                                              uint16_t rowBytes);
VIREO_PENDING_ENTRY int32_t ZI_GetDirtyRect(PX_Object* player, ZI_Rect* rect);
VIREO_PENDING_ENTRY int32_t IsRenderingByHWVDec(PX_Object* player, void* rectangle);
VIREO_PENDING_ENTRY int32_t ZI_OfferKeyEvent(PX_Object* player, const ZI_KeyId* key, uint32_t eventCode);
VIREO_PENDING_ENTRY int32_t ZI_OfferMouseEvent(PX_Object* player, int32_t x, int32_t y, uint32_t eventCode);

#undef VIREO_PENDING_ENTRY
}

// True when the engine library offers the entry.
#define VIREO_HAS_ENTRY(name) (&(name) != nullptr)

#endif
