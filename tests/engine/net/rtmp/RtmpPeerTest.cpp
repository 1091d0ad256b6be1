// The chunk stream over loopback TCP against real peers. A Python peer written from the format
// echoes messages of every size, type, stream id and timestamp back through its own chunk writer
// at chunk sizes from 128 to 65536; it also answers the handshake in the ways a server can go
// wrong, and runs the encrypted variant with its own Diffie-Hellman, RC4 and the digest
// stand-in's keys. nginx with its RTMP module answers a connect command.
#include "net/amf/AMF0Markers.h"
#include "net/rtmp/KPChunkStream.h"
#include "net/amf/KPDataParser.h"
#include "net/rtmp/KPMessage.h"
#include "public/SI_Fncs.h"
#include "support/NginxRtmpConfig.h"
#include "support/PythonScript.h"
#include "support/AmfReader.h"
#include "support/RtmpTestLink.h"
#include "support/TestAllocator.h"
#include "support/TestServer.h"

#include "kx/core/IRTMPDigest.h"
#include "kx/core/KXKernelHost.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

typedef std::vector<uint8_t> Bytes;

std::string PeerScript() { return PythonScriptWithAmf0(VIREO_RTMP_PEER); }

// The digits have to stay lower case, high half first (0xA5 gives "a5"), because the text is
// searched for in the peer's output.
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

RtmpTestMessage Message(uint8_t type, uint32_t streamId, uint32_t time, size_t length) {
  RtmpTestMessage message;
  message.type = type;
  message.streamId = streamId;
  message.time = time;
  message.payload.resize(length);
  // The payload depends on nothing but length and time, so a message built twice with the same
  // arguments is the same. The arithmetic wraps at 32 bits on purpose, and each byte is taken from
  // bits 16 to 23, since the low bits of such a generator repeat after a short period.
  uint32_t state = uint32_t(length) * 2654435761u + time;
  for (uint8_t& byte : message.payload) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 16);
  }
  return message;
}

