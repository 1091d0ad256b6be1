// XMLSocket objects against the fake host's Socket group: the connect request and its
// sandbox check, what send hands the host, the framing of received bytes into onData, the
// close paths, the table's limit and the outgoing queue's growth.
#include "MovieHost.h"

#include "asm/ActionAsm.h"
#include "core/CorePlayer.h"
#include "core/natives/XMLSocketNatives.h"
#include "foundation/Allocator.h"
#include "net/socket/NetSocketQueue.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityCallbackData.h"
#include "net/rtmp/PlatformPrimitiveSocket.h"
#include "net/socket/SocketConnector.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "support/PlayerState.h"
#include "support/TestAllocator.h"
#include "support/XMLSocketScript.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace xmlsockettest {

constexpr uint32_t kFrameMs = 42;
constexpr int kDeviceControlGroup = 9;
constexpr int kCapabilitiesSlot = 7;
constexpr int64_t kSocketCapability = 0x80;

Bytes SocketMovie(const xmlsocketscript::Options& options, int version = 8) {
  actionasm::AssembleResult code = actionasm::Assemble(xmlsocketscript::FrameScript(options));
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(version, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(swf::DoAction(code.bytes));
  movie.Add(swf::ShowFrame());
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// A host whose Socket group opens sockets under rising ids, records what it is sent and
// closed, and answers sends as the test says.
class XMLSocketTest : public ::testing::Test {
 protected:
  struct Opened {
    std::string host;
    uint16_t port;
    uint16_t kind;
    uint16_t resolve;
  };

  void SetUp() override {
    host.host.SetAnswer(kDeviceControlGroup, kCapabilitiesSlot, kSocketCapability);
    host.host.openSocket = [this](PX_Object*, ZI_SocketConnectionInfo* info, const ZI_PlayerEventInfo*) -> int16_t {
      opened.push_back({info->host ? info->host : "(null)", info->port, info->kind, info->resolve});
      if (!acceptOpen) return 0;
      info->socketId = nextId++;
      return 1;
    };
    host.host.closeSocket = [this](PX_Object*, uint32_t id) -> int16_t {
      closed.push_back(id);
      return 1;
    };
    host.host.socketSend = [this](PX_Object*, uint32_t id, ZI_NetworkBufferInfo* buffer) -> int16_t {
      EXPECT_EQ(buffer->capacity, buffer->filled);
      offers.emplace_back(reinterpret_cast<const char*>(buffer->buffer), buffer->filled);
      if (sendAnswer > 0) wire[id] += offers.back();
      return sendAnswer;
    };
  }

  void Play(const xmlsocketscript::Options& options, const char* url = nullptr, int version = 8) {
    Bytes movie = SocketMovie(options, version);
    ASSERT_EQ(url ? host.Load(movie, url) : host.Load(movie), 1u);
    host.Tick(2, kFrameMs);
  }
  PlatformPlayer* Player() { return host.player->player; }
  // The traced texts, without the debug line's trace("...") around them.
  static std::vector<std::string> Unwrapped(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
      const bool wrapped =
          line.size() >= 9 && line.compare(0, 7, "trace(\"") == 0 && line.compare(line.size() - 2, 2, "\")") == 0;
      texts.push_back(wrapped ? line.substr(7, line.size() - 9) : line);
    }
    return texts;
  }
  std::vector<std::string> Traces() const { return Unwrapped(host.host.debugTexts); }
  bool Traced(const std::string& line) const {
    for (const std::string& text : Traces()) {
      if (text == line) return true;
    }
    return false;
  }
  int32_t Status(uint32_t id, int32_t status) { return ZI_NotifySocketStatus(host.player, id, status); }
  int16_t Receive(uint32_t id, const std::string& bytes) {
    std::string copy = bytes;
    ZI_NetworkBufferInfo info = {reinterpret_cast<uint8_t*>(&copy[0]), uint32_t(copy.size()), uint32_t(copy.size()), 0};
    uint32_t out = 7;
    return ZI_SocketRecv(host.player, id, &info, &out);
  }
  // The lines traced after the first n.
  std::vector<std::string> TracesAfter(size_t n) const {
    const std::vector<std::string> all = Traces();
    return std::vector<std::string>(all.begin() + long(std::min(n, all.size())), all.end());
  }

  // The exchange with another host's master socket policy file, up to its answer.
  void AskMasterSocketPolicyFile(const std::string& onConnect = "");
  void AnswerPolicy(const std::string& ports);

  std::vector<Opened> opened;
  std::vector<uint32_t> closed;
  std::vector<std::string> offers;
  std::map<uint32_t, std::string> wire;
  bool acceptOpen = true;
  int16_t sendAnswer = 1;
  uint32_t nextId = 11;
  // Last, so that it goes first: the player closes its sockets as it is destroyed.
  MovieHost host;
};

TEST_F(XMLSocketTest, ConnectAsksTheHostOnceTheSandboxAllowsAndReportsTheOutcome) {
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].host, "127.0.0.1");
  EXPECT_EQ(opened[0].port, 4000);
  EXPECT_EQ(opened[0].kind, 0);
  EXPECT_EQ(opened[0].resolve, 0);
  EXPECT_TRUE(Traced("connect true"));
  EXPECT_EQ(Player()->Sockets().Count(), 1u);

  // Connected twice: one event, one onConnect.
  EXPECT_EQ(Status(11, 0), 1);
  EXPECT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(TracesAfter(1), std::vector<std::string>{"onConnect [true]"});
}

