// The NetConnection class's natives (native class 2100); the player's side of its streaming
// connections is core/CoreTelePlayer.h.
#ifndef VIREO_CORE_NATIVES_NETCONNECTIONNATIVES_H
#define VIREO_CORE_NATIVES_NETCONNECTIONNATIVES_H

class NativeInfo;
class ScriptOperations;

class NetConnectionNatives {
 public:
  // Methods: 0 connect, 1 close, 2 call, 3 addHeader, 200 the constructor's hook.
  static void DispatchProc(NativeInfo* info);
  // The script operations a network native runs with; null when there are none, or when the
  // content comes from a local ".mfp" file, which gets no connections or streams at all.
  static ScriptOperations* NetworkScriptOps(NativeInfo* info);
};

#endif
