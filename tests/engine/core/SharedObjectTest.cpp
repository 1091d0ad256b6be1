// Local shared objects as movies use them, against a store kept by the test behind the host's
// DataAccess group: what is written, under which keys, what is read back in a later player,
// which stored records are refused, and the failures a movie sees.
#include "ScriptMovieRig.h"

#include "net/shared/SharedObject.h"
#include "platform/PlatformGlobals.h"

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sharedobjects {

using scriptrig::Bytes;
using scriptrig::FramesMovie;
using scriptrig::Lines;

// The store: records by "dir/name", and the answers it owes, delivered before each tick.
struct Store {
  // Set, Size and Get do not answer inside the call. They queue one of these, and Session::Tick
  // later passes its fields to ZI_NotifySharedObjectStatus. The codes used are 1 for a size, 2 for
  // a finished read, 3 for a failed read and 4 for a write; the value is a byte count, 0 when
  // there is nothing.
  struct Answer {
    uint32_t id;
    int32_t value;
    int32_t code;
  };
  // An answer the store sends again around the answer to a read: its id is the read's plus
  // idOffset.
  struct Stale {
    // Added to the id as unsigned, so -1 wraps round to the id just before the read's.
    int32_t idOffset;
    int32_t value;
    int32_t code;
    bool afterRead;
  };
  std::map<std::string, Bytes> records;
  std::vector<Answer> owed;
  std::vector<Stale> stale;
  uint32_t limit = 100000;
  // Counts each Set call, those that erase a record included.
  int sets = 0;
  int gets = 0;
  std::vector<uint32_t> cancelled;
  // The directory and name of each size request in order, so its length also counts the requests.
  std::vector<std::pair<std::string, std::string>> keysAsked;

  // The callbacks do not use their object argument to find a store, so they reach it through this
  // pointer. Each new Session sets it again.
  static Store* current;
  // A null part becomes "?", as a std::string cannot be built from a null pointer.
  static std::string Key(const char* dir, const char* name) {
    return std::string(dir ? dir : "?") + "/" + (name ? name : "?");
  }
  // A write of length 0 removes the record. Other data is copied before the call returns, so the
  // store does not depend on the caller's buffer.
  static int16_t Set(PX_Object*, const char* dir, const char* name, const void* data, uint32_t length, uint32_t id) {
    Store& s = *current;
    ++s.sets;
    if (length == 0) {
      s.records.erase(Key(dir, name));
    } else {
      auto* bytes = static_cast<const uint8_t*>(data);
      s.records[Key(dir, name)] = Bytes(bytes, bytes + length);
    }
    s.owed.push_back({id, int32_t(length), 4});
    return 1;
  }
  // A missing record is answered as size 0 with the ordinary size code, not as a failure.
  static int16_t Size(PX_Object*, const char* dir, const char* name, uint32_t id) {
    Store& s = *current;
    s.keysAsked.emplace_back(dir ? dir : "", name ? name : "");
    auto found = s.records.find(Key(dir, name));
    s.owed.push_back({id, found == s.records.end() ? 0 : int32_t(found->second.size()), 1});
    return 1;
  }
  // Fills the buffer during the call, though the answer that reports it waits for a tick. The
  // length asked for must equal the stored size exactly; otherwise the buffer is untouched and
  // code 3 is owed.
  static int16_t Get(PX_Object*, const char* dir, const char* name, void* buffer, uint32_t length, uint32_t id) {
    Store& s = *current;
    ++s.gets;
    for (const Stale& old : s.stale)
      if (!old.afterRead) s.owed.push_back({id + uint32_t(old.idOffset), old.value, old.code});
    auto found = s.records.find(Key(dir, name));
    if (found == s.records.end() || found->second.size() != length) {
      s.owed.push_back({id, 0, 3});
    } else {
      memcpy(buffer, found->second.data(), length);
      s.owed.push_back({id, int32_t(length), 2});
    }
    for (const Stale& old : s.stale)
      if (old.afterRead) s.owed.push_back({id + uint32_t(old.idOffset), old.value, old.code});
    return 1;
  }
  static int16_t Max(PX_Object*, const char*, uint32_t* limit) {
    *limit = current->limit;
    return 1;
  }
  // Only notes the id: an answer already owed to it is still delivered.
  static void Cancel(PX_Object*, uint32_t id) { current->cancelled.push_back(id); }
};
Store* Store::current = nullptr;

// One player over the store: the movie comes from url, each tick first delivers what the
// store owes.
class Session {
 public:
  // The callbacks and the creation flags are in place before CreatePlayer, so the player has its
  // store from the start.
  explicit Session(Store* store) {
    Store::current = store;
    SI_DataAccessFncs& group = host.DataAccess();
    group.SetPersistentData = &Store::Set;
    group.GetPersistentDataSize = &Store::Size;
    group.GetPersistentData = &Store::Get;
    group.GetMaxPersistentStorage = &Store::Max;
    group.CancelSharedObjectRequest = &Store::Cancel;
    host.SetTime(10000);
    EXPECT_TRUE(block.InitGlobals());
    block.globals->SetCreationFlags(ZI_CreateSharedObjects);
    player = block.CreatePlayer();
    EXPECT_NE(player, nullptr);
  }
  // Ending the player can write to the store, so a Store has to be declared before its Session and
  // outlive it.
  ~Session() { End(); }
  // The player ends as the host ends it; what it writes then reaches the store.
  void End() {
    if (ended) return;
    // Set first, so the destructor does nothing after an explicit End.
    ended = true;
    block.DestroyPlayer();
  }

  Lines Play(const Bytes& movie, const char* url = "http://example.com/movie.swf", int ticks = 8) {
    Start(movie, url);
    Tick(ticks);
    return Traces();
  }
  // Hands over the whole movie in one buffer. The url matters beyond loading: it decides the
  // directory of the keys and whether secure objects may be opened.
  void Start(const Bytes& movie, const char* url = "http://example.com/movie.swf") {
    int32_t stream = ZI_CreateInitialStream(player->Handle(), url, 0);
    EXPECT_GT(stream, 0);
    Bytes copy = movie;
    ZI_StreamPlayerBuffer(player->Handle(), stream, copy.data(), int32_t(copy.size()));
  }
  void Tick(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      std::vector<Store::Answer> owed;
      // The queue is emptied before delivery because an answer can make the player call the store
      // again, which appends to owed. Such new answers wait for the next tick. Loading a record
      // thus takes two deliveries, first the size and then the bytes, which is why the movies
      // below leave empty frames between opening an object and reading its data.
      owed.swap(Store::current->owed);
      for (const Store::Answer& answer : owed)
        ZI_NotifySharedObjectStatus(player->Handle(), answer.id, answer.value, answer.code);
      host.Advance(100);
      ZI_DoPlay(player->Handle(), 0);
    }
  }
  Lines Traces() const { return scriptrig::TracedLines(host); }

  // A full collection, as the player runs one when it is due.
  void Collect() {
    host.Advance(61000);
    player->Scripts().SetCollectorThreshold(0);
    player->Scripts().ScriptGarbageCollection();
  }

  // Declared before block, which holds its address: it is built first and destroyed last.
  FakeHost host;
  PlayerHost block{&host, size_t(2) << 20};
  PlatformPlayer* player = nullptr;
  bool ended = false;
};