TEST_F(XMLSocketTest, PortsOutsideTheSixteenBitRangeAreRefusedWithoutARequest) {
  for (const char* port : {"65536", "0", "-1", "100000"}) {
    SCOPED_TRACE(port);
    MovieHost fresh;
    fresh.host.SetAnswer(kDeviceControlGroup, kCapabilitiesSlot, kSocketCapability);
    ASSERT_EQ(fresh.Load(SocketMovie({"\"127.0.0.1\"", port, "", "", ""})), 1u);
    fresh.Tick(3, kFrameMs);
    EXPECT_EQ(Unwrapped(fresh.host.debugTexts), std::vector<std::string>{"connect false"});
    EXPECT_EQ(fresh.host.CallCount(SI_Group_Socket, 0), 0);
  }
  // The highest port is a port like any other.
  Play({"\"127.0.0.1\"", "65535", "", "", ""});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].port, 65535);
}

TEST_F(XMLSocketTest, ANullHostIsTheMovieOwnHostOrNoneForALocalMovie) {
  struct Case {
    const char* url;
    const char* expectedHost;
  } cases[] = {
      {"http://127.0.0.1:8123/movies/m.swf", "127.0.0.1"},
      {"http://www.site.example/m.swf", "www.site.example"},
      {"file:///movies/m.swf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    MovieHost fresh;
    fresh.host.SetAnswer(kDeviceControlGroup, kCapabilitiesSlot, kSocketCapability);
    fresh.host.openSocket = host.host.openSocket;
    ASSERT_EQ(fresh.Load(SocketMovie({"null", "8124", "", "", ""}), c.url), 1u);
    fresh.Tick(2, kFrameMs);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host, c.expectedHost);
    EXPECT_EQ(opened[0].port, 8124);
  }
}

