// URL cracking and resolution: the reference tables made by Python's urllib, the cases
// where the engine resolves differently on purpose, file URLs and local names, network
// paths, the comparison helpers of the security code, and running out of memory.
#include "net/security/GlintSecurity.h"
#include "net/security/SecurityContext.h"
#include "net/url/UrlResolution.h"
#include "script/PlayerTextServices.h"
#include "support/FakeHostText.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives one vector of fields for each row, leaving out empty lines and lines that start with '#'.
// A file that cannot be opened gives no rows and no error, so callers have to assert a minimum row
// count, or their loops would pass without checking anything.
std::vector<std::vector<std::string>> ReadTable(const char* name) {
  std::ifstream in(std::string(VIREO_TEST_DATA_DIR) + "/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // getline yields no field for the nothing behind a trailing tab. Without this line a row of
    // four columns with an empty last one, such as a URL without a path, would come out with three
    // fields and fail the column count.
    if (line.back() == '\t') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

std::string Text(const GlintString& text) { return text.CStr(); }

class UrlResolutionTest : public ::testing::Test {
 protected:
  // The locals of the test body are destroyed by now, while the allocator, a member of the
  // fixture, is still there to be asked. Whatever is live at this point was leaked, so every test
  // of the fixture is a leak test as well.
  void TearDown() override { EXPECT_EQ(allocator.live(), 0); }

  // Resolves through BuildAbsolute with the base's own absoluteness, as Set does.
  std::string Resolve(const char* base, const char* relative) {
    UrlResolution baseUrl(&allocator, base, nullptr, false, nullptr);
    return Join(base, relative, baseUrl.IsAbsolute());
  }
  // The caller owns what BuildAbsolute returns, so the text is copied and then freed through the
  // same allocator. A null result becomes "<null>" and shows up as an ordinary mismatch in the
  // caller's comparison.
  std::string Join(const char* base, const char* relative, bool baseIsAbsolute) {
    char* joined = UrlResolution::BuildAbsolute(&allocator, base, relative, baseIsAbsolute);
    std::string result = joined ? joined : "<null>";
    GlintString::StrFree(&allocator, joined);
    return result;
  }

  TestAllocator allocator;
};

TEST_F(UrlResolutionTest, ResolvesLikeUrllibWhereTheRulesAgree) {
  auto rows = ReadTable("join_reference.tsv");
  ASSERT_GE(rows.size(), 40u);
  UrlResolution url(&allocator);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(Resolve(row[0].c_str(), row[1].c_str()), row[2]) << row[0] << " + " << row[1];
    // A result like "g:h" reads as a drive letter once cracked.
    if (row[2].find("://") == std::string::npos) continue;
    UrlResolution base(&allocator, row[0].c_str(), nullptr, false, nullptr);
    url.Set(row[1].c_str(), &base, true);
    EXPECT_STREQ(url.url.CStr(), row[2].c_str()) << row[0] << " + " << row[1];
  }
}

TEST_F(UrlResolutionTest, CracksLikeUrllibWhereTheRulesAgree) {
  auto rows = ReadTable("split_reference.tsv");
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    UrlResolution url(&allocator, row[0].c_str(), nullptr, false, nullptr);
    EXPECT_STREQ(url.host.CStr(), row[1].c_str()) << row[0];
    EXPECT_EQ(url.port, std::stoi(row[2])) << row[0];
    EXPECT_STREQ(url.path.CStr(), row[3].c_str()) << row[0];
    EXPECT_TRUE(url.IsAbsolute()) << row[0];
  }
}

