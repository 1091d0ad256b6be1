// The runner tests' reference decoding and measures (see MediaReference.h). Built on its own,
// optimised and without the sanitizers: it is the tests' equipment, and a picture compared with
// every frame of a reference, or a sound aligned over thousands of shifts, spent most of a runner
// test's time in instrumented loops instead of in the runner it checks.
#include "../MediaReference.h"

#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mediareference {

// Decodes video and sound with libavcodec into reference frames and samples, and measures how
// close a recording comes to them. ReadFlv and ReadMp4 both fill an FlvMedia, the one from the
// file's tags, the other from its boxes and an ffprobe packet list, and DecodeVideo and
// DecodeSound work from that. Pictures are then scored by PSNR against one frame or the best of
// many, and sound by its signal-to-noise ratio once the shift between the two recordings has been
// found. No state is kept between calls, and a decoder that is missing or will not open gives an
// empty result.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Appends every frame the decoder has ready, as an MD5 of its own planes and as RGB. The loop ends
// when the decoder wants more input or is drained, so it runs after each packet and once more
// after the flush. The width and height kept are those of the last frame.
void TakeFrames(AVCodecContext* context, AVFrame* frame, Reference* out) {
  while (avcodec_receive_frame(context, frame) == 0) {
    const AVPixelFormat format = AVPixelFormat(frame->format);
    // Alignment 1 packs the rows without the decoder's line padding, so the digest depends on
    // picture bytes alone.
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    std::vector<uint8_t> planes(size_t(size > 0 ? size : 0));
    av_image_copy_to_buffer(planes.data(), size, frame->data, frame->linesize, format, frame->width, frame->height, 1);
    uint8_t digest[16];
    av_md5_sum(digest, planes.data(), size);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[32], hence 33 bytes.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    out->md5s.push_back(hex);
    SwsContext* scale = sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Rows are packed at width * 3 bytes, the same layout ReadPngRGB gives, so pictures can be
    // compared byte by byte.
    std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
    uint8_t* dst[1] = {rgb.data()};
    int dstStride[1] = {frame->width * 3};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(scale);
    out->rgb.push_back(std::move(rgb));
    out->width = frame->width;
    out->height = frame->height;
  }
}

// The caller owns the context and frees it. When opening fails, avcodec_free_context also sets the
// pointer to null, so both failures return null.
AVCodecContext* Open(AVCodecID id, const std::vector<uint8_t>& extradata) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!extradata.empty()) {
    // The context frees its extradata itself, so it must come from libavutil's allocator. The
    // zeroed padding is for the decoder's over-reads and is not counted in extradata_size.
    context->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, extradata.data(), extradata.size());
    context->extradata_size = int(extradata.size());
  }
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

// Sends one packet (padded as libavcodec asks); false when the decoder refused it.
bool Send(AVCodecContext* context, AVPacket* packet, const std::vector<uint8_t>& bytes) {
  // The packet has no reference-counted buffer, so libavcodec copies the data when it is sent and
  // this local copy may go away on return. Its size leaves the padding out.
  std::vector<uint8_t> data(bytes);
  data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  packet->data = data.data();
  packet->size = int(bytes.size());
  return avcodec_send_packet(context, packet) >= 0;
}

}  // namespace

Reference DecodeVideo(int codecId, const std::vector<Packet>& packets, const std::vector<uint8_t>& extradata) {
  Reference out;
  // Any codec id other than the VP6 and H.264 ones is decoded as FLV1.
  const AVCodecID id = codecId == kVp6 ? AV_CODEC_ID_VP6F : codecId == kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_FLV1;
  AVCodecContext* context = Open(id, extradata);
  if (context == nullptr) return out;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const Packet& p : packets) {
    // A refused packet ends the input, but frames decoded up to then are kept and the decoder is
    // still drained.
    if (!Send(context, packet, p.data)) break;
    TakeFrames(context, frame, &out);
  }
  // A null packet starts draining: frames the decoder held back, for reordering for instance, come
  // out in the TakeFrames call that follows.
  avcodec_send_packet(context, nullptr);
  TakeFrames(context, frame, &out);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return out;
}

