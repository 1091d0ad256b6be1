// The host's shared-object store through its DataAccess slots, over a base directory each test
// lays out: the limits of "database.conf", the quotas and the cleanup, the running total, keys
// that could leave the store, what a flush does, leftovers of cut writes, writers in other
// processes and threads, and the LocalConnection segments.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include "HostTestSupport.h"
#include "VireoSharedObject.h"

namespace sharedobjectstore {

namespace so = glint::VireoSharedObject;

// Valid keys of exactly 32 hexadecimal digits. The first two serve as directories, one for each
// movie, and the other two as object names inside them.
const std::string kDirA = "0123456789ABCDEF0123456789ABCDEF";
const std::string kDirB = "FEDCBA9876543210FEDCBA9876543210";
const std::string kName1 = "11111111111111111111111111111111";
const std::string kName2 = "22222222222222222222222222222222";

// One answer from the queue. In these tests a set gives code 4 when done and 5 when refused, a
// size query gives 1 or 0, and a read gives 2 when the buffer was filled and 3 when not.
struct Answer {
  uint32_t id;
  int32_t value;
  int32_t code;
  bool operator==(const Answer& other) const { return id == other.id && value == other.value && code == other.code; }
};
// Lets a failed comparison print the three numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << "{" << answer.id << ", " << answer.value << ", " << answer.code << "}";
}

// An instance with a request queue whose answers the test keeps.
class StoreStage final : public FakeStage {
 public:
  // The queue gets Record as its answer callback. Without a process host module the stage still
  // serves objects but gets no shared memory segment.
  explicit StoreStage(kx::core::IKXModule* procHost = nullptr) : requests(&Record), procHost_(procHost) {}
  so::RequestArray* GetSharedObjectRequests() override { return &requests; }
  kx::core::IKXModule* GetProcHostModule() override { return procHost_; }

  // Serves the queue and hands back what it answered.
  std::vector<Answer> Serve(bool flush = false) {
    // Cleared first, so the result holds the answers of this pass only. Record appends to the list
    // while IterateState runs.
    answers.clear();
    requests.IterateState(player(), flush);
    return answers;
  }
  // Queues one set and serves it at once, returning its code. The queue must be empty beforehand,
  // because exactly one answer is expected; with no answer the result is -1, which matches no code
  // used here.
  int32_t Set(const std::string& dir, const std::string& name, const std::string& bytes, uint32_t id = 7) {
    EXPECT_EQ(so::SI_SetPersistentData(player(), dir.c_str(), name.c_str(), bytes.data(), uint32_t(bytes.size()), id),
              1);
    std::vector<Answer> got = Serve();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? -1 : got[0].code;
  }

  so::RequestArray requests;
  std::vector<Answer> answers;

 private:
  // The callback is a static function without a context argument, so it finds its stage through
  // the player. The cast holds only for players that belong to a StoreStage.
  static void Record(PX_Object* player, uint32_t id, int32_t value, int32_t code) {
    static_cast<StoreStage*>(glint::MainstageFromPlayer(player))->answers.push_back({id, value, code});
  }
  kx::core::IKXModule* procHost_;
};

// A file that cannot be opened reads as empty text, so tests that must tell missing from empty use
// Exists as well.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A directory that cannot be opened gives an empty list, which lets callers pass plain files or
// missing paths without checking first.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (dirent* entry = readdir(listing))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    closedir(listing);
  }
  return names;
}

class SharedObjectStoreTest : public ::testing::Test {
 protected:
  // Prepares the base directory and modules but leaves the store closed, so a test can lay out
  // limits, objects and leftovers before it calls Start.
  void SetUp() override {
    kernel = HostTestKernel();
    char pattern[] = "/tmp/vireo-sostore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    store = base + "/shared-objects";
    // Set before the modules are acquired; the shared memory test later looks for the segment's
    // file in this directory.
    setenv("VIREO_BASE_DIR", base.c_str(), 1);
    fileSystem = static_cast<kx::core::IFileSystem*>(kernel->AcquireModule("IFileSystem"));
    ASSERT_NE(fileSystem, nullptr);
    procHost = kernel->AcquireModule("IProcHost");
    ASSERT_NE(procHost, nullptr);
  }
  void TearDown() override {
    // The store goes first because it was started with the file system module that is released
    // below. Some tests have already closed it by now, so this call may be a repeat.
    so::UninitializeSharedObjects();
    kernel->ReleaseModule(procHost);
    kernel->ReleaseModule(fileSystem);
    unsetenv("VIREO_BASE_DIR");
    EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
  }

