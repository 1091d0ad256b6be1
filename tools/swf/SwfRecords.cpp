// Writes RECT, MATRIX, CXFORM, colours and SOUNDINFO with minimal bit counts.
#include "swf/SwfRecords.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace swf {

namespace {

// Bit-count fields are 5 bits wide in RECT and MATRIX, 4 bits in CXFORM.
int CheckedBits(int bits, int maxBits, const char* record) {
  // The limits follow from the width of the count field: 5 bits count to 31, 4 bits to 15. A
  // larger count would not fit its field and would make every following bit misread, so it throws
  // before anything of that group is written.
  if (bits > maxBits) {
    throw std::out_of_range(std::string(record) + ": value needs " + std::to_string(bits) +
                            " bits, the count field holds at most " + std::to_string(maxBits));
  }
  return bits;
}

}  // namespace

Matrix Matrix::Translate(int32_t tx, int32_t ty) {
  Matrix m;
  m.translateX = tx;
  m.translateY = ty;
  return m;
}

Matrix Matrix::Scale(int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
  Matrix m = Translate(tx, ty);
  m.hasScale = true;
  m.scaleX = sx;
  m.scaleY = sy;
  return m;
}

Matrix Matrix::Make(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
  Matrix m = Translate(tx, ty);
  // One flag covers both diagonal terms, so a change in either writes both. With a = 0x20000 and d
  // = 0x10000 the pair is written; with both at 0x10000 it is left out and reads as 1.0. The skew
  // pair works the same way around zero.
  m.hasScale = a != 0x10000 || d != 0x10000;
  m.scaleX = a;
  m.scaleY = d;
  m.hasRotate = b != 0 || c != 0;
  m.rotateSkew0 = b;
  m.rotateSkew1 = c;
  return m;
}

Matrix Matrix::Rotate(double degrees, int32_t tx, int32_t ty) {
  const double radians = degrees * 3.14159265358979323846 / 180.0;
  const auto fixed = [](double v) { return int32_t(std::lround(v * 65536.0)); };
  Matrix m = Translate(tx, ty);
  // Set even when the cosine rounds to 0, because a missing scale means 1.0. At 90 degrees the
  // scale terms are 0 and the skews are 0x10000 and -0x10000.
  m.hasScale = true;
  m.scaleX = fixed(std::cos(radians));
  m.scaleY = m.scaleX;
  m.hasRotate = true;
  m.rotateSkew0 = fixed(std::sin(radians));
  // Negating the rounded value keeps the two skews exact opposites.
  m.rotateSkew1 = -m.rotateSkew0;
  return m;
}

CXForm CXForm::Multiply(int32_t r, int32_t g, int32_t b, int32_t a) {
  CXForm cx;
  cx.hasMult = true;
  cx.redMult = r;
  cx.greenMult = g;
  cx.blueMult = b;
  cx.alphaMult = a;
  return cx;
}

CXForm CXForm::Add(int32_t r, int32_t g, int32_t b, int32_t a) {
  CXForm cx;
  cx.hasAdd = true;
  cx.redAdd = r;
  cx.greenAdd = g;
  cx.blueAdd = b;
  cx.alphaAdd = a;
  return cx;
}

// Zero is handled apart so that it takes no bits. The list overload relies on this: its result is
// 0 only if all values are 0, and otherwise the widest value decides.
int SignedBits(int32_t value) { return value == 0 ? 0 : ByteWriter::SignedBitsFor(value); }

int SignedBits(std::initializer_list<int32_t> values) {
  int bits = 0;
  for (int32_t v : values) bits = std::max(bits, SignedBits(v));
  return bits;
}

int UnsignedBits(uint32_t value) { return ByteWriter::UnsignedBitsFor(value); }

void WriteRect(ByteWriter& w, const Rect& r) {
  // One width serves all four edges, so a single large edge widens the other three. An all-zero
  // rectangle has n = 0 and leaves only the 5-bit count, padded to one byte.
  const int n = CheckedBits(SignedBits({r.xmin, r.xmax, r.ymin, r.ymax}), 31, "RECT");
  w.UBits(uint32_t(n), 5);
  w.SBits(r.xmin, n);
  w.SBits(r.xmax, n);
  w.SBits(r.ymin, n);
  w.SBits(r.ymax, n);
  w.FlushBits();
}

