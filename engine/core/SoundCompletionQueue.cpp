/*
 * Holds the script objects of finished sounds, each with its own reference, in a table allocated
 * on demand. Taking the table detaches it whole, so the next completion starts a fresh one.
 */
#include "core/SoundCompletionQueue.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "script/ScriptObjectHandle.h"

#include <cstring>

void SoundCompletionQueue::Add(ScriptObjectHandle* handle) {
  if (!handle) return;
  if (!slots_) {
    const size_t bytes = sizeof(ScriptObjectHandle*) * kSlots;
    slots_ = static_cast<ScriptObjectHandle**>(AllocatorAlloc(player_->MainAllocator(), bytes));
    if (!slots_) return;
    std::memset(slots_, 0, bytes);
  }
  // The search stops at slot 63 even when it is occupied, so a 65th completion replaces the handle
  // held there.
  int slot = 0;
  while (slot < kSlots - 1 && slots_[slot]) ++slot;
  // The overwritten handle's reference goes with it, so that its object can be freed.
  if (slots_[slot]) slots_[slot]->Release();
  handle->AddRef();
  slots_[slot] = handle;
}

ScriptObjectHandle** SoundCompletionQueue::Take() {
  if (!slots_ || !slots_[0]) return nullptr;
  PlatformSoundMix* mixer = player_->Globals()->soundMix;
  if (mixer) mixer->LockAudioCallback();
  ScriptObjectHandle** pending = slots_;
  slots_ = nullptr;
  if (mixer) mixer->UnlockAudioCallback();
  return pending;
}
