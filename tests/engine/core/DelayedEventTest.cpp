// Delayed events: queue order, dropping before the player starts, prepending during
// processing, a handler that leaves a call context open, purging input and pending
// activations, restricted mode, URL stream events and the code names.
#include "TestPlayer.h"

#include "core/CoreGlobals.h"
#include "core/navigation/GlintKey.h"
#include "core/LoadStreams.h"
#include "net/socket/ASyncManager.h"
#include "net/url/URLStream.h"
#include "support/PlayerState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs a player's delayed event queue from outside: a test queues events, lets
// ProcessDelayedEvents or a tick take them, then compares the names left in ran and the number of
// events destroyed. The queue owns its events as a linked list, which the tests read through Head,
// Tail and next. Much turns on an event's inProgress mark: it decides where a prepended event
// goes, what a purge leaves alone and whether a head is run or just removed. A derived fixture
// adds URL streams for the events that refer to one.
class DelayedEventTest : public PlayerFixture {
 protected:
  // Unforced events are refused until the player counts as started, so the flag is set here for
  // each test; the cases about the time before the start clear it again.
  void SetUp() override {
    PlayerFixture::SetUp();
    SetPlayerStarted(player, true);
  }

  // Makes an input event without a key. Input codes are numbered apart from the plain ones, so the
  // class used here decides how the code is read: 0x8000 is a mouse drag in this class and a range
  // marker in DelayedEvent.
  DelayedEvent* Navigation(uint32_t code) {
    return AllocatorNew<DelayedNavigationEvent>(player->MainAllocator(), code, nullptr, 0, 0);
  }
  // A failed allocation is passed on as null, which AddDelayedEvent answers with false, so callers
  // can queue the result directly.
  DelayedEvent* Plain(uint32_t code, int32_t value = 0) {
    DelayedEvent* event = AllocatorNew<DelayedEvent>(player->MainAllocator(), code);
    if (event) event->value = value;
    return event;
  }
  // The codes in the queue, head first; checks that the tail is the last one.
  std::vector<uint32_t> Queue() const {
    // Follows the next links instead of asking the queue for a count, so a broken link or a stale
    // tail shows up in whichever test calls this. For an empty queue last stays null, and the tail
    // must then be null too.
    std::vector<uint32_t> codes;
    DelayedEvent* last = nullptr;
    for (DelayedEvent* event = player->Events().Head(); event; event = event->next) {
      codes.push_back(event->type);
      last = event;
    }
    EXPECT_EQ(player->Events().Tail(), last) << "the tail is the last event";
    return codes;
  }
};

// Follows three events through the whole cycle. The pending bit in the tick's state flags has to
// rise with the first event and fall when the queue runs empty, and each event is destroyed once
// its handler is done.
TEST_F(DelayedEventTest, EventsRunInQueueOrderAndAreDestroyed) {
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(player->Events().AddDelayedEvent(Call(name), false));
  EXPECT_NE(player->Tick().StateFlags() & TickState::kStateDelayedEventsPending, 0u);
  EXPECT_TRUE(player->Events().HasDelayedEventOfType(DelayedEvent::kEventInvoke));
  // True says that no handler stopped the loop, not that the queue was emptied: the same call also
  // returns true while an open context or restricted mode holds everything back.
  EXPECT_TRUE(player->Events().ProcessDelayedEvents(1));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(destroyed, 3);
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(player->Tick().StateFlags() & TickState::kStateDelayedEventsPending, 0u);
  EXPECT_FALSE(player->Events().HasDelayedEventOfType(DelayedEvent::kEventInvoke));
}

