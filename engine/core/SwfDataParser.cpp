// The synthetic movie writer's primitives.
#include "core/SwfDataParser.h"

#include <cstring>

namespace {

// The number of bits that hold v (0 for 0).
int SwfWriterSignificantBits(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

uint32_t SwfWriterAbs(int32_t v) { return v < 0 ? 0u - uint32_t(v) : uint32_t(v); }

}  // namespace

SwfDataParser::~SwfDataParser() { AllocatorFree(buffer_); }

bool SwfDataParser::CheckBufferSize(uint32_t n) {
  if (n <= capacity_ - position_) return true;
  const uint64_t needed = uint64_t(position_) + n;
  if (needed > 0x7FFFFFFFu) return false;
  uint64_t grown = capacity_ > 0x10000 ? uint64_t(capacity_) + 0x10000 : uint64_t(capacity_) * 2;
  if (grown < 256) grown = 256;
  if (grown < needed) grown = needed + 1024;
  auto* bigger = static_cast<uint8_t*>(AllocatorAlloc(allocator_, size_t(grown)));
  if (!bigger) return false;
  if (buffer_) std::memcpy(bigger, buffer_, position_);
  AllocatorFree(buffer_);
  buffer_ = bigger;
  capacity_ = uint32_t(grown);
  return true;
}

void SwfDataParser::PutByte(uint8_t value) {
  if (CheckBufferSize(1)) buffer_[position_++] = value;
}

void SwfDataParser::PutWord(uint16_t value) {
  if (!CheckBufferSize(2)) return;
  buffer_[position_++] = uint8_t(value);
  buffer_[position_++] = uint8_t(value >> 8);
}

void SwfDataParser::PutDWord(uint32_t value) {
  if (!CheckBufferSize(4)) return;
  for (int i = 0; i < 4; ++i) buffer_[position_++] = uint8_t(value >> (8 * i));
}

void SwfDataParser::PutBits(int32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if ((uint32_t(value) >> i) & 1) bitBuffer_ = uint8_t(bitBuffer_ | 1 << (freeBits_ - 1));
    if (--freeBits_ == 0) {
      PutByte(bitBuffer_);
      bitBuffer_ = 0;
      freeBits_ = 8;
    }
  }
}

void SwfDataParser::FlushBits() {
  if (freeBits_ < 8) PutByte(bitBuffer_);
  bitBuffer_ = 0;
  freeBits_ = 8;
}

void SwfDataParser::PutRect(const SRECT& rect) {
  bitBuffer_ = 0;
  freeBits_ = 8;
  const int32_t edges[] = {rect.xmin, rect.xmax, rect.ymin, rect.ymax};
  uint32_t largest = 0;
  for (int32_t edge : edges) {
    if (SwfWriterAbs(edge) > largest) largest = SwfWriterAbs(edge);
  }
  int bits = SwfWriterSignificantBits(largest) + 1;
  if (bits < 15) bits = 15;
  PutBits(bits, 5);
  PutBits(rect.xmin, bits);
  PutBits(rect.xmax, bits);
  PutBits(rect.ymin, bits);
  PutBits(rect.ymax, bits);
  FlushBits();
}

void SwfDataParser::PutLine(int32_t delta, bool vertical) {
  // A zero delta still takes the smallest field, two bits.
  int bits = SwfWriterSignificantBits(SwfWriterAbs(delta)) + 1;
  if (bits < 2) bits = 2;
  PutBits(1, 1);  // edge
  PutBits(1, 1);  // straight
  PutBits(bits - 2, 4);
  PutBits(0, 1);  // not a general line
  PutBits(vertical ? 1 : 0, 1);
  PutBits(delta, bits);
}

void SwfDataParser::Put20XScale() {
  static const uint8_t kMatrix[] = {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00};
  PutData(kMatrix, sizeof(kMatrix));
}

void SwfDataParser::StartTag(int code, bool longForm) {
  tagCode_ = code;
  tagStart_ = position_;
  longTag_ = longForm;
  PutWord(0);
  if (longForm) PutDWord(0);
}

void SwfDataParser::FinishTag() {
  const uint32_t header = longTag_ ? 6 : 2;
  // A header dropped for want of memory has nothing to rewrite.
  if (!buffer_ || position_ < tagStart_ + header) return;
  uint32_t length = position_ - tagStart_;
  if (!longTag_ && length - 2 >= 0x3F) {
    // A body of 63 bytes or more cannot be told in the short header's 6 bits (63 itself means
    // "long"): the body moves up by 4 bytes to make room for the long header. Without memory
    // for them the whole tag is dropped rather than left with a header that lies.
    if (!CheckBufferSize(4)) {
      position_ = tagStart_;
      return;
    }
    std::memmove(buffer_ + tagStart_ + 6, buffer_ + tagStart_ + 2, length - 2);
    position_ += 4;
    length += 4;
    longTag_ = true;
  }
  uint8_t* at = buffer_ + tagStart_;
  uint16_t code;
  if (longTag_) {
    code = uint16_t(tagCode_ << 6 | 0x3F);
    const uint32_t body = length - 6;
    for (int i = 0; i < 4; ++i) at[2 + i] = uint8_t(body >> (8 * i));
  } else {
    code = uint16_t((length - 2) | uint32_t(tagCode_) << 6);
  }
  at[0] = uint8_t(code);
  at[1] = uint8_t(code >> 8);
}

void SwfDataParser::PutData(const uint8_t* bytes, uint32_t count) {
  if (count == 0 || !CheckBufferSize(count)) return;
  std::memcpy(buffer_ + position_, bytes, count);
  position_ += count;
}

bool SwfDataParser::Reserve(uint32_t count) {
  if (!buffer_ || count >= capacity_ - position_) return false;
  position_ += count;
  return true;
}

uint8_t* SwfDataParser::GetBufferAndOwn() {
  uint8_t* buffer = buffer_;
  buffer_ = nullptr;
  position_ = 0;
  capacity_ = 0;
  bitBuffer_ = 0;
  freeBits_ = 8;
  return buffer;
}
