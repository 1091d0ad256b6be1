// The reader of ID3v2 tags (versions 2.3 and 2.4) at the start of MP3 data. It tells whether
// a tag is present and complete, and returns its text frames, URL frames and comments as
// UTF-8. It works on a buffer holding the whole tag and lives on the stack of one call.
#ifndef VIREO_MEDIA_ID3V2_H
#define VIREO_MEDIA_ID3V2_H

#include "foundation/Allocator.h"
#include "foundation/UTFConversion.h"

#include <cstdint>

class ID3V2 {
 public:
  ID3V2() {}
  virtual ~ID3V2();

  // Points the reader at the data and reads the tag header. Returns the tag size (header
  // included) when the whole tag is in the data, 0 when the tag is longer than the data (the
  // tag size is still set) and -1 when there is no tag of version 2.3 or 2.4.
  int32_t Init(const uint8_t* data, uint32_t length);

  // 1 when a frame was read: frameId is its 4-character id and text its value in UTF-8, both
  // valid until the next call or the reader's end. 0 when no further frame can be read.
  // Temporary buffers (and the text's buffer) come from the allocator.
  int ReadFrame(Allocator* allocator, const char** frameId, const char** text);

  // The tag size, header included; -1 when there is no tag.
  int32_t TagSize() const { return tagSize_; }
  uint8_t MajorVersion() const { return majorVersion_; }

  // An unsigned big-endian integer of 1 to 4 bytes.
  uint32_t ReadInt(int byteCount, bool unsync);
  // A synchsafe integer: 7 bits a byte, most significant first.
  uint32_t ReadSyncSafeInt(int byteCount);
  // Copies (or skips, when destination is null) up to count bytes; the number delivered.
  uint32_t ReadNBytes(uint32_t count, uint8_t* destination, bool unsync);
  // Drops the 0x00 that follows a 0xFF just read.
  void UnsyncNextByte();
  // Converts the string from start (ending at its NUL or at end) to NUL-terminated UTF-8 at
  // output; returns the position after the string.
  const uint8_t* ConvertString(char* output, const uint8_t* start, const uint8_t* end, int encoding);

 private:
  ID3V2(const ID3V2&) = delete;
  ID3V2& operator=(const ID3V2&) = delete;

  // Where reads stop: the tag's end, or the data's when the tag is cut short.
  uint32_t ReadLimit() const;
  // Skips or copies the bytes up to the raw offset frameEnd, dropping unsynchronisation zeros
  // that lie inside it; the number delivered.
  uint32_t ReadRawBytes(uint32_t frameEnd, uint8_t* destination, bool unsync);
  bool GrowConversionBuffer(Allocator* allocator, uint32_t size);
  void EndFrames() { readPosition_ = ReadLimit(); }

  const uint8_t* tagData_ = nullptr;
  char frameId_[5] = {0, 0, 0, 0, 0};
  uint32_t readPosition_ = 0;
  uint32_t dataLength_ = 0;
  int32_t tagSize_ = -1;
  uint8_t tagUnsync_ = 0;
  uint8_t majorVersion_ = 4;
  char* conversionBuffer_ = nullptr;
  int32_t conversionCapacity_ = -1;
  // Surrogate pairs are joined across the strings of a tag, as a lone high surrogate is kept.
  UTF16ToUTF8Writer utf16Writer_{SurrogateRule::kPairsJoinedLoneHighDropped};
  uint8_t lastByte_ = 0;
};

#endif
