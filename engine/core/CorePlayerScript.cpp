// The player's calls into the script runtime: running queued actions, collecting garbage,
// intervals, listeners and the version variables. Placeholders until the interpreter and
// the object model are joined to the player: a run takes the queued work off the display
// list's queues unrun (so nothing piles up) and lets go of clips parked for their unload
// work, then reports whether a call context is still open.
#include "core/CorePlayer.h"

bool CorePlayer::DoActions(int flag, bool finish) {
  (void)flag;
  (void)finish;
  displayList.DropQueuedActions();
  displayList.RemoveUnloadedThreads();
  return !ActionContextActive();
}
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
bool CorePlayer::ScriptCallInProgress() const { return false; }
void CorePlayer::ConstructThreadObject(SObject* object) { (void)object; }
bool CorePlayer::ScriptObjectCount(uint32_t* count) const {
  (void)count;
  return false;
}
