// One entry of a movie's character dictionary: what a definition tag declared (its kind, id,
// bounds and where its body lies in the movie buffer) plus the few per-kind fields read at
// definition time; bodies are decoded only when something draws them.
#ifndef VIREO_CORE_SWF_SCHARACTER_H
#define VIREO_CORE_SWF_SCHARACTER_H

#include "foundation/Geometry.h"
#include "render/BitmapStore.h"

#include <cstddef>
#include <cstdint>

struct CSound;
class ScriptPlayer;
struct SFileFont;

// Character kinds (SCharacter::kind).
constexpr uint8_t kCharacterShape = 0;
constexpr uint8_t kCharacterBitmap = 1;
constexpr uint8_t kCharacterButton = 2;
constexpr uint8_t kCharacterFont = 3;
constexpr uint8_t kCharacterText = 4;
constexpr uint8_t kCharacterSound = 5;
constexpr uint8_t kCharacterSprite = 6;
constexpr uint8_t kCharacterMorphShape = 7;
constexpr uint8_t kCharacterEditText = 9;
constexpr uint8_t kCharacterVideoStream = 10;
// A script-made bitmap placed by attachBitmap: made at run time, owned by its one object.
constexpr uint8_t kCharacterAttachedBitmap = 12;
constexpr uint8_t kCharacterImportPlaceholder = 0x60;
// The id of the empty clip that script-made clips and downloaded inline images are placed from.
constexpr uint16_t kEmptyClipCharacterId = 65530;
constexpr uint8_t kCharacterLoadedMovieClip = 0x61;
constexpr uint8_t kCharacterRootClip = 0x62;

// Ids the engine gives characters of its own.
constexpr uint16_t kRootClipCharacterId = 0xFFFE;
constexpr uint16_t kEmptySpriteCharacterId = 0xFFFC;

// Dictionary buckets: bucket = id & kCharacterBucketMask, newest entry first.
constexpr int kCharacterBucketCount = 64;
constexpr uint16_t kCharacterBucketMask = 0x3F;

// Font flags (the DefineFont2/3 flags byte).
constexpr uint8_t kFontFlagBold = 0x01;
constexpr uint8_t kFontFlagItalic = 0x02;
constexpr uint8_t kFontFlagWideCodes = 0x04;
constexpr uint8_t kFontFlagWideOffsets = 0x08;
constexpr uint8_t kFontFlagShiftJIS = 0x40;
constexpr uint8_t kFontFlagHasLayout = 0x80;
// Font encodings.
constexpr uint8_t kFontEncodingPlain = 1;
constexpr uint8_t kFontEncodingShiftJIS = 2;

struct SSpritePart {
  uint16_t frameCount;
  int32_t dataLength;
  uint8_t initActionsQueued;  // non-zero once its init actions were queued
};

// The DefineButtonSound and DefineButtonCxform bodies (after the button id), each with the
// bytes up to its tag end.
struct SButtonPart {
  const uint8_t* sound;
  const uint8_t* cxform;
  uint8_t trackAsMenu;  // DefineButton2 only, else 0
  int32_t soundLength;
  int32_t cxformLength;
};

struct SMorphPart {
  SRECT endBounds;
};

struct STextPart {
  void* renderCache;
};

// data of a font is its glyph offset table; glyphTableOffset counts from the name's length
// byte (DefineFont2/3) so the name can be found again from data.
struct SFontPart {
  const uint8_t* info;  // DefineFontInfo body after the font id, or null
  int32_t infoLength;
  uint8_t infoTagCode;
  uint16_t glyphCount;
  uint8_t flags;
  uint8_t encoding;
  int32_t glyphTableOffset;
  uint8_t deviceFontMovie;
  uint8_t fileBacked;
  SFileFont* fileFont;  // fonts read from a font file
};

struct SBitmapPart {
  SBitmapCore core;
  uint16_t lockCount;
};

struct SSoundPart {
  CSound* sound;
};

