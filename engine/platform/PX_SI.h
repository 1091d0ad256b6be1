// The engine's wrappers of the host callbacks: one per slot of the copied SI_Fncs table,
// each taking the player first, calling the slot with the player handle and the arguments,
// and answering a fixed default without calling anything when the slot is empty (or the
// player is null).
#ifndef VIREO_PLATFORM_PX_SI_H
#define VIREO_PLATFORM_PX_SI_H

#include "public/SI_Fncs.h"

#include <cstdint>

// Declares the free functions through which the player reaches its host, grouped by the area of
// the host they serve. A request starts in a PlatformPlayer method, passes through one of these
// functions to the host's slot, and the answer returns the same way, as a result or through an out
// pointer. Many calls depend on each other through a value the caller has to carry, such as a
// stream id, a request id, a font, a decompressor or a memory handle. The results share no single
// success value, so each answer has to be tested by the rule of its own call.
class PlatformPlayer;

// MainStage (PX_SI_Malloc and PX_SI_Free take the globals: PlatformGlobals.h).
int32_t PX_SI_GetMaxAvailablePlayerMemory(PlatformPlayer* player);
void PX_SI_UpdateFrameInterval(PlatformPlayer* player, uint32_t intervalMs);
int16_t PX_SI_UpdateBackgroundRegion(PlatformPlayer* player, ZI_Rect* rect, uint16_t flag);
// MainStageDebug.
void PX_SI_Debug(PlatformPlayer* player, const char* text, int32_t value);
// MainStageFrameBuffer.
void* PX_SI_GetLockedFrameBuffer(PlatformPlayer* player);
// Takes back the pixel pointer that PX_SI_GetLockedFrameBuffer returned, so the caller has to keep
// that pointer unchanged while it draws.
void PX_SI_UnlockFrameBuffer(PlatformPlayer* player, void* pixels);
// DataAccess.
int16_t PX_SI_SetPersistentData(PlatformPlayer* player, const char* storeKey, const char* objectKey, const void* data,
                                uint32_t length, uint32_t requestId);
// The answer is 16 bits wide and no out parameter carries a size, so a size above 32767 cannot
// come back through this call itself.
int16_t PX_SI_GetPersistentDataSize(PlatformPlayer* player, const char* storeKey, const char* objectKey,
                                    uint32_t requestId);
// The caller supplies the buffer and its length, so both have to be settled before the call. The
// request id is what PX_SI_CancelSharedObjectRequest later names.
int16_t PX_SI_GetPersistentData(PlatformPlayer* player, const char* storeKey, const char* objectKey, void* buffer,
                                uint32_t length, uint32_t requestId);
// Has no request id, unlike the three calls above, so it cannot be named in a cancel; the limit
// comes back through the pointer and the result is only a status.
int16_t PX_SI_GetMaxPersistentStorage(PlatformPlayer* player, const char* storeKey, uint32_t* limit);
void PX_SI_CancelSharedObjectRequest(PlatformPlayer* player, uint32_t requestId);
// The returned number is the key to the block: lock, unlock and destroy all take this handle, and
// only locking turns it into an address.
uint32_t PX_SI_CreateSharedMemory(PlatformPlayer* player, uint32_t size);
void PX_SI_DestroySharedMemory(PlatformPlayer* player, uint32_t handle);
void* PX_SI_LockSharedMemory(PlatformPlayer* player, uint32_t handle);
// Takes the handle and not the locked address, unlike the unlock calls of the frame buffer and the
// text buffer, which take the pointer.
void PX_SI_UnlockSharedMemory(PlatformPlayer* player, uint32_t handle);
// UrlAccess.
uint16_t PX_SI_GetURL(PlatformPlayer* player, ZI_GetURLCallInfo* info);
// The stream id goes in by value, so the caller picks it before the stream exists. The same number
// then names the stream when loading a buffer, seeking, asking for loaded bytes or cancelling.
int16_t PX_SI_OpenURLStream(PlatformPlayer* player, ZI_URLStreamInfo* info, uint16_t streamId);
void PX_SI_LoadURLStreamBuffer(PlatformPlayer* player, uint16_t streamId, ZI_NetworkBufferInfo* buffer);
void PX_SI_CancelURLStream(PlatformPlayer* player, uint16_t streamId);
// The position is 64 bits wide, so offsets past 4294967295 can be passed whole; keep callers from
// narrowing it on the way.
int32_t PX_SI_SeekURLStreamFLV(PlatformPlayer* player, uint16_t streamId, int64_t position,
                               ZI_NetworkBufferInfo* buffer);
