// Player services: the device's vector fonts by reference, pausing and resuming, the queue of
// finished sounds behind onSoundComplete, the time spent in long host calls, the root movie's
// global id and the small requests scripts make of the player itself.
#include "core/CorePlayer.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/HostCallback.h"
#include "core/swf/SCharacter.h"
#include "core/text/TextFieldNotificationCenter.h"
#include "foundation/Allocator.h"
#include "foundation/GlintString.h"
#include "foundation/MD5.h"
#include "media/PlatformSoundMix.h"
#include "script/ScriptObjectHandle.h"
#include "script/ScriptOperations.h"

#include <android/log.h>

#include <cstring>

namespace {

constexpr int kEmbeddedFontStyleBits = kFontFlagBold | kFontFlagItalic;
constexpr int kEmbeddedFontSelector = 0x40;

// The first font of that name and style in the font movies, in the order they were added.
SCharacter* SearchEmbeddedFontMovies(ScriptPlayer* movies, const char* name, int flags) {
  for (ScriptPlayer* movie = movies; movie; movie = movie->nextFontMovie) {
    if (SCharacter* font = movie->FindFont(name, flags)) return font;
  }
  return nullptr;
}

bool FontNameStartsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text) return false;
    const unsigned char a = static_cast<unsigned char>(*text);
    const unsigned char b = static_cast<unsigned char>(*prefix);
    if (a != b && !(a < 0x80 && b < 0x80 && (a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool CorePlayer::AddEmbeddedFontReference(const char* name, SCharacter* character, ScriptPlayer* movie) {
  auto* reference = static_cast<EmbeddedFontReference*>(AllocatorAlloc(MainAllocator(), sizeof(EmbeddedFontReference)));
  if (!reference) return false;
  *reference = {nullptr, movie, character, name};
  EmbeddedFontReference** link = &services.fontReferences;
  while (*link) link = &(*link)->next;
  *link = reference;
  return true;
}

SCharacter* CorePlayer::FindEmbeddedVectorFont(const char* name, int flags) {
  EmbeddedFontReference* first = services.fontReferences;
  if (!first) return nullptr;
  SCharacter* candidate = nullptr;
  if (!first->next && first->character) {
    candidate = first->character;
  } else {
    candidate = SearchEmbeddedFontMovies(services.fontMovies, name, flags);
    if (!candidate && (flags & kEmbeddedFontSelector)) {
      flags &= ~kEmbeddedFontSelector;
      candidate = SearchEmbeddedFontMovies(services.fontMovies, name, flags);
    }
  }
  if (candidate) return candidate;
  if ((flags & kEmbeddedFontStyleBits) == kEmbeddedFontStyleBits) {
    // Bold italic missing: italic, then the plain face.
    if (SCharacter* font = SearchEmbeddedFontMovies(services.fontMovies, name, flags & kFontFlagItalic)) return font;
    if (SCharacter* font = SearchEmbeddedFontMovies(services.fontMovies, name, 0)) return font;
  }
  for (EmbeddedFontReference* reference = first; name && reference; reference = reference->next) {
    if (!reference->name || !reference->name[0] || !FontNameStartsWith(reference->name + 1, name)) continue;
    if (reference->character) return reference->character;
    break;
  }
  const int style = flags & kEmbeddedFontStyleBits;
  for (EmbeddedFontReference* reference = first; style && reference; reference = reference->next) {
    if (reference->character && (reference->character->u.font.flags & kEmbeddedFontStyleBits) == style) {
      return reference->character;
    }
  }
  return first->character;
}

bool CorePlayer::GetDefaultEmbeddedVectorFont(ScriptPlayer** movie, uint16_t* id) {
  if (!services.fontMovies) return false;
  *movie = services.fontMovies;
  *id = 1;
  return true;
}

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
  if (events.restricted) return;
  __android_log_print(ANDROID_LOG_DEBUG, "SPLAYER", "!IsInRestrictedMode()");
  if (globals->soundMix) globals->soundMix->PlayerResume(SoundHost());
}

// NetStreams with video answer here once streaming sockets carry them; until then no socket
// has any.
void CorePlayer::PauseOrResumeTelestreams(bool pause) { (void)pause; }

void CorePlayer::PauseTelestreams() { PauseOrResumeTelestreams(true); }

void CorePlayer::ResumeTelestreams() { PauseOrResumeTelestreams(false); }

void CorePlayer::AddSoundCompletion(ScriptObjectHandle* handle) {
  if (!handle) return;
  if (!services.soundCompletions) {
    const size_t bytes = sizeof(ScriptObjectHandle*) * kSoundCompletionSlots;
    services.soundCompletions = static_cast<ScriptObjectHandle**>(AllocatorAlloc(MainAllocator(), bytes));
    if (!services.soundCompletions) return;
    std::memset(services.soundCompletions, 0, bytes);
  }
  ScriptObjectHandle** slots = services.soundCompletions;
  int slot = 0;
  while (slot < kSoundCompletionSlots - 1 && slots[slot]) ++slot;
  // The overwritten handle's reference goes with it, so that its object can be freed.
  if (slots[slot]) slots[slot]->Release();
  handle->AddRef();
  slots[slot] = handle;
}

void CorePlayer::DoSoundCompletionCallBack() {
  if (!services.soundCompletions || !services.soundCompletions[0]) return;
  // The mixer may report more while the callbacks run: they go to a new table.
  PlatformSoundMix* mixer = globals->soundMix;
  if (mixer) mixer->LockAudioCallback();
  ScriptObjectHandle** pending = services.soundCompletions;
  services.soundCompletions = nullptr;
  if (mixer) mixer->UnlockAudioCallback();
  ScriptOperations* ops = ScriptOps();
  for (int i = 0; i < kSoundCompletionSlots && pending[i]; ++i) {
    ScriptObject* object = pending[i]->GetScriptObject(true);
    if (object && ops) {
      const int32_t depth = ops->Stack().Count();
      const int32_t contexts = displayList.actionContextCount;
      if (DoCallFunction(object, &rootMovie, "onSoundComplete", 0, false, nullptr, 0, false)) {
        DoActions2(scripts.actionNesting > 0 ? 1 : 0, false);
      }
      // A call that could not run leaves its context behind: it goes unrun.
      while (displayList.actionContextCount > contexts) displayList.PopActionContext();
      while (ops->Stack().Count() > depth) ops->PopAndDiscard();
    }
    pending[i]->Release();
  }
  AllocatorFree(pending);
}

bool CorePlayer::ActiveTextFieldRect(SRECT* rect) {
  TextFieldNotificationCenter* center = navigation.textFieldNotificationCenter;
  if (!center || !center->IsPlayerInRestrictedMode()) return false;
  return navigation.selectedControl.CalculateScreenRect(rect);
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
  scripts.startTime = (scripts.startTime + took) & kClockMask;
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

void CorePlayer::UpdateNextScriptThread(ScriptThread* thread) {
  if (thread && tick_.LoaderNextThread() == thread) tick_.SetLoaderNextThread(thread->next);
}

bool CorePlayer::CoreHXCommand(const char* command, const char* argument) {
  (void)command;
  if (!argument) return false;
  return std::strncmp(argument, "Print:", 6) == 0 || std::strncmp(argument, "PrintAsBitmap:", 14) == 0;
}

bool CorePlayer::IsSlashTargetPath(const char* text) {
  if (!text) return false;
  bool slash = false;
  for (; *text; ++text) {
    if (*text == '.' || *text == ':') return false;
    if (*text == '/') slash = true;
  }
  return slash;
}
