// Writes the bitmap definition tags.
#include "swf/BitmapTags.h"

#include <stdexcept>
#include <utility>

#include "swf/SwfMovie.h"

namespace swf {

namespace {

// Serialises bitmap definitions into tags, with the character id first and the image data after
// it. The lossless path checks the format and the pixel count, lays out colour table and padded
// rows as one block, and deflates that block behind an uncompressed header. JPEG bytes are copied
// in as given, and only the separate alpha plane is compressed. Invalid lossless input throws
// before a tag is returned.
Tag LongTag(uint16_t code, Bytes body) {
  Tag tag = BytesTag(code, std::move(body));
  tag.longHeader = true;
  return tag;
}

// Gives the row length before padding; an unknown format throws here, which is how both lossless
// tags reject it.
size_t RowBytes(const LosslessBitmap& b) {
  switch (b.format) {
    case kLosslessColorMapped8:
      return b.width;
    case kLosslessRgb15:
      return size_t(b.width) * 2;
    case kLosslessRgb32:
      return size_t(b.width) * 4;
    default:
      throw std::invalid_argument("lossless format must be 3, 4 or 5");
  }
}

Tag Lossless(const LosslessBitmap& b, bool withAlpha) {
  ByteWriter w;
  w.U16(b.id);
  w.U8(b.format);
  w.U16(b.width);
  w.U16(b.height);
  if (b.format == kLosslessColorMapped8) {
    if (b.colorTable.empty() || b.colorTable.size() > 256) {
      throw std::invalid_argument("colour table must hold 1 to 256 entries");
    }
    // The count is stored less one so that 256 entries fit in a byte as 255.
    w.U8(uint32_t(b.colorTable.size() - 1));
  }
  w.Raw(ZlibCompress(LosslessZlibData(b, withAlpha)));
  return LongTag(withAlpha ? kTagDefineBitsLossless2 : kTagDefineBitsLossless, w.Take());
}

}  // namespace

Tag JPEGTables(Bytes tables) { return BytesTag(kTagJPEGTables, std::move(tables)); }

Tag DefineBits(uint16_t id, Bytes jpegImage) {
  ByteWriter w;
  w.U16(id);
  w.Raw(jpegImage);
  return LongTag(kTagDefineBits, w.Take());
}

Tag DefineBitsJPEG2(uint16_t id, Bytes jpeg) {
  ByteWriter w;
  w.U16(id);
  w.Raw(jpeg);
  return LongTag(kTagDefineBitsJPEG2, w.Take());
}

// The JPEG length goes ahead of the data because the compressed alpha follows directly, and a
// reader needs it to find where the alpha starts.
Tag DefineBitsJPEG3(uint16_t id, Bytes jpeg, const Bytes& alpha) {
  ByteWriter w;
  w.U16(id);
  w.U32(uint32_t(jpeg.size()));
  w.Raw(jpeg);
  w.Raw(ZlibCompress(alpha));
  return LongTag(kTagDefineBitsJPEG3, w.Take());
}

Bytes LosslessZlibData(const LosslessBitmap& b, bool withAlpha) {
  const size_t row = RowBytes(b);
  // The size must match exactly, as the loop below reads height full rows straight from the
  // buffer.
  if (b.pixels.size() != row * b.height) {
    throw std::invalid_argument("lossless pixels do not match width x height");
  }
  ByteWriter w;
  if (b.format == kLosslessColorMapped8) {
    for (const Color& c : b.colorTable) WriteColor(w, c, withAlpha);
  }
  // The outer modulo turns a padding of 4 into 0: a 5-byte row gets 3 zero bytes, an 8-byte row
  // none.
  const size_t padding = (4 - row % 4) % 4;
  for (size_t y = 0; y < b.height; ++y) {
    w.Raw(b.pixels.data() + y * row, row);
    for (size_t i = 0; i < padding; ++i) w.U8(0);
  }
  return w.Take();
}

Tag DefineBitsLossless(const LosslessBitmap& bitmap) { return Lossless(bitmap, false); }

Tag DefineBitsLossless2(const LosslessBitmap& bitmap) { return Lossless(bitmap, true); }

}  // namespace swf
