// The policy files of a player as the sandbox rules use them, over a stand-in player that
// writes down the policy files it is asked to fetch: which file a cross-domain request waits
// for, how each HTTP answer (type, meta-policy header, redirect, site-control) decides it,
// sub-directory files that wait for their master, and socket files decided by the host's
// master socket file.
#include "foundation/CStringHelpers.h"
#include "net/security/GlintSecurity.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/PolicyFilePlayer.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContext.h"
#include "support/SecurityRulesPlayer.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace policy_manager_test {

// A base class rather than a member, and listed first by PolicyPlayer, so that the allocator is
// constructed before SecurityRulesPlayer takes its address and is destroyed after it.
struct OwnAllocator {
  TestAllocator testAllocator;
};

class PolicyPlayer : private OwnAllocator, public SecurityRulesPlayer, public PolicyFilePlayer {
 public:
  PolicyPlayer() : SecurityRulesPlayer(&testAllocator, "http://127.0.0.1/movie.swf") { policyFiles.SetPlayer(this); }
  // policyFiles is inherited, so it outlives this part of the object. The files are cleared while
  // the overrides below can still be called, and only then is the pointer to this player taken
  // away.
  ~PolicyPlayer() {
    policyFiles.Clear();
    policyFiles.SetPlayer(nullptr);
  }

  SecurityPlayer* PolicySecurity() override { return this; }
  // Reports success without fetching anything, so a file stays requested until the test hands its
  // answer to Answer.
  bool QueuePolicyFileRequest(const char* url, bool, const ZI_PlayerEventInfo&) override {
    queued.push_back(url);
    return true;
  }
  uint32_t PolicyClock() override { return clock; }
  bool XmlSocketsSupported() override { return false; }
  // The event is all zeros with a null key, which is why the two key methods after it have nothing
  // to copy or free.
  void CopyCurrentEvent(ZI_PlayerEventInfo* out) override { *out = ZI_PlayerEventInfo{0, 0, nullptr}; }
  ZI_KeyId* CopyEventKey(const ZI_KeyId*) override { return nullptr; }
  void FreePolicyEventKey(ZI_KeyId*) override {}
  // With no owner for sockets, no socket policy file can be fetched. The socket tests set the
  // state of a file by hand and deliver its answer themselves.
  CorePlayer* SocketOwner() override { return nullptr; }
  ASyncManager* SocketRegistryOf() override { return nullptr; }

  SecurityContext* Remote(const char* url = "http://127.0.0.1/movie.swf") { return Movie(url, 8); }

  // Sends a request of context for target through the rules; its answer lands in answers.
  void Ask(SecurityContext* context, const char* target, std::vector<int>* answers, uint32_t address = 0) {
    SecurityCallbackData* record =
        SecurityCallbackData::Create(this, nullptr, context, &Record, target, SecurityCallbackData::kCompareExact);
    // In a helper, a failed assertion returns from Ask only; the calling test runs on with an
    // empty answers vector.
    ASSERT_NE(record, nullptr);
    // Set before the check, because the answer may come inside CheckRequestSecurity when a decided
    // file is already there. The vector must outlive the record.
    record->data = answers;
    // Zero stands for no address, so the record then goes in with the host name alone and can take
    // its address later from a policy file.
    if (address) {
      record->address = address;
      record->addressState = SecurityCallbackData::kAddressGiven;
    }
    GlintSecurity::CheckRequestSecurity(record);
  }
  // Appends instead of overwriting, so comparing with {1} or {0} checks the decision and also that
  // the callback ran exactly once. It is static and uses no player, which lets the last test
  // borrow it.
  static void Record(SecurityCallbackData* record, bool allowed) {
    static_cast<std::vector<int>*>(record->data)->push_back(allowed ? 1 : 0);
  }
  // What the fetch of url brought.
  void Answer(const char* url, const char* text, const char* type, const char* meta = nullptr, bool ok = true,
              const char* finalUrl = nullptr) {
    // Headers are marked present even for a failed load. A null meta leaves the meta-policy header
    // out, and a null finalUrl means no redirect, so the request URL is passed twice.
    PolicyFileManager::Response response;
    response.hasHeaders = true;
    response.contentType = type;
    response.metaPolicy = meta;
    policyFiles.ReceiveUrlPolicyFile(url, finalUrl ? finalUrl : url, ok, text, response);
  }
  // The files fetched on the next tick.
  std::vector<std::string> Tick() {
    // Emptied first, so the result holds the requests of this tick only and an empty vector means
    // nothing was due.
    queued.clear();
    policyFiles.DoPolicyFileRequests();
    return queued;
  }
  // Returns the first file in list order that matches the URL, or null. When two files share a
  // URL, the later one can't be reached this way.
  PolicyFile* FileAt(const char* url) {
    for (PolicyFile* file = policyFiles.Files(); file; file = file->next) {
      if (file->HasUrl(url)) return file;
    }
    return nullptr;
  }

