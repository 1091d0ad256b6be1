// The fixture every audio server test starts from: keys of the test's own with no System V
// objects under them, a server it may start on them with a connected client, and nothing left
// after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AudioClient.h"
#include "AudioServerProcess.h"

namespace audiosrv_test {

// The second user of tests that need one (nobody), which a test running as root becomes in a
// child process.
constexpr uid_t kOtherUser = 65534;

// Runs `work` in a child process, as kOtherUser when `otherUser`; its exit status, or -1 when it
// did not exit by itself.
template <typename Work>
int runInChild(bool otherUser, Work work) {
  pid_t pid = fork();
  if (pid == 0) {
    if (otherUser && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) _exit(126);
    _exit(work());
  }
  int status = 0;
  if (pid == -1 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How many processes have the segment attached; 999 when it cannot be read.
inline unsigned long attachments(int shmId) {
  shmid_ds info{};
  return shmctl(shmId, IPC_STAT, &info) == 0 ? info.shm_nattch : 999;
}

class AudioServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = freshServerKeys();
    removeServerIpcObjects(keys_);
  }
  // A server still running is asked to quit, so that every test also checks that it ends
  // cleanly; one that does not is killed.
  void TearDown() override {
    if (server_ && client_ && client_->connected() && server_->running()) quitServer();
    client_.reset();
    server_.reset();
    removeServerIpcObjects(keys_);
  }

  // Starts a server, connects a client and takes the start-up token.
  void startAndConnect() {
    startServer();
    client_ = std::make_unique<AudioClient>(keys_);
    ASSERT_TRUE(client_->connect());
    ASSERT_TRUE(client_->takeStartToken());
  }
  void startServer(const std::vector<Setting>& settings = {}) {
    server_ = std::make_unique<AudioServerProcess>();
    ASSERT_TRUE(server_->start(keys_, settings)) << server_->output() << server_->errors();
  }
  // Sends quit and expects the server to end with status 0, its last line and no sanitizer report.
  void quitServer() {
    ASSERT_TRUE(client_->send(audiosrv::kCmdQuit));
    EXPECT_EQ(0, server_->waitForExit(kExitMilliseconds)) << server_->errors();
    EXPECT_NE(std::string::npos, server_->output().find("Audio server quit\n"));
    EXPECT_EQ("", server_->errors());
  }

  const ServerKeys& keys() const { return keys_; }
  AudioClient& client() { return *client_; }
  AudioServerProcess& server() { return *server_; }

  ServerKeys keys_{};
  std::unique_ptr<AudioServerProcess> server_;
  std::unique_ptr<AudioClient> client_;
};

}  // namespace audiosrv_test
