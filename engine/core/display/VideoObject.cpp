// Video display objects: what a placed video stream holds (decompressor, bitmap, mode), the
// frames it decodes when drawn, and its fill.
#include "core/display/DisplayHost.h"
#include "core/display/DisplayList.h"
#include "core/display/SCharacterShape.h"
#include "core/display/SObject.h"
#include "core/display/Surface.h"
#include "core/display/VideoCodec.h"
#include "core/swf/SCharacter.h"
#include "core/swf/ShapeParser.h"
#include "foundation/Allocator.h"
#include "render/BitmapStore.h"
#include "render/CRaster.h"
#include "render/RColor.h"
#include "render/REdge.h"

#include <android/log.h>

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kOverlayModes = IVideoConfig_HostRenders | IVideoConfig_OutsideBitmap;
// Modes in which the host buffers or shows the video itself; a video in one of them is added to
// the player-wide counts at placement.
constexpr uint32_t kOutsideEngine = IVideoConfig_ExternalBuffering | kOverlayModes;

SVideoRecord* VideoOf(SObject* object) {
  if (!object || !object->character || object->character->kind != kCharacterVideoStream) return nullptr;
  return &object->character->u.video.video;
}

VideoCodec* CodecOf(SObject* object) {
  // The cast is unchecked, so whatever is put in the decompressor slot must be a VideoCodec. The
  // object itself must not be null, unlike in VideoOf.
  return object->video ? static_cast<VideoCodec*>(object->video->decompressor) : nullptr;
}

// Walks from the parent upwards, so the object's own surface is not counted. Every cached surface
// on the way gets the change, and a count that would fall below zero is held at zero.
void CountOverlay(SObject* object, int32_t delta) {
  for (SObject* o = object->parent; o; o = o->parent) {
    if (o->surface) o->surface->overlayCount += delta;
    if (o->surface && o->surface->overlayCount < 0) o->surface->overlayCount = 0;
  }
}

// Milliseconds per frame of the movie, at least 1.
int32_t FrameInterval(DisplayHost* host, const ScriptPlayer* movie) {
  const int64_t rate = movie && host ? host->MovieFrameRate(movie) : 0;  // 16.16
  // An unknown rate counts as 12 frames per second, which gives 83 ms. Otherwise 25 fps is 1638400
  // in 16.16, and 65536000 / 1638400 gives 40 ms; very slow movies stop at 60000.
  if (rate <= 0) return 1000 / 12;
  const int64_t ms = (int64_t(1000) << 16) / rate;
  return ms < 1 ? 1 : int32_t(ms > 60000 ? 60000 : ms);
}

uint16_t FramesPerSecond(DisplayHost* host, const ScriptPlayer* movie) {
  // Adding half of 1.0 rounds to the nearest whole rate: 29.97 becomes 30. The result is at least
  // 1, so callers may divide by it.
  const int64_t fps = movie && host ? (int64_t(host->MovieFrameRate(movie)) + 0x8000) >> 16 : 0;
  return uint16_t(fps < 1 ? 1 : (fps > 0xFFFF ? 0xFFFF : fps));
}

}  // namespace