  // Nothing advances the clock, so no time passes between ticks; the timeout case sets timedOut on
  // the file instead.
  uint32_t clock = 1000;
  std::vector<std::string> queued;
};

const char kMaster[] = "http://127.0.0.2/crossdomain.xml";
const char kPolicyType[] = "text/x-cross-domain-policy";
const char kAllowsRequester[] = "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\"/></cross-domain-policy>";
const char kAllowsOther[] = "<cross-domain-policy><allow-access-from domain=\"other.example\"/></cross-domain-policy>";

TEST(PolicyFileManager, TheTargetHostsMasterFileDecidesADataLoad) {
  struct Case {
    const char* what;
    const char* text;
    const char* type;
    const char* meta;
    bool ok;
    const char* finalUrl;
    int answer;
  } cases[] = {
      {"a master that names the requester", kAllowsRequester, kPolicyType, nullptr, true, nullptr, 1},
      {"served as any text type", kAllowsRequester, "text/plain; charset=utf-8", nullptr, true, nullptr, 1},
      {"a master that names another host", kAllowsOther, kPolicyType, nullptr, true, nullptr, 0},
      {"no master (the load failed)", "", "text/html", nullptr, false, nullptr, 0},
      {"a header of all and none", kAllowsRequester, kPolicyType, "all, none", true, nullptr, 0},
      {"none for this response", kAllowsRequester, kPolicyType, "none-this-response", true, nullptr, 0},
      {"text/html under by-content-type", kAllowsRequester, "text/html", "by-content-type", true, nullptr, 0},
      {"an unacceptable type", kAllowsRequester, "image/png", nullptr, true, nullptr, 0},
      {"redirected to another site", kAllowsRequester, kPolicyType, nullptr, true, "http://127.0.0.3/crossdomain.xml",
       0},
      {"not a policy document", "<html/>", kPolicyType, nullptr, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh player for each case, since a file decided in one case would answer the request of
    // the next without a fetch.
    PolicyPlayer player;
    std::vector<int> answers;
    player.Ask(player.Remote(), "http://127.0.0.2/data/vars.txt", &answers);
    EXPECT_TRUE(answers.empty()) << "the request waits for the master file";
    EXPECT_TRUE(player.policyFiles.HasPendingCallback());
    EXPECT_EQ(player.Tick(), std::vector<std::string>{kMaster});
    EXPECT_EQ(player.Tick(), std::vector<std::string>{}) << "fetched once";
    player.Answer(kMaster, c.text, c.type, c.meta, c.ok, c.finalUrl);
    // The waiting request is answered inside Answer, with no further tick.
    EXPECT_EQ(answers, std::vector<int>{c.answer});
    EXPECT_FALSE(player.policyFiles.HasPendingCallback());
    // A second request is decided by the file already there, without another fetch.
    std::vector<int> again;
    // Another path on the same host falls under the same master file. The answer comes before Ask
    // returns, and a refusal is remembered just as a permission is: after the failed load, this
    // request gets 0 with no new attempt.
    player.Ask(player.Remote(), "http://127.0.0.2/other.txt", &again);
    EXPECT_EQ(again, std::vector<int>{c.answer});
    EXPECT_EQ(player.Tick(), std::vector<std::string>{});
    EXPECT_TRUE(player.pending.empty()) << "no record is left behind";
  }
}

// No master in the table has an allow-access-from entry, so an answer of 1 can come only from the
// sub-directory file. For example, with an empty master a text/plain sub file is ignored and the
// request gets 0, while under "all" the same file counts and gives 1.
TEST(PolicyFileManager, ASubdirectoryFileCountsOnlyAfterTheMasterAndNeverUnderMasterOnly) {
  struct Case {
    const char* master;
    const char* subType;
    int answer;
  } cases[] = {
      {"<cross-domain-policy/>", kPolicyType, 1},
      {"<cross-domain-policy/>", "text/plain", 0},  // the master's type makes the host by-content-type
      {"<cross-domain-policy><site-control permitted-cross-domain-policies=\"master-only\"/></cross-domain-policy>",
       kPolicyType, 0},
      {"<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/></cross-domain-policy>",
       "text/plain", 1},
  };
  const char sub[] = "http://127.0.0.2/sub/crossdomain.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.master) + " / " + c.subType);
    PolicyPlayer player;
    SecurityContext* movie = player.Remote();
    // Loaded before the request is made, so that the request finds a file whose directory, /sub/,
    // covers its target and waits for it.
    player.policyFiles.LoadPolicyFile(sub, movie);
    std::vector<int> answers;
    player.Ask(movie, "http://127.0.0.2/sub/vars.txt", &answers);
    // Only the named file goes out on this tick. The master is queued on the tick after the sub
    // file has arrived.
    EXPECT_EQ(player.Tick(), std::vector<std::string>{sub});
    player.Answer(sub, kAllowsRequester, c.subType);
    EXPECT_TRUE(answers.empty()) << "the sub-directory file waits for the master";
    EXPECT_EQ(player.Tick(), std::vector<std::string>{kMaster});
    player.Answer(kMaster, c.master, kPolicyType);
    EXPECT_EQ(answers, std::vector<int>{c.answer});
    EXPECT_TRUE(player.pending.empty());
  }
}

