// Host image decoding: for bitmap tags, the request the host decodes for, the character's
// bitmap handed out as the decode target and the end of the decode; for loaded image files,
// the synthetic one-frame movie the pixels (or a baseline JPEG file) are wrapped in.
#include "core/stream/StreamImageManager.h"
#include "core/CoreHost.h"

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/DelayedEventQueue.h"
#include "core/SwfDataParser.h"
#include "core/swf/PlatformJpeg.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "net/url/URLStream.h"

#include <cstring>

namespace {

// Data that begins with these bytes skips the engine's own JPEG path in HandleStreamImageData and
// is passed to the host whole, mark included.
constexpr char kImageProxyMark[] = "_IMAGEPROXY_";
// sizeof counts the terminating zero, which the data does not carry, so it is taken off.
constexpr int32_t kImageProxyMarkLength = sizeof(kImageProxyMark) - 1;

// The number of bits that hold v (0 for 0).
int ImageMovieBits(uint32_t v) {
  // Shifts v right until nothing is left, counting the steps: 2000 needs 11 bits, 2047 also 11 and
  // 2048 needs 12.
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// A host scale factor the placement can carry: 1..16, anything else is 1.
int ImageMovieScale(uint16_t scale) { return scale >= 1 && scale <= 16 ? scale : 1; }

}  // namespace

// Unlocking comes first because it reaches the bitmap through the request. The writer was built
// with AllocatorNew and is destroyed, while the request is plain zeroed memory and is only freed.
// The host is not told and no stream is closed here.
StreamImageManager::~StreamImageManager() {
  for (StreamImageRequest*& request : requests) {
    if (!request) continue;
    UnlockBitmap(request);
    AllocatorDelete(request->writer);
    AllocatorFree(request);
    request = nullptr;
  }
}

// Returns null when every slot is taken or memory runs out. The request is cleared with memset and
// no constructor runs, so its members must stay plain data for which all zero bits mean "not set":
// no character, no writer, not locked.
StreamImageRequest* StreamImageManager::CreateImageRequest() {
  int slot = 0;
  while (slot < kMaxRequests && requests[slot]) ++slot;
  if (slot == kMaxRequests) return nullptr;
  auto* request = static_cast<StreamImageRequest*>(AllocatorAlloc(player->MainAllocator(), sizeof(StreamImageRequest)));
  if (!request) return nullptr;
  std::memset(request, 0, sizeof(*request));
  // Id 0 never names a request.
  if (++lastId == 0) ++lastId;
  request->id = lastId;
  requests[slot] = request;
  return request;
}

// Hosts name requests by id, never by pointer, so a call that comes after the request was removed
// finds null here instead of freed memory.
StreamImageRequest* StreamImageManager::GetStreamImageRequest(uint32_t id) const {
  if (id == 0) return nullptr;
  for (StreamImageRequest* request : requests) {
    if (request && request->id == id) return request;
  }
  return nullptr;
}

// May be called repeatedly: the flag set in GetDecodeImageBuffer is cleared with the unlock, so a
// lock is given back once even when a decode notification is followed by the removal of the
// request.
void StreamImageManager::UnlockBitmap(StreamImageRequest* request) {
  if (!request->bitmapLocked || !request->requestCharacter) return;
  request->requestCharacter->u.bitmap.core.UnlockBits();
  request->bitmapLocked = 0;
}

// Ends a request and frees it, so the caller's pointer is dead afterwards. Pass cancelAtHost only
// while the host may still be working on it. A nonzero requestStream also gets its stream closed;
// a caller that wants the stream left alone clears that field first.
void StreamImageManager::RemoveImageRequest(StreamImageRequest* request, bool cancelAtHost) {
  if (!request) return;
  CoreHost* platform = player->Host();
  if (cancelAtHost && platform) platform->CancelImageRequest(request->id);
  UnlockBitmap(request);
  if (request->requestStream) MarkStreamComplete(request->requestStream);
  for (StreamImageRequest*& slot : requests) {
    if (slot == request) slot = nullptr;
  }
  // The movie may already point to a newer request, which must stay, so the pointer is cleared
  // only when it is this one.
  if (request->requestMovie && request->requestMovie->pendingImageRequest == request) {
    request->requestMovie->pendingImageRequest = nullptr;
  }
  AllocatorDelete(request->writer);
  AllocatorFree(request);
}

// Takes an id, not a pointer, because the stream may have gone away while the host was decoding.
// An unknown or already deleted stream is ignored; otherwise its close is queued as an event.
void StreamImageManager::MarkStreamComplete(uint32_t streamId) {
  URLStream* stream = player->Events().FindStream(int32_t(streamId));
  if (!stream || stream->deleted) return;
  player->Events().UrlStreamClose_QueueEvent(stream, true);
}

void StreamImageManager::NotifyImageError(ScriptPlayer* movie, int code) {
  player->NotifyError(code);
  if (movie && movie->IsLevelZero()) player->NotifyError(ZI_ErrorMovieStream);
}

// Writes the whole movie in order: header, bitmap as character 1, a shape filled with it as
// character 2, its placement and one show-frame. Callers learn of a failed pixel reservation
// through pixelOffset, which stays 0; no real offset can be 0 because the header comes before the
// pixels.
void StreamImageManager::WriteImageMovie(SwfDataParser* writer, int receiverVersion, const ZI_ImageInfo& info,
                                         const uint8_t* jpeg, uint32_t jpegLength, uint32_t* pixelOffset) {
  if (pixelOffset) *pixelOffset = 0;
  const uint32_t width = info.width;
  const uint32_t height = info.height;
  const int scale = jpeg ? 1 : ImageMovieScale(info.scale);
  // Only the frame is clamped to the limit; the bitmap tag keeps the full size. Clamping before
  // the multiplication also keeps the twips small. An image 100 pixels wide gives 2000.
  const int32_t w = int32_t(width < kImageFrameLimit ? width : kImageFrameLimit) * 20;
  const int32_t h = int32_t(height < kImageFrameLimit ? height : kImageFrameLimit) * 20;
  SRECT frame;
  frame.xmin = 0;
  frame.xmax = w;
  frame.ymin = 0;
  frame.ymax = h;

  writer->PutByte('F');
  writer->PutByte('W');
  writer->PutByte('S');
  writer->PutByte(receiverVersion < 7 ? 6 : 7);
  // The file length is not known yet. Zero holds its place at bytes 4 to 7 until the end of this
  // method.
  writer->PutDWord(0);
  writer->PutRect(frame);
  writer->PutWord(0x0C00);
  writer->PutWord(1);

  if (jpeg) {
    // An empty stream of tables before the file, as the bitmap tag's form has it. It is
    // written start-then-end: the engine's decoder reads it as a tables-only stream, while a
    // stream that begins with the end marker is not one it can read.
    static const uint8_t kEmptyTables[] = {0xFF, 0xD8, 0xFF, 0xD9};
    // Uses character id 1 just as the raw bitmap below does, so the shape that follows fits either
    // form.
    writer->StartTag(kTagDefineBitsJPEG2, true);
    writer->PutWord(1);
    writer->PutData(kEmptyTables, sizeof(kEmptyTables));
    writer->PutData(jpeg, jpegLength);
    writer->FinishTag();
  } else {
    writer->StartTag(kTagRawBitmap, true);
    writer->PutWord(1);
    writer->PutByte(1);  // 32-bit pixels
    writer->PutWord(uint16_t(width));
    writer->PutWord(uint16_t(height));
    writer->PutByte(info.alpha ? 1 : 0);
    // The pixels start on a 4-byte boundary of the buffer.
    const uint8_t padding = uint8_t(3 - writer->Position() % 4);
    writer->PutByte(padding);
    for (uint8_t i = 0; i < padding; ++i) writer->PutByte(0);
    const uint32_t at = writer->Position();
    // Computed in 64 bits since two 16-bit sides times 4 can exceed 32 bits. The pixels are only
    // reserved here, not written: the host fills them in later. On failure the return leaves the
    // movie cut short and its length 0.
    const uint64_t pixelBytes = uint64_t(width) * 4 * height;
    if (pixelBytes > 0x7FFFFFFFu || !writer->Reserve(uint32_t(pixelBytes))) return;
    if (pixelOffset) *pixelOffset = at;
    writer->FinishTag();
  }

  // A rectangle of the frame's size filled with the bitmap, scaled back from twips.
  writer->StartTag(kTagDefineShape, true);
  writer->PutWord(2);
  writer->PutRect(frame);
  // Two fill styles follow, both clipped bitmaps: the first names id 0xFFFF, the second the bitmap
  // with id 1. The edges below select the second.
  writer->PutByte(2);
  writer->PutByte(0x41);
  writer->PutWord(0xFFFF);
  writer->Put20XScale();
  writer->PutByte(0x41);
  writer->PutWord(1);
  writer->Put20XScale();
  writer->PutByte(0);
  // Fill indexes take two bits and line indexes none, which is why the selector further down is
  // written with two bits.
  writer->PutByte(0x20);
  // The extra bit is the sign, since the coordinates are signed. For a 400 by 300 image the larger
  // side is 8000 twips, which needs 13 bits, so 14 are used.
  const int moveBits = ImageMovieBits(uint32_t(w > h ? w : h)) + 1;
  writer->PutBits(0, 1);
  writer->PutBits(0x05, 5);  // move-to and fill style 1
  writer->PutBits(moveBits, 5);
  // The outline starts at the lower right corner (w, h) and runs left, up, right and down, which
  // closes it where it began.
  writer->PutBits(w, moveBits);
  writer->PutBits(h, moveBits);
  writer->PutBits(2, 2);
  writer->PutLine(-w, false);
  writer->PutLine(-h, true);
  writer->PutLine(w, false);
  writer->PutLine(h, true);
  writer->PutBits(0, 6);
  writer->FlushBits();
  writer->FinishTag();

  writer->StartTag(kTagPlaceObject2, false);
  // The matrix flag is added only when the host delivered a reduced image that must be enlarged
  // again.
  writer->PutByte(scale >= 2 ? 0x06 : 0x02);
  writer->PutWord(1);
  writer->PutWord(2);
  if (scale >= 2) {
    writer->PutBits(1, 1);
    writer->PutBits(24, 5);
    // The scale is 16.16 fixed point: 2 becomes 131072. The largest, 16, becomes 1048576 and still
    // fits 24 signed bits.
    writer->PutBits(scale << 16, 24);
    writer->PutBits(scale << 16, 24);
    writer->PutBits(0, 1);
    writer->PutBits(16, 5);
    writer->PutBits(0, 16);
    writer->PutBits(0, 16);
  } else {
    writer->PutBits(0, 1);
    writer->PutBits(0, 1);
    writer->PutBits(16, 5);
  }
  writer->FlushBits();
  writer->FinishTag();

  writer->StartTag(kTagShowFrame, false);
  writer->FinishTag();

  uint8_t* buffer = writer->Buffer();
  const uint32_t size = writer->Position();
  // Stores the final size with the low byte first, so 0x1234 becomes 34 12 00 00.
  // FinishLoadedImage reads it back to learn how long the movie is.
  if (buffer && size >= 8) {
    for (int i = 0; i < 4; ++i) buffer[4 + i] = uint8_t(size >> (8 * i));
  }
}

// True means only that there was a writer to write to. In pixel mode the caller must also check
// *pixels, which stays null when the room could not be reserved.
bool StreamImageManager::WrapImageDataToSWF(StreamImageRequest* request, uint8_t** pixels, const uint8_t* jpeg,
                                            uint32_t jpegLength, bool jpegMode) {
  if (pixels) *pixels = nullptr;
  if (!request || !request->writer) return false;
  const int version = request->requestMovie ? request->requestMovie->version : 6;
  uint32_t offset = 0;
  WriteImageMovie(request->writer, version, request->imageInfo, jpegMode ? jpeg : nullptr, jpegLength, &offset);
  // The address is formed from the offset only after the whole movie is written, so it refers to
  // the buffer as it finally stands.
  if (!jpegMode && pixels && offset) *pixels = request->writer->Buffer() + offset;
  return true;
}

// Chooses who decodes a loaded file. A baseline JPEG is wrapped and started at once when the
// host's creation flags leave JPEG to the engine. Everything else, progressive JPEGs included,
// becomes a request to the host, which ends later in ImageDecodeNotify.
void StreamImageManager::HandleStreamImageData(ScriptPlayer* movie, URLStream* stream) {
  if (!movie) return;
  const uint32_t streamId = stream ? stream->id : 0;
  const uint8_t* data = movie->dataBuf;
  const int32_t length = data ? movie->dataLen : 0;
  CoreHost* host = player->Host();
  const bool proxied =
      length >= kImageProxyMarkLength && std::memcmp(data, kImageProxyMark, kImageProxyMarkLength) == 0;
  const bool engineJpeg = host && (host->CreationFlags() & ZI_CreateEngineDecodesJpeg);
  if (!proxied && engineJpeg && length >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    Allocator* big = player->Globals()->LargeBufferAllocator();
    bool header = false;
    bool progressive = false;
    int width = 0;
    int height = 0;
    {
      PlatformJpeg jpeg(big);
      SParser reader;
      reader.InitParser(nullptr, data, length);
      header = jpeg.ReadJpegHeader(&reader);
      if (header) {
        progressive = jpeg.IsProgressive();
        width = jpeg.Width();
        height = jpeg.Height();
      }
    }
    // The sides are about to be narrowed to 16 bits, where a width of 70000 would turn into 4464.
    if (!header || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
      NotifyImageError(movie, ZI_ErrorImageDecode);
      MarkStreamComplete(streamId);
      return;
    }
    if (!progressive) {
      ZI_ImageInfo info{uint16_t(width), uint16_t(height), 0, 1};
      SwfDataParser writer(big);
      WriteImageMovie(&writer, movie->version, info, data, uint32_t(length), nullptr);
      const uint32_t size = writer.Position();
      // A write dropped for want of memory leaves the movie short of the file.
      const bool whole = size > uint32_t(length);
      uint8_t* buffer = writer.GetBufferAndOwn();
      if (!whole || !movie->InitAsSWF(buffer, int32_t(size))) {
        if (whole) buffer = nullptr;  // InitAsSWF took it
        AllocatorFree(buffer);
        NotifyImageError(movie, ZI_ErrorImageOutOfMemory);
      } else {
        movie->SetImageSoundSecurityContext();
      }
      MarkStreamComplete(streamId);
      return;
    }
  }
  // A request still waiting for the host for this movie is of a load that was replaced.
  if (movie->pendingImageRequest && !movie->pendingImageRequest->requestCharacter) {
    // Clearing the stream id keeps RemoveImageRequest from closing a stream on behalf of the
    // replaced load.
    movie->pendingImageRequest->requestStream = 0;
    RemoveImageRequest(movie->pendingImageRequest, true);
  }
  StreamImageRequest* request = CreateImageRequest();
  if (!request) {
    NotifyImageError(movie, ZI_ErrorImageDecode);
    MarkStreamComplete(streamId);
    return;
  }
  request->requestMovie = movie;
  request->requestStream = streamId;
  movie->pendingImageRequest = request;
  // Kept aside because the request may be freed during the host call, after which its own id can
  // no longer be read.
  const uint32_t id = request->id;
  const ZI_ImageData image{data, uint32_t(length)};
  // A missing host or empty data counts as answer 0 and ends in the same error as a refusal. A
  // positive answer leaves the request pending.
  const int16_t answer = host && data && length > 0 ? host->GetImageInfo(id, &image) : 0;
  if (answer > 0) return;
  // The host may have finished (and removed) the request from inside its answer.
  request = GetStreamImageRequest(id);
  if (!request) return;
  NotifyImageError(movie, ZI_ErrorImageDecode);
  RemoveImageRequest(request, false);
}

// Hands the finished movie to the player movie. The length comes from the movie's own header and
// must lie within what was written. Once the buffer is taken from the writer, deleting the request
// no longer frees it.
void StreamImageManager::FinishLoadedImage(StreamImageRequest* request) {
  ScriptPlayer* movie = request->requestMovie;
  SwfDataParser* writer = request->writer;
  if (!movie || !writer || !writer->Buffer() || writer->Position() < 8) return;
  const uint8_t* head = writer->Buffer();
  const uint32_t size = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
  if (size < 8 || size > writer->Position()) return;
  uint8_t* buffer = writer->GetBufferAndOwn();
  request->imageBuffer.pixels = nullptr;
  if (!movie->InitAsSWF(buffer, int32_t(size))) {
    NotifyImageError(movie, ZI_ErrorImageDecode);
    return;
  }
  movie->SetImageSoundSecurityContext();
}

// Gives the host the memory to decode into. Requests with a character decode straight into that
// character's bitmap; those without get room inside a synthetic movie. The result points into the
// request and is valid only as long as the request exists.
ZI_ImageBuffer* StreamImageManager::GetDecodeImageBuffer(uint32_t id, const ZI_ImageInfo* info) {
  StreamImageRequest* request = GetStreamImageRequest(id);
  if (!request || !info) return nullptr;
  if (!request->requestCharacter) return GetLoadedImageBuffer(request, *info);
  if (info->width == 0 || info->height == 0) return nullptr;
  // Only bitmap tags are decoded by the host so far.
  if (!request->requestCharacter || request->bitmapLocked) return nullptr;
  request->imageInfo = *info;
  SBitmapCore& bitmap = request->requestCharacter->u.bitmap.core;
  bitmap.PIFree();
  player->SetJPEGBeingDecoded(1);
  const int created =
      bitmap.PICreate(0, player->Globals()->LargeBufferAllocator(), kBitmap32Bit, info->width, info->height, nullptr);
  player->SetJPEGBeingDecoded(0);
  if (created != 1) return nullptr;
  // Factors from 2 to 16 are kept; 0, 1 or 17 all become 1.
  bitmap.decodeScale = uint8_t(info->scale > 1 && info->scale <= 16 ? info->scale : 1);
  bitmap.LockBitsForWrite();
  if (!bitmap.writeBits) {
    bitmap.UnlockBits();
    bitmap.PIFree();
    return nullptr;
  }
  request->bitmapLocked = 1;
  // The row length is the bitmap's own, which the host must follow instead of assuming width times
  // 4.
  request->imageBuffer = ZI_ImageBuffer{bitmap.rowBytes, bitmap.writeBits, 4, 0};
  return &request->imageBuffer;
}

// On failure this reports the error and removes the request, so the caller must not touch it after
// a null. The exception is a second call for the same request, which returns null and leaves the
// first buffer in use.
ZI_ImageBuffer* StreamImageManager::GetLoadedImageBuffer(StreamImageRequest* request, const ZI_ImageInfo& info) {
  // One buffer per request: the host's pixels are already going into the first.
  if (request->writer) return nullptr;
  ScriptPlayer* movie = request->requestMovie;
  const uint64_t pixelBytes = uint64_t(info.width) * 4 * info.height;
  // The 64-bit sum matters: 32768 by 32768 pixels need 4294967296 bytes, which would wrap to 0 in
  // 32 bits and pass the check.
  const uint64_t total = pixelBytes + kImageMovieOverhead;
  if (info.width == 0 || info.height == 0 || total > 0x7FFFFFFFu) {
    NotifyImageError(movie, ZI_ErrorImageDecode);
    RemoveImageRequest(request, false);
    return nullptr;
  }
  request->imageInfo = info;
  request->writer = AllocatorNew<SwfDataParser>(player->MainAllocator(), player->Globals()->LargeBufferAllocator());
  bool sized = request->writer && request->writer->CheckBufferSize(uint32_t(total));
  if (request->writer && !sized) {
    // Decoded bitmaps are given back and the allocation tried once more.
    player->Globals()->FreeBitmapCache(size_t(total));
    player->Globals()->largeBlockAllocator.ResetAllocFailedFlag();
    sized = request->writer->CheckBufferSize(uint32_t(total));
  }
  uint8_t* pixels = nullptr;
  if (sized) WrapImageDataToSWF(request, &pixels, nullptr, 0, false);
  // Covers both failures at once: no buffer of the full size, or no room for the pixels while the
  // movie was written.
  if (!pixels) {
    NotifyImageError(movie, ZI_ErrorImageOutOfMemory);
    RemoveImageRequest(request, false);
    return nullptr;
  }
  request->imageBuffer = ZI_ImageBuffer{int32_t(info.width) * 4, pixels, 4, 0};
  return &request->imageBuffer;
}

// For a loaded image this is the end: the movie is started or the error reported, and the request
// is removed, which also closes its stream. A bitmap tag's request stays, with decoded telling
// whether the host's pixels can be used.
void StreamImageManager::ImageDecodeNotify(uint32_t id, int32_t error) {
  StreamImageRequest* request = GetStreamImageRequest(id);
  if (!request) return;
  if (!request->requestCharacter) {
    // The host's pixels are premultiplied already (the buffer's contract), so they are taken
    // as they are.
    if (error != 0 || !request->imageBuffer.pixels) {
      NotifyImageError(request->requestMovie, ZI_ErrorImageDecode);
    } else {
      FinishLoadedImage(request);
    }
    RemoveImageRequest(request, false);
    return;
  }
  // The lock is given back before anything else, since the error path below frees the very bits it
  // covers.
  UnlockBitmap(request);
  if (error == 0) {
    request->decoded = 1;
    return;
  }
  // A half-written bitmap must not be shown: the engine's own decoder gets its turn.
  if (request->requestCharacter) request->requestCharacter->u.bitmap.core.PIFree();
  player->NotifyError(ZI_ErrorImageDecode);
}
