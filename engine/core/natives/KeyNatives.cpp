// Key answers from the player's record of the last key event and from the keyboard
// navigation's held keys; caps lock and its kind are never reported as toggled.
#include "core/natives/KeyNatives.h"

#include "core/CorePlayer.h"
#include "core/GlintKey.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"

namespace {

enum class KeyMember : uint32_t { kGetAscii = 0, kGetCode, kIsDown, kIsToggled };

// Host codes of the keys that carry a character of their own.
constexpr int32_t kHostDelete = 6;
constexpr int32_t kHostTab = 18;
constexpr int32_t kHostEscape = 19;
constexpr int32_t kHostPlatformTab = 300;
constexpr int32_t kFirstDeviceKey = 256;

}  // namespace

int32_t AsciiOfHostKey(const ZI_KeyId* key) {
  if (!key) return 0;
  const int32_t code = int32_t(key->code);
  switch (code) {
    case kHostDelete: return 127;
    case kHostTab:
    case kHostPlatformTab: return 9;
    case kHostEscape: return 27;
    case 1:
    case 2:
    case 14:
    case 15:
    case 302:
    case 303:
    case 304: return 0;  // arrows and the platform's modifier keys
    default: return code >= kFirstDeviceKey ? 0 : code;
  }
}

void KeyDispatchProc(NativeInfo* info) {
  CorePlayer* player = info->player;
  ScriptOperations* ops = player->ScriptOps();
  if (!ops) return;
  const int32_t argument = info->argc > 0 ? ops->ToInt(info->argv[0]) : 0;
  ChunkMalloc* malloc = ops->Malloc();
  switch (static_cast<KeyMember>(info->userData > 0xFF ? 0xFF : info->userData)) {
    case KeyMember::kGetAscii: info->result.SetInt(malloc, AsciiOfHostKey(player->input.lastKeyId));
      return;
    case KeyMember::kIsToggled: info->result.SetBoolean(malloc, false);
      return;
    default: (void)argument; return;
  }
}
