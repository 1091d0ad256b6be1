// Sound tags: DefineSound, StartSound, SoundStreamHead/Head2 and SoundStreamBlock.
#ifndef VIREO_TOOLS_SWF_SOUNDTAGS_H
#define VIREO_TOOLS_SWF_SOUNDTAGS_H

#include <cstdint>

#include "swf/SwfTag.h"

namespace swf {

enum SoundFormat : uint8_t {
  kSoundUncompressedNative = 0,
  kSoundAdpcm = 1,
  kSoundMp3 = 2,
  kSoundUncompressedLittleEndian = 3,
  kSoundMp3At8kHz = 14,
  kSoundDevice = 15,
};

enum SoundRate : uint8_t { kRate5512 = 0, kRate11025 = 1, kRate22050 = 2, kRate44100 = 3 };

// The format byte: format in the high nibble, rate code in bits 2-3, 16-bit bit 1, stereo bit 0.
struct SoundFormatByte {
  uint8_t format = kSoundUncompressedLittleEndian;
  uint8_t rate = kRate22050;
  bool is16Bit = true;
  bool stereo = false;

  uint8_t Byte() const;
};

struct SoundDefinition {
  uint16_t id = 1;
  SoundFormatByte format;
  uint32_t sampleCount = 0;
  Bytes data;  // written as given (for MP3 it starts with the u16 seek samples)
};

Tag DefineSound(const SoundDefinition& sound);
Tag StartSound(uint16_t soundId, const SoundInfo& info = SoundInfo());

struct SoundStreamHeadDefinition {
  SoundFormatByte playback;  // only rate, size and channels are written (format nibble 0)
  SoundFormatByte stream;
  uint16_t samplesPerBlock = 0;
  int16_t latencySeek = 0;  // written for MP3 streams (formats 2 and 14)
};

Tag SoundStreamHead(const SoundStreamHeadDefinition& head);
Tag SoundStreamHead2(const SoundStreamHeadDefinition& head);
// Written with the long header, as the engine steps back over it.
Tag SoundStreamBlock(Bytes data);

}  // namespace swf

#endif
