// Definition tags: each reads its id and the few header fields the player needs at once and
// records where the rest of the body lies; a header that runs past its tag end is bad data
// and leaves no entry.
#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/swf/SwfTags.h"
#include "foundation/MP3Header.h"
#include "media/SoundFormat.h"
#include "foundation/Allocator.h"
#include "media/CoreSoundMix.h"

#include <cstring>
#include <new>

namespace {

// ImportAssets is acted on up to this movie version. For a later version DoDefinitionTag still
// claims the tag but reads nothing from it.
constexpr int kLastImportAssetsVersion = 7;
// Up to this version DefineFont2 takes the encoding from the Shift-JIS flag and drops the encoding
// byte it has read.
constexpr int kLastPlainEncodingVersion = 5;
// Tested in the second flag byte of an edit text. When the bit is clear, the field counts as
// device text.
constexpr uint8_t kEditTextUseOutlines = 0x01;

// Stands between a tag's parser and the movie while a definition is read: a read past the
// tag end is passed on to the movie (which halts the player) and remembered, so that the
// handler can refuse the definition. Bit fields read past the end come back as zeros
// without a report, so positions are checked against the tag end too.
class DefinitionReader : public SParserMovie {
 public:
  // Puts itself in the parser's player slot, and the destructor puts the movie back. The handlers
  // make it their first local, so the slot is restored on each early return. It must not outlive
  // the parser it refers to.
  explicit DefinitionReader(SParser& parser) : parser_(parser), movie_(parser.player) { parser.player = this; }
  ~DefinitionReader() { parser_.player = movie_; }

  void AbortPlayer(int code) override {
    // Remembered before the movie is told, and not cleared again, so one failed read spoils the
    // whole definition even if later reads succeed. It also works when the parser had no movie.
    bad_ = true;
    if (movie_) movie_->AbortPlayer(code);
  }
  bool IsAwaitingStreamData() const override { return movie_ && movie_->IsAwaitingStreamData(); }
  void NoteFailure(const char* reader, int32_t tagCode, const uint8_t* data, int64_t position,
                   const char* detail) override {
    if (movie_) movie_->NoteFailure(reader, tagCode, data, position, detail);
  }

  // False, with the movie told, when a read failed or the position left the tag.
  bool Good() {
    // Asks for zero bytes at the current position, which tests the position alone. AbortPlayer
    // sets bad_, so a second call after a failure returns false without reporting again. Handlers
    // call this before they create an entry, and again if they read more afterwards.
    if (!bad_ && !parser_.Present(parser_.pos, 0)) {
      NoteFailure("definition reader", parser_.tagCode, parser_.script, parser_.pos, "read past the end of the tag");
      AbortPlayer(ZI_ErrorCorruptData);
    }
    return !bad_;
  }
  // Points into the movie's own bytes, with no copy made. Pointers kept from here hold only as
  // long as the script does, which is why ClearScript frees the entries before it releases the
  // script.
  const uint8_t* Here() const { return parser_.script + parser_.pos; }
  // The count from the current position to the tag end. Use it after Good() has passed, since a
  // position beyond the end would make it negative.
  int32_t Remaining() const { return int32_t(parser_.HighLimit() - parser_.pos); }

 private:
  SParser& parser_;
  SParserMovie* movie_;
  bool bad_ = false;
};

// The entry, with the body from the reader's position to the tag end.
void SetBody(SCharacter* character, const DefinitionReader& reader) {
  // The start and the length must come from the same position, so nothing may be read between the
  // two lines. What a handler has already read is left out of the body, unless it moves the
  // position back first as DefineEditText does.
  character->data = reader.Here();
  character->length = reader.Remaining();
}

// Looks in this movie's buckets and does not follow import placeholders, unlike FindCharacter.
// Tags that add to an earlier definition therefore cannot change another movie's character: a
// placeholder comes back as itself and fails the caller's check of the kind. Ids 6 and 70 share
// bucket 6, so the id must be compared along the chain.
SCharacter* OwnEntry(SCharacter* const* buckets, uint16_t id) {
  SCharacter* entry = buckets[id & kCharacterBucketMask];
  while (entry && entry->id != id) entry = entry->next;
  return entry;
}

}  // namespace

