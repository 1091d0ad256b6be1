// The records of the MP4 reader: open box levels, tracks with their sample tables and
// cursors, sample descriptions, metadata items, and the seekables handed to the file source.
#ifndef VIREO_MEDIA_MP4TYPES_H
#define VIREO_MEDIA_MP4TYPES_H

#include <cstdint>

// A box type as the four bytes read big-endian.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

// Seekable kinds: what a sample is to the file source.
enum : uint32_t {
  kSeekableUnknown = 0,
  kSeekableAMF0Data = 1,
  kSeekableAMF3Data = 2,
  kSeekableH264 = 5,
  kSeekableH264Config = 6,
  kSeekableH264EndOfSequence = 7,
  kSeekableMP3 = 8,
  kSeekableAACConfig = 9,
  kSeekableAAC = 10,
  kSeekableText = 11,
  kSeekableImage = 12,
};

struct Seekable {
  uint64_t offset;
  uint32_t size;
  int32_t time;               // ms
  int32_t compositionOffset;  // ms
  uint32_t kind;
  uint32_t track;
  uint32_t keyFrame;
};

// One open box: a container walked box by box, or a table read entry by entry.
struct MP4Level {
  int64_t end;
  int64_t start;  // first byte of the content
  uint32_t type;
  int64_t cursor;  // next box header, or next table entry
  uint32_t entry;
  uint32_t entryCount;
  uint32_t first;  // a table's leading value (stsz: the constant size)
  uint8_t container;
  uint8_t headerRead;
};

struct MP4FontEntry {
  uint16_t id;
  char name[256];
};

struct MP4TextStyle {
  uint16_t startChar;
  uint16_t endChar;
  uint16_t fontId;
  uint8_t faceStyle;
  uint8_t fontSize;
  uint32_t textColor;
};

struct MP4SampleDescription {
  uint32_t format;
  uint16_t dataReference;
  uint16_t channels;
  uint16_t sampleSize;
  double sampleRate;
  int32_t width;
  int32_t height;
  uint64_t configOffset;  // avcC record or AAC decoder-specific info
  uint32_t configLength;
  uint8_t aacObjectType;
  // Timed text.
  uint32_t displayFlags;
  int8_t horizontalJustification;
  int8_t verticalJustification;
  uint32_t backgroundColor;
  int16_t boxTop, boxLeft, boxBottom, boxRight;
  MP4TextStyle defaultStyle;
  uint16_t fontCount;
  MP4FontEntry* fonts;
};

struct MP4StscEntry {
  uint32_t firstChunk;  // 0-based
  uint32_t samplesPerChunk;
  uint32_t description;  // 1-based
};

struct MP4TimeEntry {
  uint32_t count;
  int32_t value;  // stts delta, ctts offset
};

struct MP4SyncSample {
  uint32_t sample;  // 1-based
  int32_t time;     // ms
  uint64_t offset;
};

// Where a track's next sample is.
struct MP4SampleCursor {
  uint32_t sample;
  uint64_t decodeTime;
  uint64_t lastDecodeTime;
  uint32_t chunk;
  uint32_t sampleInChunk;
  uint32_t samplesInChunk;
  uint64_t offsetInChunk;
  uint32_t stscIndex;
  uint32_t sttsIndex, sttsUsed;
  uint32_t cttsIndex, cttsUsed;
  uint32_t stssIndex;
  uint32_t description;
  uint32_t configuredDescription;
  uint8_t ended;
  uint8_t endOfSequenceSent;
};

// Sample tables a track needs before it can play.
enum : uint32_t {
  kTableStsd = 1,
  kTableStts = 2,
  kTableStsc = 4,
  kTableStsz = 8,
  kTableChunkOffsets = 16,
  kTableMdhd = 32,
  kTablesRequired = 63,
};

struct MP4Track {
  uint8_t video, audio, text, selected;
  int32_t matrix[9];
  uint32_t tablesRead;
  uint32_t tablesSeen;  // bits of the tables met, for refusing a second copy
  uint32_t timescale;
  uint64_t duration;
  uint16_t language;

  MP4SampleDescription* descriptions;
  uint32_t descriptionCount;
  MP4StscEntry* stsc;
  uint32_t stscCount;  // without the closing entry
  uint64_t stscSamples;
  uint32_t constantSize;
  uint32_t* sizes;
  uint32_t sampleCount;
  uint64_t* chunkOffsets;
  uint32_t chunkCount;
  MP4TimeEntry* stts;
  uint32_t sttsCount;
  MP4TimeEntry* ctts;
  uint32_t cttsCount;
  MP4SyncSample* stss;
  uint32_t stssCount;

  MP4SampleCursor cursor;
};

// Bits of tablesSeen beyond the required ones.
enum : uint32_t { kTableCtts = 64, kTableStss = 128 };

struct MP4Item {
  uint32_t key;
  uint32_t type;
  uint32_t valueCount;
  uint32_t values[64];
  uint8_t* data;
  uint32_t dataLength;
  uint16_t language;
};

struct MP4Chapter {
  uint64_t start;
  uint32_t unitsPerSecond;  // 0: the movie's timescale
  char title[256];
};

struct MP4ProgressiveEntry {
  uint32_t rate;
  uint32_t initialDelay;
};

#endif
