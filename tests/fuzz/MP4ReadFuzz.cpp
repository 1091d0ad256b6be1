// libFuzzer entry for the MP4 reader: arbitrary bytes arrive in pieces (sizes drawn from the
// input's last byte) and are parsed after each, the seekables are walked, and the metadata,
// text and image messages are built from the file and from its own bytes as samples.
#include "foundation/Allocator.h"
#include "media/MP4File.h"
#include "media/MemIO.h"
#include "support/TestAllocator.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

void BuildMessages(MP4File& file, const uint8_t* data, size_t size) {
  for (bool amf3 : {false, true}) {
    uint32_t length = 0;
    AllocatorFree(file.MetaDataToAMF(amf3, &length));
    for (uint32_t track = 0; track <= file.TrackCount() && track < 4; ++track) {
      uint32_t piece = uint32_t(size < 512 ? size : 512);
      AllocatorFree(file.TextSampleToAMF(track, amf3, data, piece, &length));
      AllocatorFree(file.ImageSampleToAMF(track, amf3, data, piece, &length));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TestAllocator allocator;
  {
    MP4File file(&allocator);
    MemIO io;
    io.Open(&allocator);
    uint32_t step = 1 + uint32_t(data[size - 1]) * 7;
    size_t given = 0;
    while (given < size) {
      size_t piece = size - given < step ? size - given : step;
      io.Append(&allocator, data + given, int32_t(piece));
      given += piece;
      if (file.Parse(&io, int64_t(size), -1, true) || file.StructureInvalid()) break;
    }
    Seekable seekable;
    for (int walked = 0; walked < 200000 && file.MoovDone() && file.NextSeekable(&seekable); ++walked) {
      if (seekable.offset + seekable.size < seekable.offset) __builtin_trap();
    }
    BuildMessages(file, data, size);
  }
  if (allocator.live() != 0) __builtin_trap();
  return 0;
}
