// The request rules, each as a table written out from the rules' own words: which URLs
// content of each sandbox may ask for and why, which custom request headers pass, when
// content may drive the page, and where the asynchronous check sends a request.
#include "core/URLRequest.h"
#include "foundation/CStringHelpers.h"
#include "net/security/GlintSecurity.h"
#include "net/security/PolicyFileManager.h"
#include "net/security/SecurityCallbackData.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "net/security/SecurityPlayer.h"
#include "net/url/URLStream.h"
#include "net/url/UrlResolution.h"
#include "support/SecurityRulesPlayer.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kData = UrlStreamSecurity::kPurposeChecked;
constexpr int32_t kContent = UrlStreamSecurity::kPurposeTrusted;
constexpr int32_t kSound = UrlStreamSecurity::kPurposeSound;
constexpr int32_t kBrowser = UrlStreamSecurity::kPurposeBrowser;

const char* const kRealmNames[] = {"remote", "localWithFile", "localWithNetwork", "localTrusted"};

// The rules' player over an allocator of the test's own.
struct OwnAllocator {
  TestAllocator testAllocator;
};

class RulesPlayer : private OwnAllocator, public SecurityRulesPlayer {
 public:
  explicit RulesPlayer(const char* base = "http://movies.example/dir/movie.swf")
      : SecurityRulesPlayer(&testAllocator, base) {}

  // A context of content of this realm and version; local realms come from a file URL.
  SecurityContext* Context(int32_t realm, int version, const char* remoteUrl = "http://movies.example/a.swf") {
    const char* url = realm == kSecurityRealmRemote ? remoteUrl : "file:///media/movies/a.swf";
    return Movie(url, version, realm == kSecurityRealmRemote ? kSandboxLocalWithFile : realm);
  }
};

struct RequestCase {
  const char* what;
  int32_t realm;
  int32_t purpose;
  const char* url;
  bool allowed;
  bool dialog;  // the local-file dialog is offered
};

TEST(GlintSecurityRules, URLRequestPermittedByRealmPurposeAndUrl) {
  const RequestCase cases[] = {
      // Ports of other services are refused for HTTP and FTP, whoever asks.
      {"HTTP to the mail port", 0, kData, "http://movies.example:25/x", false, false},
      {"HTTP to another port", 0, kData, "http://movies.example:8080/x", true, false},
      {"HTTP to FTP's data port", 0, kData, "http://movies.example:20/x", false, false},
      {"HTTP to FTP's control port", 0, kData, "http://movies.example:21/x", false, false},
      {"FTP to its control port", 0, kData, "ftp://movies.example:21/x", true, false},
      {"FTP to its data port", 0, kData, "ftp://movies.example:20/x", true, false},
      {"FTP to the shell port", 0, kData, "ftp://movies.example:22/x", false, false},
      {"RTMP to the mail port", 0, kData, "rtmp://movies.example:25/app", true, false},
      {"trusted content to the mail port", 3, kData, "http://movies.example:25/x", true, false},
      // The scheme's characters: a tab refuses the URL outright, a space ends the scan.
      {"a tab in the scheme, for the browser", 0, kBrowser, "java\tscript:go()", false, false},
      {"a space in the scheme, for data", 0, kData, "java script:go()", false, false},
      {"a space in the scheme, for the browser", 0, kBrowser, "java script:go()", true, false},
      // Scripting URLs only go to the browser.
      {"javascript in capitals", 0, kData, "JAVASCRIPT:go()", false, false},
      {"javascript in mixed case for content", 0, kContent, "JavaScript:go()", false, false},
      {"javascript for the browser", 0, kBrowser, "javascript:go()", true, false},
      {"a hyphen inside script", 0, kData, "vb-scr-ipt:go()", false, false},
      {"data", 0, kContent, "data:text/html,x", false, false},
      {"a host command", 0, kData, "HXCommand:quit", false, false},
      // Local-with-file content may not hand mail, news and shell URLs to the system.
      {"mailto from local-with-file", 1, kBrowser, "mailto:someone@example.test", false, false},
      {"rtsp from local-with-file", 1, kBrowser, "RTSP:stream", false, false},
      {"mailto from a remote movie", 0, kBrowser, "mailto:someone@example.test", true, false},
      // Local files and the network by realm.
      {"a local movie from local-with-network", 2, kContent, "file:///media/other.swf", true, false},
      {"a local sound from local-with-network", 2, kSound, "file:///media/s.mp3", true, false},
      {"local variables from local-with-network", 2, kData, "file:///media/vars.txt", false, false},
      {"the network from local-with-network", 2, kData, "http://other.example/vars.txt", true, false},
      {"a local file from local-with-file", 1, kData, "file:///media/vars.txt", true, false},
      {"the network from local-with-file", 1, kData, "http://other.example/vars.txt", false, true},
      {"a network movie from local-with-file", 1, kContent, "http://other.example/other.swf", false, true},
      {"a network sound from local-with-file", 1, kSound, "http://other.example/s.mp3", false, true},
      {"a local file from a remote movie", 0, kContent, "file:///media/other.swf", false, false},
      {"a relative URL from a remote movie", 0, kData, "vars.txt", true, false},
      {"the network from a remote movie", 0, kData, "http://other.example/vars.txt", true, false},
      {"a local file from trusted content", 3, kData, "file:///etc/hostname", true, false},
  };
  for (const RequestCase& c : cases) {
    RulesPlayer player;
    SecurityContext* context = player.Context(c.realm, 8);
    ASSERT_NE(context, nullptr) << c.what;
    ASSERT_EQ(context->GetRealm(), c.realm) << c.what;
    EXPECT_EQ(GlintSecurity::URLRequestPermitted(&player, c.url, context, c.purpose), c.allowed) << c.what;
    EXPECT_EQ(player.dialogs.size(), c.dialog ? 1u : 0u) << c.what;
  }
}

