// LocalConnection between two players of one process, each over its own fake host whose
// DataAccess group serves the shared-memory slots through the process host module: one real
// segment file, as two processes of the device would share it. What a movie sees (connect,
// send, onStatus, the called method), the segment's names and slot, expiry on the host's clock,
// the receiver's domain rule, the older message formats, and bytes other processes scribbled.
#include "ScriptMovieRig.h"

#include "net/shared/LocalConnectionManager.h"

#include "kx/core/IProcHost.h"
#include "kx/core/KXKernelHost.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace localconnections {

using scriptrig::Bytes;
using scriptrig::Lines;

// The four shared-memory slots over the process host module, for every fake host of the test.
struct Segments {
  static kx::core::IProcHost* procHost;
  static std::map<uint32_t, kx::core::IKXSharedMemory*> open;
  static uint32_t next;

  static uint32_t Create(PX_Object*, uint32_t size) {
    if (!procHost) return 0;
    kx::core::IKXSharedMemory* memory =
        procHost->OpenSharedMemory("LocalConnection", size, kx::core::kKXSharedMemoryCreate);
    if (!memory) return 0;
    memory->Unlock();
    open[next] = memory;
    return next++;
  }
  static void Destroy(PX_Object*, uint32_t handle) {
    auto found = open.find(handle);
    if (found == open.end()) return;
    procHost->CloseSharedMemory(found->second);
    open.erase(found);
  }
  static void* Lock(PX_Object*, uint32_t handle) {
    auto found = open.find(handle);
    if (found == open.end() || found->second->Lock(kx::core::kKXTimeInfinite) != kx::core::KXError_OK) return nullptr;
    return found->second->GetAddress();
  }
  static void Unlock(PX_Object*, uint32_t handle) {
    auto found = open.find(handle);
    if (found != open.end()) found->second->Unlock();
  }
};
kx::core::IProcHost* Segments::procHost = nullptr;
std::map<uint32_t, kx::core::IKXSharedMemory*> Segments::open;
uint32_t Segments::next = 1;

// One player: its own host, clock and traces, the movie given its URL by the host.
class Stage {
 public:
  Stage(const Bytes& movie, const char* url, uint32_t securityValue = 0) {
    SI_DataAccessFncs& group = host.DataAccess();
    group.CreateSharedMemory = &Segments::Create;
    group.DestroySharedMemory = &Segments::Destroy;
    group.LockSharedMemory = &Segments::Lock;
    group.UnlockSharedMemory = &Segments::Unlock;
    host.SetTime(10000);
    EXPECT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    EXPECT_NE(player, nullptr);
    Bytes copy = movie;
    EXPECT_NE(ZI_SetSWFDataBuffer(player->Handle(), url, copy.data(), uint32_t(copy.size()), 0, 0, securityValue), 0u);
  }
  void Tick(uint32_t milliseconds = 100) {
    host.Advance(milliseconds);
    ZI_DoPlay(player->Handle(), 0);
  }
  Lines Traces() const { return scriptrig::TracedLines(host); }
  LocalConnectionManager* Manager() const { return player->LocalConnections(); }

  FakeHost host;
  PlayerHost block{&host, size_t(2) << 20};
  PlatformPlayer* player = nullptr;
};

// Ticks the stages in turn, count times.
void TickAll(const std::vector<Stage*>& stages, int count = 1) {
  for (int i = 0; i < count; ++i)
    for (Stage* stage : stages) stage->Tick();
}

// ---- assembler pieces; "lc" is a root variable holding the movie's LocalConnection ----

const std::string kMake = "push \"lc\", 0, \"LocalConnection\"\nnewObject\nsetVariable\n";

// lc.show traces its arguments: the first, the second and the third's member a.
const std::string kShow =
    "push \"lc\"\ngetVariable\npush \"show\"\nfunction2 (a:r1, b:r2, c:r3) {\npush r1\ntrace\npush r2\ntrace\n"
    "push r3, \"a\"\ngetMember\ntrace\n}\nsetMember\n";

// lc.got traces "got" and its one argument.
const std::string kGot =
    "push \"lc\"\ngetVariable\npush \"got\"\nfunction2 (a:r1) {\npush \"got \", r1\nadd2\ntrace\n}\nsetMember\n";

// lc.onStatus traces "status " and the level.
const std::string kStatus =
    "push \"lc\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\npush \"status \", r1, \"level\"\ngetMember\n"
    "add2\ntrace\n}\nsetMember\n";

