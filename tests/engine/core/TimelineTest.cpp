// Timelines ticked by the player over written movies: what each frame places, moves and
// removes (as the display list sees it), sprites with their own timelines, labels, seeking
// backwards with its hold, frame actions, and malformed control tags.
#include "TestPlayer.h"

#include "core/display/DisplayList.h"
#include "core/swf/SCharacter.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "support/Placements.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/SwfMovie.h"
#include "net/url/URLStream.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using swf::Bytes;
using swf::Matrix;
using swf::Placement;
using swf::SwfMovie;
using swf::Tag;

using Log = std::vector<std::string>;

// Shapes share the same bounds, 400 by 200, and have no content of their own, so a test tells them
// apart by character id alone.
Tag Shape(uint16_t id) { return swf::DefineShape(id, swf::Rect{0, 0, 400, 200}, swf::Shape{}); }

// A frame action whose only content tells which frame queued it.
Tag Action(int frame) { return swf::DoAction(Bytes{uint8_t(0x10 + frame), 0x00}); }

// Turns the player's display callbacks into short strings in log, in the order they arrive. Tests
// compare that log for what happened during a frame and Describe for what is left on display
// afterwards. The two can differ: an object placed and removed within one call shows only in the
// log.
class TimelineTest : public ObservedPlayerFixture {
 protected:
  // A sprite nested to the display list's limit takes about 900 KB of objects at its peak. In
  // the default 1 MB block that peak came within a kilobyte of the end, so where the C library
  // placed the block (which moves the chunk pool's 2 KB boundaries) decided whether the movie
  // ran out of memory; twice the room leaves the checks to the timeline.
  TimelineTest() : ObservedPlayerFixture(size_t(2) << 20) {}

  // One frame of every timeline; what the display list saw during it.
  Log Tick() {
    // Events from loading or from an earlier Seek are dropped here, so the returned log covers
    // this one frame. A test that needs events across several frames calls DoPlay itself.
    log.clear();
    // An empty log is a valid result for a quiet frame, so the frame count is checked too.
    // Otherwise a tick that advanced nothing would pass for one in which nothing changed.
    uint32_t before = player->Clock().TotalFramesAdvanced();
    player->DoPlay(false, false);
    EXPECT_EQ(player->Clock().TotalFramesAdvanced(), before + 1);
    return log;
  }

  ScriptThread& Root() { return player->RootMovie(); }

  // The movie's root clip is recognised by its address and needs no name. Any other clip goes by
  // its instance name, and a null or nameless parent gives "?" instead of a fault.
  std::string Where(const SObject* parent) const {
    if (parent == player->RootMovie().rootObject) return "_root";
    return parent && parent->name ? parent->name : "?";
  }

  // Children of a clip as "c<id>@<depth>:<tx>", nested clips' children in brackets.
  std::string Describe(const SObject* parent) const {
    std::string out;
    // The walk goes from the bottom child upwards, so the text lists objects in drawing order. Two
    // objects at one depth keep their stacking order, as in "c2@4:20 c1@4:10", where character 2
    // lies below character 1. A null parent or an empty clip gives an empty string.
    for (const SObject* o = parent ? parent->bottomChild : nullptr; o; o = o->above) {
      if (!out.empty()) out += " ";
      out += "c" + std::to_string(o->character->id) + "@" + std::to_string(o->depth) + ":" + std::to_string(o->mat.tx);
      // Brackets appear only for a clip that has children, so a sprite whose timeline has removed
      // everything reads like a plain shape.
      if (o->bottomChild) out += "[" + Describe(o) + "]";
    }
    return out;
  }

  void ObjectPlaced(SObject* parent, const PlaceInfo& info, SObject* placed) override {
    if (parent == &player->DisplayObjects().root) return;  // the root clip of the movie
    // A null placed object means the display list took nothing. The character id is read from the
    // request only when the placement succeeded.
    std::string what = placed ? "place c" + std::to_string(info.character->id) : "refused";
    log.push_back(what + " d" + std::to_string(info.depth) + " in " + Where(parent));
  }
  // The position logged is the one the request carried, not one read back from the object.
  // Describe is what shows whether the object really took it.
  void ObjectMoved(SObject* parent, const PlaceInfo& info, SObject* moved) override {
    log.push_back(std::string(moved ? "move" : "no move") + " d" + std::to_string(info.depth) + " to " +
                  std::to_string(info.mat.tx) + " in " + Where(parent));
  }
  // A removal at an empty depth is logged as well, as "nothing at", so needless removals show up
  // in the expected logs.
  void ObjectRemoved(SObject* parent, int32_t depth, bool removed) override {
    log.push_back(std::string(removed ? "remove" : "nothing at") + " d" + std::to_string(depth) + " in " +
                  Where(parent));
  }
  void HoldBegun(SObject* clip) override { log.push_back("hold " + Where(clip)); }
  void HoldFinished(SObject* clip) override { log.push_back("finish " + Where(clip)); }
  void BackgroundColorSet(SRGB color, int priority) override {
    log.push_back("background " + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
                  std::to_string(color.blue) + " " + std::to_string(priority));
  }
  void ActionQueued(const uint8_t* code, int32_t offset, ScriptThread* thread, int list, int32_t priority) override {
    // Clip events queue their records bounded by the record's size; they have their own tests.
    if (priority != 0x7FFFFFFF) {
      // Only the fact is logged: such a record's first byte need not follow the numbering that
      // Action uses.
      log.push_back("clip event");
      return;
    }
    // The queued pointer must lie in the thread's own script at the given offset. A pointer into a
    // copy, or an offset counted from another base, fails here.
    EXPECT_EQ(code, thread->parser.script + offset);
    EXPECT_EQ(priority, 0x7FFFFFFF);
    // Undoes the encoding in Action: frame 2 is written as byte 0x12, and 0x12 - 0x10 gives
    // "action 2". Init actions use the same scheme, so a body starting with 0x17 reads "init 7".
    log.push_back(std::string(list == DisplayList::kInitActionList ? "init " : "action ") +
                  std::to_string(code[0] - 0x10));
  }

  // Grows until a test or Tick clears it. Seek and Play do not clear it, so tests empty it before
  // calling them.
  Log log;
};

