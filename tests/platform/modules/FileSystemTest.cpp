// IFileSystem: a write and read round trip in a temporary directory, paths, seeking, writability,
// listings and removal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

#include "kx/core/IFileSystem.h"
#include "kx/core/KXKernelHost.h"

using namespace kx::core;

namespace {

// Drives the file system module against real files in a temporary directory made anew for each
// test. SetUp acquires the module and one file object, which the tests point at one path after
// another with SetPath. WriteFile prepares contents through a file object of its own, so it leaves
// the shared one alone. TearDown gives the shared file back first, then deletes the tree with
// whatever a test left in it, and releases the module last, since the file came from it.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = KXKernel_GetKernel();
    fileSystem = static_cast<IFileSystem*>(kernel->AcquireModule("IFileSystem"));
    ASSERT_NE(fileSystem, nullptr);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vireo-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    file = fileSystem->CreateFile();
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    fileSystem->ReleaseFile(file);
    std::string command = "rm -rf '" + root + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    kernel->ReleaseModule(fileSystem);
  }

  // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
  // on.
  void WriteFile(const std::string& path, const std::string& text) {
    IFile* writer = fileSystem->CreateFile();
    ASSERT_EQ(writer->SetPath(path.c_str()), KXError_OK);
    // The tests rely on two effects of mode 53: missing parent directories are made, and earlier
    // contents are dropped.
    ASSERT_EQ(writer->Open(53), KXError_OK);
    ASSERT_EQ(writer->Write(text.data(), text.size()), text.size());
    fileSystem->ReleaseFile(writer);  // closes it
  }

  IKXKernel* kernel = nullptr;
  IFileSystem* fileSystem = nullptr;
  IFile* file = nullptr;
  std::string root;
};

TEST_F(FileSystemTest, WritingWithMode53MakesTheDirectoriesAndReadingGivesTheBytesBack) {
  std::string path = root + "/shared-objects/0123/object";
  WriteFile(path, "KPSO record");
  WriteFile(path, "short");  // replaces, not appends

  ASSERT_EQ(file->SetPath(path.c_str()), KXError_OK);
  // The size is available before Open. It is 5 and not the 11 bytes of the first text, so nothing
  // of the older, longer record is left.
  EXPECT_EQ(file->GetSize(), 5u);
  ASSERT_EQ(file->Open(kKXFileRead), KXError_OK);
  EXPECT_TRUE(file->IsOpen());
  // The zeros matter: Read delivers 5 bytes without a terminator, and the string comparison needs
  // one after them.
  char buffer[16] = {};
  EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 5u);
  EXPECT_STREQ(buffer, "short");
  // At the end of the file Read gives 0 bytes.
  EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(file->Write("x", 1), 0u);  // opened for reading only
  EXPECT_EQ(file->GetMappedData(), nullptr);
  EXPECT_FALSE(file->IsDataMapped());
  EXPECT_EQ(file->Close(), KXError_OK);
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file->Close(), KXError_Usage);
}

TEST_F(FileSystemTest, SeekingFromEachOrigin) {
  std::string path = root + "/digits";
  WriteFile(path, "0123456789");
  ASSERT_EQ(file->SetPath(path.c_str()), KXError_OK);
  ASSERT_EQ(file->Open(kKXFileRead), KXError_OK);
  // The cases depend on their order, because they share one open file and each read moves the
  // position on by one. Reading '4' leaves position 5, so 2 further on is '7'; that leaves 8, and
  // 3 back is '5'.
  struct Case {
    int64_t offset;
    KXSeekOrigin origin;
    char expected;
  } cases[] = {{4, kKXSeekSet, '4'},
               {2, kKXSeekCurrent, '7'},
               {-3, kKXSeekCurrent, '5'},
               {-1, kKXSeekEnd, '9'},
               {0, kKXSeekSet, '0'}};
  for (const Case& c : cases) {
    ASSERT_EQ(file->Seek(c.offset, c.origin), KXError_OK) << c.offset;
    char read = 0;
    ASSERT_EQ(file->Read(&read, 1), 1u);
    EXPECT_EQ(read, c.expected) << c.offset << " from " << c.origin;
  }
  // The last case read one byte from offset 0.
  EXPECT_EQ(file->Tell(), 1u);
  // A target before the start of the file is refused, as is an origin outside the known ones
  // below.
  EXPECT_EQ(file->Seek(-20, kKXSeekSet), KXError_InvalidParameters);
  EXPECT_EQ(file->Seek(0, static_cast<KXSeekOrigin>(7)), KXError_InvalidParameters);
}

