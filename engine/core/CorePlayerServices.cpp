// Player services: pausing and resuming, the onSoundComplete callbacks of finished sounds,
// the time spent in long host calls, the root movie's global id and the small requests scripts make of the player
// itself.
#include "core/CorePlayer.h"

#include "net/rtmp/TeleSocket.h"
#include "net/rtmp/TeleStreamLink.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/HostCallback.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"
#include "foundation/GlintString.h"
#include "foundation/MD5.h"
#include "media/PlatformSoundMix.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"

#include <android/log.h>

#include <cstring>

void CorePlayer::Pause() {
  if (globals->soundMix) globals->soundMix->PlayerPause(SoundHost());
  Host()->StopVibrate();
  PauseTelestreams();
  CoreStopTimer();
  tick_.Pause();
}

void CorePlayer::Resume() {
  if (!tick_.Paused()) return;
  tick_.Unpause();
  ResumeTelestreams();
  CoreStartTimer();
  if (events_.IsInRestrictedMode()) return;
  __android_log_print(ANDROID_LOG_DEBUG, "SPLAYER", "!IsInRestrictedMode()");
  if (globals->soundMix) globals->soundMix->PlayerResume(SoundHost());
}

// Every stream of every connection pauses or resumes with the player.
void CorePlayer::PauseOrResumeTelestreams(bool pause) {
  for (TeleSocket* socket = teleSockets; socket; socket = socket->next) {
    for (TeleStreamLink* stream = socket->Streams(); stream;) {
      // A stream may leave the list from its status call.
      TeleStreamLink* next = stream->nextLink;
      stream->LinkPauseOrResume(pause);
      stream = next;
    }
  }
}

bool CorePlayer::IsRenderingByHWVDec(void* rectangle) {
  for (TeleSocket* socket = teleSockets; socket; socket = socket->next) {
    for (TeleStreamLink* stream = socket->Streams(); stream; stream = stream->nextLink) {
      if (stream->LinkIsRenderingByHWVDec(rectangle)) return true;
    }
  }
  return false;
}

void CorePlayer::PauseTelestreams() { PauseOrResumeTelestreams(true); }

void CorePlayer::ResumeTelestreams() { PauseOrResumeTelestreams(false); }

void CorePlayer::DoSoundCompletionCallBack() {
  ScriptObjectHandle** pending = soundCompletions_.Take();
  if (!pending) return;
  ScriptOperations* ops = scripts_.ScriptOps();
  for (int i = 0; i < SoundCompletionQueue::kSlots && pending[i]; ++i) {
    ScriptObject* object = pending[i]->GetScriptObject(true);
    if (object && ops) {
      const int32_t depth = ops->Stack().Count();
      const int32_t contexts = displayList.actionContextCount;
      if (scripts_.DoCallFunction(object, &rootMovie, "onSoundComplete", 0, false, nullptr, 0, false)) {
        scripts_.DoActions2(ScriptHost::kOrdinaryRun, false);
      }
      // A call that could not run leaves its context behind: it goes unrun.
      while (displayList.actionContextCount > contexts) displayList.PopActionContext();
      while (ops->Stack().Count() > depth) ops->PopAndDiscard();
    }
    pending[i]->Release();
  }
  AllocatorFree(pending);
}

void CorePlayer::InvokeHostCallback(VirtualHostCallback& call) {
  if (call.IsEmpty()) return;
  call.Invoke(Host()->HostHandle());
}

void CorePlayer::InvokeHostCallbackWithLongDuration(VirtualHostCallback& call) {
  if (call.IsEmpty()) return;
  uint32_t before = GetTime();
  call.Invoke(Host()->HostHandle());
  uint32_t took = (GetTime() - before) & kClockMask;
  scripts_.StartScriptClock((scripts_.ScriptClockStart() + took) & kClockMask);
}

const char* CorePlayer::GetRootMovieGlobalUID() {
  if (services.rootMovieUID) return services.rootMovieUID;
  const uint8_t* bytes = rootMovie.Script();
  // Only the bytes that arrived: a movie still loading has the rest of its buffer unwritten.
  int32_t length = rootMovie.scriptLen < rootMovie.tagLimit ? rootMovie.scriptLen : rootMovie.tagLimit;
  if (!bytes || length <= 0) return nullptr;
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, bytes, size_t(length));
  uint8_t digest[kMD5DigestSize];
  MD5Final(digest, &context);
  char* text = GlintString::HexStringFromBytes(MainAllocator(), digest, int(kMD5DigestSize));
  if (!text) return nullptr;
  for (char* c = text; *c; ++c) {
    if (*c >= 'A' && *c <= 'F') *c = char(*c - 'A' + 'a');
  }
  services.rootMovieUID = text;
  return text;
}

bool CorePlayer::CoreHXCommand(const char* command, const char* argument) {
  (void)command;
  if (!argument) return false;
  return std::strncmp(argument, "Print:", 6) == 0 || std::strncmp(argument, "PrintAsBitmap:", 14) == 0;
}

void CorePlayer::StopAllSounds() {
  if (globals->soundMix) globals->soundMix->PlayerStop();
}
