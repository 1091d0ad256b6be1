// AMF0 between the engine and an encoder and decoder written in Python from the marker table
// (amf0_peer.py): values the peer encodes are read by the engine and written back, values
// the engine builds are written and decoded by the peer, and both are compared as canonical
// text. Bad input of every kind ends with the parser's error, the caller's value untouched,
// one log line, and nothing read or written out of bounds.
#include "engine/core/ScriptMovieRig.h"

#include "core/ScriptHost.h"
#include "foundation/OwnedText.h"
#include "net/amf/AMF0Markers.h"
#include "net/security/EnterSecurityContext.h"
#include "net/amf/KPScriptVariableParser.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include "support/AmfReader.h"
#include "support/CommandOutput.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <fstream>
#include <map>
#include <sstream>

namespace amf0exchange {

using scriptrig::Bytes;
using scriptrig::Lines;

const std::string kPeer = std::string(VIREO_TEST_DATA_DIR) + "/../amf0_peer.py";

// A class "Point" registered for typed objects; its constructor traces the x it finds.
const std::string kRegisterPoint =
    "function Point() {\npush \"ctor\", \"this\"\ngetVariable\npush \"x\"\ngetMember\nadd2\ntrace\n}\n"
    "push \"Point\"\ngetVariable\npush \"Point\", 2, \"Object\"\ngetVariable\npush \"registerClass\"\ncallMethod\npop";

std::string Hex(const uint8_t* bytes, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(line);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::string RunPeer(const std::string& arguments) {
  int code = -1;
  std::string output = RunCommandOutput("python3 '" + kPeer + "' " + arguments, &code);
  EXPECT_EQ(code, 0) << output;
  return output;
}

struct PeerCase {
  std::string name;
  bool strict = false;
  Bytes bytes;
  std::string expected;
};

std::vector<PeerCase> PeerCases() {
  std::vector<PeerCase> cases;
  std::istringstream lines(RunPeer("cases"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> parts = Split(line, '\t');
    if (parts.size() != 4) continue;
    cases.push_back({parts[0], parts[1] == "1", FromHex(parts[2]), parts[3]});
  }
  return cases;
}

// The peer's canonical text of each named byte string.
std::map<std::string, std::string> Decode(const std::vector<std::pair<std::string, Bytes>>& streams) {
  const std::string path = ::testing::TempDir() + "amf0_exchange_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream file(path);
    for (const auto& [name, bytes] : streams) file << name << '\t' << Hex(bytes.data(), bytes.size()) << '\n';
  }
  std::map<std::string, std::string> decoded;
  std::istringstream lines(RunPeer("decode '" + path + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) decoded[line.substr(0, tab)] = line.substr(tab + 1);
  }
  std::remove(path.c_str());
  return decoded;
}

size_t CountLines(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A player with a movie that registered "Point", inside its tick and its movie's context,
// as the network code is when it handles a message. Its heap is large enough for script
// values nested 100,000 deep.
class AMF0ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetTime(10000);
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    handle = player->Handle();
    const int32_t stream = ZI_CreateInitialStream(handle, "http://example.com/movie.swf", 0);
    ASSERT_GT(stream, 0);
    Bytes movie = scriptrig::FramesMovie(7, {kRegisterPoint});
    ZI_StreamPlayerBuffer(handle, stream, movie.data(), int32_t(movie.size()));
    for (int i = 0; i < 2; ++i) {
      host.Advance(100);
      ZI_DoPlay(handle, 0);
    }
    ops = player->Scripts().ScriptOps();
    ASSERT_NE(ops, nullptr);
    runtime = ops->Runtime();
    malloc = runtime->chunkMalloc;
    enter = std::make_unique<EnterSecurityContext>(runtime, player->RootMovie().securityContext);
    // Messages are handled inside the tick, where constructors and methods run.
    player->Tick().EnterTick();
  }
  void TearDown() override {
    if (player) player->Tick().LeaveTick();
    enter.reset();
  }
  Lines Traces() const {
    Lines lines;
    const std::string open = "trace(\"";
    for (const std::string& text : host.debugTexts) {
      if (text.rfind(open, 0) == 0 && text.size() >= open.size() + 2) {
        lines.push_back(text.substr(open.size(), text.size() - open.size() - 2));
      }
    }
    return lines;
  }

  // Reads every value of bytes; false when the parser failed.
  bool ReadAll(const Bytes& bytes, std::vector<OwnedAtom>* values) {
    KPScriptVariableParser reader(bytes.data(), uint32_t(bytes.size()), ops, false);
    while (reader.parser.position < bytes.size() && !reader.Failed()) {
      values->emplace_back(malloc);
      reader.GetAnonymousVar(&*values->back(), false);
    }
    return !reader.Failed();
  }
  Bytes WriteAll(std::vector<OwnedAtom>& values, bool strict, bool* ok) {
    KPScriptVariableParser writer(ops, strict);
    for (OwnedAtom& value : values) writer.PutAnonymousVar(&*value, false);
    *ok = !writer.Failed();
    return Bytes(writer.parser.buffer, writer.parser.buffer + writer.parser.position);
  }
  Bytes Write(ScriptAtom* value, bool strict, bool* ok) {
    KPScriptVariableParser writer(ops, strict);
    writer.PutAnonymousVar(value, true);
    *ok = !writer.Failed();
    return Bytes(writer.parser.buffer, writer.parser.buffer + writer.parser.position);
  }

  OwnedAtom Number(double value) {
    OwnedAtom atom(malloc);
    atom->SetNumber(malloc, value);
    return atom;
  }
  OwnedAtom Text(const char* text) {
    OwnedAtom atom(malloc);
    atom->SetString(malloc, text, 7, 1);
    return atom;
  }
  OwnedAtom Construct(const char* className, OwnedAtom argument) {
    OwnedAtom atom(malloc);
    EXPECT_TRUE(runtime->hooks.constructGlobalClass(runtime, className, &*argument, 1, &*atom)) << className;
    return atom;
  }
  OwnedAtom NewObject() {
    OwnedAtom atom(malloc);
    EXPECT_TRUE(atom->NewObject(runtime, false));
    return atom;
  }
  OwnedAtom NewArray() {
    OwnedAtom atom(malloc);
    EXPECT_TRUE(atom->NewArray(runtime));
    return atom;
  }
  static void Set(OwnedAtom& object, const char* name, const OwnedAtom& value) {
    object->GetScriptObject()->SetSlot(name, *value, false, 0);
  }
  static void SetAt(OwnedAtom& array, int index, OwnedAtom value) {
    ScriptAtom moved;
    moved.Move(nullptr, *value);
    array->GetScriptObject()->SetAt(index, moved, true);
  }

  ScriptOperations* ops = nullptr;
  ScriptRuntime* runtime = nullptr;
  ChunkMalloc* malloc = nullptr;
  std::unique_ptr<EnterSecurityContext> enter;
  FakeHost host;
  PlayerHost block{&host, size_t(96) << 20};
  PlatformPlayer* player = nullptr;
  PX_Object* handle = nullptr;
};

// Every case of the peer's table: the engine reads the peer's bytes and writes the values
// back; the peer decodes that to the canonical text the case expects.
TEST_F(AMF0ExchangeTest, PeerValuesReadAndWrittenBack) {
  const std::vector<PeerCase> cases = PeerCases();
  ASSERT_GT(cases.size(), 30u);
  std::vector<std::pair<std::string, Bytes>> written;
  const size_t tracesBefore = Traces().size();
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(c.bytes, &values));
    bool ok = false;
    written.emplace_back(c.name, WriteAll(values, c.strict, &ok));
    EXPECT_TRUE(ok);
  }
  std::map<std::string, std::string> decoded = Decode(written);
  for (const PeerCase& c : cases) EXPECT_EQ(decoded[c.name], c.expected) << c.name;
  // The registered class's constructor ran once, and found its members already set.
  const Lines traces = Traces();
  EXPECT_EQ(Lines(traces.begin() + long(tracesBefore), traces.end()), Lines{"ctor1"});
}

