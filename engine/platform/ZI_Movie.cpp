// The movie entries: checks of a movie buffer before loading, handing the root movie to
// the player, its settings, and playback control.
#include "core/navigation/DelayedEvent.h"
#include "core/PlayerVersion.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfCompressInfo.h"
#include "core/swf/SwfHeaderChecks.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/DlArena.h"
#include "foundation/MemoryAllocator.h"
#include "foundation/DateCalendar.h"
#include "media/PlatformSoundMix.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

#include <android/log.h>

#include <climits>
#include <cstring>

namespace {

int16_t SaturateToInt16(int32_t value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return int16_t(value);
}

constexpr size_t kInfoProbeInput = 512;
constexpr size_t kInfoProbeOutput = 1024;
constexpr size_t kInfoProbeMinimum = 30;

// Reads the frame rectangle, skips the rate and reads the frame count from the bytes after
// the 8-byte header; false when they are not all there.
bool ReadRectAndCount(const uint8_t* body, size_t length, ZI_SWFInfo* info) {
  SParser parser;
  parser.Attach(nullptr, body, 0, -1, length > size_t(INT32_MAX) ? INT32_MAX : int32_t(length), 0);
  SRECT frame;
  parser.GetRect(&frame);
  if (!parser.Present(parser.pos, 4)) return false;
  parser.GetWord();
  info->frameCount = parser.GetWord();
  info->xmin = frame.xmin;
  info->xmax = frame.xmax;
  info->ymin = frame.ymin;
  info->ymax = frame.ymax;
  return true;
}

// The first bytes of a compressed body, inflated in a heap over the caller's scratch.
int16_t CompressedInfo(const uint8_t* data, size_t length, void* scratch, size_t scratchSize, ZI_SWFInfo* info) {
  DlArena* arena = dlCreateAllocator(scratch, scratchSize);
  if (!arena) return -1;
  MemoryAllocator allocator(arena);
  auto* out = static_cast<uint8_t*>(AllocatorAlloc(&allocator, kInfoProbeOutput));
  SwfCompressInfo* inflater = AllocatorNew<SwfCompressInfo>(&allocator, &allocator);
  int16_t result = -1;
  if (out && inflater && inflater->Init()) {
    size_t body = length - kSwfHeaderSize;
    size_t inLen = body < kInfoProbeInput + 1 ? body : kInfoProbeInput;
    size_t produced = 0;
    result = 0;
    if (inflater->Inflate(data + kSwfHeaderSize, inLen, out, kInfoProbeOutput, &produced) == 1 &&
        produced >= kInfoProbeMinimum && ReadRectAndCount(out, produced, info)) {
      result = 1;
    }
  }
  AllocatorDelete(inflater);
  AllocatorFree(out);
  dlDestroyAllocator(arena);
  return result;
}

int32_t ClampLength(uint32_t length) { return length > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(length); }

}  // namespace

const char* ZI_GetVersion(void) { return kPlayerVersionNumbers; }
int32_t ZI_GetDisplayFormat(void) { return ZI_DISPLAY_FORMAT_32; }
int32_t ZI_ConfigureHardwareRendering(void) { return 0; }
int32_t ZI_GetSharedObjectGUID(void) { return 0; }
void ZI_SetPlatformWrapper(void) {}
int32_t ZI_SetURLStreamDataBuffer(void) { return 1; }

int16_t ZI_CheckSWFDataBufferValidity(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratchSize) {
  if (!scratch || scratchSize < ZI_SWF_SCRATCH_SIZE) return -1;
  if (!data) return 0;
  return int16_t(CheckSWFHeaderValidity(data, length, scratch, scratchSize));
}

int16_t ZI_GetSwfInfo(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratchSize, ZI_SWFInfo* info) {
  if (!scratch || scratchSize < ZI_SWF_SCRATCH_SIZE || !data || !info) return 0;
  if (length < kSwfHeaderSize || !IsSwfSignature(data, length)) return 0;
  if (data[3] < 1 || data[3] > kHighestSwfVersion) return 0;
  info->version = data[3];
  if (SwfFileLength(data) <= 20) return 0;
  if (!IsCompressedSwf(data, length)) {
    return ReadRectAndCount(data + kSwfHeaderSize, length - kSwfHeaderSize, info) ? 1 : 0;
  }
  return CompressedInfo(data, length, scratch, scratchSize, info);
}

