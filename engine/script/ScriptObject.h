// Script objects: named slots in creation order (hashed from the eighth on), the prototype
// link, getter/setter properties, watchpoints, array upkeep, the rarely used extras shared
// until first written, and the two reference counts that with the collector decide an
// object's lifetime.
#ifndef VIREO_SCRIPT_SCRIPTOBJECT_H
#define VIREO_SCRIPT_SCRIPTOBJECT_H

#include "script/ScriptAtom.h"
#include "foundation/HashTable.h"
#include "script/ScriptRuntime.h"
#include "script/StringUID.h"

#include <cstddef>
#include <cstdint>

class ChunkAllocator;
class ChunkMalloc;
class NativeInfo;
class ScriptObject;
class ScriptObjectHandle;
class ScriptRuntime;
class ScriptThread;
class SecurityContext;
class SecurityDomain;

typedef void (*NativeProc)(NativeInfo* info);
typedef void (*ScriptDestroyProc)(ScriptObject* object);

// Slot flags.
constexpr uint16_t kSlotDontEnum = 0x0001;
constexpr uint16_t kSlotDontDelete = 0x0002;
constexpr uint16_t kSlotReadOnly = 0x0004;
constexpr uint16_t kSlotMarked = 0x0008;
constexpr uint16_t kSlotWatchRunning = 0x0010;
// A bit of its own for a running setter: 0x2000 is also the version-9 prefix flag that
// ASSetNative leaves on slots, and such a slot must still run a setter added later.
constexpr uint16_t kSlotSetterRunning = 0x0020;
constexpr uint16_t kSlotForceWrite = 0x0040;  // store argument only
constexpr uint16_t kSlotHiddenBelow6 = 0x0080;
constexpr uint16_t kSlotHiddenFromObjectRead = 0x0100;
constexpr uint16_t kSlotNoInheritedSetter = 0x0200;  // store argument only
constexpr uint16_t kSlotHiddenBelow7 = 0x0400;
constexpr uint16_t kSlotEditTextBound = 0x0800;
constexpr uint16_t kSlotGetterRunning = 0x1000;
constexpr uint16_t kSlotVersion9 = 0x2000;
constexpr uint16_t kSlotVersion10 = 0x4000;
constexpr uint16_t kSlotVersion8 = 0x8000;
// What an accessor or watch call marks on SWF 6 and earlier.
constexpr uint16_t kSlotCallRunning = kSlotWatchRunning | kSlotGetterRunning | kSlotSetterRunning;

// Object flags.
constexpr uint8_t kObjectHasAccessor = 0x01;
constexpr uint8_t kObjectNativeProperties = 0x02;
constexpr uint8_t kObjectHostMethods = 0x04;
// The mark: an object is white (not reached by the running collection) while this bit
// differs from its runtime's live mark (ScriptRuntime::liveMark).
constexpr uint8_t kObjectWhite = 0x08;
// Marking only: reached while the work list could not grow, to be scanned from the table.
constexpr uint8_t kObjectGray = 0x10;
// Linked to a shared object (SetSharedObjectLink).
constexpr uint8_t kObjectSharedObjectLinked = 0x20;
// A security context or a repaired one is set: destroying an object without either then
// reads only the object's first cache line.
constexpr uint8_t kObjectHasSecurityContext = 0x40;
constexpr uint8_t kObjectHasRepairedSecurityContext = 0x80;

// Native kinds the slot code itself looks at.
constexpr uint8_t kNativeKindArray = 7;
constexpr uint8_t kNativeKindSound = 9;
// XML documents: the serialisers write them as their text.
constexpr uint8_t kNativeKindXMLDoc = 10;
constexpr uint8_t kNativeKindSharedObject = 20;
// NetStream objects: their user data is the stream's consumer side, the only source a video shows.
constexpr uint8_t kNativeKindNetStream = 16;

// Nested accessor and watch calls allowed on one slot (SWF 7 and later).
constexpr int kMaxSlotRecursion = 14;
// Links followed along a prototype chain before the script is aborted.
constexpr int kMaxPrototypeWalk = 256;

