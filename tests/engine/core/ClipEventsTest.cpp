// Clip events over written movies and written clip-action data: reading the records by the
// movie's version, the order in which a clip's events are queued, the once-per-frame mask,
// clips removed while their events are sent, and malformed records.
#include "TestPlayer.h"

#include "common/ByteWriter.h"
#include "core/display/ClipEvents.h"
#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/swf/SParser.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "support/PlayerState.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using swf::Bytes;
using swf::ClipActionRecord;
using swf::ClipActions;
using swf::Placement;
using swf::SwfMovie;
using swf::Tag;

using Log = std::vector<std::string>;

// An action block that only tells which handler it is: its first byte is a letter. The
// blocks run, so the letters used are actions that run on an empty stack.
Bytes Handler(char letter) { return Bytes{uint8_t(letter), 0x00}; }

ClipActionRecord Record(uint32_t events, char letter, uint8_t keyCode = 0) {
  return ClipActionRecord{events, keyCode, Handler(letter)};
}

Bytes WriteActions(const std::vector<ClipActionRecord>& records, int version) {
  ByteWriter w;
  swf::WriteClipActions(w, ClipActions{records, {}}, version);
  return w.Take();
}

Tag PlaceClip(uint16_t id, uint16_t depth, const char* name, const std::vector<ClipActionRecord>& records,
              bool third = false) {
  Placement p;
  p.depth = depth;
  p.characterId = id;
  p.name = name;
  if (!records.empty()) p.clipActions = ClipActions{records, {}};
  return third ? swf::PlaceObject3(p) : swf::PlaceObject2(p);
}

class ClipEventsTest : public ObservedPlayerFixture {
 protected:
  Log Tick() {
    log.clear();
    TickAsHost(player, false);
    return log;
  }

  SObject* Clip(const char* name, SObject* parent = nullptr) {
    if (!parent) parent = player->RootMovie().rootObject;
    for (SObject* o = parent ? parent->bottomChild : nullptr; o; o = o->above) {
      if (o->name && std::string(o->name) == name) return o;
    }
    return nullptr;
  }

  // Clip events as "<handler letter> <clip name>", on another list than the action list with
  // the list number; the length handed over is the handler's bytes.
  void ActionQueued(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t length) override {
    if (length == 0x7FFFFFFF) return;  // frame actions
    if (checkLength) {
      EXPECT_EQ(length, 2);
    }
    EXPECT_GE(offset, 0);
    const char* name = thread->rootObject && thread->rootObject->name ? thread->rootObject->name : "?";
    std::string entry = std::string(1, char(code[0])) + " " + name;
    if (list != DisplayList::kActionList) entry += " list" + std::to_string(list);
    log.push_back(entry);
    if (onQueued) onQueued(thread, char(code[0]));
  }

  Log log;
  std::function<void(ScriptThread*, char)> onQueued;
  bool checkLength = true;
};

struct OrderCase {
  int version;
  bool third;
};

class ClipEventsOrderTest : public ClipEventsTest, public ::testing::WithParamInterface<OrderCase> {};

// A clip's handlers queue initialize and load when it is placed, enterFrame every frame and
// unload when it is removed, whatever the version's field width and placement tag.
TEST_P(ClipEventsOrderTest, PlacementFramesAndRemovalQueueTheirHandlersInOrder) {
  const OrderCase c = GetParam();
  const std::vector<ClipActionRecord> records = {Record(swf::kEventUnload, 'U'), Record(swf::kEventEnterFrame, 'E'),
                                                 Record(swf::kEventLoad, 'L'), Record(swf::kEventInitialize, 'I'),
                                                 Record(swf::kEventLoad | swf::kEventEnterFrame, 'C')};
  SwfMovie movie(uint8_t(c.version), kStage);
  movie.Add({swf::DefineSprite(2, {swf::ShowFrame(), swf::ShowFrame()}), PlaceClip(2, 1, "a", records, c.third),
             swf::ShowFrame()});
  movie.Add(swf::ShowFrame());
  movie.Add({swf::RemoveObject2(1), swf::ShowFrame()});
  movie.Add(swf::ShowFrame());
  LoadWhole(movie);
  EXPECT_EQ(log, (Log{"I a list1", "L a", "C a"}));
  SObject* clip = Clip("a");
  ASSERT_NE(clip, nullptr);
  ScriptThread* thread = clip->thread;
  EXPECT_TRUE(thread->flags & ScriptThread::kLoadEventAtPlace);
  EXPECT_EQ(thread->clipEvents.GetEventFlags(), 0x207u);
  EXPECT_EQ(thread->clipEvents.version, c.version);
  EXPECT_EQ(Tick(), (Log{"E a", "C a"}));
  EXPECT_TRUE(thread->HasOnEnterFrame());
  // The clip's frame comes before its parent's, which removes it.
  EXPECT_EQ(Tick(), (Log{"E a", "C a", "U a"}));
  EXPECT_EQ(Clip("a"), nullptr);
  EXPECT_EQ(Tick(), Log{});
}

