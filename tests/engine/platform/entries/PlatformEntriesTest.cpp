// Set-up entries and platform values: device sound types, vector fonts, pre-installed
// classes, the container's security entries and layer loads, the capabilities the device
// adds for the content, and the host command that asks who is calling.
#include "MovieHost.h"

#include "core/CorePlayer.h"
#include "foundation/Allocator.h"
#include "foundation/ChunkMalloc.h"
#include "media/PlatformSoundMix.h"
#include "net/security/SecurityContext.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformHostCommands.h"
#include "platform/PlatformPlayer.h"
#include "platform/RecursiveZI_FuncGuard.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives a real player through its public entries, then reads the engine objects behind the handle
// to see what each call left there. Every test builds its own MovieHost, so no player state passes
// from one to the next. Two file-level globals are shared with the host callbacks, which are plain
// functions and cannot carry test state: the served font file and the device answers. Tests that
// replace host functions copy the fake host's table, swap one group in the copy, and create the
// player on it. That table must therefore be complete before the host is constructed.
constexpr uint32_t kFrameMs = 42;
constexpr int kDevice = SI_Group_DeviceControl;

// The handle's inner pointer is the engine's own player, which lets a test check state that no
// public entry returns.
PlatformPlayer* PlayerOfHost(const MovieHost& host) { return host.player->player; }

