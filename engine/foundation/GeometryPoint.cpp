// Points: table-driven Euclidean length, the cheap length estimate, and the point
// operations built on 16.16 products and angles.
#include "foundation/Fixed.h"
#include "foundation/Geometry.h"
#include "foundation/Wrap32.h"

// The last entry is repeated because PointLength also reads entry i + 1, and two equal legs give i
// = 64.
const uint32_t kLengthTable[kLengthTableSize] = {
    0x100000u, 0x100080u, 0x100200u, 0x10047Fu, 0x1007FEu, 0x100C7Bu, 0x1011F6u, 0x10186Du, 0x101FE0u, 0x10284Du,
    0x1031B3u, 0x103C0Fu, 0x104761u, 0x1053A5u, 0x1060DBu, 0x106EFFu, 0x107E0Fu, 0x108E0Au, 0x109EEBu, 0x10B0B0u,
    0x10C358u, 0x10D6DDu, 0x10EB3Fu, 0x110078u, 0x111688u, 0x112D69u, 0x114519u, 0x115D95u, 0x1176D9u, 0x1190E2u,
    0x11ABACu, 0x11C735u, 0x11E378u, 0x120072u, 0x121E20u, 0x123C7Eu, 0x125B89u, 0x127B3Eu, 0x129B98u, 0x12BC96u,
    0x12DE33u, 0x13006Cu, 0x13233Eu, 0x1346A5u, 0x136A9Fu, 0x138F28u, 0x13B43Du, 0x13D9DCu, 0x140000u, 0x1426A7u,
    0x144DCFu, 0x147574u, 0x149D93u, 0x14C62Au, 0x14EF36u, 0x1518B5u, 0x1542A2u, 0x156CFEu, 0x1597C3u, 0x15C2F1u,
    0x15EE85u, 0x161A7Cu, 0x1646D4u, 0x16738Bu, 0x16A09Eu, 0x16A09Eu,
};

// Divides the shorter leg by the longer, looks up the length for that ratio and scales it by the
// longer leg. For (3, 4) the ratio is 0.75, entry 48 gives 1.25, and 4 * 1.25 is 5.
int32_t PointLength(int32_t dx, int32_t dy) {
  const uint32_t ax = static_cast<uint32_t>(Abs32(dx));
  const uint32_t ay = static_cast<uint32_t>(Abs32(dy));
  if (ax == 0 && ay == 0) return 0;
  const uint32_t large = ax > ay ? ax : ay;
  const uint32_t small = ax > ay ? ay : ax;
  uint32_t ratio = 0;
  // For these two extreme legs the ratio stays 0, so the shorter leg is ignored and the factor is
  // 1.0.
  if (small != 0 && large != 0x7FFFFFFFu && large != 0x80000000u) {
    ratio = static_cast<uint32_t>((static_cast<uint64_t>(small) << 16) / large);
  }
  const uint32_t i = ratio >> 10;
  const uint32_t f = ratio & 0x3FFu;
  // Blends two neighbouring entries by the low ten bits of the ratio; the weights add up to 1024,
  // so the sum fits in 32 bits.
  const uint32_t q = (f * kLengthTable[i + 1] + (1024u - f) * kLengthTable[i]) >> 14;
  return FixedMul(static_cast<int32_t>(large), static_cast<int32_t>(q));
}

int32_t PointDistance(const SPOINT* p1, const SPOINT* p2) {
  return PointLength(Sub32(p1->x, p2->x), Sub32(p1->y, p2->y));
}

int32_t PointFastLength(const SPOINT* p) {
  const int32_t ax = Abs32(p->x);
  const int32_t ay = Abs32(p->y);
  const int32_t shorter = ax < ay ? ax : ay;
  // The longer leg plus half the shorter: exact along an axis and about 6% too long on a diagonal.
  // For (3, 4) it gives 6.
  return Sub32(Add32(ax, ay), shorter >> 1);
}

int32_t PointFastDistance(const SPOINT* p1, const SPOINT* p2) {
  const SPOINT d{Sub32(p1->x, p2->x), Sub32(p1->y, p2->y)};
  return PointFastLength(&d);
}

void PointNormalize(SPOINT* p, int32_t len) {
  const int32_t length = PointLength(p->x, p->y);
  // A zero vector has no direction and is left as it is.
  if (length <= 0) return;
  int32_t k = 0;
  if (len != 0 && length != kFixedPosInfinity) {
    // Resizing (3, 4) to 10 gives k = 2.0 and the point (6, 8).
    k = Low32((static_cast<int64_t>(len) * 65536) / length);
  }
  p->x = FixedMul(k, p->x);
  p->y = FixedMul(k, p->y);
}

// Here t weights p1, so 0 gives p2 and 1.0 gives p1, the reverse of Interpolate.
void PointAverage(const SPOINT* p1, const SPOINT* p2, int32_t t, SPOINT* out) {
  const SPOINT r{Add32(p2->x, FixedMul(t, Sub32(p1->x, p2->x))), Add32(p2->y, FixedMul(t, Sub32(p1->y, p2->y)))};
  *out = r;
}

void PointScale(const SPOINT* p, int32_t s, SPOINT* out) {
  const SPOINT r{FixedMul(s, p->x), FixedMul(s, p->y)};
  *out = r;
}

void PointPolar(int32_t r, int32_t angle, const SPOINT* origin, SPOINT* out) {
  SPOINT result{FixedMul(r, _FPCos(angle, 16, 16)), FixedMul(r, _FPSin(angle, 16, 16))};
  // Without an origin the result is relative to (0, 0).
  if (origin) {
    result.x = Add32(result.x, origin->x);
    result.y = Add32(result.y, origin->y);
  }
  *out = result;
}

// The angle is that of the vector from origin to p, or of p itself when origin is null.
int32_t PointAngle(const SPOINT* p, const SPOINT* origin) {
  if (!origin) return _FPATan2(p->y, p->x);
  return _FPATan2(Sub32(p->y, origin->y), Sub32(p->x, origin->x));
}
