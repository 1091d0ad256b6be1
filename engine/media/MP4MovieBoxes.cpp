// Boxes the MP4 reader takes whole once they have arrived: the movie, track and media
// headers, the sample descriptions, chapters and the metadata items.
#include "media/BaseIO.h"
#include "foundation/ByteReader.h"
#include "media/MP4BoxReader.h"

#include "foundation/Allocator.h"

#include <cstring>

namespace {

constexpr uint32_t kLongestItemText = 0xFFFF;
constexpr uint32_t kLargestItemImage = 0x400000;
constexpr uint32_t kMaxItemValues = 64;

}  // namespace

// Loads the content of one box into memory, hands it to its reader and frees it again. Readers
// must copy what they keep, as CopyData does.
MP4Step MP4BoxReader::ReadWholeBox(MP4Level& level) {
  int64_t length = level.end - level.start;
  int64_t available = io->Size();
  // A negative size from the stream skips this test, and the read below then decides whether the
  // data is there.
  if (available >= 0 && available < level.end) return MP4Step::kNeedData;
  if (length < 0 || length > INT32_MAX) return MP4Step::kError;
  // The extra byte keeps the request above zero for an empty box.
  auto* content = static_cast<uint8_t*>(AllocatorAlloc(file.allocator, size_t(length) + 1));
  // The item list is optional, so running out of memory for it skips the box. For the other types
  // it is an error.
  if (!content) return level.type == FourCC("ilst") ? MP4Step::kLevelDone : MP4Step::kError;
  // Stays in force when the read fails, so the box is reported as waiting for data, with nothing
  // parsed.
  MP4Step step = MP4Step::kNeedData;
  if (length == 0 || ReadAt(level.start, content, int32_t(length))) {
    ByteReader in(content, size_t(length));
    step = HandleWholeBox(level.type, in, level.start);
  }
  AllocatorFree(content);
  return step;
}

// The content's place in the file goes to the sample descriptions alone, because they record file
// offsets of decoder configurations. Types not listed are read as user data texts, so the caller
// must pass no other kind of box here.
MP4Step MP4BoxReader::HandleWholeBox(uint32_t type, ByteReader& in, int64_t contentStart) {
  switch (type) {
    case FourCC("mvhd"):
      return ReadMovieHeader(in);
    case FourCC("tkhd"):
      return ReadTrackHeader(in);
    case FourCC("mdhd"):
      return ReadMediaHeader(in);
    case FourCC("stsd"):
      return ReadSampleDescriptions(in, contentStart);
    case FourCC("chpl"):
      return ReadChapters(in);
    case FourCC("ilst"):
      return ReadItemList(in);
    default:
      return ReadUserDataText(type, in);
  }
}

MP4Step MP4BoxReader::ReadMovieHeader(ByteReader& in) {
  // The first movie header counts, and later ones are skipped without an error.
  if (file.mvhdRead) return MP4Step::kLevelDone;
  uint8_t version = in.U8();
  in.Skip(3);
  // Passes the creation and modification times, which are 8 bytes each in version 1 and 4 each
  // otherwise.
  in.Skip(version == 1 ? 16 : 8);
  uint32_t timescale = in.U32();
  uint64_t duration = version == 1 ? in.U64() : in.U32();
  // Tested before anything is stored, so a short box leaves the file's fields and mvhdRead
  // untouched.
  if (in.Failed()) return MP4Step::kError;
  file.movieTimescale = timescale;
  file.movieDuration = duration;
  file.mvhdRead = 1;
  return MP4Step::kLevelDone;
}

MP4Step MP4BoxReader::ReadTrackHeader(ByteReader& in) {
  uint8_t version = in.U8();
  in.Skip(3);
  // Passes two times, the track id, a reserved field and the duration: 8+8+4+4+8 bytes in version
  // 1, 4+4+4+4+4 otherwise.
  in.Skip(version == 1 ? 32 : 20);
  in.Skip(16);  // reserved, layer, alternate group, volume
  // The matrix is read into a local copy first, so a short box leaves the track's own matrix as it
  // was. ReadVideoEntry takes the picture size through this matrix, so the track header has to be
  // read before the sample descriptions.
  int32_t matrix[9];
  for (int32_t& value : matrix) value = int32_t(in.U32());
  if (in.Failed()) return MP4Step::kError;
  std::memcpy(CurrentTrack()->matrix, matrix, sizeof matrix);
  return MP4Step::kLevelDone;
}

