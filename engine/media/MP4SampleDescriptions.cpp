// The sample description box: one entry per format a track's samples use, with the video
// size, the audio format, the decoder configurations and the timed-text defaults.
#include "foundation/ByteReader.h"
#include "media/MP4BoxReader.h"

#include "foundation/Allocator.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bounds the count before it sizes an allocation.
constexpr uint32_t kMaxDescriptions = 149796;
constexpr uint32_t kLongestDecoderInfo = 0x100000;
constexpr uint32_t kAacFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

bool IsAvcFormat(uint32_t format) {
  return format == FourCC("avc1") || format == FourCC("h264") || format == FourCC("H264");
}

// One side of the picture after the track's transform (16.16): the magnitude, since a
// rotation or a mirror makes the sum negative.
int32_t TransformedSide(int64_t width, int64_t height, int64_t fromWidth, int64_t fromHeight) {
  // The matrix values are 16.16, so with the identity a width of 1920 gives 1920 * 65536 and comes
  // back as 1920. After a quarter turn the width factor is 0 and the height factor 65536 or its
  // negative, so the side becomes the height. Adding 0x8000 rounds to the nearest pixel.
  int64_t sum = width * fromWidth + height * fromHeight;
  if (sum < 0) sum = -sum;
  int64_t side = (sum + 0x8000) >> 16;
  return side > INT32_MAX ? INT32_MAX : int32_t(side);
}

// The length field of an elementary stream descriptor: up to four bytes of seven bits.
uint32_t DescriptorLength(ByteReader& in) {
  uint32_t length = 0;
  // The top bit of a byte says that another follows. 0x81 0x00 gives 128, and 0x80 0x80 0x80 0x22
  // gives 34, since writers may pad the length to four bytes.
  for (int i = 0; i < 4; ++i) {
    uint8_t byte = in.U8();
    length = length << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return length;
}

}  // namespace

// Reads the entries into one zeroed array. The seen bit is set first, so a second description box
// in the track is an error. The read bit follows once all entries have passed.
MP4Step MP4BoxReader::ReadSampleDescriptions(ByteReader& in, int64_t contentStart) {
  MP4Track& track = *CurrentTrack();
  if (track.tablesSeen & kTableStsd) return MP4Step::kError;
  track.tablesSeen |= kTableStsd;
  uint8_t version = in.U8();
  in.Skip(3);
  uint32_t count = in.U32();
  if (in.Failed()) return MP4Step::kError;
  // An unknown version is skipped without an error, but the track is left with no descriptions and
  // without its read bit.
  if (version != 0) return MP4Step::kLevelDone;
  if (count == 0 || count > kMaxDescriptions) return MP4Step::kError;
  auto* entries =
      static_cast<MP4SampleDescription*>(AllocatorAlloc(file.allocator, sizeof(MP4SampleDescription) * count));
  if (!entries) return MP4Step::kError;
  std::memset(entries, 0, sizeof(MP4SampleDescription) * count);
  // The track holds the array from here on, so the error returns below don't free it.
  track.descriptions = entries;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entryStart = in.Position();
    uint32_t size = in.U32();
    // 16 bytes cover the size, the format, six reserved bytes and the data reference, which each
    // entry has.
    if (in.Failed() || size < 16 || size - 4 > in.Remaining()) return MP4Step::kError;
    // The reader starts at the size field, so positions in it count from the start of the entry.
    // Adding one to the entry's file offset then gives a place in the file.
    ByteReader entryIn(in.Here() - 4, size);
    entryIn.Skip(4);
    MP4Step step = ReadSampleEntry(track, entries[i], entryIn, contentStart + int64_t(entryStart));
    // Raised entry by entry, so the count covers just the entries whose reading has begun.
    track.descriptionCount = i + 1;
    if (step != MP4Step::kContinue) return step;
    in.MoveTo(entryStart + size);
  }
  track.tablesRead |= kTableStsd;
  return MP4Step::kLevelDone;
}