TEST_F(FileSystemTest, PathsAreMadeAbsoluteAndSplitIntoDirectoryAndName) {
  struct Case {
    std::string given;
    std::string full;
    std::string directory;
    std::string name;
  } cases[] = {
      {root + "/a/movie.swf", root + "/a/movie.swf", root + "/a", "movie.swf"},
      {"file://" + root + "//a/./movie.swf", root + "/a/movie.swf", root + "/a", "movie.swf"},
      {"/top.swf", "/top.swf", "/", "top.swf"},
      {"/system/etc/", "/system/etc", "/system", "etc"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(file->SetPath(c.given.c_str()), KXError_OK) << c.given;
    EXPECT_EQ(file->GetFullPath(), c.full);
    EXPECT_EQ(file->GetDirectory(), c.directory);
    EXPECT_EQ(file->GetName(), c.name);
  }

  // A relative path is joined to the working directory of the process, which depends on where the
  // tests are started, so it is asked for here.
  char working[4096];
  ASSERT_NE(getcwd(working, sizeof(working)), nullptr);
  ASSERT_EQ(file->SetPath("relative.swf"), KXError_OK);
  EXPECT_EQ(file->GetFullPath(), std::string(working) + "/relative.swf");
  EXPECT_EQ(file->SetPath(""), KXError_InvalidParameters);
  // Nothing is left once the prefix is gone, so this is refused like the empty path.
  EXPECT_EQ(file->SetPath("file://"), KXError_InvalidParameters);
  EXPECT_EQ(file->SetPath(nullptr), KXError_InvalidParameters);
}

TEST_F(FileSystemTest, WritabilityOfDirectoriesAndMissingPaths) {
  ASSERT_EQ(file->SetPath(root.c_str()), KXError_OK);
  EXPECT_TRUE(file->IsDirectory());
  EXPECT_TRUE(file->IsWritable(1));
  ASSERT_EQ(file->SetPath((root + "/missing").c_str()), KXError_OK);
  EXPECT_FALSE(file->Exists());
  EXPECT_FALSE(file->IsWritable(1));
  // With 1 the path itself must exist, as the line above shows. With 0 a missing path also passes,
  // here inside a directory that exists and can be written to.
  EXPECT_TRUE(file->IsWritable(0));
  ASSERT_EQ(file->SetPath("/nonexistent-root-dir/etc"), KXError_OK);
  // The directory that would hold this path is missing as well, so even 0 gives false.
  EXPECT_FALSE(file->IsWritable(0));
}

TEST_F(FileSystemTest, OpeningFailsForMissingFilesDirectoriesAndEmptyModes) {
  ASSERT_EQ(file->SetPath((root + "/missing").c_str()), KXError_OK);
  EXPECT_EQ(file->Open(kKXFileRead), KXError_NotFound);
  // The path is still the missing one, yet the answer is not KXError_NotFound: an empty mode is
  // refused whatever the path.
  EXPECT_EQ(file->Open(0), KXError_InvalidParameters);
  // A missing file reports the same size as an empty one, so only Exists tells them apart.
  EXPECT_EQ(file->GetSize(), 0u);
  ASSERT_EQ(file->SetPath(root.c_str()), KXError_OK);
  // Only the failure matters here, not which error a directory gives.
  EXPECT_NE(file->Open(kKXFileRead), KXError_OK);
  EXPECT_FALSE(file->IsOpen());
}

TEST_F(FileSystemTest, ListingsGiveNamesKindsAndSizesAndRemovalEmptiesTheTree) {
  WriteFile(root + "/one/a", "12345");
  WriteFile(root + "/one/b", "");
  ASSERT_EQ(fileSystem->MakeDirectory((root + "/two").c_str(), false), KXError_OK);
  ASSERT_EQ(fileSystem->MakeDirectory((root + "/two").c_str(), false), KXError_OK);  // already there
  // Without the last argument the parents must exist already, and "x" does not. With true, the
  // next call makes the whole chain.
  ASSERT_EQ(fileSystem->MakeDirectory((root + "/x/y/z").c_str(), false), KXError_NotFound);
  ASSERT_EQ(fileSystem->MakeDirectory((root + "/x/y/z").c_str(), true), KXError_OK);

  // Directories list their entries in no fixed order, so they are collected by name.
  std::map<std::string, KXDirEntry> seen;
  IDirectory* directory = fileSystem->OpenDirectory((root + "/one").c_str());
  ASSERT_NE(directory, nullptr);
  KXDirEntry entry;
  while (directory->Next(&entry)) seen[entry.name] = entry;
  fileSystem->CloseDirectory(directory);
  // Exactly two entries also means that "." and ".." are not reported.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen["a"].size, 5u);
  EXPECT_FALSE(seen["a"].isDirectory);
  EXPECT_GT(seen["a"].modificationTime, 0);
  EXPECT_EQ(seen["b"].size, 0u);

  ASSERT_EQ(fileSystem->GetEntryInfo((root + "/two").c_str(), &entry), KXError_OK);
  EXPECT_TRUE(entry.isDirectory);
  EXPECT_STREQ(entry.name, "two");
  EXPECT_EQ(fileSystem->OpenDirectory((root + "/none").c_str()), nullptr);

  // Removing a directory does not reach into it, so its two files have to go first.
  EXPECT_NE(fileSystem->RemoveDirectory((root + "/one").c_str()), KXError_OK);  // not empty
  EXPECT_EQ(fileSystem->RemoveFile((root + "/one/a").c_str()), KXError_OK);
  EXPECT_EQ(fileSystem->RemoveFile((root + "/one/a").c_str()), KXError_NotFound);
  EXPECT_EQ(fileSystem->RemoveFile((root + "/one/b").c_str()), KXError_OK);
  EXPECT_EQ(fileSystem->RemoveDirectory((root + "/one").c_str()), KXError_OK);
  EXPECT_FALSE(fileSystem->Exists((root + "/one").c_str()));
  EXPECT_TRUE(fileSystem->Exists((root + "/x/y/z").c_str()));
}

}  // namespace

