// The player's calls into the script runtime: listeners and the version variables. The
// interpreter's run (DoActions) lives in ActionInterpreter.cpp, the collector and timers in
// CorePlayerCollector.cpp, the global object in CorePlayerGlobals.cpp; the rest are
// placeholders until the object model is joined to the player.
#include "core/CorePlayer.h"
void CorePlayer::UpdateEditText() {}
void CorePlayer::SetVersionVariable(ScriptPlayer* movie) { (void)movie; }
void CorePlayer::SetSoundAndCapabilityVariables() {}
void CorePlayer::ExtensionIdle() {}
void CorePlayer::InvokeOnLoadInit(ScriptPlayer* movie) { (void)movie; }
void CorePlayer::InvokeStageListeners(const char* method, bool hasArg, bool arg) {
  (void)method;
  (void)hasArg;
  (void)arg;
}
void CorePlayer::DispatchRootLoadEvent() {}
void CorePlayer::ConstructThreadObject(SObject* object) { (void)object; }
