// IXMLReaderLib reads documents into a tree walked by element name: children and siblings
// filtered by name, own text joined across entities and CDATA, attributes; a document it cannot
// take (malformed, too large, missing, deeply nested) gives its error and leaves no tree behind.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "kx/core/IXMLReaderLib.h"
#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

// Gives each test one reader, and removes the temporary file if the test wrote one.
class XMLReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = static_cast<IXMLReaderLib*>(KXKernel_GetKernel()->AcquireModule("IXMLReaderLib"));
    ASSERT_NE(library, nullptr);
    reader = library->CreateReader();
    ASSERT_NE(reader, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when library may still be null. The
    // reader goes first, because it is destroyed through the library.
    if (library != nullptr) {
      library->DestroyReader(reader);
      KXKernel_GetKernel()->ReleaseModule(library);
    }
    if (!path.empty()) unlink(path.c_str());
  }

  KXError Read(const std::string& text) { return reader->ReadBuffer(text.data(), uint32_t(text.size())); }

  // Serves one file a test: a second call would replace path, and TearDown would then delete only
  // the later file. It uses EXPECT because gtest's ASSERT macros need a function returning void.
  std::string WriteFile(const std::string& text) {
    char pattern[] = "/tmp/vireo-xml-XXXXXX";
    int descriptor = mkstemp(pattern);
    EXPECT_GE(descriptor, 0);
    if (descriptor >= 0) {
      EXPECT_EQ(write(descriptor, text.data(), text.size()), ssize_t(text.size()));
      close(descriptor);
    }
    // mkstemp has written the real name over the X's, so the pattern is copied only now.
    path = pattern;
    return path;
  }

  IXMLReaderLib* library = nullptr;
  IXMLReader* reader = nullptr;
  std::string path;
};

TEST_F(XMLReaderTest, WalksChildrenAndSiblingsByNameWithTheirTextAndAttributes) {
  ASSERT_EQ(Read("<?xml version=\"1.0\"?>\n<map version=\"2\">\n"
                 "  <entry><in kind=\"a\">x&amp;<![CDATA[<y>]]>&#x263A;</in><out kind='b'>z</out></entry>\n"
                 "  <note/>\n"
                 "  <entry><in>p<b>bold</b>q</in></entry>\n"
                 "  <entry/>\n"
                 "</map>\n"),
            KXError_OK);
  // Names are matched with their case, for elements here and for attributes below. A null name
  // matches whichever element comes first.
  EXPECT_EQ(reader->GetRootElement("Map"), nullptr);
  const XMLElement* root = reader->GetRootElement("map");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, reader->GetRootElement(nullptr));
  EXPECT_STREQ(reader->GetAttribute(root, "version"), "2");
  EXPECT_EQ(reader->GetAttribute(root, "Version"), nullptr);

  const XMLElement* first = reader->GetFirstChild(root, "entry");
  ASSERT_NE(first, nullptr);
  const XMLElement* in = reader->GetFirstChild(first, "in");
  const XMLElement* out = reader->GetFirstChild(first, "out");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Four sources joined in document order: the plain x, the &amp; entity, the CDATA text <y>, and
  // the character reference U+263A, which comes out as the UTF-8 bytes E2 98 BA.
  EXPECT_STREQ(reader->GetText(in), "x&<y>\xE2\x98\xBA");
  EXPECT_STREQ(reader->GetAttribute(in, "kind"), "a");
  EXPECT_STREQ(reader->GetAttribute(out, "kind"), "b");
  EXPECT_STREQ(reader->GetText(out), "z");
  EXPECT_EQ(reader->GetNextSibling(in, "in"), nullptr);
  EXPECT_EQ(reader->GetFirstChild(first, nullptr), in);
  // Line breaks and spaces lie between the entry and the note, but an unfiltered walk steps over
  // them: only elements are siblings.
  EXPECT_STREQ(reader->GetName(reader->GetNextSibling(first, nullptr)), "note");

  // The next entry skips the note; only the element's own text counts.
  const XMLElement* second = reader->GetNextSibling(first, "entry");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(reader->GetText(reader->GetFirstChild(second, "in")), "pq");
  const XMLElement* third = reader->GetNextSibling(second, "entry");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(reader->GetFirstChild(third, nullptr), nullptr);
  // An element without text answers null, not an empty string.
  EXPECT_EQ(reader->GetText(third), nullptr);
  EXPECT_EQ(reader->GetNextSibling(third, "entry"), nullptr);
  EXPECT_EQ(reader->GetNextSibling(root, nullptr), nullptr);

  // Nothing but this document's elements is walked.
  EXPECT_EQ(reader->GetFirstChild(nullptr, nullptr), nullptr);
  // The address of the test's own string is no element, and the reader has to tell that before
  // using it as one.
  EXPECT_EQ(reader->GetText(reinterpret_cast<const XMLElement*>(&path)), nullptr);
}

