// The ID3v2 tag reader: header, extended header, frame headers of versions 2.3 and 2.4,
// unsynchronisation, compressed frames and the text conversions to UTF-8.
#include "media/ID3V2.h"

#include "foundation/ByteReader.h"
#include "foundation/PlatformZlibStream.h"
#include "foundation/UTFConversion.h"

#include <cstring>

namespace {

constexpr uint32_t kId3HeaderSize = 10;
constexpr uint32_t kId3FrameHeaderSize = 10;
// A compressed frame may not inflate to more than this, nor to more than kId3MaxInflateRatio
// times its stored size.
constexpr uint32_t kId3MaxInflatedSize = 1024 * 1024;
constexpr uint32_t kId3MaxInflateRatio = 64;

enum : int { kId3Latin1 = 0, kId3Utf16Bom = 1, kId3Utf16BE = 2, kId3Utf8 = 3 };

// Inflates in to exactly size bytes at out; false when the stream fails, is short or runs longer.
bool Id3InflateWhole(Allocator* allocator, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t size) {
  PlatformZlibStream z(allocator);
  if (!z.Init()) return false;
  z.SetNextIn(in);
  z.SetAvailIn(inLength);
  z.SetNextOut(out);
  // One byte more than wanted, so a stream that runs longer shows.
  z.SetAvailOut(size + 1);
  int result = z.Inflate();
  return result == Z_STREAM_END && z.TotalOut() == size;
}

}  // namespace

ID3V2::~ID3V2() { AllocatorFree(conversionBuffer_); }

uint32_t ID3V2::ReadLimit() const {
  if (tagSize_ < 0) return 0;
  return uint32_t(tagSize_) < dataLength_ ? uint32_t(tagSize_) : dataLength_;
}

int32_t ID3V2::Init(const uint8_t* data, uint32_t length) {
  tagData_ = data;
  dataLength_ = data ? length : 0;
  readPosition_ = 0;
  tagSize_ = -1;
  tagUnsync_ = 0;
  majorVersion_ = 4;
  lastByte_ = 0;
  frameId_[0] = 0;
  if (dataLength_ < kId3HeaderSize) return -1;

  tagSize_ = int32_t(kId3HeaderSize);
  uint8_t magic[3];
  ReadNBytes(3, magic, false);
  const uint32_t version = ReadInt(1, false);
  ReadInt(1, false);  // revision
  const uint32_t flags = ReadInt(1, false);
  const uint32_t size = ReadSyncSafeInt(4);
  if (std::memcmp(magic, "ID3", 3) != 0 || (version != 3 && version != 4) || (flags & ~0xD0u) != 0) {
    tagSize_ = -1;
    return -1;
  }
  majorVersion_ = uint8_t(version);
  tagUnsync_ = (flags & 0x80) ? 1 : 0;
  tagSize_ = int32_t(size + kId3HeaderSize);
  if (flags & 0x40) {
    if (majorVersion_ == 3) {
      // Its size leaves out its own four bytes.
      const uint32_t extended = ReadInt(4, tagUnsync_ != 0);
      ReadNBytes(extended, nullptr, tagUnsync_ != 0);
    } else {
      // Its size counts the whole extended header.
      const uint32_t extended = ReadSyncSafeInt(4);
      if (extended > 4) ReadNBytes(extended - 4, nullptr, false);
    }
  }
  // The footer flag changes nothing: frames end before it or at the padding.
  if (uint32_t(tagSize_) > dataLength_) return 0;
  return tagSize_;
}

// The bytes come through the tag's own unsynchronisation; a tag that ends early gives the
// value of the bytes it had.
uint32_t ID3V2::ReadInt(int byteCount, bool unsync) {
  uint8_t bytes[4];
  const uint32_t wanted = byteCount < 0 ? 0 : byteCount > 4 ? 4 : uint32_t(byteCount);
  const uint32_t delivered = ReadNBytes(wanted, bytes, unsync);
  return uint32_t(ByteReader(bytes, delivered).Unsigned(int(delivered)));
}

uint32_t ID3V2::ReadSyncSafeInt(int byteCount) {
  uint32_t value = 0;
  for (int i = 0; i < byteCount && i < 4; ++i) {
    uint8_t byte;
    if (ReadNBytes(1, &byte, false) != 1) break;
    value = value << 7 | (byte & 0x7F);
  }
  return value;
}

