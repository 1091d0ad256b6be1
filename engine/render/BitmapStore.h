// The pixels of every bitmap the engine paints (SBitmapCore), with lock counts and clamping
// readers, and the least-recently-used list (SBitmapList) whose cache can give pixels back
// when memory runs short.
#ifndef VIREO_RENDER_BITMAPSTORE_H
#define VIREO_RENDER_BITMAPSTORE_H

#include "render/ColorTransform.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class SBitmapList;
class VideoFrameSource;

enum EBitmapType : uint8_t {
  kBitmap1Bit = 0,
  kBitmap2Bit = 1,
  kBitmap4Bit = 2,
  kBitmap8Bit = 3,
  kBitmap16Bit = 4,  // RGB 5-6-5
  kBitmap32Bit = 5,  // 0xAARRGGBB premultiplied
  kBitmapVideo = 6,  // 32-bit pixels from a video decompressor, none stored
  kBitmap24Bit = 7,
  kBitmapTypeCount = 8
};

// The colour table of an indexed bitmap: entries are 0xAARRGGBB words (in memory blue,
// green, red, alpha), premultiplied. A bitmap's own table always has room for 256 entries.
struct SColorTable {
  static constexpr uint32_t kMaxEntries = 256;
  uint32_t count;
  uint32_t entries[kMaxEntries];
};

int32_t SBitmapCalcRowbytes(int type, int32_t width);
bool HasTransparent(const SColorTable* table);

class SBitmapCore {
 public:
  uint8_t* bits = nullptr;       // owned pixels
  uint8_t* readBits = nullptr;   // pixels while locked for reading, or a raw bitmap's pixels
  uint8_t* writeBits = nullptr;  // pixels while locked for writing
  SColorTable* colorTable = nullptr;
  int16_t width = 0;
  int16_t height = 0;
  int32_t rowBytes = 0;
  int16_t lockCount = 0;
  uint8_t hasAlpha = 0;
  uint8_t type = 0;
  uint8_t reserved = 0;
  SBitmapList* list = nullptr;  // set by the owner before PICreate
  int16_t displayFormat = 0;
  uint32_t useStamp = 0;
  SBitmapCore* newer = nullptr;
  SBitmapCore* older = nullptr;
  VideoFrameSource* videoDecompressor = nullptr;
  uint8_t decodeScale = 0;

  void PIInit();
  // 1 with pixels (or a video frame), 0 when an allocation failed, -1 for a size that
  // cannot be allocated. The display format is the player's at creation.
  int PICreate(int16_t playerDisplayFormat, Allocator* allocator, int bitmapType, int32_t w, int32_t h,
               const SColorTable* table);
  // A bitmap over the caller's pixels; always false (it owns no pixels), callers do not test it.
  bool PICreateRaw(int16_t playerDisplayFormat, int bitmapType, int32_t w, int32_t h, void* pixels);
  // A raw 32-bit bitmap over pixels the caller keeps (a bit buffer's), outside every list.
  void InitFromImageData(void* pixels, int32_t w, int32_t h, bool alpha);

  void LockBitsForRead();
  void LockBitsForWrite();
  void UnlockBits();
  void FreeBits();
  void PIFree();

  static void SwapBits(void* pixels, size_t byteCount, int bitmapType);
  static int BitsPerPixel(int bitmapType);

  bool HasBits() const { return bits || readBits || writeBits; }
  size_t PixelBytes() const { return size_t(height > 0 ? height : 0) * size_t(rowBytes > 0 ? rowBytes : 0); }

  // Clamped point read: the nearest pixel inside the bitmap. Without readable pixels, and
  // for 24-bit bitmaps, the result is transparent black.
  void GetRGBPixel(int32_t x, int32_t y, RGBI* out) const;
  // Bilinear read at a 16.16 position, clamped to the bitmap.
  void GetSNRGBPixel(int32_t x, int32_t y, RGBI* out) const;

 private:
  uint32_t ReadPixel32(const uint8_t* pixels, int32_t x, int32_t y) const;
};

class SBitmapList {
 public:
  uint32_t tick = 0;
  SBitmapCore* head = nullptr;  // most recently used
  SBitmapCore* tail = nullptr;  // least recently used

  void InsertSBitmapCore(SBitmapCore* bitmap);
  void RemoveSBitmapCore(SBitmapCore* bitmap);
  void MoveSBitmapCoreToHead(SBitmapCore* bitmap);
  // Frees the pixels of bitmaps not used lately, oldest first (see the .cpp); 0 frees every
  // unlocked bitmap.
  void FreeBitmapCache(size_t bytes);

  bool Contains(const SBitmapCore* bitmap) const;
};

#endif
