// Native script classes end to end: a test owner drives the stage instance as the runner does,
// registers a class with static and instance methods, a constructor, a destructor and updates,
// and a written movie with assembled bytecode uses it and traces what it sees.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "StageFixture.h"
#include "VireoMainstage.h"
#include "asm/ActionAsm.h"
#include "kx/core/glintlib/IGlintLib.h"
#include "kx/marquee/ASExtension.h"
#include "swf/SwfWriter.h"

using kx::core::glintlib::GlintInstance;
using kx::core::glintlib::GlintInstanceParameters;
using kx::core::glintlib::IGlintLib;
namespace marquee = kx::marquee;

namespace {

// What the owner's callbacks saw; the player thread writes, the test reads.
struct OwnerLog {
  // Both class records count their constructor callbacks here, so an expected 1 also proves that
  // the constructor of the Sound record did not run.
  std::atomic<int> constructed{0};
  // Raised by the destructor callback of kPlayerClass, not by ~PlayerInstance.
  std::atomic<int> destroyed{0};
  std::atomic<int> updates{0};
};
// Shared by every test in the process, so SetUp sets the counters back to zero.
OwnerLog g_owner;

// The owner's instance class behind com.acme.Player.
class PlayerInstance : public marquee::ASExtensionClass {
 public:
  explicit PlayerInstance(int32_t base) : m_base(base) {}
  // Gives back the reference Keep took if the movie never called drop.
  ~PlayerInstance() override {
    if (m_kept != nullptr) m_kept->Release();
  }

  // Counts the tick twice, natively in g_owner and on the script object as "ticks", so the test
  // can compare the two. The increment comes first, so the movie reads 1 after the first update
  // and 3 after the third.
  void Update(marquee::StageWindow*, marquee::ASObject* object) override {
    ++g_owner.updates;
    object->SetProperty("ticks", object->CreateASValue(++m_ticks));
  }
  // Sums all arguments onto the constructor's base: the movie builds the object with 5 and calls
  // add(2, 3), which gives 10.
  void Add(marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray* arguments, marquee::ASValue* result) {
    int32_t sum = m_base;
    for (uint32_t i = 0; i < arguments->GetLength(); ++i) sum += (*arguments)[i]->ReadInt();
    result->SetInt(sum);
  }
  // Sends onPing to the object's listeners with the first argument, or with null when there is
  // none. The listener runs inside FireEvent, which is why "ping 7" is traced before the "true"
  // that this call returns.
  void Ping(marquee::StageWindow*, marquee::ASObject* object, marquee::ASValueArray* arguments,
            marquee::ASValue* result) {
    result->SetBool(object->FireEvent("onPing", arguments->GetLength() > 0 ? (*arguments)[0] : nullptr));
  }
  // Hands the engine's own answer back to the movie; from here on Update runs once a tick until
  // Stop.
  void Start(marquee::StageWindow*, marquee::ASObject* object, marquee::ASValueArray*, marquee::ASValue* result) {
    result->SetBool(object->StartUpdates());
  }
  void Stop(marquee::StageWindow*, marquee::ASObject* object, marquee::ASValueArray*, marquee::ASValue* result) {
    result->SetBool(object->StopUpdates());
  }
  // Two references taken, one given back: one stays until Drop.
  void Keep(marquee::StageWindow*, marquee::ASObject* object, marquee::ASValueArray*, marquee::ASValue*) {
    // What AddRef returns is stored and later released, not the object passed in, because AddRef
    // can refuse with null, as RefuseClip shows for a movie clip.
    m_kept = object->AddRef();
    marquee::ASObject* second = object->AddRef();
    // After this release the movie reads 1 from __extnRefCount, which shows that the two
    // references were counted and one was given back.
    if (second != nullptr) second->Release();
  }
  // Gives back the reference held since Keep. The movie then finds __extnRefCount undefined rather
  // than 0.
  void Drop(marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray*, marquee::ASValue*) {
    if (m_kept != nullptr) m_kept->Release();
    // Without this the destructor would release the same reference a second time.
    m_kept = nullptr;
  }

