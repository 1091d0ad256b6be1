// The walk over box levels: containers are entered box by box and every open level keeps
// where it stands, so a parse that ran out of data picks up at the innermost open box.
#include "media/MP4BoxReader.h"

#include "media/BaseIO.h"

#include "foundation/ByteReader.h"

#include <cstring>

namespace {

bool IsContainer(uint32_t type) {
  switch (type) {
    case FourCC("moov"):
    case FourCC("trak"):
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("stbl"):
    case FourCC("udta"):
    case FourCC("meta"):
      return true;
    default:
      return false;
  }
}

bool IsTable(uint32_t type) {
  switch (type) {
    case FourCC("stts"):
    case FourCC("stsc"):
    case FourCC("stsz"):
    case FourCC("stco"):
    case FourCC("co64"):
    case FourCC("ctts"):
    case FourCC("stss"):
    case FourCC("pdin"):
      return true;
    default:
      return false;
  }
}

bool IsWholeBox(uint32_t type) {
  switch (type) {
    case FourCC("mvhd"):
    case FourCC("tkhd"):
    case FourCC("mdhd"):
    case FourCC("stsd"):
    case FourCC("chpl"):
    case FourCC("ilst"):
    case FourCC("titl"):
    case FourCC("dscp"):
    case FourCC("cprt"):
    case FourCC("auth"):
      return true;
    default:
      return false;
  }
}

// Boxes that belong to a track.
bool NeedsTrack(uint32_t type) {
  switch (type) {
    case FourCC("tkhd"):
    case FourCC("mdhd"):
    case FourCC("stsd"):
    case FourCC("stts"):
    case FourCC("stsc"):
    case FourCC("stsz"):
    case FourCC("stco"):
    case FourCC("co64"):
    case FourCC("ctts"):
    case FourCC("stss"):
      return true;
    default:
      return false;
  }
}

}  // namespace

int MP4BoxReader::Run() {
  while (file.depth > 0) {
    MP4Level& level = file.levels[file.depth - 1];
    MP4Step step = level.container ? StepContainer(level) : ReadLeaf(level);
    if (step == MP4Step::kNeedData) return 0;
    if (step == MP4Step::kError) {
      file.structureInvalid = 1;
      return 0;
    }
    if (step == MP4Step::kLevelDone) CloseLevel();
    if (file.moovDone) return 1;
  }
  // The top level ended without a moov box.
  file.structureInvalid = 1;
  return 0;
}

MP4Track* MP4BoxReader::CurrentTrack() { return file.currentTrack >= 0 ? &file.tracks[file.currentTrack] : nullptr; }

MP4Step MP4BoxReader::PushLevel(uint32_t type, int64_t start, int64_t end, bool container) {
  if (file.depth >= MP4File::kMaxLevels) return MP4Step::kError;
  MP4Level& level = file.levels[file.depth++];
  std::memset(&level, 0, sizeof level);
  level.type = type;
  level.start = start;
  level.cursor = start;
  level.end = end;
  level.container = container ? 1 : 0;
  return MP4Step::kContinue;
}

void MP4BoxReader::CloseLevel() {
  MP4Level closed = file.levels[--file.depth];
  if (file.depth == 0) return;
  file.levels[file.depth - 1].cursor = closed.end;
  if (closed.type == FourCC("trak")) file.currentTrack = -1;
  if (closed.type == FourCC("moov") && file.depth == 1) {
    file.CountSeekables();
    file.moovDone = 1;
  }
}

MP4Step MP4BoxReader::ReadBoxHeader(int64_t at, uint32_t* type, int64_t* size, int* headerLength) {
  uint8_t header[16];
  if (!ReadAt(at, header, 8)) return MP4Step::kNeedData;
  ByteReader in(header, sizeof header);
  uint64_t size32 = in.U32();
  *type = in.U32();
  *headerLength = 8;
  if (size32 == 1) {
    if (!ReadAt(at + 8, header + 8, 8)) return MP4Step::kNeedData;
    const uint64_t size64 = in.U64();
    if (size64 > uint64_t(INT64_MAX)) return MP4Step::kError;
    size32 = size64;
    *headerLength = 16;
  }
  *size = int64_t(size32);
  return MP4Step::kContinue;
}

MP4Step MP4BoxReader::StepContainer(MP4Level& level) {
  if (level.cursor >= level.end) return MP4Step::kLevelDone;
  bool topLevel = file.depth == 1;
  if (topLevel && !file.moovEntered && fileSize > 0 && level.cursor >= fileSize - 1) return MP4Step::kError;
  uint32_t type = 0;
  int64_t size = 0;
  int headerLength = 0;
  MP4Step header = ReadBoxHeader(level.cursor, &type, &size, &headerLength);
  if (header != MP4Step::kContinue) return header;
  // A size of 0 (to the end of the file) is not followed: the reader needs real bounds.
  if (size < headerLength || (fileSize > 0 && size > fileSize)) return MP4Step::kError;
  int64_t boxEnd = level.cursor + size;
  if (boxEnd > level.end) return MP4Step::kError;
  return EnterBox(level, type, level.cursor, level.cursor + headerLength, boxEnd);
}

MP4Step MP4BoxReader::EnterBox(MP4Level& parent, uint32_t type, int64_t boxStart, int64_t contentStart,
                               int64_t boxEnd) {
  if (NeedsTrack(type) && !CurrentTrack()) return MP4Step::kError;
  if (IsContainer(type)) {
    if (type == FourCC("meta")) contentStart += 4;
    if (contentStart > boxEnd) return MP4Step::kError;
    if (type == FourCC("moov")) {
      file.moovEntered = 1;
      file.moovPosition = boxStart;
    }
    if (type == FourCC("trak")) {
      if (file.currentTrack >= 0 || file.trackCount >= MP4File::kMaxTracks) return MP4Step::kError;
      file.currentTrack = int32_t(file.trackCount++);
      file.tracks[file.currentTrack].timescale = file.movieTimescale;
    }
    return PushLevel(type, contentStart, boxEnd, true);
  }
  if (IsTable(type) || IsWholeBox(type)) return PushLevel(type, contentStart, boxEnd, false);
  parent.cursor = boxEnd;
  return MP4Step::kContinue;
}

MP4Step MP4BoxReader::ReadLeaf(MP4Level& level) {
  if (IsTable(level.type)) return ReadTable(level);
  return ReadWholeBox(level);
}

bool MP4BoxReader::ReadAt(int64_t at, void* bytes, int32_t n) {
  if (io->Tell() != at && io->Seek(at, kSeekFromStart) != at) return false;
  return io->Read(bytes, n) == n;
}