TEST_F(TimelineTest, EachFramePlacesMovesAndRemovesAndTheMovieLoops) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Shape(2), swf::SetBackgroundColor({10, 20, 30, 255}), Place(1, 1, 20),
             swf::PlaceObject(2, 2, Matrix::Translate(60, 0)), swf::ShowFrame()});
  movie.Add({Move(1, 40), swf::ShowFrame()});
  movie.Add({swf::RemoveObject2(1), swf::RemoveObject(2, 2), swf::ShowFrame()});
  log.clear();
  LoadWhole(movie);
  // Loading has already shown frame 0, so the first Tick below runs frame 1.
  EXPECT_EQ(Root().curFrame, 0);
  EXPECT_EQ(Describe(RootClip()), "c1@1:20 c2@2:60");

  EXPECT_EQ(Tick(), (Log{"move d1 to 40 in _root"}));
  EXPECT_EQ(Root().curFrame, 1);
  EXPECT_EQ(Tick(), (Log{"remove d1 in _root", "remove d2 in _root"}));
  EXPECT_EQ(Describe(RootClip()), "");
  // Past the End tag the movie starts over: a rebuild of frame 0 under a hold.
  EXPECT_EQ(Tick(), (Log{"hold _root", "background 10,20,30 1", "place c1 d1 in _root", "place c2 d2 in _root",
                         "finish _root"}));
  EXPECT_EQ(Root().curFrame, 0);
  EXPECT_EQ(Describe(RootClip()), "c1@1:20 c2@2:60");
  EXPECT_TRUE(host.errors().empty());
}

// The sprite has three frames and the root four, so the sprite's loop and its removal by the root
// fall in the same tick.
TEST_F(TimelineTest, ASpriteRunsItsOwnTimelineBesideTheRoot) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Shape(2),
             swf::DefineSprite(3, {Place(1, 1, 100), swf::ShowFrame(), Move(1, 200), swf::ShowFrame(),
                                   swf::RemoveObject2(1), Place(2, 4), swf::ShowFrame()}),
             Place(3, 5, 0, "clip"), swf::ShowFrame()});
  movie.Add({Place(2, 6), swf::ShowFrame()});
  movie.Add({swf::ShowFrame()});
  movie.Add({swf::RemoveObject2(5), swf::ShowFrame()});
  log.clear();
  LoadWhole(movie);
  // The sprite draws its first frame the moment it is placed.
  EXPECT_EQ(log, (Log{"place c3 d5 in _root", "place c1 d1 in clip"}));
  // The order matters: within one tick the clip's timeline runs before the root's, so the clip's
  // move is logged ahead of the root's placement.
  EXPECT_EQ(Tick(), (Log{"move d1 to 200 in clip", "place c2 d6 in _root"}));
  EXPECT_EQ(Describe(RootClip()), "c3@5:0[c1@1:200] c2@6:0");
  EXPECT_EQ(Tick(), (Log{"remove d1 in clip", "place c2 d4 in clip"}));
  // A three-frame sprite loops on its own; the root then removes it with its timeline.
  EXPECT_EQ(Tick(), (Log{"hold clip", "place c1 d1 in clip", "finish clip", "remove d5 in _root"}));
  EXPECT_EQ(Describe(RootClip()), "c2@6:0");
  int timelines = 0;
  // The root movie is itself in this list, so a count of one means the removed sprite's timeline
  // was unlinked together with its object.
  for (ScriptThread* t = player->DisplayObjects().threads; t; t = t->next) ++timelines;
  EXPECT_EQ(timelines, 1);
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(TimelineTest, AnOccupiedDepthRefusesNewContentAndStacksOlderContent) {
  // Two placements at depth 4 in one frame. For version 6 the second is refused and character 1
  // stays alone; for version 5 both stay.
  for (int version : {5, 6}) {
    SCOPED_TRACE(version);
    // Each version gets a host and a player block of its own, so errors cannot carry over. The
    // host is declared first because the block holds a pointer to it and locals are destroyed in
    // reverse order.
    FakeHost caseHost;
    PlayerHost caseBlock(&caseHost);
    ASSERT_TRUE(caseBlock.InitGlobals());
    TestPlayer* p = caseBlock.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    SwfMovie movie(version, kStage);
    movie.Add({Shape(1), Shape(2), Place(1, 4, 10), Place(2, 4, 20), swf::ShowFrame()});
    Bytes bytes = movie.Write();
    ASSERT_EQ(p->RootMovie().PushWholeSWF(bytes.data(), int32_t(bytes.size()), ScriptPlayer::kCopy), 1);
    p->RootMovie().PushDataComplete();
    // Older content keeps both, the later one drawn below the earlier.
    EXPECT_EQ(Describe(p->RootMovie().rootObject), version >= 6 ? "c1@4:10" : "c2@4:20 c1@4:10");
    EXPECT_TRUE(caseHost.errors().empty());
  }
}