struct PropertyCB {
  ScriptAtom getter;
  ScriptAtom setter;
};

// A slot's flags: read as a number anywhere, written only through ScriptVariable::SetFlags,
// so that no flag change can slip past the runtime's change counter.
class SlotFlagWord {
 public:
  operator uint16_t() const { return bits_; }

 private:
  friend class ScriptVariable;
  uint16_t bits_ = 0;
};

class ScriptVariable {
 public:
  // A flag decides how lookups and stores treat the slot, so every write also moves the
  // runtime's change counter (runtime may be null for a slot of no player).
  void SetFlags(ScriptRuntime* runtime, uint16_t value);
  void AddFlags(ScriptRuntime* runtime, uint16_t bits) { SetFlags(runtime, uint16_t(flags | bits)); }
  void RemoveFlags(ScriptRuntime* runtime, uint16_t bits) { SetFlags(runtime, uint16_t(flags & ~bits)); }
  bool IsVisibleTo(int version) const;
  // Slots hidden from object-level reads of SWF 6 and later (and hasOwnProperty).
  bool IsHiddenFromObjectRead(int version) const { return version >= 6 && (flags & kSlotHiddenFromObjectRead); }
  // The store counter: four bits that wrap from 15 to 0.
  void IncreaseCounter() { recursion = uint8_t((recursion & 0x0F) | ((recursion + 0x10) & 0xF0)); }
  int GetCounter() const { return recursion >> 4; }
  int RecursionCount() const { return recursion & 0x0F; }
  StringUID* Name() const { return name.Get(); }
  ScriptVariable* Next() const { return next; }

  ScriptAtom value;
  ScriptVariable* previous;
  ScriptVariable* next;
  ScriptVariableName name;
  PropertyCB* property;
  SlotFlagWord flags;
  uint8_t recursion;
};

class ScriptInterfaces {
 public:
  ChunkMalloc* malloc;
  ScriptAtom* atoms;
  int count;
};

struct ScriptWatch {
  ChunkMalloc* malloc;
  ScriptVariableName name;
  ScriptAtom callback;
  ScriptAtom userData;
};

// Watch entries keyed by name; the table owns its watches.
class ScriptWatchHashTable : public ScriptVariableNameHashTable {
 public:
  static constexpr size_t kInitialSize = 5;
  explicit ScriptWatchHashTable(EngineMemory* globals)
      : ScriptVariableNameHashTable(globals, StringUID::CaselessTwinOf, kInitialSize) {}
  ~ScriptWatchHashTable() override { Clear(); }
  ScriptWatch* Find(StringUID* name);

  void DestroyItem(HashWord key, HashWord value) override;
};

struct AuxiliaryData {
  int32_t serializationId;
  void* soParentList;
  int32_t soundPosition44;
  ScriptWatchHashTable* watchTable;
  char* originText;
  ScriptObjectHandle* handle;
  NativeProc nativeProc;
  ScriptDestroyProc destroyProc;
  uintptr_t userData;
  char* className;
  ScriptAtom superObject;
  SecurityDomain* globalObjectDomain;
  ScriptInterfaces* interfaces;
};

class ScriptObject {
 public:
  // A new plain object from the player's object pool, not yet counted or entered in the
  // object table; null when the pool is empty.
  static ScriptObject* New(ScriptRuntime* player);
  // The one shared, empty auxiliary record.
  static AuxiliaryData* SharedAuxiliaryData();

  virtual ~ScriptObject();
  // Destroys the object and gives it back to its pool.
  virtual void DeleteSelf();
  virtual ScriptThread* GetThread() const { return nullptr; }
  virtual void Release();
  virtual bool IsScriptFunction() const { return aux_->nativeProc != nullptr; }
  virtual bool IsThreadScriptObject() const { return false; }
  // True for an object made as a bytecode function, also when it never got its bytes (memory
  // ran out while it was defined): it still holds a scope chain that a collection must drop.
  virtual bool IsFunctionObject() const { return false; }