// Another host is asked for its master socket policy file first, over a socket of its own to
// port 843 that asks the host to report the address it resolves: no XML socket is tried
// before that file decides, the request goes out once connected, and the address the host
// reports reaches the file and the request waiting on it. The player runs on the host's clock
// here, so the ticks reach the policy files' per-tick service and the answer is followed to
// the decision.
void XMLSocketTest::AskMasterSocketPolicyFile(const std::string& onConnect) {
  host.UseHostClock(10000);
  Play({"\"127.0.0.2\"", "8125", onConnect, "", ""}, "http://127.0.0.1/m.swf");
  host.Tick(2, kFrameMs);
  EXPECT_TRUE(Traced("connect true"));
  ASSERT_EQ(opened.size(), 1u) << "only the policy socket";
  EXPECT_EQ(opened[0].host, "127.0.0.2");
  EXPECT_EQ(opened[0].port, 843);
  EXPECT_EQ(opened[0].resolve, 1);
  EXPECT_EQ(Status(11, 0), 1);
  host.Tick(2, kFrameMs);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0], std::string("<policy-file-request/>", 23));
  ZI_IpInfo address = {};
  address.address[0] = 10;
  address.address[1] = 1;
  address.address[2] = 2;
  address.address[3] = 3;
  address.port = 843;
  EXPECT_EQ(ZI_NotifyResolvedAddress(host.player, 11, &address), 1);
  PolicyFile* master = Player()->PolicyFiles().Files();
  ASSERT_NE(master, nullptr);
  EXPECT_STREQ(master->requestedUrl, "xmlsocket://127.0.0.2:843");
  EXPECT_EQ(master->address.IPv4(), 0x0A010203u);
  ASSERT_NE(master->waitingHead, nullptr);
  EXPECT_EQ(master->waitingHead->address, 0x0A010203u);
  EXPECT_EQ(master->waitingHead->addressState, SecurityCallbackData::kAddressFromPolicyFile);
  EXPECT_FALSE(Traced("onConnect [false]"));
  EXPECT_FALSE(Traced("onConnect [true]"));
}

// The answer, with its zero byte, followed for a few frames.
void XMLSocketTest::AnswerPolicy(const std::string& ports) {
  const std::string document =
      "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" to-ports=\"" + ports + "\"/></cross-domain-policy>";
  EXPECT_EQ(Receive(11, document + std::string(1, '\0')), 1);
  host.Tick(6, kFrameMs);
  EXPECT_EQ(std::count(closed.begin(), closed.end(), 11u), 1) << "the policy socket is closed once";
}

TEST_F(XMLSocketTest, AnotherHostWaitsForItsMasterSocketPolicyFile) {
  AskMasterSocketPolicyFile();
  AnswerPolicy("8000-8200");
  // Allowed: the XML socket is opened now, to the address the policy came from.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].port, 8125);
  EXPECT_EQ(opened[1].host, "10.1.2.3");
  EXPECT_FALSE(Traced("onConnect [false]"));
  EXPECT_EQ(Status(12, 0), 1);
  host.Tick(1, kFrameMs);
  EXPECT_TRUE(Traced("onConnect [true]"));
}

// A connect made to the address the host's domain learned, that fails, is tried once more by
// name: that asks for a second master file of the same host and port. When the host reports
// the same address for it, the second file stands aside for the first (superseded) and the
// retry waiting on it is decided at once by the first file, without the second's answer.
TEST_F(XMLSocketTest, ASecondMasterFileOfTheSameAddressIsSupersededAndItsRetryDecided) {
  // The first successful onConnect connects once more.
  AskMasterSocketPolicyFile(
      "push r1\nnot\nif done\npush \"_root\"\ngetVariable\npush \"again\"\ngetMember\nif done\n"
      "push \"_root\"\ngetVariable\npush \"again\", true\nsetMember\n"
      "push 8125, \"127.0.0.2\", 2\n" +
      xmlsocketscript::Socket() + "push \"connect\"\ncallMethod\npop\ndone:\n");
  AnswerPolicy("8000-8200");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(Status(12, 0), 1);
  host.Tick(1, kFrameMs);
  ASSERT_TRUE(Traced("onConnect [true]"));
  // The second connect takes the address the domain learned from the first file.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].host, "10.1.2.3");
  EXPECT_EQ(opened[2].port, 8125);
  PolicyFile* first = Player()->PolicyFiles().Files();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->next, nullptr) << "the first file decided the second connect";

  // It fails: the retry by name asks for the host's master file once more, over a policy socket.
  EXPECT_EQ(Status(13, 2), 1);
  host.Tick(2, kFrameMs);
  EXPECT_TRUE(Traced("onConnect [false]"));
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[3].host, "127.0.0.2");
  EXPECT_EQ(opened[3].port, 843);
  EXPECT_EQ(opened[3].resolve, 1);
  PolicyFile* second = nullptr;
  for (PolicyFile* file = Player()->PolicyFiles().Files(); file; file = file->next) {
    if (file != first && !file->removed) second = file;
  }
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->requestedUrl, "xmlsocket://127.0.0.2:843");
  EXPECT_FALSE(second->address.IsValid());
  EXPECT_EQ(second->state, PolicyFile::kRequested);
  ASSERT_NE(second->waitingHead, nullptr) << "the retry waits for the second file";

  // The host resolves the name to the first file's address.
  EXPECT_EQ(Status(14, 0), 1);
  ZI_IpInfo address = {};
  address.address[0] = 10;
  address.address[1] = 1;
  address.address[2] = 2;
  address.address[3] = 3;
  address.port = 843;
  EXPECT_EQ(ZI_NotifyResolvedAddress(host.player, 14, &address), 1);
  EXPECT_EQ(second->state, PolicyFile::kSuperseded);
  EXPECT_EQ(second->waitingHead, nullptr) << "no record is left waiting on it";
  EXPECT_EQ(first->state, PolicyFile::kValid);
  // The first file allowed the retry: the XML socket is opened to that address again.
  host.Tick(1, kFrameMs);
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(opened[4].host, "10.1.2.3");
  EXPECT_EQ(opened[4].port, 8125);

  // An answer on the superseded file's socket decides nothing more.
  const size_t traced = Traces().size();
  EXPECT_EQ(Receive(14, "<cross-domain-policy/>" + std::string(1, '\0')), 1);
  host.Tick(2, kFrameMs);
  EXPECT_EQ(second->state, PolicyFile::kSuperseded);
  EXPECT_EQ(opened.size(), 5u);
  EXPECT_EQ(Status(15, 0), 1);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(TracesAfter(traced), std::vector<std::string>{"onConnect [true]"});
}

