// The engine's copy of the host callback table and the wrappers over it: which groups are
// copied, what every wrapper answers for an empty slot, and that each reaches its slot.
#include "platform/PX_SI.h"
#include "platform/PlatformGlobals.h"
#include "platform/PlatformPlayer.h"
#include "script/ReturnString.h"

#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the PX_SI wrappers against a fake host and checks both what they answer and which host
// slots they touch. Each test starts with globals and a player built on the fake host, and some
// then swap the engine's callback table for a crafted one through Copy. The fake host plays two
// parts: it supplies the full table and scripted answers, and it records calls as group and slot
// pairs. WrapperCases lists the wrappers as data, and two tests walk that list, once with a host
// that answers and once with empty slots. Calls recorded by one step stay in the list until
// ClearCalls, so steps that count calls clear it first.
class CallbackTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals must be set up before a player can be created from them. A failed assertion in
    // SetUp also keeps the test body from running, so the bodies use player without checking it.
    ASSERT_TRUE(block.InitGlobals());
    player = block.CreatePlayer();
    ASSERT_NE(player, nullptr);
    // Drops whatever the host recorded while the globals and player were being created, so that a
    // test expecting an empty list sees just its own calls.
    host.ClearCalls();
  }
  // Replaces the engine's copy with one of the given table, under the given creation flags.
  bool Copy(const SI_Fncs& table, uint32_t flags = 0) {
    // The order matters: the old copy goes first, and the flags must be in place before
    // InitCallbacks, because they help decide whether the extension is copied. When the new table
    // is refused this returns false with the old copy already deleted.
    globals().DeleteCallbacks();
    globals().SetCreationFlags(flags);
    return globals().InitCallbacks(&table);
  }
  PlatformGlobals& globals() { return *block.globals; }

  // Declared before block, which takes its address: members are built in this order and destroyed
  // in reverse, so the host outlives the globals and player that may call it.
  FakeHost host;
  PlayerHost block{&host};
  // Created through block and merely borrowed here; the fixture does not delete it.
  PlatformPlayer* player = nullptr;
};

TEST_F(CallbackTableTest, GroupsAreCopiedOrStandByOrNeverCopied) {
  // Zero-initialised, so each group pointer is null until the main stage is filled in below. That
  // makes the other groups absent in the eyes of InitCallbacks.
  SI_Fncs only = {};
  only.size = SI_FNCS_BASE_SIZE;
  only.hostWord = 0x1234;
  only.groups[SI_Group_MainStage] = host.Table()->groups[SI_Group_MainStage];
  ASSERT_TRUE(Copy(only));
  EXPECT_EQ(globals().handle.callbacks.hostWord, 0x1234u);
  const void* standby = globals().GetSI_FncsSentinel();
  ASSERT_NE(standby, nullptr);
  for (int g = 0; g < SI_GroupCount; ++g) {
    SCOPED_TRACE(g);
    if (kSIGroupSlots[g] == 0) {
      EXPECT_EQ(globals().Group(g), nullptr);
    } else if (g == SI_Group_MainStage) {
      EXPECT_NE(globals().Group(g), host.Table()->groups[g]) << "a copy, not the host's own";
      EXPECT_NE(globals().Group(g), standby);
    } else {
      EXPECT_EQ(globals().Group(g), standby);
    }
  }
  // Pins which groups have no slots. Without this, a slot count wrongly set to zero would simply
  // take the null branch in the loop above and could go unnoticed.
  for (int g : {10, 11, 13, 19, 20, 22, 25}) EXPECT_EQ(kSIGroupSlots[g], 0) << g;

  SI_Fncs bad = *host.Table();
  // One byte under the base size is enough for refusal, while the table above with exactly the
  // base size was accepted.
  bad.size = uint16_t(SI_FNCS_BASE_SIZE - 1);
  EXPECT_FALSE(Copy(bad));
  // Calls InitCallbacks directly because Copy takes a reference and cannot pass a null table.
  EXPECT_FALSE(globals().InitCallbacks(nullptr));
  bad = *host.Table();
  // The main stage is mandatory: a table holding nothing but that group was accepted above, yet a
  // full table without it is refused.
  bad.groups[SI_Group_MainStage] = nullptr;
  EXPECT_FALSE(Copy(bad));
}

