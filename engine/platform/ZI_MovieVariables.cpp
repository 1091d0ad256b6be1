// The movie entries that reach the timelines by name: variables read and written through a
// target path, frame labels, and the content variables a host passes as a query.
#include "core/ScriptThread.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace {

// The timeline a host's target path names; level 0's for a null path.
ScriptThread* HostTarget(PlatformPlayer* player, const char* target) {
  if (!target) return &player->RootMovie();
  return player->Names().FindTargetThread(&player->RootMovie(), target, ScriptNames::kAccessPrivate);
}

}  // namespace

uint16_t ZI_CheckFrameLabel(PX_Object* handle, const char* label) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !label) return 0;
  RecursiveZI_FuncGuard guard(player);
  int32_t frame = 0;
  return player->Names().ResolveFrameNum(label, &player->RootMovie(), &frame) ? 1 : 0;
}

uint16_t ZI_GoToFrameLabel(PX_Object* handle, const char* label, uint16_t play) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  RecursiveZI_FuncGuard guard(player);
  player->ClearErrorReported();
  int32_t frame = 0;
  ScriptThread* thread = label ? player->Names().ResolveFrameNum(label, &player->RootMovie(), &frame) : nullptr;
  if (!thread) {
    player->NotifyError(ZI_ErrorNoSuchFrame);
    return 0;
  }
  thread->Seek(frame);
  if (play) thread->Play();
  return player->errorReported() || player->Tick().Halted() ? 0 : 1;
}

char* ZI_GetVariable(PX_Object* handle, const char* target, const char* name) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !name) return nullptr;
  ScriptThread* thread = HostTarget(player, target);
  return thread ? player->Names().GetVariable(thread, name) : nullptr;
}

void ZI_SetVariable(PX_Object* handle, const char* target, const char* name, const char* value, uint16_t flag) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !name || !value) return;
  ScriptThread* thread = HostTarget(player, target);
  if (thread) player->Names().SetVariable(thread, name, value, flag != 0);
}

void ZI_ReleaseVariable(PX_Object* handle, char* text) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !text || !player->Scripts().Runtime()) return;
  GlintString::StrFree(player->Scripts().Runtime()->chunkMalloc, text);
}

int32_t ZI_SetGlintVars(PX_Object* handle, const char* query, int32_t flag) {
  PlatformPlayer* player = PlayerOf(handle);
  if (!player || !query) return 0;
  ScriptPlayer* level = player->Levels().Open(0, true);
  ThreadScriptObject* object = level ? level->GetScriptObject() : nullptr;
  if (!object) return 0;
  int version = player->Version();
  // Code-page text of a newer movie is made UTF-8 before it becomes a string.
  return player->Names().DecodeQueryString(object, query, version, flag != 0, version >= 6) ? 1 : 0;
}
