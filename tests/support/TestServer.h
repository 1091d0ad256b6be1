// Server processes for tests: a program written in the test (Python) or nginx, started on
// 127.0.0.1, waited for within a bound and ended by its process id.
#ifndef VIREO_TESTS_SUPPORT_TESTSERVER_H
#define VIREO_TESTS_SUPPORT_TESTSERVER_H

#include <string>
#include <vector>

// A port free on 127.0.0.1 at the time of the call (the kernel's choice for port 0).
int FreeLoopbackPort();

class TestServer {
 public:
  TestServer() = default;
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Runs argv. With port == 0 the server binds a port of its choosing and prints "PORT <n>" as a
  // line on its standard output; with a known port the launcher waits until 127.0.0.1:port
  // accepts a connection. False when the server exits or is not ready within startSeconds; the
  // server is then stopped and Output() holds what it printed.
  bool Start(const std::vector<std::string>& argv, int port = 0, double startSeconds = 10);

  // Writes scriptText to a file in TempDir() and runs it with "python3 -u", reporting its port
  // with a "PORT <n>" line.
  bool StartPython(const std::string& scriptText, const std::vector<std::string>& args = {}, double startSeconds = 10);

  // nginx in the foreground without a master process, with TempDir() as its prefix and its
  // error log on standard error. configBody follows the main-context lines; "@PORT@" in it is
  // replaced by a free port and "@PREFIX@" by the prefix directory. With rtmp the RTMP module is
  // loaded. False, with the reason in Output(), when nginx or the module is missing.
  bool StartNginx(const std::string& configBody, bool rtmp, double startSeconds = 10);

  int Port() const { return port_; }
  int Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  // Everything the server wrote to standard output and error so far.
  std::string Output() const;
  // A directory of this server's own, made on first use and removed at Stop().
  std::string TempDir() const;

  // Ends the server: SIGTERM, SIGKILL after two seconds, then reaps it. Safe to call twice.
  void Stop();

 private:
  void StopProcess();
  void Drain(int waitMilliseconds) const;
  bool WaitForPortLine(double deadline);
  bool WaitForListener(double deadline);

  int pid_ = -1;
  int port_ = 0;
  int outputFd_ = -1;
  mutable std::string output_;
  mutable std::string tempDir_;
};

#endif
