// The fake host's TextRendering group over the host text service (platform/textservice).
#include "support/FakeHostTextRendering.h"

#include "hosttext/LineBreaker.h"
#include "support/FakeHost.h"

#include <cstring>

namespace {

// Serves the engine's text rendering calls with hosttext fonts and records what was asked, so
// tests can check it. The constructor registers static callbacks, and each one finds its object
// through From. CreateFont adds a font to fonts_ and SelectFont makes it current; measuring,
// drawing and line breaking need that selection. GetCharacterInfo renders into glyph_, and
// GetBitmapInfo copies from there, so the two must be called in that order.
std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

FakeHostTextRendering::FakeHostTextRendering(FakeHost& host) {
  // Zeroed first, so a member not assigned below stays null.
  SI_TextRenderingFncs group = {};
  group.BeginTextDraw = &BeginTextDraw;
  group.CreateFont = &CreateFont;
  group.DeviceTextOut = &DeviceTextOut;
  group.ComplexLineBreak = &ComplexLineBreak;
  group.DestroyFont = &DestroyFont;
  group.EndTextDraw = &EndTextDraw;
  group.GetBitmapInfo = &GetBitmapInfo;
  group.GetCharacterInfo = &GetCharacterInfo;
  group.GetFontMetrics = &GetFontMetrics;
  group.GetTextWidth = &GetTextWidth;
  group.SelectFont = &SelectFont;
  host.ServeTextRendering(group, this);
}

FakeHostTextRendering::~FakeHostTextRendering() {
  // Deletes the fonts the engine did not destroy; DestroyFont removes the others from the set.
  for (hosttext::TextFont* font : fonts_) delete font;
}

FakeHostTextRendering* FakeHostTextRendering::From(PX_Object* player) {
  return static_cast<FakeHostTextRendering*>(FakeHost::From(player)->textService);
}

// Null text gives an empty string. The length counts 16-bit units for UTF-16; in other encodings
// each byte becomes one character of the same value.
std::u32string FakeHostTextRendering::Decode(const ZI_Text* text) {
  std::u32string out;
  if (!text || !text->text) return out;
  if (text->encoding != ZI_UTF16EncodingForm) {
    const auto* bytes = static_cast<const uint8_t*>(text->text);
    for (uint32_t i = 0; i < text->length; ++i) out += char32_t(bytes[i]);
    return out;
  }
  const auto* units = static_cast<const uint16_t*>(text->text);
  for (uint32_t i = 0; i < text->length; ++i) {
    char32_t c = units[i];
    // A high surrogate is joined only when a low one follows within the length, and ++i then
    // consumes that second unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text->length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      // An unpaired half still counts as one character, so it is replaced and not dropped.
      c = 0xFFFD;
    }
    out += c;
  }
  return out;
}

uint16_t FakeHostTextRendering::CreateFont(PX_Object* player, ZI_FontInfo* info, void** font) {
  FakeHostTextRendering* self = From(player);
  if (!info || !font) return 0;
  std::string name = Utf8(Decode(&info->name));
  // Recorded before opening, so names that fail to open are listed as well.
  self->fontRequests.push_back(name);
  std::unique_ptr<hosttext::TextFont> made =
      hosttext::TextFont::Open(name, info->height, info->bold != 0, info->italic != 0);
  *font = made.get();
  // The engine's handle has already been set to null at this point.
  if (!made) return 0;
  // Ownership passes to fonts_, and the raw pointer serves as the engine's handle.
  self->fonts_.insert(made.release());
  return 1;
}

uint16_t FakeHostTextRendering::DestroyFont(PX_Object* player, void* font) {
  FakeHostTextRendering* self = From(player);
  auto* known = static_cast<hosttext::TextFont*>(font);
  // The handle is looked up by address before it is used, so a null, unknown or already destroyed
  // one is answered with 0.
  if (!self->fonts_.erase(known)) return 0;
  // Without this, later calls would measure and draw with a deleted font; with it they return
  // early until another font is selected.
  if (self->selected_ == known) self->selected_ = nullptr;
  delete known;
  return 1;
}

uint16_t FakeHostTextRendering::SelectFont(PX_Object* player, void* font) {
  FakeHostTextRendering* self = From(player);
  auto* known = static_cast<hosttext::TextFont*>(font);
  if (!self->fonts_.count(known)) return 0;
  self->selected_ = known;
  return 1;
}

void FakeHostTextRendering::BeginTextDraw(PX_Object* player) { ++From(player)->beginDraws; }
void FakeHostTextRendering::EndTextDraw(PX_Object* player) { ++From(player)->endDraws; }

int32_t FakeHostTextRendering::GetTextWidth(PX_Object* player, uint16_t, ZI_Text* text, uint32_t* width) {
  FakeHostTextRendering* self = From(player);
  if (!self->selected_ || !width || self->failTextWidth) return 0;
  *width = uint32_t(self->selected_->TextWidth(Decode(text)));
  return 1;
}

