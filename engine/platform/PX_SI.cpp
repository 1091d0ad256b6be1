// The host callback wrappers: read the slot from the engine's copy of the table, call it
// with the player handle, or answer the slot's default when the host left it empty.
#include "platform/PX_SI.h"

#include "core/HostCallback.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "script/ReturnString.h"

namespace {

// Turns engine requests into calls on the host's callbacks. A wrapper fetches its group from the
// player's PlatformGlobals, then passes the slot and arguments to one of four helpers: Invoke and
// InvokeVoid wrap them in a call object that InvokeHostCallback runs, while Direct and DirectVoid
// call the slot straight away. A few wrappers do this by hand because they need more around the
// call. No state is kept here apart from a mark on the player during JPEG decoding. What the
// caller gets without a callback varies by wrapper: 0, -1, null or, from the void ones, nothing.
template <class T>
struct Same {
  // Naming the type through Same keeps the call arguments out of template deduction, so A comes
  // from the slot's signature alone and the arguments convert to it. Without this, passing a plain
  // pointer where the slot takes a const one would deduce two different types and fail to compile.
  typedef T type;
};

// The cast does not check the index, so each caller must pair a struct with its own SI_Group
// index; a mismatch compiles and reads slots from the wrong table. The null test comes first
// because Globals is reached through the player.
template <class G>
const G* GroupOf(PlatformPlayer* player, int group) {
  if (!player) return nullptr;
  return static_cast<const G*>(static_cast<PlatformGlobals*>(player->Globals())->Group(group));
}

// Gives the address of the handle inside the player's globals, not a copy, so the host sees the
// engine's own object. The player is not tested: callers reach this only after GroupOf has
// returned a group.
PX_Object* HandleOf(PlatformPlayer* player) { return &static_cast<PlatformGlobals*>(player->Globals())->handle; }

// Through a call object and CorePlayer::InvokeHostCallback.
template <class R, class... A>
R Invoke(PlatformPlayer* player, R (*function)(PX_Object*, A...), R fallback, typename Same<A>::type... args) {
  // The call object lives in this stack frame and its result is read as soon as InvokeHostCallback
  // returns, so the callback must have run by then and nothing may keep a reference to the object.
  // The fallback goes along for an empty slot, which is not tested here.
  HostCallbackN<R, A...> call(function, fallback, args...);
  player->InvokeHostCallback(call);
  return call.result;
}

// The same route for slots that return nothing, so no fallback is passed and the caller cannot
// learn whether the host had a callback.
template <class... A>
void InvokeVoid(PlatformPlayer* player, void (*function)(PX_Object*, A...), typename Same<A>::type... args) {
  HostCallbackN_Void<A...> call(function, args...);
  player->InvokeHostCallback(call);
}

// Direct calls for the hot paths.
template <class R, class... A>
R Direct(PlatformPlayer* player, R (*function)(PX_Object*, A...), R fallback, typename Same<A>::type... args) {
  // The empty slot is tested here because no call object does it. InvokeHostCallback is bypassed,
  // so a slot that depends on what it does around a call must use Invoke instead.
  return function ? function(HandleOf(player), args...) : fallback;
}

template <class... A>
void DirectVoid(PlatformPlayer* player, void (*function)(PX_Object*, A...), typename Same<A>::type... args) {
  if (function) function(HandleOf(player), args...);
}

}  // namespace

// Each wrapper finds its group (the stand-by block when the host gave none) and calls the
// slot; a null player or a group the engine never copied gives the default.
#define PX_GROUP(Type, index, fallback)               \
  const Type* group = GroupOf<Type>(player, (index)); \
  if (!group) return fallback

// Both macros declare a local named group and use the wrapper's own player, so they belong once in
// a function body and not under an unbraced if, which would cover only the declaration. The
// closing semicolon comes from the place of use.
#define PX_GROUP_VOID(Type, index)                    \
  const Type* group = GroupOf<Type>(player, (index)); \
  if (!group) return