 private:
  int32_t m_base;
  int32_t m_ticks = 0;
  // Null whenever no reference is held; both Drop and the destructor rely on that.
  marquee::ASObject* m_kept = nullptr;
};

// A static method that needs neither the object nor the arguments, so it shows a call through the
// class itself.
void Version(marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray*, marquee::ASValue* result) {
  result->SetString("v1");
}

// The text of the first argument in brackets: only strings are read.
void Text(marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray* arguments, marquee::ASValue* result) {
  glint::KXString text;
  // Filled beforehand so that a ReadString which left the text untouched would show as "[stale]".
  // For the number 5 the test expects "[]", so the text must be emptied when the value is no
  // string.
  text.Assign("stale");
  (*arguments)[0]->ReadString(text);
  std::string bracketed = "[" + std::string(text.GetText()) + "]";
  result->SetString(bracketed.c_str());
}

// Whether a reference to the first argument (a movie clip) is refused.
void RefuseClip(marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray* arguments, marquee::ASValue* result) {
  // Both conditions matter: a value that gave no object at all would return false, so true means
  // the clip was readable and only the reference was refused.
  marquee::ASObject* clip = (*arguments)[0]->ReadObject();
  result->SetBool(clip != nullptr && clip->AddRef() == nullptr);
}

// The ASValue kinds of the arguments, comma separated.
void Kinds(marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray* arguments, marquee::ASValue* result) {
  // The movie pushes its arguments last first, so the call sees 1, 1.5, undefined, _root, "s", an
  // object, null and true, which gives "3,4,2,7,5,7,1,6". The clip and the plain object share kind
  // 7.
  std::string kinds;
  for (uint32_t i = 0; i < arguments->GetLength(); ++i)
    kinds += (i > 0 ? "," : "") + std::to_string(int((*arguments)[i]->GetType()));
  result->SetString(kinds.c_str());
}

// Reads an array and an object given as arguments, makes an array and calls a global function.
void Inspect(marquee::StageWindow*, marquee::ASObject* object, marquee::ASValueArray* arguments,
             marquee::ASValue* result) {
  // The movie passes the array [4, 5, 6] first and the object {a: 1} second.
  marquee::ASObject* array = (*arguments)[0]->ReadObject();
  marquee::ASObject* plain = (*arguments)[1]->ReadObject();
  // Leaves the result unset, so the trace would not match the expected line.
  if (array == nullptr || plain == nullptr) return;
  // Every slot in slot order, the prototype link among them.
  std::string names;
  // For {a: 1} this yields "__proto__,a", so the count from GetNumProperties takes in the
  // prototype link as well.
  for (uint32_t i = 0; i < plain->GetNumProperties(); ++i) {
    glint::KXString name;
    plain->GetProperty(i, name);
    names += (i > 0 ? "," : "") + std::string(name.GetText());
  }
  // One numeric argument to Array is a length, so the array made here has length 2 and no elements
  // of its own.
  marquee::ASValueArray size;
  size.Append(object->CreateASValue(int32_t(2)));
  marquee::ASObject* made = object->CreateASObject("Array", &size);
  marquee::ASValueArray text;
  text.Append(object->CreateASValue("42"));
  // A string goes in and a number comes out: "42" is read back as the integer 42.
  marquee::ASValue* parsed = object->CallGlobalMethod("parseInt", &text);
  // Joins everything into one traced line, here "3 5 __proto__,a a=1 2 42 true false": array
  // length, element 1, slot names, the value of a, length of the made array, parsed number, and
  // whether each argument is an Array.
  std::string answer =
      std::to_string(array->GetArrayLength()) + " " + std::to_string(array->GetArrayElement(1)->ReadInt()) + " " +
      names + " a=" + std::to_string(plain->GetProperty("a")->ReadInt()) + " " +
      std::to_string(made != nullptr ? made->GetArrayLength() : 0) + " " + std::to_string(parsed->ReadInt()) + " " +
      (array->IsInstanceOf("Array") ? "true" : "false") + " " + (plain->IsInstanceOf("Array") ? "true" : "false");
  result->SetString(answer.c_str());
}

// The record starts zeroed, so the member pointer stays null and isStatic alone tells the engine
// which of the two pointers to call.
marquee::ASExtensionClass::Method StaticMethod(const char* name, marquee::ASExtensionClass::StaticMethod function) {
  marquee::ASExtensionClass::Method method = {};
  method.name = name;
  method.isStatic = 1;
  method.function = function;
  return method;
}

// Takes a member function of the derived class and stores it as one of the base class. Calling it
// is valid only on an object that really is of the derived class, so the constructor callback of
// the same record has to create that class.
template <typename Member>
marquee::ASExtensionClass::Method InstanceMethod(const char* name, Member member) {
  marquee::ASExtensionClass::Method method = {};
  method.name = name;
  // isStatic stays 0 from the zeroed record, which marks this as an instance method.
  method.member = static_cast<marquee::ASExtensionClass::InstanceMethod>(member);
  return method;
}

// A variable rather than a literal in the record, so that the filter test can offer the same class
// under another name. Whoever changes it must put it back, since all tests share it.
const char* gClassName = "com.acme.Player";

// The callbacks are lambdas without captures, so they convert to plain function pointers and can
// reach only globals such as gClassName and g_owner.
const marquee::ASExtensionClassInfo kPlayerClass = {
    [] { return gClassName; },
    [](glint::KXArray<marquee::ASExtensionClass::Method>& methods) {
      // The order fixes the index of each method: add is 0 and version is 1, and the filter test
      // checks the kinds at those two places and the total of 11. The chain stops at the first
      // append that fails and reports false.
      return methods.Append(InstanceMethod("add", &PlayerInstance::Add)) &&
             methods.Append(StaticMethod("version", &Version)) &&
             methods.Append(InstanceMethod("ping", &PlayerInstance::Ping)) &&
             methods.Append(InstanceMethod("start", &PlayerInstance::Start)) &&
             methods.Append(InstanceMethod("stop", &PlayerInstance::Stop)) &&
             methods.Append(InstanceMethod("keep", &PlayerInstance::Keep)) &&
             methods.Append(InstanceMethod("drop", &PlayerInstance::Drop)) &&
             methods.Append(StaticMethod("text", &Text)) && methods.Append(StaticMethod("refuseClip", &RefuseClip)) &&
             methods.Append(StaticMethod("kinds", &Kinds)) && methods.Append(StaticMethod("inspect", &Inspect));
    },
    [] { return uint32_t(1); },
    [](marquee::StageWindow*, marquee::ASObject* object, marquee::ASValueArray* arguments) {
      ++g_owner.constructed;
      // Set on the script object before the native instance exists, so the movie can read "box"
      // straight after construction.
      object->SetProperty("label", object->CreateASValue("box"));
      // The new instance belongs to the script object from here and is deleted in the destructor
      // callback below. Without an argument the base is 0.
      return static_cast<marquee::ASExtensionClass*>(
          new PlayerInstance(arguments->GetLength() > 0 ? (*arguments)[0]->ReadInt() : 0));
    },
    [](marquee::StageWindow*, marquee::ASObject* object) {
      ++g_owner.destroyed;
      // Deletes through the base class pointer; the virtual destructor takes it to
      // ~PlayerInstance.
      delete object->GetClassInstance();
    },
};

// A class whose name the engine keeps for its own: registered by the instance, not by the engine.
const marquee::ASExtensionClassInfo kBuiltInNamedClass = {
    [] { return "Sound"; },
    nullptr,
    nullptr,
    [](marquee::StageWindow*, marquee::ASObject*, marquee::ASValueArray*) {
      // Would push the count past the single construction the first test expects if the engine
      // ever used this record for new Sound().
      ++g_owner.constructed;
      return static_cast<marquee::ASExtensionClass*>(nullptr);
    },
    nullptr,
};

// Adds the closing "end" on its own line, so a program may finish with or without a newline. A
// failed assembly is recorded but does not stop the test, because a function that returns a value
// cannot use ASSERT.
std::vector<uint8_t> Assemble(const std::string& text) {
  actionasm::AssembleResult result = actionasm::Assemble(text + "\nend");
  EXPECT_TRUE(result.ok) << result.ErrorText();
  return result.bytes;
}

// Pushes the object o and calls its method with the values already pushed (count given).
std::string CallOn(const char* method, int count) {
  // callMethod takes the method name from the top of the stack, then the object, the count and the
  // arguments. The first argument is therefore the one pushed last: "push 3, 2" before
  // CallOn("add", 2) calls add(2, 3).
  return "push " + std::to_string(count) + ", \"o\"\ngetVariable\npush \"" + method + "\"\ncallMethod\n";
}
std::string CallStatic(const char* method, int count) {
  // Same stack order as CallOn, but the object is the class itself, reached through com, acme and
  // Player one member at a time.
  return "push " + std::to_string(count) +
         ", \"com\"\ngetVariable\npush \"acme\"\ngetMember\npush \"Player\"\n"
         "getMember\npush \"" +
         method + "\"\ncallMethod\n";
}
const char* kTraceTicks = "push \"o\"\ngetVariable\npush \"ticks\"\ngetMember\ntrace\n";

// Frame 1 uses the class; its updates run from frame 1 to frame 4, and the object goes in
// frame 8. Ten frames in all; the last stops.
std::vector<uint8_t> ExtensionMovie() {
  // The traces here produce, in order, the 15 lines the first test expects, so adding or moving
  // one means changing that list. Each method call leaves a value on the stack, which is either
  // traced or popped. The constructor call at the top passes 5 as the base.
  std::string first =
      "push \"o\", 5, 1, \"com\"\ngetVariable\npush \"acme\"\ngetMember\npush \"Player\"\nnewMethod\nsetVariable\n"
      "push \"o\"\ngetVariable\npush \"extnClassID\"\ngetMember\ntrace\n"
      "push \"o\"\ngetVariable\npush \"label\"\ngetMember\ntrace\n"
      "push 3, 2\n" +
      CallOn("add", 2) + "trace\n" + CallStatic("version", 0) +
      "trace\n"
      "push \"l\", 0, \"Object\"\nnewObject\nsetVariable\n"
      "push \"l\"\ngetVariable\npush \"onPing\"\nfunction (x) {\npush \"ping \", \"x\"\ngetVariable\nadd2\ntrace\n}\n"
      "setMember\n"
      "push \"l\"\ngetVariable\n" +
      CallOn("addListener", 1) +
      "pop\n"
      "push 7\n" +
      CallOn("ping", 1) +
      "trace\n"
      "push 5\n" +
      CallStatic("text", 1) +
      "trace\n"
      "push \"abc\"\n" +
      CallStatic("text", 1) +
      "trace\n"
      "push \"_root\"\ngetVariable\n" +
      CallStatic("refuseClip", 1) +
      "trace\n"
      "push true, null, 0\ninitObject\npush \"s\", \"_root\"\ngetVariable\npush undefined, 1.5, 1\n" +
      CallStatic("kinds", 8) +
      "trace\n"
      "push \"a\", 1, 1\ninitObject\npush 6, 5, 4, 3\ninitArray\n" +
      CallStatic("inspect", 2) + "trace\n" + CallOn("keep", 0) +
      "pop\n"
      "push \"o\"\ngetVariable\npush \"__extnRefCount\"\ngetMember\ntrace\n" +
      CallOn("drop", 0) +
      "pop\n"
      "push \"o\"\ngetVariable\npush \"__extnRefCount\"\ngetMember\ntypeOf\ntrace\n"
      "push 0, \"Sound\"\nnewObject\npush \"extnClassID\"\ngetMember\ntypeOf\ntrace\n" +
      CallOn("start", 0) + "trace\n";
  // Reads ticks before stopping, which gives 3 for the updates of frames 1 to 3, then traces the
  // answer of stop.
  std::string fourth = std::string(kTraceTicks) + CallOn("stop", 0) + "trace\n";
  // Three frames after the stop ticks must still be 3; a higher number would mean updates kept
  // running.
  std::string seventh = kTraceTicks;
  // Clears both the object and its listener. The native reference was already dropped in frame 1,
  // so nothing the movie set up still holds the object.
  std::string eighth = "push \"o\", null\nsetVariable\npush \"l\", null\nsetVariable\n";
  std::string last = "stop\n";
  swf::SwfMovie movie(8, {0, 0, 3200, 2400});
  for (int frame = 1; frame <= 10; ++frame) {
    // A null program marks a frame that only passes time, which gives updates room to run or to be
    // seen missing.
    const std::string* program = frame == 1    ? &first
                                 : frame == 4  ? &fourth
                                 : frame == 7  ? &seventh
                                 : frame == 8  ? &eighth
                                 : frame == 10 ? &last
                                               : nullptr;
    // Placed ahead of the frame's ShowFrame so that the actions belong to that frame and not to
    // the next.
    if (program != nullptr) movie.Add(swf::DoAction(Assemble(*program)));
    movie.Add(swf::ShowFrame());
  }
  return movie.Write(swf::Compression::None);
}

// A headless window whose memory watchdog tries to register a class whenever the instance
// asks it for memory while loading.
class LoadingWindow : public marquee::StageWindow, public marquee::MemoryWatchdog {
 public:
  // Returning itself routes the instance's memory requests through Alloc below.
  marquee::MemoryWatchdog* GetMemoryWatchdog() override { return this; }
  marquee::Plane* GetOutputPlane() override { return nullptr; }
  void* Alloc(size_t size, const char* source, int32_t line) override {
    // Read once into a local, so the null check, the status check and the registration all use the
    // same pointer even if the test clears the member meanwhile.
    GlintInstance* loading = instance.load();
    if (loading != nullptr && loading->GetStatus() == marquee::kStatusLoading) {
      // Counted apart from accepted, so that the test can tell a refusal from a registration that
      // was never tried.
      ++attempts;
      // Offers the complete class that other tests register successfully, so a refusal comes from
      // the moment and not from the record.
      accepted += loading->RegisterExtensionClass(kPlayerClass) ? 1 : 0;
    }
    // The request is still met from the test kernel, and Free returns the block to the same
    // kernel.
    return HostTestKernel()->Alloc(size, source, line);
  }
  void Free(void* block, const char*, int32_t) override { HostTestKernel()->Free(block); }
  uint32_t GetUsedBytes() override { return 0; }
  // Together with zero bytes used this reports the largest possible headroom.
  uint32_t GetLimitBytes() override { return 0xFFFFFFFFu; }

