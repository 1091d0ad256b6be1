// The input, stream-feed and registration entries as a host sees them: a movie pushed through
// the stream feed starts the player, then keys and pointer events go through the entries'
// filters; bad arguments and refusals are answered without a crash.
#include "public/ZI_Fncs.h"

#include "support/FakeHost.h"
#include "swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// std::aligned_alloc needs a size that is a multiple of the alignment. 1 MB is 65536 times 16, so
// the constant goes in unrounded; a new value must keep to multiples of 16.
constexpr uint32_t kBlockSize = 1024 * 1024;

// With the default 40 frames the action bodies alone come to 40 times 300, or 12,000 bytes, so
// cutting the uncompressed movie in half loses whole frames and not just a trailing tag. The frame
// number fills each body, which makes the bodies differ from one another.
swf::Bytes WriterMovie(swf::Compression compression = swf::Compression::None, int frames = 40) {
  swf::SwfMovie movie(8, swf::Rect{0, 0, 4000, 3000}, 0x1800);  // 24 frames a second
  movie.Add(swf::SetBackgroundColor({200, 100, 50}));
  for (int frame = 0; frame < frames; ++frame) {
    movie.Add(swf::RawTag(kTagDoAction, swf::Bytes(300, uint8_t(frame)))).Add(swf::ShowFrame());
  }
  return movie.Write(compression);
}

// Ties one player to the host block it lives in, for the length of a scope. The tests declare it
// after the FakeHost, so it is destroyed first and the host is still there when ZI_DestroyPlayer
// runs. Copying is deleted because two owners would destroy the same player and free the same
// block twice.
class Player {
 public:
  explicit Player(FakeHost* host, uint32_t flags = ZI_CreateExtendedInterface)
      : memory_(std::aligned_alloc(16, kBlockSize)) {
    // Assigned in the body because memory_ is declared after handle: members are initialised in
    // declaration order, so an initialiser for handle would read memory_ before it is allocated.
    handle = ZI_CreatePlayer(memory_, kBlockSize, host->HostObject(), host->Table(), flags);
  }
  ~Player() {
    // The player goes before its block, since the handle points into that memory. One test has the
    // host destroy the player earlier; this second call then still finds the block allocated.
    ZI_DestroyPlayer(handle);
    std::free(memory_);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Pushes a movie through a new stream and runs the first tick.
  bool Feed(const swf::Bytes& movie) {
    // A usable stream id is above 0. A refusal, such as a null or halted player, comes back as -1.
    int32_t id = ZI_CreateInitialStream(handle, nullptr, 0);
    if (id <= 0) return false;
    // A writable copy that lives until Feed returns, so the bytes are still there during the first
    // tick.
    std::vector<uint8_t> bytes(movie);
    if (ZI_StreamPlayerBuffer(handle, id, bytes.data(), int32_t(bytes.size())) != 0) return false;
    ZI_DoPlay(handle, 0);
    // The status has to be asked after the tick: a movie cut short is still accepted by the stream
    // with 0, and the halt shows once ZI_DoPlay has run.
    return ZI_GetPlayerStatus(handle) != ZI_PlayerHalted;
  }

  PX_Object* handle = nullptr;

 private:
  void* memory_;
};

// Leaves the name null, so the key is judged by its code.
ZI_KeyId CodeKey(uint32_t code) { return ZI_KeyId{nullptr, code}; }

// Runs the same checks for a plain and a zlib movie, with a new host and player for each. The
// frame interval is 0 before the feed; at 24 frames a second it becomes 1000 / 24 in integer
// arithmetic, 41 milliseconds.
TEST(ZI_StreamFeedTest, AMovieFedThroughTheStreamStartsThePlayer) {
  for (swf::Compression compression : {swf::Compression::None, swf::Compression::Zlib}) {
    FakeHost host;
    Player player(&host);
    ASSERT_NE(player.handle, nullptr);
    EXPECT_EQ(Marquee_ZI_GetRootLevelFrameInterval(player.handle), 0u) << "no movie yet";
    ASSERT_TRUE(player.Feed(WriterMovie(compression)));
    EXPECT_EQ(Marquee_ZI_GetRootLevelFrameInterval(player.handle), 1000u / 24);
    EXPECT_TRUE(host.errors().empty());
    // Started: a key is accepted now.
    ZI_KeyId key = CodeKey('a');
    EXPECT_EQ(ZI_OfferKeyEvent(player.handle, &key, ZI_KeyDown), 1);
  }
}

// Keeps two refusals apart: -2 for an id with no open stream, -1 for a null player or an unusable
// buffer. The order of the calls matters, because the stream opened here must first survive the
// bad buffers, then take the movie and close.
TEST(ZI_StreamFeedTest, BadStreamsAndBuffersAreAnsweredWithoutACrash) {
  FakeHost host;
  Player player(&host);
  uint8_t byte = 0;
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, 999, &byte, 1), -2) << "unknown id";
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, 0, &byte, 1), -2);
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, -5, &byte, 1), -2);
  int32_t id = ZI_CreateInitialStream(player.handle, "file:///movie.swf", 7);
  ASSERT_GT(id, 0);
  // These three refusals must leave the stream open, because the whole movie is pushed through the
  // same id below.
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, id, nullptr, 100), -1) << "null buffer";
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, id, &byte, 0), -1);
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, id, &byte, -1), -1);
  EXPECT_EQ(ZI_CreateInitialStream(nullptr, nullptr, 0), -1);
  swf::Bytes movie = WriterMovie();
  // Delivering the complete movie closes the stream, so pushing it again under the same id gets
  // the -2 of an unknown id.
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, id, movie.data(), int32_t(movie.size())), 0);
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, id, movie.data(), int32_t(movie.size())), -2) << "closed";
  EXPECT_EQ(ZI_StreamPlayerBuffer(nullptr, id, &byte, 1), -1);
  // These entries return nothing. What is checked is that they come back, and that the host has
  // seen no error by the end of the test.
  ZI_RegisterHttpStream(player.handle, 12345, &byte, &byte);
  ZI_RegisterHttpStream(nullptr, id, nullptr, nullptr);
  ZI_AsyncTask task = {nullptr, 7};
  ZI_StartingAsyncThread(player.handle, &task);
  // Starting a task leaves its state at 0 and completing it sets 1, so the two calls must stay in
  // this order.
  EXPECT_EQ(task.state, 0u);
  ZI_CompleteAsyncThread(player.handle, &task);
  EXPECT_EQ(task.state, 1u);
  ZI_StartingAsyncThread(player.handle, nullptr);
  ZI_CompleteAsyncThread(nullptr, &task);
  EXPECT_TRUE(host.errors().empty());
}