// lc.<function> traces "ask <function> " and its argument, and returns answer.
std::string Allow(const std::string& function, const std::string& answer) {
  return "push \"lc\"\ngetVariable\npush \"" + function + "\"\nfunction2 (d:r1) {\npush \"ask " + function +
         " \", r1\nadd2\ntrace\npush " + answer + "\nreturn\n}\nsetMember\n";
}

// trace(lc.<method>(args...)); args are push operands, first first.
std::string TraceCall(const std::string& method, const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = args.size(); i > 0; --i) text += "push " + args[i - 1] + "\n";
  return text + "push " + std::to_string(args.size()) + ", \"lc\"\ngetVariable\npush \"" + method +
         "\"\ncallMethod\ntrace\n";
}

// A movie of one frame per program; the last one stops.
Bytes Movie(int version, std::vector<std::string> frames, bool network = false) {
  frames.back() += "stop\n";
  std::vector<swf::Tag> first;
  if (version >= 8) {
    swf::FileAttributesFlags flags;
    flags.useNetwork = network;
    first.push_back(swf::FileAttributes(flags));
  }
  return scriptrig::FramesMovie(version, frames, first);
}

// The receiver: show and got, then connect("_test") traced.
Bytes Receiver(int version, const std::string& extra = "", const std::string& name = "\"_test\"") {
  return Movie(version, {kMake + kShow + kGot + extra + TraceCall("connect", {name})});
}

class LocalConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireo-localconnection-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    setenv("VIREO_BASE_DIR", base.c_str(), 1);
    kernel = kx::core::KXKernel_GetKernel();
    ASSERT_NE(kernel, nullptr);
    Segments::procHost = static_cast<kx::core::IProcHost*>(kernel->AcquireModule("IProcHost"));
    ASSERT_NE(Segments::procHost, nullptr);
    // The test's own view of the segment, as a third process would have it.
    view =
        Segments::procHost->OpenSharedMemory("LocalConnection", localsegment::kSize, kx::core::kKXSharedMemoryCreate);
    ASSERT_NE(view, nullptr);
    view->Unlock();
  }
  void TearDown() override {
    if (view) Segments::procHost->CloseSharedMemory(view);
    if (Segments::procHost) kernel->ReleaseModule(Segments::procHost);
    Segments::procHost = nullptr;
    unsetenv("VIREO_BASE_DIR");
    EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
  }

  uint8_t* Bytes() { return static_cast<uint8_t*>(view->GetAddress()); }
  uint8_t* Names() { return Bytes() + localsegment::kNamesOffset; }
  uint32_t SlotLength() { return localsegment::ReadWord(Bytes(), localsegment::kLengthOffset); }
  // The names of the list as written, markers included.
  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    const char* at = reinterpret_cast<const char*>(Names());
    const char* end = at + localsegment::kNamesCapacity;
    while (at < end && *at) {
      names.emplace_back(at, strnlen(at, size_t(end - at)));
      at += names.back().size() + 1;
    }
    return names;
  }

  std::string base;
  kx::core::IKXKernel* kernel = nullptr;
  kx::core::IKXSharedMemory* view = nullptr;
};

TEST_F(LocalConnectionTest, ASendCallsTheReceiversMethodAndTheSenderHearsTheOutcome) {
  Stage receiver(Receiver(8), "http://example.com/receiver.swf");
  receiver.Tick();
  EXPECT_EQ(receiver.Traces(), (Lines{"true"}));
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_test", "::3"})) << "the name with this player's marker";
  EXPECT_EQ(localsegment::ReadWord(Bytes(), localsegment::kAttachedOffset), 1u);

  const std::string object = "push \"a\", 3, 1\ninitObject\n";
  Stage sender(Movie(8, {kMake + kStatus +
                         // send("_test", "show", 1, "two", {a: 3})
                         object +
                         "push \"two\", 1, \"show\", \"_test\", 5, \"lc\"\ngetVariable\npush \"send\"\n"
                         "callMethod\ntrace\n" +
                         TraceCall("send", {"\"_nobody\"", "\"show\""}) + TraceCall("connect", {"\"_TEST\""}) +
                         TraceCall("connect", {"\"a:b\""}) + TraceCall("send", {"\"_test\"", "\"send\""}) +
                         TraceCall("send", {"\"_test\"", "\"onStatus\""}) + TraceCall("send", {"\"_test\""}) +
                         TraceCall("send", {"\"\"", "\"show\""})}),
               "http://example.com/sender.swf");
  TickAll({&sender, &receiver}, 4);
  EXPECT_EQ(sender.Traces(), (Lines{"true", "true", "false", "false", "false", "false", "false", "false",
                                    "status status", "status error"}));
  EXPECT_EQ(receiver.Traces(), (Lines{"true", "1", "two", "3"})) << "the arguments in the order given";
  EXPECT_EQ(SlotLength(), 0u);
  EXPECT_EQ(localsegment::ReadWord(Bytes(), localsegment::kAttachedOffset), 2u);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_test", "::3"})) << "the sender's refused name is not listed";
}