TEST_F(XMLSocketTest, AMasterSocketPolicyFileWithoutThePortRefusesTheConnection) {
  AskMasterSocketPolicyFile();
  AnswerPolicy("8126,9000-9100");
  EXPECT_EQ(opened.size(), 1u) << "no XML socket is opened";
  EXPECT_TRUE(Traced("onConnect [false]"));
  EXPECT_FALSE(Traced("onConnect [true]"));
  EXPECT_EQ(Player()->Sockets().Count(), 0u) << "neither socket is left";
}

TEST_F(XMLSocketTest, WithoutTheCapabilityConnectAnswersFalseAndNothingFollows) {
  host.host.SetAnswer(kDeviceControlGroup, kCapabilitiesSlot, 0);
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  host.Tick(2, kFrameMs);
  EXPECT_EQ(Traces(), std::vector<std::string>{"connect false"});
  EXPECT_TRUE(opened.empty());
}

TEST_F(XMLSocketTest, AHostThatRefusesTheSocketIsAFailedConnect) {
  acceptOpen = false;
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"onConnect [false]", "connect true"}));
  EXPECT_EQ(Player()->Sockets().Count(), 0u);
}

TEST_F(XMLSocketTest, SendQueuesEachValueAndAZeroByteAndWritesOnceConnected) {
  xmlsocketscript::Options options{"\"127.0.0.1\"", "4000", "", "", ""};
  // Sent before the connection is up, and again from onConnect.
  options.onConnect = xmlsocketscript::Send("push 1, \"x\"\n", 2);
  Play(options);
  EXPECT_TRUE(offers.empty()) << "nothing is written while connecting";
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(wire[11], std::string("x1\0", 3));

  // A host that takes nothing keeps the bytes queued; the next flush offers them all again.
  sendAnswer = 0;
  offers.clear();
  XMLScriptSocket* socket = static_cast<XMLScriptSocket*>(Player()->Sockets().Find(11));
  ASSERT_NE(socket, nullptr);
  socket->Send(reinterpret_cast<const uint8_t*>("ab"), 2);
  socket->FlushOutput();
  sendAnswer = -1;
  socket->FlushOutput();
  sendAnswer = 1;
  socket->FlushOutput();
  EXPECT_EQ(offers, (std::vector<std::string>{"ab", "ab", "ab"}));
  EXPECT_EQ(wire[11], std::string("x1\0ab", 5)) << "nothing twice, nothing lost";
  EXPECT_TRUE(socket->outQueue.Empty());

  // Bytes the host refused go out on a later tick without another send.
  sendAnswer = 0;
  socket->Send(reinterpret_cast<const uint8_t*>("cd"), 2);
  socket->FlushOutput();
  EXPECT_FALSE(socket->outQueue.Empty());
  sendAnswer = 1;
  host.Tick(1, kFrameMs);
  EXPECT_EQ(wire[11], std::string("x1\0abcd", 7));
  EXPECT_TRUE(socket->outQueue.Empty());
}