// The feed itself takes the broken movie. The fault surfaces at the first tick, which reports it
// to the host once and halts the player.
TEST(ZI_StreamFeedTest, AMovieCutShortHaltsThePlayerWithCorruptData) {
  FakeHost host;
  Player player(&host);
  swf::Bytes movie = WriterMovie();
  movie.resize(movie.size() / 2);
  int32_t id = ZI_CreateInitialStream(player.handle, nullptr, 0);
  EXPECT_EQ(ZI_StreamPlayerBuffer(player.handle, id, movie.data(), int32_t(movie.size())), 0);
  ZI_DoPlay(player.handle, 0);
  EXPECT_EQ(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorCorruptData});
  // A halted player refuses everything that follows.
  EXPECT_EQ(ZI_CreateInitialStream(player.handle, nullptr, 0), -1);
  ZI_KeyId key = CodeKey('a');
  EXPECT_EQ(ZI_OfferKeyEvent(player.handle, &key, ZI_KeyDown), 0);
}

// A host reaches the entries by group and index, so each position is part of the binary interface:
// moving an entry would make an existing host call a different function. A new entry needs its own
// line here.
TEST(ZI_StreamFeedTest, TheFunctionTableCarriesTheEntriesInTheirSlots) {
  FakeHost host;
  Player player(&host);
  // The handle points at the object's head, which holds the table pointer as an untyped address;
  // hence the two casts.
  const auto* head = reinterpret_cast<const PX_ObjectHead*>(player.handle);
  const auto* table = static_cast<const ZI_Fncs*>(head->engineFunctions);
  // The entries have different signatures and are stored as one generic pointer type, so the
  // expected addresses are cast to that type before comparing.
  auto slot = [table](int group, int index) { return table->groups[group][index]; };
  EXPECT_EQ(slot(ZI_Group_Key, 0), reinterpret_cast<ZI_GenericFunc>(&ZI_CancelInputText));
  EXPECT_EQ(slot(ZI_Group_Key, 1), reinterpret_cast<ZI_GenericFunc>(&ZI_OfferKeyEvent));
  EXPECT_EQ(slot(ZI_Group_Key, 2), reinterpret_cast<ZI_GenericFunc>(&ZI_OfferKeyPressEvent));
  EXPECT_EQ(slot(ZI_Group_Key, 3), reinterpret_cast<ZI_GenericFunc>(&ZI_SetInputText));
  EXPECT_EQ(slot(ZI_Group_Mouse, 0), reinterpret_cast<ZI_GenericFunc>(&ZI_OfferMouseEvent));
  EXPECT_EQ(slot(ZI_Group_Mouse, 1), reinterpret_cast<ZI_GenericFunc>(&ZI_DoHitTest));
  EXPECT_EQ(slot(ZI_Group_Player, 41), reinterpret_cast<ZI_GenericFunc>(&ZI_SetTextFieldBoundaryBehavior));
  EXPECT_EQ(slot(ZI_Group_Container, 1), reinterpret_cast<ZI_GenericFunc>(&ZI_SetScriptAccess));
  EXPECT_EQ(slot(ZI_Group_Container, 2), reinterpret_cast<ZI_GenericFunc>(&ZI_GetScriptAccess));
  EXPECT_EQ(slot(ZI_Group_DeviceMedia, 0), reinterpret_cast<ZI_GenericFunc>(&ZI_SetupDeviceImage));
  EXPECT_EQ(slot(ZI_Group_Sound, 0), reinterpret_cast<ZI_GenericFunc>(&ZI_SetupDeviceSound));
  EXPECT_EQ(slot(ZI_Group_SharedObject, 0), reinterpret_cast<ZI_GenericFunc>(&ZI_NotifySharedObjectStatus));
  EXPECT_EQ(slot(ZI_Group_StreamFeed, 0), reinterpret_cast<ZI_GenericFunc>(&ZI_CreateInitialStream));
  EXPECT_EQ(slot(ZI_Group_StreamFeed, 1), reinterpret_cast<ZI_GenericFunc>(&ZI_CompleteAsyncThread));
  EXPECT_EQ(slot(ZI_Group_StreamFeed, 2), reinterpret_cast<ZI_GenericFunc>(&ZI_RegisterHttpStream));
  EXPECT_EQ(slot(ZI_Group_StreamFeed, 3), reinterpret_cast<ZI_GenericFunc>(&ZI_StartingAsyncThread));
  EXPECT_EQ(slot(ZI_Group_StreamFeed, 4), reinterpret_cast<ZI_GenericFunc>(&ZI_StreamPlayerBuffer));
}