// A version-7 movie that defines one font with two glyphs.
Bytes FontMovie(const char* name) {
  // Font files keep their first tag at byte 21, which this frame size gives.
  swf::SwfMovie movie(7, swf::Rect{0, 0, 11000, 8000}, 0x0C00);
  // The frame rectangle above sets the byte offset: 11000 needs 15 signed bits, so the rectangle
  // takes 5 + 4 * 15 = 65 bits, rounded up to 9 bytes. With 8 header bytes before it and 4 bytes
  // of frame rate and count after it, the first tag starts at 8 + 9 + 4 = 21.
  swf::FontDefinition font;
  font.name = name;
  for (int i = 0; i < 2; ++i) {
    swf::Glyph glyph;
    glyph.shape.Fill1(1).Rectangle(0, 0, 100, 100);
    // The two glyphs get the codes 'a' and 'b', in ascending order.
    glyph.code = uint16_t('a' + i);
    glyph.advance = 120;
    font.glyphs.push_back(glyph);
  }
  font.layout = swf::FontLayout{900, 200, 10, {}};
  movie.Add(swf::DefineFont2(font));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// The host's one file, "/fonts/device.swf", served from memory.
struct FontFile {
  // There is one position for the whole file, not one per open, so two readers at once would move
  // each other's place.
  Bytes data;
  int64_t position = 0;
};
FontFile fontFile;

// Any other path is refused with 0 and leaves *file unwritten. The path must not be null, because
// a std::string is built from it.
uint16_t OpenFontFile(PX_Object*, const char* path, ZI_FileMode, void** file) {
  if (std::string(path) != "/fonts/device.swf") return 0;
  // Rewinding on open lets the file be read again from its start after an earlier reader has moved
  // the position.
  fontFile.position = 0;
  *file = &fontFile;
  return 1;
}
// The handle is the address of a global, so there is nothing to release.
void CloseFontFile(PX_Object*, void*) {}
// Copies at most what is left and returns that count: with 10 bytes left, a request for 64 gives
// 10, and the next one gives 0. A short count is how the reader learns of the end.
uint32_t ReadFontFile(PX_Object*, void*, void* buffer, uint32_t count) {
  int64_t left = int64_t(fontFile.data.size()) - fontFile.position;
  uint32_t n = uint32_t(left < 0 ? 0 : left < int64_t(count) ? left : count);
  std::memcpy(buffer, fontFile.data.data() + fontFile.position, n);
  fontFile.position += n;
  return n;
}
int64_t FontFileSize(PX_Object*, void*) { return int64_t(fontFile.data.size()); }
// Only offsets from origin 0 are supported. An offset equal to the size is accepted and makes the
// next read return 0; a refused seek leaves the position as it was.
uint16_t SeekFontFile(PX_Object*, void*, int64_t offset, uint16_t origin) {
  if (origin != 0 || offset < 0 || offset > int64_t(fontFile.data.size())) return 0;
  fontFile.position = offset;
  return 1;
}

TEST(DeviceSoundSetup, CapitalMp3IsTheMp3IdAndTheFlagMarksItCacheable) {
  MovieHost host;
  const char* types[] = {"AUDIO/MP3", "audio/x-midi", "text/plain"};
  // With the flag set, each id carries the top bit: MP3's 0x50000 is stored as 0x80050000. The
  // unknown "text/plain" still takes a place in the list, so ids stay in step with the types
  // passed in.
  ZI_SetupDeviceSound(host.player, 3, types, 1);
  PlatformSoundMix* mixer = PlayerOfHost(host)->Globals()->soundMix;
  ASSERT_EQ(mixer->DeviceSoundIdCount(), 3);
  EXPECT_EQ(mixer->DeviceSoundIds()[0], 0x80050000u);
  EXPECT_EQ(mixer->DeviceSoundIds()[1], 0x80020000u);
  EXPECT_EQ(mixer->DeviceSoundIds()[2], 0x82000000u);
  EXPECT_EQ(mixer->deviceSoundConfigured, 1);
  // MP3 (16) and MIDI (4) become playable for the content; an unknown kind adds nothing.
  EXPECT_EQ(PlayerOfHost(host)->audioCapabilities, 0x14u);

  // A second set-up replaces the list instead of adding to it. The count of 1 means only the first
  // type is read, and with the flag at 0 its id is stored without the top bit.
  ZI_SetupDeviceSound(host.player, 1, types, 0);
  ASSERT_EQ(mixer->DeviceSoundIdCount(), 1);
  EXPECT_EQ(mixer->DeviceSoundIds()[0], 0x50000u);
}

// Vector fonts.

TEST(VectorFonts, FontDataIsTakenOnlyBeforeTheFirstTickInVectorFontMode) {
  Bytes font = FontMovie("DeviceSans");
  {
    MovieHost plain;  // not in vector-font mode
    EXPECT_EQ(ZI_SetVectorFontData(plain.player, font.data(), uint32_t(font.size())), 0);
    EXPECT_EQ(PlayerOfHost(plain)->Fonts().Movies(), nullptr);
  }
  MovieHost host(ZI_CreateVectorFonts);
  PlatformPlayer* player = PlayerOfHost(host);
  EXPECT_EQ(ZI_SetVectorFontData(host.player, nullptr, 10), 0);
  {
    // While the guard lives, the player counts as being inside one of its own calls, and the same
    // data that is accepted just below is refused. The inner block ends the guard before that next
    // attempt.
    RecursiveZI_FuncGuard inside(player);
    EXPECT_EQ(ZI_SetVectorFontData(host.player, font.data(), uint32_t(font.size())), 0);
  }
  Bytes copy = font;
  EXPECT_NE(ZI_SetVectorFontData(host.player, copy.data(), uint32_t(copy.size())), 0);
  copy.assign(copy.size(), 0);  // the engine keeps its own copy
  ASSERT_NE(player->Fonts().Movies(), nullptr);
  EXPECT_NE(player->Fonts().Movies()->FindFont("DeviceSans", 0), nullptr);
  EXPECT_TRUE(host.host.errors().empty());

  // Playing has to begin before the next attempt: it is the tick that closes the door on font
  // data, even though this player was created in vector-font mode.
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(2, kFrameMs);
  Bytes second = FontMovie("DeviceSerif");
  EXPECT_EQ(ZI_SetVectorFontData(host.player, second.data(), uint32_t(second.size())), 0);
  // The return value alone would not show a movie that was linked in and then reported as refused,
  // so the list is checked as well.
  EXPECT_EQ(player->Fonts().Movies()->nextFontMovie, nullptr);
  EXPECT_EQ(ZI_AddVectorFontFile(host.player, "/fonts/none.swf"), 0);
}

TEST(VectorFonts, FontFilesAreAddedInOrderAfterFontData) {
  // Serves only as the source of a filled function table; the player runs on the copy with the
  // file group replaced. The copy and the file functions are declared before the host, so they
  // outlive it.
  FakeHost template_;
  SI_Fncs table = *template_.Table();
  const SI_FileAccessFncs files = {&OpenFontFile, &CloseFontFile, &ReadFontFile, &FontFileSize, &SeekFontFile};
  table.groups[SI_Group_FileAccess] = &files;
  fontFile = FontFile{FontMovie("FileSans"), 0};
  MovieHost host(ZI_CreateVectorFonts, &table);
  PlatformPlayer* player = PlayerOfHost(host);
  Bytes data = FontMovie("DataSans");
  ASSERT_NE(ZI_SetVectorFontData(host.player, data.data(), uint32_t(data.size())), 0);
  // Both failed additions come before the good one, so the checks below also prove that a failure
  // leaves no entry in the list: the data font is followed by exactly one movie.
  EXPECT_EQ(ZI_AddVectorFontFile(host.player, "/fonts/missing.swf"), 0);
  EXPECT_EQ(ZI_AddVectorFontFile(host.player, nullptr), 0);
  EXPECT_NE(ZI_AddVectorFontFile(host.player, "/fonts/device.swf"), 0);
  ASSERT_NE(player->Fonts().Movies(), nullptr);
  ScriptPlayer* second = player->Fonts().Movies()->nextFontMovie;
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->FindFont("FileSans", 0), nullptr);
  EXPECT_EQ(second->nextFontMovie, nullptr);
  // Font movies never play and live as long as the player.
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(3, kFrameMs);
  // Neither movie is advanced by the three ticks, so both still stand on the same frame.
  EXPECT_EQ(second->curFrame, player->Fonts().Movies()->curFrame);
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
}

