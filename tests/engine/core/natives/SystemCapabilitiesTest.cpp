// System.capabilities as the library's Query fills it, for a table of host answers, and the
// $version and _cap variables the player sets on its movies.
#include "engine/core/ScriptMovieRig.h"

#include "platform/MediaTypeList.h"

#include <cstring>

using scriptrig::FramesMovie;
using scriptrig::Lines;

namespace {

// Call numbers within the device-control group. SetAnswer uses them to fix what the host returns,
// while the platform, language and screen calls need real functions because they write through
// pointers.
constexpr int kGetDeviceCapabilities = 7;
constexpr int kGetNumberOfSoftkeys = 19;

// Writes the platform name into the caller's buffer and returns 1. The name comes back to the
// script as the "os" entry, and the "de" of WriteLanguage as "language".
int16_t WritePlatform(PX_Object*, uint8_t* text) {
  std::strcpy(reinterpret_cast<char*>(text), "Vireo Test OS");
  return 1;
}
int16_t WriteLanguage(PX_Object*, uint8_t* text) {
  std::strcpy(reinterpret_cast<char*>(text), "de");
  return 1;
}
// Only the width is read back, as screenResolutionX "320".
int16_t ScreenInfo(PX_Object*, uint16_t* width, uint16_t* height, uint16_t* orientation) {
  *width = 320;
  *height = 240;
  *orientation = 0;
  return 1;
}

// What a host answers that does not know its soft keys.
constexpr int16_t kNoSoftKeyCount = int16_t(0xFFFF);

// One host and what a script must read from it. deviceWord and softKeys are answers of host calls,
// soundFlags and creationFlags are written straight into the player and its globals, and
// mediaTypes says whether the four MIME types are registered. The expected list has 31 lines: 26
// for the names in kRead, then five for the reads that QueryAndRead adds.
struct HostAnswers {
  const char* name;
  uint16_t deviceWord;
  uint32_t soundFlags;
  uint32_t creationFlags;
  int16_t softKeys;
  bool mediaTypes;
  Lines expected;
};

// Read from the object the library filled with one Query: the sound and device flags, soft
// keys, fixed entries and what the platform adds, then the MIME arrays, whether Query is
// still there and whether Mouse became a broadcaster (only with a mouse: a stylus is never
// announced).
const char* const kRead[] = {"version",
                             "hasMP3",
                             "hasMFI",
                             "hasMIDI",
                             "hasSMAF",
                             "hasCMIDI",
                             "hasCompoundSound",
                             "hasEmail",
                             "hasMMS",
                             "hasSMS",
                             "hasDataLoading",
                             "has4WayKeyAS",
                             "hasMouse",
                             "hasStylus",
                             "hasMappableSoftKeys",
                             "hasSharedObjects",
                             "hasQWERTYKeyboard",
                             "hasXMLSocket",
                             "softKeyCount",
                             "localFileReadDisable",
                             "hasAudio",
                             "hasEmbeddedVideo",
                             "isDebugger",
                             "os",
                             "language",
                             "screenResolutionX"};

// The first host shows what is there without any flag: hasCompoundSound, localFileReadDisable and
// hasAudio are true, and softKeyCount is undefined because the count is unknown. In the last host
// the count is a real 0, so it reads "0" and not undefined. Its sound word 0x12 sets hasMP3 and
// hasCMIDI but neither hasMFI, hasMIDI nor hasSMAF. hasStylus is false for all three hosts, even
// where every device bit from 0x1 to 0x100 is set.
const HostAnswers kHosts[] = {
    {"NothingSaid",
     0,
     0,
     0,
     kNoSoftKeyCount,
     false,
     {"LNX 9,10,122,0", "false",     "false",     "false",    "false", "false",         "true",  "false", "false",
      "false",          "false",     "false",     "false",    "false", "false",         "false", "false", "false",
      "undefined",      "true",      "true",      "false",    "false", "Vireo Test OS", "de",    "320",   "undefined",
      "undefined",      "undefined", "undefined", "undefined"}},
    {"EveryFlag",
     0x1FF,
     0x801F,
     0x201,
     2,
     true,
     {"LNX 9,10,122,0", "true",  "true",  "true",          "true", "true", "true", "true",      "true", "true",
      "true",           "true",  "true",  "false",         "true", "true", "true", "true",      "2",    "true",
      "true",           "false", "false", "Vireo Test OS", "de",   "320",  "4",    "image/png", "2",    "undefined",
      "function"}},
    {"StylusAndSomeSounds",
     0x20 | 0x2,
     0x10 | 0x2,
     0x200,
     0,
     true,
     {"LNX 9,10,122,0", "true",  "false", "false",         "false", "true", "true",  "false",     "false", "true",
      "false",          "false", "false", "false",         "false", "true", "false", "false",     "0",     "true",
      "true",           "false", "false", "Vireo Test OS", "de",    "320",  "4",     "image/png", "2",     "undefined",
      "undefined"}},
};

// Runs the same movie once for each entry of kHosts, with the host and the player prepared from
// that entry.
class CapabilitiesTest : public scriptrig::ScriptMovieTest, public ::testing::WithParamInterface<HostAnswers> {
 protected:
  // The host's functions and answers are in place before the base SetUp runs; the globals and the
  // player are touched only after it.
  void SetUp() override {
    const HostAnswers& answers = GetParam();
    SI_DeviceControlFncs& device = host.DeviceControl();
    device.GetPlatform = &WritePlatform;
    device.GetLanguage = &WriteLanguage;
    device.GetScreenInfo = &ScreenInfo;
    host.SetAnswer(SI_Group_DeviceControl, kGetDeviceCapabilities, answers.deviceWord);
    host.SetAnswer(SI_Group_DeviceControl, kGetNumberOfSoftkeys, answers.softKeys);
    scriptrig::ScriptMovieTest::SetUp();
    block.globals->SetCreationFlags(answers.creationFlags);
    player->audioCapabilities = answers.soundFlags;
    // Four types with two images among them give the "4", "image/png" and "2" near the end of the
    // expected lists. Without them MIMETypes and imageMIMETypes have no length to read, and the
    // traces say undefined.
    if (answers.mediaTypes) {
      Allocator* allocator = player->MainAllocator();
      player->mediaTypes.AddMIMEType(allocator, "image/png", MediaTypeList::kImage);
      player->mediaTypes.AddMIMEType(allocator, "video/mp4", MediaTypeList::kVideo);
      player->mediaTypes.AddMIMEType(allocator, "audio/mpeg", MediaTypeList::kSound);
      player->mediaTypes.AddMIMEType(allocator, "image/jpeg", MediaTypeList::kImage);
    }
  }
};

// Builds a program that keeps System.capabilities in r1 and traces one line for each read, in the
// order of the expected lists. It never calls Query itself: it looks at what the library has
// already filled in. Missing members trace as undefined, so a lost entry changes one line and does
// not shift the others.
std::string QueryAndRead() {
  std::string program =
      "push \"System\"\ngetVariable\npush \"capabilities\"\ngetMember\nstoreRegister r1\npop\n"
      "";
  for (const char* name : kRead) program += std::string("push r1, \"") + name + "\"\ngetMember\ntrace\n";
  program +=
      "push r1, \"MIMETypes\"\ngetMember\npush \"length\"\ngetMember\ntrace\n"
      "push r1, \"imageMIMETypes\"\ngetMember\npush 0\ngetMember\ntrace\n"
      "push r1, \"imageMIMETypes\"\ngetMember\npush \"length\"\ngetMember\ntrace\n"
      "push r1, \"Query\"\ngetMember\ntypeOf\ntrace\n"
      "push \"Mouse\"\ngetVariable\npush \"addListener\"\ngetMember\ntypeOf\ntrace\n";
  return program;
}

TEST_P(CapabilitiesTest, TheLibraryFillsTheObjectFromTheHostsAnswers) {
  EXPECT_EQ(Play(FramesMovie(7, {QueryAndRead()})), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Hosts, CapabilitiesTest, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

class CapabilityVariablesTest : public scriptrig::ScriptMovieTest {};

TEST_F(CapabilityVariablesTest, RootAndLevelsGetTheVersionAndTheRootTheCapVariables) {
  // The words are chosen so that some variables read 1 and others 0. The sound word, for example,
  // gives _capMP3 and _capStreamSound but leaves _capMFI, _capMIDI, _capSMAF and _capCMIDI at 0.
  // _capStylus is 1 here, although the capabilities object keeps hasStylus false.
  host.SetAnswer(SI_Group_DeviceControl, kGetDeviceCapabilities, 0x20 | 0x10 | 0x4);
  player->audioCapabilities = 0x8000 | 0x10;
  block.globals->SetCreationFlags(0x1);
  // The order of the names is the order of the first 16 expected traces.
  const char* const names[] = {"$version",      "_capMFI",           "_capMIDI",   "_capSMAF",
                               "_capCMIDI",     "_capCompoundSound", "_capMP3",    "_capStreamSound",
                               "_capEmail",     "_capMMS",           "_capSMS",    "_capLoadData",
                               "_cap4WayKeyAS", "_capMouse",         "_capStylus", "_capMappableSoftKeys"};
  std::string program;
  for (const char* name : names) program += std::string("push \"") + name + "\"\ngetVariable\ntrace\n";
  // The first frame reads the root's variables, the second reads $version from _level1. The
  // closing stop holds the movie there, so that further ticks do not loop back and trace
  // everything again.
  Feed(FramesMovie(7, {program, "push \"_level1\"\ngetVariable\npush \"$version\"\ngetMember\ntrace\nstop"}));
  Tick(1);
  // The level has to be opened between the two frames: after the root has run its first program
  // and before the second frame looks for _level1.
  ASSERT_NE(player->Levels().Open(1, false), nullptr);
  Tick(2);
  EXPECT_EQ(Traces(), (Lines{"LNX 9,10,122,0", "0", "0", "0", "0", "1", "1", "1", "0", "1", "0", "0", "1", "1", "1",
                             "0", "LNX 9,10,122,0"}));
  // The player keeps the word: pointer input and dragging ask it, not only the variables.
  EXPECT_TRUE(player->Screen().IsMouseOrStylusSupported());
  // The same device word lacks what this asks for, so the two checks together show that single
  // bits are tested and not just a word other than zero.
  EXPECT_FALSE(player->Screen().IsXMLSocketSupported());
}

// ASnative(11, n) hands out the function that is then stored as "q" on a plain object and called
// as its method. Arguments are pushed last first, so "push 1, 11, 2" before the name means two
// arguments, 11 and then 1. Index 1 leaves the object without a version; index 0 fills it, which
// also shows that the target need not be System.capabilities.
TEST_F(CapabilityVariablesTest, QueryOnlyAnswersIndexZeroOnAnObject) {
  const std::string program =
      "push 0, 0\ninitObject\nstoreRegister r1\npop\n"
      "push 1, 11, 2, \"ASnative\"\ncallFunction\nstoreRegister r2\npop\n"
      "push r1, \"q\", r2\nsetMember\npush 0, r1, \"q\"\ncallMethod\npop\n"
      "push r1, \"version\"\ngetMember\ntrace\n"
      "push r1, \"q\", 0, 11, 2, \"ASnative\"\ncallFunction\nsetMember\npush 0, r1, \"q\"\ncallMethod\npop\n"
      "push r1, \"version\"\ngetMember\ntrace\n";
  EXPECT_EQ(Play(FramesMovie(7, {program})), (Lines{"undefined", "LNX 9,10,122,0"}));
}

}  // namespace
