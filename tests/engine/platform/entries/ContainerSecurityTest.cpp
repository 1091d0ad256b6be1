// Which embedding pages may script the movie: the movie's own site may read and write it,
// another site is refused by the page entries, by the container's access question and by the
// script objects themselves.
#include "MovieHost.h"

#include "core/ScriptThread.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kMovieUrl = "http://site.example/movies/m.swf";

// The root holds the clip "clip" and the label "start".
Bytes SiteMovie(int version) {
  swf::SwfMovie movie(version, swf::Rect{0, 0, 4000, 3000}, 0x0C00);
  swf::Placement p;
  p.depth = 1;
  p.characterId = 2;
  p.name = "clip";
  // The label comes before the first ShowFrame of the root, so it belongs to frame 0. PageReach
  // relies on this when it expects frame 0 and the label "start" together.
  movie.Add({swf::DefineSprite(2, {swf::ShowFrame()}), swf::PlaceObject2(p), swf::FrameLabel("start"), swf::ShowFrame(),
             swf::ShowFrame()});
  return movie.Write();
}

// A started player whose movie came from url with the host's security value.
class SiteHost : public MovieHost {
 public:
  SiteHost(int version, const char* url = kMovieUrl, uint32_t securityValue = 0)
      : MovieHost(ZI_CreateExtendedInterface) {
    Bytes movie = SiteMovie(version);
    // The result is kept rather than asserted, because the ASSERT macros return from the function
    // they stand in and cannot be used in a constructor. A test that depends on the load checks
    // loaded itself.
    loaded = ZI_SetSWFDataBuffer(player, url, movie.data(), uint32_t(movie.size()), 0, 0, securityValue);
    host.Advance(10);
    ZI_DoPlay(player, 0);
  }
  PlatformPlayer* Platform() const { return player->player; }
  uint32_t loaded = 0;
};

// The info member points at the text member of the same object, so a copied Page would still refer
// to the original's text. The URL is not copied either: it must be non-null, for strlen, and
// outlive the Page.
struct Page {
  explicit Page(const char* url, uint32_t kind = 0)
      : text{const_cast<char*>(url), ZI_CStringEncodingForm, uint32_t(std::strlen(url))}, info{&text, 1, kind} {}
  ZI_Text text;
  ZI_BrowserURLInfo info;
};

// Only fresh blocks are served; a request that passes an existing block gets null. The blocks come
// from malloc, which is why Take releases them with std::free.
void* PageAllocate(void* block, uint32_t size, ZI_HostAllocation*) { return block ? nullptr : std::malloc(size); }

// Takes ownership of the text. A null becomes "(refused)", so a refusal can be told from an empty
// string, and std::free accepts the null.
std::string Take(char* text) {
  std::string result = text ? text : "(refused)";
  std::free(text);
  return result;
}

// What a page gets from each of the page entries: "rw" when it may read and write.
std::string PageReach(SiteHost& movie, const char* pageUrl) {
  Page page(pageUrl);
  ZI_HostAllocation memory{nullptr, &PageAllocate};
  // The host stores "host" first, so the value left in v at the end shows whether the page's write
  // really landed, whatever the entry returned.
  ZI_SetVariable(movie.player, nullptr, "v", "host", 0);
  bool wrote = ZI_SetVariable2(movie.player, "v", "page", &page.info) == 1;
  std::string read = Take(ZI_GetVariable2(movie.player, "v", &page.info, &memory));
  ZI_PropertyRequest name{"/clip", 13};
  std::string property = Take(ZI_TGetProperty(movie.player, &name, &page.info, &memory));
  ZI_PropertyRequest alpha{"/clip", 6};
  bool setProperty = ZI_TSetProperty(movie.player, &alpha, &page.info, "50") == 1;
  int32_t frame = ZI_TCurrentFrame(movie.player, "/", &page.info);
  std::string label = Take(ZI_TCurrentLabel(movie.player, "/", &page.info, &memory));

  // The six answers must agree: one entry that lets the page in while another refuses makes both
  // flags false, and the function then returns the "mixed" text with the values it saw.
  bool all = wrote && read == "page" && property == "clip" && setProperty && frame == 0 && label == "start";
  bool none =
      !wrote && read == "(refused)" && property == "(refused)" && !setProperty && frame == -1 && label == "(refused)";
  // This read goes through the host's own entry and names no page. A write reported as refused
  // that still changed v leaves "page" here and ends as "mixed". The string goes back through
  // ZI_ReleaseVariable, not through Take.
  char* hostView = ZI_GetVariable(movie.player, nullptr, "v");
  std::string stored = hostView ? hostView : "";
  ZI_ReleaseVariable(movie.player, hostView);
  if (all && stored == "page") return "rw";
  if (none && stored == "host") return "refused";
  return "mixed: wrote " + std::to_string(wrote) + " read " + read + " property " + property + " frame " +
         std::to_string(frame) + " label " + label + " stored " + stored;
}