// AddDelayedEvent takes ownership even when it refuses: the dropped event is already destroyed
// when the call returns, so a caller must not touch it after a false result. The force flag gets
// an event past the start check, but not a null one.
TEST_F(DelayedEventTest, BeforeThePlayerStartsOnlyForcedEventsAreQueued) {
  SetPlayerStarted(player, false);
  EXPECT_FALSE(player->Events().AddDelayedEvent(Call("dropped"), false));
  EXPECT_EQ(destroyed, 1) << "a dropped event is destroyed at once";
  EXPECT_TRUE(player->Events().AddDelayedEvent(Call("forced"), true));
  EXPECT_FALSE(player->Events().AddDelayedEvent(nullptr, true)) << "an event that could not be made is not queued";
  // The start check belongs to queueing alone; an event that got in is run although the player has
  // still not started.
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(ran, std::vector<std::string>{"forced"});
}

TEST_F(DelayedEventTest, PrependPutsTheEventFirstOrRightBehindAHeadInProgress) {
  // Empty queue, then a head that is not in progress.
  player->Events().PrependDelayedEvent(Call("b"));
  // The head "b" is waiting, not running, so "a" goes in front of it. With c and d appended the
  // list is a, b, c, d; while c runs it is the head in progress, so c2 lands between c and d.
  player->Events().PrependDelayedEvent(Call("a"));
  // During the processing of the head the new event runs next, ahead of the rest.
  player->Events().AddDelayedEvent(
      Call("c", [this](TestCallEvent*) { player->Events().PrependDelayedEvent(Call("c2")); }), false);
  player->Events().AddDelayedEvent(Call("d"), false);
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "c2", "d"}));

  // A head in progress that is also the tail: the new event becomes the tail.
  ran.clear();
  player->Events().AddDelayedEvent(
      Call("only", [this](TestCallEvent*) { player->Events().PrependDelayedEvent(Call("after")); }), false);
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"only", "after"}));
  // Queue also compares the tail, which has to be null again after the event that became the tail
  // has been run and removed.
  EXPECT_TRUE(Queue().empty());
}

// A handler that returns with a call context open has not finished its work, so the loop stops
// behind it and keeps its event at the head with inProgress set. That mark later tells the loop
// that the handler has already run.
TEST_F(DelayedEventTest, AHandlerThatLeavesACallContextOpenStopsTheLoop) {
  player->Events().AddDelayedEvent(Call("opens", [this](TestCallEvent*) { OpenContext(); }), false);
  player->Events().AddDelayedEvent(Call("next"), false);
  uint16_t status = 0;
  // This overload also reports why the loop stopped; the status is 0 when it got through the
  // queue, as the last call of this test shows.
  EXPECT_FALSE(player->Events().ProcessDelayedEvents(&status));
  EXPECT_EQ(status, TickState::kStatusContextActive);
  EXPECT_EQ(player->GetPlayerStatus(), 2);
  EXPECT_EQ(ran, std::vector<std::string>{"opens"});
  ASSERT_EQ(Queue().size(), 2u) << "the event stays at the head";
  EXPECT_EQ(player->Events().Head()->inProgress, 1u);

  // While the context is open nothing runs; once it closed, the head is removed without
  // running again and the rest follows.
  EXPECT_TRUE(player->Events().ProcessDelayedEvents(1));
  EXPECT_EQ(ran.size(), 1u);
  CloseContexts();
  // With the context closed, the mark on the head makes the loop destroy "opens" instead of
  // calling it a second time. Without that step ran would read opens, opens, next.
  EXPECT_TRUE(player->Events().ProcessDelayedEvents(&status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"opens", "next"}));
  EXPECT_EQ(destroyed, 2);
}

// The open context is what stops the loop; the notified error just changes the reported status
// from kStatusContextActive to kStatusContextActiveError.
TEST_F(DelayedEventTest, AStoppedLoopReports14WhenAnErrorWasNotified) {
  player->Events().AddDelayedEvent(Call("fails",
                                        [this](TestCallEvent*) {
                                          player->NotifyError(4);
                                          OpenContext();
                                        }),
                                   false);
  uint16_t status = 0;
  EXPECT_FALSE(player->Events().ProcessDelayedEvents(&status));
  EXPECT_EQ(status, TickState::kStatusContextActiveError);
}

