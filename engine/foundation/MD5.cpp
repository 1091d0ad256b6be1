// MD5 (RFC 1321): block buffering, padding with the bit count, and the four-round block
// transform on little-endian message words.
#include "foundation/MD5.h"

#include <cstring>

namespace {

// Transform adds entry number step to the sum, so an entry that is changed or moved gives digests
// that no longer match MD5.
constexpr uint32_t kSineConstants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation amounts: four per round, repeated over the round's sixteen steps.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, because a shift by 32 is undefined; the amounts in kShifts run from 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word from single bytes gives the same value on any host byte order and lets p be
// unaligned.
uint32_t ReadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteLittle32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Mixes one 64-byte block into state. The four registers start as a copy, so the old state is
// still there to be added at the end.
void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = ReadLittle32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t f;
    int word;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        word = step;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Each round reads all sixteen words once, in its own order: here steps 16, 17 and 18 take
        // words 1, 6 and 11.
        word = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * step) % 16;
        break;
    }
    const uint32_t rotated = RotateLeft(a + f + x[word] + kSineConstants[step], kShifts[round][step % 4]);
    // The registers change roles, and the order matters: each one is copied before it is
    // overwritten, and b comes last because it adds to its own old value.
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(MD5_CTX* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->count[0] = context->count[1] = 0;
}

void MD5Update(MD5_CTX* context, const uint8_t* bytes, size_t length) {
  if (length == 0 || !bytes) return;
  // The count is in bits, so this is the fill of the buffer: after 100 bytes it is 800 >> 3 = 100,
  // and 100 & 63 = 36. It must be read before the count moves on.
  size_t used = (context->count[0] >> 3) & 0x3F;
  // Adding in 64 bits carries from the low word into the high one.
  const uint64_t bits =
      (static_cast<uint64_t>(context->count[1]) << 32 | context->count[0]) + (static_cast<uint64_t>(length) << 3);
  context->count[0] = static_cast<uint32_t>(bits);
  context->count[1] = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    const size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(context->buffer + used, bytes, take);
    used += take;
    bytes += take;
    length -= take;
    // A full buffer is transformed at once, so between calls it holds at most 63 bytes, which
    // MD5Final relies on.
    if (used == 64) {
      Transform(context->state, context->buffer);
      used = 0;
    }
  }
}

void MD5Final(uint8_t digest[kMD5DigestSize], MD5_CTX* context) {
  uint8_t bitCount[8];
  // Saved before padding, since MD5Update counts the padding bytes too.
  WriteLittle32(context->count[0], bitCount);
  WriteLittle32(context->count[1], bitCount + 4);
  static const uint8_t kPadding[64] = {0x80};
  const size_t used = (context->count[0] >> 3) & 0x3F;
  // Padding ends at byte 56 of a block, leaving eight for the bit count: 3 used bytes take 53,
  // while 60 take 60 and spill into another block. The longest case, 56 used, needs all 64 bytes
  // of kPadding.
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  MD5Update(context, kPadding, padLength);
  MD5Update(context, bitCount, sizeof bitCount);
  for (int i = 0; i < 4; ++i) WriteLittle32(context->state[i], digest + 4 * i);
  std::memset(context, 0, sizeof *context);
}
