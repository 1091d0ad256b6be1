// What the action fuzz target does with one input: the bytes become the actions of a small
// written movie three times over (a frame's DoAction block, the load and enter-frame clip
// actions of a placed sprite, and the body of a function defined by the frame), and the
// movie plays a few frames through the engine's public interface. The host clock moves on
// at every reading and is looked at every 4096 actions, so endless loops meet the script
// time-out after a few thousand actions; it starts at the same time in every play, so two
// plays of one input see the same times. Shared by the libFuzzer target and the replay test
// of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_ACTIONSFUZZ_H
#define VIREO_TESTS_FUZZ_ACTIONSFUZZ_H

#include "core/CorePlayer.h"
#include "core/ScriptHost.h"
#include "core/vm/ActionInterpreter.h"
#include "foundation/ChunkMalloc.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "support/FakeHost.h"
#include "support/LentPlayerBlock.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "swf/SwfWriter.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace actionsfuzz {

struct ActionLimits {
  // A block of actions is at most this long; what the interpreter does is reached well below.
  static constexpr size_t kMaxInput = 16384;
  static constexpr uint32_t kBlockSize = 1u << 20;
  static constexpr int kFrames = 4;
  // Each reading of the clock moves it this far: the script time-out (one second, set by the
  // movie) is passed at the second check.
  static constexpr uint32_t kClockStepMs = 600;
  // The clock is looked at this often instead of every 65535 actions, so that a script that
  // runs until the time-out does a sixteenth of the work: one whose actions each cost much (on
  // both paths of the differential play) would otherwise pass the fuzzer's time-out per input.
  static constexpr uint16_t kActionsPerTimeCheck = 4096;
};

inline uint32_t SteppingHostTime(PX_Object* player) {
  FakeHost* host = FakeHost::From(player);
  host->Advance(ActionLimits::kClockStepMs);
  return host->GetTime();
}

// A DefineFunction record whose body is the input; the function is defined, not called.
inline swf::Bytes FunctionAround(const uint8_t* data, size_t size) {
  swf::Bytes record = {0x9B, 0, 0, 'f', 0, 0, 0, uint8_t(size & 0xFF), uint8_t(size >> 8)};
  const size_t payload = record.size() - 3;
  record[1] = uint8_t(payload & 0xFF);
  record[2] = uint8_t(payload >> 8);
  record.insert(record.end(), data, data + size);
  record.push_back(0x00);
  return record;
}

