// The access test between two security contexts.
#include "net/SecurityContext.h"

#include "foundation/CStringHelpers.h"
#include "foundation/GlintString.h"
#include "net/GlintSecurity.h"

namespace {

// Whether two URLs name the same host under the matching rule (superdomain when not exact).
bool SameHost(const UrlResolution& a, const UrlResolution& b, bool exact) {
  Allocator* allocator = a.url.GetAllocator();
  GlintString hostA(a.url.CStr(), allocator, GlintString::kDefaultIncrement);
  GlintString hostB(b.url.CStr(), allocator, GlintString::kDefaultIncrement);
  GlintSecurity::ExtractSubdomainFromPath(hostA, exact);
  GlintSecurity::ExtractSubdomainFromPath(hostB, exact);
  // A copy that could not be made is empty: it names no host and matches nothing.
  if (!hostA.CStr()[0] || !hostB.CStr()[0]) return false;
  return GlintStrICmp(hostA.CStr(), hostB.CStr()) == 0;
}

}  // namespace

bool SecurityContext::CanAccess(const SecurityContext* target, int forMedia) const {
  (void)forMedia;
  if (target == this) return true;
  if (!target) return false;
  if (version >= 1 && version <= 5 && target->version <= 5) return true;
  const int32_t exactness = IsExact() || target->IsExact() ? kSecurityExactnessExact : kSecurityExactnessLoose;
  const SecurityDomain* mine = GetSecurityDomain(exactness);
  const SecurityDomain* theirs = target->GetSecurityDomain(exactness);
  if (!mine || !theirs) return false;
  if (mine == theirs) return true;
  if (mine->isPlayerUI) return true;
  if (theirs->isPlayerUI) return false;
  return SameHost(mine->url, theirs->url, exactness == kSecurityExactnessExact);
}
