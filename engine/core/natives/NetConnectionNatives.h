// The NetConnection class's natives (native class 2100); the player's side of its streaming
// connections is core/CoreTelePlayer.h.
#ifndef VIREO_CORE_NATIVES_NETCONNECTIONNATIVES_H
#define VIREO_CORE_NATIVES_NETCONNECTIONNATIVES_H

class NativeInfo;

class NetConnectionNatives {
 public:
  // Methods: 0 connect, 1 close, 2 call, 3 addHeader, 200 the constructor's hook.
  static void DispatchProc(NativeInfo* info);
};

#endif
