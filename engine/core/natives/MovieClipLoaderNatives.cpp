// MovieClipLoader: loadClip queues a load whose steps the loader's listeners hear of
// (through its broadcaster), getProgress reads a target's load counters and unloadClip
// queues an unload.
#include "core/natives/MovieClipLoaderNatives.h"

#include "core/NativeContext.h"
#include "core/MovieClipLoaderRecord.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/URLRequest.h"
#include "core/natives/NativeMethods.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

namespace {

// Checks the arguments of the MovieClipLoader methods and turns loads and unloads into requests on
// the player's queue. ResolveTarget reduces a clip, a level number or a text to a LoaderTarget,
// which QueueLoaderRequest and GetProgress then use. The constructor marks the object with a
// native kind, and the other methods do nothing on an object without it. A load carries a record
// that ties it to its loader; an unload carries none.
enum class LoaderMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_MOVIE_CLIP_LOADER) };

// Where a load goes: the target path of a clip, or "_level" and the number of a level.
struct LoaderTarget {
  explicit LoaderTarget(Allocator* allocator) : path(allocator, 32, 32) {}
  GlintString path;
  // Stays -1 when the target was found as a timeline from a clip or a text.
  int32_t level = -1;
  ScriptThread* thread = nullptr;  // the clip or level's timeline when it exists
};

// Success does not promise a timeline: level 3 that is not open resolves to its name with thread
// null. Values that are not a clip, a number or a string are refused.
bool ResolveTarget(NativeInfo* info, ScriptOperations* ops, const ScriptAtom& value, LoaderTarget* out) {
  NativeContext* player = info->context;
  if (value.IsMovieClip()) {
    out->thread = value.GetMovieClip();
    return out->thread && player->Names().GetTargetPath(out->path, out->thread, '/');
  }
  if (value.IsNumeric()) {
    out->level = ops->ToInt(value);
    // Level numbers start at 0, and a negative one would also look like the unset value.
    if (out->level < 0) return false;
    LevelList::AppendName(out->path, out->level);
    out->thread = player->Levels().Find(out->level);
    return true;
  }
  if (!value.IsString()) return false;
  OwnedText text(ops->Malloc(), ops->ToString(value));
  if (!text.Get()) return false;
  // Existing timelines are tried first, with the path read from the caller's position; only then
  // is the text tested as a level name.
  out->thread = player->Names().FindTargetThread(info->Caller(), text.Get(), ScriptNames::kAccessOrdinary);
  if (out->thread) return player->Names().GetTargetPath(out->path, out->thread, '/');
  if (player->Levels().NumberOf(text.Get(), false) < 0) return false;
  // A level that is not open yet is loaded by its name.
  out->level = player->Levels().NumberOf(text.Get(), false);
  LevelList::AppendName(out->path, out->level);
  return true;
}

// Copies the texts into the request, because the caller's url and target are locals. A failed
// request is released here and answers false.
bool QueueLoaderRequest(NativeInfo* info, const char* url, const LoaderTarget& target, ScriptObject* loader) {
  NativeContext* player = info->context;
  Allocator* allocator = player->MainAllocator();
  URLRequest request;
  request.url = CreateStr(allocator, url);
  request.target = target.path.CStr() ? CreateStr(allocator, target.path.CStr()) : nullptr;
  request.flags = URLRequest::kTargetIsText;
  if (loader) {
    request.clipLoader = MovieClipLoaderRecord::Create(allocator, target.path.CStr(), target.level, loader);
    // Nothing to report to: not queued.
    if (!request.clipLoader) AllocatorFree(request.url);
    // Clearing the freed url leaves no stale pointer for DeleteURLRequest and makes the check
    // below take the failure path.
    if (!request.clipLoader) request.url = nullptr;
  }
  request.securityContext = player->Scripts().CurrentSecurityContext();
  // The request holds its own reference, since it can wait in the queue after the calling script
  // has ended.
  if (request.securityContext) request.securityContext->AddRef();
  if (!request.url || !request.target) {
    URLRequest::DeleteURLRequest(allocator, &request);
    return false;
  }
  return player->Requests().Add(&request);
}

// Without a timeline or its movie the result is left unset, so a level that is not open gives no
// object.
void GetProgress(NativeInfo* info, ScriptOperations* ops, const LoaderTarget& target) {
  ScriptThread* thread = target.thread;
  ScriptPlayer* movie = thread ? thread->movie : nullptr;
  if (!movie) return;
  // A counter that is not yet positive is reported as 0.
  double loaded = movie->tagLimit > 0 ? movie->tagLimit : 0;
  double total = movie->scriptLen > 0 ? movie->scriptLen : 0;
  if (!info->result.NewObject(ops->Runtime(), false)) return;
  ScriptObject* result = info->result.GetScriptObject();
  result->SetNumber("bytesLoaded", loaded, 0);
  result->SetNumber("bytesTotal", total, 0);
}

void Construct(ScriptOperations* ops, ScriptObject* self) {
  ChunkMalloc* malloc = ops->Malloc();
  self->SetNativeKind(kNativeKindMovieClipLoader);
  OwnedAtom listeners(malloc);
  if (!listeners->NewArray(ops->Runtime())) return;
  OwnedAtom itself(malloc);
  itself->SetScriptObject(malloc, self);
  // The loader is its own first listener, so handlers defined directly on it are called too.
  listeners->GetScriptObject()->Push(*itself, 0, true);
  // The list is kept out of for-in loops and cannot be deleted by script.
  self->SetSlotThenResetSrc("_listeners", *listeners, false, kSlotDontEnum | kSlotDontDelete);
}

}  // namespace

void MovieClipLoaderDispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  ScriptObject* self = ops->ToObject(info->thisValue);
  if (!self) return;
  ChunkMalloc* malloc = ops->Malloc();
  const auto member = static_cast<LoaderMember>(info->userData);
  if (member == LoaderMember::kConstructor) {
    // Called as a plain function, without new, the constructor changes nothing.
    if (info->isConstruct) Construct(ops, self);
    return;
  }
  // Stops the methods when they are called on some other object; the result is then left unset.
  if (self->NativeKind() != kNativeKindMovieClipLoader) return;
  LoaderTarget target(player->MainAllocator());
  switch (member) {
    case LoaderMember::kLoadClip: {
      bool queued = false;
      // The url must already be a string, and the target is resolved before the url is copied. A
      // failure at either step answers false.
      if (info->argc >= 2 && info->argv[0].IsString() && ResolveTarget(info, ops, info->argv[1], &target)) {
        OwnedText url(malloc, ops->ToString(info->argv[0]));
        queued = url.Get() && QueueLoaderRequest(info, url.Get(), target, self);
      }
      info->result.SetBoolean(malloc, queued);
      return;
    }
    case LoaderMember::kGetProgress:
      if (info->argc >= 1 && ResolveTarget(info, ops, info->argv[0], &target)) GetProgress(info, ops, target);
      return;
    case LoaderMember::kUnloadClip: {
      // An unload is a request with an empty url and no loader, so no listener record is made for
      // it.
      bool queued = info->argc >= 1 && ResolveTarget(info, ops, info->argv[0], &target) &&
                    QueueLoaderRequest(info, "", target, nullptr);
      info->result.SetBoolean(malloc, queued);
      return;
    }
    default:
      return;
  }
}
