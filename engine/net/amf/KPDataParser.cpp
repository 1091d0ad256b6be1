// The big-endian reader and writer: bounded reads with a sticky error, a growing write
// buffer, and tag records whose header is patched in once the body is written.
#include "net/amf/KPDataParser.h"

#include "foundation/Allocator.h"

#include <cstring>

KPDataParser::KPDataParser(Allocator* heap, const uint8_t* bytes, uint32_t length) {
  Init();
  malloc = heap;
  buffer = const_cast<uint8_t*>(bytes);
  // Without bytes the capacity is 0, so that reads fail on the length test and never reach the
  // null buffer.
  capacity = bytes ? length : 0;
}

KPDataParser::KPDataParser(Allocator* heap) {
  Init();
  malloc = heap;
  ownsBuffer = 1;
}

KPDataParser::~KPDataParser() {
  if (ownsBuffer) AllocatorFree(buffer);
}

void KPDataParser::Init() {
  error = 0;
  ownsBuffer = 0;
  malloc = nullptr;
  buffer = nullptr;
  position = 0;
  capacity = 0;
  tagCode = 0;
  tagMark = 0;
  tagLong = 0;
}

// Added in 64 bits and stopped at the top. A wrapped position would land inside the buffer again
// and make later reads look valid.
void KPDataParser::Advance(uint64_t n) {
  const uint64_t next = uint64_t(position) + n;
  position = next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
}

ByteReader KPDataParser::Take(uint32_t n) {
  // The position is compared first because a failed read can leave it past the end, where the
  // subtraction would wrap. With capacity 4 and position 3, a two-byte read fails and moves the
  // position to 5.
  const bool fits = position <= capacity && n <= capacity - position;
  const uint8_t* bytes = fits ? buffer + position : nullptr;
  if (!fits) error = 1;
  Advance(n);
  return ByteReader(bytes, fits ? n : 0);
}

uint8_t KPDataParser::GetByte() { return Take(1).U8(); }

uint16_t KPDataParser::GetWord() { return Take(2).U16(); }

uint32_t KPDataParser::GetDWord() { return Take(4).U32(); }

double KPDataParser::GetDouble() { return Take(8).Double(); }

char* KPDataParser::GetString(int kind, uint32_t* length) {
  if (length) *length = 0;
  uint32_t count = kind == kShortString ? GetWord() : GetDWord();
  // The length is checked against the bytes left before anything is allocated, so a false length
  // cannot cause a large allocation.
  if (error || count > 0x7FFFFFFF || count > Remaining()) {
    error = 1;
    // A length with the top bit set reads as negative: the position stays.
    if (count <= 0x7FFFFFFF) Advance(count);
    char* empty = static_cast<char*>(AllocatorAlloc(malloc, 1));
    if (empty) empty[0] = 0;
    return empty;
  }
  char* text = static_cast<char*>(AllocatorAlloc(malloc, size_t(count) + 1));
  if (text) {
    if (count) memcpy(text, buffer + position, count);
    text[count] = 0;
    if (length) *length = count;
  }
  Advance(count);
  return text;
}

int32_t KPDataParser::GetTag(uint32_t* length) {
  *length = 0;
  const uint16_t header = GetWord();
  if (error) return -1;
  // The header word holds the code in its upper 10 bits and the length in the lower 6: 0x0045 is
  // code 1 with 5 bytes. A length field of 0x3F means that the real length follows in four bytes,
  // as in 0x007F.
  uint32_t bodyLength = header & 0x3F;
  if (bodyLength == 0x3F) bodyLength = GetDWord();
  if (error) return -1;
  *length = bodyLength;
  return header >> 6;
}

bool KPDataParser::CheckBufferSize(uint32_t n) {
  const uint64_t needed = uint64_t(position) + n;
  if (needed <= capacity) return true;
  if (!ownsBuffer || needed > UINT32_MAX - 1024) return false;
  // Capacity goes 256, 512 and so on to 65536 and 131072, then by steps to 196608. A larger need
  // gets 1024 spare bytes: at position 250, 1000 more bytes need 1250, so the buffer becomes 2274.
  uint64_t next = capacity > kGrowthStep ? uint64_t(capacity) + kGrowthStep : uint64_t(capacity) * 2;
  if (next < kFirstCapacity) next = kFirstCapacity;
  if (next < needed) next = needed + 1024;
  uint8_t* grown = static_cast<uint8_t*>(AllocatorAlloc(malloc, size_t(next)));
  if (!grown) return false;
  if (position) memcpy(grown, buffer, position);
  AllocatorFree(buffer);
  buffer = grown;
  capacity = uint32_t(next);
  return true;
}

bool KPDataParser::PutBytes(const void* bytes, uint32_t length) {
  if (!CheckBufferSize(length)) return false;
  if (length) memcpy(buffer + position, bytes, length);
  position += length;
  return true;
}

bool KPDataParser::PutByte(uint8_t value) { return PutBytes(&value, 1); }

bool KPDataParser::PutWord(uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
  return PutBytes(bytes, 2);
}

bool KPDataParser::PutDWord(uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  return PutBytes(bytes, 4);
}

bool KPDataParser::PutDouble(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  // Room for all eight bytes is made first, so that the high half is not written without the low
  // one.
  if (!CheckBufferSize(8)) return false;
  return PutDWord(uint32_t(bits >> 32)) && PutDWord(uint32_t(bits));
}

bool KPDataParser::PutString(const char* text, int kind) {
  const size_t length = text ? strlen(text) : 0;
  if (kind == kLongString) {
    if (length > UINT32_MAX) return false;
    return PutDWord(uint32_t(length)) && PutBytes(text, uint32_t(length));
  }
  if (kind == kShortString) {
    const uint16_t shortLength = uint16_t(length);
    return PutWord(shortLength) && PutBytes(text, shortLength);
  }
  return false;
}

bool KPDataParser::StartTag(int code, bool longForm) {
  // Zeros hold the header's place until FinishTag. There is one set of tag fields, so a tag must
  // be finished before another is started.
  tagCode = code;
  tagMark = position;
  tagLong = longForm ? 1 : 0;
  if (!PutWord(0)) return false;
  return !longForm || PutDWord(0);
}

bool KPDataParser::FinishTag() {
  const uint32_t end = position;
  const uint32_t headerSize = tagLong ? 6 : 2;
  if (end < tagMark + headerSize) return false;
  const uint32_t length = end - tagMark - headerSize;
  // The position goes back to patch the header over its placeholder, then returns to the end. In
  // the long form, a mark of 10 and an end of 30 give a body of 30 - 10 - 6 = 14 bytes.
  position = tagMark;
  bool written;
  if (tagLong) {
    written = PutWord(uint16_t(tagCode << 6 | 0x3F)) && PutDWord(length);
  } else {
    written = PutWord(uint16_t(tagCode << 6 | (length & 0x3F)));
  }
  position = end;
  tagCode = 0;
  return written;
}
