// Where a fill goes in the rasteriser's stack of open fills, found without walking the stack.
// The stack runs from the highest layer down, and fills of one layer in the order they opened.
// In a busy scene dozens of shapes are open at every point of a row, and every edge opened or
// closed its fill by a walk from the top: the row walk cost grew with the square of the scene.
// Here the layers of a pass are ranked once (rank 0 the highest), and bitmaps of the ranks
// that hold open fills, and of those that hold a fill that hides what is below it, give a
// fill's neighbour in the stack and whether anything hides it in a few word operations.
#ifndef VIREO_RENDER_CRASTEROPENFILLS_H
#define VIREO_RENDER_CRASTEROPENFILLS_H

#include "foundation/Allocator.h"
#include "render/RColor.h"

#include <cstdint>

class OpenFillIndex {
 public:
  // Below this many fills in the table the walk is short: the index is not built.
  static constexpr uint32_t kMinFills = 48;
  static constexpr int32_t kNone = -1;

  OpenFillIndex() = default;
  ~OpenFillIndex() { Release(); }
  OpenFillIndex(const OpenFillIndex&) = delete;
  OpenFillIndex& operator=(const OpenFillIndex&) = delete;

  // Ranks the layers of the fills in the table (null and free entries skipped through
  // fillAt) for a pass, with nothing open. False (and the index unused) when there are few
  // fills or no memory for it.
  bool Build(Allocator* allocator, RColor* (*fillAt)(const void* owner, uint32_t slot), const void* owner,
             uint32_t tableSize);
  // Whether the row being walked uses the index. A shallow stack is walked faster than the
  // index is kept, so each row (which starts with nothing open) chooses.
  bool Ready() const { return ready; }
  void Engage(bool deep) { ready = built && deep; }
  // The pass is over, or a fill came that the index does not know: unused until built again
  // (what the dropped row left in it is cleared by the next Build).
  void Drop() { built = ready = false; }
  void Release();

  // Whether the fill's slot was ranked by the last Build (a fill that came later is not).
  bool Knows(const RColor* fill) const;
  int32_t Rank(const RColor* fill) const;
  // The last fill of the lowest ranked group at or above rank (rank <= the given one) in the
  // stack: the fill a new fill of that rank goes after; null when none.
  RColor* LastAtOrAbove(int32_t rank) const;
  RColor* Head(int32_t rank) const { return heads[rank]; }
  RColor* Tail(int32_t rank) const { return tails[rank]; }
  // Whether a fill that hides what is below it is open at a rank at or above the given one.
  bool HiderAtOrAbove(int32_t rank) const;
  // Records a fill that went to the end of its rank's group, and one that left it (previous:
  // the fill before it in the stack, or null).
  void Added(RColor* fill, int32_t rank, bool hides);
  void Removed(RColor* fill, int32_t rank, RColor* previous);
  // The stack was emptied: clears what the fills in it left (the list from the top).
  void Emptied(RColor* top);

 private:
  static constexpr int32_t kWordBits = 64;
  void Set(uint64_t* low, uint64_t* high, int32_t rank);
  void Clear(uint64_t* low, uint64_t* high, int32_t rank);
  bool Reserve(Allocator* allocator, uint32_t tableSize);

  bool built = false;
  bool ready = false;
  uint32_t capacity = 0;  // slots (and ranks) the arrays hold
  uint32_t slots = 0;     // slots ranked by the last Build
  void* block = nullptr;
  uint16_t* rankOfSlot = nullptr;
  uint8_t* hidesOfSlot = nullptr;  // whether the fill counted as hiding when it opened
  uint16_t* hiders = nullptr;      // open hiding fills per rank
  RColor** heads = nullptr;
  RColor** tails = nullptr;
  uint64_t* occupiedLow = nullptr;   // a bit per rank with an open fill
  uint64_t* occupiedHigh = nullptr;  // a bit per word of occupiedLow that is not zero
  uint64_t* hidingLow = nullptr;
  uint64_t* hidingHigh = nullptr;
  int32_t lowWords = 0;
  int32_t highWords = 0;
};

