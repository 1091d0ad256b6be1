// The scope in which a security context is the one the player's script code runs under:
// entering makes it current (and the repaired context too), leaving restores both.
#ifndef VIREO_NET_ENTERSECURITYCONTEXT_H
#define VIREO_NET_ENTERSECURITYCONTEXT_H

#include "script/ScriptRuntime.h"

class SecurityContext;

class EnterSecurityContext {
 public:
  // Nothing is changed without a runtime or a context.
  EnterSecurityContext(ScriptRuntime* runtime, SecurityContext* context) : runtime_(runtime) {
    if (!runtime_ || !context) {
      runtime_ = nullptr;
      return;
    }
    previous_ = runtime_->currentSecurityContext;
    previousRepaired_ = runtime_->repairedSecurityContext;
    runtime_->currentSecurityContext = context;
    runtime_->repairedSecurityContext = context;
  }
  ~EnterSecurityContext() {
    if (!runtime_) return;
    runtime_->currentSecurityContext = previous_;
    runtime_->repairedSecurityContext = previousRepaired_;
  }
  EnterSecurityContext(const EnterSecurityContext&) = delete;
  EnterSecurityContext& operator=(const EnterSecurityContext&) = delete;

 private:
  ScriptRuntime* runtime_;
  SecurityContext* previous_ = nullptr;
  SecurityContext* previousRepaired_ = nullptr;
};

#endif
