// Writes the font and text tags.
#include "swf/TextTags.h"

#include <algorithm>
#include <stdexcept>

namespace swf {

namespace {

// Each outline gets its own writer, so it starts on a byte boundary and its size is known before
// the offset tables are written.
std::vector<Bytes> GlyphShapes(const std::vector<Glyph>& glyphs) {
  std::vector<Bytes> shapes;
  for (const Glyph& g : glyphs) {
    ByteWriter w;
    WriteShapeWithoutStyles(w, g.shape);
    shapes.push_back(w.Take());
  }
  return shapes;
}

void WriteName(ByteWriter& w, const std::string& name) {
  // The length is stored in one byte ahead of the characters, with no terminator.
  if (name.size() > 255) throw std::out_of_range("font name longer than 255 bytes");
  w.U8(uint32_t(name.size()));
  w.Raw(name.data(), name.size());
}

void WriteCode(ByteWriter& w, uint16_t code, bool wide) {
  if (wide) {
    w.U16(code);
  } else {
    w.U8(code);
  }
}

}  // namespace

Tag DefineFont(uint16_t id, const std::vector<Glyph>& glyphs) {
  const std::vector<Bytes> shapes = GlyphShapes(glyphs);
  ByteWriter w;
  w.U16(id);
  // Offsets count from the start of the offset table.
  size_t offset = shapes.size() * 2;
  // Two shapes of 5 and 7 bytes have a 4-byte table and offsets 4 and 9. The check covers starting
  // offsets only, so the last shape may run past 65535.
  for (const Bytes& s : shapes) {
    if (offset > 0xFFFF) throw std::out_of_range("DefineFont glyph offset beyond 16 bits");
    w.U16(uint32_t(offset));
    offset += s.size();
  }
  for (const Bytes& s : shapes) w.Raw(s);
  return BytesTag(kTagDefineFont, w.Take());
}

Tag DefineFont2(const FontDefinition& f) {
  if (f.fontVersion != 2 && f.fontVersion != 3) throw std::invalid_argument("font version must be 2 or 3");
  if (f.glyphs.size() > 0xFFFF) throw std::out_of_range("more than 65535 glyphs");
  const std::vector<Bytes> shapes = GlyphShapes(f.glyphs);
  size_t shapeBytes = 0;
  for (const Bytes& s : shapes) shapeBytes += s.size();
  // The table has one entry more than there are glyphs, for the code table offset. That offset is
  // the largest one, so it alone decides whether 16 bits are enough: with shapes of 5 and 7 bytes
  // it is 6 + 12 = 18.
  const size_t narrowTable = (shapes.size() + 1) * 2;
  const bool wideOffsets = f.wideOffsets.value_or(narrowTable + shapeBytes > 0xFFFF);
  bool anyWideCode = false;
  for (const Glyph& g : f.glyphs) anyWideCode = anyWideCode || g.code > 0xFF;
  // A value set by the caller wins. Otherwise one code above 0xFF widens them all, because a
  // single flag governs the whole code table and the kerning pairs.
  const bool wideCodes = f.wideCodes.value_or(f.fontVersion == 3 || anyWideCode);

  ByteWriter w;
  w.U16(f.id);
  uint32_t flags = 0;
  if (f.layout) flags |= 0x80;
  if (f.shiftJis) flags |= 0x40;
  if (f.smallText) flags |= 0x20;
  if (f.ansi) flags |= 0x10;
  if (wideOffsets) flags |= 0x08;
  if (wideCodes) flags |= 0x04;
  if (f.italic) flags |= 0x02;
  if (f.bold) flags |= 0x01;
  w.U8(flags);
  w.U8(f.language);
  WriteName(w, f.name);
  w.U16(uint32_t(shapes.size()));
  // Offsets (and the code table offset after them) count from the start of the offset table.
  const size_t entry = wideOffsets ? 4 : 2;
  // The start depends on the chosen entry size. For shapes of 5 and 7 bytes, narrow entries hold
  // 6, 11 and 18, wide ones 12, 17 and 24.
  size_t offset = (shapes.size() + 1) * entry;
  const auto writeOffset = [&](size_t value) {
    if (wideOffsets) {
      w.U32(uint32_t(value));
    } else {
      w.U16(uint32_t(value));
    }
  };
  for (const Bytes& s : shapes) {
    writeOffset(offset);
    offset += s.size();
  }
  writeOffset(offset);  // code table offset
  for (const Bytes& s : shapes) w.Raw(s);
  // Codes match shapes by position, so both loops must keep the order of f.glyphs.
  for (const Glyph& g : f.glyphs) WriteCode(w, g.code, wideCodes);
  // Without a layout the tag ends here, and the glyphs' advances and bounds are not written.
  if (!f.layout) return BytesTag(f.fontVersion == 3 ? kTagDefineFont3 : kTagDefineFont2, w.Take());

  w.U16(f.layout->ascent);
  w.U16(f.layout->descent);
  w.S16(f.layout->leading);
  // The layout tables are stored one after another, all advances and then all bounds, so these two
  // loops cannot be merged.
  for (const Glyph& g : f.glyphs) w.S16(g.advance);
  for (const Glyph& g : f.glyphs) WriteRect(w, g.bounds);
  if (f.layout->kerning.size() > 0xFFFF) throw std::out_of_range("more than 65535 kerning pairs");
  w.U16(uint32_t(f.layout->kerning.size()));
  for (const KerningRecord& k : f.layout->kerning) {
    WriteCode(w, k.code1, wideCodes);
    WriteCode(w, k.code2, wideCodes);
    w.S16(k.adjustment);
  }
  return BytesTag(f.fontVersion == 3 ? kTagDefineFont3 : kTagDefineFont2, w.Take());
}

Tag DefineFontInfo(const FontInfoDefinition& info) {
  ByteWriter w;
  w.U16(info.fontId);
  WriteName(w, info.name);
  // The bit positions differ from those in DefineFont2: bold is 0x02 here and 0x01 there, so the
  // flag code cannot be shared.
  uint32_t flags = 0;
  if (info.smallText) flags |= 0x20;
  if (info.shiftJis) flags |= 0x10;
  if (info.ansi) flags |= 0x08;
  if (info.italic) flags |= 0x04;
  if (info.bold) flags |= 0x02;
  if (info.wideCodes) flags |= 0x01;
  w.U8(flags);
  // The language byte exists only in the version 2 layout, which also has its own tag code; the
  // two tests must agree.
  if (info.infoVersion == 2) w.U8(info.language);
  for (uint16_t code : info.codes) WriteCode(w, code, info.wideCodes);
  return BytesTag(info.infoVersion == 2 ? 62 : 13, w.Take());
}

Tag DefineText(const TextDefinition& t) {
  // The tag stores one index width and one advance width for all its records, so a first pass
  // finds the largest needs before anything is written.
  uint32_t largestIndex = 0;
  int advanceBits = 0;
  for (const TextRecord& r : t.records) {
    for (const TextGlyphEntry& g : r.glyphs) {
      largestIndex = std::max(largestIndex, g.index);
      advanceBits = std::max(advanceBits, SignedBits(g.advance));
    }
  }
  const int glyphBitsUsed = t.glyphBits.value_or(UnsignedBits(largestIndex));
  const int advanceBitsUsed = t.advanceBits.value_or(advanceBits);
  const bool rgba = t.textVersion == 2;

  ByteWriter w;
  w.U16(t.id);
  WriteRect(w, t.bounds);
  WriteMatrix(w, t.matrix);
  w.U8(uint32_t(glyphBitsUsed));
  w.U8(uint32_t(advanceBitsUsed));
  for (const TextRecord& r : t.records) {
    if (r.glyphs.size() > 255) throw std::out_of_range("text record with more than 255 glyphs");
    // The top bit marks a record, so even one without optional fields differs from the zero byte
    // that ends the list.
    uint32_t flags = 0x80;
    if (r.fontId) flags |= 0x08;
    if (r.color) flags |= 0x04;
    if (r.y) flags |= 0x02;
    if (r.x) flags |= 0x01;
    w.U8(flags);
    if (r.fontId) w.U16(*r.fontId);
    if (r.color) WriteColor(w, *r.color, rgba);
    // X is written before y although its flag is the lower bit. The height has no flag of its own
    // and goes with the font id, but after the positions. A font and an x give flags 0x89, then
    // font id, x, height and glyph count.
    if (r.x) w.S16(*r.x);
    if (r.y) w.S16(*r.y);
    if (r.fontId) w.U16(r.height);
    w.U8(uint32_t(r.glyphs.size()));
    for (const TextGlyphEntry& g : r.glyphs) {
      w.UBits(g.index, glyphBitsUsed);
      w.SBits(g.advance, advanceBitsUsed);
    }
    // Glyph entries are bit-packed, so each record is padded for the next flag byte or the final
    // zero to start aligned.
    w.FlushBits();
  }
  w.U8(0);
  return BytesTag(rgba ? kTagDefineText2 : kTagDefineText, w.Take());
}

Tag DefineEditText(const EditTextDefinition& t) {
  ByteWriter w;
  w.U16(t.id);
  WriteRect(w, t.bounds);
  // The two flag bytes tell a reader which optional fields follow, so each test here must match
  // the one guarding its write below. A font and a text colour alone give 0x05 and 0x00.
  uint32_t first = 0;
  if (t.initialText) first |= 0x80;
  if (t.wordWrap) first |= 0x40;
  if (t.multiline) first |= 0x20;
  if (t.password) first |= 0x10;
  if (t.readOnly) first |= 0x08;
  if (t.textColor) first |= 0x04;
  if (t.maxLength) first |= 0x02;
  if (t.fontId) first |= 0x01;
  uint32_t second = 0;
  if (t.autoSize) second |= 0x40;
  if (t.layout) second |= 0x20;
  if (t.noSelect) second |= 0x10;
  if (t.border) second |= 0x08;
  if (t.wasStatic) second |= 0x04;
  if (t.html) second |= 0x02;
  if (t.useOutlines) second |= 0x01;
  w.U8(first);
  w.U8(second);
  // The height shares the font's flag, so a height without a font id is dropped.
  if (t.fontId) {
    w.U16(*t.fontId);
    w.U16(t.fontHeight);
  }
  if (t.textColor) WriteRgba(w, *t.textColor);
  if (t.maxLength) w.U16(*t.maxLength);
  if (t.layout) {
    w.U8(t.layout->align);
    w.U16(t.layout->leftMargin);
    w.U16(t.layout->rightMargin);
    w.U16(t.layout->indent);
    w.S16(t.layout->leading);
  }
  // The variable name has no flag and is written even when empty; leaving it out would make a
  // reader take the initial text for the name.
  w.CString(t.variableName);
  if (t.initialText) w.CString(*t.initialText);
  return BytesTag(kTagDefineEditText, w.Take());
}

}  // namespace swf
