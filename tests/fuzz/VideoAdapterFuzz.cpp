// libFuzzer entry for the host's video decoder adapter: random NativeVideo records through its
// fifteen-entry table (frames, rectangles, metadata, commands, buffered data, blits) over the
// real decoder module, acquired by name through the kernel, as the engine would send them.
//
// Input: a byte choosing the codec (2, 4, 7, 16 or 5) and which codecs take the stream-player
// path; then operations, each an opcode byte and its operands (little-endian); a payload is a
// 16-bit length and that many bytes (what is left when the length runs past the end).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "MainstageServices.h"
#include "VideoDecoderAdapter.h"
#include "kx/core/KXKernelHost.h"

// Each input builds a new adapter over a FuzzStage, and a Reader then turns the remaining bytes
// into calls through the adapter's function table. The two planes and the decoder module are
// created once per process and shared by all inputs, so pixels written to a plane carry over to
// the next run. The stage must have its planes and module set before the adapter is constructed on
// it, and it must outlive the adapter. Return values are ignored, so a run finds only faults that
// stop the process.
extern "C" void IKXModule_KXModule_PutKernel(kx::core::IKXKernel* kernel);

namespace {

// Backs a plane with one vector of 32-bit pixels that never moves. Lock hands out that same
// storage on every call and keeps no count, which is why the lock and flush counts stay 0.
class MemoryPlane : public kx::marquee::Plane {
 public:
  // The width is widened before multiplying, so the product is computed in size_t. A 320 by 240
  // plane holds 76800 pixels, all starting at zero.
  MemoryPlane(uint32_t width, uint32_t height) : m_width(width), m_height(height), m_pixels(size_t(width) * height) {}
  const char* GetName() override { return "fuzz"; }
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  kx::marquee::ColorFormat GetColorFormat() override { return kx::marquee::kColorFormat_ARGB8888_PM; }
  // The stride is in bytes with no padding between rows, so a width of 320 gives 1280. It has to
  // agree with the vector's size, or the last rows would run past its end.
  uint32_t GetStride() override { return m_width * 4; }
  bool IsOffscreen() override { return true; }
  void* Lock() override { return m_pixels.data(); }
  void Unlock(uint32_t) override {}
  kx::core::KXError Flush(int32_t, int32_t, int32_t, int32_t) override { return kx::core::KXError_OK; }
  uint32_t GetLockCount() override { return 0; }
  uint32_t GetFlushCount() override { return 0; }
  bool GetFlushedRect(kx::marquee::PlaneRect*) override { return false; }
  void ResetFlushedRect() override {}

 private:
  uint32_t m_width;
  uint32_t m_height;
  std::vector<uint32_t> m_pixels;
};

// Answers the adapter's requests with fixed values, apart from memory and the three pointers
// below. Blocks come from malloc and must return through WatchdogFree. The stage does not own what
// the pointers refer to.
class FuzzStage : public glint::MainstageServices {
 public:
  void* WatchdogAlloc(size_t bytes) override { return malloc(bytes); }
  void WatchdogFree(void* block) override { free(block); }
  uint32_t GetRootLevelFrameInterval(PX_Object*) override { return 0; }
  void SetGlintTimingIntervals(int64_t, int64_t) override {}
  uint32_t GetTraceAndStatisticsFlags() override { return 0; }
  void* GetTickPixelAddress() override { return nullptr; }
  void* LockRenderPlaneForTick() override { return nullptr; }
  void OnVireoErrorCode(int16_t) override {}
  PluginInfo* GetPluginInfo() override { return nullptr; }
  void GetMaxOutputPlaneDims(uint32_t* width, uint32_t* height) override { *width = *height = 0; }
  kx::marquee::Plane* GetRenderPlane() const override { return renderPlane; }
  kx::marquee::Plane* GetOutputPlane() const override { return outputPlane; }
  kx::core::IKXModule* GetFrameDecoderModule() override { return frameDecoder; }