// Where resolution differs from RFC 3986 on purpose; each row says how.
TEST_F(UrlResolutionTest, ResolvesByItsOwnRulesWhereTheyDifferFromTheRfc) {
  const char* rfc = "http://a/b/c/d;p?q";
  struct Case {
    const char* base;
    const char* relative;
    bool baseIsAbsolute;
    const char* expected;
  } cases[] = {
      // Single-dot segments stay; the security code collapses what it compares.
      {rfc, "./g", true, "http://a/b/c/./g"},
      {rfc, ".", true, "http://a/b/c/."},
      {rfc, "g/./h", true, "http://a/b/c/g/./h"},
      // Two-dot segments count only at the start of the reference.
      {rfc, "..", true, "http://a/b/c/.."},
      {rfc, "g/../h", true, "http://a/b/c/g/../h"},
      {rfc, "./../g", true, "http://a/b/c/./../g"},
      // A network-path reference stays on the base's host.
      {rfc, "//g", true, "http://a/g"},
      {rfc, "//other.example.com/x.swf", true, "http://a/other.example.com/x.swf"},
      // Empty and fragment-only references replace the last segment.
      {rfc, "", true, "http://a/b/c/"},
      {rfc, "#s", true, "http://a/b/c/#s"},
      // A reference with its own scheme is never resolved, even the scheme of the base.
      {rfc, "http:g", true, "http:g"},
      {rfc, "C:/movies/a.swf", true, "C:/movies/a.swf"},
      // Leading spaces are skipped; two backslashes name a network path.
      {rfc, "  g", true, "http://a/b/c/g"},
      {rfc, "\\\\server\\share\\a.swf", true, "\\\\server\\share\\a.swf"},
      // Streaming URLs resolve like the others (urllib leaves schemes it does not know).
      {"rtmp://media.example.com/app/inst", "other", true, "rtmp://media.example.com/app/other"},
      // A base that is not absolute is a directory the reference is joined to.
      {"movies", "a.swf", false, "movies/a.swf"},
      {"movies/", "a.swf", false, "movies/a.swf"},
      {"movies/x.swf?v=1", "a.swf", false, "movies/x.swf/a.swf"},
      {"movies", "/a.swf", false, "/a.swf"},
      {"", "a.swf", false, "a.swf"},
      {"", "a.swf", true, "a.swf"},
      // The base's query may hold the only slash after the host.
      {"http://h?x=/y", "a.swf", true, "http://h/a.swf"},
      // Two dots never climb into the host, also without a slash after it.
      {"http://h", "../../a.swf", true, "http://h/a.swf"},
      // Null texts read as empty.
      {nullptr, "a.swf", false, "a.swf"},
      {"http://h/a/b.swf", nullptr, true, "http://h/a/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Join(c.base, c.relative, c.baseIsAbsolute), c.expected)
        << (c.base ? c.base : "null") << " + " << (c.relative ? c.relative : "null");
  }
}

TEST_F(UrlResolutionTest, CracksSchemesHostsPortsAndPaths) {
  using P = UrlResolution::ProtocolType;
  // The first row shows that the scheme comes out in lower case while the host keeps its spelling.
  // rtmpe and rtmpte share the protocol type of rtmp but leave the scheme empty, and without a
  // port in the text they report -1, so such a URL cannot be put together again from these parts.
  // Port 80 is also what texts without a host report, movies/a.swf for one, so the port alone does
  // not prove a network address.
  struct Case {
    const char* text;
    P type;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"HTTP://Movies.Example.com/A.swf", P::kProtocolHttp, "http://", "Movies.Example.com", 80, "/A.swf"},
      {"https://secure.example.com:8443/p/q.swf?x=1", P::kProtocolHttp, "https://", "secure.example.com", 8443,
       "/p/q.swf?x=1"},
      {"ftp://files.example.com/pub", P::kProtocolFtp, "ftp://", "files.example.com", 21, "/pub"},
      {"rtmp://media.example.com:1935/app", P::kProtocolRtmp, "rtmp://", "media.example.com", 1935, "/app"},
      {"rtmpe://media.example.com/app", P::kProtocolRtmp, "", "media.example.com", -1, "/app"},
      {"rtmpte://media.example.com/app", P::kProtocolRtmp, "", "media.example.com", -1, "/app"},
      // The path starts at the last of the slashes behind the host.
      {"http://h//a/b", P::kProtocolHttp, "http://", "h", 80, "/a/b"},
      {"http://h", P::kProtocolHttp, "http://", "h", 80, ""},
      // The host runs to the first slash, so a query right behind it stays in the host.
      {"http://h?q=1", P::kProtocolHttp, "http://", "h?q=1", 80, ""},
      // A name and password in front are not the host: the host follows the last '@'.
      {"http://trusted.example.com:80@other.example.com/a.swf", P::kProtocolHttp, "http://", "other.example.com", 80,
       "/a.swf"},
      {"http://user:pw@h.example.com:8080/", P::kProtocolHttp, "http://", "h.example.com", 8080, "/"},
      {"http://a@b@c/", P::kProtocolHttp, "http://", "c", 80, "/"},
      {"http://h?x@y/", P::kProtocolHttp, "http://", "h?x@y", 80, "/"},
      {"http://[::1]:8080/a.swf", P::kProtocolHttp, "http://", "[::1]", 8080, "/a.swf"},
      {"http://[fe80::1%25eth0]/a", P::kProtocolHttp, "http://", "[fe80::1%25eth0]", 80, "/a"},
      // Malformed: an unclosed bracket is all host, an empty port is 0, nothing after the scheme.
      {"http://[::1", P::kProtocolHttp, "http://", "[::1", 80, ""},
      {"http://[::1:8080/x", P::kProtocolHttp, "http://", "[::1:8080", 80, "/x"},
      {"http://h:/x", P::kProtocolHttp, "http://", "h", 0, "/x"},
      {"http://:8080/", P::kProtocolHttp, "http://", "", 8080, "/"},
      {"http://", P::kProtocolHttp, "http://", "", 80, ""},
      {"://", P::kProtocolFile, "://", "", 80, ""},
      {"%", P::kProtocolFile, "file://", "", 80, "%"},
      {"", P::kProtocolFile, "file://", "", 80, ""},
      // Other schemes keep their prefix and have no host.
      {"gopher://g.example.com/x", P::kProtocolFile, "gopher://", "", 80, "g.example.com/x"},
      {"mailto:a@b.example.com", P::kProtocolFile, "file://", "", 80, "mailto:a@b.example.com"},
      {"movies/a.swf", P::kProtocolFile, "file://", "", 80, "movies/a.swf"},
  };
  for (const Case& c : cases) {
    UrlResolution url(&allocator, c.text, nullptr, false, nullptr);
    EXPECT_EQ(url.protocolType, c.type) << c.text;
    EXPECT_STREQ(url.scheme.CStr(), c.scheme) << c.text;
    EXPECT_STREQ(url.host.CStr(), c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_STREQ(url.path.CStr(), c.path) << c.text;
  }
}

TEST_F(UrlResolutionTest, CracksFileUrlsAndDriveLetters) {
  // type is the plain number of protocolType, and url is null in rows that do not check the whole
  // text. In the third row the slash before the drive letter goes and the bar becomes a colon, so
  // the path is C:/movies/a.swf while the url field keeps the bar. Escapes in the path are
  // decoded: a%20b%2Fc.swf turns into "a b/c.swf", where the slash now looks like any other
  // separator. Type 5 needs the dot: /.mfp gets it, /mfp does not.
  struct Case {
    const char* text;
    const char* url;
    const char* path;
    int type;
  } cases[] = {
      {"C|/movies/a.swf", "file://C|/movies/a.swf", "C:/movies/a.swf", 2},
      {"c:/movies/a.swf", "file://c:/movies/a.swf", "c:/movies/a.swf", 2},
      {"file:///C|/movies/a.swf", "file:///C|/movies/a.swf", "C:/movies/a.swf", 2},
      {"FILE:///data/a%20b%2Fc.swf", nullptr, "/data/a b/c.swf", 2},
      // Only the first bar is a drive separator.
      {"file:///C|/a|b", nullptr, "C:/a|b", 2},
      {"file:///a|b|c", nullptr, "a:b|c", 2},
      // A broken escape ends the path, and so does an escaped NUL.
      {"file:///data/a.swf%4", nullptr, "/data/a.swf", 2},
      {"file:///data/a%4x/b.swf", nullptr, "/data/a", 2},
      {"file:///data/a%", nullptr, "/data/a", 2},
      {"file:///data/a%00b", nullptr, "/data/a", 2},
      {"file:///data/menu.mfp", nullptr, "/data/menu.mfp", 5},
      {"file:///.mfp", nullptr, "/.mfp", 5},
      {"file:///mfp", nullptr, "/mfp", 2},
      // Too short for a file path: read as an URL of another scheme.
      {"file://a", nullptr, "a", 2},
      {"file://", nullptr, "", 2},
  };
  for (const Case& c : cases) {
    UrlResolution url(&allocator, c.text, nullptr, false, nullptr);
    if (c.url) {
      EXPECT_STREQ(url.url.CStr(), c.url) << c.text;
    }
    EXPECT_STREQ(url.scheme.CStr(), "file://") << c.text;
    EXPECT_STREQ(url.host.CStr(), "") << c.text;
    EXPECT_STREQ(url.path.CStr(), c.path) << c.text;
    EXPECT_EQ(url.protocolType, c.type) << c.text;
  }
}

TEST_F(UrlResolutionTest, TwoByteCharactersStayTogetherInTheCodePage) {
  // 0x95 0x5C is one character in code page 12; its trail byte is a backslash.
  UrlResolution url(&allocator);
  // The code page has to be in place before Set, which uses it while scanning; that is why the
  // object is built without a text.
  url.codePage = 12;
  url.Set("file:///C|/\x95\x5C%41|", nullptr, false);
  // The literal is split because a hex escape takes in every hex digit that follows it: \x5CA
  // would be read as one escape and not as a backslash and an 'A'.
  EXPECT_STREQ(url.path.CStr(),
               "C:/\x95\x5C"
               "A|");
  url.Set("\\\\srv\x95\x5C.example.com\\share", nullptr, false);
  EXPECT_EQ(url.protocolType, UrlResolution::kProtocolNetworkPath);
  EXPECT_STREQ(url.host.CStr(), "srv\x95\x5C.example.com");
  EXPECT_STREQ(url.path.CStr(), "\\share");

  // Single-byte: the same backslash ends the host name.
  url.codePage = 0;
  // Now 0x5C is a separator, so the name ends as "srv" and 0x95, and a name without a dot counts
  // as local. The code page thus decides between a network path and a file, and has to match the
  // text.
  url.Set("\\\\srv\x95\x5C.example.com\\share", nullptr, false);
  EXPECT_EQ(url.protocolType, UrlResolution::kProtocolFile);
  // A lead byte whose next byte is not above '?' is a byte of its own.
  url.codePage = 12;
  // '%' lies below '?', so 0x95 does not pair with it. Taking the two as one character would
  // swallow the '%' and leave "41" in the path undecoded.
  url.Set("file:///\x95%41", nullptr, false);
  EXPECT_STREQ(url.path.CStr(),
               "/\x95"
               "A");
}

TEST_F(UrlResolutionTest, NetworkPathsNameAPublicHost) {
  // Rows of type 4 are split into host and path; rows of type 2 have an empty host and keep the
  // whole text, leading slashes included, as path. Slashes beyond the first two are skipped, so
  // ///12345 names the host 12345. An all-digit name counts as public, and an IPv4 address can
  // indeed be written as one number.
  struct Case {
    const char* text;
    int type;
    const char* host;
    const char* path;
  } cases[] = {
      {"\\\\server.example.com\\share\\a.swf", 4, "server.example.com", "\\share\\a.swf"},
      {"file:////server.example.com/share/a.swf", 4, "server.example.com", "/share/a.swf"},
      {"//8.8.8.8/x", 4, "8.8.8.8", "/x"},
      {"///12345", 4, "12345", ""},
      // Names without a dot that are not all digits, and private addresses, stay local.
      {"\\\\server\\share", 2, "", "\\\\server\\share"},
      {"\\\\192.168.1.5\\share", 2, "", "\\\\192.168.1.5\\share"},
      {"\\\\10.0.0.1\\share", 2, "", "\\\\10.0.0.1\\share"},
      {"//", 2, "", "//"},
      {"///", 2, "", "///"},
  };
  for (const Case& c : cases) {
    UrlResolution url(&allocator, c.text, nullptr, false, nullptr);
    EXPECT_EQ(url.protocolType, c.type) << c.text;
    EXPECT_STREQ(url.host.CStr(), c.host) << c.text;
    EXPECT_STREQ(url.path.CStr(), c.path) << c.text;
    EXPECT_TRUE(url.IsAbsolute()) << c.text;
  }
}

TEST_F(UrlResolutionTest, PrivateNumericAddresses) {
  // False only means that the text was not recognised as a private address. It does not mean
  // public, since null and malformed texts give false too. The form is strict: 0010.1.2.3 is
  // refused although its first part would count as 10, and so is a trailing space. The 172 range
  // is tested at both ends, with 16 and 31 inside, 15 and 32 outside.
  struct Case {
    const char* text;
    bool isPrivate;
  } cases[] = {
      {"10.1.2.3", true},     {"172.16.0.1", true},  {"172.31.255.255", true},
      {"192.168.0.1", true},  {"172.15.0.1", false}, {"172.32.0.1", false},
      {"192.169.0.1", false}, {"8.8.8.8", false},    {"10.1.2", false},
      {"10.1.2.3.4", false},  {"10.1.2.256", false}, {"10.1.2.3x", false},
      {"0010.1.2.3", false},  {"10..2.3", false},    {"", false},
      {nullptr, false},       {"10.1.2.3 ", false},  {"-10.1.2.3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlintSecurity::IsPrivateNumericIpAddr(c.text), c.isPrivate) << (c.text ? c.text : "null");
  }
}

TEST_F(UrlResolutionTest, IsAbsolute) {
  struct Case {
    const char* text;
    bool absolute;
  } cases[] = {
      {"http://h/x", true},  {"http:///x", false}, {"rtmpe://m/app", true}, {"file:///x", true},
      {"file://C:/x", true}, {"C|/x", true},       {"/data/a.swf", true},   {"\\\\server\\x", true},
      {"a.swf", false},      {"file://ab", false}, {"\\x", false},          {"://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    UrlResolution url(&allocator, c.text, nullptr, false, nullptr);
    EXPECT_EQ(url.IsAbsolute(), c.absolute) << c.text;
  }
  // Unresolved, a text takes the base's protocol type and so needs a host to be absolute.
  UrlResolution base(&allocator, "http://h/a/b.swf", nullptr, false, nullptr);
  UrlResolution relative(&allocator, "/c.swf", &base, false, nullptr);
  EXPECT_EQ(relative.protocolType, UrlResolution::kProtocolHttp);
  EXPECT_FALSE(relative.IsAbsolute());
}

TEST_F(UrlResolutionTest, SetResolvesAgainstABaseAndKeepsTheSecondText) {
  UrlResolution base(&allocator, "http://movies.example.com:8080/a/b.swf", nullptr, false, nullptr);
  // The base's directory is /a/, the two dots take it up to /, and c.swf?x=1 is added there; host
  // and port 8080 come from the base. The last argument is kept in secondUrl as given, without
  // being resolved.
  UrlResolution url(&allocator, "../c.swf?x=1", &base, true, "../c.swf?x=1");
  EXPECT_STREQ(url.url.CStr(), "http://movies.example.com:8080/c.swf?x=1");
  EXPECT_STREQ(url.secondUrl.CStr(), "../c.swf?x=1");
  EXPECT_STREQ(url.host.CStr(), "movies.example.com");
  EXPECT_EQ(url.port, 8080);
  EXPECT_STREQ(url.path.CStr(), "/c.swf?x=1");

  UrlResolution copy(url);
  EXPECT_STREQ(copy.url.CStr(), url.url.CStr());
  EXPECT_STREQ(copy.secondUrl.CStr(), "../c.swf?x=1");
  EXPECT_EQ(copy.port, 8080);

  // The text and the base may be the URL itself.
  url.Set(url.path.CStr(), &url, true);
  // The text passed in was url.path and the base was url itself, so Set must finish reading both
  // before it overwrites its own fields. A reference with a leading slash keeps the base's host
  // and port, which gives the same URL again.
  EXPECT_STREQ(url.url.CStr(), "http://movies.example.com:8080/c.swf?x=1");
  url.Set(url.url.CStr(), nullptr, false);
  EXPECT_STREQ(url.url.CStr(), "http://movies.example.com:8080/c.swf?x=1");

  UrlResolution assigned(&allocator);
  assigned = base;
  EXPECT_STREQ(assigned.path.CStr(), "/a/b.swf");
  EXPECT_EQ(assigned.protocolType, UrlResolution::kProtocolHttp);

  // Without an allocator nothing is kept, and nothing breaks.
  UrlResolution unbound;
  unbound.Set("http://h/x", nullptr, false);
  EXPECT_STREQ(unbound.url.CStr(), "");
  EXPECT_EQ(unbound.protocolType, UrlResolution::kProtocolFile);
}

TEST_F(UrlResolutionTest, LocalNamesBecomeUrls) {
  struct Case {
    const char* name;
    int codePage;
    const char* expected;
  } cases[] = {
      // No colon: read as a host name and path (never used to decide a sandbox).
      {"/data/a.swf", 0, "http:///data/a.swf"},
      {"movies.example.com/a.swf", 0, "http://movies.example.com/a.swf"},
      {"HTTP://h/x", 0, "HTTP://h/x"},
      {"file:///x", 0, "file:///x"},
      {"mk:@MSITStore:c:\\a.chm::/b.htm", 0, "mk:@MSITStore:c:\\a.chm::/b.htm"},
      {"ms-its:x", 0, "ms-its:x"},
      {"C:\\movies\\my movie.swf", 0, "file:///C|/movies/my%20movie.swf"},
      {"C:/a-b_c.swf", 0, "file:///C|%2Fa%2Db%5Fc.swf"},
      {"\\\\server\\share\\a.swf", 0, "file:////server/share/a.swf"},
      {"\\x", 0, "file:////x"},
      {"C:\\caf\xE9.swf", 0, "file:///C|/caf\xE9.swf"},
      {"C:\\\x95\x5C.swf", 12, "file:///C|/\x95\x5C.swf"},
      {"C:\\\x95\x5C.swf", 0, "file:///C|/\x95/.swf"},
      {"", 0, "http://"},
      {nullptr, 0, "http://"},
  };
  GlintString out(&allocator, 0, GlintString::kDefaultIncrement);
  for (const Case& c : cases) {
    UrlResolution::ConvertLocalFileToURL(c.name, out, c.codePage);
    EXPECT_STREQ(out.CStr(), c.expected) << (c.name ? c.name : "null");
  }

  UrlResolution url(&allocator);
  // The name is converted and then cracked: the bar goes back to a colon and %20 to a space, so
  // path is the name again, with slashes for backslashes.
  url.SetFromLocal("C:\\movies\\my movie.swf");
  EXPECT_EQ(url.protocolType, UrlResolution::kProtocolFile);
  EXPECT_STREQ(url.path.CStr(), "C:/movies/my movie.swf");
  EXPECT_TRUE(url.IsAbsolute());
  url.SetFromLocal("/data/a.swf");
  EXPECT_EQ(url.protocolType, UrlResolution::kProtocolHttp);
  EXPECT_STREQ(url.host.CStr(), "");
  EXPECT_STREQ(url.path.CStr(), "/data/a.swf");
}

TEST_F(UrlResolutionTest, FixUrlEscapes) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"http://h/a b.swf", "http://h/a%20b.swf"},
      {"http://h/a~b_c-d", "http://h/a%7Eb%5Fc%2Dd"},
      {"http://h/q?x=1&y=$@,;+", "http://h/q?x=1&y=$@,;+"},
      {"http://h/a%20b", "http://h/a%2520b"},
      {"http://h\\x", "http://h%5Cx"},
      {"file://C|/dir\\a.swf", "file:///C:/dir/a.swf"},
      {"file:///C|/x", "file:///C:/x"},
      {"FILE:///data/x y", "file:///data/x%20y"},
      {"file://a/b", "file://a/b"},
      {"file://C", "file://C"},
      {"file://", "file://"},
      {"\xE9\x01", "%E9%01"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    char* fixed = UrlResolution::FixURL(&allocator, c.text);
    // Null and empty texts also give an allocated, empty string. A null result is left for a
    // refused allocation, so callers still have to test for it.
    ASSERT_NE(fixed, nullptr);
    EXPECT_STREQ(fixed, c.expected) << (c.text ? c.text : "null");
    GlintString::StrFree(&allocator, fixed);
  }
}

TEST_F(UrlResolutionTest, CollapseDotDots) {
  // In the second row h, a and b are read as segments, the first ".." removes b, the second
  // removes a, and c follows h. From the '?' on the text is copied untouched, so the "/../" in the
  // query stays. The call fails when a ".." would remove the host or when there is no "://". Only
  // a segment of exactly two dots counts: a..b, ..c and ... are ordinary names.
  struct Case {
    const char* url;
    bool ok;
    const char* expected;
  } cases[] = {
      {"http://h/a/../b", true, "http://h/b"},
      {"http://h/a/b/../../c?x=/../y", true, "http://h/c?x=/../y"},
      {"http://h/a/..?q", true, "http://h?q"},
      {"http://h/a/../", true, "http://h/"},
      {"http://h/a/./b", true, "http://h/a/./b"},
      {"http://h/a..b/..c/...", true, "http://h/a..b/..c/..."},
      {"rtmp://h:1935/app/../other", true, "rtmp://h:1935/other"},
      {"://", true, "://"},
      {"http://h/../b", false, ""},
      {"http://h/a/../../b", false, ""},
      {"http://../b", false, ""},
      {"no scheme/../x", false, ""},
      {"", false, ""},
      {nullptr, false, ""},
  };
  GlintString out(&allocator, 0, GlintString::kDefaultIncrement);
  for (const Case& c : cases) {
    EXPECT_EQ(UrlResolution::CollapseDotDots(&allocator, c.url, out), c.ok) << (c.url ? c.url : "null");
    if (c.ok) {
      EXPECT_STREQ(out.CStr(), c.expected) << c.url;
    }
  }

  // The host and 98 path segments are read; one more fails rather than hiding a "..".
  std::string url = "http://h";
  // Counting from 1 leaves room for the host, which takes one of the kMaxDotDotSegments places, so
  // this URL fills the limit exactly.
  for (int i = 1; i < UrlResolution::kMaxDotDotSegments; ++i) url += "/s";
  EXPECT_TRUE(UrlResolution::CollapseDotDots(&allocator, url.c_str(), out));
  EXPECT_STREQ(out.CStr(), url.c_str());
  url += "/..";
  // The ".." would only remove the last s, so nothing but the limit can make this call fail.
  EXPECT_FALSE(UrlResolution::CollapseDotDots(&allocator, url.c_str(), out));
}

TEST_F(UrlResolutionTest, DecodeDotsAndSlashesAndDefaultPorts) {
  GlintString out(&allocator, 0, GlintString::kDefaultIncrement);
  // %2e and %2E give dots, %2f and %2F give slashes, while %2x and the cut-off %2 and % are copied
  // as they stand. %252e stays too: %25 is not decoded and the result is not read a second time,
  // so a doubly escaped dot remains escaped.
  UrlResolution::DecodeDotsAndSlashes("/%2e%2E%2f%2F%2x%2%252e%", out);
  EXPECT_STREQ(out.CStr(), "/..//%2x%2%252e%");
  UrlResolution::DecodeDotsAndSlashes(nullptr, out);
  EXPECT_STREQ(out.CStr(), "");

  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://h:80/a", "http://h/a"},
      {"HTTP://h:80/a", "http://h/a"},
      {"https://h:443/a?q", "https://h/a?q"},
      {"http://[::1]:80/x", "http://[::1]/x"},
      // The ":80" of a name in front of the host is no port: the host stays the one after '@'.
      {"http://user:80@other.example/a", "http://other.example/a"},
      {"http://h:8080/a", "http://h:8080/a"},
      {"https://h:80/a", "https://h:80/a"},
      {"http://h/a", "http://h/a"},
      {"ftp://h:21/a", "ftp://h:21/a"},
      {"http://", "http://"},
      {"", ""},
  };
  for (const Case& c : cases) {
    UrlResolution::RemoveDefaultHttpPort(&allocator, c.url, out);
    EXPECT_STREQ(out.CStr(), c.expected) << c.url;
  }
}

