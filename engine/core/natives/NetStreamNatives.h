// The NetStream class's natives (native class 2101). A friend of TeleStream: the natives reach
// the stream's state as its own methods do.
#ifndef VIREO_CORE_NATIVES_NETSTREAMNATIVES_H
#define VIREO_CORE_NATIVES_NETSTREAMNATIVES_H

#include <cstdint>

class NativeInfo;
class ScriptOperations;
class TeleStream;

struct NetStreamNatives {
  static void DispatchProc(NativeInfo* info);

 private:
  static void Construct(NativeInfo* info, ScriptOperations* ops);
  static void Property(NativeInfo* info, TeleStream* stream, uintptr_t id, ScriptOperations* ops);
  static void Info(NativeInfo* info, TeleStream* stream, ScriptOperations* ops);
};

#endif
