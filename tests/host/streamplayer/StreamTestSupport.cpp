// Shared parts of the stream-player tests.
#include "StreamTestSupport.h"

#include <png.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "FlvTags.h"
#include "ModuleGlue.h"
#include "kx/core/KXKernelHost.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
}

namespace streamtest {

// The static's initializer runs once, so the module glue is handed the kernel a single time, on
// the first call, and later calls return the same pointer.
kx::core::IKXKernel* TestKernel() {
  static kx::core::IKXKernel* kernel = [] {
    kx::core::IKXKernel* k = kx::core::KXKernel_GetKernel();
    IKXModule_KXModule_PutKernel(k);
    return k;
  }();
  return kernel;
}

namespace {
// The linked host parts need the kernel before any test runs.
kx::core::IKXKernel* const g_handedOver = TestKernel();
}  // namespace

// Frees the blocks that were lent but neither sent nor released.
CapturePlayer::~CapturePlayer() {
  for (void* block : m_lent) free(block);
}

// Each block stays in m_lent until ReleaseBuffer or the destructor frees it. A zero size is
// answered with null, like a refusal.
void* CapturePlayer::GetBuffer(uint32_t size, const sp::Time*) {
  if (refuseBuffers || size == 0) return nullptr;
  void* block = malloc(size);
  std::lock_guard<std::mutex> guard(m_lock);
  m_lent.push_back(block);
  return block;
}

// A pointer that was not lent here is ignored, which lets Keep pass on whatever data it was sent,
// including a caller's own memory.
void CapturePlayer::ReleaseBuffer(void* buffer) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = std::find(m_lent.begin(), m_lent.end(), buffer);
  if (found == m_lent.end()) return;
  free(*found);
  m_lent.erase(found);
}

// Both sends end here. The bytes are copied before the buffer is released, since the release may
// free them. A null time is stored as -1. With sendAnswer set the caller gets an error, yet the
// piece is recorded and the buffer released all the same.
kx::core::KXError CapturePlayer::Keep(sp::StreamerType stream, const sp::Time* time, const void* data, uint32_t length,
                                      sp::VideoFrameType frameType) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pieces.push_back(
        Piece{stream, time != nullptr ? *time : -1, std::vector<uint8_t>(bytes, bytes + length), frameType});
  }
  // Must come after the guarded block above: ReleaseBuffer takes m_lock itself, and locking a
  // std::mutex twice from one thread would hang.
  ReleaseBuffer(const_cast<void*>(data));
  if (sendAnswer != 0) return kx::core::KXError("TestAnswer", sendAnswer);
  return kx::core::KXError_OK;
}

kx::core::KXError CapturePlayer::SendVideoES(const sp::Time* time, const void* data, uint32_t length,
                                             sp::VideoFrameType frameType) {
  return Keep(sp::kStreamerVideo, time, data, length, frameType);
}

kx::core::KXError CapturePlayer::SendAudioES(const sp::Time* time, const void* data, uint32_t length) {
  return Keep(sp::kStreamerAudio, time, data, length, sp::kFrameOther);
}

kx::core::KXError CapturePlayer::AddNotifier(sp::Notifier* notifier) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_notifiers.push_back(notifier);
  return kx::core::KXError_OK;
}

// Takes out one entry per call, so a notifier added twice needs two removals.
kx::core::KXError CapturePlayer::RemoveNotifier(sp::Notifier* notifier) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
  if (found == m_notifiers.end()) return NotifierNotFound;
  m_notifiers.erase(found);
  return kx::core::KXError_OK;
}

int32_t CapturePlayer::GetBufferLevels(uint32_t& audioLow, uint32_t& audioHigh, uint32_t& audioHeld, uint32_t& videoLow,
                                       uint32_t& videoHigh, uint32_t& videoHeld) {
  audioLow = heldLevels[0];
  audioHigh = heldLevels[1];
  audioHeld = heldLevels[2];
  videoLow = heldLevels[3];
  videoHigh = heldLevels[4];
  videoHeld = heldLevels[5];
  return 1;
}

size_t CapturePlayer::LentCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lent.size();
}

