// The policy document grammar as tables: which documents are valid, which allow entries
// they keep, how port lists read in files from low and high ports, and whom the entries
// admit. The documents here are also the fuzz target's seeds (tests/fuzz/corpus/policyfile).
#include "foundation/CStringHelpers.h"
#include "net/security/PolicyFile.h"
#include "net/security/PolicyFileManager.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace policy_grammar_test {

// A file of one kind: an HTTP, HTTPS or FTP file at url, or a socket file from port.
struct FileOf {
  explicit FileOf(const char* url, int32_t socketPort = 0) : file(nullptr, &allocator) {
    file.requestedUrl = CreateStr(&allocator, url);
    // A port other than 0 is what makes this a socket file.
    file.isSocket = socketPort != 0;
    file.port = socketPort;
    // Socket files get their kind and port from the lines above and skip this step, so the port in
    // their url is not taken over here.
    if (!file.isSocket) file.ApplyUrl(url);
  }
  // Writes each entry as one line of text, such as "* insecure 80-80 1000-2000", so that tests can
  // compare domain, security, ports and order at once.
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const PolicyFile::Item* item = file.items; item; item = item->next) {
      std::string text = item->domain;
      text += item->allowInsecure ? " insecure" : " secure";
      for (const PolicyFile::PortRange* range = item->ports; range; range = range->next) {
        // A single port is a range whose two ends are equal, so 80 reads "80-80".
        text += range->all ? " *" : " " + std::to_string(range->first) + "-" + std::to_string(range->last);
      }
      out.push_back(text);
    }
    return out;
  }
  // Must stand before file: members are built in this order and destroyed in reverse, so the
  // allocator outlives the file that uses it.
  TestAllocator allocator;
  PolicyFile file;
};

// Wraps the body in the root element, so that a table row shows only what matters to it.
std::string Policy(const std::string& body) { return "<cross-domain-policy>" + body + "</cross-domain-policy>"; }

// depth unknown elements, one inside the other.
std::string Nested(int depth) {
  std::string text;
  // An opening tag has 3 characters, so the first depth * 3 characters are opening tags alone.
  // DocumentStructure cuts the text there to leave 5000 elements open.
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// Unknown elements are skipped together with the elements inside them, but they must be closed and
// may hold no text. An allow element may be written with a close tag as long as it is empty,
// whereas site-control must close itself and may appear only once.
TEST(PolicyFileGrammar, DocumentStructure) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    // An invalid document keeps no entries, not even those read before the error: "unclosed root"
    // holds a complete allow element and still expects 0.
    size_t entries;
  } cases[] = {
      {"empty root", "<cross-domain-policy/>", true, 0},
      {"declaration and doctype first",
       "<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy SYSTEM \"x.dtd\">" +
           Policy("<allow-access-from domain=\"*\"/>"),
       true, 1},
      {"comments anywhere", "<!-- a -->" + Policy("<!-- b --><allow-access-from domain=\"a.example\"/>") + "<!-- c -->",
       true, 1},
      {"byte-order mark", "\xEF\xBB\xBF\r\n" + Policy("<allow-access-from domain=\"*\"/>"), true, 1},
      {"white space between elements", Policy("\n  <allow-access-from domain=\"*\"/>\n"), true, 1},
      {"text inside a skipped element", Policy("<x><y><z/></y>t</x><allow-access-from domain=\"*\"/>"), false, 0},
      {"unknown nested elements skipped", Policy("<x><y><z/></y></x><allow-access-from domain=\"*\"/>"), true, 1},
      {"allow with a close tag", Policy("<allow-access-from domain=\"*\"></allow-access-from>"), true, 1},
      {"no root", "<allow-access-from domain=\"*\"/>", false, 0},
      {"second root", "<cross-domain-policy/><cross-domain-policy/>", false, 0},
      {"root inside root", Policy("<cross-domain-policy/>"), false, 0},
      {"element after the root", "<cross-domain-policy/><allow-access-from domain=\"*\"/>", false, 0},
      {"text between elements", Policy("hello<allow-access-from domain=\"*\"/>"), false, 0},
      {"CDATA", Policy("<![CDATA[x]]><allow-access-from domain=\"*\"/>"), false, 0},
      {"unclosed root", "<cross-domain-policy><allow-access-from domain=\"*\"/>", false, 0},
      {"unclosed allow", Policy("<allow-access-from domain=\"*\">"), false, 0},
      {"nested allow", Policy("<allow-access-from domain=\"*\"><allow-access-from domain=\"*\"/></allow-access-from>"),
       false, 0},
      {"stray allow close", Policy("</allow-access-from>"), false, 0},
      {"unclosed unknown element", Policy("<x><allow-access-from domain=\"*\"/>"), false, 0},
      {"declaration after the root", Policy("") + "<?xml version=\"1.0\"?>", false, 0},
      {"site-control once, empty", Policy("<site-control permitted-cross-domain-policies=\"all\"/>"), true, 0},
      {"site-control twice", Policy("<site-control/><site-control/>"), false, 0},
      {"site-control with content", Policy("<site-control></site-control>"), false, 0},
      {"site-control inside allow", Policy("<allow-access-from domain=\"*\"><site-control/></allow-access-from>"),
       false, 0},
      {"element names are exact", "<Cross-Domain-Policy/>", false, 0},
      {"empty text", "", false, 0},
      {"deep nesting is skipped without recursion", Policy(Nested(5000)), true, 0},
      {"deep nesting left open", Policy(Nested(5000).substr(0, 5000 * 3)), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new file, so no entries carry over. An HTTP file needs no ports, which keeps
    // the documents short.
    FileOf of("http://site.example/crossdomain.xml");
    EXPECT_EQ(of.file.ParseFile(c.text.c_str()), c.valid);
    EXPECT_EQ(of.Entries().size(), c.entries);
  }
}