TEST_F(CallbackTableTest, TheExtensionIsCopiedOnlyForTheExtendedInterfaceAndFullSize) {
  struct Case {
    uint16_t size;
    uint32_t flags;
    // True only in the first row, since the flag and the full size are both needed. The second row
    // drops the flag, and the third is one pointer short of the full size, so a partly covered
    // extension is left out altogether.
    bool copied;
  } cases[] = {{SI_FNCS_EXTENDED_SIZE, ZI_CreateExtendedInterface, true},
               {SI_FNCS_EXTENDED_SIZE, 0, false},
               {uint16_t(SI_FNCS_EXTENDED_SIZE - sizeof(void*)), ZI_CreateExtendedInterface, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SI_Fncs table = *host.Table();
    table.size = c.size;
    // A missing extension is no reason to refuse the table, so the copy must succeed in all three
    // cases.
    ASSERT_TRUE(Copy(table, c.flags));
    EXPECT_EQ(globals().Extension() != nullptr, c.copied);
    host.ClearCalls();
    // Slot 1 of the extension answers 7, which cannot be confused with the wrapper's default of 0.
    // A result of 7 with one recorded call proves the slot was reached; 0 with no calls proves it
    // was not.
    host.SetAnswer(FakeHost::kExtensionGroup, 1, 7);
    EXPECT_EQ(PX_SI_DoRQHxCommand(player, nullptr, nullptr, nullptr, nullptr), c.copied ? 7 : 0);
    EXPECT_EQ(host.CallCount(FakeHost::kExtensionGroup, 1), c.copied ? 1 : 0);
  }
}

TEST_F(CallbackTableTest, TheHostMayChangeItsTableWithoutEffectOnThePlayer) {
  SI_Fncs table = *host.Table();
  // The slot is null at the moment of copying, while the table points at this local struct.
  // Changing the struct later therefore shows whether the engine kept the pointer or the contents.
  SI_MainStageErrorFncs errors = {nullptr};
  table.groups[SI_Group_MainStageError] = &errors;
  ASSERT_TRUE(Copy(table));
  // Fills the slot after the copy was made. Had the engine kept the host's pointer, the
  // NotifyError call below would now arrive at the fake host and leave an entry in its errors.
  errors.NotifyError =
      static_cast<const SI_MainStageErrorFncs*>(host.Table()->groups[SI_Group_MainStageError])->NotifyError;
  PX_SI_NotifyError(player, 4);
  EXPECT_TRUE(host.errors().empty()) << "the slot was copied empty";
}

// The default of a wrapper without a result.
constexpr int64_t kVoid = INT64_MIN;

// One wrapper call: its slot, the default for an empty slot (kVoid for none), and the call.
struct WrapperCase {
  const char* name;
  // Together with slot, this is the pair the fake host records for a call and the key under which
  // SetAnswer stores an answer, so both numbers must match the layout of the table.
  int group;
  int slot;
  // Does two jobs: it is the expected result when the slot is empty, and kVoid tells the tests
  // that there is no host answer to compare.
  int64_t emptyDefault;
  // Results are widened to int64_t so that integer and pointer wrappers fit one signature.
  // Wrappers without a result return a literal 0, which is what the empty-slot test expects for
  // kVoid.
  std::function<int64_t(PlatformPlayer*)> call;
};

// Pairs each listed wrapper with its slot and a call using throwaway arguments. Slots 3, 4 and 28
// of group 9 are absent from the list because their wrappers also judge the text the host stores,
// so a numeric answer alone does not settle the result; a separate test covers them.
std::vector<WrapperCase> WrapperCases() {
  // These are static because the lambdas are called after this function has returned. Ordinary
  // locals would be gone by then, while statics can be used without being captured.
  static ZI_Rect rect;
  static uint8_t text[64];
  static ZI_LargeInteger time;
  static uint32_t word;
  static int16_t s16;
  static uint16_t u16;
  // Turns a pointer result into a number without dereferencing it, so a host answer of 5 comes
  // back as 5 and a null pointer as 0. It is local, so the lambdas that need it capture it by
  // value.
  auto p = [](void* pointer) { return int64_t(reinterpret_cast<intptr_t>(pointer)); };
  return {
      {"GetMaxAvailablePlayerMemory", 0, 1, -1,
       [](PlatformPlayer* pl) { return PX_SI_GetMaxAvailablePlayerMemory(pl); }},
      {"UpdateFrameInterval", 0, 3, kVoid,
       [](PlatformPlayer* pl) {
         // The 0 returned after a void wrapper is a filler: it is ignored when the host answers
         // and matched against 0 when the slot is empty.
         PX_SI_UpdateFrameInterval(pl, 40);
         return int64_t(0);
       }},
      {"UpdateBackgroundRegion", 0, 4, 0,
       [](PlatformPlayer* pl) { return PX_SI_UpdateBackgroundRegion(pl, &rect, 1); }},
      {"Debug", 1, 0, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_Debug(pl, "x", 0);
         return int64_t(0);
       }},
      {"GetLockedFrameBuffer", 2, 0, 0, [p](PlatformPlayer* pl) { return p(PX_SI_GetLockedFrameBuffer(pl)); }},
      {"UnlockFrameBuffer", 2, 1, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_UnlockFrameBuffer(pl, text);
         return int64_t(0);
       }},
      {"SetPersistentData", 3, 0, 0,
       [](PlatformPlayer* pl) { return PX_SI_SetPersistentData(pl, "a", "b", text, 1, 2); }},
      {"GetPersistentDataSize", 3, 1, 0,
       [](PlatformPlayer* pl) { return PX_SI_GetPersistentDataSize(pl, "a", "b", 2); }},
      {"GetPersistentData", 3, 2, 0,
       [](PlatformPlayer* pl) { return PX_SI_GetPersistentData(pl, "a", "b", text, 1, 2); }},
      {"GetMaxPersistentStorage", 3, 3, 0,
       [](PlatformPlayer* pl) { return PX_SI_GetMaxPersistentStorage(pl, "a", &word); }},
      {"CancelSharedObjectRequest", 3, 4, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_CancelSharedObjectRequest(pl, 1);
         return int64_t(0);
       }},
      {"CreateSharedMemory", 3, 5, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_CreateSharedMemory(pl, 10)); }},
      {"DestroySharedMemory", 3, 6, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_DestroySharedMemory(pl, 1);
         return int64_t(0);
       }},
      {"LockSharedMemory", 3, 7, 0, [p](PlatformPlayer* pl) { return p(PX_SI_LockSharedMemory(pl, 1)); }},
      {"UnlockSharedMemory", 3, 8, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_UnlockSharedMemory(pl, 1);
         return int64_t(0);
       }},
      {"GetURL", 4, 0, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetURL(pl, nullptr)); }},
      {"OpenURLStream", 4, 1, 0, [](PlatformPlayer* pl) { return PX_SI_OpenURLStream(pl, nullptr, 3); }},
      {"LoadURLStreamBuffer", 4, 2, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_LoadURLStreamBuffer(pl, 3, nullptr);
         return int64_t(0);
       }},
      {"CancelURLStream", 4, 3, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_CancelURLStream(pl, 3);
         return int64_t(0);
       }},
      {"SeekURLStreamFLV", 4, 5, 0, [](PlatformPlayer* pl) { return PX_SI_SeekURLStreamFLV(pl, 3, 100, nullptr); }},
      {"FLVGetBytesLoaded", 4, 6, 0, [](PlatformPlayer* pl) { return PX_SI_FLVGetBytesLoaded(pl, 3); }},
      {"GetInputText", 5, 0, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_GetInputText(pl, nullptr, nullptr, 1, 2);
         return int64_t(0);
       }},
      {"BeginTextDraw", 6, 0, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_BeginTextDraw(pl);
         return int64_t(0);
       }},
      {"CreateFont", 6, 1, 0,
       [](PlatformPlayer* pl) {
         // A local is enough here, unlike the statics above, because the pointer is needed just
         // for the duration of this call.
         void* font = nullptr;
         return int64_t(PX_SI_CreateFont(pl, nullptr, &font));
       }},
      {"DeviceTextOut", 6, 2, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_DeviceTextOut(pl, 12, nullptr, nullptr, nullptr, 0, 0)); }},
      {"ComplexLineBreak", 6, 3, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_ComplexLineBreak(pl, 12, nullptr, nullptr)); }},
      {"DestroyFont", 6, 4, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_DestroyFont(pl, text)); }},
      {"EndTextDraw", 6, 5, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_EndTextDraw(pl);
         return int64_t(0);
       }},
      {"GetBitmapInfo", 6, 6, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_GetBitmapInfo(pl, 12, nullptr, nullptr)); }},
      {"GetCharacterInfo", 6, 7, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_GetCharacterInfo(pl, 12, nullptr, nullptr)); }},
      {"GetFontMetrics", 6, 8, kVoid,
       [](PlatformPlayer* pl) {
         // The same variable is passed twice because the values are of no interest, just that the
         // call arrives.
         PX_SI_GetFontMetrics(pl, 12, &s16, &s16, &u16);
         return int64_t(0);
       }},
      {"GetTextWidth", 6, 9, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetTextWidth(pl, 12, nullptr, &word)); }},
      {"SelectFont", 6, 10, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_SelectFont(pl, text)); }},
      {"GetLockedTextBuffer", 6, 11, 0,
       [p](PlatformPlayer* pl) { return p(PX_SI_GetLockedTextBuffer(pl, &word, &word, &word, &word)); }},
      {"UnlockTextBuffer", 6, 12, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_UnlockTextBuffer(pl, text);
         return int64_t(0);
       }},
      {"CacheSound", 8, 0, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_CacheSound(pl, text, 1, &word)); }},
      {"CreateSoundDecompressor", 8, 1, 0,
       [p](PlatformPlayer* pl) { return p(PX_SI_CreateSoundDecompressor(pl, nullptr, 2)); }},
      {"CloseStreamSoundDevice", 8, 2, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_CloseStreamSoundDevice(pl)); }},
      {"DecompressSound", 8, 3, -1,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_DecompressSound(pl, text, text, 1)); }},
      {"DestroySoundDecompressor", 8, 4, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_DestroySoundDecompressor(pl, text);
         return int64_t(0);
       }},
      {"FreeCachedSound", 8, 5, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_FreeCachedSound(pl, 1);
         return int64_t(0);
       }},
      {"OpenStreamSoundDevice", 8, 6, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_OpenStreamSoundDevice(pl)); }},
      {"PlaySound", 8, 7, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_PlaySound(pl, text, 1, 1)); }},
      {"PlayCachedSound", 8, 8, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_PlayCachedSound(pl, 1, 1)); }},
      {"PlayStreamSoundBuffer", 8, 9, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_PlayStreamSoundBuffer(pl, text)); }},
      {"SetupSoundDecompressor", 8, 10, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_SetupSoundDecompressor(pl, text, nullptr);
         return int64_t(0);
       }},
      {"StopSound", 8, 11, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_StopSound(pl);
         return int64_t(0);
       }},
      {"PauseSound", 8, 12, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_PauseSound(pl)); }},
      {"ResumeSound", 8, 13, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_ResumeSound(pl)); }},
      {"ConvertUTCToLocalTime", 9, 0, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_ConvertUTCToLocalTime(pl, &time, &time)); }},
      {"ConvertLocalToUTCTime", 9, 1, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_ConvertLocalToUTCTime(pl, &time, &time)); }},
      {"DoHxCommand", 9, 2, 0,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_DoHxCommand(pl, nullptr, nullptr, nullptr)); }},
      {"GetBatteryLevel", 9, 5, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetBatteryLevel(pl)); }},
      {"GetDevice", 9, 6, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetDevice(pl, text)); }},
      {"GetDeviceCapabilities", 9, 7, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetDeviceCapabilities(pl)); }},
      {"GetDeviceID", 9, 8, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetDeviceID(pl, text)); }},
      {"GetLanguage", 9, 9, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetLanguage(pl, text)); }},
      {"GetMaxBatteryLevel", 9, 10, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetMaxBatteryLevel(pl)); }},
      {"GetMaxVolumeLevel", 9, 11, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetMaxVolumeLevel(pl)); }},
      {"GetPlatform", 9, 12, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetPlatform(pl, text)); }},
      {"GetPowerSource", 9, 13, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetPowerSource(pl)); }},
      {"GetUTCTimeStamp", 9, 14, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetUTCTimeStamp(pl, &time)); }},
      {"GetVolumeLevel", 9, 15, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetVolumeLevel(pl)); }},
      {"Launch", 9, 16, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_Launch(pl, 0, nullptr, nullptr, 0)); }},
      {"Quit", 9, 17, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_Quit(pl, nullptr)); }},
      {"ResetSoftkeys", 9, 18, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_ResetSoftkeys(pl)); }},
      {"GetNumberOfSoftkeys", 9, 19, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetNumberOfSoftkeys(pl)); }},
      {"GetSoftKeyLocation", 9, 20, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetSoftKeyLocation(pl)); }},
      {"SetFullScreen", 9, 21, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_SetFullScreen(pl, 1)); }},
      {"SetSoftkeys", 9, 22, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_SetSoftkeys(pl, 0, nullptr)); }},
      {"StartVibrate", 9, 23, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_StartVibrate(pl, 1, 2, 3)); }},
      {"StopVibrate", 9, 24, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_StopVibrate(pl)); }},
      {"ExtendBacklightDuration", 9, 25, -1,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_ExtendBacklightDuration(pl, 5)); }},
      {"GetScreenInfo", 9, 26, -1,
       [](PlatformPlayer* pl) { return int64_t(PX_SI_GetScreenInfo(pl, &u16, &u16, &u16)); }},
      {"GetNetworkInfo", 9, 27, -1,
       [](PlatformPlayer* pl) {
         int32_t v = 0;
         return int64_t(PX_SI_GetNetworkInfo(pl, 1, &v));
       }},
      {"GetImageInfo", 12, 0, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_GetImageInfo(pl, 1, nullptr)); }},
      {"CancelImageRequest", 12, 1, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_CancelImageRequest(pl, 1)); }},
      {"DecodeJpegImage", 12, 2, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_DecodeJpegImage(pl, 1, nullptr)); }},
      {"EnableIME", 15, 0, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_EnableIME(pl, nullptr);
         return int64_t(0);
       }},
      {"DisableIME", 15, 1, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_DisableIME(pl);
         return int64_t(0);
       }},
      {"DrawFullScreenInputModeIndicator", 15, 2, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_DrawFullScreenInputModeIndicator(pl, &rect, &rect);
         return int64_t(0);
       }},
      {"OpenSocket", 16, 0, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_OpenSocket(pl, nullptr, nullptr)); }},
      {"CloseSocket", 16, 1, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_CloseSocket(pl, 1)); }},
      {"SocketSend", 16, 2, -1, [](PlatformPlayer* pl) { return int64_t(PX_SI_SocketSend(pl, 1, nullptr)); }},
      {"OpenFile", 17, 0, 0,
       [](PlatformPlayer* pl) {
         // Holds any handle the call stores for the length of this lambda; the handle is discarded
         // and never passed to CloseFile, which has its own case.
         void* file = nullptr;
         return int64_t(PX_SI_OpenFile(pl, "f", ZI_FileMode_Read, &file));
       }},
      {"CloseFile", 17, 1, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_CloseFile(pl, text);
         return int64_t(0);
       }},
      {"ReadFile", 17, 2, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_ReadFile(pl, text, text, 1)); }},
      {"GetFileSize", 17, 3, 0, [](PlatformPlayer* pl) { return PX_SI_GetFileSize(pl, text); }},
      {"SeekFile", 17, 4, 0, [](PlatformPlayer* pl) { return int64_t(PX_SI_SeekFile(pl, text, 5, 1)); }},
      {"NativeVideoCreateDecompressor", 18, 0, 0,
       [p](PlatformPlayer* pl) { return p(PX_SI_NativeVideoCreateDecompressor(pl, nullptr, 7)); }},
      {"NativeVideoDestroyDecompressor", 18, 1, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_NativeVideoDestroyDecompressor(pl, nullptr);
         return int64_t(0);
       }},
      {"GetPluginInfo", 21, 0, 0, [p](PlatformPlayer* pl) { return p(PX_SI_GetPluginInfo(pl, nullptr)); }},
      {"FLVStatus", 23, 0, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_FLVStatus(pl, "x");
         return int64_t(0);
       }},
      {"ShowLocalSecurityDialog", 24, 0, kVoid,
       [](PlatformPlayer* pl) {
         PX_SI_ShowLocalSecurityDialog(pl, "a", "b");
         return int64_t(0);
       }},
  };
}