void FakeHostTextRendering::GetFontMetrics(PX_Object* player, uint16_t, int16_t* ascent, int16_t* descent,
                                           uint16_t* leading) {
  FakeHostTextRendering* self = From(player);
  if (!self->selected_ || !ascent || !descent || !leading) return;
  hosttext::FontMetrics metrics = self->selected_->Metrics();
  *ascent = int16_t(metrics.ascent);
  *descent = int16_t(metrics.descent);
  *leading = uint16_t(metrics.leading);
}

int32_t FakeHostTextRendering::GetCharacterInfo(PX_Object* player, uint16_t, ZI_Text* text, ZI_CharacterInfo* info) {
  FakeHostTextRendering* self = From(player);
  std::u32string chars = Decode(text);
  // Exactly one character is accepted; a surrogate pair qualifies because Decode has joined it.
  if (!self->selected_ || !info || chars.size() != 1) return 0;
  // The mono rendering has to match the 1-bit kind reported below.
  if (!self->selected_->Render(chars[0], hosttext::BitmapKind::kMono, self->glyph_)) return 0;
  const hosttext::GlyphBitmap& glyph = self->glyph_;
  *info = {};
  info->kind = ZI_CharacterBitmap1Bit;
  info->width = uint16_t(glyph.width);
  info->height = uint16_t(glyph.height);
  info->rowBytes = uint16_t(glyph.rowBytes);
  info->originX = int16_t(glyph.originX);
  info->originY = int16_t(glyph.originY);
  info->advance = int16_t(glyph.advance);
  info->keyColor = hosttext::kKeyColour;
  // Runs last so a test can override any value. It changes only the reported info: glyph_ keeps
  // the real bitmap.
  if (self->alterCharacterInfo) self->alterCharacterInfo(*info);
  return 1;
}

int32_t FakeHostTextRendering::GetBitmapInfo(PX_Object* player, uint16_t, ZI_Text*, ZI_BitmapInfo* info) {
  FakeHostTextRendering* self = From(player);
  const std::vector<uint8_t>& pixels = self->glyph_.pixels;
  // The text argument is ignored: the bitmap is that of the last rendered glyph. A buffer that is
  // too small is refused, while a glyph without pixels succeeds and copies nothing.
  if (!info || !info->buffer || info->size < pixels.size()) return 0;
  if (!pixels.empty()) std::memcpy(info->buffer, pixels.data(), pixels.size());
  return 1;
}

int32_t FakeHostTextRendering::DeviceTextOut(PX_Object* player, uint16_t, ZI_Text* text, ZI_TextInfo* info,
                                             void* buffer, int32_t width, int32_t heightPixels) {
  FakeHostTextRendering* self = From(player);
  // Counts refused calls too, whereas drawnRuns gets an entry only when there is a font and an
  // info.
  ++self->textOuts;
  if (!self->selected_ || !info) return 0;
  self->drawnRuns.push_back({Decode(text), *info});
  // Without a buffer from the engine, the run is drawn on the test's screen canvas.
  hosttext::Canvas canvas = self->screen;
  if (buffer) canvas = {static_cast<uint32_t*>(buffer), width, heightPixels, width};
  hosttext::ClipRect clip = {info->clipLeft, info->clipTop, info->clipRight, info->clipBottom};
  // Alpha 80, red 11, green 22 and blue 33 (hex) pack to 0x80112233.
  uint32_t argb =
      (uint32_t(info->alpha) << 24) | (uint32_t(info->red) << 16) | (uint32_t(info->green) << 8) | info->blue;
  self->selected_->DrawRun(Decode(text), canvas, info->x, info->y, clip, argb, info->rotation);
  return 1;
}

int32_t FakeHostTextRendering::ComplexLineBreak(PX_Object* player, uint16_t, ZI_Text* text, ZI_DeviceTextInfo* info) {
  FakeHostTextRendering* self = From(player);
  if (self->refuseComplexBreaks) return 0;
  if (!self->selected_ || !info || !info->resultText || !info->resultLengths) return 0;
  std::u32string visual;
  std::vector<uint16_t> lengths;
  if (!hosttext::BreakLines(*self->selected_, Decode(text), info->indent, info->width, info->wordWrap != 0, visual,
                            lengths)) {
    return 0;
  }
  // Applied before the lengths are sent, so the array and resultCount both follow what the test
  // changed.
  if (self->alterLineLengths) self->alterLineLengths(lengths);
  std::u16string units;
  // Each character becomes one unit, with 0xFFFD for those beyond the basic plane, so the unit
  // count equals the character count of the visual text.
  for (char32_t c : visual) units += c < 0x10000 ? char16_t(c) : char16_t(0xFFFD);
  if (!info->resultText->SetUTF16String(info->resultText, reinterpret_cast<const uint16_t*>(units.c_str()))) return 0;
  // The array is told its size first, then filled one length at a time; any refusal ends the call
  // with 0.
  if (!info->resultLengths->InitUShortArray(info->resultLengths, uint32_t(lengths.size()))) return 0;
  for (uint16_t length : lengths) {
    if (!info->resultLengths->AppendUShortArray(info->resultLengths, length)) return 0;
  }
  // Set only after the text and all lengths were accepted, so a failed call leaves the count as it
  // was.
  info->resultCount = uint32_t(lengths.size());
  return 1;
}