TEST_F(UrlResolutionTest, HostsAndSuperdomains) {
  // Without exact the first label goes, but example.com stays, as dropping another would leave
  // only com. Addresses stay whole, since their parts are not domain labels. A host with an escape
  // stays whole too: cut at its first plain dot, www%2Eevil.example.com would pass for
  // example.com. The port and a trailing dot are dropped.
  struct Case {
    const char* text;
    bool exact;
    const char* expected;
  } cases[] = {
      {"http://www.example.com/a.swf", false, "example.com"},
      {"http://www.example.com/a.swf", true, "www.example.com"},
      {"HTTPS://a.b.c.example.com:8443/", false, "b.c.example.com"},
      {"http://example.com:8080/", false, "example.com"},
      {"http://www.example.com./", false, "example.com"},
      {"http://192.168.1.2/x", false, "192.168.1.2"},
      {"http://www%2Eevil.example.com/", false, "www%2Eevil.example.com"},
      {"xmlsocket://chat.example.com:1024", false, "example.com"},
      {"http://[::1]:8080/", false, "[::1]"},
      {"\\\\files.example.com\\share", false, "example.com"},
      {"\\\\files.example.com\\share", true, "files.example.com"},
      {"movie.swf", false, "movie.swf"},
      {"http://", false, ""},
  };
  GlintString text(&allocator, 0, GlintString::kDefaultIncrement);
  for (const Case& c : cases) {
    text = c.text;
    GlintSecurity::ExtractSubdomainFromPath(text, c.exact);
    EXPECT_STREQ(text.CStr(), c.expected) << c.text << (c.exact ? " exact" : "");
  }
}

