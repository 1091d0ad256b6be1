// Runs the real audiosrv program as a child process for a test, with its output in files, and
// clears the System V objects of the server's fixed keys before and after.
#pragma once

#include <string>
#include <sys/types.h>

namespace audiosrv_test {

// Removes the command block, the output segment and the semaphore set of the fixed keys.
void removeServerIpcObjects();

class AudioServerProcess {
public:
  AudioServerProcess() = default;
  AudioServerProcess(const AudioServerProcess&) = delete;
  AudioServerProcess& operator=(const AudioServerProcess&) = delete;
  ~AudioServerProcess();

  // Starts the server and waits (bounded) until it prints its running line.
  bool start();
  // The server's exit status once it has ended within `milliseconds`; -1 when it has not
  // (or it died of a signal).
  int waitForExit(int milliseconds);
  bool running();
  // Ends the server (by its process id) if it has not ended yet.
  void killIfAlive();

  pid_t pid() const { return pid_; }
  std::string output() const;
  std::string errors() const;

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string outputPath_;
  std::string errorPath_;
};

}  // namespace audiosrv_test