TEST_F(CallbackTableTest, EveryWrapperReachesItsSlotWithTheHandleAndAnswersTheHost) {
  for (const WrapperCase& c : WrapperCases()) {
    SCOPED_TRACE(c.name);
    // Clearing for each case lets the comparison below demand exactly one call, so a wrapper that
    // calls twice or touches a second slot fails.
    host.ClearCalls();
    // The value 5 differs from both defaults in the list, 0 and -1, so getting it back shows that
    // the answer came from the host and not from the wrapper's fallback.
    host.SetAnswer(c.group, c.slot, 5);
    PX_Object* seen = nullptr;
    // Notes the handle the host is given. It must be the address of the handle inside the engine's
    // globals, not of a copy.
    host.onCall = [&](PX_Object* handle, int, int) { seen = handle; };
    int64_t answer = c.call(player);
    EXPECT_EQ(host.calls(), (std::vector<FakeHost::Call>{{c.group, c.slot}}));
    EXPECT_EQ(seen, &globals().handle);
    if (c.emptyDefault != kVoid) {
      EXPECT_EQ(answer, 5);
    }
  }
  // The hook refers to a variable that no longer exists after the loop, so it is removed before
  // anything else, including the teardown of the player, could call the host.
  host.onCall = nullptr;
}

TEST_F(CallbackTableTest, EveryWrapperOfAnAbsentGroupAnswersItsDefault) {
  SI_Fncs only = {};
  // Claims the full size while the extension's bytes are all zero. With the creation flag passed
  // below, the DoRQHxCommand call after the loop thus meets an empty extension and must answer 0.
  only.size = SI_FNCS_EXTENDED_SIZE;
  only.groups[SI_Group_MainStage] = host.Table()->groups[SI_Group_MainStage];
  // A table without a main stage is refused, so the defaults of that group can be tested only with
  // a group that is present but has null slots.
  SI_MainStageFncs mainStage = {};
  // The first pass keeps the host's main stage and tests the other groups as absent; the second
  // swaps in the empty one and runs the whole list.
  for (bool emptyMainStage : {false, true}) {
    if (emptyMainStage) only.groups[SI_Group_MainStage] = &mainStage;
    ASSERT_TRUE(Copy(only, ZI_CreateExtendedInterface));
    for (const WrapperCase& c : WrapperCases()) {
      // In the first pass these wrappers would reach the real host slots and record calls, so they
      // wait for the second pass.
      if (c.group == SI_Group_MainStage && !emptyMainStage) continue;
      SCOPED_TRACE(c.name);
      host.ClearCalls();
      // For example, GetMaxAvailablePlayerMemory must give -1 and UpdateBackgroundRegion 0, while
      // a void wrapper gives the filler 0 from its lambda.
      EXPECT_EQ(c.call(player), c.emptyDefault == kVoid ? 0 : c.emptyDefault);
      EXPECT_TRUE(host.calls().empty());
    }
  }
  EXPECT_EQ(PX_SI_DoRQHxCommand(player, nullptr, nullptr, nullptr, nullptr), 0);
  for (const WrapperCase& c : WrapperCases()) {
    // A null player must lead to the same defaults, so a wrapper has to deal with it before
    // looking up the table through the player.
    EXPECT_EQ(c.call(nullptr), c.emptyDefault == kVoid ? 0 : c.emptyDefault) << "no player: " << c.name;
  }
}