TEST(GlintSecurityRules, TheLocalFileDialogIsOfferedOncePerPlayer) {
  RulesPlayer player;
  SecurityContext* local = player.Context(kSecurityRealmLocalWithFile, 8);
  EXPECT_FALSE(GlintSecurity::URLRequestPermitted(&player, "http://a.example/x", local, kData));
  EXPECT_FALSE(GlintSecurity::URLRequestPermitted(&player, "http://b.example/y", local, kData));
  ASSERT_EQ(player.dialogs.size(), 1u);
  EXPECT_EQ(player.dialogs[0], "file:///media/movies/a.swf | a.example");
  EXPECT_EQ(player.table.DialogState(), SecurityContextTable::kDialogShown);
}

TEST(GlintSecurityRules, BadUrlsAreAnsweredWithoutHarm) {
  RulesPlayer player;
  std::string huge = "http://movies.example/" + std::string(64 * 1024, 'a');
  std::string control = std::string("ht\x01tp://movies.example/\x7f\x1b");
  const std::string urls[] = {huge,
                              "no scheme at all",
                              control,
                              "http://movies.example:99999/x",
                              "http://movies.example:-25/x",
                              "http://movies.example:/x",
                              ":",
                              "",
                              std::string(70000, ':')};
  for (int32_t realm = 0; realm <= 3; ++realm) {
    SecurityContext* context = player.Context(realm, 8);
    for (int32_t purpose = 0; purpose <= 3; ++purpose) {
      for (const std::string& url : urls) {
        (void)GlintSecurity::URLRequestPermitted(&player, url.c_str(), context, purpose);
        (void)GlintSecurity::IsScriptingUrl(url.c_str());
      }
    }
  }
  EXPECT_FALSE(GlintSecurity::URLRequestPermitted(&player, control.c_str(), player.Context(0, 8), kData))
      << "a control byte in the scheme";
  EXPECT_TRUE(GlintSecurity::URLRequestPermitted(&player, "http://movies.example:99999/x", player.Context(0, 8), kData))
      << "a port no service has is not refused";
}