void PlaceVideoObject(DisplayHost* host, SObject* object) {
  SVideoRecord* video = VideoOf(object);
  if (!video) return;
  // -1 means that no frame has been decoded yet; DecodeTo, VideoObjectSize and the hole colour in
  // BuildVideoEdges all test for it.
  object->videoFrame = -1;
  Allocator* allocator = host ? host->DisplayAllocator() : nullptr;
  // A state that is already there is kept. A new one is built in allocator memory, so
  // ReleaseVideoObject has to run its destructor by hand and free the block.
  if (!object->video && allocator) {
    void* block = allocator->Alloc(sizeof(VideoObjectState));
    if (block) {
      object->video = new (block) VideoObjectState();
      object->video->bitmap.PIInit();
    }
  }
  VideoObjectState* state = object->video;
  if (!state) return;
  state->startTime = host ? int32_t(host->HostClock() & 0x7FFFFFFF) : 0;
  // For other codecs the object keeps its state and empty bitmap, but this function makes no
  // decompressor.
  if (video->codecId != VideoCodec::kCodecSorenson && video->codecId != VideoCodec::kCodecVP6) {
    __android_log_print(ANDROID_LOG_ERROR, "VIDEODEC", "video stream with codec %u is not played",
                        unsigned(video->codecId));
    return;
  }
  VideoCodec::CreateEmbeddedDecompressor(host, object);
  VideoCodec* codec = CodecOf(object);
  // A codec here also proves that host is not null, since CreateEmbeddedDecompressor stores null
  // without one; the code below relies on that.
  if (!codec) return;
  EmbeddedVideoState& shared = host->EmbeddedVideo();
  ScriptPlayer* movie = object->character->player;
  EmbeddedAudioLink* audio = movie ? host->MovieEmbeddedAudio(movie) : nullptr;
  codec->state = &shared;
  codec->audioLink = audio;

  IVideoMetaDataStruct metadata{};
  ScriptThread* timeline = object->thread;
  const bool soundTags = timeline && host->TimelineHasEmbeddedAudio(timeline);
  // The first video on a timeline with sound tags becomes the receiver of the movie's sound; later
  // ones find the link taken. The link is a plain pointer that adds no reference here.
  if (soundTags && audio && !audio->decompressor) {
    metadata.hasAudio = 1;
    audio->decompressor = codec;
  }
  metadata.hasVideo = 1;
  // Frames times milliseconds per frame, in 64 bits and capped to 31: 250 frames at 40 ms give
  // 10000.
  const int64_t duration = int64_t(video->frameCount) * FrameInterval(host, movie);
  metadata.duration = int32_t(duration > 0x7FFFFFFF ? 0x7FFFFFFF : duration);
  metadata.width = uint32_t(object->character->bounds.xmax > 0 ? object->character->bounds.xmax : 0) / 20;
  metadata.height = uint32_t(object->character->bounds.ymax > 0 ? object->character->bounds.ymax : 0) / 20;
  metadata.embedded = 1;
  codec->SendMetaData(&metadata);

  // Every decompressor is asked, since the host makes its decoder when asked; the player's
  // answer is the first one and stays until the receiver of the movie's sound goes.
  uint32_t answer = 0;
  if (!codec->QueryVideoConfigFlags(0, &answer)) answer = shared.mediaConfig;
  if (shared.configFlags == EmbeddedVideoState::kFlagsNotAsked) shared.configFlags = answer;
  const uint32_t mode = shared.configFlags;
  state->mode = mode;
  if (mode & kOverlayModes) {
    CountOverlay(object, 1);
    state->overlayCounted = 1;
  }
  if (mode & IVideoConfig_Unplayable) {
    // The sound link has to let go before the slot's reference is dropped, or it could be left
    // pointing at a deleted codec.
    if (audio && audio->decompressor == codec) audio->decompressor = nullptr;
    state->decompressor = nullptr;
    codec->DecRef();
    return;
  }
  if (mode & kOutsideEngine) {
    ++shared.overlayCount;
    ++shared.externalCount;
    state->externalCounted = 1;
  }
}

// The overlay counts of the surfaces above are not lowered here, and LeaveVideoOverlay does
// nothing once object->video is null. A counted video therefore has to leave its overlay first.
void ReleaseVideoObject(SObject* object) {
  VideoObjectState* state = object->video;
  if (!state) return;
  object->video = nullptr;
  state->bitmap.PIFree();
  if (VideoDecompressor* decompressor = state->decompressor) {
    state->decompressor = nullptr;
    DisplayHost* host = object->Host();
    if (host && state->externalCounted && host->EmbeddedVideo().overlayCount > 0) {
      --host->EmbeddedVideo().overlayCount;
    }
    decompressor->DecRef();
  }
  state->~VideoObjectState();
  AllocatorFree(state);
}

