// The player's contexts per URL, the access rules between them, and the scope that makes
// one current for a call.
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "net/security/SecurityContextTable.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the security table by pointer identity: a repeated lookup must return the same context,
// and a lookup under another rule or sandbox a different one. Movie and the per-case make lambdas
// look a URL up first and then set the version, and CanAccess is judged on the pair that results.
// The later tests place contexts in a ScriptRuntime and watch its current and repaired fields
// while an EnterSecurityContext is alive and after it is gone. Lookups in one table affect each
// other through the split mark and shared domains, so tests that run many pairs build a new table
// per pair.
class SecurityTable : public ::testing::Test {
 protected:
  // The context of content of this version from url, as a movie's header makes it.
  SecurityContext* Movie(const char* url, int version, int32_t options = kSandboxLocalWithFile) {
    // The rule is chosen before the context has a version, so the lookup must already agree with
    // the version set next: 6 asks for the loose rule, 7 for the exact one.
    SecurityContext* context = table.GetContextForURL(&allocator, url, options,
                                                      version > 6 ? kSecurityExactnessExact : kSecurityExactnessLoose);
    // A refused lookup is passed on as null, so callers assert the result before using it.
    if (context) context->SetVersion(version);
    return context;
  }

  // Declared before the table because members are destroyed in reverse order: the table still
  // needs the allocator when it frees its contexts.
  TestAllocator allocator;
  SecurityContextTable table;
};

TEST_F(SecurityTable, OneContextPerUrlAndRule) {
  SecurityContext* page = table.GetContextForURL(&allocator, "http://page.example/a.html", 1, 1);
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page->url.url.CStr(), "http://page.example/a.html");
  EXPECT_EQ(page->GetRealm(), kSecurityRealmRemote) << "a network URL is remote whatever the options";
  ASSERT_NE(page->exactDomain, nullptr);
  ASSERT_NE(page->looseDomain, nullptr);
  // Options 3 in place of 1 finds the same context, so for a network URL the sandbox options are
  // not part of the match.
  EXPECT_EQ(table.GetContextForURL(&allocator, "http://page.example/a.html", 3, 1), page);
  // Options 0 asks to find without making, and exactness 0 accepts whichever rule the context has;
  // both are satisfied by the context made above.
  EXPECT_EQ(table.GetContextForURL(&allocator, "http://page.example/a.html", 0, 0), page);

  // Another page of the same host shares the domains, not the context.
  SecurityContext* sibling = table.GetContextForURL(&allocator, "http://page.example/b.html", 1, 1);
  ASSERT_NE(sibling, nullptr);
  EXPECT_NE(sibling, page);
  // The domains are compared as pointers: a change made on the shared object, such as an opened
  // door, counts for both pages.
  EXPECT_EQ(sibling->exactDomain, page->exactDomain);
  EXPECT_EQ(sibling->looseDomain, page->looseDomain);

  // Nothing is made for a find-only lookup or one that leaves the rule to the context.
  EXPECT_EQ(table.GetContextForURL(&allocator, "http://new.example/", 0, 1), nullptr);
  // Making is permitted here, but with exactness 0 there is no rule to make the context under, so
  // the result is null.
  EXPECT_EQ(table.GetContextForURL(&allocator, "http://new.example/", 1, 0), nullptr);
  EXPECT_EQ(table.GetContextForURL(&allocator, nullptr, 1, 1), nullptr);
  // This URL was not looked up before, so null shows that nothing could be made without an
  // allocator, not that a search failed.
  EXPECT_EQ(table.GetContextForURL(nullptr, "http://page.example/", 1, 1), nullptr);

  // Exact lookups make contexts without a superdomain.
  SecurityContext* exact = table.GetContextForURL(&allocator, "http://exact.example/m.swf", 1, 2);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->looseDomain, nullptr);
}