TEST(VectorFonts, DataThatIsNotAVersion7MovieIsCorruptAndHalts) {
  // The first case ends right after the signature. The second is a complete font movie with only
  // the version byte, at offset 3, changed from 7 to 8, so the version alone causes the refusal.
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"three bytes", Bytes{'F', 'W', 'S'}},
      {"version 8",
       [] {
         Bytes movie = FontMovie("Sans");
         movie[3] = 8;
         return movie;
       }()},
  };
  for (Case& c : cases) {
    // A fresh host for each case, because the corrupt data leaves the player halted. Comparing the
    // whole error list also proves that the error is reported once.
    MovieHost host(ZI_CreateVectorFonts);
    EXPECT_EQ(ZI_SetVectorFontData(host.player, c.data.data(), uint32_t(c.data.size())), 0) << c.name;
    EXPECT_EQ(host.host.errors(), std::vector<int>{ZI_ErrorCorruptData}) << c.name;
    EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerHalted) << c.name;
  }
}

// Pre-installed classes: the movie is read, its actions run at once, and it is let go; a
// movie without actions runs nothing and succeeds.
TEST(PreInstalledClasses, TheLibraryMovieIsReadAndLetGo) {
  MovieHost host;
  Bytes library = WriterMovie();
  EXPECT_EQ(ZI_SetPreInstalledASClass(host.player, library.data(), uint32_t(library.size())), 1);
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
  // Neither a null pointer with a length nor a valid pointer with length 0 is taken as a library.
  EXPECT_EQ(ZI_SetPreInstalledASClass(host.player, nullptr, 4), 0);
  EXPECT_EQ(ZI_SetPreInstalledASClass(host.player, library.data(), 0), 0);
  // The root movie is untouched: it still loads.
  EXPECT_EQ(host.Load(WriterMovie()), 1u);
}

// Container entries.