TEST_F(XMLSocketTest, WithTheSystemCodePageSendWritesCodePageBytes) {
  struct Case {
    bool useCodepage;
    std::string wire;
  } cases[] = {
      {false, std::string("caf\xC3\xA9\0", 6)},
      {true, std::string("caf\xE9\0", 5)},  // the fake host's code page is Windows-1252
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.useCodepage);
    wire.clear();
    MovieHost fresh;
    fresh.host.SetAnswer(kDeviceControlGroup, kCapabilitiesSlot, kSocketCapability);
    fresh.host.openSocket = host.host.openSocket;
    fresh.host.socketSend = host.host.socketSend;
    xmlsocketscript::Options options{"\"127.0.0.1\"", "4000", "", "", ""};
    options.onConnect = xmlsocketscript::Send("push \"caf\xC3\xA9\"\n", 1);
    const std::string prelude =
        c.useCodepage ? "push \"System\"\ngetVariable\npush \"useCodepage\", true\nsetMember\n" : "";
    actionasm::AssembleResult code = actionasm::Assemble(prelude + xmlsocketscript::FrameScript(options));
    ASSERT_TRUE(code.ok) << code.ErrorText();
    swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
    movie.Add(swf::DoAction(code.bytes));
    movie.Add(swf::ShowFrame());
    ASSERT_EQ(fresh.Load(movie.Write()), 1u);
    fresh.Tick(2, kFrameMs);
    const uint32_t id = nextId - 1;
    ASSERT_EQ(ZI_NotifySocketStatus(fresh.player, id, 0), 1);
    fresh.Tick(1, kFrameMs);
    EXPECT_EQ(wire[id], c.wire);
  }
}

TEST_F(XMLSocketTest, ReceivedBytesAreSplitIntoMessagesAtTheirZeroBytes) {
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  const size_t before = Traces().size();
  struct Step {
    std::string bytes;
    std::vector<std::string> delivered;
  } steps[] = {
      {std::string("a\0b", 3), {"onData [a]"}},
      {std::string("c\0", 2), {"onData [bc]"}},
      {std::string("\0\0", 2), {"onData []", "onData []"}},
      // U+4E2D U+6587 in both byte orders, units without zero bytes.
      {std::string("\xFE\xFF\x4E\x2D\x65\x87\0", 7), {"onData [\xE4\xB8\xAD\xE6\x96\x87]"}},
      {std::string("\xFF\xFE\x2D\x4E\x87\x65\0", 7), {"onData [\xE4\xB8\xAD\xE6\x96\x87]"}},
      // An odd byte after the units is not a unit.
      {std::string("\xFE\xFF\x4E\x2D\x41\0", 6), {"onData [\xE4\xB8\xAD]"}},
      {std::string("<a b=\"1\"/>\0", 11), {"onData [<a b=\"1\"/>]"}},
      {std::string("\xC3\xA9t\xC3\xA9\0", 6), {"onData [\xC3\xA9t\xC3\xA9]"}},
  };
  size_t seen = before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes);
    EXPECT_EQ(Receive(11, step.bytes), 1);
    host.Tick(1, kFrameMs);
    EXPECT_EQ(TracesAfter(seen), step.delivered);
    seen = Traces().size();
  }
}

TEST_F(XMLSocketTest, APeerCloseDeliversTheDataFirstThenOnCloseOnce) {
  xmlsocketscript::Options options{"\"127.0.0.1\"", "4000", "", "", ""};
  // A send after the close finds no socket.
  options.onClose = xmlsocketscript::Send("push \"late\"\n", 1);
  Play(options);
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  const size_t before = Traces().size();
  EXPECT_EQ(Receive(11, std::string("last\0", 5)), 1);
  EXPECT_EQ(Status(11, 1), 1);
  EXPECT_EQ(Status(11, 1), 0) << "the id is gone";
  host.Tick(2, kFrameMs);
  EXPECT_EQ(TracesAfter(before), (std::vector<std::string>{"onData [last]", "onClose"}));
  EXPECT_TRUE(closed.empty()) << "the host closed it itself";
  EXPECT_TRUE(offers.empty());
}