TEST_F(AMF0ExchangeTest, ReadValuesAreScriptValues) {
  std::vector<OwnedAtom> values;
  // A registered typed object gets its class prototype; an unregistered one has none.
  const Bytes typed = {0x10, 0, 5, 'P', 'o', 'i', 'n', 't', 0, 0, 9, 0x10, 0, 1, 'Q', 0, 0, 9};
  ASSERT_TRUE(ReadAll(typed, &values));
  ASSERT_EQ(values.size(), 2u);
  ScriptVariable* constructor = values[0]->GetScriptObject()->FindVariable("constructor");
  ASSERT_NE(constructor, nullptr);
  EXPECT_TRUE(constructor->flags & kSlotDontEnum);
  EXPECT_STREQ(constructor->value.GetScriptObject()->Aux().className, "Point");
  EXPECT_NE(values[0]->GetScriptObject()->GetPrototypeObject(7), nullptr);
  EXPECT_EQ(values[1]->GetScriptObject()->GetPrototypeObject(7), nullptr);
  // Dates are Date objects with their time; XML documents XML objects with their text.
  values.clear();
  const Bytes date = {0x0B, 0x42, 0x71, 0xF7, 0x1F, 0xB0, 0x4C, 0xB0, 0x00, 0xFF, 0xC4};
  ASSERT_TRUE(ReadAll(date, &values));
  ASSERT_EQ(values[0]->GetScriptObject()->NativeKind(), ScriptOperations::kNativeKindDate);
  EXPECT_EQ(*reinterpret_cast<double*>(values[0]->GetScriptObject()->Aux().userData), 1234567890123.0);
  values.clear();
  const Bytes xml = {0x0F, 0, 0, 0, 7, '<', 'a', '>', '<', '/', 'a'};
  ASSERT_FALSE(ReadAll(xml, &values)) << "cut";
  values.clear();
  const Bytes xml2 = {0x0F, 0, 0, 0, 4, '<', 'b', '/', '>'};
  ASSERT_TRUE(ReadAll(xml2, &values));
  EXPECT_EQ(values[0]->GetScriptObject()->NativeKind(), kNativeKindXMLDoc);
}

