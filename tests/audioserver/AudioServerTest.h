// The fixture every audio server test starts from: no System V objects of the server's keys
// before the test, a server it may start with a connected client, and nothing left after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "AudioClient.h"
#include "AudioServerProcess.h"

namespace audiosrv_test {

class AudioServerTest : public ::testing::Test {
protected:
  void SetUp() override { removeServerIpcObjects(); }
  // A server still running is asked to quit, so that every test also checks that it ends
  // cleanly; one that does not is killed.
  void TearDown() override {
    if (server_ && client_ && server_->running()) quitServer();
    client_.reset();
    server_.reset();
    removeServerIpcObjects();
  }

  // Starts a server, connects a client and takes the start-up token.
  void startAndConnect() {
    startServer();
    client_ = std::make_unique<AudioClient>();
    ASSERT_TRUE(client_->connect());
    ASSERT_TRUE(client_->takeStartToken());
  }
  void startServer() {
    server_ = std::make_unique<AudioServerProcess>();
    ASSERT_TRUE(server_->start()) << server_->output() << server_->errors();
  }
  // Sends quit and expects the server to end with status 0, its last line and no sanitizer report.
  void quitServer() {
    ASSERT_TRUE(client_->send(audiosrv::kCmdQuit));
    EXPECT_EQ(0, server_->waitForExit(kAnswerMilliseconds)) << server_->errors();
    EXPECT_NE(std::string::npos, server_->output().find("Audio server quit\n"));
    EXPECT_EQ("", server_->errors());
  }

  AudioClient& client() { return *client_; }
  AudioServerProcess& server() { return *server_; }

  std::unique_ptr<AudioServerProcess> server_;
  std::unique_ptr<AudioClient> client_;
};

}  // namespace audiosrv_test
