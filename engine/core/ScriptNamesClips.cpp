// What script does to clips through the player: a clip removed (a level's root timeline
// unloads its level), a clip duplicated, and a movie loaded into a clip's place.
#include "core/CorePlayer.h"

#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"

namespace {

// The character that stands for a movie loaded into a clip (id -3).
constexpr uint16_t kLoadedMovieClipId = 0xFFFD;

}  // namespace

void ScriptNames::RemoveSprite(ScriptThread* thread, bool replaceWithEmpty) {
  if (!thread) return;
  ScriptPlayer* movie = thread->movie;
  if (movie && static_cast<ScriptThread*>(movie) == thread && player_->Levels().Find(movie->level) == movie) {
    player_->Levels().Clear(movie->level);
    return;
  }
  SObject* object = thread->rootObject;
  SObject* parent = object ? object->parent : nullptr;
  ScriptThread* owner = parent ? parent->thread : nullptr;
  if (owner) owner->RemoveSprite(object, replaceWithEmpty);
}

ScriptPlayer* ScriptNames::OpenSprite(ScriptThread* thread) {
  SObject* clip = thread ? thread->rootObject : nullptr;
  SObject* parent = clip ? clip->parent : nullptr;
  ScriptThread* owner = parent ? parent->thread : nullptr;
  if (!clip || !owner || parent == &player_->DisplayObjects().root || !clip->character) return nullptr;
  // A clip already replaced is found by its depth: its successor now holds it.
  if (SObject* current = player_->DisplayObjects().FindObject(parent, clip->depth)) clip = current;
  if (!clip->character) return nullptr;
  ScriptPlayer* host = owner->movie;
  ScriptPlayer* movie = AllocatorNew<ScriptPlayer>(player_->MainAllocator(), host ? host->level : 0, player_);
  if (!movie) return nullptr;
  movie->movieFlags |= ScriptPlayer::kLoadedIntoClip;
  // The loader's hold while the clip is placed; the clip takes its own.
  movie->AddClipRef();
  SCharacter* placeholder = movie->CreateClipPlaceholder(kLoadedMovieClipId, kCharacterLoadedMovieClip);
  if (!placeholder) {
    movie->ReleaseClipRef();
    return nullptr;
  }
  placeholder->bounds = clip->character->bounds;

  PlaceInfo info;
  info.TakePlaceOf(clip, placeholder, host ? host->version : 0);
  if (clip->clipDepth) {
    info.clipDepth = clip->clipDepth;
    info.flags |= PlaceInfo::kClipDepth;
  }
  char* name = info.MoveNameFrom(clip);
  if (!player_->DisplayObjects().RemoveObject(parent, clip->depth)) {
    // The clip is still being built: it stays as it is.
    clip->name = name;
    player_->DisplayObjects().IndexName(clip);
    movie->ReleaseClipRef();
    return nullptr;
  }
  SObject* placed = player_->DisplayObjects().PlaceObject(parent, &info);
  if (name) AllocatorFree(name);
  bool playing = placed && placed->thread == movie;
  // The clip took its own hold when it started the movie; without it the loader's was the
  // last and the movie is gone.
  movie->ReleaseClipRef();
  return playing ? movie : nullptr;
}

SObject* ScriptNames::CloneSprite(ScriptThread* thread, const char* name, int32_t depth, ScriptObject* init) {
  SObject* clip = thread ? thread->rootObject : nullptr;
  if (!clip || depth > LevelList::kHighestLevel ||
      (thread->movie && static_cast<ScriptThread*>(thread->movie) == thread)) {
    return nullptr;
  }
  SObject* parent = clip->parent;
  ScriptThread* owner = parent ? parent->thread : nullptr;
  return owner ? owner->CloneSprite(clip, name, depth, init) : nullptr;
}