TEST(GlintSecurityRules, ScriptingUrlsAndSpecialWindows) {
  struct {
    const char* url;
    bool scripting;
  } const urls[] = {{"javascript:x", true},   {"JaVaScRiPt:x", true},    {"vbscript:x", true},
                    {"java-script:x", true},  {"script:x", true},        {"xscript:x", true},
                    {"scrip:x", false},       {"data:x", true},          {"DATA-URL:x", true},
                    {"hxcommand:quit", true}, {"HX-Command:quit", true}, {"http://script/", false},
                    {"javascript", false},    {"mailto:x", false},       {"", false}};
  for (const auto& u : urls) EXPECT_EQ(GlintSecurity::IsScriptingUrl(u.url), u.scripting) << u.url;

  for (const char* name : {"", "_self", "_PARENT", "_Top"})
    EXPECT_TRUE(GlintSecurity::IsBrowserSpecialWindowName(name));
  EXPECT_TRUE(GlintSecurity::IsBrowserSpecialWindowName(nullptr));
  for (const char* name : {"_blank", "main", "_self2", "self"})
    EXPECT_FALSE(GlintSecurity::IsBrowserSpecialWindowName(name));
}

TEST(GlintSecurityRules, CustomHeaderNames) {
  struct {
    const char* name;
    bool valid;
  } const names[] = {{"Content-Type", true},
                     {"X-Custom", true},
                     {"Content-Length", false},
                     {"content-length", false},
                     {"CONTENT-LENGTH", false},
                     {"Referer", false},
                     {"rEfErEr", false},
                     {"x-glint-version", false},
                     {"X-GLINT-VERSION", false},
                     {"Content_Length", false},
                     {"Content-Type ", false},
                     {"Content:Type", false},
                     {"", false},
                     {"Tab\tName", false},
                     {"Del\x7f", false}};
  for (const auto& n : names) EXPECT_EQ(URLRequest::IsValidCustomHeader(n.name), n.valid) << '"' << n.name << '"';
}

// What the rules say of driving the page, written out case by case: the movie's realm, the
// page's realm and status, the movie's script access and the kind of interaction.
struct Interaction {
  bool allowed;
  bool dialog;
};

// Host commands (and scripting URLs) of a movie in a named page of another URL, for a movie
// and page that are not both remote: rows by the movie's realm, columns by the page's realm
// (remote, localWithFile, localWithNetwork, localTrusted); "A" allows, "-" refuses, "D"
// offers the local-file dialog and refuses. The first letter is for script access "always",
// the second for "never" and "sameDomain".
const char* const kHostCommandTable[3][4] = {
    /* movie remote           */ {"xx", "D-", "D-", "A-"},
    /* movie localWithFile    */ {"DD", "DD", "DD", "A-"},
    /* movie localWithNetwork */ {"A-", "--", "--", "A-"},
};

Interaction ExpectedInteraction(int32_t movieRealm, int32_t pageRealm, bool pageNamed, int32_t mode, int kind,
                                int version) {
  int32_t effective = mode == 3 ? (version > 7 ? 2 : 0) : mode;
  if (effective == 1) return {false, false};
  if (movieRealm == kSecurityRealmLocalTrusted) return {true, false};
  if (!pageNamed) {
    // Playing on its own: only a local-with-file movie is held back, and only from commands.
    if (movieRealm != kSecurityRealmLocalWithFile || kind == GlintSecurity::kInteractionWindow) return {true, false};
    return {false, true};
  }
  if (movieRealm == kSecurityRealmRemote && pageRealm == kSecurityRealmRemote) {
    // Different hosts in these cases: only "always" lets the movie in.
    return {effective == 0, false};
  }
  if (kind == GlintSecurity::kInteractionWindow) {
    return {effective == 0 || (effective == 2 && movieRealm == pageRealm), false};
  }
  int row = movieRealm;  // 0 remote, 1 localWithFile, 2 localWithNetwork
  char letter = kHostCommandTable[row][pageRealm][effective == 0 ? 0 : 1];
  return {letter == 'A', letter == 'D'};
}

