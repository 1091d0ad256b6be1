// The allocator for small blocks: requests of up to 32 bytes come from item pools through a
// size index, larger ones from the fallback allocator; pool items carry no header.
#ifndef VIREO_FOUNDATION_CHUNKMALLOC_H
#define VIREO_FOUNDATION_CHUNKMALLOC_H

#include "foundation/Allocator.h"
#include "foundation/ChunkAllocator.h"

#include <cstddef>
#include <cstdint>

// Pool item sizes. Sizes of plain data (the 4 to 32-byte blocks) are fixed. A pool that
// exists to hold a record of pointers and words was sized for 4-byte words; its size here
// is that many words of this build (PoolItemSizeForWords), which covers the record on any
// word size; once the record type exists its sizeof is checked against the pool with a
// static_assert.
constexpr size_t PoolItemSizeForWords(size_t bytesOf32BitWords) { return bytesOf32BitWords / 4 * sizeof(void*); }
// Script objects are two 64-byte lines on a 64-bit build, and their pool starts each item on
// a line: a collection then finds an object's mark and table links in one line.
constexpr size_t kScriptObjectPoolItemSize = sizeof(void*) >= 8 ? 128 : PoolItemSizeForWords(68);
constexpr size_t kFunctionScriptObjectPoolItemSize = PoolItemSizeForWords(96);

class ChunkMalloc : public Allocator {
 public:
  static constexpr size_t kMaxPooledSize = 32;

  ChunkMalloc() = default;
  ~ChunkMalloc() override = default;

  // False when the size index cannot be had; small requests then go to the fallback.
  bool Init(Allocator* fallback, ChunkAllocationMediator* mediator);
  // Frees the size index. The pools' chunks go back through FreePools.
  void Destroy();
  void FreePools();

  void* Alloc(size_t size) override;
  void Free(void* block) override;

  ChunkAllocator* PoolForSize(size_t size) const;
  void FlushNumberBoxes();
  ChunkAllocator& scriptObjectPool() { return pool68_; }
  ChunkAllocator& functionScriptObjectPool() { return pool96_; }
  // The boxes of script numbers share the 8-byte pool.
  ChunkAllocator* numberPool() const { return numberPool_; }
  ChunkAllocator* numberPool2() const { return numberPool2_; }
  // Script number boxes freed lately, kept for the next box while a script run asks for it:
  // double arithmetic in a loop then takes back the boxes it gave up without a call here.
  // Ending the reuse gives the kept boxes back to their pool.
  static constexpr int kKeptNumberBoxes = 8;
  void* TakeNumberBox() {
    if (keptBoxCount_ == 0) return nullptr;
    return keptBoxes_[--keptBoxCount_];
  }
  // False when reuse is off or the cache is full: the caller frees the box.
  bool KeepNumberBox(void* box) {
    if (!reusingBoxes_ || keptBoxCount_ == kKeptNumberBoxes) return false;
    keptBoxes_[keptBoxCount_++] = box;
    return true;
  }
  void BeginNumberBoxReuse() { reusingBoxes_ = true; }
  void EndNumberBoxReuse() {
    reusingBoxes_ = false;
    FlushNumberBoxes();
  }
  // Alloc and Free calls so far, cache hits not counted: what shows that a path allocates
  // nothing.
  uint64_t CallCount() const { return calls_; }
  // Tests of allocation failure: the next n requests are served and every later one is
  // refused, until called again with -1.
  void RefuseAfterForTesting(int64_t n) { refuseAfter_ = n; }
  uint64_t RefusalCount() const { return refusals_; }
  // Blocks Alloc handed out that Free has not taken back yet.
  int64_t LiveBlockCount() const { return liveBlocks_; }

 private:
  Allocator* fallback_ = nullptr;
  ChunkAllocationMediator* mediator_ = nullptr;
  ChunkAllocator pool4_;
  ChunkAllocator pool8_;
  ChunkAllocator pool16_;
  ChunkAllocator pool32_;
  ChunkAllocator* numberPool_ = nullptr;
  ChunkAllocator* numberPool2_ = nullptr;
  ChunkAllocator pool68_;
  ChunkAllocator pool96_;
  ChunkAllocator** sizeIndex_ = nullptr;  // kMaxPooledSize + 1 entries
  void* keptBoxes_[kKeptNumberBoxes] = {};
  int keptBoxCount_ = 0;
  bool reusingBoxes_ = false;
  uint64_t calls_ = 0;
  int64_t refuseAfter_ = -1;
  uint64_t refusals_ = 0;
  int64_t liveBlocks_ = 0;
};

#endif