  // Null outside the stretch the test watches, which keeps allocations during creation and
  // Configure out of the counts. Atomic because Alloc may run on another thread than the test.
  std::atomic<GlintInstance*> instance{nullptr};
  std::atomic<int> attempts{0};
  std::atomic<int> accepted{0};
};

class ExtensionClassTest : public StageFixture {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the fixture's members are used.
    if (HasFatalFailure()) return;
    g_owner.constructed = 0;
    g_owner.destroyed = 0;
    g_owner.updates = 0;
    // Kept in a member because swfURL below only points into this string, which has to outlive the
    // calls that use the parameters.
    moviePath = WriteFile("extension.swf", ExtensionMovie());
    parameters.swfURL = moviePath.c_str();
    parameters.traceFlags = 1;
    parameters.freeRunning = 1;
    // Equal to the movie's ten frames, so the pause that PlayToTheFrameLimit waits for comes after
    // the last program has been reached.
    parameters.frameLimit = 10;
    instance = module->CreateGlintInstance(nullptr);
    ASSERT_NE(instance, nullptr);
  }

  // Reaches past the public interface to the record of registered classes. It is null until a
  // first class has been accepted.
  PluginInfo* InstancePluginInfo() { return static_cast<glint::VireoMainstage*>(instance)->GetPluginInfo(); }

