// What a display object asks of script: the timeline that owns it in script terms and the
// boolean variables of its timeline that steer it.
#include "core/display/SObject.h"

#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "net/security/EnterSecurityContext.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

namespace {

constexpr int kScriptVersion = 6;
// A movie kept at this layer holds no script variables for its objects.
constexpr int32_t kNoScriptLayer = 0xFFFF;

}  // namespace

ScriptThread* SObject::GetOwnerThread() const {
  if (CalcSObjectVersion() < kScriptVersion) return thread;
  for (const SObject* object = this; object; object = object->parent) {
    ScriptThread* own = object->thread;
    const uint8_t kind = object->Kind();
    if (own && own->rootObject == object && kind != kCharacterButton && kind != kCharacterEditText) return own;
  }
  return nullptr;
}

int SObject::GetBooleanProperty(const char* name, int defaultValue) const {
  if (!name || !character || !thread) return defaultValue;
  if (character->player && character->player->layer == kNoScriptLayer) return defaultValue;
  CorePlayer* player = display ? display->player : nullptr;
  ScriptObject* object = thread->scriptObject;
  if (!player || !object) return defaultValue;
  ScriptOperations* operations = player->Scripts().ScriptOps();
  if (!operations) return defaultValue;
  EnterSecurityContext scope(player->Scripts().Runtime(), thread->movie ? thread->movie->securityContext : nullptr);
  ScriptVariable* slot = object->FindVariable(name);
  if (!slot || slot->value.IsUndefined()) return defaultValue;
  return operations->ToBoolean(slot->value) ? 1 : 0;
}