// The result says whether the code is a definition tag, not whether something was defined. A tag
// refused for bad data, a duplicate id or lack of memory still gives true, and false is left for
// codes the caller must handle itself.
bool ScriptPlayer::DoDefinitionTag(SParser& tagParser, int code) {
  switch (code) {
    case kTagDefineShape:
    case kTagDefineShape2:
    case kTagDefineShape3:
    case kTagDefineShape67:
    case kTagDefineShape80:
    case kTagDefineShape4:
      DefineShape(tagParser, code);
      return true;
    case kTagDefineMorphShape:
    case kTagDefineMorphShape68:
    case kTagDefineMorphShape81:
    case kTagDefineMorphShape2:
      DefineMorphShape(tagParser, code);
      return true;
    case kTagFreeCharacter:
      // Steps over the two-byte id. The entry stays in the dictionary until the movie frees it.
      tagParser.SkipBytes(2);
      return true;
    case kTagDefineBits:
    case kTagDefineBitsLossless:
    case kTagDefineBitsJPEG2:
    case kTagDefineBitsJPEG3:
    case kTagDefineBitsLossless2:
    case kTagRawBitmap:
      DefineBits(tagParser, code);
      return true;
    case kTagJPEGTables:
      DefineJPEGTables(tagParser);
      return true;
    case kTagDefineButton:
    case kTagDefineButton2:
      DefineButton(tagParser, code);
      return true;
    case kTagDefineButtonSound:
    case kTagDefineButtonCxform:
      DefineButtonExtra(tagParser, code);
      return true;
    case kTagDefineFont:
      DefineFont(tagParser);
      return true;
    case kTagDefineFont2:
    case kTagDefineFont3:
      DefineFont2(tagParser, code);
      return true;
    case kTagDefineFontInfo:
    case kTagDefineFontInfo2:
      DefineFontInfo(tagParser, code);
      return true;
    case kTagDefineText:
    case kTagDefineText2:
      DefineText(tagParser, code);
      return true;
    case kTagDefineEditText:
      DefineEditText(tagParser);
      return true;
    case kTagDefineSound:
      DefineSound(tagParser);
      return true;
    case kTagDefineSprite:
      DefineSprite(tagParser);
      return true;
    case kTagDefineVideoStream:
      DefineVideoStream(tagParser);
      return true;
    case kTagVideoFrame:
      VideoFrame(tagParser);
      return true;
    case kTagExportAssets:
      ExportAssets(tagParser);
      return true;
    case kTagImportAssets:
      if (version <= kLastImportAssetsVersion) ImportAssets(tagParser, code);
      return true;
    case kTagImportAssets2:
      ImportAssets(tagParser, code);
      return true;
    default:
      return false;
  }
}

// The order of reads is the order of the tag: id, bounds, then the extras of the later tags. The
// entry is made after Good() has passed, so a bad header leaves nothing to undo.
void ScriptPlayer::DefineShape(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  SRECT bounds;
  tagParser.GetRect(&bounds);
  // These tags carry a second rectangle. It is not kept, but it must be read, or the body would
  // begin in the middle of the header.
  if (code == kTagDefineShape67 || code == kTagDefineShape80 || code == kTagDefineShape4) {
    SRECT edgeBounds;
    tagParser.GetRect(&edgeBounds);
  }
  // One more byte stands before the body in this tag alone; its value is dropped.
  if (code == kTagDefineShape4) tagParser.GetByte();
  if (!reader.Good()) return;
  // CreateCharacter gives null when the id is already in use, so the first definition of an id
  // stands and a later one is ignored without an error.
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterShape;
  character->tagCode = uint8_t(code);
  character->bounds = bounds;
  SetBody(character, reader);
}

// Works as DefineShape does, but keeps two rectangles, one for the start and one for the end of
// the morph.
void ScriptPlayer::DefineMorphShape(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  SRECT bounds;
  SRECT endBounds;
  tagParser.GetRect(&bounds);
  tagParser.GetRect(&endBounds);
  // The later morph tags add a start and an end edge rectangle. Both go into the same variable
  // because they are read just to move the position past them.
  if (code != kTagDefineMorphShape) {
    SRECT edgeBounds;
    tagParser.GetRect(&edgeBounds);
    tagParser.GetRect(&edgeBounds);
  }
  if (code == kTagDefineMorphShape2) tagParser.GetByte();
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterMorphShape;
  character->tagCode = uint8_t(code);
  character->bounds = bounds;
  character->u.morph.endBounds = endBounds;
  SetBody(character, reader);
}