uint32_t ZI_SetSWFDataBuffer(PX_Object* handle, const char* url, uint8_t* data, uint32_t length, uint32_t,
                             uint16_t loadFlags, uint32_t securityValue) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !url || !data || player->Tick().MovieSet()) return 0;
  RecursiveZI_FuncGuard guard(player);
  const uint8_t* movie = data;
  int32_t movieLength = ClampLength(length);
  // The host may free its buffer once the call returns: the movie keeps a copy.
  int ownership = ScriptPlayer::kCopy;
  if (length >= 4 && data[3] > kHighestSwfVersion) {
    player->NotifyError(ZI_ErrorSWFVersion);
    movie = kPlaceholderMovie;
    movieLength = kPlaceholderMovieSize;
    ownership = ScriptPlayer::kBorrow;
  }
  player->MovieUrl().Set(url, nullptr, false);
  player->localUrl.SetFromLocal(url);
  ScriptPlayer& root = player->RootMovie();
  player->rootSecurityValue = securityValue;
  // The host's word on how far a local movie is trusted picks its sandbox once the header
  // is read.
  root.sandboxSetting = int32_t(securityValue);
  root.loadFlags = loadFlags;
  int pushed = root.PushWholeSWF(movie, movieLength, ownership);
  // A movie refused as bad data is not reported as taken.
  if (!pushed || root.errorState != 0 || player->Tick().Halted()) return 0;
  uint32_t flags = player->CreationFlags();
  if ((flags & ZI_CreateExtendedInterface) && (flags & ZI_CreateCompleteLoadAtOnce)) root.PushDataComplete();
  if (player->Tick().Halted()) return 0;
  player->Tick().MarkMovieSet();
  return 1;
}

void ZI_SetVectorFontMap(PX_Object* handle, const char* sans, const char* serif, const char* typewriter) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  const char* names[3] = {sans, serif, typewriter};
  for (int i = 0; i < 3; ++i) {
    if (!names[i] || !names[i][0]) continue;
    char* copy = CreateStr(player->MainAllocator(), names[i]);
    if (!copy) continue;
    AllocatorFree(handle->names[i]);
    handle->names[i] = copy;
  }
}

void ZI_SetNativeCodePage(PX_Object* handle, uint16_t codePage) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (player) player->SetNativeCodePage(codePage);
}

void ZI_SetQuality(PX_Object* handle, int32_t quality) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  // The camera follows at once: the rasteriser's anti-alias factor is the quality's.
  player->Screen().SetQuality(quality < 0 ? 0 : quality > 2 ? 2 : quality);
}

int32_t ZI_GetQuality(PX_Object* handle) {
  static const int32_t kQualities[3] = {0, 1, 2};
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return 0;
  const int32_t quality = player->Screen().Quality();
  return quality >= 0 && quality <= 2 ? kQualities[quality] : 1;
}

void ZI_SetLooping(PX_Object* handle, int32_t loop) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (player) player->rootLooping = loop ? 1 : 0;
}

int32_t ZI_SetMaxVideoFramesToProcess(PX_Object* handle, int32_t count) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || count == 0) return 0;
  player->Settings().SetMaxVideoFramesToProcess(count);
  return 1;
}

void ZI_Pause(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  // Sounds, NetStreams, vibration and the frame timer stop with the movie.
  player->Pause();
  player->hostPause = 1;
  player->FreeCache();
}

void ZI_Resume(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  __android_log_print(ANDROID_LOG_DEBUG, "GlintInf", "ZI_Resume:1");
  if (!player->Tick().Paused()) {
    player->RootMovie().Play();
    return;
  }
  __android_log_print(ANDROID_LOG_DEBUG, "GlintInf", "ZI_Resume:2");
  // The device sound goes on from here: its timeline's clock restarts with it.
  if (PlatformSoundMix* mixer = player->Globals()->soundMix) mixer->NotifyDeviceSoundStatus(player, 3);
  player->Resume();
  player->isPlayingPrevious = 1;
  player->isPlayingLast = 1;
  player->hostPause = 0;
  player->isPlayingCached = 0;
}