  // Reference counting.
  void AddRef();
  // The first hard reference is told to the object table, which marks from it.
  void HardAddRef() {
    if (hardRefCount_++ == 0) NoteFirstHardReference();
  }
  // 1 when the last reference went and the object was deleted.
  int HardRelease();
  uint32_t RefCount() const { return refCount_; }
  uint16_t HardRefCount() const { return hardRefCount_; }

  // Lookup. bucket gives the slot table's bucket index, or -1.
  ScriptVariable* FindVariableAndHash(StringUID* name, long* bucket);
  ScriptVariable* FindVariable(StringUID* name) { return FindVariableAndHash(name, nullptr); }
  ScriptVariable* FindVariable(const char* name);
  ScriptVariable* FindVariableNoCase(const char* name);
  ScriptObject* GetPrototypeObject(int version);
  int CalcVariableIndex() const;

  // Storing.
  ScriptVariable* SetSlot(StringUID* name, const ScriptAtom& value, bool mark, uint16_t flags);
  ScriptVariable* SetSlot(const char* name, const ScriptAtom& value, bool mark, uint16_t flags);
  ScriptVariable* SetSlotThenResetSrc(StringUID* name, ScriptAtom& value, bool mark, uint16_t flags);
  ScriptVariable* SetSlotThenResetSrc(const char* name, ScriptAtom& value, bool mark, uint16_t flags);
  ScriptVariable* SetBoolean(const char* name, bool flag, uint16_t flags);
  ScriptVariable* SetNumber(const char* name, double number, uint16_t flags);
  ScriptVariable* SetVariable(const char* name, const char* text, uint16_t flags);
  ScriptVariable* SetPrototypeProperty(const ScriptAtom& value, uint16_t flags);
  bool DeleteSlot(StringUID* name, ScriptAtom* out);
  bool DeleteSlot(const char* name, ScriptAtom* out);
  bool PopSlot(StringUID* name, ScriptAtom* out) { return DeleteSlot(name, out); }
  void ClearVariables();

  // Whether a store into this own slot would only replace its value and count the store:
  // no watch, setter or read-only flag, no flag the store would change, not the __proto__
  // link, an array's element or an event method, and no text field shown a timeline's
  // variables. StorePlain is that store (the value moves in; the slot keeps its origin).
  bool TakesPlainStore(const ScriptVariable* slot) const;
  void StorePlain(ScriptVariable* slot, ScriptAtom& value);

  // Arrays.
  int GetLength();
  void SetLength(int length, bool create);
  void GetAt(int index, ScriptAtom* out);
  bool SetAt(int index, ScriptAtom& value, bool move);
  bool Push(ScriptAtom& value, uint16_t flags, bool move);
  bool PushAndResetSrc(ScriptAtom& value, uint16_t flags) { return Push(value, flags, true); }
  bool Pop(ScriptAtom* out);
  // count > 0 moves the elements up and fills 0..count-1 with undefined; count < 0 moves
  // them down. A sparse array moves only the elements it has: holes stay holes.
  void Shift(int count);
  // The elements that exist in [from, to): their count, and their indexes in rising order
  // (at most capacity of them). A huge length with few elements is walked through these.
  int CountElements(int from, int to) const;
  int CollectElementIndexes(int from, int to, int32_t* out, int capacity) const;
  static ScriptObject* SetupNewArrayForScriptAtom(ScriptRuntime* player);

  // Getters, setters and natives.
  bool AddProperty(StringUID* name, const ScriptAtom& getter, const ScriptAtom& setter);
  bool AddProperty(const char* name, NativeProc proc, uintptr_t getterUserData, uintptr_t setterUserData);
  bool SetupNativeProperties(const char* names, NativeProc proc, uintptr_t firstId, bool once);
  bool SetupHostMethods(const char* names, NativeProc proc, uintptr_t firstId);
  bool AddArguments();
  static bool IsScriptFunction(const ScriptAtom& value);

