// The small bit-packed and byte records shared by many tags: RECT, MATRIX, CXFORM, colours
// and SOUNDINFO, written with the smallest bit counts that hold their values.
#ifndef VIREO_TOOLS_SWF_SWFRECORDS_H
#define VIREO_TOOLS_SWF_SWFRECORDS_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "common/ByteWriter.h"

namespace swf {

using Bytes = ByteWriter::Bytes;

// Edges in twips. Initialised as {xmin, ymin, xmax, ymax}; written in the file's order
// (xmin, xmax, ymin, ymax).
struct Rect {
  int32_t xmin = 0;
  int32_t ymin = 0;
  int32_t xmax = 0;
  int32_t ymax = 0;
};

// Channels 0..255; alpha is written only where the record carries it.
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;
};

// a, b, c, d in 16.16 fixed point, translation in twips. Scale (a, d) and rotate-skew (b, c)
// are written only when present; the factories decide presence from the values.
struct Matrix {
  bool hasScale = false;
  int32_t scaleX = 0x10000;  // a
  int32_t scaleY = 0x10000;  // d
  bool hasRotate = false;
  int32_t rotateSkew0 = 0;  // b
  int32_t rotateSkew1 = 0;  // c
  int32_t translateX = 0;
  int32_t translateY = 0;

  static Matrix Identity() { return Matrix(); }
  static Matrix Translate(int32_t tx, int32_t ty);
  // Scale factors in 16.16.
  static Matrix Scale(int32_t sx, int32_t sy, int32_t tx = 0, int32_t ty = 0);
  // All four terms in 16.16; scale and rotate are written only when they differ from identity.
  static Matrix Make(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty);
  // A rotation by the given degrees (terms rounded to 16.16).
  static Matrix Rotate(double degrees, int32_t tx = 0, int32_t ty = 0);
};

// Multipliers in 8.8 (256 = 1.0), offsets added to 0..255 channels.
struct CXForm {
  bool hasMult = false;
  bool hasAdd = false;
  int32_t redMult = 256, greenMult = 256, blueMult = 256, alphaMult = 256;
  int32_t redAdd = 0, greenAdd = 0, blueAdd = 0, alphaAdd = 0;

  static CXForm Multiply(int32_t r, int32_t g, int32_t b, int32_t a = 256);
  static CXForm Add(int32_t r, int32_t g, int32_t b, int32_t a = 0);
};

struct SoundEnvelopePoint {
  uint32_t position44 = 0;  // samples at 44.1 kHz
  uint16_t leftLevel = 0;
  uint16_t rightLevel = 0;
};

struct SoundInfo {
  bool syncStop = false;
  bool syncNoMultiple = false;
  std::optional<uint32_t> inPoint;
  std::optional<uint32_t> outPoint;
  std::optional<uint16_t> loopCount;
  std::vector<SoundEnvelopePoint> envelope;  // written when not empty (count byte, so at most 255)
};

// Bits for a signed bit field; 0 needs none, so an all-zero record packs to its counts alone.
int SignedBits(int32_t value);
int SignedBits(std::initializer_list<int32_t> values);
int UnsignedBits(uint32_t value);

void WriteRect(ByteWriter& w, const Rect& r);
void WriteMatrix(ByteWriter& w, const Matrix& m);
void WriteCXForm(ByteWriter& w, const CXForm& cx, bool withAlpha);
void WriteRgb(ByteWriter& w, const Color& c);
void WriteRgba(ByteWriter& w, const Color& c);
void WriteColor(ByteWriter& w, const Color& c, bool withAlpha);
void WriteSoundInfo(ByteWriter& w, const SoundInfo& info);

// Single records as bytes, handy for checking one record at a time.
Bytes RectBytes(const Rect& r);
Bytes MatrixBytes(const Matrix& m);
Bytes CXFormBytes(const CXForm& cx, bool withAlpha);

}  // namespace swf

#endif
