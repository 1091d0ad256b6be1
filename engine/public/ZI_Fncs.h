/* The engine's exported interface: player creation and destruction, the tick, the player's
   status and memory figures and the engine's own function table ZI_Fncs. This is
   the one engine header a host includes (it brings SI_Fncs.h and ZI_Text.h with it). */
#ifndef VIREO_PUBLIC_ZI_FNCS_H
#define VIREO_PUBLIC_ZI_FNCS_H

#include <stddef.h>
#include <stdint.h>

#include "SI_Fncs.h"
#include "ZI_MetaData.h"
#include "ZI_Text.h"

/* Marks what the engine library exports; everything else in it stays hidden. */
#if defined(__GNUC__)
#define ZI_EXPORT __attribute__((visibility("default")))
#else
#define ZI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Creation flags (fifth argument of ZI_CreatePlayer). */
enum {
  ZI_CreateFourWayKeys = 0x1,
  ZI_CreateEngineDrawsDeviceText = 0x2,
  ZI_CreateNoDirectionNavigation = 0x4,
  ZI_CreateEngineDecodesJpeg = 0x80,
  ZI_CreateHostMemoryAllowed = 0x100,
  ZI_CreateSharedObjects = 0x200,
  ZI_CreateUTF16Text = 0x400,
  ZI_CreateHostDecodesJpeg = 0x1000,
  ZI_CreateVectorFonts = 0x800000,
  ZI_CreateCompleteLoadAtOnce = 0x2000000,
  ZI_CreateStreamSetUp = 0x4000000,
  ZI_CreateDelayedKeyPress = 0x8000000,
  ZI_CreateExtendedInterface = 0x20000000
};

/* The newest SWF version the engine plays; newer movies are reported with ZI_ErrorSWFVersion. */
#define ZI_HIGHEST_SWF_VERSION 10

/* The smallest block ZI_CreatePlayer accepts. */
#define ZI_MIN_PLAYER_BLOCK_SIZE 0x20000u

/* Error codes the engine passes to the host's NotifyError (MainStageError slot 0). */
typedef enum NotifyErrorCode {
  ZI_ErrorOutOfMemory = 1,
  ZI_ErrorScriptStackLimit = 2,
  ZI_ErrorCorruptData = 3,
  ZI_ErrorScriptTooLong = 4,
  ZI_ErrorIllegalKeyCode = 5,
  ZI_ErrorImageDecode = 6,
  ZI_ErrorSound = 7,
  ZI_ErrorMovieStream = 8,
  ZI_ErrorImageOutOfMemory = 9,
  ZI_ErrorSWFVersion = 10,
  ZI_ErrorNetworkOutOfMemory = 11,
  ZI_ErrorOffsetFrameBuffer = 12,
  ZI_ErrorNoSuchFrame = 13,
  ZI_ErrorURLStreamMemory = 14,
  ZI_ErrorNewerScriptEngine = 15
} NotifyErrorCode;

/* The tick status (low 16 bits of ZI_DoPlay's result) and the result's flag bits. */
typedef uint16_t ZI_DoPlayReturnCode;
enum {
  ZI_DoPlayNothingDrawn = 0,
  ZI_DoPlayDrawn = 1,
  ZI_DoPlayErrorReported = 2,
  ZI_DoPlayWaitState4 = 4,
  ZI_DoPlayWaitState8 = 8,
  ZI_DoPlayContextActive = 12
};
#define ZI_DOPLAY_PENDING 0x10u /* URL requests or delayed events are waiting */
#define ZI_DOPLAY_LATE 0x20u    /* the player is behind its frame schedule */

/* ZI_GetPlayerStatus answers. */
enum { ZI_PlayerRunning = 0, ZI_PlayerHalted = 1, ZI_PlayerInScript = 2, ZI_PlayerWaiting = 3 };

/* A slot of ZI_Fncs; each group is an array of these in the documented slot order. */
typedef void (*ZI_GenericFunc)(void);

