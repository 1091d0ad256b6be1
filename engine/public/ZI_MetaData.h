/* The record through which the host receives a movie's metadata text: the text and its
   length, and the host's own allocator that the engine uses for it and for its scratch. */
#ifndef VIREO_PUBLIC_ZI_METADATA_H
#define VIREO_PUBLIC_ZI_METADATA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*ZI_MetaDataAllocFunc)(void* userData, size_t size);
typedef void (*ZI_MetaDataFreeFunc)(void* userData, void* block);

typedef struct ZI_MetaDataAllocator {
  void* userData;
  ZI_MetaDataAllocFunc Alloc;
  ZI_MetaDataFreeFunc Free;
} ZI_MetaDataAllocator;

typedef struct ZI_MetaDataInfo {
  uint8_t* metaData; /* allocated through the allocator below; the host frees it */
  uint32_t metaDataLength;
  ZI_MetaDataAllocator allocator;
} ZI_MetaDataInfo;

#ifdef __cplusplus
}
#endif

#endif
