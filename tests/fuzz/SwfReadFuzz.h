// What the SWF-reading fuzz target does with one input: the header checks, metadata and
// GUID, a walk over every tag reading the standard records from its body (plain and, for a
// compressed movie, inflated), and a JPEG decode. Shared by the libFuzzer target and the
// replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_SWFREADFUZZ_H
#define VIREO_TESTS_FUZZ_SWFREADFUZZ_H

#include "core/swf/SParser.h"
#include "core/swf/SwfCompressInfo.h"
#include "core/swf/SwfHeaderChecks.h"
#include "core/swf/PlatformJpeg.h"
#include "render/ColorTransform.h"
#include "support/JpegTestBitmap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace swffuzz {

// The C heap with a ceiling, so a hostile size is refused instead of exhausting memory.
class CappedAllocator : public Allocator {
 public:
  static constexpr size_t kCeiling = size_t(64) << 20;

  void* Alloc(size_t size) override {
    if (size > kCeiling - live_) return nullptr;
    auto* header = static_cast<AllocatorBlockHeader*>(std::malloc(size + kAllocatorHeaderSize));
    if (!header) return nullptr;
    header->owner = this;
    header->unused = uint32_t(size);
    live_ += size;
    return reinterpret_cast<char*>(header) + kAllocatorHeaderSize;
  }
  void Free(void* block) override {
    if (!block) return;
    auto* header = reinterpret_cast<AllocatorBlockHeader*>(static_cast<char*>(block) - kAllocatorHeaderSize);
    live_ -= header->unused;
    std::free(header);
  }

 private:
  size_t live_ = 0;
};

class NoMovie : public SParserMovie {
 public:
  void AbortPlayer(int) override { ++aborts; }
  bool IsAwaitingStreamData() const override { return false; }
  int aborts = 0;
};

// Reads every record kind from the start of each tag body; the results are thrown away,
// only the bounds matter.
inline void WalkTags(const uint8_t* movie, size_t length) {
  if (length < kSwfHeaderSize || length > size_t(INT32_MAX)) return;
  NoMovie owner;
  CappedAllocator allocator;
  SParser parser;
  parser.Attach(&owner, movie, int32_t(kSwfHeaderSize), movie[3], int32_t(length), 0);
  SRECT frame;
  parser.GetRect(&frame);
  parser.SkipBytes(4);
  for (int tags = 0; tags < 2000; ++tags) {
    int code = parser.GetTag(int32_t(length));
    if (code <= 0) return;
    int32_t body = parser.pos;
    SRECT rect;
    MATRIX matrix;
    ColorTransform cx;
    SoundChannelInfo sound;
    parser.GetRect(&rect);
    parser.GetMatrix(&matrix);
    parser.GetColorTransform(&cx, code & 1);
    parser.GetSoundInfo(&sound);
    parser.pos = body;
    (void)parser.GetStringPtr();
    AllocatorFree(parser.GetString(&allocator));
    AllocatorFree(parser.GetStringSafe(&allocator));
    parser.SkipStringSafe();
    uint8_t sink[64];
    parser.GetData(sink, int32_t(sizeof(sink)));
    parser.GetSBits(code % 33);
    parser.ByteAlign();
    parser.pos = parser.tagEnd;
  }
}

inline void FuzzSwfRead(const uint8_t* data, size_t size) {
  std::vector<uint8_t> scratch(kSwfInflateScratchSize);
  CheckSWFHeaderValidity(data, size);
  CheckSWFHeaderValidity(data, size, scratch.data(), scratch.size());

  ZI_ReturnString guid{};
  guid.SetCString = [](ZI_ReturnString*, const char* text) { return text && std::strlen(text) == 32 ? 1 : 0; };
  GetSwfGUID(data, size, scratch.data(), scratch.size(), &guid);

  ZI_MetaDataInfo meta{};
  meta.allocator.Alloc = [](void*, size_t n) -> void* { return n > (size_t(16) << 20) ? nullptr : std::malloc(n); };
  meta.allocator.Free = [](void*, void* block) { std::free(block); };
  if (GetMetaDataInfo(data, size, &meta) == 1) std::free(meta.metaData);

  if (IsCompressedSwf(data, size) && size >= kSwfHeaderSize) {
    size_t fileLength = SwfFileLength(data);
    if (fileLength > (size_t(1) << 20)) fileLength = size_t(1) << 20;
    if (fileLength >= kSwfHeaderSize) {
      CappedAllocator allocator;
      SwfCompressInfo inflater(&allocator);
      // The inflater writes into one buffer kept for the process (a fresh megabyte for each
      // input cost more than the reading), and the tags are walked over a copy of exactly what
      // it produced, so a read past the end is still a report.
      static std::vector<uint8_t> inflated(size_t(1) << 20);
      std::memcpy(inflated.data(), data, kSwfHeaderSize);
      size_t produced = 0;
      if (inflater.Init() &&
          inflater.Inflate(data + kSwfHeaderSize, size - kSwfHeaderSize, inflated.data() + kSwfHeaderSize,
                           fileLength - kSwfHeaderSize, &produced) == 1) {
        std::vector<uint8_t> movie(inflated.begin(), inflated.begin() + long(kSwfHeaderSize + produced));
        WalkTags(movie.data(), movie.size());
      }
    }
  } else {
    WalkTags(data, size);
  }

  if (size <= size_t(INT32_MAX)) {
    CappedAllocator allocator;
    PlatformJpeg decoder(&allocator);
    SParser parser;
    parser.InitParser(nullptr, data, int32_t(size));
    if (decoder.ReadJpegHeader(&parser)) {
      JpegTestBitmap bitmap;
      bitmap.maxPixels = size_t(1) << 20;  // a hostile size is refused, not allocated
      decoder.IsProgressive();
      decoder.GetImageBitmap(&bitmap, nullptr, false, true, false);
    }
  }
}

}  // namespace swffuzz

#endif
