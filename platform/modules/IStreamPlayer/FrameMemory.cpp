// Picture buffers whose memory is kept between decoders. A decoder's buffers have the sizes and
// line lengths libavcodec would give them itself, and start zeroed as its own do, so the
// pictures decoded into them are the same.
#include "FrameMemory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace vireo_platform {

namespace {

// At least libavutil's own alignment for SIMD.
const size_t kBlockAlignment = 64;
// libavcodec's pools add this much to each plane, for code that reads a little past a row.
const size_t kPlaneSlack = 16;

// Blocks given back by decoders, the most recent last.
class KeptMemory {
 public:
  ~KeptMemory() {
    for (const Block& block : m_blocks) free(block.data);
  }

  // A zeroed block of the size: a kept one, or a new one.
  uint8_t* Take(size_t size) {
    uint8_t* data = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (size_t i = m_blocks.size(); i-- > 0;) {
        if (m_blocks[i].size != size) continue;
        data = m_blocks[i].data;
        m_bytes -= size;
        m_blocks.erase(m_blocks.begin() + long(i));
        break;
      }
    }
    if (data == nullptr && posix_memalign(reinterpret_cast<void**>(&data), kBlockAlignment, size) != 0) return nullptr;
    memset(data, 0, size);
    return data;
  }

  void Give(uint8_t* data, size_t size) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (size <= kKeptFrameMemoryBytes - m_bytes) {
        m_blocks.push_back(Block{data, size});
        m_bytes += size;
        return;
      }
    }
    free(data);
  }

  size_t Bytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
  }

 private:
  struct Block {
    uint8_t* data;
    size_t size;
  };

  std::mutex m_lock;
  std::vector<Block> m_blocks;
  size_t m_bytes = 0;
};

KeptMemory& Kept() {
  static KeptMemory kept;
  return kept;
}

// The buffer's size travels in its opaque word, as the free callback gets no size.
void GiveBack(void* opaque, uint8_t* data) { Kept().Give(data, reinterpret_cast<uintptr_t>(opaque)); }

AVBufferRef* NewBuffer(void*, size_t size) {
  uint8_t* data = Kept().Take(size);
  if (data == nullptr) return nullptr;
  AVBufferRef* buffer = av_buffer_create(data, size, GiveBack, reinterpret_cast<void*>(uintptr_t(size)), 0);
  if (buffer == nullptr) Kept().Give(data, size);
  return buffer;
}

}  // namespace

size_t KeptFrameMemoryBytes() { return Kept().Bytes(); }

// The pools serve a decoder on one thread; one that asks for more threads keeps libavcodec's own
// buffers. Asking for no threading at all tells libavcodec so (it warns of a callback that
// frame threads would share otherwise).
void FrameBufferPools::Attach(AVCodecContext* context) {
  if (context == nullptr || context->codec_type != AVMEDIA_TYPE_VIDEO || context->codec == nullptr ||
      (context->codec->capabilities & AV_CODEC_CAP_DR1) == 0 || context->thread_count != 1)
    return;
  context->thread_type = 0;
  context->opaque = this;
  context->get_buffer2 = GetBuffer;
}

void FrameBufferPools::Release() {
  for (AVBufferPool*& pool : m_pools) av_buffer_pool_uninit(&pool);
  m_format = -1;
  m_width = 0;
  m_height = 0;
}

// The layout libavcodec's own pools choose: the picture's size aligned for the codec, then its
// width widened until every plane's line length is a multiple of the codec's line alignment.
bool FrameBufferPools::Prepare(const AVCodecContext* context, const AVFrame* frame) {
  if (m_pools[0] != nullptr && frame->format == m_format && frame->width == m_width && frame->height == m_height)
    return true;
  Release();
  int width = frame->width;
  int height = frame->height;
  int alignment[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(const_cast<AVCodecContext*>(context), &width, &height, alignment);
  int linesize[4] = {0, 0, 0, 0};
  for (bool unaligned = true; unaligned;) {
    if (width <= 0 || av_image_fill_linesizes(linesize, context->pix_fmt, width) < 0) return false;
    width += width & ~(width - 1);
    unaligned = false;
    for (int i = 0; i < 4; ++i) unaligned = unaligned || (alignment[i] > 0 && linesize[i] % alignment[i] != 0);
  }
  ptrdiff_t lineBytes[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
  size_t sizes[4] = {0, 0, 0, 0};
  if (av_image_fill_plane_sizes(sizes, context->pix_fmt, height, lineBytes) < 0) return false;
  for (int i = 0; i < 4; ++i) {
    m_linesize[i] = linesize[i];
    if (sizes[i] == 0) continue;
    if (sizes[i] > size_t(INT32_MAX) - kPlaneSlack - size_t(alignment[i])) return false;
    m_pools[i] = av_buffer_pool_init2(sizes[i] + kPlaneSlack + size_t(alignment[i]) - 1, nullptr, NewBuffer, nullptr);
    if (m_pools[i] == nullptr) {
      Release();
      return false;
    }
  }
  m_format = frame->format;
  m_width = frame->width;
  m_height = frame->height;
  return true;
}

// Pictures whose layout cannot be worked out go to libavcodec's own buffers.
int FrameBufferPools::GetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  FrameBufferPools* pools = static_cast<FrameBufferPools*>(context->opaque);
  if (pools == nullptr || context->hw_frames_ctx != nullptr || frame->data[0] != nullptr ||
      !pools->Prepare(context, frame))
    return avcodec_default_get_buffer2(context, frame, flags);
  memset(frame->data, 0, sizeof frame->data);
  frame->extended_data = frame->data;
  int plane = 0;
  for (; plane < 4 && pools->m_pools[plane] != nullptr; ++plane) {
    frame->linesize[plane] = pools->m_linesize[plane];
    frame->buf[plane] = av_buffer_pool_get(pools->m_pools[plane]);
    if (frame->buf[plane] == nullptr) {
      av_frame_unref(frame);
      return AVERROR(ENOMEM);
    }
    frame->data[plane] = frame->buf[plane]->data;
  }
  for (; plane < AV_NUM_DATA_POINTERS; ++plane) frame->linesize[plane] = 0;
  return 0;
}

}  // namespace vireo_platform
