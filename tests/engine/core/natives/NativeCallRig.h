// Calls native dispatch procedures directly, as the interpreter does, on a player that has
// played a one-frame movie of a chosen version, and reads back UTF-16 texts and arrays.
#ifndef VIREO_TESTS_ENGINE_CORE_NATIVES_NATIVECALLRIG_H
#define VIREO_TESTS_ENGINE_CORE_NATIVES_NATIVECALLRIG_H

#include "../ScriptMovieRig.h"

#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString16.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace textnatives {

using Units = std::vector<uint16_t>;

class NativeCallTest : public scriptrig::ScriptMovieTest {
 protected:
  void StartPlayer(int version = 7) { Play(scriptrig::FramesMovie(version, {"push 1\ntrace"})); }
  ChunkMalloc* Malloc() { return player->Scripts().ScriptState()->chunkMalloc; }

  // Calls proc with userData on thisValue with args; the result goes to result. With
  // refuseAfter of 0 or more, the small-block allocator serves that many requests of the
  // procedure and refuses the rest.
  void CallNative(void (*proc)(NativeInfo*), uintptr_t userData, const ScriptAtom& thisValue,
                  const std::vector<const ScriptAtom*>& args, ScriptAtom* result, bool construct = false,
                  int64_t refuseAfter = -1) {
    std::vector<ScriptAtom> argv(args.size());
    for (size_t i = 0; i < args.size(); ++i) argv[i].Copy(Malloc(), *args[i]);
    {
      NativeInfo info(Malloc());
      info.context = &player->Natives();
      info.thread = &player->RootMovie();
      info.argc = int32_t(argv.size());
      info.argv = argv.data();
      info.isConstruct = construct ? 1 : 0;
      info.thisValue.Copy(Malloc(), thisValue);
      info.userData = userData;
      Malloc()->RefuseAfterForTesting(refuseAfter);
      proc(&info);
      Malloc()->RefuseAfterForTesting(-1);
      result->Move(Malloc(), info.result);
    }
    for (ScriptAtom& atom : argv) atom.Reset(Malloc());
  }

  void SetUnits(ScriptAtom* atom, const Units& units, int version = 7) {
    Units terminated = units;
    terminated.push_back(0);
    GlintString16 text(static_cast<Allocator*>(Malloc()), terminated.data(), version, 1);
    atom->SetString(Malloc(), text);
  }

  static Units UnitsOf(const ScriptAtom& atom) {
    StringRep16* body = atom.GetStringRep16();
    if (!body || body->IsEmpty()) return {};
    const uint16_t* units = body->String();
    return units ? Units(units, units + body->UnitCount()) : Units{};
  }

  // The elements of an array result as texts.
  std::vector<Units> Elements(const ScriptAtom& atom) {
    std::vector<Units> elements;
    ScriptObject* array = atom.GetScriptObject();
    if (!array) return elements;
    for (int i = 0; i < array->GetLength(); ++i) {
      ScriptAtom element;
      array->GetAt(i, &element);
      elements.push_back(UnitsOf(element));
      element.Reset(Malloc());
    }
    return elements;
  }
};

}  // namespace textnatives

#endif
