// The callback table one instance gives the engine: its head and group layout, a walk over every
// slot the engine may call, the builder's records, the cleanup procedures, and the MainStage,
// debug, frame-buffer, error and Misc callbacks.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "MarqueeSIManager.h"

using glint::MarqueeSIManager;

namespace {

// Checks the callback table a MarqueeSIManager builds for one instance, both its layout in memory
// and what the callbacks do when called. The fixture builds the table, and a FakeStage supplies
// the player object passed to each callback, holds the answers the callbacks ask for and records
// what reached it. Most tests take a group pointer out of the table, cast it to that group's
// record type and call through it. The layout tests instead treat the same records as plain arrays
// of function pointers, which holds only while a record has no member of another size.
const size_t kSlotSize = sizeof(SI_GenericFunc);

// Which slots of a group hold a callback once the table is built; the empty ones are answered by
// the engine with its defaults.
struct GroupExpectation {
  int group;
  // Divided by kSlotSize this gives the number of slots to walk.
  size_t recordSize;
  std::set<size_t> emptySlots;  // every other slot is expected set
  // When set, the walk expects null in every slot of the group, whatever emptySlots says.
  bool filledByLaterService;    // the group's service fills it when it joins the module
};

// Every group the builder points at, with the slots it leaves empty.
std::vector<GroupExpectation> Expectations() {
  // Slots count from zero, so the last of the 55 OpenGles slots is 54.
  std::set<size_t> openGlesEmpty = {11, 13, 16, 23, 33, 44, 45};
  std::set<size_t> frameBufferHostSlots;
  // These are the slots expected to be empty: 2 to 15 of the 16, which leaves only slots 0 and 1
  // expected set.
  for (size_t slot = 2; slot < 16; ++slot) frameBufferHostSlots.insert(slot);
  return {
      {SI_Group_MainStage, sizeof(SI_MainStageFncs), {1, 4}, false},
      {SI_Group_MainStageDebug, sizeof(SI_MainStageDebugFncs), {}, false},
      {SI_Group_MainStageFrameBuffer, sizeof(SI_MainStageFrameBufferFncs), frameBufferHostSlots, false},
      {SI_Group_KeyInput, sizeof(SI_KeyInputFncs), {}, false},
      {SI_Group_TextRendering, sizeof(SI_TextRenderingFncs), {11, 12}, false},
      {SI_Group_MainStageError, sizeof(SI_MainStageErrorFncs), {}, false},
      {SI_Group_DeviceControl, sizeof(SI_DeviceControlFncs), {}, false},
      {SI_Group_Mmi, sizeof(SI_MmiFncs), {}, false},
      {SI_Group_Video, sizeof(SI_VideoFncs), {}, false},
      {SI_Group_Svg, sizeof(SI_SvgFncs), {}, false},
      {SI_Group_CharacterEncoding, sizeof(SI_CharacterEncodingFncs), {}, false},
      {SI_Group_InLineTextEntry, sizeof(SI_InLineTextEntryFncs), {}, false},
      {SI_Group_ExternalApi, sizeof(SI_ExternalApiFncs), {}, false},
      {SI_Group_OpenGles, sizeof(SI_OpenGlesFncs), openGlesEmpty, false},
      {SI_Group_Misc, sizeof(SI_MiscFncs), {}, false},
      {SI_Group_DataAccess, sizeof(SI_DataAccessFncs), {}, false},
      // Browser navigation is answered now; the URL-stream slots come with URL streams.
      {SI_Group_UrlAccess, sizeof(SI_UrlAccessFncs), {}, false},
      {SI_Group_SoundControl, sizeof(SI_SoundControlFncs), {}, false},
      {SI_Group_Image, sizeof(SI_ImageFncs), {}, false},
      {SI_Group_Socket, sizeof(SI_SocketFncs), {}, false},
      {SI_Group_FileAccess, sizeof(SI_FileAccessFncs), {}, false},
      {SI_Group_NativeVideo, sizeof(SI_NativeVideoFncs), {}, false},
      {SI_Group_2dHwBlit, sizeof(SI_2dHwBlitFncs), {}, false},
  };
}

// Copies the pointer's bytes out instead of reading the record through another type, so one
// function serves every group. With 8-byte pointers, slot 2 is read from bytes 16 to 23. The
// caller must keep the slot inside the record, as nothing here checks the range.
bool SlotIsSet(const void* group, size_t slot) {
  SI_GenericFunc function;
  memcpy(&function, static_cast<const char*>(group) + slot * kSlotSize, kSlotSize);
  return function != nullptr;
}

class CallbackTableTest : public ::testing::Test {
 protected:
  // Builds the table before each test body runs. The second argument decides whether the digest
  // group is offered; a test that wants it builds the table again.
  CallbackTableTest() : manager(HostTestKernel()) { manager.InitializeSIFunctionTable(false, false); }