TEST_F(XMLSocketTest, CloseEndsTheHostSocketWithoutOnClose) {
  xmlsocketscript::Options options{"\"127.0.0.1\"", "4000", "", "", ""};
  options.onConnect = xmlsocketscript::Close();
  Play(options);
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(2, kFrameMs);
  EXPECT_EQ(closed, std::vector<uint32_t>{11});
  EXPECT_EQ(Player()->Sockets().Count(), 0u);
  // Whatever the host still reports names no socket.
  EXPECT_EQ(Status(11, 1), 0);
  EXPECT_EQ(Receive(11, std::string("x\0", 2)), 0);
  host.Tick(2, kFrameMs);
  EXPECT_FALSE(Traced("onClose"));
  EXPECT_FALSE(Traced("onData [x]"));
}

TEST_F(XMLSocketTest, AFailedConnectForgetsTheIdAndReportsFalse) {
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  EXPECT_EQ(Status(11, 2), 1);
  EXPECT_EQ(Player()->Sockets().Count(), 0u);
  host.Tick(1, kFrameMs);
  EXPECT_TRUE(Traced("onConnect [false]"));
  EXPECT_FALSE(Traced("onClose"));
}

TEST_F(XMLSocketTest, AHandlerThatConnectsAgainGetsANewSocketAndTheOldOneGoes) {
  xmlsocketscript::Options options{"\"127.0.0.1\"", "4000", "", "", ""};
  // onConnect (false) connects once more; the new socket's constructor empties the trash
  // while the old socket's handler is still running.
  options.onConnect =
      "push \"_root\"\ngetVariable\npush \"again\"\ngetMember\nif done\n"
      "push \"_root\"\ngetVariable\npush \"again\", true\nsetMember\n"
      "push 4001, \"127.0.0.1\", 2\n" +
      xmlsocketscript::Socket() + "push \"connect\"\ncallMethod\npop\ndone:\n";
  Play(options);
  ASSERT_EQ(Status(11, 2), 1);
  host.Tick(1, kFrameMs);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].port, 4001);
  ASSERT_EQ(Status(12, 0), 1);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"connect true", "onConnect [false]", "onConnect [true]"}));
  EXPECT_EQ(Player()->Sockets().Count(), 1u);
  // A third socket later empties the trash for good; the first is long gone by then.
  PlatformPrimitiveSocket primitive(Player(), Player());
  EXPECT_TRUE(primitive.Connect("127.0.0.1", 1935, nullptr));
  primitive.Close();
}

TEST_F(XMLSocketTest, FailedWhileConnectedIsAClose) {
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(Status(11, 2), 1);
  host.Tick(1, kFrameMs);
  EXPECT_TRUE(Traced("onClose"));
  EXPECT_FALSE(Traced("onConnect [false]"));
}

TEST_F(XMLSocketTest, AMessageWithoutItsEndPastOneMebibyteClosesTheConnection) {
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  const size_t before = Traces().size();
  EXPECT_EQ(Receive(11, std::string("done\0", 5) + std::string(4096, 'a')), 1);
  const std::string block(4096, 'b');
  for (uint32_t sent = 4096; sent <= XMLScriptSocket::kMaxMessageBytes; sent += 4096) Receive(11, block);
  EXPECT_EQ(closed, std::vector<uint32_t>{11});
  EXPECT_EQ(Player()->Sockets().Count(), 0u);
  EXPECT_EQ(Receive(11, block), 0);
  host.Tick(3, kFrameMs);
  EXPECT_EQ(TracesAfter(before), (std::vector<std::string>{"onData [done]", "onClose"}));
}