// MainStage.
int32_t PX_SI_GetMaxAvailablePlayerMemory(PlatformPlayer* player) {
  // Two defaults are given: this one for a missing group, returned by the macro and converted to
  // the wrapper's type, and the one below for an empty slot. The second needs the slot's exact
  // type, since Invoke deduces R from both the slot and the fallback; a bare -1 for an int16_t
  // slot would deduce int as well and not compile.
  PX_GROUP(SI_MainStageFncs, SI_Group_MainStage, -1);
  return Invoke(player, group->GetMaxAvailablePlayerMemory, int32_t(-1));
}
void PX_SI_UpdateFrameInterval(PlatformPlayer* player, uint32_t intervalMs) {
  PX_GROUP_VOID(SI_MainStageFncs, SI_Group_MainStage);
  InvokeVoid(player, group->UpdateFrameInterval, intervalMs);
}
int16_t PX_SI_UpdateBackgroundRegion(PlatformPlayer* player, ZI_Rect* rect, uint16_t flag) {
  PX_GROUP(SI_MainStageFncs, SI_Group_MainStage, 0);
  return Invoke(player, group->UpdateBackgroundRegion, int16_t(0), rect, flag);
}

// MainStageDebug.
void PX_SI_Debug(PlatformPlayer* player, const char* text, int32_t value) {
  PX_GROUP_VOID(SI_MainStageDebugFncs, SI_Group_MainStageDebug);
  InvokeVoid(player, group->Debug, text, value);
}

// MainStageFrameBuffer.
void* PX_SI_GetLockedFrameBuffer(PlatformPlayer* player) {
  // Null covers a missing group, an empty slot and a host that answered null, so the caller has
  // one test before it touches pixels.
  PX_GROUP(SI_MainStageFrameBufferFncs, SI_Group_MainStageFrameBuffer, nullptr);
  // The cast gives the fallback the type void*; a bare nullptr would deduce std::nullptr_t for R
  // and clash with the slot.
  return Direct(player, group->GetLockedFrameBuffer, static_cast<void*>(nullptr));
}
void PX_SI_UnlockFrameBuffer(PlatformPlayer* player, void* pixels) {
  PX_GROUP_VOID(SI_MainStageFrameBufferFncs, SI_Group_MainStageFrameBuffer);
  DirectVoid(player, group->UnlockFrameBuffer, pixels);
}

// DataAccess.
int16_t PX_SI_SetPersistentData(PlatformPlayer* player, const char* storeKey, const char* objectKey, const void* data,
                                uint32_t length, uint32_t requestId) {
  PX_GROUP(SI_DataAccessFncs, SI_Group_DataAccess, 0);
  return Invoke(player, group->SetPersistentData, int16_t(0), storeKey, objectKey, data, length, requestId);
}
int16_t PX_SI_GetPersistentDataSize(PlatformPlayer* player, const char* storeKey, const char* objectKey,
                                    uint32_t requestId) {
  PX_GROUP(SI_DataAccessFncs, SI_Group_DataAccess, 0);
  return Invoke(player, group->GetPersistentDataSize, int16_t(0), storeKey, objectKey, requestId);
}
int16_t PX_SI_GetPersistentData(PlatformPlayer* player, const char* storeKey, const char* objectKey, void* buffer,
                                uint32_t length, uint32_t requestId) {
  PX_GROUP(SI_DataAccessFncs, SI_Group_DataAccess, 0);
  return Invoke(player, group->GetPersistentData, int16_t(0), storeKey, objectKey, buffer, length, requestId);
}
int16_t PX_SI_GetMaxPersistentStorage(PlatformPlayer* player, const char* storeKey, uint32_t* limit) {
  PX_GROUP(SI_DataAccessFncs, SI_Group_DataAccess, 0);
  // limit is written by the host alone: with the default answer it still holds what the caller put
  // there.
  return Invoke(player, group->GetMaxPersistentStorage, int16_t(0), storeKey, limit);
}
void PX_SI_CancelSharedObjectRequest(PlatformPlayer* player, uint32_t requestId) {
  PX_GROUP_VOID(SI_DataAccessFncs, SI_Group_DataAccess);
  InvokeVoid(player, group->CancelSharedObjectRequest, requestId);
}
uint32_t PX_SI_CreateSharedMemory(PlatformPlayer* player, uint32_t size) {
  PX_GROUP(SI_DataAccessFncs, SI_Group_DataAccess, 0);
  return Invoke(player, group->CreateSharedMemory, uint32_t(0), size);
}
void PX_SI_DestroySharedMemory(PlatformPlayer* player, uint32_t handle) {
  PX_GROUP_VOID(SI_DataAccessFncs, SI_Group_DataAccess);
  InvokeVoid(player, group->DestroySharedMemory, handle);
}
void* PX_SI_LockSharedMemory(PlatformPlayer* player, uint32_t handle) {
  PX_GROUP(SI_DataAccessFncs, SI_Group_DataAccess, nullptr);
  return Invoke(player, group->LockSharedMemory, static_cast<void*>(nullptr), handle);
}
void PX_SI_UnlockSharedMemory(PlatformPlayer* player, uint32_t handle) {
  PX_GROUP_VOID(SI_DataAccessFncs, SI_Group_DataAccess);
  InvokeVoid(player, group->UnlockSharedMemory, handle);
}

