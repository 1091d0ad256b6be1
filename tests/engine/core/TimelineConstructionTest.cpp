// Timelines whose symbol has a registered class: init actions, the class constructor and
// the frame's actions in that order, the onLoad call the class answers, and no onLoad for a
// timeline its own constructor removed. Clips without a class are MovieClips, the root and
// those placed before any script ran included.
#include "ScriptMovieRig.h"

#include "core/ScriptThread.h"
#include "net/security/EnterSecurityContext.h"
#include "script/NativeInfo.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptRuntime.h"

namespace timelineconstruction {

using scriptrig::Assemble;
using scriptrig::Bytes;
using scriptrig::Lines;

constexpr uint16_t kSymbolId = 5;

// The natives below print as trace does, so their lines interleave with the script's.
FakeHost* traceHost = nullptr;
void Print(const char* text) { traceHost->debugTexts.push_back(std::string("trace(\"") + text + "\")"); }

void ConstructorProc(NativeInfo* info) {
  Print("construct");
  // User data 1: the constructor takes its own timeline off the stage.
  ScriptThread* self = info->thisValue.GetMovieClip();
  if (info->userData == 1 && self) info->context->Names().RemoveSprite(self, false);
}

void OnLoadProc(NativeInfo*) { Print("onLoad"); }

class TimelineConstructionTest : public scriptrig::ScriptMovieTest {
 protected:
  void SetUp() override {
    scriptrig::ScriptMovieTest::SetUp();
    traceHost = &host;
  }
  void TearDown() override { traceHost = nullptr; }

  // Frame 1 defines the exported symbol with its init actions, places it and traces.
  static Bytes SymbolMovie() {
    swf::SwfMovie movie(7, scriptrig::kMovieStage);
    movie.Add(swf::DefineSprite(kSymbolId, {swf::ShowFrame()}))
        .Add(swf::ExportAssets({{kSymbolId, "Thing"}}))
        .Add(swf::DoInitAction(kSymbolId, Assemble("push \"init\"\ntrace\nend")));
    swf::Placement place;
    place.depth = 1;
    place.characterId = kSymbolId;
    place.name = "thing";
    movie.Add(swf::PlaceObject2(place))
        .Add(swf::DoAction(Assemble("push \"frame\"\ntrace\nend")))
        .Add(swf::ShowFrame())
        .Add(swf::ShowFrame());
    return movie.Write();
  }