TEST_F(TimelineTest, AStreamingMovieWaitsForEachFrameAndThenPlaysIt) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), swf::DefineSprite(2, {Place(1, 1), swf::ShowFrame(), swf::ShowFrame()}), Place(1, 1),
             swf::ShowFrame()});
  for (uint16_t depth = 2; depth <= 5; ++depth) {
    // Frame depth - 1 places one object at that depth and queues an action numbered after it, so
    // "action 3" belongs to frame 2. Depth 3 gets the sprite, the others the shape.
    movie.Add({Place(depth == 3 ? 2 : 1, depth, depth * 10), Action(depth), swf::ShowFrame()});
  }
  Bytes bytes = movie.Write();
  ScriptPlayer& root = player->RootMovie();
  URLStream stream{nullptr, nullptr};
  root.streamHostId = 3;
  int32_t room = 0;
  // The player hands out the place to write to and the room there. Both change with each write, so
  // the loop must use the pointer and room from the latest call.
  uint8_t* at = root.InitStreamBuffer(int64_t(bytes.size()), &room);
  size_t sent = 0;
  log.clear();
  while (at && sent < bytes.size()) {
    // Pieces of at most 13 bytes cut tags and their headers at awkward places. The other two
    // bounds keep the copy inside the offered room and inside the movie.
    size_t n = std::min<size_t>({size_t(13), size_t(room), bytes.size() - sent});
    std::memcpy(at, bytes.data() + sent, n);
    sent += n;
    at = root.HandleStreamWriteData(&stream, int32_t(n), &room);
    root.HandleStreamWriteDelayedActions();
    // Until enough of the movie has arrived for the player to start, there is nothing to tick, so
    // more data is sent first.
    if (!player->Tick().PlayerStarted()) continue;
    player->DoPlay(false, false);
    EXPECT_LE(root.curFrame, root.numFramesLoaded) << "never ahead of the frames loaded";
    ASSERT_FALSE(player->Tick().Halted()) << sent;
  }
  // A null write pointer also ends the loop above. This check tells a stream that was cut short
  // from one that was sent whole.
  ASSERT_EQ(sent, bytes.size());
  // Plays the frames still left after the last byte arrived. It stops as soon as frame 4 is
  // reached, since further ticks would loop the movie and add to the log; the limit of six keeps a
  // stuck timeline from hanging the test.
  for (int i = 0; i < 6 && root.curFrame < 4; ++i) player->DoPlay(false, false);
  EXPECT_EQ(root.curFrame, 4);
  EXPECT_EQ(
      log, (Log{"place c1 d1 in _root", "place c1 d2 in _root", "action 2", "place c2 d3 in _root",
                "place c1 d1 in instance1", "action 3", "place c1 d4 in _root", "action 4",
                // The two-frame sprite, placed nameless, starts over on its own.
                "hold instance1", "place c1 d1 in instance1", "finish instance1", "place c1 d5 in _root", "action 5"}));
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(TimelineTest, LabelsAreFoundByNameFromAFrameOn) {
  // The labels land on these frames: "intro" on 0, "middle" on 2, "intro" again on 3. Frame 4
  // places a sprite whose own frame 1 is labelled "inner".
  SwfMovie movie(8, kStage);
  movie.Add({swf::FrameLabel("intro"), swf::ShowFrame(), swf::ShowFrame()});
  movie.Add({swf::FrameLabel("middle"), swf::ShowFrame(), swf::FrameLabel("intro"), swf::ShowFrame()});
  movie.Add({swf::DefineSprite(3, {swf::ShowFrame(), swf::FrameLabel("inner"), swf::ShowFrame()}),
             Place(3, 1, 0, "clip"), swf::ShowFrame()});
  LoadWhole(movie);
  EXPECT_STREQ(Root().curLabel, "intro");
  struct Case {
    const char* name;
    int32_t from;
    int32_t frame;
  };
  // The search starts at the given frame, ignores case and does not wrap. From frame 1 the first
  // "intro" is already passed, so 3 is found; from frame 3 "middle" lies behind and gives -1. A
  // label inside a sprite is not visible to the root.
  for (const Case& c : {Case{"intro", 0, 0}, Case{"middle", 0, 2}, Case{"MIDDLE", 0, 2}, Case{"intro", 1, 3},
                        Case{"middle", 3, -1}, Case{"inner", 0, -1}, Case{"nowhere", 0, -1}}) {
    EXPECT_EQ(Root().FindLabel(c.name, c.from), c.frame) << c.name << " from " << c.from;
  }
  int32_t position = Root().parser.pos;
  Tick();
  Tick();
  EXPECT_STREQ(Root().curLabel, "middle");
  // Shows that the parser position does move as frames play, which gives the unchanged position
  // checked after the search its meaning.
  EXPECT_NE(Root().parser.pos, position);
  position = Root().parser.pos;
  EXPECT_EQ(Root().FindLabel("intro", 1), 3);
  EXPECT_EQ(Root().parser.pos, position) << "the search leaves the timeline where it was";
  // Two more ticks go from frame 2 to frame 4, where the sprite with the "inner" label is placed.
  Tick();
  Tick();
  ASSERT_NE(RootClip()->bottomChild, nullptr);
  ScriptThread* sprite = RootClip()->bottomChild->thread;
  // The same search on the sprite's thread covers only the sprite's frames, so here "inner" is
  // found and the root's "middle" is not.
  EXPECT_EQ(sprite->FindLabel("inner", 0), 1);
  EXPECT_EQ(sprite->FindLabel("middle", 0), -1);
}

