// The decoder tests' shared support.
#include "DecoderTestSupport.h"

#include <math.h>
#include <png.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

#include "VideoDecoderBase.h"
#include "kx/core/KXKernelHost.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace vireo_test {

std::string DecoderFixture(const std::string& name) { return std::string(VIREO_TEST_DATA_DIR) + "/" + name; }

namespace {

// low must not be above high.
int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

// Video-range luma 16 to 235 is stretched to about 0 to 255. With neutral chroma, y = 235 gives
// (70030 - 4767) >> 8 = 254, so white is 0xFFFEFEFE, and y = 16 gives 1 >> 8 = 0.
uint32_t ReferenceARGB(int y, int u, int v) {
  int luma = (298 * Clamp(y, 16, 235) - 4767) >> 8;
  int uc = Clamp(u - 128, -112, 112);
  int vc = Clamp(v - 128, -112, 112);
  int r = Clamp(luma + ((409 * vc + 128) >> 8), 0, 255);
  // The two chroma terms are rounded and shifted one by one; adding them before a single shift
  // could change the result by one.
  int g = Clamp(luma + ((-100 * uc + 128) >> 8) + ((-208 * vc + 128) >> 8), 0, 255);
  // Unlike the other terms this one has no 128 added, so it rounds down: uc = -1 gives -516 >> 8 =
  // -3.
  int b = Clamp(luma + ((516 * uc) >> 8), 0, 255);
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

FrameDecoderModule::FrameDecoderModule()
    : m_module(static_cast<kx::ddk::IFrameDecoder*>(kx::core::KXKernel_GetKernel()->AcquireModule("IFrameDecoder"))) {}

// The tests destroy their decoders before this runs, while the module is still held.
FrameDecoderModule::~FrameDecoderModule() {
  if (m_module != nullptr) kx::core::KXKernel_GetKernel()->ReleaseModule(m_module);
}

// The record only points into the tag's payload, so the tag must outlive it and its payload must
// not be resized meanwhile.
kx::ddk::DecoderData MessageFor(const FlvVideoTag& tag, uint32_t width, uint32_t height) {
  kx::ddk::DecoderData data = kx::ddk::DecoderData();
  // 9 is the FLV tag type for video.
  data.message.type = 9;
  data.message.payload = tag.payload.data();
  data.message.length = static_cast<uint32_t>(tag.payload.size());
  data.message.timeMs = tag.timeMs;
  data.width = width;
  data.height = height;
  return data;
}

int32_t DecodeAndBlit(kx::ddk::VideoDecoder* decoder, const FlvVideoTag& tag, std::vector<uint32_t>* rows,
                      uint32_t* width, uint32_t* height) {
  // width and height are both input and output: a size from an earlier frame goes in, and stays
  // when the decoder can't name a new one.
  kx::ddk::DecoderData data = MessageFor(tag, *width, *height);
  if (decoder->GetFrameDimensions(data) == 1) {
    *width = data.width;
    *height = data.height;
  }
  int32_t result = decoder->DecompressFrame(data);
  *width = data.width;
  *height = data.height;
  // Cleared first, so pixels that BlitRow doesn't write read as 0. Rows are fetched even when the
  // decode failed.
  rows->assign(size_t(*width) * *height, 0);
  for (uint32_t y = 0; y < *height; ++y)
    decoder->BlitRow(0, int32_t(y), int32_t(*width), rows->data() + size_t(y) * *width);
  return result;
}

// The cast is unchecked: the decoder must be one that derives from VideoDecoderBase.
const DecodedFrameRecord* FrameRecordOf(kx::ddk::VideoDecoder* decoder) {
  return static_cast<kx::ddk::videodecoder::VideoDecoderBase*>(decoder)->CurrentFrameRecord();
}

// The record must exist and have its planes; callers check this first, since a decoder can be
// without a picture.
std::string PlanesMd5(const DecodedFrameRecord* record) {
  AVMD5* md5 = av_md5_alloc();
  av_md5_init(md5);
  // Chroma sizes round up, so a picture 5 samples wide has 3 chroma samples in a row.
  int32_t widths[3] = {record->width, (record->width + 1) / 2, (record->width + 1) / 2};
  int32_t heights[3] = {record->height, (record->height + 1) / 2, (record->height + 1) / 2};
  int32_t strides[3] = {record->yStride, record->uvStride, record->uvStride};
  for (int plane = 0; plane < 3; ++plane) {
    const uint8_t* samples = static_cast<const uint8_t*>(record->planes[plane]);
    // Goes row by row because the stride may be larger than the width, and padding must not enter
    // the hash.
    for (int32_t row = 0; row < heights[plane]; ++row)
      av_md5_update(md5, samples + ptrdiff_t(row) * strides[plane], size_t(widths[plane]));
  }
  uint8_t digest[16];
  av_md5_final(md5, digest);
  av_free(md5);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last one fills
  // hex[32].
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

std::vector<std::string> ReadFrameMd5s(const std::string& path) {
  std::vector<std::string> md5s;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is what follows the last space. A line without a space is taken whole, because npos
    // + 1 is 0.
    md5s.push_back(line.substr(line.rfind(' ') + 1));
  }
  return md5s;
}

std::vector<uint32_t> ReadPngARGB(const std::string& path, uint32_t* width, uint32_t* height) {
  png_image image = png_image();
  // libpng's simplified API refuses an image whose version is not set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint32_t> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
  pixels.resize(size_t(image.width) * image.height);
  // A row stride of 0 means tightly packed rows, which matches the size of the vector. Width and
  // height are written only after this succeeds.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    pixels.clear();
    return pixels;
  }
  *width = image.width;
  *height = image.height;
  return pixels;
}

// Both pictures must have the same size and not be empty, since the mean is taken over a. Alpha is
// left out. A difference of 1 in each channel gives an mse of 1, about 48.1 dB.
double PsnrRGB(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      double difference = double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF);
      squares += difference * difference;
    }
  }
  double mse = squares / (3.0 * double(a.size()));
  // Equal pictures would divide by zero, so 99 stands for a perfect match.
  return mse == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 / mse);
}

