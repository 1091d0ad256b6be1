// What the stream-player tests share: the kernel handed to the linked host parts, a stage and a
// plane in memory, a raw player that captures what reaches it, and decoding helpers over libavcodec.
#ifndef VIREO_TESTS_STREAMTESTSUPPORT_H
#define VIREO_TESTS_STREAMTESTSUPPORT_H

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "MainstageServices.h"
#include "kx/core/IKXKernel.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"
#include "kx/ddk/streamplayer/StreamPlayer.h"
#include "kx/marquee/Plane.h"

namespace streamtest {

namespace sp = kx::ddk::streamplayer;

kx::core::IKXKernel* TestKernel();

// A 32-bit plane in memory that counts its flushes.
class TestPlane : public kx::marquee::Plane {
 public:
  TestPlane(uint32_t width, uint32_t height) : m_width(width), m_height(height), m_pixels(size_t(width) * height, 0) {}
  const char* GetName() override { return "test"; }
  uint32_t GetWidth() override { return m_width; }
  uint32_t GetHeight() override { return m_height; }
  kx::marquee::ColorFormat GetColorFormat() override { return kx::marquee::kColorFormat_ARGB8888_PM; }
  uint32_t GetStride() override { return m_width * 4; }
  bool IsOffscreen() override { return false; }
  void* Lock() override { return m_pixels.data(); }
  void Unlock(uint32_t) override {}
  kx::core::KXError Flush(int32_t, int32_t, int32_t, int32_t) override {
    ++m_flushes;
    return kx::core::KXError_OK;
  }
  uint32_t GetLockCount() override { return 0; }
  uint32_t GetFlushCount() override { return m_flushes; }
  bool GetFlushedRect(kx::marquee::PlaneRect*) override { return false; }
  void ResetFlushedRect() override {}

  // The bytes of a pixel, in memory order.
  const uint8_t* Pixel(uint32_t x, uint32_t y) const {
    return reinterpret_cast<const uint8_t*>(&m_pixels[size_t(y) * m_width + x]);
  }
  const std::vector<uint32_t>& Pixels() const { return m_pixels; }
  void Fill(uint32_t value) { std::fill(m_pixels.begin(), m_pixels.end(), value); }

 private:
  uint32_t m_width;
  uint32_t m_height;
  std::vector<uint32_t> m_pixels;
  std::atomic<uint32_t> m_flushes{0};
};

// A stage whose memory is the C heap and whose output plane the test chooses.
class TestStage : public glint::MainstageServices {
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
  kx::marquee::Plane* GetOutputPlane() const override { return outputPlane; }

  kx::marquee::Plane* outputPlane = nullptr;
};

// One piece a raw player received.
struct Piece {
  sp::StreamerType stream;
  sp::Time time;
  std::vector<uint8_t> bytes;
  sp::VideoFrameType frameType;
};

// A raw player that keeps every piece it is sent. Its buffers come from the C heap and go back
// at once (it never raises the consumed event); the test decides when GetBuffer fails and
// raises the fill events itself.
class CapturePlayer : public sp::StreamPlayer {
 public:
  CapturePlayer(sp::AudioType audio, sp::VideoType video) : m_audio(audio), m_video(video) {}
  ~CapturePlayer() override;

