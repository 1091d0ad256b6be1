// The global timer functions (native class 250): setInterval, clearInterval and clearTimeout,
// setTimeout.
#ifndef VIREO_CORE_NATIVES_INTERVALNATIVES_H
#define VIREO_CORE_NATIVES_INTERVALNATIVES_H

class NativeInfo;

namespace IntervalFunc {
void DispatchProc(NativeInfo* info);
}  // namespace IntervalFunc

#endif
