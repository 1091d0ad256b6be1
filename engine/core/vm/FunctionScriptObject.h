// Script functions defined by bytecode: the body bytes (shared with the defining movie's
// buffer while that lives, else a private copy), the constant pool and scope chain in force
// where the function was defined, and the movie-side record that lets every function still
// pointing into a buffer take a private copy before the buffer goes.
#ifndef VIREO_CORE_VM_FUNCTIONSCRIPTOBJECT_H
#define VIREO_CORE_VM_FUNCTIONSCRIPTOBJECT_H

#include "foundation/PtrArray.h"
#include "script/OperandStack.h"
#include "script/ScriptObject.h"

#include <cstdint>

class Allocator;
class ConstantPool;
class ScopeChain;
class ScriptMachineHost;
class ScriptPlayer;
class ScriptThread;
struct ScriptRuntimeHooks;

// A movie's hold on the functions whose bytes point into its buffer.
struct ScriptRefCountStruct {
  enum Kind : uint8_t { kMovie = 0, kFunction = 1 };

  explicit ScriptRefCountStruct(Allocator* allocator) : allocator(allocator), functions(allocator) {}
  // Gives every registered function a private copy of its bytes; false when a copy failed
  // (that function is left without bytes).
  static bool CopyFSODataAndDestroySelf(ScriptRefCountStruct** slot, Allocator* allocator);

  int32_t movieRefCount = 0;
  int32_t functionRefCount = 0;
  Allocator* allocator;
  PtrArray functions;
};

// Counts a movie (kind 0) or function (kind 1) reference on the record in slot, making the
// record on first use. The sum of both counts, 0 when the record could not be made.
int32_t ScriptAddRefCount(Allocator* allocator, ScriptRefCountStruct** slot, int kind);
// Drops one reference of the kind. While either count is positive the sum is returned (gone
// set when a movie drop left no movie hold); otherwise the record is freed, the slot
// emptied, gone set and 0 returned.
int32_t ScriptSubRefCount(ScriptRefCountStruct** slot, int kind, bool* gone);

// Lets the runtime make function objects and reach into them when it marks and clears.
void InstallFunctionHooks(ScriptRuntimeHooks& hooks);

class FunctionScriptObject : public ScriptObject {
 public:
  // A new function object from the player's function pool, not yet counted or entered in
  // the object table; null when the pool is empty.
  static FunctionScriptObject* New(ScriptRuntime* runtime);

  ~FunctionScriptObject() override;
  void DeleteSelf() override;
  bool IsScriptFunction() const override { return bytes_ != nullptr || ScriptObject::IsScriptFunction(); }
  bool IsFunctionObject() const override { return true; }

  // Keeps length bytes from bytes + offset: shared with the movie whose buffer holds them
  // (hint first, then every loaded movie), else copied. Takes a reference on the pool and a
  // copy of the scope chain. A negative length does nothing.
  void SetFunctionData(ScriptMachineHost* host, const uint8_t* bytes, int32_t offset, int32_t length,
                       ConstantPool* pool, ScriptPlayer* hint, const ScopeChain* scope, bool function2);
  // Lets go of the pool and the scope chain.
  void ClearData();
  // Lets go of the bytes (leaving the movie's record when they are shared).
  void ClearFunctionData();
  // A shared, registered function takes a private copy of its bytes; false when nothing
  // was shared or memory ran out.
  bool CopyFunctionData();

