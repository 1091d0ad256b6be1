// The global object as a fresh player builds it from its library movies, the natives that
// bind names to (id, index) pairs, and host-supplied class movies.
#include "core/natives/NativeRegistry.h"
#include "foundation/ChunkMalloc.h"
#include "script/NativeInfo.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"

#include "ScriptMovieFixture.h"

#include <cmath>

namespace {

// Lets tests look at the global object from C++ and call native procedures directly, with atoms
// they build themselves. Atoms are reset through the runtime's allocator, so a test that fills one
// also gives it back.
class GlobalObjectTest : public ScriptMovieFixture {
 protected:
  ScriptRuntime* Runtime() { return player->Scripts().ScriptState(); }
  ChunkMalloc* Malloc() { return Runtime()->chunkMalloc; }

  // A plain object held by the test.
  ScriptObject* NewObject(ScriptAtom* holder) {
    // This is EXPECT and not ASSERT because the function returns a value, and a fatal assertion
    // needs a void function.
    EXPECT_TRUE(holder->NewObject(Runtime(), false));
    return holder->GetScriptObject();
  }

  // Calls a native procedure as the interpreter does, with the given arguments.
  void CallNative(void (*proc)(NativeInfo*), uintptr_t userData, std::vector<ScriptAtom*> args,
                  ScriptAtom* result = nullptr) {
    std::vector<ScriptAtom> argv(args.size());
    // The arguments are copied into one array, as NativeInfo takes a pointer and a count. The
    // caller's atoms stay untouched and can be used for further calls.
    for (size_t i = 0; i < args.size(); ++i) argv[i].Copy(Malloc(), *args[i]);
    NativeInfo info(Malloc());
    info.context = &player->Natives();
    info.thread = &player->RootMovie();
    info.argc = int32_t(argv.size());
    info.argv = argv.data();
    info.userData = userData;
    proc(&info);
    // The result has to be copied out here, as info ends with this function.
    if (result) result->Copy(Malloc(), info.result);
    for (ScriptAtom& atom : argv) atom.Reset(Malloc());
  }

