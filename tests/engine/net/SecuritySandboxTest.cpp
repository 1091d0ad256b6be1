// The sandbox model beyond plain URL matching: the doors allowDomain opens, the player's own
// settings pages, reading pixels of loaded media, the local-file dialog, and contexts and
// domains freed at their last release, before or after their table.
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "support/SecurityRulesPlayer.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests access decisions that depend on state added to contexts after they are looked up: tunnels,
// media flags, the settings context and the dialog record. Most tests first show a refusal, then
// open one door and ask again, so the change in the answer can be pinned on that door.
// SecurityRulesPlayer owns the table used by the fixture and records the dialogs offered. The
// lifetime test works without the player and counts live allocations, holding contexts with AddRef
// and Release.
class Sandbox : public ::testing::Test {
 protected:
  SecurityContext* Movie(const char* url, int version, int32_t options = kSandboxLocalWithFile) {
    return player.Movie(url, version, options);
  }

  TestAllocator allocator;
  // Takes the allocator's address, so the allocator is declared first and is destroyed last.
  SecurityRulesPlayer player{&allocator};
  // A reference to the player's own table, so contexts made by Movie and those looked up directly
  // come from one place.
  SecurityContextTable& table = player.table;
};

TEST_F(Sandbox, AWildcardFromVersionEightOpensTheMovieFromSevenTheWholeDomain) {
  SecurityContext* visitor = Movie("http://visitor.example/v.swf", 8);
  SecurityContext* eight = Movie("http://host.example/eight.swf", 8);
  SecurityContext* eightSibling = Movie("http://host.example/sibling8.swf", 8);
  SecurityContext* seven = Movie("http://host.example/seven.swf", 7);
  SecurityContext* sevenSibling = Movie("http://host.example/sibling7.swf", 7);
  ASSERT_TRUE(visitor && eight && eightSibling && seven && sevenSibling);
  // The baseline: the visitor is refused by all four targets, so the accesses further down must
  // come from the doors opened in between.
  for (SecurityContext* target : {eight, eightSibling, seven, sevenSibling})
    EXPECT_FALSE(visitor->CanAccess(target, false));

  ASSERT_TRUE(eight->AddWildcardTunnel(false));
  EXPECT_TRUE(visitor->CanAccess(eight, false));
  // This has to be asked before the domain's door is opened below, because movies of one host
  // share their exactDomain and the wider door would hide how narrow this one is.
  EXPECT_FALSE(visitor->CanAccess(eightSibling, false)) << "the door is the movie's own";

  // Content of version 7 opens the door of its domain: every movie of the host is reachable.
  ASSERT_TRUE(seven->exactDomain->AddWildcardTunnel(false));
  EXPECT_TRUE(visitor->CanAccess(seven, false));
  EXPECT_TRUE(visitor->CanAccess(sevenSibling, false));
}

TEST_F(Sandbox, ASecureMovieLetsPlainContentInOnlyThroughAnInsecureDoor) {
  SecurityContext* secure = Movie("https://bank.example/m.swf", 8);
  SecurityContext* plainVisitor = Movie("http://visitor.example/v.swf", 8);
  SecurityContext* secureVisitor = Movie("https://visitor.example/v.swf", 8);
  ASSERT_TRUE(secure && plainVisitor && secureVisitor);

  // The door is named with an http address but opened with false for insecure access, so it admits
  // the named host over HTTPS and still refuses it over HTTP.
  ASSERT_TRUE(secure->AddTunnel("http://visitor.example", false));
  EXPECT_TRUE(secureVisitor->CanAccess(secure, false)) << "the named host over HTTPS";
  EXPECT_FALSE(plainVisitor->CanAccess(secure, false)) << "not over plain HTTP";
  // The same name is added again with true. The earlier, stricter door does not stand in the way
  // of the wider one.
  ASSERT_TRUE(secure->AddTunnel("http://visitor.example", true));
  EXPECT_TRUE(plainVisitor->CanAccess(secure, false)) << "allowInsecureDomain lets it in";

  // A name opens the door to that host only.
  SecurityContext* stranger = Movie("http://stranger.example/s.swf", 8);
  ASSERT_NE(stranger, nullptr);
  // Asked after the insecure door is open, so the refusal rests on the host name and not on the
  // scheme.
  EXPECT_FALSE(stranger->CanAccess(secure, false));
}

