// Script that a native runs while it works (a valueOf or toString of an argument, a getter, a
// setter, a watch handler) removes the clip the native works on, or the clip behind its text
// field, Sound or Color, or disposes of its bitmap's pixels: the native must do nothing more to
// it, and the movie plays on. The rows are made from the native method lists, so a native added
// to a list falls in here.
#include "core/natives/NativeMethods.h"

#include "core/PlayerScreen.h"

#include "../ScriptMovieRig.h"

#include <string>
#include <vector>

namespace reentrantremoval {

using scriptrig::Lines;

struct Native {
  const char* className;
  uint32_t classId;
  uint32_t index;
  const char* name;
};

// Every entry of every class's list; a class without a list is called at index 0.
std::vector<Native> EveryNative() {
  std::vector<Native> natives;
  uint32_t id = 0;
  const char* className = "";
  auto method = [&](uint32_t index, const char* name) { natives.push_back({className, id, index, name}); };
  auto accessor = [&](uint32_t index, const char* name) {
    method(index, name);
    natives.push_back({className, id, index + 1, name});
  };
#define REENTRY_METHOD(e, index, version, text) method(index, text);
#define REENTRY_ACCESSOR(g, s, index, version, text) accessor(index, text);
#define REENTRY_NUMBER(e, index, text) method(index, text);
#define REENTRY_CLASS(name, classId, list)                                    \
  {                                                                           \
    id = classId;                                                             \
    className = #name;                                                        \
    const size_t before = natives.size();                                     \
    list(REENTRY_METHOD, REENTRY_ACCESSOR, REENTRY_NUMBER);                   \
    if (natives.size() == before) natives.push_back({#name, id, 0, "(any)"}); \
  }
  VIREO_NATIVE_CLASSES(REENTRY_CLASS)
#undef REENTRY_CLASS
#undef REENTRY_NUMBER
#undef REENTRY_ACCESSOR
#undef REENTRY_METHOD
  return natives;
}

// o converts by removing the clip "a" and disposing of the bitmap "bmp" first; both are made
// again before every call.
const char kPrelude[] =
    "push \"o\", 0, \"Object\"\nnewObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"valueOf\"\n"
    "function () {\npush 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n"
    "push 0, \"bmp\"\ngetVariable\npush \"dispose\"\ncallMethod\npop\npush 3\nreturn\n}\n"
    "setMember\n"
    "push \"o\"\ngetVariable\npush \"toString\", \"o\"\ngetVariable\npush \"valueOf\"\ngetMember\nsetMember\n";

const char kMakeClip[] =
    "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
    "push \"bmp\", 4, 4, 2, \"glint\"\ngetVariable\npush \"display\"\ngetMember\npush \"BitmapData\"\nnewMethod\n"
    "setVariable\n";
const char kSurvived[] = "push \"survived\"\ntrace\n";

// What a native is called on, made from a fresh clip "a" into the variable "s".
struct Self {
  const char* name;
  const char* make;
};
const Self kClip = {"clip", "push \"s\", \"a\"\ngetVariable\nsetVariable\n"};
const Self kField = {"text field",
                     "push 20, 100, 0, 0, 1, \"t\", 6, \"a\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
                     "push \"s\", \"a\"\ngetVariable\npush \"t\"\ngetMember\nsetVariable\n"};
const Self kSound = {"Sound", "push \"s\", \"a\"\ngetVariable\npush 1, \"Sound\"\nnewObject\nsetVariable\n"};
const Self kColor = {"Color", "push \"s\", \"a\"\ngetVariable\npush 1, \"Color\"\nnewObject\nsetVariable\n"};
const Self kBitmap = {"BitmapData", "push \"s\", \"bmp\"\ngetVariable\nsetVariable\n"};
const Self kTransform = {"Transform",
                         "push \"s\", \"a\"\ngetVariable\npush 1, \"glint\"\ngetVariable\npush \"geom\"\ngetMember\n"
                         "push \"Transform\"\nnewMethod\nsetVariable\n"};

// The objects a class's natives work on; other classes are called on the clip.
std::vector<Self> SelvesOf(uint32_t classId) {
  switch (classId) {
    case kNativeTextFieldClass:
      return {kField, kClip};  // createTextField is called on clips
    case kNativeSoundClass:
      return {kSound};
    case kNativeColorClass:
      return {kColor};
    case kNativeTransformClass:
      return {kTransform};
    case kNativeBitmapDataClass:
      return {kBitmap};
    default:
      return {kClip};
  }
}

// s.f = ASnative(class, index); s.f(...) with none to six arguments, each call on a fresh clip
// and bitmap: all of them o, or one of them o and the others 1, so that a native that checks
// its first arguments first still meets o in a later one.
std::string CallsOf(const Native& native) {
  std::string text = kPrelude;
  auto call = [&](const Self& self, int count, int hostile) {
    text += kMakeClip;
    text += self.make;
    text += "push \"s\"\ngetVariable\npush \"f\", " + std::to_string(native.index) + ", " +
            std::to_string(native.classId) + ", 2, \"ASnative\"\ncallFunction\nsetMember\n";
    for (int i = count - 1; i >= 0; --i) text += hostile < 0 || i == hostile ? "push \"o\"\ngetVariable\n" : "push 1\n";
    text += "push " + std::to_string(count) + ", \"s\"\ngetVariable\npush \"f\"\ncallMethod\npop\n";
  };
  for (const Self& self : SelvesOf(native.classId)) {
    for (int count = 0; count <= 6; ++count) {
      call(self, count, -1);
      for (int hostile = 0; count > 1 && hostile < count; ++hostile) call(self, count, hostile);
    }
  }
  return text + kSurvived;
}

class ReentrantRemovalTest : public scriptrig::ScriptMovieTest {
 protected:
  void ExpectSurvives(const std::string& program, const std::string& what) {
    // Dragging is only for a device with a pointer.
    player->Screen().SetDeviceCapabilities(PlayerScreen::kDeviceMouse);
    const Lines traces = Play(scriptrig::FramesMovie(8, {program}), 1);
    ASSERT_FALSE(traces.empty()) << what;
    EXPECT_EQ(traces.back(), "survived") << what;
    EXPECT_TRUE(host.errors().empty()) << what;
  }
};

class EveryNativeTest : public ReentrantRemovalTest, public ::testing::WithParamInterface<Native> {};

TEST_P(EveryNativeTest, DoesNothingMoreToAClipItsArgumentsRemoved) {
  const Native& native = GetParam();
  ExpectSurvives(CallsOf(native), std::string(native.className) + "." + native.name);
}

INSTANTIATE_TEST_SUITE_P(Natives, EveryNativeTest, ::testing::ValuesIn(EveryNative()), [](const auto& info) {
  std::string name = std::string(info.param.className) + "_" + std::to_string(info.param.index);
  return name;
});

// The numbered properties, by number (those past the last are ignored) and by name, of clips and
// of text fields.
TEST_F(ReentrantRemovalTest, PropertyStoresDoNothingMoreToAClipTheirValueRemoved) {
  std::string text = kPrelude;
  for (int index = 0; index < 32; ++index) {
    text += kMakeClip;
    text += "push \"a\", " + std::to_string(index) + ", \"o\"\ngetVariable\nsetProperty\n";
  }
  for (const char* name : {"_x", "_y", "_xscale", "_yscale", "_alpha", "_visible", "_width", "_height", "_rotation",
                           "_name", "_quality", "_focusrect", "_soundbuftime"}) {
    text += kMakeClip;
    text += "push \"a\"\ngetVariable\npush \"" + std::string(name) + "\", \"o\"\ngetVariable\nsetMember\n";
    // A text field's, whose clip goes.
    text += kMakeClip;
    text += kField.make;
    text += "push \"s\"\ngetVariable\npush \"" + std::string(name) + "\", \"o\"\ngetVariable\nsetMember\n";
  }
  ExpectSurvives(text + kSurvived, "properties");
}

struct ScriptCase {
  const char* name;
  const char* program;  // after the prelude and a fresh clip "a"
};

const ScriptCase kScriptCases[] = {
    {"LoadMovieUrl", "push \"o\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush \"loadMovie\"\ncallMethod\npop\n"},
    {"LoadVariablesUrl",
     "push \"o\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush \"loadVariables\"\ncallMethod\npop\n"},
    {"GetUrlUrl", "push \"o\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush \"getURL\"\ncallMethod\npop\n"},
    {"SetIntervalMilliseconds",
     "push \"o\"\ngetVariable\npush \"f\", \"a\"\ngetVariable\npush 3, \"setInterval\"\ncallFunction\npop\n"},
    {"GetterRemovesItsClip",
     "push \"a\"\ngetVariable\npush \"p\"\nfunction () {\n"
     "push 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\npush 1\nreturn\n}\n"
     "push null\npush 3, \"a\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"p\"\ngetMember\ntrace\n"},
    {"SetterRemovesItsClip",
     "push \"a\"\ngetVariable\npush \"p\"\nfunction () {\npush 1\nreturn\n}\nfunction (v) {\n"
     "push 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n}\n"
     "push 3, \"a\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"p\", 1\nsetMember\n"},
    {"SetterConvertsAValueThatRemovesItsClip",
     "push \"a\"\ngetVariable\npush \"p\"\nfunction () {\npush 1\nreturn\n}\nfunction (v) {\n"
     "push \"v\"\ngetVariable\npush 1\nadd2\npop\n}\n"
     "push 3, \"a\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"p\", \"o\"\ngetVariable\nsetMember\n"},
    {"WatchRemovesItsClip",
     "function (n, old, v) {\npush 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n"
     "push \"v\"\ngetVariable\nreturn\n}\n"
     "push \"v\", 2, \"a\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"v\", 1\nsetMember\n"
     "push \"a\"\ngetVariable\npush \"v\", 2\nsetMember\n"},
    {"WatchOnAFieldRemovesItsClip",
     "push 20, 100, 0, 0, 1, \"t\", 6, \"a\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
     "function (n, old, v) {\npush 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n"
     "push \"v\"\ngetVariable\nreturn\n}\n"
     "push \"text\", 2, \"a\"\ngetVariable\npush \"t\"\ngetMember\npush \"watch\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"t\"\ngetMember\npush \"text\", \"x\"\nsetMember\n"},
    {"FieldTextThatRemovesItsClip",
     "push 20, 100, 0, 0, 1, \"t\", 6, \"a\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"t\"\ngetMember\npush \"text\", \"o\"\ngetVariable\nsetMember\n"},
};

// The calling code's target is the clip the conversion removes: target paths are resolved from
// it while it is there, and from nowhere once it is gone.
TEST_F(ReentrantRemovalTest, PathsFromACallersTargetThatAnArgumentRemoved) {
  std::string text = std::string(kPrelude) +
                     "push 2, \"b\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n";
  for (const char* method : {"swapDepths", "hitTest", "getBounds", "setMask"}) {
    text += kMakeClip;
    text +=
        "setTarget \"a\"\npush \"_root\"\ngetVariable\npush \"o\"\ngetMember\n"
        "push 1, \"_root\"\ngetVariable\npush \"b\"\ngetMember\npush \"" +
        std::string(method) + "\"\ncallMethod\npop\nsetTarget \"\"\n";
  }
  // Names whose text removes the target they are looked up on: a variable read, written,
  // declared and deleted, a function called, a frame called.
  for (const char* use : {"getVariable\npop\n", "push 1\nsetVariable\n", "push 1\ndefineLocal\n", "delete2\npop\n",
                          "push 0\nstackSwap\ncallFunction\npop\n", "call\n"}) {
    text += kMakeClip;
    text +=
        "setTarget \"a\"\npush \"_root\"\ngetVariable\npush \"o\"\ngetMember\n" + std::string(use) + "setTarget \"\"\n";
  }
  ExpectSurvives(text + kSurvived, "calls from a removed target");
}

class ScriptCaseTest : public ReentrantRemovalTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptCaseTest, PlaysOn) {
  ExpectSurvives(std::string(kPrelude) + kMakeClip + GetParam().program + kSurvived, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCaseTest, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace reentrantremoval
