// The JPEG decoder of bitmap tags: libjpeg reading from an SParser, writing 32-bit pixels
// straight into a bitmap, downscaling when memory or the screen call for it.
#ifndef VIREO_CORE_SWF_PLATFORMJPEG_H
#define VIREO_CORE_SWF_PLATFORMJPEG_H

#include "foundation/Allocator.h"

#include <cstddef>
#include <cstdint>

class SParser;

// The pixels of the bitmap a JPEG decodes into (the bitmap character's SBitmapCore).
class JpegBitmapTarget {
 public:
  virtual bool HasPixels() const = 0;
  // A 32-bit bitmap of width x height; false when refused.
  virtual bool CreatePixels(int width, int height) = 0;
  // The first row, the size and the row pitch in 32-bit words; null when the bitmap has
  // no pixels.
  virtual uint32_t* LockPixels(int* width, int* height, int* rowWords) = 0;
  virtual void UnlockPixels() = 0;
  virtual void FreePixels() = 0;
  virtual void SetDownscaleFactor(int factor) = 0;

 protected:
  ~JpegBitmapTarget() = default;
};

// What the decoder asks of the player and the movie; every call may be absent (null player).
class JpegDecodePlayer {
 public:
  virtual bool ShouldDownscaleImages() = 0;
  virtual void SetShouldStartDownscalingImages() = 0;
  // The screen size in pixels; false when the player has none.
  virtual bool ScreenSize(int* width, int* height) = 0;
  // Where big buffers come from: the dynamic heap when host memory is allowed.
  virtual Allocator* LargeBufferAllocator() = 0;
  // Frees the movie's decoded bitmaps and resets the dynamic heap's failure mark.
  virtual void FreeCache() = 0;
  virtual uint32_t NowMilliseconds() = 0;
  virtual void AddJpegDecodingTime(uint32_t milliseconds) = 0;

 protected:
  ~JpegDecodePlayer() = default;
};

class PlatformJpeg {
 public:
  struct JPEGPlayState;

  static constexpr size_t kInputBufferSize = 512;
  static constexpr int kMaxDownscaleFactor = 16;

  explicit PlatformJpeg(Allocator* allocator);
  ~PlatformJpeg();

  // True when the tables (and the image header, if any) were read; a tables-only stream
  // is accepted.
  bool ReadJpegHeader(SParser* parser);
  static int ReadJPEGTables(JPEGPlayState* state, SParser* parser);
  // The image of a DefineBits tag, after tables read from a JPEGTables tag.
  void SetJpegImageFromDefineBits(SParser* parser);
  bool IsProgressive();
  int Width() const;
  int Height() const;

  // 0 success, -1 failure (also without a decoder).
  int GetImageBitmap(JpegBitmapTarget* bitmap, JpegDecodePlayer* player, bool isJPEG3, bool headerRead,
                     bool allowRetry);

 private:
  PlatformJpeg(const PlatformJpeg&) = delete;
  PlatformJpeg& operator=(const PlatformJpeg&) = delete;

  JPEGPlayState* state_;
};

// 0 (no downscaling) without the player's screen size; else min(width / screen width,
// height / screen height) with 1 raised to 2 and values above 16 lowered to 16.
int GetImageDownscaleFactor(int width, int height, JpegDecodePlayer* player);
// Averages factor x factor blocks of the factor rows into the first row, in place.
void DownscaleScanlines(uint8_t** rows, int factor, int width, int components);

#endif