// One key offer and its outcome. A result of 1 means the key was accepted or consumed, and errors
// is the exact list the host must have received, empty when a key is dropped silently.
struct KeyCase {
  const char* name;
  uint32_t flags;
  uint32_t code;
  uint32_t event;
  int32_t result;
  std::vector<int> errors;
};

TEST(ZI_KeyFilterTest, KeysPassOrAreDroppedByCodeEventAndCreationFlags) {
  const uint32_t extended = ZI_CreateExtendedInterface;
  const uint32_t fourWay = 0x801301;  // four-way keys among others, not extended
  // A result of 0 comes in two kinds. Code 26 with four-way keys is dropped with an empty error
  // list, while code 7 is refused and reported. With a code that is otherwise accepted, a wrong
  // event code is also silent.
  const KeyCase cases[] = {
      {"a letter", extended, 'a', ZI_KeyDown, 1, {}},
      {"a letter, key up", extended, 'a', ZI_KeyUp, 1, {}},
      {"a letter, press", extended, 'a', ZI_KeyPress, 1, {}},
      {"an event code that is no key event", extended, 'a', ZI_MouseDown, 0, {}},
      {"event code 15", extended, 'a', 15, 0, {}},
      {"an illegal code reports error 5", extended, 7, ZI_KeyDown, 0, {ZI_ErrorIllegalKeyCode}},
      {"code 0 is illegal", extended, 0, ZI_KeyDown, 0, {ZI_ErrorIllegalKeyCode}},
      {"code 127 is illegal", extended, 127, ZI_KeyDown, 0, {ZI_ErrorIllegalKeyCode}},
      {"code 300", extended, 300, ZI_KeyDown, 1, {}},
      {"code 4000", extended, 4000, ZI_KeyDown, 1, {}},
      {"code 31 is consumed", extended, 31, ZI_KeyDown, 1, {}},
      {"code 31 is consumed with four-way keys", fourWay, 31, ZI_KeyDown, 1, {}},
      {"four-way keys drop the backward key", fourWay, 26, ZI_KeyDown, 0, {}},
      {"four-way keys drop tab", fourWay, 18, ZI_KeyDown, 0, {}},
      {"four-way keys keep left", fourWay, 1, ZI_KeyDown, 1, {}},
      {"the backward key", extended, 26, ZI_KeyDown, 1, {}},
      {"left without four-way keys or extension", 0, 1, ZI_KeyDown, 0, {}},
      {"right without four-way keys or extension", 0, 2, ZI_KeyDown, 0, {}},
      {"left with the extension", extended, 1, ZI_KeyDown, 1, {}},
      {"tab without four-way keys", 0, 18, ZI_KeyDown, 1, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Creation flags are fixed when the player is made and the host's error list accumulates, so
    // every row gets its own pair.
    FakeHost host;
    Player player(&host, c.flags);
    ASSERT_TRUE(player.Feed(WriterMovie()));
    ZI_KeyId key = CodeKey(c.code);
    EXPECT_EQ(ZI_OfferKeyEvent(player.handle, &key, c.event), c.result);
    EXPECT_EQ(host.errors(), c.errors);
  }
}

// A name is matched exactly, including its case: soft12 passes, soft13 and Soft1 do not. A refused
// name is reported with the same error as an illegal code.
TEST(ZI_KeyFilterTest, NamedKeysAreAcceptedOnlyAsSoftKeys) {
  FakeHost host;
  Player player(&host);
  ASSERT_TRUE(player.Feed(WriterMovie()));
  // The text and key are locals of the lambda, so they exist just for the one offer. The length
  // leaves out the terminating zero.
  auto offer = [&player](const char* name, uint32_t code) {
    ZI_Text text = {const_cast<char*>(name), ZI_CStringEncodingForm, uint32_t(std::strlen(name))};
    ZI_KeyId key = {&text, code};
    return ZI_OfferKeyEvent(player.handle, &key, ZI_KeyDown);
  };
  EXPECT_EQ(offer("soft3", 0), 1);
  EXPECT_EQ(offer("soft12", 0), 1);
  EXPECT_TRUE(host.errors().empty());
  EXPECT_EQ(offer("soft13", 0), 0);
  EXPECT_EQ(offer("Soft1", 0), 0);
  EXPECT_EQ(host.errors(), (std::vector<int>{ZI_ErrorIllegalKeyCode, ZI_ErrorIllegalKeyCode}));
  // Drops the two errors provoked above, so the empty check further down speaks for the next
  // offers alone.
  host.ClearErrors();
  // A named key is not judged by its code field, except that 31 is consumed.
  EXPECT_EQ(offer("soft1", 7), 1);
  EXPECT_EQ(offer("anything", 31), 1);
  EXPECT_TRUE(host.errors().empty());
  const uint16_t units[] = {'s', 'o', 'f', 't', '3'};
  // The length counts UTF-16 units, not bytes: 5 for an array of 10 bytes. The array has no
  // terminator, so the length alone marks its end.
  ZI_Text wide = {const_cast<uint16_t*>(units), ZI_UTF16EncodingForm, 5};
  ZI_KeyId key = {&wide, 0};
  EXPECT_EQ(ZI_OfferKeyEvent(player.handle, &key, ZI_KeyDown), 1);
}

// Nothing in this test may reach the host as an error, which the last line checks for all the
// calls at once.
TEST(ZI_KeyFilterTest, InputIsRefusedBeforeTheFirstTickAndForBadArguments) {
  FakeHost host;
  Player player(&host);
  ZI_KeyId key = CodeKey('a');
  EXPECT_EQ(ZI_OfferKeyEvent(player.handle, &key, ZI_KeyDown), 0) << "no movie yet";
  EXPECT_EQ(ZI_OfferKeyPressEvent(player.handle, &key), 0);
  EXPECT_EQ(ZI_OfferMouseEvent(player.handle, 0, 0, ZI_MouseUp), 0);
  EXPECT_EQ(ZI_DoHitTest(player.handle, 0, 0), ZI_HitNothing);
  // From here the player accepts input, so the refusals below come from the bad arguments and not
  // from a missing movie.
  ASSERT_TRUE(player.Feed(WriterMovie()));
  EXPECT_EQ(ZI_OfferKeyEvent(player.handle, nullptr, ZI_KeyDown), 0);
  EXPECT_EQ(ZI_OfferKeyEvent(nullptr, &key, ZI_KeyDown), 0);
  EXPECT_EQ(ZI_OfferKeyPressEvent(nullptr, &key), 0);
  EXPECT_EQ(ZI_OfferKeyPressEvent(player.handle, nullptr), 0);
  EXPECT_EQ(ZI_OfferMouseEvent(nullptr, 0, 0, ZI_MouseUp), 0);
  EXPECT_EQ(ZI_DoHitTest(nullptr, 0, 0), ZI_HitNothing);
  ZI_SetInputText(player.handle, nullptr);
  ZI_SetInputText(nullptr, nullptr);
  ZI_CancelInputText(nullptr);
  ZI_CancelInputText(player.handle);
  ZI_SetTextFieldBoundaryBehavior(nullptr, 1);
  EXPECT_TRUE(host.errors().empty());
}

// One press is offered as three events. A refused first offer does not stop the other two, so the
// illegal code 7 is reported three times although the entry answers 0 once.
TEST(ZI_KeyFilterTest, AKeyPressOffersDownPressAndUp) {
  FakeHost host;
  Player player(&host);
  ASSERT_TRUE(player.Feed(WriterMovie()));
  ZI_KeyId key = CodeKey('a');
  EXPECT_EQ(ZI_OfferKeyPressEvent(player.handle, &key), 1);
  ZI_KeyId illegal = CodeKey(7);
  EXPECT_EQ(ZI_OfferKeyPressEvent(player.handle, &illegal), 0);
  EXPECT_EQ(host.errors().size(), 3u) << "each of the three offers reports the illegal key";
}

// The host destroys the player from inside its error callback, in the middle of a three-part key
// press. Both places where a key can be refused are tried. One report instead of three shows that
// the remaining offers noticed the player was gone.
TEST(ZI_KeyFilterTest, APlayerDestroyedByTheHostWhileAKeyIsOfferedIsLeftAlone) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "refused by the core, inside the guard" : "illegal code, before the guard");
    FakeHost host;
    Player player(&host);
    ASSERT_TRUE(player.Feed(WriterMovie()));
    host.onCall = [](PX_Object* handle, int group, int) {
      if (group == SI_Group_MainStageError) ZI_DestroyPlayer(handle);
    };
    char name[] = "power";
    ZI_Text text = {name, ZI_CStringEncodingForm, 5};
    // The name "power" is refused as no soft key; without a name, code 7 is refused as illegal.
    ZI_KeyId key = named ? ZI_KeyId{&text, 0} : ZI_KeyId{nullptr, 7};
    EXPECT_EQ(ZI_OfferKeyPressEvent(player.handle, &key), 0);
    // Cleared before the checks, so neither they nor the destructor of the player can set off
    // another destroy.
    host.onCall = nullptr;
    EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorIllegalKeyCode}) << "reported once, then the player is gone";
    // The handle may still be asked because the block is freed by the Player object, not by
    // ZI_DestroyPlayer. A destroyed player answers as a halted one.
    EXPECT_EQ(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted);
    EXPECT_EQ(ZI_OfferKeyEvent(player.handle, &key, ZI_KeyDown), 0);
  }
}

