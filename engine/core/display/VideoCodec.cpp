// The decompressor over a host instance: every operation fills one of the interface's records
// and calls the matching entry of the instance's table, and answers its default without one.
#include "core/display/VideoCodec.h"

#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"
#include "render/BitmapStore.h"
#include "render/CRaster.h"

#include <android/log.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kVideoMessage = 9;

int16_t Saturate16(int64_t value) {
  if (value < INT16_MIN) return INT16_MIN;
  if (value > INT16_MAX) return INT16_MAX;
  return int16_t(value);
}

const SVideoRecord* VideoOf(const SObject* object) {
  if (!object || !object->character || object->character->kind != kCharacterVideoStream) return nullptr;
  return &object->character->u.video.video;
}

}  // namespace

VideoCodec::VideoCodec(CorePlayer* owner, int32_t codec) : player(owner), codecId(codec) {
  allocator = owner && owner->Globals() ? owner->Globals()->MainAllocator() : nullptr;
  CoreHost* host = owner ? owner->Host() : nullptr;
  IAllocator* hostAllocator = host ? host->PlatformAllocator() : nullptr;
  if (host && hostAllocator && codec != 0) {
    instance = host->CreateVideoDecompressor(hostAllocator, uint32_t(codec));
    functions = instance ? instance->functions : nullptr;
    if (!functions) {
      // An instance without a table cannot be used; give it back at once.
      if (instance) host->DestroyVideoDecompressor(instance);
      instance = nullptr;
    }
  }
}

VideoCodec::~VideoCodec() {
  if (functions && player && player->Host()) player->Host()->DestroyVideoDecompressor(instance);
  instance = nullptr;
  functions = nullptr;
}

void VideoCodec::Delete() {
  Allocator* owner = allocator;
  this->~VideoCodec();
  if (owner) owner->Free(this);
}

VideoDecompressor* VideoCodec::CreateKopekDecompressor(CorePlayer* player, int32_t codecId) {
  Allocator* allocator = player && player->Globals() ? player->Globals()->MainAllocator() : nullptr;
  void* block = allocator ? allocator->Alloc(sizeof(VideoCodec)) : nullptr;
  if (!block) return nullptr;
  auto* codec = new (block) VideoCodec(player, codecId);
  if (!codec->functions) {
    codec->DecRef();
    return nullptr;
  }
  return codec;
}

void VideoCodec::CreateEmbeddedDecompressor(CorePlayer* player, SObject* object) {
  const SVideoRecord* video = VideoOf(object);
  if (!video || !object->video) return;
  Allocator* allocator = player && player->Globals() ? player->Globals()->MainAllocator() : nullptr;
  void* block = allocator ? allocator->Alloc(sizeof(VideoCodec)) : nullptr;
  VideoCodec* codec = block ? new (block) VideoCodec(player, video->codecId) : nullptr;
  if (codec) codec->AddRef();
  if (object->video->decompressor) object->video->decompressor->DecRef();
  object->video->decompressor = codec;
  if (!codec) return;
  codec->DecRef();
  codec->embedded = 1;
}

int VideoCodec::SendMisc(IVideoMiscDataStruct* record) {
  if (!functions || !functions->MiscData) return 0;
  return functions->MiscData(instance, record);
}

int VideoCodec::IsUsedHWDecoder(void* rectangle) {
  return functions && functions->IsUsedHWDecoder ? functions->IsUsedHWDecoder(instance, rectangle) : 0;
}

int32_t VideoCodec::VideoMessageCodecType(uint32_t index) {
  return functions && functions->CodecSubType ? functions->CodecSubType(instance, index) : -1;
}

// NetStream messages come with the NetStream's playback queue; until then nothing decodes here.
int VideoCodec::DecompressVideoMessage(SObject*, KPMessage*, NetStream*) { return 0; }
int VideoCodec::DecompressData(KPMessage*, NetStream*) { return 0; }

int VideoCodec::VideoEmbeddedIsKeyFrame(SObject*, const uint8_t* data, uint32_t length) {
  if (!functions || !functions->EmbeddedIsKeyFrame || !data) return 0;
  return functions->EmbeddedIsKeyFrame(instance, data, length, 0);
}

int VideoCodec::BlitTo32(int32_t x, int32_t y, int32_t count, uint32_t* destination) {
  if (!functions || noFrame || !functions->BlitTo32) return 0;
  IVideoBlitTo32Struct record{x, y, count, destination};
  return functions->BlitTo32(instance, &record);
}

int VideoCodec::BlitTo32Single(int32_t x, int32_t y, uint32_t* destination) {
  if (!functions || noFrame || !functions->BlitTo32Single) return 0;
  IVideoBlitTo32SingleStruct record{x, y, destination};
  return functions->BlitTo32Single(instance, &record);
}

