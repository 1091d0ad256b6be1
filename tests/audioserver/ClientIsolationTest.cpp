// What one client can do to others through the server: name a segment that is not its own, die
// in the middle of a command, leave a segment too small behind for the next open, or put a
// segment on the output key.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Ac3Session.h"
#include "AudioServerTest.h"
#include "CookSession.h"
#include "ServerSettings.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

constexpr uint32_t kCookSegmentBytes = 8192;
// What the Cook decode tests ask of the mono stream against ffmpeg's decode.
constexpr double kMonoStreamSnr = 40.0;

// A segment made by kOtherUser, whose owner is then `owner`; its id, or -1.
int makeSegmentAsOtherUser(uid_t owner) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  int status = runInChild(true, [&] {
    int id = shmget(IPC_PRIVATE, kCookSegmentBytes, IPC_CREAT | 0600);
    shmid_ds info{};
    if (id == -1 || shmctl(id, IPC_STAT, &info) != 0) return 1;
    info.shm_perm.uid = owner;
    if (shmctl(id, IPC_SET, &info) != 0) return 1;
    return write(pipeEnds[1], &id, sizeof id) == sizeof id ? 0 : 1;
  });
  int id = -1;
  if (status != 0 || read(pipeEnds[0], &id, sizeof id) != sizeof id) id = -1;
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  return id;
}

int makeSegmentHandedTo(uid_t owner) {
  int id = shmget(IPC_PRIVATE, kCookSegmentBytes, IPC_CREAT | 0600);
  shmid_ds info{};
  if (id == -1 || shmctl(id, IPC_STAT, &info) != 0) return -1;
  info.shm_perm.uid = owner;
  return shmctl(id, IPC_SET, &info) == 0 ? id : -1;
}

// A Cook open of the mono stream naming `segmentId`, whose codec data the caller placed there.
bool openMonoCook(AudioClient& client, int segmentId) {
  std::vector<uint8_t> codecData = cookMonoCodecData();
  return client.command(kCmdOpen, {{0x08, segmentId},
                                   {0x10, static_cast<int32_t>(codecData.size())},
                                   {0x14, kCookFrameBytes * 8},
                                   {0x18, 1},
                                   {0x1c, kCookSampleRate}});
}

void placeMonoCodecData(int segmentId) {
  void* address = shmat(segmentId, nullptr, 0);
  ASSERT_NE(reinterpret_cast<void*>(-1), address);
  std::vector<uint8_t> codecData = cookMonoCodecData();
  std::memcpy(address, codecData.data(), codecData.size());
  shmdt(address);
}

using ClientIsolationTest = AudioServerTest;

