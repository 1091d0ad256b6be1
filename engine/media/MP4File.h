// Reads the ISO base media file format (MP4, F4V, M4A, 3GP) for NetStream's file source:
// parses the moov box as the file arrives (resuming where a read ran short), keeps each
// track's sample tables, hands out the samples of the played tracks merged in decode-time
// order, and builds the script data messages for the file's metadata, text and images.
// Payloads are not decoded here.
#ifndef VIREO_MEDIA_MP4FILE_H
#define VIREO_MEDIA_MP4FILE_H

#include "media/MP4Types.h"

class Allocator;
class AMFDataWriter;
class BaseIO;

class MP4File {
 public:
  static constexpr int kMaxLevels = 14;
  static constexpr uint32_t kMaxTracks = 64;
  static constexpr uint32_t kMaxItems = 256;

  explicit MP4File(Allocator* allocator);
  ~MP4File();
  MP4File(const MP4File&) = delete;
  MP4File& operator=(const MP4File&) = delete;

  // Nonzero once the moov box is read. 0 with StructureInvalid() clear asks for more data;
  // with it set the file cannot be read. resume continues the open levels (the file source
  // always resumes); without it, or with no level open, parsing starts again at offset 0.
  // fileSize is the whole file's size; levelEnd -1 takes it as the end of the top level.
  int Parse(BaseIO* io, int64_t fileSize, int64_t levelEnd, bool resume);
  // Runs the open levels, innermost first, until the moov box is done or a read runs short.
  int ParseInternal(BaseIO* io, int64_t fileSize);
  void CountSeekables();
  // 1 with the next seekable in decode order, 0 at the end.
  int NextSeekable(Seekable* out);

  // Messages handed to the caller (free with AllocatorFree); null without memory, and for
  // the sample messages with a track index that does not exist.
  uint8_t* MetaDataToAMF(bool amf3, uint32_t* length);
  uint8_t* ImageSampleToAMF(uint32_t track, bool amf3, const uint8_t* sample, uint32_t sampleLength, uint32_t* length);
  uint8_t* TextSampleToAMF(uint32_t track, bool amf3, const uint8_t* sample, uint32_t sampleLength, uint32_t* length);

  void Clear();
  // Frees the items' data only.
  void PartialClear();

  bool StructureInvalid() const { return structureInvalid != 0; }
  bool MoovDone() const { return moovDone != 0; }
  bool HasTextTrack() const { return hasTextTrack != 0; }
  bool HasImageTrack() const { return hasImageTrack != 0; }
  bool HasDataTrack() const { return hasDataTrack != 0; }
  uint32_t SeekableCount() const { return seekableCount; }
  uint32_t TrackCount() const { return trackCount; }
  const MP4Track& Track(uint32_t index) const { return tracks[index]; }
  uint32_t ItemCount() const { return itemCount; }
  const MP4Item& Item(uint32_t index) const { return items[index]; }
  uint32_t ChapterCount() const { return chapterCount; }
  int64_t MoovPosition() const { return moovPosition; }
  int Depth() const { return depth; }

 private:
  friend class MP4BoxReader;
  friend class MP4SeekableMerge;
  friend class MP4MetaDataBuilder;

  void ClearTrack(MP4Track& track);
  bool TrackComplete(const MP4Track& track) const;

  Allocator* allocator;
  int depth = 0;
  MP4Level levels[kMaxLevels];
  int32_t currentTrack = -1;

  MP4ProgressiveEntry* progressiveInfo = nullptr;
  uint32_t progressiveCount = 0;
  MP4Chapter* chapters = nullptr;
  uint32_t chapterCount = 0;

  uint8_t structureInvalid = 0;
  uint8_t moovDone = 0;
  uint8_t moovEntered = 0;
  uint8_t mvhdRead = 0;
  uint8_t pdinRead = 0;
  uint8_t chplRead = 0;
  uint8_t hasAvcConfig = 0;
  uint8_t hasAacConfig = 0;
  uint8_t hasDataTrack = 0;
  uint8_t hasTextTrack = 0;
  uint8_t hasImageTrack = 0;
  uint8_t videoSelected = 0;
  uint8_t audioSelected = 0;
  uint8_t textSelected = 0;
  uint8_t dataSelected = 0;
  uint8_t avcProfile = 0;
  uint8_t avcLevel = 0;
  uint8_t aacObjectType = 0;
  uint32_t seekableCount = 0;

  MP4Item items[kMaxItems];
  uint32_t itemCount = 0;
  MP4Track tracks[kMaxTracks];
  uint32_t trackCount = 0;

  uint32_t movieTimescale = 0;
  uint64_t movieDuration = 0;
  int64_t moovPosition = 0;
  int64_t limit = 0;
};

#endif
