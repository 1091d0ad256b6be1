// A player's extension manager: made with the first global object, its tick, and dropped
// with the player. The script host keeps it (ScriptHost::Extensions).
#include "core/NativeContext.h"
#include "core/extensions/ExtensionManager.h"
#include "foundation/Allocator.h"

void ExtensionManager::InitFor(NativeContext* player, ScriptObject* global) {
  ExtensionManager* manager = player->Scripts().Extensions();
  if (!manager) {
    manager = AllocatorNew<ExtensionManager>(player->MainAllocator(), player);
    player->Scripts().KeepExtensions(manager);
  }
  if (manager) manager->Init(global);
}

// After the script state: the instances that die with it still reach their destructors.
void ExtensionManager::DestroyFor(NativeContext* player) {
  AllocatorDelete(player->Scripts().Extensions());
  player->Scripts().KeepExtensions(nullptr);
}

void ExtensionManager::IdleFor(NativeContext* player) {
  if (ExtensionManager* manager = player->Scripts().Extensions()) manager->Idle();
}
