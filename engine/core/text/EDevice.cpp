// EDevice's glyph mode: fonts found by name in the field's movies, glyphs found in their code
// tables, and metrics and widths read from their layout; every read is checked against the
// font's data, and data that runs outside it stops the player with code 3.
#include "core/text/EDevice.h"
#include "foundation/Wrap32.h"

#include "core/text/DrawDigest.h"
#include "core/text/ETextOwner.h"
#include "core/text/TextDeviceHost.h"
#include "core/text/TextFieldHost.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SwfTags.h"
#include "foundation/Allocator.h"
#include "render/SStroker.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

constexpr uint32_t kVectorFontModeFlag = 0x800000;
constexpr uint8_t kFontFlagSmallText = 0x20;
constexpr int kSmallTextVersion = 7;
constexpr int32_t kSmallTextStep = 20;
constexpr int32_t kDefineFont3Divisor = 20;
constexpr int32_t kLayoutHeaderBytes = 6;  // ascent, descent, leading

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

int64_t FontSize(int32_t size) { return std::llabs(int64_t(size)); }

bool IsDefineFont3(const SCharacter* font) { return font->tagCode == kTagDefineFont3; }

// A glyph's advance in twips from its font units at the size. 64-bit: size x advance x 64
// passes 32 bits for DefineFont3 advances at large sizes.
inline int64_t ScaledAdvance(uint64_t size, uint16_t units, bool font3, bool small) {
  uint64_t advance = (size * units * 64) >> 16;
  if (font3) advance /= kDefineFont3Divisor;
  if (small) advance = (advance + kSmallTextStep - 1) / kSmallTextStep * kSmallTextStep;
  return int64_t(advance);
}

int CodeBytes(const SCharacter* font) { return (font->u.font.flags & kFontFlagWideCodes) ? 2 : 1; }

}  // namespace

EDevice::EDevice(Allocator* allocator) : allocator_(allocator) {}

EDevice::~EDevice() { UnlockStroker(); }

void EDevice::DrawLine(int32_t, int32_t, int32_t, int32_t, SRGB, bool) {}
void EDevice::PlatformLock(ETextTool*) {}
void EDevice::PlatformUnlock() {}

void EDevice::SetOwner(ETextOwner* owner) {
  owner_ = owner;
  if (!owner) return;
  version_ = owner->ContentVersion();
  SetFieldHost(owner->FieldHost());
}

void EDevice::SetFieldHost(TextFieldHost* host) {
  fieldHost_ = host;
  const TextDeviceHost* device = host ? host->DeviceHost() : nullptr;
  vectorFontMode_ = device && (device->CreationFlags() & kVectorFontModeFlag) != 0;
}

void EDevice::Lock(ETextTool* tool) {
  if (++lockDepth_ != 1) return;
  byteGlyphFont_ = nullptr;
  bool outlines = owner_ && owner_->UsesEmbeddedOutlines();
  lockMode_ = (outlines || vectorFontMode_) ? kGlyphMode : kDeviceMode;
  PlatformLock(tool);
}

bool EDevice::UnlockRequest() {
  if (lockDepth_ > 0) --lockDepth_;
  return lockDepth_ == 0;
}

void EDevice::Unlock() {
  lockMode_ = kUnlocked;
  formatSelected_ = false;
}

bool EDevice::IsSmallTextEnabled(const SCharacter* font) const {
  return font && version_ >= kSmallTextVersion && (font->u.font.flags & kFontFlagSmallText) != 0;
}

void EDevice::AbortForCorruptFont() {
  if (fieldHost_) fieldHost_->AbortPlayer(kAbortCode);
}

bool EDevice::FontBytes(const SCharacter* font, const uint8_t*& data, int32_t& length) {
  if (!font || !font->data || font->length < 0) return false;
  data = font->Body();
  length = font->length;
  return true;
}

SCharacter* EDevice::FindContentFont(const char* name, int style) {
  if (!fieldHost_) return nullptr;
  ScriptThread* timeline = owner_ ? owner_->Timeline() : nullptr;
  ScriptPlayer* movie = timeline ? fieldHost_->MovieOf(timeline) : nullptr;
  if (movie) {
    if (SCharacter* asset = fieldHost_->FindAsset(movie, name)) {
      if (asset->kind == kCharacterImportPlaceholder) {
        asset = const_cast<SCharacter*>(static_cast<const SCharacter*>(asset->data));
      }
      if (asset && asset->kind == kCharacterFont) return asset;
    }
    if (SCharacter* font = fieldHost_->FindFont(movie, name, style)) return font;
  }
  return fieldHost_->FindLoadedFont(movie, name, style);
}