namespace {

// Rename replaces the file at the new path whole; a failed rename leaves both paths as they were.
TEST_F(FileSystemTest, RenameReplacesTheTargetAndAFailedRenameChangesNothing) {
  std::string from = root + "/object.tmp";
  std::string to = root + "/object";
  WriteFile(to, "old record");
  WriteFile(from, "new record, longer");
  EXPECT_EQ(fileSystem->Rename(from.c_str(), to.c_str()), KXError_OK);
  EXPECT_FALSE(fileSystem->Exists(from.c_str()));
  ASSERT_EQ(file->SetPath(to.c_str()), KXError_OK);
  // The new text has 18 characters and the old one 10, so the size shows which record is now at
  // the target.
  EXPECT_EQ(file->GetSize(), 18u);

  // The first rename moved the source away, so this one has nothing to move. The unchanged size
  // below shows that the target was not touched.
  EXPECT_EQ(fileSystem->Rename(from.c_str(), to.c_str()), KXError_NotFound);
  EXPECT_EQ(file->GetSize(), 18u);
  // Rename does not make missing directories for the new path, and the file stays where it was.
  EXPECT_EQ(fileSystem->Rename(to.c_str(), (root + "/missing/object").c_str()), KXError_NotFound);
  EXPECT_TRUE(fileSystem->Exists(to.c_str()));
  EXPECT_EQ(fileSystem->Rename(nullptr, to.c_str()), KXError_InvalidParameters);
  EXPECT_EQ(fileSystem->Rename(to.c_str(), ""), KXError_InvalidParameters);
}

}  // namespace
