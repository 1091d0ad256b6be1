// What the runner tests compare the runner's pictures and sound with: libavcodec's decode of
// the same video frames and sound (the frames converted by libswscale to RGB, the pixel format
// of the runner's PNG files), the tags of FLV files, the PNG and WAV files the runner writes,
// and the PSNR and aligned SNR measures the checks use.
//
// The code lives in the library vireo_media_reference (reference/MediaReference.cpp), built
// optimised and without the sanitizers even in the sanitizer build: it is test equipment, and its
// loops over every pixel of every reference frame must not cost more than the runner they check.
#ifndef VIREO_TESTS_TOOLS_RUNNER_MEDIAREFERENCE_H
#define VIREO_TESTS_TOOLS_RUNNER_MEDIAREFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediareference {

std::vector<uint8_t> ReadFile(const std::string& path);

// FLV codec ids of video.
constexpr int kSorenson = 2;
constexpr int kVp6 = 4;
constexpr int kH264 = 7;
// FLV sound formats.
constexpr int kAdpcm = 1;
constexpr int kMp3 = 2;
constexpr int kPcmLittleEndian = 3;
constexpr int kAac = 10;

// One frame or sound block as the decoder takes it.
struct Packet {
  std::vector<uint8_t> data;
  uint32_t time = 0;  // ms
  bool key = false;
};

// libavcodec's decode of a video's frames in display order: the yuv420p MD5 as ffmpeg's
// framemd5 writes it, and the picture as RGB.
struct Reference {
  std::vector<std::string> md5s;
  std::vector<std::vector<uint8_t>> rgb;
  int width = 0;
  int height = 0;
};

// Decodes the packets of a video of that FLV codec id (without the FLV header bytes; the
// extra data is the H.264 configuration or the VP6 size adjustment).
Reference DecodeVideo(int codecId, const std::vector<Packet>& packets, const std::vector<uint8_t>& extradata = {});

// The sound of an FLV file and its video, split as the decoders take them.
struct FlvMedia {
  int videoCodec = 0;
  std::vector<Packet> video;
  std::vector<uint8_t> videoExtra;  // the AVC configuration, or the VP6 size adjustment
  int soundFormat = -1;
  int soundFlags = 0;  // the rate, size and channel bits of the sound's first byte
  std::vector<Packet> sound;
  std::vector<uint8_t> aacConfig;
};

FlvMedia ReadFlv(const std::vector<uint8_t>& file);

// An MP4 file's H.264 video and AAC sound, split into packets by the file's ffprobe packet
// list (stream 0 video, stream 1 sound, as the fixtures are made), with the decoders'
// configurations from its avcC and esds boxes.
FlvMedia ReadMp4(const std::vector<uint8_t>& file, const std::string& packetsJson);

Reference DecodeVideo(const FlvMedia& media);

// libavcodec's decode of the file's MP3, AAC, ADPCM or 16-bit PCM sound, its first channel as
// 16-bit samples. ADPCM and PCM blocks carry no header: their rate and channels are the FLV
// sound flags'.
std::vector<int16_t> DecodeSound(const FlvMedia& media, int* rate);

// The MD5s of a framemd5 file that ffmpeg wrote.
std::vector<std::string> FrameMd5s(const std::string& path);

// RGB triples of a PNG file; empty when it cannot be read.
std::vector<uint8_t> ReadPngRGB(const std::string& path, int* width, int* height);

// The PSNR of two pictures of the same size (99 when equal, 0 when the sizes differ).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The reference frame the picture matches best, and how well.
struct Match {
  int frame = -1;
  double psnr = 0;
};

Match BestMatch(const std::vector<uint8_t>& picture, const Reference& reference);

// The same as BestMatch, found faster: the frames are ranked on every step-th byte and only the
// best of them is measured in full.
Match BestMatchSampled(const std::vector<uint8_t>& picture, const Reference& reference, size_t step = 11);

// The first channel of a 16-bit WAV file (its chunks found by name) and its rate.
std::vector<int16_t> WavLeft(const std::vector<uint8_t>& wav, uint32_t* rate);

// The SNR of got against expected at the shift that fits best, over what follows got's first
// buffer (it carries the mixer's start ramp).
double SnrAfterFirstBuffer(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, long* bestShift);

// The SNR of got against expected[from, to) at the shift that fits best. The search starts
// from the shift that lines up the first sound of both (the recording starts with silence of
// any length) and looks within 4096 samples either way, on a probe from the middle of the range.
double AlignedSnr(const std::vector<int16_t>& got, const std::vector<int16_t>& expected, size_t from, size_t to,
                  long* bestShift);

}  // namespace mediareference

#endif
