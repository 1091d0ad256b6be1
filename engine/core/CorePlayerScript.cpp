// The player's calls into the script runtime: collecting garbage, intervals, listeners and
// the version variables. The interpreter's run (DoActions) lives in ActionInterpreter.cpp;
// the rest are placeholders until the object model is joined to the player.
#include "core/CorePlayer.h"
int CorePlayer::ForceAllActions(ScriptPlayer* movie) {
  (void)movie;
  displayList.DropQueuedActions();
  return 0;
}
void CorePlayer::ScriptGarbageCollection() {}
void CorePlayer::UpdateEditText() {}
void CorePlayer::SetVersionVariable(ScriptPlayer* movie) { (void)movie; }
void CorePlayer::SetSoundAndCapabilityVariables() {}
void CorePlayer::DoIntervalFuncs() {}
void CorePlayer::ExtensionIdle() {}
void CorePlayer::InvokeOnLoadInit(ScriptPlayer* movie) { (void)movie; }
void CorePlayer::InvokeStageListeners(const char* method, bool hasArg, bool arg) {
  (void)method;
  (void)hasArg;
  (void)arg;
}
void CorePlayer::DispatchRootLoadEvent() {}
void CorePlayer::ConstructThreadObject(SObject* object) { (void)object; }
bool CorePlayer::ScriptObjectCount(uint32_t* count) const {
  (void)count;
  return false;
}
