// Script helpers of the sound tests: assembling a frame's program and pushing or setting a
// timeline variable. What the movies traced comes from scriptrig::TracedLines.
#ifndef VIREO_TESTS_ENGINE_MEDIA_PLAYBACK_SOUNDSCRIPT_H
#define VIREO_TESTS_ENGINE_MEDIA_PLAYBACK_SOUNDSCRIPT_H

#include "asm/ActionAsm.h"
#include "engine/core/ScriptMovieRig.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace soundscript {

// The bytes of a program; a program that does not assemble fails the test and shows its text.
inline swf::Bytes Assemble(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.error << "\n" << text;
  return result.bytes;
}

// Pushes the value of the variable name.
inline std::string Var(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }

// Sets the variable name to what the program value pushes.
inline std::string SetVar(const std::string& name, const std::string& value) {
  return "push \"" + name + "\"\n" + value + "setVariable\n";
}

}  // namespace soundscript

#endif  // VIREO_TESTS_ENGINE_MEDIA_PLAYBACK_SOUNDSCRIPT_H