/* Word indexes of ZI_Fncs.groups (the table's words 2 to 26). */
enum {
  ZI_Group_Player = 0,       /* 51 slots */
  ZI_Group_URLStream = 1,    /* 5 */
  ZI_Group_SharedObject = 2, /* 1 */
  ZI_Group_Key = 3,          /* 4 */
  ZI_Group_Mouse = 4,        /* 2 */
  ZI_Group_Sound = 5,        /* 5 */
  ZI_Group_MemoryInfo = 6,   /* 2 */
  ZI_Group_VectorFont = 7,   /* 3 */
  ZI_Group_DeviceMedia = 9,  /* 2 */
  ZI_Group_Socket = 11,      /* 3 */
  ZI_Group_Image = 12,       /* 2 */
  ZI_Group_Container = 13,   /* 19 */
  ZI_Group_GlintVars = 15,   /* 1 */
  ZI_Group_VideoFrame = 16,  /* 1 */
  ZI_Group_SwfInfo = 17,     /* 2 */
  ZI_Group_Allocation = 21,  /* 3, extended interface only */
  ZI_Group_Update = 22,      /* 10, extended */
  ZI_Group_StreamFeed = 23,  /* 5, extended */
  ZI_Group_Timeline = 24,    /* 6, extended */
  ZI_StandardGroupCount = 18,
  ZI_GroupCount = 25
};

typedef struct ZI_Fncs {
  uint16_t version; /* 1 */
  uint16_t size;    /* ZI_FNCS_BASE_SIZE, or ZI_FNCS_EXTENDED_SIZE with ZI_CreateExtendedInterface */
  uint32_t reserved;
  ZI_GenericFunc* groups[ZI_GroupCount];
} ZI_Fncs;

/* The sizes follow from the word size: the base form ends after the standard groups. */
#define ZI_FNCS_BASE_SIZE ((uint16_t)(offsetof(ZI_Fncs, groups) + ZI_StandardGroupCount * sizeof(ZI_GenericFunc*)))
#define ZI_FNCS_EXTENDED_SIZE ((uint16_t)sizeof(ZI_Fncs))

/* Player creation and destruction. */
ZI_EXPORT PX_Object* ZI_CreatePlayer(void* block, uint32_t blockSize, SI_HostObject* host, const SI_Fncs* callbacks,
                                     uint32_t flags);
ZI_EXPORT void ZI_DestroyPlayer(PX_Object* player);

/* The tick and its queries. */
ZI_EXPORT uint32_t ZI_DoPlay(PX_Object* player, uint32_t allowIntermediate);
ZI_EXPORT int32_t ZI_DoPlayNoUpdate(PX_Object* player);
ZI_EXPORT int32_t ZI_GetPlayerStatus(PX_Object* player);
ZI_EXPORT int16_t* ZI_GetInterruptVariable(PX_Object* player);
ZI_EXPORT uint32_t Marquee_ZI_TotalFramesAdvanced(PX_Object* player, ...);
ZI_EXPORT uint32_t Marquee_ZI_GetRootLevelFrameInterval(PX_Object* player);

/* Memory. */
ZI_EXPORT uint32_t ZI_GetStaticMemoryUsed(PX_Object* player);
ZI_EXPORT uint32_t ZI_GetDynamicMemoryUsed(PX_Object* player);
ZI_EXPORT void* ZI_GetAllocator(PX_Object* player);
ZI_EXPORT void* ZI_AllocateMemory(PX_Object* player, uint32_t size);
ZI_EXPORT void ZI_ReleaseMemory(PX_Object* player, void* block);

/* Movie loading, playback, display, frame buffer and camera. */
/* The event that led to a host request (a key or pointer event, or none). */
struct ZI_PlayerEventInfo {
  uint32_t first;
  uint32_t second;
  struct ZI_KeyId* key;
};

/* What the host's GetURL receives. */
struct ZI_GetURLCallInfo {
  const char* url;
  uint16_t urlLength;
  const char* target;
  uint32_t targetLength;
  ZI_PlayerEventInfo* event; /* a copy, valid for the call */
  uint16_t secondFlag;
  uint16_t firstFlag;
  const char* postData;
};

typedef struct ZI_SWFInfo {
  int32_t xmin, xmax, ymin, ymax; /* frame rectangle in twips */
  uint16_t version;
  uint16_t frameCount;
} ZI_SWFInfo;

/* Device pixels in the order xmin, xmax, ymin, ymax. */
typedef struct RQ_RECT {
  int32_t xmin, xmax, ymin, ymax;
} RQ_RECT;

