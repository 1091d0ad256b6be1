// The "showblit" and "useblitter" shell commands, and their registration with the shell by the
// first user of the 2dHwBlit callbacks and removal by the last.
#include "BlitShellCommands.h"

#include <mutex>

#include "KXMemory.h"

namespace glint {

namespace {

const char kShowBlitName[] = "showblit";
const char kUseBlitterName[] = "useblitter";

struct Registration {
  std::mutex mutex;  // guards what follows
  uint32_t users = 0;
  kx::core::IKXKernel* kernel = nullptr;
  kx::core::IShell* shell = nullptr;
  BlitShellCommands commands = {nullptr, nullptr};
  // Points at the commands member above while there are users; atomic so that GetBlitShellCommands
  // can read it without the mutex.
  std::atomic<const BlitShellCommands*> published{nullptr};
};

Registration& TheRegistration() {
  static Registration registration;
  return registration;
}

bool IsOneOf(kx::core::IKXKernel* kernel, const char* word, const char* wanted) {
  return kernel->StrCmp(word, wanted) == 0;
}

void DeleteCommands(Registration& registration) {
  KXDelete(registration.commands.showBlit);
  KXDelete(registration.commands.useBlitter);
  registration.commands = BlitShellCommands{nullptr, nullptr};
}

}  // namespace

void SI2dHwShellCommand::TraceMode(const char* name, bool enabled) {
  m_kernel->Trace("%s mode is currently %s\n", name, enabled ? "on" : "off");
}

kx::marquee::BlitColor ShowBlitCommand::GetOverlay() const {
  // One load, so all four components belong to the same colour even if Run stores another
  // meanwhile: 0xC0C00080 gives 192, 192, 0, 128.
  uint32_t word = m_overlay.load();
  return kx::marquee::BlitColor{uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

void ShowBlitCommand::Run(int argc, const char* const* argv) {
  // Exactly one word after the command name counts; none or several lead to the usage text.
  const char* argument = argc == 2 ? argv[1] : nullptr;
  if (argument == nullptr || IsOneOf(m_kernel, argument, "-?") || argument[0] == '?') {
    PrintUsage(argv[0]);
    return;
  }
  if (IsOneOf(m_kernel, argument, "off")) {
    m_enabled = 0;
  } else if (IsOneOf(m_kernel, argument, "on")) {
    // The colour is stored before the switch, so a callback that sees the mode on finds this
    // overlay. A colour typed earlier is replaced by the stored one.
    m_overlay = m_storedOverlay;
    m_enabled = 1;
  } else {
    // Every word not matched above is taken as a colour and turns the mode on.
    m_overlay = uint32_t(m_kernel->StrToUL(argument, nullptr, 0));
    m_enabled = 1;
  }
}

void ShowBlitCommand::PrintUsage(const char* name) {
  m_kernel->Trace("Usage: %s 0xrrggbbaa\n", name);
  m_kernel->Trace("   or  %s off\n", name);
  m_kernel->Trace("   or  %s on - uses overlay color %p\n", name, reinterpret_cast<void*>(uintptr_t(m_storedOverlay)));
  TraceMode(name, IsEnabled());
}

void UseBlitterCommand::Run(int argc, const char* const* argv) {
  const char* argument = argc == 2 ? argv[1] : nullptr;
  if (argument != nullptr && IsOneOf(m_kernel, argument, "off")) {
    m_enabled = 0;
    return;
  }
  if (argument != nullptr && IsOneOf(m_kernel, argument, "on")) {
    m_enabled = 1;
    return;
  }
  // A missing or unknown argument changes nothing and only prints the usage and the current state.
  m_kernel->Trace("Usage: %s off - Disable the blitter on the plane\n", argv[0]);
  m_kernel->Trace("   or  %s on  - Re-enable the blitter on the plane\n", argv[0]);
  TraceMode(argv[0], IsEnabled());
}

const BlitShellCommands* AcquireBlitShellCommands(kx::core::IKXKernel* kernel) {
  Registration& registration = TheRegistration();
  std::lock_guard<std::mutex> lock(registration.mutex);
  // Later users share the first user's commands, and their kernel argument is not used. Each
  // successful acquire needs one release.
  if (registration.users != 0) {
    ++registration.users;
    return &registration.commands;
  }
  registration.commands.showBlit = KX_NEW ShowBlitCommand(kernel);
  registration.commands.useBlitter = KX_NEW UseBlitterCommand(kernel);
  // The user count is still zero here, so a failed call needs no release and the next call tries
  // again.
  if (registration.commands.showBlit == nullptr || registration.commands.useBlitter == nullptr) {
    DeleteCommands(registration);
    return nullptr;
  }
  // Without a shell the commands still serve the callbacks; they only cannot be typed.
  registration.shell = static_cast<kx::core::IShell*>(kernel->AcquireModule("IShell"));
  if (registration.shell != nullptr) {
    registration.shell->RegisterCommand(kShowBlitName, registration.commands.showBlit);
    registration.shell->RegisterCommand(kUseBlitterName, registration.commands.useBlitter);
  }
  registration.kernel = kernel;
  registration.users = 1;
  // Published after both commands exist, so a reader without the lock never sees a half-filled
  // pair.
  registration.published = &registration.commands;
  return &registration.commands;
}

void ReleaseBlitShellCommands() {
  Registration& registration = TheRegistration();
  std::lock_guard<std::mutex> lock(registration.mutex);
  // The zero test comes first so that a release without a user cannot wrap the count.
  if (registration.users == 0 || --registration.users != 0) return;
  registration.published = nullptr;
  if (registration.shell != nullptr) {
    // The shell was given pointers to the commands, so they are unregistered before DeleteCommands
    // frees them, and while the shell is still held.
    registration.shell->UnregisterCommand(kUseBlitterName);
    registration.shell->UnregisterCommand(kShowBlitName);
    registration.kernel->ReleaseModule(registration.shell);
    registration.shell = nullptr;
  }
  DeleteCommands(registration);
}

// The pointer does not keep the commands alive: a caller needs an acquire of its own, not yet
// released, for as long as it uses them.
const BlitShellCommands* GetBlitShellCommands() { return TheRegistration().published.load(); }

}  // namespace glint
