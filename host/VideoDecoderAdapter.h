// The host's video decompressor behind the engine's NativeVideo group: one adapter per video
// stream, either over a software decoder of the video decoder module (the engine pulls its
// rows) or over a chain of stream players that decode and show the video by themselves.
#ifndef VIREO_HOST_VIDEODECODERADAPTER_H
#define VIREO_HOST_VIDEODECODERADAPTER_H

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "MainstageServices.h"
#include "SI_Fncs.h"
#include "StreamerChain.h"
#include "kx/core/IKXKernel.h"
#include "kx/core/IShell.h"
#include "kx/ddk/IFrameDecoder.h"
#include "kx/ddk/IQV31NativeSoundOutput.h"
#include "kx/ddk/streamplayer/IStreamPlayer.h"

namespace glint {

class MarqueeSIManager;

// Which codecs take the stream-player path ("hw") for adapters made from now on.
struct NativeVideoChoices {
  bool useHwOn2 = false;
  bool useHwSorenson = false;
  bool useHwH264 = true;
};

// What the notifier reports of one stream.
struct VideoStreamState {
  std::mutex mutex;
  uint8_t playerState = 0;
  uint8_t bufferFull = 0;
  uint8_t playing = 0;
  uint8_t endOfStream = 0;
  // Wants data unless the buffer is full, the player ended or the stream reached its end.
  bool WantsData();
};

class VideoDecoderAdapter {
 public:
  // FLV codec id of an audio-only stream.
  static const uint32_t kAudioOnlyCodec = 16;

  VideoDecoderAdapter(MainstageServices* stage, uint32_t codec, const NativeVideoChoices& choices);
  virtual ~VideoDecoderAdapter();

  IVideoDecompressorInstance* Instance() { return &m_instance.base; }
  static VideoDecoderAdapter* FromInstance(IVideoDecompressorInstance* instance);

  // The table entries.
  int32_t IsUsedHWDecoder(void* rectangle);
  int32_t CodecSubType(uint32_t index);
  int32_t EmbeddedIsKeyFrame(const void* data, uint32_t length);
  int32_t DecompressFrame(IVideoDecompressDataStruct* data);
  int32_t BlitTo32(const IVideoBlitTo32Struct* record);
  int32_t FlushAfterSeek();
  int32_t GetFrameDimensions(IVideoDecompressDataStruct* data);
  int32_t DecompressData(IVideoExternalBufferingDataStruct* record);
  int32_t GetVideoPosition();
  int32_t GetBufferLevels(uint32_t* first, uint32_t* second);
  int32_t MiscData(const IVideoMiscDataStruct* record);
  int32_t QueryVideoConfigFlags(uint32_t audioCodec, uint32_t* flags);

  // Back to the state after construction: players and decoder gone, creation pending.
  void Reset();

  // What tests look at.
  const int32_t* DestinationRect() const { return m_dstRect; }
  const int32_t* SourceRect() const { return m_srcRect; }
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  uint32_t Duration() const { return m_duration; }
  uint32_t Bitrate() const { return m_bitrate; }
  uint32_t Preroll() const { return m_preroll; }
  bool IsEmbedded() const { return m_bIsEmbedded != 0; }
  bool CreatePending() const { return m_createPending != 0; }
  bool Paused() const { return m_paused != 0; }
  bool UsesHw(uint32_t codec) const;
  kx::ddk::VideoDecoder* Decoder() const { return m_decoder; }
  kx::ddk::streamplayer::StreamPlayer* RawStreamPlayer() const { return m_streamPlayer; }
  // The stream player every call goes to, or null.
  kx::ddk::streamplayer::StreamPlayer* Player() const;

  class MyNotifier : public kx::ddk::streamplayer::Notifier {
   public:
    MyNotifier(VideoStreamState* video, VideoStreamState* audio) : Notifier(455), m_video(video), m_audio(audio) {}
    void Notify(const kx::ddk::streamplayer::Notification& notification) override;
    void FrameSize(uint32_t* width, uint32_t* height);

