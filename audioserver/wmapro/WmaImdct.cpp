// Fixed-point inverse MDCT and windowed overlap of WMA Pro subframes. The FFT is self-sorting
// (each stage reads one buffer and writes the other), so no bit reversal is needed, and it scales
// as it goes: a radix-2 stage halves, each twiddled radix-4 stage quarters, the final radix-4
// stage keeps the scale. All intermediates are 64-bit and stores saturate.
#include "wmapro/WmaImdct.h"

#include <cstdio>

#include "wmapro/WmaFixedPoint.h"
#include "wmapro/WmaFixedTables.h"

namespace audiosrv {
namespace {

constexpr int32_t kLargestLength = 2048;

struct Complex64 {
  int64_t re;
  int64_t im;
};

Complex64 load(const int32_t* buffer, int32_t index) {
  return Complex64{buffer[2 * index], buffer[2 * index + 1]};
}

void store(int32_t* buffer, int32_t index, int64_t re, int64_t im) {
  buffer[2 * index] = wmaSaturate32(re);
  buffer[2 * index + 1] = wmaSaturate32(im);
}

// (value x factor) >> shift, the factor being a 16-bit fraction pair.
Complex64 rotate(const Complex64& value, const WmaQ15Pair& factor, int shift) {
  return Complex64{(value.re * factor.re - value.im * factor.im) >> shift,
                   (value.re * factor.im + value.im * factor.re) >> shift};
}

int32_t log2Of(int32_t length) {
  int32_t bits = 0;
  while ((int32_t{1} << bits) < length) ++bits;
  return bits;
}

const WmaQ15Pair* rotationFor(int32_t length) {
  switch (length) {
    case 32: return kWmaRotation32;
    case 64: return kWmaRotation64;
    case 128: return kWmaRotation128;
    case 256: return kWmaRotation256;
    case 512: return kWmaRotation512;
    case 1024: return kWmaRotation1024;
    case 2048: return kWmaRotation2048;
    default: return nullptr;
  }
}

const WmaQ15Pair* radix4TwiddlesFor(int32_t points) {
  switch (points) {
    case 1024: return kWmaRadix4Twiddle1024;
    case 256: return kWmaRadix4Twiddle256;
    case 64: return kWmaRadix4Twiddle64;
    default: return kWmaRadix4Twiddle16;
  }
}

const WmaQ15Pair* radix2TwiddlesFor(int32_t points) {
  switch (points) {
    case 512: return kWmaRadix2Twiddle512;
    case 128: return kWmaRadix2Twiddle128;
    default: return kWmaRadix2Twiddle32;
  }
}

// Pairs value 2m with value N-1-2m as one complex value and rotates it; values m and M-1-m are
// done together so that the rotation can write over its own input.
void preRotate(const int32_t* coefficients, int32_t* out, int32_t length, const WmaQ15Pair* table,
               int shift) {
  const int32_t points = length / 2;
  for (int32_t m = 0; m < points / 2; ++m) {
    const int32_t mirror = points - 1 - m;
    const Complex64 first{coefficients[2 * m], coefficients[length - 1 - 2 * m]};
    const Complex64 second{coefficients[2 * mirror], coefficients[length - 1 - 2 * mirror]};
    const Complex64 a = rotate(first, table[m], shift);
    const Complex64 b = rotate(second, table[mirror], shift);
    store(out, m, a.re, a.im);
    store(out, mirror, b.re, b.im);
  }
}

void postRotate(int32_t* values, int32_t length, const WmaQ15Pair* table) {
  const int32_t points = length / 2;
  for (int32_t q = 0; q < points / 2; ++q) {
    const int32_t mirror = points - 1 - q;
    const Complex64 a = rotate(load(values, q), table[q], 16);
    const Complex64 b = rotate(load(values, mirror), table[mirror], 16);
    values[2 * q] = wmaSaturate32(a.im);
    values[length - 1 - 2 * q] = wmaSaturate32(-a.re);
    values[2 * mirror] = wmaSaturate32(b.im);
    values[length - 1 - 2 * mirror] = wmaSaturate32(-b.re);
  }
}

void radix2Stage(const int32_t* in, int32_t* out, int32_t points, int32_t stride) {
  const WmaQ15Pair* twiddles = radix2TwiddlesFor(points);
  const int32_t half = points / 2;
  for (int32_t p = 0; p < half; ++p) {
    for (int32_t q = 0; q < stride; ++q) {
      const Complex64 a = load(in, q + stride * p);
      const Complex64 b = load(in, q + stride * (p + half));
      store(out, q + stride * 2 * p, (a.re + b.re) >> 1, (a.im + b.im) >> 1);
      const Complex64 d = rotate(Complex64{a.re - b.re, a.im - b.im}, twiddles[p], 16);
      store(out, q + stride * (2 * p + 1), d.re, d.im);
    }
  }
}

void radix4Stage(const int32_t* in, int32_t* out, int32_t points, int32_t stride) {
  const WmaQ15Pair* twiddles = radix4TwiddlesFor(points);
  const int32_t quarter = points / 4;
  for (int32_t p = 0; p < quarter; ++p) {
    const WmaQ15Pair* w = twiddles + 3 * p;
    for (int32_t q = 0; q < stride; ++q) {
      const Complex64 a = load(in, q + stride * p);
      const Complex64 b = load(in, q + stride * (p + quarter));
      const Complex64 c = load(in, q + stride * (p + 2 * quarter));
      const Complex64 d = load(in, q + stride * (p + 3 * quarter));
      const Complex64 apc{a.re + c.re, a.im + c.im};
      const Complex64 amc{a.re - c.re, a.im - c.im};
      const Complex64 bpd{b.re + d.re, b.im + d.im};
      const Complex64 jbmd{d.im - b.im, b.re - d.re};
      store(out, q + stride * 4 * p, (apc.re + bpd.re) >> 2, (apc.im + bpd.im) >> 2);
      const Complex64 y1 = rotate(Complex64{amc.re - jbmd.re, amc.im - jbmd.im}, w[0], 16);
      const Complex64 y2 = rotate(Complex64{apc.re - bpd.re, apc.im - bpd.im}, w[1], 16);
      const Complex64 y3 = rotate(Complex64{amc.re + jbmd.re, amc.im + jbmd.im}, w[2], 16);
      store(out, q + stride * (4 * p + 1), y1.re, y1.im);
      store(out, q + stride * (4 * p + 2), y2.re, y2.im);
      store(out, q + stride * (4 * p + 3), y3.re, y3.im);
    }
  }
}

void finalRadix4Stage(const int32_t* in, int32_t* out, int32_t stride) {
  for (int32_t q = 0; q < stride; ++q) {
    const Complex64 a = load(in, q);
    const Complex64 b = load(in, q + stride);
    const Complex64 c = load(in, q + 2 * stride);
    const Complex64 d = load(in, q + 3 * stride);
    const Complex64 apc{a.re + c.re, a.im + c.im};
    const Complex64 amc{a.re - c.re, a.im - c.im};
    const Complex64 bpd{b.re + d.re, b.im + d.im};
    const Complex64 jbmd{d.im - b.im, b.re - d.re};
    store(out, q, apc.re + bpd.re, apc.im + bpd.im);
    store(out, q + stride, amc.re - jbmd.re, amc.im - jbmd.im);
    store(out, q + 2 * stride, apc.re - bpd.re, apc.im - bpd.im);
    store(out, q + 3 * stride, amc.re + jbmd.re, amc.im + jbmd.im);
  }
}

int32_t stageCount(int32_t points) {
  const int32_t bits = log2Of(points);
  return (bits & 1) + bits / 2;
}

// FFT of `points` complex values from `first` (which the pre-rotation filled); the result ends
// in the other buffer when the stage count is odd, so the caller picks `first` accordingly.
void selfSortingFft(int32_t* first, int32_t* second, int32_t points) {
  int32_t* in = first;
  int32_t* out = second;
  int32_t size = points;
  int32_t stride = 1;
  if (log2Of(points) & 1) {
    radix2Stage(in, out, size, stride);
    int32_t* swap = in;
    in = out;
    out = swap;
    size /= 2;
    stride *= 2;
  }
  while (size > 4) {
    radix4Stage(in, out, size, stride);
    int32_t* swap = in;
    in = out;
    out = swap;
    size /= 4;
    stride *= 4;
  }
  finalRadix4Stage(in, out, stride);
}

bool isWindowLength(int32_t length) {
  return length >= 2 && length <= kLargestLength && (length & (length - 1)) == 0;
}

void passThrough(int32_t* values, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) values[i] >>= 5;
}

void overlapChannels(int32_t* const* kept, int32_t channels, int32_t previousLength,
                     int32_t currentLength) {
  const int32_t previousHalf = previousLength / 2;
  const int32_t currentHalf = currentLength / 2;
  const int32_t overlap = previousLength < currentLength ? previousLength : currentLength;
  if (!isWindowLength(overlap)) {
    for (int32_t c = 0; c < channels; ++c) passThrough(kept[c], 0, previousHalf + currentHalf);
    return;
  }
  const int32_t half = overlap / 2;
  const WmaQ15Pair* window = kWmaSineWindows + (half - 1);
  for (int32_t c = 0; c < channels; ++c) {
    int32_t* values = kept[c];
    passThrough(values, 0, previousHalf - half);
    for (int32_t v = 0; v < half; ++v) {
      const int64_t previous = values[previousHalf - 1 - v];
      const int64_t current = values[previousHalf + v];
      const int64_t rising = window[v].im;
      const int64_t falling = window[v].re;
      values[previousHalf - 1 - v] = wmaSaturate32((rising * previous - falling * current) >> 19);
      values[previousHalf + v] = wmaSaturate32((falling * previous + rising * current) >> 19);
    }
    passThrough(values, previousHalf + half, previousHalf + currentHalf);
  }
}

}  // namespace