TEST_F(XMLSocketTest, ASixthSocketIsRefusedWithoutReachingTheHost) {
  std::string script;
  // Six sockets on six objects, each traced by its index.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "s" + std::to_string(i);
    script += "push \"" + name + "\"\npush 0, \"XMLSocket\"\nnewObject\nsetVariable\n";
    script += "push \"" + name + "\"\ngetVariable\npush \"onConnect\"\nfunction2 (ok:r1) {\npush \"" + name +
              " \"\npush r1\nadd2\ntrace\n}\nsetMember\n";
    script += "push 4000, \"127.0.0.1\", 2, \"" + name + "\"\ngetVariable\npush \"connect\"\ncallMethod\npop\n";
  }
  actionasm::AssembleResult code = actionasm::Assemble(script + "stop\nend\n");
  ASSERT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, swf::Rect{0, 0, 2000, 2000}, 0x0C00);
  movie.Add(swf::DoAction(code.bytes));
  movie.Add(swf::ShowFrame());
  ASSERT_EQ(host.Load(movie.Write()), 1u);
  host.Tick(2, kFrameMs);
  EXPECT_EQ(opened.size(), 5u);
  EXPECT_EQ(Player()->Sockets().Count(), SocketConnector::kMaxSockets);
  EXPECT_TRUE(Traced("s5 false"));
}

TEST_F(XMLSocketTest, ReportsWithoutABufferOrForUnknownIdsChangeNothing) {
  Play({"\"127.0.0.1\"", "4000", "", "", ""});
  ASSERT_EQ(Status(11, 0), 1);
  host.Tick(1, kFrameMs);
  const size_t before = Traces().size();
  uint32_t out = 5;
  EXPECT_EQ(ZI_SocketRecv(host.player, 11, nullptr, &out), 0);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(Receive(12, std::string("x\0", 2)), 0);
  EXPECT_EQ(Status(12, 0), 0);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(TracesAfter(before), std::vector<std::string>{});
  EXPECT_EQ(Player()->Sockets().Count(), 1u);
}

TEST(NetSocketQueue, GrowsToFitABigBlockOrDoublesAndKeepsTheOrder) {
  TestAllocator allocator;
  {
    NetSocketQueue queue(&allocator);
    ASSERT_EQ(queue.Capacity(), 2048u);
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    ASSERT_TRUE(queue.Insert(big.data(), uint32_t(big.size())));
    EXPECT_EQ(queue.Capacity(), 2048u + 5000u);
    EXPECT_EQ(queue.Count(), 5000u);
  }
  {
    NetSocketQueue queue(&allocator);
    std::vector<uint8_t> bytes(2047, 'a');
    ASSERT_TRUE(queue.Insert(bytes.data(), 2047));
    EXPECT_EQ(queue.Capacity(), 2048u) << "2047 bytes fit without filling the ring";
    const uint8_t one = 'b';
    ASSERT_TRUE(queue.Insert(&one, 1));
    EXPECT_EQ(queue.Capacity(), 4096u);
    EXPECT_EQ(queue.Count(), 2048u);
  }
  {
    // A wrapped ring reads out in two pieces, and grows with its bytes in order.
    NetSocketQueue queue(&allocator);
    std::string expected;
    std::vector<uint8_t> chunk(1500);
    uint8_t next = 0;
    for (int round = 0; round < 6; ++round) {
      for (uint8_t& byte : chunk) byte = next++;
      ASSERT_TRUE(queue.Insert(chunk.data(), uint32_t(chunk.size())));
      expected.append(chunk.begin(), chunk.end());
      ASSERT_TRUE(queue.Remove(1000));
      expected.erase(0, 1000);
      const uint8_t *first, *second;
      uint32_t firstLength, secondLength;
      queue.GetPtrs(&first, &firstLength, &second, &secondLength);
      std::string got(reinterpret_cast<const char*>(first), firstLength);
      if (second) got.append(reinterpret_cast<const char*>(second), secondLength);
      ASSERT_EQ(got, expected) << "round " << round;
    }
    EXPECT_FALSE(queue.Remove(uint32_t(expected.size()) + 1));
    EXPECT_TRUE(queue.Remove(uint32_t(expected.size())));
    EXPECT_TRUE(queue.Empty());
  }
  {
    // Without memory to grow, nothing is queued.
    NetSocketQueue queue(&allocator);
    allocator.RefuseAll(true);
    std::vector<uint8_t> big(4000, 'z');
    EXPECT_FALSE(queue.Insert(big.data(), 4000));
    EXPECT_TRUE(queue.Empty());
    allocator.RefuseAll(false);
  }
}