// Only a short common header fails the box. Format details that don't parse leave fields at zero
// or the track unselected, and unknown formats keep just their format and data reference.
MP4Step MP4BoxReader::ReadSampleEntry(MP4Track& track, MP4SampleDescription& entry, ByteReader& in,
                                      int64_t fileOffset) {
  entry.format = in.U32();
  in.Skip(6);
  entry.dataReference = in.U16();
  if (in.Failed()) return MP4Step::kError;
  uint32_t format = entry.format;
  if (IsAvcFormat(format)) {
    ReadVideoEntry(track, entry, in, fileOffset);
  } else if (format == FourCC("mp4a") || format == FourCC(".mp3")) {
    ReadAudioEntry(track, entry, in, fileOffset);
  } else if (format == FourCC("tx3g") || format == FourCC("text")) {
    track.text = 1;
    file.hasTextTrack = 1;
    if (format == FourCC("tx3g")) ReadTextEntry(entry, in);
    // The first text track is selected and later ones aren't. Data, video and audio follow the
    // same rule, but image tracks are all selected.
    if (!file.textSelected) file.textSelected = track.selected = 1;
  } else if (format == FourCC("jpeg") || format == FourCC("png ") || format == FourCC("gif ")) {
    file.hasImageTrack = 1;
    track.selected = 1;
  } else if (format == FourCC("amf0") || format == FourCC("amf3")) {
    file.hasDataTrack = 1;
    if (!file.dataSelected) file.dataSelected = track.selected = 1;
  }
  return MP4Step::kContinue;
}

void MP4BoxReader::ReadVideoEntry(MP4Track& track, MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset) {
  track.video = 1;
  in.Skip(16);
  int64_t width = in.U16();
  int64_t height = in.U16();
  if (in.Failed()) return;
  const int32_t* m = track.matrix;
  // The size is stored as displayed. A 1920 by 1080 picture with a quarter turn is stored as 1080
  // by 1920.
  entry.width = TransformedSide(width, height, m[0], m[3]);
  entry.height = TransformedSide(width, height, m[1], m[4]);
  // The other two AVC formats are selected at once, with no configuration record looked for.
  if (entry.format != FourCC("avc1")) {
    if (!file.videoSelected) file.videoSelected = track.selected = 1;
    return;
  }
  in.Skip(8);
  uint32_t reserved = in.U32();
  uint16_t frames = in.U16();
  in.Skip(34);
  uint16_t predefined = in.U16();
  // These fixed fields show that the layout is the expected one. If they differ, the bytes behind
  // them aren't searched.
  if (in.Failed() || reserved != 0 || frames != 1 || predefined != 0xFFFF || in.Remaining() <= 7) return;
  // The extensions are searched for the configuration record rather than walked: some
  // writers put malformed boxes before it.
  for (size_t at = in.Position() + 4; at + 4 <= in.Position() + in.Remaining(); ++at) {
    // This reader spans the whole entry again from its first byte, so that "at" means the same in
    // both readers.
    ByteReader look(in.Here() - in.Position(), in.Position() + in.Remaining());
    look.MoveTo(at);
    if (look.U32() != FourCC("avcC")) continue;
    look.MoveTo(at - 4);
    uint32_t size = look.U32();
    look.Skip(4);
    // The record needs at least four bytes, because record[3] is read below.
    if (size < 8 + 4 || size - 8 > look.Remaining()) return;
    const uint8_t* record = look.Here();
    // A record of another version is not ours to read: the track plays without it.
    if (record[0] != 1) return;
    // The record starts right behind the four type bytes. Its file offset and length are stored,
    // not its bytes.
    entry.configOffset = uint64_t(fileOffset) + (at + 4);
    entry.configLength = size - 8;
    // Profile and level come from the first record found in the file, and later ones don't replace
    // them.
    if (!file.hasAvcConfig) {
      file.avcProfile = record[1];
      file.avcLevel = record[3];
    }
    file.hasAvcConfig = 1;
    if (!file.videoSelected) file.videoSelected = track.selected = 1;
    return;
  }
}

void MP4BoxReader::ReadAudioEntry(MP4Track& track, MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset) {
  track.audio = 1;
  uint16_t version = in.U16();
  in.Skip(6);
  entry.channels = in.U16();
  entry.sampleSize = in.U16();
  in.Skip(4);
  // The rate is 16.16 fixed point, so 0xAC440000 gives 44100.
  entry.sampleRate = in.U32() / 65536.0;
  // Version 1 has 16 more bytes before the extension boxes.
  if (version == 1) in.Skip(16);
  if (in.Failed()) return;
  if (entry.format == FourCC(".mp3")) {
    if (!file.audioSelected) file.audioSelected = track.selected = 1;
    return;
  }
  while (in.Remaining() >= 8) {
    size_t boxStart = in.Position();
    uint32_t size = in.U32();
    uint32_t type = in.U32();
    if (size < 8 || size - 8 > in.Remaining()) return;
    if (type == FourCC("esds")) {
      ByteReader esds(in.Here(), size - 8);
      ReadElementaryStream(entry, esds, fileOffset + int64_t(in.Position()));
      break;
    }
    in.MoveTo(boxStart + size);
  }
  // An AAC track is selected when its configuration named an object type that ReadElementaryStream
  // accepts. The file's value belongs to the selected track, so a second AAC track doesn't change
  // it.
  if (entry.aacObjectType && !file.audioSelected) {
    file.audioSelected = track.selected = 1;
    file.hasAacConfig = 1;
    file.aacObjectType = entry.aacObjectType;
  }
}

