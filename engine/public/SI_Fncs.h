/* The host callback table SI_Fncs that a host hands to the engine at player creation: the
   player handle every callback receives first, the records the callbacks name, and one
   function-pointer record per group in slot order. */
#ifndef VIREO_PUBLIC_SI_FNCS_H
#define VIREO_PUBLIC_SI_FNCS_H

#include <stddef.h>
#include <stdint.h>

#include "ZI_Text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host object given to ZI_CreatePlayer; the engine never looks inside it. */
typedef struct SI_HostObject SI_HostObject;

/* The first two fields of every PX_Object, in this order; the rest is the engine's own. */
typedef struct PX_ObjectHead {
  const void* engineFunctions; /* the engine's ZI_Fncs table, null once destroyed */
  SI_HostObject* host;
} PX_ObjectHead;

static inline SI_HostObject* PX_GetHostObject(const PX_Object* player) {
  return player ? ((const PX_ObjectHead*)(const void*)player)->host : (SI_HostObject*)0;
}

/* A device-pixel rectangle. */
typedef struct ZI_Rect {
  int16_t left;
  int16_t right;
  int16_t top;
  int16_t bottom;
} ZI_Rect;

/* A time in milliseconds since 1970 (UTC or local, as each callback says). */
typedef int64_t ZI_LargeInteger;

/* Open modes of FileAccess.OpenFile; reading is the only one the engine asks for. */
typedef enum ZI_FileMode { ZI_FileMode_Read = 0 } ZI_FileMode;

/* Records the callbacks pass by pointer; each is described with the entries that fill it. */
typedef struct ZI_GetURLCallInfo ZI_GetURLCallInfo;
typedef struct ZI_URLStreamInfo ZI_URLStreamInfo;
typedef struct ZI_NetworkBufferInfo ZI_NetworkBufferInfo;
typedef struct ZI_StreamSoundInfo ZI_StreamSoundInfo;
typedef struct ZI_StreamSoundDecompressorInfo ZI_StreamSoundDecompressorInfo;
typedef struct ZI_PlayerEventInfo ZI_PlayerEventInfo;
typedef struct ZI_ImageData ZI_ImageData;
typedef struct ZI_TextField ZI_TextField;
typedef struct ZI_SocketConnectionInfo ZI_SocketConnectionInfo;
typedef struct IVideoDecompressorInstance IVideoDecompressorInstance;
typedef struct ExtensionInterface ExtensionInterface;
typedef struct PluginInfo PluginInfo;

/* A slot whose arguments the engine never fixes (it never calls it); hosts cast to and from it. */
typedef void (*SI_GenericFunc)(void);

/* Group indexes of SI_Fncs.groups. */
enum {
  SI_Group_MainStage = 0,
  SI_Group_MainStageDebug = 1,
  SI_Group_MainStageFrameBuffer = 2,
  SI_Group_DataAccess = 3,
  SI_Group_UrlAccess = 4,
  SI_Group_KeyInput = 5,
  SI_Group_TextRendering = 6,
  SI_Group_MainStageError = 7,
  SI_Group_SoundControl = 8,
  SI_Group_DeviceControl = 9,
  SI_Group_Mmi = 10,
  SI_Group_Video = 11,
  SI_Group_Image = 12,
  SI_Group_Svg = 13,
  SI_Group_CharacterEncoding = 14,
  SI_Group_InLineTextEntry = 15,
  SI_Group_Socket = 16,
  SI_Group_FileAccess = 17,
  SI_Group_NativeVideo = 18,
  SI_Group_ExternalApi = 19,
  SI_Group_OpenGles = 20,
  SI_Group_Misc = 21,
  SI_Group_2dHwBlit = 22,
  SI_Group_FLVStatus = 23,
  SI_Group_LocalSecurityDialog = 24,
  SI_Group_Reserved = 25,
  SI_Group_RTMPDigest = 26,
  SI_GroupCount = 27
};