  // The movie has to be loaded first, because the plane is created in the size the loaded stage
  // reports. A false result stands for a failure in any of the steps.
  bool LoadAndSetPlane() {
    if (!instance->Load()) return false;
    uint32_t width = 0;
    uint32_t height = 0;
    instance->GetSWFStageDims(&width, &height);
    plane = driver->CreateRenderPlane("stage", width, height, marquee::kColorFormat_ARGB8888_PM);
    return plane != nullptr && instance->SetRenderPlane(plane);
  }

  // Plays until the frame limit pauses the instance (bounded).
  void PlayToTheFrameLimit() {
    ASSERT_TRUE(instance->Play());
    // Playing goes on in another thread, so the status is polled: at most 500 waits of 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && instance->GetStatus() != marquee::kStatusPaused; ++i) usleep(10000);
    ASSERT_EQ(instance->GetStatus(), marquee::kStatusPaused);
  }

  // Cuts the traced text out of the captured output, leaving other output aside. In "GLINT_TRACE:
  // box" the prefix takes 13 characters, so "box" remains.
  static std::vector<std::string> TraceLines(const std::string& text) {
    std::vector<std::string> lines;
    const std::string prefix = "GLINT_TRACE: ";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      size_t end = text.find('\n', at);
      // If the last line has no newline, end is npos and the length becomes huge; substr then
      // stops at the end of the text, so the line is still complete.
      lines.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    }
    return lines;
  }

  std::string moviePath;
};

