// What the program that hosts the kernel (the runner, the tests) uses: the kernel object,
// in-process modules, the trace output and a count of live kernel blocks.
#ifndef KX_CORE_KXKERNELHOST_H
#define KX_CORE_KXKERNELHOST_H

#include <stddef.h>

#include "kx/core/IKXKernel.h"

namespace kx {
namespace core {

// The process's one kernel; it lives until the process ends.
IKXKernel* KXKernel_GetKernel();

// Registers a module served from inside the process under a name; acquiring that name then calls
// these entry points instead of loading libI<Name>.so. Fails while a module of that name is loaded.
KXError KXKernel_RegisterModule(const char* name, const KXModuleEntryPoints& entryPoints);
KXError KXKernel_UnregisterModule(const char* name);

// Environment variable holding a ':'-separated list of directories searched first for module libraries.
const char* const kKXModulePathVariable = "VIREO_MODULE_PATH";

// Where Trace lines go; the default (a null sink) writes them to standard output.
typedef void (*KXTraceSink)(void* context, const char* text);
void KXKernel_SetTraceSink(KXTraceSink sink, void* context);

// A clock that replaces the kernel's own for Now and Sleep, so tests can run timed code without
// waiting; the record must outlive its use. Time limits of waits keep the real clock.
struct KXClockOverride {
  KXTime (*now)(void* context);
  void (*sleep)(void* context, KXTime duration);
  void* context;
};
// Null restores the real clock.
void KXKernel_SetClock(const KXClockOverride* clock);

// Blocks handed out by Alloc and not yet freed.
size_t KXKernel_GetLiveBlockCount();

}  // namespace core
}  // namespace kx

#endif