  void Text(ScriptAtom& atom, const char* text) { atom.SetString(Malloc(), text, 7, 1); }
  void Number(ScriptAtom& atom, double value) { atom.SetNumber(Malloc(), value); }
};

// Leaves the global object on the stack, ready for a member access or an enumeration.
const char kGlobal[] = "push \"_global\"\ngetVariable\n";

TEST_F(GlobalObjectTest, AFreshGlobalObjectShowsOnlyWhatScriptsAskFor) {
  // Builds a program that traces how many names an enumeration of the global object gives. The
  // names lie on the stack above a null, so the loop pops and counts in r1 until it meets that
  // null. The suffix keeps the labels apart, since the piece is used twice in one program.
  auto countNames = [](const std::string& at) {
    return std::string("push 0\nstoreRegister r1\npop\n") + kGlobal + "enumerate2\nloop" + at +
           ":\npushDuplicate\npush null\nequals2\nif done" + at +
           "\npop\npush r1\nincrement\nstoreRegister r1\n"
           "pop\njump loop" +
           at + "\ndone" + at + ":\npop\npush r1\ntrace\n";
  };
  // Between the two counts the script tries to overwrite __resolve with 5 and to delete it, then
  // reads Object and Math. Reading a class can create its slot, so the second count shows that
  // such slots are hidden from enumeration as well.
  const std::string program = countNames("1") + kGlobal + "push \"__resolve\", 5\nsetMember\n" + kGlobal +
                              "push \"__resolve\"\ngetMember\ntypeOf\ntrace\n" + kGlobal +
                              "push \"__resolve\"\ndelete\ntrace\n"
                              "push \"Object\"\ngetVariable\ntypeOf\ntrace\n"
                              "push \"Math\"\ngetVariable\ntypeOf\ntrace\n" +
                              countNames("2");
  EXPECT_EQ(Play(FramesMovie(7, {program})), (Lines{"0", "function", "false", "function", "object", "0"}))
      << "nothing enumerable, __resolve neither replaced nor deleted, lazy classes hidden too";
  EXPECT_TRUE(host.errors().empty());
}

TEST_F(GlobalObjectTest, ObjectAndFunctionAreTwoConstructorsOfTheObjectNative) {
  // The script does nothing of interest; playing it makes the player build the global object that
  // is examined below.
  Play(FramesMovie(7, {"push 1\ntrace"}));
  ScriptObject* global = MovieGlobal();
  ASSERT_NE(global, nullptr);
  ScriptVariable* object = global->FindVariable("Object");
  ScriptVariable* function = global->FindVariable("Function");
  ASSERT_TRUE(object && function);
  ScriptObject* objectClass = object->value.GetScriptObject();
  ScriptObject* functionClass = function->value.GetScriptObject();
  ASSERT_TRUE(objectClass && functionClass);
  EXPECT_NE(objectClass, functionClass);
  // Both are separate objects bound to the same native index, and each has a prototype of its own.
  for (ScriptObject* made : {objectClass, functionClass}) {
    EXPECT_NE(made->Aux().nativeProc, nullptr);
    EXPECT_EQ(made->Aux().userData, kNativeObjectConstructor);
    ASSERT_NE(made->FindVariable("prototype"), nullptr);
  }
  EXPECT_TRUE(function->flags & kSlotHiddenBelow6) << "Function is hidden from SWF 5";
  EXPECT_TRUE(object->flags & kSlotDontEnum);
  ScriptVariable* resolve = global->FindVariable("__resolve");
  ASSERT_NE(resolve, nullptr);
  // Masking and then comparing demands all three flags. A plain test of the masked value would
  // pass with just one of them.
  EXPECT_EQ(resolve->flags & (kSlotDontEnum | kSlotDontDelete | kSlotReadOnly),
            kSlotDontEnum | kSlotDontDelete | kSlotReadOnly);
  // Scripts still reach the object by the name "_global", as the other tests do, though it holds
  // no slot of that name.
  EXPECT_EQ(global->FindVariable("_global"), nullptr) << "the library's own name for it is gone";
}

TEST_F(GlobalObjectTest, SoundBecomesAGlobalSlotOnItsFirstRead) {
  // The read of Sound sits in the second frame, so the global object can be examined before and
  // after it.
  Play(FramesMovie(7, {"push 1\ntrace", "push \"Sound\"\ngetVariable\ntypeOf\ntrace\nstop"}), 1);
  ScriptObject* global = MovieGlobal();
  ASSERT_NE(global, nullptr);
  // FindVariable looks for an existing slot and does not itself create the class, so null here
  // means that no script has read it yet.
  EXPECT_EQ(global->FindVariable("Sound"), nullptr);
  Tick(1);
  EXPECT_EQ(Traces(), (Lines{"1", "function"}));
  ScriptVariable* sound = global->FindVariable("Sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->flags & kSlotDontEnum);
  ScriptObject* made = sound->value.GetScriptObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Aux().userData, 16u) << "the Sound constructor";
}

TEST_F(GlobalObjectTest, TwoSitesGetTwoGlobalObjectsWithTheirOwnObjectClass) {
  Play(FramesMovie(7, {"push \"Object\"\ngetVariable\ntypeOf\ntrace"}));
  // A URL on another host gives another security context, and each context has its own global
  // object.
  SecurityContext* other = player->SecurityContexts().GetContextForURL(
      player->MainAllocator(), "http://other.example.org/b.swf", kSandboxLocalWithFile, kSecurityExactnessLoose);
  ASSERT_NE(other, nullptr);
  other->AddRef();  // held as a movie of that site would hold it
  ScriptRuntime* runtime = player->Scripts().Runtime();
  SecurityContext* saved = runtime->currentSecurityContext;
  // GetGlobalObject answers for the current context, so the other one is made current for a single
  // call. The saved context is put back before MovieGlobal and the rest of the test run.
  runtime->SetCurrentSecurityContext(other);
  ScriptObject* otherGlobal = player->Scripts().GetGlobalObject();
  runtime->SetCurrentSecurityContext(saved);
  ScriptObject* movieGlobal = MovieGlobal();
  ASSERT_TRUE(otherGlobal && movieGlobal);
  EXPECT_NE(otherGlobal, movieGlobal);
  ScriptVariable* a = movieGlobal->FindVariable("Object");
  ScriptVariable* b = otherGlobal->FindVariable("Object");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->value.GetScriptObject(), b->value.GetScriptObject());
  // Gives back the reference taken above before the player goes, so that it cannot hold on to
  // arena memory.
  other->Release();
  block.DestroyPlayer();
  // Destroying the player must bring the arena back to its level at the start, with the second
  // global object gone as well. The object pointers above are dead from here on.
  EXPECT_EQ(block.ArenaInUse(), arenaAtStart);
}

