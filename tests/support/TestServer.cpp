// Test servers: fork and exec with standard output and error on one pipe that the launcher reads
// without blocking, so a chatty server never stalls on a full pipe while the test runs.
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

// Runs a server as a child process, learns when it is ready and ends it again. The Python and
// nginx starters write their files into a temporary directory and hand a command line to the
// common start, which forks and then waits either for a printed port or for a listener on a known
// one. Both waits, like the shutdown, keep draining the pipe into the collected output. Deadlines
// use the monotonic clock, so setting the system time does not move them.
double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

bool RemoveTree(const std::string& path) {
  if (path.empty()) return true;
  std::string command = "rm -rf '" + path + "'";
  return system(command.c_str()) == 0;
}

bool ConnectsOnLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning so that a server can bind the port; 0 means failure.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

TestServer::~TestServer() { Stop(); }

// The directory is made at the first call and reused by later starts until Stop() removes it; an
// empty result means it could not be made.
std::string TestServer::TempDir() const {
  if (tempDir_.empty()) {
    char pattern[] = "/tmp/vireo-server-XXXXXX";
    if (mkdtemp(pattern) != nullptr) tempDir_ = pattern;
  }
  return tempDir_;
}

// Waits at most the given time for the first output, then reads until the pipe is empty or closed.
// The descriptor must be non-blocking, or the last read would hang while the server lives.
void TestServer::Drain(int waitMilliseconds) const {
  if (outputFd_ < 0) return;
  pollfd entry{outputFd_, POLLIN, 0};
  if (poll(&entry, 1, waitMilliseconds) <= 0) return;
  char buffer[4096];
  ssize_t read;
  while ((read = ::read(outputFd_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<size_t>(read));
}

std::string TestServer::Output() const {
  Drain(0);
  return output_;
}

bool TestServer::WaitForPortLine(double deadline) {
  while (NowSeconds() < deadline) {
    Drain(50);
    for (size_t at = output_.find("PORT "); at != std::string::npos; at = output_.find("PORT ", at + 1)) {
      if (at != 0 && output_[at - 1] != '\n') continue;
      size_t end = output_.find('\n', at);
      // The line is still incomplete: taking "PORT 80" now could cut off a port of 8080. The next
      // round searches the whole output again.
      if (end == std::string::npos) break;
      int port = atoi(output_.c_str() + at + 5);
      if (port > 0 && port < 65536) {
        port_ = port;
        return true;
      }
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The child has been reaped, so its pid may be reused and must not be signalled later.
      pid_ = -1;
      return false;
    }
  }
  return false;
}

bool TestServer::WaitForListener(double deadline) {
  while (NowSeconds() < deadline) {
    if (ConnectsOnLoopback(port_)) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // Paces the connection attempts and keeps the server's output flowing meanwhile.
    Drain(50);
  }
  return false;
}

// Ends the previous server and clears its output first. Port 0 means the server prints its own
// port; otherwise the given port is probed until it accepts a connection.
bool TestServer::Start(const std::vector<std::string>& argv, int port, double startSeconds) {
  StopProcess();
  output_.clear();
  if (argv.empty()) return false;
  int pipeFds[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; the copies dup2 makes
  // in the child lose the flag and survive its exec.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    // A process group of its own, so Stop() also ends whatever the server started.
    setpgid(0, 0);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0) dup2(nullFd, STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec fails. The message goes into the pipe and so shows up in Output();
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    dprintf(STDERR_FILENO, "cannot run %s: %s\n", args[0], strerror(errno));
    _exit(127);
  }
  // With the parent's write end open, the pipe would never report end of file.
  close(pipeFds[1]);
  outputFd_ = pipeFds[0];
  fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
  pid_ = child;
  port_ = port;
  double deadline = NowSeconds() + startSeconds;
  bool ready = port == 0 ? WaitForPortLine(deadline) : WaitForListener(deadline);
  if (!ready) {
    // Collects the server's last words before the note is added; StopProcess() leaves the text in
    // place, so a caller can still read why the start failed.
    Drain(0);
    output_ += "\n[server not ready within " + std::to_string(startSeconds) + " s]\n";
    StopProcess();
    return false;
  }
  return true;
}

bool TestServer::StartPython(const std::string& scriptText, const std::vector<std::string>& args, double startSeconds) {
  std::string dir = TempDir();
  if (dir.empty()) return false;
  std::string path = dir + "/server.py";
  {
    // The inner scope closes the file, flushing the script to disk before the interpreter opens
    // it.
    std::ofstream script(path);
    script << scriptText;
    if (!script) return false;
  }
  // Debian's interpreter when present: a version manager's shim in PATH costs a second per start.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // Unbuffered output (-u) lets the port line reach the pipe at once instead of waiting in
  // Python's buffer.
  std::vector<std::string> argv{python, "-u", path};
  argv.insert(argv.end(), args.begin(), args.end());
  return Start(argv, 0, startSeconds);
}

bool TestServer::StartNginx(const std::string& configBody, bool rtmp, double startSeconds) {
  static const char* const kNginx = "/usr/sbin/nginx";
  static const char* const kRtmpModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
  StopProcess();
  if (access(kNginx, X_OK) != 0) {
    output_ = "nginx is not installed\n";
    return false;
  }
  if (rtmp && access(kRtmpModule, R_OK) != 0) {
    output_ = "the nginx RTMP module is not installed\n";
    return false;
  }
  std::string prefix = TempDir();
  if (prefix.empty()) return false;
  mkdir((prefix + "/logs").c_str(), 0700);
  mkdir((prefix + "/temp").c_str(), 0700);
  int port = FreeLoopbackPort();
  std::string body = configBody;
  ReplaceAll(body, "@PORT@", std::to_string(port));
  ReplaceAll(body, "@PREFIX@", prefix);
  std::string config;
  // nginx accepts load_module only ahead of the events block, so it comes first.
  if (rtmp) config += std::string("load_module ") + kRtmpModule + ";\n";
  // Without a daemon or master, the forked process is the server itself; a daemon's launcher would
  // exit and be taken for a dead server.
  config +=
      "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      "error_log stderr warn;\npid " +
      prefix +
      "/nginx.pid;\n"
      "events { worker_connections 64; }\n";
  config += body;
  std::string path = prefix + "/nginx.conf";
  {
    std::ofstream file(path);
    file << config;
    if (!file) return false;
  }
  return Start({kNginx, "-p", prefix + "/", "-c", path, "-e", "stderr"}, port, startSeconds);
}

// The process ends before its directory is removed, since it may still be using files there.
void TestServer::Stop() {
  StopProcess();
  RemoveTree(tempDir_);
  tempDir_.clear();
}

void TestServer::StopProcess() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    // The group may not exist yet if the child has not reached setpgid, so the child is signalled
    // directly too.
    kill(pid_, SIGTERM);
    double deadline = NowSeconds() + 2;
    bool reaped = false;
    while (NowSeconds() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        reaped = true;
        break;
      }
      // Keeps the pipe from filling up, which could block a server that still writes while
      // shutting down.
      Drain(20);
    }
    if (!reaped) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // Ends group members that outlived the server, even when it went quietly on SIGTERM.
    kill(-pid_, SIGKILL);
    pid_ = -1;
  }
  if (outputFd_ >= 0) {
    Drain(0);
    close(outputFd_);
    outputFd_ = -1;
  }
}
