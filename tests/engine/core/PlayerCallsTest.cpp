// Calls the player makes on content's behalf: methods of the library's shared objects
// reached from another sandbox, broadcasts to a global class in every sandbox, and clip
// references that find a timeline again by its path.
#include "ScriptMovieFixture.h"

#include "core/ScriptThread.h"
#include "foundation/ChunkMalloc.h"
#include "net/security/EnterSecurityContext.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/OperandStack.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

namespace playercalls {

using Lines = scriptrig::Lines;

int methodCalls = 0;
void CountCall(NativeInfo* info) {
  ++methodCalls;
  info->result.SetNumber(info->context->Scripts().Runtime()->chunkMalloc, 5);
}

class PlayerCallsTest : public ScriptMovieFixture {
 protected:
  ScriptRuntime* Runtime() { return player->Scripts().Runtime(); }
  ChunkMalloc* Malloc() { return Runtime()->chunkMalloc; }

  // Calls object.m() as a method call does; the result left on the stack.
  std::string CallM(ScriptObject* object) {
    ScriptOperations* ops = player->Scripts().ExistingOperations();
    const int32_t depth = ops->Stack().Count();
    EXPECT_FALSE(player->Scripts().DoCallFunction(object, nullptr, "m", 0, false, nullptr, 0, false));
    EXPECT_EQ(ops->Stack().Count(), depth + 1);
    ScriptAtom result;
    ops->PopScriptAtom(&result);
    char* text = ops->ToString(result);
    std::string shown = text ? text : "";
    if (text) Malloc()->Free(text);
    result.Reset(Malloc());
    return shown;
  }
};

// An object of a library clone is the library's: code of another sandbox calls its
// methods, but only those the library made.
TEST_F(PlayerCallsTest, LibraryObjectsLendTheirOwnMethodsToOtherSandboxes) {
  Play(FramesMovie(7, {"push 1\npop"}));
  ScriptRuntime* runtime = Runtime();
  SecurityContext* site = player->RootMovie().securityContext;
  ASSERT_NE(site, nullptr);
  SecurityContext* clone = player->SecurityContexts().MakeStandardLibraryClone(player->MainAllocator(), site);
  SecurityContext* other = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://other.example.org/b.swf", kSandboxLocalWithFile, kSecurityExactnessExact);
  ASSERT_TRUE(clone && other);
  other->SetVersion(7);
  // Held as the library and a movie of the other site would hold them.
  clone->AddRef();
  other->AddRef();
  struct Case {
    const char* name;
    SecurityContext* objectContext;
    SecurityContext* methodContext;
    const char* result;
    int calls;
  };
  const Case cases[] = {
      {"the library's method on the library's object", clone, clone, "5", 1},
      {"content's method on the library's object", clone, site, "undefined", 0},
      {"a method of content's own object", site, site, "undefined", 0},
  };
  for (const Case& c : cases) {
    ScriptAtom holder;
    ScriptAtom method;
    // Made as the library makes its objects: in the clone itself.
    runtime->keepEnteredContexts = true;
    {
      EnterSecurityContext enter(runtime, c.methodContext);
      ASSERT_TRUE(method.NewObject(runtime, false));
      ASSERT_TRUE(method.GetScriptObject()->SetNativeFunc(&CountCall));
    }
    {
      EnterSecurityContext enter(runtime, c.objectContext);
      ASSERT_TRUE(holder.NewObject(runtime, false));
      ASSERT_NE(holder.GetScriptObject()->SetSlot("m", method, false, 0), nullptr);
    }
    runtime->keepEnteredContexts = false;
    methodCalls = 0;
    {
      EnterSecurityContext enter(runtime, other);
      EXPECT_EQ(CallM(holder.GetScriptObject()), c.result) << c.name;
    }
    EXPECT_EQ(methodCalls, c.calls) << c.name;
    {
      EnterSecurityContext enter(runtime, site);
      EXPECT_EQ(CallM(holder.GetScriptObject()), "5") << c.name << ": its own sandbox always reaches it";
    }
    holder.Reset(Malloc());
    method.Reset(Malloc());
  }
  clone->Release();
  other->Release();
  block.DestroyPlayer();
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(PlayerCallsTest, AGlobalClassBroadcastsToItsListenersInEverySandbox) {
  Play(FramesMovie(6, {"push \"_global\"\ngetVariable\npush \"Pad\", 0\ninitObject\nsetMember\n"
                       "push \"_global\"\ngetVariable\npush \"Pad\"\ngetMember\npush \"broadcastMessage\"\n"
                       "function (e, a) {\npush \"e\"\ngetVariable\npush \" \"\nadd2\npush \"a\"\ngetVariable\nadd2\n"
                       "trace\npush true\nreturn\n}\nsetMember"}));
  ScriptAtom argument;
  argument.SetNumber(Malloc(), 42);
  // As the tick's input pass calls it.
  player->Tick().EnterTick();
  EXPECT_TRUE(player->Scripts().InvokeListenerScripts("Pad", "onPress", &argument, 1, false));
  EXPECT_FALSE(player->Scripts().InvokeListenerScripts("Nobody", "onPress", &argument, 1, false));
  player->Tick().LeaveTick();
  argument.Reset(Malloc());
  EXPECT_EQ(Traces(), (Lines{"onPress 42"}));
  EXPECT_EQ(player->Scripts().ExistingOperations()->Stack().Count(), 0);
}

// A reference to a clip outlives the clip: a new clip of the same path answers it.
TEST_F(PlayerCallsTest, AClipReferenceFindsANewClipOfTheSamePath) {
  const std::string clone = "push \"clip\", \"copy\", 16384\ncloneSprite\n";
  const std::string name = "push \"r\"\ngetVariable\npush \"_name\"\ngetMember\ntrace\n";
  Lines traces = Play(scriptrig::ClipMovie(6, {clone + "push \"r\", \"copy\"\ngetVariable\nsetVariable\n" + name +
                                                   "push \"copy\"\nremoveSprite",
                                               name + clone + name + "stop"}),
                      3);
  EXPECT_EQ(traces, (Lines{"copy", "", "copy"}));
}

}  // namespace playercalls
