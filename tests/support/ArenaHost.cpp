// The host side of the arena for tests: grow, free and out-of-memory callbacks over FakeHost.
#include "support/ArenaHost.h"

#include <cstdint>

DlArena* ArenaHost::CreateArena(void* block, size_t size) {
  DlArena* arena = dlCreateAllocator(block, size);
  if (!arena) return nullptr;
  dlSetAllocFailHandler(arena, &ArenaHost::OutOfMemory, this);
  dlSetSystemMemoryAllocator(arena, &ArenaHost::GrowCallback, &ArenaHost::FreeCallback, this);
  return arena;
}

void* ArenaHost::TakeHostMemory(size_t size, size_t* sizeGot) {
  *sizeGot = 0;
  if (!host_memory_allowed_) return nullptr;
  size_t units = size / FakeHost::kUnitSize + (size % FakeHost::kUnitSize != 0);
  if (units == 0 || units > UINT16_MAX) return nullptr;
  void* block = host_->Malloc(uint16_t(units));
  // The engine frees its bitmap cache when the host refuses and asks once more; there is
  // no cache here, but the second request is part of what the host sees.
  if (!block) block = host_->Malloc(uint16_t(units));
  if (!block) return nullptr;
  *sizeGot = units * FakeHost::kUnitSize;
  host_memory_taken_ += *sizeGot;
  return block;
}

void* ArenaHost::GrowCallback(void* userData, size_t size, size_t* sizeGot) {
  auto* self = static_cast<ArenaHost*>(userData);
  ++self->grow_calls_;
  return self->TakeHostMemory(size, sizeGot);
}

void ArenaHost::FreeCallback(void* userData, void* block) {
  auto* self = static_cast<ArenaHost*>(userData);
  if (!self || !block) return;
  self->host_->Free(block);
}

void ArenaHost::OutOfMemory(void* userData) {
  auto* self = static_cast<ArenaHost*>(userData);
  if (!self) return;
  self->host_->NotifyError(kOutOfMemoryError);
}