// Values built in the engine, including what only script values have (holes, functions,
// cycles), written and decoded by the peer.
TEST_F(AMF0ExchangeTest, EngineValuesDecodedByThePeer) {
  struct Case {
    const char* name;
    bool strict;
    std::function<std::vector<OwnedAtom>()> build;
    bool reset;  // reset the table between the values
    std::string expected;
  };
  auto arrayWithHoleAndFunction = [this](bool named) {
    OwnedAtom array = NewArray();
    SetAt(array, 0, Number(1));
    // A native function: the global "Object" class.
    OwnedAtom function(malloc);
    ScriptObject* global = runtime->hooks.globalObject(runtime);
    function->Copy(malloc, global->FindVariable("Object")->value);
    EXPECT_TRUE(ScriptObject::IsScriptFunction(*function));
    SetAt(array, 2, std::move(function));
    SetAt(array, 3, Text("x"));
    if (named) Set(array, "x", Text("named"));
    std::vector<OwnedAtom> values;
    values.push_back(std::move(array));
    return values;
  };
  auto sharedTwice = [this]() {
    OwnedAtom object = NewObject();
    Set(object, "a", Number(1));
    std::vector<OwnedAtom> values;
    values.push_back(std::move(object));
    values.emplace_back(malloc);
    values.back()->Copy(malloc, *values.front());
    return values;
  };
  const std::vector<Case> cases = {
      {"strict array with a hole and a function", true, [&] { return arrayWithHoleAndFunction(false); }, false,
       "[n:1.0,undefined,undefined,\"x\"]"},
      {"ECMA array with a name", true, [&] { return arrayWithHoleAndFunction(true); }, false,
       "ecma(4){\"0\":n:1.0,\"3\":\"x\",\"x\":\"named\"}"},
      {"same object twice", false, sharedTwice, false, "{\"a\":n:1.0} ref(0)"},
      {"same object after a reset", false, sharedTwice, true, "{\"a\":n:1.0} {\"a\":n:1.0}"},
      {"object holding itself", false,
       [this] {
         OwnedAtom object = NewObject();
         Set(object, "self", object);
         std::vector<OwnedAtom> values;
         values.push_back(std::move(object));
         return values;
       },
       false, "{\"self\":ref(0)}"},
      {"XML before a reference", true,
       [this] {
         OwnedAtom array = NewArray();
         OwnedAtom object = NewObject();
         SetAt(array, 0, Construct("XML", Text("<a><b>t</b></a>")));
         OwnedAtom copy(malloc);
         copy->Copy(malloc, *object);
         SetAt(array, 1, std::move(object));
         SetAt(array, 2, std::move(copy));
         std::vector<OwnedAtom> values;
         values.push_back(std::move(array));
         return values;
       },
       false, "[xml(\"<a><b>t</b></a>\"),{},ref(1)]"},
      {"date", false,
       [this] {
         std::vector<OwnedAtom> values;
         values.push_back(Construct("Date", Number(-5000.5)));
         return values;
       },
       false, "date(-5000.5)"},
      {"strings", false,
       [this] {
         std::vector<OwnedAtom> values;
         values.push_back(Text(""));
         values.push_back(Text(std::string(65535, 'p').c_str()));
         values.push_back(Text(std::string(65536, 'q').c_str()));
         values.push_back(Text("\xc3\xa9t\xc3\xa9"));
         return values;
       },
       false, "\"\" \"" + std::string(65535, 'p') + "\" \"" + std::string(65536, 'q') + "\" \"\\u00e9t\\u00e9\""},
  };
  std::vector<std::pair<std::string, Bytes>> written;
  for (const Case& c : cases) {
    std::vector<OwnedAtom> values = c.build();
    {
      KPScriptVariableParser writer(ops, c.strict);
      for (OwnedAtom& value : values) writer.PutAnonymousVar(&*value, c.reset);
      EXPECT_FALSE(writer.Failed()) << c.name;
      written.emplace_back(c.name, Bytes(writer.parser.buffer, writer.parser.buffer + writer.parser.position));
    }
    // The writer leaves no serialization id behind.
    for (OwnedAtom& value : values) {
      if (value->IsObject()) {
        EXPECT_EQ(value->GetScriptObject()->Aux().serializationId, -1) << c.name;
      }
    }
  }
  std::map<std::string, std::string> decoded = Decode(written);
  for (const Case& c : cases) EXPECT_EQ(decoded[c.name], c.expected) << c.name;
  // The decoder prints both string kinds alike: the markers the writer chose are read here.
  // 65535 bytes still fit a string's 16-bit length; 65536 need a long string.
  const Bytes& strings = written.back().second;
  ASSERT_GT(strings.size(), size_t(6 + 65535));
  EXPECT_EQ(strings[3], kAMF0String);
  EXPECT_EQ(strings[4], 0xFF);
  EXPECT_EQ(strings[5], 0xFF);
  EXPECT_EQ(strings[6 + 65535], kAMF0LongString);
}

