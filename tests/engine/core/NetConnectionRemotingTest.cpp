// NetConnection to a remoting gateway, inside the player: calls collected into one request per
// tick, the requests the sandbox refuses, and the completion of a gateway URI.
#include "ScriptMovieFixture.h"

#include "core/RequestRules.h"
#include "foundation/Allocator.h"
#include "net/amf/GAPPacket.h"
#include "net/security/SecurityCallbackData.h"
#include "net/rtmp/TeleSocket.h"
#include "support/TestAllocator.h"

#include <string>

namespace netconnectionremoting {

using scriptrig::Lines;

// Rules that let every URL be asked for and refuse every decision that waits for an answer.
class RefusingRules final : public RequestRules {
 public:
  bool URLRequestPermitted(CorePlayer*, const char*, SecurityContext*, int32_t) override { return true; }
  void CheckRequestSecurity(SecurityCallbackData* record) override {
    ++refused;
    SecurityCallbackData::ReceiveResult(record, false);
  }
  int refused = 0;
};

const std::string kConnect =
    "push \"r\", 0, \"Object\"\nnewObject\nsetVariable\n"
    "push \"r\"\ngetVariable\npush \"onResult\"\nfunction2 (v:r1) {\npush \"result\"\ntrace\n}\nsetMember\n"
    "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
    "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
    "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
    "push \"gw\", 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n"
    "push \"r\"\ngetVariable\npush \"svc\", 2, \"nc\"\ngetVariable\npush \"call\"\ncallMethod\npop\n";

class NetConnectionRemotingTest : public ScriptMovieFixture {
 protected:
  // Plays the connect and call under rules that refuse the request; the status traced.
  void ExpectRefusal(int version, const char* status) {
    RefusingRules rules;
    player->Requests().SetRules(&rules);
    Lines lines = Play(FramesMovie(version, {kConnect + "stop"}), 3);
    EXPECT_EQ(rules.refused, 1);
    EXPECT_EQ(lines, (Lines{"true", status}));
    TeleSocket* socket = player->TeleSockets();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->ResponderObject(1), nullptr) << "the refused call's responder went";
    // The packet that was sent waits for nothing more.
    ASSERT_NE(socket->Packets(), nullptr);
    ASSERT_NE(socket->Packets()->next, nullptr);
    EXPECT_EQ(socket->Packets()->next->Outstanding(), 0u);
    player->Requests().SetRules(nullptr);
  }
};

TEST_F(NetConnectionRemotingTest, ARefusedRequestOfSwf7IsProhibited) {
  ExpectRefusal(7, "status NetConnection.Call.Prohibited");
}

TEST_F(NetConnectionRemotingTest, ARefusedRequestBeforeSwf7Failed) {
  ExpectRefusal(6, "status NetConnection.Call.Failed");
}

// A gateway on a port the request rules refuse for HTTP fails at once, as any refused URL;
// the same host on another port, or an RTMP server on that port, is asked for.
TEST_F(NetConnectionRemotingTest, AGatewayOnAPortTheRulesRefuseFailsToConnect) {
  struct Case {
    const char* uri;
    Lines traced;
  } cases[] = {
      {"http://example.com:25/gw", {"status NetConnection.Connect.Failed", "false"}},
      {"http://example.com:6000/gateway.php", {"status NetConnection.Connect.Failed", "false"}},
      {"http://example.com:8080/gw", {"true"}},
      {"http://example.com/gw", {"true"}},
  };
  std::string script;
  Lines expected;
  for (const Case& c : cases) {
    script += "push \"" + std::string(c.uri) +
              "\"\ntrace\n"
              "push \"nc\", 0, \"NetConnection\"\nnewObject\nsetVariable\n"
              "push \"nc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\n"
              "push \"status \"\npush r1, \"code\"\ngetMember\nadd2\ntrace\n}\nsetMember\n"
              "push \"" +
              c.uri + "\", 1, \"nc\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n";
    expected.push_back(c.uri);
    expected.insert(expected.end(), c.traced.begin(), c.traced.end());
  }
  EXPECT_EQ(Play(FramesMovie(8, {script + "stop"}), 2), expected);
}

TEST(NetConnectionUriTest, GatewayAndServerUrisAreCompletedAgainstTheMovie) {
  struct Case {
    const char* uri;
    const char* movie;
    const char* canonical;  // null: cannot be completed
  } cases[] = {
      {"rtmp:/app", "http://movies.example.com:8080/dir/movie.swf", "rtmp://movies.example.com/app"},
      {"rtmp::1936/app/inst", "http://movies.example.com/dir/movie.swf", "rtmp://movies.example.com:1936/app/inst"},
      {"rtmp:/app", "file:///home/user/movie.swf", "rtmp://localhost/app"},
      {"rtmp:app", "http://movies.example.com/dir/movie.swf", nullptr},
      {"rtmpe:app", "http://movies.example.com/dir/movie.swf", nullptr},
      {"rtmp://other.example.com/app", "http://movies.example.com/movie.swf", "rtmp://other.example.com/app"},
      {"rtmp:", "http://movies.example.com/movie.swf", nullptr},
      {"gateway.php", "http://movies.example.com/dir/movie.swf?x=/y", "http://movies.example.com/dir/gateway.php"},
      {"/flashservices/gateway", "http://movies.example.com/dir/movie.swf",
       "http://movies.example.com/flashservices/gateway"},
      {"http:/gw", "https://secure.example.com/movie.swf", "http://secure.example.com/gw"},
      {"gateway.php", "file:///home/user/movie.swf", nullptr},
  };
  TestAllocator allocator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    char* canonical = TeleSocket::CanonicalizeUriPath(&allocator, c.uri, c.movie);
    if (!c.canonical) {
      EXPECT_EQ(canonical, nullptr) << canonical;
    } else {
      ASSERT_NE(canonical, nullptr);
      EXPECT_STREQ(canonical, c.canonical);
    }
    AllocatorFree(canonical);
  }
}

}  // namespace netconnectionremoting