  const SI_Fncs* table() const { return manager.GetSIFunctionTable(); }
  // Group pointers are untyped, so the index and the record type in the cast must belong together;
  // the compiler can't notice a mismatch.
  const SI_MainStageFncs* mainStage() const {
    return static_cast<const SI_MainStageFncs*>(table()->groups[SI_Group_MainStage]);
  }

  MarqueeSIManager manager;
  // GoogleTest makes a new fixture for each test, so what the stage recorded in one test is not
  // seen by the next.
  FakeStage stage;
};

// The engine copies each group by its record's size: one pointer-sized slot per callback, so on a
// 32-bit build these are the copy sizes 20, 4, 64, 36, 28, 4, 52, 4, 56, 120, 12, 8, 12, 12, 20, 8,
// 4, 4, 4 and 24 bytes.
TEST(CallbackRecords, RecordsHoldTheSlotCountsOfTheirGroups) {
  struct Record {
    const char* name;
    size_t size;
    // Written by hand rather than derived from the size, since a derived count would agree with
    // any change to the record.
    size_t slots;
  };
  const Record records[] = {
      {"MainStage", sizeof(SI_MainStageFncs), 5},
      {"MainStageDebug", sizeof(SI_MainStageDebugFncs), 1},
      {"MainStageFrameBuffer", sizeof(SI_MainStageFrameBufferFncs), 16},
      {"DataAccess", sizeof(SI_DataAccessFncs), 9},
      {"UrlAccess", sizeof(SI_UrlAccessFncs), 7},
      {"KeyInput", sizeof(SI_KeyInputFncs), 1},
      {"TextRendering", sizeof(SI_TextRenderingFncs), 13},
      {"MainStageError", sizeof(SI_MainStageErrorFncs), 1},
      {"SoundControl", sizeof(SI_SoundControlFncs), 14},
      {"DeviceControl", sizeof(SI_DeviceControlFncs), 30},
      {"Mmi", sizeof(SI_MmiFncs), 13},
      {"Video", sizeof(SI_VideoFncs), 12},
      {"Image", sizeof(SI_ImageFncs), 3},
      {"Svg", sizeof(SI_SvgFncs), 1},
      {"CharacterEncoding", sizeof(SI_CharacterEncodingFncs), 2},
      {"InLineTextEntry", sizeof(SI_InLineTextEntryFncs), 3},
      {"Socket", sizeof(SI_SocketFncs), 3},
      {"FileAccess", sizeof(SI_FileAccessFncs), 5},
      {"NativeVideo", sizeof(SI_NativeVideoFncs), 2},
      {"ExternalApi", sizeof(SI_ExternalApiFncs), 3},
      {"OpenGles", sizeof(SI_OpenGlesFncs), 55},
      {"Misc", sizeof(SI_MiscFncs), 1},
      {"2dHwBlit", sizeof(SI_2dHwBlitFncs), 8},
      {"FLVStatus", sizeof(SI_FLVStatusFncs), 1},
      {"LocalSecurityDialog", sizeof(SI_LocalSecurityDialogFncs), 1},
      {"RTMPDigest", sizeof(SI_RTMPDigestFncs), 6},
      {"extension", sizeof(SI_FncsExtension), 3},
  };
  // MainStage, with 5 slots, must be 40 bytes where pointers take 8. A callback added to or
  // dropped from a record fails here until its row is changed too.
  for (const Record& record : records) EXPECT_EQ(record.size, record.slots * kSlotSize) << record.name;
  // The extension pointer follows the group pointers and the reserved word.
  EXPECT_EQ(SI_FNCS_BASE_SIZE, offsetof(SI_Fncs, groups) + SI_GroupCount * sizeof(void*));
  EXPECT_GT(size_t(SI_FNCS_EXTENDED_SIZE), offsetof(SI_Fncs, extension));
}

TEST_F(CallbackTableTest, HeadAnnouncesVersionOneAndTheBaseSize) {
  const SI_Fncs* head = table();
  EXPECT_EQ(static_cast<const void*>(head), static_cast<const void*>(&manager));  // first in the manager
  EXPECT_EQ(head->version, 1);
  // Eight bytes of head plus the group pointers. The extension pointer is not counted, in keeping
  // with the null extension expected below.
  EXPECT_EQ(head->size, 8 + SI_GroupCount * sizeof(void*));
  EXPECT_EQ(head->hostWord, 0u);
  EXPECT_EQ(head->extension, nullptr);
  // These groups stay null in the fixture's build; for the digest group that depends on the second
  // build argument.
  for (int group : {SI_Group_FLVStatus, SI_Group_LocalSecurityDialog, SI_Group_Reserved, SI_Group_RTMPDigest})
    EXPECT_EQ(head->groups[group], nullptr) << group;
}

TEST_F(CallbackTableTest, GroupsPointIntoTheManagersOwnBlockInGroupOrder) {
  const char* blockStart = reinterpret_cast<const char*>(table());
  const char* blockEnd = blockStart + sizeof(MarqueeSIManager::SIFunctionTable);
  // Starts on the last byte of the head, so a first record placed directly after the head still
  // passes the strict comparison below.
  const char* previous = blockStart + sizeof(SI_Fncs) - 1;
  // Each record must start above the one before it, so two groups sharing a record, or records
  // laid out in another order than the group numbers, fail.
  for (int group = 0; group <= SI_Group_2dHwBlit; ++group) {
    const char* record = static_cast<const char*>(table()->groups[group]);
    // Stops the test at a null pointer, which would otherwise become the address the next group is
    // compared with.
    ASSERT_NE(record, nullptr) << group;
    EXPECT_GT(record, previous) << group;
    // Only the start of the record is compared with the end of the block, not its last byte.
    EXPECT_LT(record, blockEnd) << group;
    previous = record;
  }
}

TEST_F(CallbackTableTest, EverySlotTheEngineMayCallIsSet) {
  // A set, so a group listed twice in the expectations counts once and can't hide a missing one.
  std::set<int> walked;
  for (const GroupExpectation& expected : Expectations()) {
    walked.insert(expected.group);
    const void* group = table()->groups[expected.group];
    ASSERT_NE(group, nullptr) << expected.group;
    size_t slots = expected.recordSize / kSlotSize;
    for (size_t slot = 0; slot < slots; ++slot) {
      // The check works both ways: a callback in a slot listed as empty fails just like a missing
      // one. For MainStage, slots 0, 2 and 3 must be set and slots 1 and 4 must be null.
      bool wanted = !expected.filledByLaterService && expected.emptySlots.count(slot) == 0;
      EXPECT_EQ(SlotIsSet(group, slot), wanted) << "group " << expected.group << " slot " << slot;
    }
  }
  // Group numbers start at zero, hence the one added. A group in this range without a row in
  // Expectations would not be walked at all, and this count is what reports it.
  EXPECT_EQ(walked.size(), size_t(SI_Group_2dHwBlit + 1));  // every group the builder points at
}

TEST_F(CallbackTableTest, TheDigestGroupIsOfferedOnlyWhenAsked) {
  // Builds the table twice on the same manager, first with the group and then without, so the
  // second half also proves that a rebuild clears the pointer left by the first.
  manager.InitializeSIFunctionTable(false, true);
  EXPECT_EQ(table()->groups[SI_Group_RTMPDigest], &manager.GetImplTable()->rtmpDigest);
  manager.InitializeSIFunctionTable(false, false);
  EXPECT_EQ(table()->groups[SI_Group_RTMPDigest], nullptr);
}

TEST_F(CallbackTableTest, UnsupportedGroupsAndDeviceCallbacksAreRecordedAsUnimplemented) {
  // The builder numbers groups in the order their setters run.
  const std::vector<uint32_t> groups = {glint::kBuilderGroupExternalApi,   glint::kBuilderGroupInLineTextEntry,
                                        glint::kBuilderGroupKeyInput,      glint::kBuilderGroupMmi,
                                        glint::kBuilderGroupOpenGles,      glint::kBuilderGroupSvg,
                                        glint::kBuilderGroupTextRendering, glint::kBuilderGroupVideo};
  const std::vector<uint32_t> callbacks = {28, 31, 36, 37, 39, 41, 42, 43,  44,  46, 47,
                                           48, 49, 50, 52, 53, 54, 55, 176, 177, 178};
  auto contents = [](const glint::KXArray<uint32_t>& array) {
    return std::vector<uint32_t>(array.GetData(), array.GetData() + array.GetLength());
  };
  // Comparing whole vectors checks order and length as well as content, so a group recorded twice
  // fails too.
  EXPECT_EQ(contents(manager.GetUnimplementedGroups()), groups);
  EXPECT_EQ(contents(manager.GetUnimplementedCallbacks()), callbacks);
}

TEST(CallbackTableCleanup, ProceduresRunInRegistrationOrderWhenTheManagerGoes) {
  std::vector<std::string> calls;
  // The lambda below captures nothing and so can become a plain function pointer; it reaches the
  // local vector through this static pointer, which must be set before the manager is destroyed.
  static std::vector<std::string>* log = nullptr;
  log = &calls;
  // The manager keeps only the addresses of these strings and uses them in its destructor, so they
  // must be declared outside the inner block to outlive it.
  std::string first = "first";
  std::string second = "second";
  {
    MarqueeSIManager manager(HostTestKernel());
    auto record = [](void* argument) { log->push_back(*static_cast<std::string*>(argument)); };
    ASSERT_TRUE(manager.RegisterCleanupProc(record, &first));
    ASSERT_TRUE(manager.RegisterCleanupProc(record, &second));
    // Registering must not run anything; the procedures run when the closing brace destroys the
    // manager.
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(CallbackTableTest, MemoryComesFromTheWatchdogIn32KUnits) {
  EXPECT_EQ(mainStage()->Malloc(stage.player(), 3), &stage.memory);
  EXPECT_EQ(mainStage()->Malloc(stage.player(), 0xFFFF), &stage.memory);
  // Three units are 3 * 32768 = 98304 bytes. The largest count, 65535, gives 2147450880 bytes;
  // taken as a signed 16-bit number it would turn into -1.
  EXPECT_EQ(stage.requestedBytes, (std::vector<size_t>{98304, size_t(0xFFFF) * 32768}));
  stage.refuseMemory = true;
  // A refused request must come back as null rather than as some other block.
  EXPECT_EQ(mainStage()->Malloc(stage.player(), 1), nullptr);
  mainStage()->Free(stage.player(), &stage.memory);
  EXPECT_EQ(stage.freedBlocks, (std::vector<void*>{&stage.memory}));
}

TEST_F(CallbackTableTest, FrameIntervalsReachThePacingInNanoseconds) {
  stage.rootFrameIntervalMs = 33;
  // The two intervals have different sources: the argument, 40 ms, becomes the tick interval,
  // while the stage's own 33 ms becomes the frame interval. Different numbers show that they
  // aren't swapped.
  mainStage()->UpdateFrameInterval(stage.player(), 40);
  EXPECT_EQ(stage.intervalPlayer, stage.player());
  EXPECT_EQ(stage.tickInterval, 40000000);
  EXPECT_EQ(stage.frameInterval, 33000000);
  mainStage()->UpdateFrameInterval(stage.player(), 0xFFFFFFFFu);
  // The largest interval gives 4294967295000000 ns, which needs a 64-bit product and an argument
  // widened as unsigned; otherwise it would wrap or turn negative.
  EXPECT_EQ(stage.tickInterval, int64_t(0xFFFFFFFFu) * 1000000);
}

TEST_F(CallbackTableTest, TraceOutputKeepsOnlyTheTracedText) {
  struct Case {
    const char* name;
    const char* text;
    int32_t value;
    uint32_t flags;
    const char* trace;
  };
  // A text that begins with the trace call and its opening quote is printed without that wrapping
  // and with a newline added. Flags 6 leaves the lowest bit clear, so that row shows the other two
  // bits don't turn trace lines on.
  const Case cases[] = {
      {"closed call", "trace(\"hello world\")", 0, 1, "GLINT_TRACE: hello world\n"},
      {"cut before the closing", "trace(\"hello wor", 0, 1,
       "GLINT_TRACE: hello wor\nGLINT_TRACE: (truncated by Vireo)\n"},
      {"one character", "trace(\"h", 0, 1, "GLINT_TRACE: h\n"},
      {"empty trace", "trace(\"\")", 0, 1, "GLINT_TRACE: \n"},
      {"only the prefix", "trace(\"", 0, 1, "GLINT_TRACE: \n"},
      {"trace lines off", "trace(\"hello\")", 0, 6, ""},
      {"non-zero value", "trace(\"hello\")", 1, 1, ""},
      {"not a trace", "debug(\"hello\")", 0, 1, ""},
      {"prefix without quote", "trace(hello)", 0, 1, ""},
  };
  const SI_MainStageDebugFncs* debug =
      static_cast<const SI_MainStageDebugFncs*>(table()->groups[SI_Group_MainStageDebug]);
  for (const Case& c : cases) {
    stage.traceFlags = c.flags;
    // A new capture for each case, so the text compared below belongs to this call alone.
    TraceCapture trace;
    debug->Debug(stage.player(), c.text, c.value);
    EXPECT_EQ(trace.text(), c.trace) << c.name;
  }
  TraceCapture trace;
  // The last row left the flags at 1, so the empty output comes from the null text and not from
  // trace lines being off.
  debug->Debug(stage.player(), nullptr, 0);
  EXPECT_EQ(trace.text(), "");
}

TEST_F(CallbackTableTest, FrameBufferLocksOncePerTick) {
  // Only the address matters in this test; the value is never looked at.
  int pixels = 0;
  stage.planePixels = &pixels;
  const SI_MainStageFrameBufferFncs* frameBuffer =
      static_cast<const SI_MainStageFrameBufferFncs*>(table()->groups[SI_Group_MainStageFrameBuffer]);
  EXPECT_EQ(frameBuffer->GetLockedFrameBuffer(stage.player()), &pixels);
  frameBuffer->UnlockFrameBuffer(stage.player(), &pixels);
  EXPECT_EQ(frameBuffer->GetLockedFrameBuffer(stage.player()), &pixels);
  // Two requests with an unlock between them take the plane's lock once, so the second request is
  // answered with the pixels kept for the tick.
  EXPECT_EQ(stage.planeLocks, 1);
  EXPECT_EQ(stage.tickPixels, &pixels);  // unlocking is the player thread's, after the tick
}

TEST_F(CallbackTableTest, ErrorsAndPluginInfoReachTheInstance) {
  const SI_MainStageErrorFncs* errors =
      static_cast<const SI_MainStageErrorFncs*>(table()->groups[SI_Group_MainStageError]);
  errors->NotifyError(stage.player(), 7);
  // A negative code must arrive with its sign, since the codes are signed 16-bit numbers.
  errors->NotifyError(stage.player(), -1);
  EXPECT_EQ(stage.errorCodes, (std::vector<int16_t>{7, -1}));

  const SI_MiscFncs* misc = static_cast<const SI_MiscFncs*>(table()->groups[SI_Group_Misc]);
  EXPECT_EQ(misc->GetPluginInfo(stage.player(), nullptr), nullptr);
  int record = 0;
  // Any distinct address will do as the record, because the test compares the pointer and never
  // reads through it.
  stage.pluginInfo = reinterpret_cast<PluginInfo*>(&record);
  EXPECT_EQ(misc->GetPluginInfo(stage.player(), nullptr), stage.pluginInfo);
}

TEST_F(CallbackTableTest, TheMillisecondClockFollowsTheKernelClock) {
  // Reads the kernel clock on both sides of the call, so the test needs no fixed time and no
  // tolerance. Equal values must pass, as all three readings can fall within the same millisecond.
  int64_t before = HostTestKernel()->Now() / 1000000;
  int64_t now = SI_GetTime();
  int64_t after = HostTestKernel()->Now() / 1000000;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST_F(CallbackTableTest, UnsupportedTextAndInputSlotsAnswerZero) {
  const SI_TextRenderingFncs* text = static_cast<const SI_TextRenderingFncs*>(table()->groups[SI_Group_TextRendering]);
  PX_Object* player = stage.player();
  // Points to itself, which gives a known value that isn't null: a callback that stored either a
  // font or null would be noticed.
  void* font = &font;
  EXPECT_EQ(text->CreateFont(player, nullptr, &font), 0);
  EXPECT_EQ(font, &font);  // no font is made
  EXPECT_EQ(text->DeviceTextOut(player, 1, nullptr, nullptr, nullptr, 3, 4), 0);
  EXPECT_EQ(text->ComplexLineBreak(player, 1, nullptr, nullptr), 0);
  EXPECT_EQ(text->DestroyFont(player, nullptr), 0);
  EXPECT_EQ(text->GetBitmapInfo(player, 1, nullptr, nullptr), 0);
  EXPECT_EQ(text->GetCharacterInfo(player, 1, nullptr, nullptr), 0);
  uint32_t width = 77;
  EXPECT_EQ(text->GetTextWidth(player, 1, nullptr, &width), 0);
  EXPECT_EQ(width, 77u);
  EXPECT_EQ(text->SelectFont(player, nullptr), 0);
  // Different starting values, so a callback that wrote to any of these or mixed them up would
  // show in the checks below.
  int16_t ascent = 5, descent = 6;
  uint16_t leading = 7;
  text->BeginTextDraw(player);
  text->GetFontMetrics(player, 1, &ascent, &descent, &leading);
  text->EndTextDraw(player);
  EXPECT_EQ(ascent, 5);
  EXPECT_EQ(descent, 6);
  EXPECT_EQ(leading, 7);

  const SI_KeyInputFncs* keys = static_cast<const SI_KeyInputFncs*>(table()->groups[SI_Group_KeyInput]);
  // This call and the input-method calls below return nothing, so the test asks only that they can
  // be called with null arguments and come back.
  keys->GetInputText(player, nullptr, nullptr, 0, 0);
  const SI_InLineTextEntryFncs* ime =
      static_cast<const SI_InLineTextEntryFncs*>(table()->groups[SI_Group_InLineTextEntry]);
  ime->EnableIME(player, nullptr);
  ime->DisableIME(player);
  ime->DrawFullScreenInputModeIndicator(player, nullptr, nullptr);
}

// Groups the engine never copies still answer: their stubs are called here with the types they
// were made with.
TEST_F(CallbackTableTest, GroupsTheEngineNeverCallsStillAnswerZeroOrEchoTheirArgument) {
  // Slots are stored under one generic function type, and calling a function through the wrong
  // type is undefined, so each is cast back before the call.
  typedef intptr_t (*AnswerFunc)(PX_Object*);
  typedef intptr_t (*EchoFunc)(PX_Object*, intptr_t);
  typedef void (*QuietFunc)(PX_Object*);
  MarqueeSIManager::SIFunctionTable* impl = manager.GetImplTable();
  PX_Object* player = stage.player();
  for (SI_GenericFunc slot : impl->mmi.slots) EXPECT_EQ(reinterpret_cast<AnswerFunc>(slot)(player), 0);
  for (SI_GenericFunc slot : impl->externalApi.slots) EXPECT_EQ(reinterpret_cast<AnswerFunc>(slot)(player), 0);
  reinterpret_cast<QuietFunc>(impl->svg.slots[0])(player);
  for (size_t slot = 0; slot < 55; ++slot) {
    SI_GenericFunc function = impl->openGles.slots[slot];
    // The slots left empty in this group have no stub to call.
    if (function == nullptr) continue;
    // The first two slots return a value, while the others are called as functions without a
    // result.
    if (slot < 2)
      EXPECT_EQ(reinterpret_cast<AnswerFunc>(function)(player), 0);
    else
      reinterpret_cast<QuietFunc>(function)(player);
  }
  for (size_t slot = 0; slot < 12; ++slot) {
    SI_GenericFunc function = impl->video.slots[slot];
    // Slots 2, 8, 9 and 10 must return their second argument and the other eight return zero. The
    // argument is 1234 so that an echo can't be mistaken for a zero answer.
    bool echoes = slot == 2 || (slot >= 8 && slot <= 10);
    if (echoes)
      EXPECT_EQ(reinterpret_cast<EchoFunc>(function)(player, 1234), 1234) << slot;
    else
      EXPECT_EQ(reinterpret_cast<AnswerFunc>(function)(player), 0) << slot;
  }
}

}  // namespace
