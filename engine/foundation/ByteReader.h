// The bounded big-endian reader every binary format is read with (AMF, RTMP, FLV, MP4, ID3,
// device sounds): a cursor over bytes in memory whose reads past the end give 0 and mark the
// reader failed, so a handler reads its fields and checks once at the end.
#ifndef VIREO_FOUNDATION_BYTEREADER_H
#define VIREO_FOUNDATION_BYTEREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data(data), size(data ? size : 0) {}

  // An unsigned value of 1 to 8 bytes, most significant first.
  uint64_t Unsigned(int bytes) {
    if (bytes < 0 || bytes > 8 || !Has(size_t(bytes))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[pos++];
    return value;
  }
  uint8_t U8() { return uint8_t(Unsigned(1)); }
  uint16_t U16() { return uint16_t(Unsigned(2)); }
  uint32_t U24() { return uint32_t(Unsigned(3)); }
  uint32_t U32() { return uint32_t(Unsigned(4)); }
  uint64_t U64() { return Unsigned(8); }
  // An IEEE double in network order.
  double Double() {
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // The next n bytes, which the reader then passes; null when fewer are left (the reader
  // fails) or it failed before.
  const uint8_t* Bytes(size_t n) {
    if (failed || !Has(n)) return nullptr;
    const uint8_t* at = data + pos;
    pos += n;
    return at;
  }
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
  // True when n more bytes are there; else the reader fails and stands at the end.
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
