// The shell module: named debug commands that a command line runs.
#ifndef KX_CORE_ISHELL_H
#define KX_CORE_ISHELL_H

#include "kx/core/IKXModule.h"
#include "kx/core/KXError.h"

namespace kx {
namespace core {

// A command object; the module that registers it keeps it alive until it unregisters it.
class IShellCommand {
 public:
  // argv[0] is the command's name; the words after it are its arguments.
  virtual void Run(int argc, const char* const* argv) = 0;

 protected:
  virtual ~IShellCommand() {}
};

class IShell : public IKXModule {
 public:
  // KXError_Usage when the name is taken.
  virtual KXError RegisterCommand(const char* name, IShellCommand* command) = 0;
  virtual KXError UnregisterCommand(const char* name) = 0;
  // Splits the line at blanks and runs the command its first word names:
  // KXError_NotFound for an unknown name, KXError_InvalidParameters for an empty line.
  virtual KXError RunCommand(const char* line) = 0;
};

}  // namespace core
}  // namespace kx

#endif
