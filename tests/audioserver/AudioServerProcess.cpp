// The test's audiosrv child process (see AudioServerProcess.h).
#include "AudioServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CommandBlock.h"
#include "ServerSettings.h"

namespace audiosrv_test {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void removeSegment(int key) {
  int id = shmget(key, 0, 0);
  if (id != -1) shmctl(id, IPC_RMID, nullptr);
}

// This process's environment without the server's settings, then `settings` and `keys`; the
// first of two variables of one name is the one the server reads.
std::vector<std::string> serverEnvironment(const ServerKeys& keys, const std::vector<Setting>& settings) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "VIREO_AUDIOSRV_", 15) != 0) variables.emplace_back(*variable);
  }
  for (const Setting& setting : settings) variables.push_back(setting.name + "=" + setting.value);
  variables.push_back(std::string(audiosrv::kKeyVariable) + "=" + std::to_string(keys.command));
  return variables;
}

// Leaves the machine's System V objects for a set of this process's own, in which no segment
// may be larger than `bytes`; false when this process may not.
bool enterLimitedIpc(size_t bytes) {
  if (unshare(CLONE_NEWIPC) != 0) return false;
  int limit = open("/proc/sys/kernel/shmmax", O_WRONLY);
  if (limit == -1) return false;
  const std::string text = std::to_string(bytes);
  const bool written = write(limit, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(limit);
  return written;
}

// The exit status of a child that could not enter its own objects.
constexpr int kNoOwnIpc = 126;

}  // namespace

bool AudioServerProcess::canLimitSegments() {
  pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) _exit(enterLimitedIpc(4096) ? 0 : kNoOwnIpc);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ServerKeys freshServerKeys() {
  static int handedOut = 0;
  // Bit 30 keeps clear of small fixed keys; a process id has at most 22 bits on Linux, and each
  // server takes three keys of a slot of four.
  int slot = handedOut++ & 0x3f;
  int command = 0x40000000 | (static_cast<int>(getpid() & 0x3fffff) << 8) | (slot << 2);
  return ServerKeys{command, command + 1, command + 2};
}

void removeServerIpcObjects(const ServerKeys& keys) {
  removeSegment(keys.command);
  removeSegment(keys.output);
  int semId = semget(keys.sem, 0, 0);
  if (semId != -1) semctl(semId, 0, IPC_RMID);
}

AudioServerProcess::~AudioServerProcess() {
  killIfAlive();
  if (outputPath_.empty()) return;
  unlink(outputPath_.c_str());
  unlink(errorPath_.c_str());
  rmdir(outputPath_.substr(0, outputPath_.rfind('/')).c_str());
}

bool AudioServerProcess::start(const ServerKeys& keys, const std::vector<Setting>& settings) {
  char pattern[] = "/tmp/audiosrv_test_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  outputPath_ = std::string(pattern) + "/stdout";
  errorPath_ = std::string(pattern) + "/stderr";
  std::vector<std::string> variables = serverEnvironment(keys, settings);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(&variable[0]);
  environment.push_back(nullptr);
  pid_ = fork();
  if (pid_ == -1) return false;
  if (pid_ == 0) {
    int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    if (segmentLimit_ != 0 && !enterLimitedIpc(segmentLimit_)) _exit(kNoOwnIpc);
    execle(VIREO_AUDIOSRV_PATH, "audiosrv", static_cast<char*>(nullptr), environment.data());
    _exit(127);
  }
  reaped_ = false;
  exitStatus_ = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find("Audio server2 running....\n") != std::string::npos) return true;
    if (!running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int AudioServerProcess::waitForExit(int milliseconds) {
  if (pid_ <= 0 || reaped_) return exitStatus_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool AudioServerProcess::running() {
  waitForExit(0);
  return pid_ > 0 && !reaped_;
}

void AudioServerProcess::killIfAlive() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

std::string AudioServerProcess::output() const { return readFile(outputPath_); }

std::string AudioServerProcess::errors() const { return readFile(errorPath_); }

}  // namespace audiosrv_test