TEST(ContainerSecurity, PagesOfTheMoviesSiteScriptItOthersAreRefused) {
  struct Case {
    int version;
    const char* page;
    const char* reach;
  };
  // The second row differs from the movie's URL in the case of the host name, the port and the
  // path, and still counts as the same site. The www rows give the same page to versions 8 and 6,
  // and only the version changes the answer.
  const Case cases[] = {
      {8, "http://site.example/index.html", "rw"},
      {8, "http://SITE.example:8080/other/page.html", "rw"},
      {8, "http://evil.example/index.html", "refused"},
      {8, "http://www.site.example/index.html", "refused"},  // exact from version 7 on
      {6, "http://www.site.example/index.html", "rw"},       // superdomains before
      {6, "http://evil.example/index.html", "refused"},
      {8, "file:///pages/index.html", "refused"},
      {5, "http://evil.example/index.html", "rw"},  // content of version 5 knows no sandboxes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.page);
    // Each case gets its own player, so neither the variable v nor the page named in one case can
    // carry over to the next.
    SiteHost movie(c.version);
    ASSERT_EQ(movie.loaded, 1u);
    EXPECT_EQ(PageReach(movie, c.page), c.reach);
  }
}

TEST(ContainerSecurity, TheHostItselfIsNotJudged) {
  SiteHost movie(8);
  ZI_HostAllocation memory{nullptr, &PageAllocate};
  // A null page info marks the call as the host's own, so no sandbox is compared.
  // ZI_CanContainerAccessMovie treats null differently and falls back on the last page named.
  EXPECT_EQ(ZI_SetVariable2(movie.player, "v", "host", nullptr), 1);
  EXPECT_EQ(Take(ZI_GetVariable2(movie.player, "v", nullptr, &memory)), "host");
}

TEST(ContainerSecurity, CanContainerAccessMovieAsksTheMoviesSandbox) {
  SiteHost movie(8);
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, nullptr, 0), 0) << "no page was ever named";
  Page same("http://site.example/index.html");
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, &same.info, 0), 1);
  Page other("http://evil.example/index.html");
  // The order of these calls matters. The last argument is 1 here and still does not let another
  // site in, and this page then becomes the one that the null call below is judged by.
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, &other.info, 1), 0);
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, nullptr, 0), 0) << "the last page named stays";

  // A page that is the movie itself shares its context.
  SiteHost old(6);
  Page itself(kMovieUrl);
  ZI_SetContainerSecurityContext(old.player, &itself.info);
  // The two pointers are compared, so the page must be given the movie's own context object and
  // not merely an equal one.
  EXPECT_EQ(old.Platform()->Security().PageContext(), old.Platform()->RootMovie().securityContext);
  EXPECT_EQ(ZI_CanContainerAccessMovie(old.player, &itself.info, 0), 1);
}

