// The fake host's memory: blocks from malloc, tracked so tests can see what was handed back.
#include "support/FakeHost.h"

#include <cstdlib>

FakeHost::~FakeHost() {
  for (void* block : blocks_) std::free(block);
}

void* FakeHost::Malloc(uint16_t units) {
  ++malloc_calls_;
  bool refuse = refuse_all_ || units == 0;
  if (refuse_next_ > 0) {
    --refuse_next_;
    refuse = true;
  }
  if (allow_left_ == 0) refuse = true;
  if (refuse) {
    ++refusals_;
    return nullptr;
  }
  if (allow_left_ > 0) --allow_left_;
  size_t size = size_t(units) * kUnitSize;
  void* block = std::malloc(size);
  if (!block) return nullptr;
  blocks_.insert(block);
  sizes_.emplace_back(block, size);
  bytes_outstanding_ += size;
  return block;
}

void FakeHost::Free(void* block) {
  ++free_calls_;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  blocks_.erase(it);
  for (size_t i = 0; i < sizes_.size(); ++i) {
    if (sizes_[i].first == block) {
      bytes_outstanding_ -= sizes_[i].second;
      sizes_[i] = sizes_.back();
      sizes_.pop_back();
      break;
    }
  }
  std::free(block);
}
