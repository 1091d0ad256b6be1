// The frame loop of a timeline: advancing, drawing and seeking frames, the tag table and
// the control tags that place, move and remove objects, queue actions and name frames.
#include "core/ScriptThread.h"

#include "core/VideoConsumerThreadList.h"

#include "core/AudioConsumerThreadList.h"
#include "core/navigation/CoreNavigation.h"
#include "core/CorePlayer.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "foundation/CStringHelpers.h"
#include "net/security/SecurityContext.h"

#include <cstdio>

namespace {

// A movie that only lends its characters to others: its root timeline shows nothing.
constexpr uint32_t kMovieLibrary = 0x200;
constexpr int32_t kActionPriority = 0x7FFFFFFF;
constexpr int32_t kLocalTagLimit = 0x1FFFFFFF;

bool IsNewerScriptEngineTag(int code) {
  return code == kTagNewerScript72 || code == kTagNewerScript76 || code == kTagNewerScript82 ||
         code == kTagNewerScript85 || code == kTagNewerScript86 || code == kTagNewerScript87;
}

}  // namespace

ScriptThread::ScriptThread() {
  flags = kRootStreamStopped | kPlayedOrSought;
  flags |= kGeometryStale;
  clipEvents.SetThread(this);
  clipEvents.SetOwnerList(&displayList);
  ClearState();
}

ScriptThread::~ScriptThread() {
  // The stream would otherwise keep feeding a timeline that is gone.
  if (audioSource) audioSource->DeleteThread(this);
  if (videoSource) videoSource->ForgetVideoThread(this);
  FreeScriptObject();
  SetSecurityContext(nullptr);
  StopStream();
  LeaveMixer(GetPlayer());
  if (CorePlayer* player = GetPlayer()) player->Tick().ForgetTimeline(this);
  if (displayList) displayList->RemoveThread(this);
}

CorePlayer* ScriptThread::GetPlayer() const { return displayList ? displayList->player : nullptr; }

bool ScriptThread::IsRootTimeline() const { return movie && static_cast<const ScriptThread*>(movie) == this; }

bool ScriptThread::InDeviceFontMovie() const { return movie && (movie->movieFlags & ScriptPlayer::kFontMovie); }

void ScriptThread::AbortBadData(const char* detail) {
  if (!movie) return;
  movie->NoteFailure("timeline", parser.tagCode, parser.script, parser.pos, detail);
  movie->AbortPlayer(ZI_ErrorCorruptData);
}

void ScriptThread::ClearState() {
  curFrame = -1;
  curLabel = nullptr;
  flags &= ~(kSkipNextAdvance | kSuppressActions | kSeeking | kAtEnd);
  flags |= kPlaying | kLooping;
  tagLimit = 0;
  xAngle = yAngle = 0;
  rotation = 0;
  xScale = yScale = 100.0;
  parser.pos = 0;
  parser.script = nullptr;
  StopStream();
  frameCount = 0;
  errorState = 0;
  lastSoundFrame = -1;
}

bool ScriptThread::AttachSprite(DisplayList* list, SObject* object, SCharacter* sprite) {
  ScriptPlayer* owner = sprite ? sprite->player : nullptr;
  if (!owner || !object) return false;
  movie = owner;
  displayList = list;
  rootObject = object;
  layer = object->depth;
  if (object->parent && object->parent->thread) fallbackMovie = object->parent->thread->movie;
  SetSecurityContext(owner->securityContext);
  const int placingVersion = fallbackMovie ? fallbackMovie->version : owner->version;
  // The empty sprite that stands in for an unloaded clip has no tags at all.
  if (!sprite->data && sprite->length == 0) {
    if (list && list->host) StartClipEvents(*list->host, this, object, placingVersion);
    return true;
  }
  const uint8_t* script = owner->Script();
  if (!script || !sprite->data || sprite->length < 0) return false;
  int64_t start = sprite->Body() - script;
  int64_t end = start + sprite->length;
  if (start < 0 || end > owner->tagLimit) return false;
  tagStart = int32_t(start);
  tagLimit = int32_t(end);
  parser.Attach(owner, script, tagStart, owner->version, tagLimit, 0);
  frameCount = sprite->u.sprite.frameCount;
  if (list && list->host) StartClipEvents(*list->host, this, object, placingVersion);
  return true;
}

