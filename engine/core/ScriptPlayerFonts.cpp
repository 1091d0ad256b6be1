// The movie's font table (fonts by style and name), fonts read on demand from a font file
// with their glyph outlines cached, and the name tables the movie keeps.
#include "core/CoreGlobals.h"
#include "core/CoreHost.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "foundation/HashTable.h"

#include <cstring>

namespace {

// Added to the style so that the first byte of a key is not zero and the key is a proper string
// even for style 0. Styles 0 to 3 give 32 to 35.
constexpr uint8_t kFontKeyBase = 32;
// Keeps bits 0, 1 and 6 of a font's flags. The others, such as those for table widths, must not
// enter the key, or the same name and style would give different keys.
constexpr int kFontStyleMask = 0x43;
constexpr uint8_t kInfoFlagSmallShiftJIS = 0x20;
constexpr uint8_t kInfoFlagShiftJIS = 0x40;
// The most a one-byte length can say, so buffers of this size plus a terminator hold any name read
// from a tag.
constexpr int32_t kMaxFontName = 255;
constexpr int kFirstFallbackVersion = 9;

// Font file header: "FWS", version 7, and its tags from offset 21.
constexpr int64_t kFontFileMinimum = 28;
constexpr int32_t kFontFileProbe = 128;
constexpr uint8_t kFontFileVersion = 7;
constexpr int64_t kFontFileFirstTag = 21;
// Enough for the longest header CreateFontFromFile needs in one read: 5 fixed bytes, 255 of name
// and 2 of glyph count make 262.
constexpr int32_t kFontHeaderProbe = 277;

// Keys and names copied into the table, freed with their entry.
class OwnedNameTable : public VarHashTable {
 public:
  OwnedNameTable(CoreGlobals* globals, uint32_t size, uint32_t flags) : VarHashTable(globals, size, flags) {}
  // Cleared here and not left to the base class: by the time a base destructor runs, a virtual
  // call no longer reaches the DestroyItem below, and the keys would not be freed.
  ~OwnedNameTable() override { Clear(); }
  void DestroyItem(HashWord key, HashWord value) override {
    (void)value;
    // The table owns its keys but not its values. In the font table the values are characters,
    // which belong to the dictionary.
    AllocatorFree(reinterpret_cast<void*>(key));
  }
};

// A font key: the style byte, then the name.
char* MakeFontKey(Allocator* allocator, int style, const char* name, int32_t nameLength) {
  // Refuses names that are too long instead of cutting them, so two long names cannot end up with
  // one key. The two extra bytes are the style and the terminator: "Arial" in style 1 takes 7
  // bytes, with 33 first.
  if (!allocator || nameLength < 0 || nameLength > kMaxFontName) return nullptr;
  auto* key = static_cast<char*>(AllocatorAlloc(allocator, size_t(nameLength) + 2));
  if (!key) return nullptr;
  key[0] = char(kFontKeyBase + style);
  std::memcpy(key + 1, name, size_t(nameLength));
  key[nameLength + 1] = 0;
  return key;
}

// Offsets are stored low byte first, in two or four bytes, and are put together bytewise so that
// alignment and host byte order do not matter. The bytes 34 12 in hex read as 0x1234. The caller
// keeps the index within the table.
uint32_t ReadOffset(const uint8_t* table, int32_t index, bool wide) {
  if (wide) {
    const uint8_t* p = table + size_t(index) * 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  const uint8_t* p = table + size_t(index) * 2;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// Makes a table on first use and remembers it in the caller's pointer. On failure that pointer
// stays null, so a later call tries again. player_ must be set by the time a table is first made.
VarHashTable* ScriptPlayer::Table(VarHashTable** table, uint32_t size, uint32_t tableFlags) {
  if (*table) return *table;
  Allocator* allocator = SmallAllocator();
  if (!allocator) return nullptr;
  VarHashTable* made = AllocatorNew<OwnedNameTable>(allocator, player_->Globals(), size, tableFlags);
  // A table of size 0 has no room for entries, so it counts as a failed allocation.
  if (made && made->size() == 0) {
    AllocatorDelete(made);
    made = nullptr;
  }
  *table = made;
  return made;
}

// Inserts key -> font unless the key is there; the key is the table's either way. Returns
// the key when it went in.
static const char* InsertFontKey(VarHashTable* table, char* key, SCharacter* font) {
  if (!key) return nullptr;
  // The first font with a given style and name keeps the key. On refusal the key is freed, so the
  // caller may use only the pointer that is returned.
  if (!table || table->LookupItem(HashWord(key), nullptr) || !table->InsertItem(HashWord(key), HashWord(font))) {
    AllocatorFree(key);
    return nullptr;
  }
  return key;
}

// A font of a device font movie is also known to the player by its key, for text fields
// that fall back to the device's fonts.
void ScriptPlayer::RegisterFontKey(const char* key, SCharacter* font) {
  // The key is null when InsertFontKey refused it, so a second font of the same name and style is
  // not made known to the player either.
  if (key && (movieFlags & kFontMovie) && player_) player_->Fonts().AddReference(key, font, this);
}

// Reads the name at the parser's position, works out the style and enters the font under both. It
// serves DefineFont2 and the font info tags, whose layouts differ after the name; infoTagCode
// tells them apart, so the caller must set it first. The position is left after the bytes read.
void ScriptPlayer::AddToFontTable(SParser& tagParser, SCharacter* font) {
  uint8_t nameLength = tagParser.GetByte();
  char name[kMaxFontName + 1];
  if (tagParser.GetData(name, nameLength) != nameLength) {
    // Through the parser's movie, so that a definition being read learns of it too.
    if (tagParser.player) {
      tagParser.player->AbortPlayer(ZI_ErrorCorruptData);
    } else {
      AbortPlayer(ZI_ErrorCorruptData);
    }
    return;
  }
  int style;
  if (font->u.font.infoTagCode) {
    uint8_t infoFlags = tagParser.GetByte();
    // Moves bits 1 and 2 of the info flags down to bits 0 and 1, where the style bits of
    // DefineFont2 stand, so both tags give matching keys. Flags of 0x26 give style 3 with the
    // Shift-JIS flag.
    style = ((infoFlags & kInfoFlagSmallShiftJIS) ? kFontFlagShiftJIS : 0) | ((infoFlags >> 1) & 3);
    // The second info tag states its encoding in a byte of its own. The first has no such byte, so
    // its encoding comes from a flag.
    if (font->u.font.infoTagCode == kTagDefineFontInfo2) {
      font->u.font.encoding = tagParser.GetByte();
    } else {
      font->u.font.encoding = (infoFlags & kInfoFlagShiftJIS) ? kFontEncodingShiftJIS : kFontEncodingPlain;
    }
  } else {
    style = font->u.font.flags & kFontStyleMask;
  }
  RegisterFontKey(InsertFontKey(Table(&fontTable, 7, 0), MakeFontKey(SmallAllocator(), style, name, nameLength), font),
                  font);
}

SCharacter* ScriptPlayer::FindFont(const char* name, int style) {
  if (!name || !fontTable) return nullptr;
  // Each row: the asked style, then the fallbacks in the order they are tried.
  static const uint8_t kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}, {3, 0, 1, 2}};
  int asked = style & 3;
  int sjis = style & kFontFlagShiftJIS;
  // Older movies get the exact style or nothing; from version 9 on the other three styles are
  // tried too. The Shift-JIS bit is kept in each try.
  int tries = version >= kFirstFallbackVersion ? 4 : 1;
  // Stops one past the limit, so a name that is too long shows up as 256 and is refused before the
  // copy into the key buffer.
  int32_t nameLength = int32_t(strnlen(name, size_t(kMaxFontName) + 1));
  char key[kMaxFontName + 2];
  if (nameLength > kMaxFontName) return nullptr;
  std::memcpy(key + 1, name, size_t(nameLength));
  key[nameLength + 1] = 0;
  for (int i = 0; i < tries; ++i) {
    // Builds the same form of key as MakeFontKey, changing just the first byte from try to try.
    // For style 1 without Shift-JIS the first bytes are 33, 32, 35 and 34.
    key[0] = char(kFontKeyBase + (kOrder[asked][i] | sjis));
    HashWord found = 0;
    if (fontTable->LookupItem(HashWord(key), &found)) return reinterpret_cast<SCharacter*>(found);
  }
  return nullptr;
}

// The file handle is the movie's; a later call replaces it and the fonts read from it.
int ScriptPlayer::SetVectorFontFile(const char* path) {
  CoreHost* host = player_ ? player_->Host() : nullptr;
  if (!host || !path) return 0;
  // The old file goes before the new one is tried, so a call that then fails leaves the movie with
  // no font file.
  CloseVectorFontFile();
  void* file = nullptr;
  if (!host->OpenHostFile(&file, path)) return 0;
  int64_t size = host->HostFileSize(file);
  uint8_t window[kFontFileProbe];
  uint32_t got = host->ReadHostFile(file, window, sizeof(window));
  // Takes an uncompressed movie of the one known version whose stated length, low byte first,
  // equals the real file size. Otherwise the loop below does not run, no font is counted, and the
  // file is closed.
  bool accepted = size >= kFontFileMinimum && got >= uint32_t(kFontFileMinimum) && window[0] == 'F' &&
                  window[1] == 'W' && window[2] == 'S' && window[3] == kFontFileVersion &&
                  int64_t(uint32_t(window[4]) | (uint32_t(window[5]) << 8) | (uint32_t(window[6]) << 16) |
                          (uint32_t(window[7]) << 24)) == size;
  int fonts = 0;
  for (int64_t at = kFontFileFirstTag; accepted && at < size;) {
    // Seeks to each tag, since reading a font moves the file position.
    if (host->SeekHostFile(file, at, 0) == 0) break;
    uint32_t present = host->ReadHostFile(file, window, sizeof(window));
    SParser reader;
    // The parser works on the window alone, with no movie behind it. The window has to hold just
    // the tag's header; CreateFontFromFile reads the body itself.
    reader.InitParser(nullptr, window, int32_t(present > sizeof(window) ? sizeof(window) : present));
    int32_t code = 0;
    int32_t length = 0;
    int tag = reader.GetTagAndLen(code, length);
    if (tag <= 0 || length < 0) break;
    // The parser has moved past the tag's header, which takes 2 bytes, or 6 with a long length. A
    // short tag of 100 bytes at 21 has its body at 23, and the next tag is at 123.
    int64_t body = at + reader.pos;
    // A tag that claims to run past the file end stops the scan. Fonts found before it are kept.
    if (body + length > size) break;
    // A font that cannot be used is not counted, and the scan goes on with the next tag.
    if ((tag == kTagDefineFont2 || tag == kTagDefineFont3) && CreateFontFromFile(file, body, tag, length)) ++fonts;
    at = body + length;
  }
  if (fonts == 0) {
    host->CloseHostFile(file);
    return 0;
  }
  // Stored after the scan, once at least one font reads through the handle. From here
  // CloseVectorFontFile is what closes it.
  vectorFontFile = file;
  return 1;
}

// Fonts read from the file are freed first: they read their glyphs through its handle.
void ScriptPlayer::CloseVectorFontFile() {
  if (!vectorFontFile) return;
  for (SCharacter*& head : characters) {
    for (SCharacter** link = &head; *link;) {
      SCharacter* entry = *link;
      // Fonts that came with the movie itself stay. Those from the file are freed even if locked,
      // since they could not load another glyph once the handle is closed.
      if (entry->kind != kCharacterFont || !entry->u.font.fileBacked) {
        link = &entry->next;
        continue;
      }
      *link = entry->next;
      FreeCharacter(entry, true);
    }
  }
  CoreHost* host = player_ ? player_->Host() : nullptr;
  if (host) host->CloseHostFile(vectorFontFile);
  vectorFontFile = nullptr;
}

// Reads the tables of one font tag into memory and leaves the glyph outlines in the file for
// GetGlyphData to fetch. Null is returned for a malformed tag, a failed read, lack of memory or an
// id already taken, and then nothing stays allocated.
SCharacter* ScriptPlayer::CreateFontFromFile(void* file, int64_t offset, int code, int32_t length) {
  CoreHost* host = player_ ? player_->Host() : nullptr;
  Allocator* allocator = SmallAllocator();
  // A header with an empty name already takes 7 bytes: 5 fixed ones and the glyph count.
  if (!host || !allocator || length <= 6) return nullptr;
  uint8_t head[kFontHeaderProbe];
  int32_t want = length < kFontHeaderProbe ? length : kFontHeaderProbe;
  if (host->SeekHostFile(file, offset, 0) == 0) return nullptr;
  int32_t got = int32_t(host->ReadHostFile(file, head, uint32_t(want)));
  if (got != want) return nullptr;
  uint16_t id = Word(head);
  uint8_t fontFlags = head[2];
  uint8_t nameLength = head[4];
  // Two bytes of id, one each for flags, encoding and name length, then the name and a two-byte
  // glyph count. It is compared with the bytes read before the glyph count is taken from its end.
  int32_t headerBytes = 5 + nameLength + 2;
  // Without the layout flag the metrics and advances read below are not in the tag.
  if (!(fontFlags & kFontFlagHasLayout) || headerBytes > got) return nullptr;
  uint16_t glyphCount = Word(head + 5 + nameLength);
  if (glyphCount == 0) return nullptr;
  bool wideOffsets = (fontFlags & kFontFlagWideOffsets) != 0;
  // One more offset than there are glyphs: the last tells where the code table starts, and so
  // where the last glyph ends. For 100 glyphs that is 202 bytes, or 404 with wide offsets.
  int32_t offsetBytes = wideOffsets ? (int32_t(glyphCount) + 1) * 4 : int32_t(glyphCount) * 2 + 2;
  int32_t codeBytes = (fontFlags & kFontFlagWideCodes) ? int32_t(glyphCount) * 2 : int32_t(glyphCount);
  int32_t advanceBytes = int32_t(glyphCount) * 2;
  int32_t bodyLength = length - headerBytes;
  if (offsetBytes > bodyLength) return nullptr;

  auto* offsets = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(offsetBytes)));
  auto* codes = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(codeBytes)));
  auto* advances = static_cast<uint8_t*>(AllocatorAlloc(allocator, size_t(advanceBytes)));
  auto* record = static_cast<SFileFont*>(AllocatorAlloc(allocator, sizeof(SFileFont)));
  int64_t tableStart = offset + headerBytes;
  uint8_t metrics[6];
  // The conditions run left to right and stop at the first failure, so nothing is read into a
  // missing buffer, and one flag decides the cleanup below.
  bool good = offsets && codes && advances && record && host->SeekHostFile(file, tableStart, 0) != 0 &&
              host->ReadHostFile(file, offsets, uint32_t(offsetBytes)) == uint32_t(offsetBytes);
  // The code table begins where the glyph data ends; the metrics and advances follow it,
  // all inside the tag.
  uint32_t codeTableOffset = good ? ReadOffset(offsets, glyphCount, wideOffsets) : 0;
  // The tables must lie after the offsets and end inside the tag, summed in 64 bits so that a huge
  // offset cannot wrap. With 100 glyphs, wide codes and a code table at 9000, the body needs 9000
  // + 200 + 6 + 200 = 9406 bytes.
  good = good && codeTableOffset >= uint32_t(offsetBytes) &&
         int64_t(codeTableOffset) + codeBytes + int64_t(sizeof(metrics)) + advanceBytes <= bodyLength &&
         host->SeekHostFile(file, tableStart + codeTableOffset, 0) != 0 &&
         host->ReadHostFile(file, codes, uint32_t(codeBytes)) == uint32_t(codeBytes) &&
         host->ReadHostFile(file, metrics, sizeof(metrics)) == sizeof(metrics) &&
         host->ReadHostFile(file, advances, uint32_t(advanceBytes)) == uint32_t(advanceBytes);
  // The entry is made last, when the reads have succeeded, so a failure has only the buffers to
  // free.
  SCharacter* font = good ? CreateCharacter(id) : nullptr;
  if (!font) {
    AllocatorFree(offsets);
    AllocatorFree(codes);
    AllocatorFree(advances);
    AllocatorFree(record);
    return nullptr;
  }
  *record = SFileFont{file,
                      offsets,
                      codes,
                      advances,
                      tableStart,
                      tableStart + codeTableOffset,
                      int16_t(Word(metrics)),
                      int16_t(Word(metrics + 2)),
                      int16_t(Word(metrics + 4)),
                      nullptr};
  font->kind = kCharacterFont;
  font->tagCode = uint8_t(code);
  font->length = bodyLength;
  SFontPart& part = font->u.font;
  part.flags = fontFlags;
  part.encoding = kFontEncodingPlain;
  part.glyphCount = glyphCount;
  part.deviceFontMovie = (movieFlags & kFontMovie) ? 1 : 0;
  // Together with fileFont this hands the buffers to the entry: FreeCharacterParts frees them for
  // file-backed fonts alone.
  part.fileBacked = 1;
  part.fileFont = record;
  char name[kMaxFontName + 1];
  int32_t nameInHead = got - 5 < nameLength ? got - 5 : nameLength;
  std::memcpy(name, head + 5, size_t(nameInHead));
  RegisterFontKey(InsertFontKey(Table(&fontTable, 7, 0),
                                MakeFontKey(allocator, fontFlags & kFontStyleMask, name, nameInHead), font),
                  font);
  return font;
}