TEST_F(ExtensionClassTest, AMovieConstructsCallsListensAndGetsUpdatesUntilItStopsThem) {
  // Created before the movie can run, so that traces from frame 1 are caught.
  TraceCapture trace;
  ASSERT_TRUE(instance->Configure(parameters));
  ASSERT_TRUE(instance->RegisterExtensionClass(kPlayerClass));
  // Registering succeeds even though the engine keeps this name for its own class; the movie's new
  // Sound() then shows no extnClassID.
  EXPECT_TRUE(instance->RegisterExtensionClass(kBuiltInNamedClass));
  ASSERT_TRUE(LoadAndSetPlane());
  PlayToTheFrameLimit();
  std::vector<std::string> lines = TraceLines(trace.text());
  // Sound was put at the head of the list: the engine skipped it without taking an index.
  std::vector<std::string> expected = {"10",
                                       "box",
                                       "10",
                                       "v1",
                                       "ping 7",
                                       "true",
                                       "[]",
                                       "[abc]",
                                       "true",
                                       "3,4,2,7,5,7,1,6",
                                       "3 5 __proto__,a a=1 2 42 true false",
                                       "1",
                                       "undefined",
                                       "undefined",
                                       "true"};
  // Fatal, because the iterator ranges below need at least this many lines: 15 from frame 1, two
  // from frame 4 and one from frame 7.
  ASSERT_GE(lines.size(), expected.size() + 3) << trace.text();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);
  // The updates of frames 1 to 3 ran, one a tick; frame 4 stopped them before its own.
  const std::vector<std::string> later(lines.begin() + long(expected.size()), lines.end());
  // Compares the whole remainder, so an extra trace fails the test as well as a wrong one.
  EXPECT_EQ(later, (std::vector<std::string>{"3", "true", "3"}));
  EXPECT_EQ(g_owner.updates.load(), 3);
  EXPECT_EQ(g_owner.constructed.load(), 1);
  // Checked before DestroyInstance, so the count can only come from collection while the movie was
  // playing.
  EXPECT_EQ(g_owner.destroyed.load(), 1) << "collected in frame 8";
  DestroyInstance();
  // Still 1: tearing the instance down must not destroy the object a second time.
  EXPECT_EQ(g_owner.destroyed.load(), 1);
}

