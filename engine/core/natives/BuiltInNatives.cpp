// The player's NativeLibrary: each request goes to the natives (or the extension manager)
// that answer it.
#include "core/natives/BuiltInNatives.h"

#include "core/NativeContext.h"
#include "core/NativeLibrary.h"
#include "core/extensions/ExtensionManager.h"
#include "core/natives/LocalConnectionNatives.h"
#include "core/natives/NativeRegistry.h"
#include "core/natives/SharedObjectNatives.h"
#include "core/natives/SoundNatives.h"
#include "core/natives/SystemCapabilities.h"
#include "core/natives/XMLDom.h"
#include "foundation/Allocator.h"

namespace {

// Adapter between the player and the free functions and managers that implement the built-in
// classes. The player holds it as a NativeLibrary and calls its virtual methods; these hand the
// request on, mostly by turning the context reference into the pointer the natives take. The
// object has no fields, so whatever state a call touches belongs to the context, runtime or object
// passed in.
class BuiltInNativeLibrary final : public NativeLibrary {
 public:
  NativeProc NativeLookupProc() override { return &LookupNativeProc; }
  // Uses the same lookup that NativeLookupProc hands out, with the fixed class and constructor
  // numbers; its success flag goes straight back to the caller.
  bool MakeObjectConstructor(NativeContext& context, ScriptAtom* out) override {
    return LookupNativeProc(&context, kNativeObjectClass, kNativeObjectConstructor, true, out);
  }
  ScriptObject* GlobalClassPrototype(NativeContext& context, ScriptRuntime::WellKnownName className) override {
    // The leading :: is needed here and below: inside the class the plain name finds the member,
    // which hides the free function.
    return ::GlobalClassPrototype(&context, className);
  }

  SharedObjectList* MakeSharedObjects(NativeContext& context) override {
    return SharedObjectNatives::MakeList(&context);
  }
  void InstallSharedObjectHooks(ScriptRuntime* runtime) override { SharedObjectNatives::InstallHooks(runtime); }
  void DeleteLocalConnections(NativeContext& context) override { LocalConnectionNatives::DeleteManager(&context); }

  void SetVersionVariable(ScriptObject* timelineObject) override { ::SetVersionVariable(timelineObject); }
  void SetSoundVariables(NativeContext& context) override { ::SetSoundVariables(&context); }
  void SetDeviceCapabilitiesVariables(NativeContext& context) override { ::SetDeviceCapabilitiesVariables(&context); }

  bool XmlCollectionDue(XMLDoms* doms) override { return doms->CollectionDue(); }
  void SweepXmlDoms(XMLDoms* doms) override {
    // Phase 1 must come before phase 2. CollectionDue is not asked here, so the caller decides
    // when to sweep.
    doms->SweepPhase1();
    doms->SweepPhase2();
  }
  void DeleteXmlDoms(XMLDoms* doms) override { AllocatorDelete(doms); }

  void SoundLoadCompleted(NativeContext& context, ScriptPlayer* movie, bool success) override {
    ::SoundLoadCompleted(&context, movie, success);
  }
  ScriptPlayer* OpenObjectAssetMovie(NativeContext& context, ScriptObject* owner) override {
    return SoundAssetMovie(&context, owner);
  }
  // The mode is cast through int, so the compiler will not notice if the two enumerations are
  // renumbered apart.
  void SetID3Data(NativeContext& context, ScriptObject* soundObject, const uint8_t* data, uint32_t length,
                  ID3Data mode) override {
    // The two kinds the player hands over keep their numbers in ID3DataMode.
    ::SetID3Data(&context, soundObject, data, length, ID3DataMode(int(mode)));
  }

  void InitExtensions(NativeContext& context, ScriptObject* global) override {
    ExtensionManager::InitFor(&context, global);
  }
  void ExtensionIdle(NativeContext& context) override { ExtensionManager::IdleFor(&context); }
  void DestroyExtensions(NativeContext& context) override { ExtensionManager::DestroyFor(&context); }
};

}  // namespace

NativeLibrary* BuiltInNatives() {
  // Built on the first call and kept until the program ends; callers must not delete it.
  static BuiltInNativeLibrary library;
  return &library;
}
