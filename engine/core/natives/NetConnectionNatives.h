// The NetConnection class's natives (native class 2100) and the player's side of its
// streaming connections.
#ifndef VIREO_CORE_NATIVES_NETCONNECTIONNATIVES_H
#define VIREO_CORE_NATIVES_NETCONNECTIONNATIVES_H

class NativeContext;
class NativeInfo;
class TelePlayer;

class NetConnectionNatives {
 public:
  // Methods: 0 connect, 1 close, 2 call, 3 addHeader, 200 the constructor's hook.
  static void DispatchProc(NativeInfo* info);
};

#endif