INSTANTIATE_TEST_SUITE_P(Versions, ClipEventsOrderTest,
                         ::testing::Values(OrderCase{5, false}, OrderCase{6, false}, OrderCase{8, false},
                                           OrderCase{8, true}));

// Unload reaches the clips inside a removed clip before the clip itself.
TEST_F(ClipEventsTest, UnloadReachesNestedClipsFirst) {
  SwfMovie movie(8, kStage);
  movie.Add({swf::DefineSprite(3, {swf::ShowFrame()}),
             swf::DefineSprite(2, {PlaceClip(3, 1, "inner", {Record(swf::kEventUnload, 'U')}), swf::ShowFrame()}),
             PlaceClip(2, 1, "outer", {Record(swf::kEventUnload, 'V')}), PlaceClip(2, 2, "other", {}),
             swf::ShowFrame()});
  movie.Add({swf::RemoveObject2(1), swf::ShowFrame()});
  LoadWhole(movie);
  ASSERT_NE(Clip("inner", Clip("outer")), nullptr);
  EXPECT_EQ(Tick(), (Log{"U inner", "V outer"}));
  EXPECT_EQ(Clip("outer"), nullptr);
  EXPECT_NE(Clip("other"), nullptr);
}

TEST(ClipEventInfo, OncePerFrameEventsAreSentOnceAndOthersAlways) {
  struct Case {
    int32_t bit;
    bool deliveredAfterSet;
  };
  for (Case c : {Case{0x1, true}, Case{0x2, true}, Case{0x4, true}, Case{0x100, true}, Case{0x200, true},
                 Case{0x40000, true}, Case{0x8, false}, Case{0x400, false}, Case{0x20000, false}}) {
    SCOPED_TRACE(c.bit);
    EventInfo info;
    EXPECT_FALSE(info.IsDirty(c.bit));
    info.SetDirty(c.bit);
    EXPECT_EQ(info.IsDirty(c.bit), c.deliveredAfterSet);
  }
  // Values that are not one event are never sent.
  EventInfo info;
  for (int32_t bit : {0, 0x3, 0x80000, int32_t(0x80000000), -1}) EXPECT_TRUE(info.IsDirty(bit)) << bit;
}

TEST(ClipEventNames, IndexesFollowTheEventTable) {
  EXPECT_EQ(BehaviorList::GetEventIndex(0x1), 0);
  EXPECT_EQ(BehaviorList::GetEventIndex(0x20000), 17);
  EXPECT_EQ(BehaviorList::GetEventIndex(0x40000), 18);
  EXPECT_EQ(BehaviorList::GetEventIndex(0x3), -1);
  EXPECT_EQ(BehaviorList::GetEventIndex(0x80000), -1);
  EXPECT_EQ(BehaviorList::GetEventMethodIndex("onLoad"), 0);
  EXPECT_EQ(BehaviorList::GetEventMethodIndex("onDragOut"), 16);
  EXPECT_EQ(BehaviorList::GetEventMethodIndex("onConstruct"), 18);
  EXPECT_EQ(BehaviorList::GetEventMethodIndex("onKeyPress"), -1);
  EXPECT_EQ(BehaviorList::GetEventMethodIndex("onload"), -1);
  EXPECT_EQ(BehaviorList::GetEventMethodIndex(nullptr), -1);
}

// Clip-action data handed straight to a timeline's list; the data lies in a buffer of its
// exact size, so that a read past it is reported.
class ClipEventsListTest : public ClipEventsTest {
 protected:
  void SetUp() override {
    ClipEventsTest::SetUp();
    thread = std::make_unique<ScriptThread>();
    thread->displayList = &player->DisplayObjects();
    thread->clipEvents.SetThread(thread.get());
  }
  void TearDown() override {
    thread.reset();
    ClipEventsTest::TearDown();
  }