int64_t PX_SI_FLVGetBytesLoaded(PlatformPlayer* player, uint16_t streamId);
// KeyInput.
void PX_SI_GetInputText(PlatformPlayer* player, ZI_Text* text, ZI_Text* title, uint16_t first, uint16_t second);
// TextRendering.
void PX_SI_BeginTextDraw(PlatformPlayer* player);
// The font comes back through the last argument as an opaque pointer, which is then given to
// PX_SI_SelectFont and PX_SI_DestroyFont. The text calls below take a height but no font, so the
// font they use is not named in the call.
uint16_t PX_SI_CreateFont(PlatformPlayer* player, ZI_FontInfo* info, void** font);
// PlatformPlayer::DeviceTextOut fills the last two arguments with its own width and buffer height
// parameters.
int32_t PX_SI_DeviceTextOut(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_TextInfo* info, void* buffer,
                            int32_t x, int32_t y);
// Zero means failure to the core. The lines do not come back as arguments of their own: the caller
// attaches the receivers for text and line lengths to info before calling, and the host also
// reports a line count there.
int32_t PX_SI_ComplexLineBreak(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_DeviceTextInfo* info);
uint16_t PX_SI_DestroyFont(PlatformPlayer* player, void* font);
void PX_SI_EndTextDraw(PlatformPlayer* player);
int32_t PX_SI_GetBitmapInfo(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_BitmapInfo* info);
int32_t PX_SI_GetCharacterInfo(PlatformPlayer* player, uint16_t height, ZI_Text* text, ZI_CharacterInfo* info);
// With no return value there is no status to test; only the three out values carry an answer.
void PX_SI_GetFontMetrics(PlatformPlayer* player, uint16_t height, int16_t* ascent, int16_t* descent,
                          uint16_t* leading);
int32_t PX_SI_GetTextWidth(PlatformPlayer* player, uint16_t height, ZI_Text* text, uint32_t* width);
uint16_t PX_SI_SelectFont(PlatformPlayer* player, void* font);
// Returns the address and describes its layout through four out values. The same address goes to
// PX_SI_UnlockTextBuffer.
void* PX_SI_GetLockedTextBuffer(PlatformPlayer* player, uint32_t* width, uint32_t* height, uint32_t* stride,
                                uint32_t* depth);