// UrlAccess.
uint16_t PX_SI_GetURL(PlatformPlayer* player, ZI_GetURLCallInfo* info) {
  PX_GROUP(SI_UrlAccessFncs, SI_Group_UrlAccess, 0);
  // The answer is unsigned, as in the other uint16_t wrappers, and there the default is 0: -1
  // would become 65535 and pass for a nonzero answer.
  return Invoke(player, group->GetURL, uint16_t(0), info);
}
int16_t PX_SI_OpenURLStream(PlatformPlayer* player, ZI_URLStreamInfo* info, uint16_t streamId) {
  PX_GROUP(SI_UrlAccessFncs, SI_Group_UrlAccess, 0);
  return Invoke(player, group->OpenURLStream, int16_t(0), info, streamId);
}
void PX_SI_LoadURLStreamBuffer(PlatformPlayer* player, uint16_t streamId, ZI_NetworkBufferInfo* buffer) {
  PX_GROUP_VOID(SI_UrlAccessFncs, SI_Group_UrlAccess);
  InvokeVoid(player, group->LoadURLStreamBuffer, streamId, buffer);
}
void PX_SI_CancelURLStream(PlatformPlayer* player, uint16_t streamId) {
  PX_GROUP_VOID(SI_UrlAccessFncs, SI_Group_UrlAccess);
  InvokeVoid(player, group->CancelURLStream, streamId);
}
int32_t PX_SI_SeekURLStreamFLV(PlatformPlayer* player, uint16_t streamId, int64_t position,
                               ZI_NetworkBufferInfo* buffer) {
  PX_GROUP(SI_UrlAccessFncs, SI_Group_UrlAccess, 0);
  return Invoke(player, group->SeekURLStreamFLV, int32_t(0), streamId, position, buffer);
}
int64_t PX_SI_FLVGetBytesLoaded(PlatformPlayer* player, uint16_t streamId) {
  PX_GROUP(SI_UrlAccessFncs, SI_Group_UrlAccess, 0);
  return Invoke(player, group->FLVGetBytesLoaded, int64_t(0), streamId);
}

// KeyInput.
void PX_SI_GetInputText(PlatformPlayer* player, ZI_Text* text, ZI_Text* title, uint16_t first, uint16_t second) {
  PX_GROUP_VOID(SI_KeyInputFncs, SI_Group_KeyInput);
  InvokeVoid(player, group->GetInputText, text, title, first, second);
}