MP4Step MP4BoxReader::ReadMediaHeader(ByteReader& in) {
  MP4Track& track = *CurrentTrack();
  // A second media header in the same track is an error, unlike a second movie header.
  if (track.tablesSeen & kTableMdhd) return MP4Step::kError;
  uint8_t version = in.U8();
  in.Skip(3);
  in.Skip(version == 1 ? 16 : 8);
  uint32_t timescale = in.U32();
  uint64_t duration = version == 1 ? in.U64() : in.U32();
  uint16_t language = in.U16();
  // Durations above the signed 64-bit range are refused before any field of the track changes.
  if (in.Failed() || duration > uint64_t(INT64_MAX)) return MP4Step::kError;
  track.tablesSeen |= kTableMdhd;
  track.timescale = timescale;
  track.duration = duration;
  track.language = language;
  // The seen bit guards against duplicates, while the read bit marks usable values. A zero
  // timescale or duration sets just the first, and parsing goes on.
  if (timescale && duration) track.tablesRead |= kTableMdhd;
  return MP4Step::kLevelDone;
}

// Version 0 gives times in the movie's timescale; version 1 (the layout most writers use)
// has four more bytes before the count and gives times in units of 100 ns.
MP4Step MP4BoxReader::ReadChapters(ByteReader& in) {
  if (file.chplRead) return MP4Step::kLevelDone;
  // Set before parsing, so a chapter box that turns out unusable isn't replaced by a later one.
  // Chapters are optional, and every failure below ends the box without an error.
  file.chplRead = 1;
  uint8_t version = in.U8();
  in.Skip(3);
  if (version > 1) return MP4Step::kLevelDone;
  if (version == 1) in.Skip(4);
  uint8_t count = in.U8();
  if (in.Failed() || count == 0) return MP4Step::kLevelDone;
  auto* chapters = static_cast<MP4Chapter*>(AllocatorAlloc(file.allocator, sizeof(MP4Chapter) * count));
  if (!chapters) return MP4Step::kLevelDone;
  uint32_t read = 0;
  for (; read < count; ++read) {
    MP4Chapter& chapter = chapters[read];
    chapter.start = in.U64();
    // A start of 150000000 in version 1 is 15 s. The 0 for version 0 makes AddChapters use the
    // movie's timescale.
    chapter.unitsPerSecond = version == 1 ? 10000000 : 0;
    uint8_t length = in.U8();
    if (in.Failed() || chapter.start > uint64_t(INT64_MAX) || !in.Has(length)) break;
    std::memcpy(chapter.title, in.Here(), length);
    // The length byte goes up to 255, so the title needs room for 256 bytes with the terminator.
    chapter.title[length] = 0;
    in.Skip(length);
  }
  // The list is kept whole or not at all: one bad chapter frees it, and the file's fields are set
  // just after this point.
  if (read < count) {
    AllocatorFree(chapters);
    return MP4Step::kLevelDone;
  }
  file.chapters = chapters;
  file.chapterCount = count;
  return MP4Step::kLevelDone;
}

// Returns a copy from the file's allocator with a zero byte behind it that the length doesn't
// count. It returns null when memory runs out, and the readers then drop the item.
uint8_t* MP4BoxReader::CopyData(const uint8_t* bytes, uint32_t length) {
  auto* data = static_cast<uint8_t*>(AllocatorAlloc(file.allocator, size_t(length) + 1));
  if (!data) return nullptr;
  if (length) std::memcpy(data, bytes, length);
  data[length] = 0;
  return data;
}