void ScriptThread::AttachPrivate(DisplayList* list, SObject* object) {
  displayList = list;
  rootObject = object;
  layer = object ? object->depth : 0;
  movie = object && object->character ? object->character->player : nullptr;
  SetSecurityContext(movie ? movie->securityContext : nullptr);
  flags |= kPrivateOwner;
  flags &= ~kPlaying;
}

int ScriptThread::DoFrame(int advance, int rebuild) {
  if (flags & kSkipNextAdvance) {
    flags &= ~kSkipNextAdvance;
    return 0;
  }
  if (flags & kRemoved) return 0;
  if (IsRootTimeline() && (movie->movieFlags & ScriptPlayer::kPlaceholderPending)) {
    // A clip met content for the newer script engine: the objects go first, then the
    // characters with the movie, and the placeholder plays in its place.
    movie->movieFlags &= ~ScriptPlayer::kPlaceholderPending;
    StopStream();
    if (movie->movieFlags & ScriptPlayer::kLoadedIntoClip) {
      // A movie loaded into a clip lives on the clip's hold: taking the clip off the stage
      // releases the movie, this timeline with it, so nothing of either is touched after and
      // no placeholder plays in the clip (on purpose: it would have no movie to play in).
      RemoveRootObject();
      return kDrawNewerScriptEngine;
    }
    RemoveRootObject();
    movie->PushWholeSWF(kPlaceholderMovie, kPlaceholderMovieSize, ScriptPlayer::kCopy);
    return kDrawNewerScriptEngine;
  }
  {
    BehaviorList::DispatchGuard guard(clipEvents);
    bool ran = clipEvents.DoEvent(kClipEventEnterFrame);
    // What the event ran may have removed the clip, and this timeline with it.
    if (guard.Removed()) return 0;
    enterFrameRan = ran ? 1 : 0;
  }
  if (!(flags & kPlaying) && !rebuild) return 0;
  int32_t target = curFrame + advance;
  if (IsRootTimeline() && target > numFramesLoaded) target = numFramesLoaded;
  bool seek = false;
  if (rebuild) {
    target = curFrame;
    ++curFrame;
    seek = true;
  }
  int result = DrawFrame(target, seek);
  if (result == kDrawWaiting) return result;
  if (result == kDrawNewerScriptEngine) {
    StopStream();
    if (movie) movie->PushWholeSWF(kPlaceholderMovie, kPlaceholderMovieSize, ScriptPlayer::kCopy);
    return result;
  }
  if (result < 0) {
    StopStream();
    flags &= ~kPlaying;
    return result;
  }
  if (result == kDrawEnd) {
    StopStream();
    if ((flags & kLooping) && frameCount > 1) return DrawFrame(0, true);
    flags &= ~kPlaying;
  }
  return result;
}

void ScriptThread::RemoveRootObject() {
  SObject* object = rootObject;
  rootObject = nullptr;
  if (!object || !displayList || !object->parent) return;
  if (displayList->FindObject(object->parent, object->depth) == object) {
    displayList->RemoveObject(object->parent, object->depth);
  }
}

bool ScriptThread::CreateRootObject() {
  if (!displayList || !movie) return false;
  SCharacter* clip = movie->FindCharacter(kRootClipId);
  if (!clip) {
    clip = movie->CreateCharacter(kRootClipId);
    if (clip) clip->kind = kCharacterRootClip;
  }
  if (!clip) return false;
  PlaceInfo info;
  info.character = clip;
  info.depth = layer;
  info.flags = PlaceInfo::kCharacter;
  info.version = movie->version;
  SObject* object = displayList->PlaceObject(&displayList->root, &info);
  if (!object) return false;
  object->thread = this;
  rootObject = object;
  return true;
}