typedef struct SI_MainStageFncs {
  void (*Free)(PX_Object* player, void* block);
  int32_t (*GetMaxAvailablePlayerMemory)(PX_Object* player);
  void* (*Malloc)(PX_Object* player, uint16_t units32K);
  void (*UpdateFrameInterval)(PX_Object* player, uint32_t intervalMs);
  int16_t (*UpdateBackgroundRegion)(PX_Object* player, ZI_Rect* rect, uint16_t flag);
} SI_MainStageFncs;

typedef struct SI_MainStageDebugFncs {
  void (*Debug)(PX_Object* player, const char* text, int32_t value);
} SI_MainStageDebugFncs;

typedef struct SI_MainStageFrameBufferFncs {
  void* (*GetLockedFrameBuffer)(PX_Object* player);
  void (*UnlockFrameBuffer)(PX_Object* player, void* pixels);
  SI_GenericFunc hostSlots[14]; /* copied with the group, never called by the engine */
} SI_MainStageFrameBufferFncs;

typedef struct SI_DataAccessFncs {
  int16_t (*SetPersistentData)(PX_Object* player, const char* storeKey, const char* objectKey, const void* data,
                               uint32_t length, uint32_t requestId);
  int16_t (*GetPersistentDataSize)(PX_Object* player, const char* storeKey, const char* objectKey, uint32_t requestId);
  int16_t (*GetPersistentData)(PX_Object* player, const char* storeKey, const char* objectKey, void* buffer,
                               uint32_t length, uint32_t requestId);
  int16_t (*GetMaxPersistentStorage)(PX_Object* player, const char* storeKey, uint32_t* limit);
  void (*CancelSharedObjectRequest)(PX_Object* player, uint32_t requestId);
  uint32_t (*CreateSharedMemory)(PX_Object* player, uint32_t size);
  void (*DestroySharedMemory)(PX_Object* player, uint32_t handle);
  void* (*LockSharedMemory)(PX_Object* player, uint32_t handle);
  void (*UnlockSharedMemory)(PX_Object* player, uint32_t handle);
} SI_DataAccessFncs;

typedef struct SI_UrlAccessFncs {
  uint16_t (*GetURL)(PX_Object* player, ZI_GetURLCallInfo* info);
  int16_t (*OpenURLStream)(PX_Object* player, ZI_URLStreamInfo* info, uint16_t streamId);
  void (*LoadURLStreamBuffer)(PX_Object* player, uint16_t streamId, ZI_NetworkBufferInfo* buffer);
  void (*CancelURLStream)(PX_Object* player, uint16_t streamId);
  SI_GenericFunc slot4; /* never called by the engine */
  int32_t (*SeekURLStreamFLV)(PX_Object* player, uint16_t streamId, int64_t position, ZI_NetworkBufferInfo* buffer);
  int64_t (*FLVGetBytesLoaded)(PX_Object* player, uint16_t streamId);
} SI_UrlAccessFncs;

typedef struct SI_KeyInputFncs {
  void (*GetInputText)(PX_Object* player, ZI_Text* text, ZI_Text* title, uint16_t first, uint16_t second);
} SI_KeyInputFncs;

typedef struct SI_TextRenderingFncs {
  void (*BeginTextDraw)(PX_Object* player);
  uint16_t (*CreateFont)(PX_Object* player, ZI_FontInfo* info, void** font);
  int32_t (*DeviceTextOut)(PX_Object* player, uint16_t flags, ZI_Text* text, ZI_TextInfo* info, void* buffer, int32_t x,
                           int32_t y);
  int32_t (*ComplexLineBreak)(PX_Object* player, uint16_t flags, ZI_Text* text, ZI_DeviceTextInfo* info);
  uint16_t (*DestroyFont)(PX_Object* player, void* font);
  void (*EndTextDraw)(PX_Object* player);
  int32_t (*GetBitmapInfo)(PX_Object* player, uint16_t flags, ZI_Text* text, ZI_BitmapInfo* info);
  int32_t (*GetCharacterInfo)(PX_Object* player, uint16_t flags, ZI_Text* text, ZI_CharacterInfo* info);
  void (*GetFontMetrics)(PX_Object* player, uint16_t flags, int16_t* ascent, int16_t* descent, uint16_t* leading);
  int32_t (*GetTextWidth)(PX_Object* player, uint16_t flags, ZI_Text* text, uint32_t* width);
  uint16_t (*SelectFont)(PX_Object* player, void* font);
  void* (*GetLockedTextBuffer)(PX_Object* player, uint32_t* width, uint32_t* height, uint32_t* stride, uint32_t* depth);
  void (*UnlockTextBuffer)(PX_Object* player, void* buffer);
} SI_TextRenderingFncs;