// Down and move are refused at the same point where up is accepted, so the movie is running and
// the empty rectangle decides.
TEST(ZI_MouseFilterTest, WithoutAClientRectangleOnlyMouseUpIsOffered) {
  FakeHost host;
  Player player(&host);
  ASSERT_TRUE(player.Feed(WriterMovie()));
  // The client rectangle is empty until the host sets a display rectangle.
  EXPECT_EQ(ZI_OfferMouseEvent(player.handle, 0, 0, ZI_MouseDown), 0);
  EXPECT_EQ(ZI_OfferMouseEvent(player.handle, 0, 0, ZI_MouseMove), 0);
  EXPECT_EQ(ZI_OfferMouseEvent(player.handle, 0, 0, ZI_MouseUp), 1);
  EXPECT_EQ(ZI_OfferMouseEvent(player.handle, 0, 0, 31), 0);
  EXPECT_EQ(ZI_OfferMouseEvent(player.handle, 0, 0, 35), 0);
  EXPECT_EQ(ZI_DoHitTest(player.handle, 0, 0), ZI_HitNothing);
}

// The value 3 stands for unset and is also the answer for a null player. Values outside 0 to 2
// leave the stored one alone: after 5 and -1 it still reads 2, the last one set by the loop.
TEST(ZI_ContainerTest, ScriptAccessReadsBackAndIgnoresUnknownValues) {
  FakeHost host;
  Player player(&host);
  EXPECT_EQ(ZI_GetScriptAccess(player.handle), 3) << "unset";
  for (int32_t access : {0, 1, 2}) {
    ZI_SetScriptAccess(player.handle, access);
    EXPECT_EQ(ZI_GetScriptAccess(player.handle), access);
  }
  ZI_SetScriptAccess(player.handle, 5);
  ZI_SetScriptAccess(player.handle, -1);
  EXPECT_EQ(ZI_GetScriptAccess(player.handle), 2);
  EXPECT_EQ(ZI_GetScriptAccess(nullptr), 3);
  ZI_SetScriptAccess(nullptr, 0);
}

