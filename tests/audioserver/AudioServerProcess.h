// Runs the real audiosrv program as a child process for a test, with its output in files, on
// System V keys of the test's own, and clears the objects of those keys.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace audiosrv_test {

// The keys of one server: the command block's, then the semaphore set's and the output
// segment's, as the server derives them from its key setting.
struct ServerKeys {
  int command;
  int sem;
  int output;
};

// Keys that no other process's tests use: from this process's id and a count of the keys it
// has handed out, so that tests in one process and test runs side by side never meet.
ServerKeys freshServerKeys();

// Removes the command block, the output segment and the semaphore set of `keys`.
void removeServerIpcObjects(const ServerKeys& keys);

// One variable of the server's environment beside its key.
struct Setting {
  std::string name;
  std::string value;
};

class AudioServerProcess {
 public:
  AudioServerProcess() = default;
  AudioServerProcess(const AudioServerProcess&) = delete;
  AudioServerProcess& operator=(const AudioServerProcess&) = delete;
  ~AudioServerProcess();

  // Starts the server on `keys` and waits (bounded) until it prints its running line; false when
  // it ended before (its status is then waitForExit's).
  bool start(const ServerKeys& keys, const std::vector<Setting>& settings = {});
  // The next start runs the server in System V objects of its own, where no segment may be
  // larger than `bytes` (a machine whose limit is below what the server needs).
  void limitSegmentsTo(size_t bytes) { segmentLimit_ = bytes; }
  // Whether this process may give a child System V objects of its own (it takes the rights of
  // an administrator); what limitSegmentsTo needs.
  static bool canLimitSegments();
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
  // Run in objects of its own, segments limited to this many bytes; 0: the machine's objects.
  size_t segmentLimit_ = 0;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exitStatus_ = -1;
  std::string outputPath_;
  std::string errorPath_;
};

}  // namespace audiosrv_test