int VideoCodec::BlitTo16(int32_t x, int32_t y, int32_t count, uint16_t* destination, int32_t pixelFormat) {
  if (!functions || noFrame || !functions->BlitTo16) return 0;
  IVideoBlitTo16Struct record{x, y, count, destination, pixelFormat};
  return functions->BlitTo16(instance, &record);
}

int VideoCodec::BlitTo16Single(int32_t x, int32_t y, uint16_t* destination, int32_t pixelFormat) {
  if (!functions || noFrame || !functions->BlitTo16Single) return 0;
  IVideoBlitTo16SingleStruct record{x, y, destination, pixelFormat};
  return functions->BlitTo16Single(instance, &record);
}

int VideoCodec::FlushAfterSeek() {
  return functions && functions->FlushAfterSeek ? functions->FlushAfterSeek(instance) : 0;
}

int VideoCodec::SetVideoRectangle(SObject* object, const MATRIX* matrix) {
  if (!object || !functions) return 0;
  SRECT device;
  if (matrix) {
    const SRECT* local = object->GetBounds();
    if (!local) return 0;
    MatrixTransformRectFast(matrix, local, &device);
  } else {
    device = object->devBounds;
    if (RectIsEmpty(&device)) device = SRECT{0, 0, 0, 0};
  }
  const CRaster* raster = object->display ? object->display->raster : nullptr;
  const int shift = raster ? (raster->factor >> 1) : 0;
  // Saturated, not narrowed: a huge transform must not wrap into a small bogus rectangle.
  const int16_t rect[4] = {Saturate16(int64_t(device.xmin) >> shift), Saturate16(int64_t(device.xmax) >> shift),
                           Saturate16(int64_t(device.ymin) >> shift), Saturate16(int64_t(device.ymax) >> shift)};
  if (std::memcmp(rect, videoRect, sizeof(rect)) == 0) return 0;
  std::memcpy(videoRect, rect, sizeof(rect));
  IVideoMiscDataStruct record{};
  record.kind = IVideoMisc_VideoRectangle;
  record.argument = videoRect;
  return SendMisc(&record);
}

int VideoCodec::SendMetaData(const IVideoMetaDataStruct* metadata) {
  IVideoMiscDataStruct record{};
  record.kind = IVideoMisc_MetaData;
  record.argument = const_cast<IVideoMetaDataStruct*>(metadata);
  return SendMisc(&record);
}

int VideoCodec::DispatchCommand(uint32_t command, uint32_t value) {
  IVideoMiscDataStruct record{};
  record.kind = IVideoMisc_Command;
  record.code = command;
  record.value = value;
  return SendMisc(&record);
}

int VideoCodec::SendEmbeddedAudioInfo(uint8_t soundFormat) {
  IVideoMiscDataStruct record{};
  record.kind = IVideoMisc_EmbeddedAudioInfo;
  record.code = soundFormat;
  return SendMisc(&record);
}

int VideoCodec::DecompressAudioEmbedded(IVideoExternalBufferingDataStruct* record) {
  if (!functions || !functions->DecompressData || !record) return 0;
  return functions->DecompressData(instance, record);
}

int VideoCodec::QueryVideoConfigFlags(uint32_t audioCodec, uint32_t* flags) {
  if (!flags) return 0;
  *flags = 0;
  if (!functions || !functions->QueryVideoConfigFlags) return 0;
  return functions->QueryVideoConfigFlags(instance, audioCodec, flags);
}

int32_t VideoCodec::GetVideoPosition() {
  return functions && functions->GetVideoPosition ? functions->GetVideoPosition(instance) : 0;
}

int VideoCodec::GetBufferLevels(uint32_t* first, uint32_t* second) {
  if (!functions || !functions->GetBufferLevels) {
    if (first) *first = 0xFFFFFFFFu;
    if (second) *second = 0xFFFFFFFFu;
    return 1;
  }
  return functions->GetBufferLevels(instance, first, second);
}

bool VideoCodec::FrameDimensions(uint32_t* width, uint32_t* height) {
  if (!functions || !functions->GetFrameDimensions) return false;
  uint32_t w = 0;
  uint32_t h = 0;
  uint8_t alpha = 0;
  IVideoDecompressDataStruct data{};
  data.width = &w;
  data.height = &h;
  data.alpha = &alpha;
  if (!functions->GetFrameDimensions(instance, &data)) return false;
  if (w == 0 || h == 0 || w > kMaxFrameSide || h > kMaxFrameSide) return false;
  *width = w;
  *height = h;
  return true;
}

