// Writes the seed corpus of the action fuzz target: assembled programs that reach every
// family of actions (arithmetic and comparisons with their fused tails, registers, constant
// pools, pushes of every type, literals, try blocks, with, frame calls, timeline and host
// actions, functions, closures, super, with and try around calls, a loop that only the
// time-out ends, counted loops, texts built by appending, one that fills memory with its
// stack, loads of variables, data and clips, natives that call back into script, and
// arguments, watch handlers and setters that remove the clip they are used on), so mutations
// start from real code.
//   fuzz_actions_seeds tests/fuzz/actions_corpus
#include "asm/ActionAsm.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Seed {
  const char* name;
  const char* program;
};

const Seed kSeeds[] = {
    {"arithmetic",
     "push 2, 3\nadd\npush 4\nmultiply\npush 0\ndivide\npush 7\nmodulo\ntoInteger\nincrement\n"
     "push 3\nbitLShift\npush -1\nbitURShift\ntrace"},
    {"comparisons",
     "push 1, 2\nless2\nnot\nnot\nif a\npush \"x\", \"y\"\nstringLess\npop\na:\npush 1, \"1\"\n"
     "equals2\ntrace\npush 1, 2\ngreater\nif b\nb:\npush 3, 3\nstrictEquals\ntrace"},
    {"registers", "push 5\nstoreRegister r0\npop\npush r0\nstoreRegister r3\npush r3, r9\nadd\ntrace"},
    {"constants", "constants \"alpha\", \"beta\", \"gamma\"\npush c:0, c:2, c16:1\nstringAdd\nstringAdd\ntrace"},
    {"pushes", "push \"s\", 1.5f, null, undefined, r1, true, 2.5, 42, c:0\ntrace\ntrace\ntrace\nraw 96 01 00 0b"},
    {"literals", "push 1, 2, 3, 3\ninitArray\npush \"k\", 1, 1\ninitObject\nstackSwap\ntypeOf\ntrace\npop"},
    {"try", "try {\npush \"t\"\nthrow\n} catch (r1) {\npush r1\ntrace\n} finally {\npush 1\nreturn\n}"},
    {"with", "push 0\ninitObject\nwith {\npush \"in\"\ntrace\n}\npush undefined\nwith {\ntrace\n}"},
    {"call", "push 1\ncall\npush \"_root\"\nsetTarget2\nplay\nstop\nsetTarget \"\"\ngotoFrame 1"},
    {"timeline",
     "waitForFrame 2, 1\nnextFrame\ngoToLabel \"none\"\npush 1\ngotoFrame2 play\npush \"clip\", 0\n"
     "getProperty\npush \"clip\", 0, 10\nsetProperty\npush \"clip\", \"copy\", 1\ncloneSprite\n"
     "push \"copy\"\nremoveSprite"},
    {"host",
     "getTime\npush 10\nrandomNumber\npush \"a\", \"quit\", 2\nhxCommand2\npush \"http://e.com\", \"w\"\n"
     "getUrl2 get\ngetUrl \"http://e.com\" \"_level1\"\ntoggleQuality"},
    {"strings",
     "push \"vireo\", 2, 2\nstringExtract\nstringLength\npush 66\nasciiToChar\ncharToAscii\n"
     "push \"\\xc3\\xa9\"\nmbCharToAscii\nmbAsciiToChar\nmbStringLength\ntrace"},
    {"names",
     "push \"v\", 1\nsetVariable\npush \"v\"\ngetVariable\npush 0, \"f\"\ncallFunction\npush 0, \"o\", \"m\"\n"
     "callMethod\nenumerate2\npush \"a\", \"b\"\nextends"},
    {"functions",
     "function f(a, b) {\npush \"a\"\ngetVariable\npush \"arguments\"\ngetVariable\npush \"length\"\n"
     "getMember\nadd2\nreturn\n}\npush 1, 2, 2, \"f\"\ncallFunction\ntrace\n"
     "function2 g(x:r1, y) regs 3 preload(this, arguments, _root) {\npush r1, r2\nadd2\nreturn\n}\n"
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"g\", \"g\"\ngetVariable\n"
     "setMember\npush 5, 1, \"o\"\ngetVariable\npush \"g\"\ncallMethod\ntrace\n"
     "push 0, \"f\"\nnewObject\npush \"f\"\ngetVariable\ninstanceOf\ntrace\n"
     "function r() {\npush 0, \"r\"\ncallFunction\nreturn\n}\npush 0, \"r\"\ncallFunction\npop"},
    {"closures",
     "function make(n) {\npush \"k\", \"n\"\ngetVariable\ndefineLocal\nfunction () {\n"
     "push \"k\"\npush \"k\"\ngetVariable\nincrement\nsetVariable\npush \"k\"\ngetVariable\n"
     "return\n}\nreturn\n}\npush \"c\", 3, 1, \"make\"\ncallFunction\nsetVariable\n"
     "push 0, \"c\"\ncallFunction\npush 0, \"c\"\ncallFunction\nadd2\ntrace\n"
     "function A() {\n}\nfunction B() {\npush 0, \"super\"\ngetVariable\npush undefined\ncallMethod\n"
     "pop\n}\npush \"B\"\ngetVariable\npush \"A\"\ngetVariable\nextends\npush 0, \"B\"\nnewObject\n"
     "enumerate2\ne:\nstoreRegister r0\npush null\nequals2\nif d\njump e\nd:"},
    {"with_calls",
     "push \"o\", \"v\", 1, 1\ninitObject\nsetVariable\nfunction w() {\npush \"o\"\ngetVariable\n"
     "with {\npush \"v\", 2\nsetVariable\npush \"u\", 3\nsetVariable\npush \"v\"\ngetVariable\n"
     "return\n}\n}\npush 0, \"w\"\ncallFunction\ntrace\npush \"o\"\ngetVariable\npush \"__resolve\"\n"
     "function (n) {\npush \"n\"\ngetVariable\nreturn\n}\nsetMember\npush \"o\"\ngetVariable\n"
     "push \"missing\"\ngetMember\ntrace"},
    {"try_calls",
     "function t() {\ntry {\npush \"inner\"\nthrow\n} finally {\npush \"finally\"\ntrace\n}\n}\n"
     "try {\npush 0, \"t\"\ncallFunction\npop\n} catch (e) {\npush \"e\"\ngetVariable\ntrace\n}\n"
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"valueOf\"\n"
     "function () {\npush \"thrown\"\nthrow\n}\nsetMember\ntry {\npush \"o\"\ngetVariable\npush 1\n"
     "add2\ntrace\n} catch (r1) {\npush r1\ntrace\n}"},
    {"variable_loads",
     "push \"v.txt\", \"_level3\"\ngetUrl2 loadVariables\npush \"v.txt?a=1\", \"/\"\n"
     "getUrl2 loadTarget loadVariables\npush \"lv\", 0, \"LoadVars\"\nnewObject\nsetVariable\n"
     "push \"X-A\", \"1\", 2, \"lv\"\ngetVariable\npush \"addRequestHeader\"\ncallMethod\npop\n"
     "push \"a=1&b=%zz+c\", 1, \"lv\"\ngetVariable\npush \"decode\"\ncallMethod\npop\n"
     "push \"GET\", \"w\", \"http://e.com/in\", 3, \"lv\"\ngetVariable\npush \"send\"\ncallMethod\n"
     "push \"lv\"\ngetVariable\npush \"d.txt\", 2, \"lv\"\ngetVariable\npush \"sendAndLoad\"\n"
     "callMethod\npush \"d.txt\", 1, \"lv\"\ngetVariable\npush \"load\"\ncallMethod\ntrace"},
    {"xml_loads",
     "push \"x\", \"<a k='v'><b/>t</a>\", 1, \"XML\"\nnewObject\nsetVariable\n"
     "push \"<a><b\", 1, \"x\"\ngetVariable\npush \"parseXML\"\ncallMethod\npop\n"
     "push \"d.xml\", 1, \"x\"\ngetVariable\npush \"load\"\ncallMethod\n"
     "push \"d.xml\", 1, \"x\"\ngetVariable\npush \"load\"\ncallMethod\n"
     "push \"m\", 0, \"MovieClipLoader\"\nnewObject\nsetVariable\n"
     "push 2, \"c.swf\", 2, \"m\"\ngetVariable\npush \"loadClip\"\ncallMethod\n"
     "push 2, 1, \"m\"\ngetVariable\npush \"getProgress\"\ncallMethod\n"
     "push 2, 1, \"m\"\ngetVariable\npush \"unloadClip\"\ncallMethod\n"
     "getUrl \"asfunction:trace,a,b\", \"\"\ntrace\ntrace\ntrace"},
    // Natives that call back into script: conversions of arrays that hold themselves,
    // toString and valueOf methods, sort comparators, getters, setters, watchers and timers.
    {"self_array",
     "push \"a\", 0\ninitArray\nsetVariable\npush \"a\"\ngetVariable\npush 0, \"a\"\ngetVariable\n"
     "setMember\npush \"a\"\ngetVariable\ntrace\npush 0, \"a\"\ngetVariable\npush \"join\"\ncallMethod\n"
     "trace"},
    {"nested_arrays",
     "push \"a\", 1, 1\ninitArray\nsetVariable\npush 300\nstoreRegister r1\npop\nl:\npush r1\n"
     "decrement\nstoreRegister r1\npush 0\nless2\nif d\npush \"a\", \"a\"\ngetVariable\npush 1\n"
     "initArray\nsetVariable\njump l\nd:\npush \"a\"\ngetVariable\ntoString\ntrace"},
    {"convert_callbacks",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"toString\"\n"
     "function () {\npush \"\", \"this\"\ngetVariable\nadd2\nreturn\n}\nsetMember\n"
     "push \"o\"\ngetVariable\npush \"valueOf\"\nfunction () {\npush \"this\"\ngetVariable\n"
     "push 1\nadd2\nreturn\n}\nsetMember\npush \"o\"\ngetVariable\npush 2\nmultiply\ntrace\n"
     "push \"o\"\ngetVariable\ntrace\npush \"o\", 1, \"String\"\ncallFunction\ntrace"},
    {"sort_callbacks",
     "push \"a\", 1, 3, 2, 3\ninitArray\nsetVariable\nfunction cmp(x, y) {\npush \"cmp\"\n"
     "getVariable\npush 1, \"a\"\ngetVariable\npush \"sort\"\ncallMethod\npop\npush \"x\"\n"
     "getVariable\npush \"y\"\ngetVariable\nsubtract\nreturn\n}\npush \"cmp\"\ngetVariable\n"
     "push 1, \"a\"\ngetVariable\npush \"sort\"\ncallMethod\ntrace\npush \"k\", \"cmp\"\n"
     "getVariable\npush 2, \"a\"\ngetVariable\npush \"sortOn\"\ncallMethod\ntrace"},
    {"getter_callbacks",
     "function g() {\npush \"q\", 0\ninitObject\ndefineLocal\npush \"g\"\ngetVariable\n"
     "push \"g\"\ngetVariable\npush \"p\", 3, \"q\"\ngetVariable\npush \"addProperty\"\n"
     "callMethod\npop\npush \"q\"\ngetVariable\npush \"p\", 1\nsetMember\npush \"q\"\n"
     "getVariable\npush \"p\"\ngetMember\nreturn\n}\npush \"o\", 0\ninitObject\nsetVariable\n"
     "push null, \"g\"\ngetVariable\npush \"p\", 3, \"o\"\ngetVariable\npush \"addProperty\"\n"
     "callMethod\npop\npush \"o\"\ngetVariable\npush \"p\"\ngetMember\ntrace\n"
     "function w(n, old, v) {\npush \"o\"\ngetVariable\npush \"v\", \"v\"\ngetVariable\n"
     "setMember\npush \"v\"\ngetVariable\nreturn\n}\npush \"w\"\ngetVariable\npush \"v\", 2, "
     "\"o\"\ngetVariable\npush \"watch\"\ncallMethod\npop\npush \"o\"\ngetVariable\n"
     "push \"v\", 5\nsetMember"},
    {"timer_callbacks",
     "push \"setInterval\", 0, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n"
     "push \"setTimeout\", 2, 250, 2, \"ASnative\"\ncallFunction\nsetVariable\n"
     "function cb() {\npush 0, \"cb\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\n"
     "pop\npush 0, \"cb\"\ngetVariable\npush 2, \"setTimeout\"\ncallFunction\ntrace\n}\n"
     "push 0, \"cb\"\ngetVariable\npush 2, \"setInterval\"\ncallFunction\ntrace"},
    {"plain_object_arrays",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"push\", "
     "\"Array\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"push\"\ngetMember\n"
     "setMember\npush \"o\"\ngetVariable\npush \"length\", 2147483647\nsetMember\n"
     "push 1, 1, \"o\"\ngetVariable\npush \"push\"\ncallMethod\ntrace"},
    // Loops long enough to run from their decoded form: integers and doubles through the
    // register groups, comparison tails with and without If, and a count down.
    {"counted_loops",
     "push 0, 268435450, 2.5\nstoreRegister r2\npop\nstoreRegister r1\npop\nstoreRegister r0\npop\n"
     "l:\npush r0, 12\nless2\nnot\nif d\npush r1, r0\nadd2\nstoreRegister r1\npop\npush r2, r0\n"
     "subtract\nstoreRegister r2\npop\npush r0\nincrement\nstoreRegister r0\npop\npush r2, 3\n"
     "greater\nstoreRegister r3\npop\njump l\nd:\npush r1, r2, r3\ntrace\ntrace\ntrace\npush 5\n"
     "storeRegister r0\npop\nm:\npush r0\ndecrement\nstoreRegister r0\npush 0\ngreater\nif m\n"
     "push r0\ntrace"},
    // Texts built by appending in a hot loop, one held by a variable part way, then an endless
    // append whose growing text work brings on the time-out; the rounds it ran are kept in n.
    {"appends",
     "push 0, \"\"\nstoreRegister r1\npop\nstoreRegister r0\npop\nl:\npush r0, 40\nless2\nnot\n"
     "if d\npush r1, \"ab\\xc3\\xa9\"\nadd2\nstoreRegister r1\npop\npush r0, 20\nequals2\nnot\nif k\n"
     "push \"v\", r1\nsetVariable\nk:\npush r0\nincrement\nstoreRegister r0\npop\njump l\nd:\n"
     "push \"v\"\ngetVariable\ntrace\npush r1\ntrace\ne:\npush r1, \"abcdefgh\"\nadd2\n"
     "storeRegister r1\npop\npush r0\nincrement\nstoreRegister r0\npop\npush \"n\", r0\n"
     "setVariable\njump e"},
    // A loop long enough to run decoded whose member and variable records meet a getter, a
    // watch and a deleted slot added in later rounds, beside timeline variables and texts.
    {"name_loops",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n"
     "push r1, \"v\", 1\nsetMember\npush \"s\", \"\"\nsetVariable\npush 0\nstoreRegister r0\npop\n"
     "l:\npush r0, 3\nequals2\nnot\nif a\npush null\nfunction () {\npush \"got\"\nreturn\n}\n"
     "push \"v\", 3, r1, \"addProperty\"\ncallMethod\npop\na:\npush r0, 5\nequals2\nnot\nif b\n"
     "push r1, \"v\"\ndelete\npop\nb:\npush r1, \"w\", r1, \"v\"\ngetMember\nsetMember\n"
     "push \"s\", \"s\"\ngetVariable\npush r1, \"w\"\ngetMember\nadd2\nsetVariable\npush r0\n"
     "increment\nstoreRegister r0\npush 8\nless2\nif l\npush \"s\"\ngetVariable\ntrace"},
    // A decoded loop whose member and variable records remember their slots from round 2 on,
    // while later rounds delete a member, move the prototype, watch a timeline variable and
    // give another a getter and setter; the object's own slot is read back outside the loop.
    {"remembered_slots",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n"
     "push \"p\", \"v\", \"inherited\", 1\ninitObject\nsetVariable\npush \"i\", 0\nsetVariable\n"
     "push \"j\", 0\nsetVariable\npush 0\nstoreRegister r0\npop\n"
     "l:\npush r0, 4\nequals2\nnot\nif a\npush r1, \"v\"\ndelete\npop\npush r1, \"__proto__\", \"p\"\n"
     "getVariable\nsetMember\na:\npush r0, 5\nequals2\nnot\nif b\nfunction (n, o, v) {\npush \"v\"\n"
     "getVariable\npush 10\nmultiply\nreturn\n}\npush \"i\", 2, \"this\"\ngetVariable\npush \"watch\"\n"
     "callMethod\npop\npush null\nfunction () {\npush \"got\"\nreturn\n}\npush \"j\", 3, \"this\"\n"
     "getVariable\npush \"addProperty\"\ncallMethod\npop\nb:\npush r1, \"v\"\ngetMember\ntrace\n"
     "push r0, 6\nless2\nif c\npush r1, \"v\", r0\nsetMember\nc:\npush \"i\", r0\nsetVariable\n"
     "push \"j\", \"j\"\ngetVariable\npush \"i\"\ngetVariable\nadd2\nsetVariable\npush r0\nincrement\n"
     "storeRegister r0\npush 9\nless2\nif l\npush r1, \"v\"\ngetMember\ntrace\npush \"i\"\ngetVariable\n"
     "trace\npush \"j\"\ngetVariable\ntrace"},
    // o.v = o.v + 1 and q.w = o.v - 1 in a decoded loop stepping its count with the branch,
    // while later rounds watch the member, delete it under a prototype's, make it read-only,
    // store a text and put another object in the register; the count ends as a double.
    {"member_steps",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\n"
     "push \"q\", 0\ninitObject\nstoreRegister r2\npop\npush r1, \"v\", 268435450\nsetMember\n"
     "push \"p\", \"v\", 7, 1\ninitObject\nsetVariable\npush 0\nstoreRegister r0\npop\n"
     "l:\npush r0, 3\nequals2\nnot\nif a\nfunction (n, o, v) {\npush \"v\"\ngetVariable\npush 2\n"
     "multiply\nreturn\n}\npush \"v\", 2, r1, \"watch\"\ncallMethod\npop\na:\npush r0, 5\nequals2\n"
     "not\nif b\npush r1, \"v\"\ndelete\npop\npush r1, \"__proto__\", \"p\"\ngetVariable\nsetMember\n"
     "b:\npush r0, 7\nequals2\nnot\nif c\npush 4, \"v\", r1, 3, \"ASSetPropFlags\"\ncallFunction\npop\n"
     "push r2, \"w\", \"9\"\nsetMember\nc:\npush r0, 9\nequals2\nnot\nif d\npush \"v\", 1, 1\n"
     "initObject\nstoreRegister r1\npop\nd:\npush r1, \"v\", r1, \"v\"\ngetMember\nincrement\n"
     "setMember\npush r2, \"w\", r1, \"v\"\ngetMember\ndecrement\nsetMember\npush r1, \"v\"\n"
     "getMember\ntrace\npush r2, \"w\"\ngetMember\ntrace\npush r0\nincrement\nstoreRegister r0\n"
     "push 12\nless2\nif l\npush r0, 0.5\nadd2\nstoreRegister r0\npop\ne:\npush r0\nincrement\n"
     "storeRegister r0\npush 16\ngreater\nnot\nif e\npush r0\ntrace"},
    // Calls whose bodies name this, arguments and super as written, built at run time and
    // where a branch lands on the lookup, one body that names none of them, and a recursion.
    {"call_specials",
     "function2 f(a:r1) regs 2 {\npush \"argu\", \"ments\"\nadd2\ngetVariable\npush \"length\"\ngetMember\n"
     "trace\npush \"th\", \"is\"\nstringAdd\njump k\npush \"x\"\nk:\ngetVariable\ntypeOf\ntrace\npush r1\n"
     "return\n}\nfunction2 g(n:r1) regs 2 {\npush r1, 1\nless2\nif z\npush r1\ndecrement\npush 1, \"g\"\n"
     "callFunction\npush 1\nadd2\nreturn\nz:\npush 0\nreturn\n}\npush \"o\", 0\ninitObject\nsetVariable\n"
     "push \"o\"\ngetVariable\npush \"m\"\nfunction2 () {\npush \"su\", \"per\"\nadd2\ngetVariable\n"
     "typeOf\ntrace\npush \"arguments\"\ngetVariable\ntypeOf\nreturn\n}\nsetMember\npush 3, 2, 2, \"f\"\n"
     "callFunction\ntrace\npush 40, 1, \"g\"\ncallFunction\ntrace\npush 0, \"o\"\ngetVariable\npush \"m\"\n"
     "callMethod\ntrace"},
    // Call records that remember where they found their functions: a recursion whose
    // function is replaced by a plain store inside it, two closures of one body, one method
    // record called on two objects, and a with block whose object changes between rounds.
    {"remembered_callees",
     "function2 r(n:r1) regs 2 {\npush r1, 0\nequals2\nif d\npush r1, 2\nequals2\nnot\nif c\npush \"r\"\n"
     "function2 () {\npush \"replaced\"\nreturn\n}\nsetVariable\nc:\npush r1\ndecrement\npush 1, \"r\"\n"
     "callFunction\ntrace\nd:\n}\npush 4, 1, \"r\"\ncallFunction\npop\nfunction make(v) {\npush \"f\"\n"
     "function () {\npush \"v\"\ngetVariable\nreturn\n}\ndefineLocal\nfunction () {\npush 0, \"f\"\n"
     "callFunction\nreturn\n}\nreturn\n}\npush \"a\", \"a\", 1, \"make\"\ncallFunction\nsetVariable\n"
     "push \"b\", \"b\", 1, \"make\"\ncallFunction\nsetVariable\npush \"o1\", \"m\", \"a\"\ngetVariable\n"
     "push 1\ninitObject\nsetVariable\npush \"o2\", \"m\", \"b\"\ngetVariable\npush 1\ninitObject\n"
     "setVariable\npush \"w\", \"o1\"\ngetVariable\nsetVariable\npush 0\nstoreRegister r0\npop\nl:\n"
     "push 0, \"w\"\ngetVariable\npush \"m\"\ncallMethod\ntrace\npush \"w\"\ngetVariable\nwith {\n"
     "push 0, \"m\"\ncallFunction\ntrace\n}\npush \"w\", \"o2\"\ngetVariable\nsetVariable\npush r0\n"
     "increment\nstoreRegister r0\npush 3\nless2\nif l"},
    // Remembered methods whose bodies see this only through a preloaded register, by name,
    // or through super, called from a loop that changes the object's value between rounds.
    {"remembered_this",
     "push \"o\", \"v\", 1, \"p\"\nfunction2 () regs 2 preload(this) {\npush r1, \"v\"\ngetMember\nreturn\n}\n"
     "push \"n\"\nfunction2 () {\npush \"this\"\ngetVariable\npush \"v\"\ngetMember\nreturn\n}\n"
     "push \"s\"\nfunction2 () {\npush \"super\"\ngetVariable\ntypeOf\nreturn\n}\npush 4\ninitObject\n"
     "setVariable\npush 0\nstoreRegister r0\npop\nl:\npush 0, \"o\"\ngetVariable\npush \"p\"\ncallMethod\n"
     "trace\npush 0, \"o\"\ngetVariable\npush \"n\"\ncallMethod\ntrace\npush 0, \"o\"\ngetVariable\n"
     "push \"s\"\ncallMethod\ntrace\npush \"o\"\ngetVariable\npush \"v\", r0\nsetMember\npush r0\n"
     "increment\nstoreRegister r0\npush 3\nless2\nif l"},
    // Frame code that stores over its this (a number, another clip, that clip once removed)
    // before calling a function and a method in a loop, and reads this back after each call.
    {"frame_this_calls",
     "push 1, \"c\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\nstoreRegister r1\npop\n"
     "push \"f\"\nfunction2 (x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\nsetVariable\n"
     "push \"o\", \"m\", \"f\"\ngetVariable\npush 1\ninitObject\nsetVariable\npush 0\nstoreRegister r0\npop\n"
     "l:\npush \"this\", r0\nsetVariable\npush r0, 1, \"f\"\ncallFunction\ntrace\npush \"this\", r1\nsetVariable\n"
     "push r0, 1, \"o\"\ngetVariable\npush \"m\"\ncallMethod\ntrace\npush \"this\"\ngetVariable\n"
     "push \"_target\"\ngetMember\ntrace\npush r0, 2\nequals2\nnot\nif k\npush 0, r1, \"removeMovieClip\"\n"
     "callMethod\npop\nk:\npush r0\nincrement\nstoreRegister r0\npush 5\nless2\nif l"},
    // Calls that run in the interpreter's own run: a throw at depth caught outside and by a
    // frame between, a constructor and a native with a script callback inside calls, a
    // missing return, then a recursion without end that meets the stack limit.
    {"call_frames",
     "function t(n) {\npush \"n\"\ngetVariable\npush 0\nequals2\nnot\nif d\npush \"deep\"\nthrow\nd:\n"
     "push \"n\"\ngetVariable\ndecrement\npush 1, \"t\"\ncallFunction\npop\n}\nfunction mid() {\ntry {\n"
     "push 2, 1, \"t\"\ncallFunction\npop\n} catch (e) {\npush \"e\"\ngetVariable\nreturn\n}\n}\n"
     "function C() {\npush \"this\"\ngetVariable\npush \"v\", 0, \"mid\"\ncallFunction\nsetMember\n}\n"
     "function cmp(x, y) {\npush \"y\"\ngetVariable\npush \"x\"\ngetVariable\nsubtract\nreturn\n}\n"
     "function s() {\npush \"a\", 4, 1, 3, 3\ninitArray\nsetVariable\npush \"cmp\"\ngetVariable\n"
     "push 1, \"a\"\ngetVariable\npush \"sort\"\ncallMethod\npush 0, \"C\"\nnewObject\npush \"v\"\n"
     "getMember\nadd2\n}\ntry {\npush 4, 1, \"t\"\ncallFunction\n} catch (r1) {\npush r1\ntrace\n}\n"
     "push 0, \"s\"\ncallFunction\ntrace\npush \"a\"\ngetVariable\ntrace\n"
     "function r() {\npush 0, \"r\"\ncallFunction\n}\npush 0, \"r\"\ncallFunction\ntrace"},
    // Calls that find a warm context keeping the last call of the same function: two methods
    // of one body shape on two objects in a loop, a function called between them, one
    // defined inside a with block, and a frame call that takes a warm context for a frame.
    {"kept_calls",
     "function2 inc(x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\nfunction2 dec(x:r1) regs 2 {\npush r1\n"
     "decrement\nreturn\n}\npush \"o1\", \"m\", \"inc\"\ngetVariable\npush 1\ninitObject\nsetVariable\n"
     "push \"o2\", \"m\", \"dec\"\ngetVariable\npush 1\ninitObject\nsetVariable\npush \"w\", \"v\", \"w's\", 1\n"
     "initObject\nsetVariable\npush \"w\"\ngetVariable\nwith {\nfunction2 inw() {\npush \"v\"\ngetVariable\n"
     "return\n}\n}\npush 0\nstoreRegister r0\npop\nl:\npush r0, 1, \"o1\"\ngetVariable\npush \"m\"\n"
     "callMethod\npush 1, \"o2\"\ngetVariable\npush \"m\"\ncallMethod\npush 1, \"inc\"\ncallFunction\ntrace\n"
     "push 0, \"inw\"\ncallFunction\ntrace\npush r0\nincrement\nstoreRegister r0\npush 12\nless2\nif l\n"
     "push \"once\"\ngetVariable\nif s\npush \"once\", 1\nsetVariable\npush 1\ncall\ns:"},
    // A kept call whose registers were left holding a text, an object, a boxed number and an
    // integer reads them before the next call of the same function sets them.
    {"kept_registers",
     "function2 f(a:r1) regs 5 {\npush r2\ntrace\npush r3\ntrace\npush r4\ntrace\npush r1\nstoreRegister r2\n"
     "pop\npush \"s\", r1\nadd2\nstoreRegister r3\npop\npush 2.5\nstoreRegister r4\npop\n}\npush 0\n"
     "storeRegister r0\npop\nl:\npush \"x\", 1, \"f\"\ncallFunction\npop\npush 0, \"Object\"\nnewObject\n"
     "push 1, \"f\"\ncallFunction\npop\npush r0, 1, \"f\"\ncallFunction\npop\npush r0\nincrement\n"
     "storeRegister r0\npush 4\nless2\nif l"},
    // Calls fed by their push in a decoded loop: a method of an object held in a register,
    // replaced by a plain store, then the register given another object, a native method of
    // it, and a function by name with its count in a register.
    {"fed_calls",
     "function2 f(x:r1) regs 2 {\npush r1\nincrement\nreturn\n}\npush \"o\", \"m\", \"f\"\ngetVariable\n"
     "push 1\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\npush 1\n"
     "storeRegister r2\npop\npush 0\nstoreRegister r0\npop\nl:\npush r0, 1, r1, \"m\"\ncallMethod\ntrace\n"
     "push 0, r1, \"toString\"\ncallMethod\ntrace\npush r0, r2, \"f\"\ncallFunction\ntrace\npush r0, 4\n"
     "equals2\nnot\nif k\npush r1, \"m\"\nfunction2 () {\npush \"stored\"\nreturn\n}\nsetMember\nk:\n"
     "push r0, 8\nequals2\nnot\nif n\npush \"m\", \"f\"\ngetVariable\npush 1\ninitObject\n"
     "storeRegister r1\npop\nn:\npush r0\nincrement\nstoreRegister r0\npush 12\nless2\nif l"},
    // Function bodies run from their decoded form: register compares and operations fed by
    // their pushes, plain pushes, stack additions and register stores, on integers that
    // stay inline or leave the range, texts, other numbers and a register outside the file,
    // and a recursion made of them.
    {"register_bodies",
     "function2 g(a:r1, b:r2) regs 3 {\npush r1, r2\nless2\nnot\nif s\npush r1, 1\nadd2\ntrace\ns:\n"
     "push r2, 3\ngreater\nif t\npush r2, r1\nsubtract\ntrace\nt:\npush r1\ndecrement\npush r2\nincrement\n"
     "add2\nstoreRegister r2\npop\npush r7\nstoreRegister r9\npop\npush r2\nreturn\n}\n"
     "function2 fib(n:r1) regs 2 {\npush r1, 2\nless2\nnot\nif rec\npush r1\nreturn\nrec:\npush r1\n"
     "decrement\npush 1, \"fib\"\ncallFunction\npush r1, 2\nsubtract\npush 1, \"fib\"\ncallFunction\n"
     "add2\nreturn\n}\npush 0\nstoreRegister r0\npop\nl:\npush r0, 268435455, 2, \"g\"\ncallFunction\n"
     "trace\npush \"7\", r0, 2, \"g\"\ncallFunction\ntrace\npush r0, 0.5, 2, \"g\"\ncallFunction\ntrace\n"
     "push r0, 1, \"fib\"\ncallFunction\ntrace\npush r0\nincrement\nstoreRegister r0\npush 8\nless2\nif l"},
    // A recursion of registers only, its calls run in the context that runs it: the function
    // replaced by a plain store while it runs, an exception out of the deepest call, and calls
    // deeper than the frames the run keeps.
    {"light_recursion",
     "function2 s(n:r1) regs 2 {\npush r1, 0\nequals2\nif z\npush r1, 3\nequals2\nnot\nif g\npush 0, \"swap\"\n"
     "callFunction\npop\ng:\npush r1\ndecrement\npush 1, \"s\"\ncallFunction\npush 1\nadd2\nreturn\nz:\n"
     "push \"deep\"\nthrow\n}\nfunction swap() {\npush \"s\", \"t\"\ngetVariable\nsetVariable\n}\n"
     "function2 t(n:r1) regs 2 {\npush r1\nreturn\n}\nfunction2 d(n:r1) regs 2 {\npush r1, 0\nequals2\nif e\n"
     "push r1\ndecrement\npush 1, \"d\"\ncallFunction\npush 1\nadd2\nreturn\ne:\npush 0\nreturn\n}\n"
     "try {\npush 9, 1, \"s\"\ncallFunction\ntrace\n} catch (r1) {\npush r1\ntrace\n}\n"
     "push 90, 1, \"d\"\ncallFunction\ntrace"},
    // Leaf methods (registers, the stack and members only) called from a loop of the frame and
    // of a function: a getter the leaf reads, a throw out of one, the method shadowed on its
    // object and replaced by one that is no leaf.
    {"leaf_methods",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\nstoreRegister r1\npop\npush r1, \"m\"\n"
     "function2 (x:r1, p:r2) regs 3 {\npush r2, \"v\"\ngetMember\npop\npush r1\nincrement\nreturn\n}\nsetMember\n"
     "push r1, \"n\"\nfunction2 (x:r1) regs 2 {\npush r1, 6\nequals2\nnot\nif a\npush \"six\"\nthrow\na:\n"
     "push r1\nincrement\nreturn\n}\nsetMember\npush \"p\", 0\ninitObject\nsetVariable\n"
     "push null\nfunction g() {\npush \"arguments\"\ngetVariable\npush \"caller\"\ngetMember\ntypeOf\ntrace\n}\n"
     "push \"v\", 3, \"p\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
     "function2 c(n:r1) regs 4 {\npush \"o\"\ngetVariable\nstoreRegister r2\npop\npush 0\nstoreRegister r3\n"
     "pop\nb:\npush r3, 1, r2, \"n\"\ncallMethod\nstoreRegister r3\npop\npush r3, r1\nless2\nif b\n"
     "push r3\nreturn\n}\npush 0\nstoreRegister r0\npop\nl:\npush \"p\"\ngetVariable\npush r0, 2, r1, \"m\"\n"
     "callMethod\ntrace\npush r0, 9\nequals2\nnot\nif k\npush r1, \"m\"\nfunction2 (x:r1) regs 2 {\n"
     "push r1, \"k\"\ngetVariable\nadd2\nreturn\n}\nsetMember\nk:\npush r0\nincrement\nstoreRegister r0\n"
     "push 12\nless2\nif l\npush 5, 1, \"c\"\ncallFunction\ntrace\n"
     "try {\npush 8, 1, \"c\"\ncallFunction\ntrace\n} catch (r1) {\npush r1\ntrace\n}"},
    // Arguments and stored values whose conversion removes the clip they are used on.
    {"removing_conversions",
     "push \"o\", 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\npush \"valueOf\"\n"
     "function () {\npush 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\npush 3\nreturn\n}\n"
     "setMember\npush \"o\"\ngetVariable\npush \"toString\", \"o\"\ngetVariable\npush \"valueOf\"\ngetMember\n"
     "setMember\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"_x\", \"o\"\ngetVariable\nsetMember\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push 0, \"o\"\ngetVariable\npush 2, \"a\"\ngetVariable\npush \"lineTo\"\ncallMethod\npop\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push \"o\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush 1, \"Color\"\nnewObject\n"
     "push \"setRGB\"\ncallMethod\npop\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push 20, \"o\"\ngetVariable\npush 0, 0, 1, \"t\", 6, \"a\"\ngetVariable\n"
     "push \"createTextField\"\ncallMethod\npop\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push 20, 100, 0, 0, 1, \"t\", 6, \"a\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"t\"\ngetMember\npush \"text\", \"o\"\ngetVariable\nsetMember\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push \"o\"\ngetVariable\npush true, 2, \"a\"\ngetVariable\npush \"startDrag\"\ncallMethod\npop\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push \"o\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush \"loadMovie\"\ncallMethod\npop\n"
     "push \"survived\"\ntrace"},
    // A watch handler and a setter that remove the clip whose slot they serve.
    {"removing_handlers",
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "function (n, old, v) {\npush 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n"
     "push \"v\"\ngetVariable\nreturn\n}\npush \"v\", 2, \"a\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"v\", 1\nsetMember\n"
     "push 1, \"a\", 2, \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"p\"\nfunction () {\npush 1\nreturn\n}\nfunction (v) {\n"
     "push 0, \"a\"\ngetVariable\npush \"removeMovieClip\"\ncallMethod\npop\n}\n"
     "push 3, \"a\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
     "push \"a\"\ngetVariable\npush \"p\", 1\nsetMember\npush \"survived\"\ntrace"},
    {"loop", "loop:\npush 1\npop\njump loop"},
    {"stack_growth", "loop:\npush 1\njump loop"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_actions_seeds DIRECTORY\n");
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    actionasm::AssembleResult result = actionasm::Assemble(std::string(seed.program) + "\nend\n");
    if (!result.ok) {
      std::fprintf(stderr, "%s: %s\n", seed.name, result.ErrorText().c_str());
      return 1;
    }
    std::string path = std::string(argv[1]) + "/" + seed.name + ".bin";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(result.bytes.data(), 1, result.bytes.size(), out) != result.bytes.size()) return 1;
    std::fclose(out);
  }
  return 0;
}
