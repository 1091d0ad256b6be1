// A growable little-endian byte buffer with a bit packer, shared by the SWF writer and
// the bytecode assembler.
#ifndef VIREO_TOOLS_COMMON_BYTEWRITER_H
#define VIREO_TOOLS_COMMON_BYTEWRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteWriter {
 public:
  using Bytes = std::vector<uint8_t>;

  void U8(uint32_t v) {
    FlushBits();
    bytes_.push_back(uint8_t(v));
  }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void S16(int32_t v) { U16(uint32_t(v)); }
  void S32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  // Doubles are stored as two little-endian 32-bit words, high word first.
  void F64Swapped(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U32(uint32_t(bits >> 32));
    U32(uint32_t(bits));
  }
  void Raw(const void* data, size_t size) {
    FlushBits();
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Raw(const Bytes& data) { Raw(data.data(), data.size()); }
  // A NUL-terminated string.
  void CString(const std::string& s) {
    Raw(s.data(), s.size());
    U8(0);
  }

  // Bit fields, most significant bit first; the next byte-sized write starts a new byte.
  void UBits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      bit_buffer_ = uint8_t((bit_buffer_ << 1) | ((value >> i) & 1u));
      if (++bit_count_ == 8) {
        bytes_.push_back(bit_buffer_);
        bit_buffer_ = 0;
        bit_count_ = 0;
      }
    }
  }
  void SBits(int32_t value, int count) { UBits(uint32_t(value), count); }
  void FlushBits() {
    if (bit_count_ == 0) return;
    bytes_.push_back(uint8_t(bit_buffer_ << (8 - bit_count_)));
    bit_buffer_ = 0;
    bit_count_ = 0;
  }

  // Overwrites a 16- or 32-bit little-endian value already written (for sizes known later).
  void PatchU16(size_t at, uint32_t v) {
    bytes_[at] = uint8_t(v);
    bytes_[at + 1] = uint8_t(v >> 8);
  }
  void PatchU32(size_t at, uint32_t v) {
    PatchU16(at, v);
    PatchU16(at + 2, v >> 16);
  }

  size_t size() const { return bytes_.size() + (bit_count_ ? 1 : 0); }
  const Bytes& bytes() {
    FlushBits();
    return bytes_;
  }
  Bytes Take() {
    FlushBits();
    Bytes out;
    out.swap(bytes_);
    return out;
  }

  // Bits needed to hold a signed or unsigned value in a bit field.
  static int SignedBitsFor(int32_t v) {
    uint32_t magnitude = v < 0 ? ~uint32_t(v) : uint32_t(v);
    int n = 1;
    while (magnitude) {
      ++n;
      magnitude >>= 1;
    }
    return n;
  }
  static int UnsignedBitsFor(uint32_t v) {
    int n = 0;
    while (v) {
      ++n;
      v >>= 1;
    }
    return n;
  }

 private:
  Bytes bytes_;
  uint8_t bit_buffer_ = 0;
  int bit_count_ = 0;
};

#endif