FlvMedia ReadFlv(const std::vector<uint8_t>& file) {
  FlvMedia media;
  // Bytes 5 to 8 hold the header length, big-endian. With the usual 9, adding the 4-byte size
  // field before the first tag puts that tag at 13. A file under 9 bytes starts at 4 and never
  // enters the loop.
  size_t at = file.size() >= 9 ? size_t(file[5]) << 24 | size_t(file[6]) << 16 | size_t(file[7]) << 8 | file[8] : 0;
  at += 4;
  while (at + 11 <= file.size()) {
    const uint8_t type = file[at];
    const size_t n = size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    // The timestamp's top byte is stored after its lower three: bytes 00 01 00 followed by 01 give
    // 0x01000100.
    const uint32_t time =
        uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 | file[at + 6];
    // A tag whose body runs past the end of the file stops the reading; the tags before it are
    // kept.
    if (at + 11 + n > file.size()) break;
    const uint8_t* body = file.data() + at + 11;
    // The position moves on before the body is looked at, so each continue below goes to the next
    // tag. A 10-byte body at 13 leads to 13 + 11 + 10 + 4 = 38.
    at += 11 + n + 4;
    if (type == 9 && n >= 1) {
      // The low four bits are the codec and the high four the frame type: 0x17 is codec 7 and a
      // key frame.
      const int codec = body[0] & 0x0F;
      const bool key = (body[0] >> 4) == 1;
      media.videoCodec = codec;
      if (codec == kH264) {
        // H.264 bodies start with five bytes: the codec byte, a packet type and a 3-byte
        // composition offset. The offset is dropped, so the packet's time is the tag's own.
        if (n < 5) continue;
        std::vector<uint8_t> rest(body + 5, body + n);
        // Type 0 is the decoder configuration and goes to the extradata, the latest one winning;
        // type 1 is picture data. Other types, such as the end of sequence, are dropped.
        if (body[1] == 0) {
          media.videoExtra = rest;
        } else if (body[1] == 1) {
          media.video.push_back({rest, time, key});
        }
      } else if (codec == kVp6) {
        if (n < 2) continue;
        // VP6 has one more byte before the picture data. The first packet's byte becomes the
        // decoder's whole extradata, and later ones are ignored.
        if (media.videoExtra.empty()) media.videoExtra = {body[1]};
        media.video.push_back({std::vector<uint8_t>(body + 2, body + n), time, key});
      } else {
        media.video.push_back({std::vector<uint8_t>(body + 1, body + n), time, key});
      }
    } else if (type == 8 && n >= 1) {
      media.soundFormat = body[0] >> 4;
      // These four bits hold the rate, sample size and channel flags; DecodeSound reads them for
      // formats whose data does not tell.
      media.soundFlags = body[0] & 0x0F;
      if (media.soundFormat == kAac) {
        if (n < 2) continue;
        std::vector<uint8_t> rest(body + 2, body + n);
        // Packet type 0 carries the AAC configuration, not sound, and must not reach the decoder
        // as a packet.
        if (body[1] == 0) {
          media.aacConfig = rest;
        } else {
          media.sound.push_back({rest, time, false});
        }
      } else {
        media.sound.push_back({std::vector<uint8_t>(body + 1, body + n), time, false});
      }
    }
  }
  return media;
}

namespace {

// The payload of the first box of that type in the file (searched for by its type bytes).
std::vector<uint8_t> BoxPayload(const std::vector<uint8_t>& file, const char* type) {
  // The search starts at 4 because a box's 32-bit size stands just before its type.
  for (size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, type, 4) != 0) continue;
    const size_t size = size_t(file[i - 4]) << 24 | size_t(file[i - 3]) << 16 | size_t(file[i - 2]) << 8 | file[i - 1];
    // The type bytes can turn up by chance inside other data; a size that is too small or leaves
    // the file rules such a match out and the search goes on.
    if (size < 8 || i - 4 + size > file.size()) continue;
    // The size counts the 8 header bytes: a box of size 20 gives 12 bytes of payload.
    return std::vector<uint8_t>(file.begin() + long(i + 4), file.begin() + long(i - 4 + size));
  }
  return {};
}