// Reads no more than the id, for all the bitmap tags. The picture's own header stays in the body,
// and tagCode records which format that body has.
void ScriptPlayer::DefineBits(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterBitmap;
  character->tagCode = uint8_t(code);
  // The core sits in storage shared with the parts of other kinds, so it is constructed in place
  // here before PIInit or the list pointer touches it. FreeCharacterParts releases it with PIFree.
  new (&character->u.bitmap.core) SBitmapCore();
  character->u.bitmap.core.PIInit();
  // Decoded pixels join the engine's bitmap list, whose cache may free them.
  if (Player()) character->u.bitmap.core.list = &Player()->Globals()->bitmapCacheList;
  SetBody(character, reader);
}

void ScriptPlayer::DefineButton(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  // DefineButton has no such byte: its body begins right after the id. Reading one there would
  // take the first byte of the body.
  uint8_t trackAsMenu = code == kTagDefineButton2 ? tagParser.GetByte() : 0;
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterButton;
  character->tagCode = uint8_t(code);
  character->u.button.trackAsMenu = trackAsMenu;
  SetBody(character, reader);
}

// Adds to a button that must already be defined in this movie. It creates no entry, so a tag that
// comes before its button, or names another kind of character, has no effect.
void ScriptPlayer::DefineButtonExtra(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  if (!reader.Good()) return;
  SCharacter* button = OwnEntry(characters, id);
  if (!button || button->kind != kCharacterButton) return;
  SButtonPart& part = button->u.button;
  // The first tag of each sort is kept and a repeat is ignored. Sound and colour data are recorded
  // apart, so the two tags may come in either order.
  if (code == kTagDefineButtonSound && !part.sound) {
    part.sound = reader.Here();
    part.soundLength = reader.Remaining();
  } else if (code == kTagDefineButtonCxform && !part.cxform) {
    part.cxform = reader.Here();
    part.cxformLength = reader.Remaining();
  }
}

// This tag carries no name, so the font is not put in the font table here. That happens if a
// DefineFontInfo tag for the same id follows.
void ScriptPlayer::DefineFont(SParser& tagParser) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterFont;
  character->tagCode = kTagDefineFont;
  SetBody(character, reader);
}

// Unlike the simpler handlers, this one needs the entry before the header is fully read, because
// AddToFontTable stores the font in the table while it reads the name. Hence the second check and
// the DiscardNewest call further down.
void ScriptPlayer::DefineFont2(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  uint8_t fontFlags = tagParser.GetByte();
  uint8_t encoding = tagParser.GetByte();
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  // Set before the name is read: if the entry has to be discarded, FreeCharacterParts removes it
  // from the font table only when the kind is font.
  character->kind = kCharacterFont;
  character->tagCode = uint8_t(code);
  SFontPart& font = character->u.font;
  font.deviceFontMovie = (movieFlags & kFontMovie) ? 1 : 0;
  // Must be set before AddToFontTable, which takes the style bits of the key from these flags when
  // the font has no info tag.
  font.flags = fontFlags;
  if (version <= kLastPlainEncodingVersion) {
    encoding = (fontFlags & kFontFlagShiftJIS) ? kFontEncodingShiftJIS : kFontEncodingPlain;
  }
  // An encoding byte of zero is stored as plain, so the entry does not carry a zero encoding.
  font.encoding = encoding ? encoding : kFontEncodingPlain;
  // The glyph table offset is counted from here, the name's length byte. With a name of 5 bytes,
  // the length byte, the name and the two-byte glyph count give 1 + 5 + 2 = 8.
  int32_t namePos = tagParser.pos;
  AddToFontTable(tagParser, character);
  font.glyphCount = tagParser.GetWord();
  // The name or the glyph count may have run past the tag end after the entry was made, and the
  // font table may already name it. Discarding the entry removes it from both.
  if (!reader.Good()) {
    DiscardNewest(character);
    return;
  }
  font.glyphTableOffset = tagParser.pos - namePos;
  SetBody(character, reader);
}

// Gives a name and style to a font that was defined earlier in this movie. The first info tag is
// kept, and one for an unknown id or another kind is ignored.
void ScriptPlayer::DefineFontInfo(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  if (!reader.Good()) return;
  SCharacter* font = OwnEntry(characters, id);
  if (!font || font->kind != kCharacterFont || font->u.font.info) return;
  // Taken before AddToFontTable moves the position, so the recorded info begins at the name's
  // length byte.
  font->u.font.info = reader.Here();
  font->u.font.infoLength = reader.Remaining();
  // Must be set before AddToFontTable: a nonzero value there means that a flag byte follows the
  // name, and which tag it is decides whether an encoding byte comes next.
  font->u.font.infoTagCode = uint8_t(code);
  AddToFontTable(tagParser, font);
}