void EnterVideoOverlay(SObject* object) {
  if (!object->video || object->video->overlayCounted) return;
  CountOverlay(object, 1);
  object->video->overlayCounted = 1;
}

// Must run while the parent chain is the one that was counted, because CountOverlay walks the
// current parents.
void LeaveVideoOverlay(SObject* object) {
  if (object->video && object->video->overlayCounted) {
    CountOverlay(object, -1);
    object->video->overlayCounted = 0;
  }
}

// Tries three sources in turn: the host's answer, the decoded bitmap, then the character's bounds.
// The first two count only after a frame has been decoded.
void VideoObjectSize(SObject* object, uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  if (!VideoOf(object)) return;
  VideoCodec* codec = CodecOf(object);
  if (codec && codec->functions && object->videoFrame >= 0) {
    // The host decompressor's answer to the information request; a host that reads sizes only
    // from stream messages answers none for embedded frames, whose decoded size the bitmap has.
    if (codec->FrameDimensions(width, height)) return;
    const SBitmapCore* bitmap = &object->video->bitmap;
    if (bitmap->width > 0 && bitmap->height > 0) {
      *width = uint32_t(bitmap->width);
      *height = uint32_t(bitmap->height);
      return;
    }
  }
  // Twips to pixels, 20 to one: an xmax of 6400 gives 320, and a negative edge gives 0.
  const SRECT& b = object->character->bounds;
  *width = uint32_t(b.xmax > 0 ? b.xmax : 0) / 20;
  *height = uint32_t(b.ymax > 0 ? b.ymax : 0) / 20;
}

namespace {

// Decodes up to the frame the object is to show: from the frame after the current one when
// no key frame lies between, else from the nearest key frame at or before the target.
void DecodeTo(SObject* object, VideoCodec* codec, SVideoRecord* video) {
  if (video->frameCount == 0 || !video->frames || !video->frameLengths) return;
  // The ratio wraps round the stream: 12 in a stream of 10 frames shows frame 2. An index without
  // data falls back to the nearest earlier one that has some.
  int32_t target = int32_t(object->ratio) % int32_t(video->frameCount);
  while (target > 0 && !video->frames[target]) --target;
  if (!video->frames[target] || target == object->videoFrame) return;
  // Looks back for a key frame and settles for frame 0 if the host recognises none.
  int32_t start = target;
  while (start > 0 && !(video->frames[start] && codec->VideoEmbeddedIsKeyFrame(object, video->frames[start],
                                                                               uint32_t(video->frameLengths[start])))) {
    --start;
  }
  // With frame 7 shown, target 10 and a key frame at 5, decoding goes on at 8. With the key frame
  // at 9 it starts there and skips 8. Going backwards, to 3 say, restarts from the key frame.
  if (object->videoFrame >= 0 && object->videoFrame < target && start <= object->videoFrame)
    start = object->videoFrame + 1;
  // The time comes from the enclosing timeline, not from the video's frame number: frame 50 at 40
  // ms gives 2000. All frames decoded in one pass carry the same time.
  ScriptThread* timeline = object->parent ? object->parent->thread : object->thread;
  ScriptPlayer* movie = object->character->player;
  DisplayHost* host = object->Host();
  const int32_t interval = FrameInterval(host, movie);
  const int32_t current = timeline && host ? host->TimelineFrame(timeline) : 0;
  const int64_t enclosing = current > 0 ? current : 0;
  const uint32_t time = uint32_t(enclosing * interval > 0x7FFFFFFF ? 0x7FFFFFFF : enclosing * interval);
  for (int32_t f = start; f <= target; ++f) {
    if (!video->frames[f]) continue;
    const int decoded = codec->DecompressVideoEmbedded(object, video->frames[f], uint32_t(video->frameLengths[f]), time,
                                                       uint16_t(interval), uint16_t(f));
    // Frames handed to the host's buffers answer 0 too: the host needs every one of them.
    if (!decoded && !(object->video->mode & IVideoConfig_ExternalBuffering)) break;
  }
  // Recorded even if the loop broke off, so a failing frame is not tried again until the target
  // changes.
  object->videoFrame = int16_t(target);
  object->video->clear = 0;
}

bool RectangleEdges(SObject* object, const STransform* t, RColor* fill) {
  SetRectangleEdges(object, t, fill);
  return true;
}

}  // namespace

