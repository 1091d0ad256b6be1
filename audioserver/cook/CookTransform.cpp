// The transform runs as a type-IV cosine transform of N points: pre-rotation, an FFT of N/2
// points in radix-4 stages (led by one radix-8 stage when log2(N/2) is odd) after a bit reversal
// by swap pairs, and post-rotation. Rotations and twiddles are Q30.
#include "cook/CookTransform.h"

namespace audiosrv {
namespace cook {
namespace {

struct Complex {
  int32_t re;
  int32_t im;
};

constexpr int64_t kTransformLimit = 0x3FFFFFFF;
constexpr int kTwiddleFraction = 30;
constexpr int64_t kHalfOfOne = int64_t{1} << (kTwiddleFraction - 1);
// The square root of one half in units of 2^-16, halved: the upper 16 bits of 0x5A82799A.
constexpr int64_t kHalfRootHalf16 = 23170;

int64_t saturated(int64_t value) {
  return value > kTransformLimit ? kTransformLimit : value < -kTransformLimit ? -kTransformLimit : value;
}

Complex multiply(Complex z, const int32_t* twiddle) {
  int64_t c = twiddle[0];
  int64_t s = twiddle[1];
  return {static_cast<int32_t>((z.re * c - z.im * s + kHalfOfOne) >> kTwiddleFraction),
          static_cast<int32_t>((z.re * s + z.im * c + kHalfOfOne) >> kTwiddleFraction)};
}

Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
// Multiplication by -i, the forward transform's quarter turn.
Complex quarterTurn(Complex z) { return {z.im, -z.re}; }
Complex half(Complex z) { return {z.re >> 1, z.im >> 1}; }

void swapPairs(const CookTransformTables& tables, Complex* z) {
  for (int i = 0; i < tables.swapPairCount; ++i) {
    Complex t = z[tables.swapPairs[2 * i]];
    z[tables.swapPairs[2 * i]] = z[tables.swapPairs[2 * i + 1]];
    z[tables.swapPairs[2 * i + 1]] = t;
  }
}

// (a + W b) / 2 and (a - W b) / 2 for W = (1 - i) / sqrt(2): the sums that need sqrt(1/2) are
// multiplied by its half, the values they meet are halved.
void eighthTurnPair(Complex a, Complex b, Complex* plus, Complex* minus) {
  int32_t re = static_cast<int32_t>((static_cast<int64_t>(b.re) + b.im) * kHalfRootHalf16 >> 16);
  int32_t im = static_cast<int32_t>((static_cast<int64_t>(b.im) - b.re) * kHalfRootHalf16 >> 16);
  Complex h = half(a);
  *plus = {h.re + re, h.im + im};
  *minus = {h.re - re, h.im - im};
}

// One 8-point transform of bit-reversed inputs, scaled by 1/2.
void radix8(Complex* x) {
  Complex a0 = add(x[0], x[1]), a1 = sub(x[0], x[1]), a2 = add(x[2], x[3]), a3 = sub(x[2], x[3]);
  Complex a4 = add(x[4], x[5]), a5 = sub(x[4], x[5]), a6 = add(x[6], x[7]), a7 = sub(x[6], x[7]);
  Complex b0 = add(a0, a2), b2 = sub(a0, a2), b1 = add(a1, quarterTurn(a3)), b3 = sub(a1, quarterTurn(a3));
  Complex b4 = add(a4, a6), b6 = sub(a4, a6), b5 = add(a5, quarterTurn(a7)), b7 = sub(a5, quarterTurn(a7));
  x[0] = half(add(b0, b4));
  x[4] = half(sub(b0, b4));
  x[2] = half(add(b2, quarterTurn(b6)));
  x[6] = half(sub(b2, quarterTurn(b6)));
  eighthTurnPair(b1, b5, &x[1], &x[5]);
  // W^3 = -i W: b3 meets the quarter-turned b7 on the same diagonal.
  eighthTurnPair(b3, quarterTurn(b7), &x[3], &x[7]);
}

// Combines four transforms of `quarter` points each into one of 4 * quarter points.
void radix4Stage(const CookTransformTables& tables, int points, int quarter, Complex* z) {
  int stride = points / (4 * quarter);
  for (int start = 0; start < points; start += 4 * quarter) {
    for (int j = 0; j < quarter; ++j) {
      Complex* p = z + start + j;
      Complex a = p[0];
      Complex b = p[quarter];
      Complex c = p[2 * quarter];
      Complex d = p[3 * quarter];
      if (j != 0) {
        b = multiply(b, tables.fftTwiddles + 2 * (2 * j * stride));
        c = multiply(c, tables.fftTwiddles + 2 * (j * stride));
        d = multiply(d, tables.fftTwiddles + 2 * (3 * j * stride));
      }
      Complex sum = add(a, b), difference = sub(a, b);
      Complex outer = add(c, d), inner = quarterTurn(sub(c, d));
      p[0] = add(sum, outer);
      p[2 * quarter] = sub(sum, outer);
      p[quarter] = add(difference, inner);
      p[3 * quarter] = sub(difference, inner);
    }
  }
}

// A forward FFT of `points` (128, 256 or 512); returns the bits it scaled its output down by.
int fft(const CookTransformTables& tables, int points, Complex* z) {
  swapPairs(tables, z);
  int size = 1;
  int scaledDown = 0;
  if ((__builtin_ctz(points) & 1) != 0) {
    for (int start = 0; start < points; start += 8) radix8(z + start);
    size = 8;
    scaledDown = 1;
  }
  for (; size < points; size *= 4) radix4Stage(tables, points, size, z);
  return scaledDown;
}

}  // namespace

int spectrumExponent(int n, int32_t largest) {
  int bits = 0;
  while (bits < 31 && (int64_t{1} << bits) <= largest) ++bits;
  return 29 - bits - (__builtin_ctz(static_cast<unsigned>(n)) - 1);
}

void inverseTransform(const CookTransformTables& tables, int n, const int32_t* coefficients, int exponent,
                      int32_t* out) {
  int m = n / 2;
  int down = exponent > kPlainTransformExponent ? 0 : 4 - exponent;
  // Coefficients are below 2^30: 29 bits down leave nothing to grow into overflow.
  if (down > 29) down = 29;
  Complex z[512];
  int preShift = kTwiddleFraction + down;
  int64_t preRound = int64_t{1} << (preShift - 1);
  for (int k = 0; k < m; ++k) {
    int64_t re = coefficients[2 * k];
    int64_t im = coefficients[n - 1 - 2 * k];
    const int32_t* t = tables.preRotation + 2 * k;
    z[k] = {static_cast<int32_t>((re * t[0] - im * t[1] + preRound) >> preShift),
            static_cast<int32_t>((re * t[1] + im * t[0] + preRound) >> preShift)};
  }
  int up = down + fft(tables, m, z);
  int postShift = kTwiddleFraction - up;
  int64_t postRound = postShift > 0 ? int64_t{1} << (postShift - 1) : 0;
  for (int k = 0; k < m; ++k) {
    int64_t re = z[k].re;
    int64_t im = z[k].im;
    const int32_t* t = tables.postRotation + 2 * k;
    int64_t wr = re * t[0] - im * t[1];
    int64_t wi = re * t[1] + im * t[0];
    wr = (wr + postRound) >> postShift;
    wi = (wi + postRound) >> postShift;
    out[2 * k] = static_cast<int32_t>(saturated(wr));
    out[n - 1 - 2 * k] = static_cast<int32_t>(saturated(-wi));
  }
}

}  // namespace cook
}  // namespace audiosrv