typedef struct ZI_PlayerUpdateInfo {
  uint16_t count;
  uint16_t scaleLevel;
  RQ_RECT* rects;
  int32_t xmin, xmax, ymin, ymax; /* every edge INT32_MIN when empty */
} ZI_PlayerUpdateInfo;

/* The frame-buffer format the engine draws (32-bit pixels). */
#define ZI_DISPLAY_FORMAT_32 8
/* The smallest scratch buffer ZI_CheckSWFDataBufferValidity and ZI_GetSwfInfo accept. */
#define ZI_SWF_SCRATCH_SIZE 61440u

ZI_EXPORT const char* ZI_GetVersion(void);
ZI_EXPORT int32_t ZI_GetDisplayFormat(void);
ZI_EXPORT int32_t ZI_ConfigureHardwareRendering(void);
ZI_EXPORT int32_t ZI_GetSharedObjectGUID(void);
ZI_EXPORT void ZI_SetPlatformWrapper(void);
ZI_EXPORT int32_t ZI_SetURLStreamDataBuffer(void);
ZI_EXPORT int16_t ZI_CheckSWFDataBufferValidity(const uint8_t* data, uint32_t length, void* scratch,
                                                uint32_t scratchSize);
ZI_EXPORT int16_t ZI_GetSwfInfo(const uint8_t* data, uint32_t length, void* scratch, uint32_t scratchSize,
                                ZI_SWFInfo* info);
ZI_EXPORT uint32_t ZI_SetSWFDataBuffer(PX_Object* player, const char* url, uint8_t* data, uint32_t length,
                                       uint32_t reserved, uint16_t loadFlags, uint32_t securityValue);
ZI_EXPORT void ZI_SetVectorFontMap(PX_Object* player, const char* sans, const char* serif, const char* typewriter);
ZI_EXPORT void ZI_SetNativeCodePage(PX_Object* player, uint16_t codePage);
ZI_EXPORT void ZI_SetQuality(PX_Object* player, int32_t quality);
ZI_EXPORT int32_t ZI_GetQuality(PX_Object* player);
ZI_EXPORT void ZI_SetLooping(PX_Object* player, int32_t loop);
ZI_EXPORT int32_t ZI_SetMaxVideoFramesToProcess(PX_Object* player, int32_t count);
ZI_EXPORT void ZI_Pause(PX_Object* player);
ZI_EXPORT void ZI_Resume(PX_Object* player);
ZI_EXPORT void ZI_Stop(PX_Object* player);
ZI_EXPORT uint16_t ZI_IsPlaying(PX_Object* player);
ZI_EXPORT uint16_t ZI_FrameNumber(PX_Object* player);
ZI_EXPORT uint16_t ZI_NumberOfFrames(PX_Object* player);
ZI_EXPORT void ZI_GetSWFDimensions(PX_Object* player, int16_t* width, int16_t* height);
ZI_EXPORT uint16_t ZI_GoToFrame(PX_Object* player, uint16_t frame, uint16_t play);
ZI_EXPORT int16_t ZI_GetMetaData(const uint8_t* data, uint32_t length, ZI_MetaDataInfo* info);
/* out: day of month, month (0 to 11), year, weekday, hours, minutes, seconds, milliseconds. */
ZI_EXPORT uint16_t ZI_TimeStampToDateTimeInfo(PX_Object* player, const ZI_LargeInteger* time, uint16_t out[8]);

/* Timelines by name. A target path is in slash ("/a/b") or dot ("_level0.a.b") syntax; null
   means level 0. A variable name may itself carry a path ("/a:v", "a.v"). ZI_GetVariable's
   text belongs to the engine until ZI_ReleaseVariable. ZI_SetGlintVars decodes a query
   ("a=1&b=2") into level 0's variables. */
ZI_EXPORT uint16_t ZI_CheckFrameLabel(PX_Object* player, const char* label);
ZI_EXPORT uint16_t ZI_GoToFrameLabel(PX_Object* player, const char* label, uint16_t play);
ZI_EXPORT char* ZI_GetVariable(PX_Object* player, const char* target, const char* name);
ZI_EXPORT void ZI_SetVariable(PX_Object* player, const char* target, const char* name, const char* value,
                              uint16_t flag);
