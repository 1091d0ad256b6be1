// The kit's frame work: finds and normalises a frame (either byte order), has libavcodec's AC-3
// decoder decode it, and writes its samples in the configured width and channel order.
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "Ac3FrameHeader.h"
#include "Ac3KitState.h"

namespace ac3kit {

struct LiveDecoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

namespace {

LiveDecoder g_decoder;
constexpr char kLetters[] = "LCRlrs";
constexpr int kMaxChannels = 6;

void releaseDecoder() {
  av_frame_free(&g_decoder.frame);
  av_packet_free(&g_decoder.packet);
  avcodec_free_context(&g_decoder.context);
}

// Copies `bytes` from `input` into the frame buffer in stream order.
void normaliseFrame(State& state, const uint8_t* input, uint32_t bytes, ByteOrder order) {
  if (order == ByteOrder::kStream) {
    std::memcpy(state.frame, input, bytes);
  } else {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      state.frame[i] = input[i + 1];
      state.frame[i + 1] = input[i];
    }
  }
  std::memset(state.frame + bytes, 0, kPacketPadding);
}

// Finds a whole frame at the start of the input and reads its header into `header`.
bool takeFrame(State& state, const uint8_t* input, uint32_t available, Ac3FrameHeader* header) {
  ByteOrder order = syncOrder(input, available);
  if (order == ByteOrder::kNone || available < 6) return false;
  uint32_t bytes = frameBytesOf(order == ByteOrder::kStream ? input[4] : input[5]);
  if (bytes == 0 || bytes > available) return false;
  normaliseFrame(state, input, bytes, order);
  return readFrameHeader(state.frame, bytes, header);
}

void learnStream(State& state, const Ac3FrameHeader& header) {
  state.sampleRate = header.sampleRate;
  state.channels = header.channels;
  state.bitRate = header.bitRate;
}

char letterOf(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT:
      return 'L';
    case AV_CHAN_FRONT_CENTER:
      return 'C';
    case AV_CHAN_FRONT_RIGHT:
      return 'R';
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
      return 'l';
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT:
      return 'r';
    case AV_CHAN_LOW_FREQUENCY:
      return 's';
    default:
      return 0;
  }
}

// The decoder's channel index for each output position: routed letters first, by position,
// then every channel left unrouted in the decoder's order.
int outputOrder(const Handle& handle, const AVFrame& frame, int* order) {
  int channels = frame.ch_layout.nb_channels;
  bool used[kMaxChannels] = {};
  int count = 0;
  for (int position = 0; position < kMaxChannels; ++position) {
    int32_t letter = handle.config[AC3KIT_CONFIG_ROUTE_FIRST + position];
    for (int c = 0; letter != 0 && c < channels; ++c) {
      AVChannel channel = av_channel_layout_channel_from_index(&frame.ch_layout, c);
      if (used[c] || letterOf(channel) != letter) continue;
      used[c] = true;
      order[count++] = c;
      break;
    }
  }
  for (int c = 0; c < channels; ++c) {
    if (!used[c]) order[count++] = c;
  }
  return count;
}

int32_t scaleSample(float value, float scale, int32_t low, int32_t high) {
  long scaled = std::lrintf(value * scale);
  if (scaled < low) return low;
  if (scaled > high) return high;
  return static_cast<int32_t>(scaled);
}

// Interleaves the planar float frame as 16-bit samples or as 24-bit values in 32-bit words.
uint32_t writeSamples(const Handle& handle, const AVFrame& frame, uint8_t* output) {
  int order[kMaxChannels];
  int channels = outputOrder(handle, frame, order);
  bool wide = handle.config[AC3KIT_CONFIG_OUTPUT_WORD] == 24;
  uint32_t width = wide ? 4 : 2;
  for (int i = 0; i < frame.nb_samples; ++i) {
    for (int k = 0; k < channels; ++k) {
      float value = reinterpret_cast<const float*>(frame.extended_data[order[k]])[i];
      uint8_t* at = output + (static_cast<uint32_t>(i) * channels + k) * width;
      if (wide) {
        int32_t sample = scaleSample(value, 8388608.0f, -8388608, 8388607);
        std::memcpy(at, &sample, 4);
      } else {
        int16_t sample = static_cast<int16_t>(scaleSample(value, 32768.0f, -32768, 32767));
        std::memcpy(at, &sample, 2);
      }
    }
  }
  return static_cast<uint32_t>(frame.nb_samples) * channels * width;
}

