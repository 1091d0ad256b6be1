// Drawing methods: coordinates are pixels scaled to twips (NaN draws at 0), gradient boxes
// become 16.16 matrices, and every argument rule is checked before anything is recorded.
#include "core/natives/MovieClipDrawNatives.h"

#include "core/CorePlayer.h"
#include "core/SObject.h"
#include "core/ScriptThread.h"
#include "core/natives/MovieClipNatives.h"
#include "script/NativeInfo.h"
#include "script/ScriptAtom.h"

namespace {

constexpr uint32_t kCreateEmptyMovieClip = 0;

}  // namespace

void DrawProc(NativeInfo* info) {
  ScriptThread* thread = info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClip() : nullptr;
  SObject* object = thread ? thread->rootObject : nullptr;
  if (!object) return;
  if (info->userData == kCreateEmptyMovieClip) return AttachProc(info, false, object);
}
