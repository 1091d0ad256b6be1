// Writes the button tags.
#include "swf/ButtonTags.h"

#include <stdexcept>
#include <utility>

namespace swf {

// Serialises buttons: a zero-terminated list of state records, followed by actions, plus separate
// tags for a button's colour transform and sounds. Both button versions share the record writer,
// whose button2 flag adds the colour transform and any filters and blend mode after the matrix. A
// record's first byte may not be zero, since a reader would take it for the end of the list, so
// such a record throws.
void WriteButtonRecords(ByteWriter& w, const std::vector<ButtonRecord>& records, bool button2) {
  for (const ButtonRecord& r : records) {
    uint32_t flags = r.states & 0x0F;
    if (r.filterList) flags |= 0x10;
    if (r.blendMode) flags |= 0x20;
    if (flags == 0) throw std::invalid_argument("a button record needs a state (0 ends the list)");
    w.U8(flags);
    w.U16(r.characterId);
    w.U16(r.depth);
    WriteMatrix(w, r.matrix);
    if (!button2) continue;
    WriteCXForm(w, r.cxform, true);
    if (r.filterList) w.Raw(*r.filterList);
    if (r.blendMode) w.U8(*r.blendMode);
  }
  w.U8(0);
}

Tag DefineButton(uint16_t id, const std::vector<ButtonRecord>& records, Bytes actions) {
  ByteWriter w;
  w.U16(id);
  WriteButtonRecords(w, records, false);
  w.Raw(actions);
  return BytesTag(kTagDefineButton, w.Take());
}

Tag DefineButton2(const Button2Definition& b) {
  ByteWriter w;
  w.U16(b.id);
  w.U8(b.trackAsMenu ? 1 : 0);
  // The records go to a writer of their own because their length is needed for the offset that
  // precedes them; 10 bytes of records give an offset of 12, counting the offset field itself.
  ByteWriter records;
  WriteButtonRecords(records, b.records, true);
  const Bytes recordBytes = records.Take();
  // The action offset counts from its own first byte; 0 means no condition actions.
  w.U16(b.actions.empty() ? 0 : uint32_t(2 + recordBytes.size()));
  w.Raw(recordBytes);
  for (size_t i = 0; i < b.actions.size(); ++i) {
    const ButtonCondAction& a = b.actions[i];
    const bool last = i + 1 == b.actions.size();
    // The 4 covers the size and condition fields, so a reader can step from one entry to the next
    // by this value. The last entry writes 0 instead to end the chain.
    const size_t size = 4 + a.actions.size();
    if (size > 0xFFFF) throw std::out_of_range("condition action longer than 65535 bytes");
    w.U16(last ? 0 : uint32_t(size));
    w.U16(a.conditions);
    w.Raw(a.actions);
  }
  return BytesTag(kTagDefineButton2, w.Take());
}

Tag DefineButtonCxform(uint16_t buttonId, const CXForm& cxform) {
  ByteWriter w;
  w.U16(buttonId);
  WriteCXForm(w, cxform, false);
  return BytesTag(kTagDefineButtonCxform, w.Take());
}

Tag DefineButtonSound(uint16_t buttonId, const std::array<ButtonSound, 4>& sounds) {
  ByteWriter w;
  w.U16(buttonId);
  for (const ButtonSound& s : sounds) {
    w.U16(s.soundId);
    // Four entries are always written, and a sound id of 0 stands alone with no sound info after
    // it.
    if (s.soundId != 0) WriteSoundInfo(w, s.info);
  }
  return BytesTag(kTagDefineButtonSound, w.Take());
}

}  // namespace swf
