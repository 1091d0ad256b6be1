// Video: the script object of a placed video reads its size from the video's definition
// and its drawing options from the definition's flags. Play control lives on the stream, so
// play, close, stop, pause, resume and the setters do nothing here.
#include "core/natives/VideoNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "core/swf/SCharacter.h"
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "core/ScriptThread.h"
#include "core/stream/TeleStream.h"
#include "foundation/Geometry.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

#include <android/log.h>

namespace {

enum class VideoMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_VIDEO) };

constexpr uint8_t kSmoothingFlag = 0x1;
constexpr uint8_t kDeblockingMask = 0x6;
constexpr int kDeblockingShift = 1;

// The placed video behind a video object, or null when the object is not one.
SObject* VideoObject(ScriptObject* self) {
  if (!self || self->NativeKind() != kNativeKindVideo) return nullptr;
  ScriptThread* thread = self->GetThread();
  SObject* object = thread ? thread->rootObject : nullptr;
  return object && object->character && object->character->kind == kCharacterVideoStream ? object : nullptr;
}

void Construct(ScriptObject* self) {
  self->SetNativeKind(kNativeKindVideo);
  static const NativeAccessorRow kAccessors[] = {VIREO_NATIVE_ACCESSOR_ROWS(VIREO_NATIVES_VIDEO)};
  for (const NativeAccessorRow& accessor : kAccessors) {
    self->AddProperty(accessor.name, &VideoDispatchProc, accessor.getter, accessor.getter + 1);
  }
}

// The decoded frame's size once the host decompressor shows one, else the defined size.
int32_t VideoSize(SObject* video, bool width) {
  uint32_t w = 0;
  uint32_t h = 0;
  VideoObjectSize(video, &w, &h);
  return int32_t(width ? w : h);
}

void AttachVideo(NativeInfo* info) {
  if (info->argc < 1) return;
  const ScriptAtom& source = info->argv[0];
  if (!source.IsObject() && !source.IsMovieClip()) {
    // No source: the video shows nothing from now on.
    __android_log_print(ANDROID_LOG_DEBUG, "CALLBACKS", "VideoDispatchProc:2");
    ScriptObject* self =
        info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClipObject() : info->thisValue.GetScriptObject();
    ScriptThread* thread = self ? self->GetThread() : nullptr;
    if (thread && thread->videoSource) thread->videoSource->DeleteVideoThread(thread);
    return;
  }
  // A NetStream shows its pictures in this video from now on.
  ScriptObject* self =
      info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClipObject() : info->thisValue.GetScriptObject();
  ScriptThread* thread = self ? self->GetThread() : nullptr;
  TeleStream* stream = source.IsObject() ? TeleStream::Of(source.GetScriptObject()) : nullptr;
  if (!thread || !stream) return;
  __android_log_print(ANDROID_LOG_DEBUG, "CALLBACKS", "VideoDispatchProc:1");
  stream->AddVideoThread(thread);
}

}  // namespace

void VideoDispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  // The video's own timeline object, reached as a clip value or (from its constructor) as
  // the object itself; it must belong to a timeline.
  ScriptObject* self =
      info->thisValue.IsMovieClip() ? info->thisValue.GetMovieClipObject() : info->thisValue.GetScriptObject();
  if (!self || !self->GetThread()) return;
  const auto member = static_cast<VideoMember>(info->userData);
  if (member == VideoMember::kConstructor) {
    if (info->isConstruct) Construct(self);
    return;
  }
  SObject* video = VideoObject(self);
  if (!video) return;
  ChunkMalloc* malloc = ops->Malloc();
  const uint8_t flags = video->character->u.video.video.videoFlags;
  switch (member) {
    case VideoMember::kAttachVideo:
      AttachVideo(info);
      return;
    case VideoMember::kClear:
      // Only a shown frame can go; it stays gone until the next one is decoded.
      if (video->videoFrame >= 0 && video->video && video->video->decompressor && !video->video->clear) {
        video->video->clear = 1;
        video->FreeCache();
        video->Modify();
      }
      return;
    case VideoMember::kWidth:
      info->result.SetInt(malloc, VideoSize(video, true));
      return;
    case VideoMember::kHeight:
      info->result.SetInt(malloc, VideoSize(video, false));
      return;
    case VideoMember::kSmoothing:
      info->result.SetBoolean(malloc, (flags & kSmoothingFlag) != 0);
      return;
    case VideoMember::kDeblocking:
      info->result.SetInt(malloc, (flags & kDeblockingMask) >> kDeblockingShift);
      return;
    default:
      return;
  }
}
