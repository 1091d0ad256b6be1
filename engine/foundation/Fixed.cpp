// 16.16 fixed-point arithmetic: products from 16-bit partial products, 64-bit division,
// Newton square root and quarter-degree table trigonometry. Wrapping steps run on
// uint32_t so that overflow is defined; a signed half is its two's-complement pattern.
#include "foundation/Fixed.h"

#include "foundation/Wrap32.h"

// sin(i/4 degrees) x 2^31 truncated for i = 0..360; entry 361 mirrors 359 so that a
// look-up at exactly 90 degrees can read one step past the end.
const uint32_t kSineTable[kSineTableSize] = {
    0x00000000u, 0x008EFA17u, 0x011DF37Cu, 0x01ACEB7Cu, 0x023BE165u, 0x02CAD484u, 0x0359C428u, 0x03E8AF9Du, 0x04779632u,
    0x05067734u, 0x059551F1u, 0x062425B6u, 0x06B2F1D2u, 0x0741B592u, 0x07D07044u, 0x085F2136u, 0x08EDC7B6u, 0x097C6312u,
    0x0A0AF299u, 0x0A997597u, 0x0B27EB5Cu, 0x0BB65335u, 0x0C44AC72u, 0x0CD2F660u, 0x0D61304Du, 0x0DEF5989u, 0x0E7D7162u,
    0x0F0B7727u, 0x0F996A26u, 0x102749AEu, 0x10B5150Fu, 0x1142CB97u, 0x11D06C96u, 0x125DF75Bu, 0x12EB6B35u, 0x1378C774u,
    0x14060B67u, 0x1493365Fu, 0x152047AAu, 0x15AD3E9Au, 0x163A1A7Eu, 0x16C6DAA6u, 0x17537E63u, 0x17E00505u, 0x186C6DDDu,
    0x18F8B83Cu, 0x1984E373u, 0x1A10EED2u, 0x1A9CD9ACu, 0x1B28A351u, 0x1BB44B13u, 0x1C3FD044u, 0x1CCB3236u, 0x1D56703Bu,
    0x1DE189A5u, 0x1E6C7DC7u, 0x1EF74BF2u, 0x1F81F37Bu, 0x200C73B4u, 0x2096CBF0u, 0x2120FB83u, 0x21AB01BFu, 0x2234DDFAu,
    0x22BE8F87u, 0x234815BAu, 0x23D16FE7u, 0x245A9D64u, 0x24E39D85u, 0x256C6F9Fu, 0x25F51307u, 0x267D8713u, 0x2705CB19u,
    0x278DDE6Eu, 0x2815C069u, 0x289D7061u, 0x2924EDABu, 0x29AC37A0u, 0x2A334D95u, 0x2ABA2EE3u, 0x2B40DAE2u, 0x2BC750E9u,
    0x2C4D9050u, 0x2CD39870u, 0x2D5968A2u, 0x2DDF003Fu, 0x2E645EA0u, 0x2EE9831Fu, 0x2F6E6D15u, 0x2FF31BDDu, 0x30778ED2u,
    0x30FBC54Du, 0x317FBEAAu, 0x32037A45u, 0x3286F778u, 0x330A35A1u, 0x338D341Au, 0x340FF242u, 0x34926F73u, 0x3514AB0Du,
    0x3596A46Cu, 0x36185AEEu, 0x3699CDF1u, 0x371AFCD4u, 0x379BE6F6u, 0x381C8BB5u, 0x389CEA71u, 0x391D028Bu, 0x399CD362u,
    0x3A1C5C56u, 0x3A9B9CC9u, 0x3B1A941Cu, 0x3B9941B0u, 0x3C17A4E8u, 0x3C95BD25u, 0x3D1389CBu, 0x3D910A3Cu, 0x3E0E3DDBu,
    0x3E8B240Eu, 0x3F07BC37u, 0x3F8405BBu, 0x40000000u, 0x407BAA69u, 0x40F7045Fu, 0x41720D45u, 0x41ECC483u, 0x42672980u,
    0x42E13BA3u, 0x435AFA54u, 0x43D464FAu, 0x444D7AFFu, 0x44C63BCBu, 0x453EA6C7u, 0x45B6BB5Du, 0x462E78F8u, 0x46A5DF02u,
    0x471CECE6u, 0x4793A210u, 0x4809FDEBu, 0x487FFFE3u, 0x48F5A767u, 0x496AF3E1u, 0x49DFE4C2u, 0x4A547975u, 0x4AC8B16Bu,
    0x4B3C8C11u, 0x4BB008D8u, 0x4C232730u, 0x4C95E687u, 0x4D084651u, 0x4D7A45FDu, 0x4DEBE4FEu, 0x4E5D22C5u, 0x4ECDFEC6u,
    0x4F3E7874u, 0x4FAE8F42u, 0x501E42A5u, 0x508D9211u, 0x50FC7CFBu, 0x516B02D8u, 0x51D92320u, 0x5246DD48u, 0x52B430C8u,
    0x53211D18u, 0x538DA1AEu, 0x53F9BE04u, 0x54657194u, 0x54D0BBD6u, 0x553B9C45u, 0x55A6125Bu, 0x56101D94u, 0x5679BD6Bu,
    0x56E2F15Du, 0x574BB8E6u, 0x57B41383u, 0x581C00B3u, 0x58837FF3u, 0x58EA90C3u, 0x595132A2u, 0x59B7650Fu, 0x5A1D278Cu,
    0x5A827999u, 0x5AE75AB9u, 0x5B4BCA6Cu, 0x5BAFC836u, 0x5C13539Au, 0x5C766C1Cu, 0x5CD91140u, 0x5D3B428Bu, 0x5D9CFF83u,
    0x5DFE47ADu, 0x5E5F1A90u, 0x5EBF77B4u, 0x5F1F5EA0u, 0x5F7ECEDDu, 0x5FDDC7F3u, 0x603C496Cu, 0x609A52D2u, 0x60F7E3B0u,
    0x6154FB90u, 0x61B19A00u, 0x620DBE8Bu, 0x626968BEu, 0x62C49827u, 0x631F4C54u, 0x637984D4u, 0x63D34136u, 0x642C810Bu,
    0x648543E3u, 0x64DD894Fu, 0x653550E2u, 0x658C9A2Du, 0x65E364C4u, 0x6639B03Au, 0x668F7C24u, 0x66E4C817u, 0x673993A8u,
    0x678DDE6Eu, 0x67E1A7FFu, 0x6834EFF3u, 0x6887B5E1u, 0x68D9F964u, 0x692BBA13u, 0x697CF789u, 0x69CDB161u, 0x6A1DE736u,
    0x6A6D98A4u, 0x6ABCC547u, 0x6B0B6CBCu, 0x6B598EA2u, 0x6BA72A97u, 0x6BF4403Au, 0x6C40CF2Bu, 0x6C8CD70Bu, 0x6CD8577Au,
    0x6D23501Au, 0x6D6DC08Eu, 0x6DB7A879u, 0x6E01077Fu, 0x6E49DD44u, 0x6E92296Du, 0x6ED9EBA1u, 0x6F212385u, 0x6F67D0C0u,
    0x6FADF2FCu, 0x6FF389DFu, 0x70389513u, 0x707D1443u, 0x70C10717u, 0x71046D3Du, 0x71474660u, 0x7189922Bu, 0x71CB504Eu,
    0x720C8074u, 0x724D224Eu, 0x728D358Bu, 0x72CCB9DAu, 0x730BAEEDu, 0x734A1474u, 0x7387EA23u, 0x73C52FABu, 0x7401E4C0u,
    0x743E0917u, 0x74799C65u, 0x74B49E5Fu, 0x74EF0EBBu, 0x7528ED32u, 0x75623979u, 0x759AF34Bu, 0x75D31A60u, 0x760AAE72u,
    0x7641AF3Cu, 0x76781C79u, 0x76ADF5E6u, 0x76E33B3Eu, 0x7717EC41u, 0x774C08ABu, 0x777F903Bu, 0x77B282B3u, 0x77E4DFD1u,
    0x7816A758u, 0x7847D909u, 0x787874A6u, 0x78A879F4u, 0x78D7E8B5u, 0x7906C0AFu, 0x793501A8u, 0x7962AB66u, 0x798FBDB0u,
    0x79BC384Du, 0x79E81B06u, 0x7A1365A4u, 0x7A3E17F2u, 0x7A6831B9u, 0x7A91B2C7u, 0x7ABA9AE6u, 0x7AE2E9E3u, 0x7B0A9F8Du,
    0x7B31BBB2u, 0x7B583E20u, 0x7B7E26A9u, 0x7BA3751Du, 0x7BC8294Cu, 0x7BEC430Au, 0x7C0FC229u, 0x7C32A67Du, 0x7C54EFDBu,
    0x7C769E17u, 0x7C97B108u, 0x7CB82885u, 0x7CD80464u, 0x7CF7447Eu, 0x7D15E8ADu, 0x7D33F0C9u, 0x7D515CAEu, 0x7D6E2C37u,
    0x7D8A5F3Fu, 0x7DA5F5A4u, 0x7DC0EF44u, 0x7DDB4BFBu, 0x7DF50BABu, 0x7E0E2E32u, 0x7E26B371u, 0x7E3E9B49u, 0x7E55E59Du,
    0x7E6C9250u, 0x7E82A146u, 0x7E981262u, 0x7EACE58Au, 0x7EC11AA4u, 0x7ED4B197u, 0x7EE7AA4Bu, 0x7EFA04A8u, 0x7F0BC096u,
    0x7F1CDE00u, 0x7F2D5CD1u, 0x7F3D3CF3u, 0x7F4C7E53u, 0x7F5B20DFu, 0x7F692483u, 0x7F76892Eu, 0x7F834ED0u, 0x7F8F7558u,
    0x7F9AFCB8u, 0x7FA5E4E1u, 0x7FB02DC5u, 0x7FB9D758u, 0x7FC2E18Eu, 0x7FCB4C5Au, 0x7FD317B4u, 0x7FDA4390u, 0x7FE0CFE7u,
    0x7FE6BCAFu, 0x7FEC09E2u, 0x7FF0B779u, 0x7FF4C56Eu, 0x7FF833BDu, 0x7FFB025Fu, 0x7FFD3153u, 0x7FFEC096u, 0x7FFFB025u,
    0x80000000u, 0x7FFFB025u,
};