bool EDevice::HasContentFont(const char* name, int style) {
  const SCharacter* font = name ? FindContentFont(name, style) : nullptr;
  return font && font->kind == kCharacterFont && font->u.font.glyphCount > 0;
}

const char* EDevice::VectorFontName(const char* name) { return name; }

// The host's font movies, under the name the platform maps generic names to.
SCharacter* EDevice::FindVectorFont(const char* name, int style) {
  return fieldHost_ ? fieldHost_->FindDeviceFont(VectorFontName(name), style) : nullptr;
}

SCharacter* EDevice::GetFontChar(ECharFormat* format, int32_t& codeTableOffset) {
  codeTableOffset = 0;
  if (!format) return nullptr;
  if (format->cachedFont) {
    codeTableOffset = format->cachedCodeTableOffset;
    return format->cachedFont;
  }
  const char* name = format->FontName(version_);
  const int style = int(format->style & 0xFF);
  const bool outlines = owner_ && owner_->UsesEmbeddedOutlines();
  SCharacter* font = nullptr;
  if (!vectorFontMode_ || outlines) font = FindContentFont(name, style);
  bool vectorFont = false;
  if (vectorFontMode_ && (!outlines || !font)) {
    font = FindVectorFont(name, style);
    vectorFont = font != nullptr;
  }
  if (!font || font->kind != kCharacterFont || !(font->u.font.flags & kFontFlagHasLayout)) return nullptr;
  int32_t offset = 0;
  // A font read from a host font file keeps its code table apart: its offset is 0.
  if (!(vectorFont && font->u.font.fileBacked)) {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    if (!FontBytes(font, data, length)) return nullptr;
    const bool wide = (font->u.font.flags & kFontFlagWideOffsets) != 0;
    const int64_t entry = int64_t(font->u.font.glyphCount) * (wide ? 4 : 2);
    if (entry + (wide ? 4 : 2) > length) {
      AbortForCorruptFont();
      return nullptr;
    }
    const uint8_t* p = data + entry;
    offset = wide ? int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                  : int32_t(ReadU16(p));
    if (offset < 0 || offset > length) {
      AbortForCorruptFont();
      return nullptr;
    }
  }
  format->cachedFont = font;
  format->cachedCodeTableOffset = offset;
  codeTableOffset = offset;
  return font;
}

uint16_t EDevice::FindGlyphInTable(const SCharacter* font, const uint8_t* table, uint16_t code) const {
  const bool wideCodes = CodeBytes(font) == 2;
  int32_t low = 0, high = int32_t(font->u.font.glyphCount) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const uint16_t entry = wideCodes ? ReadU16(table + middle * 2) : table[middle];
    if (entry == code) return uint16_t(middle);
    if (entry < code) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return kNoGlyph;
}

uint16_t EDevice::FindGlyph(const SCharacter* font, int32_t codeTableOffset, uint16_t code) {
  if (font && font->u.font.fileBacked && font->u.font.fileFont) {
    return FindGlyphInTable(font, font->u.font.fileFont->codeTable, code);
  }
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (!FontBytes(font, data, length) || codeTableOffset < 0) return kNoGlyph;
  if (int64_t(codeTableOffset) + int64_t(font->u.font.glyphCount) * CodeBytes(font) > length) {
    AbortForCorruptFont();
    return kNoGlyph;
  }
  return FindGlyphInTable(font, data + codeTableOffset, code);
}

uint16_t EDevice::FindGlyph(ECharFormat* format, uint16_t code) {
  int32_t offset = 0;
  SCharacter* font = GetFontChar(format, offset);
  return font ? FindGlyph(font, offset, code) : kNoGlyph;
}