bool VideoCodec::ReallocBitmap(SObject* object, uint32_t width, uint32_t height, int noPixels, uint8_t alpha) {
  if (!object || !object->video) return false;
  if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
    __android_log_print(ANDROID_LOG_ERROR, "VIDEODEC", "refused a frame of %u x %u", width, height);
    return false;
  }
  SBitmapCore* bitmap = &object->video->bitmap;
  const bool sameSize = bitmap->width == int32_t(width) && bitmap->height == int32_t(height);
  if (sameSize && (bitmap->HasBits() || (bitmap->type == kBitmapVideo && alpha == 0))) return true;
  object->FreeCache();
  bitmap->PIFree();
  bitmap->PIInit();
  CoreGlobals* globals = player ? player->Globals() : nullptr;
  if (!globals) return false;
  const int type = (noPixels == 0 || alpha) ? kBitmap32Bit : kBitmapVideo;
  // Outside the bitmap cache: a frame's pixels are not decoded again when the cache frees them.
  bitmap->list = nullptr;
  const int created =
      bitmap->PICreate(0, globals->LargeBufferAllocator(), type, int32_t(width), int32_t(height), nullptr);
  bitmap->hasAlpha = alpha;
  if (created != 1) {
    bitmap->PIFree();
    bitmap->PIInit();
    return false;
  }
  if (type == kBitmap32Bit && bitmap->bits) std::memset(bitmap->bits, 0, bitmap->PixelBytes());
  return true;
}

int VideoCodec::DecompressVideoEmbedded(SObject* object, const uint8_t* data, uint32_t length, uint32_t time,
                                        uint16_t frameRate, uint16_t frameNumber) {
  if (!functions || !functions->DecompressFrame) return 0;
  const SVideoRecord* video = VideoOf(object);
  if (!video || !object->video) return 0;
  const uint32_t mode = object->video->mode;
  if (mode & IVideoConfig_ExternalBuffering) {
    noFrame = 1;
    IVideoExternalBufferingDataStruct record{};
    record.msg.type = kVideoMessage;
    record.msg.payload = data;
    record.msg.length = length;
    record.msg.time = time;
    record.msg.extra1 = frameRate;
    record.msg.extra2 = frameNumber;
    if (functions->DecompressData) functions->DecompressData(instance, &record);
    return 0;
  }
  noFrame = 1;
  const SRECT& bounds = object->character->bounds;
  uint32_t height = uint32_t(bounds.ymax > 0 ? bounds.ymax : 0) / 20;
  uint32_t width = uint32_t(bounds.xmax > 0 ? bounds.xmax : 0) / 20;
  uint8_t alpha = 0;
  IVideoDecompressDataStruct record{};
  record.msg.type = kVideoMessage;
  record.msg.payload = data;
  record.msg.length = length;
  record.msg.time = time;
  record.msg.extra1 = frameRate;
  record.msg.extra2 = frameNumber;
  record.isEmbeddedVideo = 1;
  record.height = &height;
  record.width = &width;
  record.alpha = &alpha;
  SBitmapCore* bitmap = &object->video->bitmap;
  const bool withPixels = bitmap->type == kBitmap32Bit && bitmap->bits && codecId != kCodecH264;
  if (withPixels) {
    bitmap->LockBitsForWrite();
    record.bytesPerPixel = 4;
    record.rowBytes = uint32_t(bitmap->rowBytes);
    record.destination = bitmap->writeBits;
    width = uint32_t(bitmap->width);
    height = uint32_t(bitmap->height);
  }
  if (time == 0 || frameNumber == 0) {
    SetVideoRectangle(object, nullptr);
    if (videoRect[1] == 0 && videoRect[2] == 0) {
      if (withPixels) bitmap->UnlockBits();
      return 1;
    }
  }
  const int decoded = functions->DecompressFrame(instance, &record);
  if (withPixels) bitmap->UnlockBits();
  if (!(mode & (IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap)) && decoded) {
    if (ReallocBitmap(object, width, height, withPixels ? 0 : 1, alpha)) {
      noFrame = 0;
      if (bitmap->type == kBitmapVideo && alpha == 0 && bitmap->videoDecompressor != FrameSource()) {
        if (bitmap->videoDecompressor) bitmap->videoDecompressor->DecRef();
        bitmap->videoDecompressor = FrameSource();
        AddRef();
      }
    } else {
      __android_log_print(ANDROID_LOG_ERROR, "VIDEODEC", "frame %u not shown: its size %u x %u was refused",
                          unsigned(frameNumber), width, height);
    }
  }
  return noFrame ? 0 : 1;
}