void PX_SI_UnlockTextBuffer(PlatformPlayer* player, void* buffer);
// MainStageError.
void PX_SI_NotifyError(PlatformPlayer* player, int16_t code);
// SoundControl.
int16_t PX_SI_CacheSound(PlatformPlayer* player, const void* data, uint32_t length, uint32_t* handle);
// The returned pointer stands for one decompressor and is passed to the setup, decompress and
// destroy calls, so nothing may use it after the destroy.
void* PX_SI_CreateSoundDecompressor(PlatformPlayer* player, ZI_StreamSoundInfo* info, uint32_t codec);
uint16_t PX_SI_CloseStreamSoundDevice(PlatformPlayer* player);
int32_t PX_SI_DecompressSound(PlatformPlayer* player, void* decompressor, void* destination, uint32_t samples);
void PX_SI_DestroySoundDecompressor(PlatformPlayer* player, void* decompressor);
void PX_SI_FreeCachedSound(PlatformPlayer* player, uint32_t handle);
uint16_t PX_SI_OpenStreamSoundDevice(PlatformPlayer* player);
int16_t PX_SI_PlaySound(PlatformPlayer* player, const void* data, uint32_t length, uint32_t loops);
// Takes the handle that PX_SI_CacheSound wrote, whereas PX_SI_PlaySound takes the sound data
// itself; the handle ends with PX_SI_FreeCachedSound.
uint16_t PX_SI_PlayCachedSound(PlatformPlayer* player, uint32_t handle, uint32_t loops);
int32_t PX_SI_PlayStreamSoundBuffer(PlatformPlayer* player, void* buffer);
void PX_SI_SetupSoundDecompressor(PlatformPlayer* player, void* decompressor, ZI_StreamSoundDecompressorInfo* info);
void PX_SI_StopSound(PlatformPlayer* player);
uint16_t PX_SI_PauseSound(PlatformPlayer* player);
uint16_t PX_SI_ResumeSound(PlatformPlayer* player);
// DeviceControl.
int16_t PX_SI_ConvertUTCToLocalTime(PlatformPlayer* player, const ZI_LargeInteger* utc, ZI_LargeInteger* local);
// The core passes plain int64_t addresses here without a cast, so ZI_LargeInteger has to stay a
// type to which those pointers convert.
int16_t PX_SI_ConvertLocalToUTCTime(PlatformPlayer* player, const ZI_LargeInteger* local, ZI_LargeInteger* utc);
uint16_t PX_SI_DoHxCommand(PlatformPlayer* player, ZI_Text* command, ZI_Text* argument, ZI_PlayerEventInfo* event);
// The core takes only an answer of exactly 1 as success and reads the result string in no other
// case.
int16_t PX_SI_FormatDate(PlatformPlayer* player, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result);
int16_t PX_SI_FormatTimeOfDay(PlatformPlayer* player, const ZI_LargeInteger* time, uint32_t flags,
                              ZI_ReturnString* result);
int16_t PX_SI_GetBatteryLevel(PlatformPlayer* player);
int16_t PX_SI_GetDevice(PlatformPlayer* player, uint8_t* text);
uint16_t PX_SI_GetDeviceCapabilities(PlatformPlayer* player);
int16_t PX_SI_GetDeviceID(PlatformPlayer* player, uint8_t* text);
int16_t PX_SI_GetLanguage(PlatformPlayer* player, uint8_t* text);
int16_t PX_SI_GetMaxBatteryLevel(PlatformPlayer* player);
int16_t PX_SI_GetMaxVolumeLevel(PlatformPlayer* player);
int16_t PX_SI_GetPlatform(PlatformPlayer* player, uint8_t* text);
int16_t PX_SI_GetPowerSource(PlatformPlayer* player);
int16_t PX_SI_GetUTCTimeStamp(PlatformPlayer* player, ZI_LargeInteger* now);
int16_t PX_SI_GetVolumeLevel(PlatformPlayer* player);
// The pointer array has no length of its own, so count is its only bound and has to match the
// entries supplied.
int16_t PX_SI_Launch(PlatformPlayer* player, uint16_t count, ZI_Text** arguments, ZI_PlayerEventInfo* event,
                     int16_t mode);