TEST_F(GlobalObjectTest, ASnativeAndASconstructorMakeFunctionsOnlyForRegisteredIds) {
  // Arguments are pushed last first, then their count, then the function name, so the first line
  // calls ASnative(402, 0). The third passes a single argument, the fourth calls ASnative(900,
  // 12). The function from ASnative(2107, 0) is kept in r1 and called, which gives undefined. The
  // last one checks that the prototype of ASconstructor(106, 2) points back to the constructor
  // itself.
  const std::string program =
      "push 0, 402, 2, \"ASnative\"\ncallFunction\ntypeOf\ntrace\n"
      "push 0, 4242, 2, \"ASnative\"\ncallFunction\ntypeOf\ntrace\n"
      "push 0, 1, \"ASnative\"\ncallFunction\ntypeOf\ntrace\n"
      "push 12, 900, 2, \"ASnative\"\ncallFunction\ntypeOf\ntrace\n"
      "push 0, 2107, 2, \"ASnative\"\ncallFunction\nstoreRegister r1\ntypeOf\ntrace\n"
      "push 0, r1\ncallFunction\ntypeOf\ntrace\n"
      "push 2, 106, 2, \"ASconstructor\"\ncallFunction\nstoreRegister r1\npush \"prototype\"\ngetMember\n"
      "push \"constructor\"\ngetMember\npush r1\nstrictEquals\ntrace\n";
  EXPECT_EQ(Play(FramesMovie(7, {program})),
            (Lines{"undefined", "undefined", "undefined", "function", "function", "undefined", "true"}))
      << "unregistered ids give undefined; a registered id without a procedure still gives a function";

  ScriptAtom constructor;
  // The same pair, 106 and 2, is looked up from C++ because the slot flags checked below cannot be
  // read by a script.
  ASSERT_TRUE(LookupNativeProc(&player->Natives(), 106, 2, true, &constructor));
  ScriptObject* made = constructor.GetScriptObject();
  ScriptVariable* prototype = made->FindVariable("prototype");
  ASSERT_NE(prototype, nullptr);
  EXPECT_EQ(prototype->flags & (kSlotDontEnum | kSlotDontDelete), kSlotDontEnum | kSlotDontDelete);
  // Constructor and prototype refer to each other, and both links are hidden from enumeration and
  // protected from deletion.
  ScriptVariable* back = prototype->value.GetScriptObject()->FindVariable("constructor");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value.GetScriptObject(), made);
  EXPECT_EQ(back->flags & (kSlotDontEnum | kSlotDontDelete), kSlotDontEnum | kSlotDontDelete);
  constructor.Reset(Malloc());
}

TEST_F(GlobalObjectTest, ASSetNativeStripsVersionPrefixesAndCountsIndexes) {
  Play(FramesMovie(7, {"push 1\ntrace"}));
  ScriptAtom holder;
  ScriptObject* object = NewObject(&holder);
  ScriptAtom id;
  Number(id, 251);
  ScriptAtom names;
  // A leading number is the version a name belongs to and is not part of the name. "10d" shows
  // that the prefix may have two digits.
  Text(names, "a,7b,8c,10d");
  ScriptAtom first;
  Number(first, 3);
  // User data 0 makes plain functions. The arguments are the object, the native id, the name list
  // and the first index.
  CallNative(&SetupNativesProc, 0, {&holder, &id, &names, &first});
  // Indexes count up from 3 by position in the list, whatever the prefix: a is 3, b 4, c 5 and d
  // 6. The prefix turns up as a slot flag, and a name without one gets no flag.
  const struct {
    const char* name;
    uintptr_t index;
    uint16_t flag;
  } expected[] = {{"a", 3, 0}, {"b", 4, kSlotHiddenBelow7}, {"c", 5, kSlotVersion8}, {"d", 6, kSlotVersion10}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    ScriptVariable* slot = object->FindVariable(e.name);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->flags, e.flag);
    ScriptObject* function = slot->value.GetScriptObject();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->Aux().userData, e.index);
  }

  ScriptAtom clipId;
  Number(clipId, 900);
  ScriptAtom accessors;
  Text(accessors, "8cacheAsBitmap,8opaqueBackground");
  ScriptAtom from;
  Number(from, 401);
  // User data 1 makes properties with a getter and a setter in place of functions.
  CallNative(&SetupNativesProc, 1, {&holder, &clipId, &accessors, &from});
  // Each property uses two indexes in a row. From 401, cacheAsBitmap gets 401 and 402, so
  // opaqueBackground starts at 403 and its setter is 404.
  const struct {
    const char* name;
    uintptr_t getter;
  } properties[] = {{"cacheAsBitmap", 401}, {"opaqueBackground", 403}};
  for (const auto& p : properties) {
    SCOPED_TRACE(p.name);
    ScriptVariable* slot = object->FindVariable(p.name);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->property, nullptr);
    EXPECT_EQ(slot->property->getter.GetScriptObject()->Aux().userData, p.getter);
    EXPECT_EQ(slot->property->setter.GetScriptObject()->Aux().userData, p.getter + 1);
  }
  for (ScriptAtom* atom : {&holder, &id, &names, &first, &clipId, &accessors, &from}) atom->Reset(Malloc());
}