uint16_t* EDevice::FindGlyphs(ECharFormat* format, const EChar* chars, int count) {
  if (!chars || count <= 0) return nullptr;
  auto* glyphs = static_cast<uint16_t*>(AllocatorAlloc(allocator_, size_t(count) * sizeof(uint16_t)));
  if (!glyphs) return nullptr;
  int32_t offset = 0;
  SCharacter* font = GetFontChar(format, offset);
  if (!font) {
    for (int i = 0; i < count; ++i) glyphs[i] = kNoGlyph;
    return glyphs;
  }
  // Text repeats few codes: each one-byte code is searched for once per font while the device
  // is locked (once per call outside a lock) and its glyph kept, as the binary search per
  // character costs a mispredicted branch a step.
  if (lockDepth_ == 0 || font != byteGlyphFont_ || offset != byteGlyphTable_) {
    byteGlyphFont_ = font;
    byteGlyphTable_ = offset;
    std::memset(byteGlyphKnown_, 0, sizeof byteGlyphKnown_);
  }
  for (int i = 0; i < count; ++i) {
    const uint16_t code = chars[i].code;
    if (code >= 256) {
      glyphs[i] = FindGlyph(font, offset, code);
      continue;
    }
    const uint64_t bit = uint64_t(1) << (code & 63);
    if (!(byteGlyphKnown_[code >> 6] & bit)) {
      byteGlyphs_[code] = FindGlyph(font, offset, code);
      byteGlyphKnown_[code >> 6] |= bit;
    }
    glyphs[i] = byteGlyphs_[code];
  }
  return glyphs;
}

bool EDevice::ViewCurrentFont(FontView& view) {
  int32_t offset = 0;
  SCharacter* font = GetPlatformFontChar(offset);
  if (!font) return false;
  view.font = font;
  const int32_t glyphCount = font->u.font.glyphCount;
  if (font->u.font.fileBacked) {
    const SFileFont* file = font->u.font.fileFont;
    if (!file) return false;
    view.fileBacked = true;
    view.codes = file->codeTable;
    view.advances = file->advanceTable;
    view.ascent = file->ascent;
    view.descent = file->descent;
    return true;
  }
  if (!FontBytes(font, view.data, view.length)) return false;
  // The layout follows the code table: ascent, descent and leading, then the advances.
  const int64_t layout = int64_t(offset) + int64_t(glyphCount) * CodeBytes(font);
  if (offset < 0 || layout + kLayoutHeaderBytes + int64_t(glyphCount) * 2 > view.length) {
    AbortForCorruptFont();
    return false;
  }
  view.codes = view.data + offset;
  view.ascent = ReadU16(view.data + layout);
  view.descent = ReadU16(view.data + layout + 2);
  view.advances = view.data + layout + kLayoutHeaderBytes;
  return true;
}

uint64_t EDevice::GlyphModeFontKey() {
  FontView view;
  if (!ViewCurrentFont(view)) return 0;
  DrawDigest d;
  for (const uint64_t v :
       {uint64_t(reinterpret_cast<uintptr_t>(view.font)), uint64_t(reinterpret_cast<uintptr_t>(view.data)),
        uint64_t(reinterpret_cast<uintptr_t>(view.codes)), uint64_t(reinterpret_cast<uintptr_t>(view.advances)),
        uint64_t(uint32_t(view.length)), uint64_t(view.font->u.font.glyphCount), uint64_t(view.font->tagCode),
        uint64_t(uint32_t(GetCharFmtSize())), uint64_t(IsSmallTextEnabled(view.font)), uint64_t(view.fileBacked)}) {
    d.Mix(v);
  }
  return d.h | 1;
}

void EDevice::GlyphModeMetrics(int32_t& ascent, int32_t& descent, int32_t& third) {
  ascent = descent = third = 0;
  FontView view;
  if (!ViewCurrentFont(view)) return;
  const int64_t size = FontSize(GetCharFmtSize());
  int64_t up = (size * view.ascent) >> 10;
  int64_t down = (size * view.descent) >> 10;
  // A host font file's metrics are in the 1024-unit em whatever its tag.
  if (!view.fileBacked && IsDefineFont3(view.font)) {
    up /= kDefineFont3Divisor;
    down /= kDefineFont3Divisor;
  }
  ascent = Saturate32(up);
  descent = Saturate32(down);
  third = Saturate32((up + down) >> 1);
}

int32_t EDevice::GlyphModeTextWidth(const EChar* chars, int count) {
  FontView view;
  if (count <= 0 || !ViewCurrentFont(view)) return 0;
  uint16_t* glyphs = FindPlatformGlyphs(chars, count);
  if (!glyphs) return 0;
  const bool small = IsSmallTextEnabled(view.font);
  // GlyphAdvance of each glyph, with the run's size and font read once.
  const uint64_t size = uint64_t(FontSize(GetCharFmtSize()));
  const bool font3 = IsDefineFont3(view.font);
  const uint32_t glyphCount = view.font->u.font.glyphCount;
  const uint8_t* advances = view.advances;
  int64_t width = 0;
  for (int i = 0; i < count; ++i) {
    const uint16_t glyph = glyphs[i];
    if (glyph == kNoGlyph || glyph >= glyphCount) continue;
    width += ScaledAdvance(size, ReadU16(advances + glyph * 2), font3, small);
  }
  AllocatorFree(glyphs);
  return Saturate32(width);
}