typedef struct SI_MainStageErrorFncs {
  void (*NotifyError)(PX_Object* player, int16_t code);
} SI_MainStageErrorFncs;

typedef struct SI_SoundControlFncs {
  int16_t (*CacheSound)(PX_Object* player, const void* data, uint32_t length, uint32_t* handle);
  void* (*CreateSoundDecompressor)(PX_Object* player, ZI_StreamSoundInfo* info, uint32_t codec);
  uint16_t (*CloseStreamSoundDevice)(PX_Object* player);
  int32_t (*DecompressSound)(PX_Object* player, void* decompressor, void* destination, uint32_t samples);
  void (*DestroySoundDecompressor)(PX_Object* player, void* decompressor);
  void (*FreeCachedSound)(PX_Object* player, uint32_t handle);
  uint16_t (*OpenStreamSoundDevice)(PX_Object* player);
  int16_t (*PlaySound)(PX_Object* player, const void* data, uint32_t length, uint32_t loops);
  uint16_t (*PlayCachedSound)(PX_Object* player, uint32_t handle, uint32_t loops);
  int32_t (*PlayStreamSoundBuffer)(PX_Object* player, void* buffer);
  void (*SetupSoundDecompressor)(PX_Object* player, void* decompressor, ZI_StreamSoundDecompressorInfo* info);
  void (*StopSound)(PX_Object* player);
  uint16_t (*PauseSound)(PX_Object* player);
  uint16_t (*ResumeSound)(PX_Object* player);
} SI_SoundControlFncs;

typedef struct SI_DeviceControlFncs {
  int16_t (*ConvertUTCToLocalTime)(PX_Object* player, const ZI_LargeInteger* utc, ZI_LargeInteger* local);
  int16_t (*ConvertLocalToUTCTime)(PX_Object* player, const ZI_LargeInteger* local, ZI_LargeInteger* utc);
  uint16_t (*DoHxCommand)(PX_Object* player, ZI_Text* command, ZI_Text* argument, ZI_PlayerEventInfo* event);
  int16_t (*FormatDate)(PX_Object* player, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result);
  int16_t (*FormatTimeOfDay)(PX_Object* player, const ZI_LargeInteger* time, uint32_t flags, ZI_ReturnString* result);
  int16_t (*GetBatteryLevel)(PX_Object* player);
  int16_t (*GetDevice)(PX_Object* player, uint8_t* text);
  uint16_t (*GetDeviceCapabilities)(PX_Object* player);
  int16_t (*GetDeviceID)(PX_Object* player, uint8_t* text);
  int16_t (*GetLanguage)(PX_Object* player, uint8_t* text);
  int16_t (*GetMaxBatteryLevel)(PX_Object* player);
  int16_t (*GetMaxVolumeLevel)(PX_Object* player);
  int16_t (*GetPlatform)(PX_Object* player, uint8_t* text);
  int16_t (*GetPowerSource)(PX_Object* player);
  int16_t (*GetUTCTimeStamp)(PX_Object* player, ZI_LargeInteger* now);
  int16_t (*GetVolumeLevel)(PX_Object* player);
  int16_t (*Launch)(PX_Object* player, uint16_t count, ZI_Text** arguments, ZI_PlayerEventInfo* event, int16_t mode);
  int16_t (*Quit)(PX_Object* player, ZI_PlayerEventInfo* event);
  int16_t (*ResetSoftkeys)(PX_Object* player);
  int16_t (*GetNumberOfSoftkeys)(PX_Object* player);
  int16_t (*GetSoftKeyLocation)(PX_Object* player);
  int16_t (*SetFullScreen)(PX_Object* player, uint16_t on);
  int16_t (*SetSoftkeys)(PX_Object* player, uint16_t count, ZI_Text** labels);
  int16_t (*StartVibrate)(PX_Object* player, uint16_t onTime, uint16_t offTime, uint16_t repeat);
  int16_t (*StopVibrate)(PX_Object* player);
  int16_t (*ExtendBacklightDuration)(PX_Object* player, uint16_t duration);
  int16_t (*GetScreenInfo)(PX_Object* player, uint16_t* width, uint16_t* height, uint16_t* orientation);
  int16_t (*GetNetworkInfo)(PX_Object* player, uint16_t item, int32_t* value);
  int16_t (*GetNetworkInfoString)(PX_Object* player, uint16_t item, ZI_ReturnString* result);
  int16_t (*GetCallerInfo)(PX_Object* player, ZI_ReturnString* first, ZI_ReturnString* second);
} SI_DeviceControlFncs;