TEST_F(TimelineTest, SeekingBackFromFrame5To2RebuildsFrame2AndRunsOnlyItsActions) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Shape(2), swf::DefineSprite(4, {Place(1, 1), swf::ShowFrame(), Move(1, 10), swf::ShowFrame()}),
             Place(1, 1, 0), Action(0), swf::ShowFrame()});
  movie.Add({Place(4, 3, 0, "clip"), Move(1, 100), Action(1), swf::ShowFrame()});
  movie.Add({Place(2, 2, 50), Action(2), swf::ShowFrame()});
  movie.Add({swf::RemoveObject2(1), Action(3), swf::ShowFrame()});
  movie.Add({Place(1, 7, 70), Move(2, 55), Action(4), swf::ShowFrame()});
  movie.Add({Action(5), swf::ShowFrame()});
  LoadWhole(movie);
  Tick();
  EXPECT_EQ(Tick(), (Log{"move d1 to 10 in clip", "place c2 d2 in _root", "action 2"}));
  std::string atFrame2 = Describe(RootClip());
  EXPECT_EQ(atFrame2, "c1@1:100 c2@2:50 c4@3:0[c1@1:10]");
  // With depths 1, 2 and 3 occupied, the third object from the bottom is the clip. Its address is
  // kept to prove later that the seek reuses the object.
  SObject* clip = RootClip()->bottomChild->above->above;
  Tick();
  Tick();
  Tick();
  ASSERT_EQ(Root().curFrame, 5);
  // The clip loops over two frames, at 0 and then 10. It was placed on frame 1, so it shows 10 on
  // frame 2, 0 on 3, 10 on 4 and 0 on 5.
  EXPECT_EQ(Describe(RootClip()), "c2@2:55 c4@3:0[c1@1:0] c1@7:70");

  log.clear();
  Root().Seek(2);
  EXPECT_EQ(Root().curFrame, 2);
  // The replay starts from frame 0, so the shape is placed at 0 and then moved to 100 as in normal
  // play. Of the actions on frames 0, 1 and 2 only the target's is queued, and it is queued before
  // the hold ends.
  EXPECT_EQ(log, (Log{"hold _root", "place c1 d1 in _root", "place c4 d3 in _root", "place c1 d1 in clip",
                      "move d1 to 100 in _root", "place c2 d2 in _root", "action 2", "finish _root"}));
  // The sprite kept its object and its place in its own timeline; the new copy went away.
  EXPECT_EQ(Describe(RootClip()), "c1@1:100 c2@2:50 c4@3:0[c1@1:0]");
  EXPECT_EQ(RootClip()->bottomChild->above->above, clip);
  EXPECT_EQ(Root().flags & ScriptThread::kPlaying, 0u) << "a seek stops the timeline";
  // The seek's working flags must be gone afterwards. If action suppression stayed set, later
  // frames would lose their scripts.
  EXPECT_EQ(Root().flags & (ScriptThread::kSeeking | ScriptThread::kSuppressActions), 0u);
  int timelines = 0;
  for (ScriptThread* t = player->DisplayObjects().threads; t; t = t->next) ++timelines;
  EXPECT_EQ(timelines, 2) << "the replay's sprite timeline went with its object";

  // Forwards from there runs the skipped frames without their actions.
  log.clear();
  Root().Seek(4);
  // A forward seek continues from the present display list, so there is no hold and nothing is
  // rebuilt. Frame 3 contributes its removal but not its action.
  EXPECT_EQ(log, (Log{"remove d1 in _root", "place c1 d7 in _root", "move d2 to 55 in _root", "action 4"}));
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(TimelineTest, InitActionsRunOnceAndScriptLimitsApplyWithinBounds) {
  SwfMovie movie(8, kStage);
  movie.Add({swf::DefineSprite(4, {swf::ShowFrame()}), swf::DoInitAction(4, Bytes{0x17, 0x00}),
             swf::DoInitAction(4, Bytes{0x18, 0x00}), swf::DoInitAction(9, Bytes{0x19, 0x00}),
             swf::ScriptLimits(100, 40), swf::ShowFrame()});
  movie.Add({swf::ScriptLimits(300, 10), swf::ShowFrame()});
  movie.Add({swf::ShowFrame()});
  log.clear();
  LoadWhole(movie);
  // One of three init actions is queued: the second names sprite 4 again, and the third names id
  // 9, which the movie does not define.
  EXPECT_EQ(log, (Log{"init 7"}));
  EXPECT_EQ(player->Settings().RecursionLimit(), 100);
  EXPECT_EQ(player->Settings().ScriptTimeout(), 30000) << "40 s is above the cap";
  Tick();
  EXPECT_EQ(player->Settings().RecursionLimit(), 100) << "300 is above the cap";
  // The two limits are judged separately. The second tag's 300 is turned down and the earlier 100
  // stays, while its 10 seconds are still taken and stored as 10000 ms.
  EXPECT_EQ(player->Settings().ScriptTimeout(), 10000);
  Tick();
  EXPECT_EQ(Tick(), (Log{"hold _root", "finish _root"})) << "the loop does not queue init actions again";
}

TEST_F(TimelineTest, AFrameReachedBySeekingStartsNoSoundAndANewClipSkipsOneAdvance) {
  SwfMovie movie(8, kStage);
  movie.Add({swf::ShowFrame()});
  movie.Add({swf::BytesTag(kTagStartSound, Bytes{1, 0, 0}), swf::ShowFrame()});
  movie.Add({swf::ShowFrame()});
  LoadWhole(movie);
  Root().Seek(2);
  // Frame 1 holds the sound tag and is only passed through on the way to frame 2, so no sound is
  // recorded.
  EXPECT_EQ(Root().lastSoundFrame, -1);
  Root().Seek(1);
  EXPECT_EQ(Root().lastSoundFrame, 0) << "the target frame's sounds run";

  // The seeks left the timeline stopped, so it must be set playing before DoFrame can show an
  // advance.
  Root().Play();
  Root().flags |= ScriptThread::kSkipNextAdvance;
  // The flag uses up exactly one call: the timeline stays on frame 1 and the flag is cleared, so
  // the next DoFrame moves on to frame 2.
  EXPECT_EQ(Root().DoFrame(1, 0), 0);
  EXPECT_EQ(Root().curFrame, 1);
  EXPECT_EQ(Root().flags & ScriptThread::kSkipNextAdvance, 0u);
  Root().DoFrame(1, 0);
  EXPECT_EQ(Root().curFrame, 2);
}

TEST_F(TimelineTest, ALoopingOneFrameMovieStopsAtItsEnd) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Place(1, 1), swf::ShowFrame()});
  LoadWhole(movie);
  // With a single frame, looping would rebuild the same picture on each tick. The empty log shows
  // that no hold and no new placement took place.
  EXPECT_EQ(Tick(), Log{});
  EXPECT_EQ(Root().flags & ScriptThread::kPlaying, 0u);
  EXPECT_EQ(Root().curFrame, 0);
}

TEST_F(TimelineTest, ANonLoopingTimelineStopsAtItsEndAndPlayFromThereRewinds) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Place(1, 1), swf::ShowFrame()});
  movie.Add({swf::RemoveObject2(1), swf::ShowFrame()});
  LoadWhole(movie);
  Root().flags &= ~ScriptThread::kLooping;
  Tick();
  EXPECT_EQ(Tick(), Log{}) << "the End tag stops it";
  EXPECT_EQ(Root().flags & ScriptThread::kPlaying, 0u);
  EXPECT_EQ(Root().curFrame, 1);
  log.clear();
  Root().Play(false);
  EXPECT_EQ(Root().curFrame, 1);
  // Play(false) does not rewind. The playing flag is cleared by hand so that Play(true) again
  // starts from a timeline standing still at its end.
  Root().flags &= ~ScriptThread::kPlaying;
  Root().Play(true);
  // Frame 1 had removed the shape, so the rewind has to place it again, under a hold as when a
  // movie loops.
  EXPECT_EQ(log, (Log{"hold _root", "place c1 d1 in _root", "finish _root"}));
  EXPECT_EQ(Root().curFrame, 0);
  EXPECT_NE(Root().flags & ScriptThread::kPlaying, 0u);
}

TEST_F(TimelineTest, LocalDoTagsMeasuresATagSequenceUpToItsEnd) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), swf::DefineSprite(2, {Place(1, 1), swf::FrameLabel("x"), swf::ShowFrame()}), swf::ShowFrame()});
  LoadWhole(movie);
  SCharacter* sprite = player->RootMovie().FindCharacter(2);
  ASSERT_NE(sprite, nullptr);
  // The walk returns the number of bytes it covered, which must agree with the body length stored
  // when the sprite was defined.
  EXPECT_EQ(Root().LocalDoTags(sprite->Body()), sprite->length);
  // From inside a tag the walk meets a length that runs past the movie: bad data, 0.
  EXPECT_EQ(Root().LocalDoTags(sprite->Body() + 1), 0);
  EXPECT_TRUE(player->Tick().BadMovieData());
  EXPECT_EQ(Root().LocalDoTags(nullptr), 0);
}

