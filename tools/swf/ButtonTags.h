// Button tags: DefineButton (records and one action list), DefineButton2 (records with colour
// transforms and condition actions), DefineButtonCxform and DefineButtonSound.
#ifndef VIREO_TOOLS_SWF_BUTTONTAGS_H
#define VIREO_TOOLS_SWF_BUTTONTAGS_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "swf/SwfTag.h"

namespace swf {

enum ButtonState : uint8_t {
  kButtonUp = 0x1,
  kButtonOver = 0x2,
  kButtonDown = 0x4,
  kButtonHitTest = 0x8,
};

struct ButtonRecord {
  uint8_t states = kButtonUp;
  uint16_t characterId = 1;
  uint16_t depth = 1;
  Matrix matrix;
  CXForm cxform;  // DefineButton2 only (with alpha)
  // Version 8 additions, flagged in the state byte when set.
  std::optional<Bytes> filterList;  // the whole FILTERLIST, count byte included
  std::optional<uint8_t> blendMode;
};

// Transition bits of a condition word; the key code sits in bits 9-15.
enum ButtonCondition : uint16_t {
  kCondIdleToOverUp = 0x1,
  kCondOverUpToIdle = 0x2,
  kCondOverUpToOverDown = 0x4,
  kCondOverDownToOverUp = 0x8,
  kCondOverDownToOutDown = 0x10,
  kCondOutDownToOverDown = 0x20,
  kCondOutDownToIdle = 0x40,
  kCondIdleToOverDown = 0x80,
  kCondOverDownToIdle = 0x100,
};

inline uint16_t KeyCondition(uint8_t keyCode) { return uint16_t((keyCode & 0x7F) << 9); }

struct ButtonCondAction {
  uint16_t conditions = kCondOverDownToOverUp;
  Bytes actions;  // written as given (include the end-of-actions byte)
};

Tag DefineButton(uint16_t id, const std::vector<ButtonRecord>& records, Bytes actions);

struct Button2Definition {
  uint16_t id = 1;
  bool trackAsMenu = false;
  std::vector<ButtonRecord> records;
  std::vector<ButtonCondAction> actions;
};

Tag DefineButton2(const Button2Definition& button);
Tag DefineButtonCxform(uint16_t buttonId, const CXForm& cxform);

struct ButtonSound {
  uint16_t soundId = 0;  // 0: no sound for this transition
  SoundInfo info;
};
// Sounds for over-up-to-idle, idle-to-over-up, over-up-to-over-down, over-down-to-over-up.
Tag DefineButtonSound(uint16_t buttonId, const std::array<ButtonSound, 4>& sounds);

void WriteButtonRecords(ByteWriter& w, const std::vector<ButtonRecord>& records, bool button2);

}  // namespace swf

#endif