TEST(GlintSecurityRules, BrowserInteractionForEveryCombination) {
  int checked = 0;
  for (int32_t movieRealm = 0; movieRealm <= 3; ++movieRealm) {
    for (int32_t pageRealm = 0; pageRealm <= 3; ++pageRealm) {
      for (bool pageNamed : {true, false}) {
        for (int32_t mode = 0; mode <= 3; ++mode) {
          for (int kind : {GlintSecurity::kInteractionScript, GlintSecurity::kInteractionWindow}) {
            for (int version : {7, 8}) {
              RulesPlayer player;
              SecurityContext* movie = player.Context(movieRealm, version);
              ASSERT_NE(movie, nullptr);
              if (pageNamed) {
                // The page comes from another place than the movie: another host, or another file.
                const char* pageUrl = pageRealm == kSecurityRealmRemote ? "http://pages.example/index.html"
                                                                        : "file:///media/pages/index.html";
                int32_t options = pageRealm == kSecurityRealmRemote ? kSandboxLocalWithFile : pageRealm;
                player.page = player.table.GetContextForURL(player.allocator, pageUrl, options, 1);
                ASSERT_NE(player.page, nullptr);
                player.page->SetVersion(5);
                ASSERT_EQ(player.page->GetRealm(), pageRealm);
              }
              player.scriptAccess = mode;
              Interaction want = ExpectedInteraction(movieRealm, pageRealm, pageNamed, mode, kind, version);
              std::string what = std::string("movie ") + kRealmNames[movieRealm] + ", page " +
                                 (pageNamed ? kRealmNames[pageRealm] : "none") + ", mode " + std::to_string(mode) +
                                 ", kind " + std::to_string(kind) + ", version " + std::to_string(version);
              EXPECT_EQ(GlintSecurity::BrowserInteractionPermitted(&player, movie, kind), want.allowed) << what;
              EXPECT_EQ(player.dialogs.empty(), !want.dialog) << what;
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 4 * 4 * 2 * 4 * 2 * 2);
}

TEST(GlintSecurityRules, BrowserInteractionOfAMovieAndItsOwnPageOrSite) {
  RulesPlayer player;
  player.scriptAccess = 2;
  SecurityContext* movie = player.Context(kSecurityRealmRemote, 8, "http://www.site.example/m.swf");
  EXPECT_FALSE(GlintSecurity::BrowserInteractionPermitted(nullptr, movie, 0));
  EXPECT_FALSE(GlintSecurity::BrowserInteractionPermitted(&player, nullptr, 0));

  // The page at the movie's own URL.
  player.page = movie;
  EXPECT_TRUE(GlintSecurity::BrowserInteractionPermitted(&player, movie, 0));
  // A page of the same host, and of another host of the same site (exact hosts compared).
  player.page = player.table.GetContextForURL(player.allocator, "http://www.site.example/p.html", 1, 1);
  EXPECT_TRUE(GlintSecurity::BrowserInteractionPermitted(&player, movie, 0));
  player.page = player.table.GetContextForURL(player.allocator, "http://pages.site.example/p.html", 1, 1);
  EXPECT_FALSE(GlintSecurity::BrowserInteractionPermitted(&player, movie, 0));
  // A secure page does not take commands from a plain movie of its host.
  player.page = player.table.GetContextForURL(player.allocator, "https://www.site.example/p.html", 1, 1);
  EXPECT_FALSE(GlintSecurity::BrowserInteractionPermitted(&player, movie, 0));
  // A local movie at the page's own URL may navigate but not run commands.
  SecurityContext* local = player.Context(kSecurityRealmLocalWithNetwork, 8);
  player.page = local;
  EXPECT_TRUE(GlintSecurity::BrowserInteractionPermitted(&player, local, 1));
  EXPECT_FALSE(GlintSecurity::BrowserInteractionPermitted(&player, local, 0));
  // The default script access acts as "always" up to version 7.
  player.scriptAccess = 3;
  player.page = player.table.GetContextForURL(player.allocator, "http://pages.example/p.html", 1, 1);
  SecurityContext* old = player.Context(kSecurityRealmRemote, 7, "http://old.example/m.swf");
  EXPECT_TRUE(GlintSecurity::BrowserInteractionPermitted(&player, old, 0));
  EXPECT_FALSE(GlintSecurity::BrowserInteractionPermitted(&player, movie, 0)) << "and as sameDomain from 8";
}

// The asynchronous check: an answer per record, written down as it comes.
struct Answers {
  static void Record(SecurityCallbackData* record, bool allowed) {
    static_cast<Answers*>(record->data)->given.push_back(allowed ? 1 : 0);
  }
  std::vector<int> given;
};

int Check(RulesPlayer& player, SecurityContext* context, const char* target, int32_t comparison,
          int32_t addressState = SecurityCallbackData::kAddressUnknown) {
  Answers answers;
  SecurityCallbackData* record =
      SecurityCallbackData::Create(&player, nullptr, context, &Answers::Record, target, comparison);
  if (!record) return -2;
  record->data = &answers;
  record->addressState = addressState;
  GlintSecurity::CheckRequestSecurity(record);
  EXPECT_TRUE(player.pending.empty()) << "every record is answered and freed";
  return answers.given.size() == 1 ? answers.given[0] : -1;
}

TEST(GlintSecurityRules, CheckRequestSecurityAllowsTheSameSiteAndAsksThePolicyFilesForTheRest) {
  RulesPlayer player("http://www.site.example/m.swf");
  const int32_t loose = SecurityCallbackData::kCompareSuperdomainOrUserTrust;
  const int32_t exact = SecurityCallbackData::kCompareExact;
  // The player's own settings pages, local-with-file and trusted content are not asked.
  EXPECT_EQ(Check(player, player.table.GetPlayerUIContext(player.allocator), "http://elsewhere.example/x", exact), 1);
  EXPECT_EQ(Check(player, player.Context(kSecurityRealmLocalWithFile, 8), "http://elsewhere.example/x", exact), 1);
  EXPECT_EQ(Check(player, player.Context(kSecurityRealmLocalTrusted, 8), "xmlsocket://elsewhere.example:80", exact), 1);

  SecurityContext* remote = player.Context(kSecurityRealmRemote, 8, "http://www.site.example:80/m.swf");
  EXPECT_EQ(Check(player, remote, "http://www.site.example/vars.txt", exact), 1) << "the default port aside";
  EXPECT_EQ(Check(player, remote, "vars.txt", exact), 1) << "relative to the movie's base";
  EXPECT_EQ(Check(player, remote, "xmlsocket://www.site.example:2000", exact), 1);
  EXPECT_EQ(Check(player, remote, "http://other.example/vars.txt", exact), 0) << "no policy file allows it";
  EXPECT_EQ(Check(player, remote, "file:///etc/passwd", exact), 0);
  EXPECT_EQ(Check(player, remote, "xmlsocket://www.site.example", exact), 0) << "a socket needs a port";

  // The user-trust fallback decides what the policy files leave open: it lets the same site
  // through only when the address is known and every site is trusted.
  player.userTrust = SecurityPlayer::kUserTrustAllow;
  EXPECT_EQ(Check(player, remote, "https://www.site.example/vars.txt", loose, SecurityCallbackData::kAddressGiven), 1)
      << "an https target from an http movie goes to the policy check";
  EXPECT_EQ(Check(player, remote, "xmlsocket://www.site.example:843", loose, SecurityCallbackData::kAddressGiven), 1)
      << "a low port goes to the policy check";
  player.userTrust = SecurityPlayer::kUserTrustRefuse;
  EXPECT_EQ(Check(player, remote, "https://www.site.example/vars.txt", loose, SecurityCallbackData::kAddressGiven), 0);
  EXPECT_EQ(Check(player, remote, "xmlsocket://www.site.example:843", loose, SecurityCallbackData::kAddressGiven), 0);
  EXPECT_EQ(Check(player, remote, "http://www.site.example/vars.txt", loose, SecurityCallbackData::kAddressGiven), 1)
      << "the same site is allowed without the policy check";
  player.userTrust = SecurityPlayer::kUserTrustAsk;
  EXPECT_EQ(Check(player, remote, "https://www.site.example/vars.txt", loose, SecurityCallbackData::kAddressGiven), 0)
      << "nobody answers the user-trust question: refused at once";
  player.userTrust = SecurityPlayer::kUserTrustAllow;
  EXPECT_EQ(Check(player, remote, "https://www.site.example/vars.txt", exact, SecurityCallbackData::kAddressGiven), 0)
      << "exact requests have no user-trust fallback";
  EXPECT_EQ(Check(player, remote, "https://www.site.example/vars.txt", loose), 0) << "nor requests without an address";

  // Local-with-network content always goes to the policy check for the network.
  SecurityContext* network = player.Context(kSecurityRealmLocalWithNetwork, 8);
  EXPECT_EQ(Check(player, network, "http://www.site.example/x", loose, SecurityCallbackData::kAddressGiven), 0);
  EXPECT_EQ(Check(player, network, "file:///media/x.txt", loose), 1);
}

}  // namespace
