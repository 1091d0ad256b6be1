// Short builders of the assembler text that calls script functions and methods, shared by
// the native family tests.
#ifndef VIREO_TESTS_ENGINE_CORE_NATIVES_NATIVESCRIPT_H
#define VIREO_TESTS_ENGINE_CORE_NATIVES_NATIVESCRIPT_H

#include <string>
#include <vector>

namespace nativescript {

// Pushes the arguments last first, then their count. An argument is a push operand, or a
// program (ending in a line break) that leaves the value on the stack.
inline std::string PushArguments(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = args.size(); i > 0; --i) {
    const std::string& arg = args[i - 1];
    text += !arg.empty() && arg.back() == '\n' ? arg : "push " + arg + "\n";
  }
  return text + "push " + std::to_string(args.size()) + "\n";
}

// Leaves object.method(args) on the stack; object is a program that pushes the object.
inline std::string CallMethodOn(const std::string& object, const std::string& method,
                                const std::vector<std::string>& args) {
  return PushArguments(args) + object + "push \"" + method + "\"\ncallMethod\n";
}

// Leaves the global name.method(args) on the stack.
inline std::string CallMethod(const std::string& name, const std::string& method,
                              const std::vector<std::string>& args) {
  return CallMethodOn("push \"" + name + "\"\ngetVariable\n", method, args);
}

// Leaves the global function name(args) on the stack.
inline std::string CallFunction(const std::string& name, const std::vector<std::string>& args) {
  return PushArguments(args) + "push \"" + name + "\"\ncallFunction\n";
}

// Leaves new path(args) on the stack; path names a class from the global scope, dotted for
// a class in a package ("glint.geom.Point").
inline std::string NewObject(const std::string& path, const std::vector<std::string>& args) {
  const size_t lastDot = path.rfind('.');
  if (lastDot == std::string::npos) return PushArguments(args) + "push \"" + path + "\"\nnewObject\n";
  std::string text = PushArguments(args);
  size_t start = 0;
  for (size_t dot = path.find('.'); start <= lastDot; dot = path.find('.', start)) {
    text += "push \"" + path.substr(start, dot - start) + "\"\n" + (start == 0 ? "getVariable\n" : "getMember\n");
    start = dot + 1;
  }
  return text + "push \"" + path.substr(lastDot + 1) + "\"\nnewMethod\n";
}

// Stores the value a program leaves in a register and drops it from the stack.
inline std::string StoreIn(const std::string& value, const std::string& reg) {
  return value + "storeRegister " + reg + "\npop\n";
}
// object.method(args) with its result dropped, or traced.
inline std::string CallAndDrop(const std::string& object, const std::string& method,
                               const std::vector<std::string>& args) {
  return CallMethodOn(object, method, args) + "pop\n";
}
inline std::string TraceResultOf(const std::string& object, const std::string& method,
                                 const std::vector<std::string>& args) {
  return CallMethodOn(object, method, args) + "trace\n";
}
// Traces object.name; object is a program that pushes the object.
inline std::string TraceMemberOf(const std::string& object, const std::string& name) {
  return object + "push \"" + name + "\"\ngetMember\ntrace\n";
}
// object.name = value, value being a program that pushes it.
inline std::string AssignMember(const std::string& object, const std::string& name, const std::string& value) {
  return object + "push \"" + name + "\"\n" + value + "setMember\n";
}
// Pushes object.name.
inline std::string MemberOf(const std::string& object, const std::string& name) {
  return object + "push \"" + name + "\"\ngetMember\n";
}

// Traces the value on the stack, then 1 divided by it: the second line tells 0 from -0.
inline std::string TraceWithReciprocal() { return "storeRegister r0\ntrace\npush 1, r0\ndivide\ntrace\n"; }

}  // namespace nativescript

#endif