inline swf::Bytes ActionsMovie(const uint8_t* data, size_t size) {
  const swf::Bytes actions(data, data + size);
  swf::SwfMovie movie(8, swf::Rect{0, 0, 1280, 960});
  movie.Add(swf::ScriptLimits(32, 1));
  movie.Add(swf::DefineSprite(2, {swf::ShowFrame(), swf::ShowFrame()}));
  swf::Placement clip;
  clip.depth = 1;
  clip.characterId = 2;
  clip.name = "clip";
  swf::Bytes clipActions = actions;
  clipActions.push_back(0x00);
  clip.clipActions =
      swf::ClipActions{{swf::ClipActionRecord{swf::kEventLoad | swf::kEventEnterFrame, 0, clipActions}}, {}};
  movie.Add(swf::PlaceObject2(clip));
  movie.Add(swf::DoAction(FunctionAround(data, size)));
  movie.Add(swf::DoAction(actions));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// What one play of an input came to: the errors the player reported, the trace output and
// the variables left on the root timeline and the global object ("name=value", objects by
// type only, as their texts could run script code).
struct ActionsOutcome {
  std::vector<int> errors;
  std::vector<std::string> traces;
  std::vector<std::string> variables;
  bool operator==(const ActionsOutcome& other) const {
    return errors == other.errors && traces == other.traces && variables == other.variables;
  }
};

inline void ListVariables(ScriptOperations* ops, ScriptObject* object, const char* owner,
                          std::vector<std::string>* out) {
  for (ScriptVariable* slot = object ? object->FirstSlot() : nullptr; slot; slot = slot->Next()) {
    const ScriptAtom& value = slot->value;
    std::string text = std::string(owner) + "." + (slot->Name() ? slot->Name()->Text() : "") + "=";
    if (value.IsObject() || value.IsMovieClip()) {
      text += value.IsObject() ? "[object]" : "[clip]";
    } else if (char* converted = ops->ToString(value)) {
      text += converted;
      ops->Runtime()->chunkMalloc->Free(converted);
    }
    out->push_back(text);
  }
}

inline ActionsOutcome PlayActions(const uint8_t* data, size_t size) {
  if (size > ActionLimits::kMaxInput) return {};
  const swf::Bytes movie = ActionsMovie(data, size);
  FakeHost host;
  host.SetTime(10000);
  void* block = LentPlayerBlock(ActionLimits::kBlockSize);
  if (!block) return {};
  PX_Object* handle = ZI_CreatePlayer(block, ActionLimits::kBlockSize, host.HostObject(), host.Table(), 0);
  if (!handle) {
    return {};
  }
  handle->globals->SetClockForTesting(SteppingHostTime);
  handle->player->Scripts().SetActionsPerTimeCheck(ActionLimits::kActionsPerTimeCheck);
  // The player took its start time from the wall clock when it was made; the movie's time
  // counts from the stepping clock instead, so getTime gives the same values in every play.
  handle->player->Clock().Start(host.GetTime());
  {
    std::vector<uint8_t> copy(movie);
    ZI_SetSWFDataBuffer(handle, "http://example.com/actions.swf", copy.data(), uint32_t(copy.size()), 0, 0, 0);
  }
  for (int frame = 0; frame < ActionLimits::kFrames; ++frame) ZI_DoPlay(handle, 0);
  ActionsOutcome outcome;
  outcome.errors = host.errors();
  outcome.traces = host.debugTexts;
  ScriptHost& scripts = handle->player->Scripts();
  if (ScriptOperations* ops = scripts.ExistingOperations()) {
    ScriptThread* root = scripts.RootTimeline();
    ListVariables(ops, root ? scripts.TimelineObject(root) : nullptr, "root", &outcome.variables);
    ListVariables(ops, scripts.ExistingGlobalObject(), "global", &outcome.variables);
  }
  ZI_DestroyPlayer(handle);
  return outcome;
}

// The errors the player reported, so the replay test can tell what the inputs came to.
inline std::vector<int> FuzzActions(const uint8_t* data, size_t size) { return PlayActions(data, size).errors; }

// Plays the input with the interpreter's fast paths and without them; false when the two
// plays differ. Where the build cannot switch the fast paths off it plays once.
// How far a play gets before its memory runs out depends on how much it allocates, which the
// fast paths change (pooled calls, kept texts): when either play ran out of memory, the two
// agree up to where the shorter one stopped, and how each ended is not compared.
inline bool AgreeUntilMemoryRanOut(const ActionsOutcome& fast, const ActionsOutcome& general) {
  auto ranOut = [](const ActionsOutcome& outcome) {
    for (int error : outcome.errors) {
      if (error == ZI_ErrorOutOfMemory) return true;
    }
    return false;
  };
  if (!ranOut(fast) && !ranOut(general)) return fast == general;
  const size_t common = std::min(fast.traces.size(), general.traces.size());
  return std::equal(fast.traces.begin(), fast.traces.begin() + long(common), general.traces.begin());
}

inline bool SameWithoutFastPaths(const uint8_t* data, size_t size, ActionsOutcome* fast, ActionsOutcome* general) {
  *fast = PlayActions(data, size);
  SetActionFastPaths(false);
  const bool switchable = !ActionFastPaths();
  if (switchable) *general = PlayActions(data, size);
  SetActionFastPaths(true);
  return !switchable || AgreeUntilMemoryRanOut(*fast, *general);
}

}  // namespace actionsfuzz

#endif