  bool Add(const Bytes& bytes, int version) {
    data = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.get());
    return thread->clipEvents.AddStaticActions(data.get(), uint32_t(bytes.size()), version, nullptr);
  }

  Log Send(int32_t bit, int keyCode = 0, int useFourthList = 0, int list = BehaviorList::kNoList) {
    log.clear();
    thread->clipEvents.DoEvent(bit, keyCode, 0, useFourthList, list);
    return log;
  }

  std::unique_ptr<ScriptThread> thread;
  std::unique_ptr<uint8_t[]> data;
};

TEST_F(ClipEventsListTest, EventFieldsAreSixteenBitsUpToVersionFiveAndThirtyTwoAfter) {
  const std::vector<ClipActionRecord> records = {Record(swf::kEventPress, 'P'), Record(swf::kEventDragOut, 'D')};
  for (int version : {3, 5, 6, 9}) {
    SCOPED_TRACE(version);
    const std::vector<ClipActionRecord> used = version <= 5 ? std::vector<ClipActionRecord>{records[0]} : records;
    Bytes bytes = WriteActions(used, version);
    EXPECT_EQ(bytes.size(), version <= 5 ? 2u + 2 + (2 + 4 + 2) + 2 : 2u + 4 + 2 * (4 + 4 + 2) + 4);
    ASSERT_TRUE(Add(bytes, version));
    EXPECT_EQ(thread->clipEvents.GetEventFlags(), version <= 5 ? 0x400u : 0x10400u);
    SParser parser;
    parser.Attach(nullptr, data.get(), 2, version, int32_t(bytes.size()));
    EXPECT_EQ(thread->clipEvents.GetEventFlags(parser), version <= 5 ? 0x400u : 0x10400u);
    EXPECT_EQ(parser.pos, version <= 5 ? 4 : 6);
    SetDeviceCapabilities(player, PlayerScreen::kDeviceMouse);
    EXPECT_EQ(Send(swf::kEventPress), Log{"P ?"});
    EXPECT_EQ(Send(swf::kEventDragOut), version <= 5 ? Log{} : Log{"D ?"});
  }
  // Data written with 32-bit fields read with 16-bit ones sees other records: the union's
  // high half becomes the first record's events, and nothing answers a press.
  ASSERT_TRUE(Add(WriteActions(records, 6), 5));
  EXPECT_EQ(Send(swf::kEventPress), Log{});
}

TEST_F(ClipEventsListTest, KeyPressRecordsAnswerOnlyTheirKey) {
  ASSERT_TRUE(Add(WriteActions({Record(swf::kEventKeyPress, 'K', 13), Record(swf::kEventKeyPress, 'Q', 81),
                                Record(swf::kEventKeyPress | swf::kEventEnterFrame, 'E', 13)},
                               6),
                  6));
  EXPECT_EQ(Send(swf::kEventKeyPress, 13), (Log{"K ?", "E ?"}));
  EXPECT_EQ(Send(swf::kEventKeyPress, 81), Log{"Q ?"});
  EXPECT_EQ(Send(swf::kEventKeyPress, 14), Log{});
  // Another event that a key-press record also names does not depend on the key.
  EXPECT_EQ(Send(swf::kEventEnterFrame, 0), Log{"E ?"});
}

