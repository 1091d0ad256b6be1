// The server's protocol as a client meets it: start-up, select, the state table of open,
// decode, flush and close, unknown codes, the input segment's first attachment, and quit.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "Ac3Session.h"
#include "AudioServerTest.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

// A wait that shows a command was not answered.
constexpr int kNoAnswerMilliseconds = 300;

using ProtocolTest = AudioServerTest;

// The set is created before the server starts, with values that tell adding from setting: 2 done
// tokens must become 3, while the 5 pending commands must drop to 0.
TEST_F(ProtocolTest, StartUpAddsOneDoneTokenToAnExistingSetAndClearsTheCommandSemaphore) {
  int semId = semget(keys().sem, 2, IPC_CREAT | 0600);
  ASSERT_NE(-1, semId);
  ASSERT_EQ(0, semctl(semId, kSemDone, SETVAL, 2));
  ASSERT_EQ(0, semctl(semId, kSemCommand, SETVAL, 5));
  startServer();
  EXPECT_EQ(3, semctl(semId, kSemDone, GETVAL));
  EXPECT_EQ(0, semctl(semId, kSemCommand, GETVAL));

  // Without IPC_CREAT this only finds a block that exists, so it fails unless the server has
  // created it.
  int blockId = shmget(keys().command, kCommandBlockBytes, 0);
  ASSERT_NE(-1, blockId);
  void* block = shmat(blockId, nullptr, SHM_RDONLY);
  EXPECT_EQ(server().pid(), CommandBlock(static_cast<uint8_t*>(block)).word(kPidOffset));
  shmdt(block);
}

// The cases run on one connection, each select replacing the one before it. -2 is neither a tag
// nor the zero answer, so a select that left `selected` untouched would show.
TEST_F(ProtocolTest, SelectAnswersWithTheTagOfAListedCodecOrZero) {
  startAndConnect();
  const struct {
    int32_t tag;
    int32_t answer;
  } cases[] = {{kTagWmaPro, kTagWmaPro}, {kTagCook, kTagCook}, {kTagAc3, kTagAc3}, {0x12345678, 0}, {0, 0}};
  for (const auto& c : cases) {
    int32_t selected = -2;
    ASSERT_TRUE(client().select(c.tag, &selected)) << std::hex << c.tag;
    EXPECT_EQ(c.answer, selected) << std::hex << c.tag;
    EXPECT_FALSE(client().waitDone(50)) << "a select raises no SEM_DONE";
  }
  // The unknown tag left nothing selected.
  ASSERT_TRUE(client().command(kCmdDecode));
  EXPECT_EQ(kRefused, client().word(0));
}

TEST_F(ProtocolTest, CommandsAreRefusedOrRunByTheStateTable) {
  startAndConnect();
  client().createInputSegment(kInputSegmentBytes);
  struct Step {
    const char* what;
    int32_t select;  // 0: no select before the command
    int32_t code;
    int32_t answer;
  };
  // The rows share one server and depend on their order: a row with select 0 runs in the state the
  // rows above left. "flush without open" still has AC-3 selected from the row before it, the
  // close after it answers with that tag, and the next open then finds nothing selected.
  const Step steps[] = {
      {"open with nothing selected", 0, kCmdOpen, kRefused},
      {"decode with nothing selected", 0, kCmdDecode, kRefused},
      {"flush with nothing selected", 0, kCmdFlush, kRefused},
      {"close with nothing selected", 0, kCmdClose, kRefused},
      {"decode without open", kTagAc3, kCmdDecode, kRefused},
      {"flush without open", 0, kCmdFlush, kRefused},
      {"close without open forgets the codec", 0, kCmdClose, kTagAc3},
      {"open after that close", 0, kCmdOpen, kRefused},
      {"AC-3 open mode 0", kTagAc3, kCmdOpen, static_cast<int32_t>(0x80000000u)},
      {"decode after a failed open", 0, kCmdDecode, kRefused},
      {"WMA Pro open without stream parameters", kTagWmaPro, kCmdOpen, -1},
      {"Cook open until its decoder exists", kTagCook, kCmdOpen, -1},
      {"Cook close", 0, kCmdClose, kTagCook},
  };
  for (const Step& step : steps) {
    int32_t selected = 0;
    if (step.select != 0) {
      ASSERT_TRUE(client().select(step.select, &selected)) << step.what;
    }
    // Every row sends the same words. The one at 0x14 is the open mode for AC-3 and the frame size
    // in bits for Cook, so 0 gives AC-3 its mode 0 and Cook an empty frame.
    ASSERT_TRUE(client().command(step.code, {{0x08, client().inputId()}, {0x14, 0}, {0x10, 16}})) << step.what;
    EXPECT_EQ(step.answer, client().word(0)) << step.what;
  }
}

TEST_F(ProtocolTest, AnUnlistedCodeIsNotAnsweredAndTheNextCommandIs) {
  startAndConnect();
  for (int32_t code : {0, 0x7777, -1}) {
    ASSERT_TRUE(client().send(code));
    EXPECT_FALSE(client().waitDone(kNoAnswerMilliseconds)) << code;
    EXPECT_EQ(code, client().word(0)) << "nothing is written for code " << code;
  }
  // A flush with nothing selected is refused but still answered, which shows that the server kept
  // serving after the unlisted codes.
  ASSERT_TRUE(client().command(kCmdFlush));
  EXPECT_EQ(kRefused, client().word(0));
  // The flush used up its own token. A late answer to one of the earlier codes would leave a count
  // above 0 here.
  EXPECT_EQ(0, client().semaphoreValue(kSemDone));
}