// Gives the outline of one glyph of a file font, from the cache or else from the file. The bytes
// belong to the cache and may be freed when later glyphs push this one out, so callers must not
// free them or hold them across further calls.
int ScriptPlayer::GetGlyphData(SCharacter* font, int32_t index, const uint8_t** data, int32_t* length) {
  if (!font || font->kind != kCharacterFont || !font->u.font.fileBacked || !font->u.font.fileFont) return 0;
  if (index < 0 || index >= int32_t(font->u.font.glyphCount)) return 0;
  CoreHost* host = player_ ? player_->Host() : nullptr;
  SFileFont* fileFont = font->u.font.fileFont;
  if (!host) return 0;
  // The cache is made at the first request, so a font whose glyphs are never asked for costs only
  // its tables.
  if (!fileFont->glyphs) {
    fileFont->glyphs =
        AllocatorNew<GlyphTable>(SmallAllocator(), player_->Globals(), SmallAllocator(), GlyphTable::kFontCapacity);
    if (!fileFont->glyphs) return 0;
  }
  const uint8_t* cached = fileFont->glyphs->FindGlyphData(index, length);
  if (cached) {
    *data = cached;
    return 1;
  }
  bool wide = (font->u.font.flags & kFontFlagWideOffsets) != 0;
  uint32_t start = ReadOffset(fileFont->offsetTable, index, wide);
  // The entry after the last glyph exists because the offset table holds one more than the glyph
  // count.
  uint32_t end = ReadOffset(fileFont->offsetTable, index + 1, wide);
  // Offsets count from the start of the offset table, so 404 and 460 mean 56 bytes found 404 past
  // glyphDataStart. An empty or reversed range, or one reaching into the code table, is bad data
  // and stops the player.
  if (start >= end || fileFont->glyphDataStart + int64_t(end) > fileFont->glyphDataEnd) {
    AbortPlayer(ZI_ErrorCorruptData);
    return 0;
  }
  int32_t bytes = int32_t(end - start);
  auto* glyph = static_cast<uint8_t*>(AllocatorAlloc(SmallAllocator(), size_t(bytes)));
  if (!glyph) return 0;
  if (host->SeekHostFile(fileFont->file, fileFont->glyphDataStart + start, 0) == 0 ||
      host->ReadHostFile(fileFont->file, glyph, uint32_t(bytes)) != uint32_t(bytes)) {
    AllocatorFree(glyph);
    return 0;
  }
  // The cache takes the buffer whether or not it can store it, and frees it on failure, so freeing
  // it here would free it twice.
  if (!fileFont->glyphs->AddGlyphData(index, glyph, bytes)) return 0;
  *data = glyph;
  *length = bytes;
  return 1;
}