int16_t PX_SI_Quit(PlatformPlayer* player, ZI_PlayerEventInfo* event);
int16_t PX_SI_ResetSoftkeys(PlatformPlayer* player);
int16_t PX_SI_GetNumberOfSoftkeys(PlatformPlayer* player);
int16_t PX_SI_GetSoftKeyLocation(PlatformPlayer* player);
// The switch travels as a 16-bit number; the core sends 1 for on and 0 for off.
int16_t PX_SI_SetFullScreen(PlatformPlayer* player, uint16_t on);
int16_t PX_SI_SetSoftkeys(PlatformPlayer* player, uint16_t count, ZI_Text** labels);
int16_t PX_SI_StartVibrate(PlatformPlayer* player, uint16_t onTime, uint16_t offTime, uint16_t repeat);
int16_t PX_SI_StopVibrate(PlatformPlayer* player);
int16_t PX_SI_ExtendBacklightDuration(PlatformPlayer* player, uint16_t duration);
int16_t PX_SI_GetScreenInfo(PlatformPlayer* player, uint16_t* width, uint16_t* height, uint16_t* orientation);
int16_t PX_SI_GetNetworkInfo(PlatformPlayer* player, uint16_t item, int32_t* value);
int16_t PX_SI_GetNetworkInfoString(PlatformPlayer* player, uint16_t item, ZI_ReturnString* result);
int16_t PX_SI_GetCallerInfo(PlatformPlayer* player, ZI_ReturnString* first, ZI_ReturnString* second);
// Image.
int16_t PX_SI_GetImageInfo(PlatformPlayer* player, uint32_t requestId, const ZI_ImageData* image);
int16_t PX_SI_CancelImageRequest(PlatformPlayer* player, uint32_t requestId);
int16_t PX_SI_DecodeJpegImage(PlatformPlayer* player, uint32_t requestId, const ZI_ImageData* image);
// CharacterEncoding: 0 when an argument is null or the host left the result empty, -1 when
// the slot is empty, else the host's answer.
int16_t PX_SI_ConvertCStringToUTF16String(PlatformPlayer* player, const char* text, ZI_ReturnString* result);
// No length goes with the text, so its end has to be marked inside the text itself.
int16_t PX_SI_ConvertUTF16StringToCString(PlatformPlayer* player, const uint16_t* text, ZI_ReturnString* result);
// InLineTextEntry.
void PX_SI_EnableIME(PlatformPlayer* player, ZI_TextField* field);
void PX_SI_DisableIME(PlatformPlayer* player);
void PX_SI_DrawFullScreenInputModeIndicator(PlatformPlayer* player, ZI_Rect* first, ZI_Rect* second);
// Socket.
int16_t PX_SI_OpenSocket(PlatformPlayer* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event);
int16_t PX_SI_CloseSocket(PlatformPlayer* player, uint32_t socketId);
int16_t PX_SI_SocketSend(PlatformPlayer* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer);
// FileAccess.
uint16_t PX_SI_OpenFile(PlatformPlayer* player, const char* path, ZI_FileMode mode, void** file);
void PX_SI_CloseFile(PlatformPlayer* player, void* file);
// The count has 32 bits while PX_SI_GetFileSize answers with 64, so a file of more than 4294967295
// bytes takes several reads.
uint32_t PX_SI_ReadFile(PlatformPlayer* player, void* file, void* buffer, uint32_t count);
int64_t PX_SI_GetFileSize(PlatformPlayer* player, void* file);
uint16_t PX_SI_SeekFile(PlatformPlayer* player, void* file, int64_t offset, uint16_t origin);
// NativeVideo.
IVideoDecompressorInstance* PX_SI_NativeVideoCreateDecompressor(PlatformPlayer* player, void* allocator,
                                                                uint32_t codecId);
// Takes the pointer returned by the create call. That call receives its allocator as void*, and
// the core passes an IAllocator*, so the receiver has to convert it back to exactly that type.
void PX_SI_NativeVideoDestroyDecompressor(PlatformPlayer* player, IVideoDecompressorInstance* decompressor);
// Misc, FLVStatus, LocalSecurityDialog.
PluginInfo* PX_SI_GetPluginInfo(PlatformPlayer* player, ExtensionInterface* extension);
void PX_SI_FLVStatus(PlatformPlayer* player, const char* text);
void PX_SI_ShowLocalSecurityDialog(PlatformPlayer* player, const char* first, const char* second);
// The extension's DoRQHxCommand (copied only for the extended interface).
uint16_t PX_SI_DoRQHxCommand(PlatformPlayer* player, ZI_Text* command, ZI_Text* argument, ZI_Text* target,
                             ZI_PlayerEventInfo* event);

#endif
