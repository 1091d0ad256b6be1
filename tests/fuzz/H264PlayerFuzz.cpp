// libFuzzer entry for the H.264 stream player: arbitrary FLV video and audio packets through it
// into a raw player that checks what it receives (parameter sets and NAL units behind start
// codes, ADTS frames whose header length is their size).
//
// Input: packets, each a byte whose low bit chooses audio (1) or video (0), a 16-bit big-endian
// length and that many bytes; a length past the end takes the rest.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "H264StreamPlayer.h"
#include "ModuleGlue.h"
#include "kx/core/KXKernelHost.h"

namespace {

namespace sp = kx::ddk::streamplayer;

// Hands out heap buffers and checks every piece; a malformed piece aborts the run.
class CheckingPlayer : public sp::StreamPlayer {
 public:
  ~CheckingPlayer() override {
    for (void* block : m_lent) free(block);
  }
  void GetAudioVideoType(sp::AudioType& audio, sp::VideoType& video) override {
    audio = sp::kAudioTypeAAC;
    video = sp::kVideoTypeH264;
  }
  kx::core::KXError SetVideoRegion(const sp::Rect&, const sp::Rect&) override { return kx::core::KXError_OK; }
  void GetVideoRegion(sp::Rect&, sp::Rect&) override {}
  void SetOutputPlane(kx::marquee::Plane*) override {}
  kx::marquee::Plane* GetOutputPlane() override { return nullptr; }
  void SetRenderPlane(kx::marquee::Plane*) override {}
  kx::marquee::Plane* GetRenderPlane() override { return nullptr; }
  void* GetBuffer(uint32_t size, const sp::Time*) override {
    // A small pool, so running out of buffers is reached too.
    if (size == 0 || m_lent.size() >= 64) return nullptr;
    void* block = malloc(size);
    m_lent.push_back(block);
    return block;
  }
  void ReleaseBuffer(void*) override {}
  kx::core::KXError SendVideoES(const sp::Time*, const void* data, uint32_t length, sp::VideoFrameType) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (length < 4 || memcmp(bytes, glint::H264StreamPlayer::NALUStartCode, 4) != 0) abort();
    return kx::core::KXError_OK;
  }
  kx::core::KXError SendAudioES(const sp::Time*, const void* data, uint32_t length) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (length == 0) abort();
    if (bytes[0] == 0xFF) {
      uint32_t frameLength = (uint32_t(bytes[3] & 3) << 11) | (uint32_t(bytes[4]) << 3) | (bytes[5] >> 5);
      if (length < 7 || frameLength != length) abort();
    }
    return kx::core::KXError_OK;
  }
  kx::core::KXError GetCurrentPTS(sp::Time& pts) override {
    pts = 0;
    return kx::core::KXError_OK;
  }
  kx::core::KXError Play() override { return kx::core::KXError_OK; }
  kx::core::KXError Play(const sp::Time&, bool) override { return kx::core::KXError_OK; }
  kx::core::KXError Pause() override { return kx::core::KXError_OK; }
  kx::core::KXError Stop(bool) override { return kx::core::KXError_OK; }
  kx::core::KXError Flush() override { return kx::core::KXError_OK; }
  kx::core::KXError NotifyEOF() override { return kx::core::KXError_OK; }
  kx::core::KXError AddNotifier(sp::Notifier*) override { return kx::core::KXError_OK; }
  kx::core::KXError RemoveNotifier(sp::Notifier*) override { return kx::core::KXError_OK; }
  void SetBufferLevels(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  int32_t GetBufferLevels(uint32_t&, uint32_t&, uint32_t&, uint32_t&, uint32_t&, uint32_t&) override { return 0; }
  void SetPrerollSize(uint32_t) override {}

 private:
  std::vector<void*> m_lent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool handedOver = [] {
    IKXModule_KXModule_PutKernel(kx::core::KXKernel_GetKernel());
    return true;
  }();
  (void)handedOver;
  CheckingPlayer raw;
  // Without a kernel the player keeps no module: its errors are the module's constants.
  glint::H264StreamPlayer player(raw, nullptr);
  size_t at = 0;
  sp::Time time = 0;
  while (at + 3 <= size) {
    bool audio = (data[at] & 1) != 0;
    size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    // A copy of just the packet, so reading past it shows.
    std::vector<uint8_t> packet(data + at, data + at + length);
    const uint8_t* bytes = packet.empty() ? nullptr : packet.data();
    if (audio)
      player.SendAudioES(&time, bytes, uint32_t(length));
    else
      player.SendVideoES(&time, bytes, uint32_t(length), sp::kFrameOther);
    at += length;
    time += 1000000;
  }
  return 0;
}