TEST_F(ClipEventsListTest, OncePerFrameMaskAndTheListEachEventGoesTo) {
  ASSERT_TRUE(Add(WriteActions({Record(swf::kEventLoad, 'L'), Record(swf::kEventEnterFrame, 'E'),
                                Record(swf::kEventInitialize, 'I'), Record(swf::kEventMouseDown, 'M'),
                                Record(swf::kEventKeyDown, 'K')},
                               7),
                  7));
  SetDeviceCapabilities(player, PlayerScreen::kDeviceStylus);
  EXPECT_EQ(Send(swf::kEventLoad), Log{"L ?"});
  EXPECT_EQ(Send(swf::kEventLoad), Log{});
  EXPECT_EQ(Send(swf::kEventInitialize), Log{"I ? list1"});
  EXPECT_EQ(Send(swf::kEventInitialize), Log{});
  // enterFrame empties the delivered set, and is itself sent each time.
  EXPECT_EQ(Send(swf::kEventEnterFrame), Log{"E ?"});
  EXPECT_EQ(Send(swf::kEventEnterFrame), Log{"E ?"});
  EXPECT_EQ(Send(swf::kEventLoad, 0, 1), Log{"L ? list3"});
  EXPECT_EQ(Send(swf::kEventInitialize, 0, 0, 2), Log{"I ? list2"});
  // Repeatable events are sent every time.
  EXPECT_EQ(Send(swf::kEventMouseDown), Log{"M ?"});
  EXPECT_EQ(Send(swf::kEventMouseDown), Log{"M ?"});
  EXPECT_EQ(Send(swf::kEventKeyDown), Log{"K ?"});
  EXPECT_EQ(Send(swf::kEventKeyDown), Log{"K ?"});
  EXPECT_EQ(Send(swf::kEventLoad | swf::kEventEnterFrame), Log{});
}

TEST_F(ClipEventsListTest, MouseEventsNeedAPointingDevice) {
  const std::vector<ClipActionRecord> records = {
      Record(swf::kEventMouseMove, 'a'),      Record(swf::kEventMouseDown, 'b'), Record(swf::kEventMouseUp, 'c'),
      Record(swf::kEventReleaseOutside, 'd'), Record(swf::kEventDragOver, 'e'),  Record(swf::kEventDragOut, 'f'),
      Record(swf::kEventPress, 'g'),          Record(swf::kEventRollOver, 'h'),  Record(swf::kEventKeyUp, 'i')};
  ASSERT_TRUE(Add(WriteActions(records, 6), 6));
  for (uint32_t device : {0u, uint32_t(PlayerScreen::kDeviceMouse)}) {
    SetDeviceCapabilities(player, device);
    Log sent;
    for (const ClipActionRecord& r : records) {
      for (const std::string& entry : Send(int32_t(r.events))) sent.push_back(entry);
    }
    if (device) {
      EXPECT_EQ(sent.size(), records.size());
    } else {
      EXPECT_EQ(sent, (Log{"g ?", "h ?", "i ?"}));
    }
  }
}

TEST_F(ClipEventsListTest, LoadAndUnloadHandlersAreKnownByTheirActions) {
  ASSERT_TRUE(Add(WriteActions({Record(swf::kEventEnterFrame, 'E'), Record(swf::kEventUnload, 'U'),
                                Record(swf::kEventKeyPress | swf::kEventLoad, 'L', 9)},
                               6),
                  6));
  const BehaviorList& events = thread->clipEvents;
  const uint8_t* base = events.embedded.records;
  // Records: events (4), size (4), body; the key-press record's body follows its key code.
  const uint8_t* enterFrame = base + 8;
  const uint8_t* unload = enterFrame + 2 + 8;
  const uint8_t* load = unload + 2 + 8 + 1;
  ASSERT_EQ(*enterFrame, 'E');
  ASSERT_EQ(*unload, 'U');
  ASSERT_EQ(*load, 'L');
  EXPECT_FALSE(events.IsLoadUnload(enterFrame, -1));
  EXPECT_TRUE(events.IsLoadUnload(unload, -1));
  EXPECT_TRUE(events.IsLoadUnload(load, -1));
  EXPECT_FALSE(events.IsLoadUnload(load - 1, -1));
  EXPECT_TRUE(events.IsLoadUnload(nullptr, 0));
  EXPECT_TRUE(events.IsLoadUnload(nullptr, 2));
  EXPECT_FALSE(events.IsLoadUnload(load, 1));
}

