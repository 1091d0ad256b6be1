// The runner's memory watch: what a device's stage window does for its player, a budget of
// bytes that the player's blocks (its engine block, the movie, the engine's growth) may not pass.
#ifndef VIREO_RUNNER_MEMORYBUDGET_H
#define VIREO_RUNNER_MEMORYBUDGET_H

#include <stddef.h>
#include <stdint.h>

#include <mutex>

#include "kx/marquee/StageWindow.h"

namespace runner {

class MemoryBudget : public kx::marquee::MemoryWatchdog {
 public:
  explicit MemoryBudget(uint64_t limitBytes) : m_limit(limitBytes) {}

  // Null when the block would take the player past its budget (or the system has no memory).
  void* Alloc(size_t size, const char* source, int32_t line) override;
  void Free(void* block, const char* source, int32_t line) override;
  uint32_t GetUsedBytes() override;
  uint32_t GetLimitBytes() override;
  // The most the player would have held had a refused block been given: used bytes plus the
  // block (0 while nothing was refused).
  uint64_t LargestRefusedNeed();

 private:
  std::mutex m_lock;  // the player's and the decoders' threads allocate
  uint64_t m_limit;
  uint64_t m_used = 0;
  uint64_t m_refusedNeed = 0;
};

}  // namespace runner

#endif