// Every edge of a busy row asks these: they are inline.
namespace openfills {
inline int32_t HighestBit(uint64_t word) { return 63 - __builtin_clzll(word); }
inline int32_t LowestBit(uint64_t word) { return __builtin_ctzll(word); }
// The bits 0 .. bit of a word.
inline uint64_t UpTo(int32_t bit) { return bit >= 63 ? ~uint64_t(0) : (uint64_t(2) << bit) - 1; }
}  // namespace openfills

inline bool OpenFillIndex::Knows(const RColor* fill) const { return fill->slot != 0 && fill->slot < slots; }

inline int32_t OpenFillIndex::Rank(const RColor* fill) const { return rankOfSlot[fill->slot]; }

inline void OpenFillIndex::Set(uint64_t* low, uint64_t* high, int32_t rank) {
  const int32_t word = rank / kWordBits;
  low[word] |= uint64_t(1) << (rank % kWordBits);
  high[word / kWordBits] |= uint64_t(1) << (word % kWordBits);
}

inline void OpenFillIndex::Clear(uint64_t* low, uint64_t* high, int32_t rank) {
  const int32_t word = rank / kWordBits;
  low[word] &= ~(uint64_t(1) << (rank % kWordBits));
  if (low[word] == 0) high[word / kWordBits] &= ~(uint64_t(1) << (word % kWordBits));
}

inline RColor* OpenFillIndex::LastAtOrAbove(int32_t rank) const {
  if (rank < 0) return nullptr;
  int32_t word = rank / kWordBits;
  uint64_t bits = occupiedLow[word] & openfills::UpTo(rank % kWordBits);
  if (!bits) {
    // The nearest word before it with a bit set, through the words' own bitmap.
    word = word - 1;
    if (word < 0) return nullptr;
    int32_t upper = word / kWordBits;
    uint64_t words = occupiedHigh[upper] & openfills::UpTo(word % kWordBits);
    while (!words && --upper >= 0) words = occupiedHigh[upper];
    if (!words) return nullptr;
    word = upper * kWordBits + openfills::HighestBit(words);
    bits = occupiedLow[word];
  }
  return tails[word * kWordBits + openfills::HighestBit(bits)];
}

inline bool OpenFillIndex::HiderAtOrAbove(int32_t rank) const {
  for (int32_t upper = 0; upper < highWords; ++upper) {
    if (!hidingHigh[upper]) continue;
    const int32_t word = upper * kWordBits + openfills::LowestBit(hidingHigh[upper]);
    return word * kWordBits + openfills::LowestBit(hidingLow[word]) <= rank;
  }
  return false;
}

inline void OpenFillIndex::Added(RColor* fill, int32_t rank, bool hides) {
  if (!heads[rank]) {
    heads[rank] = fill;
    Set(occupiedLow, occupiedHigh, rank);
  }
  tails[rank] = fill;
  hidesOfSlot[fill->slot] = hides ? 1 : 0;
  if (hides && hiders[rank]++ == 0) Set(hidingLow, hidingHigh, rank);
}

inline void OpenFillIndex::Removed(RColor* fill, int32_t rank, RColor* previous) {
  if (heads[rank] == fill && tails[rank] == fill) {
    heads[rank] = tails[rank] = nullptr;
    Clear(occupiedLow, occupiedHigh, rank);
  } else if (heads[rank] == fill) {
    heads[rank] = fill->nextOpen;
  } else if (tails[rank] == fill) {
    tails[rank] = previous;
  }
  if (hidesOfSlot[fill->slot] && --hiders[rank] == 0) Clear(hidingLow, hidingHigh, rank);
  hidesOfSlot[fill->slot] = 0;
}

#endif