// The list is copied under the lock and the notifiers are called without it, so a Notify that
// calls back into this player does not deadlock. With no buffer given, the player itself stands in
// the notification's first field.
void CapturePlayer::Raise(uint32_t event, sp::StreamerType stream, void* buffer) {
  std::vector<sp::Notifier*> notifiers;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    notifiers = m_notifiers;
  }
  sp::Notification notification = {buffer != nullptr ? buffer : this, stream, event, 0, 0, 0};
  for (sp::Notifier* notifier : notifiers) {
    if ((notifier->GetEventMask() & event) != 0) notifier->Notify(notification);
  }
}

std::vector<Piece> CapturePlayer::Pieces() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pieces;
}

// Filters a snapshot taken by Pieces, keeping the order of sending, and so needs no lock of its
// own.
std::vector<Piece> CapturePlayer::PiecesOf(sp::StreamerType stream) {
  std::vector<Piece> all = Pieces();
  std::vector<Piece> chosen;
  for (Piece& piece : all) {
    if (piece.stream == stream) chosen.push_back(piece);
  }
  return chosen;
}

size_t CapturePlayer::NotifierCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_notifiers.size();
}

// Acquiring may yield null, so tests check get() first; the destructor releases only what was
// acquired.
StreamPlayerModule::StreamPlayerModule()
    : m_module(static_cast<sp::IStreamPlayer*>(TestKernel()->AcquireModule("IStreamPlayer"))) {}

StreamPlayerModule::~StreamPlayerModule() {
  if (m_module != nullptr) TestKernel()->ReleaseModule(m_module);
}

// Removes what an earlier run left under the same name, so that a search by file suffix finds only
// new files. Returns an empty string on failure.
std::string MakeTempDirectory(const std::string& name) {
  std::string path = std::string(VIREO_TEST_TEMP_DIR) + "/" + name;
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) return std::string();
  // The result is ignored because the parent may already exist; the mkdir below decides success.
  mkdir(VIREO_TEST_TEMP_DIR, 0755);
  return mkdir(path.c_str(), 0755) == 0 ? path : std::string();
}

std::string Md5Hex(const uint8_t* data, size_t length) {
  uint8_t digest[16];
  av_md5_sum(digest, data, length);
  char text[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in text[32].
  for (int i = 0; i < 16; ++i) snprintf(text + i * 2, 3, "%02x", digest[i]);
  return text;
}

// Packs the rows without their stride padding, so equal pictures hash alike whatever their
// strides. Chroma sizes round up: 320 x 240 packs to 76800 + 2 * 19200 = 115200 bytes, and a width
// of 157 has chroma rows of 79.
std::string PictureMd5(const uint8_t* const planes[3], const int32_t strides[3], int32_t width, int32_t height) {
  std::vector<uint8_t> packed;
  for (int plane = 0; plane < 3; ++plane) {
    int32_t w = plane == 0 ? width : (width + 1) / 2;
    int32_t h = plane == 0 ? height : (height + 1) / 2;
    for (int32_t row = 0; row < h; ++row)
      packed.insert(packed.end(), planes[plane] + size_t(row) * size_t(strides[plane]),
                    planes[plane] + size_t(row) * size_t(strides[plane]) + w);
  }
  return Md5Hex(packed.data(), packed.size());
}

namespace {

// Splits the stream with libavcodec's parser and decodes it; calls take for each frame.
template <typename Take>
void ParseAndDecode(const char* codecName, const std::vector<uint8_t>& stream, Take take) {
  const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_open2(context, codec, nullptr);
  AVCodecParserContext* parser = av_parser_init(int(codec->id));
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> padded(stream);
  // libavcodec may read past the end of its input, hence the zeroed padding. left counts the
  // stream's own bytes only, so the padding is never parsed as data.
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* cursor = padded.data();
  size_t left = stream.size();
  // One packet may yield no frame or several, so frames are taken until the decoder has none
  // ready. The frame is unreferenced after take, which must therefore copy what it wants to keep.
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) >= 0) {
      take(frame);
      av_frame_unref(frame);
    }
  };
  // Runs one more pass after the input is used up, with a null cursor and zero length: the parser
  // often recognises a frame's end only by the next one's start, and this makes it hand over the
  // last.
  for (bool last = false; !last;) {
    last = left == 0;
    uint8_t* data = nullptr;
    int size = 0;
    int used = av_parser_parse2(parser, context, &data, &size, last ? nullptr : cursor, int(left), AV_NOPTS_VALUE,
                                AV_NOPTS_VALUE, 0);
    cursor += used;
    left -= size_t(used);
    if (size > 0) {
      packet->data = data;
      packet->size = size;
      avcodec_send_packet(context, packet);
      drain();
    }
  }
  // A null packet starts the decoder's flush, bringing out frames it still holds back for
  // reordering.
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  av_parser_close(parser);
  avcodec_free_context(&context);
}

}  // namespace