// The tests' own AMF reader (support/AmfReader) reads what the engine writes for the kinds
// it knows: numbers, booleans, strings, objects and both arrays.
TEST_F(AMF0ExchangeTest, SupportReaderReadsEngineOutput) {
  OwnedAtom name = Text("onData");
  OwnedAtom object = NewObject();
  Set(object, "n", Number(2.5));
  OwnedAtom flag(malloc);
  flag->SetBoolean(malloc, true);
  Set(object, "b", flag);
  OwnedAtom strict = NewArray();
  SetAt(strict, 0, Text("s"));
  SetAt(strict, 1, Number(7));
  Set(object, "strict", strict);
  OwnedAtom ecma = NewArray();
  SetAt(ecma, 0, Number(1));
  Set(ecma, "key", Text("v"));
  Set(object, "ecma", ecma);
  KPScriptVariableParser writer(ops, true);
  writer.PutAnonymousVar(&*name, false);
  writer.PutAnonymousVar(&*object, true);
  ASSERT_FALSE(writer.Failed());
  AmfMessage message;
  ASSERT_TRUE(ReadAmfMessage(writer.parser.buffer, writer.parser.position, &message));
  EXPECT_EQ(message.name, "onData");
  ASSERT_EQ(message.values.size(), 1u);
  const AmfValue& value = message.values[0];
  EXPECT_EQ(value.Names(), (std::vector<std::string>{"n", "b", "strict", "ecma"}));
  EXPECT_EQ(value["n"].number, 2.5);
  EXPECT_TRUE(value["b"].boolean);
  ASSERT_EQ(value["strict"].type, AmfValue::kStrictArray);
  EXPECT_EQ(value["strict"][0].text, "s");
  EXPECT_EQ(value["strict"][1].number, 7);
  ASSERT_EQ(value["ecma"].type, AmfValue::kEcmaArray);
  EXPECT_EQ(value["ecma"].declaredCount, 1u);
  EXPECT_EQ(value["ecma"]["key"].text, "v");
}