// Malformed records end their block: what came before them is still queued.
TEST_F(ClipEventsListTest, MalformedRecordsEndTheirBlock) {
  auto header = [](ByteWriter& w) {
    w.U16(0);
    w.U32(0xFFFFFFFF);
    w.U32(swf::kEventLoad);
    w.U32(2);
    w.Raw(Handler('A'));
  };
  struct Case {
    const char* what;
    std::function<void(ByteWriter&)> tail;
  };
  const Case cases[] = {
      {"size beyond the data",
       [](ByteWriter& w) {
         w.U32(swf::kEventLoad);
         w.U32(3);
         w.Raw(Handler('B'));
       }},
      {"negative size",
       [](ByteWriter& w) {
         w.U32(swf::kEventLoad);
         w.U32(0x80000002);
         w.Raw(Handler('B'));
       }},
      {"key press without its key",
       [](ByteWriter& w) {
         w.U32(swf::kEventLoad | swf::kEventKeyPress);
         w.U32(0);
       }},
      {"events cut short", [](ByteWriter& w) { w.U16(swf::kEventLoad); }},
      {"size cut short",
       [](ByteWriter& w) {
         w.U32(swf::kEventLoad);
         w.U16(2);
       }},
      {"no end", [](ByteWriter&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteWriter w;
    header(w);
    c.tail(w);
    ASSERT_TRUE(Add(w.Take(), 6));
    thread->eventInfo.Clear();
    EXPECT_EQ(Send(swf::kEventLoad), Log{"A ?"});
  }
  // Data too short for the reserved field and the union is refused.
  thread = std::make_unique<ScriptThread>();
  thread->displayList = &player->DisplayObjects();
  thread->clipEvents.SetThread(thread.get());
  EXPECT_FALSE(Add(Bytes{0, 0, 1}, 5));
  EXPECT_FALSE(Add(Bytes{0, 0, 1, 0, 0}, 6));
  EXPECT_EQ(thread->clipEvents.first, nullptr);
  EXPECT_EQ(Send(swf::kEventLoad), Log{});
}

// Every cut and every changed byte of clip-action data is read within its bytes.
TEST_F(ClipEventsListTest, CutAndFlippedDataIsReadWithinItsBytes) {
  checkLength = false;
  for (int version : {5, 6}) {
    const Bytes good =
        WriteActions({Record(swf::kEventLoad | swf::kEventEnterFrame, 'L'),
                      Record(version > 5 ? swf::kEventKeyPress | swf::kEventUnload : swf::kEventUnload, 'K', 13),
                      Record(swf::kEventMouseDown, 'M')},
                     version);
    auto sendAll = [&](const Bytes& bytes) {
      thread = std::make_unique<ScriptThread>();
      thread->displayList = &player->DisplayObjects();
      thread->clipEvents.SetThread(thread.get());
      if (!Add(bytes, version)) return;
      for (int bit = 0; bit < 20; ++bit) thread->clipEvents.DoEvent(int32_t(1) << bit, 13);
      thread->clipEvents.IsLoadUnload(data.get() + bytes.size() / 2, -1);
    };
    SetDeviceCapabilities(player, PlayerScreen::kDeviceMouse);
    for (size_t length = 0; length <= good.size(); ++length) sendAll(Bytes(good.begin(), good.begin() + long(length)));
    for (size_t at = 0; at < good.size(); ++at) {
      for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
        Bytes bytes = good;
        bytes[at] ^= flip;
        sendAll(bytes);
      }
    }
  }
}

// A clip removed by what its own enterFrame ran: the display list parks it for its unload
// work, so its unload is queued, the rest of its enterFrame records still are (they were due
// in the same pass), and the frame goes on with the other timelines.
TEST_F(ClipEventsTest, AClipRemovedWhileItsEventsAreSentEndsCleanly) {
  SwfMovie movie(8, kStage);
  movie.Add({swf::DefineSprite(2, {swf::ShowFrame(), swf::ShowFrame()}),
             PlaceClip(2, 1, "a",
                       {Record(swf::kEventEnterFrame, 'E'), Record(swf::kEventUnload, 'U'),
                        Record(swf::kEventEnterFrame, 'F')}),
             PlaceClip(2, 2, "b", {Record(swf::kEventEnterFrame, 'E')}), swf::ShowFrame()});
  movie.Add({swf::ShowFrame(), swf::ShowFrame(), swf::ShowFrame()});
  LoadWhole(movie);
  onQueued = [this](ScriptThread* thread, char letter) {
    if (letter != 'E' || !thread->rootObject || std::string(thread->rootObject->name) != "a") return;
    player->RootMovie().RemoveSprite(thread->rootObject, false);
  };
  EXPECT_EQ(Tick(), (Log{"E b", "E a", "U a", "F a"}));
  EXPECT_EQ(Clip("a"), nullptr);
  EXPECT_EQ(Tick(), Log{"E b"});
}

// A clip removed by what its own unload ran, while its parent's timeline removes it.
TEST_F(ClipEventsTest, AClipRemovedByItsUnloadHandlerEndsCleanly) {
  SwfMovie movie(6, kStage);
  movie.Add({swf::DefineSprite(3, {swf::ShowFrame()}),
             swf::DefineSprite(2, {PlaceClip(3, 1, "inner", {Record(swf::kEventUnload, 'U')}), swf::ShowFrame()}),
             PlaceClip(2, 1, "outer", {Record(swf::kEventUnload, 'V')}), swf::ShowFrame()});
  movie.Add({swf::RemoveObject2(1), swf::ShowFrame()});
  movie.Add(swf::ShowFrame());
  LoadWhole(movie);
  onQueued = [this](ScriptThread*, char letter) {
    if (letter == 'U') player->DisplayObjects().RemoveObject(player->RootMovie().rootObject, 1);
  };
  // The inner clip's handler removes the outer clip, which has unload work of its own: the
  // display list parks it and sends its unload too.
  EXPECT_EQ(Tick(), (Log{"U inner", "V outer"}));
  EXPECT_EQ(Clip("outer"), nullptr);
  EXPECT_EQ(Tick(), Log{});
}

// Events sent to every timeline reach them in the list's order, past one removed meanwhile.
TEST_F(ClipEventsTest, GlobalEventsReachEveryTimeline) {
  SwfMovie movie(7, kStage);
  movie.Add({swf::DefineSprite(2, {swf::ShowFrame()}), PlaceClip(2, 1, "a", {Record(swf::kEventMouseUp, 'M')}),
             PlaceClip(2, 2, "b", {Record(swf::kEventMouseUp, 'M')}),
             PlaceClip(2, 3, "c", {Record(swf::kEventMouseUp, 'M')}), swf::ShowFrame()});
  LoadWhole(movie);
  SetDeviceCapabilities(player, PlayerScreen::kDeviceMouse);
  log.clear();
  EXPECT_TRUE(BehaviorList::DoEventGlobally(player, swf::kEventMouseUp, 0));
  EXPECT_EQ(log, (Log{"M c", "M b", "M a"}));
  onQueued = [this](ScriptThread* thread, char) {
    if (std::string(thread->rootObject->name) == "c")
      player->DisplayObjects().RemoveObject(player->RootMovie().rootObject, 2);
  };
  log.clear();
  EXPECT_TRUE(BehaviorList::DoEventGlobally(player, swf::kEventMouseUp, 0));
  EXPECT_EQ(log, (Log{"M c", "M a"}));
  EXPECT_EQ(player->DisplayObjects().nextThreadInPass, nullptr);
  log.clear();
  EXPECT_FALSE(BehaviorList::DoEventGlobally(player, swf::kEventRollOut, 0));
}

// A clip of version 6 or later with button-state frames shows the frame of a pointer event;
// older clips stay where they are.
class ClipEventsButtonFramesTest : public ClipEventsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClipEventsButtonFramesTest, PointerEventsShowTheButtonStateFrames) {
  const int version = GetParam();
  SwfMovie movie(uint8_t(version), kStage);
  movie.Add({swf::DefineSprite(2, {swf::FrameLabel("_up"), swf::ShowFrame(), swf::FrameLabel("_over"), swf::ShowFrame(),
                                   swf::FrameLabel("_down"), swf::ShowFrame()}),
             PlaceClip(2, 1, "a", {}), swf::ShowFrame()});
  LoadWhole(movie);
  ScriptThread* thread = Clip("a")->thread;
  ASSERT_EQ(thread->curFrame, 0);
  struct Step {
    int32_t bit;
    int state;
    int32_t frame;
  };
  for (Step step :
       {Step{swf::kEventPress, 0, 2}, Step{swf::kEventDragOut, 0, 1}, Step{swf::kEventDragOut, 1, 0},
        Step{swf::kEventRollOver, 0, 1}, Step{swf::kEventMouseDown, 0, 1}, Step{swf::kEventReleaseOutside, 0, 0}}) {
    thread->clipEvents.DoEvent(step.bit, 0, step.state);
    EXPECT_EQ(thread->curFrame, version >= 6 ? step.frame : 0) << step.bit;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ClipEventsButtonFramesTest, ::testing::Values(5, 6));

}  // namespace