ZI_EXPORT void ZI_ReleaseVariable(PX_Object* player, char* text);
ZI_EXPORT int32_t ZI_SetGlintVars(PX_Object* player, const char* query, int32_t flag);

ZI_EXPORT int32_t ZI_SetFrameBuffer(PX_Object* player, uint8_t* pixels, int32_t width, int32_t height,
                                    uint16_t rowBytes);
ZI_EXPORT int32_t ZI_SetOffsetFrameBuffer(PX_Object* player, uint16_t width, uint16_t height, uint32_t reserved,
                                          uint16_t rowBytes, uint16_t leftOffset);
ZI_EXPORT void ZI_ShiftPlayer(PX_Object* player, uint32_t x);
ZI_EXPORT int32_t ZI_SetDisplayRect(PX_Object* player, const ZI_Rect* rect);
ZI_EXPORT void ZI_SetClippingRect(PX_Object* player, const ZI_Rect* rect);
ZI_EXPORT int32_t ZI_SetDirtyRect(PX_Object* player, const ZI_Rect* rect, int32_t redraw);
ZI_EXPORT int32_t ZI_GetDirtyRect(PX_Object* player, ZI_Rect* out);
ZI_EXPORT int32_t ZI_GetNumberOfSubDirtyRects(PX_Object* player);
ZI_EXPORT int32_t ZI_GetSubDirtyRect(PX_Object* player, uint16_t index, ZI_Rect* out);
ZI_EXPORT void ZI_SetBackgroundColor(PX_Object* player, int32_t red, int32_t green, int32_t blue);
ZI_EXPORT void ZI_SetBackgroundAlpha(PX_Object* player, uint32_t alpha, int32_t transparent);
ZI_EXPORT void ZI_SetTransparency(PX_Object* player);
ZI_EXPORT void ZI_GetBackgroundColor(PX_Object* player, uint8_t out[4]);
ZI_EXPORT void ZI_SetScaleMode(PX_Object* player, int32_t mode);
ZI_EXPORT int32_t ZI_GetScaleMode(PX_Object* player);
ZI_EXPORT void ZI_SetAlignMode(PX_Object* player, int32_t mode);
ZI_EXPORT int32_t ZI_GetAlignMode(PX_Object* player);
ZI_EXPORT void ZI_SetAllowFullScreen(PX_Object* player, int32_t allow);
ZI_EXPORT int32_t ZI_GetAllowFullScreen(PX_Object* player);
ZI_EXPORT void ZI_NotifyFullScreenStatus(PX_Object* player, int32_t status);
ZI_EXPORT void ZI_UpdateRect(PX_Object* player, const RQ_RECT* rect);
ZI_EXPORT int32_t ZI_Update(PX_Object* player, uint16_t flags);
ZI_EXPORT uint16_t ZI_CalculateUpdateInfo(PX_Object* player, ZI_PlayerUpdateInfo* info);
ZI_EXPORT uint16_t ZI_RetrieveUpdateInfo(PX_Object* player, ZI_PlayerUpdateInfo* info, uint16_t withBounds);
ZI_EXPORT uint16_t ZI_SetUpdateInfo(PX_Object* player, const ZI_PlayerUpdateInfo* info);
ZI_EXPORT uint16_t ZI_AppendUpdateInfo(PX_Object* player, const ZI_PlayerUpdateInfo* in, ZI_PlayerUpdateInfo* out);
ZI_EXPORT int32_t IsRenderingByHWVDec(PX_Object* player, void* rectangle);
ZI_EXPORT void ZI_ResetTransform(PX_Object* player);
ZI_EXPORT int32_t ZI_Translate(PX_Object* player, int32_t dx, int32_t dy);
ZI_EXPORT int32_t ZI_Scale(PX_Object* player, uint32_t factor, int32_t x, int32_t y);
ZI_EXPORT void ZI_Rotate(PX_Object* player, int32_t angle, int32_t x, int32_t y);
ZI_EXPORT int32_t ZI_GetZoomAndPanEnabled(PX_Object* player);
ZI_EXPORT int32_t ZI_ConvertToViewportSpace(PX_Object* player, int32_t x, int32_t y, int32_t* outX, int32_t* outY);
ZI_EXPORT int32_t ZI_ConvertToUserSpace(PX_Object* player, int32_t x, int32_t y, int32_t* outX, int32_t* outY);

