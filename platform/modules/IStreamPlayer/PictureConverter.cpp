// The 4:2:0 to bgra converter. Every sample is widened to 16 bits and scaled by 8, its offset
// taken off and multiplied by a 13-bit factor keeping the high half (a signed 16 x 16 multiply);
// a colour is the luma term plus its chroma terms, added with 16-bit saturation and clamped to a
// byte. Those are libswscale's steps and numbers for this conversion, which is why the pixels
// match its own bit for bit; the vector code here does 32 pixels at a time where libswscale's
// does 8.
#include "PictureConverter.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VIREO_PICTURE_CONVERTER_X86 1
#endif

namespace vireo_platform {

namespace {

// The terms for BT.601 limited range in and full range out: luma scaled by 255 / 219 from 16,
// red 1.596 x Cr, green -0.392 x Cb - 0.813 x Cr, blue 2.017 x Cb, each factor in units of
// 1 / 8192 rounded to the nearest (halves up); the offsets are 16 and 128 scaled by 8.
const int16_t kLumaFactor = 9539;
const int16_t kLumaOffset = 128;
const int16_t kChromaOffset = 1024;
const int16_t kRedFromCr = 13075;
const int16_t kGreenFromCb = -3209;
const int16_t kGreenFromCr = -6660;
const int16_t kBlueFromCb = 16525;

#ifdef VIREO_PICTURE_CONVERTER_X86

int16_t Saturate16(int32_t value) { return int16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }

uint8_t ClampByte(int32_t value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// The high half of a signed 16 x 16 multiply.
int32_t HighHalf(int32_t a, int32_t b) { return (a * b) >> 16; }

// One pixel, as the vector code makes it.
void ConvertPixel(uint8_t luma, uint8_t cb, uint8_t cr, uint8_t* bgra) {
  const int32_t y = HighHalf(luma * 8 - kLumaOffset, kLumaFactor);
  const int32_t u = cb * 8 - kChromaOffset;
  const int32_t v = cr * 8 - kChromaOffset;
  const int32_t green = Saturate16(HighHalf(u, kGreenFromCb) + HighHalf(v, kGreenFromCr));
  bgra[0] = ClampByte(Saturate16(y + HighHalf(u, kBlueFromCb)));
  bgra[1] = ClampByte(Saturate16(y + green));
  bgra[2] = ClampByte(Saturate16(y + HighHalf(v, kRedFromCr)));
  bgra[3] = 255;
}

// 32 pixels: the even and the odd ones of each chroma pair are worked out apart (each 16-bit
// lane holds one pair) and woven back together when stored.
__attribute__((target("avx2"))) void ConvertRow(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                                uint8_t* bgra, int32_t width) {
  const __m256i lumaFactor = _mm256_set1_epi16(kLumaFactor);
  const __m256i lumaOffset = _mm256_set1_epi16(kLumaOffset);
  const __m256i chromaOffset = _mm256_set1_epi16(kChromaOffset);
  const __m256i redFromCr = _mm256_set1_epi16(kRedFromCr);
  const __m256i greenFromCb = _mm256_set1_epi16(kGreenFromCb);
  const __m256i greenFromCr = _mm256_set1_epi16(kGreenFromCr);
  const __m256i blueFromCb = _mm256_set1_epi16(kBlueFromCb);
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const __m256i opaque = _mm256_set1_epi8(-1);
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x));
    __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2)));
    __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2)));
    u = _mm256_sub_epi16(_mm256_slli_epi16(u, 3), chromaOffset);
    v = _mm256_sub_epi16(_mm256_slli_epi16(v, 3), chromaOffset);
    const __m256i blueTerm = _mm256_mulhi_epi16(u, blueFromCb);
    const __m256i redTerm = _mm256_mulhi_epi16(v, redFromCr);
    const __m256i greenTerm = _mm256_adds_epi16(_mm256_mulhi_epi16(u, greenFromCb), _mm256_mulhi_epi16(v, greenFromCr));
    __m256i even = _mm256_and_si256(y, lowBytes);
    __m256i odd = _mm256_srli_epi16(y, 8);
    even = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(even, 3), lumaOffset), lumaFactor);
    odd = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(odd, 3), lumaOffset), lumaFactor);
    // Per 128-bit half: the 8 even pixels' bytes, then the 8 odd ones'.
    const __m256i blue = _mm256_packus_epi16(_mm256_adds_epi16(even, blueTerm), _mm256_adds_epi16(odd, blueTerm));
    const __m256i green = _mm256_packus_epi16(_mm256_adds_epi16(even, greenTerm), _mm256_adds_epi16(odd, greenTerm));
    const __m256i red = _mm256_packus_epi16(_mm256_adds_epi16(even, redTerm), _mm256_adds_epi16(odd, redTerm));
    const __m256i blueGreenEven = _mm256_unpacklo_epi8(blue, green);
    const __m256i blueGreenOdd = _mm256_unpackhi_epi8(blue, green);
    const __m256i redAlphaEven = _mm256_unpacklo_epi8(red, opaque);
    const __m256i redAlphaOdd = _mm256_unpackhi_epi8(red, opaque);
    const __m256i evenLow = _mm256_unpacklo_epi16(blueGreenEven, redAlphaEven);
    const __m256i evenHigh = _mm256_unpackhi_epi16(blueGreenEven, redAlphaEven);
    const __m256i oddLow = _mm256_unpacklo_epi16(blueGreenOdd, redAlphaOdd);
    const __m256i oddHigh = _mm256_unpackhi_epi16(blueGreenOdd, redAlphaOdd);
    // Pixels 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27, 12-15 and 28-31.
    const __m256i pixels0 = _mm256_unpacklo_epi32(evenLow, oddLow);
    const __m256i pixels4 = _mm256_unpackhi_epi32(evenLow, oddLow);
    const __m256i pixels8 = _mm256_unpacklo_epi32(evenHigh, oddHigh);
    const __m256i pixels12 = _mm256_unpackhi_epi32(evenHigh, oddHigh);
    __m256i* out = reinterpret_cast<__m256i*>(bgra + size_t(x) * 4);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(pixels0, pixels4, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(pixels8, pixels12, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(pixels0, pixels4, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(pixels8, pixels12, 0x31));
  }
  for (; x < width; ++x) ConvertPixel(luma[x], cb[x / 2], cr[x / 2], bgra + size_t(x) * 4);
}

bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

#else

void ConvertRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) {}

bool ProcessorHasAvx2() { return false; }

#endif

}  // namespace

bool PictureConverterAvailable() { return ProcessorHasAvx2(); }

bool PictureConverterTakes(int32_t width, int32_t height) {
  return PictureConverterAvailable() && width > 0 && width % kConvertedWidthMultiple == 0 && height > 0 &&
         height % 2 == 0;
}

bool ConvertYuv420ToBgra(const uint8_t* const planes[3], const int strides[3], int32_t width, int32_t height,
                         uint8_t* target, ptrdiff_t targetStride) {
  if (!PictureConverterTakes(width, height)) return false;
  for (int32_t row = 0; row < height; ++row) {
    ConvertRow(planes[0] + ptrdiff_t(row) * strides[0], planes[1] + ptrdiff_t(row / 2) * strides[1],
               planes[2] + ptrdiff_t(row / 2) * strides[2], target + ptrdiff_t(row) * targetStride, width);
  }
  return true;
}

}  // namespace vireo_platform
