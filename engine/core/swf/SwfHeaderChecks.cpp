// Header checks, metadata and GUID of a SWF buffer. Everything read from the buffer goes
// through SParser bounded by the bytes given; sizes from headers are checked before use.
#include "core/swf/SwfHeaderChecks.h"

#include "core/swf/SParser.h"
#include "core/swf/SwfCompressInfo.h"
#include "core/swf/SwfTags.h"
#include "foundation/DlArena.h"
#include "foundation/MD5.h"
#include "foundation/MemoryAllocator.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kHasMetadata = 0x10;
constexpr size_t kFrameRateProbeInput = 512;
constexpr size_t kFrameRateProbeOutput = 1024;
constexpr size_t kFrameRateProbeMinimum = 30;
constexpr size_t kMetaDataProbeInput = 1024;
constexpr size_t kMetaDataProbeOutput = 2048;
// Room for the RECT, rate, count and the two tag headers in front of the metadata text.
constexpr size_t kMetaDataHeadRoom = 34;

// The bytes of a parser bound to a buffer; a parser offset is an int32, so longer buffers
// are read as their first 2 GB, far more than any header check looks at.
int32_t ParserLength(size_t length) { return length > size_t(INT32_MAX) ? INT32_MAX : int32_t(length); }

void AttachWhole(SParser* parser, const uint8_t* data, size_t length) {
  parser->Attach(nullptr, data, 0, -1, ParserLength(length), 0);
}

// An arena and its allocator over a caller's scratch area, for the time of one call.
class ScratchArena {
 public:
  ScratchArena(void* scratch, size_t size)
      : arena_(scratch ? dlCreateAllocator(scratch, size) : nullptr), allocator_(arena_) {}
  bool ok() const { return arena_ != nullptr; }
  Allocator* allocator() { return &allocator_; }

 private:
  DlArena* arena_;
  MemoryAllocator allocator_;
};

// Inflates up to inLen compressed bytes of a movie (those after its header) into out.
// 1 with *produced set when zlib accepted the input, 0 when it did not, -1 without memory
// for the inflate state.
int InflateBody(Allocator* allocator, const uint8_t* in, size_t inLen, uint8_t* out, size_t room, size_t* produced) {
  *produced = 0;
  SwfCompressInfo* inflater = AllocatorNew<SwfCompressInfo>(allocator, allocator);
  if (!inflater) return -1;
  int result = inflater->Init() ? inflater->Inflate(in, inLen, out, room, produced) : -1;
  AllocatorDelete(inflater);
  return result;
}

bool VersionAccepted(const uint8_t* data) { return data[3] >= 1 && data[3] <= kHighestSwfVersion; }

enum class HeaderFault { kNone, kShort, kSignature, kVersion, kTinyLength, kLengthMismatch, kFrameRate };

// The header rules without a scratch area: a compressed movie's frame rate is not looked at.
HeaderFault FindHeaderFault(const uint8_t* data, size_t length);

}  // namespace