int ScriptThread::DrawFrame(int32_t frame, bool seek) {
  if (errorState != 0) return errorState;
  if (!movie || !(movie->movieFlags & ScriptPlayer::kHeaderRead)) return kDrawWaiting;
  bool streamedSound = (movie->loadFlags & ScriptPlayer::kLoadStreamSound) != 0;
  if (IsRootTimeline() && (movie->movieFlags & kMovieLibrary) && !streamedSound) return kDrawDone;
  if (flags & kRemoved) return kDrawDone;
  if (!rootObject && !streamedSound && !CreateRootObject()) return kDrawNoRoot;
  if (!seek) return DoTags(frame);
  flags |= kSeeking;
  int result = SeekTo(frame);
  flags &= ~kSeeking;
  return result;
}

// Frames between the current one and the target are replayed without actions or sounds;
// only the target frame runs them.
int ScriptThread::SeekTo(int32_t frame) {
  bool backwards = frame < curFrame;
  if (backwards) {
    parser.pos = tagStart;
    curFrame = -1;
    curLabel = nullptr;
    flags &= ~kAtEnd;
    // Before the hold takes the objects off the stage, where the reset looks for the video.
    if (movie && movie->embeddedAudio.decompressor) movie->resetEmbeddedDecompressor();
    if (displayList) displayList->BeginHold(rootObject);
  }
  flags |= kSuppressActions | kPlayedOrSought;
  DoTags(frame - 1);
  flags &= ~kSuppressActions;
  int result = DoTags(frame);
  if (backwards && displayList) displayList->FinishHold();
  return result;
}

int ScriptThread::DoTags(int32_t frame) {
  int result = kDrawDone;
  CorePlayer* player = GetPlayer();
  while (result == kDrawDone && curFrame < frame && !(player && player->Tick().Halted())) result = DoTag();
  return result;
}

int ScriptThread::DoTag() {
  if (flags & kAtEnd) return kDrawEnd;
  if (!movie || !parser.script) return kDrawWaiting;
  bool streamedSound = (movie->loadFlags & ScriptPlayer::kLoadStreamSound) != 0;
  if (!streamedSound && !movie->CheckAssetsLoaded()) return kDrawWaiting;
  if (parser.pos < tagStart) parser.pos = tagStart;
  // A streaming movie's loader keeps the parser's end at the bytes present; tags are read
  // against the movie's whole length, as the frame scan reads them, so that a tag still
  // arriving is a wait rather than bad data.
  if (IsRootTimeline() && movie->DataEnd() > parser.endBound) parser.endBound = movie->DataEnd();
  int code = parser.GetTag(tagLimit);
  if (code == SParser::kTagIncomplete) return kDrawWaiting;
  if (code == SParser::kTagBadData) return kDrawBadData;

  if (!movie->DoDefinitionTag(parser, code)) {
    bool controlsSkipped = IsRootTimeline() && (movie->movieFlags & kMovieLibrary) && !streamedSound;
    if (IsNewerScriptEngineTag(code)) {
      if (CorePlayer* player = GetPlayer()) player->NotifyError(ZI_ErrorNewerScriptEngine);
      movie->movieFlags |= ScriptPlayer::kNewerScriptEngineRefused;
      if (!IsRootTimeline() || (movie->movieFlags & ScriptPlayer::kLoadedIntoClip)) {
        // A clip cannot take the movie down from here: the objects of the movie's root
        // timeline (this clip's among them) use the characters that go with it, and this
        // timeline runs inside one of them. The clip stops; the root timeline replaces the
        // movie when it plays next. A movie loaded into a clip waits likewise: taking its
        // clip off the stage frees the movie, and the callers up this stack still use it.
        movie->movieFlags |= ScriptPlayer::kPlaceholderPending;
        flags |= kAtEnd;
        flags &= ~(kPlaying | kLooping);
        return kDrawEnd;
      }
      // The objects shown refer to characters that go with the movie.
      RemoveRootObject();
      movie->ClearScript();
      return kDrawNewerScriptEngine;
    }
    if (!controlsSkipped) DoControlTag(code);
  }
  parser.pos = parser.tagEnd;
  return errorState;
}