TEST_F(ClientIsolationTest, AnInputSegmentThatIsNotTheClientsOwnIsNeverAttached) {
  if (geteuid() != 0) GTEST_SKIP() << "making segments as a second user needs root";
  const struct {
    const char* what;
    int id;
  } cases[] = {{"made by another user", makeSegmentAsOtherUser(kOtherUser)},
               {"made by the client, handed to another user", makeSegmentHandedTo(kOtherUser)},
               {"made by another user, handed to the client", makeSegmentAsOtherUser(0)}};
  startAndConnect();
  ASSERT_TRUE(selectCook(client()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(-1, c.id);
    placeMonoCodecData(c.id);
    ASSERT_TRUE(openMonoCook(client(), c.id));
    EXPECT_EQ(kRefused, client().word(0));
    EXPECT_EQ(0u, attachments(c.id));
  }
  EXPECT_NE(std::string::npos, server().output().find("is not the client's (user 0)")) << server().output();
  client().createInputSegment(kCookSegmentBytes);
  placeMonoCodecData(client().inputId());
  ASSERT_TRUE(openMonoCook(client(), client().inputId()));
  EXPECT_EQ(kTagCook, client().word(0)) << "the client's own segment";
  for (const auto& c : cases) shmctl(c.id, IPC_RMID, nullptr);
}

// A client of another user reaches the server only when the permissions admit any user, which
// needs its user named as the client's; it then decodes from its own segment, and a segment of the
// server's user is refused.
TEST_F(ClientIsolationTest, AClientOfAnotherUserWorksOnlyWithItsOwnSegmentWhenNamedTheClient) {
  if (geteuid() != 0) GTEST_SKIP() << "running a client as a second user needs root";
  int secret = shmget(IPC_PRIVATE, kCookSegmentBytes, IPC_CREAT | 0600);
  ASSERT_NE(-1, secret);
  placeMonoCodecData(secret);
  std::vector<uint8_t> frames = readFixture("cook_mono.frames");
  // 1: could not connect; 2: the server's user's segment was opened; 4: its own segment was not
  // opened; 8: the frames did not decode.
  auto strangerSession = [&] {
    AudioClient stranger(keys());
    if (!stranger.connect()) return 1;
    if (!selectCook(stranger)) return 100;
    int wrong = openMonoCook(stranger, secret) && stranger.word(0) == kRefused ? 0 : 2;
    int own = stranger.createInputSegment(kCookSegmentBytes);
    std::vector<uint8_t> codecData = cookMonoCodecData();
    std::memcpy(stranger.input(), codecData.data(), codecData.size());
    if (!openMonoCook(stranger, own) || stranger.word(0) != kTagCook) return wrong | 4;
    CookDecoded decoded;
    std::vector<uint8_t> three(frames.begin(), frames.begin() + 3 * kCookFrameBytes);
    bool decodes = decodeCookFrames(stranger, three, kCookFrameBytes, 1, &decoded) && decoded.pcmBytes[2] > 0;
    return wrong | (decodes ? 0 : 8);
  };
  const struct {
    const char* what;
    std::vector<Setting> settings;
    int outcome;
  } cases[] = {{"the default permissions", {}, 1},
               {"the group admitted, the client's user the server's", {{kModeVariable, "0660"}}, 1},
               {"any user admitted, the client's user its own",
                {{kModeVariable, "0666"}, {kClientUserVariable, std::to_string(kOtherUser)}},
                0},
               {"the client's user by name", {{kModeVariable, "0666"}, {kClientUserVariable, "nobody"}}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startServer(c.settings);
    EXPECT_EQ(c.outcome, runInChild(true, strangerSession)) << server().output();
    EXPECT_EQ(0u, attachments(secret));
    client_ = std::make_unique<AudioClient>(keys());
    ASSERT_TRUE(client().connect());
    quitServer();
  }
  shmctl(secret, IPC_RMID, nullptr);
}

TEST_F(ClientIsolationTest, AClientKilledInTheMiddleOfACommandLeavesNoAnswerForTheNext) {
  const struct {
    const char* what;
    std::vector<int32_t> codes;  // sent one after another, none of their answers taken
  } cases[] = {{"one answer not taken", {kCmdDecode}}, {"two answers not taken", {kCmdFlush, kCmdDecode}}};
  int inputId = shmget(IPC_PRIVATE, kInputSegmentBytes, IPC_CREAT | 0600);
  ASSERT_NE(-1, inputId);
  std::vector<uint8_t> stream = readFixture("ac3_48k_stereo_192k.ac3");
  std::vector<int16_t> reference = samples16(readFixture("ac3_48k_stereo_192k.s16le"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startServer();
    int dying = runInChild(false, [&] {
      AudioClient client(keys());
      Ac3Buffer buffer;
      if (!client.connect() || !client.useInputSegment(inputId) || !setUpAc3(client, {}, &buffer)) return 1;
      int answers = 0;
      for (int32_t code : c.codes) {
        client.setWord(0x08, 0);
        if (!client.send(code)) return 1;
        ++answers;
        for (int wait = 0; client.semaphoreValue(kSemDone) < answers; ++wait) {
          if (wait == kAnswerMilliseconds) return 1;
          usleep(1000);
        }
      }
      kill(getpid(), SIGKILL);
      return 1;
    });
    ASSERT_EQ(-1, dying) << "the client died of its signal";

    client_ = std::make_unique<AudioClient>(keys());
    ASSERT_TRUE(client().connect());
    EXPECT_EQ(static_cast<int>(c.codes.size()), client().semaphoreValue(kSemDone));
    ASSERT_TRUE(client().useInputSegment(inputId));
    Ac3Buffer buffer;
    Ac3Decoded decoded;
    std::string why;
    ASSERT_TRUE(setUpAc3(client(), {}, &buffer)) << "word 0 = " << std::hex << client().word(0);
    ASSERT_TRUE(decodeAc3(client(), buffer, stream, &decoded, &why)) << why;
    EXPECT_LE(60.0, lowestChannelSnr(samples16(decoded.pcm), reference, {0, 1}));
    EXPECT_EQ(0, client().semaphoreValue(kSemDone));
    quitServer();
  }
  shmctl(inputId, IPC_RMID, nullptr);
}

TEST_F(ClientIsolationTest, AnOpenAfterOneOnAOneByteSegmentAttachesTheSegmentItNames) {
  startAndConnect();
  int tiny = shmget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  ASSERT_NE(-1, tiny);
  ASSERT_TRUE(selectCook(client()));
  ASSERT_TRUE(openMonoCook(client(), tiny));
  EXPECT_EQ(kRefused, client().word(0)) << "the codec data does not fit in one byte";
  EXPECT_EQ(1u, attachments(tiny)) << "the server";

  client().createInputSegment(kCookSegmentBytes);
  CookOpen spec;
  spec.codecData = cookMonoCodecData();
  ASSERT_TRUE(openCook(client(), spec));
  ASSERT_EQ(kTagCook, client().word(0));
  EXPECT_EQ(0u, attachments(tiny)) << "the server let the tiny segment go";

  std::vector<uint8_t> frames = readFixture("cook_mono.frames");
  std::vector<int16_t> reference = samples16(readFixture("cook_mono.s16le"));
  CookDecoded decoded;
  ASSERT_TRUE(decodeCookFrames(client(), frames, kCookFrameBytes, 1, &decoded));
  ASSERT_EQ(reference.size(), decoded.pcm.size());
  EXPECT_GE(alignedChannelSnr(decoded.pcm, 1, 0, reference, 1, 0, 1024), kMonoStreamSnr);
  shmctl(tiny, IPC_RMID, nullptr);
}

// A segment another local user puts on the output key after the server started: the server
// holds the key from its start, so nothing can be put there, and the first open is answered and
// decodes, the server serving on.
TEST_F(ClientIsolationTest, ASegmentPutOnTheOutputKeyAfterStartNeitherStopsTheServerNorGoesUnanswered) {
  startAndConnect();
  // As another user where the test may become one; else as this user, with a size the server
  // would not take for its own.
  const bool asOtherUser = geteuid() == 0;
  auto squat = [&] { return shmget(keys().output, 16, IPC_CREAT | IPC_EXCL | 0666); };
  int squatter = asOtherUser
                     ? (runInChild(true, [&] { return squat() == -1 ? 1 : 0; }) == 0 ? shmget(keys().output, 0, 0) : -1)
                     : squat();
  EXPECT_EQ(-1, squatter) << "the key holds the server's own segment";

  ASSERT_TRUE(selectCook(client()));
  client().createInputSegment(kCookSegmentBytes);
  placeMonoCodecData(client().inputId());
  ASSERT_TRUE(openMonoCook(client(), client().inputId())) << "no answer\n" << server().output();
  ASSERT_EQ(kTagCook, client().word(0)) << server().output();
  std::vector<uint8_t> frames = readFixture("cook_mono.frames");
  std::vector<uint8_t> three(frames.begin(), frames.begin() + 3 * kCookFrameBytes);
  CookDecoded decoded;
  EXPECT_TRUE(decodeCookFrames(client(), three, kCookFrameBytes, 1, &decoded));
  EXPECT_TRUE(server().running());
  if (squatter != -1) shmctl(squatter, IPC_RMID, nullptr);
}

}  // namespace
}  // namespace audiosrv_test