// TextRendering.
void PX_SI_BeginTextDraw(PlatformPlayer* player) {
  PX_GROUP_VOID(SI_TextRenderingFncs, SI_Group_TextRendering);
  InvokeVoid(player, group->BeginTextDraw);
}
uint16_t PX_SI_CreateFont(PlatformPlayer* player, ZI_FontInfo* info, void** font) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Invoke(player, group->CreateFont, uint16_t(0), info, font);
}
int32_t PX_SI_DeviceTextOut(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_TextInfo* info, void* buffer,
                            int32_t x, int32_t y) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  // Drawing and measuring text go straight to the slot, while creating, choosing and destroying
  // fonts and the begin and end of a draw go through the call object.
  return Direct(player, group->DeviceTextOut, int32_t(0), height, text, info, buffer, x, y);
}
int32_t PX_SI_ComplexLineBreak(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_DeviceTextInfo* info) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Direct(player, group->ComplexLineBreak, int32_t(0), height, text, info);
}
uint16_t PX_SI_DestroyFont(PlatformPlayer* player, void* font) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Invoke(player, group->DestroyFont, uint16_t(0), font);
}
void PX_SI_EndTextDraw(PlatformPlayer* player) {
  PX_GROUP_VOID(SI_TextRenderingFncs, SI_Group_TextRendering);
  InvokeVoid(player, group->EndTextDraw);
}
int32_t PX_SI_GetBitmapInfo(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_BitmapInfo* info) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Direct(player, group->GetBitmapInfo, int32_t(0), height, text, info);
}
int32_t PX_SI_GetCharacterInfo(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_CharacterInfo* info) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Direct(player, group->GetCharacterInfo, int32_t(0), height, text, info);
}
void PX_SI_GetFontMetrics(PlatformPlayer* player, uint16_t height, int16_t* ascent, int16_t* descent,
                          uint16_t* leading) {
  PX_GROUP_VOID(SI_TextRenderingFncs, SI_Group_TextRendering);
  // No answer comes back, so the caller must preset ascent, descent and leading: a host without
  // this slot leaves all three untouched.
  DirectVoid(player, group->GetFontMetrics, height, ascent, descent, leading);
}
int32_t PX_SI_GetTextWidth(PlatformPlayer* player, uint16_t height, ZI_Text* text, uint32_t* width) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Direct(player, group->GetTextWidth, int32_t(0), height, text, width);
}
uint16_t PX_SI_SelectFont(PlatformPlayer* player, void* font) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, 0);
  return Invoke(player, group->SelectFont, uint16_t(0), font);
}
void* PX_SI_GetLockedTextBuffer(PlatformPlayer* player, uint32_t* width, uint32_t* height, uint32_t* stride,
                                uint32_t* depth) {
  PX_GROUP(SI_TextRenderingFncs, SI_Group_TextRendering, nullptr);
  // All four size values are the host's to write. When null comes back for want of a callback they
  // are unchanged, so the pointer is to be tested before width, height, stride or depth is used.
  return Invoke(player, group->GetLockedTextBuffer, static_cast<void*>(nullptr), width, height, stride, depth);
}
void PX_SI_UnlockTextBuffer(PlatformPlayer* player, void* buffer) {
  PX_GROUP_VOID(SI_TextRenderingFncs, SI_Group_TextRendering);
  DirectVoid(player, group->UnlockTextBuffer, buffer);
}

// MainStageError.
void PX_SI_NotifyError(PlatformPlayer* player, int16_t code) {
  PX_GROUP_VOID(SI_MainStageErrorFncs, SI_Group_MainStageError);
  InvokeVoid(player, group->NotifyError, code);
}

// SoundControl.
int16_t PX_SI_CacheSound(PlatformPlayer* player, const void* data, uint32_t length, uint32_t* handle) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, -1);
  // -1 keeps a missing callback apart from an answer of 0; handle is then untouched and must not
  // be passed to the playing or freeing calls.
  return Invoke(player, group->CacheSound, int16_t(-1), data, length, handle);
}
void* PX_SI_CreateSoundDecompressor(PlatformPlayer* player, ZI_StreamSoundInfo* info, uint32_t codec) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, nullptr);
  return Invoke(player, group->CreateSoundDecompressor, static_cast<void*>(nullptr), info, codec);
}
uint16_t PX_SI_CloseStreamSoundDevice(PlatformPlayer* player) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, 0);
  return Invoke(player, group->CloseStreamSoundDevice, uint16_t(0));
}
int32_t PX_SI_DecompressSound(PlatformPlayer* player, void* decompressor, void* destination, uint32_t samples) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, -1);
  // Decompressing is a direct call, as are setting up the decompressor and handing over a stream
  // buffer; creating and destroying it take the call object.
  return Direct(player, group->DecompressSound, int32_t(-1), decompressor, destination, samples);
}
void PX_SI_DestroySoundDecompressor(PlatformPlayer* player, void* decompressor) {
  PX_GROUP_VOID(SI_SoundControlFncs, SI_Group_SoundControl);
  InvokeVoid(player, group->DestroySoundDecompressor, decompressor);
}
void PX_SI_FreeCachedSound(PlatformPlayer* player, uint32_t handle) {
  PX_GROUP_VOID(SI_SoundControlFncs, SI_Group_SoundControl);
  InvokeVoid(player, group->FreeCachedSound, handle);
}
uint16_t PX_SI_OpenStreamSoundDevice(PlatformPlayer* player) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, 0);
  return Invoke(player, group->OpenStreamSoundDevice, uint16_t(0));
}
int16_t PX_SI_PlaySound(PlatformPlayer* player, const void* data, uint32_t length, uint32_t loops) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, -1);
  return Invoke(player, group->PlaySound, int16_t(-1), data, length, loops);
}
uint16_t PX_SI_PlayCachedSound(PlatformPlayer* player, uint32_t handle, uint32_t loops) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, 0);
  // Playing from data defaults to -1, playing a cached handle to 0: the slots differ in type,
  // int16_t against uint16_t, so the two answers need different tests.
  return Invoke(player, group->PlayCachedSound, uint16_t(0), handle, loops);
}
int32_t PX_SI_PlayStreamSoundBuffer(PlatformPlayer* player, void* buffer) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, 0);
  return Direct(player, group->PlayStreamSoundBuffer, int32_t(0), buffer);
}
void PX_SI_SetupSoundDecompressor(PlatformPlayer* player, void* decompressor, ZI_StreamSoundDecompressorInfo* info) {
  PX_GROUP_VOID(SI_SoundControlFncs, SI_Group_SoundControl);
  DirectVoid(player, group->SetupSoundDecompressor, decompressor, info);
}
void PX_SI_StopSound(PlatformPlayer* player) {
  PX_GROUP_VOID(SI_SoundControlFncs, SI_Group_SoundControl);
  InvokeVoid(player, group->StopSound);
}
uint16_t PX_SI_PauseSound(PlatformPlayer* player) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, 0);
  return Invoke(player, group->PauseSound, uint16_t(0));
}
uint16_t PX_SI_ResumeSound(PlatformPlayer* player) {
  PX_GROUP(SI_SoundControlFncs, SI_Group_SoundControl, 0);
  return Invoke(player, group->ResumeSound, uint16_t(0));
}

