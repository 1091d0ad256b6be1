// The writer of the small synthetic movies the engine wraps around loaded images and sounds:
// bytes, little-endian words, bit fields, rectangles, straight edges and tags whose headers
// are written when they close. Its buffer comes from the allocator for big buffers.
#ifndef VIREO_CORE_SWFDATAPARSER_H
#define VIREO_CORE_SWFDATAPARSER_H

#include "foundation/Allocator.h"
#include "foundation/Geometry.h"

#include <cstdint>

class SwfDataParser {
 public:
  explicit SwfDataParser(Allocator* bigBufferAllocator) : allocator_(bigBufferAllocator) {}
  ~SwfDataParser();

  // Room for n more bytes, growing the buffer when needed; false without memory (the write
  // that asked is then dropped).
  bool CheckBufferSize(uint32_t n);
  void PutByte(uint8_t value);
  void PutWord(uint16_t value);
  void PutDWord(uint32_t value);
  // The low count bits of value, most significant first.
  void PutBits(int32_t value, int count);
  // Appends a partly filled bit byte.
  void FlushBits();
  void PutRect(const SRECT& rect);
  // A straight edge record, horizontal or vertical.
  void PutLine(int32_t delta, bool vertical);
  // A MATRIX with both scales 20.0 and no rotation or translation.
  void Put20XScale();
  void StartTag(int code, bool longForm);
  // Writes the header of the tag begun by StartTag. A short tag whose body reached 63 bytes
  // gets the long header (the body moves up 4 bytes); when the buffer cannot grow for that,
  // the tag is dropped.
  void FinishTag();
  void PutData(const uint8_t* bytes, uint32_t count);
  // Room for count bytes left for another writer: the write position moves past them when
  // they end before the capacity (the buffer does not grow for them); false otherwise.
  bool Reserve(uint32_t count);
  // The buffer, now the caller's (free it with AllocatorFree); the writer starts empty again.
  uint8_t* GetBufferAndOwn();

  uint32_t Position() const { return position_; }
  uint32_t Capacity() const { return capacity_; }
  uint8_t* Buffer() const { return buffer_; }

 private:
  SwfDataParser(const SwfDataParser&) = delete;
  SwfDataParser& operator=(const SwfDataParser&) = delete;

  uint8_t* buffer_ = nullptr;
  uint8_t bitBuffer_ = 0;
  uint32_t position_ = 0;
  uint32_t capacity_ = 0;
  int freeBits_ = 8;
  int tagCode_ = 0;
  uint32_t tagStart_ = 0;
  bool longTag_ = false;
  Allocator* allocator_;
};

#endif