// One slot per frame; a VideoFrame tag's frame number picks its slot modulo frameCount.
struct SVideoRecord {
  uint8_t codecId;
  uint8_t videoFlags;
  uint16_t frameCount;
  int16_t lastFrame;  // last decoded frame, -1 for none
  const uint8_t** frames;
  int32_t* frameLengths;
};

struct SVideoPart {
  SVideoRecord video;
};

class ImageSprite;
struct SAttachedBitmapPart {
  ImageSprite* sprite;
};

// Entries come zero-filled from the player's allocator (ScriptPlayer::CreateCharacter) and
// go back there (ScriptPlayer::FreeCharacter); only the part of their kind is meaningful.
struct SCharacter {
  SCharacter* next;  // next entry of the bucket
  ScriptPlayer* player;
  // The body after the fields the handler read; the linked asset character of an import
  // placeholder; the movie's script buffer for a loaded-movie clip.
  const void* data;
  int32_t length;  // bytes of the body up to its tag end
  SRECT bounds;
  char* exportName;
  int32_t lockCount;  // non-zero keeps the entry alive when freed by id
  uint8_t kind;
  uint8_t tagCode;
  uint8_t interrupted;
  // A bitmap whose data this player cannot decode (PNG data in a JPEG tag that the host did not
  // decode): it draws nothing and is not tried again.
  uint8_t undecodable;
  uint16_t id;
  uint8_t imported;       // reached through an import placeholder
  uint8_t contentWarned;  // the warning why this bitmap cannot be shown was logged once
  // A union member with a constructor needs a union that has one.
  union Parts {
    Parts() {}
    ~Parts() {}
    SSpritePart sprite;
    SButtonPart button;
    SMorphPart morph;
    STextPart text;
    SFontPart font;
    SBitmapPart bitmap;
    SSoundPart sound;
    SVideoPart video;
    SAttachedBitmapPart attachedBitmap;
  } u;

  const uint8_t* Body() const { return static_cast<const uint8_t*>(data); }
  bool HasBounds() const { return bounds.xmin != kRectEmptyEdge; }
};

// A cache of glyph outlines read from a font file: a ring of `capacity` entries; adding the
// capacity-th drops the oldest, so at most capacity - 1 glyphs are held.
class IntegerHashTable;
class Allocator;
class CoreGlobals;
class GlyphTable {
 public:
  static constexpr int32_t kFontCapacity = 51;

  struct Entry {
    int32_t index;  // -1 for an empty slot
    uint8_t* data;
    int32_t length;
  };

  GlyphTable(CoreGlobals* globals, Allocator* allocator, int32_t capacity);
  ~GlyphTable();

  // Null when the glyph is not cached.
  const uint8_t* FindGlyphData(int32_t index, int32_t* length) const;
  // Takes over data (a block of the table's allocator). False, with data freed, on failure.
  bool AddGlyphData(int32_t index, uint8_t* data, int32_t length);
  int32_t count() const { return count_; }

 private:
  void FreeEntry(Entry* entry);

  CoreGlobals* globals_;
  Allocator* allocator_;
  Entry* entries_ = nullptr;
  int32_t capacity_;
  int32_t count_ = 0;
  int32_t nextSlot_ = 0;
  IntegerHashTable* slots_ = nullptr;  // glyph index -> slot

  GlyphTable(const GlyphTable&) = delete;
  GlyphTable& operator=(const GlyphTable&) = delete;
};

// A font read from a font file: the tables kept in memory and where its glyph data lies in
// the file (the file itself is the movie's vector font file).
struct SFileFont {
  void* file;
  uint8_t* offsetTable;
  uint8_t* codeTable;
  uint8_t* advanceTable;
  int64_t glyphDataStart;
  int64_t glyphDataEnd;
  int16_t ascent;
  int16_t descent;
  int16_t leading;
  GlyphTable* glyphs;  // made on first use
};

#endif
