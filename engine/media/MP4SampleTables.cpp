// The sample tables (time-to-sample, sample-to-chunk, sizes, chunk offsets, composition
// offsets, sync samples) and the progressive-download info, read entry by entry: a level
// remembers the next entry, so a table that arrives slowly is never read twice.
#include "media/BaseIO.h"
#include "media/MP4BoxReader.h"

#include "foundation/Allocator.h"
#include "foundation/ByteReader.h"

#include <cstring>

namespace {

// Loads one sample table, or the progressive-download info, from its box into an array reached
// through the current track or the file. ReadTable opens the box once, which checks the header and
// allocates the array, then stores entry after entry and at the end publishes the count. Progress
// is kept in the MP4Level: headerRead and entry advance only after a step has succeeded, so when
// ReadAt lacks bytes the call returns kNeedData and a later call repeats just that step. Malformed
// counts and duplicates end in kError, while a version not handled here ends the box with
// kLevelDone.
constexpr uint32_t kMaxTableEntries = 1398101;
constexpr uint32_t kMaxSizedSamples = 0x400000;
constexpr uint32_t kLargestConstantSize = 0x1000000;
constexpr uint64_t kMaxSamplesPerChunkSum = 0xFFFFFF;
constexpr uint32_t kMaxProgressiveEntries = 2097151;

// stco and co64 share one bit because they fill the same array, so a track that has both is
// refused just like one with two stco boxes.
uint32_t TableBit(uint32_t type) {
  switch (type) {
    case FourCC("stts"):
      return kTableStts;
    case FourCC("stsc"):
      return kTableStsc;
    case FourCC("stsz"):
      return kTableStsz;
    case FourCC("stco"):
    case FourCC("co64"):
      return kTableChunkOffsets;
    case FourCC("ctts"):
      return kTableCtts;
    default:
      return kTableStss;
  }
}

uint32_t EntrySize(uint32_t type) {
  switch (type) {
    case FourCC("stts"):
    case FourCC("ctts"):
    case FourCC("co64"):
    case FourCC("pdin"):
      return 8;
    case FourCC("stsc"):
      return 12;
    default:
      return 4;
  }
}

}  // namespace

// The memory is zeroed, so slots whose entries have not arrived hold zeros. A failed allocation
// comes back as null and the callers must test for it.
void* MP4BoxReader::AllocateTable(size_t count, size_t entrySize) {
  void* table = AllocatorAlloc(file.allocator, count * entrySize);
  if (table) std::memset(table, 0, count * entrySize);
  return table;
}

MP4Step MP4BoxReader::ReadTable(MP4Level& level) {
  MP4Track* track = level.type == FourCC("pdin") ? nullptr : CurrentTrack();
  if (!level.headerRead) {
    MP4Step opened = track ? OpenTable(level, track) : OpenProgressiveInfo(level);
    if (opened != MP4Step::kContinue) return opened;
    level.headerRead = 1;
  }
  uint32_t entrySize = EntrySize(level.type);
  uint8_t bytes[12];
  while (level.entry < level.entryCount) {
    // A failed read leaves entry and cursor untouched. With 8-byte entries and entry 5 pending,
    // the cursor still stands 40 bytes past the first entry, and the next call starts there.
    if (!ReadAt(level.cursor, bytes, int32_t(entrySize))) return MP4Step::kNeedData;
    ByteReader entry(bytes, entrySize);
    MP4Step stored = StoreEntry(level, track, entry);
    if (stored != MP4Step::kContinue) return stored;
    ++level.entry;
    level.cursor += entrySize;
  }
  return FinishTable(level, track);
}

// Version, flags and the entry count (stsz: the constant size first); a count the box cannot
// hold is cut to what fits, so that entries are never read from the boxes behind it.
MP4Step MP4BoxReader::OpenTable(MP4Level& level, MP4Track* track) {
  uint32_t bit = TableBit(level.type);
  bool sizes = level.type == FourCC("stsz");
  uint8_t header[12];
  int32_t headerLength = sizes ? 12 : 8;
  if (level.end - level.start < headerLength) return MP4Step::kError;
  if (!ReadAt(level.start, header, headerLength)) return MP4Step::kNeedData;
  // The duplicate check must follow the header read: if the bit were set before a read that
  // returns kNeedData, the retry would meet its own mark and be refused.
  if (track->tablesSeen & bit) return MP4Step::kError;
  track->tablesSeen |= bit;
  ByteReader in(header, size_t(headerLength));
  // Leaving here bypasses FinishTable, so the table's bit is not added to tablesRead.
  if (in.U8() != 0) return MP4Step::kLevelDone;  // a version this reader does not know
  in.Skip(3);
  uint32_t constant = sizes ? in.U32() : 0;
  uint32_t count = in.U32();
  level.cursor = level.start + headerLength;
  // An stts box with 28 content bytes has 20 left after its 8-byte header, room for 2 entries of 8
  // bytes; a claimed count of 1000 is therefore cut to 2 below.
  uint64_t fits = uint64_t(level.end - level.cursor) / EntrySize(level.type);
  if (sizes) {
    // With a constant size there are no entries to measure the count against, so this limit is the
    // one check on it. A zero count passes only together with a constant size.
    if (count > kMaxSizedSamples || (count == 0 && constant == 0) || constant >= kLargestConstantSize)
      return MP4Step::kError;
    track->constantSize = constant;
    track->sampleCount = count;
    level.first = constant;
    if (constant != 0) return MP4Step::kContinue;  // no entries to read
  } else if (count == 0 || count > kMaxTableEntries) {
    return MP4Step::kError;
  }
  if (count > fits) count = uint32_t(fits);
  // sampleCount took the claimed count above and has to follow the cut, because the sample cursor
  // indexes sizes with any number below it.
  if (sizes) track->sampleCount = count;
  level.entryCount = count;
  size_t entries = count;
  switch (level.type) {
    case FourCC("stts"):
      track->stts = static_cast<MP4TimeEntry*>(AllocateTable(entries, sizeof(MP4TimeEntry)));
      return track->stts ? MP4Step::kContinue : MP4Step::kError;
    case FourCC("ctts"):
      track->ctts = static_cast<MP4TimeEntry*>(AllocateTable(entries, sizeof(MP4TimeEntry)));
      return track->ctts ? MP4Step::kContinue : MP4Step::kError;
    case FourCC("stsc"):
      // One slot more than the count, for the closing entry that FinishTable writes at index
      // count.
      track->stsc = static_cast<MP4StscEntry*>(AllocateTable(entries + 1, sizeof(MP4StscEntry)));
      return track->stsc ? MP4Step::kContinue : MP4Step::kError;
    case FourCC("stsz"):
      track->sizes = static_cast<uint32_t*>(AllocateTable(entries, sizeof(uint32_t)));
      return track->sizes ? MP4Step::kContinue : MP4Step::kError;
    case FourCC("stss"):
      track->stss = static_cast<MP4SyncSample*>(AllocateTable(entries, sizeof(MP4SyncSample)));
      return track->stss ? MP4Step::kContinue : MP4Step::kError;
    default:
      track->chunkOffsets = static_cast<uint64_t*>(AllocateTable(entries, sizeof(uint64_t)));
      return track->chunkOffsets ? MP4Step::kContinue : MP4Step::kError;
  }
}

