// A movie's character dictionary: 64 buckets of entries keyed by id, newest first, with the
// import placeholders that link to another movie's characters, and the freeing of entries
// and of the movie tables when a movie is unloaded.
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/display/SCharacterShape.h"
#include "core/display/SObject.h"
#include "core/display/VideoCodec.h"
#include "core/display/DisplayList.h"
#include "foundation/HashTable.h"
#include "core/CoreGlobals.h"
#include "media/PlatformSoundMix.h"

#include <new>

// Makes an entry of no kind yet; the caller fills in the kind and the parts. Returns null for an
// id already present or when memory runs out, and in both cases the dictionary is unchanged.
SCharacter* ScriptPlayer::CreateCharacter(uint16_t id) {
  SCharacter** bucket = &characters[id & kCharacterBucketMask];
  for (SCharacter* entry = *bucket; entry; entry = entry->next) {
    if (entry->id == id) return nullptr;
  }
  Allocator* allocator = SmallAllocator();
  if (!allocator) return nullptr;
  void* block = AllocatorAlloc(allocator, sizeof(SCharacter));
  if (!block) return nullptr;
  SCharacter* character = new (block) SCharacter();
  // The new entry takes over the chain before the bucket is pointed at it. DiscardNewest relies on
  // new entries standing at the head.
  character->next = *bucket;
  // Records the movie that owns the entry. A character found through an import still leads back to
  // the movie that holds its body.
  character->player = this;
  character->id = id;
  // Kinds without a size, such as sounds and fonts, keep these empty bounds.
  RectSetEmpty(&character->bounds);
  *bucket = character;
  return character;
}

// The placeholder is held in its own member, not in the buckets, so looking up its id does not
// find it and it does not block a real definition of that id. There is room for one: a second call
// gives null while the first is there.
SCharacter* ScriptPlayer::CreateClipPlaceholder(uint16_t id, uint8_t kind) {
  if (clipPlaceholder) return nullptr;
  Allocator* allocator = SmallAllocator();
  void* block = allocator ? AllocatorAlloc(allocator, sizeof(SCharacter)) : nullptr;
  if (!block) return nullptr;
  clipPlaceholder = new (block) SCharacter();
  clipPlaceholder->player = this;
  clipPlaceholder->id = id;
  clipPlaceholder->kind = kind;
  RectSetEmpty(&clipPlaceholder->bounds);
  return clipPlaceholder;
}

SCharacter* ScriptPlayer::FindCharacter(uint16_t id) {
  SCharacter* entry = characters[id & kCharacterBucketMask];
  while (entry && entry->id != id) entry = entry->next;
  // A chain of placeholders ends at a real character; a movie cannot import from itself
  // through a placeholder of the same entry, so the walk is bounded by the chain's length.
  int hops = 0;
  while (entry && entry->kind == kCharacterImportPlaceholder && hops++ < kCharacterBucketCount) {
    entry = static_cast<SCharacter*>(const_cast<void*>(entry->data));
    // Marks whatever a placeholder leads to, which may be another placeholder on the way.
    // FollowImports walks the same links without leaving this mark.
    if (entry) entry->imported = 1;
  }
  // The walk gave up after its limit of hops and is still on a placeholder, so the caller gets
  // null instead of an entry that has no content.
  if (entry && entry->kind == kCharacterImportPlaceholder) return nullptr;
  return entry;
}

// Creates the empty clip on first use; later calls find it by its reserved id. If the movie has
// defined that id as something other than a sprite, the result is null and that definition is left
// as it is.
SCharacter* ScriptPlayer::EmptyClipCharacter() {
  SCharacter* character = FindCharacter(kEmptyClipCharacterId);
  if (character) return character->kind == kCharacterSprite ? character : nullptr;
  character = CreateCharacter(kEmptyClipCharacterId);
  if (!character) return nullptr;
  character->kind = kCharacterSprite;
  // One frame and no body, so it counts as a sprite of a single empty frame.
  character->u.sprite.frameCount = 1;
  return character;
}

// Takes an entry already in hand to the real character behind it. Null comes back for a null
// start, a placeholder linked to nothing, or a chain that has not ended after 16 steps.
SCharacter* ScriptPlayer::FollowImports(SCharacter* character) {
  constexpr int kMaxImportSteps = 16;
  for (int i = 0; i < kMaxImportSteps && character && character->kind == kCharacterImportPlaceholder; ++i) {
    character = static_cast<SCharacter*>(const_cast<void*>(character->data));
  }
  return character && character->kind != kCharacterImportPlaceholder ? character : nullptr;
}

