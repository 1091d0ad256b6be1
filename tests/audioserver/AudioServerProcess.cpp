// The test's audiosrv child process (see AudioServerProcess.h).
#include "AudioServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CommandBlock.h"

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

}  // namespace

void removeServerIpcObjects() {
  removeSegment(audiosrv::kCommandShmKey);
  removeSegment(audiosrv::kOutputShmKey);
  int semId = semget(audiosrv::kSemKey, 0, 0);
  if (semId != -1) semctl(semId, 0, IPC_RMID);
}

AudioServerProcess::~AudioServerProcess() {
  killIfAlive();
  if (outputPath_.empty()) return;
  unlink(outputPath_.c_str());
  unlink(errorPath_.c_str());
  rmdir(outputPath_.substr(0, outputPath_.rfind('/')).c_str());
}

bool AudioServerProcess::start() {
  char pattern[] = "/tmp/audiosrv_test_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  outputPath_ = std::string(pattern) + "/stdout";
  errorPath_ = std::string(pattern) + "/stderr";
  pid_ = fork();
  if (pid_ == -1) return false;
  if (pid_ == 0) {
    int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    execl(VIREO_AUDIOSRV_PATH, "audiosrv", static_cast<char*>(nullptr));
    _exit(127);
  }
  reaped_ = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find("Audio server2 running....\n") != std::string::npos) return true;
    if (waitForExit(0) != -1 || reaped_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int AudioServerProcess::waitForExit(int milliseconds) {
  if (pid_ <= 0 || reaped_) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