// Waits until the server's output holds the text, a few seconds at most.
bool WaitForOutput(const TestServer& server, const std::string& text) {
  // 500 tries of 10 ms make 5 seconds. Polling is needed because the peer is another process,
  // whose line may arrive after the bytes it describes.
  for (int i = 0; i < 500; ++i) {
    if (server.Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Fuzz seeds: with VIREO_RTMP_SEED_DIR set, the bytes a link received are kept there.
void KeepSeed(const RtmpTestLink& link, const std::string& name) {
  const char* dir = getenv("VIREO_RTMP_SEED_DIR");
  if (!dir) return;
  std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
  // recorded is what the link kept under link.record, so a test that keeps a seed sets that flag
  // before it connects.
  out.write(reinterpret_cast<const char*>(link.recorded.data()), std::streamsize(link.recorded.size()));
}

// Sends the messages in batches, each at its own outgoing chunk size, and waits for every echo.
void Exchange(RtmpTestLink& link, const std::vector<RtmpTestMessage>& messages, int timeoutMs) {
  // Batches hold up to three messages and go through these sizes in turn; 17 messages make six
  // batches, the last one at 128 again. Each batch waits until its messages are counted as sent
  // before the next SetMaxChunkSize, so the size does not change under a message that is still
  // waiting.
  const uint32_t sizes[] = {128, 65536, 300, 4096, 1000};
  size_t next = 0;
  for (int batch = 0; next < messages.size(); ++batch) {
    link.writer.SetMaxChunkSize(sizes[batch % 5]);
    const size_t end = next + 3 < messages.size() ? next + 3 : messages.size();
    const uint64_t target = link.sentCount + (end - next);
    for (; next < end; ++next) link.Send(messages[next]);
    ASSERT_TRUE(link.Run([&] { return link.sentCount >= target; }, timeoutMs)) << "batch " << batch;
  }
  // This counts everything the link has received since it was made, so Exchange needs a link that
  // has received nothing yet; earlier messages would end the wait too soon.
  ASSERT_TRUE(link.Run([&] { return link.received.size() >= messages.size(); }, timeoutMs))
      << link.received.size() << " of " << messages.size() << (link.closed ? ", closed" : "");
}

// Each "GOT" line of the peer: what it read, with the SHA-1 of the payload.
std::string GotLine(const RtmpTestMessage& message) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(message.payload.data(), message.payload.size(), digest);
  std::ostringstream line;
  // The layout has to match the peer's line exactly, numbers in decimal. The type is cast to int
  // because a uint8_t would be printed as a character.
  line << "GOT " << int(message.type) << " " << message.streamId << " " << message.time << " " << message.payload.size()
       << " " << Hex(digest, sizeof digest);
  return line.str();
}

TEST(RtmpPeerTest, MessagesOfEveryShapeArriveIntactAtBothEnds) {
  TestServer peer;
  ASSERT_TRUE(peer.StartPython(PeerScript(), {"exchange"})) << peer.Output();
  RtmpTestLink link;
  link.record = true;
  ASSERT_TRUE(link.Connect(peer.Port()));
  // Lengths lie just below, at and above 128 and at and above 65536, two of the chunk sizes in
  // use, and include an empty payload. Times lie around 0xFFFFFF, from which on the three-byte
  // time field of a chunk no longer holds the value and the extended timestamp is used. The step
  // from 0xFFFFFFF0 to 0x10 wraps around 32 bits, and the last two messages go back from 5 to 4.
  const std::vector<RtmpTestMessage> messages = {
      Message(20, 0, 0, 0),          Message(20, 0, 0, 1),           Message(18, 1, 40, 127),
      Message(9, 1, 80, 128),        Message(9, 1, 120, 129),        Message(8, 1, 160, 1000),
      Message(15, 5, 200, 4096),     Message(9, 1, 0xFFFFFE, 65536), Message(9, 1, 0xFFFFFF, 65537),
      Message(9, 1, 0x1000000, 300), Message(17, 0x123456, 7, 50),   Message(9, 1, 0xFFFFFFF0, 1000),
      Message(9, 1, 0x10, 2000),     Message(8, 1, 0x20, 300000),    Message(9, 1, 0x60, 1048576),
      Message(19, 2, 5, 10),         Message(18, 2, 4, 10),
  };
  Exchange(link, messages, 30000);
  EXPECT_EQ(link.received.size(), messages.size());
  // A failed ASSERT inside Exchange leaves only Exchange, so this loop can run with fewer echoes
  // than messages and must check both sizes.
  for (size_t i = 0; i < messages.size() && i < link.received.size(); ++i)
    EXPECT_TRUE(link.received[i] == messages[i])
        << "message " << i << ": type " << int(link.received[i].type) << " time " << link.received[i].time << " length "
        << link.received[i].payload.size();
  // The peer's own account is checked besides the echo, so that a mistake made alike in writing
  // and in reading cannot cancel itself out.
  for (const RtmpTestMessage& message : messages)
    EXPECT_NE(peer.Output().find(GotLine(message)), std::string::npos) << GotLine(message);
  EXPECT_FALSE(link.reader.Failed());
  EXPECT_FALSE(link.handshakeFailed);
  KeepSeed(link, "peer_exchange");
}

struct HandshakeCase {
  std::vector<std::string> args;
  bool fails;
  uint32_t version;  // the connection version afterwards
};

TEST(RtmpPeerTest, HandshakeAnswersOfTheServer) {
  const HandshakeCase cases[] = {
      {{"s0", "6"}, true, 3},   // an encrypted answer to a plain hello
      {{"s0", "8"}, false, 8},  // 8 and 9 are taken as the connection's version
      {{"s0", "9"}, false, 9}, {{"s0", "3"}, false, 3}, {{"zeros1"}, true, 3},  // an S1 of zeros
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    TestServer peer;
    ASSERT_TRUE(peer.StartPython(PeerScript(), c.args)) << peer.Output();
    RtmpTestLink link;
    ASSERT_TRUE(link.Connect(peer.Port()));
    testing::internal::CaptureStderr();
    // The wait ends on either outcome and its result is not asserted; the checks after the capture
    // tell which one it was. State 3 is the finished handshake.
    link.Run([&] { return link.handshakeFailed || link.writer.HandshakeState() == 3; }, 5000);
    if (!c.fails) {
      // A message round trip proves the chunk phase runs.
      link.Send(Message(20, 0, 1, 100));
      link.Run([&] { return !link.received.empty(); }, 5000);
    }
    // The capture has to end in every round, since gtest allows only one at a time. That is why no
    // ASSERT, which would return early, stands between its start and this line.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(link.handshakeFailed, c.fails) << peer.Output();
    EXPECT_EQ(link.writer.Version(), c.version);
    if (c.fails) {
      EXPECT_NE(log.find("handshake failed"), std::string::npos) << log;
    } else {
      EXPECT_EQ(link.received.size(), 1u);
    }
  }
}

TEST(RtmpPeerTest, AByteBeforeTheClientsFirstFailsTheHandshake) {
  TestServer peer;
  ASSERT_TRUE(peer.StartPython(PeerScript(), {"early"})) << peer.Output();
  RtmpTestLink link;
  ASSERT_TRUE(link.Connect(peer.Port()));
  // Holding the writer keeps the client's first byte back until the peer's early byte has been
  // received. Without this it would be chance which of the two came first.
  link.holdWriter = true;
  ASSERT_TRUE(link.Run([&] { return link.reader.BytesReceived() > 0; }, 5000));
  link.holdWriter = false;
  testing::internal::CaptureStderr();
  link.Run([&] { return link.handshakeFailed; }, 5000);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(link.handshakeFailed);
  EXPECT_NE(log.find("before the client's first byte"), std::string::npos) << log;
}

TEST(RtmpPeerTest, EchoC2CarriesTheElapsedMilliseconds) {
  TestServer peer;
  ASSERT_TRUE(peer.StartPython(PeerScript(), {"echo"})) << peer.Output();
  RtmpTestLink link;
  ASSERT_TRUE(link.Connect(peer.Port()));
  ASSERT_TRUE(link.Run([&] { return link.writer.HandshakeState() == 3; }, 5000));
  // State 3 is the client's view; the peer may still be reading C2 then, so its line has to be
  // waited for separately.
  ASSERT_TRUE(WaitForOutput(peer, "C2ECHO")) << peer.Output();
  const std::string output = peer.Output();
  std::istringstream line(output.substr(output.find("C2ECHO")));
  std::string word, same;
  uint32_t elapsed = 0;
  line >> word >> same >> elapsed;
  EXPECT_EQ(same, "same");
  // The peer held S1's second half back for 200 ms.
  EXPECT_GE(elapsed, 150u);
  EXPECT_LT(elapsed, 5000u);
}

// The digest stand-in, loaded through the kernel from its own directory, behind a digest group.
struct DigestModule {
  // The group's entries are plain functions, and the PX_Object they receive is not used, so the
  // module and its state have to be static. The signing and verifying calls share that one state,
  // which allows one encrypted link at a time.
  static kx::core::IRTMPDigest* module;
  static kx::core::RTMPDigestState state;
  static int32_t DeriveKey(PX_Object*, const uint8_t* a, uint32_t b, const uint8_t* c, uint32_t d, uint8_t* e) {
    return module->DeriveKey(a, b, c, d, e);
  }
  static void Reserved() {}
  static uint32_t SignC1(PX_Object*, const uint8_t* a, uint32_t b, uint8_t* c) {
    return module->SignC1(&state, a, b, c);
  }
  static int32_t SignC2(PX_Object*, const uint8_t* a, uint8_t* b, uint32_t c) {
    return module->SignC2(&state, a, b, c);
  }
  static uint32_t VerifyS1(PX_Object*, const uint8_t* a, uint8_t* b) { return module->VerifyS1(&state, a, b); }
  static int32_t VerifyS2(PX_Object*, const uint8_t* a, const uint8_t* b, uint32_t c) {
    return module->VerifyS2(&state, a, b, c);
  }
};
kx::core::IRTMPDigest* DigestModule::module = nullptr;
kx::core::RTMPDigestState DigestModule::state = {};

TEST(RtmpPeerTest, EncryptedVariantAgreesOnTheSecretAndCarriesChunksBothWays) {
  // The path must be set before AcquireModule, which looks for the module there, and is unset
  // afterwards so that later loads are not affected.
  setenv(kx::core::kKXModulePathVariable, VIREO_DIGEST_MODULE_DIR, 1);
  kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
  DigestModule::module = static_cast<kx::core::IRTMPDigest*>(kernel->AcquireModule("IRTMPDigest"));
  unsetenv(kx::core::kKXModulePathVariable);
  ASSERT_NE(DigestModule::module, nullptr);
  // The entries are matched by position, so Reserved has to keep its place between DeriveKey and
  // SignC1.
  const SI_RTMPDigestFncs group = {DigestModule::DeriveKey, DigestModule::Reserved, DigestModule::SignC1,
                                   DigestModule::SignC2,    DigestModule::VerifyS1, DigestModule::VerifyS2};
  {
    TestServer peer;
    ASSERT_TRUE(peer.StartPython(PeerScript(), {"rtmpe"})) << peer.Output();
    RtmpTestLink link(&group, nullptr);
    link.record = true;
    ASSERT_TRUE(link.writer.useRtmpe());
    ASSERT_TRUE(link.Connect(peer.Port()));
    ASSERT_TRUE(link.Run([&] { return link.writer.HandshakeState() == 3 && !link.sessionKey.empty(); }, 10000))
        << peer.Output();
    EXPECT_FALSE(link.handshakeFailed);
    const std::vector<RtmpTestMessage> messages = {Message(20, 0, 0, 300), Message(9, 1, 40, 5000),
                                                   Message(8, 1, 60, 1000), Message(9, 1, 0x1000000, 20000)};
    Exchange(link, messages, 20000);
    EXPECT_EQ(link.received, messages);
    // 16777216 is 0x1000000, the last message's time. Its line is waited for first, so the copy of
    // the output taken next covers the whole exchange.
    ASSERT_TRUE(WaitForOutput(peer, "GOT 9 1 16777216 20000"));
    const std::string output = peer.Output();
    EXPECT_NE(output.find("RC4 vectors ok"), std::string::npos);
    EXPECT_NE(output.find("C0 6"), std::string::npos);
    EXPECT_NE(output.find("C1SIG ok"), std::string::npos) << output;
    EXPECT_NE(output.find("C2SIG ok"), std::string::npos) << output;
    // The engine's shared secret is the one Python's pow found.
    EXPECT_NE(output.find("SECRET " + Hex(link.writer.KeyArea() + 256, 128)), std::string::npos) << output;
    KeepSeed(link, "peer_encrypted");
  }
  // The link calls into the module through the group, so it has to be gone before the release; the
  // block above sees to that.
  kernel->ReleaseModule(DigestModule::module);
  DigestModule::module = nullptr;
}

// Signing writes the signature and the key where the reader will look for them: never over
// bytes 8-11 or 768-771, which choose the two offsets, whatever those bytes are.
TEST(RtmpPeerTest, SigningLeavesTheBytesThatChooseTheOffsetsAlone) {
  setenv(kx::core::kKXModulePathVariable, VIREO_DIGEST_MODULE_DIR, 1);
  kx::core::IKXKernel* kernel = kx::core::KXKernel_GetKernel();
  auto* module = static_cast<kx::core::IRTMPDigest*>(kernel->AcquireModule("IRTMPDigest"));
  unsetenv(kx::core::kKXModulePathVariable);
  ASSERT_NE(module, nullptr);
  kx::core::RTMPDigestState state = {};
  const std::vector<uint8_t> key(kx::core::kRTMPDigestKeySize, 0xA5);
  for (uint32_t sum = 0; sum <= 4 * 255; ++sum) {
    std::vector<uint8_t> block(kx::core::kRTMPDigestBlockSize, 0x5A);
    // Spreads sum over four bytes, filling them from the first: 600 gives 255, 255, 90 and 0. The
    // inner min keeps the unsigned subtraction from wrapping once the sum is used up. The outer
    // loop thus reaches every total from 0 to 1020, the most four bytes can hold.
    for (int i = 0; i < 4; ++i)
      block[8 + i] = block[768 + i] = uint8_t(std::min<uint32_t>(255, sum - std::min(sum, 255u * i)));
    const std::vector<uint8_t> before = block;
    const uint32_t offset = module->SignC1(&state, key.data(), uint32_t(key.size()), block.data());
    // The 32 signature bytes must fit between the two groups of offset bytes, so they start at 12
    // or later and end by 768. The key's place is not returned, so only the comparisons below show
    // whether it hit those bytes.
    ASSERT_GE(offset, 12u) << sum;
    ASSERT_LE(offset + 32, 768u) << sum;
    EXPECT_TRUE(std::equal(block.begin() + 8, block.begin() + 12, before.begin() + 8)) << sum;
    EXPECT_TRUE(std::equal(block.begin() + 768, block.begin() + 772, before.begin() + 768)) << sum;
  }
  kernel->ReleaseModule(module);
}

// The connect command as the client sends it: "connect", transaction 1, and an object naming
// the application and the URL.
Bytes ConnectCommand(int port) {
  TestAllocator allocator;
  KPDataParser writer(&allocator);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  // In AMF0 a value is a type marker followed by its data. The property names inside the object,
  // such as "app", are written without a marker, so only the values have a PutByte in front.
  writer.PutByte(kAMF0String);
  writer.PutString("connect", KPDataParser::kShortString);
  writer.PutByte(kAMF0Number);
  writer.PutDouble(1);
  writer.PutByte(kAMF0Object);
  writer.PutString("app", KPDataParser::kShortString);
  writer.PutByte(kAMF0String);
  writer.PutString("live", KPDataParser::kShortString);
  writer.PutString("tcUrl", KPDataParser::kShortString);
  writer.PutByte(kAMF0String);
  writer.PutString(url.c_str(), KPDataParser::kShortString);
  writer.PutString("objectEncoding", KPDataParser::kShortString);
  writer.PutByte(kAMF0Number);
  writer.PutDouble(0);
  // An object ends with an empty name, here the zero length word, followed by the end marker.
  writer.PutWord(0);
  writer.PutByte(kAMF0ObjectEnd);
  // One check at the end stands for all the Put calls above, none of which is tested by itself.
  EXPECT_EQ(writer.error, 0u);
  return Bytes(writer.buffer, writer.buffer + writer.position);
}

TEST(RtmpNginxTest, PlainHandshakeAndConnectAreAnswered) {
  TestServer nginx;
  ASSERT_TRUE(nginx.StartNginx(kNginxRtmpLiveConfig, true)) << nginx.Output();
  RtmpTestLink link;
  link.record = true;
  ASSERT_TRUE(link.Connect(nginx.Port()));
  ASSERT_TRUE(link.Run([&] { return link.writer.HandshakeState() == 3; }, 5000)) << nginx.Output();
  EXPECT_FALSE(link.handshakeFailed);
  RtmpTestMessage connect;
  connect.type = KPMessage::kTypeCommand;
  connect.payload = ConnectCommand(nginx.Port());
  link.Send(connect);
  // The checks below rely on the control messages coming ahead of this answer on the same
  // connection, so that they have been handled once it is here.
  ASSERT_TRUE(link.Run([&] { return !link.received.empty(); }, 5000)) << nginx.Output();
  // Window Acknowledgement Size and Set Peer Bandwidth went to the writer; Set Chunk Size 4096
  // set the reader's chunk size.
  EXPECT_NE(std::find(link.events.begin(), link.events.end(), int(kChunkEventWindowAckSize)), link.events.end());
  EXPECT_NE(std::find(link.events.begin(), link.events.end(), int(kChunkEventPeerBandwidth)), link.events.end());
  EXPECT_GT(link.writer.Flow().peerWindow, 0u);
  EXPECT_EQ(link.reader.ChunkSize(), 4096u);
  const RtmpTestMessage& answer = link.received[0];
  EXPECT_EQ(answer.type, KPMessage::kTypeCommand);
  AmfMessage result;
  ASSERT_TRUE(ReadAmfMessage(answer.payload.data(), answer.payload.size(), &result));
  EXPECT_EQ(result.name, "_result");
  ASSERT_GE(result.values.size(), 3u);
  // The name is kept apart from the values, so 0 is the transaction number, 1 the properties and 2
  // the information object with the code.
  EXPECT_EQ(result.values[2]["code"].text, "NetConnection.Connect.Success");
  KeepSeed(link, "nginx_connect");
}

}  // namespace
