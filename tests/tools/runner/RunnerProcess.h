// Runs the built runner (or any shell command around it) as a child process and collects
// what it prints, for the runner tests.
#ifndef VIREO_TESTS_TOOLS_RUNNER_RUNNERPROCESS_H
#define VIREO_TESTS_TOOLS_RUNNER_RUNNERPROCESS_H

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace runnerprocess {

// The command's standard output; its exit status goes to exitCode (-1 when it did not exit).
inline std::string RunCommand(const std::string& command, int* exitCode) {
  std::string output;
  *exitCode = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t read;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What the movie traced: the lines of the runner's output after "GLINT_TRACE: ", in order.
inline std::vector<std::string> TracedLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  const std::string prefix = "GLINT_TRACE: ";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

}  // namespace runnerprocess

#endif