TEST_F(TimelineTest, TheRootNeverRunsAheadOfTheFramesLoaded) {
  SwfMovie movie(8, kStage);
  movie.Add({swf::ShowFrame(), swf::ShowFrame(), swf::ShowFrame()});
  LoadWhole(movie);
  // Lowered by hand to look like a stream that has stalled. The first tick reaches frame 1; the
  // second must stay there, as curFrame may equal numFramesLoaded but not pass it.
  Root().numFramesLoaded = 1;
  Tick();
  Tick();
  EXPECT_EQ(Root().curFrame, 1);
}

TEST_F(TimelineTest, GeometryPropertiesRebuildTheMatrix) {
  SwfMovie movie(8, kStage);
  movie.Add(
      {Shape(1), swf::DefineSprite(2, {Place(1, 1), swf::ShowFrame()}), Place(2, 1, 0, "clip"), swf::ShowFrame()});
  LoadWhole(movie);
  SObject* clip = RootClip()->bottomChild;
  ASSERT_NE(clip, nullptr);
  ScriptThread* t = clip->thread;
  t->InitGeometry(clip);
  // The return value tells whether anything changed: setting the scale the clip already has gives
  // 0, a new value gives 1.
  EXPECT_EQ(t->SetGeometryProperty(ScriptThread::kPropXScale, 100.0), 0) << "unchanged";
  EXPECT_EQ(t->SetGeometryProperty(ScriptThread::kPropXScale, 50.0), 1);
  // Matrix terms are 16.16 fixed point, where 0x10000 is 1.0, so a scale of 50 percent is 0x8000.
  EXPECT_EQ(clip->mat.a, 0x8000);
  EXPECT_EQ(t->SetGeometryProperty(ScriptThread::kPropRotation, 90.0), 1);
  // Turned by 90 degrees, the half x scale moves from a to b: 0.5 * sin 90 is 0x8000 and 0.5 * cos
  // 90 is 0. The y scale is still 100 percent, so c becomes -1.0, or -0x10000. The tolerance of 2
  // allows for rounding.
  EXPECT_NEAR(clip->mat.b, 0x8000, 2);
  EXPECT_NEAR(clip->mat.a, 0, 2);
  EXPECT_NEAR(clip->mat.c, -0x10000, 2);
  t->InitGeometry(clip);
  t->DoInitGeometry();
  // After a fresh initialisation the thread must arrive at the 50 percent and 90 degrees set
  // above, within a small rounding error.
  EXPECT_NEAR(t->xScale, 50.0, 0.01);
  EXPECT_NEAR(t->rotation, 90.0, 0.01);
}

TEST_F(TimelineTest, WidthOfZeroGivesAZeroScale) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Place(1, 1), swf::ShowFrame()});
  LoadWhole(movie);
  Root().InitGeometry(RootClip());
  // The root clip's character has no bounds of its own: the widths measure as 0.
  EXPECT_EQ(Root().SetGeometryProperty(ScriptThread::kPropWidth, 0.0), 1);
  // Dividing the wanted width by the measured one would be 0 / 0 here, so the result must be a
  // plain zero and not a NaN.
  EXPECT_EQ(Root().xScale, 0.0);
}

TEST_F(TimelineTest, CloneAndRemoveSpritesMadeByScript) {
  SwfMovie movie(6, kStage);
  movie.Add(
      {Shape(1), swf::DefineSprite(2, {Place(1, 1), swf::ShowFrame()}), Place(2, 1, 30, "clip"), swf::ShowFrame()});
  LoadWhole(movie);
  SObject* clip = RootClip()->bottomChild;
  log.clear();
  SObject* copy = Root().CloneSprite(clip, "copy", 16384 + 3, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->name, "copy");
  EXPECT_EQ(copy->ratio, 0xFFFF);
  // Cloning first clears the target depth, 16384 + 3 = 16387, even when nothing is there. The copy
  // then builds its own first frame as any newly placed sprite does.
  EXPECT_EQ(log, (Log{"nothing at d16387 in _root", "place c2 d16387 in _root", "place c1 d1 in copy"}));
  EXPECT_EQ(Describe(RootClip()), "c2@1:30[c1@1:0] c2@16387:30[c1@1:0]");

  // With true, the removed copy leaves an empty sprite behind that keeps its name and position.
  // With false, used further down, the object goes without a replacement.
  Root().RemoveSprite(copy, true);
  // The replacement is looked up through the display list, directly above the clip at depth 1,
  // because the copy pointer must not be used after the removal.
  SObject* empty = RootClip()->bottomChild->above;
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->character->id, ScriptThread::kEmptySpriteId);
  EXPECT_STREQ(empty->name, "copy");
  EXPECT_EQ(empty->mat.tx, 30);
  Root().RemoveSprite(empty, false);
  Root().RemoveSprite(clip, false);
  EXPECT_EQ(Describe(RootClip()), "");
  EXPECT_EQ(player->DisplayObjects().threads, &player->RootMovie());
  EXPECT_TRUE(host.errors().empty());
}

// Sprites that place themselves build their first frame inside their own, depth first. At the
// nesting limit the player halts with the nesting error and says where: once, after about a
// thousand placements, however the sprite multiplies (placing two copies and removing one made
// a tree of 2^1024 clips, built for ever).
struct SelfPlacingSprite {
  // Also becomes the test's name suffix, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<Tag> (*tags)();
};

std::vector<Tag> PlacesOneCopy() { return {Place(2, 1), swf::ShowFrame()}; }
// The copy at depth 1 is removed only after both copies have been placed, so without a halt at the
// limit each level would build two subtrees before removing one.
std::vector<Tag> PlacesTwoCopiesAndRemovesOne() {
  return {Place(2, 1), Place(2, 2), swf::RemoveObject2(1), swf::ShowFrame()};
}
std::vector<Tag> PlacesACopyAndAMaskingCopy() {
  swf::Placement layer = NewPlacement(2, 1);
  // The first copy masks the depths up to 3, so the second copy, placed at depth 3, falls inside
  // the masked range.
  layer.clipDepth = 3;
  return {swf::PlaceObject2(layer), Place(2, 3, 100), swf::ShowFrame(), swf::ShowFrame()};
}