TEST_F(LocalConnectionTest, TwoSendsInOneFrameTakeTheSlotInTurn) {
  Stage receiver(Receiver(8), "http://example.com/receiver.swf");
  receiver.Tick();
  Stage sender(Movie(8, {kMake + kStatus + TraceCall("send", {"\"_test\"", "\"got\"", "\"first\""}) +
                         TraceCall("send", {"\"_test\"", "\"got\"", "\"second\""})}),
               "http://example.com/sender.swf");
  sender.Tick();
  ASSERT_NE(sender.Manager(), nullptr);
  EXPECT_EQ(sender.Manager()->QueuedCount(), 2u) << "the frame ran after this tick's network step";
  sender.Tick();
  EXPECT_EQ(sender.Traces(), (Lines{"true", "true", "status status"}));
  EXPECT_EQ(sender.Manager()->QueuedCount(), 1u) << "the second waits while the slot holds the first";
  EXPECT_GT(SlotLength(), 0u);
  sender.Tick();
  EXPECT_EQ(sender.Manager()->QueuedCount(), 1u) << "still waiting: the receiver has not ticked";
  receiver.Tick();
  EXPECT_EQ(receiver.Traces(), (Lines{"true", "got first"}));
  sender.Tick();
  receiver.Tick();
  EXPECT_EQ(sender.Manager()->QueuedCount(), 0u);
  EXPECT_EQ(sender.Traces(), (Lines{"true", "true", "status status", "status status"}));
  EXPECT_EQ(receiver.Traces(), (Lines{"true", "got first", "got second"}));
}

TEST_F(LocalConnectionTest, AMessageForAPlayerThatStoppedTickingExpiresAndItsNameLeaves) {
  auto receiver = std::make_unique<Stage>(Receiver(8), "http://example.com/receiver.swf");
  receiver->Tick();
  Stage sender(Movie(8, {kMake + kStatus + TraceCall("send", {"\"_test\"", "\"got\"", "1"}) +
                         TraceCall("send", {"\"_test\"", "\"got\"", "2"})}),
               "http://example.com/sender.swf");
  sender.Tick();
  sender.Tick();
  EXPECT_EQ(sender.Traces(), (Lines{"true", "true", "status status"}));
  sender.Tick(29000);
  EXPECT_GT(SlotLength(), 0u) << "not yet 30 s old";
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_test", "::3"}));
  sender.Tick(1001);
  EXPECT_EQ(ListedNames(), std::vector<std::string>{}) << "the listener is taken to be gone";
  EXPECT_EQ(sender.Traces(), (Lines{"true", "true", "status status", "status error"}))
      << "the queued second message finds nobody listening";
  EXPECT_EQ(SlotLength(), 0u);
  receiver.reset();
  EXPECT_EQ(localsegment::ReadWord(Bytes(), localsegment::kAttachedOffset), 1u);
}

TEST_F(LocalConnectionTest, ClosingAndTheEndOfThePlayerEraseTheNames) {
  auto first = std::make_unique<Stage>(
      Movie(8, {kMake + TraceCall("connect", {"\"_one\""}) + TraceCall("connect", {"\"_again\""}) +
                    TraceCall("close", {}) + TraceCall("close", {}) + TraceCall("connect", {"\"_two\""}) +
                    TraceCall("domain", {}),
                "push \"other\", 0, \"LocalConnection\"\nnewObject\nsetVariable\n"
                "push \"plain\", 1, \"other\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n"}),
      "http://www.example.com/a.swf");
  first->Tick();
  first->Tick();
  EXPECT_EQ(first->Traces(), (Lines{"true", "false", "true", "false", "true", "www.example.com", "true"}));
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"_two", "::3", "example.com:plain", "::3"}))
      << "a plain name is put after the superdomain";
  first.reset();
  EXPECT_EQ(ListedNames(), std::vector<std::string>{});
  EXPECT_EQ(localsegment::ReadWord(Bytes(), localsegment::kAttachedOffset), 0u);
}