TEST_F(CallbackTableTest, ResultStringWrappersCheckTheRecordAndTheHostsText) {
  ZI_LargeInteger now = 0;
  // The host is set to answer 1 for both slots, so a -1 below can come only from the wrapper's own
  // checks.
  host.SetAnswer(SI_Group_DeviceControl, 3, 1);
  host.SetAnswer(SI_Group_DeviceControl, 28, 1);
  EXPECT_EQ(PX_SI_FormatDate(player, &now, 0x400, nullptr), -1);
  EXPECT_EQ(PX_SI_GetNetworkInfoString(player, 1, nullptr), -1);
  EXPECT_EQ(PX_SI_GetCallerInfo(player, nullptr, nullptr), -1);
  EXPECT_TRUE(host.calls().empty()) << "a missing record calls nothing";

  // A valid record this time, but no hook is installed to store any text. The host's answer of 1
  // is then overruled and the wrapper reports -1.
  ReturnString date(player->TextServices(), player->MainAllocator(), ZI_CStringEncodingForm);
  EXPECT_EQ(PX_SI_FormatDate(player, &now, 0x400, date.Wrapper()), -1) << "answered 1 but left the text empty";
  ReturnString network(player->TextServices(), player->MainAllocator(), ZI_CStringEncodingForm);
  EXPECT_EQ(PX_SI_GetNetworkInfoString(player, 1, network.Wrapper()), -1);

  // A host that stores the text.
  ReturnString filled(player->TextServices(), player->MainAllocator(), ZI_CStringEncodingForm);
  // The hook receives just the handle, group and slot, so it reaches the record by capture. It
  // stores the text while the host call is running, in time for the wrapper's check afterwards.
  host.onCall = [&](PX_Object*, int group, int slot) {
    if (group == SI_Group_DeviceControl && slot == 4) ReturnString::ZI_SetCString(filled.Wrapper(), "12:00");
  };
  host.SetAnswer(SI_Group_DeviceControl, 4, 1);
  EXPECT_EQ(PX_SI_FormatTimeOfDay(player, &now, 0, filled.Wrapper()), 1);
  EXPECT_STREQ(filled.CString(), "12:00");
  // Removes the hook before filled, which it refers to, goes out of scope.
  host.onCall = nullptr;
}

