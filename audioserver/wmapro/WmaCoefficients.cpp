// The coefficient decoding of a WMA Pro subframe channel. Decoded values are kept shifted left
// by 5 for 16-bit streams, the headroom the reconstruction's block scaling starts from.
#include "wmapro/WmaCoefficients.h"

namespace audiosrv {

uint32_t readWmaExtendedLevel(WmaBitReader& r) {
  if (!r.readBit()) return r.read(8);
  if (!r.readBit()) return r.read(16);
  bool wide = r.readBit();
  uint32_t high = r.read(15);
  return wide ? (high << 16) | r.read(16) : (high << 9) | r.read(9);
}

bool readWmaExtendedRun(WmaBitReader& r, uint32_t runBits, uint32_t* run) {
  *run = 0;
  if (!r.readBit()) return true;
  if (!r.readBit()) {
    *run = r.read(2) + 1;
    return true;
  }
  if (r.readBit()) return false;
  *run = r.read(runBits) + 4;
  return true;
}

namespace {

// Keeps the write position and the OR of the magnitudes in locals (the channel record takes the
// OR at the end), so that stores of coefficients do not make the compiler reload them.
struct CoefficientWriter {
  int32_t* coefficients;
  uint32_t shift;
  uint32_t index = 0;
  uint32_t magnitudeOr = 0;

