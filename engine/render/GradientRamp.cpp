// Gradient ramps: building the 257 premultiplied entries from a gradient's stops, the
// spread rules that fold a ramp position into them, and the cache that shares one built
// ramp among every gradient with the same type and stops.
#include "render/RColor.h"

#include "foundation/EngineMemory.h"
#include "foundation/Allocator.h"

#include <cstring>

namespace {

// Entry i holds i squared, capped to fit 16 bits: 255 gives 65025, while 256 would give 65536 and
// is stored as 65535.
struct SquaresTable {
  uint16_t entry[kGradSquaresEntries];
  constexpr SquaresTable() : entry() {
    for (int i = 0; i < kGradSquaresEntries; ++i) entry[i] = uint16_t(i * i > 0xFFFF ? 0xFFFF : i * i);
  }
};
constexpr SquaresTable kSquares;

// Packs all four channels for hashing and comparing only; red is the low byte here, unlike the
// pixels the ramp holds.
uint32_t SRGBWord(SRGB c) {
  return uint32_t(c.red) | (uint32_t(c.green) << 8) | (uint32_t(c.blue) << 16) | (uint32_t(c.alpha) << 24);
}

// Caps the count so that loops stay inside the stop arrays. Zero passes through, so callers test
// for it before using the last stop.
int StopCount(const GradColorRamp* stops) {
  return stops->nStops > GradColorRamp::kMaxStops ? GradColorRamp::kMaxStops : stops->nStops;
}

// Channels in the order alpha, red, green, blue, straight alpha.
struct Channels {
  int32_t v[4];
};

Channels FromSRGB(SRGB c) { return Channels{{c.alpha, c.red, c.green, c.blue}}; }

// Scales by (alpha + 1) / 256 instead of dividing by 255: red 255 at alpha 128 gives 255 * 129 >>
// 8 = 128.
uint32_t PremultipliedPixel(const Channels& c) {
  uint32_t alpha = uint32_t(c.v[0]);
  uint32_t red = uint32_t(c.v[1]);
  uint32_t green = uint32_t(c.v[2]);
  uint32_t blue = uint32_t(c.v[3]);
  if (alpha == 0) {
    red = green = blue = 0;
  } else if (alpha != 255) {
    red = (red * (alpha + 1)) >> 8;
    green = (green * (alpha + 1)) >> 8;
    blue = (blue * (alpha + 1)) >> 8;
  }
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

}  // namespace

const uint16_t* GradientSquaresTable() { return kSquares.entry; }

// Walks the positions once, moving to the next stop when i passes k. The current span runs from
// colour a at c to colour b at k, and v is 0x10000 divided by its length, or 0 to hold one colour.
// Black at 0 and white at 255 give v = 257, so entry 128 is (257 * 255 * 128 + 0x8000) >> 16 =
// 128.
void InitGradientRamp(const GradColorRamp* stops, uint32_t ramp[kGradRampEntries]) {
  const int count = StopCount(stops);
  Channels a = FromSRGB(stops->colors[0]);
  Channels b = a;
  int32_t c = 0;
  // With no stops, k is never passed and the whole ramp takes colors[0].
  int32_t k = count > 0 ? stops->ratios[0] : 256;
  int32_t v = 0;
  int j = 1;
  for (int32_t i = 0; i < kGradRampEntries; ++i) {
    Channels entry = a;
    bool given = false;
    if (i > k) {
      Channels e = b;
      int32_t d = 256;
      if (j < count) {
        e = FromSRGB(stops->colors[j]);
        d = stops->ratios[j];
        ++j;
      }
      // Equal ratios would divide by zero. This entry keeps the earlier colour and the next starts
      // from the later one, as one stop is taken per entry. Past the last stop e equals b, so the
      // last colour is held to the end.
      if (d == k || std::memcmp(&e, &b, sizeof e) == 0) {
        entry = b;
        given = true;
        v = 0;
      } else {
        // Ratios are meant to ascend; a stop below the previous one holds its colour
        // rather than stepping backwards.
        v = d > k ? 0x10000 / (d - k) : 0;
      }
      a = b;
      b = e;
      c = k;
      k = d;
      if (v == 0 && !given) {
        entry = b;
        given = true;
      }
    }
    if (!given) {
      if (v != 0) {
        // After a stop below its predecessor the next span may start behind the position;
        // positions past its end take its end colour instead of extrapolating.
        const int32_t at = i < k ? i : k;
        for (int ch = 0; ch < 4; ++ch) {
          entry.v[ch] = (v * (b.v[ch] * (at - c) + a.v[ch] * (k - at)) + 0x8000) >> 16;
        }
      } else {
        entry = a;
      }
    }
    ramp[i] = PremultipliedPixel(entry);
  }
}

GradRampHashTable::GradRampHashTable(EngineMemory* globals, uint32_t size) : HashTable(globals, size) {}

GradRampHashTable::~GradRampHashTable() { Clear(); }

// Ratios and middle colours are left to KeysEqual; equal keys still hash alike because all that is
// hashed here is compared there.
bool GradRampHashTable::HashKey(HashWord key, uint32_t size, uint32_t* index) const {
  if (size == 0 || key == 0) return false;
  const RColorGradInfo* info = reinterpret_cast<const RColorGradInfo*>(key);
  const int count = StopCount(&info->ramp);
  const uint32_t first = SRGBWord(info->ramp.colors[0]);
  const uint32_t last = SRGBWord(info->ramp.colors[count > 0 ? count - 1 : 0]);
  const uint32_t hash = (uint32_t(info->ramp.nStops) + uint32_t(info->fillType) * 32u) | ((last ^ first) & 0x3FFFFFFFu);
  *index = hash % size;
  return true;
}

bool GradRampHashTable::KeysEqual(HashWord a, HashWord b) const {
  const RColorGradInfo* x = reinterpret_cast<const RColorGradInfo*>(a);
  const RColorGradInfo* y = reinterpret_cast<const RColorGradInfo*>(b);
  if (x->fillType != y->fillType || x->ramp.nStops != y->ramp.nStops) return false;
  const int count = StopCount(&x->ramp);
  for (int i = 0; i < count; ++i) {
    if (x->ramp.ratios[i] != y->ramp.ratios[i]) return false;
    if (SRGBWord(x->ramp.colors[i]) != SRGBWord(y->ramp.colors[i])) return false;
  }
  return true;
}

// The key lies inside the entry, so this one free releases both.
void GradRampHashTable::DestroyItem(HashWord key, HashWord value) {
  (void)key;
  AllocatorFree(reinterpret_cast<void*>(value));
}

void GradRampHashTable::RemoveUnused() {
  RemoveIf([](HashWord, HashWord value, HashWord) { return reinterpret_cast<GradCacheEntry*>(value)->useCount < 1; },
           0);
}

// Each successful call adds one use, to be given back through FreeRamp. Null means that the
// allocation or the insertion failed.
GradCacheEntry* RFillContext::CreateRamp(const RColorGradInfo* info) {
  HashWord found = 0;
  uint32_t index = 0;
  const HashWord key = reinterpret_cast<HashWord>(info);
  if (rampCache.LookupItemAndHash(key, &found, &index)) {
    GradCacheEntry* entry = reinterpret_cast<GradCacheEntry*>(found);
    ++entry->useCount;
    return entry;
  }
  GradCacheEntry* entry =
      static_cast<GradCacheEntry*>(AllocatorAlloc(globals->MainAllocator(), sizeof(GradCacheEntry)));
  if (!entry) return nullptr;
  // The table keeps a pointer to its key, so the key must be this copy, which lives as long as the
  // entry, not the caller's info.
  entry->key = *info;
  entry->key.rampEntry = nullptr;
  entry->self = entry;
  entry->useCount = 1;
  InitGradientRamp(&entry->key.ramp, entry->ramp);
  if (!rampCache.InsertItem(reinterpret_cast<HashWord>(&entry->key), reinterpret_cast<HashWord>(entry))) {
    AllocatorFree(entry);
    return nullptr;
  }
  return entry;
}

// An entry at zero uses stays in the cache, where CreateRamp can take it up again until
// CleanupUnusedRamps removes it.
void RFillContext::FreeRamp(GradCacheEntry* entry) {
  if (entry) --entry->useCount;
}

void RFillContext::CleanupUnusedRamps() { rampCache.RemoveUnused(); }
