// Picture buffers of the raw stream players' video decoders, laid out as libavcodec lays out its
// own, whose memory outlives the decoder: a stream's decoder takes what the one before it gave
// back, so a new stream does not map and fault in fresh pages for every picture it holds.
#ifndef VIREO_PLATFORM_FRAMEMEMORY_H
#define VIREO_PLATFORM_FRAMEMEMORY_H

#include <stddef.h>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace vireo_platform {

// Memory given back and kept for the next decoder, at most (bytes); past it, it is freed.
const size_t kKeptFrameMemoryBytes = size_t(32) * 1024 * 1024;

// The bytes kept now.
size_t KeptFrameMemoryBytes();

// One decoder's pools, one per plane, for the picture size and format it decodes now.
class FrameBufferPools {
 public:
  FrameBufferPools() = default;
  ~FrameBufferPools() { Release(); }
  FrameBufferPools(const FrameBufferPools&) = delete;
  FrameBufferPools& operator=(const FrameBufferPools&) = delete;

  // Makes the context of a video decoder on one thread (thread_count 1) take its picture buffers
  // from these pools; before avcodec_open2.
  void Attach(AVCodecContext* context);
  // Gives the pools up; their buffers go back once the last picture holding one lets go.
  void Release();

 private:
  static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags);
  bool Prepare(const AVCodecContext* context, const AVFrame* frame);

  AVBufferPool* m_pools[4] = {nullptr, nullptr, nullptr, nullptr};
  int m_linesize[4] = {0, 0, 0, 0};
  int m_format = -1;
  int m_width = 0;
  int m_height = 0;
};

}  // namespace vireo_platform

#endif