bool BuildVideoEdges(SObject* object, const STransform* t, CRaster* raster) {
  SVideoRecord* video = VideoOf(object);
  DisplayList* display = object->display;
  if (!video || !display || !display->poolsReady) return true;
  VideoCodec* codec = CodecOf(object);
  if (codec) {
    codec->SetVideoRectangle(object, &t->mat);
    // Only an embedded stream follows its timeline: a NetStream's video (its decompressor in the
    // object's slot) keeps what the host has buffered, which this command would throw away.
    if (codec->embedded && (object->video->mode & IVideoConfig_ExternalBuffering)) {
      ScriptThread* timeline = object->parent ? object->parent->thread : nullptr;
      DisplayHost* host = object->Host();
      const int32_t frame = timeline && host ? host->TimelineFrame(timeline) : 0;
      const int32_t fps = FramesPerSecond(host, object->character->player);
      const int32_t nudge = 2000 / fps;
      const int64_t moved = int64_t(frame) - object->video->nudgeFrame;
      // The first draw sends a seek, as nudgeFrame starts at -1. After that the distance is
      // measured from the last seek, not the last draw, so small steps add up.
      if (object->video->nudgeFrame < 0 || moved > nudge || moved < -nudge) {
        codec->DispatchCommand(VideoDecompressor::kCommandSeek, 0xFFFFFFFFu);
        object->video->nudgeFrame = frame < 0 ? 0 : frame;
      }
    }
    // Decoding comes before the raster test, so the decoder keeps up even when nothing is to be
    // drawn.
    DecodeTo(object, codec, video);
  }
  if (!raster || !object->video) return true;
  SBitmapCore* bitmap = &object->video->bitmap;
  const uint32_t mode = object->video->mode;
  if (mode & kOverlayModes) {
    // The host shows the picture: the engine leaves a hole in its own drawing.
    RColor* fill = static_cast<RColor*>(display->fillPool.Alloc());
    if (!fill) return true;
    std::memset(static_cast<void*>(fill), 0, sizeof(RColor));
    fill->SetUp(raster);
    // Transparent where the host shows its frames, opaque black before the first one.
    const bool black = (mode & IVideoConfig_OutsideBitmap) || object->videoFrame < 0;
    fill->SetSolid(SRGB{uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(black ? 255 : 0)});
    fill->transparent = 0;
    fill->layer = 0;
    fill->BuildCache();
    return RectangleEdges(object, t, fill);
  }
  // The width test guards the divisions below; ReallocBitmap refuses a zero on either side, so it
  // stands for the height too. A cleared video stays hidden until DecodeTo reaches another frame.
  const bool ready = codec && !codec->noFrame && bitmap->width > 0 && !object->video->clear;
  if (!ready) return true;
  // The scales are 16.16 twips per bitmap pixel: bounds 6400 twips wide over 320 pixels give 20.0,
  // stored as 1310720. A bitmap of 160 pixels would give 40.0 and fill the same bounds.
  const SRECT& b = object->character->bounds;
  // Bitmap pixels onto the character's bounds.
  const MATRIX pixelsToTwips{int32_t((int64_t(b.xmax - b.xmin) << 16) / bitmap->width),  0,      0,
                             int32_t((int64_t(b.ymax - b.ymin) << 16) / bitmap->height), b.xmin, b.ymin};
  // Blending is asked for when the picture has alpha or the colour transform lowers it; an
  // alphaMul of 256 leaves it unchanged.
  RColor* fill = NewClippedBitmapFill(display, raster, bitmap, 0, t, pixelsToTwips,
                                      bitmap->hasAlpha || (t->cxform.flags != 0 && t->cxform.alphaMul < 256));
  if (!fill) return true;
  return RectangleEdges(object, t, fill);
}