  const uint8_t* Bytes() const { return bytes_; }
  int32_t Length() const { return length_; }
  bool SharesBytes() const { return record_ != nullptr; }
  ConstantPool* Pool() const { return pool_; }
  const ScopeChain* Scope() const { return scope_; }
  bool IsFunction2() const { return function2_ != 0; }
  // The SWF version of the movie that defined the function (0 when unknown).
  int Version() const { return version_; }
  // Which of this, arguments and super the body can name (kNames* bits), as the call path
  // found out the first time it ran the body; kNamesUnknown until then.
  static constexpr uint8_t kNamesThis = 0x01;
  static constexpr uint8_t kNamesArguments = 0x02;
  static constexpr uint8_t kNamesSuper = 0x04;
  static constexpr uint8_t kNamesAll = 0x07;
  static constexpr uint8_t kNamesUnknown = 0xFF;
  uint8_t NamedSpecials() const { return namedSpecials_; }
  void SetNamedSpecials(uint8_t names) { namedSpecials_ = names; }
  // What a call reads of the function's header, read and checked on the first call and kept
  // while the function keeps its bytes. Positions count from Bytes().
  // Left unset when declared (a call's own copy is made only when no plan is kept yet): the
  // reading of a header starts from a value-initialised one.
  struct CallHeader {
    static constexpr int kKeptRegisters = 8;
    int32_t parameterCount;
    int32_t registerCount;
    uint16_t flags;
    int32_t parametersAt;
    int32_t bodyAt;
    int32_t bodyLength;
    // Every parameter names a register (none is 0) and ends its name within the header.
    bool registersOnly;
    // Their registers, in order, when there are at most kKeptRegisters of them.
    uint8_t parameterRegisters[kKeptRegisters];

    // The arguments of a direct call, first on top, each into its parameter's register of
    // the count given (a register past them, or an argument past the parameters, takes
    // nothing); a parameter without an argument keeps its register undefined.
    __attribute__((always_inline)) void PopArguments(OperandStack& stack, ScriptAtom* registers, int32_t count,
                                                     int32_t argc) const {
      for (int32_t i = 0; i < argc; ++i) {
        const int reg = i < parameterCount ? parameterRegisters[i] : 0;
        if (reg != 0 && reg < count) {
          stack.PopScriptAtom(&registers[reg]);
        } else {
          stack.PopAndDiscard();
        }
      }
    }
  };
  // What every call of the function decides alike, worked out on its first call with the
  // fast paths on: its header, what its body can name, and the two ways a call may take.
  struct CallPlan {
    CallHeader header;
    // kNames* of the body.
    uint8_t names;
    // Calls under version 6 or later need an activation object of their own (older code
    // always makes one).
    bool activation;
    // A call that does not construct pops its arguments straight into their registers.
    bool direct;
    // A call that does not construct needs nothing but its registers and a context that kept
    // the function's last call: no activation, this, super, arguments or preloaded register
    // (see the light call in ScriptHostCalls.cpp).
    bool light;
    // A light call whose body works only on the stack, its registers and the members of
    // objects, and calls no function itself (BodyIsLeaf in ScriptHostCalls.cpp): nothing it
    // does reads the context it runs in beyond its registers, rules and constant pool, so
    // the interpreter may run it in its caller's context.
    bool leaf;
    // The timeline a light call speaks for, as its scope chain last gave it, and the
    // runtime's change counter then (null: none kept; see LightTarget in ScriptHostCalls.cpp).
    mutable ScriptThread* target;
    mutable uint64_t targetChanges;
  };
  // The kept plan, null before; kept beside the function's scope chain (none without one).
  const CallPlan* KeptPlan() const { return plan_; }
  void KeepPlan(const CallPlan& plan);
  // The object as a bytecode function, or null. Function objects are the only script
  // objects that come from the function pool.
  static FunctionScriptObject* From(ScriptObject* object) {
    return object && object->IsScriptFunction() && !object->Aux().nativeProc
               ? static_cast<FunctionScriptObject*>(object)
               : nullptr;
  }

 private:
  explicit FunctionScriptObject(ScriptRuntime* runtime) : ScriptObject(runtime) {}
  Allocator* MainAllocator() const;
  bool CopyBytes(const uint8_t* from, int32_t length);
  void ShareBytes(ScriptMachineHost* host, ScriptPlayer* movie, const uint8_t* bytes, int32_t length);
  void ForgetPlan();

  const uint8_t* bytes_ = nullptr;
  ConstantPool* pool_ = nullptr;
  ScopeChain* scope_ = nullptr;
  // The plan kept in the scope chain's block, null while none is.
  const CallPlan* plan_ = nullptr;
  ScriptRefCountStruct* record_ = nullptr;
  int32_t length_ = 0;
  const uint8_t* movieBuffer_ = nullptr;
  uint8_t ownsBytes_ = 1;
  uint8_t function2_ = 0;
  uint8_t namedSpecials_ = kNamesUnknown;
  int32_t version_ = 0;
};

#endif
