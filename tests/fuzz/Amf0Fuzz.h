// What the AMF0 fuzz target does with one input. The first byte picks the reader: values
// sharing one reference table, members (name and value) sharing one table, or the data
// section of a shared object; the rest are the bytes. Whatever was read is written back out,
// and the bytes are also walked as tag records with GetTag. One long-lived player, with a
// registered class "Point" for typed objects, runs the reads inside its tick. Shared by the
// libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_AMF0FUZZ_H
#define VIREO_TESTS_FUZZ_AMF0FUZZ_H

#include "core/ScriptHost.h"
#include "foundation/Allocator.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/KPDataParser.h"
#include "net/amf/KPScriptVariableParser.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/TestAllocator.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <vector>

namespace amf0fuzz {

constexpr size_t kMaxInput = size_t(64) << 10;
constexpr int kMaxValues = 64;

// One player for every input: making one per input would spend the run on start-up.
struct FuzzPlayer {
  FuzzPlayer() {
    host.SetTime(10000);
    if (!block.InitGlobals() || !(player = block.CreatePlayer())) std::abort();
    actionasm::AssembleResult program = actionasm::Assemble(
        "function Point() {\npush \"this\"\ngetVariable\npush \"made\", true\nsetMember\n}\n"
        "push \"Point\"\ngetVariable\npush \"Point\", 2, \"Object\"\ngetVariable\npush \"registerClass\"\n"
        "callMethod\npop\nend");
    if (!program.ok) std::abort();
    swf::SwfMovie movie(7, swf::Rect{0, 0, 2000, 2000});
    movie.Add(swf::DoAction(program.bytes));
    movie.Add(swf::ShowFrame());
    std::vector<uint8_t> bytes = movie.Write();
    const int32_t stream = ZI_CreateInitialStream(player->Handle(), "http://example.com/x.swf", 0);
    ZI_StreamPlayerBuffer(player->Handle(), stream, bytes.data(), int32_t(bytes.size()));
    for (int i = 0; i < 2; ++i) {
      host.Advance(100);
      ZI_DoPlay(player->Handle(), 0);
    }
    ops = player->Scripts().ScriptOps();
    if (!ops) std::abort();
  }
  FakeHost host;
  PlayerHost block{&host, size_t(64) << 20};
  PlatformPlayer* player = nullptr;
  ScriptOperations* ops = nullptr;
};

inline void WriteBack(ScriptOperations* ops, std::vector<OwnedAtom>& values, bool strict) {
  KPScriptVariableParser writer(ops, strict);
  for (OwnedAtom& value : values) writer.PutAnonymousVar(&*value, false);
}

inline void ReadValues(ScriptOperations* ops, const uint8_t* data, uint32_t size, bool members) {
  ChunkMalloc* malloc = ops->Runtime()->chunkMalloc;
  std::vector<OwnedAtom> values;
  {
    KPScriptVariableParser reader(data, size, ops, false);
    while (reader.parser.position < size && !reader.Failed() && int(values.size()) < kMaxValues) {
      values.emplace_back(malloc);
      if (members) {
        char* name = nullptr;
        reader.GetVar(&name, &*values.back(), false);
        AllocatorFree(name);
      } else {
        reader.GetAnonymousVar(&*values.back(), false);
      }
    }
  }
  WriteBack(ops, values, members);
}

inline void ReadSharedObject(ScriptOperations* ops, const uint8_t* data, uint32_t size) {
  ScriptRuntime* runtime = ops->Runtime();
  ChunkMalloc* malloc = runtime->chunkMalloc;
  OwnedAtom so(malloc);
  OwnedAtom dataObject(malloc);
  if (!so->NewObject(runtime, false) || !dataObject->NewObject(runtime, false)) return;
  so->GetScriptObject()->SetSlot("data", *dataObject, false, 0);
  ClientSharedObject sharedObject;
  sharedObject.object = so->GetScriptObject();
  sharedObject.flags = size & 4;
  {
    KPScriptVariableParser reader(data, size, ops, false);
    reader.GetClientSharedObject(&sharedObject, size, true);
  }
  KPScriptVariableParser writer(ops, true);
  writer.PutClientSharedObject(&sharedObject, true);
  dataObject->GetScriptObject()->ClearVariables();
}

inline void WalkTags(const uint8_t* data, uint32_t size) {
  TestAllocator heap;
  KPDataParser parser(&heap, data, size);
  for (int i = 0; i < 4096 && !parser.error; ++i) {
    uint32_t length = 0;
    if (parser.GetTag(&length) < 0) break;
    if (length > parser.Remaining()) break;
    parser.position += length;
  }
}

inline void FuzzAmf0(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return;
  static FuzzPlayer fuzz;
  const uint8_t* body = data + 1;
  const uint32_t length = uint32_t(size - 1);
  WalkTags(body, length);
  ScriptRuntime* runtime = fuzz.ops->Runtime();
  {
    EnterSecurityContext enter(runtime, fuzz.player->RootMovie().securityContext);
    fuzz.player->Tick().EnterTick();
    switch (data[0] % 3) {
      case 0:
        ReadValues(fuzz.ops, body, length, false);
        break;
      case 1:
        ReadValues(fuzz.ops, body, length, true);
        break;
      default:
        ReadSharedObject(fuzz.ops, body, length);
        break;
    }
    fuzz.player->Tick().LeaveTick();
  }
  // Objects that refer to themselves wait for the collector.
  fuzz.player->Scripts().SetCollectorThreshold(0);
  fuzz.player->Scripts().ScriptGarbageCollection();
}

}  // namespace amf0fuzz

#endif
