// The ranked index of the rasteriser's open fills: see CRasterOpenFills.h.
#include "render/CRasterOpenFills.h"

#include <algorithm>
#include <cstring>

void OpenFillIndex::Release() {
  AllocatorFree(block);
  block = nullptr;
  capacity = slots = 0;
  built = ready = false;
}

// One block for every array, sized by the fill table (ranks never outnumber slots).
bool OpenFillIndex::Reserve(Allocator* allocator, uint32_t tableSize) {
  if (capacity >= tableSize && block) return true;
  Release();
  const uint32_t size = tableSize;
  const int32_t low = int32_t((size + kWordBits - 1) / kWordBits);
  const int32_t high = (low + kWordBits - 1) / kWordBits;
  const size_t bytes = size_t(low + high) * 2 * sizeof(uint64_t) + size_t(size) * 2 * sizeof(RColor*) +
                       size_t(size) * (2 * sizeof(uint16_t) + sizeof(uint8_t));
  block = allocator ? AllocatorAlloc(allocator, bytes) : nullptr;
  if (!block) return false;
  auto* words = static_cast<uint64_t*>(block);
  occupiedLow = words;
  hidingLow = words + low;
  occupiedHigh = words + 2 * low;
  hidingHigh = words + 2 * low + high;
  auto* fills = reinterpret_cast<RColor**>(words + 2 * (low + high));
  heads = fills;
  tails = fills + size;
  auto* counts = reinterpret_cast<uint16_t*>(fills + 2 * size_t(size));
  rankOfSlot = counts;
  hiders = counts + size;
  hidesOfSlot = reinterpret_cast<uint8_t*>(counts + 2 * size_t(size));
  lowWords = low;
  highWords = high;
  capacity = size;
  return true;
}

bool OpenFillIndex::Build(Allocator* allocator, RColor* (*fillAt)(const void* owner, uint32_t slot), const void* owner,
                          uint32_t tableSize) {
  ready = false;
  uint32_t count = 0;
  for (uint32_t slot = 1; slot < tableSize; ++slot)
    if (fillAt(owner, slot)) ++count;
  if (count < kMinFills || !Reserve(allocator, tableSize)) return false;
  // The slots in falling layer order (hiders serves as the list until the counts are needed).
  uint16_t* order = hiders;
  uint32_t n = 0;
  for (uint32_t slot = 1; slot < tableSize; ++slot)
    if (fillAt(owner, slot)) order[n++] = uint16_t(slot);
  std::sort(order, order + n,
            [&](uint16_t a, uint16_t b) { return fillAt(owner, a)->layer > fillAt(owner, b)->layer; });
  std::memset(rankOfSlot, 0, size_t(tableSize) * sizeof(uint16_t));
  int32_t rank = -1;
  uint32_t last = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t layer = fillAt(owner, order[i])->layer;
    if (rank < 0 || layer != last) ++rank;
    last = layer;
    rankOfSlot[order[i]] = uint16_t(rank);
  }
  std::memset(hiders, 0, size_t(tableSize) * sizeof(uint16_t));
  std::memset(hidesOfSlot, 0, tableSize);
  std::memset(heads, 0, size_t(tableSize) * sizeof(RColor*));
  std::memset(tails, 0, size_t(tableSize) * sizeof(RColor*));
  std::memset(occupiedLow, 0, size_t(2 * (lowWords + highWords)) * sizeof(uint64_t));
  slots = tableSize;
  built = true;
  return true;
}

void OpenFillIndex::Emptied(RColor* top) {
  for (RColor* f = top; f; f = f->nextOpen) {
    const int32_t rank = Rank(f);
    heads[rank] = tails[rank] = nullptr;
    hiders[rank] = 0;
    hidesOfSlot[f->slot] = 0;
    const int32_t word = rank / kWordBits;
    occupiedLow[word] = hidingLow[word] = 0;
    occupiedHigh[word / kWordBits] = hidingHigh[word / kWordBits] = 0;
  }
}