TEST(ContainerSecurity, ThePageIsKeptWithTheTrustOfItsKind) {
  MovieHost host;
  PlatformPlayer* player = PlayerOfHost(host);
  ZI_Text url = {const_cast<char*>("http://example.test/page.html"), ZI_CStringEncodingForm, 29};
  ZI_BrowserURLInfo page = {&url, 7, 1};
  ZI_SetContainerSecurityContext(host.player, &page);
  SecurityContext* context = player->Security().PageContext();
  ASSERT_NE(context, nullptr);
  EXPECT_STREQ(context->url.url.CStr(), "http://example.test/page.html");
  EXPECT_EQ(player->containerPageValue, 7u);
  EXPECT_EQ(player->containerTrust, 3);

  // A page of another kind gets the weaker trust; without a movie there is nothing to script.
  ZI_BrowserURLInfo other = {&url, 8, 0};
  // The access question also records the page that asks: value 8 and trust 1 replace 7 and 3 even
  // though the answer is 0.
  EXPECT_EQ(ZI_CanContainerAccessMovie(host.player, &other, 1), 0);
  EXPECT_EQ(player->Security().PageContext(), context);  // one context per URL
  EXPECT_EQ(player->containerPageValue, 8u);
  EXPECT_EQ(player->containerTrust, 1);

  // A UTF-16 page URL names the same page.
  const uint16_t wide[] = {'h', 't', 't', 'p', ':', '/', '/', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.',
                           't', 'e', 's', 't', '/', 'p', 'a', 'g', 'e', '.', 'h', 't', 'm', 'l', 0};
  // For UTF-16 the length counts 16-bit units, so it is 29 again and not 58 bytes. The same
  // context pointer afterwards shows that the text was converted before it was compared.
  ZI_Text wideUrl = {const_cast<uint16_t*>(wide), ZI_UTF16EncodingForm, 29};
  ZI_BrowserURLInfo widePage = {&wideUrl, 9, 1};
  ZI_SetContainerSecurityContext(host.player, &widePage);
  EXPECT_EQ(player->Security().PageContext(), context);
  EXPECT_EQ(player->containerPageValue, 9u);

  // Nothing to keep: the page stays.
  EXPECT_EQ(ZI_CanContainerAccessMovie(host.player, nullptr, 0), 0);
  // Without a URL the other fields are ignored too: the value 1 is not stored and 9 remains.
  ZI_BrowserURLInfo noUrl = {nullptr, 1, 1};
  ZI_SetContainerSecurityContext(host.player, &noUrl);
  EXPECT_EQ(player->containerPageValue, 9u);
}

TEST(ContainerSecurity, LayerLoadsAskTheHostForOneStreamEach) {
  MovieHost host;
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, kFrameMs);
  // Loading the root movie may have called the host already; clearing the record leaves only the
  // calls made by the layer requests.
  host.host.ClearCalls();
  ZI_PropertyRequest page = {"http://example.test/page.html", 1};
  ZI_LoadLayer(host.player, "http://example.test/other.swf", 1, &page);
  ZI_LoadLayer(host.player, nullptr, 1, &page);
  ZI_LoadLayer(host.player, "", 1, nullptr);  // unloads level 1: nothing to ask for
  ZI_LoadLayer(host.player, "other.swf", -1, nullptr);
  // The whole record is compared, so the null URL, the empty URL and the negative level must each
  // pass without any host call.
  EXPECT_EQ(host.host.calls(), (std::vector<FakeHost::Call>{{SI_Group_UrlAccess, 1}}));
  EXPECT_EQ(ZI_GetPlayerStatus(host.player), ZI_PlayerRunning);
}

// The device's capabilities.

struct DeviceAnswers {
  // The defaults describe a host that answers everything. A test changes single fields before it
  // makes the call that asks for them.
  int16_t platform = 1;
  int16_t language = 1;
  int16_t screen = 1;
  uint16_t orientation = 90;
  int16_t caller = 0;
};
DeviceAnswers answers;

int16_t Platform(PX_Object*, uint8_t* text) {
  // No terminator is written after the name, so the reader has to end the text itself within the
  // 128 bytes.
  std::memset(text, 'x', 128);  // a host that fills the whole buffer
  std::memcpy(text, "Vireo TV", 8);
  return answers.platform;
}
int16_t Language(PX_Object*, uint8_t* text) {
  std::strcpy(reinterpret_cast<char*>(text), "en-GB");
  return answers.language;
}
// The outputs are filled in even when the answer says there is no information, so a player that
// ignored the return value would show up in the tests.
int16_t Screen(PX_Object*, uint16_t* width, uint16_t* height, uint16_t* orientation) {
  *width = 1280;
  *height = 720;
  *orientation = answers.orientation;
  return answers.screen;
}
// Both strings are set whatever the answer is; choosing which of them to use is left to the
// command under test.
int16_t Caller(PX_Object*, ZI_ReturnString* first, ZI_ReturnString* second) {
  first->SetCString(first, "+44 20 7946 0000");
  second->SetCString(second, "Reception");
  return answers.caller;
}