  // Registers "Thing" in the root movie's sandbox: a native constructor whose prototype
  // answers onLoad.
  void RegisterThing(uintptr_t constructorData) {
    CorePlayer* core = player;
    EnterSecurityContext enter(core->Scripts().ScriptState(), core->RootMovie().securityContext);
    ScriptObject* global = core->Scripts().GetGlobalObject();
    ASSERT_NE(global, nullptr);
    ChunkMalloc* malloc = core->Scripts().Runtime()->chunkMalloc;
    core->Scripts().RegisterNative(global, "ThingClass", &ConstructorProc, constructorData);
    ScriptObject* constructor = global->FindVariable("ThingClass")->value.GetScriptObject();
    ScriptAtom prototype;
    ASSERT_TRUE(prototype.NewObject(core->Scripts().Runtime(), false));
    core->Scripts().RegisterNative(prototype.GetScriptObject(), "onLoad", &OnLoadProc, 0);
    constructor->SetSlot("prototype", prototype, false, kSlotDontEnum);
    prototype.Reset(malloc);
    ASSERT_TRUE(core->Scripts().RegisterObjectClass("Thing", constructor));
  }
};

struct ConstructionCase {
  const char* name;
  uintptr_t constructorData;
  Lines traces;
};

class ConstructionOrderTest : public TimelineConstructionTest,
                              public ::testing::WithParamInterface<ConstructionCase> {};

TEST_P(ConstructionOrderTest, RunsInitActionsThenTheConstructorThenTheFrame) {
  const ConstructionCase& c = GetParam();
  Feed(SymbolMovie());
  RegisterThing(c.constructorData);
  Tick(2);
  EXPECT_EQ(Traces(), c.traces);
  EXPECT_TRUE(host.errors().empty());
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

const ConstructionCase kConstruction[] = {
    {"ClassAnswersOnLoad", 0, {"init", "construct", "frame", "onLoad"}},
    {"ConstructorRemovesItsTimeline", 1, {"init", "construct", "frame"}},
};

INSTANTIATE_TEST_SUITE_P(Classes, ConstructionOrderTest, ::testing::ValuesIn(kConstruction),
                         [](const ::testing::TestParamInfo<ConstructionCase>& info) { return info.param.name; });

// Traces "<path> <typeof path.__proto__> <path instanceof MovieClip>".
std::string TraceClipClass(const std::string& path) {
  return "push \"" + path + " \", \"" + path + "\"\ngetVariable\npush \"__proto__\"\ngetMember\ntypeOf\nadd2\n" +
         "push \" \"\nadd2\npush \"" + path + "\"\ngetVariable\npush \"MovieClip\"\ngetVariable\ninstanceOf\n" +
         "add2\ntrace\n";
}

struct ClipClassCase {
  const char* name;
  int version;
  // The frame scripts of frames 1 (none when empty) and 2 (which stops); frame 1 places "p1" (a
  // sprite holding "inner" in its own first frame), frame 2 places "p2".
  std::string first, second;
  Lines traces;
};

class ClipClassTest : public TimelineConstructionTest, public ::testing::WithParamInterface<ClipClassCase> {
 protected:
  static Bytes ClipsMovie(const ClipClassCase& c) {
    constexpr uint16_t kInner = 2, kOuter = 3;
    swf::SwfMovie movie(c.version, scriptrig::kMovieStage);
    swf::Placement inner;
    inner.depth = 1;
    inner.characterId = kInner;
    inner.name = "inner";
    movie.Add(swf::DefineSprite(kInner, {swf::ShowFrame()}))
        .Add(swf::DefineSprite(kOuter, {swf::PlaceObject2(inner), swf::ShowFrame()}));
    for (int frame = 1; frame <= 2; ++frame) {
      swf::Placement place;
      place.depth = uint16_t(frame);
      place.characterId = kOuter;
      place.name = "p" + std::to_string(frame);
      movie.Add(swf::PlaceObject2(place));
      if (frame == 2) movie.Add(swf::DoAction(Assemble(c.second + "stop\nend")));
      if (frame == 1 && !c.first.empty()) movie.Add(swf::DoAction(Assemble(c.first + "end")));
      movie.Add(swf::ShowFrame());
    }
    return movie.Write();
  }
};

// The root and the clips placed before the first script ran get MovieClip's prototype as the
// clips placed after it do, whichever frame that script is in.
TEST_P(ClipClassTest, ClipsAreMovieClipsFromTheirFirstScript) {
  const ClipClassCase& c = GetParam();
  Feed(ClipsMovie(c));
  Tick(3);
  EXPECT_EQ(Traces(), c.traces);
  EXPECT_TRUE(host.errors().empty());
}

const std::string kEveryClip = TraceClipClass("_root") + TraceClipClass("p1") + TraceClipClass("p1.inner");
const Lines kEveryClipTraces = {"_root object true", "p1 object true", "p1.inner object true"};
const Lines kWithSecond = {"_root object true", "p1 object true", "p1.inner object true", "p2 object true",
                           "p2.inner object true"};
const std::string kSecondClips = TraceClipClass("p2") + TraceClipClass("p2.inner");

const ClipClassCase kClipClasses[] = {
    {"FirstScriptInFrameOne", 8, kEveryClip, kEveryClip + kSecondClips,
     [] {
       Lines lines = kEveryClipTraces;
       lines.insert(lines.end(), kWithSecond.begin(), kWithSecond.end());
       return lines;
     }()},
    {"FirstScriptInFrameTwo", 8, "", kEveryClip + kSecondClips, kWithSecond},
    {"VersionSix", 6, kEveryClip, "", kEveryClipTraces},
};

INSTANTIATE_TEST_SUITE_P(Clips, ClipClassTest, ::testing::ValuesIn(kClipClasses),
                         [](const ::testing::TestParamInfo<ClipClassCase>& info) { return info.param.name; });

}  // namespace timelineconstruction
