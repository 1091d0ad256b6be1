// The scopes in which a security context is the one the player's script code runs under:
// entering makes it current (and the repaired context too), leaving restores both; disabling
// runs the scope with no current context, so that nothing in it is checked. A library clone
// entered from code of its own domain serves that code: newer code (SWF 7 on) keeps its
// context, older code stays the repaired context.
#ifndef VIREO_NET_ENTERSECURITYCONTEXT_H
#define VIREO_NET_ENTERSECURITYCONTEXT_H

#include "net/security/SecurityContext.h"
#include "script/ScriptRuntime.h"

class EnterSecurityContext {
 public:
  // Nothing is changed without a runtime or a context, or when the context is current already.
  EnterSecurityContext(ScriptRuntime* runtime, SecurityContext* context) : runtime_(runtime) {
    if (!runtime_ || !context || runtime_->currentSecurityContext == context) {
      runtime_ = nullptr;
      return;
    }
    SecurityContext* current = runtime_->currentSecurityContext;
    SecurityContext* repaired = context;
    if (ServesCaller(runtime_, context, current)) {
      if (current->version >= 7) {
        runtime_ = nullptr;
        return;
      }
      repaired = current;
    }
    entered_ = context;
    previous_ = current;
    previousRepaired_ = runtime_->repairedSecurityContext;
    // The saved pair is held until it is current again.
    runtime_->RetainSecurityContext(previous_);
    runtime_->RetainSecurityContext(previousRepaired_);
    runtime_->SetCurrentSecurityContext(context);
    runtime_->SetRepairedSecurityContext(repaired);
  }
  ~EnterSecurityContext() {
    if (!runtime_) return;
    // Before the entered context may go with its last reference.
    if (allowedLocalBrowser_) entered_->allowLocalBrowser = false;
    runtime_->SetCurrentSecurityContext(previous_);
    runtime_->SetRepairedSecurityContext(previousRepaired_);
    runtime_->ReleaseSecurityContext(previous_);
    runtime_->ReleaseSecurityContext(previousRepaired_);
  }
  // Lets a local page reach local content for the length of the scope; only after the
  // context was entered here.
  void AllowLocalUntrustedBrowserAccess() {
    if (!runtime_ || entered_->allowLocalBrowser) return;
    entered_->allowLocalBrowser = true;
    allowedLocalBrowser_ = true;
  }
  bool Entered() const { return runtime_ != nullptr; }
  // Makes context current as entering would, with nothing to restore: the interpreter
  // switches to each entry's context as it runs it. A null context leaves none current.
  static void SwitchTo(ScriptRuntime* runtime, SecurityContext* context) {
    if (!runtime) return;
    if (!context) {
      runtime->SetCurrentSecurityContext(nullptr);
      runtime->SetRepairedSecurityContext(nullptr);
      return;
    }
    SecurityContext* current = runtime->currentSecurityContext;
    if (current == context) return;
    SecurityContext* repaired = context;
    if (ServesCaller(runtime, context, current)) {
      if (current->version >= 7) return;
      repaired = current;
    }
    // The repaired slot takes its reference before the current slot drops the old one.
    runtime->SetRepairedSecurityContext(repaired);
    runtime->SetCurrentSecurityContext(context);
  }
  EnterSecurityContext(const EnterSecurityContext&) = delete;
  EnterSecurityContext& operator=(const EnterSecurityContext&) = delete;

 private:
  // A library clone entered from code of the same domain, unless substitution is off.
  static bool ServesCaller(const ScriptRuntime* runtime, const SecurityContext* context,
                           const SecurityContext* current) {
    if (!(context->flags & SecurityContext::kFlagLibraryClone) || !current || runtime->keepEnteredContexts) {
      return false;
    }
    const SecurityDomain* domain = context->GetSecurityDomain(kSecurityExactnessByContext);
    return domain && domain == current->GetSecurityDomain(kSecurityExactnessByContext);
  }

  ScriptRuntime* runtime_;
  SecurityContext* entered_ = nullptr;
  SecurityContext* previous_ = nullptr;
  SecurityContext* previousRepaired_ = nullptr;
  bool allowedLocalBrowser_ = false;
};

// A run of queued code switches to each entry's context as it goes (SwitchTo): the scope
// of the run gives the pair that was current before it back when the run ends, so that no
// context stays current, and held, after the code that ran under it is gone.
class KeepSecurityContexts {
 public:
  explicit KeepSecurityContexts(ScriptRuntime* runtime)
      : runtime_(runtime),
        current_(runtime ? runtime->currentSecurityContext : nullptr),
        repaired_(runtime ? runtime->repairedSecurityContext : nullptr) {
    if (!runtime_) return;
    runtime_->RetainSecurityContext(current_);
    runtime_->RetainSecurityContext(repaired_);
  }
  ~KeepSecurityContexts() {
    if (!runtime_) return;
    runtime_->SetRepairedSecurityContext(repaired_);
    runtime_->SetCurrentSecurityContext(current_);
    runtime_->ReleaseSecurityContext(current_);
    runtime_->ReleaseSecurityContext(repaired_);
  }
  KeepSecurityContexts(const KeepSecurityContexts&) = delete;
  KeepSecurityContexts& operator=(const KeepSecurityContexts&) = delete;

 private:
  ScriptRuntime* runtime_;
  SecurityContext* current_;
  SecurityContext* repaired_;
};

class DisableSecurityContext {
 public:
  explicit DisableSecurityContext(ScriptRuntime* runtime) : runtime_(runtime) {
    if (!runtime_) return;
    saved_ = runtime_->currentSecurityContext;
    runtime_->RetainSecurityContext(saved_);
    runtime_->SetCurrentSecurityContext(nullptr);
  }
  ~DisableSecurityContext() {
    if (!runtime_) return;
    runtime_->SetCurrentSecurityContext(saved_);
    runtime_->ReleaseSecurityContext(saved_);
  }
  DisableSecurityContext(const DisableSecurityContext&) = delete;
  DisableSecurityContext& operator=(const DisableSecurityContext&) = delete;

 private:
  ScriptRuntime* runtime_;
  SecurityContext* saved_ = nullptr;
};

#endif