TEST_F(SecurityTable, AContextOfTheOtherRuleIsSplitOff) {
  // Movie picks the exact rule for version 7, so this context is the exact one of the pair,
  // whatever the variable is called.
  SecurityContext* loose = Movie("http://site.example/m.swf", 7);
  ASSERT_NE(loose, nullptr);
  ASSERT_TRUE(loose->IsExact()) << "version 7 turns the context exact";
  // The same URL under the loose rule cannot reuse the exact context. A second one is made, and
  // the mark goes on the earlier context, not on the new one.
  SecurityContext* old = table.GetContextForURL(&allocator, "http://site.example/m.swf", 1, 1);
  ASSERT_NE(old, nullptr);
  EXPECT_NE(old, loose);
  EXPECT_TRUE(loose->split);
  EXPECT_FALSE(old->split);
  // Two contexts now share this URL, and the exact rule selects the earlier one. The lookup itself
  // changes state: it clears the split mark checked on the next line.
  EXPECT_EQ(table.GetContextForURL(&allocator, "http://site.example/m.swf", 1, 2), loose);
  EXPECT_FALSE(loose->split) << "found again, the mark is cleared";
}

TEST_F(SecurityTable, LocalFilesTakeTheirRealmFromTheOptions) {
  struct Case {
    int32_t options;
    int32_t realm;
  };
  // Options 1, 2 and 3 give three different local realms, while 7 falls in the same realm as 1.
  for (Case c : {Case{1, kSecurityRealmLocalWithFile}, Case{2, kSecurityRealmLocalWithNetwork},
                 Case{3, kSecurityRealmLocalTrusted}, Case{7, kSecurityRealmLocalWithFile}}) {
    SCOPED_TRACE(c.options);
    // Each option gets its own file name, so no pass meets a context that an earlier pass made for
    // another sandbox.
    std::string url = "file:///movies/" + std::to_string(c.options) + ".swf";
    SecurityContext* context = table.GetContextForURL(&allocator, url.c_str(), c.options, 1);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetRealm(), c.realm);
  }
  // A file looked up for the network sandbox is not reused for the file sandbox.
  SecurityContext* network = table.GetContextForURL(&allocator, "file:///movies/x.swf", 2, 1);
  // The order matters for the last check: the network context exists first, so it is the one
  // marked split when the file sandbox asks for the same URL.
  SecurityContext* file = table.GetContextForURL(&allocator, "file:///movies/x.swf", 1, 1);
  ASSERT_NE(network, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(network, file);
  EXPECT_EQ(file->GetRealm(), kSecurityRealmLocalWithFile);
  EXPECT_TRUE(network->split);
}