bool wmaImdctSupports(int32_t length) { return rotationFor(length) != nullptr; }

bool wmaInverseMdct(int32_t* coefficients, int32_t length, int32_t codedLength, bool halfRate) {
  const WmaQ15Pair* rotation = rotationFor(length);
  if (rotation == nullptr) {
    std::printf("mdct %d: not support\n", static_cast<int>(length));
    return false;
  }
  for (int32_t i = codedLength < 0 ? 0 : codedLength; i < length; ++i) coefficients[i] = 0;
  int32_t work[kLargestLength];
  const int32_t points = length / 2;
  const bool startInWork = (stageCount(points) & 1) != 0;
  int32_t* first = startInWork ? work : coefficients;
  int32_t* second = startInWork ? coefficients : work;
  preRotate(coefficients, first, length, rotation, halfRate ? 16 : 15);
  selfSortingFft(first, second, points);
  postRotate(coefficients, length, rotation);
  return true;
}

void wmaOverlap(int32_t* kept, int32_t previousLength, int32_t currentLength) {
  int32_t* channels[1] = {kept};
  overlapChannels(channels, 1, previousLength, currentLength);
}

void wmaOverlapPair(int32_t* keptFirst, int32_t* keptSecond, int32_t previousLength,
                    int32_t currentLength) {
  int32_t* channels[2] = {keptFirst, keptSecond};
  overlapChannels(channels, 2, previousLength, currentLength);
}

}  // namespace audiosrv
