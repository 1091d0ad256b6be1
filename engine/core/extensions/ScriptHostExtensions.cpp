// The player's side of its host extension classes: making the manager with the first global
// object, its tick, and dropping it with the player.
#include "core/CorePlayer.h"
#include "core/extensions/ExtensionManager.h"
#include "foundation/Allocator.h"

void ScriptHost::InitExtensions(ScriptObject* global) {
  if (!extensions_) extensions_ = AllocatorNew<ExtensionManager>(player_->MainAllocator(), player_);
  if (extensions_) extensions_->Init(global);
}

// After the script state: the instances that die with it still reach their destructors.
void ScriptHost::DestroyExtensions() {
  AllocatorDelete(extensions_);
  extensions_ = nullptr;
}

void ScriptHost::ExtensionIdle() {
  if (extensions_) extensions_->Idle();
}