// The decoder configuration inside an elementary stream descriptor box (tag 5 within tag 4
// within tag 3), or empty.
std::vector<uint8_t> DecoderConfig(const std::vector<uint8_t>& esds) {
  size_t at = 4;  // version and flags
  // Steps over a tag and its length, leaving `at` on the descriptor's content. With another tag
  // there it returns false and leaves `at` alone.
  auto descriptor = [&](int tag, size_t* length) {
    if (at >= esds.size() || esds[at] != tag) return false;
    ++at;
    *length = 0;
    // The length takes up to four bytes of 7 bits each, the high bit meaning that another follows:
    // 81 00 is 1 << 7 | 0 = 128.
    for (int i = 0; i < 4 && at < esds.size(); ++i) {
      const uint8_t b = esds[at++];
      *length = *length << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return true;
  };
  size_t length = 0;
  if (!descriptor(3, &length) || at + 3 > esds.size()) return {};
  // The flags after the 2-byte stream id tell which optional fields follow: a 2-byte dependency
  // id, a URL with a length byte in front, and a 2-byte clock reference. Each must be skipped to
  // reach tag 4.
  const uint8_t flags = esds[at + 2];
  at += 3;
  if (flags & 0x80) at += 2;
  if ((flags & 0x40) && at < esds.size()) at += 1 + esds[at];
  if (flags & 0x20) at += 2;
  if (!descriptor(4, &length)) return {};
  // Tag 4 has 13 fixed bytes before the nested tag 5.
  at += 13;
  if (!descriptor(5, &length) || at + length > esds.size()) return {};
  return std::vector<uint8_t>(esds.begin() + long(at), esds.begin() + long(at + length));
}

// The number after "key": in one packet object of an ffprobe JSON list ("size": "123" too).
long JsonNumber(const std::string& object, const char* key) {
  // The quotes and colon are part of the search, so "size" is not found inside a longer key. A
  // missing key gives -1.
  const size_t at = object.find(std::string("\"") + key + "\":");
  if (at == std::string::npos) return -1;
  size_t from = at + std::strlen(key) + 3;
  while (from < object.size() && (object[from] == ' ' || object[from] == '"')) ++from;
  return std::atol(object.c_str() + from);
}

}  // namespace

// Only the decoder configurations are read from the boxes; where each packet lies comes from the
// ffprobe list. Stream 0 is taken as the video and any other stream as the sound.
FlvMedia ReadMp4(const std::vector<uint8_t>& file, const std::string& packetsJson) {
  FlvMedia media;
  media.videoCodec = kH264;
  media.soundFormat = kAac;
  media.videoExtra = BoxPayload(file, "avcC");
  media.aacConfig = DecoderConfig(BoxPayload(file, "esds"));
  const size_t list = packetsJson.find("\"packets\"");
  const size_t listEnd = packetsJson.find(']', list);
  // The packet objects are taken to be flat: each ends at its first closing brace and the list at
  // its first closing bracket. When no brace is left, find returns npos, which is not below
  // listEnd.
  for (size_t at = packetsJson.find('{', list); at < listEnd; at = packetsJson.find('{', at + 1)) {
    const std::string object = packetsJson.substr(at, packetsJson.find('}', at) - at);
    const long stream = JsonNumber(object, "stream_index");
    const long size = JsonNumber(object, "size");
    const long pos = JsonNumber(object, "pos");
    // Entries without a size or position, read as -1, are skipped, as are those reaching past the
    // end of the file.
    if (size <= 0 || pos < 0 || size_t(pos + size) > file.size()) continue;
    // The time is the decoding time stamp, and a value starting with K, as in ffprobe's flags,
    // marks a key frame.
    Packet packet{std::vector<uint8_t>(file.begin() + pos, file.begin() + pos + size),
                  uint32_t(JsonNumber(object, "dts")), object.find("\"K") != std::string::npos};
    (stream == 0 ? media.video : media.sound).push_back(std::move(packet));
  }
  return media;
}