TEST(PolicyFileManager, ExplicitFilesAreFetchedOnceAndOnlyForNetworkUrls) {
  PolicyPlayer player;
  SecurityContext* movie = player.Remote();
  player.policyFiles.LoadPolicyFile("http://127.0.0.2/a/policy.xml", movie);
  // The same URL as the line before once the scheme's case and the default port 80 are evened out,
  // so it adds no second fetch.
  player.policyFiles.LoadPolicyFile("HTTP://127.0.0.2:80/a/policy.xml", movie);
  player.policyFiles.LoadPolicyFile("file:///etc/crossdomain.xml", movie);
  player.policyFiles.LoadPolicyFile("http://127.0.0.2:25/crossdomain.xml", movie);
  player.policyFiles.LoadPolicyFile("javascript:alert(1)", movie);
  EXPECT_EQ(player.Tick(), std::vector<std::string>{"http://127.0.0.2/a/policy.xml"});
  // A file outside the scope of the request does not hold it back.
  std::vector<int> answers;
  // The file in /a/ covers only its own directory. It is never answered in this test, so a request
  // for /b/ that waited for it would get no answer at all.
  player.Ask(movie, "http://127.0.0.2/b/vars.txt", &answers);
  EXPECT_EQ(player.Tick(), std::vector<std::string>{kMaster});
  player.Answer(kMaster, "", "text/html", nullptr, false);
  EXPECT_EQ(answers, std::vector<int>{0});
}

TEST(PolicyFileManager, TheMasterSocketFileDecidesSocketsAndExplicitSocketFilesNeedItsConsent) {
  PolicyPlayer player;
  SecurityContext* movie = player.Remote();
  const uint32_t address = 0x7F000002;
  player.policyFiles.LoadPolicyFile("xmlsocket://127.0.0.2:6000", movie);
  std::vector<int> answers;
  player.Ask(movie, "xmlsocket://127.0.0.2:5000", &answers, address);
  EXPECT_TRUE(answers.empty());
  // The request is for port 5000, yet the file that decides it is the one on port 843 of the same
  // host.
  PolicyFile* master = player.FileAt("xmlsocket://127.0.0.2:843");
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->isMaster);
  EXPECT_TRUE(master->timeoutEnabled);
  // Without a socket to fetch it with, the file waits for a later tick.
  player.Tick();
  EXPECT_EQ(master->state, PolicyFile::kKnown);
  // Takes the place of the fetch, so that the answer below arrives for a file that is under way.
  master->state = PolicyFile::kRequested;
  player.policyFiles.ReceiveSocketPolicyFile(
      master, true,
      "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" to-ports=\"4000-5000\"/></cross-domain-policy>");
  EXPECT_EQ(master->state, PolicyFile::kParsed);
  EXPECT_TRUE(answers.empty()) << "valid from the next tick";
  // A successful socket answer is only parsed on arrival; this tick releases the waiting request.
  // Port 5000 is the upper end of 4000-5000 and is still allowed.
  player.Tick();
  EXPECT_EQ(answers, std::vector<int>{1});
  // The explicit file is never fetched without the master's "all".
  PolicyFile* named = player.FileAt("xmlsocket://127.0.0.2:6000");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->state, PolicyFile::kRefused);
  std::vector<int> other;
  player.Ask(movie, "xmlsocket://127.0.0.2:6000", &other, address);
  // Port 6000 lies outside the master's 4000-5000 and the file named for it was refused, so
  // neither can allow the request.
  EXPECT_EQ(other, std::vector<int>{0});
  EXPECT_TRUE(player.pending.empty());
}

