// Key maps through the stage instance: keymap.xml files written here are loaded at Configure, and
// a movie whose key listener traces Key.getCode() and Key.getAscii() shows what each framework key
// reaches the engine as. Bad entries and unreadable files are each warned about under "QVMSTG".
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "StageFixture.h"
#include "asm/ActionAsm.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/ddk/IGraphicsDriver.h"
#include "swf/SwfWriter.h"

using kx::core::glintlib::GlintInstance;
using kx::core::glintlib::GlintInstanceParameters;
using kx::core::glintlib::IGlintLib;
namespace marquee = kx::marquee;

namespace {

const char kEntryWarning[] = "E/QVMSTG: Warning: couldn't process keymap entry!\n";

// Framework key codes.
const uint32_t kLeft = 0x400025;
const uint32_t kUp = 0x400026;
const uint32_t kRemote = 0x1000000;
const uint32_t kRed = kRemote + 31, kGreen = kRemote + 32, kYellow = kRemote + 33, kBlue = kRemote + 34;
const uint32_t kMenu = kRemote + 18, kInfo = kRemote + 19, kGuide = kRemote + 20, kExit = kRemote + 21;
const uint32_t kBack = kRemote + 22, kAudio = kRemote + 23, kSubtitle = kRemote + 24, kDvr = kRemote + 25;
const uint32_t kVod = kRemote + 26, kInput = kRemote + 27, kSetup = kRemote + 28, kHelp = kRemote + 29;
// Pressed last: its trace line tells that every key before it has been handled.
const uint32_t kSentinel = 'z';
const char kSentinelLine[] = "GLINT_TRACE: key 90 122\n";

// One frame whose key listener traces "key <getCode> <getAscii>" for each key down.
swf::Bytes KeyTraceMovie() {
  const char* program =
      "push \"l\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"l\"\ngetVariable\npush \"onKeyDown\"\nfunction () {\n"
      "push \"key \", 0, \"Key\"\ngetVariable\npush \"getCode\"\ncallMethod\nadd2\n"
      "push \" \"\nadd2\npush 0, \"Key\"\ngetVariable\npush \"getAscii\"\ncallMethod\nadd2\ntrace\n"
      "}\nsetMember\n"
      "push \"l\"\ngetVariable\npush 1, \"Key\"\ngetVariable\npush \"addListener\"\ncallMethod\npop\n"
      "stop\nend";
  actionasm::AssembleResult code = actionasm::Assemble(program);
  EXPECT_TRUE(code.ok) << code.ErrorText();
  swf::SwfMovie movie(8, {0, 0, 1600, 1200});
  movie.Add(swf::SetBackgroundColor({255, 255, 255})).Add(swf::DoAction(code.bytes)).Add(swf::ShowFrame());
  return movie.Write(swf::Compression::None);
}

// An entry of a key map: input type and text, output type and text, as they go into the file.
std::string Entry(const char* inputType, const char* input, const char* outputType, const char* output) {
  return std::string("<entry><input type=\"") + inputType + "\">" + input + "</input><output type=\"" + outputType +
         "\">" + output + "</output></entry>\n";
}

std::string KeyMap(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<keymap>\n" + entries + "</keymap>\n";
}

class KeyMapTest : public StageFixture {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    if (HasFatalFailure()) return;
    swf::Bytes movie = KeyTraceMovie();
    moviePath = WriteFile("keys.swf", movie);
    parameters.swfURL = moviePath.c_str();
    parameters.traceFlags = 1;
  }

  // Configures a new instance; the instance's log lines of that step go to configureLog.
  void Configure() {
    DestroyInstance();
    instance = module->CreateGlintInstance(nullptr);
    ASSERT_NE(instance, nullptr);
    testing::internal::CaptureStderr();
    bool configured = instance->Configure(parameters);
    configureLog = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(configured);
  }