  void put(uint32_t magnitude, bool positive) {
    magnitudeOr |= magnitude;
    uint32_t v = magnitude << shift;
    coefficients[index++] = static_cast<int32_t>(positive ? v : 0u - v);
  }
};

// Four magnitudes of one vector, resolving the escapes to 2- and 1-value symbols.
void readMagnitudes(const WmaCodeTables& t, WmaBitReader& r, uint32_t* m) {
  uint32_t symbol = t.vector4.decode(r);
  if (symbol != kVector4Escape) {
    uint32_t packed = kVector4Magnitudes[symbol];
    for (uint32_t i = 0; i < 4; ++i) m[i] = (packed >> (12 - 4 * i)) & 15;
    return;
  }
  for (uint32_t pair = 0; pair < 2; ++pair) {
    uint32_t s2 = t.vector2.decode(r);
    if (s2 != kVector2Escape) {
      m[2 * pair] = kVector2Magnitudes[s2] >> 4;
      m[2 * pair + 1] = kVector2Magnitudes[s2] & 15;
      continue;
    }
    for (uint32_t k = 0; k < 2; ++k) {
      uint32_t s1 = t.vector1.decode(r);
      m[2 * pair + k] = s1 == kVector1Escape ? s1 + readWmaExtendedLevel(r) : s1;
    }
  }
}

void readVectors(WmaDecoderContext& ctx, CoefficientWriter& w, bool countGiven, uint32_t vectorCount) {
  WmaBitReader& r = *ctx.reader;
  uint32_t length = ctx.subframe.length;
  uint32_t zeroLimit = length / 256;
  uint32_t zeros = 0;
  uint32_t vectors = 0;
  while (w.index + 4 <= length && !r.ranOut()) {
    if (countGiven && vectors == vectorCount) return;
    uint32_t m[4];
    uint32_t signs = 0;
    bool signsRead = false;
    uint32_t signCount = 0;
    // The common vector, a 4-value symbol and its sign bits, from one look at the block in hand.
    if (r.canReadHere()) {
      const uint64_t word = r.peekWordHere();
      uint32_t codeLength = 0;
      const uint32_t symbol = ctx.codes->vector4.lookup(word, &codeLength);
      if (symbol != kVector4Escape) {
        const uint32_t packed = kVector4Magnitudes[symbol];
        for (uint32_t i = 0; i < 4; ++i) m[i] = (packed >> (12 - 4 * i)) & 15;
        signCount = (m[0] != 0) + (m[1] != 0) + (m[2] != 0) + (m[3] != 0);
        signs = static_cast<uint32_t>((word << codeLength) >> 32);
        r.skipHere(codeLength + signCount);
        signsRead = true;
      }
    }
    if (!signsRead) {
      readMagnitudes(*ctx.codes, r, m);
      signCount = (m[0] != 0) + (m[1] != 0) + (m[2] != 0) + (m[3] != 0);
    }
    bool longZeroRun = false;
    // The sign bits of the non-zero magnitudes follow the vector in order; read together when
    // the block in hand holds them.
    if (!signsRead && signCount != 0 && r.canReadHere()) {
      signs = r.peekHere(signCount) << (32 - signCount);
      r.skipHere(signCount);
      signsRead = true;
    }
    if (signsRead) {
      for (uint32_t i = 0; i < 4; ++i) {
        bool positive = true;
        if (m[i] != 0) {
          positive = (signs >> 31) != 0;
          signs <<= 1;
        }
        w.put(m[i], positive);
        zeros = m[i] == 0 ? zeros + 1 : 0;
        longZeroRun = longZeroRun || zeros > zeroLimit;
      }
    } else {
      for (uint32_t i = 0; i < 4; ++i) {
        w.put(m[i], m[i] == 0 || r.readBit());
        zeros = m[i] == 0 ? zeros + 1 : 0;
        longZeroRun = longZeroRun || zeros > zeroLimit;
      }
    }
    ++vectors;
    if (!countGiven && longZeroRun) return;
  }
}

WmaResult readRunLevels(WmaDecoderContext& ctx, CoefficientWriter& w, uint32_t table) {
  WmaBitReader& r = *ctx.reader;
  const WmaVlc& codes = ctx.codes->coefficientRunLevel[table];
  const uint16_t* runs = table == 0 ? kCoefficientRun0 : kCoefficientRun1;
  const uint16_t* levels = table == 0 ? kCoefficientLevel0 : kCoefficientLevel1;
  uint32_t length = ctx.subframe.length;
  uint32_t runBits = wmaBitLength(length - 1);
  for (;;) {
    // The common pair, a run-level symbol and its sign bit, from one look at the block in hand.
    if (r.canReadHere()) {
      const uint64_t word = r.peekWordHere();
      uint32_t codeLength = 0;
      const uint32_t common = codes.lookup(word, &codeLength);
      if (common != kRunLevelEnd && common != kRunLevelEscape) {
        const bool positive = ((word << codeLength) >> 63) != 0;
        r.skipHere(codeLength + 1);
        w.index += runs[common];
        if (w.index >= length) return kWmaBrokenData;
        w.put(levels[common], positive);
        continue;
      }
    }
    uint32_t symbol = codes.decode(r);
    if (r.ranOut()) return kWmaNeedsMoreData;
    if (symbol == kRunLevelEnd) return kWmaOk;
    uint32_t run;
    uint32_t level;
    if (symbol == kRunLevelEscape) {
      level = readWmaExtendedLevel(r);
      if (!readWmaExtendedRun(r, runBits, &run)) return kWmaBrokenData;
    } else {
      run = runs[symbol];
      level = levels[symbol];
    }
    bool positive = r.readBit();
    w.index += run;
    if (w.index >= length) return kWmaBrokenData;
    w.put(level, positive);
  }
}

}  // namespace

WmaResult readWmaCoefficients(WmaDecoderContext& ctx, WmaChannel& ch, bool vectorCountGiven) {
  uint32_t length = ctx.subframe.length;
  for (uint32_t i = 0; i < length; ++i) ch.coefficients[i] = 0;
  uint32_t table = ctx.reader->read(1);
  CoefficientWriter w{ch.coefficients, ctx.validBits == 16 ? 5u : 0u};
  WmaResult result = kWmaOk;
  readVectors(ctx, w, vectorCountGiven, ch.vectorCount);
  if (ctx.reader->ranOut())
    result = kWmaNeedsMoreData;
  else if (w.index < length)
    result = readRunLevels(ctx, w, table);
  ch.magnitudeOr = w.magnitudeOr;
  return result;
}

}  // namespace audiosrv