  bool Start() {
    glint::KXString text;
    return text.Assign(base.c_str()) && so::InitializeSharedObjects(fileSystem, text);
  }
  // Lays out the limits before the store starts.
  void Configure(uint32_t total, uint32_t perMovie) {
    // The result is ignored because the directory may already exist.
    mkdir(store.c_str(), 0755);
    WriteText(store + "/database.conf", "TOTAL_DB_SIZE_LIMIT = " + std::to_string(total) +
                                            "\nPER_SWF_DB_SIZE_LIMIT = " + std::to_string(perMovie) + "\n");
  }
  // An object file with a modification time in seconds since 1970.
  void Lay(const std::string& dir, const std::string& name, size_t size, time_t modified = 0) {
    // Writes behind the store's back, so the stored total does not include this file until the
    // next start recounts it.
    mkdir(store.c_str(), 0755);
    mkdir((store + "/" + dir).c_str(), 0755);
    std::string path = store + "/" + dir + "/" + name;
    WriteText(path, std::string(size, 'x'));
    // Zero keeps the time of writing. Any other value is set as both access and modification time,
    // which gives the cleanup test a known age order.
    if (modified != 0) {
      struct timeval times[2] = {{modified, 0}, {modified, 0}};
      utimes(path.c_str(), times);
    }
  }
  std::string Object(const std::string& dir, const std::string& name) { return store + "/" + dir + "/" + name; }
  // The total as stored: decimal text in a 24-byte block padded with zero bytes.
  long StoredTotal() {
    // The zero bytes that pad the block end the number for atol, so "300" followed by 21 zero
    // bytes reads as 300.
    std::string block = ReadText(store + "/database-info.db");
    EXPECT_EQ(block.size(), 24u);
    return atol(block.c_str());
  }
  // What the objects on the disk add up to.
  long SumOfObjects() {
    // Sums the files one level down. The configuration and the total's own file lie directly in
    // the store, are not directories and so are skipped. Leftover temporary files inside a movie's
    // directory would count.
    long sum = 0;
    for (const std::string& dir : Names(store)) {
      struct stat info;
      if (stat((store + "/" + dir).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      for (const std::string& name : Names(store + "/" + dir))
        if (stat((store + "/" + dir + "/" + name).c_str(), &info) == 0) sum += long(info.st_size);
    }
    return sum;
  }
  // Names of leftover temporary files anywhere in the store.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    auto scan = [&](const std::string& directory) {
      for (const std::string& name : Names(directory))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(directory + "/" + name);
    };
    scan(store);
    // The names include plain files such as the configuration; scanning one of those just finds
    // nothing.
    for (const std::string& dir : Names(store)) scan(store + "/" + dir);
    return found;
  }

  kx::core::IKXKernel* kernel = nullptr;
  kx::core::IFileSystem* fileSystem = nullptr;
  kx::core::IKXModule* procHost = nullptr;
  std::string base;
  std::string store;
};

