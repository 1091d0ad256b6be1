// The VP6 adapter: the record and colour table come from the library's own allocator, and a
// frame is accepted only when the decoded picture covers the size the caller asked for.
#include "DecompressVP6.h"

#include "FrameworkMemory.h"
#include "VP6Lib.h"

// Wraps one library object and keeps a single record that DecompressVP6Open fills and
// DecompressVP6Close frees. A successful DecompressVP6Frame points the record at the library's
// planes without copying them, and can also convert them into an image. The library's failed flag
// is shared state: once it is set, opening, reading attributes and decoding are all refused.
bool CDecompressVP6::IsOpen() const { return m_lib != nullptr && !m_lib->failed && m_record != nullptr; }

// Returns 1 or 0, not a kVP6 code. When StartDecoder fails the answer is still 1, but the failed
// flag makes IsOpen false and later frame calls return kVP6NotOpen.
int32_t CDecompressVP6::DecompressVP6Open() {
  if (m_lib == nullptr || m_lib->failed) return 0;
  // Frees the record of an earlier open, which would leak once m_record is overwritten.
  DecompressVP6Close();
  m_lib->Init();
  m_record = static_cast<DecodedFrameRecord*>(m_lib->Allocate(sizeof(DecodedFrameRecord)));
  if (m_record == nullptr) return 0;
  // Zeroed before the next allocations, so that closing after a partial failure reads null
  // pointers and not garbage.
  kx::ddk::videodecoder::GlintMemSet(m_record, 0, sizeof *m_record);
  m_record->planes = static_cast<void**>(m_lib->Allocate(kPlaneCount * sizeof(void*)));
  m_record->colorTable = OpenColorConverterVP6(m_lib);
  if (m_record->planes == nullptr || m_record->colorTable == nullptr) {
    DecompressVP6Close();
    return 0;
  }
  kx::ddk::videodecoder::GlintMemSet(m_record->planes, 0, kPlaneCount * sizeof(void*));
  m_record->byteSamples = 1;
  m_record->codecState = m_lib;
  if (!m_lib->StartDecoder()) m_lib->failed = true;
  return 1;
}

// The outputs are written only on success. A count of 40 in the header becomes 320 pixels.
int32_t CDecompressVP6::DecompressVP6GetFrameAttributes(const uint8_t* data, uint32_t length, int32_t* frameType,
                                                        int32_t* width, int32_t* height) {
  if (!IsOpen()) return kVP6NotOpen;
  VP6FrameHeader header;
  if (VP6_LoadFrame(m_lib, data, length, &header) != 1) return kVP6BadHeader;
  *frameType = header.frameType;
  *width = static_cast<int32_t>(header.horizontalCount * 8);
  *height = static_cast<int32_t>(header.verticalCount * 8);
  return kVP6Ok;
}

int32_t CDecompressVP6::DecompressVP6Frame(const uint8_t* data, uint32_t length, SMImage_t* image, int32_t width,
                                           int32_t height) {
  if (m_lib == nullptr || m_lib->failed || m_record == nullptr) return kVP6NotOpen;
  // The old planes and size go before decoding starts, so after a failure the record shows no
  // frame instead of a stale one.
  kx::ddk::videodecoder::GlintMemSet(m_record->planes, 0, kPlaneCount * sizeof(void*));
  m_record->width = 0;
  m_record->height = 0;
  if (!m_lib->DecodeFrameToYUV(data, length)) return kVP6DecodeFailed;
  VP6YUVConfig yuv;
  m_lib->GetYUVConfig(&yuv);
  // The decoded picture may be larger than requested but not smaller: 336x240 serves a request for
  // 320x240, while 304x240 is refused. The record then keeps the requested 320 as width and the
  // decoder's own stride.
  if (yuv.yWidth < width || yuv.yHeight < height || width <= 0 || height <= 0) return kVP6DecodeFailed;
  m_record->planes[kPlaneY] = yuv.y;
  m_record->planes[kPlaneU] = yuv.u;
  m_record->planes[kPlaneV] = yuv.v;
  m_record->width = width;
  m_record->height = height;
  m_record->yStride = yuv.yStride;
  m_record->uvStride = yuv.uvStride;
  // A failed conversion leaves the record filled, so its planes can still be read through
  // Record().
  if (image != nullptr && CreateBGRAFromYUV(m_record, image) != 0) return kVP6ConvertFailed;
  return kVP6Ok;
}

// The record goes last because the table and plane array are reached through it. Nulling m_record
// makes a second close do nothing.
void CDecompressVP6::DecompressVP6Close() {
  if (m_record == nullptr) return;
  CloseColorConverterVP6(m_lib, m_record->colorTable);
  m_lib->StopDecoder();
  m_lib->Release(m_record->planes);
  m_lib->Release(m_record);
  m_record = nullptr;
}
