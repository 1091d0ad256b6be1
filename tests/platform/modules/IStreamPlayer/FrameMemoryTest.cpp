// The raw stream players' picture memory: decoders that take their buffers from it decode the
// same pictures, laid out the same, as with libavcodec's own buffers, also in memory an earlier
// decoder gave back; such memory starts zeroed, and what is kept stays within its bound.
#include "FrameMemory.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/FlvVideoTags.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

using vireo_platform::FrameBufferPools;
using vireo_platform::KeptFrameMemoryBytes;

struct Decoded {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int> linesizes;
};

// The picture's samples without the padding of its rows, plane after plane.
std::vector<uint8_t> PictureSamples(const AVFrame* frame) {
  std::vector<uint8_t> samples;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? frame->width : (frame->width + 1) / 2;
    const int height = plane == 0 ? frame->height : (frame->height + 1) / 2;
    for (int row = 0; row < height; ++row) {
      const uint8_t* line = frame->data[plane] + size_t(row) * size_t(frame->linesize[plane]);
      samples.insert(samples.end(), line, line + width);
    }
  }
  return samples;
}

struct Clip {
  const char* file;
  const char* codec;
  // Bytes of each tag before the codec's data; an H.264 clip's first tag is its configuration.
  size_t head;
  bool avc;
  size_t pictures;
};

// Every picture of the clip, decoded with the pools' buffers (none: libavcodec's own).
Decoded DecodeClip(const Clip& clip, FrameBufferPools* pools) {
  Decoded decoded;
  const std::vector<vireo_test::FlvVideoTag> tags =
      vireo_test::ReadFlvVideoTags(std::string(VIREO_STREAM_CLIPS) + "/" + clip.file);
  const AVCodec* codec = avcodec_find_decoder_by_name(clip.codec);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (context == nullptr || tags.empty()) return decoded;
  context->thread_count = 1;
  if (clip.avc) {
    const std::vector<uint8_t>& record = tags[0].payload;
    context->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(context->extradata, record.data() + clip.head, record.size() - clip.head);
    context->extradata_size = int(record.size() - clip.head);
  }
  if (pools != nullptr) pools->Attach(context);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<uint8_t> padded;
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      decoded.pictures.push_back(PictureSamples(frame));
      decoded.linesizes.assign(frame->linesize, frame->linesize + 4);
      av_frame_unref(frame);
    }
  };
  if (avcodec_open2(context, codec, nullptr) == 0) {
    for (size_t i = clip.avc ? 1 : 0; i < tags.size(); ++i) {
      const std::vector<uint8_t>& payload = tags[i].payload;
      if (payload.size() <= clip.head || (clip.avc && payload[1] != 1)) continue;
      padded.assign(payload.begin() + long(clip.head), payload.end());
      padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = padded.data();
      packet->size = int(payload.size() - clip.head);
      if (avcodec_send_packet(context, packet) == 0) receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  if (pools != nullptr) pools->Release();
  return decoded;
}

TEST(FrameMemoryTest, PicturesAndTheirLayoutAreLibavcodecsOwnAlsoInMemoryAnEarlierDecoderGaveBack) {
  const Clip clips[] = {{"flv_h264_aac.flv", "h264", 5, true, 30},
                        {"flv_sorenson_mp3.flv", "flv", 1, false, 30},
                        {"grog_vp6_2s.flv", "vp6f", 2, false, 60}};
  for (const Clip& clip : clips) {
    SCOPED_TRACE(clip.file);
    const Decoded own = DecodeClip(clip, nullptr);
    ASSERT_EQ(own.pictures.size(), clip.pictures);
    // The second decode takes the memory the first gave back.
    for (int pass = 0; pass < 2; ++pass) {
      FrameBufferPools pools;
      const Decoded pooled = DecodeClip(clip, &pools);
      EXPECT_TRUE(pooled.pictures == own.pictures) << "pass " << pass;
      EXPECT_EQ(pooled.linesizes, own.linesizes) << "pass " << pass;
      EXPECT_GT(KeptFrameMemoryBytes(), 0u);
    }
  }
}

// Buffers of a picture of the size, from pools attached to a fresh H.264 context.
struct PictureBuffers {
  PictureBuffers(int width, int height) {
    context = avcodec_alloc_context3(avcodec_find_decoder_by_name("h264"));
    frame = av_frame_alloc();
    if (context == nullptr || frame == nullptr) return;
    pools.Attach(context);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    ok = context->get_buffer2(context, frame, 0) == 0 && frame->buf[0] != nullptr;
  }
  ~PictureBuffers() {
    av_frame_free(&frame);
    avcodec_free_context(&context);
    pools.Release();
  }
  FrameBufferPools pools;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  bool ok = false;
};

TEST(FrameMemoryTest, MemoryGivenBackIsTakenByTheNextDecoderAndStartsZeroed) {
  const size_t keptBefore = KeptFrameMemoryBytes();
  size_t used = 0;
  {
    PictureBuffers first(640, 360);
    ASSERT_TRUE(first.ok);
    for (int plane = 0; plane < 3; ++plane) {
      memset(first.frame->buf[plane]->data, 0xA5, first.frame->buf[plane]->size);
      used += first.frame->buf[plane]->size;
    }
  }
  EXPECT_EQ(KeptFrameMemoryBytes(), keptBefore + used);
  PictureBuffers second(640, 360);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(KeptFrameMemoryBytes(), keptBefore);
  for (int plane = 0; plane < 3; ++plane) {
    const AVBufferRef* buffer = second.frame->buf[plane];
    std::vector<uint8_t> zeros(buffer->size, 0);
    EXPECT_EQ(memcmp(buffer->data, zeros.data(), buffer->size), 0) << "plane " << plane;
  }
}

TEST(FrameMemoryTest, WhatIsKeptStaysWithinItsBound) {
  {
    // Each 4096 x 4096 picture holds 24 MiB: two are more than may be kept.
    PictureBuffers first(4096, 4096);
    PictureBuffers second(4096, 4096);
    ASSERT_TRUE(first.ok && second.ok);
  }
  EXPECT_GT(KeptFrameMemoryBytes(), 0u);
  EXPECT_LE(KeptFrameMemoryBytes(), vireo_platform::kKeptFrameMemoryBytes);
}

}  // namespace