bool IsSwfSignature(const uint8_t* data, size_t length) {
  if (!data || length < 3) return false;
  return (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' && data[2] == 'S';
}

bool IsCompressedSwf(const uint8_t* data, size_t length) { return IsSwfSignature(data, length) && data[0] == 'C'; }

uint32_t SwfFileLength(const uint8_t* data) {
  return uint32_t(data[4]) | (uint32_t(data[5]) << 8) | (uint32_t(data[6]) << 16) | (uint32_t(data[7]) << 24);
}

bool IsFrameRateValid(const uint8_t* data, size_t length) {
  if (!data) return false;
  SParser parser;
  AttachWhole(&parser, data, length);
  SRECT frame;
  parser.GetRect(&frame);
  if (!parser.Present(parser.pos, 2)) return false;
  uint16_t rate = parser.GetWord();
  return rate >= kLeastSwfFrameRate && rate <= kGreatestSwfFrameRate;
}

namespace {

HeaderFault FindHeaderFault(const uint8_t* data, size_t length) {
  if (!data || length < kSwfHeaderSize) return HeaderFault::kShort;
  if (!IsSwfSignature(data, length)) return HeaderFault::kSignature;
  if (!VersionAccepted(data)) return HeaderFault::kVersion;
  uint32_t fileLength = SwfFileLength(data);
  if (fileLength <= 20) return HeaderFault::kTinyLength;
  if (IsCompressedSwf(data, length)) return HeaderFault::kNone;
  if (fileLength != length) return HeaderFault::kLengthMismatch;
  return IsFrameRateValid(data + kSwfHeaderSize, length - kSwfHeaderSize) ? HeaderFault::kNone
                                                                          : HeaderFault::kFrameRate;
}

}  // namespace

int CheckSWFHeaderValidity(const uint8_t* data, size_t length, void* scratch, size_t scratchSize) {
  if (FindHeaderFault(data, length) != HeaderFault::kNone) return 0;
  if (!IsCompressedSwf(data, length) || !scratch) return 1;
  return CheckCWSFrameRate(data, length, scratch, scratchSize);
}

bool DescribeSwfHeaderFault(const uint8_t* data, size_t length, char* out, size_t size) {
  HeaderFault fault = FindHeaderFault(data, length);
  if (fault == HeaderFault::kNone || !out || size == 0) return fault != HeaderFault::kNone;
  switch (fault) {
    case HeaderFault::kShort:
      snprintf(out, size, "%zu bytes, fewer than the 8-byte header", data ? length : 0);
      break;
    case HeaderFault::kSignature:
      snprintf(out, size, "no SWF signature (FWS or CWS)");
      break;
    case HeaderFault::kVersion:
      snprintf(out, size, "version %d outside 1-%d", data[3], kHighestSwfVersion);
      break;
    case HeaderFault::kTinyLength:
      snprintf(out, size, "file length %u in the header is too small", unsigned(SwfFileLength(data)));
      break;
    case HeaderFault::kLengthMismatch:
      snprintf(out, size, "file length %u in the header, %zu bytes present", unsigned(SwfFileLength(data)), length);
      break;
    default:
      snprintf(out, size, "frame rate outside 2/256 to 120 frames a second, or the header is cut short");
      break;
  }
  return true;
}

int CheckCWSFrameRate(const uint8_t* data, size_t length, void* scratch, size_t scratchSize) {
  if (!data || length < kSwfHeaderSize) return 0;
  ScratchArena arena(scratch, scratchSize);
  if (!arena.ok()) return -1;
  auto* out = static_cast<uint8_t*>(AllocatorAlloc(arena.allocator(), kFrameRateProbeOutput));
  if (!out) return -1;
  size_t body = length - kSwfHeaderSize;
  size_t inLen = body < kFrameRateProbeInput + 1 ? body : kFrameRateProbeInput;
  size_t produced = 0;
  int inflated = InflateBody(arena.allocator(), data + kSwfHeaderSize, inLen, out, kFrameRateProbeOutput, &produced);
  int result = inflated < 0                                                                             ? -1
               : inflated == 1 && produced >= kFrameRateProbeMinimum && IsFrameRateValid(out, produced) ? 1
                                                                                                        : 0;
  AllocatorFree(out);
  return result;
}

int GetMetaData(const uint8_t* data, size_t length, ZI_MetaDataInfo* info, bool checkLength) {
  if (!data || !info) return 0;
  SParser parser;
  AttachWhole(&parser, data, length);
  SRECT frame;
  parser.GetRect(&frame);
  parser.SkipBytes(4);
  int32_t limit = ParserLength(length);
  if (parser.ParseTagWithNoSWFValidityCheck(limit) != kTagFileAttributes) return 0;
  if (parser.tagEnd - parser.pos < 4 || !(parser.GetByte() & kHasMetadata)) return 0;
  parser.pos = parser.tagEnd;

  // The Metadata header is read by hand: its body may be longer than what is present.
  parser.tagEnd = limit;
  if (!parser.Present(parser.pos, 2)) return checkLength ? -1 : 0;
  uint16_t header = parser.GetWord();
  if ((header >> 6) != kTagMetadata) return 0;
  int64_t n = header & 0x3F;
  if (n == 0x3F) {
    if (!parser.Present(parser.pos, 4)) return checkLength ? -1 : 0;
    n = int32_t(parser.GetDWord());
    if (n < 0) return 0;
  }
  info->metaDataLength = uint32_t(n);
  int64_t bodyEnd = int64_t(parser.pos) + n;
  // A body cut by the end of the data: more is needed when the data is a prefix, and the
  // tag is broken when the data is the whole movie.
  if (bodyEnd >= int64_t(length)) {
    if (checkLength) return -1;
    if (bodyEnd > int64_t(length)) return 0;
  }
  if (!info->allocator.Alloc || uint64_t(n) + 1 > SIZE_MAX) return -1;
  auto* text = static_cast<uint8_t*>(info->allocator.Alloc(info->allocator.userData, size_t(n) + 1));
  if (!text) return -1;
  if (n > 0) std::memcpy(text, data + parser.pos, size_t(n));
  text[n] = 0;
  info->metaData = text;
  return 1;
}

namespace {

// One try at the metadata from the first inLen compressed bytes inflated into room bytes.
int InflateAndRead(const uint8_t* data, size_t length, size_t inLen, size_t room, ZI_MetaDataInfo* info,
                   Allocator* allocator) {
  ZI_MetaDataAllocator& host = info->allocator;
  auto* out = static_cast<uint8_t*>(host.Alloc(host.userData, room));
  if (!out) return -2;
  size_t body = length - kSwfHeaderSize;
  if (inLen > body) inLen = body;
  size_t produced = 0;
  int result = 0;
  if (InflateBody(allocator, data + kSwfHeaderSize, inLen, out, room, &produced) == 1) {
    result = GetMetaData(out, produced, info, true);
  }
  host.Free(host.userData, out);
  return result;
}

}  // namespace

int InflateSwfAndGetMetaData(const uint8_t* data, size_t length, ZI_MetaDataInfo* info) {
  if (!data || !info || length < kSwfHeaderSize) return 0;
  ZI_MetaDataAllocator& host = info->allocator;
  if (!host.Alloc || !host.Free) return 0;
  void* scratch = host.Alloc(host.userData, kSwfInflateScratchSize);
  if (!scratch) return 0;
  int result = 0;
  {
    ScratchArena arena(scratch, kSwfInflateScratchSize);
    if (arena.ok()) {
      result = InflateAndRead(data, length, kMetaDataProbeInput, kMetaDataProbeOutput, info, arena.allocator());
      if (result == -1) {
        uint64_t room = uint64_t(info->metaDataLength) + kMetaDataHeadRoom;
        uint64_t inLen = room * 2 / 3;
        result =
            room > SIZE_MAX ? 0 : InflateAndRead(data, length, size_t(inLen), size_t(room), info, arena.allocator());
      }
    }
  }
  host.Free(host.userData, scratch);
  return result == 1 ? 1 : 0;
}

int GetMetaDataInfo(const uint8_t* data, size_t length, ZI_MetaDataInfo* info) {
  if (!info || !IsSwfSignature(data, length) || length <= 32) return 0;
  uint32_t fileLength = SwfFileLength(data);
  if (fileLength <= 32) return 0;
  if (IsCompressedSwf(data, length)) return InflateSwfAndGetMetaData(data, length, info);
  if (fileLength != length) return 0;
  return GetMetaData(data + kSwfHeaderSize, length - kSwfHeaderSize, info, false);
}

int GenerateSwfGUID(const uint8_t* data, size_t length, ZI_ReturnString* out) {
  static const char kHex[] = "0123456789ABCDEF";
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, data, length);
  uint8_t digest[kMD5DigestSize];
  MD5Final(digest, &context);
  char text[2 * kMD5DigestSize + 1];
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  text[2 * kMD5DigestSize] = 0;
  if (out && out->SetCString) out->SetCString(out, text);
  return 1;
}

