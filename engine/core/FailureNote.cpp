// Making, keeping and writing the failure note of a player.
#include "core/FailureNote.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* kLogTag = "SPLAYER";

// One row of the lookup table. Rows are searched by code, so gaps in the numbering are allowed.
struct TagName {
  int32_t code;
  const char* name;
};

// The tags a reader of this engine acts on or skips by name.
constexpr TagName kTagNames[] = {
    {0, "End"},
    {1, "ShowFrame"},
    {2, "DefineShape"},
    {3, "FreeCharacter"},
    {4, "PlaceObject"},
    {5, "RemoveObject"},
    {6, "DefineBits"},
    {7, "DefineButton"},
    {8, "JPEGTables"},
    {9, "SetBackgroundColor"},
    {10, "DefineFont"},
    {11, "DefineText"},
    {12, "DoAction"},
    {13, "DefineFontInfo"},
    {14, "DefineSound"},
    {15, "StartSound"},
    {17, "DefineButtonSound"},
    {18, "SoundStreamHead"},
    {19, "SoundStreamBlock"},
    {20, "DefineBitsLossless"},
    {21, "DefineBitsJPEG2"},
    {22, "DefineShape2"},
    {23, "DefineButtonCxform"},
    {24, "Protect"},
    {26, "PlaceObject2"},
    {28, "RemoveObject2"},
    {32, "DefineShape3"},
    {33, "DefineText2"},
    {34, "DefineButton2"},
    {35, "DefineBitsJPEG3"},
    {36, "DefineBitsLossless2"},
    {37, "DefineEditText"},
    {39, "DefineSprite"},
    {43, "FrameLabel"},
    {45, "SoundStreamHead2"},
    {46, "DefineMorphShape"},
    {48, "DefineFont2"},
    {56, "ExportAssets"},
    {57, "ImportAssets"},
    {58, "EnableDebugger"},
    {59, "DoInitAction"},
    {60, "DefineVideoStream"},
    {61, "VideoFrame"},
    {62, "DefineFontInfo2"},
    {64, "EnableDebugger2"},
    {65, "ScriptLimits"},
    {66, "SetTabIndex"},
    {69, "FileAttributes"},
    {70, "PlaceObject3"},
    {71, "ImportAssets2"},
    {73, "DefineFontAlignZones"},
    {74, "CSMTextSettings"},
    {75, "DefineFont3"},
    {76, "SymbolClass"},
    {77, "Metadata"},
    {78, "DefineScalingGrid"},
    {82, "DoABC"},
    {83, "DefineShape4"},
    {84, "DefineMorphShape2"},
};

// Appends to out as snprintf does, keeping *used at most size - 1.
void Append(char* out, size_t size, size_t* used, const char* format, ...) __attribute__((format(printf, 4, 5)));
// vsnprintf returns the length it wanted, not what fitted, so a cut text moves *used to size - 1.
// With size 10 and *used 4, a text of 9 characters stores 5 and leaves *used at 9.
void Append(char* out, size_t size, size_t* used, const char* format, ...) {
  // Stops when only the terminator's byte is left, which also keeps size - *used from wrapping
  // below.
  if (*used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  int written = vsnprintf(out + *used, size - *used, format, args);
  va_end(args);
  // On a formatting error *used stays put, so the next piece is written over this one.
  if (written < 0) return;
  *used += size_t(written) < size - *used ? size_t(written) : size - *used - 1;
}

}  // namespace

// Returns a string literal in every case, never null, so the result can go straight to a %s and
// needs no freeing.
const char* SwfTagName(int32_t code) {
  for (const TagName& tag : kTagNames)
    if (tag.code == code) return tag.name;
  return "unknown tag";
}

// Replaces the earlier detail; text too long for the buffer is cut and still terminated.
void FailureNote::SetDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
}

// Joins the parts that are set, as in "tag 26 (PlaceObject2) at byte 512: bad depth (reader, error
// 3)". With none set, only the bracketed end remains, with "player" for a null reader. Returns the
// characters stored, which is less than the full text when out is too small.
size_t FailureNote::Format(char* out, size_t size) const {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  size_t used = 0;
  // Stays empty unless a tag was written, so a note that begins with the offset has no leading
  // space.
  const char* gap = "";
  if (tagCode != kNoTag) {
    Append(out, size, &used, "tag %d (%s)", int(tagCode), SwfTagName(tagCode));
    gap = " ";
  }
  if (offset != kNoOffset) Append(out, size, &used, "%sat byte %lld", gap, static_cast<long long>(offset));
  if (detail[0] != '\0') Append(out, size, &used, "%s%s", used > 0 ? ": " : "", detail);
  Append(out, size, &used, "%s(%s, error %d)", used > 0 ? " " : "", reader ? reader : "player", int(errorCode));
  return used;
}

// The first note wins: once one is held, later ones are dropped, so a follow-on failure cannot
// hide the earlier one.
void FailureRecord::Keep(const FailureNote& next) {
  if (note.Empty()) note = next;
}

// Writes to the log once per record; later calls return at once, even with another error code.
void FailureRecord::Report(int32_t errorCode, const char* function) {
  if (reported) return;
  // The function name stands in as the reader only when no note was kept. The pointer itself is
  // stored, so the string must outlive the note.
  if (note.Empty()) note.reader = function;
  // The code is set for kept notes as well, replacing the one they came with.
  note.errorCode = errorCode;
  char text[256];
  note.Format(text, sizeof text);
  __android_log_print(ANDROID_LOG_ERROR, kLogTag, "RED ALERT: the movie stopped: %s", text);
  reported = true;
}