// Setting again overrides the rule that a head in progress is removed without running: the next
// call runs the same event once more. The handler doesn't clear the flag itself, and the expected
// list still has "step" exactly twice.
TEST_F(DelayedEventTest, AHandlerThatAsksAgainRunsOnceMoreOnTheNextCall) {
  // Captured by reference and counted across both ProcessDelayedEvents calls, so the second run
  // takes the other branch and leaves no context behind.
  int runs = 0;
  player->Events().AddDelayedEvent(Call("step",
                                        [this, &runs](TestCallEvent* event) {
                                          // A two-step action: the first step leaves a call context and
                                          // asks to be run again.
                                          if (++runs == 1) {
                                            event->again = 1;
                                            OpenContext();
                                          }
                                        }),
                                   false);
  player->Events().AddDelayedEvent(Call("after"), false);
  EXPECT_FALSE(player->Events().ProcessDelayedEvents(1));
  CloseContexts();
  EXPECT_TRUE(player->Events().ProcessDelayedEvents(1));
  EXPECT_EQ(ran, (std::vector<std::string>{"step", "step", "after"}));
}

// A single DoPlay does both jobs, so the order is observed from inside the handler: the frame
// count is still 0 there and 1 after the call.
TEST_F(DelayedEventTest, TheTickDrainsTheQueueBeforeAdvancingFrames) {
  StartMovie();
  player->Events().AddDelayedEvent(Call("event",
                                        [this](TestCallEvent*) {
                                          EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 0u)
                                              << "events run before the frame";
                                        }),
                                   false);
  host.SetTime(10100);
  player->DoPlay(true, false);
  EXPECT_EQ(ran, std::vector<std::string>{"event"});
  EXPECT_EQ(player->Clock().TotalFramesAdvanced(), 1u);
}

// GotoFrame just queues the request, with the frame number in the event's value; the root timeline
// moves when the event is processed. The number is used as it stands: 17 goes in and curFrame
// becomes 17.
TEST_F(DelayedEventTest, GotoFrameIsQueuedAndSeeksTheRootTimeline) {
  LoadEmptyFrames(20);
  EXPECT_TRUE(player->Events().GotoFrame(17));
  EXPECT_EQ(Queue(), std::vector<uint32_t>{DelayedEvent::kEventGotoFrame});
  EXPECT_EQ(player->Events().Head()->value, 17);
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(player->RootMovie().curFrame, 17);
}

// The input events are placed at the head, two in a row in the middle and at the tail, so the
// purge has to relink at each of these spots. Of six events the invoke and the goto remain, in
// their old order.
TEST_F(DelayedEventTest, RestrictedModeDropsInputAndHoldsTheRest) {
  LoadEmptyFrames(5);
  player->Events().AddDelayedEvent(Navigation(DelayedEvent::kEventMouseDown), false);
  TestCallEvent* kept = Call("kept");
  kept->value = 1;  // not a set-active request, which entering restricted mode also drops
  player->Events().AddDelayedEvent(kept, false);
  player->Events().AddDelayedEvent(Navigation(DelayedEvent::kEventKeyDownEvent), false);
  player->Events().AddDelayedEvent(Navigation(DelayedEvent::kEventMouseMove), false);
  player->Events().AddDelayedEvent(Plain(DelayedEvent::kEventGotoFrame, 3), false);
  player->Events().AddDelayedEvent(Navigation(DelayedEvent::kEventKeyPressEvent), false);
  OpenContext();
  OpenContext();

  // Entering the mode drops both open contexts as well as the queued input; a context left open
  // would go on blocking the queue after the mode ends.
  player->Events().BeginRestrictedMode();
  EXPECT_TRUE(player->Events().IsInRestrictedMode());
  EXPECT_EQ(player->DisplayObjects().actionContextCount, 0) << "open call contexts are dropped";
  EXPECT_EQ(player->DisplayObjects().GetActionContext(), nullptr);
  EXPECT_EQ(Queue(), (std::vector<uint32_t>{DelayedEvent::kEventInvoke, DelayedEvent::kEventGotoFrame}));

  // While restricted, events stay queued; input that arrives is dropped on entry.
  EXPECT_TRUE(player->Events().ProcessDelayedEvents(1));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Queue().size(), 2u);
  // Entering again while already restricted is allowed and leaves the two waiting events alone.
  player->Events().BeginRestrictedMode();
  EXPECT_EQ(Queue().size(), 2u);

  // One call ends the mode although it was begun twice: the calls do not nest, so they need not be
  // paired.
  player->Events().EndRestrictedMode();
  EXPECT_FALSE(player->Events().IsInRestrictedMode());
  EXPECT_TRUE(player->Events().ProcessDelayedEvents(1));
  EXPECT_EQ(ran, std::vector<std::string>{"kept"});
  EXPECT_EQ(player->RootMovie().curFrame, 3);
  EXPECT_TRUE(Queue().empty());
}