TEST_F(SecurityTable, AccessBetweenContextsOfUrlPairs) {
  struct Side {
    const char* url;
    int version;
    int32_t options;
  };
  struct Case {
    const char* name;
    Side accessor;
    Side target;
    bool allowed;
  };
  const Case cases[] = {
      {"same host", {"http://site.example/a.swf", 8, 1}, {"http://site.example/b.swf", 8, 1}, true},
      {"same host, letter case", {"http://SITE.example/a.swf", 8, 1}, {"http://site.example/b.swf", 8, 1}, true},
      {"other host", {"http://site.example/a.swf", 8, 1}, {"http://other.example/b.swf", 8, 1}, false},
      {"other host, old content", {"http://site.example/a.swf", 5, 1}, {"http://other.example/b.swf", 5, 1}, true},
      {"other host, old accessor", {"http://site.example/a.swf", 5, 1}, {"http://other.example/b.swf", 8, 1}, false},
      {"sub-domain, loose", {"http://www.site.example/a.swf", 6, 1}, {"http://site.example/b.swf", 6, 1}, true},
      {"sibling sub-domains, loose",
       {"http://a.b.site.example/a.swf", 6, 1},
       {"http://c.b.site.example/b.swf", 6, 1},
       true},
      {"sub-domain, exact", {"http://www.site.example/a.swf", 8, 1}, {"http://site.example/b.swf", 8, 1}, false},
      {"sub-domain, one exact", {"http://www.site.example/a.swf", 6, 1}, {"http://site.example/b.swf", 7, 1}, false},
      {"numeric hosts are whole", {"http://1.2.3.4/a.swf", 6, 1}, {"http://9.2.3.4/b.swf", 6, 1}, false},
      {"escaped hosts are whole", {"http://a%2E.site.example/a.swf", 6, 1}, {"http://b.site.example/", 6, 1}, false},
      {"ports do not count", {"http://site.example:8080/a.swf", 8, 1}, {"http://site.example/b.swf", 8, 1}, true},
      {"https reaches http", {"https://site.example/a.swf", 8, 1}, {"http://site.example/b.swf", 8, 1}, true},
      {"http does not reach https", {"http://site.example/a.swf", 8, 1}, {"https://site.example/b.swf", 8, 1}, false},
      {"local files, same sandbox", {"file:///m/a.swf", 8, 1}, {"file:///m/b.swf", 8, 1}, true},
      {"local file to network sandbox", {"file:///m/a.swf", 8, 1}, {"file:///m/b.swf", 8, 2}, false},
      {"local network to file sandbox", {"file:///m/a.swf", 8, 2}, {"file:///m/b.swf", 8, 1}, false},
      {"local file to remote", {"file:///m/a.swf", 8, 1}, {"http://site.example/b.swf", 8, 1}, false},
      {"remote to local file", {"http://site.example/a.swf", 8, 1}, {"file:///m/b.swf", 8, 1}, false},
      {"remote to local file, old content", {"http://site.example/a.swf", 5, 1}, {"file:///m/b.swf", 5, 1}, true},
      {"local trusted to remote", {"file:///m/a.swf", 8, 3}, {"http://site.example/b.swf", 8, 1}, true},
      {"remote to local trusted", {"http://site.example/a.swf", 8, 1}, {"file:///m/b.swf", 8, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecurityContextTable pairTable;
    auto make = [&](const Side& side) {
      SecurityContext* context = pairTable.GetContextForURL(
          &allocator, side.url, side.options, side.version > 6 ? kSecurityExactnessExact : kSecurityExactnessLoose);
      if (context) context->SetVersion(side.version);
      return context;
    };
    SecurityContext* accessor = make(c.accessor);
    SecurityContext* target = make(c.target);
    ASSERT_NE(accessor, nullptr);
    ASSERT_NE(target, nullptr);
    // The second argument matters for targets flagged as media only; no row sets that flag, so the
    // result comes from realm, host, scheme and version.
    EXPECT_EQ(accessor->CanAccess(target, true), c.allowed);
  }
}

TEST_F(SecurityTable, PagesMediaAndMissingTargets) {
  SecurityContext* movie = Movie("http://site.example/m.swf", 8);
  ASSERT_NE(movie, nullptr);
  EXPECT_TRUE(movie->CanAccess(movie, false));
  EXPECT_FALSE(movie->CanAccess(nullptr, true));

  // Media loaded from another site is readable as media only.
  SecurityContext* image = Movie("http://images.example/p.jpg", 8);
  ASSERT_NE(image, nullptr);
  // The flag is set by hand, since no media is loaded here. The two hosts differ and both sides
  // are version 8, which is refused for an ordinary target, so the access below comes from the
  // flag together with the true argument.
  image->flags |= SecurityContext::kFlagMediaOnly;
  EXPECT_TRUE(movie->CanAccess(image, true));
  EXPECT_FALSE(movie->CanAccess(image, false));

  // A local page reaches local content only while it is let in for the call.
  SecurityContext* page = Movie("file:///pages/index.html", 5);
  SecurityContext* local = Movie("file:///pages/m.swf", 8);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(local, nullptr);
  // Both files are in the local-with-file realm. With the page mark set the first attempt is
  // refused, and granting allowLocalBrowser, with nothing else changed, turns the answer round.
  page->isPage = true;
  EXPECT_FALSE(page->CanAccess(local, true));
  page->allowLocalBrowser = true;
  EXPECT_TRUE(page->CanAccess(local, true));
}

TEST(SecurityContextTableTest, TheTableFreesWhatItMade) {
  // Kept outside the inner block so that it outlives the table and can be asked for its live count
  // after the table's destructor has run.
  TestAllocator allocator;
  {
    SecurityContextTable table;
    for (const char* url : {"http://a.example/", "http://b.example/", "file:///c.swf", "https://a.example/"}) {
      EXPECT_NE(table.GetContextForURL(&allocator, url, 1, 1), nullptr);
      // Asking under the exact rule as well as the loose one makes the final count cover both
      // kinds of lookup for each URL.
      EXPECT_NE(table.GetContextForURL(&allocator, url, 1, 2), nullptr);
    }
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(SecurityContextTableTest, EnteringAContextLastsForTheScope) {
  ScriptRuntime runtime;
  SecurityContext outer;
  SecurityContext inner;
  // Both fields start at outer, a different object from inner, so a field that was not switched or
  // not restored shows up in the comparisons.
  runtime.currentSecurityContext = &outer;
  runtime.repairedSecurityContext = &outer;
  {
    EnterSecurityContext scope(&runtime, &inner);
    EXPECT_TRUE(scope.Entered());
    // The permission is stored on the context itself, not in the scope, so it would outlast the
    // call if the entering scope did not clear it on exit.
    scope.AllowLocalUntrustedBrowserAccess();
    EXPECT_TRUE(inner.allowLocalBrowser);
    EXPECT_EQ(runtime.currentSecurityContext, &inner);
    EXPECT_EQ(runtime.repairedSecurityContext, &inner);
    {
      EnterSecurityContext none(&runtime, nullptr);
      EXPECT_EQ(runtime.currentSecurityContext, &inner) << "no context changes nothing";
      // The context is already current, so this scope owns nothing to undo. Its exit must leave
      // the permission and the runtime's fields as the outer scope set them.
      EnterSecurityContext again(&runtime, &inner);
      EXPECT_FALSE(again.Entered()) << "the current context is not entered twice";
      again.AllowLocalUntrustedBrowserAccess();
    }
    EXPECT_TRUE(inner.allowLocalBrowser) << "only the scope that entered takes the permission back";
  }
  EXPECT_FALSE(inner.allowLocalBrowser);
  EXPECT_EQ(runtime.currentSecurityContext, &outer);
  EXPECT_EQ(runtime.repairedSecurityContext, &outer);
  // Nothing is asserted: the constructor and the destructor just have to get through a null
  // runtime.
  EnterSecurityContext noRuntime(nullptr, &inner);
}

// A library clone entered from code of its own domain: newer callers keep their context,
// older ones become the repaired context; other domains and kept contexts enter as usual.
TEST_F(SecurityTable, ALibraryCloneGivesWayToCodeOfItsOwnDomain) {
  SecurityContext* seven = Movie("http://site.example/new.swf", 7);
  SecurityContext* six = Movie("http://site.example/old.swf", 6);
  SecurityContext* other = Movie("http://other.example/m.swf", 7);
  ASSERT_TRUE(seven && six && other);
  // The clones are made from the contexts that later act as callers, so a caller and its clone
  // belong to one domain while other stays outside it.
  SecurityContext* sevenClone = table.MakeStandardLibraryClone(&allocator, seven);
  SecurityContext* sixClone = table.MakeStandardLibraryClone(&allocator, six);
  ASSERT_TRUE(sevenClone && sixClone);
  struct Case {
    const char* name;
    SecurityContext* current;
    SecurityContext* clone;
    bool keep;
    SecurityContext* expectCurrent;
    SecurityContext* expectRepaired;
  };
  // The last two columns are the current and the repaired context inside the scope. Entering
  // sixClone from six gives sixClone and six, so the two fields part; entering sevenClone from
  // seven leaves both at seven.
  const Case cases[] = {
      {"newer caller keeps its context", seven, sevenClone, false, seven, seven},
      {"older caller is the repaired context", six, sixClone, false, sixClone, six},
      {"another domain enters the clone", other, sevenClone, false, sevenClone, sevenClone},
      {"no caller enters the clone", nullptr, sevenClone, false, sevenClone, sevenClone},
      {"kept contexts enter the clone", seven, sevenClone, true, sevenClone, sevenClone},
  };
  for (const Case& c : cases) {
    ScriptRuntime runtime;
    runtime.currentSecurityContext = c.current;
    runtime.repairedSecurityContext = c.current;
    // With the same caller and clone as the first row, this flag alone changes the expected pair
    // from seven and seven to sevenClone and sevenClone.
    runtime.keepEnteredContexts = c.keep;
    {
      EnterSecurityContext scope(&runtime, c.clone);
      EXPECT_EQ(runtime.currentSecurityContext, c.expectCurrent) << c.name;
      EXPECT_EQ(runtime.repairedSecurityContext, c.expectRepaired) << c.name;
    }
    // Whatever the scope did on entry, both fields must be back at the caller, which is null in
    // the row without one.
    EXPECT_EQ(runtime.currentSecurityContext, c.current) << c.name;
    EXPECT_EQ(runtime.repairedSecurityContext, c.current) << c.name;
  }
}

}  // namespace