TEST_F(UrlResolutionTest, SettingsScopeFollowsTheContext) {
  // ComputeSettingsScope picks one of these two domains by the context's version and records the
  // choice in its settingsScopeAsked, which the checks below read to see which one was used.
  SecurityDomain exactDomain;
  exactDomain.exact = true;
  SecurityDomain looseDomain;
  SecurityContext context;
  // context.url has no allocator yet, and a URL keeps no text without one, so this has to come
  // before Set.
  context.url.SetAllocator(&allocator);
  context.url.Set("http://www.example.com/a.swf", nullptr, false);
  context.exactDomain = &exactDomain;
  context.looseDomain = &looseDomain;
  context.version = 6;
  GlintString scope(&allocator, 0, GlintString::kDefaultIncrement);

  UrlResolution::ComputeSettingsScope(scope, nullptr, false);
  EXPECT_STREQ(scope.CStr(), "");

  UrlResolution::ComputeSettingsScope(scope, &context, false);
  EXPECT_STREQ(scope.CStr(), "example.com");
  EXPECT_TRUE(looseDomain.settingsScopeAsked);
  EXPECT_FALSE(exactDomain.settingsScopeAsked);

  context.version = 8;
  UrlResolution::ComputeSettingsScope(scope, &context, false);
  EXPECT_STREQ(scope.CStr(), "www.example.com");
  EXPECT_TRUE(exactDomain.settingsScopeAsked);

  // Cleared so that the next check can tell: a true third argument gives the full host name even
  // in version 6, but must not mark the exact domain as asked.
  exactDomain.settingsScopeAsked = false;
  context.version = 6;
  UrlResolution::ComputeSettingsScope(scope, &context, true);
  EXPECT_STREQ(scope.CStr(), "www.example.com");
  EXPECT_FALSE(exactDomain.settingsScopeAsked);

  exactDomain.isPlayerUI = true;
  UrlResolution::ComputeSettingsScope(scope, &context, false);
  EXPECT_STREQ(scope.CStr(), "example.com");

  context.url.Set("file:///C|/a.swf", nullptr, false);
  UrlResolution::ComputeSettingsScope(scope, &context, false);
  EXPECT_STREQ(scope.CStr(), "local");
}

