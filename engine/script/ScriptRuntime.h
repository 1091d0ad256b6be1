// The part of a player that script values, names and objects reach: its allocators, its
// interning tables and object table, the state of the running code, and the seams through
// which they call into the interpreter, timelines and text fields built elsewhere.
#ifndef VIREO_SCRIPT_SCRIPTRUNTIME_H
#define VIREO_SCRIPT_SCRIPTRUNTIME_H

#include "foundation/ChunkAllocator.h"
#include "script/ScriptAtom.h"
#include "script/StringUID.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class ChunkMalloc;
class IntegerHashTable;
class EngineMemory;
class CorePlayer;
class ScriptAtom;
class ScriptObject;
class ScriptObjectTable;
class ScriptThread;
class ScriptVariable;
class ScriptRuntime;
class SecurityContext;
class StringHashTable;
class StringUID;

// What the script runtime asks of the rest of the player. Every hook may be null: a null
// hook means the service is not there, and the caller does what it does without it.
struct ScriptRuntimeHooks {
  // Calls a function value with this object and arguments (first argument first) and runs
  // the actions the call queued; the result goes to result, which is undefined on entry.
  // False when the value could not be called.
  bool (*callFunction)(ScriptObject* thisObject, ScriptAtom* function, ScriptAtom* args, int argc,
                       ScriptAtom* result) = nullptr;
  // The private-access check (kind 1 for slot access). Without the hook access is allowed.
  bool (*canAccessPrivate)(ScriptObject* object, int kind) = nullptr;
  // Security contexts are counted by their own layer.
  void (*securityContextAddRef)(SecurityContext* context) = nullptr;
  void (*securityContextRelease)(SecurityContext* context) = nullptr;
  ScriptObject* (*securityContextGlobalObject)(SecurityContext* context) = nullptr;
  // Text classification of a new name: a path delimiter in it, a slash-syntax target path.
  bool (*hasPathDelimiter)(const char* text) = nullptr;
  bool (*isSlashPath)(const char* text) = nullptr;
  // Index of a clip-event method name ("onEnterFrame" is 1), or -1.
  int (*eventMethodIndex)(const char* name) = nullptr;
  // A timeline was told that it has (or lost) an enter-frame handler.
  void (*setEnterFrameHandler)(ScriptThread* thread, bool present) = nullptr;
  // Edit-text binding of timeline variables. pathOf gives a new C string from the chunk
  // malloc (the canonical variable path of a timeline's variable) or null.
  bool (*hasEditTextBindings)(ScriptRuntime* runtime) = nullptr;
  char* (*canonicalVariablePath)(ScriptThread* thread, const char* name) = nullptr;
  void (*bindEditText)(ScriptRuntime* runtime, const char* origin, ScriptVariable* slot) = nullptr;
  // Removes the binding when it names this slot; true when it did.
  bool (*unbindEditText)(ScriptRuntime* runtime, const char* origin, ScriptVariable* slot) = nullptr;
  void (*clearBoundTextFields)(ScriptThread* thread, const char* name) = nullptr;
  // The target path of a timeline in dot syntax (a new C string from the chunk malloc), and
  // finding a timeline's object again by it.
  char* (*targetPathOf)(ScriptThread* thread) = nullptr;
  ScriptObject* (*findTimelineByPath)(ScriptRuntime* runtime, const char* path) = nullptr;
  // The SWF version and the character type of a timeline, for its event flags; version 0
  // when it has no movie.
  int (*timelineVersion)(ScriptThread* thread) = nullptr;
  int (*timelineCharacterType)(ScriptThread* thread) = nullptr;
  // Shared-object layer: an object that shared-object data referred to is going away; and
  // sweep phase 1 handing every white object over so that dying shared objects are flushed.
  void (*sharedObjectForget)(ScriptObject* object) = nullptr;
  void (*sharedObjectSweep)(ScriptObject* object) = nullptr;
  // The function-object part of marking and clearing (scope chains, action data).
  // markFunctionExtras calls mark (object, marker) for every object a function reaches.
  void (*markFunctionExtras)(ScriptObject* function, void (*mark)(ScriptObject* object, void* marker),
                             void* marker) = nullptr;
  void (*clearFunctionData)(ScriptObject* function) = nullptr;
  // The conversion to an integer of the operators (strings and objects need it); without
  // it numbers and booleans convert and everything else gives 0.
  int32_t (*toInt)(const ScriptAtom& value) = nullptr;
  // Makes a function object; without it function objects cannot be made.
  ScriptObject* (*newFunctionObject)(ScriptRuntime* runtime) = nullptr;
  // The global object of the running code (null when there is none yet); new arrays take
  // the prototype of its "Array" class.
  ScriptObject* (*globalObject)(ScriptRuntime* runtime) = nullptr;
  // The constructor bound to a class name in the running code's class table (registerClass),
  // compared as the active movie's version compares names; null when there is none.
  ScriptObject* (*findRegisteredClass)(ScriptRuntime* runtime, const char* name) = nullptr;
  // Constructs the global class of that name ("Date", "XML") with the arguments, as the
  // script "new" would, and runs what the constructor queued; the new object goes to result.
  // False when there is no such class or nothing was made.
  bool (*constructGlobalClass)(ScriptRuntime* runtime, const char* className, ScriptAtom* args, int argc,
                               ScriptAtom* result) = nullptr;
  // The device clock's present time-zone offset, in minutes west of UTC; 0 without it.
  int16_t (*timeZoneOffset)(ScriptRuntime* runtime) = nullptr;
};