TEST_F(CallbackTableTest, TheJpegFlagIsSetOnlyDuringTheHostDecode) {
  uint32_t during = 0;
  host.onCall = [&](PX_Object*, int group, int slot) {
    // Samples the flag from inside the host call, the one moment it should be set. If the slot
    // were never reached, during would keep its initial 0 and the check for 1 would fail.
    if (group == SI_Group_Image && slot == 2) during = player->hostJpegCallback;
  };
  PX_SI_DecodeJpegImage(player, 1, nullptr);
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(player->hostJpegCallback, 0u);
  host.onCall = nullptr;
}

TEST_F(CallbackTableTest, ASlowDeviceIdQueryDoesNotCountAgainstScriptTime) {
  // The script clock starts at 1000 and the host spends 250 inside the query. The start must move
  // to 1250, so that the time measured from it does not include the wait.
  SetScriptStartTime(player, 1000);
  host.onCall = [&](PX_Object*, int group, int slot) {
    // Advances the clock just for the device ID slot, so other host calls made along the way
    // cannot add to the expected 250.
    if (group == SI_Group_DeviceControl && slot == 8) host.Advance(250);
  };
  uint8_t id[32] = {};
  PX_SI_GetDeviceID(player, id);
  EXPECT_EQ(player->Scripts().ScriptClockStart(), 1250u);
  host.onCall = nullptr;
}