/* Groups the engine never calls; hosts may still fill them. */
typedef struct SI_MmiFncs {
  SI_GenericFunc slots[13];
} SI_MmiFncs;

typedef struct SI_VideoFncs {
  SI_GenericFunc slots[12];
} SI_VideoFncs;

typedef struct SI_ImageFncs {
  int16_t (*GetImageInfo)(PX_Object* player, uint32_t requestId, const ZI_ImageData* image);
  int16_t (*CancelImageRequest)(PX_Object* player, uint32_t requestId);
  int16_t (*DecodeJpegImage)(PX_Object* player, uint32_t requestId, const ZI_ImageData* image);
} SI_ImageFncs;

typedef struct SI_SvgFncs {
  SI_GenericFunc slots[1];
} SI_SvgFncs;

typedef struct SI_CharacterEncodingFncs {
  ZI_ConvertCStringToUTF16StringFunc ConvertCStringToUTF16String;
  ZI_ConvertUTF16StringToCStringFunc ConvertUTF16StringToCString;
} SI_CharacterEncodingFncs;

/* Host text input: the record EnableIME hands over for the field being edited. The host's
   input method asks and changes the field only through its callbacks, each given the record
   itself. A record outlives its field: once the field is no longer the one being edited the
   object is null or no longer verifies, and every callback answers -1 (lengths), 0 or
   nothing and changes nothing. */
typedef struct ZI_TextField_Style {
  uint32_t mask;  /* which of the bits below the style sets */
  uint32_t value; /* 0x1 bold, 0x2 italic, 0x4 underline */
  uint32_t reserved[2];
} ZI_TextField_Style;

/* Properties a host asks with the field's flags query and the engine answers internally. */
typedef enum ZI_TextFieldProperty {
  ZI_TextFieldActive = 1,
  ZI_TextFieldReadOnly = 2,
  ZI_TextFieldCaretOnFirstLine = 4,
  ZI_TextFieldCaretOnLastLine = 8,
  ZI_TextFieldCaretAtColumnZero = 16,
  ZI_TextFieldCaretAtLineEnd = 32
} ZI_TextFieldProperty;

/* ZI_GetFlags bits. */
enum { ZI_TextFieldPassword = 0x1, ZI_TextFieldMultiline = 0x2 };

typedef struct ZI_Point {
  int32_t x;
  int32_t y;
} ZI_Point;

