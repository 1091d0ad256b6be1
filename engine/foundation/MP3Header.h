// MP3 frame headers (MPEG-1, MPEG-2 and MPEG-2.5, Layers I to III): the engine measures MP3
// data with them (frame length, samples per frame, rate, channels, bitrate); it never
// decodes MP3 audio itself.
#ifndef VIREO_FOUNDATION_MP3HEADER_H
#define VIREO_FOUNDATION_MP3HEADER_H

#include <cstdint>

struct MP3INFO {
  uint32_t frameBits;  // frame length in bits
  uint32_t samplesPerFrame;
  uint32_t version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  uint32_t rateIndex;
  uint32_t channels;
  double frameMilliseconds;
};

// 1 for a valid header (info filled), 0 otherwise (info zeroed).
int DecodeHeader(const uint8_t* header, MP3INFO* info);
// 1 for a valid header: frame length in bits, samples per frame and bitrate in bits per
// second; 0 (all zero) otherwise.
int DecodeHeader(const uint8_t* header, uint32_t* frameBits, uint32_t* samplesPerFrame, uint32_t* bitrate);
// The sample rate of a valid header in Hz, 0 otherwise.
uint32_t MP3SampleRate(const uint8_t* header);

// The samples a stream block of MP3 frames yields, fallback when its first header is not
// valid. At 16,000 and 24,000 Hz the frames of one block may differ in size, so every frame
// is measured; otherwise the first frame's size stands for all.
int32_t MP3BlockSampleCount(const uint8_t* data, uint32_t length, int32_t fallback);

// Recognises an MP3 stream in data: 1 with its sample count and rate, 0 for none (and for
// "RIFF" data). A trailing 128-byte ID3v1 tag is not counted.
int GetMP3SoundInfo(const uint8_t* data, uint32_t length, uint32_t* sampleCount, uint32_t* sampleRate);

#endif