class SelfPlacingSpriteTest : public TimelineTest, public ::testing::WithParamInterface<SelfPlacingSprite> {};

TEST_P(SelfPlacingSpriteTest, HaltsAtTheNestingLimit) {
  SwfMovie movie(8, kStage);
  movie.Add({swf::DefineSprite(2, GetParam().tags()), Place(2, 1), swf::ShowFrame()});
  // As LoadWhole, but the movie halts while its first frame is built.
  file = movie.Write();
  ASSERT_EQ(player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
  player->RootMovie().PushDataComplete();
  TickAsHost(player, false);
  // Exactly one error is expected, although the limit is met deep inside many unfinished
  // placements that must all unwind without reporting again.
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptStackLimit});
  EXPECT_TRUE(player->Tick().Halted());
  const FailureNote& note = player->Tick().LastFailure().note;
  EXPECT_EQ(note.tagCode, kTagPlaceObject2);
  EXPECT_STREQ(note.detail, "clips nested 1024 deep, the most the player shows");
  int nesting = 0;
  // Counts the steps down from the root clip, not the clips themselves. A chain of 1024 that
  // includes the root clip therefore gives 1023.
  for (SObject* o = RootClip(); o && o->bottomChild; o = o->bottomChild) ++nesting;
  EXPECT_EQ(nesting, DisplayList::kMaxNesting - 1);
  // Halted, the player places nothing more.
  player->DoPlay(false, false);
  EXPECT_EQ(host.errors(), std::vector<int>{ZI_ErrorScriptStackLimit});
}

const SelfPlacingSprite kSelfPlacingSprites[] = {
    {"OneCopy", PlacesOneCopy},
    {"TwoCopiesOneRemoved", PlacesTwoCopiesAndRemovesOne},
    {"ACopyAndAMaskingCopy", PlacesACopyAndAMaskingCopy},
};

INSTANTIATE_TEST_SUITE_P(Sprites, SelfPlacingSpriteTest, ::testing::ValuesIn(kSelfPlacingSprites),
                         [](const auto& info) { return std::string(info.param.name); });

// A host clock that moves a millisecond with every placement: a frame of 5,000 shapes places
// for five seconds. With the script time-out lowered to a second the player halts at the first
// reading of the clock, after 4,096 placements, and says why; with the usual 30 s the frame is
// placed whole.
class SlowPlacementTest : public ObservedPlayerFixture {
 protected:
  // Five thousand objects need far more room than the default block, and running out of memory
  // would halt the player for a reason other than the time-out.
  SlowPlacementTest() : ObservedPlayerFixture(size_t(8) << 20) {}
  void ObjectPlaced(SObject*, const PlaceInfo&, SObject*) override { host.Advance(1); }
};

TEST_F(SlowPlacementTest, AFramePlacingForLongerThanTheScriptTimeOutHalts) {
  const int kShapes = 5000;
  const struct {
    uint16_t timeoutSeconds;
    // The movie's root clip is a placement too and moves the clock as well, so 4,096 placements
    // leave 4,095 shapes. By then 4,096 ms have passed, above 1,000 ms but well below 30,000 ms.
    int placed;
  } cases[] = {{1, 4095}, {30, kShapes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeoutSeconds);
    // Each case needs a fresh player, since a halted one places nothing more.
    TearDown();
    SetUp();
    const size_t errorsBefore = host.errors().size();  // the host outlives the players
    SwfMovie movie(8, kStage);
    movie.Add(swf::ScriptLimits(256, c.timeoutSeconds));
    movie.Add(swf::DefineShape(1, swf::Rect{0, 0, 200, 200}, swf::Shape{}));
    for (int depth = 1; depth <= kShapes; ++depth) movie.Add(Place(1, uint16_t(depth)));
    movie.Add(swf::ShowFrame());
    file = movie.Write();
    ASSERT_EQ(player->RootMovie().PushWholeSWF(file.data(), int32_t(file.size()), ScriptPlayer::kCopy), 1);
    player->RootMovie().PushDataComplete();
    TickAsHost(player, false);
    int placed = 0;
    for (SObject* o = RootClip() ? RootClip()->bottomChild : nullptr; o; o = o->above) ++placed;
    EXPECT_EQ(placed, c.placed);
    const bool halts = c.placed < kShapes;
    EXPECT_EQ(player->Tick().Halted(), halts);
    // The host keeps errors from earlier cases, so only those added since errorsBefore are
    // compared.
    EXPECT_EQ(std::vector<int>(host.errors().begin() + long(errorsBefore), host.errors().end()),
              halts ? std::vector<int>{ZI_ErrorScriptStackLimit} : std::vector<int>{});
    if (halts) {
      EXPECT_STREQ(player->Tick().LastFailure().note.detail,
                   "the frame placed objects for longer than the script time-out (1000 ms)");
    }
  }
}

