// The test-server launcher: servers report or take their port, answer once started, and leave
// no process behind when stopped or when they never become ready.
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Sends request to 127.0.0.1:port and returns everything read until the peer closes.
std::string Exchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // On failure here, on a refused connection or on a short write the result is empty, so a
  // comparison in the calling test fails with no separate error path.
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    // The echo server replies only after its recv loop sees the end of the data, so the write side
    // must be closed first; otherwise both ends would wait for each other.
    shutdown(fd, SHUT_WR);
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return reply;
}

// Signal 0 delivers nothing and only checks that the pid can be signalled. A zombie still counts
// here, so a false result for a direct child also shows that it was reaped.
bool ProcessExists(int pid) { return kill(pid, 0) == 0; }

// True while pid runs; a killed process that nobody has reaped yet (a zombie) does not count.
bool ProcessRuns(int pid) {
  FILE* stat = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return false;
  // The zeroed buffer and the read of one byte less than its size keep the text terminated for
  // strrchr.
  char line[512] = {};
  size_t got = fread(line, 1, sizeof line - 1, stat);
  fclose(stat);
  // The command name in parentheses may itself contain ')' or spaces, so the last ')' is the one
  // to search for. In "123 (sleep) S 1" the state letter S then sits two characters after it.
  const char* end = strrchr(line, ')');
  return got > 0 && end != nullptr && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
}

// Binding to port 0 lets the kernel pick a free port, which the PORT line reports. The child line
// is printed before it, because the test looks for the child's pid right after the start.
const char kEchoServer[] = R"(
import socket, subprocess, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
# A child of the server, to show that stopping ends the whole group.
child = subprocess.Popen(["sleep", "60"])
print("child", child.pid)
print("PORT", listener.getsockname()[1])
while True:
    connection, _ = listener.accept()
    data = b""
    while True:
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    print("got", data.decode(), file=sys.stderr)
    connection.sendall(data.upper())
    connection.close()
)";

TEST(TestServerTest, PythonServerReportsItsPortAnswersAndIsEndedWithItsChildren) {
  TestServer server;
  ASSERT_TRUE(server.StartPython(kEchoServer)) << server.Output();
  ASSERT_GT(server.Port(), 0);
  EXPECT_EQ(Exchange(server.Port(), "hello"), "HELLO");
  // The pid, the child's pid and the directory are all collected before Stop, since the checks
  // after it need them.
  int pid = server.Pid();
  std::string output = server.Output();
  size_t at = output.find("child ");
  ASSERT_NE(at, std::string::npos) << output;
  // Skips the six characters of "child "; stoi then stops at the line end.
  int childPid = std::stoi(output.substr(at + 6));
  std::string dir = server.TempDir();
  EXPECT_EQ(access((dir + "/server.py").c_str(), R_OK), 0);

  server.Stop();
  EXPECT_FALSE(server.Running());
  EXPECT_FALSE(ProcessExists(pid));
  // The sleeping child was killed with the group; it may linger only as a zombie of init.
  for (int i = 0; i < 100 && ProcessRuns(childPid); ++i) usleep(10000);
  // The loop above allows up to 100 waits of 10 ms, about one second, for the kill to take effect.
  EXPECT_FALSE(ProcessRuns(childPid));
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  // The collected output must stay readable after Stop, including what the server wrote to stderr.
  EXPECT_NE(server.Output().find("got hello"), std::string::npos) << server.Output();
  // A second Stop on a server that is already down must be harmless.
  server.Stop();
}

TEST(TestServerTest, AServerThatNeverGetsReadyFailsWithinItsBoundAndIsGone) {
  struct Case {
    const char* name;
    std::string script;
    double bound;
  };
  // Three ways to miss readiness: running without a port line, exiting early, and reporting a port
  // above 65535.
  const Case cases[] = {
      {"silent", "import time\nprint('starting')\ntime.sleep(60)\n", 1.0},
      {"exits", "import sys\nprint('cannot bind', file=sys.stderr)\nsys.exit(3)\n", 5.0},
      {"bad port line", "import time\nprint('PORT 99999')\ntime.sleep(60)\n", 1.0},
  };
  for (const Case& c : cases) {
    TestServer server;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.StartPython(c.script, {}, c.bound)) << c.name;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The three extra seconds leave room for startup and teardown; even so, 1.0 + 3.0 is far below
    // the script's 60-second sleep.
    EXPECT_LT(seconds, c.bound + 3.0) << c.name;
    EXPECT_FALSE(server.Running()) << c.name;
    EXPECT_NE(server.Output().find("not ready"), std::string::npos) << c.name << ": " << server.Output();
  }
}

TEST(TestServerTest, KnownPortIsWaitedForUntilItAccepts) {
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // Binds only after a pause, so the launcher must wait for the listener, not the process.
  std::string script =
      "import socket, time\ntime.sleep(0.3)\ns = socket.socket()\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.bind(('127.0.0.1', " +
      std::to_string(port) +
      "))\ns.listen(1)\n"
      "while True:\n    c, _ = s.accept()\n    c.sendall(b'up')\n    c.close()\n";
  TestServer server;
  // The directory is used before any start, so it has to exist as soon as the object does.
  std::string path = server.TempDir() + "/late.py";
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs(script.c_str(), file);
  fclose(file);
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // This script prints no PORT line; the port passed here is all the launcher has to go by.
  ASSERT_TRUE(server.Start({python, path}, port)) << server.Output();
  EXPECT_EQ(server.Port(), port);
  EXPECT_EQ(Exchange(port, ""), "up");
}

TEST(TestServerTest, NginxServesFromItsOwnPrefixAndLoadsTheRtmpModule) {
  TestServer http;
  ASSERT_TRUE(
      http.StartNginx("http {\n access_log off;\n server {\n  listen 127.0.0.1:@PORT@;\n"
                      "  location / { return 200 \"prefix @PREFIX@\\n\"; }\n }\n}\n",
                      false))
      << http.Output();
  // An HTTP/1.0 request without keep-alive makes nginx close the connection after the reply, which
  // ends the read loop in Exchange.
  std::string reply = Exchange(http.Port(), "GET / HTTP/1.0\r\n\r\n");
  EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
  EXPECT_NE(reply.find("prefix " + http.TempDir()), std::string::npos) << reply;

  TestServer rtmp;
  ASSERT_TRUE(
      rtmp.StartNginx("rtmp {\n access_log off;\n server {\n  listen 127.0.0.1:@PORT@;\n"
                      "  application live { live on; }\n }\n}\n",
                      true))
      << rtmp.Output();
  EXPECT_GT(rtmp.Port(), 0);
  // Both servers are running at this point, so equal ports would mean that one of them was not
  // really listening.
  EXPECT_NE(rtmp.Port(), http.Port());
  int pid = rtmp.Pid();
  rtmp.Stop();
  EXPECT_FALSE(ProcessExists(pid));
}

}  // namespace
