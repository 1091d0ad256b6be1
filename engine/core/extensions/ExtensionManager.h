// One player's host extension classes: registers the classes the host's plug-ins describe as
// script constructors and methods of native id 2203, turns calls of them into plug-in
// callbacks, and calls the update callbacks of listed objects once per tick.
#ifndef VIREO_CORE_EXTENSIONS_EXTENSIONMANAGER_H
#define VIREO_CORE_EXTENSIONS_EXTENSIONMANAGER_H

#include "core/natives/NativeMethods.h"
#include "public/ZI_Extension.h"

#include <cstdint>

class NativeContext;
class NativeInfo;
class ScriptObject;
class ScriptThread;
struct ExtensionInterfaceInternal;

class ExtensionManager {
 public:
  static constexpr uint32_t kNativeId = kNativeExtensionClass;
  static constexpr int32_t kFirstNativeIndex = 10;
  static constexpr int32_t kUpdateCapacity = 100;
  // Package segments longer than this stop a registration.
  static constexpr int32_t kMaxPackageSegment = 64;

  struct UpdateEntry {
    ScriptObject* object;
    ScriptThread* timeline;
  };

  explicit ExtensionManager(NativeContext* player) : player(player) {}
  // The player's manager (ScriptHost::Extensions): made and set up for a new global object,
  // run once a tick, deleted with the player.
  static void InitFor(NativeContext* player, ScriptObject* global);
  static void IdleFor(NativeContext* player);
  static void DestroyFor(NativeContext* player);
  // Drops every plug-in (its release callback runs), then the tables.
  ~ExtensionManager();

  // Called by the global-object set-up: on first use asks the host for its plug-ins, then
  // registers every class on global.
  void Init(ScriptObject* global);
  void AddPlugin(PluginInfo* plugin, ScriptObject* global);
  static void DispatchProc(NativeInfo* info);
  // The destroy callback of every extension instance.
  static void DestroyFunc(ScriptObject* object);
  // Once per tick: the update callbacks of the listed objects.
  void Idle();

  // Class and method entries of the plug-ins, plus room for the first indexes.
  static int32_t CountEntries(const PluginInfo* first);
  // The class an instance belongs to: by its extnClassID slot, else by its class name.
  ExtensionClassInfo* ClassOf(ScriptObject* object);

  // ZI_ExtnOK, or ZI_ExtnRefused when the list is full (startUpdates) or the object absent.
  int32_t StartUpdates(ScriptObject* object, ScriptThread* timeline);
  int32_t StopUpdates(ScriptObject* object);

  ExtensionInterfaceInternal* Interface() const { return extension; }
  int32_t UpdateCount() const { return updateCount; }

 private:
  bool RegisterClass(PluginInfo* plugin, ExtensionClassInfo* cls, ScriptObject* global);
  ScriptObject* EnterPackages(char* path, char** className, ScriptObject* global);
  bool InstallMethods(ExtensionClassInfo* cls, ScriptObject* constructor);
  void Construct(ExtensionClassInfo* cls, int32_t index, ScriptObject* object, FnInfo* call);
  void CallMethod(ExtensionClassInfo* cls, int32_t index, ScriptObject* object, FnInfo* call);
  void FillCall(FnInfo* call, ExtensionClassInfo* cls, ScriptObject* object);
  bool TimelineAlive(ScriptThread* timeline) const;
  bool HasTables() const { return classTable && updates; }

  // Members in the order of the record the plug-in contract describes.
  PluginInfo* firstPlugin = nullptr;
  int32_t updateCount = 0;
  NativeContext* player;
  ExtensionInterfaceInternal* extension = nullptr;
  ExtensionClassInfo** classTable = nullptr;
  UpdateEntry* updates = nullptr;
  int32_t nextIndex = kFirstNativeIndex;
  int32_t classTableSize = 0;
  bool hostAsked = false;
};

#endif
