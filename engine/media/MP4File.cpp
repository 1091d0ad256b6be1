// The MP4 reader's life: empty, parsing, the moov box read, and back to empty by Clear.
#include "media/MP4File.h"

#include "foundation/Allocator.h"
#include "media/BaseIO.h"
#include "media/MP4BoxReader.h"

#include <cstring>

namespace {

constexpr int32_t kIdentityMatrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

}  // namespace

MP4File::MP4File(Allocator* allocator) : allocator(allocator) {
  std::memset(levels, 0, sizeof levels);
  std::memset(items, 0, sizeof items);
  std::memset(tracks, 0, sizeof tracks);
  for (MP4Track& track : tracks) std::memcpy(track.matrix, kIdentityMatrix, sizeof kIdentityMatrix);
}

MP4File::~MP4File() { Clear(); }

void MP4File::ClearTrack(MP4Track& track) {
  for (uint32_t i = 0; i < track.descriptionCount; ++i) AllocatorFree(track.descriptions[i].fonts);
  AllocatorFree(track.descriptions);
  AllocatorFree(track.stsc);
  AllocatorFree(track.sizes);
  AllocatorFree(track.chunkOffsets);
  AllocatorFree(track.stts);
  AllocatorFree(track.ctts);
  AllocatorFree(track.stss);
  std::memset(&track, 0, sizeof track);
  std::memcpy(track.matrix, kIdentityMatrix, sizeof kIdentityMatrix);
}

void MP4File::PartialClear() {
  for (uint32_t i = 0; i < itemCount; ++i) {
    AllocatorFree(items[i].data);
    items[i].data = nullptr;
    items[i].dataLength = 0;
  }
}

void MP4File::Clear() {
  PartialClear();
  std::memset(items, 0, sizeof items);
  itemCount = 0;
  for (uint32_t i = 0; i < trackCount; ++i) ClearTrack(tracks[i]);
  trackCount = 0;
  AllocatorFree(progressiveInfo);
  progressiveInfo = nullptr;
  progressiveCount = 0;
  AllocatorFree(chapters);
  chapters = nullptr;
  chapterCount = 0;
  depth = 0;
  currentTrack = -1;
  structureInvalid = moovDone = moovEntered = mvhdRead = pdinRead = chplRead = 0;
  hasAvcConfig = hasAacConfig = hasDataTrack = hasTextTrack = hasImageTrack = 0;
  videoSelected = audioSelected = textSelected = dataSelected = 0;
  avcProfile = avcLevel = aacObjectType = 0;
  seekableCount = 0;
  movieTimescale = 0;
  movieDuration = 0;
  moovPosition = 0;
  limit = 0;
}

bool MP4File::TrackComplete(const MP4Track& track) const { return track.tablesRead == kTablesRequired; }

int MP4File::Parse(BaseIO* io, int64_t fileSize, int64_t levelEnd, bool resume) {
  if (structureInvalid || !io) return 0;
  if (moovDone) return 1;
  limit = fileSize;
  if (!resume || depth == 0) {
    Clear();
    limit = fileSize;
    int64_t end = levelEnd >= 0 ? levelEnd : (fileSize > 0 ? fileSize : io->Size());
    if (end <= 0) return 0;
    std::memset(&levels[0], 0, sizeof levels[0]);
    levels[0].end = end;
    levels[0].container = 1;
    depth = 1;
  }
  return ParseInternal(io, fileSize);
}

int MP4File::ParseInternal(BaseIO* io, int64_t fileSize) {
  if (structureInvalid) return 0;
  MP4BoxReader reader(*this, io, fileSize);
  return reader.Run();
}