TEST_F(XMLReaderTest, ADocumentItCannotTakeGivesItsErrorAndNoTree) {
  // In the entity bomb each of b to f repeats the entity before it 20 times, so f would expand to
  // 20^5 = 3200000 copies of a from a few hundred bytes of input.
  const struct {
    const char* what;
    std::string text;
    KXError expected;
  } cases[] = {
      {"unclosed element", "<keymap><entry></keymap>", KXError_Generic},
      {"two roots", "<a/><b/>", KXError_Generic},
      {"undefined entity", "<a>&nope;</a>", KXError_Generic},
      {"no element", "<?xml version=\"1.0\"?>", KXError_Generic},
      {"empty", "", KXError_Generic},
      {"cut short", "<keymap><entry><input type=\"ch", KXError_Generic},
      {"not UTF-8", "<a>\xC0\x80</a>", KXError_Generic},
      {"entity bomb",
       "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
       "<a>&f;</a>",
       KXError_Generic},
  };
  for (const auto& c : cases) {
    // A good document goes first so that a tree exists. The null root afterwards then shows that
    // the failed read dropped it, not merely that none was ever built.
    ASSERT_EQ(Read("<ok/>"), KXError_OK);
    EXPECT_EQ(Read(c.text), c.expected) << c.what;
    EXPECT_EQ(reader->GetRootElement(nullptr), nullptr) << c.what;
  }
  // A null buffer with a size is a parameter error, unlike the empty text above, which counts as a
  // malformed document.
  EXPECT_EQ(reader->ReadBuffer(nullptr, 4), KXError_InvalidParameters);
}

TEST_F(XMLReaderTest, ReadsFilesUpToTheirLimit) {
  std::string document = "<keymap><entry/></keymap>";
  std::string file = WriteFile(document);
  // The limit is inclusive: the document has 25 bytes, so 24 refuses it and 25 takes it.
  EXPECT_EQ(reader->ReadFile(file.c_str(), uint32_t(document.size()) - 1), KXError_Usage);
  EXPECT_EQ(reader->GetRootElement(nullptr), nullptr);
  ASSERT_EQ(reader->ReadFile(file.c_str(), uint32_t(document.size())), KXError_OK);
  EXPECT_NE(reader->GetFirstChild(reader->GetRootElement("keymap"), "entry"), nullptr);
  EXPECT_EQ(reader->ReadFile((file + ".missing").c_str(), 1024), KXError_NotFound);
  // The tree of the successful read is gone too, although the missing file gave nothing to parse.
  EXPECT_EQ(reader->GetRootElement(nullptr), nullptr);
  // A directory is answered like a missing file.
  EXPECT_EQ(reader->ReadFile("/tmp", 1024), KXError_NotFound);
}

// Nesting deeper than any stack would hold is read and released without recursion.
TEST_F(XMLReaderTest, DeepNestingIsWalkedWithoutRecursion) {
  const int depth = 100000;
  std::string text;
  // Each level takes 7 bytes, 3 for the opening and 4 for the closing tag. The 8 extra cover
  // "end".
  text.reserve(size_t(depth) * 7 + 8);
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "end";
  for (int i = 0; i < depth; ++i) text += "</a>";
  ASSERT_EQ(Read(text), KXError_OK);
  const XMLElement* element = reader->GetRootElement("a");
  int levels = 1;
  // Goes down one level at a time, with the root already counted as the first. When no child is
  // left, element is still the innermost one, whose text is checked below.
  for (const XMLElement* child; (child = reader->GetFirstChild(element, "a")) != nullptr; element = child) ++levels;
  EXPECT_EQ(levels, depth);
  EXPECT_STREQ(reader->GetText(element), "end");
}

}  // namespace