TEST_F(Sandbox, ThePlayersSettingsPagesRunUnderTheirOwnContext) {
  std::string page = std::string(SecurityContextTable::kSettingsPageUrl) + "settings.swf";
  // The lookup asks for a local sandbox and the loose rule, yet the checks below expect an exact
  // context without a superdomain: for a settings page the URL overrides both arguments.
  SecurityContext* ui =
      table.GetContextForURL(&allocator, page.c_str(), kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(ui->IsPlayerUI());
  EXPECT_TRUE(ui->IsExact());
  // Both routes lead to one object, so state set on the settings context is seen whichever way it
  // was reached.
  EXPECT_EQ(ui, table.GetPlayerUIContext(&allocator));
  EXPECT_EQ(ui->looseDomain, nullptr);
  EXPECT_TRUE(ui->exactDomain->MatchesURL(SecurityContextTable::kSettingsPageUrl, true));
  EXPECT_FALSE(ui->exactDomain->MatchesURL("http://player-settings.invalid/other/", true));
  ui->SetVersion(5);
  // Compared for inequality because the test relies just on the version not dropping to 5, not on
  // which newer version the context holds.
  EXPECT_NE(ui->version, 5) << "the settings pages keep the newer rules";

  SecurityContext* movie = Movie("http://site.example/m.swf", 8);
  ASSERT_NE(movie, nullptr);
  // Access runs one way: the settings page reaches an ordinary movie, and that movie is refused in
  // return.
  EXPECT_TRUE(ui->CanAccess(movie, false));
  EXPECT_FALSE(movie->CanAccess(ui, false));
  // No other domain stands for the settings page.
  EXPECT_FALSE(movie->exactDomain->MatchesURL(SecurityContextTable::kSettingsPageUrl, true));
}

TEST_F(Sandbox, PixelsOfLoadedMediaByTheReadersRealm) {
  struct Case {
    const char* reader;
    int32_t readerOptions;
    const char* media;
    int32_t mediaOptions;
    bool mediaOnly;
    bool readable;
  };
  // Columns are reader, its options, media, its options, the media-only flag and the expected
  // answer. A reader with options 2 gets remote media but no local file, whether the file has
  // options 1 or 3; with options 3 it reads the local file too. Without the flag the host decides
  // for the remote reader: other.example is refused, site.example is allowed.
  const Case cases[] = {
      {"http://site.example/m.swf", 1, "http://images.example/p.jpg", 1, true, true},
      {"file:///m/m.swf", 1, "http://images.example/p.jpg", 1, true, true},
      {"file:///m/m.swf", 2, "http://images.example/p.jpg", 1, true, true},
      {"file:///m/m.swf", 2, "file:///m/p.jpg", 1, true, false},
      {"file:///m/m.swf", 2, "file:///m/p.jpg", 3, true, false},
      {"file:///m/m.swf", 3, "file:///m/p.jpg", 1, true, true},
      {"http://site.example/m.swf", 1, "http://other.example/m.swf", 1, false, false},
      {"http://site.example/m.swf", 1, "http://site.example/n.swf", 1, false, true},
      {"file:///m/m.swf", 3, "http://other.example/m.swf", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " reads " + c.media);
    SecurityContextTable pair;
    auto make = [&](const char* url, int32_t options) {
      SecurityContext* context = pair.GetContextForURL(&allocator, url, options, kSecurityExactnessExact);
      if (context) context->SetVersion(8);
      return context;
    };
    SecurityContext* reader = make(c.reader, c.readerOptions);
    SecurityContext* media = make(c.media, c.mediaOptions);
    ASSERT_TRUE(reader && media);
    if (c.mediaOnly) media->flags |= SecurityContext::kFlagMediaOnly;
    EXPECT_EQ(reader->CanAccessImage(media), c.readable);
    EXPECT_FALSE(reader->CanAccessImage(nullptr));
  }
}

TEST_F(Sandbox, LocalContentMeetingRemoteContentOffersTheDialogOnceAndRefuses) {
  SecurityContext* local = Movie("file:///media/movies/a.swf", 8);
  SecurityContext* remote = Movie("http://site.example/m.swf", 8);
  ASSERT_TRUE(local && remote);
  EXPECT_FALSE(local->CanAccess(remote, false));
  EXPECT_FALSE(remote->CanAccess(local, false));
  EXPECT_FALSE(local->CanAccess(remote, false));
  // Three refusals in both directions leave one dialog, so a refusal does not depend on the dialog
  // being shown again.
  ASSERT_EQ(player.dialogs.size(), 1u);
  // The text comes from the first attempt: the local file as a bare path, without its file scheme,
  // then the remote URL in full.
  EXPECT_EQ(player.dialogs[0], "/media/movies/a.swf | http://site.example/m.swf");

  // A player that does not allow the dialog shows none, and still refuses.
  SecurityRulesPlayer silent(&allocator);
  // A separate player is used because the fixture's has already offered its dialog; an empty list
  // there would not show that this switch is obeyed.
  silent.dialogAllowed = false;
  SecurityContext* a = silent.Movie("file:///x.swf", 8);
  SecurityContext* b = silent.Movie("http://y.example/", 8);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->CanAccess(b, false));
  EXPECT_TRUE(silent.dialogs.empty());
}

