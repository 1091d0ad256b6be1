// NetConnection to an RTMP server through the fake host's sockets: the ports tried when the
// host refuses to open a socket, and no second port once the host took the open.
#include "ScriptMovieFixture.h"

#include "net/rtmp/TeleSocket.h"

#include <string>
#include <vector>

namespace netconnectionrtmp {

using scriptrig::Lines;

const std::string kConnectToServer =
    "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
    "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
    "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
    "push \"rtmp://127.0.0.1/app\", 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\nstop\n";

class NetConnectionRtmpTest : public ScriptMovieFixture {
 protected:
  void SetUp() override {
    ScriptMovieFixture::SetUp();
    // The device has sockets.
    host.SetAnswer(9, 7, 0x80);
    host.openSocket = [this](PX_Object*, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo*) -> int16_t {
      ports.push_back(info->port);
      info->socketId = uint32_t(ports.size());
      return accept ? 1 : 0;
    };
  }
  std::vector<int> ports;
  bool accept = false;
};

TEST_F(NetConnectionRtmpTest, AHostThatRefusesAtOnceIsAskedForTheNextPorts) {
  Lines lines = Play(FramesMovie(8, {kConnectToServer}), 4);
  EXPECT_EQ(ports, (std::vector<int>{1935, 443, 80}));
  EXPECT_EQ(lines, (Lines{"true", "status NetConnection.Connect.Failed"}));
  EXPECT_EQ(player->TeleSockets(), nullptr);
}

TEST_F(NetConnectionRtmpTest, AHostThatFailsLaterGetsNoOtherPort) {
  accept = true;
  Play(FramesMovie(8, {kConnectToServer}), 2);
  ASSERT_EQ(ports, (std::vector<int>{1935}));
  ZI_NotifySocketStatus(handle, 1, -1);
  Tick(3);
  EXPECT_EQ(ports, (std::vector<int>{1935}));
  EXPECT_EQ(Traces(), (Lines{"true", "status NetConnection.Connect.Failed"}));
}

}  // namespace netconnectionrtmp