uint32_t ID3V2::ReadNBytes(uint32_t count, uint8_t* destination, bool unsync) {
  const uint32_t limit = ReadLimit();
  uint32_t delivered = 0;
  while (delivered < count && readPosition_ < limit) {
    lastByte_ = tagData_[readPosition_++];
    if (destination) destination[delivered] = lastByte_;
    ++delivered;
    if (unsync) UnsyncNextByte();
  }
  return delivered;
}

void ID3V2::UnsyncNextByte() {
  if (lastByte_ == 0xFF && readPosition_ < ReadLimit() && tagData_[readPosition_] == 0x00) ++readPosition_;
}

uint32_t ID3V2::ReadRawBytes(uint32_t frameEnd, uint8_t* destination, bool unsync) {
  uint32_t delivered = 0;
  while (readPosition_ < frameEnd) {
    lastByte_ = tagData_[readPosition_++];
    if (destination) destination[delivered] = lastByte_;
    ++delivered;
    if (unsync && lastByte_ == 0xFF && readPosition_ < frameEnd && tagData_[readPosition_] == 0x00) ++readPosition_;
  }
  return delivered;
}

bool ID3V2::GrowConversionBuffer(Allocator* allocator, uint32_t size) {
  if (conversionCapacity_ >= 0 && uint32_t(conversionCapacity_) >= size) return true;
  AllocatorFree(conversionBuffer_);
  conversionBuffer_ = static_cast<char*>(AllocatorAlloc(allocator, size));
  conversionCapacity_ = conversionBuffer_ ? int32_t(size) : -1;
  return conversionBuffer_ != nullptr;
}

const uint8_t* ID3V2::ConvertString(char* output, const uint8_t* start, const uint8_t* end, int encoding) {
  char* out = output;
  const uint8_t* p = start;
  if (encoding == kId3Utf16Bom || encoding == kId3Utf16BE) {
    bool littleEndian = false;
    if (encoding == kId3Utf16Bom && end - p >= 2) {
      // FF FE: little-endian units follow. FE FF (and FF FF, written by some taggers) mark
      // big-endian ones; without a mark the units are big-endian from the first byte.
      if (p[0] == 0xFF && p[1] == 0xFE) {
        littleEndian = true;
        p += 2;
      } else if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFF)) {
        p += 2;
      }
    }
    const size_t length = size_t(end - p);
    const UTF16BytesConverted done = ConvertUTF16BytesToUTF8(
        p, length, !littleEndian, &utf16Writer_, reinterpret_cast<uint8_t*>(out), UTF8CapacityForUTF16Bytes(length));
    p += done.bytesRead;
    out += done.bytesWritten;
    if (end - p == 1) ++p;  // a last odd byte is not read
  } else {
    while (p < end) {
      const uint8_t byte = *p++;
      if (byte == 0) break;
      if (encoding == kId3Utf8)
        *out++ = char(byte);
      else
        out += U16CharToUTF8(byte, reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + 2);
    }
  }
  *out = 0;
  return p;
}