// A connection that brings no answer leaves the file failed, while an answer that is too long or
// no policy leaves it refused. The request is denied either way.
TEST(PolicyFileManager, SocketAnswersThatFailAndAddressesThatSupersede) {
  struct Case {
    const char* what;
    bool ok;
    bool timedOut;
    int32_t socketError;
    int32_t state;
  } cases[] = {
      {"closed without data", false, false, 0, PolicyFile::kFailed},
      {"timed out", false, true, 0, PolicyFile::kFailed},
      {"too long", false, false, PolicyFile::kSocketErrorTooLong, PolicyFile::kRefused},
      {"not a policy", false, false, PolicyFile::kSocketErrorNotPolicy, PolicyFile::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PolicyPlayer player;
    std::vector<int> answers;
    player.Ask(player.Remote(), "xmlsocket://127.0.0.2:5000", &answers, 0x7F000002);
    PolicyFile* master = player.FileAt("xmlsocket://127.0.0.2:843");
    ASSERT_NE(master, nullptr);
    master->state = PolicyFile::kRequested;
    master->timedOut = c.timedOut;
    master->socketError = c.socketError;
    // The text may be null here because ok is false in every case. The denial comes at once,
    // unlike a successful answer, which waits for the next tick.
    player.policyFiles.ReceiveSocketPolicyFile(master, c.ok, nullptr);
    EXPECT_EQ(master->state, c.state);
    EXPECT_EQ(answers, std::vector<int>{0});
  }
  // A resolved address reaches the records that wait and supersedes a file that duplicates
  // another of the same host, port and address.
  PolicyPlayer player;
  std::vector<int> answers;
  player.Ask(player.Remote(), "xmlsocket://host.example:5000", &answers);
  PolicyFile* first = player.FileAt("xmlsocket://host.example:843");
  ASSERT_NE(first, nullptr);
  first->state = PolicyFile::kRequested;
  ZI_IpInfo info = {};
  info.address[0] = 127;
  info.address[3] = 9;
  info.port = 843;
  player.policyFiles.ResolvedSocketAddress(first, info);
  EXPECT_EQ(first->address.IPv4(), 0x7F000009u);
  ASSERT_NE(first->waitingHead, nullptr);
  EXPECT_EQ(first->waitingHead->address, 0x7F000009u);
  // A state different from kAddressGiven records that the address came from the policy file and
  // not from the caller.
  EXPECT_EQ(first->waitingHead->addressState, SecurityCallbackData::kAddressFromPolicyFile);
  // Built by hand with the same host, port and URL as the first file, to have two requested files
  // that turn out to share an address. AddPolicyFile puts it in the manager's list, and the test
  // doesn't delete it.
  PolicyFile* second = AllocatorNew<PolicyFile>(player.allocator, &player.policyFiles, player.allocator);
  second->host = CreateStr(player.allocator, "host.example");
  second->requestedUrl = CreateStr(player.allocator, "xmlsocket://host.example:843");
  second->isSocket = true;
  second->port = 843;
  second->state = PolicyFile::kRequested;
  player.policyFiles.AddPolicyFile(second);
  player.policyFiles.ResolvedSocketAddress(second, info);
  // The file resolved last gives way; the one that already had the address stays requested.
  EXPECT_EQ(second->state, PolicyFile::kSuperseded);
  EXPECT_EQ(first->state, PolicyFile::kRequested);
}

// Nothing here attaches a player to policyFiles as the constructor of PolicyPlayer does. The
// request is denied at once, without a tick, and no policy file is created for its host.
TEST(PolicyFileManager, WithoutAPlayerEveryRequestGoesToTheUserTrustFallback) {
  TestAllocator allocator;
  SecurityRulesPlayer rules(&allocator);
  SecurityContext* movie = rules.Movie("http://127.0.0.1/movie.swf", 8);
  std::vector<int> answers;
  SecurityCallbackData* record = SecurityCallbackData::Create(
      &rules, nullptr, movie, &PolicyPlayer::Record, "http://127.0.0.2/x", SecurityCallbackData::kCompareExact);
  ASSERT_NE(record, nullptr);
  record->data = &answers;
  GlintSecurity::CheckRequestSecurity(record);
  EXPECT_EQ(answers, std::vector<int>{0});
  EXPECT_EQ(rules.policyFiles.Files(), nullptr);
}

}  // namespace policy_manager_test
