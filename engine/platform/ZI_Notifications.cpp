// The notification and set-up entries through which a host reports work the engine asked
// for and hands it what it installs: the stream-sound device's set-up and buffers, host
// sockets, vector fonts and pre-installed classes.
#include "core/ScriptPlayer.h"
#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "net/socket/SocketConnector.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "public/ZI_Fncs.h"

#include <cstdint>

static_assert(sizeof(ZI_IpInfo) == 24, "the host copies resolved addresses as 24 bytes");

namespace {

PlatformSoundMix* MixerOf(PlatformPlayer* player) { return player->Globals()->soundMix; }

}  // namespace

uint16_t ZI_SetupStreamSound(PX_Object* handle, const ZI_StreamSoundInfo* format,
                             const ZI_StreamSoundSetupInfo* setup) {
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return 0;
  // Asking for the rate in use is answered even from inside another entry.
  if (!format) {
    PlatformSoundMix* mixer = MixerOf(player);
    return mixer ? mixer->GetCurrentSampleRate() : uint16_t(ZI_NO_SAMPLE_RATE);
  }
  if (player->nesting > 0) return 0;
  RecursiveZI_FuncGuard guard(player);
  PlatformSoundMix* mixer = MixerOf(player);
  return mixer ? uint16_t(mixer->SetupStreamSound(player, format, setup)) : 0;
}

void ZI_StreamSoundBufferComplete(PX_Object* handle) {
  // No guard: the host may finish a buffer while the engine is inside another entry.
  PlatformPlayer* player = RunningPlayerOf(handle);
  if (!player) return;
  if (PlatformSoundMix* mixer = MixerOf(player)) mixer->BufferComplete();
}

void ZI_StreamSoundReset(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player) return;
  RecursiveZI_FuncGuard guard(player);
  if (PlatformSoundMix* mixer = MixerOf(player)) mixer->Reset();
}

int16_t ZI_SocketRecv(PX_Object* handle, uint32_t socketId, ZI_NetworkBufferInfo* buffer, uint32_t* out) {
  if (out) *out = 0;
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player) return 0;
  RecursiveZI_FuncGuard guard(player);
  return player->Sockets().ReceiveData(socketId, buffer) ? 1 : 0;
}

int32_t ZI_NotifySocketStatus(PX_Object* handle, uint32_t socketId, int32_t status) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player) return 0;
  RecursiveZI_FuncGuard guard(player);
  return player->Sockets().NotifySocketStatus(socketId, status) ? 1 : 0;
}

int16_t ZI_NotifyResolvedAddress(PX_Object* handle, uint32_t socketId, const ZI_IpInfo* address) {
  PlatformPlayer* player = StartedPlayerOf(handle);
  if (!player) return 0;
  RecursiveZI_FuncGuard guard(player);
  return player->Sockets().NotifyResolvedAddress(socketId, address) ? 1 : 0;
}

namespace {

// The font entries run only before the first tick and in vector-font mode.
PlatformPlayer* FontSetUpPlayerOf(PX_Object* handle) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || player->Tick().PlayerStarted() || !(player->CreationFlags() & ZI_CreateVectorFonts)) return nullptr;
  return player;
}

constexpr uint8_t kFontMovieVersion = 7;

}  // namespace

int32_t ZI_SetVectorFontData(PX_Object* handle, uint8_t* data, uint32_t length) {
  PlatformPlayer* player = FontSetUpPlayerOf(handle);
  if (!player || !data) return 0;
  RecursiveZI_FuncGuard guard(player);
  if (length > 3 && length <= uint32_t(INT32_MAX) && data[3] == kFontMovieVersion &&
      player->Fonts().AddVectorFontData(data, int32_t(length))) {
    return 1;
  }
  player->NotifyError(ZI_ErrorCorruptData);
  return 0;
}

int32_t ZI_AddVectorFontFile(PX_Object* handle, const char* path) {
  PlatformPlayer* player = FontSetUpPlayerOf(handle);
  if (!player || !path) return 0;
  RecursiveZI_FuncGuard guard(player);
  return player->Fonts().AddVectorFontFile(path) ? 1 : 0;
}

uint16_t ZI_SetPreInstalledASClass(PX_Object* handle, uint8_t* data, uint32_t length) {
  PlatformPlayer* player = IdlePlayerOf(handle);
  if (!player || !data || length == 0 || length > uint32_t(INT32_MAX)) return 0;
  RecursiveZI_FuncGuard guard(player);
  auto* library = AllocatorNew<ScriptPlayer>(player->MainAllocator(), 0, player);
  if (!library) return 0;
  player->DisplayObjects().AddThread(library);
  library->StopPlay();
  // The movie lives only for this call: it may borrow the host's bytes.
  int pushed = library->PushWholeSWF(data, int32_t(length), ScriptPlayer::kBorrow);
  int result = 0;
  if (pushed && library->errorState != ScriptPlayer::kErrorOutOfMemory && !player->Tick().Halted()) {
    result = player->Scripts().ForceAllActions(library);
  }
  AllocatorDelete(library);
  return uint16_t(result);
}
