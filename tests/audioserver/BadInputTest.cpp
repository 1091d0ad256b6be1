// A hostile client cannot break the server: unknown codes and tags, counts beyond its segment,
// negative counts, a segment that does not exist and AC-3 buffers of random bytes are answered
// or ignored, and the next client decodes correctly; the server then quits cleanly.
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Ac3Session.h"
#include "AudioServerTest.h"

namespace audiosrv_test {
namespace {

using namespace audiosrv;

// A child process reports its findings on stderr and its verdict as its exit status.
int g_failures = 0;

// Counts a failure and carries on, so one run reports every broken expectation. The count is
// raised in the forked child's copy, so the next child starts from 0 again.
void check(bool ok, const char* what) {
  if (ok) return;
  ++g_failures;
  std::fprintf(stderr, "hostile client: %s\n", what);
}

void sendUnanswered(AudioClient& c) {
  for (int32_t code : {0, 0x7777, INT_MAX, INT_MIN}) {
    check(c.send(code), "send");
    // Each code costs the full 100 ms when the server rightly stays silent. An answer would be
    // taken here and reported, not left for a later command to mistake for its own.
    check(!c.waitDone(100), "an unknown code was answered");
  }
}

// The order matters: the unknown tags come first and leave no codec selected, which the first open
// relies on. Cook and then WMA Pro are selected only afterwards.
void selectAndOpenBadly(AudioClient& c) {
  int32_t selected = -1;
  // `selected` starts at -1, so the 0 that is checked for must have come from the server's
  // acknowledgement.
  for (int32_t tag : {0x11111111, -1, kTagAc3 + 1}) {
    check(c.select(tag, &selected) && selected == 0, "an unknown tag was selected");
  }
  check(c.command(kCmdOpen, {{0x08, c.inputId()}}) && c.word(0) == kRefused, "open with nothing selected");
  check(c.select(kTagCook, &selected), "select Cook");
  check(c.command(kCmdOpen, {{0x08, 0x7ffffff0}}) && c.word(0) == kRefused, "a segment that does not exist");
  check(c.command(kCmdOpen, {{0x08, -5}}) && c.word(0) == kRefused, "a negative segment id");
  // The segment named here is the client's real one, so only the codec data's length is wrong; the
  // answer is then -1 and not kRefused.
  check(c.command(kCmdOpen, {{0x08, c.inputId()}, {0x10, INT_MAX}, {0x14, 8}}) && c.word(0) == -1,
        "Cook codec data beyond the segment");
  check(c.select(kTagWmaPro, &selected) && c.command(kCmdOpen, {{0x44, INT_MAX}}) && c.word(0) == -1,
        "WMA Pro with a huge block align");
}

// Needs a finished AC-3 set-up. A count too large is refused, while a negative one is still
// answered with the tag: 3841 gives kRefused and -1 gives kTagAc3, for decodes and stream
// information alike.
void sendBadCounts(AudioClient& c) {
  for (int32_t count : {3841, INT_MAX, INT_MIN, -1}) {
    check(c.command(kCmdDecode, {{0x08, count}}), "decode not answered");
    check(c.word(0) == (count > 0 ? kRefused : kTagAc3), "decode count");
    check(c.command(kCmdOpen, {{0x14, 2}, {0x10, count}}), "stream information not answered");
    check(c.word(0) == (count > 0 ? kRefused : kTagAc3), "stream information count");
  }
  // Modes 1 and 2 are the set-up and stream information steps; these values are neither.
  for (int32_t mode : {0, 3, -1, INT_MAX}) {
    check(c.command(kCmdOpen, {{0x14, mode}}) && c.word(0) == static_cast<int32_t>(0x80000000u), "open mode");
  }
}

// Random bytes, half of them behind the header of a real frame so that the kit itself runs.
void sendRandomBuffers(AudioClient& c, const Ac3Buffer& buffer, const std::vector<uint8_t>& frame) {
  // The fixed seed makes every run send the same bytes, so a failure can be repeated.
  std::mt19937 random(20261214);
  std::vector<uint8_t> bytes(buffer.bytes);
  for (int round = 0; round < 300; ++round) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    if (round % 2 == 0) std::memcpy(bytes.data(), frame.data(), 8);
    // Multiples of 4 are even, so these rounds swap a buffer that begins with the real header.
    // Round 0 sends it swapped, round 2 as it is, and round 1 has random bytes only.
    if (round % 4 == 0) bytes = swapBytePairs(bytes);
    // Anything from 0 to the whole buffer. All the bytes are copied in regardless, so the
    // announced count often ends in the middle of the data.
    int32_t count = static_cast<int32_t>(random() % (bytes.size() + 1));
    std::memcpy(c.input() + buffer.offset, bytes.data(), bytes.size());
    // Every fifth round, 60 of the 300, asks for stream information; the others decode.
    bool informationStep = round % 5 == 0;
    bool answered =
        informationStep ? c.command(kCmdOpen, {{0x14, 2}, {0x10, count}}) : c.command(kCmdDecode, {{0x08, count}});
    check(answered && c.word(0) == kTagAc3, "a random buffer was not answered with the tag");
    // The two commands report the consumed bytes at different offsets, 0x20 for stream information
    // and 0x10 for a decode.
    int32_t step = c.word(informationStep ? 0x20 : 0x10);
    check(step >= 0 && step <= count, "bytes consumed outside the buffer");
    if (!informationStep) check(c.word(0x04) >= 0 && c.word(0x04) <= 0x9000, "PCM bytes outside the budget");
  }
}

int runHostileClient(const ServerKeys& keys, int inputId) {
  AudioClient c(keys);
  // The first client on a new server has to take the start-up token, or its first wait would end
  // on that token instead of an answer.
  if (!c.connect() || !c.takeStartToken() || !c.useInputSegment(inputId)) return 100;
  sendUnanswered(c);
  selectAndOpenBadly(c);
  Ac3Options wild;
  wild.routing = 0x7654321;
  wild.wideSamples = INT_MIN;
  Ac3Buffer buffer;
  check(setUpAc3(c, wild, &buffer), "set-up");
  sendBadCounts(c);
  sendRandomBuffers(c, buffer, readFixture("ac3_48k_51_384k.ac3"));
  return g_failures;
}

int runDecodingClient(const ServerKeys& keys, int inputId) {
  AudioClient c(keys);
  // No start token is taken here: the hostile client already took it, and waiting for another
  // would run into the timeout.
  if (!c.connect() || !c.useInputSegment(inputId)) return 100;
  Ac3Buffer buffer;
  Ac3Decoded decoded;
  std::string why;
  check(setUpAc3(c, {}, &buffer), "set-up");
  check(decodeAc3(c, buffer, readFixture("ac3_48k_51_384k.ac3"), &decoded, &why), why.c_str());
  std::vector<int16_t> reference = samples16(readFixture("ac3_48k_51_384k.s16le"));
  // The identity order compares each of the six channels with the same channel of the reference.
  check(lowestChannelSnr(samples16(decoded.pcm), reference, {0, 1, 2, 3, 4, 5}) >= 60.0, "PCM");
  return g_failures;
}

using BadInputTest = AudioServerTest;

TEST_F(BadInputTest, AHostileClientLeavesTheServerServingTheNextClient) {
  startServer();
  // The parent makes the segment, so both children use the same one and it outlives the first of
  // them.
  int inputId = shmget(IPC_PRIVATE, kInputSegmentBytes, IPC_CREAT | 0600);
  ASSERT_NE(-1, inputId);
  EXPECT_EQ(0, runInChild(false, [&] { return runHostileClient(keys(), inputId); }));
  // runInChild waits for its child, so this client starts only after the hostile one has ended.
  EXPECT_EQ(0, runInChild(false, [&] { return runDecodingClient(keys(), inputId); }));
  shmctl(inputId, IPC_RMID, nullptr);

  // The parent connects only now, and only to send the quit.
  client_ = std::make_unique<AudioClient>(keys());
  ASSERT_TRUE(client().connect());
  quitServer();
}

}  // namespace
}  // namespace audiosrv_test
