// The script-movie rig with what the tests of the global object, the collector and the script
// timers add: movies of plain frames, the root sandbox's global object and a collection on
// demand.
#ifndef VIREO_TESTS_ENGINE_CORE_SCRIPTMOVIEFIXTURE_H
#define VIREO_TESTS_ENGINE_CORE_SCRIPTMOVIEFIXTURE_H

#include "ScriptMovieRig.h"

#include "net/security/SecurityContext.h"
#include "script/ScriptRuntime.h"

class ScriptMovieFixture : public scriptrig::ScriptMovieTest {
 public:
  using Bytes = scriptrig::Bytes;
  using Lines = scriptrig::Lines;

  static Bytes Program(const std::string& text) { return scriptrig::Assemble(text); }

 protected:
  using scriptrig::ScriptMovieTest::ScriptMovieTest;

  static Bytes FramesMovie(int version, const std::vector<std::string>& frames) {
    return scriptrig::FramesMovie(version, frames);
  }

  // The global object of the root movie's sandbox, null before it is made.
  ScriptObject* MovieGlobal() const {
    SecurityContext* context = player->RootMovie().securityContext;
    SecurityDomain* domain = context ? context->GetSecurityDomain(kSecurityExactnessByContext) : nullptr;
    return domain ? domain->globalObject : nullptr;
  }

  // Runs a collection now, whatever the schedule says.
  void Collect() {
    player->Scripts().SetCollectorThreshold(0);
    player->Scripts().ScriptGarbageCollection();
  }
};

#endif
