// The natives of System.security: the doors allowDomain and allowInsecureDomain open into the
// calling content, policy files asked for by script, and the sandbox the content runs in.
#ifndef VIREO_CORE_NATIVES_SECURITYSANDBOXNATIVES_H
#define VIREO_CORE_NATIVES_SECURITYSANDBOXNATIVES_H

#include <cstdint>

class NativeInfo;

class SecuritySandbox {
 public:
  // allowDomain 0, allowInsecureDomain 1, loadPolicyFile 2, the sandboxType getter 3.
  static void DispatchProc(NativeInfo* info);
};

#endif