TEST(ContainerSecurity, ALocalPageReachesALocalMovieOnlyWhenLetIn) {
  // Security value 2: the movie's sandbox follows its network flag (none: local with file).
  SiteHost movie(8, "file:///movies/m.swf", 2);
  ASSERT_EQ(movie.loaded, 1u);
  SecurityContext* movieContext = movie.Platform()->RootMovie().securityContext;
  ASSERT_NE(movieContext, nullptr);
  EXPECT_EQ(movieContext->GetRealm(), kSecurityRealmLocalWithFile);
  Page page("file:///pages/index.html");
  // The same page is asked about three times, with last arguments 0, 1 and 0, and the answers are
  // 0, 1 and 0. If the permission outlived its call, the third answer would be 1.
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, &page.info, 0), 0);
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, &page.info, 1), 1);
  EXPECT_FALSE(movie.Platform()->Security().PageContext()->allowLocalBrowser) << "only for the call";
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, &page.info, 0), 0);

  // A trusted page (kind 1) is local-trusted and reaches everything.
  Page trusted("file:///pages/trusted.html", 1);
  EXPECT_EQ(ZI_CanContainerAccessMovie(movie.player, &trusted.info, 0), 1);
}

TEST(ContainerSecurity, ScriptObjectsAndTargetsAnswerOnlyToTheirSandbox) {
  SiteHost movie(8);
  PlatformPlayer* player = movie.Platform();
  ScriptRuntime* runtime = player->Scripts().ScriptState();
  ASSERT_NE(runtime, nullptr);
  ScriptObject* root = player->RootMovie().GetScriptObject();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetSecurityContext(), player->RootMovie().securityContext);
  ScriptThread* clip = player->Names().FindTargetThread(&player->RootMovie(), "/clip", ScriptNames::kAccessPrivate);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->GetScriptObject(), nullptr);
  EXPECT_EQ(clip->GetScriptObject()->GetSecurityContext(), player->RootMovie().securityContext);

  ScriptAtom value;
  SecurityContext* sameSite = player->Names().GetSecurityContextForPage("http://site.example/", 1);
  SecurityContext* otherSite = player->Names().GetSecurityContextForPage("http://evil.example/", 1);
  ASSERT_NE(sameSite, nullptr);
  ASSERT_NE(otherSite, nullptr);
  {
    // The scope object makes sameSite the runtime's current context until the closing brace. The
    // braces therefore matter: the otherSite block starts without this context, and the last
    // expectation of the test runs with none entered.
    EnterSecurityContext scope(runtime, sameSite);
    EXPECT_NE(root->SetSlot("fromSite", value, false, 0), nullptr);
    EXPECT_EQ(player->Names().FindTargetThread(&player->RootMovie(), "/clip", ScriptNames::kAccessPrivate), clip);
  }
  {
    EnterSecurityContext scope(runtime, otherSite);
    // SetSlot reports the refusal by returning null; under sameSite the same call on the same
    // object returned a slot.
    EXPECT_EQ(root->SetSlot("fromElsewhere", value, false, 0), nullptr);
    EXPECT_EQ(player->Names().FindTargetThread(&player->RootMovie(), "/clip", ScriptNames::kAccessPrivate), nullptr);
    // The unchecked lookup still finds the clip, which shows that the null just above came from
    // the access check and not from a path that failed to resolve.
    EXPECT_EQ(player->Names().FindTargetThread(&player->RootMovie(), "/clip", ScriptNames::kAccessUnchecked), clip);
    // The root timeline itself may be named, not opened.
    EXPECT_TRUE(player->Names().CanAccessPrivate(root, ScriptNames::kAccessOrdinary));
    EXPECT_FALSE(player->Names().CanAccessPrivate(root, ScriptNames::kAccessPrivate));
  }
  EXPECT_TRUE(player->Names().CanAccessPrivate(root, ScriptNames::kAccessPrivate)) << "no context: the host's own call";
}

}  // namespace
