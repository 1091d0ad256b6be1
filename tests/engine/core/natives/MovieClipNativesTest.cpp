// Movie clip methods through scripts: depth rules at the edges of the script range, removal
// by version, frame paths, swapped depths, coordinate conversion on a transformed nested
// clip against the matrix product, and the bitmap-cache accessors.
#include "NativeCallRig.h"
#include "NativeScript.h"
#include "engine/core/ScriptMovieRig.h"

#include "core/AudioConsumerThreadList.h"
#include "core/display/DisplayList.h"
#include "core/natives/MovieClipNatives.h"
#include "core/display/SObject.h"
#include "platform/PlatformGlobals.h"
#include "public/SI_Fncs.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

using nativescript::AssignMember;
using nativescript::CallAndDrop;
using nativescript::CallMethodOn;
using nativescript::MemberOf;
using nativescript::StoreIn;
using nativescript::TraceMemberOf;
using nativescript::TraceResultOf;
using scriptrig::Lines;

namespace clipscript {

// These texts are script source that leaves one value on the stack, so they can stand wherever a
// helper expects a target or a value.
const std::string kRoot = "push \"_root\"\ngetVariable\n";
const std::string kReg1 = "push r1\n";
const std::string kReg2 = "push r2\n";

std::string Named(const std::string& name) { return "push \"" + name + "\"\ngetVariable\n"; }
std::string TraceTypeOf(const std::string& value) { return value + "typeOf\ntrace\n"; }
// Adds the quotes that make a name a text literal in script source; numbers are passed without it.
std::string Text(const std::string& text) { return "\"" + text + "\""; }

// A movie exporting the rig's one-frame clip as "sym", and a six-frame clip named "other".
scriptrig::Bytes ExportingMovie(int version, const std::string& program) {
  swf::SwfMovie movie(version, scriptrig::kMovieStage);
  movie.Add(swf::DefineSprite(scriptrig::kClipId, {swf::ShowFrame()}));
  movie.Add(swf::ExportAssets({{scriptrig::kClipId, "sym"}}));
  std::vector<swf::Tag> frames;
  // Six empty frames give frame seeks on "other" room to move without any script running there.
  for (int i = 0; i < 6; ++i) frames.push_back(swf::ShowFrame());
  movie.Add(swf::DefineSprite(2, frames));
  swf::Placement place;
  place.characterId = 2;
  place.name = "other";
  movie.Add(swf::PlaceObject2(place));
  movie.Add(swf::DoAction(scriptrig::Assemble(program + "\nstop\nend")));
  movie.Add(swf::ShowFrame());
  return movie.Write();
}

// The URL streams the engine opened through the host, newest last; one test host at a time.
std::vector<uint16_t> openedStreams;

// Notes the stream's id, which the test later needs to deliver data, and returns 1 to accept the
// request.
int16_t OpenStream(PX_Object*, ZI_URLStreamInfo*, uint16_t id) {
  openedStreams.push_back(id);
  return 1;
}
void LoadStreamBuffer(PX_Object*, uint16_t, ZI_NetworkBufferInfo*) {}
void CancelStream(PX_Object*, uint16_t) {}

// The slots are filled by position, so the order has to follow the structure. Only opening,
// loading and cancelling have functions here.
const SI_UrlAccessFncs kStreamGroup = {nullptr, &OpenStream, &LoadStreamBuffer, &CancelStream, nullptr,
                                       nullptr, nullptr};

// A stream's consumer side that writes down what it is told.
class RecordingStream : public AudioConsumerThreadList {
 public:
  RecordingStream(const char* name, std::vector<std::string>* log) : name_(name), log_(log) {}
  void AddThread(ScriptThread* thread, AudioConsumerThreadList** slot) override {
    log_->push_back(std::string("attach ") + name_);
    thread_ = thread;
    // Keeps the address of the caller's pointer so that DeleteThread can clear it. The pointer
    // itself is not written here.
    slot_ = slot;
  }
  void DeleteThread(ScriptThread* thread) override {
    // Logged ahead of the test below, so even a detach for the wrong thread leaves a line in the
    // log.
    log_->push_back(std::string("detach ") + name_);
    // Only the attached thread may clear the slot. After one detach slot_ is null, so a repeated
    // call does nothing more than log.
    if (thread != thread_ || !slot_) return;
    *slot_ = nullptr;
    thread_ = nullptr;
    slot_ = nullptr;
  }