TEST_F(UrlResolutionTest, ConvertsItsTextsBetweenUtf8AndTheCodePage) {
  FakeHostText host("WINDOWS-1252");
  PlayerTextServices player;
  host.Attach(player);
  UrlResolution url(&allocator, "http://h/caf\xC3\xA9.swf", nullptr, false, nullptr);

  // url and the cracked path must change together, or they would describe different texts. With
  // false as second argument codePageConverted stays 0; the successful call with true further down
  // sets it to 1.
  url.ConvertFromUTF8ToMBCS(&player, false);
  EXPECT_STREQ(url.url.CStr(), "http://h/caf\xE9.swf");
  EXPECT_STREQ(url.path.CStr(), "/caf\xE9.swf");
  EXPECT_STREQ(url.host.CStr(), "h");
  EXPECT_EQ(url.codePageConverted, 0u);

  url.ConvertFromMBCSToUTF8(&player, true);
  EXPECT_STREQ(url.url.CStr(), "http://h/caf\xC3\xA9.swf");
  EXPECT_STREQ(url.path.CStr(), "/caf\xC3\xA9.swf");
  EXPECT_EQ(url.codePageConverted, 1u);

  // A host that cannot convert leaves the texts as they were.
  url.codePageConverted = 0;
  host.FailConversions(true);
  url.ConvertFromUTF8ToMBCS(&player, true);
  EXPECT_STREQ(url.url.CStr(), "http://h/caf\xC3\xA9.swf");
  EXPECT_STREQ(url.host.CStr(), "h");
  EXPECT_EQ(url.codePageConverted, 0u);
}