TEST_F(ExtensionClassTest, ClassesAreTakenOnlyBetweenConfigureAndPlay) {
  EXPECT_FALSE(instance->RegisterExtensionClass(kPlayerClass)) << "not configured";
  EXPECT_EQ(InstancePluginInfo(), nullptr);
  ASSERT_TRUE(instance->Configure(parameters));
  // Loads and sets a plane without offering a class in between, so the record must still be absent
  // when the late registration is tried.
  ASSERT_TRUE(LoadAndSetPlane());
  ASSERT_TRUE(instance->Play());
  EXPECT_FALSE(instance->RegisterExtensionClass(kPlayerClass)) << "playing";
  EXPECT_EQ(InstancePluginInfo(), nullptr);
}

TEST_F(ExtensionClassTest, ClassesOfferedWhileLoadingAreRefused) {
  LoadingWindow window;
  // The fixture's instance was made without a window; it is given up for one that allocates
  // through the LoadingWindow.
  DestroyInstance();
  instance = module->CreateGlintInstance(&window);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->Configure(parameters));
  // Set only after Configure, so the attempts start with the load.
  window.instance = instance;
  ASSERT_TRUE(instance->LoadAsync());
  for (int i = 0; i < 500 && instance->GetStatus() != marquee::kStatusLoaded; ++i) usleep(10000);
  // Ends the attempts before the results are read.
  window.instance = nullptr;
  ASSERT_EQ(instance->GetStatus(), marquee::kStatusLoaded);
  // Without at least one attempt, the zero accepted below would prove nothing.
  EXPECT_GT(window.attempts.load(), 0);
  EXPECT_EQ(window.accepted.load(), 0);
  EXPECT_EQ(InstancePluginInfo(), nullptr);
  // Done here rather than left to the fixture, because the window is a local and the instance must
  // be gone before it is.
  DestroyInstance();
}

