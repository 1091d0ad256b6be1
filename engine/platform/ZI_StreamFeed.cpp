// The stream-feed entries of the extended interface: the host makes the root movie's stream
// and pushes the movie's bytes into the player itself.
#include "core/MovieDownload.h"
#include "foundation/Allocator.h"
#include "net/url/URLStream.h"
#include "platform/PX_SI.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

namespace {

constexpr int32_t kRefused = -1;
constexpr int32_t kNoStream = -2;
constexpr int32_t kStreamNotMade = -3;

URLStream* FeedStream(PlatformPlayer* player, int32_t streamId) {
  if (streamId <= 0) return nullptr;
  return player->Events().FindStream(streamId);
}

}  // namespace

int32_t ZI_CreateInitialStream(PX_Object* handle, const char* url, int32_t value) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return kRefused;
  // The URL names the root movie and so its sandbox, made when the movie's header arrives.
  const char* movieUrl = url ? url : "file:///playerbufferstream.swf";
  player->MovieUrl().Set(movieUrl, nullptr, false);
  player->localUrl.SetFromLocal(movieUrl);
  // What the value would change in that sandbox is not settled; it is not taken as a trust
  // level, which only the whole-movie entry's security value gives.
  (void)value;
  ASyncManager* manager = player->Globals()->asyncManager;
  URLStream* stream = manager ? AllocatorNew<URLStream>(player->MainAllocator(), player, manager) : nullptr;
  if (stream) {
    stream->targetLevel = 0;
    stream->SetSink(MovieDownload::Create(player, stream, false));
  }
  if (stream && !stream->Sink()) {
    // A registered stream is the registry's to free.
    stream->deleted = 1;
    if (stream->id == 0) AllocatorDelete(stream);
    manager->EmptyTrash();
    stream = nullptr;
  }
  if (!stream) {
    PX_SI_NotifyError(player, ZI_ErrorURLStreamMemory);
    return kStreamNotMade;
  }
  return int32_t(stream->id);
}

int32_t ZI_StreamPlayerBuffer(PX_Object* handle, int32_t streamId, uint8_t* data, int32_t length) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  // No bytes is no movie: refused rather than answered as delivered.
  if (!player || !data || length <= 0) return kRefused;
  URLStream* stream = FeedStream(player, streamId);
  if (!stream || !stream->StreamOpen(true)) return kNoStream;
  // The movie's buffers are this stream's now: a host URL stream that was filling them stops.
  player->Loads().GiveUpOtherStreamsOf(stream->consumingMovie, stream);
  if (stream->targetLevel >= 0) player->Tick().MarkMovieSet();
  stream->StreamWrite(data, length);
  stream->StreamClose(true);
  return 0;
}

void ZI_RegisterHttpStream(PX_Object* handle, int32_t streamId, void* manager, void* context) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return;
  URLStream* stream = FeedStream(player, streamId);
  if (stream) stream->RegisterHttpStreamManager(manager, context);
}

void ZI_StartingAsyncThread(PX_Object* handle, ZI_AsyncTask* task) {
  if (RunningPlayerOf(handle) && task) task->state = 0;
}

void ZI_CompleteAsyncThread(PX_Object* handle, ZI_AsyncTask* task) {
  if (RunningPlayerOf(handle) && task) task->state = 1;
}