// Without a secure attribute an HTTPS file gives a secure entry, an HTTP or socket file an
// insecure one. Where the attribute counts, an unreadable value such as "bogus" drops the entry
// instead of falling back to the default. Socket files also drop an entry whose to-ports is absent
// or malformed.
TEST(PolicyFileGrammar, AllowEntriesByKindOfFile) {
  const char* http = "http://site.example/crossdomain.xml";
  const char* https = "https://site.example/crossdomain.xml";
  struct Case {
    const char* url;
    int32_t socketPort;
    const char* entry;
    // The entries as FileOf::Entries writes them; an empty list means that the entry was refused.
    std::vector<std::string> kept;
  } cases[] = {
      {http, 0, "<allow-access-from/>", {}},
      {http, 0, "<allow-access-from domain=\"*\"/>", {"* insecure"}},
      {http, 0, "<allow-access-from domain=\"*.example.com\"/>", {"*.example.com insecure"}},
      {http, 0, "<allow-access-from domain=\"10.0.0.1\"/>", {"10.0.0.1 insecure"}},
      {http, 0, "<allow-access-from domain=\"*.\"/>", {}},
      {http, 0, "<allow-access-from domain=\"a..example\"/>", {}},
      {http, 0, "<allow-access-from domain=\".example\"/>", {}},
      {http, 0, "<allow-access-from domain=\"**\"/>", {}},
      {http, 0, "<allow-access-from domain=\"300.1.1.1\"/>", {}},
      // "secure" counts only in HTTPS and socket files.
      {http, 0, "<allow-access-from domain=\"*\" secure=\"true\"/>", {"* insecure"}},
      {http, 0, "<allow-access-from domain=\"*\" secure=\"bogus\"/>", {"* insecure"}},
      {https, 0, "<allow-access-from domain=\"*\"/>", {"* secure"}},
      {https, 0, "<allow-access-from domain=\"*\" secure=\"default\"/>", {"* secure"}},
      {https, 0, "<allow-access-from domain=\"*\" secure=\"FALSE\"/>", {"* insecure"}},
      {https, 0, "<allow-access-from domain=\"*\" secure=\"bogus\"/>", {}},
      {"xmlsocket://site.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"80\"/>", {"* insecure 80-80"}},
      {"xmlsocket://site.example:843",
       843,
       "<allow-access-from domain=\"*\" to-ports=\"80\" secure=\"true\"/>",
       {"* secure 80-80"}},
      {"xmlsocket://site.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"80\" secure=\"x\"/>", {}},
      {"xmlsocket://site.example:843", 843, "<allow-access-from domain=\"*\"/>", {}},
      {"xmlsocket://site.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"8 0\"/>", {}},
      // HTTP files ignore "to-ports".
      {http, 0, "<allow-access-from domain=\"*\" to-ports=\"x\"/>", {"* insecure"}},
      // A bad entry loses only itself.
      {http, 0, "<allow-access-from domain=\"\"/><allow-access-from domain=\"b.example\"/>", {"b.example insecure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.entry);
    FileOf of(c.url, c.socketPort);
    // A refused entry does not make the document invalid: ParseFile returns true in every row, and
    // only the list shows the loss.
    EXPECT_TRUE(of.file.ParseFile(Policy(c.entry).c_str()));
    EXPECT_EQ(of.Entries(), c.kept);
  }
}

// The entries stay in document order as they are appended, and a file read again (after a
// broken document, whose entries are dropped) holds only the new document's.
TEST(PolicyFileGrammar, EntriesKeepTheirOrderWhenAFileIsReadAgain) {
  FileOf of("http://site.example/crossdomain.xml");
  // Builds a whole document with one allow element per domain, in the order given.
  const auto entries = [](std::initializer_list<const char*> domains) {
    std::string body;
    for (const char* domain : domains) body += std::string("<allow-access-from domain=\"") + domain + "\"/>";
    return Policy(body);
  };
  ASSERT_TRUE(of.file.ParseFile(entries({"a.example", "b.example", "c.example"}).c_str()));
  EXPECT_EQ(of.Entries(), (std::vector<std::string>{"a.example insecure", "b.example insecure", "c.example insecure"}));
  // x.example is complete before the stray close tag breaks the document. Neither it nor the three
  // entries of the first read may remain.
  EXPECT_FALSE(of.file.ParseFile((entries({"x.example"}) + "</extra>").c_str()));
  EXPECT_EQ(of.Entries(), std::vector<std::string>{});
  // A failed read must leave the file in a state from which it can be read again.
  ASSERT_TRUE(of.file.ParseFile(entries({"d.example", "e.example"}).c_str()));
  EXPECT_EQ(of.Entries(), (std::vector<std::string>{"d.example insecure", "e.example insecure"}));
}

// There are three outcomes. A malformed list, with a space or an empty item, is refused whole. A
// well-formed list is accepted, but ranges that are reversed or outside 1 to 65535 are left out.
// From a file on a high port, ranges are also cut to start at 1024, so 1000-2000 becomes 1024-2000
// and 80 vanishes.
TEST(PolicyFileGrammar, PortListsFromLowAndHighPorts) {
  struct Case {
    const char* text;
    int32_t filePort;
    bool accepted;
    // Empty with accepted true means that the list was well formed but no port of it can be used.
    std::string ranges;
  } cases[] = {
      {"*", 843, true, " *"},
      {"80", 843, true, " 80-80"},
      {"80,443,1000-2000", 843, true, " 80-80 443-443 1000-2000"},
      {"1000-2000", 5000, true, " 1024-2000"},
      {"80,443", 5000, true, ""},
      {"80,5000-6000", 5000, true, " 5000-6000"},
      // 1024 is the first high port; 1023 the last low one.
      {"80,443", 1024, true, ""},
      {"1000-2000", 1024, true, " 1024-2000"},
      {"80,1000-2000", 1023, true, " 80-80 1000-2000"},
      {"2000-1000", 843, true, ""},
      {"0,65536,70000-80000,5", 843, true, " 5-5"},
      {"", 843, false, ""},
      {"80,", 843, false, ""},
      {",80", 843, false, ""},
      {"80 ", 843, false, ""},
      {" 80", 843, false, ""},
      {"80-", 843, false, ""},
      {"-80", 843, false, ""},
      {"a", 843, false, ""},
      {"80-90-100", 843, false, ""},
      {"99999999999999999999", 843, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.filePort));
    // The url says 843 in every row, but the port passed beside it is the one that counts, as the
    // rows for 5000 and 1024 show.
    FileOf of("xmlsocket://site.example:843", c.filePort);
    // Starts as null, so a list that was refused or came out empty reads as no ranges in the loop
    // below.
    PolicyFile::PortRange* ranges = nullptr;
    EXPECT_EQ(of.file.ParsePortRange(c.text, &ranges), c.accepted);
    std::string got;
    for (PolicyFile::PortRange* range = ranges; range; range = range->next) {
      got += range->all ? " *" : " " + std::to_string(range->first) + "-" + std::to_string(range->last);
    }
    EXPECT_EQ(got, c.ranges);
    // The caller owns the ranges. Rows without any pass null here.
    PolicyFile::FreePortRanges(ranges);
  }
}

// "*.example.com" admits example.com itself and the names below it, but the match must begin at a
// dot: badexample.com ends in the same letters and is refused. An exact name admits only itself,
// in either case of letters, and not b.a.example.
TEST(PolicyFileGrammar, RequestorMatching) {
  struct Case {
    const char* url;
    // A file from a high port cannot open low ones: on port 5000 even to-ports="*" leaves port 22
    // closed, while the same entry on 843 opens it.
    int32_t filePort;
    const char* entries;
    // A requester named "*" is admitted only by an entry for all domains; neither "a.example" nor
    // "*.example.com" is enough.
    const char* name;
    // True for a requester that was not loaded securely. An entry marked secure refuses it, and an
    // insecure entry admits it.
    bool insecure;
    // 0 asks about a URL and not a socket. With any other port the entry must list that port,
    // which entries of HTTP files never do.
    int32_t port;
    bool allowed;
  } cases[] = {
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*\"/>", "any.example", true, 0, true},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*\"/>", "*", true, 0, true},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"a.example\"/>", "*", true, 0, false},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"a.example\"/>", "A.Example", true, 0, true},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"a.example\"/>", "b.a.example", true, 0,
       false},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*.example.com\"/>", "example.com", true, 0,
       true},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*.example.com\"/>", "www.example.com", true,
       0, true},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*.example.com\"/>", "badexample.com", true,
       0, false},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*.example.com\"/>", "*", true, 0, false},
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"127.0.0.1\"/>", "127.0.0.1", true, 0, true},
      // An HTTPS file admits plain requesters only through secure="false".
      {"https://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*\"/>", "a.example", true, 0, false},
      {"https://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*\"/>", "a.example", false, 0, true},
      {"https://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*\" secure=\"false\"/>", "a.example", true,
       0, true},
      // Ports only in socket files; low ports only from files on low ports.
      {"http://t.example/crossdomain.xml", 0, "<allow-access-from domain=\"*\"/>", "a.example", true, 80, false},
      {"xmlsocket://t.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"80,5000-6000\"/>", "a.example",
       true, 80, true},
      {"xmlsocket://t.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"80,5000-6000\"/>", "a.example",
       true, 5500, true},
      {"xmlsocket://t.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"80,5000-6000\"/>", "a.example",
       true, 7000, false},
      {"xmlsocket://t.example:843", 843, "<allow-access-from domain=\"*\" to-ports=\"*\"/>", "a.example", true, 22,
       true},
      {"xmlsocket://t.example:5000", 5000, "<allow-access-from domain=\"*\" to-ports=\"*\"/>", "a.example", true, 22,
       false},
      {"xmlsocket://t.example:5000", 5000, "<allow-access-from domain=\"*\" to-ports=\"1000-2000\"/>", "a.example",
       true, 1500, true},
      {"xmlsocket://t.example:5000", 5000, "<allow-access-from domain=\"*\" to-ports=\"1000-2000\"/>", "a.example",
       true, 1000, false},
      {"xmlsocket://t.example:843", 843,
       "<allow-access-from domain=\"a.example\" to-ports=\"80\"/><allow-access-from domain=\"b.example\" "
       "to-ports=\"90\"/>",
       "b.example", true, 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.entries + " for " + c.name + " port " + std::to_string(c.port));
    FileOf of(c.url, c.filePort);
    // Must be fatal: a document that failed to parse has no entries, so rows expecting a refusal
    // would pass for the wrong reason.
    ASSERT_TRUE(of.file.ParseFile(Policy(c.entries).c_str()));
    // One entry has to meet all the conditions. In the last row port 80 is open to a.example and
    // 90 to b.example, so b.example asking for 80 is refused.
    EXPECT_EQ(of.file.RequestorDomainAllowed(c.name, c.insecure, c.port), c.allowed);
  }
}