int InflateSwfAandGetGUID(const uint8_t* data, size_t length, uint32_t fileLength, void* scratch, size_t scratchSize,
                          ZI_ReturnString* out) {
  if (!data || length < kSwfHeaderSize || fileLength < kSwfHeaderSize) return 0;
  if (uint64_t(fileLength) + 1 > SIZE_MAX) return -1;
  ScratchArena arena(scratch, scratchSize);
  if (!arena.ok()) return -1;
  SwfCompressInfo* inflater = AllocatorNew<SwfCompressInfo>(arena.allocator(), arena.allocator());
  auto* movie = static_cast<uint8_t*>(AllocatorAlloc(arena.allocator(), size_t(fileLength) + 1));
  if (!inflater || !movie || !inflater->Init()) {
    AllocatorDelete(inflater);
    AllocatorFree(movie);
    return -1;
  }
  movie[0] = 'F';
  std::memcpy(movie + 1, data + 1, kSwfHeaderSize - 1);
  size_t room = fileLength - kSwfHeaderSize;
  size_t produced = 0;
  bool ok =
      inflater->Inflate(data + kSwfHeaderSize, length - kSwfHeaderSize, movie + kSwfHeaderSize, room, &produced) == 1;
  movie[fileLength] = 0;
  // A body shorter than the header says is not the movie: its digest would cover bytes
  // that were never written.
  int result = ok && produced == room ? GenerateSwfGUID(movie, fileLength, out) : 0;
  AllocatorDelete(inflater);
  AllocatorFree(movie);
  return result;
}

int GetSwfGUID(const uint8_t* data, size_t length, void* scratch, size_t scratchSize, ZI_ReturnString* out) {
  if (!data || length <= 7 || !IsSwfSignature(data, length)) return 0;
  uint32_t fileLength = SwfFileLength(data);
  if (fileLength <= 7) return 0;
  if (IsCompressedSwf(data, length) && scratch && scratchSize > kSwfInflateScratchSize - 1) {
    return InflateSwfAandGetGUID(data, length, fileLength, scratch, scratchSize, out);
  }
  if (fileLength != length) return 0;
  return GenerateSwfGUID(data, length, out);
}