struct ZI_TextField {
  void (*ZI_ShowCursor)(ZI_TextField* field, int32_t show);
  /* The ordered selection; 1 when answered. */
  int32_t (*ZI_GetSel)(ZI_TextField* field, int32_t* start, int32_t* end);
  int32_t (*ZI_SetSel)(ZI_TextField* field, int32_t start, int32_t end);
  /* UTF-16 text (ZI_UTF16EncodingForm) replacing the pending composition, or the selection
     when none is pending; style null or one record; the caret goes caretOffset characters
     into an uncommitted run. Answers the characters inserted. */
  int32_t (*ZI_SetConversionString)(ZI_TextField* field, const ZI_Text* text, const ZI_TextField_Style* style,
                                    int32_t styleCount, int32_t caretOffset, int32_t committed);
  int32_t (*ZI_GetTextLength)(ZI_TextField* field);
  int32_t (*ZI_GetMaxChars)(ZI_TextField* field);
  /* Characters from..to handed to one of the result's setters: UTF-16 to a host that
     exchanges UTF-16, else native text. 1 when answered. */
  int32_t (*ZI_GetText)(ZI_TextField* field, int32_t from, int32_t to, ZI_ReturnString* result);
  int32_t (*ZI_GetFlags)(ZI_TextField* field);
  int32_t (*ZI_GetRect)(ZI_TextField* field, ZI_Rect* rect);
  /* The caret as last drawn (device pixels) and the first line's ascent and descent. */
  int32_t (*ZI_GetCursorScreenCoordinates)(ZI_TextField* field, ZI_Point* point, int32_t* ascent, int32_t* descent);
  void* object; /* the engine's; null once the field object is gone */
};

typedef struct SI_InLineTextEntryFncs {
  void (*EnableIME)(PX_Object* player, ZI_TextField* field);
  void (*DisableIME)(PX_Object* player);
  void (*DrawFullScreenInputModeIndicator)(PX_Object* player, ZI_Rect* first, ZI_Rect* second);
} SI_InLineTextEntryFncs;

typedef struct SI_SocketFncs {
  int16_t (*OpenSocket)(PX_Object* player, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo* event);
  int16_t (*CloseSocket)(PX_Object* player, uint32_t socketId);
  int16_t (*SocketSend)(PX_Object* player, uint32_t socketId, ZI_NetworkBufferInfo* buffer);
} SI_SocketFncs;

typedef struct SI_FileAccessFncs {
  uint16_t (*OpenFile)(PX_Object* player, const char* path, ZI_FileMode mode, void** file);
  void (*CloseFile)(PX_Object* player, void* file);
  uint32_t (*ReadFile)(PX_Object* player, void* file, void* buffer, uint32_t count);
  int64_t (*GetFileSize)(PX_Object* player, void* file);
  uint16_t (*SeekFile)(PX_Object* player, void* file, int64_t offset, uint16_t origin);
} SI_FileAccessFncs;

/* The head of every record handed to a video decompressor instance: one message of a
   stream (type 8 audio, 9 video, 18 data, 31 message present). */
typedef struct IVideoMsg {
  uint8_t type;
  const void* payload;
  uint32_t time;   /* ms */
  uint32_t length; /* bytes of payload */
  uint16_t extra1; /* embedded video: frames per second */
  uint16_t extra2; /* embedded video: frame number */
} IVideoMsg;

/* Data the host buffers and plays itself; accepted is 1 when it took the data, 0 when its
   buffers are full. */
typedef struct IVideoExternalBufferingDataStruct {
  IVideoMsg msg;
  uint8_t accepted;
} IVideoExternalBufferingDataStruct;

/* A frame handed to a decompressor instance; the host writes the frame's size through the
   two pointers and may hand a message back for the engine to queue again. */
typedef struct IVideoDecompressDataStruct {
  IVideoMsg msg;
  uint8_t isEmbeddedVideo; /* SWF-embedded video: the payload has no FLV video header byte */
  uint32_t videoFlags;     /* deblocking and smoothing of a placed object's stream, else 0 */
  uint32_t bytesPerPixel;  /* 4 when a destination is given */
  uint32_t rowBytes;
  uint32_t* height;
  uint32_t* width;
  uint8_t* alpha;      /* 1 when the decoded frame carries alpha */
  void* destination;   /* pixels, or null */
  uint8_t consumed;    /* the host used the message up */
  IVideoMsg* returned; /* a message the engine queues again, or null */
} IVideoDecompressDataStruct;

