// The table of operations handed to host extension classes, with the player state those
// operations run against: the timeline of the call in progress and the allocators.
#ifndef VIREO_CORE_EXTENSIONS_EXTENSIONINTERFACEINTERNAL_H
#define VIREO_CORE_EXTENSIONS_EXTENSIONINTERFACEINTERNAL_H

#include "public/ZI_Extension.h"

class Allocator;
class ChunkMalloc;
class NativeContext;
class ScriptObject;
class ScriptThread;

struct ExtensionInterfaceInternal {
  // First, so that the table a plug-in holds is the whole record.
  ExtensionInterface functions;
  // Calls made by plug-in code resolve names from here; null outside a call.
  ScriptThread* timeline;
  NativeContext* player;
  ChunkMalloc* malloc;
  Allocator* mainAllocator;
  // Asked of the host on first need.
  IAllocator* iAllocator;
  // Objects createObject made keep a reference until the plug-in callback that asked for them
  // returns: the plug-in only holds their address.
  struct MadeObject {
    ScriptObject* object;
    MadeObject* next;
  };
  MadeObject* madeObjects;
  int32_t callDepth;

  // A table from the player's main allocator with the 29 operations filled in; null when
  // out of memory.
  static ExtensionInterfaceInternal* New(NativeContext* player);
  static void Delete(ExtensionInterfaceInternal* extension);
  static ExtensionInterfaceInternal* From(ExtensionInterface* self) {
    return reinterpret_cast<ExtensionInterfaceInternal*>(self);
  }

  IAllocator* PlatformAllocator();
  // Brackets of a plug-in callback; leaving the outermost releases the made objects.
  void EnterCall() { ++callDepth; }
  void LeaveCall();
  bool KeepUntilCallEnds(ScriptObject* object);
};

#endif
