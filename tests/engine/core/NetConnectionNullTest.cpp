// NetConnection objects connected to no server (connect(null)): the status they hear, what
// their calls do, and how long the player keeps them and their connection.
#include "ScriptMovieFixture.h"

#include "net/rtmp/KopekObjectPool.h"
#include "net/rtmp/TeleSocket.h"
#include "net/rtmp/TeleStreamLink.h"
#include "script/ScriptObject.h"

#include <string>

namespace netconnectionnull {

using scriptrig::Lines;

// nc = new NetConnection(), whose onStatus traces "status <code> <level>".
const std::string kMake =
    "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
    "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
    "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\npush \" \"\nadd2\npush r1, "
    "\"level\"\ngetMember\nadd2\ntrace\n}\n"
    "setMember\n";
const std::string kConnectNull = "push null, 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n";
const std::string kIsConnected = "push \"nc\"\ngetVariable\npush \"isConnected\"\ngetMember\ntrace\n";
const std::string kClose = "push 0, \"nc\"\ngetVariable\npush \"close\"\ncallMethod\npop\n";

int SocketCount(PlatformPlayer* player) {
  int count = 0;
  for (TeleSocket* socket = player->TeleSockets(); socket; socket = socket->next) ++count;
  return count;
}

class NetConnectionNullTest : public ScriptMovieFixture {};

TEST_F(NetConnectionNullTest, ConnectsAtOnceIgnoresCallsAndClosesWithItsStatus) {
  // The responder's onResult must never run: a call on a connection to no server does nothing.
  const std::string call =
      "push \"r\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"r\"\ngetVariable\npush \"onResult\"\nfunction2 (v:r1) {\npush \"result\"\ntrace\n}\nsetMember\n"
      "push 7, \"r\"\ngetVariable\npush \"echo\", 3, \"nc\"\ngetVariable\npush \"call\"\ncallMethod\npop\n";
  Lines lines = Play(FramesMovie(7, {kMake + kConnectNull + kIsConnected + call, kClose + kIsConnected + "stop"}), 3);
  EXPECT_EQ(lines, (Lines{"status NetConnection.Connect.Success status", "true", "true",
                          "status NetConnection.Connect.Closed status", "false"}));
  // The closed connection leaves the player's list on the next tick.
  Tick();
  EXPECT_EQ(SocketCount(player), 0);
}

TEST_F(NetConnectionNullTest, AConnectInsideItsOwnStatusCallDoesNothing) {
  const std::string reconnect =
      "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
      "push r1, \"code\"\ngetMember\ntrace\n"
      "push null, 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n}\nsetMember\n";
  Lines lines = Play(FramesMovie(7, {kMake + reconnect + kConnectNull + "stop"}), 2);
  EXPECT_EQ(lines, (Lines{"NetConnection.Connect.Success", "false", "true"}));
  EXPECT_EQ(SocketCount(player), 1);
}

TEST_F(NetConnectionNullTest, APooledObjectLivesWhileItsConnectionDoesAndGoesOnceClosed) {
  // f makes a connection that only the pool holds; g makes one the movie holds until it closes
  // it and lets go.
  const std::string frame1 =
      "push \"f\"\nfunction2 () {\npush \"c\", 0, \"NetConnection\"\nnewObject\nstoreRegister r1\npop\n"
      "push null, 1, r1, \"connect\"\ncallMethod\npop\n}\ndefineLocal\n"
      "push 0, \"f\"\ncallFunction\npop\n" +
      kMake + kConnectNull;
  Play(FramesMovie(7, {frame1, "", kClose + "push \"nc\"\ndelete2\npop\nstop"}), 1);
  KopekObjectPool* pool = player->KopekObjects();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->Count(), 2u);
  Tick();
  Collect();
  EXPECT_EQ(pool->Count(), 2u) << "connected objects stay through ticks and collections";
  EXPECT_EQ(SocketCount(player), 2);
  for (TeleSocket* socket = player->TeleSockets(); socket; socket = socket->next) {
    EXPECT_TRUE(socket->HasScriptObject());
  }
  Tick();
  Collect();
  EXPECT_EQ(pool->Count(), 1u) << "the closed connection's object went";
  Tick();
  EXPECT_EQ(SocketCount(player), 1);
}

TEST_F(NetConnectionNullTest, AnObjectThatNeverConnectedGoesWithItsLastReference) {
  const std::string frame =
      "push \"f\"\nfunction2 () {\npush 0, \"NetConnection\"\nnewObject\npop\n}\ndefineLocal\n"
      "push 0, \"f\"\ncallFunction\npop\nstop";
  Play(FramesMovie(7, {frame}), 1);
  ASSERT_NE(player->KopekObjects(), nullptr);
  EXPECT_EQ(player->KopekObjects()->Count(), 1u);
  Tick();
  EXPECT_EQ(player->KopekObjects()->Count(), 0u);
}

