/* The contract between the engine and a host's native script classes: the plug-in record and
   class descriptions the host builds, the call record every plug-in callback receives, and the
   table of operations through which native code reads and writes script values. Records keep
   their field order; sizes follow from the build's word size. */
#ifndef VIREO_PUBLIC_ZI_EXTENSION_H
#define VIREO_PUBLIC_ZI_EXTENSION_H

#include <stdint.h>

#include "SI_Fncs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The answer of every ExtensionInterface operation. */
enum {
  ZI_ExtnOK = 0,
  ZI_ExtnRefused = 1, /* the player is being destroyed, or a list is full */
  ZI_ExtnNotFound = 2,
  ZI_ExtnOutOfMemory = 3,
  ZI_ExtnBadArgument = 4,
  ZI_ExtnWrongType = 5 /* a movie clip where an object is needed */
};

/* The value kinds getType reports (QVExtensionVarType). */
typedef enum QVExtensionVarType {
  QVExtnVarInteger = 0,
  QVExtnVarDouble = 1,
  QVExtnVarUndefined = 2,
  QVExtnVarMovieClip = 3,
  QVExtnVarString = 4,
  QVExtnVarInternalString = 5,
  QVExtnVarObject = 6,
  QVExtnVarNull = 10,
  QVExtnVarBoolean = 18
} QVExtensionVarType;

/* Why the engine calls a plug-in's generic callback (its hook procedure). */
enum { ZI_ExtnHookConstruct = 0, ZI_ExtnHookDestroy = 1, ZI_ExtnHookUpdate = 2, ZI_ExtnHookMethod = 3 };

/* At most this many arguments reach a callback; further ones are dropped. */
#define ZI_EXTN_MAX_ARGUMENTS 10

/* Method kinds of a class description; other kinds are not installed. */
enum { ZI_ExtnPrototypeMethod = 0, ZI_ExtnStaticMethod = 1 };

/* A script value cell and a script object as plug-ins see them: handles, never looked into. */
typedef struct ExtensionValue ExtensionValue;
typedef struct ExtensionObject ExtensionObject;
struct IAllocator;
typedef struct ExtensionClassInfo ExtensionClassInfo;

/* The call record of one callback; built by the engine for the call and gone after it. */
typedef struct FnInfo {
  ExtensionInterface* extension;
  struct IAllocator* allocator; /* the platform allocator */
  uint32_t argc;                /* at most ZI_EXTN_MAX_ARGUMENTS */
  ExtensionValue** argv;
  /* A method call's result cell; a constructor leaves its instance data here. Null for
     notifications. */
  void* result;
  ExtensionObject* object;
  void* instanceData;
  void* pluginData;
} FnInfo;

typedef void (*ZI_ExtnCallback)(FnInfo* call);
/* The generic callback: reason (ZI_ExtnHook*), class, method number (methods only), call. */
typedef void (*ZI_ExtnHookProc)(int32_t reason, ExtensionClassInfo* cls, int32_t method, FnInfo* call);
typedef void (*ZI_ExtnReleaseProc)(PluginInfo* plugin);

/* A class the host offers, optionally with a dotted package path in its name. */
struct ExtensionClassInfo {
  const char* name;
  int32_t methodCount;
  const char** methodNames;
  int32_t* methodKinds;
  ZI_ExtnCallback* methodCallbacks;
  ZI_ExtnCallback constructor;
  ZI_ExtnCallback destructor;
  ZI_ExtnCallback update;
  ExtensionClassInfo* next;
  int32_t broadcaster;      /* non-zero: every new instance is an event broadcaster */
  void* hostRecord;         /* not read by the engine */
  int32_t constructorIndex; /* written by the engine */
  PluginInfo* plugin;       /* written by the engine */
};

struct PluginInfo {
  uintptr_t reserved0;
  uintptr_t reserved1;
  const char* name;
  ZI_ExtnReleaseProc release; /* called once, when the engine drops the plug-in */
  void* userData;             /* handed to every call as pluginData */
  ExtensionClassInfo* classes;
  ZI_ExtnHookProc hook; /* may be null: the class callbacks are called instead */
  PluginInfo* next;
};

/* What callMethod and createObject call: a method, function or class name and its arguments. */
typedef struct ExtensionCallArgs {
  const char* name;
  uint32_t argc;
  ExtensionValue** argv;
} ExtensionCallArgs;

/* The engine's operations for native code; every one takes the table first and answers a
   ZI_Extn status. Texts from getString and getPropertyByIndex go back through freeString. */
struct ExtensionInterface {
  int32_t (*createVariable)(ExtensionInterface* self, ExtensionValue** out, ExtensionValue* source);
  int32_t (*freeVariable)(ExtensionInterface* self, ExtensionValue* value);
  int32_t (*createObject)(ExtensionInterface* self, ExtensionCallArgs* call, ExtensionObject** out);
  int32_t (*callMethod)(ExtensionInterface* self, ExtensionObject* object, ExtensionCallArgs* call,
                        ExtensionValue* result);
  int32_t (*getPropertyByName)(ExtensionInterface* self, ExtensionObject* object, const char* name,
                               ExtensionValue* out);
  int32_t (*getPropertyByIndex)(ExtensionInterface* self, ExtensionObject* object, int32_t index, ExtensionValue* out,
                                char** name);
  int32_t (*getPropertyCount)(ExtensionInterface* self, ExtensionObject* object, int32_t* count);
  int32_t (*setProperty)(ExtensionInterface* self, ExtensionObject* object, const char* name, ExtensionValue* value);
  int32_t (*getString)(ExtensionInterface* self, ExtensionValue* value, char** out);
  int32_t (*getInt)(ExtensionInterface* self, ExtensionValue* value, int32_t* out);
  int32_t (*getNumber)(ExtensionInterface* self, ExtensionValue* value, double* out);
  int32_t (*getBool)(ExtensionInterface* self, ExtensionValue* value, int32_t* out);
  int32_t (*getObject)(ExtensionInterface* self, ExtensionValue* value, ExtensionObject** out);
  int32_t (*getType)(ExtensionInterface* self, ExtensionValue* value, int32_t* out);
  int32_t (*freeString)(ExtensionInterface* self, char* text);
  int32_t (*setString)(ExtensionInterface* self, ExtensionValue* value, const char* text);
  int32_t (*setInt)(ExtensionInterface* self, ExtensionValue* value, int32_t number);
  int32_t (*setNumber)(ExtensionInterface* self, ExtensionValue* value, double number);
  int32_t (*setBool)(ExtensionInterface* self, ExtensionValue* value, int32_t flag);
  int32_t (*setObject)(ExtensionInterface* self, ExtensionValue* value, ExtensionObject* object);
  int32_t (*setSpecial)(ExtensionInterface* self, ExtensionValue* value, int32_t type);
  int32_t (*addRef)(ExtensionInterface* self, ExtensionObject* object);
  int32_t (*release)(ExtensionInterface* self, ExtensionObject* object);
  int32_t (*fireEvent)(ExtensionInterface* self, ExtensionObject* object, const char* event, ExtensionValue* argument);
  int32_t (*startUpdates)(ExtensionInterface* self, ExtensionObject* object);
  int32_t (*stopUpdates)(ExtensionInterface* self, ExtensionObject* object);
  int32_t (*getMemoryAllocator)(ExtensionInterface* self, struct IAllocator** out);
  int32_t (*getInstanceData)(ExtensionInterface* self, ExtensionObject* object, void** out);
  int32_t (*isInstanceOf)(ExtensionInterface* self, ExtensionObject* object, const char* classPath, int32_t* out);
};

#ifdef __cplusplus
}
#endif

#endif