TEST_F(GlobalObjectTest, ASSetPropFlagsSetsAndClearsFlagsOrEmptiesAnArray) {
  Play(FramesMovie(7, {"push 1\ntrace"}));
  ScriptAtom holder;
  ScriptObject* object = NewObject(&holder);
  object->SetNumber("x", 1, 0);
  // y starts out read-only and is left out of the name list below, so it shows both that unnamed
  // slots are spared and that a flag can be cleared.
  object->SetNumber("y", 2, kSlotReadOnly);
  object->SetNumber("z", 3, 0);
  ScriptAtom null;
  null.SetNull(Malloc());
  ScriptAtom dontEnum;
  Number(dontEnum, kSlotDontEnum);
  ScriptAtom clearReadOnly;
  Number(clearReadOnly, kSlotReadOnly);
  ScriptAtom named;
  // "missing" names no slot of the object; the call has to pass over it and still reach the
  // others.
  Text(named, "x,z,missing");
  CallNative(&SetPropertyFlagsProc, 0, {&holder, &named});
  EXPECT_EQ(object->FindVariable("x")->flags, 0) << "two arguments do nothing";
  // The third argument is the mask to set. The fourth, the mask to clear, may be left out.
  CallNative(&SetPropertyFlagsProc, 0, {&holder, &named, &dontEnum});
  EXPECT_EQ(object->FindVariable("x")->flags, kSlotDontEnum);
  EXPECT_EQ(object->FindVariable("y")->flags, kSlotReadOnly);
  EXPECT_EQ(object->FindVariable("z")->flags, kSlotDontEnum);
  ScriptAtom none;
  Number(none, 0);
  // Setting nothing and clearing read-only through a null list changes y alone: x keeps its other
  // flag, as the clear mask does not cover it.
  CallNative(&SetPropertyFlagsProc, 0, {&holder, &null, &none, &clearReadOnly});
  EXPECT_EQ(object->FindVariable("y")->flags, 0) << "a null list reaches every slot";
  EXPECT_EQ(object->FindVariable("x")->flags, kSlotDontEnum);

  ScriptAtom array;
  ASSERT_TRUE(array.NewArray(Runtime()));
  ScriptAtom element;
  Number(element, 7);
  array.GetScriptObject()->Push(element, 0, false);
  array.GetScriptObject()->Push(element, 0, false);
  ASSERT_EQ(array.GetScriptObject()->GetLength(), 2);
  // For an array, a null list with both masks 0 does not mean "change nothing": it removes the
  // elements.
  CallNative(&SetPropertyFlagsProc, 0, {&array, &null, &none, &none});
  EXPECT_EQ(array.GetScriptObject()->GetLength(), 0) << "both masks 0 empty the array";
  // Checks that the element's slot is gone too, and not just that the length was set to 0.
  EXPECT_EQ(array.GetScriptObject()->FindVariable("0"), nullptr);
  for (ScriptAtom* atom : {&holder, &null, &dontEnum, &clearReadOnly, &named, &none, &array, &element}) {
    atom->Reset(Malloc());
  }
}