void ScriptThread::DoControlTag(int code) {
  switch (code) {
    case kTagEnd:
      flags |= kAtEnd;
      break;
    case kTagShowFrame:
      ++curFrame;
      break;
    case kTagFreeCharacter:
      break;
    case kTagPlaceObject:
      PlaceObject();
      break;
    case kTagRemoveObject:
    case kTagRemoveObject2:
      RemoveObject();
      break;
    case kTagSetBackgroundColor:
      SetBackgroundColor();
      break;
    case kTagDoAction:
      if (!InDeviceFontMovie() && !(flags & kSuppressActions)) QueueActions(DisplayList::kActionList);
      break;
    case kTagStartSound:
      if (!sndChannel && !(flags & kSuppressActions)) lastSoundFrame = curFrame;
      // A timeline with a stream starts its sounds as the stream reads them.
      if (!sndChannel && !(flags & kSuppressActions)) StartSound(parser, 0, nullptr, -1, 0);
      break;
    case kTagSoundStreamHead:
    case kTagSoundStreamHead2:
      SoundStreamHead();
      break;
    case kTagSoundStreamBlock:
      if (!sndChannel) {
        SoundStreamBlock();
      } else if (stream.audioToVideo) {
        DoEmbedVideoSoundFrame();
      }
      break;
    case kTagDefineSound:
      break;
    case kTagPlaceObject2:
      PlaceObject2or3(true);
      break;
    case kTagPlaceObject3:
      PlaceObject2or3(false);
      break;
    case kTagFrameLabel:
      curLabel = parser.GetStringPtr();
      break;
    case kTagDoInitAction:
      if (!InDeviceFontMovie()) DefineInitActions();
      break;
    case kTagScriptLimits:
      SetScriptLimits();
      break;
    case kTagFileAttributes:
      break;
    default:
      break;
  }
}

void ScriptThread::QueueActions(int list) {
  if (!displayList) return;
  displayList->PushAction(parser.script + parser.pos, parser.pos, this, list, kActionPriority);
}

void ScriptThread::SetBackgroundColor() {
  if (InDeviceFontMovie() || !displayList) return;
  SRGB color = parser.GetColor(false);
  CorePlayer* player = GetPlayer();
  if (player && player->Tick().Halted()) return;
  displayList->SetBackgroundColor(color, 1);
}

// A sprite that places itself (or another that places it) builds its first frame inside its own,
// depth first, until the display list refuses to nest deeper. Refusing alone is not enough: a
// sprite that places two copies of itself (removing one) then builds a tree of 2^1024 clips a
// level at a time, a few at once, which keeps the player busy for ever with no frame shown. The
// limit is the display list's (kMaxNesting, 1024): far deeper than any authored movie nests, its
// recursion fits the player thread's stack, and a refusal there halts the player with the
// nesting limit error, as script recursion does at its limit. Every timeline then stops placing
// (Aborted), so the levels above finish their tags at once: the movie stops after about a
// thousand placements, whatever it multiplies.
// A sprite that multiplies from frame to frame instead stops when the memory budget runs out;
// the frames before take time in proportion to their clips. Whatever a movie's frames place,
// the player's thread is not held by them for longer than a script may hold it: a tick that has
// placed objects for longer than the script time-out halts the player the same way.
void ScriptThread::PlaceUnderClip(PlaceInfo* info) {
  char detail[96];
  if (DisplayList::Nesting(rootObject) >= DisplayList::kMaxNesting) {
    std::snprintf(detail, sizeof detail, "clips nested %d deep, the most the player shows", DisplayList::kMaxNesting);
  } else if (PlacingTooLong()) {
    std::snprintf(detail, sizeof detail, "the frame placed objects for longer than the script time-out (%d ms)",
                  int(GetPlayer()->Settings().ScriptTimeout()));
  } else {
    displayList->PlaceObject(rootObject, info);
    return;
  }
  movie->NoteFailure("timeline", parser.tagCode, parser.script, parser.pos, detail);
  movie->AbortPlayer(ZI_ErrorScriptStackLimit);
}