MP4Step MP4BoxReader::OpenProgressiveInfo(MP4Level& level) {
  uint8_t header[4];
  if (level.end - level.start < 4) return MP4Step::kLevelDone;
  if (!ReadAt(level.start, header, 4)) return MP4Step::kNeedData;
  if (file.pdinRead) return MP4Step::kError;
  file.pdinRead = 1;
  uint64_t remaining = uint64_t(level.end - level.start - 4);
  // This box carries no entry count, so it is derived from the length: 20 content bytes leave 16
  // after version and flags, which makes 2 entries of 8. A remainder means the layout is not the
  // expected one and the box is passed over.
  if (header[0] != 0 || remaining % 8 != 0) return MP4Step::kLevelDone;
  uint64_t count = remaining / 8;
  if (count == 0 || count > kMaxProgressiveEntries) return MP4Step::kError;
  file.progressiveInfo = static_cast<MP4ProgressiveEntry*>(AllocateTable(size_t(count), sizeof(MP4ProgressiveEntry)));
  // Without memory the file simply has no progressive-download info.
  if (!file.progressiveInfo) return MP4Step::kLevelDone;
  level.cursor = level.start + 4;
  level.entryCount = uint32_t(count);
  return MP4Step::kContinue;
}

MP4Step MP4BoxReader::StoreEntry(MP4Level& level, MP4Track* track, ByteReader& entry) {
  uint32_t i = level.entry;
  uint32_t a = entry.U32();
  uint32_t b = EntrySize(level.type) >= 8 ? entry.U32() : 0;
  switch (level.type) {
    case FourCC("stts"):
      // A delta with its top bit set, such as 0xFFFFFFFF, is stored as 0, so decode times built
      // from this table never run backwards.
      track->stts[i] = {a, int32_t(b) < 0 ? 0 : int32_t(b)};
      break;
    case FourCC("ctts"):
      track->ctts[i] = {a, int32_t(b)};
      break;
    case FourCC("stsc"): {
      uint32_t perChunk = b;
      // The sum runs over table entries, not chunks: two entries with 10 and 20 samples per chunk
      // add 30, however many chunks each covers.
      track->stscSamples += perChunk;
      if (track->stscSamples > kMaxSamplesPerChunkSum) return MP4Step::kError;
      // The file numbers chunks from 1 and the sample cursor from 0, so first chunk 1 is stored as
      // 0. The description index stays 1-based.
      track->stsc[i] = {a - 1, perChunk, entry.U32()};
      break;
    }
    case FourCC("stsz"):
      track->sizes[i] = a;
      break;
    case FourCC("stco"):
      track->chunkOffsets[i] = a;
      break;
    case FourCC("co64"):
      track->chunkOffsets[i] = uint64_t(a) << 32 | b;
      break;
    case FourCC("stss"):
      track->stss[i].sample = a;
      break;
    default:
      file.progressiveInfo[i] = {a, b};
      break;
  }
  return MP4Step::kContinue;
}

// Counts other than sampleCount are set only here, once the last entry is stored, so a half-read
// table is not taken for a full one. ctts, stss and pdin return early because they are not among
// the required tables that tablesRead records.
MP4Step MP4BoxReader::FinishTable(MP4Level& level, MP4Track* track) {
  uint32_t count = level.entryCount;
  switch (level.type) {
    case FourCC("pdin"):
      file.progressiveCount = count;
      return MP4Step::kLevelDone;
    case FourCC("stts"):
      track->sttsCount = count;
      break;
    case FourCC("ctts"):
      track->cttsCount = count;
      return MP4Step::kLevelDone;
    case FourCC("stss"):
      track->stssCount = count;
      return MP4Step::kLevelDone;
    case FourCC("stsc"):
      track->stscCount = count;
      track->stsc[count] = {0xFFFFFFFFu, 0, 0};
      break;
    case FourCC("stsz"):
      break;
    default:
      track->chunkCount = count;
      break;
  }
  track->tablesRead |= TableBit(level.type);
  return MP4Step::kLevelDone;
}