class DeviceValues : public ::testing::Test {
 protected:
  DeviceValues() : table_(MakeTable()), host(0, &table_) {}
  // Runs while table_ is being initialized, so it may use only members declared before it: fake_
  // for the source table and device_ for the changed group. The table keeps a pointer to device_,
  // which therefore has to live as long as the host.
  SI_Fncs MakeTable() {
    SI_Fncs table = *fake_.Table();
    device_ = *static_cast<const SI_DeviceControlFncs*>(table.groups[kDevice]);
    device_.GetPlatform = &Platform;
    device_.GetLanguage = &Language;
    device_.GetScreenInfo = &Screen;
    device_.GetCallerInfo = &Caller;
    table.groups[kDevice] = &device_;
    // The answers are global, so they are reset here to keep one test's changes out of the next.
    answers = DeviceAnswers();
    return table;
  }
  void SetUp() override { ASSERT_TRUE(runtime.Init(PlayerOfHost(host)->Platform())); }
  void TearDown() override {
    // The value must go first, since releasing it uses the runtime's allocator, which Destroy
    // takes down.
    holder.Reset(runtime.chunkMalloc);
    runtime.Destroy();
  }

  ScriptObject* NewCapabilities() {
    // Drops the object from the previous call, so a pointer returned earlier must not be used
    // again. The holder keeps the new object alive.
    holder.Reset(runtime.chunkMalloc);
    EXPECT_TRUE(holder.NewObject(&runtime, false));
    return holder.GetScriptObject();
  }
  std::string Text(ScriptObject* object, const char* name) {
    ScriptVariable* slot = object->FindVariable(name);
    if (!slot || !slot->value.IsString()) return "<none>";
    char* copy = slot->value.Get8BitCopyOfStringData(runtime.chunkMalloc);
    std::string text = copy ? copy : "";
    runtime.chunkMalloc->Free(copy);
    return text;
  }
  static double Number(ScriptObject* object, const char* name) {
    ScriptVariable* slot = object->FindVariable(name);
    // A missing variable reads as -1, a value none of the expected screen sizes has.
    return slot ? slot->value.GetNumber() : -1;
  }

  // Runs "getcallerinfo" with the given items and target.
  int32_t CallerInfo(std::vector<const char*> items, const char* targetPath, bool targetFound, std::string* first,
                     std::string* second) {
    // A new record for every call, so texts from an earlier call cannot be mistaken for results of
    // this one.
    HxCmd2Info info;
    info.name = "getcallerinfo";
    info.itemCount = uint16_t(items.size());
    info.items = const_cast<char**>(items.data());
    info.targetPath = targetPath;
    // Either the target is given already resolved, as the root movie, or it stays null and the
    // command has only the path to go by.
    info.target = targetFound ? &PlayerOfHost(host)->RootMovie() : nullptr;
    int32_t result = PlayerOfHost(host)->PlatformHXCommand2(&info, nullptr);
    *first = info.resultVariable == 0 && info.resultText ? info.resultText : "<none>";
    *second = info.secondResultVariable == 1 && info.secondResultText ? info.secondResultText : "<none>";
    // The result texts belong to the caller of the command and come from the engine's allocator.
    // They are freed only after being copied into the strings above.
    AllocatorFree(info.resultText);
    AllocatorFree(info.secondResultText);
    return result;
  }

  FakeHost fake_;
  // Must stay declared before table_: its initializer runs first, and in the other order it would
  // wipe the functions MakeTable had put in.
  SI_DeviceControlFncs device_ = {};
  SI_Fncs table_;
  MovieHost host;
  ScriptRuntime runtime;
  ScriptAtom holder;
};

