// The SharedObject class's natives (native class 2106) and the player's side of the
// shared-object list: the host's store, the script calls and the runtime hooks.
#ifndef VIREO_CORE_NATIVES_SHAREDOBJECTNATIVES_H
#define VIREO_CORE_NATIVES_SHAREDOBJECTNATIVES_H

class NativeContext;
class NativeInfo;
class ScriptRuntime;
class SharedObjectList;

class SharedObjectNatives {
 public:
  // Methods: 0 flush, 1 getSize, 2 clear, 202 find, 204 create, 208 getMaxSize,
  // 209 addListener, 210 removeListener.
  static void DispatchProc(NativeInfo* info);
  // The player's list, bound to the player (the player deletes it with AllocatorDelete).
  static SharedObjectList* MakeList(NativeContext* player);
  // Installs the runtime hooks: a dying listener is forgotten, a shared object that a
  // collection takes is written first.
  static void InstallHooks(ScriptRuntime* runtime);
};

#endif
