// The player's services: the queue of finished sounds behind onSoundComplete, the device's
// vector fonts by reference, pausing and resuming, the root movie's global id and the small
// requests and text tests the player answers itself.
#include "ScriptMovieRig.h"

#include "core/CoreGlobals.h"
#include "foundation/Allocator.h"
#include "media/PlatformSoundMix.h"
#include "script/ScriptObject.h"
#include "script/ScriptObjectHandle.h"
#include "support/PlayerState.h"
#include "swf/TextTags.h"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using scriptrig::Bytes;
using scriptrig::FramesMovie;
using scriptrig::Lines;

namespace {

class PlayerServicesTest : public scriptrig::ScriptMovieTest {
 protected:
  ScriptObject* RootVariable(const std::string& name) {
    ScriptObject* root = player->RootMovie().GetScriptObject();
    ScriptVariable* slot = root ? root->FindVariable(name.c_str()) : nullptr;
    return slot && slot->value.IsObject() ? slot->value.GetScriptObject() : nullptr;
  }
};

// Objects s0 to s64, each tracing its number from onSoundComplete.
std::string SoundObjectsProgram() {
  std::string program = "function f() {\npush \"this\"\ngetVariable\npush \"n\"\ngetMember\ntrace\n}\n";
  for (int i = 0; i < 65; ++i) {
    program += "push \"s" + std::to_string(i) + "\", \"n\", " + std::to_string(i) +
               ", \"onSoundComplete\", \"f\"\ngetVariable\npush 2\ninitObject\nsetVariable\n";
  }
  return program + "stop";
}

TEST_F(PlayerServicesTest, TheSixtyFifthCompletionOverwritesTheLastSlotAndCollectedObjectsAreSkipped) {
  Play(FramesMovie(7, {SoundObjectsProgram()}));
  for (int i = 0; i < 65; ++i) {
    ScriptObject* object = RootVariable("s" + std::to_string(i));
    ASSERT_NE(object, nullptr) << i;
    player->SoundCompletions().Add(object->GetHandle());
  }
  ScriptObjectHandle* const* slots = player->SoundCompletions().Pending();
  EXPECT_EQ(slots[62]->Object(), RootVariable("s62"));
  EXPECT_EQ(slots[63]->Object(), RootVariable("s64"));

  ScriptObject* root = player->RootMovie().GetScriptObject();
  root->DeleteSlot("s1", nullptr);
  root->DeleteSlot("s63", nullptr);
  player->Scripts().ScriptGarbageCollection();
  host.debugTexts.clear();
  Tick();  // the tick runs the callbacks
  Lines expected;
  for (int i = 0; i < 65; ++i) {
    if (i != 1 && i != 63) expected.push_back(std::to_string(i));
  }
  EXPECT_EQ(Traces(), expected);
  EXPECT_EQ(player->SoundCompletions().Pending(), nullptr) << "the table went with its handles";

  // The overwritten handle went with its slot: nothing of the objects or handles is left.
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

swf::FontDefinition Font(uint16_t id, const char* name, bool bold, bool italic) {
  swf::FontDefinition font;
  font.id = id;
  font.name = name;
  font.bold = bold;
  font.italic = italic;
  font.layout = swf::FontLayout{900, 300, 0, {}};
  swf::Glyph glyph;
  glyph.shape.Fill1(1).Rectangle(0, -700, 500, 700);
  glyph.code = 'A';
  glyph.advance = 600;
  font.glyphs.push_back(glyph);
  return font;
}

// Sans regular, bold and italic (no bold italic) and Serif regular, in a version-7 movie: its
// own lookups try only the asked style.
Bytes FontsMovie() {
  swf::SwfMovie movie(7, {0, 0, 200, 200});
  movie.Add({swf::DefineFont2(Font(1, "Sans", false, false)), swf::DefineFont2(Font(2, "Sans", true, false)),
             swf::DefineFont2(Font(3, "Sans", false, true)), swf::DefineFont2(Font(4, "Serif", false, false))});
  return movie.Write(swf::Compression::None);
}

TEST_F(PlayerServicesTest, EmbeddedFontsByMovieNamePrefixStyleAndFallback) {
  ScriptPlayer* movieOut = nullptr;
  uint16_t idOut = 77;
  EXPECT_FALSE(player->Fonts().GetDefault(&movieOut, &idOut));
  EXPECT_EQ(movieOut, nullptr);
  EXPECT_EQ(idOut, 77);
  EXPECT_EQ(player->Fonts().Find("Sans", 0), nullptr) << "no references, no font";

  const Bytes movieBytes = FontsMovie();
  ASSERT_TRUE(player->Fonts().AddVectorFontData(movieBytes.data(), int32_t(movieBytes.size())));
  ScriptPlayer* fonts = player->Fonts().Movies();
  ASSERT_NE(fonts, nullptr);
  EXPECT_TRUE(player->Fonts().GetDefault(&movieOut, &idOut));
  EXPECT_EQ(movieOut, fonts);
  EXPECT_EQ(idOut, 1);
  SCharacter* sans = fonts->FindFont("Sans", 0);
  SCharacter* sansBold = fonts->FindFont("Sans", 1);
  SCharacter* sansItalic = fonts->FindFont("Sans", 2);
  SCharacter* serif = fonts->FindFont("Serif", 0);
  ASSERT_TRUE(sans && sansBold && sansItalic && serif);
  ASSERT_EQ(fonts->FindFont("Sans", 3), nullptr);

  // A font movie's fonts register themselves, in the order they are defined.
  std::vector<std::pair<std::string, SCharacter*>> registered;
  for (const EmbeddedFontReference* r = player->Fonts().References(); r; r = r->next) {
    registered.emplace_back(r->name + 1, r->character);
  }
  using Registered = std::vector<std::pair<std::string, SCharacter*>>;
  EXPECT_EQ(registered, (Registered{{"Sans", sans}, {"Sans", sansBold}, {"Sans", sansItalic}, {"Serif", serif}}));
  // The rules below are checked over references of the test's own.
  player->Fonts().ClearReferences();

  ASSERT_TRUE(player->Fonts().AddReference("\x01Serif", serif, fonts));
  EXPECT_EQ(player->Fonts().Find("Anything", 3), serif) << "a single reference answers every request";

  ASSERT_TRUE(player->Fonts().AddReference("\x01Sans", sans, fonts));
  ASSERT_TRUE(player->Fonts().AddReference("\x01Oblique", sansItalic, fonts));
  const struct {
    const char* name;
    int flags;
    SCharacter* expected;
  } cases[] = {
      {"Sans", 1, sansBold},     // the font movies first
      {"Sans", 0x41, sansBold},  // the selector is dropped on a second search
      {"Sans", 3, sansItalic},   // bold italic falls back to italic
      {"Serif", 3, serif},       // and then to the plain face
      {"sA", 0, sans},           // a reference by name prefix, any case
      {"OBL", 1, sansItalic},    // by name before style
      {"Mono", 2, sansItalic},   // by style
      {"Mono", 1, serif},        // neither: the first reference
      {"Mono", 0, serif},
  };
  for (const auto& c : cases) EXPECT_EQ(player->Fonts().Find(c.name, c.flags), c.expected) << c.name << " " << c.flags;
}

TEST_F(PlayerServicesTest, PauseAndResumeReachTheMixerTheTimerAndTheVibration) {
  constexpr int kStopVibrate = 24;
  Play(FramesMovie(7, {"", ""}));
  PlatformSoundMix* mixer = block.globals->soundMix;
  ASSERT_NE(mixer, nullptr);
  player->vibrating = 1;
  player->Pause();
  EXPECT_TRUE(player->Tick().Paused());
  EXPECT_EQ(mixer->playerPaused, 1);
  EXPECT_EQ(host.CallCount(SI_Group_DeviceControl, kStopVibrate), 1);

  SetPlayerStarted(player, true);  // as the host's start leaves it: the timer may run
  SetNextFrameDue(player, 12345);
  SetRestrictedMode(player, true);
  player->Resume();
  EXPECT_FALSE(player->Tick().Paused());
  EXPECT_EQ(player->Clock().NextFrameDue(), 0u) << "the frame timer started again";
  EXPECT_EQ(mixer->playerPaused, 1) << "restricted mode keeps the sounds paused";

  SetRestrictedMode(player, false);
  player->Pause();
  player->Resume();
  EXPECT_EQ(mixer->playerPaused, 0);
  SetNextFrameDue(player, 12345);
  player->Resume();
  EXPECT_EQ(player->Clock().NextFrameDue(), 12345u) << "resuming a running player does nothing";
}

TEST_F(PlayerServicesTest, RootMovieGlobalIdIsTheMD5OfItsBytes) {
  const std::string dir = VIREO_TEST_DATA_DIR;
  std::ifstream swf(dir + "/uid_movie.swf", std::ios::binary);
  const Bytes movie((std::istreambuf_iterator<char>(swf)), std::istreambuf_iterator<char>());
  std::ifstream md5(dir + "/uid_movie.md5");
  std::string expected;
  md5 >> expected;
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(player->GetRootMovieGlobalUID(), nullptr) << "no movie yet";
  Play(movie);
  const char* uid = player->GetRootMovieGlobalUID();
  ASSERT_NE(uid, nullptr);
  EXPECT_EQ(std::string(uid), expected);
  EXPECT_EQ(player->GetRootMovieGlobalUID(), uid) << "kept";
  player->ClearScript();
  EXPECT_EQ(player->GetRootMovieGlobalUID(), nullptr) << "the id went with the movie";
}

TEST_F(PlayerServicesTest, PrintRequestsAndSlashPaths) {
  const struct {
    const char* argument;
    bool swallowed;
  } commands[] = {
      {"Print:_root", true}, {"PrintAsBitmap:", true}, {"print:", false}, {"Prin", false}, {nullptr, false}};
  for (const auto& c : commands) EXPECT_EQ(player->CoreHXCommand("fscommand", c.argument), c.swallowed);

  const struct {
    const char* path;
    bool slash;
  } paths[] = {{"/a/b", true},  {"a/b", true},      {"/", true},      {"", false},     {"a.b/c", false},
               {"/a:b", false}, {"_root.x", false}, {"/a/b.", false}, {nullptr, false}};
  for (const auto& p : paths) EXPECT_EQ(ScriptNames::IsSlashTargetPath(p.path), p.slash) << (p.path ? p.path : "null");
}

}  // namespace
