// Call objects of the host callback wrappers: each holds a slot's function pointer, the
// call's arguments and a result pre-set to the wrapper's default, and calls the slot with
// the player handle first. CorePlayer::InvokeHostCallback skips an empty slot.
#ifndef VIREO_CORE_HOSTCALLBACK_H
#define VIREO_CORE_HOSTCALLBACK_H

#include "public/SI_Fncs.h"

#include <cstddef>
#include <tuple>
#include <utility>

// Lets one non-template caller run a call of any signature: the arguments are already bound, and
// only the player handle is supplied at the call.
class VirtualHostCallback {
 public:
  virtual void Invoke(PX_Object* handle) = 0;
  // To be asked before Invoke, which calls the pointer without testing it.
  virtual bool IsEmpty() const = 0;

 protected:
  // Protected and not virtual, so a call object cannot be deleted through this base; whoever made
  // it destroys it as its own type.
  ~VirtualHostCallback() = default;
};

// A call that returns a value. If the slot is skipped, result still holds the fallback, so the
// wrapper can read it without knowing whether the host was called.
template <class R, class... A>
class HostCallbackN final : public VirtualHostCallback {
 public:
  typedef R (*Func)(PX_Object*, A...);
  // Arguments are stored by value, but what a pointer argument points to must stay valid until
  // Invoke.
  HostCallbackN(Func function, R fallback, A... arguments)
      : function_(function), result(fallback), args_{arguments...} {}
  void Invoke(PX_Object* handle) override { result = Call(handle, std::index_sequence_for<A...>{}); }
  bool IsEmpty() const override { return function_ == nullptr; }

 private:
  // The index pack unpacks the tuple in order: two arguments give I = 0, 1 and the call
  // function_(handle, first, second).
  template <size_t... I>
  R Call(PX_Object* handle, std::index_sequence<I...>) {
    return function_(handle, std::get<I>(args_)...);
  }
  Func function_;

 public:
  R result;

 private:
  std::tuple<A...> args_;
};

// The variant for slots returning void, since a member of type void cannot exist. The object does
// not show whether the slot was called.
template <class... A>
class HostCallbackN_Void final : public VirtualHostCallback {
 public:
  typedef void (*Func)(PX_Object*, A...);
  explicit HostCallbackN_Void(Func function, A... arguments) : function_(function), args_{arguments...} {}
  void Invoke(PX_Object* handle) override { Call(handle, std::index_sequence_for<A...>{}); }
  bool IsEmpty() const override { return function_ == nullptr; }

 private:
  template <size_t... I>
  void Call(PX_Object* handle, std::index_sequence<I...>) {
    function_(handle, std::get<I>(args_)...);
  }
  Func function_;
  std::tuple<A...> args_;
};

// The family by argument count: result type first, then the argument types.
template <class R>
using HostCallback0 = HostCallbackN<R>;
// The number counts the arguments after the handle: HostCallback1<int, bool> calls an int
// (*)(PX_Object*, bool).
template <class R, class A1>
using HostCallback1 = HostCallbackN<R, A1>;
template <class R, class A1, class A2>
using HostCallback2 = HostCallbackN<R, A1, A2>;
template <class R, class A1, class A2, class A3>
using HostCallback3 = HostCallbackN<R, A1, A2, A3>;
template <class R, class A1, class A2, class A3, class A4>
using HostCallback4 = HostCallbackN<R, A1, A2, A3, A4>;
template <class R, class A1, class A2, class A3, class A4, class A5>
using HostCallback5 = HostCallbackN<R, A1, A2, A3, A4, A5>;
using HostCallback0_Void = HostCallbackN_Void<>;
template <class A1>
using HostCallback1_Void = HostCallbackN_Void<A1>;
template <class A1, class A2>
using HostCallback2_Void = HostCallbackN_Void<A1, A2>;
template <class A1, class A2, class A3>
using HostCallback3_Void = HostCallbackN_Void<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using HostCallback4_Void = HostCallbackN_Void<A1, A2, A3, A4>;

#endif
