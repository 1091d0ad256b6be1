// The stage's TCP sockets against real loopback peers: connecting, the deadline of a
// connection that never completes (on the kernel's test clock), what reaches the engine and
// in which order, and sends that the operating system takes only in part.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "VireoXMLSocketManager.h"

namespace xmlsocketmanagertest {

using glint::SocketEngineEntries;
using glint::VireoBSDXMLSocket;
using glint::VireoXMLSocketManager;

// What the sockets reported, in order: "status <id> <status>" and "recv <id> <bytes>".
struct Reports {
  // Holds the order of the calls. Tests compare the whole vector, so a report made twice or too
  // early fails them as surely as a missing one.
  std::vector<std::string> events;
  // The bytes of every receive joined together without the socket's id, so it can be checked only
  // where a single socket gets data.
  std::string received;
};
// The entries are plain functions with no pointer back to the fixture, so they reach the running
// test's reports through this global. They don't check it for null: sockets may report only while
// a fixture has it set.
Reports* g_reports = nullptr;

// The bytes are appended by their filled count, so zero bytes survive. The event carries just the
// id, and a payload that arrives in several pieces gives several equal events.
int16_t RecordRecv(PX_Object*, uint32_t id, ZI_NetworkBufferInfo* buffer, uint32_t* out) {
  *out = 0;
  g_reports->events.push_back("recv " + std::to_string(id));
  g_reports->received.append(reinterpret_cast<const char*>(buffer->buffer), buffer->filled);
  return 1;
}

// The tests below expect status 0 for a connection made, 1 for one the peer closed and 2 for a
// connect that failed or ran out of time.
int32_t RecordStatus(PX_Object*, uint32_t id, int32_t status) {
  g_reports->events.push_back("status " + std::to_string(id) + " " + std::to_string(status));
  return 1;
}

const SocketEngineEntries kRecordingEntries = {&RecordRecv, &RecordStatus};

// A listener on 127.0.0.1 with a free port.
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    descriptor_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left 0, so bind lets the system choose a free one and getsockname reads it
    // back. If a step fails, the descriptor returns to -1, Ok() is false and the port stays 0.
    if (bind(descriptor_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(descriptor_, backlog) != 0 ||
        getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      close(descriptor_);
      descriptor_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  // The next connection, waited for at most two seconds; -1 without one.
  int Accept() {
    pollfd entry = {descriptor_, POLLIN, 0};
    // The descriptor is blocking, so accept alone could hang the test when no connection comes;
    // poll puts the bound on the wait.
    if (poll(&entry, 1, 2000) != 1) return -1;
    return accept(descriptor_, nullptr, nullptr);
  }
  uint16_t Port() const { return port_; }
  bool Ok() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
  uint16_t port_ = 0;
};

class XMLSocketManagerTest : public ::testing::Test {
 protected:
  XMLSocketManagerTest() : manager(HostTestKernel(), &kRecordingEntries) { g_reports = &reports; }
  ~XMLSocketManagerTest() override {
    // Closing the peers here covers tests that an ASSERT ends early.
    for (int descriptor : peers) close(descriptor);
    // This runs before the members are destroyed, so the manager's own destruction must not call
    // the recorders.
    g_reports = nullptr;
  }

  uint32_t Open(uint16_t port, const char* host = "127.0.0.1") {
    ZI_SocketConnectionInfo info = {};
    info.host = host;
    info.port = port;
    // Gives 0 for a refused open, which no socket has as its id; otherwise the id that OpenSocket
    // wrote into info.
    if (manager.OpenSocket(player(), &info, nullptr) != 1) return 0;
    return info.socketId;
  }
  int16_t Send(uint32_t id, const std::string& bytes) {
    // The buffer needs a mutable pointer, hence the copy. It is gone when Send returns, so the
    // socket must keep its own copy of any bytes it has yet to write.
    std::string copy = bytes;
    ZI_NetworkBufferInfo info = {reinterpret_cast<uint8_t*>(&copy[0]), uint32_t(copy.size()), uint32_t(copy.size()), 0};
    return manager.SocketSend(player(), id, &info);
  }
  // Services the sockets until the predicate holds, at most two seconds of real time.
  template <class Predicate>
  bool IterateUntil(Predicate done) {
    for (int i = 0; i < 2000; ++i) {
      // The pass comes before the test of the predicate, so at least one pass runs even if the
      // predicate already holds.
      manager.IterateState();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool HasEvent(const std::string& event) const {
    for (const std::string& e : reports.events) {
      if (e == event) return true;
    }
    return false;
  }
  // A made-up address that stands for the engine's player. The recorders ignore it, and nothing
  // may dereference it.
  static PX_Object* player() { return reinterpret_cast<PX_Object*>(uintptr_t(0x1000)); }

  Reports reports;
  VireoXMLSocketManager manager;
  std::vector<int> peers;
};

TEST_F(XMLSocketManagerTest, AConnectionIsReportedOnAPassNeverInsideOpen) {
  Listener listener;
  ASSERT_TRUE(listener.Ok());
  uint32_t id = Open(listener.Port());
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(reports.events.empty()) << "nothing is reported from inside the open call";
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  peers.push_back(peer);
  ASSERT_TRUE(IterateUntil([&] { return !reports.events.empty(); }));
  EXPECT_EQ(reports.events, std::vector<std::string>{"status " + std::to_string(id) + " 0"});
  // Ids are never reused and never 0.
  uint32_t second = Open(listener.Port());
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, id);
  EXPECT_EQ(manager.GetSocketCount(), 2u);
}

TEST_F(XMLSocketManagerTest, DataFromAPeerThatClosesArrivesBeforeTheClose) {
  Listener listener;
  uint32_t id = Open(listener.Port());
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(IterateUntil([&] { return HasEvent("status " + std::to_string(id) + " 0"); }));
  // The explicit length 3 keeps the zero byte and the b after it, which a plain literal would
  // lose; the payload is 10003 bytes.
  const std::string payload = std::string("a\0b", 3) + std::string(10000, 'z');
  ASSERT_EQ(write(peer, payload.data(), payload.size()), ssize_t(payload.size()));
  close(peer);
  const std::string closedEvent = "status " + std::to_string(id) + " 1";
  ASSERT_TRUE(IterateUntil([&] { return HasEvent(closedEvent); }));
  EXPECT_EQ(reports.received, payload);
  EXPECT_EQ(reports.events.back(), closedEvent);
  // Skips the first event, the connection, and the last, the close. With connect, recv, recv,
  // close it checks indexes 1 and 2, so nothing but data lies between.
  for (size_t i = 1; i + 1 < reports.events.size(); ++i) EXPECT_EQ(reports.events[i], "recv " + std::to_string(id));
  EXPECT_EQ(manager.GetSocketCount(), 0u) << "a closed socket is removed";
}

TEST_F(XMLSocketManagerTest, AClosedPortIsAFailedConnectReportedOnTheNextPass) {
  int port = 0;
  {
    // The inner scope closes the listener, leaving a port number that was just valid and now has
    // nobody listening.
    Listener gone;
    port = gone.Port();
  }
  uint32_t id = Open(uint16_t(port));
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(reports.events.empty());
  ASSERT_TRUE(IterateUntil([&] { return !reports.events.empty(); }));
  EXPECT_EQ(reports.events, std::vector<std::string>{"status " + std::to_string(id) + " 2"});
  EXPECT_EQ(manager.GetSocketCount(), 0u);
}

TEST_F(XMLSocketManagerTest, RequestsTheSocketsCannotServeAnswerZero) {
  Listener listener;
  ZI_SocketConnectionInfo udp = {};
  udp.kind = 1;
  udp.host = "127.0.0.1";
  udp.port = listener.Port();
  EXPECT_EQ(manager.OpenSocket(player(), &udp, nullptr), 0) << "only TCP";
  EXPECT_EQ(manager.OpenSocket(player(), nullptr, nullptr), 0);
  EXPECT_EQ(Send(4242, "x"), 0) << "an unknown id";
  EXPECT_EQ(manager.SocketSend(player(), 4242, nullptr), 0);
  EXPECT_EQ(manager.CloseSocket(player(), 4242), 1) << "an unknown id is ignored";
  EXPECT_TRUE(reports.events.empty());
}

TEST_F(XMLSocketManagerTest, AConnectionThatNeverCompletesFailsOnTheFirstPassAfterFifteenSeconds) {
  // A listener whose accept queue is full leaves further connects in progress.
  Listener listener(0);
  std::vector<int> fillers;
  bool inProgress = false;
  for (int i = 0; i < 16 && !inProgress; ++i) {
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.Port());
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(filler);
    pollfd entry = {filler, POLLOUT, 0};
    // A poll that times out after 200 ms means this connect neither completed nor failed, so the
    // queue is full and the next connect will hang likewise.
    inProgress = poll(&entry, 1, 200) == 0;
  }
  ASSERT_TRUE(inProgress) << "the loopback accept queue could not be filled";
  TestKernelClock clock;
  uint32_t id = Open(listener.Port());
  ASSERT_NE(id, 0u);
  manager.IterateState();
  EXPECT_EQ(Send(id, "x"), 0) << "a send while connecting";
  // Exactly the timeout has now elapsed and the socket must still be waiting; one more tick fails
  // it. The limit itself is still in time.
  clock.Advance(VireoBSDXMLSocket::kConnectTimeout);
  manager.IterateState();
  EXPECT_TRUE(reports.events.empty()) << "not before the deadline has passed";
  EXPECT_EQ(manager.GetSocketCount(), 1u);
  clock.Advance(1);
  manager.IterateState();
  EXPECT_EQ(reports.events, std::vector<std::string>{"status " + std::to_string(id) + " 2"});
  EXPECT_EQ(manager.GetSocketCount(), 0u);
  for (int filler : fillers) close(filler);
}

TEST_F(XMLSocketManagerTest, APartialSendIsCompletedBeforeLaterBytesAndNothingIsSentTwice) {
  Listener listener;
  uint32_t id = Open(listener.Port());
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  peers.push_back(peer);
  ASSERT_TRUE(IterateUntil([&] { return HasEvent("status " + std::to_string(id) + " 0"); }));
  auto* socket = static_cast<VireoBSDXMLSocket*>(manager.FindSocket(id));
  ASSERT_NE(socket, nullptr);

  // More than the loopback buffers hold while the peer reads nothing.
  std::string first(8 << 20, '\0');
  // The product alone repeats every 256 bytes; the shift adds one per 8192 bytes. Index 0 and 256
  // give 0 but 8192 gives 1, so a block repeated or out of place shows up in the comparison.
  for (size_t i = 0; i < first.size(); ++i) first[i] = char(i * 31 + (i >> 13));
  EXPECT_EQ(Send(id, first), 1) << "taken: the rest is the socket's to write";
  EXPECT_GT(socket->GetPendingBytes(), 0u);
  EXPECT_EQ(Send(id, "later"), 0) << "refused while a rest is pending";

  std::string got;
  std::vector<char> buffer(65536);
  bool laterSent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < first.size() + 5 && std::chrono::steady_clock::now() < deadline) {
    // One thread runs both ends, so a blocking read would stop the passes that write the rest.
    ssize_t n = recv(peer, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) got.append(buffer.data(), size_t(n));
    manager.IterateState();
    // Tried again each round until it is taken once, and only after the rest has drained.
    if (!laterSent && socket->GetPendingBytes() == 0) laterSent = Send(id, "later") == 1;
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(laterSent);
  ASSERT_EQ(got.size(), first.size() + 5);
  EXPECT_TRUE(got.compare(0, first.size(), first) == 0) << "in order, once";
  EXPECT_EQ(got.substr(first.size()), "later");
}

TEST_F(XMLSocketManagerTest, CloseEndsTheConnectionAndThePeerSeesIt) {
  Listener listener;
  uint32_t id = Open(listener.Port());
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  peers.push_back(peer);
  ASSERT_TRUE(IterateUntil([&] { return HasEvent("status " + std::to_string(id) + " 0"); }));
  EXPECT_EQ(manager.CloseSocket(player(), id), 1);
  EXPECT_EQ(manager.GetSocketCount(), 0u);
  char byte;
  pollfd entry = {peer, POLLIN, 0};
  // An ended stream also counts as readable, so poll returns 1 and the recv below gives 0 bytes
  // instead of blocking.
  ASSERT_EQ(poll(&entry, 1, 2000), 1);
  EXPECT_EQ(recv(peer, &byte, 1, 0), 0) << "the peer reads the end of the stream";
  EXPECT_EQ(Send(id, "x"), 0);
}

}  // namespace xmlsocketmanagertest