std::vector<std::string> DecodeAnnexBFrameMd5s(const std::vector<uint8_t>& stream) {
  std::vector<std::string> md5s;
  ParseAndDecode("h264", stream, [&](const AVFrame* frame) {
    const uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    int32_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    md5s.push_back(PictureMd5(planes, strides, frame->width, frame->height));
  });
  return md5s;
}

std::vector<std::string> DecodeAdtsFrameMd5s(const std::vector<uint8_t>& stream) {
  std::vector<std::string> md5s;
  ParseAndDecode("aac", stream, [&](const AVFrame* frame) {
    // Mono float planar is the packed float layout of framemd5.
    md5s.push_back(Md5Hex(frame->extended_data[0], size_t(frame->nb_samples) * sizeof(float)));
  });
  return md5s;
}

// Takes the first channel's plane only, which is the whole sound for a mono stream.
std::vector<float> DecodeAdtsSamples(const std::vector<uint8_t>& stream) {
  std::vector<float> samples;
  ParseAndDecode("aac", stream, [&](const AVFrame* frame) {
    const float* first = reinterpret_cast<const float*>(frame->extended_data[0]);
    samples.insert(samples.end(), first, first + frame->nb_samples);
  });
  return samples;
}

// Walks the RIFF chunks to the first data chunk that follows a 16-bit fmt chunk. rate and channels
// are set as soon as a fmt chunk is read, so they may have changed even when the result is false.
bool ReadWav16(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate, uint32_t* channels) {
  std::vector<uint8_t> file = ReadFile(path);
  auto word = [&](size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint32_t(file[at + i]) << (8 * i);
    return value;
  };
  if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(&file[8], "WAVE", 4) != 0) return false;
  bool format = false;
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size = word(at + 4, 4);
    size_t body = at + 8;
    // A chunk claiming more than the file holds is cut to what is there, which also keeps the
    // reads below within the file.
    if (size > file.size() - body) size = uint32_t(file.size() - body);
    if (memcmp(&file[at], "fmt ", 4) == 0 && size >= 16) {
      *channels = word(body + 2, 2);
      *rate = word(body + 4, 4);
      format = word(body + 14, 2) == 16;
    } else if (memcmp(&file[at], "data", 4) == 0 && format) {
      // Halving drops an odd last byte. The samples are copied as they lie, which suits a
      // little-endian host.
      samples->resize(size / 2);
      memcpy(samples->data(), &file[body], samples->size() * 2);
      return true;
    }
    // Chunks are padded to even length: a 5-byte body at 20 is followed by the next chunk at 26.
    at = body + size + (size & 1);
  }
  return false;
}

// Keeps the last comma-separated field of each line that is not a # header, without its leading
// spaces: "0, 0, 0, 1, 115200, ab12" gives "ab12". A file that cannot be opened gives an empty
// list.
std::vector<std::string> ReadFrameMd5s(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> md5s;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string hash = line.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    md5s.push_back(hash);
  }
  return md5s;
}

bool ReadPngRgba(const std::string& path, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set between begin and finish, this makes libpng convert to four bytes a pixel whatever the
  // file holds. PNG_IMAGE_SIZE depends on it, so the resize must follow: 320 x 240 needs 307200
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps. On failure width and height stay untouched,
  // though rgba has been resized.
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *width = image.width;
  *height = image.height;
  return true;
}

}  // namespace streamtest