// "database.conf" as found -> the limits, and the file as left.
TEST_F(SharedObjectStoreTest, TheLimitsComeFromTheConfigurationClampedAndTheFileIsRewrittenWhenClamped) {
  struct Case {
    const char* label;
    const char* found;  // null: no file
    uint32_t perMovie;
    uint32_t total;
    bool rewritten;
  };
  // The defaults equal the lower bounds, 1024 for a movie and 65536 in total; the upper bounds are
  // 16384 and 1048576. So 70000 for a movie becomes 16384, and 5 becomes 1024. The oversized total
  // does not fit 32 bits and must still clamp instead of wrapping. A key with no number on its
  // line takes the default, and the number in "1500z" ends at the letter.
  const Case cases[] = {
      {"missing", nullptr, 1024, 65536, true},
      {"in range", "TOTAL_DB_SIZE_LIMIT = 100000\nPER_SWF_DB_SIZE_LIMIT = 2000\n", 2000, 100000, false},
      {"above", "TOTAL_DB_SIZE_LIMIT = 99999999999999999999999\nPER_SWF_DB_SIZE_LIMIT = 70000\n", 16384, 1048576, true},
      {"below", "PER_SWF_DB_SIZE_LIMIT = 5\nTOTAL_DB_SIZE_LIMIT = 100\n", 1024, 65536, true},
      {"key then line feed", "TOTAL_DB_SIZE_LIMIT = \nPER_SWF_DB_SIZE_LIMIT = 4096\n", 4096, 65536, true},
      {"keys amid text", "# limits\nx TOTAL_DB_SIZE_LIMIT = 70000 y PER_SWF_DB_SIZE_LIMIT = 1500z", 1500, 70000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case left its store open, so it is closed before its directory is deleted.
    so::UninitializeSharedObjects();
    ASSERT_EQ(system(("rm -rf '" + store + "'").c_str()), 0);
    if (c.found != nullptr) {
      mkdir(store.c_str(), 0755);
      WriteText(store + "/database.conf", c.found);
    }
    ASSERT_TRUE(Start());
    uint32_t perMovie = 0, total = 0;
    // Starts at a value other than zero, so that reading 0 shows the call filled it in.
    uint64_t stored = 99;
    ASSERT_TRUE(so::GetStoreFigures(&perMovie, &total, &stored));
    EXPECT_EQ(perMovie, c.perMovie);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(stored, 0u);
    StoreStage stage;
    uint32_t limit = 0;
    EXPECT_EQ(so::SI_GetMaxPersistentStorage(stage.player(), kDirA.c_str(), &limit), 1);
    EXPECT_EQ(limit, c.perMovie);
    // A rewritten file has the total first and nothing else, while one whose limits are in range
    // must stay byte for byte as found, comments included.
    std::string expected = c.rewritten ? "TOTAL_DB_SIZE_LIMIT = " + std::to_string(c.total) +
                                             "\nPER_SWF_DB_SIZE_LIMIT = " + std::to_string(c.perMovie) + "\n"
                                       : std::string(c.found);
    EXPECT_EQ(ReadText(store + "/database.conf"), expected);
    EXPECT_TRUE(Temporaries().empty());
  }
}

// One table over a laid-out store: a set request and what it leaves on the disk.
TEST_F(SharedObjectStoreTest, QuotasRefuseGrowthPastTheMovieLimitAndCleanUpTheOldestPastTheTotal) {
  struct Laid {
    std::string dir;
    std::string name;
    size_t size;
    time_t modified;
  };
  struct Case {
    const char* label;
    uint32_t total, perMovie;
    std::vector<Laid> layout;
    std::string dir, name;
    size_t size;  // 0: an empty record
    int32_t code;
    std::vector<std::string> present, absent;  // "dir" or "dir/name"
  };
  // For the cleanup case: five objects of 13000 bytes make 65000, and 1000 more would pass 65536.
  // Removing the oldest, d1, frees 13000, less than the movie limit of 16384, so d2 goes as well
  // and 26000 is freed. With the new object the store then holds 40000. The layout lists them out
  // of age order, so creation order cannot stand in for the modification time.
  const std::string d1 = "D1D1D1D1D1D1D1D1D1D1D1D1D1D1D1D1", d2 = "D2D2D2D2D2D2D2D2D2D2D2D2D2D2D2D2",
                    d3 = "D3D3D3D3D3D3D3D3D3D3D3D3D3D3D3D3", d4 = "D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4D4",
                    d5 = "D5D5D5D5D5D5D5D5D5D5D5D5D5D5D5D5";
  // The movie limit applies to the sum after the write. With 900 bytes stored, a new object of 200
  // would make 1100 and is refused at a limit of 1024. Replacing the 900 bytes counts only the new
  // size, so 1024 just fits and 1100 does not.
  const std::vector<Case> cases = {
      {"a new object past the movie's limit",
       65536,
       1024,
       {{kDirA, kName1, 900, 0}},
       kDirA,
       kName2,
       200,
       5,
       {kDirA + "/" + kName1},
       {kDirA + "/" + kName2}},
      {"growing an object past the limit",
       65536,
       1024,
       {{kDirA, kName1, 900, 0}},
       kDirA,
       kName1,
       1100,
       5,
       {kDirA + "/" + kName1},
       {}},
      {"growing within the limit",
       65536,
       1024,
       {{kDirA, kName1, 900, 0}},
       kDirA,
       kName1,
       1024,
       4,
       {kDirA + "/" + kName1},
       {}},
      {"another movie's objects do not count",
       65536,
       1024,
       {{kDirB, kName1, 1000, 0}},
       kDirA,
       kName1,
       1000,
       4,
       {kDirA + "/" + kName1, kDirB + "/" + kName1},
       {}},
      {"past the total: the oldest go until a movie's limit is freed",
       65536,
       16384,
       {{d3, kName1, 13000, 3000},
        {d1, kName1, 13000, 1000},
        {d5, kName1, 13000, 5000},
        {d2, kName1, 13000, 2000},
        {d4, kName1, 13000, 4000}},
       kDirA,
       kName1,
       1000,
       4,
       {d3 + "/" + kName1, d4 + "/" + kName1, d5 + "/" + kName1, kDirA + "/" + kName1},
       {d1, d2}},
      {"an empty record removes the file and its emptied directory",
       65536,
       1024,
       {{kDirA, kName1, 500, 0}},
       kDirA,
       kName1,
       0,
       4,
       {},
       {kDirA}},
      {"an empty record keeps a directory still in use",
       65536,
       1024,
       {{kDirA, kName1, 500, 0}, {kDirA, kName2, 300, 0}},
       kDirA,
       kName1,
       0,
       4,
       {kDirA + "/" + kName2},
       {kDirA + "/" + kName1}},
      {"an empty record for an object never stored", 65536, 1024, {}, kDirA, kName1, 0, 4, {}, {kDirA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    so::UninitializeSharedObjects();
    ASSERT_EQ(system(("rm -rf '" + store + "'").c_str()), 0);
    Configure(c.total, c.perMovie);
    for (const Laid& laid : c.layout) Lay(laid.dir, laid.name, laid.size, laid.modified);
    ASSERT_TRUE(Start());
    // Kept so that a refused set can be shown to have left every laid object as it was.
    std::map<std::string, std::string> before;
    for (const Laid& laid : c.layout) before[laid.dir + "/" + laid.name] = ReadText(Object(laid.dir, laid.name));
    StoreStage stage;
    // The fill letter follows from the size: 1024 % 26 is 10, which gives 'k'. No size in the
    // table yields the 'x' that Lay writes, so old content cannot pass for new.
    std::string bytes(c.size, char('a' + c.size % 26));
    ASSERT_EQ(so::SI_SetPersistentData(stage.player(), c.dir.c_str(), c.name.c_str(),
                                       c.size != 0 ? bytes.data() : nullptr, uint32_t(c.size), 31),
              1);
    // The answer carries the size asked for even when the set is refused; only the code tells the
    // two apart.
    EXPECT_EQ(stage.Serve(), (std::vector<Answer>{{31, int32_t(c.size), c.code}}));
    for (const std::string& path : c.present) EXPECT_TRUE(Exists(store + "/" + path)) << path;
    for (const std::string& path : c.absent) EXPECT_FALSE(Exists(store + "/" + path)) << path;
    std::string written = c.dir + "/" + c.name;
    if (c.code == 5) {
      for (const auto& [path, text] : before) EXPECT_EQ(ReadText(store + "/" + path), text) << "unchanged " << path;
    } else if (c.size != 0) {
      EXPECT_EQ(ReadText(store + "/" + written), bytes);
    }
    // Checked for every case, so a refusal, a replacement, a cleanup and a removal must each leave
    // the stored total equal to the files on the disk.
    EXPECT_EQ(StoredTotal(), SumOfObjects());
    EXPECT_TRUE(Temporaries().empty());
  }
}

// Keys that are not exactly 32 hexadecimal digits never reach the disk: each request fails with
// its code (5 for a set, 0 for a size query, 3 for a read).
TEST_F(SharedObjectStoreTest, KeysThatAreNotThirtyTwoHexDigitsAreRefusedAtTheSlots) {
  ASSERT_TRUE(Start());
  std::string outside = base + "/escaped";
  // The two flags separate a null pointer from an empty string, which a std::string alone cannot
  // express.
  struct Key {
    std::string dir, name;
    bool dirGiven = true, nameGiven = true;
  };
  // Besides steps out of the directory, these cover lengths of 31 and 33, a slash as the last of
  // 32 characters, and 32 letters and digits of which g to j are not hexadecimal. A length check
  // alone would let the last two through.
  const std::vector<Key> keys = {
      {"../x", kName1},
      {kDirA, "../x"},
      {kDirA.substr(0, 31), kName1},
      {kDirA, kName1 + "1"},
      {"0123456789ABCDEF0123456789ABCDE/", kName1},
      {"..%2F..%2F..%2F..%2F..%2F..%2Fesc", kName1},
      {"0123456789abcdefghij0123456789ab", kName1},
      {"", kName1, false, true},
      {kDirA, "", true, false},
      {"", kName1},
  };
  StoreStage stage;
  char buffer[16];
  for (const Key& key : keys) {
    SCOPED_TRACE(key.dir + " / " + key.name);
    const char* dir = key.dirGiven ? key.dir.c_str() : nullptr;
    const char* name = key.nameGiven ? key.name.c_str() : nullptr;
    // The slots return 1 even for a bad key, because the request is still queued; the refusal
    // comes with the answer.
    EXPECT_EQ(so::SI_SetPersistentData(stage.player(), dir, name, "abc", 3, 1), 1);
    EXPECT_EQ(so::SI_GetPersistentDataSize(stage.player(), dir, name, 2), 1);
    EXPECT_EQ(so::SI_GetPersistentData(stage.player(), dir, name, buffer, sizeof buffer, 3), 1);
    EXPECT_EQ(stage.Serve(), (std::vector<Answer>{{1, 3, 5}, {2, 0, 0}, {3, 0, 3}}));
  }
  EXPECT_EQ(Names(base).size(), 2u) << "only the store and its lock file";
  EXPECT_EQ(Names(store), (std::vector<std::string>{"database.conf", "database-info.db"}))
      << "nothing was written into the store";
  EXPECT_FALSE(Exists(outside));
  // Digits in either case are accepted.
  EXPECT_TRUE(so::IsValidKey(kDirA.c_str()));
  EXPECT_TRUE(so::IsValidKey("0123456789abcdef0123456789abcdef"));
}

// Reads and size queries: a missing object has size 0; a get fills the buffer only when its
// length is the file's; a get whose file is missing is answered (code 3, value 0).
TEST_F(SharedObjectStoreTest, ReadsAndSizeQueriesAnswerWhatTheFileHolds) {
  ASSERT_TRUE(Start());
  StoreStage stage;
  PX_Object* player = stage.player();
  char buffer[8] = {};
  so::SI_GetPersistentDataSize(player, kDirA.c_str(), kName1.c_str(), 1);
  so::SI_GetPersistentData(player, kDirA.c_str(), kName1.c_str(), buffer, 5, 2);
  // Size 0 with code 1 means the object does not exist, whereas a refused key gets code 0.
  EXPECT_EQ(stage.Serve(), (std::vector<Answer>{{1, 0, 1}, {2, 0, 3}}));

  ASSERT_EQ(stage.Set(kDirA, kName1, "hello"), 4);
  so::SI_GetPersistentDataSize(player, kDirA.c_str(), kName1.c_str(), 3);
  so::SI_GetPersistentData(player, kDirA.c_str(), kName1.c_str(), buffer, 4, 4);
  // The read asked for 4 bytes of a 5-byte file, so it fails with code 3, but its value is the
  // real size.
  EXPECT_EQ(stage.Serve(), (std::vector<Answer>{{3, 5, 1}, {4, 5, 3}}));
  EXPECT_EQ(std::string(buffer), "") << "a get of the wrong length leaves the buffer alone";
  // The read delivers exactly five bytes; the zeros the buffer started with end the string for the
  // comparison below.
  so::SI_GetPersistentData(player, kDirA.c_str(), kName1.c_str(), buffer, 5, 5);
  EXPECT_EQ(stage.Serve(), (std::vector<Answer>{{5, 5, 2}}));
  EXPECT_EQ(std::string(buffer), "hello");
  EXPECT_EQ(StoredTotal(), 5);
}

// Cancel takes the newest request with the id; a flush (the player is gone) writes the sets
// without an answer and drops the reads.
TEST_F(SharedObjectStoreTest, CancelRemovesTheNewestRequestAndAFlushWritesSetsOnly) {
  ASSERT_TRUE(Start());
  StoreStage stage;
  PX_Object* player = stage.player();
  char buffer[8];
  // Both sets share id 9, so the cancel has to choose. It takes the second, and "first" is what
  // gets written.
  so::SI_SetPersistentData(player, kDirA.c_str(), kName1.c_str(), "first", 5, 9);
  so::SI_SetPersistentData(player, kDirA.c_str(), kName1.c_str(), "second", 6, 9);
  so::SI_CancelSharedObjectRequest(player, 9);
  // An id that is not queued changes nothing, as the length of 1 below shows.
  so::SI_CancelSharedObjectRequest(player, 404);
  EXPECT_EQ(stage.requests.GetLength(), 1u);
  EXPECT_EQ(stage.Serve(), (std::vector<Answer>{{9, 5, 4}}));
  EXPECT_EQ(ReadText(Object(kDirA, kName1)), "first");

  so::SI_GetPersistentDataSize(player, kDirA.c_str(), kName1.c_str(), 1);
  so::SI_SetPersistentData(player, kDirB.c_str(), kName2.c_str(), "kept", 4, 2);
  so::SI_GetPersistentData(player, kDirA.c_str(), kName1.c_str(), buffer, 5, 3);
  // An empty record counts as a set, so the flush carries it out. It deletes the 5 bytes of
  // "first" and the emptied directory, leaving the 4 bytes of "kept" as the total.
  so::SI_SetPersistentData(player, kDirA.c_str(), kName1.c_str(), nullptr, 0, 4);
  EXPECT_TRUE(stage.Serve(true).empty());
  EXPECT_EQ(stage.requests.GetLength(), 0u);
  EXPECT_EQ(ReadText(Object(kDirB, kName2)), "kept");
  EXPECT_FALSE(Exists(store + "/" + kDirA));
  EXPECT_EQ(StoredTotal(), 4);

  // Requests still queued when the instance ends are freed with it.
  auto* queued = new StoreStage();
  so::SI_SetPersistentData(queued->player(), kDirA.c_str(), kName1.c_str(), "x", 1, 1);
  delete queued;
}

// A start removes what cut writes left behind and recounts the total.
TEST_F(SharedObjectStoreTest, AStartRemovesLeftoverTemporaryFilesAndRecountsTheTotal) {
  // Only this object may survive the start. The two temporary files of 200 and 100 bytes must be
  // neither kept nor counted, so the total becomes 300.
  Lay(kDirA, kName1, 300);
  Lay(kDirA, kName1 + ".tmp", 200);
  Lay(kDirB, kName2 + ".tmp", 100);
  WriteText(store + "/database-info.db.tmp", "12");
  // Five digits and 19 zero bytes make a well-formed 24-byte block, so only a recount can show
  // that its number is wrong.
  WriteText(store + "/database-info.db", std::string("99999") + std::string(19, '\0'));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_FALSE(Exists(store + "/" + kDirB)) << "a directory that held only a leftover goes too";
  EXPECT_EQ(StoredTotal(), 300);
  EXPECT_EQ(ReadText(Object(kDirA, kName1)), std::string(300, 'x'));
}

// The bytes a writer of the cut-write test stores in round k: k's byte, and a length that k fixes.
std::string CutRound(int k) { return std::string(8000 + 1000 * (k % 8), char(k % 256)); }

// A child process writes large objects in a loop and is killed at moments spread over its writes;
// each next start finds the old or the new complete record, and no temporary file.
TEST_F(SharedObjectStoreTest, AWriterKilledAtAnyMomentLeavesAWholeRecordAndNoTemporaryFile) {
  // The largest record of CutRound is 15000 bytes, so the movie limit of 16384 keeps every write
  // from being refused.
  Configure(1048576, 16384);
  ASSERT_TRUE(Start());
  // Closed before the fork, so that each child starts the store for itself instead of using the
  // parent's open one.
  so::UninitializeSharedObjects();
  const int delaysMicros[] = {0, 150, 400, 900, 1500, 2600, 4000, 7000};
  int round = 0;
  for (int delay : delaysMicros) {
    SCOPED_TRACE(delay);
    // The child reports through this pipe once its first record is stored, so the kill never comes
    // before there is a record to find.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      bool started = Start();
      StoreStage stage;
      // Runs until the parent kills it. The byte is sent after the first round only, and _exit
      // ends the child without running the fixture's TearDown on the shared directory.
      for (int k = round;; ++k) {
        std::string bytes = CutRound(k);
        so::SI_SetPersistentData(stage.player(), kDirA.c_str(), kName1.c_str(), bytes.data(), uint32_t(bytes.size()),
                                 1);
        stage.requests.IterateState(stage.player(), false);
        if (k == round && (!started || write(ready[1], "r", 1) != 1)) _exit(2);
      }
    }
    // With the parent's copy of the write end closed, the read below ends if the child dies early
    // instead of blocking forever.
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1) << "the writer stored its first record";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Shows that the child was still writing when it was killed and had not left through _exit.
    ASSERT_TRUE(WIFSIGNALED(status));

    ASSERT_TRUE(Start());
    EXPECT_TRUE(Temporaries().empty());
    std::string record = ReadText(Object(kDirA, kName1));
    ASSERT_FALSE(record.empty());
    // The first byte names the round. The cast keeps values above 127 from turning negative where
    // char is signed.
    int k = (unsigned char)record[0];
    // Round 10 is 10000 bytes of value 10. The byte wraps at 256, but the length repeats every 8
    // rounds, and 256 is a multiple of 8, so the wrapped number still gives the right length.
    EXPECT_EQ(record, CutRound(k)) << "a whole record of one round";
    EXPECT_EQ(StoredTotal(), long(record.size()));
    so::UninitializeSharedObjects();
    // Each child thus begins with another byte value: 0, 8, 16 and so on.
    round += 8;
  }
}

// Two processes writing different objects at once keep the total right.
TEST_F(SharedObjectStoreTest, TwoProcessesWritingAtOnceKeepTheTotalRight) {
  Configure(1048576, 16384);
  ASSERT_TRUE(Start());
  // Each child opens the store itself, so the two writers share only what is on the disk.
  so::UninitializeSharedObjects();
  const int kRounds = 20;
  pid_t children[2];
  const std::string dirs[2] = {kDirA, kDirB};
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      if (!Start()) _exit(2);
      StoreStage stage;
      int failures = 0;
      for (int k = 0; k < kRounds; ++k) {
        // The sizes vary from round to round, so most writes replace an object of another size and
        // the total must move by the difference. For c = 1 and k = 3 the size is 100 + 37 * 22 =
        // 914; the largest possible is 1913, far below the limits.
        std::string bytes(100 + 37 * ((k * 7 + c) % 50), 'p');
        const std::string& name = k % 2 == 0 ? kName1 : kName2;
        failures += stage.Set(dirs[c], name, bytes) != 4;
      }
      so::UninitializeSharedObjects();
      // Leaves without returning to the test framework, whose TearDown would delete the directory
      // while the other child still writes. The exit status carries the result to the parent.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // As the writers left it, before a start recounts it.
  EXPECT_EQ(StoredTotal(), SumOfObjects());
  // Keeps the comparison above from passing with nothing stored at all.
  EXPECT_GT(SumOfObjects(), 0);
}

// Two instances of one process, each on its own thread, keep the total right (the kernel mutex).
TEST_F(SharedObjectStoreTest, TwoInstancesOnTheirThreadsKeepTheTotalRight) {
  Configure(1048576, 16384);
  ASSERT_TRUE(Start());
  // Each thread writes only its own element, and the vector is read after both joins, so it needs
  // no lock.
  std::vector<int> failures(2, 0);
  std::vector<std::thread> threads;
  const std::string dirs[2] = {kDirA, kDirB};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own instance and request queue; the store behind them is what they
      // share.
      StoreStage stage;
      for (int k = 0; k < 16; ++k) {
        std::string bytes(50 + 91 * ((k * 3 + t) % 40), 'q');
        failures[t] += stage.Set(dirs[t], k % 3 == 0 ? kName1 : kName2, bytes) != 4;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0}));
  uint32_t perMovie = 0, total = 0;
  uint64_t stored = 0;
  // Asks the running store for its total instead of reading the file.
  ASSERT_TRUE(so::GetStoreFigures(&perMovie, &total, &stored));
  EXPECT_EQ(long(stored), SumOfObjects());
}