// Each item box holds one or more data boxes; every one becomes an item under the box's key.
MP4Step MP4BoxReader::ReadItemList(ByteReader& in) {
  while (in.Remaining() >= 8 && file.itemCount < MP4File::kMaxItems) {
    size_t itemStart = in.Position();
    uint32_t itemSize = in.U32();
    uint32_t key = in.U32();
    // A bad item size ends the list, as the next item can't be found without it. Items already
    // stored stay.
    if (itemSize < 8 || itemSize - 8 > in.Remaining()) break;
    size_t itemEnd = itemStart + itemSize;
    while (in.Position() + 16 <= itemEnd && file.itemCount < MP4File::kMaxItems) {
      size_t boxStart = in.Position();
      uint32_t boxSize = in.U32();
      uint32_t boxType = in.U32();
      // A bad inner box ends just this item, and the move to itemEnd below picks up the next one.
      // A "data" box needs 16 bytes: its header, the value type and the locale.
      if (boxSize < 8 || boxSize > itemEnd - boxStart) break;
      if (boxType == FourCC("data") && boxSize >= 16) {
        ByteReader data(in.Here(), boxSize - 8);
        ReadItem(key, data);
      }
      in.MoveTo(boxStart + boxSize);
    }
    in.MoveTo(itemEnd);
  }
  return MP4Step::kLevelDone;
}

void MP4BoxReader::ReadItem(uint32_t key, ByteReader& data) {
  // The item is built in the first free slot but counts just once itemCount is raised at the end.
  // A return before that drops it, and the next item clears and reuses the slot.
  MP4Item& item = file.items[file.itemCount];
  std::memset(&item, 0, sizeof item);
  item.key = key;
  item.type = data.U32();
  // These two keys are treated as text whatever type the file gives.
  if (key == FourCC("egid") || key == FourCC("purl")) item.type = 1;
  data.Skip(4);  // locale
  uint32_t length = uint32_t(data.Remaining());
  if (item.type == 1) {
    // A text that is too long is cut, while an image over its limit is dropped whole.
    if (length > kLongestItemText) length = kLongestItemText;
    item.data = CopyData(data.Here(), length);
    if (!item.data) return;
    item.dataLength = length;
  } else if (item.type == 13 || item.type == 14) {
    if (length > kLargestItemImage) return;
    item.data = CopyData(data.Here(), length);
    if (!item.data) return;
    item.dataLength = length;
  } else if (item.type == 0 && (key == FourCC("trkn") || key == FourCC("disk"))) {
    // Two bytes of padding stand before the number and the total.
    data.Skip(2);
    item.values[0] = data.U16();
    item.values[1] = data.U16();
    if (data.Failed()) return;
    item.valueCount = 2;
  } else if (item.type == 0 || item.type == 21) {
    while (data.Remaining() > 0 && item.valueCount < kMaxItemValues) {
      // Values are taken four bytes at a time, with a shorter one at the end: 6 bytes give one
      // value of four bytes and one of two.
      int bytes = data.Remaining() < 4 ? int(data.Remaining()) : 4;
      item.values[item.valueCount++] = uint32_t(data.Unsigned(bytes));
    }
  }
  ++file.itemCount;
}

// 3GPP user data: a language and a text.
MP4Step MP4BoxReader::ReadUserDataText(uint32_t type, ByteReader& in) {
  if (file.itemCount >= MP4File::kMaxItems) return MP4Step::kLevelDone;
  // Passes the version and flags.
  in.Skip(4);
  uint16_t language = in.U16();
  if (in.Failed()) return MP4Step::kLevelDone;
  uint32_t length = uint32_t(in.Remaining() < kLongestItemText ? in.Remaining() : kLongestItemText);
  // Texts end in a zero byte that is no part of them.
  if (length > 0 && in.Here()[length - 1] == 0) --length;
  MP4Item& item = file.items[file.itemCount];
  std::memset(&item, 0, sizeof item);
  item.data = CopyData(in.Here(), length);
  if (!item.data) return MP4Step::kLevelDone;
  item.key = type;
  // Type 1 sends the text down the same path as item list texts in AddItemValue. The language
  // becomes the name's suffix there.
  item.type = 1;
  item.dataLength = length;
  item.language = language;
  ++file.itemCount;
  return MP4Step::kLevelDone;
}