// DeviceControl.
namespace {

// A host that answered but stored no text has not answered.
int16_t AnsweredWithText(int16_t answer, const ZI_ReturnString* result) {
  // The arguments are worked out before this body runs, so the host call has returned when result
  // is looked at. An answer of 0 with nothing stored becomes -1, while 0 with a text stays 0.
  return ReturnString::IsWrapperNull(result) ? int16_t(-1) : answer;
}

}  // namespace

int16_t PX_SI_ConvertUTCToLocalTime(PlatformPlayer* player, const ZI_LargeInteger* utc, ZI_LargeInteger* local) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, 0);
  // Time conversions answer 0, not -1, for want of a callback, and the output time is then
  // unchanged.
  return Direct(player, group->ConvertUTCToLocalTime, int16_t(0), utc, local);
}
int16_t PX_SI_ConvertLocalToUTCTime(PlatformPlayer* player, const ZI_LargeInteger* local, ZI_LargeInteger* utc) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, 0);
  return Direct(player, group->ConvertLocalToUTCTime, int16_t(0), local, utc);
}
uint16_t PX_SI_DoHxCommand(PlatformPlayer* player, ZI_Text* command, ZI_Text* argument, ZI_PlayerEventInfo* event) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, 0);
  return Invoke(player, group->DoHxCommand, uint16_t(0), command, argument, event);
}
int16_t PX_SI_FormatDate(PlatformPlayer* player, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // result is tested because it is looked into after the call. The slot is tested too, which
  // returns -1 before result is read at all; the default passed to Direct below therefore does not
  // come into play.
  if (!result || !group->FormatDate) return -1;
  return AnsweredWithText(Direct(player, group->FormatDate, int16_t(-1), time, flags, result), result);
}
int16_t PX_SI_FormatTimeOfDay(PlatformPlayer* player, const ZI_LargeInteger* time, uint32_t flags,
                              ZI_ReturnString* result) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  if (!result || !group->FormatTimeOfDay) return -1;
  return AnsweredWithText(Direct(player, group->FormatTimeOfDay, int16_t(-1), time, flags, result), result);
}
int16_t PX_SI_GetBatteryLevel(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // An answer of 0 can be a real level, so a missing callback is reported as -1; the maximum level
  // and both volume calls do the same.
  return Invoke(player, group->GetBatteryLevel, int16_t(-1));
}
int16_t PX_SI_GetDevice(PlatformPlayer* player, uint8_t* text) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // No length goes along with text, so its size is settled between caller and host: the buffer
  // must hold the longest text the host writes. The device ID, language and platform calls rely on
  // the same agreement.
  return Invoke(player, group->GetDevice, int16_t(-1), text);
}
uint16_t PX_SI_GetDeviceCapabilities(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, 0);
  return Invoke(player, group->GetDeviceCapabilities, uint16_t(0));
}
int16_t PX_SI_GetDeviceID(PlatformPlayer* player, uint8_t* text) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // Built by hand since Invoke would hand it to the ordinary InvokeHostCallback, and this slot
  // goes through the long-duration one. The result type is spelled out here rather than deduced,
  // so the plain -1 converts to int16_t.
  HostCallback1<int16_t, uint8_t*> call(group->GetDeviceID, -1, text);
  player->InvokeHostCallbackWithLongDuration(call);
  return call.result;
}
int16_t PX_SI_GetLanguage(PlatformPlayer* player, uint8_t* text) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetLanguage, int16_t(-1), text);
}
int16_t PX_SI_GetMaxBatteryLevel(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetMaxBatteryLevel, int16_t(-1));
}
int16_t PX_SI_GetMaxVolumeLevel(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetMaxVolumeLevel, int16_t(-1));
}
int16_t PX_SI_GetPlatform(PlatformPlayer* player, uint8_t* text) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetPlatform, int16_t(-1), text);
}
int16_t PX_SI_GetPowerSource(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetPowerSource, int16_t(-1));
}
int16_t PX_SI_GetUTCTimeStamp(PlatformPlayer* player, ZI_LargeInteger* now) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, 0);
  return Direct(player, group->GetUTCTimeStamp, int16_t(0), now);
}
int16_t PX_SI_GetVolumeLevel(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetVolumeLevel, int16_t(-1));
}
int16_t PX_SI_Launch(PlatformPlayer* player, uint16_t count, ZI_Text** arguments, ZI_PlayerEventInfo* event,
                     int16_t mode) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // count and arguments are passed on unexamined, so the array must hold at least count pointers;
  // the same holds for the labels in PX_SI_SetSoftkeys.
  return Invoke(player, group->Launch, int16_t(-1), count, arguments, event, mode);
}
int16_t PX_SI_Quit(PlatformPlayer* player, ZI_PlayerEventInfo* event) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->Quit, int16_t(-1), event);
}
int16_t PX_SI_ResetSoftkeys(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->ResetSoftkeys, int16_t(-1));
}
int16_t PX_SI_GetNumberOfSoftkeys(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetNumberOfSoftkeys, int16_t(-1));
}
int16_t PX_SI_GetSoftKeyLocation(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetSoftKeyLocation, int16_t(-1));
}
int16_t PX_SI_SetFullScreen(PlatformPlayer* player, uint16_t on) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->SetFullScreen, int16_t(-1), on);
}
int16_t PX_SI_SetSoftkeys(PlatformPlayer* player, uint16_t count, ZI_Text** labels) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->SetSoftkeys, int16_t(-1), count, labels);
}
int16_t PX_SI_StartVibrate(PlatformPlayer* player, uint16_t onTime, uint16_t offTime, uint16_t repeat) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->StartVibrate, int16_t(-1), onTime, offTime, repeat);
}
int16_t PX_SI_StopVibrate(PlatformPlayer* player) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->StopVibrate, int16_t(-1));
}
int16_t PX_SI_ExtendBacklightDuration(PlatformPlayer* player, uint16_t duration) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->ExtendBacklightDuration, int16_t(-1), duration);
}
int16_t PX_SI_GetScreenInfo(PlatformPlayer* player, uint16_t* width, uint16_t* height, uint16_t* orientation) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetScreenInfo, int16_t(-1), width, height, orientation);
}
int16_t PX_SI_GetNetworkInfo(PlatformPlayer* player, uint16_t item, int32_t* value) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  return Invoke(player, group->GetNetworkInfo, int16_t(-1), item, value);
}
int16_t PX_SI_GetNetworkInfoString(PlatformPlayer* player, uint16_t item, ZI_ReturnString* result) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // Follows the text rule of the date formatters, but reaches the host through Invoke; testing the
  // slot here means an empty one does not get a call object.
  if (!result || !group->GetNetworkInfoString) return -1;
  return AnsweredWithText(Invoke(player, group->GetNetworkInfoString, int16_t(-1), item, result), result);
}
int16_t PX_SI_GetCallerInfo(PlatformPlayer* player, ZI_ReturnString* first, ZI_ReturnString* second) {
  PX_GROUP(SI_DeviceControlFncs, SI_Group_DeviceControl, -1);
  // Both texts are required: one null pointer refuses the request before the host is asked.
  if (!first || !second) return -1;
  // The answer is returned as it came. Unlike the other calls that take a ZI_ReturnString, this
  // one does not check that a text was stored, so the caller looks at both itself.
  return Invoke(player, group->GetCallerInfo, int16_t(-1), first, second);
}