// The older formats: the names are listed by the test as older players list them, the engine's
// sender writes the format of the listed version, and the receiver reads it.
TEST_F(LocalConnectionTest, MessagesOfTheThreeFormatsAreWrittenForTheListedVersionAndRead) {
  struct Row {
    const char* marker;  // what follows the name in the list; empty for no marker
    int format;
  };
  const Row rows[] = {{"", 1}, {"::2", 2}, {"::3", 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    // The oldest format does not say whether its sender is exact: an exact receiver takes it
    // only through its allowDomain.
    Stage receiver(Receiver(8, Allow("allowDomain", "true")), "http://example.com/receiver.swf");
    receiver.Tick();
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"_test", "::3"}));
    // Rewrite the list as an older player would have written it.
    ASSERT_EQ(view->Lock(kx::core::kKXTimeInfinite), kx::core::KXError_OK);
    memset(Names(), 0, 64);
    memcpy(Names(), "_test", 6);
    memcpy(Names() + 6, row.marker, strlen(row.marker));
    view->Unlock();
    Stage sender(Movie(8, {kMake + kStatus + TraceCall("send", {"\"_test\"", "\"got\"", "\"it\""})}),
                 "http://example.com/sender.swf");
    sender.Tick();
    sender.Tick();
    ASSERT_GT(SlotLength(), 0u);
    LocalConnectionHeader header(sender.player->MainAllocator());
    ASSERT_TRUE(header.Read(Bytes() + localsegment::kMessageOffset, SlotLength()));
    EXPECT_EQ(header.format, row.format);
    EXPECT_STREQ(header.method, "got");
    EXPECT_STREQ(header.domain, "example.com");
    // With VIREO_LOCALCONNECTION_SEEDS set, the segment goes to that folder as a seed of the
    // fuzz target (its input form: the slot's length and age, the names list's byte count and bytes,
    // the message).
    if (const char* seeds = getenv("VIREO_LOCALCONNECTION_SEEDS")) {
      std::vector<uint8_t> seed(Bytes() + localsegment::kTimeOffset - 4, Bytes() + localsegment::kTimeOffset + 4);
      memcpy(seed.data(), Bytes() + localsegment::kLengthOffset, 4);
      memset(seed.data() + 4, 0, 4);  // placed just now
      const uint32_t names = localsegment::ListEnd(Names()) + 1;
      seed.push_back(uint8_t(names >> 8));
      seed.push_back(uint8_t(names));
      seed.insert(seed.end(), Names(), Names() + names);
      seed.insert(seed.end(), Bytes() + localsegment::kMessageOffset,
                  Bytes() + localsegment::kMessageOffset + SlotLength());
      const std::string path = std::string(seeds) + "/format" + std::to_string(row.format) + ".seg";
      FILE* out = fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      fwrite(seed.data(), 1, seed.size(), out);
      fclose(out);
    }
    receiver.Tick();
    sender.Tick();
    EXPECT_EQ(receiver.Traces(), (Lines{"true", "ask allowDomain example.com", "got it"}));
    EXPECT_EQ(sender.Traces(), (Lines{"true", "status status"}));
  }
}