// Assembler pieces. "so" is a variable of the root timeline.
std::string Open(const std::string& name, const std::string& secure = "") {
  // Arguments are pushed last first, so this calls getLocal(name, undefined, secure). The "so" at
  // the bottom of the stack waits for setVariable, which stores the result under it.
  if (!secure.empty())
    return "push \"so\", " + secure + ", undefined, \"" + name +
           "\", 3, \"SharedObject\"\ngetVariable\npush \"getLocal\"\ncallMethod\nsetVariable\n";
  return "push \"so\", \"" + name +
         "\", 1, \"SharedObject\"\ngetVariable\npush \"getLocal\"\ncallMethod\nsetVariable\n";
}
// Leaves so.data on the stack for the code that follows.
const std::string kData = "push \"so\"\ngetVariable\npush \"data\"\ngetMember\n";
// The value's code must leave exactly one value on the stack, above the object and the member name
// that setMember also takes.
std::string SetData(const std::string& member, const std::string& valueAsm) {
  return kData + "push \"" + member + "\"\n" + valueAsm + "\nsetMember\n";
}
// Adds one getMember for each part between dots: "o.a" reads so.data, then its o, then the a of
// that. An empty path still asks for one member, with an empty name.
std::string TraceData(const std::string& path) {
  std::string text = kData;
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    text += "push \"" + part + "\"\ngetMember\n";
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return text + "trace\n";
}
// Gives the object an onStatus that traces info.code, so status events show up among the traced
// lines in the order they happen.
const std::string kTraceStatus =
    "push \"so\"\ngetVariable\npush \"onStatus\"\nfunction2 (info:r1) {\npush r1, \"code\"\ngetMember\ntrace\n}\n"
    "setMember\n";
