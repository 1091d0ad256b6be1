// What the shared-object fuzz target does with one input: the bytes are the stored record a
// host hands back for an object named "prefs". They go through the record check and the
// data-section reader of a real shared object, whose data is then written out again, and the
// script runtime collects the object. Shared by the libFuzzer target and the replay test.
#ifndef VIREO_TESTS_FUZZ_SHAREDOBJECTFUZZ_H
#define VIREO_TESTS_FUZZ_SHAREDOBJECTFUZZ_H

#include "core/ScriptHost.h"
#include "net/shared/SharedObjectList.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "asm/ActionAsm.h"
#include "swf/SwfWriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sharedobjectfuzz {

constexpr size_t kMaxInput = size_t(64) << 10;

struct FuzzStore {
  static const uint8_t* bytes;
  static size_t size;
  static int16_t Size(PX_Object*, const char*, const char*, uint32_t) { return 1; }
  static int16_t Get(PX_Object*, const char*, const char*, void* buffer, uint32_t length, uint32_t) {
    if (length != size) return 0;
    memcpy(buffer, bytes, size);
    return 1;
  }
  static int16_t Set(PX_Object*, const char*, const char*, const void*, uint32_t, uint32_t) { return 1; }
  static int16_t Max(PX_Object*, const char*, uint32_t* limit) {
    *limit = SharedObject::kNoLimit;
    return 1;
  }
};
inline const uint8_t* FuzzStore::bytes = nullptr;
inline size_t FuzzStore::size = 0;

// One player for every input.
struct FuzzPlayer {
  FuzzPlayer() {
    SI_DataAccessFncs& group = host.DataAccess();
    group.GetPersistentDataSize = &FuzzStore::Size;
    group.GetPersistentData = &FuzzStore::Get;
    group.SetPersistentData = &FuzzStore::Set;
    group.GetMaxPersistentStorage = &FuzzStore::Max;
    host.SetTime(10000);
    if (!block.InitGlobals()) std::abort();
    block.globals->SetCreationFlags(ZI_CreateSharedObjects);
    if (!(player = block.CreatePlayer())) std::abort();
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000});
    movie.Add(swf::ShowFrame());
    std::vector<uint8_t> bytes = movie.Write();
    const int32_t stream = ZI_CreateInitialStream(player->Handle(), "http://example.com/x.swf", 0);
    ZI_StreamPlayerBuffer(player->Handle(), stream, bytes.data(), int32_t(bytes.size()));
    for (int i = 0; i < 2; ++i) {
      host.Advance(100);
      ZI_DoPlay(player->Handle(), 0);
    }
    ops = player->Scripts().ScriptOps();
    if (!ops || !player->SharedObjects()) std::abort();
  }
  FakeHost host;
  PlayerHost block{&host, size_t(64) << 20};
  PlatformPlayer* player = nullptr;
  ScriptOperations* ops = nullptr;
};

inline void FuzzSharedObject(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return;
  static FuzzPlayer fuzz;
  FuzzStore::bytes = data;
  FuzzStore::size = size;
  SharedObjectList* list = fuzz.player->SharedObjects();
  ScriptRuntime* runtime = fuzz.ops->Runtime();
  {
    OwnedAtom holder(runtime->chunkMalloc);
    if (!holder->NewObject(runtime, false)) return;
    SharedObject* object = list->Create(holder->GetScriptObject(), "prefs", "", nullptr, false);
    if (!object) return;
    const uint32_t id = object->requestId;
    list->StatusCallback(int32_t(id), int32_t(size), SharedObject::kCodeSize);
    list->StatusCallback(int32_t(id), int32_t(size), SharedObject::kCodeRead);
    list->RecordSize(object);
  }
  fuzz.player->Scripts().ScriptGarbageCollection();
}

}  // namespace sharedobjectfuzz

#endif