namespace {

// The value equals high x 65536 + low for negative numbers too: -1 splits into 0xFFFFFFFF and
// 0xFFFF. Products of these halves are therefore right modulo 2^32.
struct Halves {
  uint32_t high;  // arithmetic a >> 16, as a wrapping pattern
  uint32_t low;   // a & 0xFFFF
};

Halves Split(int32_t a) { return Halves{static_cast<uint32_t>(a >> 16), static_cast<uint32_t>(a) & 0xFFFFu}; }

int32_t ToSigned(uint32_t v) { return static_cast<int32_t>(v); }

// An angle constant given at 20 fraction bits, brought to k fraction bits.
int64_t AngleAt(int64_t value20, int k) {
  if (k < 0) k = 0;
  if (k > 31) k = 31;
  // For example 0x5A00000 is 90 degrees at 20 fraction bits, and k = 16 shifts it right by 4 to
  // 0x5A0000.
  if (k <= 20) return value20 >> (20 - k);
  return value20 << (k - 20);
}

// Brings an angle into one turn. The upper end is included: -360 degrees comes back as 360, not 0,
// and _FPSin and _FPCos both give the right answer for a full turn.
int64_t ReduceAngle(int32_t angle, int k) {
  const int64_t full = AngleAt(0x16800000, k);
  int64_t s = angle;
  if (full <= 0) return 0;
  if (s >= full) s %= full;
  if (s < 0) s += full * ((-s) / full + 1);
  return s;
}

}  // namespace