TEST_F(GlobalObjectTest, CastsConvertOneArgumentAndFormatNumbersInARadix) {
  Play(FramesMovie(7, {"push 1\ntrace"}));
  ScriptOperations* ops = player->Scripts().ScriptOps();
  ScriptAtom seven;
  Number(seven, 7);
  ScriptAtom twelve;
  Text(twelve, "12");
  ScriptAtom empty;
  Text(empty, "");
  ScriptAtom result;
  // The user data picks the conversion: 0 to string, 1 to number, 2 to boolean. Further down, 4
  // formats the this value in a radix.
  CallNative(&CastProc, 0, {&seven}, &result);
  EXPECT_TRUE(result.IsString());
  CallNative(&CastProc, 1, {&twelve}, &result);
  EXPECT_EQ(ops->ToNumber(result, false), 12);
  CallNative(&CastProc, 2, {&empty}, &result);
  EXPECT_EQ(result.GetType(), 18) << "a boolean";
  EXPECT_FALSE(result.GetBoolean());
  // The result still holds the boolean from the call before, so undefined shows that the procedure
  // wrote it anew.
  CallNative(&CastProc, 0, {&seven, &seven}, &result);
  EXPECT_TRUE(result.IsUndefined()) << "two arguments";
  // 255 is "ff" in radix 16 and eight ones in radix 2. Radix 40 and radix 1 cannot be used, and
  // the number comes out in decimal.
  const struct {
    double radix;
    const char* text;
  } radixes[] = {{16, "ff"}, {2, "11111111"}, {40, "255"}, {1, "255"}};
  for (const auto& c : radixes) {
    SCOPED_TRACE(c.radix);
    ScriptAtom radix;
    Number(radix, c.radix);
    std::vector<ScriptAtom> argv(1);
    argv[0].Copy(Malloc(), radix);
    // The call is set up by hand because CallNative sets no this value, and that is where the
    // number to format is passed.
    NativeInfo info(Malloc());
    info.context = &player->Natives();
    info.argc = 1;
    info.argv = argv.data();
    info.userData = 4;
    info.thisValue.SetNumber(Malloc(), 255);
    CastProc(&info);
    char* text = ops->ToString(info.result);
    EXPECT_STREQ(text, c.text);
    // ToString hands over a string the caller has to free, from the same allocator the atoms use.
    Malloc()->Free(text);
    argv[0].Reset(Malloc());
    radix.Reset(Malloc());
  }
  for (ScriptAtom* atom : {&seven, &twelve, &empty, &result}) atom->Reset(Malloc());
}

TEST_F(GlobalObjectTest, IsNewObjectTellsAConstructorCallFromAPlainOne) {
  // F calls ASnative(2, 0) and traces its answer. An undefined method name makes callMethod call
  // the function object itself, with no arguments. The program then runs F once through newObject
  // and once through callFunction, which gives true and then false.
  const std::string program =
      "function F() {\npush 0\npush 0, 2, 2, \"ASnative\"\ncallFunction\npush undefined\ncallMethod\ntrace\n}\n"
      "push 0, \"F\"\nnewObject\npop\npush 0, \"F\"\ncallFunction\npop\n";
  EXPECT_EQ(Play(FramesMovie(7, {program})), (Lines{"true", "false"}));
}

// A class movie the host installs before the content runs defines a class the content uses.
TEST_F(GlobalObjectTest, PreInstalledClassMovieDefinesAGlobalClass) {
  // A movie of one frame whose script puts a Greeter class on the global object and a hello method
  // on its prototype.
  swf::SwfMovie classes(7, {0, 0, 20, 20});
  classes
      .Add(swf::DoAction(Program(std::string("push \"in class movie\"\ntrace\n") + kGlobal +
                                 "push \"Greeter\"\nfunction () {\n}\nsetMember\n"
                                 "push \"Greeter\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"hello\"\n"
                                 "function () {\npush \"hi\"\nreturn\n}\nsetMember\nend")))
      .Add(swf::ShowFrame());
  Bytes classBytes = classes.Write();
  // Feed hands over the content without running it, which leaves time to install the class movie
  // before the first tick.
  Feed(FramesMovie(7, {"push 0, \"Greeter\"\nnewObject\nstoreRegister r1\npop\n"
                       "push 0, r1, \"hello\"\ncallMethod\ntrace"}));
  EXPECT_EQ(ZI_SetPreInstalledASClass(handle, classBytes.data(), uint32_t(classBytes.size())), 1u);
  Tick(2);
  // "hi" can come out only if the content's newObject found the Greeter that the class movie had
  // already defined.
  EXPECT_EQ(Traces(), (Lines{"in class movie", "hi"})) << "the class movie runs first";
  EXPECT_TRUE(host.errors().empty());
}

}  // namespace