TEST_F(ProtocolTest, ReselectClosesTheCodecAndNeedsANewOpen) {
  startAndConnect();
  client().createInputSegment(kInputSegmentBytes);
  Ac3Buffer buffer;
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer));
  EXPECT_EQ(0, client().word(0x0c));
  EXPECT_EQ(0x9000, client().word(0x08)) << "the PCM budget";
  // Kept now because later commands reuse the words of the block.
  int outputId = client().word(0x04);
  shmid_ds info{};
  ASSERT_EQ(0, shmctl(outputId, IPC_STAT, &info));
  EXPECT_EQ(0x60000u, info.shm_segsz);

  // The flush succeeds while the codec is open, so the refusal of the decode below comes from the
  // select in between, even though it names the same codec.
  ASSERT_TRUE(client().command(kCmdFlush));
  EXPECT_EQ(kTagAc3, client().word(0));
  int32_t selected = 0;
  ASSERT_TRUE(client().select(kTagAc3, &selected));
  ASSERT_TRUE(client().command(kCmdDecode, {{0x08, 0}}));
  EXPECT_EQ(kRefused, client().word(0));
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer));
  EXPECT_EQ(outputId, client().word(0x04)) << "every open names the same output segment";
  ASSERT_TRUE(client().command(kCmdDecode, {{0x08, 0}}));
  EXPECT_EQ(kTagAc3, client().word(0));
  quitServer();
}

// Follows the server's attachments through the kernel's attach counts. The second segment is made
// with a bare shmget and never attached by the test, so any attachment it shows is the server's.
TEST_F(ProtocolTest, AnOpenThatNamesAnotherSegmentMovesToItAndStreamInformationStaysPut) {
  startAndConnect();
  int first = client().createInputSegment(kInputSegmentBytes);
  Ac3Buffer buffer;
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer));
  int second = shmget(IPC_PRIVATE, kInputSegmentBytes, IPC_CREAT | 0600);
  ASSERT_NE(-1, second);

  // Stream information reads the kit's buffer of the set-up, whatever byte 8 holds.
  ASSERT_TRUE(client().command(kCmdOpen, {{0x08, second}, {0x14, 2}, {0x10, 0}}));
  EXPECT_EQ(kTagAc3, client().word(0));
  EXPECT_EQ(0u, attachments(second));
  // Both counts together show that the mode 2 open neither attached the segment it named nor let
  // go of the current one.
  EXPECT_EQ(2u, attachments(first)) << "the client and the server";

  ASSERT_TRUE(setUpAc3(client(), {}, &buffer, second));
  // The move attaches the new segment and detaches the old one: the counts go from 0 and 2 to 1
  // and 1.
  EXPECT_EQ(1u, attachments(second)) << "the server";
  EXPECT_EQ(1u, attachments(first)) << "the client";
  ASSERT_TRUE(client().command(kCmdDecode, {{0x08, 0}}));
  EXPECT_EQ(kTagAc3, client().word(0));
  quitServer();
  // A System V segment outlives the processes that used it, so the one made here has to be removed
  // explicitly.
  shmctl(second, IPC_RMID, nullptr);
}

// The refused open must not end the server or block later ones: the set-up that follows names a
// real segment and succeeds on the same connection.
TEST_F(ProtocolTest, AnInputSegmentThatCannotBeAttachedRefusesTheOpenAndTheNextOpenTriesAgain) {
  startAndConnect();
  int32_t selected = 0;
  ASSERT_TRUE(client().select(kTagAc3, &selected));
  ASSERT_TRUE(client().command(kCmdOpen, {{0x08, 0x7ffffff0}, {0x14, 1}}));
  EXPECT_EQ(kRefused, client().word(0));
  Ac3Buffer buffer;
  client().createInputSegment(kInputSegmentBytes);
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer));
  quitServer();
  EXPECT_NE(std::string::npos, server().output().find("share memory attach fail\n"));
}

TEST_F(ProtocolTest, QuitEndsTheServerAndANewOneAttachesTheOldSegmentsByKey) {
  startAndConnect();
  client().createInputSegment(kInputSegmentBytes);
  Ac3Buffer buffer;
  ASSERT_TRUE(setUpAc3(client(), {}, &buffer));
  int outputId = client().word(0x04);
  // Size 0 without IPC_CREAT looks a segment up by its key and never creates one, so equal ids
  // before and after the quit mean that the segment itself survived.
  int blockId = shmget(keys().command, 0, 0);
  pid_t firstPid = server().pid();
  quitServer();
  EXPECT_EQ(-1, semget(keys().sem, 0, 0)) << "quit removes the semaphore set";
  EXPECT_EQ(blockId, shmget(keys().command, 0, 0));
  EXPECT_EQ(outputId, shmget(keys().output, 0, 0));

  startServer();
  // Read through the first client's mapping, which was made before the quit. Seeing the new pid
  // there shows that the new server uses the same block and not a fresh one.
  EXPECT_EQ(server().pid(), client().word(kPidOffset)) << "the new server wrote into the old block";
  EXPECT_NE(firstPid, server().pid());
  // The first client's semaphore set went away with the quit, so commands to the new server need a
  // new connection.
  AudioClient second(keys());
  ASSERT_TRUE(second.connect());
  // Start-up adds one done token. It has to be taken before the first command, or the wait for
  // that command's answer would return at once.
  ASSERT_TRUE(second.takeStartToken());
  second.createInputSegment(kInputSegmentBytes);
  ASSERT_TRUE(setUpAc3(second, {}, &buffer));
  EXPECT_EQ(outputId, second.word(0x04));
  // Quit removes the semaphore set, so the test waits for the process to exit with status 0
  // instead of for a done token.
  ASSERT_TRUE(second.send(kCmdQuit));
  EXPECT_EQ(0, server().waitForExit(kExitMilliseconds));
}

}  // namespace
}  // namespace audiosrv_test
