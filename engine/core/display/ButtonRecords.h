// The records of a button character (DefineButton and DefineButton2): which character each
// state shows at which depth and through which matrix, read by the hit test, the bounds a
// button presents and the state changes that place its children.
#ifndef VIREO_CORE_DISPLAY_BUTTONRECORDS_H
#define VIREO_CORE_DISPLAY_BUTTONRECORDS_H

#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/swf/SwfTags.h"
#include "core/display/DisplayHost.h"
#include "core/navigation/CoreNavigation.h"
#include "foundation/Geometry.h"
#include "render/ColorTransform.h"

#include <cstdint>

namespace buttonrecords {

constexpr uint8_t kStateUp = 0x01;
constexpr uint8_t kStateOver = 0x02;
constexpr uint8_t kStateDown = 0x04;
constexpr uint8_t kStateHitTest = 0x08;
constexpr uint8_t kFilters = 0x10;
constexpr uint8_t kBlend = 0x20;
// Filters and blend modes follow a record from this version.
constexpr int kExtrasVersion = 8;

struct Record {
  uint8_t flags;
  uint16_t characterId;
  uint16_t depth;
  SCharacter* character;  // null when the id names nothing
  MATRIX mat;
  ColorTransform cxform;
};

// Notes a read past the records instead of halting the movie; the caller decides.
class ReadProbe : public SParserMovie {
 public:
  void AbortPlayer(int) override { bad = true; }
  bool IsAwaitingStreamData() const override { return false; }
  bool bad = false;
};

// Where a walk over the records stopped.
struct WalkEnd {
  bool ranPast = false;  // a record ran past the character's data
  int32_t end = 0;       // offset after the terminating flags byte
};

// Calls visit for every record whose character exists (and is not the button) until it
// returns true. A DefineButton without its own colour transforms takes the DefineButtonCxform.
template <typename Visit>
WalkEnd ForEachRecord(DisplayHost& host, const SCharacter* button, Visit visit) {
  WalkEnd result;
  ScriptPlayer* movie = button->player;
  if (!movie || !button->data || button->length <= 0) return result;
  const int version = host.MovieVersion(movie);
  const bool withCxform = button->tagCode == kTagDefineButton2;
  ColorTransform shared;
  shared.Clear();
  if (!withCxform && button->u.button.cxform && button->u.button.cxformLength > 0) {
    ReadProbe cxProbe;
    SParser cx;
    cx.Attach(&cxProbe, button->u.button.cxform, 0, version, button->u.button.cxformLength);
    cx.GetColorTransform(&shared, false);
    if (cxProbe.bad) shared.Clear();
  }
  ReadProbe probe;
  SParser parser;
  parser.Attach(&probe, button->Body(), 0, version, button->length);
  if (withCxform) parser.GetWord();  // the offset of the condition actions
  while (!probe.bad) {
    if (!parser.Present(parser.pos, 1)) break;
    Record record;
    record.flags = parser.GetByte();
    if (!record.flags) {
      result.end = parser.pos;
      return result;
    }
    record.characterId = parser.GetWord();
    record.depth = parser.GetWord();
    parser.GetMatrix(&record.mat);
    record.cxform = shared;
    if (withCxform) parser.GetColorTransform(&record.cxform, true);
    if (version >= kExtrasVersion && (record.flags & kFilters)) CoreNavigation::SkipFilters(parser);
    if (version >= kExtrasVersion && (record.flags & kBlend)) parser.GetByte();
    if (probe.bad || parser.pos > parser.HighLimit()) break;
    record.character = host.FindMovieCharacter(movie, record.characterId);
    if (record.character == button) record.character = nullptr;
    if (visit(record)) {
      result.end = parser.pos;
      return result;
    }
  }
  result.ranPast = true;
  return result;
}

}  // namespace buttonrecords

#endif