// Control tags the timeline cannot use: what the Part says happens, and nothing worse.
TEST_F(TimelineTest, MalformedControlTagsSkipOrHaltCleanly) {
  struct Case {
    const char* what;
    Tag tag;
    bool halts;
    const char* display;
  };
  Placement noCharacter;
  noCharacter.depth = 3;
  noCharacter.characterId = 99;
  Placement truncatedFilters;
  truncatedFilters.depth = 3;
  truncatedFilters.characterId = 1;
  truncatedFilters.filterList = Bytes{1, 0};  // a drop shadow with no record
  // Each bad tag sits in frame 1, and the shape from frame 0 must survive it. In the cut
  // PlaceObject2 tags the flags 0x06 promise a character id and a matrix: the first ends after one
  // of the depth's two bytes, the second holds depth 3 and id 1 but no matrix. An unknown id is
  // skipped in PlaceObject2 but halts in PlaceObject.
  const Case cases[] = {
      {"unknown tag", swf::RawTag(200, Bytes{1, 2, 3}), false, "c1@1:0"},
      {"PlaceObject2 of an unknown id", swf::PlaceObject2(noCharacter), false, "c1@1:0"},
      {"PlaceObject of an unknown id", swf::PlaceObject(99, 3, Matrix::Identity()), true, "c1@1:0"},
      {"PlaceObject2 cut inside its depth", swf::RawTag(kTagPlaceObject2, Bytes{0x06, 3}), true, "c1@1:0"},
      {"PlaceObject2 cut before its matrix", swf::RawTag(kTagPlaceObject2, Bytes{0x06, 3, 0, 1, 0}), true, "c1@1:0"},
      {"PlaceObject3 with short filters", swf::PlaceObject3(truncatedFilters), true, "c1@1:0"},
      {"RemoveObject2 cut", swf::RawTag(kTagRemoveObject2, Bytes{1}), true, "c1@1:0"},
      {"RemoveObject cut", swf::RawTag(kTagRemoveObject, Bytes{1, 0}), true, "c1@1:0"},
      {"FrameLabel without terminator", swf::RawTag(kTagFrameLabel, Bytes{'a', 'b'}), false, "c1@1:0"},
      {"SetBackgroundColor cut", swf::RawTag(kTagSetBackgroundColor, Bytes{1, 2}), true, "c1@1:0"},
      {"ScriptLimits cut", swf::RawTag(kTagScriptLimits, Bytes{1}), true, "c1@1:0"},
      {"DoInitAction cut", swf::RawTag(kTagDoInitAction, Bytes{}), true, "c1@1:0"},
      {"tag longer than the movie", swf::RawTag(kTagDoAction, Bytes{0}).DeclareLength(5000), true, "c1@1:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost caseHost;
    caseHost.SetTime(10000);
    PlayerHost caseBlock(&caseHost);
    ASSERT_TRUE(caseBlock.InitGlobals());
    TestPlayer* p = caseBlock.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    SwfMovie movie(8, kStage);
    movie.Add({Shape(1), Place(1, 1), swf::ShowFrame()});
    movie.Add({c.tag, swf::ShowFrame(), swf::ShowFrame()});
    Bytes bytes = movie.Write();
    ASSERT_EQ(p->RootMovie().PushWholeSWF(bytes.data(), int32_t(bytes.size()), ScriptPlayer::kCopy), 1);
    p->RootMovie().PushDataComplete();
    p->DoPlay(false, false);
    p->DoPlay(false, false);
    EXPECT_EQ(p->Tick().Halted() != 0, c.halts);
    if (c.halts) {
      // A halting case must report one error and no more, with the same code whichever tag caused
      // it.
      EXPECT_EQ(caseHost.errors(), std::vector<int>{3});
    } else {
      EXPECT_EQ(p->RootMovie().curFrame, 1);
    }
    EXPECT_EQ(Describe(p->RootMovie().rootObject), c.display);
  }
}

// Every byte of a movie rich in control tags changed in turn, and every cut of it, plays
// and seeks back without a sanitizer report.
TEST_F(TimelineTest, FlippedAndCutMoviesPlayAndSeekCleanly) {
  // Sets many of the optional fields of a placement, so that the damaged copies below reach the
  // code that reads each of them.
  Placement full;
  full.depth = 6;
  full.characterId = 2;
  full.matrix = Matrix::Scale(0x8000, 0x18000, 30, 40);
  full.cxform = swf::CXForm::Multiply(128, 256, 256, 200);
  full.ratio = 7;
  full.name = "full";
  full.clipDepth = 9;
  full.clipActions = swf::ClipActions{{swf::ClipActionRecord{swf::kEventEnterFrame, 0, Bytes{0x07, 0x00}}}, {}};
  Placement third;
  third.depth = 8;
  third.characterId = 1;
  third.filterList = Bytes{1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1};  // one blur
  third.blendMode = 3;
  third.bitmapCache = 1;
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), swf::SetBackgroundColor({1, 2, 3, 255}),
             swf::DefineSprite(2, {Place(1, 1), swf::FrameLabel("in"), swf::ShowFrame(), Move(1, 5),
                                   swf::RemoveObject2(1), swf::ShowFrame()}),
             swf::DoInitAction(2, Bytes{0x17, 0x00}), Place(1, 1), swf::PlaceObject2(full), swf::ShowFrame()});
  movie.Add({swf::FrameLabel("two"), swf::PlaceObject3(third), Action(1), swf::ShowFrame()});
  movie.Add({swf::RemoveObject(1, 1), Move(6, 90), swf::ScriptLimits(10, 5), swf::ShowFrame()});
  const Bytes good = movie.Write();
  {
    // The movie itself plays to its end without a fault.
    LoadWhole(movie);
    Tick();
    Tick();
    EXPECT_FALSE(player->Tick().Halted());
    EXPECT_EQ(Root().curFrame, 2);
    // The sprite was placed at 30 and moved to 90 by frame 2. Inside it the shape was placed, then
    // moved and removed, then placed again at 0 as the sprite looped in the second tick.
    EXPECT_EQ(Describe(RootClip()), "c2@6:90[c1@1:0] c1@8:0");
  }

  // Nothing is asserted about what a damaged movie shows, as many outcomes are acceptable. The
  // test fails through a crash, a hang or a sanitizer report.
  auto play = [&](const Bytes& bytes) {
    FakeHost caseHost;
    caseHost.SetTime(10000);
    PlayerHost caseBlock(&caseHost);
    ASSERT_TRUE(caseBlock.InitGlobals());
    TestPlayer* p = caseBlock.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    // A damaged movie may be refused on loading, which is a valid end for it.
    if (p->RootMovie().PushWholeSWF(bytes.data(), int32_t(bytes.size()), ScriptPlayer::kCopy) != 1) return;
    p->RootMovie().PushDataComplete();
    for (int i = 0; i < 5 && !p->Tick().Halted(); ++i) p->DoPlay(false, false);
    // Halting is checked again before each step, because any step may halt the player.
    if (!p->Tick().Halted()) p->RootMovie().Seek(1);
    if (!p->Tick().Halted()) p->RootMovie().FindLabel("two", 0);
    for (int i = 0; i < 2 && !p->Tick().Halted(); ++i) p->DoPlay(false, false);
  };
  // The first eight bytes, which hold the signature, version and file length, are left intact so
  // that the damage lands in the content.
  for (size_t at = 8; at < good.size(); ++at) {
    // In the low byte of a tag header the lower six bits are the length and the upper two belong
    // to the tag code. There 0x01 changes the length by one, 0x40 changes the code, and 0xFF
    // upsets both.
    for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x40)}) {
      Bytes bytes = good;
      bytes[at] ^= flip;
      play(bytes);
    }
  }
  for (size_t length = 26; length < good.size(); ++length) {
    Bytes bytes(good.begin(), good.begin() + long(length));
    // Writes the shortened size into the header, low byte first: 300 is 0x12C and becomes 2C 01 00
    // 00. The movie then counts as complete and its tags run into the end, where otherwise the
    // player would see a file still missing data.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(length >> (8 * i));
    play(bytes);
  }
}

