// The big-endian cursor the AMF0 values, remoting packets and shared-object files are read
// and written with: integers, doubles, length-prefixed strings and two-form tag records. Its
// reads go through foundation's ByteReader and never leave the buffer; a read past the end
// returns 0 (or an empty string) and sets a sticky error that the caller tests after a
// sequence of reads.
#ifndef VIREO_NET_KPDATAPARSER_H
#define VIREO_NET_KPDATAPARSER_H

#include "foundation/ByteReader.h"

#include <cstddef>
#include <cstdint>

class Allocator;

class KPDataParser {
 public:
  // String kinds: the width of the length in front of the bytes.
  static constexpr int kShortString = 2;
  static constexpr int kLongString = 12;
  // Writer growth: doubling up to this capacity, then steps of it.
  static constexpr uint32_t kGrowthStep = 65536;
  static constexpr uint32_t kFirstCapacity = 256;

  // A reader over caller bytes, which the parser never frees.
  KPDataParser(Allocator* heap, const uint8_t* bytes, uint32_t length);
  // A writer with no buffer yet; its buffer comes from heap and is freed with the parser.
  explicit KPDataParser(Allocator* heap);
  ~KPDataParser();

  // Zeroes every field (the buffer is forgotten, not freed).
  void Init();

  uint8_t GetByte();
  uint16_t GetWord();
  uint32_t GetDWord();
  double GetDouble();
  // A new NUL-terminated copy from the heap (the caller frees it with AllocatorFree): kind 2
  // has a u16 length in front, any other kind a u32 one. Past the end: an empty string and
  // the error; null when the copy cannot be allocated. length receives the byte count.
  char* GetString(int kind, uint32_t* length = nullptr);
  // A tag header: the tag code, or -1 on error; length receives the body length.
  int32_t GetTag(uint32_t* length);
  // Bytes left to read.
  uint32_t Remaining() const { return position < capacity ? capacity - position : 0; }

  bool PutByte(uint8_t value);
  bool PutWord(uint16_t value);
  bool PutDWord(uint32_t value);
  bool PutDouble(double value);
  bool PutBytes(const void* bytes, uint32_t length);
  // kind 12: u32 length; kind 2: u16 length (cut to 16 bits); the bytes without terminator.
  // Any other kind writes nothing.
  bool PutString(const char* text, int kind);
  bool StartTag(int code, bool longForm);
  bool FinishTag();
  // Makes room for n more bytes at the position; false (nothing changed) when it cannot.
  bool CheckBufferSize(uint32_t n);

  uint32_t error = 0;
  uint32_t ownsBuffer = 0;
  Allocator* malloc = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t position = 0;
  uint32_t capacity = 0;
  int32_t tagCode = 0;
  uint32_t tagMark = 0;
  uint32_t tagLong = 0;

 private:
  // A reader over the n bytes at the position, when they are there; else an empty one (whose
  // reads give 0) and the error. Either way the position moves on by n, stopping at the
  // largest position rather than wrapping.
  ByteReader Take(uint32_t n);
  void Advance(uint64_t n);

  KPDataParser(const KPDataParser&) = delete;
  KPDataParser& operator=(const KPDataParser&) = delete;
};

#endif