// The check looks only as far as the first element, so "<cross-domain-policy>broken" passes
// although ParseFile would refuse it. A byte-order mark, white space, a declaration, comments and
// a doctype may come first; another element, such as html around the policy, may not.
TEST(PolicyFileGrammar, StreamingAnswersMustBeginWithThePolicyElement) {
  TestAllocator allocator;
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"<cross-domain-policy/>", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><!DOCTYPE x><cross-domain-policy>", true},
      {"  <cross-domain-policy>broken", true},
      {"<html><cross-domain-policy/></html>", false},
      {"HTTP/1.1 400 Bad Request", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PolicyFile::ValidateStreamingFile(&allocator, c.text.c_str()), c.valid);
  }
}

// Tokens are separated by commas, and blanks before a token are skipped. When several are known,
// the stricter one wins whatever the order: "all, none" and "none,all" both give none. Unknown or
// empty tokens are passed over, and a header without a known one gives kMetaPolicyUnknown.
TEST(PolicyFileGrammar, MetaPolicyHeaderTokens) {
  struct Case {
    const char* value;
    int32_t policy;
    // Reported apart from the policy, because it speaks of one response only; the policy itself
    // stays unknown.
    bool noneThisResponse;
  } cases[] = {
      {"all", kMetaPolicyAll, false},
      {"all, none", kMetaPolicyNone, false},
      {"none,all", kMetaPolicyNone, false},
      {"by-content-type, master-only", kMetaPolicyMasterOnly, false},
      {"BY-CONTENT-TYPE", kMetaPolicyByContentType, false},
      {"by-ftp-filename", kMetaPolicyUnknown, false},
      {"all ,none", kMetaPolicyNone, false},  // "all " is not a token
      {"none-this-response", kMetaPolicyUnknown, true},
      {" , ,all", kMetaPolicyAll, false},
      {"", kMetaPolicyUnknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Set back for each row, so that true can come only from this call.
    bool noneThis = false;
    EXPECT_EQ(PolicyFile::ReadMetaPolicyHeader(c.value, &noneThis), c.policy);
    EXPECT_EQ(noneThis, c.noneThisResponse);
  }
}

TEST(PolicyFileGrammar, NamesAddressesAndSocketPseudoUrls) {
  struct Name {
    const char* text;
    bool domain;
    bool ip;
  } names[] = {
      {"example.com", true, false}, {"a-b", true, false},
      {"localhost", true, false},   {".a", false, false},
      {"a.", false, false},         {"a..b", false, false},
      {"1.2.3.4", false, true},     {"255.255.255.255", false, true},
      {"256.1.1.1", false, false},  {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},  {"1234.1.1.1", false, false},
      {"", false, false},
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.text);
    EXPECT_EQ(PolicyFileManager::IsDomainName(n.text), n.domain);
    EXPECT_EQ(PolicyFileManager::IsIpAddr(n.text), n.ip);
  }
  TestAllocator allocator;
  struct Url {
    const char* text;
    const char* host;
    // A pseudo-URL must name its port, from 1 to 65535 with nothing behind it. Otherwise the call
    // fails, and this is 0.
    int32_t port;
  } urls[] = {
      {"xmlsocket://a.example:843", "a.example", 843},
      {"XMLSocket://127.0.0.2:5000", "127.0.0.2", 5000},
      {"xmlsocket://a.example:65535", "a.example", 65535},
      {"xmlsocket://a.example:0", nullptr, 0},
      {"xmlsocket://a.example:65536", nullptr, 0},
      {"xmlsocket://a.example:80x", nullptr, 0},
      {"xmlsocket://a.example", nullptr, 0},
      {"xmlsocket://:80", nullptr, 0},
      {"xmlsocket://a..b:80", nullptr, 0},
      {"http://a.example:80", nullptr, 0},
  };
  for (const Url& u : urls) {
    SCOPED_TRACE(u.text);
    // On failure the host must still be null and the port 0, so callers are never handed half a
    // result.
    char* host = nullptr;
    int32_t port = 0;
    EXPECT_EQ(PolicyFileManager::ParseXmlSocketPseudoUrl(&allocator, u.text, &host, &port), u.host != nullptr);
    EXPECT_EQ(host ? std::string(host) : std::string("(none)"), u.host ? std::string(u.host) : std::string("(none)"));
    EXPECT_EQ(port, u.port);
    // The host is allocated for the caller; the refused rows pass null here.
    AllocatorFree(host);
  }
}