// Every allocation of playing and rewinding a movie with sprites refused in turn: objects and
// timelines that cannot be made are left out, and nothing faults.
TEST_F(TimelineTest, RefusedAllocationsLeaveOutWhatCannotBeMade) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), swf::DefineSprite(2, {Place(1, 1), swf::ShowFrame(), swf::ShowFrame()}), Place(2, 1),
             Place(1, 2, 0, "named"), swf::ShowFrame()});
  movie.Add({Place(2, 3), swf::RemoveObject2(2), swf::ShowFrame()});
  movie.Add({swf::ShowFrame()});
  const Bytes bytes = movie.Write();
  // Each round lets one more allocation through than the last, so the first refusal moves step by
  // step through playback. The loop ends with the first round in which nothing was refused.
  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    TestAllocator allocator;
    FakeHost caseHost;
    PlayerHost caseBlock(&caseHost);
    // Must come before InitGlobals, so that what the player allocates from the start goes through
    // the counting allocator.
    caseBlock.globals->RouteMainAllocatorForTesting(&allocator);
    ASSERT_TRUE(caseBlock.InitGlobals());
    TestPlayer* p = caseBlock.CreatePlayerAs<TestPlayer>();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->RootMovie().PushWholeSWF(bytes.data(), int32_t(bytes.size()), ScriptPlayer::kCopy), 1);
    // Counting starts from the allocations already made, so creating the player and pushing the
    // movie succeed and refusals begin with playback.
    allocator.RefuseAfter(allocator.allocs() + allowed);
    p->RootMovie().PushDataComplete();
    for (int i = 0; i < 3; ++i) p->DoPlay(false, false);
    p->RootMovie().Seek(1);
    p->DoPlay(false, false);
    int refusals = allocator.refusals();
    // Refusing is switched off before the checks and the teardown; the count was read just before.
    allocator.RefuseAfter(-1);
    // The root clip itself may be one of the objects that could not be made.
    if (p->RootMovie().rootObject) {
      for (SObject* o = p->RootMovie().rootObject->bottomChild; o; o = o->above) {
        // A sprite left without a timeline of its own must not share the root's: running or
        // removing it would then act on the whole movie.
        EXPECT_TRUE(o->character->kind != kCharacterSprite || o->thread != &p->RootMovie())
            << "a clip has its own timeline";
      }
    }
    caseBlock.DestroyPlayer();
    if (refusals == 0) {
      // Guards against a test that proves nothing: if playback hardly allocated, the first rounds
      // would already pass without a refusal.
      EXPECT_GT(allowed, 5);
      break;
    }
  }
}

TEST_F(TimelineTest, ContentForTheNewerScriptEngineGivesWayToThePlaceholder) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Place(1, 1), swf::ShowFrame()});
  movie.Add({swf::RawTag(82, Bytes{0, 0, 0, 0, 0}), swf::ShowFrame()});
  LoadWhole(movie);
  Tick();
  // The display is emptied in the same tick that meets tag 82, while the placeholder appears only
  // in the next one. In between there is no root clip at all.
  EXPECT_EQ(player->DisplayObjects().FindObject(&player->DisplayObjects().root, 0), nullptr)
      << "what the refused movie showed went with its characters";
  EXPECT_EQ(RootClip(), nullptr);
  Tick();
  EXPECT_EQ(Root().curFrame, 0) << "the placeholder plays in its place";
  EXPECT_NE(RootClip(), nullptr);
  EXPECT_EQ(host.errors(), std::vector<int>{15});
  EXPECT_NE(player->RootMovie().movieFlags & ScriptPlayer::kNewerScriptEngineRefused, 0u);
  EXPECT_EQ(player->RootMovie().scriptLen, kPlaceholderMovieSize);
}

// A clip that meets such content cannot take the movie down under the objects its movie's
// root timeline shows (its own among them): it stops, and the root timeline replaces the
// movie at its next frame. Hit tests in between read live characters.
TEST_F(TimelineTest, ContentForTheNewerScriptEngineInAClipReplacesTheMovieFromItsRootTimeline) {
  SwfMovie movie(8, kStage);
  movie.Add({Shape(1), Place(1, 1), swf::ShowFrame()});
  // A sprite builds its first frame when it is placed, so the clip meets tag 82 while the root
  // timeline is still in the middle of its own frame 1.
  movie.Add(swf::DefineSprite(2, {swf::RawTag(82, Bytes{0, 0, 0, 0, 0}), swf::ShowFrame()}));
  movie.Add({Place(2, 2), swf::ShowFrame(), swf::ShowFrame()});
  LoadWhole(movie);
  Tick();
  EXPECT_EQ(host.errors(), std::vector<int>{15});
  ASSERT_NE(RootClip(), nullptr);
  for (SObject* o = RootClip()->bottomChild; o; o = o->above) {
    // The error is already reported, but the swap has to wait: the objects on display still point
    // to characters owned by this movie.
    EXPECT_EQ(o->character->player, &player->RootMovie()) << "the characters shown are still the movie's";
  }
  // The result is of no interest. The call walks the displayed objects and reads their characters,
  // which would fault or trip a sanitizer if these had been freed early.
  SObject* hit = player->DisplayObjects().HitTest(SPOINT{200, 200});
  (void)hit;
  Tick();
  Tick();
  EXPECT_EQ(player->RootMovie().scriptLen, kPlaceholderMovieSize) << "the placeholder plays in its place";
  EXPECT_NE(RootClip(), nullptr);
  // Still a single error: the later replacement by the root timeline does not report the content a
  // second time.
  EXPECT_EQ(host.errors(), std::vector<int>{15});
  // The pending mark must be cleared once the swap is done, or the root timeline would replace the
  // movie again on a later frame.
  EXPECT_EQ(player->RootMovie().movieFlags & ScriptPlayer::kPlaceholderPending, 0u);
}

}  // namespace
