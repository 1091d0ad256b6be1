// What a display object asks of script: the timeline that owns it in script terms and the
// boolean variables of its timeline that steer it.
#include "core/display/SObject.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/vm/ScriptMachineHost.h"
#include "core/swf/SCharacter.h"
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
  DisplayHost* host = Host();
  if (!host) return nullptr;
  for (const SObject* object = this; object; object = object->parent) {
    ScriptThread* own = object->thread;
    const uint8_t kind = object->Kind();
    if (own && host->TimelineRoot(own) == object && kind != kCharacterButton && kind != kCharacterEditText) return own;
  }
  return nullptr;
}

int SObject::GetBooleanProperty(const char* name, int defaultValue) const {
  if (!name || !character || !thread) return defaultValue;
  DisplayHost* host = Host();
  if (!host) return defaultValue;
  if (character->player && host->MovieLayer(character->player) == kNoScriptLayer) return defaultValue;
  ScriptObject* object = host->TimelineScriptObject(thread);
  if (!object) return defaultValue;
  ScriptOperations* operations = host->Machine().Operations();
  if (!operations) return defaultValue;
  ScriptPlayer* movie = host->TimelineMovie(thread);
  EnterSecurityContext scope(host->Machine().Runtime(), movie ? host->MovieContext(movie) : nullptr);
  ScriptVariable* slot = object->FindVariable(name);
  if (!slot || slot->value.IsUndefined()) return defaultValue;
  return operations->ToBoolean(slot->value) ? 1 : 0;
}
