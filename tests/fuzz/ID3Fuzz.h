// What the ID3v2 fuzz target does with one input: the bytes arrive in pieces (their size
// chosen by the input's last byte) the way the Sound natives collect MP3 data; after each
// piece the reader is set on all the data so far and every frame is read, while a switch in
// the last byte has the allocator refuse from some allocation on. Shared by the libFuzzer
// target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_ID3FUZZ_H
#define VIREO_TESTS_FUZZ_ID3FUZZ_H

#include "media/ID3V2.h"
#include "support/TestAllocator.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace id3fuzz {

inline void Check(bool holds) {
  if (!holds) std::abort();
}

inline void ReadTag(const uint8_t* data, uint32_t size, int refuseAfter) {
  TestAllocator allocator;
  allocator.RefuseAfter(refuseAfter);
  {
    ID3V2 reader;
    const int32_t result = reader.Init(data, size);
    Check(result == -1 || result == 0 || result == reader.TagSize());
    Check(result != -1 || reader.TagSize() == -1);
    if (result > 0) Check(uint32_t(result) <= size);
    const char* id = nullptr;
    const char* text = nullptr;
    int frames = 0;
    while (reader.ReadFrame(&allocator, &id, &text)) {
      // An id may hold a NUL after its first character; it never runs past its four.
      Check(std::strlen(id) <= 4 && (id[0] == 'T' || id[0] == 'W' || std::strcmp(id, "COMM") == 0));
      (void)std::strlen(text);
      // Every frame takes at least its 10-byte header.
      Check(++frames <= int(size / 10));
    }
    Check(reader.ReadFrame(&allocator, &id, &text) == 0);
  }
  Check(allocator.live() == 0);
}

inline void FuzzId3(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return;
  const uint8_t control = data[size - 1];
  const size_t piece = 1 + (control & 0x3F) * 7;
  const int refuseAfter = (control & 0x40) ? int(control & 0x07) : -1;
  // A copy of exactly the bytes received so far, so a read past them is a sanitizer report.
  for (size_t have = piece < size ? piece : size;; have = have + piece < size ? have + piece : size) {
    std::vector<uint8_t> bytes(data, data + have);
    ReadTag(bytes.data(), uint32_t(bytes.size()), refuseAfter);
    if (have == size) break;
  }
}

}  // namespace id3fuzz

#endif