// Highest bit first, with one vector element for each bit; bits of value above count are dropped.
void BitWriter::Bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) m_bits.push_back(uint8_t((value >> i) & 1));
}

// Writes value + 1 in binary after as many zeros as it has bits below its top one: 4 becomes 5,
// binary 101, written as 00101.
void BitWriter::Ue(uint32_t value) {
  uint64_t code = uint64_t(value) + 1;
  int length = 0;
  while ((code >> length) > 1) ++length;
  Bits(0, length);
  Bits(uint32_t(code), length + 1);
}

// Works on a copy, so more bits can be written afterwards. The bits 101 with a stop bit become
// 10110000, or 0xB0.
std::vector<uint8_t> BitWriter::Bytes(bool stopBit) {
  std::vector<uint8_t> bits = m_bits;
  if (stopBit) bits.push_back(1);
  while (bits.size() % 8) bits.push_back(0);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    for (size_t j = 0; j < 8; ++j) byte = uint8_t(byte << 1 | bits[i + j]);
    bytes.push_back(byte);
  }
  return bytes;
}

FlvVideoTag SorensonFrameOfSize(uint32_t width, uint32_t height) {
  BitWriter header;
  header.Bits(1, 17);  // start code
  header.Bits(0, 5);   // version
  header.Bits(0, 8);   // temporal reference
  // Size code 1 announces explicit 16-bit width and height, so any size up to 65535 can be named.
  header.Bits(1, 3);   // size in 16-bit fields
  header.Bits(width, 16);
  header.Bits(height, 16);
  header.Bits(0, 2);  // intra
  // 0x12 is the FLV header byte: frame type 1 (key) and codec 2 (Sorenson H.263).
  FlvVideoTag tag = {0, {0x12}};
  std::vector<uint8_t> bytes = header.Bytes();
  tag.payload.insert(tag.payload.end(), bytes.begin(), bytes.end());
  tag.payload.resize(tag.payload.size() + 200, 0x33);
  return tag;
}

namespace {

// The kernel's load callback takes no argument, so the fake is found through this pointer, and
// only one may exist at a time.
FakeHardwareModule* g_fakeModule = nullptr;

// The counters live in the module, not here, so tests can still read them after the decoder is
// destroyed. The module must outlive its decoders.
class FakeHardwareDecoder : public kx::ddk::IHWDecoder {
 public:
  explicit FakeHardwareDecoder(FakeHardwareModule* module) : m_module(module) {}
  bool Initialize(kx::ddk::DecoderType, kx::ddk::DecoderData&, kx::marquee::RenderInfo&) override {
    ++m_module->initializeCalls;
    return !m_module->failInitialize;
  }
  void Stop() override { ++m_module->stopCalls; }
  bool Decode(const uint8_t*, uint32_t) override {
    ++m_module->decodeCalls;
    return true;
  }
  int32_t DecodeTimed(const uint8_t*, uint32_t, uint32_t) override {
    ++m_module->decodeCalls;
    return 1;
  }
  void SetExtraValues(uint16_t, uint16_t) override {}
  void FinishFrame() override { ++m_module->finishCalls; }
  int32_t getBlitInfo(kx::marquee::BlitInfo*) override { return 1; }
  int32_t BitBlit(kx::marquee::BlitInfo*, kx::marquee::BlitInfo*, int32_t) override { return 1; }

 private:
  FakeHardwareModule* m_module;
};

void PutKernel(kx::core::IKXKernel*) {}
kx::core::IKXModule* LoadFake() { return g_fakeModule; }
// Does nothing because the test owns the fake, which is not allocated by LoadFake.
void UnloadFake(kx::core::IKXModule*) {}

}  // namespace

FakeHardwareModule::FakeHardwareModule() {
  // Set before registering, so a load can't find a null pointer; the destructor undoes the two
  // steps in reverse.
  g_fakeModule = this;
  kx::core::KXModuleEntryPoints entryPoints = {PutKernel, LoadFake, UnloadFake};
  kx::core::KXKernel_RegisterModule("IHWFrameDecoder", entryPoints);
}

FakeHardwareModule::~FakeHardwareModule() {
  kx::core::KXKernel_UnregisterModule("IHWFrameDecoder");
  g_fakeModule = nullptr;
}

kx::ddk::IHWDecoder* FakeHardwareModule::CreateHWDecoder(kx::ddk::DecoderType type) {
  // Noted before the refusal, so refused requests are listed too, while liveObjects counts only
  // decoders really made.
  createdTypes.push_back(type);
  if (refuseCreate) return nullptr;
  ++liveObjects;
  return new FakeHardwareDecoder(this);
}

// Pairs with each successful create, so liveObjects returns to 0 once all decoders have been
// handed back.
void FakeHardwareModule::DestroyHWDecoder(kx::ddk::IHWDecoder* decoder) {
  --liveObjects;
  delete decoder;
}

}  // namespace vireo_test