  // Auxiliary data; each setter copies the shared record on first write and fails (false)
  // when that cannot be done.
  bool SetNativeFunc(NativeProc proc);
  bool SetDestroyFunc(ScriptDestroyProc proc);
  bool SetUserData(uintptr_t userData);
  bool SetOrigin(const char* text);
  bool SetDomainForGlobalObject(SecurityDomain* domain);
  bool SetWatchTable(ScriptWatchHashTable* table);
  bool SetSerializeId(int32_t id);
  bool SetHandleInternal(ScriptObjectHandle* handle);
  bool SetSoundPosition44(int32_t position);
  bool SetClassName(const char* name);
  bool SetSuperObject(const ScriptAtom& value);
  bool ImplementInterfaces(ScriptAtom* atoms, int count);
  void** GetSoParentHandle();
  ScriptObject* GetSuperObject() const;
  ScriptObject* GetInterface(int i) const;
  int InterfaceCount() const { return aux_->interfaces ? aux_->interfaces->count : 0; }
  ScriptObject* GetFunction() { return IsScriptFunction() && !aux_->nativeProc ? this : nullptr; }
  ScriptObjectHandle* GetHandle();
  const AuxiliaryData& Aux() const { return *aux_; }
  bool HasPrivateAuxiliaryData() const { return aux_ != SharedAuxiliaryData(); }

  void SetSecurityContext(SecurityContext* context);
  void SetRepairedSecurityContext(SecurityContext* context);
  SecurityContext* GetSecurityContext() const { return securityContext_; }
  SecurityContext* GetRepairedSecurityContext() const { return repairedSecurityContext_; }

  // Watchpoints.
  bool AddWatch(StringUID* name, const ScriptAtom& callback, const ScriptAtom& userData);
  bool RemoveWatch(StringUID* name);
  // False when the watch handler took the object away (removed its clip).
  bool InvokeVariableWatchpoints(ScriptVariable* slot, ScriptAtom& value, bool newSlot);

  uint32_t GetEventFlags();
  void RemoveFromSOTable();

