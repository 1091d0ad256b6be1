// Writes the sound tags.
#include "swf/SoundTags.h"

#include <utility>

namespace swf {

namespace {

bool IsMp3(uint8_t format) { return format == kSoundMp3 || format == kSoundMp3At8kHz; }

// Both stream head tags share this layout and differ only in tag code. The copy of the playback
// byte gets a zero format nibble, so the MP3 test below has to look at the stream format instead.
Tag StreamHead(uint16_t code, const SoundStreamHeadDefinition& h) {
  SoundFormatByte playback = h.playback;
  playback.format = 0;
  ByteWriter w;
  w.U8(playback.Byte());
  w.U8(h.stream.Byte());
  w.U16(h.samplesPerBlock);
  if (IsMp3(h.stream.format)) w.S16(h.latencySeek);
  return BytesTag(code, w.Take());
}

}  // namespace

uint8_t SoundFormatByte::Byte() const {
  // The masks keep an oversized format or rate from spilling into neighbouring bits. MP3 (2) at
  // 44.1 kHz (3), 16-bit stereo gives 0x20 | 0x0C | 0x02 | 0x01 = 0x2F.
  return uint8_t((format & 0xF) << 4 | (rate & 3) << 2 | (is16Bit ? 2 : 0) | (stereo ? 1 : 0));
}

Tag DefineSound(const SoundDefinition& sound) {
  ByteWriter w;
  w.U16(sound.id);
  w.U8(sound.format.Byte());
  w.U32(sound.sampleCount);
  if (IsMp3(sound.format.format)) w.U16(sound.seekSamples);
  w.Raw(sound.data);
  return BytesTag(kTagDefineSound, w.Take());
}

Tag StartSound(uint16_t soundId, const SoundInfo& info) {
  ByteWriter w;
  w.U16(soundId);
  WriteSoundInfo(w, info);
  return BytesTag(kTagStartSound, w.Take());
}

Tag SoundStreamHead(const SoundStreamHeadDefinition& head) { return StreamHead(kTagSoundStreamHead, head); }

Tag SoundStreamHead2(const SoundStreamHeadDefinition& head) { return StreamHead(kTagSoundStreamHead2, head); }

Tag SoundStreamBlock(Bytes data) {
  Tag tag = BytesTag(kTagSoundStreamBlock, std::move(data));
  // The flag makes WriteTags use the six-byte header even for blocks under 63 bytes.
  tag.longHeader = true;
  return tag;
}

}  // namespace swf
