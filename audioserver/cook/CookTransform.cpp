// The transform runs as a type-IV cosine transform of N points (pre-rotation, FFT of N/2
// points, post-rotation) whose output is unfolded into the 2N samples of the lapped transform.
#include "cook/CookTransform.h"

namespace audiosrv {
namespace cook {
namespace {

struct Complex {
  int32_t re;
  int32_t im;
};

Complex rotate(int64_t re, int64_t im, const int32_t* twiddle) {
  int64_t c = twiddle[0];
  int64_t s = twiddle[1];
  return {static_cast<int32_t>((re * c - im * s + (1 << 29)) >> 30),
          static_cast<int32_t>((re * s + im * c + (1 << 29)) >> 30)};
}

void fft(const CookTransformTables& tables, int points, Complex* z) {
  for (int i = 0; i < tables.swapPairCount; ++i) {
    Complex t = z[tables.swapPairs[2 * i]];
    z[tables.swapPairs[2 * i]] = z[tables.swapPairs[2 * i + 1]];
    z[tables.swapPairs[2 * i + 1]] = t;
  }
  // The first twiddle of every group is 1 and the middle one -i: both are taken without a
  // multiplication.
  for (int half = 1; half < points; half *= 2) {
    int stride = points / (2 * half);
    for (int start = 0; start < points; start += 2 * half) {
      for (int j = 0; j < half; ++j) {
        Complex a = z[start + j];
        Complex c = z[start + j + half];
        Complex b = j == 0 ? c : 2 * j == half ? Complex{c.im, -c.re} : rotate(c.re, c.im, tables.fftTwiddles + 2 * j * stride);
        z[start + j] = {a.re + b.re, a.im + b.im};
        z[start + j + half] = {a.re - b.re, a.im - b.im};
      }
    }
  }
}

}  // namespace

void inverseTransform(const CookTransformTables& tables, int n, const int32_t* coefficients, int32_t* out) {
  int m = n / 2;
  Complex z[512];
  for (int k = 0; k < m; ++k) z[k] = rotate(coefficients[2 * k], coefficients[n - 1 - 2 * k], tables.preRotation + 2 * k);
  fft(tables, m, z);
  int32_t cosine[1024];
  for (int k = 0; k < m; ++k) {
    Complex w = rotate(z[k].re, z[k].im, tables.postRotation + 2 * k);
    cosine[2 * k] = w.re;
    cosine[n - 1 - 2 * k] = -w.im;
  }
  // Unfold: the lapped transform's sample i is the negated cosine transform's sample i + n/2,
  // mirrored and negated again past n.
  int half = n / 2;
  for (int i = 0; i < half; ++i) out[i] = -cosine[i + half];
  for (int i = half; i < 3 * half; ++i) out[i] = cosine[3 * half - 1 - i];
  for (int i = 3 * half; i < 2 * n; ++i) out[i] = cosine[i - 3 * half];
}

}  // namespace cook
}  // namespace audiosrv