// The segment is written by other processes: a length far past the slot, names without
// terminators, random bytes in the message area, written without the lock while both players
// tick. They drop what they cannot read and go on working.
TEST_F(LocalConnectionTest, BytesOtherProcessesScribbledAreDroppedAndThePlayersGoOn) {
  Stage receiver(Receiver(8), "http://example.com/receiver.swf");
  Stage sender(Movie(8, {kMake + kStatus, "", "", "", "", TraceCall("send", {"\"_test\"", "\"got\"", "\"after\""})}),
               "http://example.com/sender.swf");
  TickAll({&receiver, &sender});
  // One Python process writes each kind of scribble when told, and says when it has.
  const std::string script =
      "import random, struct, sys\n"
      "f = open(sys.argv[1], 'r+b')\n"
      "def put(offset, data):\n"
      "    f.seek(offset); f.write(data); f.flush()\n"
      "random.seed(7)\n"
      "for line in sys.stdin:\n"
      "    mode = line.strip()\n"
      "    if mode == 'length':\n"
      "        put(12, struct.pack('=II', 0, 1 << 20))\n"
      "    elif mode == 'names':\n"
      "        put(40988 + 10, b'x' * (23552 - 10))\n"
      "    elif mode == 'message':\n"
      "        body = b'\\xff' + bytes(random.getrandbits(8) for _ in range(4000))\n"
      "        put(28, body)\n"
      "        put(12, struct.pack('=II', 0, len(body)))\n"
      "    elif mode == 'target':\n"
      "        body = b'\\x02\\x00\\x05_test' + bytes(random.getrandbits(8) for _ in range(300))\n"
      "        put(28, body)\n"
      "        put(16, struct.pack('=I', len(body)))\n"
      "    print('done', flush=True)\n";
  const std::string file = base + "/prochost-LocalConnection.shm";
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execlp("python3", "python3", "-c", script.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  testing::internal::CaptureStderr();
  for (const std::string mode : {"length", "names", "message", "target"}) {
    SCOPED_TRACE(mode);
    const std::string line = mode + "\n";
    ASSERT_EQ(write(toChild[1], line.data(), line.size()), ssize_t(line.size()));
    std::string answer;
    char c = 0;
    while (answer.size() < 16 && read(fromChild[0], &c, 1) == 1 && c != '\n') answer += c;
    ASSERT_EQ(answer, "done") << "the writer answers once it has written";
    TickAll({&receiver, &sender});
    EXPECT_EQ(SlotLength(), 0u) << "what cannot be read is dropped";
  }
  close(toChild[1]);
  close(fromChild[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("LocalConnection"), std::string::npos) << logged;
  EXPECT_EQ(ListedNames().front(), "_test") << "the receiver's own entry stays";
  TickAll({&sender, &receiver}, 3);
  EXPECT_EQ(receiver.Traces(), (Lines{"true", "got after"}));
  EXPECT_EQ(sender.Traces(), (Lines{"true", "status status"}));
}

}  // namespace localconnections

namespace localconnections {

// The receiver's rule, row by row: two sites, SWF 6, 7 and 8, remote and local realms, http and
// https, and allowDomain / allowInsecureDomain answering true, false or missing. Each row's
// sender sends got("x") to "_test"; the receiver traces its connect, any question it is asked
// and the delivery.
TEST_F(LocalConnectionTest, TheReceiversAnswerAndTheRealmsDecideTheDelivery) {
  struct Side {
    const char* url;
    int version;
    // The host's sandbox value: 0 trusts a local movie (realm 3), 2 leaves it to the movie's
    // network flag (realm 1 without it, 2 with it).
    uint32_t securityValue;
    bool network;
  };
  struct Row {
    const char* name;
    Side sender;
    Side receiver;
    std::string functions;  // the receiver's allowDomain / allowInsecureDomain
    Lines expected;         // after the receiver's "true"
  };
  const Side a8{"http://www.site-a.com/s.swf", 8, 0, false};
  const Side b8{"http://www.site-b.com/r.swf", 8, 0, false};
  const Side a8Same{"http://www.site-a.com/r.swf", 8, 0, false};
  const Side a6{"http://www.site-a.com/s.swf", 6, 0, false};
  const Side a7{"http://www.site-a.com/s.swf", 7, 0, false};
  const Side other6{"http://other.site-a.com/r.swf", 6, 0, false};
  const Side other7{"http://other.site-a.com/r.swf", 7, 0, false};
  const Side b6{"http://www.site-b.com/r.swf", 6, 0, false};
  const Side https8{"https://www.site-a.com/r.swf", 8, 0, false};
  const Side https7{"https://www.site-a.com/r.swf", 7, 0, false};
  const Side httpsSender8{"https://www.site-a.com/s.swf", 8, 0, false};
  const Side withFile{"file:///movies/s.swf", 8, 2, false};
  const Side withFileReceiver{"file:///movies/r.swf", 8, 2, false};
  const Side withNetwork{"file:///movies/s.swf", 8, 2, true};
  const Side trusted{"file:///movies/s.swf", 8, 0, false};
  const std::string allowTrue = Allow("allowDomain", "true");
  const std::string allowFalse = Allow("allowDomain", "false");
  const std::string insecureTrue = Allow("allowInsecureDomain", "true");
  const std::string insecureFalse = Allow("allowInsecureDomain", "false");
  const Row rows[] = {
      {"same host, none asked", a8, a8Same, "", {"got x"}},
      {"other site, none", a8, b8, "", {}},
      {"other site, allowed", a8, b8, allowTrue, {"ask allowDomain www.site-a.com", "got x"}},
      {"other site, refused", a8, b8, allowFalse, {"ask allowDomain www.site-a.com"}},
      {"SWF 6 pair asks about the superdomain", a6, b6, allowTrue, {"ask allowDomain site-a.com", "got x"}},
      {"SWF 6 pair of one superdomain, none", a6, other6, "", {"got x"}},
      {"an exact receiver of that superdomain, none", a6, other7, "", {}},
      {"an exact sender to a SWF 6 receiver, none", a7, other6, "", {}},
      {"http to https 8, only allowDomain", a8, https8, allowTrue, {}},
      {"http to https 8, insecure allowed",
       a8,
       https8,
       insecureTrue,
       {"ask allowInsecureDomain www.site-a.com", "got x"}},
      {"http to https 8, insecure refused", a8, https8, insecureFalse, {"ask allowInsecureDomain www.site-a.com"}},
      {"https to https, none", httpsSender8, https8, "", {"got x"}},
      {"http to https 7, only allowDomain", a8, https7, allowTrue, {}},
      {"local with file to remote, none", withFile, b8, "", {}},
      {"local with file to remote, allowed", withFile, b8, allowTrue, {"ask allowDomain localhost"}},
      {"local with file to local with file, none", withFile, withFileReceiver, "", {"got x"}},
      {"local trusted to remote, none", trusted, b8, "", {"got x"}},
      {"remote to local with file, allowed", a8, withFileReceiver, allowTrue, {"ask allowDomain www.site-a.com"}},
      {"local with network to remote, allowed", withNetwork, b8, allowTrue, {"ask allowDomain localhost", "got x"}},
      {"local trusted to https 7, none", trusted, https7, "", {"got x"}},
      {"local trusted to https 8, none", trusted, https8, "", {}},
      {"local trusted to https 7, refused", trusted, https7, allowFalse, {"ask allowDomain localhost"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Stage receiver(Movie(row.receiver.version, {kMake + kGot + row.functions + TraceCall("connect", {"\"_test\""})},
                         row.receiver.network),
                   row.receiver.url, row.receiver.securityValue);
    receiver.Tick();
    Stage sender(Movie(row.sender.version, {kMake + kStatus + TraceCall("send", {"\"_test\"", "\"got\"", "\"x\""})},
                       row.sender.network),
                 row.sender.url, row.sender.securityValue);
    sender.Tick();
    sender.Tick();
    receiver.Tick();
    Lines expected = {"true"};
    expected.insert(expected.end(), row.expected.begin(), row.expected.end());
    EXPECT_EQ(receiver.Traces(), expected);
    EXPECT_EQ(sender.Traces(), (Lines{"true", "status status"}));
    EXPECT_EQ(SlotLength(), 0u) << "the slot is freed whatever the outcome";
  }
}

}  // namespace localconnections

namespace localconnections {

// connect borrowed by objects of other classes: their native data is theirs, so they carry no
// connection and keep working.
TEST_F(LocalConnectionTest, ObjectsOfOtherClassesCannotCarryAConnection) {
  const std::string borrow =
      "push \"connect\", \"LocalConnection\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"connect\"\n"
      "getMember\nsetMember\n";
  const std::string program = "push \"d\", 5, 1, \"Date\"\nnewObject\nsetVariable\npush \"d\"\ngetVariable\n" + borrow +
                              "push \"_d\", 1, \"d\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n"
                              "push 0, \"d\"\ngetVariable\npush \"getTime\"\ncallMethod\ntrace\n"
                              "push \"f\"\nfunction () {\n}\nsetVariable\npush \"f\"\ngetVariable\n" +
                              borrow + "push \"_f\", 1, \"f\"\ngetVariable\npush \"connect\"\ncallMethod\ntrace\n";
  Stage stage(Movie(8, {program}), "http://example.com/a.swf");
  stage.Tick();
  stage.Tick();
  EXPECT_EQ(stage.Traces(), (Lines{"false", "5", "false"}));
  EXPECT_EQ(ListedNames(), std::vector<std::string>{});
}

}  // namespace localconnections
