// A MovieClipLoader load's record and the broadcasts its loader's listeners receive.
#include "core/MovieClipLoaderRecord.h"

#include "core/CorePlayer.h"
#include "core/ScriptThread.h"
#include "core/vm/UserMethods.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/EnterSecurityContext.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace {

// Indexes of the loader callbacks among the event method names.
constexpr int kMethodLoadStart = 21;
constexpr int kMethodLoadComplete = 22;
constexpr int kMethodLoadError = 23;
constexpr int kMethodLoadProgress = 24;
constexpr int kMethodLoadInit = 25;

}  // namespace

// A null targetPath is valid and leaves the record without a path; memory failure yields null with
// nothing left to release, because the loader's hard reference is taken only after the last early
// return.
MovieClipLoaderRecord* MovieClipLoaderRecord::Create(Allocator* allocator, const char* targetPath, int32_t level,
                                                     ScriptObject* loader) {
  MovieClipLoaderRecord* record = AllocatorNew<MovieClipLoaderRecord>(allocator);
  if (!record) return nullptr;
  record->targetPath = targetPath ? CreateStr(allocator, targetPath) : nullptr;
  if (targetPath && !record->targetPath) {
    AllocatorDelete(record);
    return nullptr;
  }
  record->level = level;
  record->loader = loader;
  if (loader) loader->HardAddRef();
  return record;
}

void MovieClipLoaderRecord::Destroy(Allocator* allocator, MovieClipLoaderRecord* record) {
  (void)allocator;
  if (!record) return;
  if (record->loader) record->loader->HardRelease();
  record->loader = nullptr;
  AllocatorFree(record->targetPath);
  AllocatorDelete(record);
}

// Resolves the path afresh for each broadcast instead of keeping a pointer, so a clip removed or
// replaced during the load is never reached through a stale one. A record without a path has no
// target, whatever its level.
ScriptThread* MovieClipLoaderRecord::Target(CorePlayer* player) const {
  if (!targetPath) return nullptr;
  return player->Names().FindTargetThread(nullptr, targetPath, ScriptNames::kAccessUnchecked);
}

// Builds the argument list as method name, target, optional text, then numbers, and calls the
// loader's broadcastMessage at once. Progress of 50 out of 200 gives four arguments: name, target,
// 50, 200; an error also gives four: name, target, text, status.
void MovieClipLoaderRecord::Broadcast(CorePlayer* player, int method, double* numbers, int numberCount,
                                      const char* text) {
  ScriptRuntime* runtime = player->Scripts().Runtime();
  if (!loader || !runtime || !player->Scripts().ScriptOps()) return;
  ChunkMalloc* malloc = runtime->chunkMalloc;
  constexpr int kMaxArgs = 5;
  ScriptAtom args[kMaxArgs];
  int argc = 0;
  args[argc++].SetString(malloc, UserMethods::GetMethodName(method), runtime->swfVersion, runtime->codePage);
  ScriptThread* target = Target(player);
  if (target && target->GetScriptObject()) args[argc].SetMovieClip(malloc, target->GetScriptObject());
  // The slot is counted even when no clip was found, so the later arguments keep their positions
  // and listeners see undefined there.
  ++argc;
  if (text) args[argc++].SetString(malloc, text, runtime->swfVersion, runtime->codePage);
  for (int i = 0; i < numberCount && argc < kMaxArgs; ++i) args[argc++].SetNumber(malloc, numbers[i]);
  // The loader stays alive through its own broadcast whatever the listeners do with it.
  loader->HardAddRef();
  {
    // Listeners run under the loader's own security context; the inner scope ends it before the
    // loader's reference is released.
    EnterSecurityContext enter(runtime, loader->GetSecurityContext());
    player->Scripts().CallMethodNow(loader, "broadcastMessage", args, argc, nullptr);
  }
  loader->HardRelease();
  for (ScriptAtom& arg : args) arg.Reset(malloc);
}

void MovieClipLoaderRecord::SendStart(CorePlayer* player) {
  if (startSent || endSent) return;
  // Set before the broadcast because listeners run inside it: a nested SendStart then does
  // nothing.
  startSent = 1;
  Broadcast(player, kMethodLoadStart, nullptr, 0, nullptr);
}

void MovieClipLoaderRecord::SendProgress(CorePlayer* player, double loaded, double total) {
  if (endSent) return;
  double numbers[2] = {loaded, total};
  Broadcast(player, kMethodLoadProgress, numbers, 2, nullptr);
}

void MovieClipLoaderRecord::SendComplete(CorePlayer* player, int32_t httpStatus) {
  if (endSent) return;
  // Shared with SendError, so whichever ending comes first silences the other, as well as later
  // start and progress notices.
  endSent = 1;
  double status = httpStatus;
  Broadcast(player, kMethodLoadComplete, &status, 1, nullptr);
}

void MovieClipLoaderRecord::SendError(CorePlayer* player, const char* errorText, int32_t httpStatus) {
  if (endSent) return;
  endSent = 1;
  double status = httpStatus;
  Broadcast(player, kMethodLoadError, &status, 1, errorText);
}

// Not gated by endSent, since it follows SendComplete, which has already set that flag.
void MovieClipLoaderRecord::SendInit(CorePlayer* player) { Broadcast(player, kMethodLoadInit, nullptr, 0, nullptr); }