// Traces what flush returns: "pending" when a write was started, "true" when nothing had to be
// written, "false" when it failed. The minimum is assembler text, pushed as the only argument.
std::string Flush(const std::string& minimum = "") {
  if (minimum.empty()) return "push 0, \"so\"\ngetVariable\npush \"flush\"\ncallMethod\ntrace\n";
  return "push " + minimum + ", 1, \"so\"\ngetVariable\npush \"flush\"\ncallMethod\ntrace\n";
}
const std::string kGetSize = "push 0, \"so\"\ngetVariable\npush \"getSize\"\ncallMethod\ntrace\n";

// A movie of one frame per program and a stop on the last one.
Bytes Movie(int version, std::vector<std::string> frames) {
  frames.back() += "stop\n";
  return FramesMovie(version, frames);
}

// A stored record written by hand: tag 2 (long form), "KPSO", the version, the header word
// of version 4, the name and a data section of one number member "n".
Bytes Record(uint16_t version, const std::string& name, double n, const char* magic = "KPSO") {
  Bytes body;
  // Numbers in the record are big-endian, high byte first.
  auto u16 = [&](uint32_t v) {
    body.push_back(uint8_t(v >> 8));
    body.push_back(uint8_t(v));
  };
  auto u32 = [&](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  // Takes exactly four characters, so a replacement magic must have at least four.
  body.insert(body.end(), magic, magic + 4);
  u16(version);
  if (version == 4) u32(0);
  u16(uint32_t(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  u32(0);  // data word
  // The length of the member name "n".
  u16(1);
  body.push_back('n');
  body.push_back(0);  // number marker
  uint64_t bits;
  memcpy(&bits, &n, 8);
  // The double goes out from its highest byte: 7.0 is 0x401C000000000000, so the bytes begin 40
  // 1C.
  for (int i = 7; i >= 0; --i) body.push_back(uint8_t(bits >> (8 * i)));
  body.push_back(0);  // sync byte
  // (2 << 6) | 0x3F is 0x00BF, stored as 00 BF; the low six bits all set announce a four-byte
  // length. That length leaves out these six header bytes: version 4 with the name "prefs" has a
  // body of 34 bytes in a record of 40.
  Bytes record = {uint8_t((2 << 6) >> 8), uint8_t(((2 << 6) | 0x3F) & 0xFF)};
  const uint32_t length = uint32_t(body.size());
  for (int i = 3; i >= 0; --i) record.push_back(uint8_t(length >> (8 * i)));
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

const std::string kExampleDir = "1BCEB691A7D12F20B5BB0DFBC1058D02";  // MD5 of "/example.com"
const std::string kPrefsName = "E05B8C8D37568DE69AE911D9E518B24D";   // MD5 of "prefs"
// Joined in the same way as Store::Key, so tests can look records up directly.
const std::string kPrefsKey = kExampleDir + "/" + kPrefsName;

TEST(SharedObjectStore, DataWrittenByOnePlayerIsReadBackByTheNext) {
  Store store;
  {
    Session first(&store);
    const std::string date = "push \"d\", 1234567890000.0, 1, \"Date\"\nnewObject\nsetMember\n";
    // The empty frame before the flush leaves a tick for the size answer. The flush traces
    // "pending" at once, and the status follows when the write's answer is delivered.
    Lines traces =
        first.Play(Movie(8, {Open("prefs") + kTraceStatus + SetData("n", "push 42") + SetData("s", "push \"text\"") +
                                 SetData("o", "push \"a\", 1, 1\ninitObject") +
                                 SetData("arr", "push 3, 2, 1, 3\ninitArray") + kData + date,
                             "", Flush()}));
    EXPECT_EQ(traces, (Lines{"pending", "SharedObject.Flush.Success"}));
  }
  ASSERT_EQ(store.records.count(kPrefsKey), 1u) << "stored under the MD5 of the scope and of the name";
  const Bytes& stored = store.records[kPrefsKey];
  ASSERT_GT(stored.size(), 16u);
  // The six header bytes come first, so the magic is at 6 to 9 and the version at 10 and 11, low
  // byte last.
  EXPECT_EQ(std::string(stored.begin() + 6, stored.begin() + 10), "KPSO");
  EXPECT_EQ(stored[11], 4) << "version 4";

  Session second(&store);
  // The data is traced only in the fifth frame, after the size and the bytes have both been
  // delivered. The array was pushed last element first and is 1, 2, 3, so arr.2 traces 3.
  Lines traces =
      second.Play(Movie(8, {Open("prefs"), "", "", "",
                            TraceData("n") + TraceData("s") + TraceData("o.a") + TraceData("arr.2") + "push 0\n" +
                                kData + "push \"d\"\ngetMember\npush \"getTime\"\ncallMethod\ntrace\n" + kGetSize}));
  ASSERT_GE(traces.size(), 6u);
  EXPECT_EQ(Lines(traces.begin(), traces.begin() + 5), (Lines{"42", "text", "1", "3", "1234567890000"}));
  EXPECT_EQ(traces[5], std::to_string(stored.size())) << "getSize is the length a write would store";
}

TEST(SharedObjectStore, TheEndOfThePlayerWritesChangedDataWithoutAFlush) {
  Store store;
  {
    Session first(&store);
    first.Play(Movie(8, {Open("prefs") + SetData("n", "push 5")}));
    // The player is still running here; the write happens when the session leaves this block and
    // its destructor calls End.
    EXPECT_EQ(store.records.count(kPrefsKey), 0u);
  }
  EXPECT_EQ(store.records.count(kPrefsKey), 1u);
  Session second(&store);
  EXPECT_EQ(second.Play(Movie(8, {Open("prefs"), "", "", "", TraceData("n")})), (Lines{"5"}));
}

// The expected trace tells the outcome: "7" when the record was accepted, "undefined" when it was
// refused and the object started empty.
struct StoredCase {
  const char* name;
  Bytes record;
  const char* traced;
};

class StoredRecordTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredRecordTest, OnlyWellFormedRecordsOfVersionsTwoToFourAreRead) {
  Store store;
  store.records[kPrefsKey] = GetParam().record;
  Session session(&store);
  EXPECT_EQ(session.Play(Movie(8, {Open("prefs"), "", "", "", TraceData("n")})), (Lines{GetParam().traced}));
}

// Shortens the bytes but leaves the tag length as it was. Keeping 9 leaves the six header bytes
// and "KPS".
Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}
// Only the top byte of the length changes: 0x00000022, which is 34, becomes 0x7F000022.
Bytes LengthBeyondEnd() {
  Bytes bytes = Record(4, "prefs", 7);
  bytes[2] = 0x7F;  // tag length far past the bytes
  return bytes;
}
// Version 3 has no header word, so the name length stands at 6 + 4 + 2 = 12. Its high byte turns 5
// into 0xFF05, or 65285, far past the body.
Bytes NameLengthBeyondEnd() {
  Bytes bytes = Record(3, "prefs", 7);
  bytes[12] = 0xFF;
  return bytes;
}
// Drops the sync byte and the last four bytes of the number, then writes the matching length, 35 -
// 6 = 29. The tag is consistent again, so only the parsing of the value can find the cut.
Bytes SectionCut() {
  Bytes bytes = Record(4, "prefs", 7);
  bytes.resize(bytes.size() - 5);
  const uint32_t length = uint32_t(bytes.size() - 6);
  for (int i = 0; i < 4; ++i) bytes[2 + i] = uint8_t(length >> (8 * (3 - i)));
  return bytes;
}

const StoredCase kStoredCases[] = {
    {"Version2", Record(2, "prefs", 7), "7"},
    {"Version3", Record(3, "prefs", 7), "7"},
    {"Version4", Record(4, "prefs", 7), "7"},
    {"NameInOtherCase", Record(4, "PREFS", 7), "7"},
    {"Version1", Record(1, "prefs", 7), "undefined"},
    {"Version5", Record(5, "prefs", 7), "undefined"},
    {"WrongMagic", Record(4, "prefs", 7, "KPSX"), "undefined"},
    {"OtherName", Record(4, "other", 7), "undefined"},
    {"TooShort", Cut(Record(4, "prefs", 7), 9), "undefined"},
    {"TagLengthBeyondTheBytes", LengthBeyondEnd(), "undefined"},
    {"NameLengthBeyondTheTag", NameLengthBeyondEnd(), "undefined"},
    {"DataSectionCutInAValue", SectionCut(), "undefined"},
    {"OtherTagCode",
     [] {
       Bytes b = Record(4, "prefs", 7);
       // 0x00FF is tag code 3, still with the long-form length, so nothing but the code differs
       // from a good record.
       b[0] = 0x00;
       b[1] = 0xFF;
       return b;
     }(),
     "undefined"},
};

INSTANTIATE_TEST_SUITE_P(Records, StoredRecordTest, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST(SharedObjectStore, GetSizeOfEmptyDataIsZeroAndItsFlushStoresNothing) {
  Store store;
  // Stored beforehand, so that its removal can be seen at the end.
  store.records[kPrefsKey] = Record(4, "prefs", 1);
  Session session(&store);
  // clear empties the data and writes: the empty record removes the stored one.
  Lines traces = session.Play(Movie(8, {Open("prefs") + kTraceStatus, "", "", "",
                                        "push 0, \"so\"\ngetVariable\npush \"clear\"\ncallMethod\npop\n" + kGetSize}));
  // getSize is traced in the frame that calls clear; the status comes later, with the answer to
  // the write.
  EXPECT_EQ(traces, (Lines{"0", "SharedObject.Flush.Success"}));
  EXPECT_EQ(store.records.count(kPrefsKey), 0u);
}

TEST(SharedObjectStore, AFlushAskingForMoreThanTheLimitFailsAtOnce) {
  Store store;
  store.limit = 2000;
  Session session(&store);
  // The request for 5000 is above the limit of 2000, so flush fails without calling the store,
  // small as the data is.
  Lines traces = session.Play(Movie(8, {Open("prefs") + kTraceStatus + SetData("n", "push 1"), "", Flush("5000")}));
  // onStatus runs inside the call, before its result is traced.
  EXPECT_EQ(traces, (Lines{"SharedObject.Flush.Failed", "false"}));
  // Checked while the session is alive, since ending a player with changed data can write it.
  EXPECT_EQ(store.sets, 0);
  // The same store now allows 10 bytes, fewer than the string alone needs.
  store.limit = 10;
  Session small(&store);
  traces = small.Play(
      Movie(8, {Open("other") + kTraceStatus + SetData("s", "push \"longer than ten bytes\""), "", Flush()}));
  EXPECT_EQ(traces, (Lines{"SharedObject.Flush.Failed", "false"})) << "the record itself is above the limit";
  EXPECT_EQ(store.sets, 0);
}

TEST(SharedObjectStore, OnlyChangedDataIsWrittenAgainAlsoForAChangeDeepInside) {
  Store store;
  Session session(&store);
  // Reaches the inner object through so.data, so the change is made two levels down and no member
  // of data itself is assigned.
  const std::string deep = kData + "push \"o\"\ngetMember\npush \"inner\"\ngetMember\npush \"x\", 2\nsetMember\n";
  const std::string removeDeep = kData + "push \"o\"\ngetMember\npush \"inner\"\ngetMember\npush \"x\"\ndelete\npop\n";
  const std::string push = "push 9, 1\n" + kData + "push \"arr\"\ngetMember\npush \"push\"\ncallMethod\npop\n";
  // Five flushes, four of them writes: the first, then one after each deep change, of which the
  // last pushes onto the array. The second flush finds nothing new and returns true at once. An
  // empty frame after each write lets its answer arrive before the next flush, and 12 ticks cover
  // the 11 frames.
  Lines traces = session.Play(
      Movie(8, {Open("prefs") + SetData("o", "push \"inner\", \"x\", 1, 1\ninitObject\npush 1\ninitObject") +
                    SetData("arr", "push 0\ninitArray"),
                "", Flush(), "", Flush(), deep + Flush(), "", removeDeep + Flush(), "", push + Flush(), ""}),
      "http://example.com/movie.swf", 12);
  EXPECT_EQ(traces, (Lines{"pending", "true", "pending", "pending", "pending"}));
  EXPECT_EQ(store.sets, 4) << "the unchanged data is not written a second time";
}

TEST(SharedObjectStore, DataThatHoldsItselfIsWrittenAndReadBack) {
  Store store;
  {
    Session first(&store);
    // Sets data.self to data itself, a cycle that the writer has to store as a reference.
    const std::string loop = kData + "push \"self\"\n" + kData + "setMember\n";
    EXPECT_EQ(first.Play(Movie(8, {Open("prefs") + loop + SetData("n", "push 3"), "", Flush()})), (Lines{"pending"}));
  }
  Session second(&store);
  // Going through self twice shows that the reference was restored, not a copy one level deep.
  Lines traces = second.Play(Movie(8, {Open("prefs"), "", "", "", TraceData("self.self.n")}));
  EXPECT_EQ(traces, (Lines{"3"}));
}

TEST(SharedObjectStore, SecureObjectsComeOnlyFromSecureContent) {
  const std::string traceSo = "push \"so\"\ngetVariable\ntypeOf\ntrace\n";
  // Over http, getLocal with the secure argument returns null, not an empty object; over https it
  // gives an object.
  for (auto [url, expected] : {std::pair<const char*, const char*>{"http://example.com/m.swf", "null"},
                               {"https://example.com/m.swf", "object"}}) {
    Store store;
    Session session(&store);
    EXPECT_EQ(session.Play(Movie(8, {Open("prefs", "true") + traceSo}), url), (Lines{expected})) << url;
  }
}

TEST(SharedObjectStore, SubdomainsShareADirectoryOnlyUnderSuperdomainMatching) {
  struct Case {
    int version;
    bool shared;
  };
  // Version 6 movies drop the subdomain, so both urls give one directory; from version 7 the full
  // host name counts.
  for (Case c : {Case{6, true}, Case{7, false}, Case{8, false}}) {
    std::vector<std::string> dirs;
    for (const char* url : {"http://a.example.com/m.swf", "http://b.example.com/m.swf"}) {
      Store store;
      Session session(&store);
      // Two ticks are enough, as the keys are recorded when getLocal asks for the size and no
      // answer is needed.
      session.Play(Movie(c.version, {Open("prefs")}), url, 2);
      ASSERT_EQ(store.keysAsked.size(), 1u);
      dirs.push_back(store.keysAsked[0].first);
      // The host name changes only the directory, not the key of the name.
      EXPECT_EQ(store.keysAsked[0].second, kPrefsName);
    }
    EXPECT_EQ(dirs[0] == dirs[1], c.shared) << "version " << c.version;
    if (!c.shared) {
      EXPECT_EQ(dirs[0], "0057310801EC003A8CF974A368148E6C") << "MD5 of /a.example.com";
    }
  }
}

TEST(SharedObjectStore, FindingAnOpenNameGivesTheSameObjectAndOnInitAgain) {
  Store store;
  store.records[kPrefsKey] = Record(4, "prefs", 7);
  Session session(&store);
  // The listener's function is an argument: push it below the count.
  const std::string addListener =
      "function2 (o:r1) {\npush \"init \"\npush r1, \"data\"\ngetMember\npush \"n\"\ngetMember\nadd2\ntrace\n}\n"
      "push \"prefs\", 2, \"SharedObject\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";
  // Opens the same name into another variable and traces whether it is strictly the same object.
  const std::string again =
      "push \"again\", \"prefs\", 1, \"SharedObject\"\ngetVariable\npush \"getLocal\"\n"
      "callMethod\nsetVariable\npush \"again\"\ngetVariable\npush \"so\"\ngetVariable\n"
      "strictEquals\ntrace\n";
  Lines traces = session.Play(Movie(8, {addListener + Open("prefs") + again, "", "", "", again}));
  // The two getLocal calls of the first frame each owe an onInit, and both wait for the load, so
  // "true" comes first. In the last frame the object is loaded already, yet its listener still
  // runs after the frame's own trace.
  EXPECT_EQ(traces, (Lines{"true", "init 7", "init 7", "true", "init 7"}));
}

TEST(SharedObjectStore, ReplacingTheListenerOfAnObjectOnlyTheListHoldsKeepsTheObject) {
  Store store;
  store.records[kPrefsKey] = Record(4, "prefs", 7);
  Session session(&store);
  auto listener = [](const std::string& label) {
    return "function2 (o:r1) {\npush \"" + label +
           " \"\npush r1, \"data\"\ngetMember\npush \"n\"\ngetMember\nadd2\n"
           "trace\n}\npush \"prefs\", 2, \"SharedObject\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";
  };
  // Clears the movie's only variable for the object, so from here the list alone holds it.
  const std::string forget = "push \"so\", undefined\nsetVariable\n";
  // The listener is replaced before the load ends, so "first" is not traced at all. Opening the
  // name again finds loaded data in the same frame, which is why "7" comes before the last
  // listener line.
  Lines traces = session.Play(Movie(8, {listener("first") + Open("prefs") + forget + listener("second"), "", "", "",
                                        Open("prefs") + TraceData("n")}));
  // The find owes onInit again: the listener hears of the object it kept alive.
  EXPECT_EQ(traces, (Lines{"second 7", "7", "second 7"}));
}

// Listeners that trace "<label> " and the member n of each object that is ready.
std::string InitListener(const std::string& name, const std::string& label) {
  return "function2 (o:r1) {\npush \"" + label +
         " \"\npush r1, \"data\"\ngetMember\npush \"n\"\ngetMember\nadd2\ntrace\n}\npush \"" + name +
         "\", 2, \"SharedObject\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n";
}

struct StaleCase {
  const char* name;
  Store::Stale stale;
};

// GoogleTest prints the parameter by its name with this, not as raw bytes.
void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

class StaleAnswerTest : public ::testing::TestWithParam<StaleCase> {};

// "other" is opened first and, with nothing stored, is ready after its size answer: its id
// is the one before the id of "prefs", whose read is under way when the stale answers come.
TEST_P(StaleAnswerTest, AnswersForAStageAlreadyLeftChangeNothing) {
  Store store;
  store.records[kPrefsKey] = Record(4, "prefs", 7);
  // Get queues these around its own answer. Only "prefs" has a stored record to read, so they are
  // sent once.
  store.stale.push_back(GetParam().stale);
  Session session(&store);
  const std::string openOther =
      "push \"other\", \"other\", 1, \"SharedObject\"\ngetVariable\npush \"getLocal\"\ncallMethod\nsetVariable\n";
  Lines traces = session.Play(
      Movie(8, {InitListener("other", "other") + InitListener("prefs", "prefs") + openOther + Open("prefs"), "", "", "",
                TraceData("n")}));
  // "other" has no record, so its n is undefined, but it is still announced as ready. A stale
  // answer taken as real would show as another line, another read or another size request.
  EXPECT_EQ(traces, (Lines{"other undefined", "prefs 7", "7"}));
  EXPECT_EQ(store.gets, 1) << "the stored record is read once";
  EXPECT_EQ(store.keysAsked.size(), 2u) << "one size request per object";
}

// The fields are the id offset, value, code and whether it follows the real answer. The stored
// record is 40 bytes long, so 3 and 64 are not its size, and acting on them would go wrong.
const StaleCase kStaleCases[] = {
    {"SizeAgainWhileReading", {0, 3, SharedObject::kCodeSize, false}},
    {"NoDataWhileReading", {0, 0, SharedObject::kCodeNoData, false}},
    {"SizeAgainAfterTheLoad", {0, 3, SharedObject::kCodeSize, true}},
    {"ReadAgainAfterTheLoad", {0, 64, SharedObject::kCodeRead, true}},
    {"SizeForAFinishedRequest", {-1, 40, SharedObject::kCodeSize, false}},
    {"ReadForAFinishedRequest", {-1, 64, SharedObject::kCodeRead, false}},
    {"ReadFailedForAFinishedRequest", {-1, 0, SharedObject::kCodeReadFailed, false}},
};

INSTANTIATE_TEST_SUITE_P(Answers, StaleAnswerTest, ::testing::ValuesIn(kStaleCases),
                         [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// An object the movie no longer reaches is written by the collection that takes it, with the
// data it had then, while the player goes on. Its data holds the object itself, so only the
// collector, not the last release, can take it.
TEST(SharedObjectStore, AnObjectCollectedWithChangedDataIsWrittenFirst) {
  Store store;
  {
    Session first(&store);
    const std::string drop = "push \"so\", undefined\nsetVariable\n";
    // The changes and the drop share one frame, and owner holds the shared object itself, which
    // closes the cycle.
    first.Play(Movie(8, {Open("prefs"), "",
                         SetData("n", "push 5") + SetData("o", "push \"a\", 1, 1\ninitObject") +
                             SetData("owner", "push \"so\"\ngetVariable") + drop}),
               "http://example.com/movie.swf", 4);
    // The object is out of the movie's reach by now, but no collection has run yet.
    EXPECT_EQ(store.sets, 0) << "nothing is written while the object is reachable";
    first.Collect();
    EXPECT_EQ(store.sets, 1);
    EXPECT_EQ(store.records.count(kPrefsKey), 1u) << "written before the player ends";
    first.Tick(2);  // the answer to that write comes for an object that is gone
    // Ended by hand, so the count can be checked after the player is gone.
    first.End();
    EXPECT_EQ(store.sets, 1) << "the collected object is not written again";
  }
  Session second(&store);
  // A number and a nested object both come back, so the collection wrote the whole data and not
  // just a part.
  EXPECT_EQ(second.Play(Movie(8, {Open("prefs"), "", "", "", TraceData("n") + TraceData("o.a")})), (Lines{"5", "1"}));
}

TEST(SharedObjectStore, KeysAreThirtyTwoUppercaseHexDigits) {
  // One more than the key length, for the terminator: the key is read below as a C string.
  char key[SharedObject::kKeyLength + 1];
  SharedObject::HostKey("/example.com", key);
  EXPECT_EQ(std::string(key), kExampleDir);
  SharedObject::HostKey("", key);
  EXPECT_EQ(std::string(key), "D41D8CD98F00B204E9800998ECF8427E");
}

}  // namespace sharedobjects