// Here the purge runs from inside a handler, so the event being executed is part of the list being
// purged. It has to survive until its handler returns, although with its value of 0 it would count
// as a pending activation.
TEST_F(DelayedEventTest, RemovingInputKeepsTheEventBeingProcessed) {
  player->Events().AddDelayedEvent(
      Call("enters",
           [this](TestCallEvent*) {
             player->Events().AddDelayedEvent(Navigation(DelayedEvent::kEventMouseUp), false);
             TestCallEvent* later = Call("later");
             later->value = 1;
             player->Events().AddDelayedEvent(later, false);
             player->Events().AddDelayedEvent(Navigation(DelayedEvent::kEventMouseMove), false);
             player->Events().BeginRestrictedMode();
             // The list was enters, mouse up, later, mouse move. Both input events go, and the two
             // invokes left are the running one and "later", which is spared because its value is
             // 1.
             EXPECT_EQ(Queue(), (std::vector<uint32_t>{DelayedEvent::kEventInvoke, DelayedEvent::kEventInvoke}));
           }),
      false);
  // The loop does not go on to "later", since the handler has switched to restricted mode in the
  // meantime.
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(ran, std::vector<std::string>{"enters"});
  player->Events().EndRestrictedMode();
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"enters", "later"}));
}

// An invoke event with value 0 is a request to activate; any other value, like the 1 of "changed",
// is kept. The list is first, changed, activate, so the one removed is the tail and "changed" has
// to take its place.
TEST_F(DelayedEventTest, RemoveSetActiveDelayedEventRemovesOnlyPendingActivations) {
  TestCallEvent* activate = Call("activate");
  activate->value = 0;
  TestCallEvent* changed = Call("changed");
  changed->value = 1;
  player->Events().AddDelayedEvent(Call("first"), false);  // also a set-active request
  player->Events().AddDelayedEvent(changed, false);
  player->Events().AddDelayedEvent(activate, false);
  player->Events().Head()->inProgress = 1;  // being processed: stays
  player->Events().RemoveSetActiveDelayedEvent();
  EXPECT_EQ(Queue().size(), 2u);
  EXPECT_EQ(player->Events().Head()->next, changed);
  player->Events().AddDelayedEvent(Call("appended"), false);  // the tail was kept right
  // The mark was set by hand to pose as a running event. Left at 1, it would make the loop remove
  // "first" without calling it.
  player->Events().Head()->inProgress = 0;
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "changed", "appended"}));
}

// The constructor takes the address of the caller's pointer so that it can clear it. After that
// the event alone frees the key, and the caller is left with nothing it could free a second time.
TEST_F(DelayedEventTest, ANavigationEventOwnsItsKey) {
  PlatformGlintKey* key = AllocatorNew<PlatformGlintKey>(player->MainAllocator());
  ASSERT_NE(key, nullptr);
  auto* event =
      AllocatorNew<DelayedNavigationEvent>(player->MainAllocator(), DelayedEvent::kEventKeyDownEvent, &key, 1, 2);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(key, nullptr) << "the event took the key over";
  EXPECT_NE(event->key, nullptr);
  player->Events().AddDelayedEvent(event, false);
  player->Events().ProcessDelayedEvents(1);  // the leak check of the lifecycle test covers the key
  EXPECT_TRUE(Queue().empty());
}