// The raw socket of a streaming connection, with a connection of the test's own.
class RecordingOwner : public QSVSocketOwner {
 public:
  explicit RecordingOwner(PlatformPrimitiveSocket* primitive) : primitive_(primitive) {}
  void SocketReceived(const uint8_t* bytes, uint32_t length) override { received.append(bytes, bytes + length); }
  void SocketConnectFailed() override { ++failures; }
  void SocketClosed() override { ++closes; }
  PlatformPrimitiveSocket* PrimitiveSocket() override { return primitive_; }

  std::string received;
  int failures = 0;
  int closes = 0;

 private:
  PlatformPrimitiveSocket* primitive_;
};

TEST_F(XMLSocketTest, APrimitiveSocketConnectsSendsStraightToTheHostAndCloses) {
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, kFrameMs);
  PlatformPrimitiveSocket primitive(Player(), Player());
  RecordingOwner owner(&primitive);
  EXPECT_EQ(primitive.Send(reinterpret_cast<const uint8_t*>("x"), 1), 0) << "no socket yet";
  ASSERT_TRUE(primitive.Connect("127.0.0.1", 1935, &owner));
  EXPECT_TRUE(primitive.Connect("127.0.0.1", 1935, &owner)) << "while connecting";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].port, 1935);
  EXPECT_EQ(primitive.State(), PlatformPrimitiveSocket::kConnecting);
  ASSERT_EQ(Status(11, 0), 1);
  EXPECT_EQ(primitive.State(), PlatformPrimitiveSocket::kConnected);

  EXPECT_EQ(primitive.Send(reinterpret_cast<const uint8_t*>("abc"), 3), 1);
  EXPECT_EQ(offers, std::vector<std::string>{"abc"}) << "straight to the host, no queue";
  EXPECT_EQ(Receive(11, "\x03rtmp"), 1);
  EXPECT_EQ(owner.received, "\x03rtmp");
  host.Tick(1, kFrameMs);
  EXPECT_EQ(owner.failures, 0) << "success is polled, not told";

  primitive.Close();
  EXPECT_EQ(closed, std::vector<uint32_t>{11});
  EXPECT_EQ(primitive.State(), PlatformPrimitiveSocket::kIdle);
  EXPECT_EQ(primitive.Socket(), nullptr);
}

TEST_F(XMLSocketTest, APrimitiveSocketOwnerHearsOfAFailedConnectAndAPeerClose) {
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, kFrameMs);
  PlatformPrimitiveSocket primitive(Player(), Player());
  RecordingOwner owner(&primitive);
  ASSERT_TRUE(primitive.Connect("127.0.0.1", 1935, &owner));
  ASSERT_EQ(Status(11, 2), 1);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(owner.failures, 1);
  // The connection gives up its raw socket when told; the host socket is gone already.
  primitive.Close();
  EXPECT_TRUE(closed.empty());

  ASSERT_TRUE(primitive.Connect("127.0.0.1", 1936, &owner));
  ASSERT_EQ(Status(12, 0), 1);
  ASSERT_EQ(primitive.State(), PlatformPrimitiveSocket::kConnected);
  ASSERT_EQ(Status(12, 1), 1);
  host.Tick(2, kFrameMs);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.failures, 1);
  EXPECT_TRUE(closed.empty()) << "the host closed it itself";

  // A socket that dies is forgotten by its raw socket.
  ASSERT_TRUE(primitive.Connect("127.0.0.1", 1937, &owner));
  QSVSocket* socket = primitive.Socket();
  ASSERT_NE(socket, nullptr);
  primitive.NotifySocketDestroyed(socket);
  EXPECT_EQ(primitive.Socket(), nullptr);
  EXPECT_EQ(primitive.State(), PlatformPrimitiveSocket::kIdle);
  socket->Close(true);
  socket->deleted = 1;
}

}  // namespace xmlsockettest
