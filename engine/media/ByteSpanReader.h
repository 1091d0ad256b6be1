// A bounded big-endian reader over bytes in memory: a read past the end gives 0 and marks
// the reader failed, so box handlers check once at the end instead of before every field.
#ifndef VIREO_MEDIA_BYTESPANREADER_H
#define VIREO_MEDIA_BYTESPANREADER_H

#include <cstddef>
#include <cstdint>

class ByteSpanReader {
 public:
  ByteSpanReader(const uint8_t* data, size_t size) : data(data), size(size) {}

  uint64_t Unsigned(int bytes) {
    if (!Has(size_t(bytes))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[pos++];
    return value;
  }
  uint8_t U8() { return uint8_t(Unsigned(1)); }
  uint16_t U16() { return uint16_t(Unsigned(2)); }
  uint32_t U32() { return uint32_t(Unsigned(4)); }
  uint64_t U64() { return Unsigned(8); }
  void Skip(size_t n) {
    if (Has(n)) pos += n;
  }
  // Moves to an offset inside the span; false (and failed) outside it.
  bool MoveTo(size_t offset) {
    if (offset > size) {
      failed = true;
      return false;
    }
    pos = offset;
    return true;
  }
  const uint8_t* Here() const { return data + pos; }
  size_t Position() const { return pos; }
  size_t Remaining() const { return size - pos; }
  bool Failed() const { return failed; }
  bool Has(size_t n) {
    if (n <= size - pos) return true;
    failed = true;
    pos = size;
    return false;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool failed = false;
};

#endif
