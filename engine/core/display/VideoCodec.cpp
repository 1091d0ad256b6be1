// The decompressor over a host instance: every operation fills one of the interface's records
// and calls the matching entry of the instance's table, and answers its default without one.
#include "core/display/VideoCodec.h"

#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/SObject.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"
#include "media/NetStream.h"
#include "net/rtmp/KPMessage.h"
#include "render/BitmapStore.h"
#include "render/CRaster.h"

#include <android/log.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kVideoMessage = 9;
constexpr uint8_t kPresentMessage = 31;
// The AVC packet type (second payload byte) of an end of sequence.
constexpr uint8_t kAvcEndOfSequence = 2;
// Message lengths are 24 bits.
constexpr uint32_t kMaxMessageLength = 0xFFFFFF;
// The host shows the pictures itself (inside or outside the engine's bitmap).
constexpr uint32_t kHostDrawsMask = IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap;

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

VideoCodec::VideoCodec(DisplayHost* owner, int32_t codec) : host(owner), codecId(codec) {
  allocator = owner ? owner->DisplayAllocator() : nullptr;
  if (owner && codec != 0) {
    instance = owner->CreateHostVideoDecompressor(uint32_t(codec));
    functions = instance ? instance->functions : nullptr;
    if (!functions) {
      // An instance without a table cannot be used; give it back at once.
      if (instance) owner->DestroyHostVideoDecompressor(instance);
      instance = nullptr;
    }
  }
}

VideoCodec::~VideoCodec() {
  if (functions && host) host->DestroyHostVideoDecompressor(instance);
  instance = nullptr;
  functions = nullptr;
}

void VideoCodec::Delete() {
  Allocator* owner = allocator;
  this->~VideoCodec();
  if (owner) owner->Free(this);
}

VideoDecompressor* VideoCodec::CreateKopekDecompressor(DisplayHost* host, int32_t codecId) {
  Allocator* allocator = host ? host->DisplayAllocator() : nullptr;
  void* block = allocator ? allocator->Alloc(sizeof(VideoCodec)) : nullptr;
  if (!block) return nullptr;
  auto* codec = new (block) VideoCodec(host, codecId);
  if (!codec->functions) {
    codec->DecRef();
    return nullptr;
  }
  return codec;
}