// Keeps the bounds from the header; what follows them is left as the body. As with shapes, the
// first definition of an id stands.
void ScriptPlayer::DefineText(SParser& tagParser, int code) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  SRECT bounds;
  tagParser.GetRect(&bounds);
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterText;
  character->tagCode = uint8_t(code);
  character->bounds = bounds;
  SetBody(character, reader);
}

void ScriptPlayer::DefineEditText(SParser& tagParser) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  SRECT bounds;
  tagParser.GetRect(&bounds);
  if (!reader.Good()) return;
  // The two flag bytes belong to the body but the second is needed now, so the position is saved
  // here and restored before SetBody. Without that the body would start two bytes late.
  int32_t bodyPos = tagParser.pos;
  tagParser.GetByte();
  uint8_t secondFlags = tagParser.GetByte();
  // Checked again because the flag bytes were read after the first check, and a tag may end right
  // after its bounds.
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  tagParser.pos = bodyPos;
  character->kind = kCharacterEditText;
  character->tagCode = kTagDefineEditText;
  character->bounds = bounds;
  SetBody(character, reader);
  if (!(secondFlags & kEditTextUseOutlines)) {
    // Holds for the movie as a whole, not for this field. It stays set until FreeAll clears it.
    holdsDeviceText = 1;
    // The display list then paints through the device-text walk.
    if (player_) player_->DisplayObjects().UseDeviceText();
  }
}

// The sound's format and sample count; the samples stay in the movie as the body.
void ScriptPlayer::DefineSound(SParser& tagParser) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  uint8_t format = tagParser.GetByte();
  uint32_t sampleCount = tagParser.GetDWord();
  int coding = sound_format::Coding(format);
  bool mp3 = coding == sound_format::kCodingMp3 || coding == sound_format::kCodingMp3At8k;
  // MP3 data has a two-byte word before its frames. Reading it moves the position on, so that the
  // data recorded below starts at the first frame.
  uint16_t seekSamples = mp3 ? tagParser.GetWord() : 0;
  if (!reader.Good()) return;
  // A sound tag carries PCM, ADPCM or MP3 (or a device sound); any other coding defines nothing.
  bool known = coding <= sound_format::kCodingLittleEndian || coding == sound_format::kCodingMp3At8k ||
               coding == sound_format::kCodingDevice;
  if (!known) return;
  // The sound is made before the entry, so a lack of memory cannot leave a sound character with no
  // sound behind it.
  Allocator* allocator = SmallAllocator();
  CSound* sound = allocator ? AllocatorNew<CSound>(allocator) : nullptr;
  if (!sound) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) {
    // The entry was refused, for instance because the id is taken, and nothing else owns the sound
    // yet.
    AllocatorDelete(sound);
    return;
  }
  character->kind = kCharacterSound;
  character->tagCode = kTagDefineSound;
  // From here the entry owns the sound, and FreeCharacterParts deletes it. The samples are not
  // owned: they stay in the movie's bytes.
  character->u.sound.sound = sound;
  SetBody(character, reader);
  sound->format = sound->decodedFormat = format;
  sound->sampleCount = sampleCount;
  // A device sound gets its body through DefineDeviceSound. The early return keeps the lines below
  // from recording that body as sample data.
  if (coding == sound_format::kCodingDevice) {
    DefineDeviceSound(sound, reader.Here(), uint32_t(reader.Remaining()));
    return;
  }
  sound->seekSamples = seekSamples;
  sound->data = reader.Here();
  sound->dataLength = uint32_t(reader.Remaining());
  // MP3 data decodes at the rate of its frames, which the rate code cannot always say.
  if (mp3 && sound->dataLength >= 4) sound->mp3Rate = int32_t(MP3SampleRate(sound->data));
  // For this coding the sample count is taken from the MP3 data instead of the tag. If the data
  // cannot be read, the count becomes 0. The rate is asked for because the call reports it, and is
  // not used.
  if (coding == sound_format::kCodingMp3At8k) {
    uint32_t rate = 0;
    if (!GetMP3SoundInfo(sound->data, sound->dataLength, &sound->sampleCount, &rate)) sound->sampleCount = 0;
  }
}

