// Byte-exact checks of the SWF writer against bytes written out by hand from the file format.
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "swf/SwfWriter.h"

using namespace swf;

namespace {

// 550 x 400 pixels = 11000 x 8000 twips. Nbits = 15 (8000 and 11000 need 14 bits plus sign):
//   01111 | xmin 000000000000000 | xmax 010101011111000 | ymin 000000000000000 |
//   ymax 001111101000000 | 0000000 padding  ->  78 00 05 5F 00 00 0F A0 00
const char* const kRect550x400 = "78 00 05 5F 00 00 0F A0 00";

TEST(SwfGoldenTest, CompressedHeaderCountsTheUncompressedLengthAndInflatesToTheBody) {
  SwfMovie movie(6, {0, 0, 11000, 8000}, 0x1800);
  movie.Add(ShowFrame());
  const Bytes file = movie.Write(Compression::Zlib);

  const Bytes body = FromHex(std::string(kRect550x400) +
                             " 00 18"    // frame rate 24.0 in 8.8, little-endian
                             " 01 00"    // frame count 1
                             " 40 00"    // ShowFrame: code 1 << 6, length 0
                             " 00 00");  // End: code 0, length 0
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(ToHex(FirstBytes(file, 8)),
            "43 57 53"        // "CWS": zlib-compressed from byte 8 on
            " 06"             // version 6
            " 19 00 00 00");  // file length 25 = 8 header bytes + 17 uncompressed body bytes
  EXPECT_EQ(ToHex(ZlibInflate(Bytes(file.begin() + 8, file.end()))), ToHex(body));

  const Bytes plain = movie.Write(Compression::None);
  EXPECT_EQ(ToHex(plain), "46 57 53 06 19 00 00 00 " + ToHex(body));  // "FWS", same length
}

TEST(SwfGoldenTest, TagHeadersUseTheLongFormFrom63BytesOrWhenForced) {
  const WriteContext v8{8};
  // DoAction (12) with 62 bytes: short header (12 << 6) | 62 = 0x033E.
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(RawTag(12, Bytes(62, 0)), v8), 2)), "3E 03");
  // 63 bytes no longer fit the 6-bit length: (12 << 6) | 0x3F = 0x033F, then u32 length 63.
  EXPECT_EQ(ToHex(FirstBytes(EncodeTag(RawTag(12, Bytes(63, 0)), v8), 6)), "3F 03 3F 00 00 00");
  // DefineBitsJPEG2 (21) with a 2-byte body, long form forced: (21 << 6) | 0x3F = 0x057F.
  EXPECT_EQ(ToHex(EncodeTag(RawTag(21, {0xAA, 0xBB}).Long(), v8)), "7F 05 02 00 00 00 AA BB");
  // A header that lies: 2 body bytes, declared length 9.
  EXPECT_EQ(ToHex(EncodeTag(RawTag(21, {0xAA, 0xBB}).DeclareLength(9), v8)), "49 05 AA BB");
}

TEST(SwfGoldenTest, RectUsesTheSmallestBitCount) {
  EXPECT_EQ(ToHex(RectBytes({0, 0, 11000, 8000})), kRect550x400);
  // Nbits 2: 00010 | xmin -1 = 11 | xmax 1 = 01 | ymin 00 | ymax 00 | 000 -> 16 80
  EXPECT_EQ(ToHex(RectBytes({-1, 0, 1, 0})), "16 80");
  // All edges 0: Nbits 0 and nothing else, one byte.
  EXPECT_EQ(ToHex(RectBytes({0, 0, 0, 0})), "00");
}

TEST(SwfGoldenTest, MatrixWithRotation) {
  // A quarter turn: a = d = 0, b = 1.0, c = -1.0 (16.16), translation (100, -20) twips.
  //   HasScale 1 | NScaleBits 00000 (both terms 0)
  //   HasRotate 1 | NRotateBits 10010 (18: 0x10000 needs 17 bits plus sign)
  //   b = 010000000000000000 | c = 110000000000000000
  //   NTranslateBits 01000 (8) | tx 01100100 (100) | ty 11101100 (-20) | 000 padding
  const Matrix m = Matrix::Make(0, 0x10000, -0x10000, 0, 100, -20);
  EXPECT_EQ(ToHex(MatrixBytes(m)), "83 24 00 03 00 00 43 27 60");
  // Identity: three empty flags/counts (0 | 0 | 00000) -> one byte.
  EXPECT_EQ(ToHex(MatrixBytes(Matrix::Identity())), "00");
}

TEST(SwfGoldenTest, ColorTransformWithAlpha) {
  // Multiply (256, 256, 256, 128) and add (-16, 0, 16, 0): Nbits 10 (256 needs 9 bits + sign).
  //   HasAdd 1 | HasMult 1 | Nbits 1010
  //   mult 0100000000 0100000000 0100000000 0010000000
  //   add  1111110000 0000000000 0000010000 0000000000 | 00 padding
  CXForm cx = CXForm::Multiply(256, 256, 256, 128);
  cx.hasAdd = true;
  cx.redAdd = -16;
  cx.blueAdd = 16;
  EXPECT_EQ(ToHex(CXFormBytes(cx, true)), "E9 00 40 10 02 03 F0 00 01 00 00");
  // Without terms: 0 | 0 | 0000 | 00 -> one zero byte.
  EXPECT_EQ(ToHex(CXFormBytes(CXForm(), true)), "00");
}

TEST(SwfGoldenTest, DefineShapeWithOneStraightAndOneCurvedEdge) {
  Shape shape;
  shape.AddFill(FillStyle::Solid({0xFF, 0, 0}));
  shape.MoveTo(20, 20).Fill1(1).LineBy(100, 0).CurveBy(-50, 50, -50, 50);
  const Bytes tag = EncodeTag(DefineShape(1, {0, 0, 100, 100}, shape), WriteContext{8});

  const char* const expected =
      "98 00"            // code 2 << 6 | length 24
      " 01 00"           // character id 1
      " 40 03 20 03 20"  // RECT: Nbits 01000 | 0 | 100 | 0 | 100 (8 bits each) | 000
      " 01 00 FF 00 00"  // one fill style: solid, red (RGB in DefineShape)
      " 00"              // no line styles
      " 10"              // NumFillBits 1, NumLineBits 0
      // Records, bit by bit:
      //   style change 0 | new styles 0 | line 0 | fill1 1 | fill0 0 | move 1
      //     move bits 00110 (6) | x 010100 (20) | y 010100 (20) | fill1 index 1
      //   edge 1 | straight 1 | NumBits-2 0110 | general 0 | vertical 0 | dx 01100100 (100)
      //   edge 1 | straight 0 | NumBits-2 0101 (7 bits) |
      //     control -50 1001110 | 50 0110010 | anchor -50 1001110 | 50 0110010
      //   end of shape 000000 (80 bits in all, no padding)
      " 14 CA 29 D8 64 96 73 29 CC 80";
  EXPECT_EQ(ToHex(tag), ToHex(FromHex(expected)));
}

}  // namespace