void VideoCodec::CreateEmbeddedDecompressor(DisplayHost* host, SObject* object) {
  const SVideoRecord* video = VideoOf(object);
  if (!video || !object->video) return;
  Allocator* allocator = host ? host->DisplayAllocator() : nullptr;
  void* block = allocator ? allocator->Alloc(sizeof(VideoCodec)) : nullptr;
  VideoCodec* codec = block ? new (block) VideoCodec(host, video->codecId) : nullptr;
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

void VideoCodec::KPMessageToIVideoMsg(const KPMessage* message, IVideoMsg* msg) {
  msg->type = message->type;
  msg->payload = message->data;
  msg->time = message->getMsgTime();
  // Never more than the payload the message holds.
  const uint32_t length = message->getMsgLen();
  msg->length = message->data ? (length < message->capacity ? length : message->capacity) : 0;
}

SObject* VideoCodec::ObjectOf(VideoTarget* target) { return static_cast<SObject*>(target); }

int VideoCodec::DecompressVideoMessage(VideoTarget* target, KPMessage* message, NetStream* stream) {
  SObject* object = ObjectOf(target);
  if (!functions || !message) return 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t alpha = 0;
  IVideoDecompressDataStruct data{};
  KPMessageToIVideoMsg(message, &data.msg);
  data.height = &height;
  data.width = &width;
  data.alpha = &alpha;
  const bool withBitmap = object && object->video;
  SBitmapCore* bitmap = withBitmap ? &object->video->bitmap : nullptr;
  bool locked = false;
  // The host's decoder keeps each picture and hands it over row by row (BlitTo32) when the
  // stage is drawn, as for embedded video: the object's bitmap stays a pixel-less video surface
  // that this decompressor feeds. A destination is offered only where the bitmap already holds
  // pixels (a picture with alpha).
  if (functions->GetFrameDimensions(instance, &data) && bitmap) {
    if (ReallocBitmap(object, width, height, 1, 0) && bitmap->type == kBitmap32Bit && bitmap->bits) {
      bitmap->LockBitsForWrite();
      locked = true;
      data.bytesPerPixel = 4;
      data.rowBytes = uint32_t(bitmap->rowBytes);
      data.destination = bitmap->writeBits;
      width = uint32_t(bitmap->width);
      height = uint32_t(bitmap->height);
    }
  }
  data.videoFlags = object && object->character && object->character->kind == kCharacterVideoStream
                        ? object->character->u.video.video.videoFlags
                        : 0;
  SetVideoRectangle(object, nullptr);
  if (videoRect[1] == 0 && videoRect[2] == 0 && object) {
    if (locked) bitmap->UnlockBits();
    return 1;
  }
  const uint32_t flags = stream ? stream->ExternalFlags() : 0;
  int decoded = 0;
  if (codecId == kCodecH264) {
    bool pictures = false;
    decoded = DecompressVideoMessageH264(object, &data, stream, &pictures);
    if (locked) bitmap->UnlockBits();
    // The message path answers 0 for H.264 even when the host made pictures; those the engine
    // draws are still shown through the surface.
    if (pictures && !(flags & kHostDrawsMask)) ShowThrough(object, width, height, locked, alpha);
    return decoded;
  }
  noFrame = 1;
  decoded = functions->DecompressFrame(instance, &data);
  if (locked) bitmap->UnlockBits();
  if ((flags & kHostDrawsMask) || decoded == 0) return decoded;
  ShowThrough(object, width, height, locked, alpha);
  return decoded;
}

void VideoCodec::ShowThrough(SObject* object, uint32_t width, uint32_t height, bool hadPixels, uint8_t alpha) {
  noFrame = 0;
  if (!object || !object->video) return;
  SBitmapCore* bitmap = &object->video->bitmap;
  if (!ReallocBitmap(object, width, height, hadPixels ? 0 : 1, alpha)) return;
  // This decompressor holds the picture now: after a codec change the surface may still name
  // the stream's previous decompressor, whose picture is gone.
  if (bitmap->type == kBitmapVideo && bitmap->videoDecompressor != FrameSource()) {
    if (bitmap->videoDecompressor) bitmap->videoDecompressor->DecRef();
    bitmap->videoDecompressor = FrameSource();
    AddRef();
  }
}

int VideoCodec::DecompressVideoMessageH264(SObject* object, IVideoDecompressDataStruct* data, NetStream* stream,
                                           bool* pictures) {
  data->returned = nullptr;
  if (data->msg.type == kVideoMessage) {
    const auto* payload = static_cast<const uint8_t*>(data->msg.payload);
    const bool units = data->msg.length > 1 && payload && payload[1] == 1;
    if (!units) {
      // An end of sequence brings no picture; a decoder whose picture the engine draws lets its
      // last picture go on every call, so it is not told, and the last picture stays shown.
      const bool endOfSequence = data->msg.length > 1 && payload && payload[1] == kAvcEndOfSequence;
      const bool engineDraws = !(stream && (stream->ExternalFlags() & kHostDrawsMask));
      if (!(endOfSequence && engineDraws)) functions->DecompressFrame(instance, data);
      return 0;
    }
    // NAL units: the host asks for messages until it has a picture. Each pass either uses up
    // a message or ends the decode, so the loop ends; the bound guards against a host that
    // asks on without taking anything.
    for (int pass = 0; pass < kMaxUnitPasses; ++pass) {
      data->consumed = 0;
      data->returned = nullptr;
      if (!functions->DecompressFrame(instance, data)) return 0;
      *pictures = true;
      if (object && stream && data->returned) Requeue(data->returned, stream);
      // A host that did not use the message up wants no more this time: one that did not use
      // a queued message has it offered again next time, and one that keeps the caller's
      // message (a decoder that takes a message a call) must not be fed the next one, which
      // stays in the queue and would reach it twice.
      if (!data->consumed) return 0;
      // The message of a later pass is the queue's first: it goes once the host used it up.
      if (pass > 0) stream->DropFrontVideoMessage();
      if (!object || !stream) return 0;
      KPMessage* next = stream->PeekVideoMessage();
      if (!next && stream->AppendNextFileMessage()) next = stream->PeekVideoMessage();
      if (!next) {
        __android_log_print(ANDROID_LOG_ERROR, "VIDEODEC", "\nVideoMsg Underflow");
        return 0;
      }
      KPMessageToIVideoMsg(next, &data->msg);
    }
    return 0;
  }
  if (data->msg.type == kPresentMessage) {
    const int decoded = functions->DecompressFrame(instance, data);
    if (data->alpha) *data->alpha = 0;
    return decoded;
  }
  return 0;
}

int VideoCodec::ShowDelayedPicture(VideoTarget* target, NetStream* stream) {
  SObject* object = ObjectOf(target);
  // Only H.264 holds pictures back for reordering; a host that plays or draws the stream itself
  // shows its own.
  if (!functions || codecId != kCodecH264) return 0;
  if (stream && (stream->ExternalFlags() & (IVideoConfig_ExternalBuffering | kHostDrawsMask))) return 0;
  if (DispatchCommand(kCommandEndOfStream, 0) != 1) return 0;
  if (!object || !object->video) {
    noFrame = 0;
    return 1;
  }
  // The picture has the size of the one before it: the surface stays as it is.
  const SBitmapCore& bitmap = object->video->bitmap;
  ShowThrough(object, uint32_t(bitmap.width), uint32_t(bitmap.height), bitmap.HasBits(), bitmap.hasAlpha);
  return 1;
}

void VideoCodec::Requeue(const IVideoMsg* returned, NetStream* stream) {
  Allocator* allocator = stream->MessageAllocator();
  const uint32_t length = returned->length > kMaxMessageLength ? 0 : returned->length;
  if (returned->length != length || (length && !returned->payload)) return;
  KPMessage* copy = KPMessage::NewKPMessage(allocator, length);
  if (!copy) return;
  if (length && (!copy->data || !copy->setSize(allocator, length))) {
    KPMessage::DeleteKPMessage(copy);
    return;
  }
  if (length) std::memcpy(copy->data, returned->payload, length);
  copy->setMsgLen(length);
  copy->type = returned->type;
  copy->setMsgTime(returned->time);
  copy->setStreamID(0);
  stream->RequeueMessage(copy);
}

int VideoCodec::DecompressData(KPMessage* message, NetStream*) {
  if (!functions || !functions->DecompressData || !message) return 0;
  IVideoExternalBufferingDataStruct record{};
  KPMessageToIVideoMsg(message, &record.msg);
  record.accepted = 0;
  functions->DecompressData(instance, &record);
  return record.accepted;
}

int VideoCodec::VideoEmbeddedIsKeyFrame(VideoTarget*, const uint8_t* data, uint32_t length) {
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

int VideoCodec::SetVideoRectangle(VideoTarget* target, const MATRIX* matrix) {
  SObject* object = ObjectOf(target);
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
  Allocator* pixels = host ? host->LargeBufferAllocator() : nullptr;
  if (!pixels) return false;
  const int type = (noPixels == 0 || alpha) ? kBitmap32Bit : kBitmapVideo;
  // Outside the bitmap cache: a frame's pixels are not decoded again when the cache frees them.
  bitmap->list = nullptr;
  const int created = bitmap->PICreate(0, pixels, type, int32_t(width), int32_t(height), nullptr);
  bitmap->hasAlpha = alpha;
  if (created != 1) {
    bitmap->PIFree();
    bitmap->PIInit();
    return false;
  }
  if (type == kBitmap32Bit && bitmap->bits) std::memset(bitmap->bits, 0, bitmap->PixelBytes());
  return true;
}

int VideoCodec::DecompressVideoEmbedded(VideoTarget* target, const uint8_t* data, uint32_t length, uint32_t time,
                                        uint16_t frameRate, uint16_t frameNumber) {
  SObject* object = ObjectOf(target);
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