  void GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) override {
    audio = m_audio;
    video = m_video;
  }
  kx::core::KXError SetVideoRegion(const sp::Rect&, const sp::Rect&) override { return kx::core::KXError_OK; }
  void GetVideoRegion(sp::Rect&, sp::Rect&) override {}
  void SetOutputPlane(kx::marquee::Plane*) override {}
  kx::marquee::Plane* GetOutputPlane() override { return nullptr; }
  void SetRenderPlane(kx::marquee::Plane*) override {}
  kx::marquee::Plane* GetRenderPlane() override { return nullptr; }
  void* GetBuffer(uint32_t size, const sp::Time*) override;
  void ReleaseBuffer(void* buffer) override;
  kx::core::KXError SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                sp::VideoFrameType frameType) override;
  kx::core::KXError SendAudioES(const sp::Time* time, const void* data, uint32_t length) override;
  kx::core::KXError GetCurrentPTS(sp::Time& pts) override {
    pts = 0;
    return kx::core::KXError_OK;
  }
  kx::core::KXError Play() override { return Count(&plays); }
  kx::core::KXError Play(const sp::Time&, bool) override { return Count(&plays); }
  kx::core::KXError Pause() override { return kx::core::KXError_OK; }
  kx::core::KXError Stop(bool) override { return Count(&stops); }
  kx::core::KXError Flush() override { return Count(&flushes); }
  kx::core::KXError NotifyEOF() override { return Count(&eofs); }
  kx::core::KXError AddNotifier(sp::Notifier* notifier) override;
  kx::core::KXError RemoveNotifier(sp::Notifier* notifier) override;
  void SetBufferLevels(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  int32_t GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld, uint32_t& videoLow,
                          uint32_t& videoHigh, uint32_t& videoHeld) override;
  void SetPrerollSize(uint32_t) override {}

  // Sends a notification to every notifier that asked for its event, as the raw player's own
  // thread would.
  void Raise(uint32_t event, sp::StreamerType stream, void* buffer = nullptr);
  // Buffers handed out and not given back.
  size_t LentCount();

  std::vector<Piece> Pieces();
  std::vector<Piece> PiecesOf(sp::StreamerType stream);
  size_t NotifierCount();

  std::atomic<int> plays{0};
  std::atomic<int> stops{0};
  std::atomic<int> flushes{0};
  std::atomic<int> eofs{0};
  // GetBuffer answers null while set.
  std::atomic<bool> refuseBuffers{false};
  // Every send answers this while its code is not 0.
  std::atomic<int32_t> sendAnswer{0};
  uint32_t heldLevels[6] = {1, 2, 3, 4, 5, 6};

 private:
  kx::core::KXError Count(std::atomic<int>* counter) {
    ++*counter;
    return kx::core::KXError_OK;
  }
  kx::core::KXError Keep(sp::StreamerType stream, const sp::Time* time, const void* data, uint32_t length,
                         sp::VideoFrameType frameType);

  sp::AudioType m_audio;
  sp::VideoType m_video;
  std::mutex m_lock;
  std::vector<Piece> m_pieces;
  std::vector<sp::Notifier*> m_notifiers;
  std::vector<void*> m_lent;
};

// The stand-in module, acquired for a test and released after it.
class StreamPlayerModule {
 public:
  StreamPlayerModule();
  ~StreamPlayerModule();
  sp::IStreamPlayer* operator->() { return m_module; }
  sp::IStreamPlayer* get() { return m_module; }

 private:
  sp::IStreamPlayer* m_module;
};

// A fresh empty directory under the build's temporary folder.
std::string MakeTempDirectory(const std::string& name);

std::string Md5Hex(const uint8_t* data, size_t length);

// The MD5 of each picture of an Annex-B H.264 file, as ffmpeg's framemd5 gives for yuv420p.
std::vector<std::string> DecodeAnnexBFrameMd5s(const std::vector<uint8_t>& stream);
// The MD5 of each decoded frame of an ADTS AAC file, as 32-bit float samples.
std::vector<std::string> DecodeAdtsFrameMd5s(const std::vector<uint8_t>& stream);
// The samples of an ADTS AAC file of one channel, decoded.
std::vector<float> DecodeAdtsSamples(const std::vector<uint8_t>& stream);
// The samples of a 16-bit WAV file and its format; false when it is not one.
bool ReadWav16(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate, uint32_t* channels);
// The hashes of a framemd5 file, in order.
std::vector<std::string> ReadFrameMd5s(const std::string& path);
// The MD5 of a 4:2:0 picture packed as framemd5 packs it.
std::string PictureMd5(const uint8_t* const planes[3], const int32_t strides[3], int32_t width, int32_t height);

// Reads a PNG as RGBA rows; false when it cannot.
bool ReadPngRgba(const std::string& path, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height);

}  // namespace streamtest

#endif