// The methods work on this when the first object along its prototype chain that is not a plain
// object is a NetConnection: subclass instances connect and close; an object of another kind
// that borrows the method, or a plain object that only inherits the methods, gets nothing.
TEST_F(NetConnectionNullTest, SubclassInstancesConnectAndOtherObjectsAreRefused) {
  // o.onStatus traces "status <code>"; then o.connect(null) is traced, and o.close() runs.
  const auto connectAndClose = [](const std::string& make) {
    return make +
           "push \"o\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
           "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
           "push null, 1, \"o\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n"
           "push 0, \"o\"\ngetVariable\npush \"close\"\ncallMethod\npop\n";
  };
  const std::string subclassByPrototype =
      "push \"Sub\"\nfunction () {\n}\nsetVariable\n"
      "push \"Sub\"\ngetVariable\npush \"prototype\", 0, \"NetConnection\"\nnewObject\nsetMember\n"
      "push \"o\", 0, \"Sub\"\nnewObject\nsetVariable\n";
  const std::string subclassCallingTheConstructor =
      "push \"Sub\"\nfunction () {\npush \"this\"\ngetVariable\npush 1, \"NetConnection\"\ngetVariable\n"
      "push \"call\"\ncallMethod\npop\n}\nsetVariable\n"
      "push \"Sub\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"__proto__\", \"NetConnection\"\ngetVariable\n"
      "push \"prototype\"\ngetMember\nsetMember\n"
      "push \"o\", 0, \"Sub\"\nnewObject\nsetVariable\n";
  const std::string plainInheritingTheMethods =
      "push \"o\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"o\"\ngetVariable\npush \"__proto__\", \"NetConnection\"\ngetVariable\npush \"prototype\"\ngetMember\n"
      "setMember\n";
  const std::string documentBorrowingTheMethods =
      "push \"o\", 0, \"XML\"\nnewObject\nsetVariable\n"
      "push \"o\"\ngetVariable\npush \"connect\", \"NetConnection\"\ngetVariable\npush \"prototype\"\ngetMember\n"
      "push \"connect\"\ngetMember\nsetMember\n"
      "push \"o\"\ngetVariable\npush \"close\", \"NetConnection\"\ngetVariable\npush \"prototype\"\ngetMember\n"
      "push \"close\"\ngetMember\nsetMember\n";
  const Lines connected = {"status NetConnection.Connect.Success", "true", "status NetConnection.Connect.Closed"};
  const Lines refused = {"undefined"};
  struct Case {
    const char* what;
    std::string make;
    const Lines& traced;
  } cases[] = {
      {"a subclass whose prototype is a NetConnection", subclassByPrototype, connected},
      {"a subclass whose constructor runs NetConnection's", subclassCallingTheConstructor, connected},
      {"a plain object that only inherits the methods", plainInheritingTheMethods, refused},
      {"an XML document borrowing the methods", documentBorrowingTheMethods, refused},
  };
  // One movie plays every case in turn, each after a line naming it.
  std::string script;
  Lines expected;
  for (const Case& c : cases) {
    script += "push \"" + std::string(c.what) + "\"\ntrace\n" + connectAndClose(c.make);
    expected.push_back(c.what);
    expected.insert(expected.end(), c.traced.begin(), c.traced.end());
  }
  EXPECT_EQ(Play(FramesMovie(7, {script + "stop"}), 3), expected);
}

TEST_F(NetConnectionNullTest, ContentFromALocalMfpFileGetsNoConnection) {
  Feed(FramesMovie(7, {kMake + kConnectNull + kIsConnected + "stop"}), "file:///movies/menu.mfp");
  Tick(3);
  // connect answers nothing and the object stays unconnected.
  EXPECT_EQ(Traces(), (Lines{"undefined", "false"}));
  EXPECT_EQ(SocketCount(player), 0);
  ASSERT_NE(player->KopekObjects(), nullptr);
  EXPECT_EQ(player->KopekObjects()->Count(), 0u) << "the constructor's hook did nothing either";
}

// A stream of a connection to no server, as the NetStream side links one.
struct RecordingStream : TeleStreamLink {
  uint32_t LinkStreamId() const override { return 0; }
  void LinkProcessCmdMessages() override { steps += "c"; }
  void LinkUpdateDataMessages() override { steps += "d"; }
  bool LinkUpdateAudioVideo() override {
    steps += "a";
    return false;
  }
  void LinkReceiveMessage(KPMessage*) override {}
  void LinkSocketGone() override { gone = true; }
  std::string steps;
  bool gone = false;
};

TEST_F(NetConnectionNullTest, ItsStreamsRunEachTickAndHearWhenTheConnectionGoes) {
  Play(FramesMovie(7, {kMake + kConnectNull, "", kClose + "stop"}), 1);
  ASSERT_EQ(SocketCount(player), 1);
  TeleSocket* socket = player->TeleSockets();
  RecordingStream first;
  RecordingStream second;
  socket->AddStream(&first);
  socket->AddStream(&second);
  Tick();
  EXPECT_EQ(first.steps, "cda");
  EXPECT_EQ(second.steps, "cda");
  socket->RemoveStream(&second);
  Tick();
  EXPECT_TRUE(first.gone) << "closing the connection lets its streams go";
  EXPECT_FALSE(second.gone);
  EXPECT_EQ(second.steps, "cda");
}

}  // namespace netconnectionnull
