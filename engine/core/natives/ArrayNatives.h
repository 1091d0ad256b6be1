// The Array class: its constructor and prototype methods (push, pop, concat, shift, unshift,
// slice, join, splice, toString, sort, reverse, sortOn), one native procedure by method index.
#ifndef VIREO_CORE_NATIVES_ARRAYNATIVES_H
#define VIREO_CORE_NATIVES_ARRAYNATIVES_H

#include <cstdint>

class NativeInfo;

class NativeArrayObject {
 public:
  // userData 0 is the constructor, 1..12 the prototype methods in the order above.
  static void DispatchProc(NativeInfo* info);
};

#endif
