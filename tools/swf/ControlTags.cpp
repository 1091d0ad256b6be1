// Writes the control, sprite, asset and settings tags.
#include "swf/ControlTags.h"

#include <stdexcept>
#include <utility>

namespace swf {

namespace {

void WriteString(ByteWriter& w, const std::string& s) { w.CString(s); }

// Event fields are u16 up to version 5 and u32 from version 6 on.
void WriteEvents(ByteWriter& w, uint32_t events, int version) {
  // version is the movie version being written, handed down from the write context through
  // WritePlacement and WriteClipActions, so every event field in one clip-action block gets the
  // same width.
  if (version <= 5) {
    w.U16(events);
  } else {
    w.U32(events);
  }
}

void WriteAssetList(ByteWriter& w, const std::vector<AssetEntry>& assets) {
  // The count field is 16 bits wide, so a longer list is refused before its count or any entry
  // goes out.
  if (assets.size() > 0xFFFF) throw std::out_of_range("more than 65535 assets");
  w.U16(uint32_t(assets.size()));
  for (const AssetEntry& a : assets) {
    w.U16(a.id);
    WriteString(w, a.name);
  }
}

// Builds the flag word that tells a reader which optional fields follow. Presence is what counts,
// not the value: a ratio of 0 still sets its bit and is written. Placing a new character with a
// matrix and a name gives 0x02 | 0x04 | 0x20 = 0x26, while moving an object with a new matrix
// gives 0x01 | 0x04 = 0x05.
uint32_t PlacementFlags(const Placement& p) {
  uint32_t flags = 0;
  if (p.move) flags |= 0x01;
  if (p.characterId) flags |= 0x02;
  if (p.matrix) flags |= 0x04;
  if (p.cxform) flags |= 0x08;
  if (p.ratio) flags |= 0x10;
  if (p.name) flags |= 0x20;
  if (p.clipDepth) flags |= 0x40;
  if (p.clipActions) flags |= 0x80;
  if (p.filterList) flags |= 0x100;
  if (p.blendMode) flags |= 0x200;
  if (p.bitmapCache) flags |= 0x400;
  if (p.className) flags |= 0x800;
  if (p.hasImage) flags |= 0x1000;
  return flags;
}

// Writes the flags, the depth and then the fields in the order the format fixes. Nothing but the
// flags marks a field, so each condition here has to match its bit in PlacementFlags. The order
// differs from the bit order: the class name (0x800) comes before the character id (0x02), and the
// clip actions (0x80) come last.
void WritePlacement(ByteWriter& w, const Placement& p, bool placeObject3, int version) {
  const uint32_t flags = PlacementFlags(p);
  if (placeObject3) {
    w.U16(flags);
  } else {
    w.U8(flags);
  }
  w.U16(p.depth);
  if (placeObject3 && p.className) WriteString(w, *p.className);
  if (p.characterId) w.U16(*p.characterId);
  if (p.matrix) WriteMatrix(w, *p.matrix);
  if (p.cxform) WriteCXForm(w, *p.cxform, true);
  if (p.ratio) w.U16(*p.ratio);
  if (p.name) WriteString(w, *p.name);
  if (p.clipDepth) w.U16(*p.clipDepth);
  if (placeObject3) {
    if (p.filterList) w.Raw(*p.filterList);
    if (p.blendMode) w.U8(*p.blendMode);
    if (p.bitmapCache) w.U8(*p.bitmapCache);
  }
  if (p.clipActions) WriteClipActions(w, *p.clipActions, version);
}

Tag PlaceObject2or3(const Placement& placement, bool placeObject3) {
  Tag tag;
  tag.code = placeObject3 ? kTagPlaceObject3 : kTagPlaceObject2;
  // The body is produced when the tag is written, since the width of the clip-event fields depends
  // on the movie version in the context. The lambda holds its own copy of the placement, so the
  // caller's object may go away first. An out_of_range from WriteClipActions therefore surfaces at
  // write time, not from PlaceObject2 or PlaceObject3.
  tag.body = [placement, placeObject3](ByteWriter& w, const WriteContext& context) {
    WritePlacement(w, placement, placeObject3, context.version);
  };
  return tag;
}

}  // namespace

// Goes over the records twice: the first pass checks them and collects the union of their events,
// so a bad record throws before anything is written; the second writes them. Records for load
// (0x1) and press (0x400) give a union of 0x401. In the version 5 check, kEventKeyPress is
// 0x20000, whose low 16 bits are all zero.
void WriteClipActions(ByteWriter& w, const ClipActions& actions, int version) {
  uint32_t all = 0;
  for (const ClipActionRecord& r : actions.records) {
    // A cut-down field could read as the end of the list (key press in SWF 5, for one).
    if (version <= 5 && r.events > 0xFFFF) {
      throw std::out_of_range("clip events above 16 bits need a movie of version 6 or later");
    }
    all |= r.events;
  }
  w.U16(0);  // reserved
  WriteEvents(w, actions.allEvents.value_or(all), version);
  for (const ClipActionRecord& r : actions.records) {
    WriteEvents(w, r.events, version);
    const bool keyPress = (r.events & kEventKeyPress) != 0;
    // The size covers the key code byte as well: 10 action bytes with a key press are announced as
    // 11, without one as 10.
    w.U32(uint32_t(r.actions.size() + (keyPress ? 1 : 0)));
    if (keyPress) w.U8(r.keyCode);
    w.Raw(r.actions);
  }
  // An event field of zero ends the list; it has the same width as the others, two bytes up to
  // version 5 and four after.
  WriteEvents(w, 0, version);
}

Tag SetBackgroundColor(Color color) {
  ByteWriter w;
  WriteRgb(w, color);
  return BytesTag(kTagSetBackgroundColor, w.Take());
}

// This older tag has no flag field: the colour transform is optional and simply ends the body when
// present, and it is written without alpha.
Tag PlaceObject(uint16_t characterId, uint16_t depth, const Matrix& matrix, std::optional<CXForm> cxform) {
  ByteWriter w;
  w.U16(characterId);
  w.U16(depth);
  WriteMatrix(w, matrix);
  if (cxform) WriteCXForm(w, *cxform, false);
  return BytesTag(kTagPlaceObject, w.Take());
}

Tag PlaceObject2(const Placement& placement) { return PlaceObject2or3(placement, false); }

Tag PlaceObject3(const Placement& placement) { return PlaceObject2or3(placement, true); }

Tag RemoveObject(uint16_t characterId, uint16_t depth) {
  ByteWriter w;
  w.U16(characterId);
  w.U16(depth);
  return BytesTag(kTagRemoveObject, w.Take());
}

Tag RemoveObject2(uint16_t depth) {
  ByteWriter w;
  w.U16(depth);
  return BytesTag(kTagRemoveObject2, w.Take());
}

Tag FrameLabel(const std::string& name, bool namedAnchor) {
  ByteWriter w;
  WriteString(w, name);
  // A plain label ends at its string terminator; the extra byte is written for anchors alone, so
  // its presence marks them.
  if (namedAnchor) w.U8(1);
  return BytesTag(kTagFrameLabel, w.Take());
}

Tag DoAction(Bytes actions) { return BytesTag(kTagDoAction, std::move(actions)); }

Tag DoInitAction(uint16_t spriteId, Bytes actions) {
  ByteWriter w;
  w.U16(spriteId);
  w.Raw(actions);
  return BytesTag(kTagDoInitAction, w.Take());
}

// Puts the id and frame count in the tag's own bytes and attaches the nested tags as children. The
// list must finish with an End tag, so one is appended if missing. Tags carrying raw bytes are not
// interpreted: a raw ShowFrame is not counted and a raw End does not count as the terminator. Pass
// frameCount when raw tags hold frames.
Tag DefineSprite(uint16_t id, std::vector<Tag> tags, std::optional<uint16_t> frameCount) {
  uint16_t frames = 0;
  for (const Tag& t : tags) {
    if (!t.rawBytes && t.code == kTagShowFrame) ++frames;
  }
  const bool endsWithEnd = !tags.empty() && !tags.back().rawBytes && tags.back().code == kTagEnd;
  if (!endsWithEnd) tags.push_back(End());
  ByteWriter w;
  w.U16(id);
  w.U16(frameCount.value_or(frames));
  Tag tag = BytesTag(kTagDefineSprite, w.Take());
  tag.children = std::move(tags);
  return tag;
}

Tag ExportAssets(const std::vector<AssetEntry>& assets) {
  ByteWriter w;
  WriteAssetList(w, assets);
  return BytesTag(kTagExportAssets, w.Take());
}

Tag ImportAssets(const std::string& url, const std::vector<AssetEntry>& assets) {
  ByteWriter w;
  WriteString(w, url);
  WriteAssetList(w, assets);
  return BytesTag(kTagImportAssets, w.Take());
}

Tag ImportAssets2(const std::string& url, const std::vector<AssetEntry>& assets, uint8_t reserved1, uint8_t reserved2) {
  ByteWriter w;
  WriteString(w, url);
  w.U8(reserved1);
  w.U8(reserved2);
  WriteAssetList(w, assets);
  return BytesTag(kTagImportAssets2, w.Take());
}

Tag ScriptLimits(uint16_t maxRecursionDepth, uint16_t timeoutSeconds) {
  ByteWriter w;
  w.U16(maxRecursionDepth);
  w.U16(timeoutSeconds);
  return BytesTag(kTagScriptLimits, w.Take());
}

Tag Metadata(const std::string& xml) {
  ByteWriter w;
  WriteString(w, xml);
  return BytesTag(kTagMetadata, w.Take());
}

// Packs the flags into the low byte of a 32-bit field and leaves the remaining bits zero.
// ActionScript 3 with network access gives 0x08 | 0x01 = 0x09.
Tag FileAttributes(const FileAttributesFlags& flags) {
  uint32_t bits = 0;
  if (flags.useDirectBlit) bits |= 0x40;
  if (flags.useGpu) bits |= 0x20;
  if (flags.hasMetadata) bits |= 0x10;
  if (flags.actionScript3) bits |= 0x08;
  if (flags.useNetwork) bits |= 0x01;
  ByteWriter w;
  w.U32(bits);
  return BytesTag(kTagFileAttributes, w.Take());
}

}  // namespace swf
