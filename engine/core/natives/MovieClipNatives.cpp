// Movie clip methods: script arguments in pixels and script depths become display-list
// calls in twips and display-list depths.
#include "core/natives/MovieClipNatives.h"

#include "core/CorePlayer.h"
#include "core/SObject.h"
#include "core/ScriptThread.h"
#include "core/natives/NativeValues.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

SObject* FindSObjectFromAtom(NativeInfo* info, const ScriptAtom& value) {
  if (value.IsMovieClip()) {
    ScriptThread* thread = value.GetMovieClip();
    return thread ? thread->rootObject : nullptr;
  }
  if (!value.IsString()) return nullptr;
  ScriptOperations* ops = info->player->ScriptOps();
  if (!ops) return nullptr;
  HeldText path(ops->Malloc(), ops->ToString(value));
  if (!path.Get()) return nullptr;
  ScriptThread* thread = info->player->FindTargetThread(info->thread, path.Get(), CorePlayer::kAccessOrdinary);
  return thread ? thread->rootObject : nullptr;
}

void GetLocalBounds(SObject* object, SRECT* bounds) {
  const MATRIX placed = object->mat;
  MATRIX identity;
  MatrixIdentity(&identity);
  object->mat = identity;
  GetBoundingBox(object, &identity, bounds);
  object->mat = placed;
}
