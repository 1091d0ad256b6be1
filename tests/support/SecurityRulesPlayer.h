// The player as the sandbox rules see it, for tests and fuzz targets of the rules: a table of
// contexts over a given allocator, a base URL, a page and the settings the rules read, with
// the decisions it tracks and the dialogs it was asked to show written down.
#ifndef VIREO_TESTS_SUPPORT_SECURITYRULESPLAYER_H
#define VIREO_TESTS_SUPPORT_SECURITYRULESPLAYER_H

#include "foundation/CStringHelpers.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/UrlResolution.h"

#include <string>
#include <vector>

class SecurityRulesPlayer : public SecurityPlayer {
 public:
  explicit SecurityRulesPlayer(Allocator* allocator, std::string base = "http://movies.example/dir/movie.swf")
      : allocator(allocator), base(std::move(base)) {
    table.SetPlayer(this);
  }
  ~SecurityRulesPlayer() {
    for (SecurityContext* context : held) context->Release();
    table.DestroyAll();
  }

  Allocator* SecurityAllocator() override { return allocator; }
  SecurityContextTable& SecurityTable() override { return table; }
  PolicyFileManager& SecurityPolicyFiles() override { return policyFiles; }
  char* ResolveForSecurity(const char* url, bool) override {
    UrlResolution baseUrl(allocator, base.c_str(), nullptr, false, nullptr);
    UrlResolution resolved(allocator, url, &baseUrl, true, nullptr);
    return CreateStr(allocator, resolved.url.CStr());
  }
  int32_t PageStatus() override { return page ? kPageNamed : kPageNone; }
  SecurityContext* PageContext() override { return page; }
  int32_t ScriptAccessMode() override { return scriptAccess; }
  int32_t UserTrustSetting() override { return userTrust; }
  bool SecurityShuttingDown() override { return false; }
  bool InsideTick() override { return true; }
  void TrackDecision(SecurityCallbackData* record) override { pending.push_back(record); }
  void UntrackDecision(SecurityCallbackData* record) override {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (*it != record) continue;
      pending.erase(it);
      return;
    }
  }
  void FreeRequest(URLRequest*) override {}
  // The rules alone name no movies and no events.
  ScriptPlayer* MovieOf(ScriptPlayerHandle*) override { return nullptr; }
  void ReleaseMovie(ScriptPlayerHandle*) override {}
  void FreeEventKey(ZI_KeyId*) override {}
  bool LocalSecurityDialogAllowed() override { return dialogAllowed; }
  void ShowLocalSecurityDialog(const char* path, const char* otherPath) override {
    dialogs.push_back(std::string(path) + " | " + otherPath);
  }

  // The context of content from url of this version, made as a movie's header makes it and
  // held as the movie holds it (a decision that takes and drops a reference does not free it).
  SecurityContext* Movie(const char* url, int version, int32_t options = kSandboxLocalWithFile) {
    SecurityContext* context = table.GetContextForURL(allocator, url, options,
                                                      version > 6 ? kSecurityExactnessExact : kSecurityExactnessLoose);
    if (!context) return nullptr;
    context->SetVersion(version);
    context->AddRef();
    held.push_back(context);
    return context;
  }

  Allocator* allocator;
  std::string base;
  SecurityContextTable table;
  PolicyFileManager policyFiles;
  SecurityContext* page = nullptr;
  int32_t scriptAccess = 3;
  int32_t userTrust = kUserTrustAsk;
  bool dialogAllowed = true;
  std::vector<SecurityCallbackData*> pending;
  std::vector<std::string> dialogs;
  std::vector<SecurityContext*> held;
};

#endif
