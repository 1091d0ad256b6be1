// Reads a Cook frame most significant bit first. The reader's size is the frame's bit budget;
// bits past it, or past the bytes actually present, read as zeros, so a frame that runs short
// decodes to whatever its zeros mean and the caller checks the count.
#pragma once

#include <cstdint>

#include "cook/CookTables.h"

namespace audiosrv {
namespace cook {

class CookBitReader {
 public:
  CookBitReader(const uint8_t* bytes, int presentBytes, int bits)
      : bytes_(bytes), present_(presentBytes < 0 ? 0 : presentBytes * 8), bits_(bits < 0 ? 0 : bits) {}

  // At most 24 bits.
  uint32_t peek(int count) const {
    if (position_ >= 0 && position_ + count <= bits_ && position_ + count <= present_) {
      int first = position_ >> 3;
      int bytes = ((position_ & 7) + count + 7) >> 3;
      uint32_t window = 0;
      for (int i = 0; i < bytes; ++i) window = (window << 8) | bytes_[first + i];
      return (window >> (bytes * 8 - (position_ & 7) - count)) & ((1u << count) - 1u);
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bitAt(position_ + i);
    return value;
  }
  uint32_t read(int count) {
    uint32_t value = peek(count);
    position_ += count;
    return value;
  }
  void skip(int count) { position_ += count; }
  int position() const { return position_; }
  int left() const { return bits_ - position_; }
  int size() const { return bits_; }

  // The symbol of the next code of a complete code set: the last code whose left-aligned bits
  // do not exceed the next 16 bits of the stream, searched between those of its top byte.
  int readCode(const CookCodeTable& table) {
    uint32_t window = peek(16);
    int low = table.byTopByte[window >> 8];
    int high = table.byTopByte[(window >> 8) + 1];
    while (low < high) {
      int middle = (low + high + 1) / 2;
      if (table.codes[middle].aligned <= window)
        low = middle;
      else
        high = middle - 1;
    }
    skip(table.codes[low].length);
    return table.codes[low].symbol;
  }

 private:
  uint32_t bitAt(int index) const {
    if (index >= bits_ || index >= present_) return 0;
    return (bytes_[index >> 3] >> (7 - (index & 7))) & 1u;
  }

  const uint8_t* bytes_;
  int present_;
  int bits_;
  int position_ = 0;
};

}  // namespace cook
}  // namespace audiosrv