// The onMetaData tag of each FLV fixture reads to what the peer reads.
TEST_F(AMF0ExchangeTest, FlvMetadataReadsAsThePeerReadsIt) {
  const std::vector<std::string> files = {"flv_mp3_audioonly.flv", "flv_h264_aac.flv", "flv_sorenson_nelly22k.flv"};
  std::string paths;
  std::vector<std::pair<std::string, Bytes>> written;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string path = std::string(VIREO_TEST_DATA_DIR) + "/" + file;
    paths += " '" + path + "'";
    std::ifstream stream(path, std::ios::binary);
    Bytes flv((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_GT(flv.size(), 24u);
    // The first tag, after the header and the first previous-tag size, is the script data tag.
    const size_t at = 13;
    ASSERT_EQ(flv[at], 18);
    const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    const Bytes payload(flv.begin() + long(at) + 11, flv.begin() + long(at + 11 + size));
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(payload, &values));
    bool ok = false;
    written.emplace_back(file, WriteAll(values, false, &ok));
    ASSERT_TRUE(ok);
  }
  std::map<std::string, std::string> decoded = Decode(written);
  std::istringstream lines(RunPeer("metadata" + paths));
  std::string line;
  size_t compared = 0;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    EXPECT_EQ(decoded[line.substr(0, tab)], line.substr(tab + 1));
    ++compared;
  }
  EXPECT_EQ(compared, files.size());
}

// Every cut of every case's bytes fails, leaves the value alone and logs one line.
TEST_F(AMF0ExchangeTest, EveryCutFails) {
  const std::vector<PeerCase> cases = PeerCases();
  size_t cuts = 0;
  testing::internal::CaptureStderr();
  for (const PeerCase& c : cases) {
    std::vector<OwnedAtom> whole;
    ASSERT_TRUE(ReadAll(c.bytes, &whole)) << c.name;
    for (size_t length = 0; length < c.bytes.size(); ++length) {
      // Inside the long strings every cut behaves alike: a stride covers them.
      if (c.bytes.size() > 4096 && length > 256 && length + 256 < c.bytes.size() && length % 997) continue;
      KPScriptVariableParser reader(c.bytes.data(), uint32_t(length), ops, false);
      OwnedAtom value = Text("untouched");
      for (size_t i = 0; i < whole.size() && !reader.Failed(); ++i) reader.GetAnonymousVar(&*value, false);
      ++cuts;
      EXPECT_TRUE(reader.Failed()) << c.name << " cut at " << length;
      EXPECT_TRUE(value->IsString() || whole.size() > 1) << c.name << " cut at " << length;
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "AMF0 read failed"), cuts);
}

TEST_F(AMF0ExchangeTest, HostileInputTable) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes deep;
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x0A, 0, 0, 0, 1});
  Bytes deepObjects;
  for (int i = 0; i < 100000; ++i) deepObjects.insert(deepObjects.end(), {0x03, 0, 1, 'a'});
  Bytes hugeCount = {0x0A, 0xFF, 0xFF, 0xFF, 0xFF};
  hugeCount.insert(hugeCount.end(), 10, 0x05);
  const std::vector<Case> cases = {
      {"strict arrays nested 100,000 deep", deep},
      {"objects nested 100,000 deep", deepObjects},
      {"reference to an index not read yet", {0x0A, 0, 0, 0, 2, 0x07, 0, 0, 0x07, 0, 5}},
      {"reference with an empty table", {0x07, 0, 0}},
      {"strict-array count 2^32-1 before 10 bytes", hugeCount},
      {"long string length with the top bit set", {0x0C, 0x80, 0, 0, 1, 'a'}},
      {"XML length near 2^32", {0x0F, 0xFF, 0xFF, 0xFF, 0xF0, '<'}},
      {"member name past the end", {0x03, 0x10, 0x00, 'a'}},
      {"typed object class name cut", {0x10, 0x00, 0x09, 'P'}},
      {"object without an end", {0x03, 0, 1, 'a', 0x05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedAtom value = Text("untouched");
    testing::internal::CaptureStderr();
    {
      KPScriptVariableParser reader(c.bytes.data(), uint32_t(c.bytes.size()), ops, false);
      reader.GetAnonymousVar(&*value, true);
      EXPECT_TRUE(reader.Failed());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(log, "AMF0 read failed"), 1u) << log;
    ASSERT_TRUE(value->IsString());
    OwnedText text(malloc, value->Get8BitCopyOfStringData(malloc));
    EXPECT_STREQ(text.OrEmpty(), "untouched");
  }
}

// 256 containers deep is read; one more is refused.
TEST_F(AMF0ExchangeTest, NestingLimitIsExact) {
  for (int depth : {KPScriptVariableParser::kMaxDepth, KPScriptVariableParser::kMaxDepth + 1}) {
    Bytes bytes;
    for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x0A, 0, 0, 0, 1});
    bytes.push_back(0x05);
    std::vector<OwnedAtom> values;
    EXPECT_EQ(ReadAll(bytes, &values), depth <= KPScriptVariableParser::kMaxDepth) << depth;
  }
}