TEST_F(UrlResolutionTest, RefusedAllocationsGiveNullOrEmptyAndLeakNothing) {
  const char* base = "http://movies.example.com/a/b.swf";
  // The calls of one round share its allowance, so as allowed grows from 0 to 11 the first refusal
  // moves further down the loop body. RefuseAfter takes a running total, which is why the
  // allocations already made are added.
  for (int allowed = 0; allowed < 12; ++allowed) {
    allocator.RefuseAfter(allocator.allocs() + allowed);
    char* joined = UrlResolution::BuildAbsolute(&allocator, base, "../c.swf", true);
    if (joined) {
      EXPECT_STREQ(joined, "http://movies.example.com/c.swf");
    }
    GlintString::StrFree(&allocator, joined);
    char* fixed = UrlResolution::FixURL(&allocator, "a b");
    if (fixed) {
      EXPECT_STREQ(fixed, "a%20b");
    }
    GlintString::StrFree(&allocator, fixed);

    UrlResolution baseUrl(&allocator, base, nullptr, false, nullptr);
    UrlResolution url(&allocator, "c d.swf", &baseUrl, true, "second");
    // Each text is either whole or empty, never cut short.
    EXPECT_TRUE(Text(url.url).empty() || Text(url.url) == "http://movies.example.com/a/c d.swf") << allowed;
    EXPECT_TRUE(Text(url.path).empty() || Text(url.path) == "/a/c d.swf") << allowed;
    url.SetFromLocal("C:\\x y.swf");
    EXPECT_TRUE(Text(url.url).empty() || Text(url.url) == "file:///C|/x%20y.swf") << allowed;
    GlintString out(&allocator, 0, GlintString::kDefaultIncrement);
    // This call reports failure through its return value, so true has to mean the complete text.
    // The two calls below can show a failure only by an empty string.
    if (UrlResolution::CollapseDotDots(&allocator, "http://h/a/../b", out)) {
      EXPECT_EQ(Text(out), "http://h/b");
    }
    UrlResolution::RemoveDefaultHttpPort(&allocator, "http://h:80/a", out);
    EXPECT_TRUE(Text(out).empty() || Text(out) == "http://h/a") << allowed;
    UrlResolution::DecodeDotsAndSlashes("%2e", out);
    EXPECT_TRUE(Text(out).empty() || Text(out) == ".");
  }
  allocator.RefuseAfter(-1);
  allocator.RefuseAll(true);
  EXPECT_EQ(UrlResolution::BuildAbsolute(&allocator, base, "c", true), nullptr);
  // A reference with its own scheme is not resolved, but it is still returned as a new copy, so it
  // needs memory as well.
  EXPECT_EQ(UrlResolution::BuildAbsolute(&allocator, base, "x:y", true), nullptr);
  EXPECT_EQ(UrlResolution::FixURL(&allocator, ""), nullptr);
  allocator.RefuseAll(false);
}

}  // namespace
