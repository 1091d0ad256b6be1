// The MP4 reader's box parser, inside the media layer only: the walk over box levels and
// one handler per box. Containers and sample tables resume where a read ran short; every
// other box is read once it has arrived whole.
#ifndef VIREO_MEDIA_MP4BOXREADER_H
#define VIREO_MEDIA_MP4BOXREADER_H

#include "media/MP4File.h"

#include <cstddef>

class ByteReader;

// What a step of the parse came to.
enum class MP4Step : uint8_t { kContinue, kLevelDone, kNeedData, kError };

class MP4BoxReader {
 public:
  MP4BoxReader(MP4File& file, BaseIO* io, int64_t fileSize) : file(file), io(io), fileSize(fileSize) {}

  int Run();

 private:
  MP4Step StepContainer(MP4Level& level);
  MP4Step ReadBoxHeader(int64_t at, uint32_t* type, int64_t* size, int* headerLength);
  MP4Step EnterBox(MP4Level& parent, uint32_t type, int64_t boxStart, int64_t contentStart, int64_t boxEnd);
  MP4Step PushLevel(uint32_t type, int64_t start, int64_t end, bool container);
  void CloseLevel();
  MP4Step ReadLeaf(MP4Level& level);
  MP4Track* CurrentTrack();

  // Boxes read whole (MP4MovieBoxes.cpp).
  MP4Step ReadWholeBox(MP4Level& level);
  MP4Step HandleWholeBox(uint32_t type, ByteReader& in, int64_t contentStart);
  MP4Step ReadMovieHeader(ByteReader& in);
  MP4Step ReadTrackHeader(ByteReader& in);
  MP4Step ReadMediaHeader(ByteReader& in);
  MP4Step ReadChapters(ByteReader& in);
  MP4Step ReadItemList(ByteReader& in);
  void ReadItem(uint32_t key, ByteReader& data);
  MP4Step ReadUserDataText(uint32_t type, ByteReader& in);
  uint8_t* CopyData(const uint8_t* bytes, uint32_t length);

  // Sample descriptions (MP4SampleDescriptions.cpp).
  MP4Step ReadSampleDescriptions(ByteReader& in, int64_t contentStart);
  MP4Step ReadSampleEntry(MP4Track& track, MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset);
  void ReadVideoEntry(MP4Track& track, MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset);
  void ReadAudioEntry(MP4Track& track, MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset);
  void ReadElementaryStream(MP4SampleDescription& entry, ByteReader& in, int64_t fileOffset);
  void ReadTextEntry(MP4SampleDescription& entry, ByteReader& in);

  // Sample tables (MP4SampleTables.cpp).
  MP4Step ReadTable(MP4Level& level);
  MP4Step OpenTable(MP4Level& level, MP4Track* track);
  MP4Step OpenProgressiveInfo(MP4Level& level);
  MP4Step StoreEntry(MP4Level& level, MP4Track* track, ByteReader& entry);
  MP4Step FinishTable(MP4Level& level, MP4Track* track);
  bool ReadAt(int64_t at, void* bytes, int32_t n);
  void* AllocateTable(size_t count, size_t entrySize);

  MP4File& file;
  BaseIO* io;
  int64_t fileSize;
};

#endif