TEST_F(AMF0ExchangeTest, WriterRefusesDeepScriptValues) {
  OwnedAtom root = NewArray();
  {
    OwnedAtom at(malloc);
    at->Copy(malloc, *root);
    for (int i = 0; i < 100000; ++i) {
      OwnedAtom inner = NewArray();
      OwnedAtom keep(malloc);
      keep->Copy(malloc, *inner);
      SetAt(at, 0, std::move(inner));
      at = std::move(keep);
    }
  }
  bool ok = true;
  Write(&*root, true, &ok);
  EXPECT_FALSE(ok);
  // Just inside the limit is written.
  OwnedAtom shallow = NewArray();
  {
    OwnedAtom at(malloc);
    at->Copy(malloc, *shallow);
    for (int i = 1; i < KPScriptVariableParser::kMaxDepth; ++i) {
      OwnedAtom inner = NewArray();
      OwnedAtom keep(malloc);
      keep->Copy(malloc, *inner);
      SetAt(at, 0, std::move(inner));
      at = std::move(keep);
    }
  }
  Write(&*shallow, true, &ok);
  EXPECT_TRUE(ok);
  // Unlink the deep chain level by level so that its release does not recurse.
  ScriptObject* level = root->GetScriptObject();
  std::vector<OwnedAtom> chain;
  while (level) {
    OwnedAtom next(malloc);
    level->GetAt(0, &*next);
    level->SetLength(0, false);
    level = next->IsObject() ? next->GetScriptObject() : nullptr;
    chain.push_back(std::move(next));
  }
}

// The data section of a shared object: the data object is entry 0, so a member that refers
// to it comes back as the data object itself.
TEST_F(AMF0ExchangeTest, SharedObjectDataSection) {
  OwnedAtom so = NewObject();
  OwnedAtom data = NewObject();
  Set(so, "data", data);
  Set(data, "count", Number(3));
  Set(data, "self", data);
  ClientSharedObject writing;
  writing.object = so->GetScriptObject();
  writing.dataWord = 0xA1B2C3D4;
  writing.syncByteOf = [](ClientSharedObject*, ScriptVariable*) -> uint8_t { return 1; };
  KPScriptVariableParser writer(ops, false);
  ASSERT_TRUE(writer.PutClientSharedObject(&writing, true));
  const Bytes bytes(writer.parser.buffer, writer.parser.buffer + writer.parser.position);
  const Bytes expected = {0xA1, 0xB2, 0xC3, 0xD4, 0, 5, 'c', 'o', 'u', 'n', 't', 0, 0x40, 0x08, 0, 0,
                          0,    0,    0,    0,    1, 0, 4,   's', 'e', 'l', 'f', 7, 0,    0,    1};
  EXPECT_EQ(bytes, expected);

  OwnedAtom so2 = NewObject();
  OwnedAtom data2 = NewObject();
  Set(so2, "data", data2);
  ClientSharedObject reading;
  reading.object = so2->GetScriptObject();
  KPScriptVariableParser reader(bytes.data(), uint32_t(bytes.size()), ops, false);
  reader.GetClientSharedObject(&reading, uint32_t(bytes.size()), true);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reading.dataWord, 0xA1B2C3D4u);
  EXPECT_TRUE(reading.listNeedsFlush);
  ScriptObject* read = data2->GetScriptObject();
  ASSERT_NE(read->FindVariable("self"), nullptr);
  EXPECT_EQ(read->FindVariable("self")->value.GetScriptObject(), read);
  EXPECT_EQ(read->FindVariable("count")->value.GetNumber(), 3);
  // With flag bit 2 the sync bytes are written as 0.
  writing.flags = ClientSharedObject::kFlagNoSync;
  KPScriptVariableParser quiet(ops, false);
  ASSERT_TRUE(quiet.PutClientSharedObject(&writing, true));
  EXPECT_EQ(quiet.parser.buffer[20], 0);
  read->ClearVariables();
  data->GetScriptObject()->ClearVariables();
}

}  // namespace amf0exchange