int ID3V2::ReadFrame(Allocator* allocator, const char** frameId, const char** text) {
  if (tagSize_ < 1 || !tagData_) return 0;
  const bool v4 = majorVersion_ == 4;
  while (readPosition_ < ReadLimit()) {
    if (ReadLimit() - readPosition_ < kId3FrameHeaderSize) {
      EndFrames();
      return 0;
    }
    const uint32_t id = ReadInt(4, false);
    if (id == 0) {  // padding
      EndFrames();
      return 0;
    }
    uint32_t remaining = v4 ? ReadSyncSafeInt(4) : ReadInt(4, tagUnsync_ != 0);
    const uint32_t storedSize = remaining;
    const uint32_t statusFlags = ReadInt(1, v4 ? false : tagUnsync_ != 0);
    const uint32_t formatFlags = ReadInt(1, v4 ? false : tagUnsync_ != 0);
    if (remaining > ReadLimit() - readPosition_) {
      EndFrames();
      return 0;
    }
    for (int i = 0; i < 4; ++i) frameId_[i] = char(id >> (24 - 8 * i));
    frameId_[4] = 0;

    // Version 2.4 frame sizes count the bytes as stored; 2.3 ones count them after the tag's
    // unsynchronisation is undone.
    const uint32_t frameEnd = readPosition_ + remaining;
    bool unsync = tagUnsync_ != 0;
    bool readable = true;
    bool compressed = false;
    uint32_t uncompressedSize = 0;
    bool haveUncompressedSize = false;
    auto takeBytes = [&](uint32_t n) -> uint32_t {
      // Bytes of the frame's own header fields; they count against its size.
      if (n > remaining) {
        readable = false;
        return 0;
      }
      const uint32_t before = readPosition_;
      uint32_t value = (n == 4 && v4) ? ReadSyncSafeInt(4) : ReadInt(int(n), unsync);
      const uint32_t used = v4 ? readPosition_ - before : n;
      if (used > remaining) {
        remaining = 0;
        readable = false;
        return 0;
      }
      remaining -= used;
      return value;
    };
    if (v4) {
      if ((statusFlags & ~0x70u) != 0 || (formatFlags & ~0x4Fu) != 0) readable = false;
      if (readable && (formatFlags & 0x02)) unsync = true;
      if (readable && (formatFlags & 0x40)) takeBytes(1);
      if (readable && (formatFlags & 0x04)) {
        takeBytes(1);
        readable = false;
      }
      if (readable && (formatFlags & 0x01)) {
        uncompressedSize = takeBytes(4);
        haveUncompressedSize = true;
      }
      compressed = (formatFlags & 0x08) != 0;
    } else {
      if ((statusFlags & ~0xE0u) != 0 || (formatFlags & ~0xE0u) != 0) readable = false;
      if (readable && (formatFlags & 0x80)) {
        uncompressedSize = takeBytes(4);
        haveUncompressedSize = true;
      }
      if (readable && (formatFlags & 0x40)) {
        takeBytes(1);
        readable = false;
      }
      if (readable && (formatFlags & 0x20)) takeBytes(1);
      compressed = (formatFlags & 0x80) != 0;
    }
    if (!haveUncompressedSize) uncompressedSize = remaining;
    if (readable) readable = frameId_[0] == 'T' || frameId_[0] == 'W' || std::strcmp(frameId_, "COMM") == 0;
    if (!readable) {
      if (v4)
        readPosition_ = frameEnd;
      else
        ReadNBytes(remaining, nullptr, unsync);
      continue;
    }

    // The frame's bytes, unsynchronisation undone.
    uint8_t* raw = static_cast<uint8_t*>(AllocatorAlloc(allocator, remaining ? remaining : 1));
    if (!raw) {
      EndFrames();
      return 0;
    }
    const uint32_t got = v4 ? ReadRawBytes(frameEnd, raw, unsync) : ReadNBytes(remaining, raw, unsync);
    uint8_t* bytes = raw;
    uint32_t length = got;
    uint8_t* inflated = nullptr;
    if (compressed) {
      if (uncompressedSize > kId3MaxInflatedSize ||
          uint64_t(uncompressedSize) > uint64_t(storedSize) * kId3MaxInflateRatio) {
        AllocatorFree(raw);
        EndFrames();
        return 0;
      }
      inflated = static_cast<uint8_t*>(AllocatorAlloc(allocator, uncompressedSize + 1));
      if (!inflated || !Id3InflateWhole(allocator, raw, got, inflated, uncompressedSize)) {
        AllocatorFree(inflated);
        AllocatorFree(raw);
        EndFrames();
        return 0;
      }
      bytes = inflated;
      length = uncompressedSize;
    }

    int result = 1;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    int encoding = kId3Latin1;
    if (p < end) encoding = *p++;
    if (encoding > kId3Utf8) {
      result = -1;  // not a text: skip the frame
    } else {
      const bool isComment = std::strcmp(frameId_, "COMM") == 0;
      if (isComment) p += (end - p >= 3) ? 3 : end - p;
      const uint32_t n = uint32_t(end - p);
      if (!GrowConversionBuffer(allocator, 6 * n + 2)) {
        result = 0;
      } else {
        conversionBuffer_[0] = 0;
        const bool isUrl = std::strcmp(frameId_, "WXXX") == 0;
        if (isComment || isUrl || std::strcmp(frameId_, "TXXX") == 0) {
          p = ConvertString(conversionBuffer_, p, end, encoding);
          ConvertString(conversionBuffer_, p, end, isUrl ? kId3Latin1 : encoding);
        } else {
          ConvertString(conversionBuffer_, p, end, encoding);
        }
      }
    }
    AllocatorFree(inflated);
    AllocatorFree(raw);
    if (result < 0) continue;
    if (result == 0) {
      EndFrames();
      return 0;
    }
    *frameId = frameId_;
    *text = conversionBuffer_;
    return 1;
  }
  return 0;
}