// Codes of plain and input events overlap in number, so a name depends on the class as well as on
// the code. The table therefore holds 0x8000 twice, with a different name for each class.
TEST_F(DelayedEventTest, CodeNames) {
  struct Case {
    uint32_t code;
    bool navigation;
    const char* name;
  } cases[] = {
      {0xF000, false, "kEventTimerTick"},
      {0xF003, false, "kEventURLStreamWrite"},
      {0xF005, false, "kEvent<?>"},
      {0xF00E, false, "kEventSharedObjectOnStatus"},
      {0xF011, false, "kEvent<?>"},
      {0xF012, false, "kEvent<?>"},
      {0x8000, false, "kEventFirstNavigationEvent"},
      {0x8FFF, false, "kEventLastNavigationEvent"},
      {0x1234, false, "kEvent<?>"},
      {8, true, "kEventMouseMove"},
      {0x8000, true, "kEventMouseDragOver"},
      {0x100000, true, "kEventDelayedSelection"},
      {0x20000, true, "kEventKeyPressEvent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DelayedEvent plain(c.code);
    DelayedNavigationEvent input(c.code, nullptr, 0, 0);
    // Both arms of the choice are references to the base class, so no sliced copy is made and
    // TypeString answers for the object that was picked.
    EXPECT_STREQ((c.navigation ? static_cast<DelayedEvent&>(input) : plain).TypeString(), c.name);
  }
  int navigationCodes = 0;
  // Tries each single bit of a 32-bit code and adds up the true results; the unsigned 1u keeps the
  // shift into bit 31 well defined.
  for (uint32_t bit = 0; bit < 32; ++bit) navigationCodes += DelayedEvent::IsNavigationEvent(1u << bit);
  EXPECT_EQ(navigationCodes, 10);
  // 0xF011 contains the 0x8000 bit of the mouse drag code, yet it is a plain code: sharing a bit
  // with an input code must not be enough.
  EXPECT_FALSE(DelayedEvent::IsNavigationEvent(0xF011));
}

// C++ destroys the members of a derived class before those of its base, so clip is gone before the
// fixture's own members are. That is why its streams must be detached in TearDown, while both
// sides still exist.
class StreamEventTest : public DelayedEventTest {
 protected:
  // The movie given here is what a stream's data goes to, and the queueing calls decide by it: the
  // root movie, another clip and no movie at all are treated differently.
  URLStream* MakeStream(ScriptPlayer* movie) {
    URLStream* stream = AllocatorNew<URLStream>(player->MainAllocator(), player, block.globals->asyncManager);
    if (stream) stream->consumingMovie = movie;
    return stream;
  }
  // The clip goes before the player empties its streams: its streams let go of it first, as a
  // level's streams do when the level is unloaded.
  void TearDown() override { player->Loads().DetachStreamsOf(&clip); }
  ScriptPlayer clip{5};
};

// Two streams that differ just in their movie are tried before the start. The root movie's write
// has to get in, as the others depend on it being loaded, and the clip's write is refused.
TEST_F(StreamEventTest, BeforeStartOnlyTheRootMoviesLoadGetsThrough) {
  SetPlayerStarted(player, false);
  URLStream* root = MakeStream(&player->RootMovie());
  URLStream* loaded = MakeStream(&clip);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(loaded, nullptr);
  char bytes[4] = {};
  EXPECT_TRUE(player->Events().UrlStreamWrite_QueueEvent(root, bytes, 4, 1));
  EXPECT_FALSE(player->Events().UrlStreamWrite_QueueEvent(loaded, bytes, 4, 1));
  ASSERT_EQ(Queue(), std::vector<uint32_t>{DelayedEvent::kEventURLStreamWrite});
  DelayedEvent* write = player->Events().Head();
  // The event stores the stream's id instead of a pointer, so it can outlive the stream without
  // pointing at freed memory.
  EXPECT_EQ(write->value, int32_t(root->id));
  EXPECT_EQ(write->length, 4u);
  EXPECT_EQ(write->flag, 1u);
  // The event points at the caller's bytes and makes no copy, so whoever queues a write must keep
  // them until the event is gone. Here the array outlives the ResetPlayer call that drops the
  // event.
  EXPECT_EQ(write->data, bytes);
  player->ResetPlayer();  // the data is the stream side's: the event forgets it
  EXPECT_TRUE(Queue().empty());
}

TEST_F(StreamEventTest, StreamEventsReferToTheStreamById) {
  URLStream* image = MakeStream(&clip);
  ASSERT_NE(image, nullptr);
  // The movie's stream type picks the code of the close event: for an image it is
  // kEventURLStreamImageClosed.
  clip.streamType = ScriptPlayer::kStreamImage;
  EXPECT_TRUE(player->UrlStreamOpen_QueueEvent(image));
  EXPECT_TRUE(player->Events().UrlStreamClose_QueueEvent(image));
  EXPECT_EQ(Queue(),
            (std::vector<uint32_t>{DelayedEvent::kEventURLStreamOpened, DelayedEvent::kEventURLStreamImageClosed}));
  // Two events are queued but the count is 1: the close event is counted and the open event is
  // not.
  EXPECT_EQ(image->pendingEventCount, 1);
  player->Events().ProcessDelayedEvents(1);
  EXPECT_EQ(image->pendingEventCount, 0) << "destroying the close event lowers the count";

  // A stream that is gone queues nothing.
  image->deleted = 1;
  EXPECT_FALSE(player->Events().UrlStreamClose_QueueEvent(image));
  EXPECT_FALSE(player->Events().UrlStreamDestroy_QueueEvent(image));
  EXPECT_TRUE(Queue().empty());
}

// Shows both ways a final URL is handled. Without load flags the check is made inside the call and
// the caller's string is enough; with kLoadVariables it is queued, and the event needs a string of
// its own.
TEST_F(StreamEventTest, ACheckFinalUrlEventCarriesACopyOnlyWhenItMustWait) {
  // The movie takes the final URL as its own: it needs the player's memory for it.
  ScriptPlayer movie(5, player);
  URLStream* stream = MakeStream(&movie);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(player->UrlStreamCheckFinalURL_QueueEvent(stream, "http://a.example/x"));
  EXPECT_TRUE(Queue().empty()) << "checked at once";
  EXPECT_STREQ(movie.MovieURL(), "http://a.example/x");
  stream->loadFlags = URLStream::kLoadVariables;
  char url[] = "http://a.example/y";
  EXPECT_TRUE(player->UrlStreamCheckFinalURL_QueueEvent(stream, url));
  ASSERT_EQ(Queue(), std::vector<uint32_t>{DelayedEvent::kEventURLStreamCheckFinalURL});
  // A different address with equal text proves the copy. The caller may change or free its string
  // before the event runs.
  EXPECT_NE(player->Events().Head()->data, static_cast<void*>(url));
  EXPECT_STREQ(static_cast<const char*>(player->Events().Head()->data), url);
  // This also cuts the link to movie, a local that is destroyed at the end of the test, before the
  // stream; TearDown detaches just the streams of clip.
  stream->consumingMovie = nullptr;
  EXPECT_FALSE(player->UrlStreamCheckFinalURL_QueueEvent(stream, url)) << "a stream that feeds no movie";
  SetHalted(player, true);
  EXPECT_FALSE(player->UrlStreamOpen_QueueEvent(stream));
  SetHalted(player, false);
  player->ResetPlayer();  // the copy is freed with the dropped event
}

}  // namespace
