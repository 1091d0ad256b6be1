// The device's vector fonts: font movies the host hands over, kept for the life of the
// player and never played.
#include "core/DeviceFonts.h"

#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "foundation/Allocator.h"

// Each font movie is built as a ScriptPlayer, put on the player's display list, flagged as a font
// movie and stopped, then filled from a path or from bytes. Only when that succeeds does it join
// the movies_ list; a failure deletes it along with the references that name it. Find draws on the
// references and the movie list together, and gives nothing while no reference is registered, even
// if movies are present. References hold bare pointers to movies and characters, so they are
// dropped before the movies are deleted.
ScriptPlayer* DeviceFonts::NewMovie() {
  auto* movie = AllocatorNew<ScriptPlayer>(player_->MainAllocator(), 0xFFFF, player_);
  if (!movie) return nullptr;
  player_->DisplayObjects().AddThread(movie);
  movie->movieFlags |= ScriptPlayer::kFontMovie;
  movie->StopPlay();
  return movie;
}

// The references go first because they point at this movie. After an unlink, link stays where it
// is, so the entry that moved up is tested as well. The movie is not taken off movies_, so this is
// for movies that AppendMovie has not yet seen.
void DeviceFonts::DeleteMovie(ScriptPlayer* movie) {
  for (EmbeddedFontReference** link = &references_; *link;) {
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

void DeviceFonts::AppendMovie(ScriptPlayer* movie) {
  ScriptPlayer** link = &movies_;
  while (*link) link = &(*link)->nextFontMovie;
  *link = movie;
}

bool DeviceFonts::AddVectorFontFile(const char* path) {
  ScriptPlayer* movie = NewMovie();
  if (!movie) return false;
  if (!movie->SetVectorFontFile(path)) {
    DeleteMovie(movie);
    return false;
  }
  AppendMovie(movie);
  return true;
}

bool DeviceFonts::AddVectorFontData(const uint8_t* data, int32_t length) {
  ScriptPlayer* movie = NewMovie();
  if (!movie) return false;
  // A copy: the host's buffer need not outlive the call.
  int pushed = movie->PushWholeSWF(data, length, ScriptPlayer::kCopy);
  if (!pushed || movie->errorState == ScriptPlayer::kErrorOutOfMemory || player_->Tick().Halted()) {
    DeleteMovie(movie);
    return false;
  }
  movie->PushDataComplete();
  // Only the definitions run: a font movie defines fonts and shows nothing.
  movie->RunDefinitions();
  if (player_->Tick().Halted()) {
    DeleteMovie(movie);
    return false;
  }
  AppendMovie(movie);
  return true;
}

void DeviceFonts::ClearReferences() {
  while (EmbeddedFontReference* reference = references_) {
    references_ = reference->next;
    AllocatorFree(reference);
  }
}

void DeviceFonts::DeleteAll() {
  ClearReferences();
  while (movies_) {
    // The link lives inside the movie, so it has to be read before the movie is deleted.
    ScriptPlayer* next = movies_->nextFontMovie;
    AllocatorDelete(movies_);
    movies_ = next;
  }
}

namespace {

constexpr int kEmbeddedFontStyleBits = kFontFlagBold | kFontFlagItalic;
constexpr int kEmbeddedFontSelector = 0x40;

// The first font of that name and style in the font movies, in the order they were added.
SCharacter* SearchEmbeddedFontMovies(ScriptPlayer* movies, const char* name, int flags) {
  for (ScriptPlayer* movie = movies; movie; movie = movie->nextFontMovie) {
    if (SCharacter* font = movie->FindFont(name, flags)) return font;
  }
  return nullptr;
}

bool FontNameStartsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text) return false;
    const unsigned char a = static_cast<unsigned char>(*text);
    const unsigned char b = static_cast<unsigned char>(*prefix);
    // Letters match regardless of ASCII case: 'A' (0x41) and 'a' (0x61) both give 0x61. The range
    // test keeps out pairs such as '@' and '`', which also differ only in bit 0x20; bytes from
    // 0x80 up must be equal.
    if (a != b && !(a < 0x80 && b < 0x80 && (a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool DeviceFonts::AddReference(const char* name, SCharacter* character, ScriptPlayer* movie) {
  auto* reference =
      static_cast<EmbeddedFontReference*>(AllocatorAlloc(player_->MainAllocator(), sizeof(EmbeddedFontReference)));
  if (!reference) return false;
  *reference = {nullptr, movie, character, name};
  EmbeddedFontReference** link = &references_;
  while (*link) link = &(*link)->next;
  *link = reference;
  return true;
}

SCharacter* DeviceFonts::Find(const char* name, int flags) const {
  EmbeddedFontReference* first = references_;
  if (!first) return nullptr;
  SCharacter* candidate = nullptr;
  // A sole reference with a character wins whatever name and style were asked for.
  if (!first->next && first->character) {
    candidate = first->character;
  } else {
    candidate = SearchEmbeddedFontMovies(movies_, name, flags);
    // The selector bit stays cleared for the searches that follow.
    if (!candidate && (flags & kEmbeddedFontSelector)) {
      flags &= ~kEmbeddedFontSelector;
      candidate = SearchEmbeddedFontMovies(movies_, name, flags);
    }
  }
  if (candidate) return candidate;
  // With flags 3 the movies are searched for style 2, then for style 0; bold alone is not tried
  // here.
  if ((flags & kEmbeddedFontStyleBits) == kEmbeddedFontStyleBits) {
    // Bold italic missing: italic, then the plain face.
    if (SCharacter* font = SearchEmbeddedFontMovies(movies_, name, flags & kFontFlagItalic)) return font;
    if (SCharacter* font = SearchEmbeddedFontMovies(movies_, name, 0)) return font;
  }
  // The name asked for need only be the start of a registered one: "ari" finds a reference whose
  // text after its first byte is "Arial". The first match decides, so if it has no character the
  // loop ends and the style search takes over.
  for (EmbeddedFontReference* reference = first; name && reference; reference = reference->next) {
    if (!reference->name || !reference->name[0] || !FontNameStartsWith(reference->name + 1, name)) continue;
    if (reference->character) return reference->character;
    break;
  }
  const int style = flags & kEmbeddedFontStyleBits;
  // The style must match exactly, so bold does not accept bold italic; a plain request skips this
  // loop.
  for (EmbeddedFontReference* reference = first; style && reference; reference = reference->next) {
    if (reference->character && (reference->character->u.font.flags & kEmbeddedFontStyleBits) == style) {
      return reference->character;
    }
  }
  // The last resort is the earliest reference, whose character may itself be null.
  return first->character;
}

bool DeviceFonts::GetDefault(ScriptPlayer** movie, uint16_t* id) const {
  if (!movies_) return false;
  *movie = movies_;
  *id = 1;
  return true;
}