void WriteMatrix(ByteWriter& w, const Matrix& m) {
  w.UBits(m.hasScale ? 1 : 0, 1);
  if (m.hasScale) {
    // Scale, rotate and translate each have their own count, so large translations do not widen
    // the 16.16 terms.
    const int n = CheckedBits(SignedBits({m.scaleX, m.scaleY}), 31, "MATRIX scale");
    w.UBits(uint32_t(n), 5);
    w.SBits(m.scaleX, n);
    w.SBits(m.scaleY, n);
  }
  w.UBits(m.hasRotate ? 1 : 0, 1);
  if (m.hasRotate) {
    const int n = CheckedBits(SignedBits({m.rotateSkew0, m.rotateSkew1}), 31, "MATRIX rotate");
    w.UBits(uint32_t(n), 5);
    w.SBits(m.rotateSkew0, n);
    w.SBits(m.rotateSkew1, n);
  }
  // Translation has no presence flag; its count is written even when both values are 0, and then
  // no value bits follow.
  const int n = CheckedBits(SignedBits({m.translateX, m.translateY}), 31, "MATRIX translate");
  w.UBits(uint32_t(n), 5);
  w.SBits(m.translateX, n);
  w.SBits(m.translateY, n);
  w.FlushBits();
}

void WriteCXForm(ByteWriter& w, const CXForm& cx, bool withAlpha) {
  int n = 0;
  if (cx.hasMult) {
    // Multipliers and offsets share one width, so n is the maximum over the groups that are
    // present. Alpha counts only when it will be written; otherwise a large unused alpha would
    // widen the record or make it throw.
    n = std::max(n, SignedBits({cx.redMult, cx.greenMult, cx.blueMult}));
    if (withAlpha) n = std::max(n, SignedBits(cx.alphaMult));
  }
  if (cx.hasAdd) {
    n = std::max(n, SignedBits({cx.redAdd, cx.greenAdd, cx.blueAdd}));
    if (withAlpha) n = std::max(n, SignedBits(cx.alphaAdd));
  }
  CheckedBits(n, 15, "CXFORM");
  // The offset flag comes before the multiplier flag, although the multiplier values come before
  // the offsets. Changing either order would make readers swap the two groups.
  w.UBits(cx.hasAdd ? 1 : 0, 1);
  w.UBits(cx.hasMult ? 1 : 0, 1);
  w.UBits(uint32_t(n), 4);
  if (cx.hasMult) {
    w.SBits(cx.redMult, n);
    w.SBits(cx.greenMult, n);
    w.SBits(cx.blueMult, n);
    if (withAlpha) w.SBits(cx.alphaMult, n);
  }
  if (cx.hasAdd) {
    w.SBits(cx.redAdd, n);
    w.SBits(cx.greenAdd, n);
    w.SBits(cx.blueAdd, n);
    if (withAlpha) w.SBits(cx.alphaAdd, n);
  }
  w.FlushBits();
}

void WriteRgb(ByteWriter& w, const Color& c) {
  w.U8(c.r);
  w.U8(c.g);
  w.U8(c.b);
}

void WriteRgba(ByteWriter& w, const Color& c) {
  WriteRgb(w, c);
  w.U8(c.a);
}

void WriteColor(ByteWriter& w, const Color& c, bool withAlpha) {
  if (withAlpha) {
    WriteRgba(w, c);
  } else {
    WriteRgb(w, c);
  }
}

void WriteSoundInfo(ByteWriter& w, const SoundInfo& info) {
  // Checked before the first write, so a failure leaves the writer untouched.
  if (info.envelope.size() > 255) throw std::out_of_range("SOUNDINFO: more than 255 envelope points");
  uint32_t flags = 0;
  if (info.syncStop) flags |= 0x20;
  if (info.syncNoMultiple) flags |= 0x10;
  if (!info.envelope.empty()) flags |= 0x08;
  // The optional fields are tested for presence, not value, so a loop count of 0 is still flagged
  // and written.
  if (info.loopCount) flags |= 0x04;
  if (info.outPoint) flags |= 0x02;
  if (info.inPoint) flags |= 0x01;
  w.U8(flags);
  // Fields follow from the lowest flag bit upwards. An in point with a loop count gives flags
  // 0x05, then 4 and 2 bytes, 7 in total.
  if (info.inPoint) w.U32(*info.inPoint);
  if (info.outPoint) w.U32(*info.outPoint);
  if (info.loopCount) w.U16(*info.loopCount);
  if (info.envelope.empty()) return;
  w.U8(uint32_t(info.envelope.size()));
  for (const SoundEnvelopePoint& p : info.envelope) {
    w.U32(p.position44);
    w.U16(p.leftLevel);
    w.U16(p.rightLevel);
  }
}

Bytes RectBytes(const Rect& r) {
  ByteWriter w;
  WriteRect(w, r);
  return w.Take();
}

Bytes MatrixBytes(const Matrix& m) {
  ByteWriter w;
  WriteMatrix(w, m);
  return w.Take();
}

Bytes CXFormBytes(const CXForm& cx, bool withAlpha) {
  ByteWriter w;
  WriteCXForm(w, cx, withAlpha);
  return w.Take();
}

}  // namespace swf
