// The player's side of its host extension classes: making the manager with the first global
// object, its tick, and dropping it with the player.
#include "core/CorePlayer.h"
#include "core/extensions/ExtensionManager.h"
#include "foundation/Allocator.h"

void CorePlayer::InitExtensions(ScriptObject* global) {
  if (!extensions) extensions = AllocatorNew<ExtensionManager>(MainAllocator(), this);
  if (extensions) extensions->Init(global);
}

// After the script state: the instances that die with it still reach their destructors.
void CorePlayer::DestroyExtensions() {
  AllocatorDelete(extensions);
  extensions = nullptr;
}

void CorePlayer::ExtensionIdle() {
  if (extensions) extensions->Idle();
}