/* Input, container, notification and stream-feed entries. */

/* A key as the host names it: a name text (may be null) and a code; a key without a name is
   known by its code alone. */
typedef struct ZI_KeyId {
  ZI_Text* name;
  uint32_t code;
} ZI_KeyId;

/* Event codes of the input entries. */
enum { ZI_KeyDown = 16, ZI_KeyUp = 17, ZI_KeyPress = 18, ZI_MouseDown = 32, ZI_MouseUp = 33, ZI_MouseMove = 34 };

/* ZI_DoHitTest answers. */
enum { ZI_HitNothing = 1, ZI_HitButton = 2, ZI_HitEditText = 3 };

/* The page that scripts the movie: its URL, a value and a kind (1 = trusted page). */
typedef struct ZI_BrowserURLInfo {
  ZI_Text* url;
  uint32_t value;
  uint32_t kind;
} ZI_BrowserURLInfo;

/* Where a container result goes: the host's allocation function, called with a null block,
   the size in bytes and this record, gives the memory the engine copies the text into. */
typedef struct ZI_HostAllocation ZI_HostAllocation;
typedef void* (*ZI_HostAllocFunc)(void* block, uint32_t size, ZI_HostAllocation* record);
struct ZI_HostAllocation {
  void* host;
  ZI_HostAllocFunc allocate;
};

/* A task the host runs for the engine; the second word tells 0 started, 1 completed. */
typedef struct ZI_AsyncTask {
  void* task;
  uint32_t state;
} ZI_AsyncTask;

/* Input. */
ZI_EXPORT int32_t ZI_OfferKeyEvent(PX_Object* player, const ZI_KeyId* key, uint32_t eventCode);
ZI_EXPORT int32_t ZI_OfferKeyPressEvent(PX_Object* player, const ZI_KeyId* key);
ZI_EXPORT int32_t ZI_OfferMouseEvent(PX_Object* player, int32_t x, int32_t y, uint32_t eventCode);
ZI_EXPORT int32_t ZI_DoHitTest(PX_Object* player, int32_t x, int32_t y);
ZI_EXPORT void ZI_SetInputText(PX_Object* player, const ZI_Text* text);
ZI_EXPORT void ZI_CancelInputText(PX_Object* player);
ZI_EXPORT void ZI_SetTextFieldBoundaryBehavior(PX_Object* player, int32_t behaviour);
/* What typed characters would reach: nothing (no editable field is selected), an editable field
   that is selected but closed (Enter opens it; characters typed now are ignored), or the field
   being edited. Only reads; it is not in the function table. A host that types on its user's
   behalf needs it to open a focused field with Enter without pressing a focused button. */
enum { ZI_TextEntryNone = 0, ZI_TextEntryFieldSelected = 1, ZI_TextEntryFieldEditing = 2 };
ZI_EXPORT int32_t ZI_GetTextEntryState(PX_Object* player);

/* What a page asks of a target: its path (UTF-8) and a property index (0 x to 22). */
typedef struct ZI_PropertyRequest {
  const char* target;
  int32_t index;
} ZI_PropertyRequest;

/* The page scripting the movie. Texts in are UTF-8; text results are UTF-8 copies in memory
   from the page's allocation record, the caller's to free. */
ZI_EXPORT char* ZI_GetVariable2(PX_Object* player, const char* name, const ZI_BrowserURLInfo* page,
                                ZI_HostAllocation* allocation);
ZI_EXPORT int32_t ZI_SetVariable2(PX_Object* player, const char* name, const char* value,
                                  const ZI_BrowserURLInfo* page);
ZI_EXPORT char* ZI_TGetProperty(PX_Object* player, const ZI_PropertyRequest* request, const ZI_BrowserURLInfo* page,
                                ZI_HostAllocation* allocation);
ZI_EXPORT int32_t ZI_TSetProperty(PX_Object* player, const ZI_PropertyRequest* request, const ZI_BrowserURLInfo* page,
                                  const char* value);