/* MiscData kinds and the commands of kind 1. */
enum {
  IVideoMisc_Command = 1,
  IVideoMisc_VideoRectangle = 2,
  IVideoMisc_MetaData = 3,
  IVideoMisc_EmbeddedAudioInfo = 4
};
enum {
  IVideoCommand_Pause = 0,
  IVideoCommand_Resume = 1,
  IVideoCommand_Seek = 2,
  IVideoCommand_Volume = 3,
  IVideoCommand_Reset = 4,
  /* The stream has ended. A host that plays the stream itself plays out what it holds. A host
     whose pictures the engine draws answers 1 when a picture it held back for reordering has
     become its current frame, and 0 when none is left; the engine asks again, a picture at a
     time, until it answers 0. */
  IVideoCommand_EndOfStream = 5
};

/* kind 1: command in `code`, value in `value`; kind 2: `argument` points to 4 x int16_t xmin,
   xmax, ymin, ymax in device pixels; kind 3: `argument` points to an IVideoMetaDataStruct;
   kind 4: `code` is the SWF sound-format byte of the movie's stream sound. */
typedef struct IVideoMiscDataStruct {
  uint8_t kind;
  uint32_t code;
  void* argument;
  uint32_t value;
} IVideoMiscDataStruct;

typedef struct IVideoMetaDataStruct {
  uint32_t hasAudio;
  uint32_t hasVideo;
  int32_t duration; /* ms, -1 unknown */
  uint32_t width;
  uint32_t height;
  uint8_t streamed;
  uint8_t embedded;
  uint32_t totalDataRate; /* kbit/s */
  uint32_t audioDataRate; /* kbit/s */
  uint32_t preroll;       /* ms */
} IVideoMetaDataStruct;

/* x and y are the column and row of a source-frame pixel. */
typedef struct IVideoBlitTo32Struct {
  int32_t x;
  int32_t y;
  int32_t count;
  uint32_t* destination;
} IVideoBlitTo32Struct;
typedef struct IVideoBlitTo32SingleStruct {
  int32_t x;
  int32_t y;
  uint32_t* destination;
} IVideoBlitTo32SingleStruct;
typedef struct IVideoBlitTo16Struct {
  int32_t x;
  int32_t y;
  int32_t count;
  uint16_t* destination;
  int32_t pixelFormat;
} IVideoBlitTo16Struct;
typedef struct IVideoBlitTo16SingleStruct {
  int32_t x;
  int32_t y;
  uint16_t* destination;
  int32_t pixelFormat;
} IVideoBlitTo16SingleStruct;

/* Configuration flags answered by QueryVideoConfigFlags. */
enum {
  IVideoConfig_ExternalBuffering = 0x2, /* compressed data goes to DecompressData */
  IVideoConfig_HostRenders = 0x4,       /* the host shows the video itself */
  IVideoConfig_OutsideBitmap = 0x8,     /* rendered outside the engine's bitmap */
  IVideoConfig_Unplayable = 0x10        /* the codec cannot be played */
};

/* The table behind an instance's first word. Entries 10 to 14 may be null. */
typedef struct IVideoDecompressorFunctions {
  int32_t (*IsUsedHWDecoder)(IVideoDecompressorInstance* instance, void* rectangle);
  int32_t (*CodecSubType)(IVideoDecompressorInstance* instance, uint32_t index);
  int32_t (*EmbeddedIsKeyFrame)(IVideoDecompressorInstance* instance, const void* data, uint32_t length, int32_t flag);
  int32_t (*DecompressFrame)(IVideoDecompressorInstance* instance, IVideoDecompressDataStruct* data);
  int32_t (*BlitTo32)(IVideoDecompressorInstance* instance, IVideoBlitTo32Struct* record);
  int32_t (*BlitTo32Single)(IVideoDecompressorInstance* instance, IVideoBlitTo32SingleStruct* record);
  int32_t (*BlitTo16)(IVideoDecompressorInstance* instance, IVideoBlitTo16Struct* record);
  int32_t (*BlitTo16Single)(IVideoDecompressorInstance* instance, IVideoBlitTo16SingleStruct* record);
  int32_t (*FlushAfterSeek)(IVideoDecompressorInstance* instance);
  int32_t (*GetFrameDimensions)(IVideoDecompressorInstance* instance, IVideoDecompressDataStruct* data);
  int32_t (*DecompressData)(IVideoDecompressorInstance* instance, IVideoExternalBufferingDataStruct* data);
  int32_t (*GetVideoPosition)(IVideoDecompressorInstance* instance);
  int32_t (*GetBufferLevels)(IVideoDecompressorInstance* instance, uint32_t* first, uint32_t* second);
  int32_t (*MiscData)(IVideoDecompressorInstance* instance, IVideoMiscDataStruct* data);
  int32_t (*QueryVideoConfigFlags)(IVideoDecompressorInstance* instance, uint32_t audioCodec, uint32_t* flags);
} IVideoDecompressorFunctions;