Reference DecodeVideo(const FlvMedia& media) { return DecodeVideo(media.videoCodec, media.video, media.videoExtra); }

// Returns 16-bit samples of the first channel only. The rate stays 0 when no frame is decoded.
std::vector<int16_t> DecodeSound(const FlvMedia& media, int* rate) {
  std::vector<int16_t> out;
  *rate = 0;
  const AVCodecID id = media.soundFormat == kMp3               ? AV_CODEC_ID_MP3
                       : media.soundFormat == kAac             ? AV_CODEC_ID_AAC
                       : media.soundFormat == kAdpcm           ? AV_CODEC_ID_ADPCM_SWF
                       : media.soundFormat == kPcmLittleEndian ? AV_CODEC_ID_PCM_S16LE
                                                               : AV_CODEC_ID_NONE;
  if (id == AV_CODEC_ID_NONE) return out;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return out;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!media.aacConfig.empty()) {
    context->extradata = static_cast<uint8_t*>(av_mallocz(media.aacConfig.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, media.aacConfig.data(), media.aacConfig.size());
    context->extradata_size = int(media.aacConfig.size());
  }
  // These formats carry no rate or channel count the decoder could read, so both come from the
  // tag's flags: 0x0F gives rate index 3, 44100 Hz, and two channels.
  if (media.soundFormat == kAdpcm || media.soundFormat == kPcmLittleEndian) {
    static const int kRates[4] = {5512, 11025, 22050, 44100};
    context->sample_rate = kRates[(media.soundFlags >> 2) & 3];
    av_channel_layout_default(&context->ch_layout, (media.soundFlags & 1) ? 2 : 1);
  }
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return out;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      *rate = frame->sample_rate;
      const AVSampleFormat format = AVSampleFormat(frame->format);
      for (int i = 0; i < frame->nb_samples; ++i) {
        double value = 0;
        // Planar formats keep the first channel alone in data[0], so sample i is at i; interleaved
        // ones need i times the channel count. A sample format not handled here gives silence.
        if (format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_FLT) {
          const float f = reinterpret_cast<const float*>(
              frame->data[0])[format == AV_SAMPLE_FMT_FLT ? size_t(i) * size_t(frame->ch_layout.nb_channels)
                                                          : size_t(i)];
          value = std::lrint(double(f) * 32768.0);
        } else if (format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S16) {
          value = reinterpret_cast<const int16_t*>(
              frame->data[0])[format == AV_SAMPLE_FMT_S16 ? size_t(i) * size_t(frame->ch_layout.nb_channels)
                                                          : size_t(i)];
        }
        // A float sample of 1.0 scales to 32768, one more than 16 bits hold, so it is clamped to
        // 32767.
        out.push_back(int16_t(std::max(-32768.0, std::min(32767.0, value))));
      }
    }
  };
  for (const Packet& p : media.sound) {
    // Unlike the video, a refused sound packet is passed over and decoding goes on.
    if (!Send(context, packet, p.data)) continue;
    take();
  }
  avcodec_send_packet(context, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return out;
}

std::vector<std::string> FrameMd5s(const std::string& path) {
  std::vector<std::string> md5s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.rfind(',');
    // The digest is the last field of the line; the 2 skips the comma and the space after it.
    md5s.push_back(line.substr(comma + 2));
  }
  return md5s;
}

// Returns an empty vector when the file cannot be read as a PNG, and then leaves width and height
// untouched.
std::vector<uint8_t> ReadPngRGB(const std::string& path, int* width, int* height) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = int(image.width);
  *height = int(image.height);
  return rgb;
}

