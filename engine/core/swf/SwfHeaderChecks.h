// Looking at a SWF buffer without loading it: the header check used before and during
// loading, the movie's Metadata text, and the GUID made from the MD5 of the uncompressed
// movie. Compressed movies are inflated in a temporary arena over a caller's scratch area.
#ifndef VIREO_CORE_SWF_SWFHEADERCHECKS_H
#define VIREO_CORE_SWF_SWFHEADERCHECKS_H

#include "public/ZI_Fncs.h"
#include "public/ZI_MetaData.h"
#include "public/ZI_Text.h"

#include <cstddef>
#include <cstdint>

// The smallest scratch area that holds the arena, the inflate state and its window.
constexpr size_t kSwfInflateScratchSize = 61180;
constexpr size_t kSwfHeaderSize = 8;
constexpr int kHighestSwfVersion = ZI_HIGHEST_SWF_VERSION;

// The SWF header fields every check reads.
bool IsSwfSignature(const uint8_t* data, size_t length);   // "FWS" or "CWS"
bool IsCompressedSwf(const uint8_t* data, size_t length);  // "CWS"
uint32_t SwfFileLength(const uint8_t* data);               // bytes 4..7, little-endian

// The frame rates a movie may declare, in the header's 256ths of a frame a second: 2/256 to 120
// frames a second.
constexpr unsigned kLeastSwfFrameRate = 2;
constexpr unsigned kGreatestSwfFrameRate = 0x7800;

// data: the bytes after the 8-byte header. Reads the RECT and the 8.8 rate; valid when the
// rate lies from kLeastSwfFrameRate to kGreatestSwfFrameRate.
bool IsFrameRateValid(const uint8_t* data, size_t length);

// 1 valid, 0 invalid, -1 when the scratch arena could not be made. Without a scratch area
// the frame rate of a compressed movie is not checked.
int CheckSWFHeaderValidity(const uint8_t* data, size_t length, void* scratch = nullptr, size_t scratchSize = 0);
// Why the check without a scratch area refuses the bytes, written into out (at most size
// bytes with the terminator); false when it accepts them.
bool DescribeSwfHeaderFault(const uint8_t* data, size_t length, char* out, size_t size);
int CheckCWSFrameRate(const uint8_t* data, size_t length, void* scratch, size_t scratchSize);

// 1 found, 0 none, -1 error (or, for GetMetaData with checkLength, more data needed).
int GetMetaDataInfo(const uint8_t* data, size_t length, ZI_MetaDataInfo* info);
int InflateSwfAndGetMetaData(const uint8_t* data, size_t length, ZI_MetaDataInfo* info);
// data starts at the frame RECT.
int GetMetaData(const uint8_t* data, size_t length, ZI_MetaDataInfo* info, bool checkLength);

// 1 delivered through out's SetCString, 0 not possible, -1 out of memory.
int GetSwfGUID(const uint8_t* data, size_t length, void* scratch, size_t scratchSize, ZI_ReturnString* out);
int InflateSwfAandGetGUID(const uint8_t* data, size_t length, uint32_t fileLength, void* scratch, size_t scratchSize,
                          ZI_ReturnString* out);
// 32 upper-case hex digits of the MD5 of the bytes.
int GenerateSwfGUID(const uint8_t* data, size_t length, ZI_ReturnString* out);

#endif