bool ScriptThread::PlacingTooLong() {
  constexpr uint32_t kPlacementsPerClockRead = 4096;
  CorePlayer* player = GetPlayer();
  if (!player || ++displayList->timelinePlacements % kPlacementsPerClockRead != 0) return false;
  const uint32_t now = player->GetTime() & CorePlayer::kClockMask;
  const uint32_t placing = (now - player->Scripts().TickStartTime()) & CorePlayer::kClockMask;
  return placing > uint32_t(player->Settings().ScriptTimeout());
}

bool ScriptThread::Aborted() const {
  CorePlayer* player = GetPlayer();
  return player && player->Tick().Halted();
}

void ScriptThread::PlaceObject() {
  PlaceInfo info;
  info.flags = PlaceInfo::kCharacter | PlaceInfo::kMatrix;
  uint16_t id = parser.GetWord();
  info.depth = parser.GetWord();
  if (Aborted()) return;
  info.character = movie->FindCharacter(id);
  if (!info.character) {
    AbortBadData("placed character is not defined");
    return;
  }
  parser.GetMatrix(&info.mat);
  if (parser.pos < parser.tagEnd) {
    parser.GetColorTransform(&info.cxform, false);
    info.flags |= PlaceInfo::kColorTransform;
  }
  info.version = movie->version;
  if (Aborted() || !rootObject || !displayList) return;
  PlaceUnderClip(&info);
}

void ScriptThread::PlaceObject2or3(bool isPlaceObject2) {
  if (!rootObject || !displayList) return;
  PlaceInfo info;
  int32_t placeFlags = parser.GetByte();
  if (!isPlaceObject2) placeFlags |= int32_t(parser.GetByte()) << 8;
  info.flags = placeFlags;
  info.depth = parser.GetWord();
  if (placeFlags & PlaceInfo::kCharacter) {
    info.character = movie->FindCharacter(parser.GetWord());
    if (!info.character) return;
  }
  if (placeFlags & PlaceInfo::kMatrix) parser.GetMatrix(&info.mat);
  if (placeFlags & PlaceInfo::kColorTransform) parser.GetColorTransform(&info.cxform, true);
  if (placeFlags & PlaceInfo::kRatio) info.ratio = parser.GetWord();
  if (placeFlags & PlaceInfo::kName) info.name = parser.GetStringPtr();
  if (placeFlags & PlaceInfo::kClipDepth) info.clipDepth = parser.GetWord();
  if (!isPlaceObject2) {
    if (placeFlags & PlaceInfo::kFilters) CoreNavigation::SkipFilters(parser);
    if (placeFlags & PlaceInfo::kBlendMode) parser.GetByte();
    if (placeFlags & PlaceInfo::kCacheAsBitmap) info.cacheAsBitmap = parser.GetByte();
  }
  if (Aborted()) return;
  if (parser.pos > parser.tagEnd) {
    // Filters that claim more bytes than the tag holds.
    AbortBadData("filters run past the end of the tag");
    return;
  }
  if (placeFlags & PlaceInfo::kClipActions) {
    info.actions = parser.script + parser.pos;
    info.actionsLength = parser.tagEnd - parser.pos;
    // Clip actions written into a movie run in that movie's sandbox.
    info.SetContext(movie->securityContext);
  }
  info.version = movie->version;
  if (placeFlags & PlaceInfo::kMove) {
    displayList->MoveObject(rootObject, &info);
  } else {
    PlaceUnderClip(&info);
  }
}

