// Preparing bitmap-tag JPEG data for an outside decoder.
#include "core/swf/ExternalJpeg.h"

#include "foundation/Allocator.h"

#include <cstring>

namespace {

// Prepares bitmap-tag JPEG bytes by editing only markers, with no decoding. One entry point copies
// two parts into a new buffer, and the other edits the caller's buffer in place and can only
// shorten it. Both find markers through MarkerAt, which answers false for positions outside the
// data.
bool MarkerAt(const uint8_t* data, int32_t length, int32_t at, uint8_t marker) {
  return at >= 0 && at + 1 < length && data[at] == 0xFF && data[at + 1] == marker;
}

}  // namespace

bool GetExternallyDecodableJpegFromDefineBits(Allocator* allocator, const uint8_t* tables, int32_t tablesLength,
                                              const uint8_t* image, int32_t imageLength, uint8_t** outData,
                                              int32_t* outLength) {
  if (!allocator || !tables || !image || tablesLength <= 0 || imageLength <= 0 || !outData || !outLength) return false;
  if (tablesLength > INT32_MAX - imageLength) return false;
  uint8_t* joined = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(tablesLength) + size_t(imageLength)));
  if (!joined) return false;
  // Each marker is two bytes and is dropped only if present: tables of 10 bytes ending in FF D9
  // and an image of 20 starting with FF D8 give 8 + 18 = 26.
  const int32_t tablesKept = MarkerAt(tables, tablesLength, tablesLength - 2, 0xD9) ? tablesLength - 2 : tablesLength;
  const int32_t imageSkipped = MarkerAt(image, imageLength, 0, 0xD8) ? 2 : 0;
  std::memcpy(joined, tables, size_t(tablesKept));
  std::memcpy(joined + tablesKept, image + imageSkipped, size_t(imageLength - imageSkipped));
  *outData = joined;
  *outLength = tablesKept + imageLength - imageSkipped;
  return true;
}

bool GetExternallyDecodableJpegFromDefineBitsJPEG(uint8_t* data, int32_t* length) {
  if (!data || !length || *length <= 0) return true;
  int32_t n = *length;
  if (MarkerAt(data, n, 0, 0xD9) && MarkerAt(data, n, 2, 0xD8) && MarkerAt(data, n, 4, 0xD8)) {
    std::memmove(data, data + 4, size_t(n - 4));
    n -= 4;
    *length = n;
  }
  for (int32_t at = 2; at < n - 2; ++at) {
    if (data[at] != 0xFF) continue;
    if (data[at + 1] == 0xDA) break;
    if (data[at + 1] == 0xD9 && data[at + 2] == 0xFF) {
      // JPEG allows extra FF fill bytes before a marker, so FF D9 FF D8 FF DB becomes FF FF FF FF
      // FF DB and the length stays the same.
      data[at + 1] = 0xFF;
      if (at + 3 < n && data[at + 3] == 0xD8) data[at + 3] = 0xFF;
      break;
    }
  }
  return true;
}