int64_t EDevice::GlyphAdvance(const FontView& view, uint16_t glyph, bool small) {
  return ScaledAdvance(uint64_t(FontSize(GetCharFmtSize())), ReadU16(view.advances + glyph * 2),
                       IsDefineFont3(view.font), small);
}

bool EDevice::GlyphOutline(const FontView& view, uint16_t glyph, const uint8_t*& outline, int32_t& length) {
  if (view.fileBacked) {
    // The outline is read through the font movie that opened the file.
    return fieldHost_ && fieldHost_->FontFileGlyph(view.font, glyph, &outline, &length);
  }
  const bool wide = (view.font->u.font.flags & kFontFlagWideOffsets) != 0;
  const uint8_t* entry = view.data + size_t(glyph) * (wide ? 4 : 2);
  uint32_t at = ReadU16(entry);
  if (wide) at |= uint32_t(ReadU16(entry + 2)) << 16;
  if (at >= uint32_t(view.length)) {
    AbortForCorruptFont();
    return false;
  }
  outline = view.data + at;
  length = view.length - int32_t(at);
  return true;
}

void EDevice::GetFontMetrics(int32_t& ascent, int32_t& descent, int32_t& third) {
  if (lockMode_ == kDeviceMode) {
    DeviceModeFontMetrics(ascent, descent, third);
    return;
  }
  GlyphModeMetrics(ascent, descent, third);
}

void EDevice::GetTextWidth(const EChar* chars, int count, int32_t& width) {
  width = lockMode_ == kDeviceMode ? DeviceModeTextWidth(chars, count, version_) : GlyphModeTextWidth(chars, count);
}

void EDevice::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB colour) {
  if (lockMode_ == kDeviceMode) {
    DeviceModeFillRect(x1, y1, x2, y2, colour);
  } else if (lockMode_ == kGlyphMode) {
    GlyphModeFillRect(SRECT{x1, x2, y1, y2}, colour);
  }
}

void EDevice::DrawBorderAndBackground(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRGB borderColour,
                                      SRGB backgroundColour, bool hasBorder, bool hasBackground) {
  if (lockMode_ == kGlyphMode) {
    GlyphModeBorderAndBackground(SRECT{x1, x2, y1, y2}, borderColour, backgroundColour, hasBorder, hasBackground);
    return;
  }
  if (lockMode_ != kDeviceMode || (owner_ && owner_->DeviceDrawingSuppressed())) return;
  if (hasBackground) DeviceModeFillRect(x1, y1, x2, y2, backgroundColour);
  if (!hasBorder) return;
  DrawLine(x1, y1, x2, y1, borderColour, true);
  DrawLine(x1, y2, x2, y2, borderColour, true);
  if (y2 - 1 < y1 + 1) return;
  DrawLine(x1, y1 + 1, x1, y2 - 1, borderColour, true);
  DrawLine(x2, y1 + 1, x2, y2 - 1, borderColour, true);
}

void EDevice::TextOut(int32_t x, int32_t y, const SRECT* clip, const EChar* chars, int count, SRGB colour,
                      int32_t rotation, int useDefaultColour) {
  if (lockMode_ != kDeviceMode) {
    (void)clip;
    (void)useDefaultColour;
    GlyphModeTextOut(x, y, chars, count, colour, rotation);
    return;
  }
  CalculateMetrics(version_);
  DeviceModeTextOut(x, y, clip, chars, count, colour, rotation, version_, useDefaultColour);
}

SStroker* EDevice::NewStroker() {
  return AllocatorNew<SStroker>(fieldHost_ ? fieldHost_->MainAllocator() : allocator_);
}

SStroker* EDevice::GetStroker() {
  if (!lineStroker_) lineStroker_ = NewStroker();
  return lineStroker_;
}

SStroker* EDevice::GetBorderStroker() {
  if (!borderStroker_) borderStroker_ = NewStroker();
  return borderStroker_;
}

void EDevice::UnlockStroker() {
  AllocatorDelete(lineStroker_);
  AllocatorDelete(borderStroker_);
  lineStroker_ = borderStroker_ = nullptr;
}