TEST(PolicyFileGrammar, LocationsAndScopes) {
  TestAllocator allocator;
  // Takes over the string returned by the call under test: copies it, frees it and turns null into
  // "(none)".
  auto text = [&](char* value) {
    std::string out = value ? value : "(none)";
    AllocatorFree(value);
    return out;
  };
  // The port belongs to the site and stays, while the path and query are replaced by the default
  // file name at the root.
  EXPECT_EQ(text(PolicyFileManager::DefaultLocation(&allocator, "http://a.example:8080/x/y.txt?q", 0)),
            "http://a.example:8080/crossdomain.xml");
  EXPECT_EQ(text(PolicyFileManager::DefaultLocation(&allocator, "http://a.example", 0)),
            "http://a.example/crossdomain.xml");
  // With 1 as the last argument the location is a socket one: port 843 takes the place of the
  // requested 5000.
  EXPECT_EQ(text(PolicyFileManager::DefaultLocation(&allocator, "xmlsocket://a.example:5000", 1)),
            "xmlsocket://a.example:843");
  // The scope is the directory of the file. The query has to go first, or the slash in "?v=/1"
  // would be taken for the last one of the path.
  EXPECT_EQ(text(PolicyFileManager::PolicyFileScope(&allocator, "http://a.example/x/crossdomain.xml?v=/1")),
            "http://a.example/x/");
  EXPECT_EQ(text(PolicyFileManager::PolicyFileScope(&allocator, "http://a.example")), "http://a.example/");
  // The escapes must be decoded before the path is split, because %2f stands for the slashes that
  // separate host, directory and file.
  EXPECT_EQ(text(PolicyFileManager::PolicyFileScope(&allocator, "http://a.example%2fx%2fp.xml")),
            "http://a.example/x/");

  // This file lies below the root, so it is not a master file and speaks only for /x/.
  FileOf sub("http://a.example/x/crossdomain.xml");
  EXPECT_FALSE(sub.file.isMaster);
  struct Case {
    const char* url;
    bool inScope;
  } cases[] = {
      {"http://a.example/x/data.txt", true},      {"http://A.EXAMPLE/X/data.txt", true},
      {"http://a.example:80/x/data.txt", true},   {"http://a.example/x", true},
      {"http://a.example/y/data.txt", false},     {"http://a.example/x/../y/data.txt", false},
      {"http://a.example/x/./z/d", true},         {"http://a.example/x/%2e%2e/y/d", false},
      {"http://a.example/x/../../../x/d", false}, {"http://a.example.evil/x/d", false},
  };
  // Urls are compared in normal form: case is ignored, port 80 equals none for http, and dot
  // segments are resolved, also when written %2e%2e. So /x/../y/ counts as /y/. A path that climbs
  // above the root is refused even if it would come back to /x/, and the host must match whole, so
  // a.example.evil is outside.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(sub.file.IsUrlInScope(c.url), c.inScope);
  }
  // At the root the same name makes a master file, whose scope takes in the paths below the root
  // of its host.
  FileOf master("http://a.example/crossdomain.xml");
  EXPECT_TRUE(master.file.isMaster);
  EXPECT_TRUE(master.file.IsUrlInScope("http://a.example/any/where.txt"));
}

}  // namespace policy_grammar_test