namespace amf0exchange {

Bytes ReadFixture(const std::string& name) {
  std::ifstream stream(std::string(VIREO_TEST_DATA_DIR) + "/npm-amf/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The AMF0 fixtures of another codec: the values its own tests give, read through script
// slots; and every file written back as the peer reads the original.
TEST_F(AMF0ExchangeTest, OtherCodecFixtures) {
  auto number = [](ScriptAtom& object, const char* name) {
    ScriptVariable* slot = object.GetScriptObject()->FindVariable(name);
    return slot ? slot->value.GetNumber() : -1;
  };
  auto text = [this](ScriptAtom& object, const char* name) {
    ScriptVariable* slot = object.GetScriptObject()->FindVariable(name);
    if (!slot) return std::string("(none)");
    OwnedText copy(malloc, slot->value.Get8BitCopyOfStringData(malloc));
    return std::string(copy.OrEmpty());
  };
  {
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(ReadFixture("amf0-date.bin"), &values));
    EXPECT_EQ(*reinterpret_cast<double*>(values[0]->GetScriptObject()->Aux().userData), 1590796800000.0);
  }
  {
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(ReadFixture("amf0-strict-array.bin"), &values));
    EXPECT_EQ(values[0]->GetScriptObject()->GetLength(), 4);
    EXPECT_EQ(text(*values[0], "0") + text(*values[0], "1") + text(*values[0], "2") + text(*values[0], "3"), "abcd");
  }
  for (const char* file : {"amf0-untyped-object.bin", "amf0-typed-object.bin"}) {
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(ReadFixture(file), &values)) << file;
    EXPECT_EQ(text(*values[0], "foo"), "bar") << file;
    EXPECT_TRUE(values[0]->GetScriptObject()->FindVariable("baz")->value.IsNull()) << file;
  }
  {
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(ReadFixture("amf0-flv-metadata.bin"), &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[0]->IsString());
    EXPECT_EQ(number(*values[1], "duration"), 7.211);
    EXPECT_EQ(number(*values[1], "audiodatarate"), 187.5);
    EXPECT_EQ(number(*values[1], "audiosamplerate"), 22050);
    EXPECT_EQ(text(*values[1], "encoder"), "Lavf54.29.104");
    EXPECT_EQ(number(*values[1], "filesize"), 138064);
  }
  {
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(ReadFixture("amf0-flv-metadata-2.bin"), &values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(number(*values[1], "moovPosition"), 32);
    EXPECT_EQ(text(*values[1], "videocodecid"), "avc1");
    ScriptObject* tracks = values[1]->GetScriptObject()->FindVariable("trackinfo")->value.GetScriptObject();
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(tracks->GetLength(), 2);
  }
  // Written back with strict arrays: a class the reading side does not know comes back as a
  // plain object, and an ECMA array of indexes alone as a strict array.
  const std::map<std::string, std::string> differences = {
      {"amf0-typed-object.bin", "{\"baz\":null,\"foo\":\"bar\"}"},
      {"amf0-ecma-ordinal-array.bin", "[\"a\",\"b\",\"c\",\"d\"]"},
  };
  const std::vector<std::string> files = {"amf0-boolean.bin",        "amf0-complex-encoded-string.bin",
                                          "amf0-date.bin",           "amf0-ecma-ordinal-array.bin",
                                          "amf0-flv-metadata-2.bin", "amf0-flv-metadata.bin",
                                          "amf0-hash.bin",           "amf0-null.bin",
                                          "amf0-number.bin",         "amf0-object.bin",
                                          "amf0-ref-test.bin",       "amf0-strict-array.bin",
                                          "amf0-string.bin",         "amf0-time.bin",
                                          "amf0-typed-object.bin",   "amf0-undefined.bin",
                                          "amf0-untyped-object.bin", "amf0-xml-doc.bin"};
  std::vector<std::pair<std::string, Bytes>> originals;
  std::vector<std::pair<std::string, Bytes>> written;
  for (const std::string& file : files) {
    const Bytes bytes = ReadFixture(file);
    ASSERT_FALSE(bytes.empty()) << file;
    originals.emplace_back(file, bytes);
    std::vector<OwnedAtom> values;
    ASSERT_TRUE(ReadAll(bytes, &values)) << file;
    bool ok = false;
    written.emplace_back(file, WriteAll(values, true, &ok));
    EXPECT_TRUE(ok) << file;
  }
  std::map<std::string, std::string> expected = Decode(originals);
  std::map<std::string, std::string> decoded = Decode(written);
  for (const std::string& file : files) {
    const auto difference = differences.find(file);
    EXPECT_EQ(decoded[file], difference != differences.end() ? difference->second : expected[file]) << file;
  }
}

}  // namespace amf0exchange