/* The instance is opaque; its first word is its table. */
struct IVideoDecompressorInstance {
  const IVideoDecompressorFunctions* functions;
};

typedef struct SI_NativeVideoFncs {
  IVideoDecompressorInstance* (*NativeVideoCreateDecompressor)(PX_Object* player, void* allocator, uint32_t codecId);
  void (*NativeVideoDestroyDecompressor)(PX_Object* player, IVideoDecompressorInstance* decompressor);
} SI_NativeVideoFncs;

typedef struct SI_ExternalApiFncs {
  SI_GenericFunc slots[3];
} SI_ExternalApiFncs;

typedef struct SI_OpenGlesFncs {
  SI_GenericFunc slots[55];
} SI_OpenGlesFncs;

typedef struct SI_MiscFncs {
  PluginInfo* (*GetPluginInfo)(PX_Object* player, ExtensionInterface* extension);
} SI_MiscFncs;

/* The raster's surface helpers look for this group and take their software path without it. */
typedef struct SI_2dHwBlitFncs {
  SI_GenericFunc slots[8];
} SI_2dHwBlitFncs;

typedef struct SI_FLVStatusFncs {
  void (*FLVStatus)(PX_Object* player, const char* text);
} SI_FLVStatusFncs;

typedef struct SI_LocalSecurityDialogFncs {
  void (*ShowLocalSecurityDialog)(PX_Object* player, const char* first, const char* second);
} SI_LocalSecurityDialogFncs;

/* The handshake digest of the streaming client. */
typedef struct SI_RTMPDigestFncs {
  int32_t (*DeriveKey)(PX_Object* player, const uint8_t* publicKey, uint32_t publicKeyLength,
                       const uint8_t* sharedSecret, uint32_t sharedSecretLength, uint8_t* key);
  SI_GenericFunc slot1; /* never called by the engine */
  uint32_t (*SignC1)(PX_Object* player, const uint8_t* publicKey, uint32_t publicKeyLength, uint8_t* c1);
  int32_t (*SignC2)(PX_Object* player, const uint8_t* s1Signature, uint8_t* c2, uint32_t version);
  uint32_t (*VerifyS1)(PX_Object* player, const uint8_t* s1, uint8_t* serverPublicKey);
  int32_t (*VerifyS2)(PX_Object* player, const uint8_t* c1Signature, const uint8_t* s2, uint32_t version);
} SI_RTMPDigestFncs;

/* Copied only when the table's size is SI_FNCS_EXTENDED_SIZE and the creation flags ask for it. */
typedef struct SI_FncsExtension {
  SI_GenericFunc slot0;
  uint16_t (*DoRQHxCommand)(PX_Object* player, ZI_Text* command, ZI_Text* argument, ZI_Text* target,
                            ZI_PlayerEventInfo* event);
  SI_GenericFunc slot2;
} SI_FncsExtension;

typedef struct SI_Fncs {
  uint16_t version;
  uint16_t size; /* SI_FNCS_BASE_SIZE, or SI_FNCS_EXTENDED_SIZE to announce the extension */
  uint32_t hostWord;
  const void* groups[SI_GroupCount]; /* each points at the group's record, or is null */
  uint32_t reserved;
  const SI_FncsExtension* extension;
} SI_Fncs;

/* The table sizes follow from the word size: the base ends after the group pointers. */
#define SI_FNCS_BASE_SIZE ((uint16_t)offsetof(SI_Fncs, reserved))
#define SI_FNCS_EXTENDED_SIZE ((uint16_t)sizeof(SI_Fncs))

#ifdef __cplusplus
}
#endif

#endif
