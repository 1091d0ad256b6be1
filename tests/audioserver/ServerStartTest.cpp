// The server's start on keys of a setting: the permissions its objects get, settings it cannot
// use, keys that hold objects it did not make, and a second server on keys already served.
#include <cstdio>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Ac3Session.h"
#include "AudioServerTest.h"
#include "ServerSettings.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

int segmentMode(int key) {
  shmid_ds info{};
  int id = shmget(key, 0, 0);
  return id != -1 && shmctl(id, IPC_STAT, &info) == 0 ? info.shm_perm.mode & 0777 : -1;
}

int semaphoreMode(int key) {
  semid_ds info{};
  int id = semget(key, 0, 0);
  return id != -1 && semctl(id, 0, IPC_STAT, &info) == 0 ? info.sem_perm.mode & 0777 : -1;
}

// A segment of `bytes` under `key` made by kOtherUser; its id, or -1.
int makeKeyedSegmentAsOtherUser(int key, size_t bytes) {
  int status = runInChild(true, [&] { return shmget(key, bytes, IPC_CREAT | IPC_EXCL | 0600) == -1 ? 1 : 0; });
  return status == 0 ? shmget(key, 0, 0) : -1;
}

using ServerStartTest = AudioServerTest;

TEST_F(ServerStartTest, TheObjectsTakeThePermissionsOfTheSettingAtEveryStart) {
  // A first server makes the output segment; the servers after it, one after another on the
  // same keys, set its permissions and the command block's again as they start.
  startAndConnect();
  client().createInputSegment(kInputSegmentBytes);
  Ac3Buffer buffer;
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer));
  quitServer();
  const struct {
    const char* what;
    std::vector<Setting> settings;
    int mode;
  } cases[] = {{"the default: owner and group", {}, 0660},
               {"any user", {{kModeVariable, "0666"}, {kClientUserVariable, "65534"}}, 0666},
               {"the owner alone, without a leading 0", {{kModeVariable, "600"}}, 0600},
               {"the owner and group reading", {{kModeVariable, "0640"}}, 0640},
               {"the default again", {}, 0660}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startServer(c.settings);
    client_ = std::make_unique<AudioClient>(keys());
    ASSERT_TRUE(client().connect());
    EXPECT_EQ(c.mode, segmentMode(keys().command));
    EXPECT_EQ(c.mode, semaphoreMode(keys().sem));
    EXPECT_EQ(c.mode, segmentMode(keys().output));
    quitServer();
  }
}

TEST_F(ServerStartTest, ASettingItCannotUseStopsTheServerWithItsReason) {
  const struct {
    std::vector<Setting> settings;
    const char* reason;
  } cases[] = {
      {{{kModeVariable, "0777"}}, "VIREO_AUDIOSRV_MODE must be"},
      {{{kModeVariable, "0060"}}, "VIREO_AUDIOSRV_MODE must be"},
      {{{kModeVariable, "rw"}}, "VIREO_AUDIOSRV_MODE must be"},
      {{{kModeVariable, ""}}, "VIREO_AUDIOSRV_MODE must be"},
      {{{kModeVariable, "0669"}}, "VIREO_AUDIOSRV_MODE must be"},
      {{{kKeyVariable, "0"}}, "VIREO_AUDIOSRV_KEY must be"},
      {{{kKeyVariable, "-5"}}, "VIREO_AUDIOSRV_KEY must be"},
      {{{kKeyVariable, "0x7ffffffe"}}, "VIREO_AUDIOSRV_KEY must be"},
      {{{kKeyVariable, "12ab"}}, "VIREO_AUDIOSRV_KEY must be"},
      {{{kKeyVariable, ""}}, "VIREO_AUDIOSRV_KEY must be"},
      {{{kClientUserVariable, "no such user"}}, "VIREO_AUDIOSRV_CLIENT_USER must be"},
      {{{kClientUserVariable, ""}}, "VIREO_AUDIOSRV_CLIENT_USER must be"},
      {{{kClientUserVariable, "-1"}}, "VIREO_AUDIOSRV_CLIENT_USER must be"},
      {{{kModeVariable, "0666"}}, "VIREO_AUDIOSRV_MODE admits every user"},
      {{{kModeVariable, "0662"}, {kClientUserVariable, "0"}}, "VIREO_AUDIOSRV_MODE admits every user"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const Setting& s : c.settings) what += s.name + "=" + s.value + " ";
    SCOPED_TRACE(what);
    AudioServerProcess server;
    // A bad key comes before the test's own, so it is the one the server reads.
    ASSERT_FALSE(server.start(keys(), c.settings));
    EXPECT_EQ(1, server.waitForExit(kExitMilliseconds));
    EXPECT_NE(std::string::npos, server.output().find(std::string("Audio server: ") + c.reason)) << server.output();
    EXPECT_EQ(-1, shmget(keys().command, 0, 0)) << "nothing was made";
  }
}