// At least two slots, because AddGlyphData clears the slot after the one it fills. With a single
// slot that would be the glyph just added.
GlyphTable::GlyphTable(CoreGlobals* globals, Allocator* allocator, int32_t capacity)
    : globals_(globals), allocator_(allocator), capacity_(capacity > 1 ? capacity : 2) {}

GlyphTable::~GlyphTable() {
  if (entries_) {
    // Goes over every slot, used or not; AddGlyphData sets them to empty when it makes the array,
    // so none holds a stray pointer.
    for (int32_t i = 0; i < capacity_; ++i) FreeEntry(&entries_[i]);
    AllocatorFree(entries_);
  }
  AllocatorDelete(slots_);
}

void GlyphTable::FreeEntry(Entry* entry) {
  AllocatorFree(entry->data);
  entry->data = nullptr;
  // The slot is put back to empty, so that the destructor does not free the same data again.
  entry->index = -1;
  entry->length = 0;
}

// slots_ maps a glyph index to its place in entries_. On a miss the length is left untouched.
const uint8_t* GlyphTable::FindGlyphData(int32_t index, int32_t* length) const {
  HashWord slot = 0;
  if (!slots_ || !slots_->LookupItem(HashWord(uint32_t(index)), &slot)) return nullptr;
  *length = entries_[slot].length;
  return entries_[slot].data;
}