namespace amf0exchange {

// The object being written, for the native below.
ScriptObject* gVictim = nullptr;
ChunkMalloc* gMalloc = nullptr;

// A toString that deletes the members of the object being written and then the member that
// holds the document itself.
void DeletingToString(NativeInfo* info) {
  gVictim->DeleteSlot("b", nullptr);
  gVictim->DeleteSlot("c", nullptr);
  gVictim->DeleteSlot("doc", nullptr);
  info->result.SetString(gMalloc, "<y/>", 7, 1);
}

// Script that runs while a value is written (here an XML document's toString) may change
// the object being written: the writer neither reads freed members nor writes stale ones.
TEST_F(AMF0ExchangeTest, ScriptChangingTheObjectWhileItIsWritten) {
  OwnedAtom victim = NewObject();
  OwnedAtom document = Construct("XML", Text("<x/>"));
  OwnedAtom function(malloc);
  ASSERT_TRUE(function->NewObject(runtime, false));
  ASSERT_TRUE(function->GetScriptObject()->SetNativeFunc(&DeletingToString));
  Set(document, "toString", function);
  Set(victim, "doc", document);
  Set(victim, "b", Number(1));
  Set(victim, "c", Number(2));
  document = OwnedAtom(malloc);
  gVictim = victim->GetScriptObject();
  gMalloc = malloc;
  bool ok = false;
  const Bytes written = Write(&*victim, false, &ok);
  gVictim = nullptr;
  EXPECT_TRUE(ok);
  EXPECT_EQ(Decode({{"victim", written}})["victim"], "{\"doc\":xml(\"<y/>\")}");
}

}  // namespace amf0exchange

namespace amf0exchange {

// A device 90 minutes east of UTC, whatever the time.
int16_t ClockNow(PX_Object*, ZI_LargeInteger* now) {
  *now = 1705320000000;
  return 1;
}
int16_t ClockToLocal(PX_Object*, const ZI_LargeInteger* utc, ZI_LargeInteger* local) {
  *local = *utc + 90 * 60000;
  return 1;
}
void AnswerSevenHundred(NativeInfo* info) { info->result.SetInt(gMalloc, 700); }

class AMF0DateZoneTest : public AMF0ExchangeTest {
 protected:
  void SetUp() override {
    host.DeviceControl().GetUTCTimeStamp = &ClockNow;
    host.DeviceControl().ConvertUTCToLocalTime = &ClockToLocal;
    AMF0ExchangeTest::SetUp();
  }
};

// A written date carries the device's present zone (minutes west of UTC), also when the
// movie has given the date a getTimezoneOffset of its own.
TEST_F(AMF0DateZoneTest, ADateCarriesTheDevicesZoneWhateverItsMethodsSay) {
  gMalloc = malloc;
  OwnedAtom replaced(malloc);
  ASSERT_TRUE(replaced->NewObject(runtime, false));
  ASSERT_TRUE(replaced->GetScriptObject()->SetNativeFunc(&AnswerSevenHundred));
  OwnedAtom onTheDate = Construct("Date", Number(1000));
  Set(onTheDate, "getTimezoneOffset", replaced);
  OwnedAtom onThePrototype = Construct("Date", Number(1000));
  ScriptObject* prototype = onThePrototype->GetScriptObject()->GetPrototypeObject(7);
  ASSERT_NE(prototype, nullptr);
  prototype->SetSlot("getTimezoneOffset", *replaced, false, 0);
  for (OwnedAtom* date : {&onTheDate, &onThePrototype}) {
    bool ok = false;
    const Bytes written = Write(&**date, false, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(written.size(), 11u);
    EXPECT_EQ(written[0], kAMF0Date);
    EXPECT_EQ(Hex(written.data() + 1, 8), "408f400000000000");  // 1000.0
    EXPECT_EQ(Hex(written.data() + 9, 2), "ffa6");              // -90
  }
}

}  // namespace amf0exchange
