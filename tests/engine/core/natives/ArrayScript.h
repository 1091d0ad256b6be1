// Writes the assembler text of small array programs for the Array natives' tests: values,
// calls and traces as one-line helpers, so a case reads close to the script it stands for.
#ifndef VIREO_TESTS_ENGINE_CORE_NATIVES_ARRAYSCRIPT_H
#define VIREO_TESTS_ENGINE_CORE_NATIVES_ARRAYSCRIPT_H

#include <string>
#include <vector>

namespace arrayscript {

// Each expression leaves one value on the stack.
using Expr = std::string;

// A literal as the assembler writes it: 3, 2.5, "text", undefined, null, true.
inline Expr V(const std::string& literal) { return "push " + literal + "\n"; }
inline Expr S(const std::string& text) { return "push \"" + text + "\"\n"; }
inline Expr Get(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }
inline Expr Member(const Expr& object, const std::string& name) {
  return object + "push \"" + name + "\"\ngetMember\n";
}

inline std::string PushArgs(const std::vector<Expr>& args) {
  std::string text;
  for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
  return text + "push " + std::to_string(args.size()) + "\n";
}

// [items...]
inline Expr Arr(const std::vector<Expr>& items) { return PushArgs(items) + "initArray\n"; }
// object.method(args...)
inline Expr Call(const Expr& object, const std::string& method, const std::vector<Expr>& args = {}) {
  return PushArgs(args) + object + "push \"" + method + "\"\ncallMethod\n";
}
// A global function called without new: name(args...)
inline Expr CallGlobal(const std::string& name, const std::vector<Expr>& args = {}) {
  return PushArgs(args) + "push \"" + name + "\"\ncallFunction\n";
}
inline Expr New(const std::string& name, const std::vector<Expr>& args = {}) {
  return PushArgs(args) + "push \"" + name + "\"\nnewObject\n";
}
// { name: value, ... }
inline Expr Obj(const std::vector<std::pair<std::string, Expr>>& members) {
  std::string text;
  for (const auto& member : members) text += "push \"" + member.first + "\"\n" + member.second;
  return text + "push " + std::to_string(members.size()) + "\ninitObject\n";
}
// function (a, b) { body }
inline Expr Function(const std::string& body) { return "function (a, b) {\n" + body + "}\n"; }

// Statements.
inline std::string Set(const std::string& name, const Expr& value) {
  return "push \"" + name + "\"\n" + value + "setVariable\n";
}
inline std::string SetMember(const Expr& object, const std::string& name, const Expr& value) {
  return object + "push \"" + name + "\"\n" + value + "setMember\n";
}
inline std::string Trace(const Expr& value) { return value + "trace\n"; }
inline std::string Discard(const Expr& value) { return value + "pop\n"; }

// Traces how many names a for-in loop over the object meets (labels made unique by tag).
inline std::string TraceEnumerated(const Expr& object, const std::string& tag) {
  return "push 0\nstoreRegister r1\npop\n" + object + "enumerate2\nloop" + tag +
         ":\npushDuplicate\npush null\nequals2\nif done" + tag +
         "\npop\npush r1\nincrement\nstoreRegister r1\n"
         "pop\njump loop" +
         tag + "\ndone" + tag + ":\npop\npush r1\ntrace\n";
}

}  // namespace arrayscript

#endif