TEST_F(Sandbox, APolicyFileSpeaksForItsHostOverHttpAndFtpOnly) {
  SecurityDomain* bare = table.GetDomainForPolicyFile(&allocator, "files.example");
  ASSERT_NE(bare, nullptr);
  // A bare host name is completed with http, so the domain has a scheme to be compared by.
  EXPECT_STREQ(bare->url.url.CStr(), "http://files.example");
  EXPECT_TRUE(bare->exact);
  EXPECT_EQ(bare->realm, kSecurityRealmRemote);
  EXPECT_NE(table.GetDomainForPolicyFile(&allocator, "ftp://files.example/crossdomain.xml"), nullptr);
  EXPECT_EQ(table.GetDomainForPolicyFile(&allocator, "file:///etc/crossdomain.xml"), nullptr);
  EXPECT_EQ(table.GetDomainForPolicyFile(&allocator, "rtmp://files.example/app"), nullptr);
  EXPECT_FALSE(SecurityContextTable::IsLocalPathTrusted("/"));
}

TEST(LocalSecurityEnforcementTest, TheSettingHoldsOnceRead) {
  LocalSecurityEnforcement enforcement;
  EXPECT_FALSE(enforcement.Queried());
  // False is a setting like any other: it marks the value as read, and that is why the later
  // attempt to set true has no effect.
  enforcement.SetEnforced(false);
  EXPECT_TRUE(enforcement.Queried());
  EXPECT_FALSE(enforcement.IsEnforced());
  enforcement.SetEnforced(true);
  EXPECT_FALSE(enforcement.IsEnforced()) << "read once, it no longer changes";
}

// Contexts and domains go with their last holder; the table lets go of what is still held
// when it goes first, and the holders free it later.
TEST(SecurityLifetime, ContextsAndDomainsAreFreedAtTheirLastRelease) {
  TestAllocator allocator;
  SecurityContextTable table;
  // A new host each round means a new context and domain each time, so anything left behind by a
  // round would show in the checks after the loop.
  for (int i = 0; i < 300; ++i) {
    std::string url = "http://site" + std::to_string(i) + ".example/m.swf";
    SecurityContext* context = table.GetContextForURL(&allocator, url.c_str(), 1, 2);
    ASSERT_NE(context, nullptr);
    // The lookup returns a plain pointer. AddRef makes the test a holder, and the matching Release
    // is then the last one and frees the context.
    context->AddRef();
    // The doors add allocations to the context and to its domain, so the live count also covers
    // what they own.
    ASSERT_TRUE(context->AddTunnel("http://friend.example", false));
    ASSERT_TRUE(context->exactDomain->AddWildcardTunnel(true));
    context->Release();
  }
  // The table is still alive here, so empty lists prove that the releases did the freeing and not
  // the table's destructor.
  EXPECT_EQ(table.FirstContext(), nullptr);
  EXPECT_EQ(table.FirstDomain(), nullptr);
  EXPECT_EQ(allocator.live(), 0);

  // Held past the table's end: the holder frees it without touching the table.
  SecurityContext* survivor;
  {
    SecurityContextTable shortLived;
    survivor = shortLived.GetContextForURL(&allocator, "http://late.example/m.swf", 1, 1);
    ASSERT_NE(survivor, nullptr);
    survivor->AddRef();
    ASSERT_TRUE(survivor->AddWildcardTunnel(false));
    // Made but not held, this context must go with the table, next to one that must not.
    EXPECT_NE(shortLived.GetContextForURL(&allocator, "http://unheld.example/", 1, 1), nullptr);
  }
  // The table cuts its links to what outlives it, on the context and on the domain, so the later
  // Release has no dead table to reach for.
  EXPECT_EQ(survivor->table, nullptr);
  EXPECT_EQ(survivor->exactDomain->table, nullptr);
  // The last release frees the context together with its domains and its door, which brings the
  // live count back to zero.
  survivor->Release();
  EXPECT_EQ(allocator.live(), 0);
}

}  // namespace