int32_t FixedMul(int32_t a, int32_t b) {
  const Halves x = Split(a), y = Split(b);
  // Only the product of the low halves has bits below the result's last place, so the rounding
  // half goes there alone. For 1.5 x 2.5 the four terms are 0x20000, 0x10000, 0x8000 and 0x4000,
  // which add up to 0x3C000, or 3.75.
  return ToSigned(((x.high * y.high) << 16) + x.low * y.high + y.low * x.high + ((x.low * y.low + 0x8000u) >> 16));
}

int32_t _FPMul(int32_t a, int32_t b, int n) {
  // An n of 0 would make the shift by 32 - n below as wide as the word, which is undefined.
  if (n < 1) n = 1;
  if (n > 32) n = 32;
  const Halves x = Split(a), y = Split(b);
  const uint32_t highProduct = x.high * y.high;
  const uint32_t highPart = n == 32 ? highProduct : highProduct << (32 - n);
  // Up to 16 bits the middle products are shifted left and lose nothing below the point, so again
  // only the low product is rounded.
  if (n <= 16) {
    const uint32_t middle = (x.low * y.high + y.low * x.high) << (16 - n);
    const uint32_t low = (x.low * y.low + (1u << (n - 1))) >> n;
    return ToSigned(highPart + middle + low);
  }
  // Past 16 bits the middle products lose bits as well, so everything is summed at a scale of 2^16
  // and rounded once. The rounding half of 2^(n-1) becomes 2^(n-17) at that scale: 1 for n = 17
  // and 0x8000 for n = 32. The sum is then shifted as a signed number so that a negative one keeps
  // its sign.
  const uint32_t rest = x.low * y.high + (1u << (n - 17)) + y.low * x.high + ((x.low * y.low) >> 16);
  return ToSigned(highPart + static_cast<uint32_t>(ToSigned(rest) >> (n - 16)));
}

