// The debug shell's "showblit" and "useblitter" commands: switches the 2dHwBlit callbacks read,
// registered with the shell while any stage instance uses the callbacks.
#ifndef VIREO_HOST_BLITSHELLCOMMANDS_H
#define VIREO_HOST_BLITSHELLCOMMANDS_H

#include <stdint.h>

#include <atomic>

#include "kx/core/IKXKernel.h"
#include "kx/core/IShell.h"
#include "kx/marquee/Blitter.h"

namespace glint {

class SI2dHwShellCommand : public kx::core::IShellCommand {
 public:
  explicit SI2dHwShellCommand(kx::core::IKXKernel* kernel) : m_kernel(kernel) {}

 protected:
  ~SI2dHwShellCommand() override {}
  // Prints "<name> mode is currently on|off".
  void TraceMode(const char* name, bool enabled);

  kx::core::IKXKernel* m_kernel;
};

// Lays an overlay colour over everything the blitter draws.
class ShowBlitCommand final : public SI2dHwShellCommand {
 public:
  explicit ShowBlitCommand(kx::core::IKXKernel* kernel) : SI2dHwShellCommand(kernel) {}
  ~ShowBlitCommand() override {}
  void Run(int argc, const char* const* argv) override;

  bool IsEnabled() const { return m_enabled.load() != 0; }
  kx::marquee::BlitColor GetOverlay() const;

 private:
  void PrintUsage(const char* name);

  static const uint32_t kDefaultOverlay = 0xC0C00080;  // r, g, b, a

  std::atomic<uint8_t> m_enabled{0};
  std::atomic<uint32_t> m_overlay{kDefaultOverlay};
  uint32_t m_storedOverlay = kDefaultOverlay;
};

// Switches the blitter off (the callbacks then refuse) and on.
class UseBlitterCommand final : public SI2dHwShellCommand {
 public:
  explicit UseBlitterCommand(kx::core::IKXKernel* kernel) : SI2dHwShellCommand(kernel) {}
  ~UseBlitterCommand() override {}
  void Run(int argc, const char* const* argv) override;

  bool IsEnabled() const { return m_enabled.load() != 0; }

 private:
  std::atomic<uint8_t> m_enabled{1};
};

// The module's two commands and the shell they are registered with, shared by every user.
struct BlitShellCommands {
  ShowBlitCommand* showBlit;
  UseBlitterCommand* useBlitter;
};

// The first user acquires the shell and registers both commands; null when they cannot be made.
const BlitShellCommands* AcquireBlitShellCommands(kx::core::IKXKernel* kernel);
// The last user unregisters them and releases the shell.
void ReleaseBlitShellCommands();
// The commands while any user holds them, else null.
const BlitShellCommands* GetBlitShellCommands();

}  // namespace glint

#endif
