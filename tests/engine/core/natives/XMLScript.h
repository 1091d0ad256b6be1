// Writes the assembled programs of the XML tests: the XMLNode and XML classes bound to their
// natives as the library movie binds them, and short forms for reading a property path,
// calling a method, making an object and tracing a value.
#ifndef VIREO_TESTS_ENGINE_CORE_NATIVES_XMLSCRIPT_H
#define VIREO_TESTS_ENGINE_CORE_NATIVES_XMLSCRIPT_H

#include <cstdio>
#include <string>
#include <vector>

namespace xmlscript {

// A push of a string literal.
inline std::string Str(const std::string& text) {
  std::string out = "push \"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "\"\n";
}

// Pushes the value at a dotted path of variables and members ("x.firstChild.nodeName").
inline std::string Get(const std::string& path) {
  std::string out;
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    out += Str(part) + (first ? "getVariable\n" : "getMember\n");
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// Pushes the result of path.method(args...); each argument is a program that pushes it.
inline std::string CallMethod(const std::string& path, const std::string& method,
                              const std::vector<std::string>& args = {}) {
  std::string out;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) out += *arg;
  out += "push " + std::to_string(args.size()) + "\n" + Get(path) + Str(method) + "callMethod\n";
  return out;
}

inline std::string New(const std::string& className, const std::vector<std::string>& args = {}) {
  std::string out;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) out += *arg;
  return out + "push " + std::to_string(args.size()) + "\n" + Str(className) + "newObject\n";
}

inline std::string Set(const std::string& name, const std::string& value) {
  return Str(name) + value + "setVariable\n";
}

inline std::string SetMember(const std::string& path, const std::string& member, const std::string& value) {
  return Get(path) + Str(member) + value + "setMember\n";
}

inline std::string Trace(const std::string& value) { return value + "trace\n"; }

// x = new XML(text)
inline std::string Doc(const std::string& text) { return Set("x", New("XML", {Str(text)})); }

// The classes bound as the library binds them: XMLNode and XML constructors, the methods on
// their prototypes, and XML inheriting from XMLNode.
inline std::string Classes() {
  return Str("_global") + "getVariable\n" + Str("XMLNode") +
         "push 0, 253, 2, \"ASconstructor\"\ncallFunction\nsetMember\n" + Get("_global.XMLNode.prototype") +
         "storeRegister r1\npop\n" +
         "push 1, \"cloneNode,removeNode,insertBefore,appendChild,hasChildNodes,toString,getNamespaceForPrefix,"
         "getPrefixForNamespace\", 253, r1, 4, \"ASSetNative\"\ncallFunction\npop\n" +
         Str("_global") + "getVariable\n" + Str("XML") +
         "push 9, 253, 2, \"ASconstructor\"\ncallFunction\nsetMember\n" + Get("_global.XML.prototype") +
         "storeRegister r2\npop\n" + "push r2, \"__proto__\", r1\nsetMember\n" +
         "push 10, \"createElement,createTextNode,parseXML\", 253, r2, 4, \"ASSetNative\"\ncallFunction\npop\n";
}

}  // namespace xmlscript

#endif