// On a machine whose segments may not be as large as the output segment the server makes its
// command block, then stops before its start-up line, saying why: a server without its output
// segment would have nowhere to put what it decodes.
TEST_F(ServerStartTest, AServerThatCannotMakeItsOutputSegmentDoesNotStart) {
  if (!AudioServerProcess::canLimitSegments()) {
    std::printf("skipped: System V objects of a test's own need the rights of an administrator\n");
    return;
  }
  AudioServerProcess server;
  server.limitSegmentsTo(kOutputSegmentBytes - 1);
  ASSERT_FALSE(server.start(keys())) << server.output();
  EXPECT_EQ(1, server.waitForExit(kExitMilliseconds));
  EXPECT_NE(std::string::npos, server.output().find("Audio server: data share memory allocate fail\n"))
      << server.output();
  EXPECT_EQ(std::string::npos, server.output().find("running")) << server.output();
  // The same server on the machine's own objects starts.
  AudioServerProcess allowed;
  EXPECT_TRUE(allowed.start(keys())) << allowed.output();
}

TEST_F(ServerStartTest, KeysTakenByObjectsItDidNotMakeStopTheServerUntouched) {
  const struct {
    const char* what;
    int key;
    bool needsOtherUser;
  } cases[] = {{"a small segment on the command key", keys().command, false},
               {"another user's segment on the command key", keys().command, true},
               {"three semaphores on the semaphore key", keys().sem, false},
               {"a small segment on the output key", keys().output, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsOtherUser && geteuid() != 0) {
      std::printf("skipped \"%s\": making a segment as a second user needs root\n", c.what);
      continue;
    }
    int squatter = -1;
    if (c.key == keys().sem) {
      squatter = semget(c.key, 3, IPC_CREAT | 0600);
    } else {
      squatter = c.needsOtherUser ? makeKeyedSegmentAsOtherUser(c.key, kCommandBlockBytes)
                                  : shmget(c.key, 16, IPC_CREAT | 0600);
    }
    ASSERT_NE(-1, squatter);

    AudioServerProcess server;
    ASSERT_FALSE(server.start(keys()));
    EXPECT_EQ(1, server.waitForExit(kExitMilliseconds));
    char message[64];
    std::snprintf(message, sizeof message, "Audio server: key 0x%x is taken by a ", static_cast<unsigned>(c.key));
    EXPECT_NE(std::string::npos, server.output().find(message)) << server.output();
    if (c.key == keys().sem) {
      EXPECT_EQ(squatter, semget(c.key, 0, 0));
    } else {
      EXPECT_EQ(squatter, shmget(c.key, 0, 0));
      shmid_ds info{};
      ASSERT_EQ(0, shmctl(squatter, IPC_STAT, &info));
      EXPECT_EQ(0u, info.shm_nattch) << "the server did not attach it";
    }
    removeServerIpcObjects(keys());
  }
}

TEST_F(ServerStartTest, ASecondServerOnKeysInUseStopsAndTheFirstServesOn) {
  startAndConnect();
  AudioServerProcess second;
  ASSERT_FALSE(second.start(keys()));
  EXPECT_EQ(1, second.waitForExit(kExitMilliseconds));
  EXPECT_NE(std::string::npos, second.output().find("are served by process " + std::to_string(server().pid())))
      << second.output();
  EXPECT_EQ(server().pid(), client().word(kPidOffset));
  EXPECT_EQ(0, client().semaphoreValue(kSemDone)) << "the second server raised nothing";

  client().createInputSegment(kInputSegmentBytes);
  Ac3Buffer buffer;
  Ac3Decoded decoded;
  std::string why;
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer)) << server().output();
  ASSERT_TRUE(decodeAc3(client(), buffer, readFixture("ac3_48k_stereo_192k.ac3"), &decoded, &why)) << why;
  EXPECT_LE(60.0,
            lowestChannelSnr(samples16(decoded.pcm), samples16(readFixture("ac3_48k_stereo_192k.s16le")), {0, 1}));
}

}  // namespace
}  // namespace audiosrv_test
