// Making, keeping and writing the failure note of a player.
#include "core/swf/FailureNote.h"

#include "core/swf/SwfTags.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>

namespace {

// Turns a failure into a single line of the platform log. Keep holds on to the first note that
// names a reader, and Report completes it with the error code, has Format build the text and logs
// it once. Format puts the text together through Append calls that share one running length, so
// text too long for the buffer is cut.
constexpr const char* kLogTag = "SPLAYER";

struct TagName {
  int32_t code;
  const char* name;
};

// The tags a reader of this engine acts on or skips by name.
constexpr TagName kTagNames[] = {
    {kTagEnd, "End"},
    {kTagShowFrame, "ShowFrame"},
    {kTagDefineShape, "DefineShape"},
    {kTagFreeCharacter, "FreeCharacter"},
    {kTagPlaceObject, "PlaceObject"},
    {kTagRemoveObject, "RemoveObject"},
    {kTagDefineBits, "DefineBits"},
    {kTagDefineButton, "DefineButton"},
    {kTagJPEGTables, "JPEGTables"},
    {kTagSetBackgroundColor, "SetBackgroundColor"},
    {kTagDefineFont, "DefineFont"},
    {kTagDefineText, "DefineText"},
    {kTagDoAction, "DoAction"},
    {kTagDefineFontInfo, "DefineFontInfo"},
    {kTagDefineSound, "DefineSound"},
    {kTagStartSound, "StartSound"},
    {kTagDefineButtonSound, "DefineButtonSound"},
    {kTagSoundStreamHead, "SoundStreamHead"},
    {kTagSoundStreamBlock, "SoundStreamBlock"},
    {kTagDefineBitsLossless, "DefineBitsLossless"},
    {kTagDefineBitsJPEG2, "DefineBitsJPEG2"},
    {kTagDefineShape2, "DefineShape2"},
    {kTagDefineButtonCxform, "DefineButtonCxform"},
    {kTagProtect, "Protect"},
    {kTagPlaceObject2, "PlaceObject2"},
    {kTagRemoveObject2, "RemoveObject2"},
    {kTagDefineShape3, "DefineShape3"},
    {kTagDefineText2, "DefineText2"},
    {kTagDefineButton2, "DefineButton2"},
    {kTagDefineBitsJPEG3, "DefineBitsJPEG3"},
    {kTagDefineBitsLossless2, "DefineBitsLossless2"},
    {kTagDefineEditText, "DefineEditText"},
    {kTagDefineSprite, "DefineSprite"},
    {kTagFrameLabel, "FrameLabel"},
    {kTagSoundStreamHead2, "SoundStreamHead2"},
    {kTagDefineMorphShape, "DefineMorphShape"},
    {kTagDefineFont2, "DefineFont2"},
    {kTagExportAssets, "ExportAssets"},
    {kTagImportAssets, "ImportAssets"},
    {kTagEnableDebugger, "EnableDebugger"},
    {kTagDoInitAction, "DoInitAction"},
    {kTagDefineVideoStream, "DefineVideoStream"},
    {kTagVideoFrame, "VideoFrame"},
    {kTagDefineFontInfo2, "DefineFontInfo2"},
    {kTagEnableDebugger2, "EnableDebugger2"},
    {kTagScriptLimits, "ScriptLimits"},
    {kTagSetTabIndex, "SetTabIndex"},
    {kTagFileAttributes, "FileAttributes"},
    {kTagPlaceObject3, "PlaceObject3"},
    {kTagImportAssets2, "ImportAssets2"},
    {kTagDefineFontAlignZones, "DefineFontAlignZones"},
    {kTagCSMTextSettings, "CSMTextSettings"},
    {kTagDefineFont3, "DefineFont3"},
    {kTagNewerScript76, "SymbolClass"},
    {kTagMetadata, "Metadata"},
    {kTagDefineScalingGrid, "DefineScalingGrid"},
    {kTagNewerScript82, "DoABC"},
    {kTagDefineShape4, "DefineShape4"},
    {kTagDefineMorphShape2, "DefineMorphShape2"},
};

// Appends to out as snprintf does, keeping *used at most size - 1.
void Append(char* out, size_t size, size_t* used, const char* format, ...) __attribute__((format(printf, 4, 5)));
void Append(char* out, size_t size, size_t* used, const char* format, ...) {
  // No room is left beyond the terminator, so a full buffer makes later calls do nothing.
  if (*used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  int written = vsnprintf(out + *used, size - *used, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, not what fitted. With size 256 and used 250, a text of
  // 20 stores 5 characters and the terminator, and used becomes 255.
  if (written < 0) return;
  *used += size_t(written) < size - *used ? size_t(written) : size - *used - 1;
}

}  // namespace

const char* SwfTagName(int32_t code) {
  for (const TagName& tag : kTagNames)
    if (tag.code == code) return tag.name;
  return "unknown tag";
}

// Text beyond 95 characters is cut to leave room for the terminator. The reader is not set here,
// so a note with only a detail still counts as empty.
void FailureNote::SetDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
}

size_t FailureNote::Format(char* out, size_t size) const {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  size_t used = 0;
  // Stays empty without a tag, so that an offset standing first gets no leading space.
  const char* gap = "";
  if (tagCode != kNoTag) {
    Append(out, size, &used, "tag %d (%s)", int(tagCode), SwfTagName(tagCode));
    gap = " ";
  }
  if (offset != kNoOffset) Append(out, size, &used, "%sat byte %lld", gap, static_cast<long long>(offset));
  if (detail[0] != '\0') Append(out, size, &used, "%s%s", used > 0 ? ": " : "", detail);
  // This part is always added. A note with only the detail "bad data" and error 3 reads "bad data
  // (player, error 3)"; with no detail either, it starts at the bracket.
  Append(out, size, &used, "%s(%s, error %d)", used > 0 ? " " : "", reader ? reader : "player", int(errorCode));
  return used;
}

void FailureRecord::Keep(const FailureNote& next) {
  // The detail text is copied with the note, but reader is copied as a pointer, so its string must
  // outlive the record.
  if (note.Empty()) note = next;
}

void FailureRecord::Report(int32_t errorCode, const char* function) {
  if (reported) return;
  // Only the reader is filled in, as a pointer that is not copied; any detail already in the note
  // stays.
  if (note.Empty()) note.reader = function;
  // The code given here replaces one the reader may have put in the note.
  note.errorCode = errorCode;
  char text[256];
  note.Format(text, sizeof text);
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "RED ALERT: the movie stopped: %s", text);
  reported = true;
}