TEST(ZI_ContainerTest, RegistrationAndNoticesTakeBadArgumentsWithoutACrash) {
  FakeHost host;
  Player player(&host);
  // Null and empty entries sit between usable ones, and the count of 4 covers them all, so
  // registration has to get past them.
  const char* types[] = {"audio/MP3", nullptr, "", "audio/x-midi"};
  ZI_SetupDeviceSound(player.handle, 4, types, 1);
  ZI_SetupDeviceSound(player.handle, 3, nullptr, 0);
  ZI_SetupDeviceImage(player.handle, 4, types);
  ZI_SetupDeviceVideo(player.handle, 0, nullptr);
  ZI_SetupDeviceSound(nullptr, 1, types, 0);
  ZI_NotifyDeviceSoundStatus(player.handle, 2);
  ZI_NotifyDeviceSoundStatus(nullptr, 2);
  ZI_NotifySharedObjectStatus(player.handle, 5, 1, 2);
  ZI_NotifySharedObjectStatus(nullptr, 5, 1, 2);
  // Only the failed device sound (status 2) is reported, once.
  EXPECT_EQ(host.errors(), std::vector<int>{7});
  // A failed device sound is reported but does not stop the player, unlike corrupt data.
  EXPECT_NE(ZI_GetPlayerStatus(player.handle), ZI_PlayerHalted);
}

}  // namespace
