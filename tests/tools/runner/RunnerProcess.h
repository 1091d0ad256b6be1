// Runs the built runner (or any shell command around it) as a child process and collects
// what it prints, for the runner tests.
#ifndef VIREO_TESTS_TOOLS_RUNNER_RUNNERPROCESS_H
#define VIREO_TESTS_TOOLS_RUNNER_RUNNERPROCESS_H

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace runnerprocess {

// The command's standard output; its exit status goes to exitCode (-1 when it did not exit).
inline std::string RunCommand(const std::string& command, int* exitCode)
{
    std::string output;
    *exitCode = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace runnerprocess

#endif