  // State.
  ScriptRuntime* Player() const { return player_; }
  void InitCorePlayer(ScriptRuntime* player) {
    if (player_ || !player) return;
    player_ = player;
    MarkReached();
  }
  uint8_t NativeKind() const { return nativeKind_; }
  void SetNativeKind(uint8_t kind) { nativeKind_ = kind; }
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ |= flags; }
  void ClearFlags(uint8_t flags) { flags_ = uint8_t(flags_ & ~flags); }
  bool IsWhite() const { return ((flags_ ^ LiveMark()) & kObjectWhite) != 0; }
  void Whiten() { flags_ = uint8_t((flags_ & ~kObjectWhite) | (LiveMark() ^ kObjectWhite)); }
  void MarkReached() { flags_ = uint8_t((flags_ & ~kObjectWhite) | LiveMark()); }
  ScriptVariable* FirstSlot() const { return firstSlot_; }
  bool HasSlotTable() const { return slotTable_ != nullptr; }
  size_t SlotTableSize() const { return slotTable_ ? slotTable_->size() : 0; }
  ScriptVariable* ResolveSlot() const { return resolveSlot_; }
  uint32_t ClipEventFlags() const { return clipEventFlags_; }
  // Only whether there is a link is kept: a linked object is forgotten by the shared-object
  // layer when it is destroyed.
  void SetSharedObjectLink(uintptr_t link) {
    if (link) {
      SetFlags(kObjectSharedObjectLinked);
    } else {
      ClearFlags(kObjectSharedObjectLinked);
    }
  }
  ScriptObject* TableNext() const { return tableNext_; }
  static constexpr uint32_t kNotInTableOrder = UINT32_MAX;

 protected:
  explicit ScriptObject(ScriptRuntime* player);

 private:
  friend class ScriptObjectTable;

  ChunkMalloc* Malloc() const;
  uint8_t LiveMark() const { return player_ ? player_->liveMark : 0; }
  void NoteFirstHardReference();
  void DeleteUnreferenced();
  bool CanAccess();
  ScriptVariable* FindSlot(StringUID* name, bool caseSensitive, long* bucket);
  ScriptObject* NextPrototype(ScriptObject* object, int version, int* steps);
  bool IsLengthName(StringUID* name) const;
  int32_t ToInt(const ScriptAtom& value) const;
  static bool LeadingDecimal(const char* text, int32_t* index);
  bool CopyAuxiliaryData();
  void FreeInterfaces();
  ScriptVariable* FindInheritedAccessor(StringUID* name, ScriptObject** owner);
  ScriptVariable* FindInheritedSlot(StringUID* name);
  ScriptVariable* NewSlot(StringUID* name, uint16_t flags, long bucket);
  bool EnterInSlotTable(ScriptVariable* slot, long bucket);
  void BuildSlotTable();
  void UnlinkSlot(ScriptVariable* slot);
  void FreeSlot(ScriptVariable* slot);
  void FreeSlot(ScriptVariable* slot, ChunkMalloc* malloc, ChunkAllocator* records);
  void ForgetEditTextBinding(ScriptVariable* slot);
  void UpdateEventFlag(StringUID* name, bool present);
  void UpdateArrayForStore(StringUID* name, const ScriptAtom& value, int version);
  void DeleteElementsFrom(int from, int to);
  void StoreLength(double length);
  void ShiftEveryIndex(int length, int count);
  bool ShiftExistingElements(int length, int count, int existing);
  void MarkCall(ScriptVariable* slot, int version);
  void UnmarkCall(ScriptObject* owner, StringUID* name, ScriptVariable* slot, int version);
  // Each false when the call took this object away (removed its clip): nothing more may touch it.
  bool CallOnSlot(ScriptObject* owner, ScriptVariable* slot, const ScriptAtom& function, ScriptAtom* args, int argc,
                  ScriptAtom* result);
  bool CallSetter(ScriptObject* owner, ScriptVariable* slot, const ScriptAtom& value);
  ScriptVariable* StoreSlot(StringUID* name, ScriptAtom& work, bool mark, uint16_t flags);
  void BindTimelineVariable(ScriptVariable* slot);
  void ClearVariablesInternal();
  ScriptObject* NewNativeFunction(ScriptAtom* holder, NativeProc proc, uintptr_t userData);

  // The fields are ordered by use. A collection walks the first line of every object (the
  // counts, its mark and the table links) and clears and deletes dead objects mostly from it;
  // the rest serves slot lookup. On a 64-bit build an object is two cache lines, and the
  // object pool starts each item on a line.
  uint32_t refCount_ = 0;
  uint16_t hardRefCount_ = 0;
  uint8_t nativeKind_ = 0;
  uint8_t flags_ = 0;
  ScriptObject* tablePrevious_ = nullptr;
  ScriptObject* tableNext_ = nullptr;
  AuxiliaryData* aux_;
  ScriptRuntime* player_;
  ScriptVariable* firstSlot_ = nullptr;
  ScriptVariableNameHashTable* slotTable_ = nullptr;
  SecurityContext* securityContext_ = nullptr;
  SecurityContext* repairedSecurityContext_ = nullptr;
  ScriptVariable* lastSlot_ = nullptr;
  ScriptVariable* lastFound_ = nullptr;
  ScriptVariable* earlierFound_ = nullptr;
  ScriptVariable* resolveSlot_ = nullptr;
  ScriptAtom* protoValue_ = nullptr;
  uint32_t clipEventFlags_ = 0;
  // The object's place in the table's array of its objects (ScriptObjectTable), or
  // kNotInTableOrder; it fills what was padding at the end of the second line.
  uint32_t tableIndex_ = kNotInTableOrder;

  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;
};

// The script object a timeline embeds: never in the object table, not script-counted.
class ThreadScriptObject : public ScriptObject {
 public:
  ThreadScriptObject(ScriptRuntime* player, ScriptThread* thread) : ScriptObject(player), thread_(thread) {}
  ~ThreadScriptObject() override = default;
  void DeleteSelf() override {}
  ScriptThread* GetThread() const override { return thread_; }
  bool IsThreadScriptObject() const override { return true; }

 private:
  ScriptThread* thread_;
};

#endif