TEST_F(DeviceValues, CapabilitiesTakeWhatTheHostAnswers) {
  ScriptObject* capabilities = NewCapabilities();
  ASSERT_NE(capabilities, nullptr);
  PlayerOfHost(host)->SetPlatformCapabilities(capabilities, 7);
  // The 128-byte buffer yields 127 characters, 8 of the name and 119 of filler, which leaves the
  // last byte for the terminator.
  EXPECT_EQ(Text(capabilities, "os"), std::string("Vireo TV") + std::string(119, 'x'));
  EXPECT_EQ(Text(capabilities, "language"), "en-GB");
  EXPECT_EQ(Number(capabilities, "screenResolutionX"), 1280);
  EXPECT_EQ(Number(capabilities, "screenResolutionY"), 720);
  EXPECT_EQ(Text(capabilities, "screenOrientation"), "rotated90");

  struct Case {
    uint16_t degrees;
    const char* name;
  } orientations[] = {{0, "normal"}, {180, "rotated180"}, {270, "rotated270"}, {45, "<none>"}};
  for (const Case& c : orientations) {
    answers.orientation = c.degrees;
    // Each angle needs an object of its own; otherwise 45, which has no name, would still show
    // "rotated270" from the round before.
    capabilities = NewCapabilities();
    PlayerOfHost(host)->SetPlatformCapabilities(capabilities, 7);
    EXPECT_EQ(Text(capabilities, "screenOrientation"), c.name) << c.degrees;
  }
}

TEST_F(DeviceValues, CapabilitiesTheHostDoesNotAnswerStayUnset) {
  answers.platform = 0;
  // A negative answer counts as no answer, just like 0.
  answers.language = -1;
  answers.screen = 0;
  ScriptObject* capabilities = NewCapabilities();
  PlayerOfHost(host)->SetPlatformCapabilities(capabilities, 7);
  for (const char* name : {"os", "language", "screenResolutionX", "screenResolutionY", "screenOrientation"}) {
    EXPECT_EQ(capabilities->FindVariable(name), nullptr) << name;
  }
  // With no object to fill, the call only has to return.
  PlayerOfHost(host)->SetPlatformCapabilities(nullptr, 7);
}

TEST_F(DeviceValues, CallerInfoFillsTheVariablesTheAnswerNames) {
  // The answer is passed through as the result and also selects the texts: 0 keeps both, 1 only
  // the second, 2 only the first, and any other value, negative or not, keeps neither.
  struct Case {
    int16_t answer;
    int32_t result;
    const char* first;
    const char* second;
  } cases[] = {
      {0, 0, "+44 20 7946 0000", "Reception"},
      {1, 1, "<none>", "Reception"},
      {2, 2, "+44 20 7946 0000", "<none>"},
      {-1, -1, "<none>", "<none>"},
      {5, 5, "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    answers.caller = c.answer;
    std::string first;
    std::string second;
    EXPECT_EQ(CallerInfo({"number", "name"}, nullptr, false, &first, &second), c.result) << c.answer;
    EXPECT_EQ(first, c.first) << c.answer;
    EXPECT_EQ(second, c.second) << c.answer;
  }
}

TEST_F(DeviceValues, CallerInfoNeedsTwoItemsAndAnExistingTarget) {
  answers.caller = 0;
  std::string first;
  std::string second;
  // The count must be exactly two; one item and three items both give -1 although the host would
  // answer 0.
  EXPECT_EQ(CallerInfo({"number"}, nullptr, false, &first, &second), -1);
  EXPECT_EQ(CallerInfo({"a", "b", "c"}, nullptr, false, &first, &second), -1);
  EXPECT_EQ(CallerInfo({"number", "name"}, "_level0", true, &first, &second), 0);
  EXPECT_EQ(second, "Reception");
  // A path left to the command is looked up in the movie.
  ASSERT_EQ(host.Load(WriterMovie()), 1u);
  host.Tick(1, kFrameMs);
  EXPECT_EQ(CallerInfo({"number", "name"}, "_level0.nowhere", false, &first, &second), -1);
  EXPECT_EQ(first, "<none>");
  EXPECT_EQ(CallerInfo({"number", "name"}, "_level0", false, &first, &second), 0);
  EXPECT_EQ(first, "+44 20 7946 0000");
}

}  // namespace