void ScriptThread::RemoveObject() {
  if (parser.tagCode == kTagRemoveObject) parser.GetWord();
  int32_t depth = parser.GetWord();
  if (Aborted() || !rootObject || !displayList) return;
  displayList->RemoveObject(rootObject, depth);
}

void ScriptThread::DefineInitActions() {
  uint16_t id = parser.GetWord();
  if (Aborted()) return;
  SCharacter* sprite = movie->FindCharacter(id);
  if (!sprite || sprite->kind != kCharacterSprite || sprite->u.sprite.initActionsQueued) return;
  QueueActions(DisplayList::kInitActionList);
  sprite->u.sprite.initActionsQueued = 1;
}

void ScriptThread::SetScriptLimits() {
  int32_t depth = parser.GetWord();
  int32_t seconds = parser.GetWord();
  CorePlayer* player = GetPlayer();
  if (!player || player->Tick().Halted()) return;
  player->Settings().SetScriptLimits(depth, seconds);
}

void ScriptThread::Seek(int32_t frame) {
  StopPlay();
  DrawFrame(frame > 0 ? frame : 0, true);
}

void ScriptThread::Play(bool rewindAtEnd) {
  flags |= kPlayedOrSought;
  if (rewindAtEnd && !(flags & kLooping) && curFrame >= frameCount - 1) Seek(0);
  flags |= kPlaying;
}

void ScriptThread::StopPlay() {
  flags &= ~kPlaying;
  StopStream();
}

void ScriptThread::StopStream() {
  if (CSoundChannel* channel = sndChannel) {
    sndChannel = nullptr;
    channel->Stop();
    channel->Release();
  }
  if (IsRootTimeline()) {
    flags |= kRootStreamStopped;
  } else {
    flags &= ~kRootStreamStopped;
  }
}

int32_t ScriptThread::FindLabel(const char* name, int32_t fromFrame) {
  if (!name || !movie || !parser.script) return -1;
  SParser reader;
  reader.Attach(nullptr, parser.script, tagStart, parser.swfVersion, tagLimit, 0);
  int32_t frame = 0;
  for (;;) {
    int code = reader.ParseTagWithNoSWFValidityCheck(tagLimit);
    if (code == SParser::kTagIncomplete) return -1;
    if (code == SParser::kTagBadData) {
      if (CorePlayer* player = GetPlayer()) player->Tick().MarkBadMovieData();
      return -1;
    }
    if (code == kTagEnd) return -1;
    if (code == kTagShowFrame) ++frame;
    if (code == kTagFrameLabel && frame >= fromFrame) {
      const char* label = reader.GetStringPtrSafe();
      if (label && StrEqual(label, name)) return frame;
    }
    reader.pos = reader.tagEnd;
  }
}

int32_t ScriptThread::LocalDoTags(const uint8_t* data) {
  const uint8_t* script = parser.script;
  if (!data || !script || data < script) return 0;
  int64_t start = data - script;
  int32_t end = movie ? movie->tagLimit : parser.endBound;
  if (start >= end) return 0;
  SParser reader;
  reader.Attach(nullptr, script, int32_t(start), parser.swfVersion, end, 0);
  for (;;) {
    int code = reader.ParseTagWithNoSWFValidityCheck(kLocalTagLimit);
    if (code < 0) {
      if (CorePlayer* player = GetPlayer()) player->Tick().MarkBadMovieData();
      return 0;
    }
    reader.pos = reader.tagEnd;
    if (code == kTagEnd) return int32_t(reader.tagEnd - start);
  }
}