namespace {

// Used by RemoveIf to pick table entries by what they point to. The key is not needed, so a font
// can be removed without knowing its name or style.
bool NamesCharacter(HashWord key, HashWord value, HashWord character) {
  (void)key;
  return value == character;
}

}  // namespace

// Releases what the entry owns according to its kind, and its mentions in the tables. It does not
// free the body, since a definition's data points into the movie's bytes. The entry itself is left
// to FreeCharacter.
void ScriptPlayer::FreeCharacterParts(SCharacter* character) {
  // The font table must not name a font that is gone.
  if (character->kind == kCharacterFont && fontTable) fontTable->RemoveIf(&NamesCharacter, HashWord(character));
  switch (character->kind) {
    case kCharacterBitmap:
      character->u.bitmap.core.PIFree();
      break;
    case kCharacterFont: {
      SFileFont* fileFont = character->u.font.fileFont;
      // Only fonts read from a font file own tables; a font defined by the movie is read in place.
      // The file handle in the record is not closed here, because the movie's other file fonts
      // share it.
      if (!character->u.font.fileBacked || !fileFont) break;
      AllocatorFree(fileFont->offsetTable);
      AllocatorFree(fileFont->codeTable);
      AllocatorFree(fileFont->advanceTable);
      AllocatorDelete(fileFont->glyphs);
      AllocatorFree(fileFont);
      break;
    }
    case kCharacterSound:
      // No channel may go on reading a sound that is gone.
      if (player_ && player_->Globals() && player_->Globals()->soundMix) {
        player_->Globals()->soundMix->FreeSound(character->u.sound.sound);
      }
      AllocatorDelete(character->u.sound.sound);
      break;
    case kCharacterVideoStream:
      AllocatorFree(character->u.video.video.frames);
      AllocatorFree(character->u.video.video.frameLengths);
      if (player_) player_->DecrementVideoObjectCount();
      break;
    default:
      break;
  }
  // The export table must not name a character that is gone.
  HashWord named = 0;
  if (character->exportName && exportTable && exportTable->LookupItem(HashWord(character->exportName), &named) &&
      named == HashWord(character)) {
    // Removed only if the table still gives this character for the name, as the name may by now
    // stand for another. The name is freed after this, since the lookup and the removal both read
    // it.
    exportTable->RemoveItem(HashWord(character->exportName));
  }
  AllocatorFree(character->exportName);
}

// Does not unlink the entry, so the caller must have taken it out of its bucket first. A locked
// entry is left alone unless force is set.
void ScriptPlayer::FreeCharacter(SCharacter* character, bool force) {
  if (!character || (!force && character->lockCount != 0)) return;
  FreeCharacterParts(character);
  // The entry was constructed in place in allocator memory, so the destructor is called by hand
  // and the block given back separately.
  character->~SCharacter();
  AllocatorFree(character);
}