  // Plays the configured movie, presses each key (down and up) and answers the trace lines the
  // keys gave, up to the sentinel's.
  std::vector<std::string> Press(const std::vector<uint32_t>& keys) {
    std::vector<std::string> lines;
    TraceCapture trace;
    EXPECT_TRUE(instance->Load());
    plane = driver->CreateRenderPlane("stage", 80, 60, marquee::kColorFormat_ARGB8888_PM);
    EXPECT_NE(plane, nullptr);
    EXPECT_TRUE(instance->SetRenderPlane(plane));
    EXPECT_TRUE(instance->Play());
    for (uint32_t key : keys) {
      instance->DispatchKeyDown(key);
      instance->DispatchKeyUp(key);
    }
    instance->DispatchKeyDown(kSentinel);
    instance->DispatchKeyUp(kSentinel);
    for (int i = 0; i < 500 && trace.text().find(kSentinelLine) == std::string::npos; ++i) usleep(10000);
    DestroyInstance();
    std::string text = trace.text();
    size_t end = text.find(kSentinelLine);
    EXPECT_NE(end, std::string::npos) << "the sentinel key never arrived:\n" << text;
    size_t at = 0;
    for (size_t next; at < end && (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
      std::string line = text.substr(at, next - at);
      if (line.compare(0, 17, "GLINT_TRACE: key ") == 0) lines.push_back(line.substr(13));
    }
    return lines;
  }

  // The log lines that speak of key maps.
  static std::vector<std::string> KeyMapLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = log.find('\n', at)) != std::string::npos; at = next + 1) {
      std::string line = log.substr(at, next + 1 - at);
      if (line.find("keymap") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  std::string moviePath;
  std::string configureLog;
};

// Without a key map the cursor keys become the engine's, other keys from 32 up pass unchanged,
// and keys below 32 are dropped; a missing default key map is not mentioned.
TEST_F(KeyMapTest, WithoutAKeyMapTheBuiltInTableTranslates) {
  Configure();
  EXPECT_EQ(KeyMapLines(configureLog), std::vector<std::string>{});
  std::vector<std::string> got = Press({kLeft, kRed, 'a', 9, 13, 0x40000D, 0x400009});
  EXPECT_EQ(got, (std::vector<std::string>{"key 37 0", "key 16777247 0", "key 65 97", "key 13 13", "key 9 9"}));
}

// One key map, one entry per row, each row on a key of its own: good entries remap, bad ones are
// skipped with a warning each and leave their key as the built-in table has it.
TEST_F(KeyMapTest, EntriesRemapTheirKeysAndBadOnesAreWarnedAboutAndSkipped) {
  const struct {
    const char* what;
    std::string entry;
    uint32_t pressed;
    const char* reaches;  // the trace line of the pressed key; null: dropped
    bool warned;
  } rows[] = {
      {"remote to keyboard", Entry("kxkey", "KXKEY_RED", "glintkey", "Key.ENTER"), kRed, "key 13 13", false},
      {"quoted char", Entry("tavelkey", "TAVELKEY_GREEN", "char", "'A'"), kGreen, "key 65 65", false},
      {"bare char", Entry("tavelkey", "TAVELKEY_YELLOW", "char", "A"), kYellow, "key 65 65", false},
      {"char input", Entry("char", "q", "glintkey", "Key.LEFT"), 'q', "key 37 0", false},
      {"keyboard to remote", Entry("glintkey", "Key.LEFT", "kxkey", "KXKEY_BLUE"), kLeft, "key 16777250 0", false},
      {"control char", Entry("kxkey", "KXKEY_BLUE", "char", "&#9;"), kBlue, nullptr, false},
      {"later entry", Entry("glintkey", "Key.UP", "char", "x") + Entry("glintkey", "Key.UP", "char", "'y'"), kUp,
       "key 89 121", false},
      {"name case", Entry("kxkey", "KXKEY_Menu", "char", "A"), kMenu, "key 16777234 0", true},
      {"prefix case", Entry("tavelkey", "Tavelkey_INFO", "char", "A"), kInfo, "key 16777235 0", true},
      {"keyboard name case", Entry("kxkey", "KXKEY_GUIDE", "glintkey", "Key.enter"), kGuide, "key 16777236 0", true},
      {"type case", Entry("KXKEY", "KXKEY_EXIT", "char", "A"), kExit, "key 16777237 0", true},
      {"two chars", Entry("kxkey", "KXKEY_BACK", "char", "AB"), kBack, "key 16777238 0", true},
      {"two chars quoted", Entry("kxkey", "KXKEY_AUDIO", "char", "'AB'"), kAudio, "key 16777239 0", true},
      {"blank around name", Entry("kxkey", " KXKEY_SUBTITLE", "char", "A"), kSubtitle, "key 16777240 0", true},
      {"no output", "<entry><input type=\"kxkey\">KXKEY_DVR</input></entry>\n", kDvr, "key 16777241 0", true},
      {"no type", "<entry><input>KXKEY_VOD</input><output type=\"char\">A</output></entry>\n", kVod, "key 16777242 0",
       true},
      {"no text", Entry("kxkey", "KXKEY_INPUT", "char", ""), kInput, "key 16777243 0", true},
      {"unknown type", Entry("kxkey", "KXKEY_SETUP", "unicode", "A"), kSetup, "key 16777244 0", true},
      {"nested entry", "<entry><group>" + Entry("kxkey", "KXKEY_HELP", "char", "A") + "</group></entry>\n", kHelp,
       "key 16777245 0", true},
  };
  std::string entries = "<note>not an entry</note>\n";
  std::vector<uint32_t> keys;
  std::vector<std::string> expected;
  size_t warnings = 0;
  for (const auto& row : rows) {
    entries += row.entry;
    keys.push_back(row.pressed);
    if (row.reaches != nullptr) expected.push_back(row.reaches);
    warnings += row.warned ? 1 : 0;
  }
  std::string keyMap = WriteFile("map.xml", KeyMap(entries));
  parameters.keyMapPath = keyMap.c_str();
  Configure();
  EXPECT_NE(configureLog.find("E/QVMSTG: Loading keymap file " + keyMap + "\n"), std::string::npos) << configureLog;
  EXPECT_EQ(Count(configureLog, kEntryWarning), warnings) << configureLog;
  std::vector<std::string> got = Press(keys);
  EXPECT_EQ(got, expected);
  // Row by row, for a readable failure.
  for (size_t i = 0, at = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    if (rows[i].reaches == nullptr) continue;
    EXPECT_TRUE(at < got.size() && got[at] == rows[i].reaches) << rows[i].what;
    ++at;
  }
}

// Which key map file is read: the parameter's when given, none for an empty one, otherwise
// keymap.xml beside the movie; a file that cannot be read is warned about only when the owner
// named it.
TEST_F(KeyMapTest, TheKeyMapFileIsTheOwnersOrTheOneBesideTheMovie) {
  std::string good = KeyMap(Entry("kxkey", "KXKEY_RED", "glintkey", "Key.ENTER"));
  std::string beside = WriteFile("keymap.xml", good);
  std::string named = WriteFile("named.xml", good);
  std::string malformed = WriteFile("malformed.xml", "<keymap><entry></keymap>");
  std::string overlong = WriteFile("overlong.xml", KeyMap(Entry("kxkey", "KXKEY_RED", "char", "\xC1\x81")));
  std::string large = WriteFile("large.xml", KeyMap(std::string(1024 * 1024, ' ')));
  std::string otherRoot = WriteFile("other.xml", "<keys>" + Entry("kxkey", "KXKEY_RED", "char", "A") + "</keys>");
  std::string missing = directory + "/missing.xml";
  const struct {
    const char* what;
    const char* parameter;  // null: none
    std::string line;       // the instance's only key map line
  } cases[] = {
      {"default beside the movie", nullptr, "E/QVMSTG: Loading keymap file " + beside + "\n"},
      {"owner's file", named.c_str(), "E/QVMSTG: Loading keymap file " + named + "\n"},
      {"empty parameter: no key map", "", ""},
      {"missing file", missing.c_str(), "E/QVMSTG: Warning: couldn't read keymap file " + missing + "!\n"},
      {"malformed XML", malformed.c_str(), "E/QVMSTG: Warning: couldn't read keymap file " + malformed + "!\n"},
      {"overlong char", overlong.c_str(), "E/QVMSTG: Warning: couldn't read keymap file " + overlong + "!\n"},
      {"over 1 MB", large.c_str(), "E/QVMSTG: Warning: couldn't read keymap file " + large + "!\n"},
      {"other root", otherRoot.c_str(), "E/QVMSTG: Loading keymap file " + otherRoot + "\n"},
  };
  for (const auto& c : cases) {
    parameters.keyMapPath = c.parameter;
    Configure();
    EXPECT_EQ(KeyMapLines(configureLog), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
        << c.what;
  }
  // The empty parameter keeps the key map beside the movie unread.
  parameters.keyMapPath = "";
  Configure();
  EXPECT_EQ(Press({kRed}), std::vector<std::string>{"key 16777247 0"});
  parameters.keyMapPath = nullptr;
  Configure();
  EXPECT_EQ(Press({kRed}), std::vector<std::string>{"key 13 13"});
}

}  // namespace
