// The assembler text of the XMLSocket test movies: frame 1 makes the global socket "s",
// whose onConnect, onData and onClose trace what they get, and traces the result of
// connect. The engine tests and the runner tests assemble it with tools/asm.
#ifndef VIREO_TESTS_SUPPORT_XMLSOCKETSCRIPT_H
#define VIREO_TESTS_SUPPORT_XMLSOCKETSCRIPT_H

#include <string>

namespace xmlsocketscript {

struct Options {
  // Push operands of connect's arguments ("\"127.0.0.1\"", "null", "4000", "-1").
  std::string host = "\"127.0.0.1\"";
  std::string port = "1024";
  // More assembler text run at the end of each handler.
  std::string onConnect;
  std::string onData;
  std::string onClose;
};

// Pushes the global socket.
inline std::string Socket() { return "push \"s\"\ngetVariable\n"; }

// s.send(args...) with its result dropped; args are push operands.
inline std::string Send(const std::string& pushedArgsLastFirst, int count) {
  return pushedArgsLastFirst + "push " + std::to_string(count) + "\n" + Socket() + "push \"send\"\ncallMethod\npop\n";
}

inline std::string Close() { return "push 0\n" + Socket() + "push \"close\"\ncallMethod\npop\n"; }

// One handler: traces "<name> <argument>" (or the name alone without an argument).
inline std::string Handler(const std::string& name, bool argument, const std::string& extra) {
  std::string text = Socket() + "push \"" + name + "\"\n";
  if (argument) {
    text += "function2 (value:r1) {\npush \"" + name + " [\"\npush r1\nadd2\npush \"]\"\nadd2\ntrace\n";
  } else {
    text += "function2 () {\npush \"" + name + "\"\ntrace\n";
  }
  return text + extra + "}\nsetMember\n";
}

// Frame 1's actions, ended.
inline std::string FrameScript(const Options& options) {
  std::string text = "push \"s\"\npush 0, \"XMLSocket\"\nnewObject\nsetVariable\n";
  text += Handler("onConnect", true, options.onConnect);
  text += Handler("onData", true, options.onData);
  text += Handler("onClose", false, options.onClose);
  text += "push \"connect \"\npush " + options.port + ", " + options.host + ", 2\n" + Socket() +
          "push \"connect\"\ncallMethod\nadd2\ntrace\nstop\nend\n";
  return text;
}

}  // namespace xmlsocketscript

#endif