   private:
    VideoStreamState* m_video;
    VideoStreamState* m_audio;
    std::mutex m_mutex;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
  };

 private:
  int32_t CreateDecoder(uint32_t codec, uint32_t audioNibble);
  void FillDecoderData(const IVideoDecompressDataStruct* data, kx::ddk::DecoderData* out) const;
  void WriteBack(const kx::ddk::DecoderData& in, IVideoDecompressDataStruct* data) const;
  void SetRectangle(const int16_t* rect);

  // The word the engine holds (its table), with the way back to the adapter.
  struct InstanceRecord {
    IVideoDecompressorInstance base;
    VideoDecoderAdapter* owner;
  };
  InstanceRecord m_instance;
  MainstageServices* m_mainstage;
  kx::core::IKXKernel* m_kernel;
  uint32_t m_codec;
  uint32_t m_audioCodec = 0;
  uint32_t m_bitrate = 0;
  uint32_t m_duration = 0;
  uint32_t m_preroll = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  int32_t m_srcRect[4] = {0, 0, 0, 0};
  int32_t m_dstRect[4] = {0, 0, 0, 0};
  kx::marquee::BlitInfo m_srcBlit = {};
  kx::marquee::BlitInfo m_dstBlit = {};
  uint8_t m_bIsEmbedded = 0;
  uint8_t m_useHwH264;
  uint8_t m_useHwOn2;
  uint8_t m_useHwSorenson;
  kx::ddk::IQV31NativeSoundOutput* m_soundOutput = nullptr;
  uint32_t m_volumeScale = 100;
  StreamerChain m_chain;
  MyNotifier* m_notifier = nullptr;
  VideoStreamState* m_videoState = nullptr;
  VideoStreamState* m_audioState = nullptr;
  kx::ddk::VideoDecoder* m_decoder = nullptr;
  kx::ddk::streamplayer::StreamPlayer* m_streamPlayer = nullptr;
  kx::ddk::streamplayer::IStreamPlayer* m_streamPlayerModule;
  kx::ddk::IFrameDecoder* m_decoderModule;
  uint8_t m_createPending = 1;
  IVideoDecompressorFunctions m_functions;
  uint8_t m_firstData = 1;
  uint8_t m_paused = 0;
  // The stream has just started: its clock starts at the time of the first piece that comes.
  uint8_t m_startPending = 0;
  // A seek was made: the stream's clock waits for the first piece that comes after it (see
  // StartsAfterSeek), and the time of the first picture that came meanwhile (-1: none yet).
  uint8_t m_seekPending = 0;
  int64_t m_seekFirstVideo = -1;

  // Whether the piece of that type and time starts the stream's clock after a seek.
  bool StartsAfterSeek(uint8_t type, int64_t timeMs);
};

// The "nvideo" shell command: sets and shows the per-codec choices.
class NVideoShellCommand final : public kx::core::IShellCommand {
 public:
  explicit NVideoShellCommand(kx::core::IKXKernel* kernel) : m_kernel(kernel) {}
  ~NVideoShellCommand() override {}
  void Run(int argc, const char* const* argv) override;

 private:
  void PrintSettings();
  kx::core::IKXKernel* m_kernel;
};

// The "nvideo" command registered with the shell while any stage uses the NativeVideo group;
// the first user also sets the defaults (On2 and Sorenson in software, H.264 on stream players).
bool AcquireNVideoCommand(kx::core::IKXKernel* kernel);
void ReleaseNVideoCommand();

// The choices adapters are made with now.
NativeVideoChoices CurrentNativeVideoChoices();
void SetNativeVideoChoices(const NativeVideoChoices& choices);

// The NativeVideo callbacks.
IVideoDecompressorInstance* SI_NativeVideoCreateDecompressor(PX_Object* player, void* allocator, uint32_t codecId);
void SI_NativeVideoDestroyDecompressor(PX_Object* player, IVideoDecompressorInstance* instance);

}  // namespace glint

#endif
