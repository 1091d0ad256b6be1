// Running a shell command through popen and collecting what it prints.
#include "support/CommandOutput.h"

#include <stdio.h>
#include <sys/wait.h>

std::string RunCommandOutput(const std::string& command, int* exitCode) {
  std::string output;
  *exitCode = -1;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t read;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}