// The descriptors elementary stream (3), decoder configuration (4) and decoder-specific
// information (5), in that nesting.
void MP4BoxReader::ReadElementaryStream(MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset) {
  in.Skip(4);
  if (in.U8() != 3) return;
  DescriptorLength(in);
  in.Skip(2);
  uint8_t flags = in.U8();
  // The flags announce optional fields that shift the next tag: a 2-byte stream id, a URL with its
  // length byte, and a 2-byte clock reference.
  if (flags & 0x80) in.Skip(2);
  if (flags & 0x40) in.Skip(in.U8());
  if (flags & 0x20) in.Skip(2);
  if (in.U8() != 4) return;
  DescriptorLength(in);
  // Passes the object and stream types, the buffer size and the two bit rates: 1+1+3+4+4 bytes.
  in.Skip(13);
  if (in.U8() != 5) return;
  uint32_t length = DescriptorLength(in);
  if (in.Failed() || length < 2 || length >= kLongestDecoderInfo || length > in.Remaining()) return;
  ByteReader info(in.Here(), length);
  uint8_t objectType = uint8_t(info.Unsigned(1) >> 3);
  info.MoveTo(0);
  uint32_t bits = uint32_t(info.U16());
  // The first 16 bits hold five for the object type, four for the frequency index and four for the
  // channels. 0x1210 gives object type 2, index 4 for 44100 Hz, and 2 channels.
  uint32_t frequencyIndex = (bits >> 7) & 0xF;
  uint32_t channels = (bits >> 3) & 0xF;
  uint32_t frequency = 0;
  if (frequencyIndex == 15) {
    // An explicit 24-bit frequency follows the index; the channels follow it.
    info.MoveTo(1);
    // The four bytes from the second on hold the index's last bit, 24 bits of frequency, four of
    // channels and three others, hence the shifts by 7 and 3. This form needs five bytes, and a
    // shorter one is given up.
    uint64_t rest = info.Unsigned(4);
    if (info.Failed()) return;
    frequency = uint32_t(rest >> 7) & 0xFFFFFF;
    channels = uint32_t(rest >> 3) & 0xF;
  } else if (frequencyIndex < 13) {
    frequency = kAacFrequencies[frequencyIndex];
  }
  // The reader hasn't moved past the information, so its position is where the configuration
  // starts. This is stored even for object types refused below, which leave aacObjectType at 0 and
  // the entry's own rate and channels in place.
  entry.configOffset = uint64_t(fileOffset) + in.Position();
  entry.configLength = length;
  if (objectType != 1 && objectType != 2 && objectType != 5) return;
  entry.aacObjectType = objectType;
  entry.sampleRate = frequency;
  entry.channels = uint16_t(channels);
}

void MP4BoxReader::ReadTextEntry(MP4SampleDescription& entry, ByteReader& in) {
  entry.displayFlags = in.U32();
  entry.horizontalJustification = int8_t(in.U8());
  entry.verticalJustification = int8_t(in.U8());
  entry.backgroundColor = in.U32();
  // The box sides are signed, so they may lie at negative coordinates.
  entry.boxTop = int16_t(in.U16());
  entry.boxLeft = int16_t(in.U16());
  entry.boxBottom = int16_t(in.U16());
  entry.boxRight = int16_t(in.U16());
  MP4TextStyle& style = entry.defaultStyle;
  style.startChar = in.U16();
  style.endChar = in.U16();
  style.fontId = in.U16();
  style.faceStyle = in.U8();
  style.fontSize = in.U8();
  style.textColor = in.U32();
  // The font table is read as a count right here; where a box header stands instead, the
  // count reads as 0 and the table stays empty.
  uint16_t count = in.U16();
  // A font takes at least 3 bytes, two for the id and one for the name's length, so a count the
  // entry can't hold is refused before memory is requested.
  if (in.Failed() || count == 0 || count > in.Remaining() / 3) return;
  auto* fonts = static_cast<MP4FontEntry*>(AllocatorAlloc(file.allocator, sizeof(MP4FontEntry) * count));
  if (!fonts) return;
  uint16_t read = 0;
  for (; read < count; ++read) {
    fonts[read].id = in.U16();
    uint8_t length = in.U8();
    if (in.Failed() || !in.Has(length)) break;
    std::memcpy(fonts[read].name, in.Here(), length);
    fonts[read].name[length] = 0;
    in.Skip(length);
  }
  entry.fonts = fonts;
  // A font that runs past the entry ends the table, and the ones before it are kept, unlike the
  // chapters. The count is therefore what was read, not what the file announced.
  entry.fontCount = read;
}