 private:
  const char* name_;
  std::vector<std::string>* log_;
  ScriptThread* thread_ = nullptr;
  AudioConsumerThreadList** slot_ = nullptr;
};

}  // namespace clipscript

namespace {

using namespace clipscript;

class MovieClipNativesTest : public scriptrig::ScriptMovieTest {};

TEST_F(MovieClipNativesTest, AttachMovieDepthsAtTheEdgesOfTheScriptRange) {
  // One step below the range and one step above it both give undefined, while 2130690044 is
  // accepted as the highest depth. A name that was never exported also attaches nothing.
  const std::string program =
      TraceTypeOf(CallMethodOn(kRoot, "attachMovie", {Text("sym"), Text("low"), "-16385"})) +
      StoreIn(CallMethodOn(kRoot, "attachMovie", {Text("sym"), Text("top"), "2130690044"}), "r1") +
      TraceResultOf(kReg1, "getDepth", {}) +
      TraceTypeOf(CallMethodOn(kRoot, "attachMovie", {Text("sym"), Text("above"), "2130690045"})) +
      TraceTypeOf(CallMethodOn(kRoot, "attachMovie", {Text("missing"), Text("m"), "3"})) + TraceTypeOf(Named("top")) +
      TraceResultOf(kRoot, "getNextHighestDepth", {});
  // The reserved depths above the script range never count for the next depth.
  EXPECT_EQ(Play(ExportingMovie(7, program)),
            (Lines{"undefined", "2130690044", "undefined", "undefined", "movieclip", "2130690045"}));
}

TEST_F(MovieClipNativesTest, NextHighestDepthIgnoresNegativeDepths) {
  // An empty clip answers 0, and a child at -5 leaves it at 0. A child at 5 raises it to 6, where
  // no clip is found yet.
  const std::string program =
      StoreIn(CallMethodOn(kRoot, "createEmptyMovieClip", {Text("e"), "10"}), "r1") +
      TraceResultOf(kReg1, "getNextHighestDepth", {}) + CallAndDrop(kReg1, "createEmptyMovieClip", {Text("n"), "-5"}) +
      TraceResultOf(kReg1, "getNextHighestDepth", {}) + CallAndDrop(kReg1, "createEmptyMovieClip", {Text("p"), "5"}) +
      TraceResultOf(kReg1, "getNextHighestDepth", {}) + TraceTypeOf(CallMethodOn(kReg1, "getInstanceAtDepth", {"5"})) +
      TraceTypeOf(CallMethodOn(kReg1, "getInstanceAtDepth", {"6"}));
  EXPECT_EQ(Play(ExportingMovie(7, program)), (Lines{"0", "0", "6", "movieclip", "undefined"}));
}

// A clip at script depth 1048576 is removable from version 9 on; timeline clips never are.
class RemoveMovieClipTest : public scriptrig::ScriptMovieTest, public ::testing::WithParamInterface<int> {};

TEST_P(RemoveMovieClipTest, ByDepthAndVersion) {
  // Each clip is removed and then looked up again by name, so "undefined" means the removal
  // worked. The clip at depth 20 is the plain case that succeeds in both versions.
  const std::string program = CallAndDrop(kRoot, "createEmptyMovieClip", {Text("high"), "1048576"}) +
                              CallAndDrop(Named("high"), "removeMovieClip", {}) + TraceTypeOf(Named("high")) +
                              CallAndDrop(kRoot, "createEmptyMovieClip", {Text("low"), "20"}) +
                              CallAndDrop(Named("low"), "removeMovieClip", {}) + TraceTypeOf(Named("low")) +
                              CallAndDrop(Named("other"), "removeMovieClip", {}) + TraceTypeOf(Named("other"));
  // In version 8 the clip at depth 1048576 survives; in version 9 it goes.
  const char* high = GetParam() > 8 ? "undefined" : "movieclip";
  EXPECT_EQ(Play(ExportingMovie(GetParam(), program)), (Lines{high, "undefined", "movieclip"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, RemoveMovieClipTest, ::testing::Values(8, 9));

TEST_F(MovieClipNativesTest, GotoWithAPathSeeksThatTimeline) {
  // The text before the colon names the timeline and the number after it the frame. The call is
  // made on the root, yet the root stays on frame 1 while "other" moves to 5 and then back to 4.
  const std::string program = CallAndDrop(kRoot, "gotoAndStop", {Text("other:5")}) +
                              TraceMemberOf(Named("other"), "_currentframe") + TraceMemberOf(kRoot, "_currentframe") +
                              CallAndDrop(Named("other"), "prevFrame", {}) +
                              TraceMemberOf(Named("other"), "_currentframe");
  EXPECT_EQ(Play(ExportingMovie(7, program)), (Lines{"5", "1", "4"}));
}

TEST_F(MovieClipNativesTest, SwapDepthsByNumberAndByTarget) {
  // Depth 2 is taken by the second clip, so the first call exchanges the two. Passing the clip
  // itself exchanges them back, and depth 40 is free, so the last call simply moves the first clip
  // there.
  const std::string program = StoreIn(CallMethodOn(kRoot, "createEmptyMovieClip", {Text("a"), "1"}), "r1") +
                              StoreIn(CallMethodOn(kRoot, "createEmptyMovieClip", {Text("b"), "2"}), "r2") +
                              CallAndDrop(kReg1, "swapDepths", {"2"}) + TraceResultOf(kReg1, "getDepth", {}) +
                              TraceResultOf(kReg2, "getDepth", {}) + CallAndDrop(kReg1, "swapDepths", {kReg2}) +
                              TraceResultOf(kReg1, "getDepth", {}) + TraceResultOf(kReg2, "getDepth", {}) +
                              CallAndDrop(kReg1, "swapDepths", {"40"}) + TraceResultOf(kReg1, "getDepth", {});
  EXPECT_EQ(Play(ExportingMovie(7, program)), (Lines{"2", "1", "1", "2", "40"}));
}

TEST_F(MovieClipNativesTest, CoordinatesThroughARotatedScaledNestedClip) {
  const std::string outer = Named("outer");
  const std::string inner = MemberOf(outer, "inner");
  const std::string point = "push \"x\", 3, \"y\", 4, 2\ninitObject\n";
  // Both conversions write their result into the point object in r1. The second call therefore
  // starts from the global point, and the last two traces must come back to 3 and 4.
  const std::string program =
      CallAndDrop(kRoot, "createEmptyMovieClip", {Text("outer"), "1"}) +
      CallAndDrop(outer, "createEmptyMovieClip", {Text("inner"), "1"}) + AssignMember(outer, "_x", "push 100\n") +
      AssignMember(outer, "_y", "push 50\n") + AssignMember(outer, "_rotation", "push 30\n") +
      AssignMember(outer, "_xscale", "push 200\n") + AssignMember(inner, "_x", "push 10\n") +
      AssignMember(inner, "_y", "push 20\n") + AssignMember(inner, "_yscale", "push 50\n") + StoreIn(point, "r1") +
      CallAndDrop(inner, "localToGlobal", {kReg1}) + TraceMemberOf(kReg1, "x") + TraceMemberOf(kReg1, "y") +
      CallAndDrop(inner, "globalToLocal", {kReg1}) + TraceMemberOf(kReg1, "x") + TraceMemberOf(kReg1, "y");
  const Lines lines = Play(ExportingMovie(7, program));
  // The four lines are read by index below, so a missing one has to end the test here.
  ASSERT_EQ(lines.size(), 4u);
  // inner: scale (1, 0.5) then translate (10, 20); outer: scale (2, 1), rotate 30 degrees,
  // translate (100, 50).
  const double pi = std::acos(-1.0);
  const double c = std::cos(pi / 6);
  const double s = std::sin(pi / 6);
  // By hand: (3, 4) becomes (13, 22) in the outer clip and (26, 22) after its scale. Rotation and
  // offset then give about (111.52, 82.05).
  const double ix = 3 * 1 + 10;
  const double iy = 4 * 0.5 + 20;
  const double sx = ix * 2;
  const double sy = iy;
  const double gx = sx * c - sy * s + 100;
  const double gy = sx * s + sy * c + 50;
  // The tolerance is three twips of 0.05 pixel, which leaves room for rounding in the engine's
  // matrices and coordinates.
  EXPECT_NEAR(std::atof(lines[0].c_str()), gx, 0.15);
  EXPECT_NEAR(std::atof(lines[1].c_str()), gy, 0.15);
  EXPECT_NEAR(std::atof(lines[2].c_str()), 3, 0.15);
  EXPECT_NEAR(std::atof(lines[3].c_str()), 4, 0.15);
}

TEST_F(MovieClipNativesTest, CacheAccessorsOpaqueBackgroundAndScrollRect) {
  const std::string clip = Named("c");
  // Each property is written and then read back, so every traced line shows what the setter kept
  // and not what it was given.
  const std::string program =
      CallAndDrop(kRoot, "createEmptyMovieClip", {Text("c"), "1"}) + TraceMemberOf(clip, "cacheAsBitmap") +
      AssignMember(clip, "opaqueBackground", "push 1193046\n") + TraceMemberOf(clip, "opaqueBackground") +
      TraceMemberOf(clip, "cacheAsBitmap") + AssignMember(clip, "opaqueBackground", "push null\n") +
      TraceMemberOf(clip, "opaqueBackground") + AssignMember(clip, "cacheAsBitmap", "push true\n") +
      TraceMemberOf(clip, "cacheAsBitmap") + AssignMember(clip, "cacheAsBitmap", "push false\n") +
      TraceMemberOf(clip, "cacheAsBitmap") + AssignMember(clip, "scrollRect", "push 5\n") +
      TraceMemberOf(clip, "scrollRect") + AssignMember(clip, "tabIndex", "push 3.7\n") +
      TraceMemberOf(clip, "tabIndex") + AssignMember(clip, "tabIndex", "push null\n") +
      TraceMemberOf(clip, "tabIndex") + AssignMember(clip, "_lockroot", "push 1\n") + TraceMemberOf(clip, "_lockroot") +
      TraceResultOf(clip, "getSWFVersion", {});
  // In order: an opaque background does not switch the cache on, and null takes the background
  // away. A number is no rectangle, so scrollRect stays undefined. A tabIndex of 3.7 is cut to 3
  // and null clears it, and the 1 given to _lockroot reads back as true.
  EXPECT_EQ(Play(ExportingMovie(8, program)), (Lines{"false", "1193046", "false", "undefined", "true", "false",
                                                     "undefined", "3", "undefined", "true", "8"}));
}

// A version-7 movie loaded into a clip sees the enclosing root until the clip locks the root;
// from then on "_root" inside it, and inside its own clips, stops at the clip. The enclosing
// movie keeps its own root.
TEST_F(MovieClipNativesTest, LockedRootStopsAtTheClipHoldingALoadedMovie) {
  // The list outlives each test, and the check for exactly one opened stream needs it empty.
  openedStreams.clear();
  // The host's own group is kept and put back once the ticks are done, so that only the load in
  // this test goes through the recording functions.
  const void* hostGroup = block.globals->handle.callbacks.groups[SI_Group_UrlAccess];
  block.globals->handle.callbacks.groups[SI_Group_UrlAccess] = &kStreamGroup;
  const std::string holder = Named("holder");
  const std::string traceRoot = kRoot + "trace\n";
  // The first frame makes the holder and starts the load, the two empty frames let the child start
  // and trace its root unlocked, and the fourth sets the lock. The prototype comparison checks
  // that the holder is still an ordinary movie clip after the load.
  const scriptrig::Bytes root =
      scriptrig::FramesMovie(7, {CallAndDrop(kRoot, "createEmptyMovieClip", {Text("holder"), "1"}) +
                                     CallAndDrop(holder, "loadMovie", {Text("child.swf")}),
                                 "", "",
                                 AssignMember(holder, "_lockroot", "push true\n") + TraceMemberOf(holder, "_lockroot") +
                                     traceRoot + MemberOf(holder, "__proto__") +
                                     MemberOf(Named("MovieClip"), "prototype") + "equals2\ntrace\n" + "stop\n"});
  // setTarget moves the script into the inner clip, so "_root" is looked up from there; the empty
  // target leads back to the child's own timeline.
  const std::string inner = CallAndDrop("push \"this\"\ngetVariable\n", "createEmptyMovieClip", {Text("inner"), "1"}) +
                            "setTarget \"inner\"\n" + traceRoot + "setTarget \"\"\n";
  // The child traces its root in its first frame, before the lock, and again in its sixth, after
  // the root has reached its fourth frame.
  const scriptrig::Bytes child = scriptrig::FramesMovie(7, {traceRoot, "", "", "", "", traceRoot + inner + "stop\n"});
  Feed(root);
  Tick(1);
  ASSERT_EQ(openedStreams.size(), 1u);
  // The host call takes a pointer to writable data, and child is const, so a copy is passed.
  scriptrig::Bytes copy = child;
  // Delivers the whole child movie at once as the answer to the request that the first tick
  // opened.
  ZI_StreamPlayerBuffer(handle, openedStreams.back(), copy.data(), int32_t(copy.size()));
  // Enough ticks for the root to set the lock and for the child to reach its sixth frame.
  Tick(8);
  block.globals->handle.callbacks.groups[SI_Group_UrlAccess] = hostGroup;
  // The first line is the child before the lock. The next three come from the root: the lock reads
  // true, its own root is unchanged and the prototypes match. The last two are the child and its
  // inner clip, both stopping at the holder.
  EXPECT_EQ(Traces(), (Lines{"_level0", "true", "_level0", "true", "_level0.holder", "_level0.holder"}));
}

// attachAudio on the root clip, called as the interpreter calls it, with two stream objects
// (script objects of the stream kind carrying a recording consumer), a plain object and a
// number; the timeline's end detaches what is still attached.
class AttachAudioTest : public textnatives::NativeCallTest {
 protected:
  // The method number by which MovieDispatchProc picks attachAudio.
  static constexpr uintptr_t kAttachAudio = 8;

  // Returns null when the root has no variable of that name, so callers check the result before
  // using it.
  ScriptObject* RootVariable(const char* name) {
    ScriptVariable* slot = player->RootMovie().GetScriptObject()->FindVariable(name);
    return slot ? slot->value.GetScriptObject() : nullptr;
  }
  // Both atoms are reset with the player's allocator after the call, so a call leaves nothing held
  // and can be repeated freely. An empty list stands for a call without arguments.
  void Attach(const std::vector<const ScriptAtom*>& args) {
    ScriptAtom self;
    ScriptAtom result;
    self.SetMovieClip(Malloc(), player->RootMovie().GetScriptObject());
    CallNative(&MovieDispatchProc, kAttachAudio, self, args, &result);
    self.Reset(Malloc());
    result.Reset(Malloc());
  }
};

TEST_F(AttachAudioTest, StreamsAttachReplaceAndDetach) {
  // The script makes three ordinary objects as root variables, which keeps them alive; two of them
  // are turned into streams below.
  const std::string made =
      "push \"a\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"b\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"plain\", 0, \"Object\"\nnewObject\nsetVariable\n";
  Play(scriptrig::FramesMovie(7, {made + "stop"}));
  std::vector<std::string> log;
  // The streams are locals of the test and must outlive the player, which still calls DeleteThread
  // on the attached one while it is destroyed.
  RecordingStream first("a", &log);
  RecordingStream second("b", &log);
  ScriptAtom a, b, plain, number;
  for (auto [name, stream, atom] : {std::make_tuple("a", &first, &a), std::make_tuple("b", &second, &b)}) {
    ScriptObject* object = RootVariable(name);
    ASSERT_NE(object, nullptr);
    object->SetNativeKind(kNativeKindNetStream);
    // The cast to the base class has to come before the one to an integer: the user data is read
    // back as an AudioConsumerThreadList, and the address of a base part may differ from that of
    // the whole object.
    ASSERT_TRUE(object->SetUserData(reinterpret_cast<uintptr_t>(static_cast<AudioConsumerThreadList*>(stream))));
    atom->SetScriptObject(Malloc(), object);
  }
  ASSERT_NE(RootVariable("plain"), nullptr);
  plain.SetScriptObject(Malloc(), RootVariable("plain"));
  number.SetNumber(Malloc(), 5);
  // A reference to the timeline's own pointer, so each check below reads its present value.
  AudioConsumerThreadList* const& attached = player->RootMovie().audioSource;

  Attach({});
  Attach({&number});
  EXPECT_EQ(log, (Lines{})) << "nothing is attached: nothing to do";
  Attach({&a});
  EXPECT_EQ(attached, &first);
  Attach({&a});
  // A script object that is not a stream leaves the attached one in place, unlike the number
  // further down, which detaches it.
  Attach({&plain});
  EXPECT_EQ(log, (Lines{"attach a"})) << "the same stream again, or no stream, keeps it";
  Attach({&b});
  // The old stream is detached before the new one is attached, as the full log below shows.
  EXPECT_EQ(attached, &second);
  // With a stream attached a number takes it off; the same call did nothing at the start, when
  // there was none.
  Attach({&number});
  EXPECT_EQ(attached, nullptr);
  EXPECT_EQ(log, (Lines{"attach a", "detach a", "attach b", "detach b"}));

  log.clear();
  Attach({&a});
  // The atoms must let go of their script objects while the player still exists, because Reset
  // needs its allocator.
  for (ScriptAtom* atom : {&a, &b, &plain, &number}) atom->Reset(Malloc());
  block.DestroyPlayer();
  EXPECT_EQ(log, (Lines{"attach a", "detach a"})) << "the timeline's end detaches its stream";
}

}  // namespace