namespace {

// The sum of the squared differences of n bytes. It is exact (at most 255^2 per byte); summed in
// 32 bits over blocks of 64 KB, which cannot overflow, so that the compiler can vectorise it.
uint64_t SquaredError(const uint8_t* a, const uint8_t* b, size_t n, uint64_t stopAbove) {
  // A full block sums to at most 65536 * 255 * 255 = 4261478400, just under the 32-bit limit of
  // 4294967295.
  constexpr size_t kBlock = 65536;
  uint64_t sum = 0;
  for (size_t at = 0; at < n; at += kBlock) {
    const size_t end = std::min(n, at + kBlock);
    uint32_t block = 0;
    for (size_t i = at; i < end; ++i) {
      const int d = int(a[i]) - int(b[i]);
      block += uint32_t(d * d);
    }
    sum += block;
    // The partial sum returned here is already above the limit, so BestMatch's comparison still
    // rejects the frame.
    if (sum > stopAbove) break;
  }
  return sum;
}

double PsnrOfError(uint64_t error, size_t size) {
  const double mean = double(error) / double(size);
  // Equal pictures would divide by zero and are given 99 dB instead. A mean error of 65.025 gives
  // 10 * log10(1000) = 30 dB.
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  return PsnrOfError(SquaredError(a.data(), b.data(), a.size(), UINT64_MAX), a.size());
}

// The first frame with the least squared error is the one of the highest PSNR; a frame is left
// as soon as its error passes the best so far.
Match BestMatch(const std::vector<uint8_t>& picture, const Reference& reference) {
  if (picture.empty()) return {};
  // One past the last index stands for "no frame yet"; it remains if no frame has the picture's
  // size.
  size_t best = reference.rgb.size();
  uint64_t bestError = UINT64_MAX;
  for (size_t i = 0; i < reference.rgb.size(); ++i) {
    const std::vector<uint8_t>& frame = reference.rgb[i];
    if (frame.size() != picture.size()) continue;
    const uint64_t error = SquaredError(picture.data(), frame.data(), picture.size(), bestError);
    if (error < bestError) {
      best = i;
      bestError = error;
    }
  }
  if (best == reference.rgb.size()) return {};
  const double psnr = PsnrOfError(bestError, picture.size());
  // The worst possible error, black against white everywhere, comes to 0 dB and counts as no
  // match.
  if (!(psnr > 0)) return {};
  return {int(best), psnr};
}

// Ranks the frames by every step-th byte only, then gives the winner's PSNR over all bytes. The
// step must be above zero, and a multiple of 3 looks at a single colour channel.
Match BestMatchSampled(const std::vector<uint8_t>& picture, const Reference& reference, size_t step) {
  size_t best = reference.rgb.size();
  double bestError = 0;
  for (size_t i = 0; i < reference.rgb.size(); ++i) {
    const std::vector<uint8_t>& frame = reference.rgb[i];
    if (frame.size() != picture.size()) continue;
    double error = 0;
    for (size_t k = 0; k < picture.size(); k += step) {
      const double d = double(picture[k]) - double(frame[k]);
      error += d * d;
    }
    if (best == reference.rgb.size() || error < bestError) {
      best = i;
      bestError = error;
    }
  }
  if (best == reference.rgb.size()) return {};
  return {int(best), Psnr(picture, reference.rgb[best])};
}

// Returns the first channel of a 16-bit WAV. Fields and samples are copied as they lie, which
// needs a little-endian host.
std::vector<int16_t> WavLeft(const std::vector<uint8_t>& wav, uint32_t* rate) {
  std::vector<int16_t> left;
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0) return left;
  uint16_t channels = 0;
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size;
    std::memcpy(&size, wav.data() + at + 4, 4);
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && at + 16 <= wav.size()) {
      std::memcpy(&channels, wav.data() + at + 10, 2);
      std::memcpy(rate, wav.data() + at + 12, 4);
    }
    // The channel count is 0 until "fmt " has been read, so a data chunk is only taken after it.
    if (std::memcmp(wav.data() + at, "data", 4) == 0 && channels > 0) {
      // A declared size reaching past the file is cut to the bytes that are there.
      const size_t end = std::min(wav.size(), at + 8 + size_t(size));
      const size_t count = (end - at - 8) / 2;
      std::vector<int16_t> all(count);
      std::memcpy(all.data(), wav.data() + at + 8, count * 2);
      for (size_t i = 0; i < all.size(); i += channels) left.push_back(all[i]);
      return left;
    }
    at += 8 + size + (size & 1);
  }
  return left;
}