// Image.
int16_t PX_SI_GetImageInfo(PlatformPlayer* player, uint32_t requestId, const ZI_ImageData* image) {
  PX_GROUP(SI_ImageFncs, SI_Group_Image, -1);
  return Invoke(player, group->GetImageInfo, int16_t(-1), requestId, image);
}
int16_t PX_SI_CancelImageRequest(PlatformPlayer* player, uint32_t requestId) {
  PX_GROUP(SI_ImageFncs, SI_Group_Image, -1);
  return Invoke(player, group->CancelImageRequest, int16_t(-1), requestId);
}
int16_t PX_SI_DecodeJpegImage(PlatformPlayer* player, uint32_t requestId, const ZI_ImageData* image) {
  PX_GROUP(SI_ImageFncs, SI_Group_Image, -1);
  if (!group->DecodeJpegImage) return -1;
  // The host may hand the decoded pixels back through ZI_GetDecodeImageBuffer from inside.
  uint32_t outer = player->hostJpegCallback;
  player->hostJpegCallback = 1;
  // Called straight on the slot, so the mark spans only the host's own call.
  int16_t answer = group->DecodeJpegImage(HandleOf(player), requestId, image);
  // The saved value is put back, not 0, so a decode started inside another leaves the outer one
  // marked: the inner call saves 1 and restores 1, and only the outermost returns the mark to its
  // earlier value.
  player->hostJpegCallback = outer;
  return answer;
}