// The body is what follows the frame count, and it stays in the movie's bytes like the others.
void ScriptPlayer::DefineSprite(SParser& tagParser) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  uint16_t frameCount = tagParser.GetWord();
  if (!reader.Good()) return;
  SCharacter* character = CreateCharacter(id);
  if (!character) return;
  character->kind = kCharacterSprite;
  character->tagCode = kTagDefineSprite;
  SetBody(character, reader);
  character->u.sprite.frameCount = frameCount;
  // Copies the length that SetBody has just stored, so it must come after that call.
  character->u.sprite.dataLength = character->length;
}

// Defines the stream with one empty slot for each frame; VideoFrame tags fill the slots later.
// Both arrays are allocated before the entry, so a failure on the way leaves no half-made stream.
void ScriptPlayer::DefineVideoStream(SParser& tagParser) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  uint16_t frameCount = tagParser.GetWord();
  uint16_t width = tagParser.GetWord();
  uint16_t height = tagParser.GetWord();
  uint8_t videoFlags = tagParser.GetByte();
  uint8_t codecId = tagParser.GetByte();
  if (!reader.Good()) return;
  const uint8_t** frames = nullptr;
  int32_t* frameLengths = nullptr;
  // A stream of no frames gets no arrays, and VideoFrame checks for that before it uses them.
  if (frameCount) {
    Allocator* allocator = SmallAllocator();
    frames = static_cast<const uint8_t**>(AllocatorAlloc(allocator, sizeof(*frames) * frameCount));
    frameLengths = static_cast<int32_t*>(AllocatorAlloc(allocator, sizeof(*frameLengths) * frameCount));
  }
  // Joins the failures: if either array is missing, CreateCharacter is not called, and a refused
  // id ends in the same cleanup.
  SCharacter* character = frameCount && (!frames || !frameLengths) ? nullptr : CreateCharacter(id);
  if (!character) {
    AllocatorFree(frames);
    AllocatorFree(frameLengths);
    return;
  }
  if (frameCount) {
    // The arrays come as raw memory. A null pointer with length 0 marks a frame whose data has not
    // arrived.
    std::memset(frames, 0, sizeof(*frames) * frameCount);
    std::memset(frameLengths, 0, sizeof(*frameLengths) * frameCount);
  }
  character->kind = kCharacterVideoStream;
  character->tagCode = kTagDefineVideoStream;
  // The order is left, right, top, bottom, in twips. At 20 twips to the pixel, a 320 by 240 video
  // gets {0, 6400, 0, 4800}.
  character->bounds = {0, int32_t(width) * kTwipsPerPixel, 0, int32_t(height) * kTwipsPerPixel};
  SVideoRecord& video = character->u.video.video;
  video.codecId = codecId;
  video.videoFlags = videoFlags;
  video.frameCount = frameCount;
  // Minus one rather than 0, because 0 is the number of a real frame.
  video.lastFrame = -1;
  video.frames = frames;
  video.frameLengths = frameLengths;
  SetBody(character, reader);
  // Counted once the entry exists, to match the decrement in FreeCharacterParts. A refused
  // definition returns earlier and changes no count.
  if (player_) player_->IncrementVideoObjectCount();
}

// Records where one frame's data lies; nothing is decoded here. The stream must already be defined
// in this movie.
void ScriptPlayer::VideoFrame(SParser& tagParser) {
  DefinitionReader reader(tagParser);
  uint16_t id = tagParser.GetWord();
  uint16_t frame = tagParser.GetWord();
  if (!reader.Good()) return;
  SCharacter* stream = OwnEntry(characters, id);
  if (!stream || stream->kind != kCharacterVideoStream) return;
  SVideoRecord& video = stream->u.video.video;
  // Must come before the remainder below, which would otherwise divide by zero for a stream of no
  // frames.
  if (video.frameCount == 0 || !video.frames || !video.frameLengths) return;
  // Frame numbers past the count wrap round, which keeps the index inside the arrays: frame 12 of
  // a 10-frame stream goes to slot 2. Data already in the slot is replaced.
  uint16_t slot = uint16_t(frame % video.frameCount);
  video.frames[slot] = reader.Here();
  video.frameLengths[slot] = reader.Remaining();
  stream->length = reader.Remaining();
}

// Undoes CreateCharacter for an entry that was just made. A new entry is put at the head of its
// bucket, so looking at the head is enough, and an entry that is no longer there is left alone. It
// is unlinked first because FreeCharacter does not touch the chain.
void ScriptPlayer::DiscardNewest(SCharacter* character) {
  SCharacter** bucket = &characters[character->id & kCharacterBucketMask];
  if (*bucket != character) return;
  *bucket = character->next;
  FreeCharacter(character, true);
}