// Stores a glyph in a ring of slots and drops the oldest when the ring is full. It owns the data
// from the call on, and false means the data is already freed.
bool GlyphTable::AddGlyphData(int32_t index, uint8_t* data, int32_t length) {
  if (!entries_) {
    entries_ = static_cast<Entry*>(AllocatorAlloc(allocator_, sizeof(Entry) * size_t(capacity_)));
    slots_ = AllocatorNew<IntegerHashTable>(allocator_, globals_, uint32_t(capacity_));
    if (!entries_ || !slots_ || slots_->size() == 0) {
      // If either half is missing, both are dropped and cleared, so the next call starts afresh
      // and FindGlyphData sees an empty cache.
      AllocatorFree(entries_);
      AllocatorDelete(slots_);
      entries_ = nullptr;
      slots_ = nullptr;
      AllocatorFree(data);
      return false;
    }
    for (int32_t i = 0; i < capacity_; ++i) entries_[i] = Entry{-1, nullptr, 0};
  }
  // A glyph already cached is refused, not replaced, so pointers handed out for it stay good.
  if (slots_->LookupItem(HashWord(uint32_t(index)), nullptr) ||
      !slots_->InsertItem(HashWord(uint32_t(index)), HashWord(nextSlot_))) {
    AllocatorFree(data);
    return false;
  }
  entries_[nextSlot_] = Entry{index, data, length};
  ++count_;
  // One slot is kept empty for the next glyph. With 4 slots, the fourth glyph goes into slot 3,
  // the count reaches 4, slot 0 is cleared and is next to be filled, so 3 glyphs stay cached.
  if (count_ >= capacity_) {
    Entry* oldest = &entries_[(nextSlot_ + 1) % capacity_];
    // The index must be removed before FreeEntry sets it to -1, or the map would go on pointing to
    // an empty slot.
    slots_->RemoveItem(HashWord(uint32_t(oldest->index)));
    FreeEntry(oldest);
    --count_;
  }
  nextSlot_ = (nextSlot_ + 1) % capacity_;
  return true;
}
