// The device's vector fonts: font movies the host hands over, kept for the life of the
// player and never played.
#include "core/CorePlayer.h"

#include "foundation/Allocator.h"

namespace {

ScriptPlayer* NewFontMovie(CorePlayer* player) {
  auto* movie = AllocatorNew<ScriptPlayer>(player->MainAllocator(), 0xFFFF, player);
  if (!movie) return nullptr;
  player->displayList.AddThread(movie);
  movie->movieFlags |= ScriptPlayer::kFontMovie;
  movie->StopPlay();
  return movie;
}

// A font movie that did not make it: the references its fonts registered go with it.
void DeleteFontMovie(CorePlayer* player, ScriptPlayer* movie) {
  for (EmbeddedFontReference** link = &player->services.fontReferences; *link;) {
    EmbeddedFontReference* reference = *link;
    if (reference->movie != movie) {
      link = &reference->next;
      continue;
    }
    *link = reference->next;
    AllocatorFree(reference);
  }
  AllocatorDelete(movie);
}

void AppendFontMovie(CorePlayer* player, ScriptPlayer* movie) {
  ScriptPlayer** link = &player->services.fontMovies;
  while (*link) link = &(*link)->nextFontMovie;
  *link = movie;
}

}  // namespace

bool CorePlayer::AddEmbeddedVectorFontFile(const char* path) {
  ScriptPlayer* movie = NewFontMovie(this);
  if (!movie) return false;
  if (!movie->SetVectorFontFile(path)) {
    DeleteFontMovie(this, movie);
    return false;
  }
  AppendFontMovie(this, movie);
  return true;
}

bool CorePlayer::AddEmbeddedVectorFontData(const uint8_t* data, int32_t length) {
  ScriptPlayer* movie = NewFontMovie(this);
  if (!movie) return false;
  // A copy: the host's buffer need not outlive the call.
  int pushed = movie->PushWholeSWF(data, length, ScriptPlayer::kCopy);
  if (!pushed || movie->errorState == ScriptPlayer::kErrorOutOfMemory || tick_.Halted()) {
    DeleteFontMovie(this, movie);
    return false;
  }
  movie->PushDataComplete();
  // Only the definitions run: a font movie defines fonts and shows nothing.
  movie->RunDefinitions();
  if (tick_.Halted()) {
    DeleteFontMovie(this, movie);
    return false;
  }
  AppendFontMovie(this, movie);
  return true;
}

void CorePlayer::DeleteFontMovies() {
  while (EmbeddedFontReference* reference = services.fontReferences) {
    services.fontReferences = reference->next;
    AllocatorFree(reference);
  }
  while (services.fontMovies) {
    ScriptPlayer* next = services.fontMovies->nextFontMovie;
    AllocatorDelete(services.fontMovies);
    services.fontMovies = next;
  }
}
