// The Sorenson H.263 kit over libavcodec's flv decoder; the picture header is read here, so the
// kit can answer a frame's size and type without decoding it.
#include <new>

#include "H263Decompress.h"
#include "LibavPictureDecoder.h"

// Decodes frames of one fixed picture size, set when the kit is opened. A frame passes the header
// parser first, and it reaches libavcodec only if the size found there equals the stored one.
// Nothing here changes that size later, so a stream that switches size needs a newly opened kit.
// The planes handed out are the pointers the decoder gave, with no copy made in between.
struct H263Kit {
  vireo_codecs::LibavPictureDecoder decoder;
  int32_t width = 0;
  int32_t height = 0;
  int32_t deblocking = 0;
};

namespace {

// Reads big-endian bit fields; a read past the end marks the reader as overrun.
class HeaderBits {
 public:
  HeaderBits(const uint8_t* data, uint32_t length) : m_data(data), m_bitsLeft(uint64_t(length) * 8) {}

  // Takes bits from the top of each byte down: at position 3 it shifts byte 0 right by 4. When the
  // data runs out it drops the bits gathered so far and answers 0. The overrun mark is never
  // cleared, so a caller can make several reads and check once at the end.
  uint32_t Read(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (m_bitsLeft == 0) {
        m_overrun = true;
        return 0;
      }
      uint8_t bit = (m_data[m_position >> 3] >> (7 - (m_position & 7))) & 1;
      value = (value << 1) | bit;
      ++m_position;
      --m_bitsLeft;
    }
    return value;
  }
  bool Overrun() const { return m_overrun; }

 private:
  const uint8_t* m_data;
  uint64_t m_bitsLeft;
  uint64_t m_position = 0;
  bool m_overrun = false;
};

// Picture sizes named by the 3-bit size code; codes 0 and 1 carry the size in the header.
const int32_t kFixedSizes[8][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0}};

bool ReadPictureSize(HeaderBits& bits, int32_t* width, int32_t* height) {
  uint32_t code = bits.Read(3);
  if (code == 7) return false;
  // Code 0 is followed by two 8-bit fields, code 1 by two 16-bit ones, width first. Fields cut
  // short still return true here; the caller catches them through Overrun().
  if (code <= 1) {
    uint32_t fieldBits = code == 0 ? 8 : 16;
    *width = static_cast<int32_t>(bits.Read(fieldBits));
    *height = static_cast<int32_t>(bits.Read(fieldBits));
    return true;
  }
  *width = kFixedSizes[code][0];
  *height = kFixedSizes[code][1];
  return true;
}

}  // namespace

int32_t H263GetFrameAttributes(const uint8_t* data, uint32_t length, int32_t* frameType, int32_t* width,
                               int32_t* height) {
  if (data == nullptr) return kH263BadHeader;
  HeaderBits bits(data, length);
  const uint32_t kStartCode = 1;
  // The reads must keep this order, as each starts where the last ended. With a fixed size the
  // header takes 17 + 5 + 8 + 3 + 2 = 35 bits, so 5 bytes; size code 1 adds 32 bits and needs 9.
  if (bits.Read(17) != kStartCode) return kH263BadHeader;
  uint32_t version = bits.Read(5);
  bits.Read(8);  // temporal reference
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  if (version > 1 || !ReadPictureSize(bits, &pictureWidth, &pictureHeight)) return kH263BadHeader;
  uint32_t type = bits.Read(2);
  if (bits.Overrun() || type > kH263DisposableFrame) return kH263BadHeader;
  // A size carried in the header can be 0 or as large as 65535. The outputs are written only after
  // this check, so a refused header leaves the caller's variables alone.
  if (pictureWidth <= 0 || pictureHeight <= 0 || pictureWidth > vireo_codecs::kMaxPictureSide ||
      pictureHeight > vireo_codecs::kMaxPictureSide)
    return kH263BadHeader;
  *frameType = static_cast<int32_t>(type);
  *width = pictureWidth;
  *height = pictureHeight;
  return kH263Ok;
}

int32_t H263DecompressOpen(H263Kit** kit, int32_t width, int32_t height) {
  if (kit == nullptr) return kH263OpenFailed;
  *kit = nullptr;
  if (width <= 0 || height <= 0 || width > vireo_codecs::kMaxPictureSide || height > vireo_codecs::kMaxPictureSide)
    return kH263OpenFailed;
  H263Kit* opened = new (std::nothrow) H263Kit();
  if (opened == nullptr) return kH263OpenFailed;
  // On failure the new kit is freed here and *kit is still null from above.
  if (!opened->decoder.Open("flv", false)) {
    delete opened;
    return kH263OpenFailed;
  }
  opened->width = width;
  opened->height = height;
  *kit = opened;
  return kH263Ok;
}

void H263DecompressClose(H263Kit* kit) { delete kit; }

int32_t H263DecompressFrame(H263Kit* kit, const uint8_t* data, uint32_t length, uint8_t* planes[3], int32_t* yStride,
                            int32_t* uvStride) {
  if (kit == nullptr) return kH263DecodeFailed;
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t header = H263GetFrameAttributes(data, length, &type, &width, &height);
  if (header != kH263Ok) return header;
  if (width != kit->width || height != kit->height) return kH263SizeChanged;
  if (kit->decoder.Decode(data, length) != vireo_codecs::LibavPictureDecoder::kPicture) return kH263DecodeFailed;
  vireo_codecs::PicturePlanes picture;
  // The caller is not told the picture's size, so a picture that disagrees with the header must
  // not be handed out under kH263Ok.
  if (!kit->decoder.GetPicture(&picture) || picture.width != width || picture.height != height)
    return kH263DecodeFailed;
  for (int i = 0; i < 3; ++i) planes[i] = const_cast<uint8_t*>(picture.plane[i]);
  *yStride = picture.stride[0];
  *uvStride = picture.stride[1];
  return kH263Ok;
}

int32_t H263GetDeblocking(H263Kit* kit) { return kit == nullptr ? 0 : kit->deblocking; }

void H263SetDeblocking(H263Kit* kit, int32_t method) {
  if (kit != nullptr) kit->deblocking = method;
}
