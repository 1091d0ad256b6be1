// Running a shell command from a test: its standard output and error together, and its exit code.
#ifndef VIREO_TESTS_SUPPORT_COMMANDOUTPUT_H
#define VIREO_TESTS_SUPPORT_COMMANDOUTPUT_H

#include <string>

// exitCode receives the command's exit status, or -1 when it did not exit normally or could not run.
std::string RunCommandOutput(const std::string& command, int* exitCode);

#endif
