// What the policy-file fuzz target does with one input: the first byte picks the kind of file
// (HTTP, HTTPS, FTP, socket from port 843, socket from port 5000), the rest (cut at its first
// NUL) is read as a policy document, a streamed answer, a port list, a socket pseudo-URL, a
// meta-policy header and a URL to scope; whatever the document granted is then asked of a
// few requesters. Shared by the libFuzzer target and the replay test of the ordinary build.
#ifndef VIREO_TESTS_FUZZ_POLICYFILEFUZZ_H
#define VIREO_TESTS_FUZZ_POLICYFILEFUZZ_H

#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "net/security/PolicyFile.h"
#include "net/security/PolicyFileManager.h"
#include "support/TestAllocator.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace policyfilefuzz {

inline void Check(bool holds) {
  if (!holds) std::abort();
}

inline void FuzzPolicyFile(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const char* const kUrls[] = {"http://t.example/crossdomain.xml", "https://t.example/sub/crossdomain.xml",
                                      "ftp://t.example/crossdomain.xml", "xmlsocket://t.example:843",
                                      "xmlsocket://t.example:5000"};
  static const int32_t kPorts[] = {0, 0, 0, 843, 5000};
  const int kind = data[0] % 5;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // the engine's texts end at NUL
  TestAllocator allocator;
  {
    PolicyFile file(nullptr, &allocator);
    file.requestedUrl = CreateStr(&allocator, kUrls[kind]);
    file.isSocket = kPorts[kind] != 0;
    file.port = kPorts[kind];
    file.isMaster = true;
    if (!file.isSocket) file.ApplyUrl(kUrls[kind]);
    const bool valid = file.ParseFile(text.c_str());
    Check(valid || file.items == nullptr);
    (void)PolicyFile::ValidateStreamingFile(&allocator, text.c_str());
    PolicyFile::PortRange* ranges = nullptr;
    if (file.ParsePortRange(text.c_str(), &ranges)) {
      for (PolicyFile::PortRange* range = ranges; range; range = range->next) {
        Check(range->all || (range->first >= 1 && range->first <= range->last && range->last <= 65535));
      }
    }
    PolicyFile::FreePortRanges(ranges);
    char* host = nullptr;
    int32_t port = 0;
    if (PolicyFileManager::ParseXmlSocketPseudoUrl(&allocator, text.c_str(), &host, &port)) {
      Check(host && port >= 1 && port <= 65535);
    }
    AllocatorFree(host);
    bool noneThis = false;
    const int32_t policy = PolicyFile::ReadMetaPolicyHeader(text.c_str(), &noneThis);
    Check(policy >= kMetaPolicyUnknown && policy <= kMetaPolicyNone);
    (void)file.IsUrlInScope(text.c_str());
    AllocatorFree(PolicyFileManager::PolicyFileScope(&allocator, text.c_str()));
    AllocatorFree(PolicyFileManager::DefaultLocation(&allocator, text.c_str(), PolicyFileManager::kLocationHttpMaster));
    AllocatorFree(
        PolicyFileManager::DefaultLocation(&allocator, text.c_str(), PolicyFileManager::kLocationSocketMaster));
    static const char* const kNames[] = {"*", "a.example", "www.t.example", "127.0.0.1", ""};
    static const int32_t kTargetPorts[] = {0, 80, 843, 1023, 1024, 5000, 65535};
    for (const char* name : kNames) {
      for (int32_t target : kTargetPorts) {
        (void)file.RequestorDomainAllowed(name, true, target);
        (void)file.RequestorDomainAllowed(name, false, target);
      }
    }
    (void)file.RequestorDomainAllowed(text.c_str(), true, 0);
  }
  Check(allocator.live() == 0);
}

}  // namespace policyfilefuzz

#endif