// Unlinks and frees the entry with this id unless it is locked. After an unlink the link stays
// where it is, because it already holds the next entry: freeing 70 from 6, 70, 134 makes the entry
// for 6 point to 134.
void ScriptPlayer::FreeCharacter(uint16_t id) {
  SCharacter** link = &characters[id & kCharacterBucketMask];
  while (*link) {
    SCharacter* entry = *link;
    if (entry->id != id || entry->lockCount != 0) {
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    FreeCharacter(entry, true);
  }
}

// Call it after the characters are gone, as FreeAll does: freeing a font or an exported character
// still looks into these tables. The cleared pointers let the tables be made anew later.
void ScriptPlayer::FreeTables() {
  AllocatorDelete(exportTable);
  AllocatorDelete(importedLibraries);
  AllocatorDelete(fontTable);
  exportTable = nullptr;
  importedLibraries = nullptr;
  fontTable = nullptr;
}

void ScriptPlayer::FreeAll() {
  for (SCharacter*& head : characters) {
    while (head) {
      SCharacter* entry = head;
      // The head moves on before the entry is freed, so the bucket does not point at freed memory,
      // and next is not read from it afterwards. Locks are ignored here.
      head = entry->next;
      FreeCharacter(entry, true);
    }
  }
  FreeTables();
  FreeJPEGTables();
  // A decoder kept alive for the stream sound after its video went is released with the movie.
  if (VideoDecompressor* kept = embeddedAudio.decompressor) {
    // The link is emptied before the decoder is deleted, so nothing can reach it through the movie
    // while it goes. A decoder without the keptForAudio mark is dropped from the link but not
    // deleted.
    embeddedAudio = EmbeddedAudioLink();
    if (kept->keptForAudio) kept->Delete();
  }
  pendingAssetLayer = -1;
  holdsDeviceText = 0;
  // Goes back to the first tag, so the movie can be read from the start again. A movie without a
  // script has nothing to go back to.
  if (script) parser.pos = tagStart;
  curFrame = -1;
}

// Gives up decoded pixels to save memory but keeps the entries and their bodies, from which
// BuildBits can work again. Locked bitmaps are skipped because their pixels are in use.
void ScriptPlayer::FreeCache() {
  for (SCharacter* head : characters) {
    for (SCharacter* entry = head; entry; entry = entry->next) {
      if (entry->kind == kCharacterBitmap && entry->u.bitmap.lockCount == 0) entry->u.bitmap.core.FreeBits();
    }
  }
}

void ScriptPlayer::FreeInterruptedImages() {
  for (SCharacter* head : characters) {
    for (SCharacter* entry = head; entry; entry = entry->next) {
      // A locked bitmap keeps its interrupted mark, so a later call can still deal with it once
      // the lock is gone.
      if (entry->kind != kCharacterBitmap || !entry->interrupted || entry->u.bitmap.lockCount != 0) continue;
      entry->u.bitmap.core.FreeBits();
      entry->interrupted = 0;
    }
  }
}

// The order matters: entries hold pointers into the script, so they must go before the script's
// bytes do.
void ScriptPlayer::ClearScript() {
  FreeAll();
  ReleaseScript();
}

void ScriptPlayer::ResetLoad() {
  DeleteStreamBuffer();
  FreeCompressInfo();
  ClearScript();
  ClearState();
  // Only what says how the movie came is kept: a font movie or a library stays one.
  movieFlags = (movieFlags & kFontMovie) | kOwnsScript;
  version = 0;
  frameInterval = 1;
  streamType = kStreamUnknown;
  streamHostId = 0;
  // Minus one, here and for the content length and the loaded frames, cannot be confused with a
  // real count of zero.
  scriptLen = -1;
  headerLen = 0;
  scanPos = 0;
  loadFlags = 0;
  loadTargetIsObject = false;
  hasLoadTarget = false;
  contentLength = -1;
  numFramesLoaded = -1;
  tagStart = 0;
}

namespace {

// Searches the display tree below the object, depth first, from the bottom child upward at each
// level. The object's own video is not looked at, which suits the call from the root.
bool ShowsDecompressor(const SObject* object, const VideoDecompressor* decompressor) {
  for (const SObject* child = object->bottomChild; child; child = child->above) {
    if ((child->video && child->video->decompressor == decompressor) || ShowsDecompressor(child, decompressor))
      return true;
  }
  return false;
}

}  // namespace

void ScriptPlayer::resetEmbeddedDecompressor() {
  if (!embeddedAudio.started || !embeddedAudio.decompressor) return;
  const DisplayList* list = displayList;
  // The link is cut only while some object on display still has the decoder, and the decoder
  // itself is not deleted. If no object shows it, the link stays, and FreeAll uses it to release a
  // decoder kept for audio.
  if (!list || !ShowsDecompressor(&list->root, embeddedAudio.decompressor)) return;
  embeddedAudio.decompressor = nullptr;
  embeddedAudio.soundFormat = 0;
  embeddedAudio.started = 0;
}

// The movie is passed as an untyped pointer and must really be a ScriptPlayer. FindCharacter
// follows imports, so the font may belong to another movie.
bool FindShapeFont(void* movie, uint16_t id, SShapeFont* font) {
  if (!movie) return false;
  return ShapeFontOf(static_cast<ScriptPlayer*>(movie)->FindCharacter(id), font);
}

SBitmapCore* FindShapeBitmap(void* movie, uint16_t id) {
  if (!movie) return nullptr;
  SCharacter* character = static_cast<ScriptPlayer*>(movie)->FindCharacter(id);
  if (!character || character->kind != kCharacterBitmap || !character->player) return nullptr;
  // Asks the movie that owns the character, which for an imported bitmap is not the one passed in,
  // because the body lies in the owner's bytes. The core returned remains part of the entry and
  // must not be freed by the caller.
  character->player->BuildBits(character);
  return &character->u.bitmap.core;
}