class ScriptRuntime {
 public:
  // String-name entries are five words.
  static constexpr size_t kStringUIDPoolItemSize = 5 * sizeof(void*);
  static constexpr size_t kNumericNameTableSize = 99;

  ScriptRuntime() = default;
  ~ScriptRuntime();

  // Takes the player's pools from the globals and creates the interning tables and the
  // object table. False when any of them cannot be had.
  bool Init(EngineMemory* globals);
  // Frees every collectable object without a hard reference, then the tables.
  void Destroy();

  Allocator* MainAllocator() const;

  EngineMemory* globals = nullptr;
  // The player that made this runtime, for the hooks it installs; null for a bare runtime.
  CorePlayer* owner = nullptr;
  ChunkMalloc* chunkMalloc = nullptr;
  ChunkAllocator stringUIDPool;
  StringHashTable* stringTable = nullptr;
  IntegerHashTable* numericNames = nullptr;
  ScriptObjectTable* objectTable = nullptr;
  // The value of the mark bit (kObjectWhite or 0) that this runtime's objects carry while
  // they are not white. A collection flips it, which turns every object white at once, and
  // marking gives a reached object the new value.
  uint8_t liveMark = 0;

  // The running code: its SWF version and whether names compare with case.
  int swfVersion = 7;
  bool caseSensitive = true;
  // Set when a prototype walk was cut off; the interpreter aborts the script.
  bool scriptAbort = false;
  // Long texts made or converted since the interpreter last looked, in actions' worth: one
  // action per kTextPerAction characters. The interpreter counts them against its time-out
  // check, so that a few actions on huge texts cannot keep the check away for long.
  static constexpr size_t kTextPerAction = 256;
  uint32_t workUnits = 0;
  void ChargeText(size_t length) { ChargeWork(length / kTextPerAction); }
  // Other long work of natives (nodes of a tree moved, elements visited), in actions' worth.
  void ChargeWork(size_t units) {
    workUnits = units >= 0xFFFF || workUnits >= 0xFFFF - units ? 0xFFFF : workUnits + uint32_t(units);
  }
  // Moves on every change that can move where a name resolves or how a slot is stored: a
  // slot made, removed or cleared (an object freed clears its slots), a getter, setter or
  // watch added or removed, a slot's flags written, a __proto__ link stored, an object's
  // super link, field origin or security context set. A lookup remembered with the count
  // it saw holds while the count is unchanged.
  uint64_t slotChanges = 0;
  void NoteSlotChange() { ++slotChanges; }
  // The player is going away: stores of text variables are refused.
  bool beingDestroyed = false;
  bool halted = false;
  // Objects whose last reference went while another object was being deleted.
  ScriptObject* pendingDeletes = nullptr;
  bool deletingObjects = false;

  // The contexts the running code runs under and speaks for. Read freely; written only
  // through the setters, which keep a reference on each (a context is freed at its last
  // release).
  SecurityContext* currentSecurityContext = nullptr;
  SecurityContext* repairedSecurityContext = nullptr;
  void SetCurrentSecurityContext(SecurityContext* context) { Replace(currentSecurityContext, context); }
  void SetRepairedSecurityContext(SecurityContext* context) { Replace(repairedSecurityContext, context); }
  // A reference of a holder outside the runtime (a scope that saved a context).
  void RetainSecurityContext(SecurityContext* context) {
    if (context && hooks.securityContextAddRef) hooks.securityContextAddRef(context);
  }
  void ReleaseSecurityContext(SecurityContext* context) {
    if (context && hooks.securityContextRelease) hooks.securityContextRelease(context);
  }
  // While the global object is built or host-supplied class movies run, a library context
  // entered is taken as it is instead of giving way to its caller's.
  bool keepEnteredContexts = false;
  // The prototype of the global "Array" class, for new arrays; not owned.
  ScriptObject* arrayPrototype = nullptr;
  // The two built-in accessors of "arguments" (a getter and a setter function object).
  ScriptObject* argumentsAccessors[2] = {nullptr, nullptr};
  // The player's well-known names, interned once when the runtime is made, in this order:
  // the slot code compares against them and the natives name slots and globals with them.
  enum WellKnownName : uint8_t {
    kNameEmpty,
    kNameCallee,
    kNameCaller,
    kNamePrototype,
    kNameThis,
    kNameSuper,
    kNameObject,
    kNameConstructor,
    kNameProto,
    kNameArguments,
    kNameHiddenConstructor,
    kNameFunction,
    kNameLength,
    kWellKnownNameCount
  };
  ScriptVariableName wellKnownNames[kWellKnownNameCount];
  StringUID* Name(WellKnownName which) const { return wellKnownNames[which].Get(); }
  ScriptVariableName resolveName;
  // Code page of 8-bit text of old movies.
  int codePage = 1;