TEST_F(CallbackTableTest, CharacterEncodingWrappersReportEmptyResultsAndMissingSlots) {
  ReturnString wide(player->TextServices(), player->MainAllocator(), ZI_UTF16EncodingForm);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(player, "caf\xE9", wide.Wrapper()), 1);
  // The accented letter is the fourth character, hence index 3, and its single byte 0xE9 must
  // become the UTF-16 unit of the same value.
  EXPECT_EQ(wide.UTF16String()[3], 0xE9);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(player, static_cast<const char*>(nullptr), wide.Wrapper()), 0);
  ReturnString narrow(player->TextServices(), player->MainAllocator(), ZI_CStringEncodingForm);
  EXPECT_EQ(PX_SI_ConvertCStringToUTF16String(player, "a", narrow.Wrapper()), 0) << "a UTF-16 answer is refused";
  // From here conversions fail although the slot exists, and the wrapper answers 0. The record has
  // the right encoding form, so the failed conversion is the sole cause.
  host.text.FailConversions(true);
  const uint16_t units[] = {'a', 0};
  EXPECT_EQ(PX_SI_ConvertUTF16StringToCString(player, units, narrow.Wrapper()), 0);
  SI_Fncs table = *host.Table();
  // Conversions are still set to fail, so the change from 0 to -1 comes from the missing group
  // alone. Callers can thus tell an empty result from a host that offers no conversion.
  table.groups[SI_Group_CharacterEncoding] = nullptr;
  ASSERT_TRUE(Copy(table));
  EXPECT_EQ(PX_SI_ConvertUTF16StringToCString(player, units, narrow.Wrapper()), -1);
}

}  // namespace
