// IShell: a registry of named command objects and a runner that splits a line into words.
#include <pthread.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "ModuleKernel.h"
#include "kx/core/IShell.h"

namespace vireo_platform {
namespace {

using namespace kx::core;

// Commands are few; a line has at most this many words, the rest are ignored.
const size_t kMaxWords = 32;

// The list of entries is the only shared state, and one mutex guards it in registering,
// unregistering and running. An entry owns a copy of its name but only borrows the command object,
// so destroying the shell deletes no commands. RunCommand splits the line before locking, then
// looks up and runs the command under the lock.
class CommandShell final : public IShell {
 public:
  CommandShell() {
    // Recursive, so a command may itself register, unregister or run commands.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~CommandShell() override { pthread_mutex_destroy(&m_mutex); }

  KXError RegisterCommand(const char* name, IShellCommand* command) override {
    // A name with a blank in it could never match, since Split cuts words at these same four
    // characters.
    if (name == nullptr || name[0] == '\0' || strpbrk(name, " \t\r\n") != nullptr || command == nullptr)
      return KXError_InvalidParameters;
    pthread_mutex_lock(&m_mutex);
    KXError result = KXError_OK;
    // The check and the insertion share one lock, so two threads cannot both add the same name.
    if (Find(name) != nullptr)
      result = KXError_Usage;
    else
      m_commands.push_back(Entry{name, command});
    pthread_mutex_unlock(&m_mutex);
    return result;
  }

  KXError UnregisterCommand(const char* name) override {
    if (name == nullptr) return KXError_InvalidParameters;
    pthread_mutex_lock(&m_mutex);
    KXError result = KXError_NotFound;
    for (size_t i = 0; i < m_commands.size(); ++i) {
      if (m_commands[i].name == name) {
        m_commands.erase(m_commands.begin() + static_cast<std::ptrdiff_t>(i));
        result = KXError_OK;
        // Names are unique, so the first match is the only one.
        break;
      }
    }
    pthread_mutex_unlock(&m_mutex);
    return result;
  }

  KXError RunCommand(const char* line) override {
    if (line == nullptr) return KXError_InvalidParameters;
    std::vector<std::string> words = Split(line);
    if (words.empty()) return KXError_InvalidParameters;
    const char* argv[kMaxWords + 1];
    size_t argc = 0;
    // The pointers borrow from words, which must outlive the run. A line of 40 words gives argc
    // 32, with the null in argv[32].
    for (; argc < words.size() && argc < kMaxWords; ++argc) argv[argc] = words[argc].c_str();
    argv[argc] = nullptr;

    pthread_mutex_lock(&m_mutex);
    IShellCommand* command = Find(argv[0]);
    // Run happens under the lock, so UnregisterCommand on another thread returns only after the
    // command has finished.
    if (command != nullptr) command->Run(static_cast<int>(argc), argv);
    pthread_mutex_unlock(&m_mutex);
    if (command == nullptr && ModuleKernel() != nullptr) ModuleKernel()->Trace("%s: command not found\n", argv[0]);
    return command != nullptr ? KXError_OK : KXError_NotFound;
  }

 private:
  struct Entry {
    std::string name;
    IShellCommand* command;
  };

  // The caller holds m_mutex.
  IShellCommand* Find(const char* name) {
    for (const Entry& entry : m_commands) {
      if (entry.name == name) return entry.command;
    }
    return nullptr;
  }

  static std::vector<std::string> Split(const char* line) {
    std::vector<std::string> words;
    const char* blanks = " \t\r\n";
    const char* at = line + strspn(line, blanks);
    // Leading blanks are already skipped, so each word has at least one character: "  set  x\n"
    // gives "set" and "x", and a blank line gives none.
    while (*at != '\0') {
      size_t length = strcspn(at, blanks);
      words.emplace_back(at, length);
      at += length;
      at += strspn(at, blanks);
    }
    return words;
  }

  pthread_mutex_t m_mutex;
  std::vector<Entry> m_commands;
};

}  // namespace
}  // namespace vireo_platform

KX_MODULE_EXPORT kx::core::IKXModule* IKXModule_IShell_ModuleLoad() {
  // Returns null when memory runs out, rather than throwing.
  return new (std::nothrow) vireo_platform::CommandShell();
}

KX_MODULE_EXPORT void IKXModule_IShell_ModuleUnload(kx::core::IKXModule* module) {
  delete module;
  IKXModule_KXModule_PutKernel(nullptr);
}