// CharacterEncoding.
int16_t PX_SI_ConvertCStringToUTF16String(PlatformPlayer* player, const char* text, ZI_ReturnString* result) {
  // Null arguments are answered with 0 before the player is looked at, so they give 0 even when
  // the host has no callback.
  if (!text || !result) return 0;
  PX_GROUP(SI_CharacterEncodingFncs, SI_Group_CharacterEncoding, 0);
  if (!group->ConvertCStringToUTF16String) return -1;
  int16_t answer = group->ConvertCStringToUTF16String(HandleOf(player), text, result);
  // Whatever the host said, no stored text means 0: an answer of 1 with nothing stored is turned
  // into 0, not into -1 as AnsweredWithText would do.
  return ReturnString::IsWrapperNull(result) ? int16_t(0) : answer;
}
int16_t PX_SI_ConvertUTF16StringToCString(PlatformPlayer* player, const uint16_t* text, ZI_ReturnString* result) {
  if (!text || !result) return 0;
  PX_GROUP(SI_CharacterEncodingFncs, SI_Group_CharacterEncoding, 0);
  // The same outcomes as in the opposite conversion: 0 for a null argument, a missing group or no
  // text, -1 for an empty slot, otherwise the host's answer.
  if (!group->ConvertUTF16StringToCString) return -1;
  int16_t answer = group->ConvertUTF16StringToCString(HandleOf(player), text, result);
  return ReturnString::IsWrapperNull(result) ? int16_t(0) : answer;
}

// InLineTextEntry.
void PX_SI_EnableIME(PlatformPlayer* player, ZI_TextField* field) {
  PX_GROUP_VOID(SI_InLineTextEntryFncs, SI_Group_InLineTextEntry);
  InvokeVoid(player, group->EnableIME, field);
}
void PX_SI_DisableIME(PlatformPlayer* player) {
  PX_GROUP_VOID(SI_InLineTextEntryFncs, SI_Group_InLineTextEntry);
  InvokeVoid(player, group->DisableIME);
}
void PX_SI_DrawFullScreenInputModeIndicator(PlatformPlayer* player, ZI_Rect* first, ZI_Rect* second) {
  PX_GROUP_VOID(SI_InLineTextEntryFncs, SI_Group_InLineTextEntry);
  InvokeVoid(player, group->DrawFullScreenInputModeIndicator, first, second);
}

// Socket.
int16_t PX_SI_OpenSocket(PlatformPlayer* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event) {
  PX_GROUP(SI_SocketFncs, SI_Group_Socket, -1);
  // All three socket calls give -1 without a callback, so a host without sockets already shows up
  // at the open.
  return Invoke(player, group->OpenSocket, int16_t(-1), info, event);
}
int16_t PX_SI_CloseSocket(PlatformPlayer* player, uint32_t socketId) {
  PX_GROUP(SI_SocketFncs, SI_Group_Socket, -1);
  return Invoke(player, group->CloseSocket, int16_t(-1), socketId);
}
int16_t PX_SI_SocketSend(PlatformPlayer* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer) {
  PX_GROUP(SI_SocketFncs, SI_Group_Socket, -1);
  return Invoke(player, group->SocketSend, int16_t(-1), socketId, buffer);
}