  kx::marquee::Plane* renderPlane = nullptr;
  kx::marquee::Plane* outputPlane = nullptr;
  kx::core::IKXModule* frameDecoder = nullptr;
};

// The static initialiser runs once, handing over the kernel before it asks for the module. A null
// result is kept too, so later calls would not retry. The module is never released here.
kx::core::IKXModule* FrameDecoderModule() {
  static kx::core::IKXModule* module = [] {
    kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(kernel);
    return kernel->AcquireModule("IFrameDecoder");
  }();
  return module;
}

// Past the end every number reads as 0, so an operation cut short still completes with zero
// operands. The position never passes the size, which keeps the subtraction in Payload from
// wrapping.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_at < m_size; }
  uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
  // A payload: a 16-bit length and that many bytes, or what is left.
  std::vector<uint8_t> Payload() {
    size_t length = U16();
    // Clamping comes before the copy: a stated length of 5000 with 10 bytes left yields those 10,
    // and none left yields an empty vector.
    if (length > m_size - m_at) length = m_size - m_at;
    std::vector<uint8_t> bytes(m_data + m_at, m_data + m_at + length);
    m_at += length;
    return bytes;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

const uint32_t kCodecs[] = {2, 4, 7, 16, 5};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static MemoryPlane renderPlane(320, 240);
  static MemoryPlane outputPlane(640, 480);
  FuzzStage stage;
  stage.renderPlane = &renderPlane;
  stage.outputPlane = &outputPlane;
  stage.frameDecoder = FrameDecoderModule();
  // Without the decoder module the target would test little, so it stops loudly.
  if (stage.frameDecoder == nullptr) abort();
  Reader in(data, size);
  // The low four bits choose the codec modulo five and the next three the stream-player choices.
  // For example 0x17 gives index 2, codec 7, with useHwH264 set.
  const uint8_t head = in.U8();
  glint::NativeVideoChoices choices;
  // Without stream players here, a stream-player choice leaves the adapter on its decoder.
  choices.useHwH264 = (head & 0x10) != 0;
  choices.useHwOn2 = (head & 0x20) != 0;
  choices.useHwSorenson = (head & 0x40) != 0;
  // Declared after the stage, so it is destroyed first while the stage pointer it was given is
  // still valid.
  std::unique_ptr<glint::VideoDecoderAdapter> adapter(
      new glint::VideoDecoderAdapter(&stage, kCodecs[(head & 0x0F) % 5], choices));
  IVideoDecompressorInstance* instance = adapter->Instance();
  const IVideoDecompressorFunctions* table = instance->functions;
  std::vector<uint32_t> row(4096 + 16);
  // The cap bounds the time one input can take, however long it is.
  for (int operations = 0; in.More() && operations < 64; ++operations) {
    switch (in.U8() % 12) {
      case 0: {
        IVideoMetaDataStruct metadata = {};
        metadata.hasAudio = in.U8();
        metadata.hasVideo = in.U8();
        metadata.duration = int32_t(in.U32());
        metadata.width = in.U16();
        metadata.height = in.U16();
        metadata.streamed = in.U8();
        metadata.embedded = in.U8() & 1;
        metadata.totalDataRate = in.U32();
        metadata.preroll = in.U32();
        IVideoMiscDataStruct record = {IVideoMisc_MetaData, 0, &metadata, 0};
        table->MiscData(instance, &record);
        break;
      }
      case 1: {
        int16_t rect[4];
        // The conversion is signed, so 0xFFFF becomes -1 and negative or inverted rectangles are
        // reached.
        for (int16_t& side : rect) side = int16_t(in.U16());
        IVideoMiscDataStruct record = {IVideoMisc_VideoRectangle, 0, rect, 0};
        table->MiscData(instance, &record);
        break;
      }
      case 2: {
        IVideoMiscDataStruct record = {IVideoMisc_Command, in.U8() % 7u, nullptr, in.U32()};
        table->MiscData(instance, &record);
        break;
      }
      case 3: {
        IVideoMiscDataStruct record = {IVideoMisc_EmbeddedAudioInfo, in.U8(), nullptr, 0};
        table->MiscData(instance, &record);
        break;
      }
      case 4: {
        uint32_t flags = 0;
        // The mask clears the low four bits, leaving sixteen possible queries from 0x00 to 0xF0.
        table->QueryVideoConfigFlags(instance, in.U8() & 0xF0u, &flags);
        break;
      }
      case 5:
      case 6: {
        uint8_t embedded = in.U8() & 1;
        std::vector<uint8_t> payload = in.Payload();
        uint32_t width = in.U16();
        uint32_t height = in.U16();
        uint8_t alpha = 0;
        IVideoDecompressDataStruct record = {};
        record.msg.type = 9;
        // An empty payload is passed as null with length 0.
        record.msg.payload = payload.empty() ? nullptr : payload.data();
        record.msg.length = uint32_t(payload.size());
        record.isEmbeddedVideo = embedded;
        record.width = &width;
        record.height = &height;
        record.alpha = &alpha;
        table->DecompressFrame(instance, &record);
        // Runs on the same record after the decode, so it sees whatever width and height that call
        // left in the locals.
        table->GetFrameDimensions(instance, &record);
        table->EmbeddedIsKeyFrame(instance, record.msg.payload, record.msg.length, 0);
        break;
      }
      case 7: {
        // Braced initialisers are evaluated left to right, so x, y and width are read in that
        // order. The width is at most 4096, which fits the row buffer; 5000 becomes 903.
        IVideoBlitTo32Struct blit = {int16_t(in.U16()), int16_t(in.U16()), int32_t(in.U16() % 4097), row.data()};
        table->BlitTo32(instance, &blit);
        IVideoBlitTo32SingleStruct single = {blit.x, blit.y, row.data()};
        table->BlitTo32Single(instance, &single);
        break;
      }
      case 8: {
        std::vector<uint8_t> payload = in.Payload();
        IVideoExternalBufferingDataStruct record = {};
        // An odd byte gives type 9, an even one 8. The payload is freed when this case ends, so a
        // pointer kept beyond the call would dangle.
        record.msg.type = in.U8() % 2 ? 9 : 8;
        record.msg.payload = payload.empty() ? nullptr : payload.data();
        record.msg.length = uint32_t(payload.size());
        record.msg.time = in.U32();
        table->DecompressData(instance, &record);
        break;
      }
      case 9: {
        uint32_t a = 0;
        uint32_t b = 0;
        table->GetBufferLevels(instance, &a, &b);
        table->GetVideoPosition(instance);
        table->CodecSubType(instance, in.U8() % 3u);
        int32_t rect[4];
        table->IsUsedHWDecoder(instance, rect);
        break;
      }
      case 10:
        table->FlushAfterSeek(instance);
        break;
      default:
        // Goes to the adapter directly; later operations keep using the instance and table fetched
        // before the loop.
        adapter->Reset();
        break;
    }
  }
  return 0;
}