void ZI_Stop(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !player->Tick().PlayerStarted()) return;
  RecursiveZI_FuncGuard guard(player);
  if (player->Events().IsInRestrictedMode()) player->DeactivateInputField();
  player->Stop();
  player->hostPause = 1;
  player->FreeCache();
}

namespace {

// Whether the movie has anything to do: a waiting tick, or a root timeline that plays
// and has frames left or loops.
uint16_t RawIsPlaying(PlatformPlayer* player) {
  if (!player->Tick().MovieSet() || player->Tick().Halted() || player->hostPause) return 0;
  switch (player->Tick().Status()) {
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 14:
      return 1;
    default:
      break;
  }
  const ScriptPlayer& root = player->RootMovie();
  if (!(root.flags & ScriptThread::kPlaying)) return 0;
  return player->rootLooping || root.curFrame + 1 < root.frameCount ? 1 : 0;
}

}  // namespace

uint16_t ZI_IsPlaying(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || player->Tick().Paused()) return 0;
  if (player->isPlayingCached) return player->isPlayingLast;
  uint16_t raw = RawIsPlaying(player);
  uint16_t previous = player->isPlayingPrevious;
  player->isPlayingPrevious = raw;
  player->isPlayingLast = raw || previous ? 1 : 0;
  player->isPlayingCached = 1;
  return player->isPlayingLast;
}

uint16_t ZI_FrameNumber(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? uint16_t(player->RootMovie().curFrame + 1) : 0;
}

uint16_t ZI_NumberOfFrames(PX_Object* handle) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  return player ? uint16_t(player->RootMovie().frameCount) : 0;
}

void ZI_GetSWFDimensions(PX_Object* handle, int16_t* width, int16_t* height) {
  int32_t w = 0;
  int32_t h = 0;
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player || !player->RootMovie().GetMovieSizeInPixels(&w, &h)) w = h = 0;
  // A stage wider than 16 bits hold is reported as the widest there is, never wrapped into a
  // small or empty one.
  if (width) *width = SaturateToInt16(w);
  if (height) *height = SaturateToInt16(h);
}

uint16_t ZI_GoToFrame(PX_Object* handle, uint16_t frame, uint16_t play) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return 0;
  RecursiveZI_FuncGuard guard(player);
  player->ClearErrorReported();
  if (int32_t(frame) >= player->RootMovie().frameCount) {
    player->NotifyError(ZI_ErrorNoSuchFrame);
    return 0;
  }
  if (!player->Events().GotoFrame(frame)) return 0;
  // The seek waits in the event queue and stops the timeline when it runs, so the play
  // waits behind it; only without memory for the event does the timeline play at once.
  if (play) {
    DelayedEvent* event = AllocatorNew<DelayedEvent>(player->MainAllocator(), DelayedEvent::kEventPlay);
    if (!event || !player->Events().AddDelayedEvent(event, false)) player->RootMovie().Play();
  }
  return player->errorReported() ? 0 : 1;
}

int16_t ZI_GetMetaData(const uint8_t* data, uint32_t length, ZI_MetaDataInfo* info) {
  if (!data || !info) return 0;
  return int16_t(GetMetaDataInfo(data, length, info));
}

uint16_t ZI_TimeStampToDateTimeInfo(PX_Object*, const ZI_LargeInteger* time, uint16_t out[8]) {
  if (!time || !out) return 0;
  const double t = LargeIntegerToDoubleType(*time);
  PX_Date date;
  PX_TimeOfDay timeOfDay;
  ExpandDate(t, &date);
  ExpandTimeOfDay(t, &timeOfDay);
  out[0] = date.day;
  out[1] = date.month;
  out[2] = date.year;
  out[3] = date.weekday;
  out[4] = timeOfDay.hours;
  out[5] = timeOfDay.minutes;
  out[6] = timeOfDay.seconds;
  out[7] = timeOfDay.milliseconds;
  return 1;
}
