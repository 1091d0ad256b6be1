// What a glyph drawn from its outline depends on besides its translation: the key of the kept
// glyph edges and of the kept glyph masks.
#ifndef VIREO_RENDER_GLYPHOUTLINEKEY_H
#define VIREO_RENDER_GLYPHOUTLINEKEY_H

#include <cstdint>
#include <cstring>
#include <initializer_list>

// The bytes the build read are kept and compared, so a font freed and another loaded at the
// same address cannot be mistaken for it.
struct GlyphOutlineKey {
  const uint8_t* outline;
  int32_t length;      // bytes there from outline on (the glyph's, and maybe more)
  int32_t a, b, c, d;  // the glyph's matrix without its translation
  int32_t mode;        // the font's tag: how outline coordinates are read

  // The key's hash, with the words a cache adds to it mixed in after.
  uint32_t Hash(std::initializer_list<int32_t> more = {}) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(outline)) * 0x9E3779B97F4A7C15ull;
    for (const int32_t v : {a, b, c, d, mode}) h = (h ^ uint32_t(v)) * 0x100000001B3ull;
    for (const int32_t v : more) h = (h ^ uint32_t(v)) * 0x100000001B3ull;
    return uint32_t(h ^ (h >> 32));
  }

  // Whether a kept key, whose bytes are all its build read, stands for this one: the same
  // bytes at the front of what is there now read the same way.
  bool HeldBy(const GlyphOutlineKey& kept) const {
    return kept.length <= length && kept.a == a && kept.b == b && kept.c == c && kept.d == d && kept.mode == mode &&
           std::memcmp(kept.outline, outline, size_t(kept.length)) == 0;
  }
};

#endif