TEST_F(ExtensionClassTest, TheFilterDecidesAndAMalformedOneFailsConfigure) {
  // One rule covers a package and the other an exact name; com.acme.Player shares its package with
  // the second but matches neither.
  parameters.extensionFilter = "org.*,com.acme.Other";
  ASSERT_TRUE(instance->Configure(parameters));
  EXPECT_FALSE(instance->RegisterExtensionClass(kPlayerClass));
  EXPECT_EQ(InstancePluginInfo(), nullptr) << "a refused first class leaves no record";
  // The name callback reads this variable when the class is registered, so the same record now
  // falls under "org.*".
  gClassName = "org.acme.Player";
  EXPECT_TRUE(instance->RegisterExtensionClass(kPlayerClass));
  // Restored at once for the tests that follow. The name check below still expects the org name,
  // so the record must keep the one given at registration.
  gClassName = "com.acme.Player";
  PluginInfo* plugin = InstancePluginInfo();
  ASSERT_NE(plugin, nullptr);
  ASSERT_NE(plugin->classes, nullptr);
  EXPECT_STREQ(plugin->classes->name, "org.acme.Player");
  EXPECT_EQ(plugin->classes->methodCount, 11);
  // Index 0 is the instance method add and index 1 the static method version, in the order
  // kPlayerClass appends them.
  EXPECT_EQ(plugin->classes->methodKinds[0], 0);
  EXPECT_EQ(plugin->classes->methodKinds[1], 1);
  EXPECT_EQ(plugin->classes->broadcaster, 1);
  // The old instance has to go before the pointer is overwritten with a new one.
  DestroyInstance();

  instance = module->CreateGlintInstance(nullptr);
  ASSERT_NE(instance, nullptr);
  // The star follows a letter instead of a dot, which makes the rule malformed.
  parameters.extensionFilter = "com.acme*";
  EXPECT_FALSE(instance->Configure(parameters));
  EXPECT_EQ(instance->GetStatus(), marquee::kStatusConfigureFailed);
}

}  // namespace