int FixedMulClamped(int32_t a, int32_t b, int32_t* out) {
  const int64_t ah = a >> 16, bh = b >> 16;
  const int64_t al = static_cast<uint32_t>(a) & 0xFFFFu, bl = static_cast<uint32_t>(b) & 0xFFFFu;
  // Kept in 64 bits: a middle sum that wrapped would hide an overflowing product.
  const int64_t high = ah * bh;
  const int64_t middle = al * bh + ah * bl + ((al * bl + 0x8000) >> 16);
  // The whole part of the rounded product, floored, which must lie in -0x8000..0x7FFF to fit.
  // 200.0 x 200.0 gives 40000 and saturates. A product of exactly -32768.0 fits and has the same
  // bits as the negative marker, so only the return value tells them apart.
  const int64_t integer = high + (middle >> 16);
  if (integer >= 0x8000) {
    *out = kFixedPosInfinity;
    return 1;
  }
  if (integer < -0x8000) {
    *out = kFixedNegInfinity;
    return 1;
  }
  *out = Low32(middle + high * 65536);
  return 0;
}

int FixedAddClamped(int32_t a, int32_t b, int32_t* out) {
  const int32_t sum = ToSigned(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  // A sum can overflow only when both operands have the same sign and the result has the other.
  // The markers get no special treatment as inputs: kFixedPosInfinity plus -1.0 is the ordinary
  // number 0x7FFEFFFF.
  if ((a < 0) != (b < 0) || (sum < 0) == (a < 0)) {
    *out = sum;
    return 0;
  }
  *out = a < 0 ? kFixedNegInfinity : kFixedPosInfinity;
  return 1;
}

int32_t FixedDiv(int32_t a, int32_t b) {
  // Tested before anything else, so even a marker divided by a marker gives 0.
  if (b == kFixedPosInfinity || b == kFixedNegInfinity) return 0;
  if (b == 0) {
    if (a == 0) return 0;
    return a < 0 ? kFixedNegInfinity : kFixedPosInfinity;
  }
  // A quotient too large for 32 bits wraps instead of saturating: 1.0 divided by the smallest
  // fraction, 1, is 2^32 and comes back as 0.
  return Low32((static_cast<int64_t>(a) * 65536) / b);
}

int32_t FixedSqrt(int32_t a) {
  if (a <= 0) return 0;
  // The first guess is formed in 64 bits: near the top of the range a + 1.0 would wrap
  // negative and the iteration would converge on the negative root.
  int32_t x = static_cast<int32_t>((static_cast<int64_t>(a) + 0x10000) >> 1);
  // Each step averages x with a / x. For 4.0 the guess of 2.5 goes to 2.05, 2.0006 and then 2.0.
  // The guess is exact at 1.0; far from it the early steps do little more than halve x, which is
  // what the later steps are for.
  for (int step = 0; step < 8; ++step) {
    x = ToSigned(static_cast<uint32_t>(x) + static_cast<uint32_t>(FixedDiv(a, x))) >> 1;
  }
  return x;
}

int32_t __FPSin(int32_t angle, int inBits, int outBits) {
  // Shift counts stay inside the word whatever a caller passes.
  if (inBits > 31) inBits = 31;
  if (inBits < 0) inBits = 0;
  if (outBits > 62) outBits = 62;
  uint32_t index;
  uint32_t frac = 0;
  if (inBits >= 2) {
    // Dropping all but two fraction bits counts quarter degrees, the table's step; the remainder
    // goes to frac for interpolation. At 16 bits, 30 degrees is 0x1E0000, which gives index 120,
    // where the table holds 0x40000000, or 0.5.
    index = static_cast<uint32_t>(angle >> (inBits - 2)) & 0x1FFu;
    frac = static_cast<uint32_t>(angle) - (index << (inBits - 2));
  } else {
    // Too few fraction bits for quarter degrees, so the angle is scaled up to them: with inBits 0,
    // 30 becomes index 120 and nothing is left to interpolate.
    index = (static_cast<uint32_t>(angle) << (2 - inBits)) & 0x1FFu;
  }
  // The mask lets the index reach 511, so it is held to 360, the last entry that has a successor.
  if (index + 1 >= static_cast<uint32_t>(kSineTableSize)) index = kSineTableSize - 2;
  const uint32_t t0 = kSineTable[index];
  const uint32_t t1 = kSineTable[index + 1];
  uint32_t v = t0;
  if (frac != 0 && inBits > 2) {
    const int bits = inBits - 2;
    // The table falls only from entry 360 to 361. Taking the larger entry minus the smaller keeps
    // the difference positive, since an unsigned one that wrapped would reach _FPMul as a negative
    // number.
    if (t1 >= t0) {
      v = t0 + static_cast<uint32_t>(_FPMul(ToSigned(t1 - t0), ToSigned(frac), bits));
    } else {
      v = t0 - static_cast<uint32_t>(_FPMul(ToSigned(t0 - t1), ToSigned(frac), bits));
    }
  }
  // With 31 fraction bits the table's 1.0, 0x80000000, does not fit a signed word and comes back
  // as INT32_MIN.
  if (outBits >= 31) return ToSigned(outBits - 31 >= 32 ? 0u : v << (outBits - 31));
  if (outBits < 0) outBits = 0;
  // Adds half of the last kept place before the shift. For 90 degrees at 16 bits, 0x80000000 +
  // 0x4000 shifted right by 15 is 0x10000, exactly 1.0.
  return ToSigned((v + (1u << (30 - outBits))) >> (31 - outBits));
}

// Folds the turn onto the table's 0..90 degrees: the second half turn repeats the first with the
// sign changed, and within a half turn the angles past 90 mirror those before it. So 210 degrees
// becomes 30 and the table's 0.5 is returned as -0.5.
int32_t _FPSin(int32_t angle, int inBits, int outBits) {
  const int64_t s = ReduceAngle(angle, inBits);
  const int64_t half = AngleAt(0xB400000, inBits);
  const int64_t quarter = AngleAt(0x5A00000, inBits);
  const int64_t f = s < half ? s : s - half;
  const int64_t lookup = f > quarter ? half - f : f;
  const int32_t value = __FPSin(static_cast<int32_t>(lookup), inBits, outBits);
  return s >= half ? Neg32(value) : value;
}

// Looks up the cosine as the sine of the distance to the nearer of 90 and 270 degrees, where the
// cosine is zero. That distance is 30 for 60, 120, 240 and 300 degrees alike; the sign is positive
// in the first and last quarters and negative between them.
int32_t _FPCos(int32_t angle, int inBits, int outBits) {
  const int64_t s = ReduceAngle(angle, inBits);
  const int64_t half = AngleAt(0xB400000, inBits);
  const int64_t quarter = AngleAt(0x5A00000, inBits);
  const int64_t threeQuarters = AngleAt(0x10E00000, inBits);
  int64_t lookup;
  if (s >= threeQuarters) {
    lookup = s - threeQuarters;
  } else if (s < quarter) {
    lookup = quarter - s;
  } else if (s > half) {
    lookup = threeQuarters - s;
  } else {
    lookup = s - quarter;
  }
  const int32_t value = __FPSin(static_cast<int32_t>(lookup), inBits, outBits);
  const bool positive = s >= threeQuarters || s < quarter;
  return positive ? value : Neg32(value);
}

int32_t _FPATan2(int32_t y, int32_t x, int yBits, int xBits) {
  (void)yBits;
  (void)xBits;
  // Magnitudes in 64 bits so that the most negative coordinate is still the largest.
  const int64_t ay = y < 0 ? -static_cast<int64_t>(y) : y;
  const int64_t ax = x < 0 ? -static_cast<int64_t>(x) : x;
  int64_t angle = kFixed45Degrees;
  // Equal magnitudes lie on a diagonal and keep the 45 degrees set above. The zero vector takes
  // this path too, so it answers 45 degrees and the division by large never meets a zero.
  if (ay != ax) {
    const int64_t small = ay < ax ? ay : ax;
    const int64_t large = ay < ax ? ax : ay;
    angle = 0;
    if (small != 0) {
      // Dividing the smaller magnitude by the larger keeps the ratio below 1.0, so it fits 16.16
      // and the series below can be used.
      const int32_t t = static_cast<int32_t>((small << 16) / large);
      const int64_t q = FixedMul(t, t);
      // The arctangent series 1 - q/3 + q^2/5 - q^3/7 + q^4/9, with q the squared ratio, evaluated
      // from the last term inwards; 7281, 9362, 13107 and 21845 are those fractions in 16.16.
      // Multiplying by the ratio gives radians, and 3754936 is 180/pi in 16.16, which turns them
      // into degrees.
      int64_t p = (q * 7281) >> 16;
      p = ((p - 9362) * q) >> 16;
      p = ((p + 13107) * q) >> 16;
      p = ((p - 21845) * q) >> 16;
      p += 0x10000;
      angle = FixedMul(FixedMul(static_cast<int32_t>(p), t), 3754936);
    }
    // The ratio was x over y here, so the angle was measured from the y axis and its complement is
    // wanted.
    if (ax < ay) angle = kFixed90Degrees - angle;
  }
  // The mirror for negative x must come before the sign of y. For x = -1, y = -2 the angle goes
  // from about 26.6 to 63.4, then 116.6, then -116.6. With y = 0 and a negative x the answer is
  // +180.
  if (x < 0) angle = kFixed180Degrees - angle;
  if (y < 0) angle = -angle;
  return static_cast<int32_t>(angle);
}

// At 90 and 270 degrees the cosine is exactly 0, so FixedDiv answers with the positive and the
// negative marker respectively.
int32_t FixedTan(int32_t angle) { return FixedDiv(_FPSin(angle, 16, 16), _FPCos(angle, 16, 16)); }

int QV_IsDebuggerPresent() { return 0; }
