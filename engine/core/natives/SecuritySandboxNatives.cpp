// System.security. The doors open into the repaired context, the one the calling code
// speaks for: content of version 8 and later opens them for itself, older content for its
// whole domain.
#include "core/natives/SecuritySandboxNatives.h"

#include "core/natives/NativeMethods.h"
#include "core/NativeContext.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstring>
#include <initializer_list>

namespace {

// Lets script admit other domains to its content, ask for a policy file and read the name of its
// sandbox. DispatchProc finds the operations and the runtime, then selects by user data.
// AllowDomain turns each argument into a host URL or wildcard and passes it to OpenTunnel, which
// stores it on the context or on its domains. The two allow methods and policy loading use the
// repaired context, while the sandbox type is read from the current one.
enum class SandboxMethod : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_SECURITY_SANDBOX) };

// Indexed by the number GetRealm returns, so the order matters and the range check in DispatchProc
// must match the count of names.
const char* const kRealmNames[] = {"remote", "localWithFile", "localWithNetwork", "localTrusted"};

// A bare host name becomes an http URL; out has the allocator to use.
bool WithScheme(const char* text, GlintString& out) {
  if (!std::strchr(text, ':')) out.AppendString("http://");
  out.AppendString(text);
  // A missing buffer or a length shorter than the text means an append did not go through, so the
  // cut URL is not used.
  return out.CStr() && out.Length() >= int(std::strlen(text));
}

bool OpenTunnel(SecurityContext* context, const char* name, bool allowInsecure, Allocator* allocator) {
  const bool wildcard = std::strcmp(name, "*") == 0;
  GlintString url(allocator, 0, GlintString::kDefaultIncrement);
  // The wildcard needs no URL; url then stays empty and is not read below.
  if (!wildcard && !WithScheme(name, url)) return false;
  if (context->version >= 8) {
    return wildcard ? context->AddWildcardTunnel(allowInsecure) : context->AddTunnel(url.CStr(), allowInsecure);
  }
  bool added = true;
  for (SecurityDomain* domain : {context->exactDomain, context->looseDomain}) {
    if (!domain) continue;
    // The add stands left of the && so that the second domain is still tried after the first one
    // failed.
    added =
        (wildcard ? domain->AddWildcardTunnel(allowInsecure) : domain->AddTunnel(url.CStr(), allowInsecure)) && added;
  }
  return added;
}

void AllowDomain(NativeInfo* info, NativeContext* player, ScriptOperations* ops, ScriptRuntime* runtime,
                 bool insecureMethod) {
  SecurityContext* context = runtime->repairedSecurityContext;
  if (!context || !context->exactDomain) {
    info->result.SetBoolean(ops->Malloc(), false);
    return;
  }
  // Older content cannot tell secure hosts from plain ones: its doors admit both.
  const bool allowInsecure = insecureMethod || !context->IsExact();
  bool anyString = false;
  for (int32_t i = 0; i < info->argc; ++i) {
    // The result tells whether some argument was a string, not whether a tunnel was added. Other
    // types are converted and tried too: allowDomain(5) tries the name "5" yet answers false.
    anyString = anyString || info->argv[i].IsString();
    OwnedText name(ops->Malloc(), ops->ToString(info->argv[i]));
    if (name.Get()) OpenTunnel(context, name.Get(), allowInsecure, player->MainAllocator());
  }
  info->result.SetBoolean(ops->Malloc(), anyString);
}

void LoadPolicyFile(NativeInfo* info, NativeContext* player, ScriptOperations* ops, ScriptRuntime* runtime) {
  // Without an argument the text is null, which leads to the false answer below.
  OwnedText text(ops->Malloc(), info->argc > 0 ? ops->ToString(info->argv[0]) : nullptr);
  GlintString url(player->MainAllocator(), 0, GlintString::kDefaultIncrement);
  if (!text.Get() || !WithScheme(text.Get(), url)) {
    info->result.SetBoolean(ops->Malloc(), false);
    return;
  }
  player->PolicyFiles().LoadPolicyFile(url.CStr(), runtime->repairedSecurityContext);
  // True means that the URL was handed to the policy file manager; it says nothing about the
  // outcome of the load.
  info->result.SetBoolean(ops->Malloc(), true);
}

}  // namespace

void SecuritySandbox::DispatchProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  ScriptRuntime* runtime = player ? player->Scripts().Runtime() : nullptr;
  if (!ops || !runtime) return;
  switch (static_cast<SandboxMethod>(info->userData)) {
    case SandboxMethod::kAllowDomain:
      return AllowDomain(info, player, ops, runtime, false);
    case SandboxMethod::kAllowInsecureDomain:
      return AllowDomain(info, player, ops, runtime, true);
    case SandboxMethod::kLoadPolicyFile:
      return LoadPolicyFile(info, player, ops, runtime);
    case SandboxMethod::kSandboxType: {
      // The current context, not the repaired one the other methods use, so this names the sandbox
      // of the code now running.
      SecurityContext* context = runtime->currentSecurityContext;
      if (!context) return;
      int32_t realm = context->GetRealm();
      // Keeps the index inside kRealmNames; a realm outside 0 to 3 leaves result unset.
      if (realm < 0 || realm > 3) return;
      info->result.SetString(ops->Malloc(), kRealmNames[realm], ops->CalcCorePlayerVersion(), ops->CodePage());
      return;
    }
    default:
      return;
  }
}