// FileAccess.
uint16_t PX_SI_OpenFile(PlatformPlayer* player, const char* path, ZI_FileMode mode, void** file) {
  PX_GROUP(SI_FileAccessFncs, SI_Group_FileAccess, 0);
  // The host stores its file handle through file. On the default 0 nothing was stored, so the
  // handle may be used only after a nonzero answer.
  return Invoke(player, group->OpenFile, uint16_t(0), path, mode, file);
}
void PX_SI_CloseFile(PlatformPlayer* player, void* file) {
  PX_GROUP_VOID(SI_FileAccessFncs, SI_Group_FileAccess);
  InvokeVoid(player, group->CloseFile, file);
}
uint32_t PX_SI_ReadFile(PlatformPlayer* player, void* file, void* buffer, uint32_t count) {
  PX_GROUP(SI_FileAccessFncs, SI_Group_FileAccess, 0);
  // A missing callback reads as 0 bytes, which a caller reading until nothing comes takes for the
  // end of the file.
  return Invoke(player, group->ReadFile, uint32_t(0), file, buffer, count);
}
int64_t PX_SI_GetFileSize(PlatformPlayer* player, void* file) {
  PX_GROUP(SI_FileAccessFncs, SI_Group_FileAccess, 0);
  return Invoke(player, group->GetFileSize, int64_t(0), file);
}
uint16_t PX_SI_SeekFile(PlatformPlayer* player, void* file, int64_t offset, uint16_t origin) {
  PX_GROUP(SI_FileAccessFncs, SI_Group_FileAccess, 0);
  return Invoke(player, group->SeekFile, uint16_t(0), file, offset, origin);
}

// NativeVideo.
IVideoDecompressorInstance* PX_SI_NativeVideoCreateDecompressor(PlatformPlayer* player, void* allocator,
                                                                uint32_t codecId) {
  PX_GROUP(SI_NativeVideoFncs, SI_Group_NativeVideo, nullptr);
  // The host creates the instance and PX_SI_NativeVideoDestroyDecompressor hands it back to the
  // host, so the engine must not delete it itself.
  return Invoke(player, group->NativeVideoCreateDecompressor, static_cast<IVideoDecompressorInstance*>(nullptr),
                allocator, codecId);
}
void PX_SI_NativeVideoDestroyDecompressor(PlatformPlayer* player, IVideoDecompressorInstance* decompressor) {
  PX_GROUP_VOID(SI_NativeVideoFncs, SI_Group_NativeVideo);
  InvokeVoid(player, group->NativeVideoDestroyDecompressor, decompressor);
}

// Misc, FLVStatus, LocalSecurityDialog.
PluginInfo* PX_SI_GetPluginInfo(PlatformPlayer* player, ExtensionInterface* extension) {
  PX_GROUP(SI_MiscFncs, SI_Group_Misc, nullptr);
  return Invoke(player, group->GetPluginInfo, static_cast<PluginInfo*>(nullptr), extension);
}
void PX_SI_FLVStatus(PlatformPlayer* player, const char* text) {
  PX_GROUP_VOID(SI_FLVStatusFncs, SI_Group_FLVStatus);
  InvokeVoid(player, group->FLVStatus, text);
}
void PX_SI_ShowLocalSecurityDialog(PlatformPlayer* player, const char* first, const char* second) {
  PX_GROUP_VOID(SI_LocalSecurityDialogFncs, SI_Group_LocalSecurityDialog);
  // Returns nothing: the caller does not learn here whether a dialog was shown at all.
  InvokeVoid(player, group->ShowLocalSecurityDialog, first, second);
}

// The extension.
uint16_t PX_SI_DoRQHxCommand(PlatformPlayer* player, ZI_Text* command, ZI_Text* argument, ZI_Text* target,
                             ZI_PlayerEventInfo* event) {
  // The extension is not fetched by a group index, so PX_GROUP does not fit; the tests for a null
  // player and a missing table are written out in the same order.
  if (!player) return 0;
  const SI_FncsExtension* extension = static_cast<PlatformGlobals*>(player->Globals())->Extension();
  if (!extension) return 0;
  // Only the table lookup differs: an empty slot in the extension still takes Invoke's fallback,
  // so all three missing cases answer 0.
  return Invoke(player, extension->DoRQHxCommand, uint16_t(0), command, argument, target, event);
}