bool frameFits(const AVFrame& frame) {
  return frame.format == AV_SAMPLE_FMT_FLTP && frame.ch_layout.nb_channels <= kMaxChannels && frame.nb_samples >= 0 &&
         static_cast<uint32_t>(frame.nb_samples) * frame.ch_layout.nb_channels * 4 <= kOutputBufferBytes;
}

}  // namespace

LiveDecoder* startDecoder() {
  releaseDecoder();
  // Bad frames are reported through the kit's codes; the device kit prints nothing either.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
  if (codec == nullptr) return nullptr;
  g_decoder.context = avcodec_alloc_context3(codec);
  g_decoder.packet = av_packet_alloc();
  g_decoder.frame = av_frame_alloc();
  bool ready =
      g_decoder.context && g_decoder.packet && g_decoder.frame && avcodec_open2(g_decoder.context, codec, nullptr) == 0;
  if (ready) return &g_decoder;
  releaseDecoder();
  return nullptr;
}

void initialiseStep(State& state, const uint8_t* input) {
  state.consumed = 0;
  for (uint32_t at = 0; at + 1 < state.inputBytes; ++at) {
    if (syncOrder(input + at, state.inputBytes - at) == ByteOrder::kNone) continue;
    Ac3FrameHeader header{};
    if (!takeFrame(state, input + at, state.inputBytes - at, &header)) {
      // A frame that is not all there yet may be one: keep it for the next step.
      if (!state.endOfInput) {
        state.consumed = at;
        return;
      }
      continue;
    }
    state.consumed = at;
    learnStream(state, header);
    state.initDone = true;
    return;
  }
  // Keep the last byte: it may be the first half of a sync word.
  state.consumed = state.inputBytes > 0 && !state.endOfInput ? state.inputBytes - 1 : state.inputBytes;
}

int32_t decodeFrame(Handle& handle, State& state, const uint8_t* input, uint8_t* output) {
  state.consumed = 0;
  state.outputBytes = 0;
  state.frameDone = 0;
  if (state.decoder == nullptr) return AC3KIT_ERROR_MEMORY;
  ByteOrder order = syncOrder(input, state.inputBytes);
  if (state.inputBytes < 6) return order == ByteOrder::kNone && state.inputBytes >= 2 ? AC3KIT_ERROR_FRAME : 0;
  if (order == ByteOrder::kNone) return AC3KIT_ERROR_FRAME;
  uint32_t bytes = frameBytesOf(order == ByteOrder::kStream ? input[4] : input[5]);
  if (bytes == 0) return AC3KIT_ERROR_FRAME;
  if (bytes > state.inputBytes) return 0;  // the rest of the frame has not arrived
  Ac3FrameHeader header{};
  // The frame is read again from the caller's buffer; from here on only the copy counts.
  if (!takeFrame(state, input, state.inputBytes, &header)) return AC3KIT_ERROR_FRAME;

  LiveDecoder& live = *state.decoder;
  live.packet->data = state.frame;
  live.packet->size = static_cast<int>(header.frameBytes);
  int sent = avcodec_send_packet(live.context, live.packet);
  av_packet_unref(live.packet);
  if (sent < 0 || avcodec_receive_frame(live.context, live.frame) < 0) return AC3KIT_ERROR_DECODE;
  bool fits = frameFits(*live.frame);
  if (fits) state.outputBytes = writeSamples(handle, *live.frame, output);
  av_frame_unref(live.frame);
  if (!fits) return AC3KIT_ERROR_DECODE;
  state.consumed = header.frameBytes;
  state.frameDone = 1;
  handle.head.extendedBsi = header.extendedBsi;
  learnStream(state, header);
  return 0;
}

}  // namespace ac3kit