  // Short texts of push records lately made into strings, by the address of their bytes, so
  // that running the record again shares the string (and the interned name it keeps)
  // instead of making it anew. An entry serves only while its copy of the bytes, the
  // version and the code page all match, so bytes freed and reused never find a stale
  // string. Released at the end of each outermost run of actions and with the runtime.
  static constexpr size_t kPushedTextCount = 64;
  static constexpr size_t kMaxPushedText = 23;
  struct PushedText {
    const char* at = nullptr;
    int version = 0;
    int codePage = 0;
    char text[kMaxPushedText + 1] = {};
    ScriptAtom value;
  };
  PushedText pushedTexts[kPushedTextCount];
  void ReleasePushedTexts();

  ScriptRuntimeHooks hooks;

 private:
  void Replace(SecurityContext*& slot, SecurityContext* context) {
    if (slot == context) return;
    RetainSecurityContext(context);
    SecurityContext* old = slot;
    slot = context;
    ReleaseSecurityContext(old);
  }

  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;
};

// Where a member or variable record found its name the last time it ran, and what that
// finding depended on besides the slots themselves (which the change counter covers). It
// answers again only while the counter and every other field match; names compared without
// case never answer from it, since a caseless lookup may find either of two slots.
struct RememberedSlot {
  ScriptVariable* slot = nullptr;  // null: nothing remembered
  // The slot's owner: the object, or the scope the variable was found in.
  ScriptObject* object = nullptr;
  uint64_t changes = 0;
  // The call context whose scopes were walked and its version, the running code's security
  // context, and the timeline object a variable lookup started from.
  const void* context = nullptr;
  int32_t version = 0;
  SecurityContext* security = nullptr;
  ScriptObject* timeline = nullptr;
  // The owner is a timeline's object (whose variables fields may show).
  bool timelineOwner = false;

  bool Holds(const ScriptRuntime& runtime, const void* callContext, int32_t callVersion) const {
    return slot && changes == runtime.slotChanges && runtime.caseSensitive &&
           security == runtime.currentSecurityContext && context == callContext && version == callVersion;
  }
  // Fills the record for a slot found while the counter stood at seen; a lookup during
  // which anything moved remembers nothing.
  void Set(const ScriptRuntime& runtime, uint64_t seen, ScriptObject* owner, ScriptVariable* found,
           const void* callContext, int32_t callVersion, ScriptObject* timelineObject, bool ownerIsTimeline) {
    slot = nullptr;
    if (seen != runtime.slotChanges || !runtime.caseSensitive || !found) return;
    slot = found;
    object = owner;
    changes = seen;
    context = callContext;
    version = callVersion;
    security = runtime.currentSecurityContext;
    timeline = timelineObject;
    timelineOwner = ownerIsTimeline;
  }
};

// Runs a stretch of code under another current context (none given leaves it as it is) and
// restores the one before, which the scope holds meanwhile.
class CurrentSecurityContextScope {
 public:
  CurrentSecurityContextScope(ScriptRuntime* runtime, SecurityContext* context)
      : runtime_(runtime), saved_(runtime ? runtime->currentSecurityContext : nullptr) {
    if (!runtime_) return;
    runtime_->RetainSecurityContext(saved_);
    if (context) runtime_->SetCurrentSecurityContext(context);
  }
  ~CurrentSecurityContextScope() {
    if (!runtime_) return;
    runtime_->SetCurrentSecurityContext(saved_);
    runtime_->ReleaseSecurityContext(saved_);
  }
  CurrentSecurityContextScope(const CurrentSecurityContextScope&) = delete;
  CurrentSecurityContextScope& operator=(const CurrentSecurityContextScope&) = delete;

 private:
  ScriptRuntime* runtime_;
  SecurityContext* saved_;
};

#endif