// LocalConnection memory: both instances see one segment, new and zero-filled; its lock keeps a
// second process waiting until the first lets go.
TEST_F(SharedObjectStoreTest, SharedMemorySlotsGiveOneZeroFilledSegmentWhoseLockMakesOthersWait) {
  ASSERT_TRUE(Start());
  StoreStage first(procHost);
  StoreStage second(procHost);
  StoreStage without;
  EXPECT_EQ(so::SI_CreateSharedMemory(without.player(), 4096), 0u) << "no process host module: no segment";
  uint32_t a = so::SI_CreateSharedMemory(first.player(), 4096);
  ASSERT_NE(a, 0u);
  auto* bytes = static_cast<uint8_t*>(so::SI_LockSharedMemory(first.player(), a));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4096), std::vector<uint8_t>(4096, 0));
  // The 15 bytes include the terminator, which the string comparison through the second instance
  // depends on.
  memcpy(bytes + 100, "from the first", 15);
  so::SI_UnlockSharedMemory(first.player(), a);

  uint32_t b = so::SI_CreateSharedMemory(second.player(), 4096);
  ASSERT_NE(b, 0u);
  auto* seen = static_cast<char*>(so::SI_LockSharedMemory(second.player(), b));
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen + 100, "from the first");
  so::SI_UnlockSharedMemory(second.player(), b);
  // One past a valid handle was never given to this instance, so the lock must fail and not reach
  // another segment.
  EXPECT_EQ(so::SI_LockSharedMemory(second.player(), b + 1), nullptr) << "an unknown handle";

  struct stat info;
  ASSERT_EQ(stat((base + "/prochost-LocalConnection.shm").c_str(), &info), 0);
  // Only the owner may read or write the segment's file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The first instance holds the lock; a second process asks for it.
  ASSERT_NE(so::SI_LockSharedMemory(first.player(), a), nullptr);
  // The child writes "a" once it has opened the segment and "g" once it holds the lock, so the
  // parent can tell how far it got.
  int asking[2];
  ASSERT_EQ(pipe(asking), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(asking[0]);
    StoreStage other(procHost);
    uint32_t handle = so::SI_CreateSharedMemory(other.player(), 4096);
    if (write(asking[1], "a", 1) != 1) _exit(3);
    char* memory = static_cast<char*>(so::SI_LockSharedMemory(other.player(), handle));
    // Offset 200 is zero until the parent writes there just before unlocking. Finding the text
    // shows that this lock was granted after that write.
    bool sawRelease = memory != nullptr && strcmp(memory + 200, "released") == 0;
    if (write(asking[1], "g", 1) != 1) _exit(3);
    _exit(sawRelease ? 0 : 1);
  }
  // Leaves the child as the only writer, so the reads below end if it dies.
  close(asking[1]);
  char step = 0;
  // The child's open waits for the lock as well: it says "asking" only once it has the segment.
  auto* held = static_cast<char*>(so::SI_LockSharedMemory(first.player(), a));
  EXPECT_EQ(held, nullptr) << "the lock is not recursive";
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(asking[0], &readable);
  // Waits a fifth of a second. A result of 0 means nothing arrived; a child that died would make
  // the pipe readable and fail the check too.
  struct timeval wait = {0, 200000};
  EXPECT_EQ(select(asking[0] + 1, &readable, nullptr, nullptr, &wait), 0) << "the child got past the lock";
  // Uses the pointer from the first lock, so the segment must still be mapped at that address. The
  // write comes before the unlock, because the child reads as soon as it gets the lock.
  memcpy(bytes + 200, "released", 9);
  so::SI_UnlockSharedMemory(first.player(), a);
  // Read one byte at a time, so the two steps are seen in order even when both are already in the
  // pipe.
  ASSERT_EQ(read(asking[0], &step, 1), 1);
  EXPECT_EQ(step, 'a');
  ASSERT_EQ(read(asking[0], &step, 1), 1);
  EXPECT_EQ(step, 'g');
  close(asking[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Destroying ends this instance's use of the handle, so the last lock attempt gives null.
  so::SI_DestroySharedMemory(first.player(), a);
  so::SI_DestroySharedMemory(first.player(), a);  // a second time does nothing
  EXPECT_EQ(so::SI_LockSharedMemory(first.player(), a), nullptr);
  // second's segment is handed back when its queue goes.
}

}  // namespace sharedobjectstore
