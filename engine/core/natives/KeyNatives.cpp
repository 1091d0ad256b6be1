// Key answers from the player's record of the last key event and from the keyboard
// navigation's held keys; caps lock and its kind are never reported as toggled.
#include "core/natives/KeyNatives.h"

#include "core/navigation/GlintKey.h"
#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/navigation/CoreNavigation.h"
#include "core/navigation/PlatformKeyboardNavigation.h"
#include "foundation/Allocator.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"

namespace {

enum class KeyMember : uint32_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_KEY) };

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
    case kHostDelete:
      return 127;
    case kHostTab:
    case kHostPlatformTab:
      return 9;
    case kHostEscape:
      return 27;
    case 1:
    case 2:
    case 14:
    case 15:
    case 302:
    case 303:
    case 304:
      return 0;  // arrows and the platform's modifier keys
    default:
      return code >= kFirstDeviceKey ? 0 : code;
  }
}

namespace {

// A named key answers its name; soft key names are plain ASCII in either text kind.
void GetCode(NativeInfo* info, ScriptOperations* ops, NativeContext* player) {
  const ZI_KeyId* id = player->Input().LastKeyId();
  if (id && id->name && id->name->text) {
    char name[16] = {};
    const uint32_t length = id->name->length < sizeof(name) - 1 ? id->name->length : uint32_t(sizeof(name) - 1);
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t unit = id->name->encoding == ZI_UTF16EncodingForm ? static_cast<const uint16_t*>(id->name->text)[i]
                                                                       : static_cast<const uint8_t*>(id->name->text)[i];
      name[i] = unit < 0x80 ? char(unit) : '?';
    }
    info->result.SetString(ops->Malloc(), name, ops->CalcCorePlayerVersion(), ops->CodePage());
    return;
  }
  if (!id) {
    info->result.SetInt(ops->Malloc(), 0);
    return;
  }
  GlintKey key;
  const ZI_KeyId code = {nullptr, id->code};
  key.Initialise(nullptr, &code, GlintKey::kCodeKey, -1);
  key.id = code;
  info->result.SetInt(ops->Malloc(), key.KeyCode());
}

bool IsDown(NativeContext* player, int32_t scriptCode) {
  PlatformKeyboardNavigation* keyboard = player->Navigation().keyboardNavigation;
  return keyboard && keyboard->IsDown(scriptCode);
}

}  // namespace

void KeyDispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (!ops) return;
  const int32_t argument = info->argc > 0 ? ops->ToInt(info->argv[0]) : 0;
  ChunkMalloc* malloc = ops->Malloc();
  switch (static_cast<KeyMember>(info->userData > 0xFF ? 0xFF : info->userData)) {
    case KeyMember::kGetAscii:
      info->result.SetInt(malloc, AsciiOfHostKey(player->Input().LastKeyId()));
      return;
    case KeyMember::kIsToggled:
      info->result.SetBoolean(malloc, false);
      return;
    case KeyMember::kGetCode:
      return GetCode(info, ops, player);
    case KeyMember::kIsDown:
      info->result.SetBoolean(malloc, IsDown(player, argument));
      return;
    default:
      return;
  }
}