ZI_EXPORT int32_t ZI_TCurrentFrame(PX_Object* player, const char* target, const ZI_BrowserURLInfo* page);
ZI_EXPORT char* ZI_TCurrentLabel(PX_Object* player, const char* target, const ZI_BrowserURLInfo* page,
                                 ZI_HostAllocation* allocation);

/* Container. */
ZI_EXPORT void ZI_SetBaseURL(PX_Object* player, const char* url);
ZI_EXPORT int32_t ZI_GetScriptAccess(PX_Object* player);
ZI_EXPORT void ZI_SetScriptAccess(PX_Object* player, int32_t access);

/* Notification and registration. */
ZI_EXPORT void ZI_SetupDeviceSound(PX_Object* player, uint16_t count, const char* const* types, uint16_t flag);
ZI_EXPORT void ZI_SetupDeviceImage(PX_Object* player, uint16_t count, const char* const* types);
ZI_EXPORT void ZI_SetupDeviceVideo(PX_Object* player, uint16_t count, const char* const* types);
ZI_EXPORT void ZI_NotifyDeviceSoundStatus(PX_Object* player, int32_t status);
ZI_EXPORT void ZI_NotifySharedObjectStatus(PX_Object* player, uint32_t requestId, int32_t value, int32_t code);

/* Stream feed (extended interface). */
ZI_EXPORT int32_t ZI_CreateInitialStream(PX_Object* player, const char* url, int32_t value);
ZI_EXPORT int32_t ZI_StreamPlayerBuffer(PX_Object* player, int32_t streamId, uint8_t* data, int32_t length);
ZI_EXPORT void ZI_RegisterHttpStream(PX_Object* player, int32_t streamId, void* manager, void* context);
ZI_EXPORT void ZI_StartingAsyncThread(PX_Object* player, ZI_AsyncTask* task);
ZI_EXPORT void ZI_CompleteAsyncThread(PX_Object* player, ZI_AsyncTask* task);

/* Sound and socket notices, set-up entries and the container's security entries. */

/* An output format the host offers: type 1..7 = 5,512, 11,025, 22,050, 44,100, 8,000, 16,000,
   32,000 Hz; bits 1 = 8-bit, 2 = 16-bit samples; channels 1 or 2. */
struct ZI_StreamSoundInfo {
  uint16_t type;
  uint16_t bits;
  uint16_t channels;
};

/* One stretch of sound data handed to a host decoder: the data, its length in bytes, samples
   to drop at its start, and 1 when the decoder starts afresh (0: its state carries on). */
struct ZI_StreamSoundDecompressorInfo {
  const void* data;
  uint32_t length;
  uint32_t skipSamples;
  uint16_t restart;
};

/* The host's output buffers and the sound decoders it offers (SoundCodecCode values). */
typedef struct ZI_StreamSoundSetupInfo {
  uint16_t bufferBytes;
  uint16_t bufferCount;
  uint16_t codecCount;
  const uint32_t* codecs;
} ZI_StreamSoundSetupInfo;

/* Bytes crossing the host boundary: the buffer, its capacity, the bytes filled and the
   content kind of a URL stream (sockets leave it 0). */
struct ZI_NetworkBufferInfo {
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t filled;
  uint32_t kind;
};

/* The socket the host's OpenSocket is asked for: the host writes the id of the new socket
   into socketId (0 on entry). kind is 0 (TCP); resolve is 1 when the host is to report the
   address it resolved (ZI_NotifyResolvedAddress). The host text is valid for the call. */
struct ZI_SocketConnectionInfo {
  uint32_t socketId;
  uint16_t kind;
  const char* host;
  uint16_t port;
  uint16_t resolve;
};

/* The request the host's OpenURLStream receives; its texts are valid for the call. */
struct ZI_URLStreamInfo {
  const char* scheme; /* "http://", "file://", ... */
  const char* host;
  uint16_t port;
  const char* path;        /* with the query */
  uint16_t hasRequestData; /* 1 with post data or extra request text */
  const char* postData;
  uint64_t postDataLength;
  uint32_t reserved1;
  const char* extra; /* additional request headers */
  uint16_t variablesLoad;
  ZI_PlayerEventInfo* event;
  uint16_t policyFileLoad;
  uint16_t assetLoad;
  uint16_t hostFlag; /* 0x200 when the request asks for it, else 0 */
  uint16_t netStreamLoad;
  uint8_t reserved2[16];
  const char* playerVersion;
};

