// The accessors of a function's "arguments" name: the getter makes the array on first use,
// the setter replaces it.
#ifndef VIREO_CORE_NATIVEARGS_H
#define VIREO_CORE_NATIVEARGS_H

class NativeInfo;

class NativeArgs {
 public:
  // User data 0 reads, 1 writes.
  static void DispatchProc(NativeInfo* info);
};

#endif