namespace {

// The squared difference of the recording, moved by `shift`, from the reference over
// expected[lo, lo + probe); the callers keep both ranges inside their vectors.
double WindowError(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, long lo, long probe,
                   long shift) {
  double error = 0;
  for (long i = lo; i < lo + probe; ++i) {
    const double d = double(got[size_t(i + shift)]) - expected[size_t(i)];
    error += d * d;
  }
  return error;
}

}  // namespace

// Finds the shift at which got[i + shift] best fits expected[i], then measures from sample 2048 of
// the recording on. A positive shift means the recording is late.
double SnrAfterFirstBuffer(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, long* bestShift) {
  const long first = 2048, probe = 2000;
  double bestError = 1e300;
  *bestShift = 0;
  for (long shift = -4096; shift < 4096; ++shift) {
    // The window stays at 2048 in the recording and moves in the reference: shift 500 compares
    // expected[1548] with got[2048]. Shifts above 2048 would start before the reference and are
    // skipped.
    const long lo = first - shift;
    if (lo < 0 || lo + probe > long(expected.size()) || first + probe > long(got.size())) continue;
    const double error = WindowError(got, expected, lo, probe, shift);
    if (error < bestError) {
      bestError = error;
      *bestShift = shift;
    }
  }
  double signal = 0, noise = 0;
  for (long i = std::max(0L, first - *bestShift); i < long(expected.size()) && i + *bestShift < long(got.size()); ++i) {
    signal += double(expected[size_t(i)]) * expected[size_t(i)];
    const double d = double(got[size_t(i + *bestShift)]) - expected[size_t(i)];
    noise += d * d;
  }
  // A perfect copy has no noise, so a tiny floor avoids dividing by zero.
  return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}

// Measures expected[from, to) against the recording; a range under 4000 samples gives 0.
double AlignedSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, size_t from, size_t to,
                  long* bestShift) {
  auto onset = [](const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] > 256 || s[i] < -256) return long(i);
    }
    return long(s.size());
  };
  to = std::min(to, expected.size());
  *bestShift = 0;
  if (from + 4000 > to) return 0;
  // The search is centred on the distance between the first loud samples: onsets at 3000 and 1000
  // give 2000, so shifts from -2096 to 6095 are tried.
  const long around = onset(got) - onset(expected);
  const long probe = 2000;
  // The probe sits in the middle of the range: from 0 to 10000 it covers 4000 to 5999.
  const long lo = long(from + (to - from) / 2) - probe / 2;
  double bestError = 1e300;
  for (long shift = around - 4096; shift < around + 4096; ++shift) {
    if (lo + shift < 0 || lo + shift + probe > long(got.size())) continue;
    const double error = WindowError(got, expected, lo, probe, shift);
    if (error < bestError) {
      bestError = error;
      *bestShift = shift;
    }
  }
  double signal = 0, noise = 0;
  for (long i = long(from); i < long(to); ++i) {
    const long j = i + *bestShift;
    // Where the recording has no sample, silence is assumed, so missing sound counts as noise.
    const double g = j >= 0 && j < long(got.size()) ? got[size_t(j)] : 0;
    signal += double(expected[size_t(i)]) * expected[size_t(i)];
    noise += (g - expected[size_t(i)]) * (g - expected[size_t(i)]);
  }
  return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}

}  // namespace mediareference