/* The response headers the host hands over with ZI_URLStreamOpened: count entries in two
   parallel arrays. A null name or value is a header the host did not receive; it is skipped. */
typedef struct ZI_URLStreamHeaderInfo {
  uint32_t count;
  const char* const* names;
  const char* const* values;
} ZI_URLStreamHeaderInfo;

/* ZI_URLStreamClosed kinds: 1 the transfer ended normally; anything else is a failure. */
enum { ZI_URLStreamCloseFailed = 0, ZI_URLStreamCloseNormal = 1 };

/* The host URL-stream protocol, for one stream id in this order: the host opened the
   transfer (OpenURLStream answered non-zero); ZI_URLStreamOpened once the response headers
   are known gives the first buffer to fill (*ok 1) or null (*ok 0: stop);
   ZI_URLStreamSetFinalURL after redirects; ZI_URLStreamDataLoaded with each filled buffer
   gives the next one, or null when the host must stop; ZI_URLStreamClosed at the end with
   the HTTP status. After the engine's CancelURLStream the host reports nothing more. */
ZI_EXPORT ZI_NetworkBufferInfo* ZI_URLStreamOpened(PX_Object* player, uint32_t streamId,
                                                   const ZI_URLStreamHeaderInfo* headers, int16_t* ok);
ZI_EXPORT ZI_NetworkBufferInfo* ZI_URLStreamDataLoaded(PX_Object* player, uint32_t streamId,
                                                       ZI_NetworkBufferInfo* buffer);
ZI_EXPORT void ZI_URLStreamSetFinalURL(PX_Object* player, uint32_t streamId, const char* url, uint32_t value);
ZI_EXPORT void ZI_URLStreamClosed(PX_Object* player, uint32_t streamId, int32_t kind, int32_t httpStatus);

/* An address the host resolved for a socket, 24 bytes copied whole: the IPv4 address first
   byte first, a kind word (0 for IPv4) at byte 16 and the port at byte 20. */
typedef struct ZI_IpInfo {
  uint8_t address[4];
  uint8_t reserved[12];
  uint32_t kind;
  uint16_t port;
  uint16_t padding;
} ZI_IpInfo;

/* 65535 from ZI_SetupStreamSound (null format): no output rate is chosen yet. */
#define ZI_NO_SAMPLE_RATE 65535u

ZI_EXPORT uint16_t ZI_SetupStreamSound(PX_Object* player, const ZI_StreamSoundInfo* format,
                                       const ZI_StreamSoundSetupInfo* setup);
ZI_EXPORT void ZI_StreamSoundBufferComplete(PX_Object* player);
ZI_EXPORT void ZI_StreamSoundReset(PX_Object* player);
ZI_EXPORT int16_t ZI_SocketRecv(PX_Object* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer, uint32_t* out);
ZI_EXPORT int32_t ZI_NotifySocketStatus(PX_Object* player, uint32_t socketId, int32_t status);
ZI_EXPORT int16_t ZI_NotifyResolvedAddress(PX_Object* player, uint32_t socketId, const ZI_IpInfo* address);
ZI_EXPORT void ZI_SetContainerSecurityContext(PX_Object* player, const ZI_BrowserURLInfo* page);
ZI_EXPORT int32_t ZI_CanContainerAccessMovie(PX_Object* player, const ZI_BrowserURLInfo* page, int32_t allowLocal);
/* page: the page's URL in target and its value in index. */
ZI_EXPORT void ZI_LoadLayer(PX_Object* player, const char* url, int32_t level, const ZI_PropertyRequest* page);
ZI_EXPORT uint16_t ZI_SetPreInstalledASClass(PX_Object* player, uint8_t* data, uint32_t length);
ZI_EXPORT int32_t ZI_SetVectorFontData(PX_Object* player, uint8_t* data, uint32_t length);
ZI_EXPORT int32_t ZI_AddVectorFontFile(PX_Object* player, const char* path);

#ifdef __cplusplus
}
#endif

#endif
