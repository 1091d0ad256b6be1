// The Array class through script: the constructor and every method over the cases that
// tell its rules apart, as one table of programs and their traces, and sparse arrays of the
// largest length through every method within one frame.
#include "../ScriptMovieRig.h"
#include "ArrayScript.h"

#include <map>

namespace {

using namespace arrayscript;
using scriptrig::Lines;

// Names must be unique within a table, since traces are collected by name and two equal ones would
// run together. No expected line may begin with "case ", which marks the start of a case.
struct TraceCase {
  const char* name;
  std::string program;
  Lines expected;
};

// Pushes the index as a number, where Member pushes a name as text.
Expr Elem(const Expr& array, int index) { return array + "push " + std::to_string(index) + "\ngetMember\n"; }
Expr Int(long value) { return V(std::to_string(value)); }
// A compare function returning a constant.
Expr Returning(const std::string& literal) { return Function("push " + literal + "\nreturn\n"); }

std::vector<TraceCase> Cases() {
  // This is program text that reads the variable, not a value: each use fetches "a" again when the
  // movie runs. All cases share one movie and its variables, so a case that uses "a" sets it
  // first.
  const Expr a = Get("a");
  // The third or any other object may be empty. In "sortOn missing field" the object without "n"
  // lands between "a" and "z", where the text "undefined" would sort.
  auto objects = [](const std::vector<std::pair<std::string, Expr>>& first,
                    const std::vector<std::pair<std::string, Expr>>& second,
                    const std::vector<std::pair<std::string, Expr>>& third) {
    return Arr({Obj(first), Obj(second), Obj(third)});
  };
  // The sort options are bits that add up: 1 ignores case, 2 is descending, 4 refuses duplicates
  // by answering 0, 8 answers indexes and 16 compares as numbers, so 18 is descending numeric and
  // 24 gives numeric indexes with the array left alone. A second number replaces the first: 2 then
  // 16 sorts 10,9 to 9,10, where 18 would keep 10,9. A compare result is cut to a whole number, so
  // 0.5 counts as 0. A constant 1 gives 2,3,1, which depends on the order in which the engine
  // compares.
  return {
      {"length argument",
       Set("a", New("Array", {Int(3)})) + Trace(Member(a, "length")) + TraceEnumerated(a, "1") +
           Trace(Member(CallGlobal("Array", {Int(3)}), "length")),
       {"3", "0", "3"}},
      {"negative length",
       Set("a", New("Array", {Int(-2)})) + Trace(Member(a, "length")) + Trace(Call(a, "join")) +
           Trace(Member(Call(a, "concat", {Arr({Int(1)})}), "length")) +
           Trace(Member(Call(a, "slice", {Int(-1)}), "length")) + Trace(Call(a, "splice", {Int(1)})) +
           Trace(Member(a, "length")),
       {"-2", "", "1", "0", "", "0"}},
      {"text argument", Set("a", New("Array", {S("3")})) + Trace(Member(a, "length")) + Trace(Elem(a, 0)), {"1", "3"}},
      {"several arguments",
       Trace(New("Array", {Int(3), Int(4)})) + Trace(Member(New("Array"), "length")),
       {"3,4", "0"}},
      {"sort of fewer than two",
       Trace(Call(Arr({}), "sort")) + Trace(Call(Arr({Int(5)}), "sort", {Int(16)})),
       {"undefined", "undefined"}},
      {"numeric against text order",
       Trace(Call(Arr({Int(10), Int(9), Int(100)}), "sort", {Int(16)})) +
           Trace(Call(Arr({Int(10), Int(9), Int(100)}), "sort")),
       {"9,10,100", "10,100,9"}},
      {"case",
       Trace(Call(Arr({S("C"), S("b")}), "sort", {Int(1)})) + Trace(Call(Arr({S("C"), S("b")}), "sort")),
       {"b,C", "C,b"}},
      {"unique sort",
       Set("a", Arr({Int(2), Int(1), Int(2)})) + Trace(Call(a, "sort", {Int(4)})) + Trace(a) +
           Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Int(4)})),
       {"0", "2,1,2", "1,2,3"}},
      {"indexed array",
       Set("a", Arr({Int(30), Int(10), Int(20)})) + Trace(Call(a, "sort", {Int(24)})) + Trace(a),
       {"1,2,0", "30,10,20"}},
      {"descending", Trace(Call(Arr({Int(1), Int(3), Int(2)}), "sort", {Int(18)})), {"3,2,1"}},
      {"options replaced by a second number", Trace(Call(Arr({Int(10), Int(9)}), "sort", {Int(2), Int(16)})), {"9,10"}},
      {"wrong first argument",
       Set("a", Arr({Int(2), Int(1)})) + Trace(Call(a, "sort", {S("x")})) + Trace(Call(a, "sort", {V("null")})) +
           Trace(Call(a, "sort", {V("undefined")})) + Trace(a),
       {"undefined", "undefined", "undefined", "2,1"}},
      {"compare function truncates",
       Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Returning("0.5")})) +
           Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Returning("-0.5")})) +
           Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Returning("1.5")})),
       {"3,1,2", "3,1,2", "2,3,1"}},
      {"compare function with options",
       Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort",
                  {Function("push \"a\"\ngetVariable\npush \"b\"\ngetVariable\n"
                            "subtract\nreturn\n"),
                   Int(2)})),
       {"3,2,1"}},
      {"compare function emptying the array",
       Set("h", Arr({Int(3), Int(1), Int(2)})) +
           Trace(Call(Get("h"), "sort", {Function(SetMember(Get("h"), "length", Int(0)) + "push 1\nreturn\n")}) +
                 "typeOf\n"),
       {"object"}},
      {"compare function sorting the same array",
       Set("h", Arr({Int(3), Int(1), Int(2)})) +
           Trace(Call(Get("h"), "sort",
                      {Function(Discard(Call(Get("h"), "sort", {Int(2)})) +
                                "push \"a\"\ngetVariable\npush \"b\"\ngetVariable\nsubtract\nreturn\n")})),
       {"1,2,3"}},
      {"sortOn by two fields",
       Set("a",
           objects({{"a", Int(1)}, {"b", Int(2)}}, {{"a", Int(1)}, {"b", Int(1)}}, {{"a", Int(0)}, {"b", Int(5)}})) +
           Discard(Call(a, "sortOn", {Arr({S("a"), S("b")})})) + Trace(Member(Elem(a, 0), "b")) +
           Trace(Member(Elem(a, 1), "b")) + Trace(Member(Elem(a, 2), "b")),
       {"5", "1", "2"}},
      {"sortOn missing field",
       Set("a", objects({{"n", S("z")}}, {}, {{"n", S("a")}})) + Discard(Call(a, "sortOn", {S("n")})) +
           Trace(Member(Elem(a, 0), "n")) + Trace(Member(Elem(a, 1), "n")) + Trace(Member(Elem(a, 2), "n")),
       {"a", "undefined", "z"}},
      {"sortOn numeric descending",
       Set("a", objects({{"n", Int(10)}}, {{"n", Int(9)}}, {{"n", Int(100)}})) +
           Discard(Call(a, "sortOn", {S("n"), Int(18)})) + Trace(Member(Elem(a, 0), "n")) +
           Trace(Member(Elem(a, 2), "n")) +
           Trace(Call(objects({{"n", Int(1)}}, {{"n", Int(2)}}, {{"n", Int(1)}}), "sortOn", {S("n"), Int(4)})),
       {"100", "9", "0"}},
      {"splice",
       Set("a", Arr({S("a"), S("b"), S("c"), S("d")})) + Trace(Call(a, "splice", {Int(1), Int(2)})) + Trace(a) +
           Trace(Call(a, "splice", {Int(0), Int(-1)})) + Trace(a) + Trace(Call(a, "splice", {V("undefined")})) +
           Trace(Call(a, "splice", {Int(0), V("undefined")})),
       {"b,c", "a,d", "undefined", "a,d", "undefined", "undefined"}},
      {"splice inserting",
       Set("a", Arr({Int(1), Int(2), Int(3)})) + Trace(Call(a, "splice", {Int(-2), Int(1), S("x"), S("y")})) +
           Trace(a) + Trace(Call(a, "splice", {Int(3)})) + Trace(a),
       {"2", "1,x,y,3", "3", "1,x,y"}},
      {"concat",
       Set("a", Call(Arr({Int(1)}), "concat", {Arr({Int(2), Int(3)}), Int(4)})) + Trace(a) +
           Trace(Member(a, "length")) + Trace(Member(Call(Arr({}), "concat", {Obj({{"k", Int(1)}})}), "length")),
       {"1,2,3,4", "4", "1"}},
      {"push and pop",
       Set("a", Arr({})) + Trace(Call(a, "push", {Int(1), Int(2)})) + Trace(Call(a, "pop")) + Trace(Call(a, "pop")) +
           Trace(Call(a, "pop")) + Trace(Member(a, "length")),
       {"2", "2", "1", "undefined", "0"}},
      {"shift and unshift",
       Set("a", Arr({Int(1), Int(2), Int(3)})) + Trace(Call(a, "shift")) + Trace(a) +
           Trace(Call(a, "unshift", {Int(8), Int(9)})) + Trace(a) + Trace(Call(Arr({}), "shift")) +
           Trace(Call(Arr({}), "unshift")),
       {"1", "2,3", "4", "8,9,2,3", "undefined", "0"}},
      {"slice",
       Set("a", Arr({Int(1), Int(2), Int(3), Int(4)})) + Trace(Call(a, "slice", {Int(-2)})) +
           Trace(Call(a, "slice", {Int(1), Int(-1)})) + Trace(Member(Call(a, "slice", {Int(3), Int(1)}), "length")) +
           Trace(Call(a, "slice", {V("undefined"), Int(2)})) + Trace(Call(a, "slice")),
       {"3,4", "2,3", "0", "1,2", "1,2,3,4"}},
      {"join",
       Set("a", Arr({Int(1), Int(2)})) + Trace(Call(a, "join")) + Trace(Call(a, "join", {S("-")})) +
           Trace(Call(a, "join", {V("undefined")})) + Trace(Call(a, "toString", {S("-")})) +
           Trace(Call(Arr({}), "join")) + Trace(Call(Arr({V("undefined"), V("null")}), "join")),
       {"1,2", "1-2", "1undefined2", "1,2", "", "undefined,null"}},
      {"reverse",
       Set("a", Arr({Int(1), Int(2), Int(3)})) + Trace(Call(a, "reverse")) + Trace(a) +
           Trace(Call(Arr({Int(1), Int(2)}), "reverse")),
       {"3,2,1", "3,2,1", "2,1"}},
      {"holes",
       Set("a", Arr({})) + SetMember(a, "3", S("x")) + Trace(Call(a, "join", {S("-")})) + Trace(Call(a, "reverse")) +
           TraceEnumerated(a, "2") + Trace(Call(a, "shift")) + Trace(a) + TraceEnumerated(a, "3") +
           Trace(Call(a, "unshift", {S("y")})) + Trace(a) + TraceEnumerated(a, "4"),
       {"undefined-undefined-undefined-x", "x,undefined,undefined,undefined", "1", "x", "undefined,undefined,undefined",
        "0", "4", "y,undefined,undefined,undefined", "1"}},
      {"methods need an object",
       Trace(CallGlobal("Array")) + Trace(Member(Member(Get("Array"), "prototype"), "sortOn")),
       {"", "[type Function]"}},
  };
}

// Each case starts from s = an array of the largest length holding "x" at 3 and "y" at
// 2147483640; the cases run one after the other in a single frame.
std::vector<TraceCase> SparseCases() {
  // Like "a" above, these are reads done by the running program. The prelude sets "s" anew before
  // each case, so no case sees what an earlier one did to it; "r" receives results.
  const Expr s = Get("s");
  const Expr r = Get("r");
  // The largest signed 32-bit value. As a length it makes kLast - 1 the highest index, so reverse
  // moves index 3 to kLast - 4 and index 2147483640 to 6.
  const long kLast = 2147483647;
  // The expected indexes follow from the two stored elements. splice(1, 3) takes holes 1 and 2 and
  // "x", so "y" moves down three to 2147483637. splice(-8, 2, "z") starts at 2147483639, takes a
  // hole and "y" and puts "z" there, leaving one element fewer. slice(2147483600) keeps 47
  // elements with "y" at 40. unshift and concat cannot go beyond the largest length: the first
  // element still goes in and the others move up, but the length stays 2147483647.
  return {
      {"join",
       Trace(Call(s, "join")) + Trace(Call(s, "toString")) + Trace(Call(s, "join", {S("")})),
       {"undefined", "undefined", "undefined"}},
      {"reverse",
       Discard(Call(s, "reverse")) + Trace(Elem(s, kLast - 4)) + Trace(Elem(s, 6)) + Trace(Member(s, "length")),
       {"x", "y", "2147483647"}},
      {"shift",
       Trace(Call(s, "shift")) + Trace(Elem(s, 2)) + Trace(Elem(s, 2147483639)) + Trace(Member(s, "length")),
       {"undefined", "x", "y", "2147483646"}},
      {"unshift",
       Trace(Call(s, "unshift", {S("a")})) + Trace(Elem(s, 0)) + Trace(Elem(s, 4)) + Trace(Elem(s, 2147483641)),
       {"2147483647", "a", "x", "y"}},
      {"splice",
       Set("r", Call(s, "splice", {Int(1), Int(3)})) + Trace(Member(r, "length")) + Trace(Elem(r, 2)) +
           Trace(Elem(s, 2147483637)) + Trace(Member(s, "length")),
       {"3", "x", "y", "2147483644"}},
      {"splice from the end",
       Set("r", Call(s, "splice", {Int(-8), Int(2), S("z")})) + Trace(Member(r, "length")) + Trace(Elem(r, 1)) +
           Trace(Elem(s, 2147483639)) + Trace(Elem(s, 3)) + Trace(Member(s, "length")),
       {"2", "y", "z", "x", "2147483646"}},
      {"slice",
       Set("r", Call(s, "slice", {Int(2147483600)})) + Trace(Member(r, "length")) + Trace(Elem(r, 40)) +
           Trace(Member(Call(s, "slice"), "length")),
       {"47", "y", "2147483647"}},
      {"concat",
       Set("r", Call(s, "concat", {Arr({Int(1)}), s})) + Trace(Member(r, "length")) + Trace(Elem(r, 3)) +
           Trace(Elem(r, 2147483640)),
       {"2147483647", "x", "y"}},
      {"sort",
       Trace(Call(s, "sort")) + Trace(Call(s, "sort", {Returning("1")})) + Trace(Call(s, "sortOn", {S("n")})) +
           Trace(Elem(s, 3)),
       {"undefined", "undefined", "undefined", "x"}},
      {"push and pop",
       Trace(Call(s, "pop")) + Trace(Member(s, "length")) + Trace(Call(s, "push", {S("p")})) +
           Trace(Elem(s, 2147483646)),
       {"undefined", "2147483646", "2147483647", "p"}},
      {"sortOn by a sparse name list",
       Set("r", New("Array", {Int(kLast)})) + SetMember(r, "5", S("k")) +
           Set("r", Call(Arr({Obj({{"k", Int(2)}}), Obj({{"k", Int(1)}})}), "sortOn", {r})) +
           Trace(Member(Elem(r, 0), "k")),
       {"1"}},
  };
}

// Splits the one stream of traces at the header lines that ExpectCases puts before each case.
// Lines ahead of any header would be filed under an empty name.
std::map<std::string, Lines> TracesByCase(const Lines& traces) {
  std::map<std::string, Lines> byCase;
  std::string current;
  for (const std::string& line : traces) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test; the same five characters are then cut off to get the name.
    if (line.rfind("case ", 0) == 0) {
      current = line.substr(5);
      // Creates the entry even if no trace follows, so a case that started and traced nothing
      // fails on its lines, while one without an entry was never reached.
      byCase[current];
      continue;
    }
    byCase[current].push_back(line);
  }
  return byCase;
}

class ArrayNativesTest : public scriptrig::ScriptMovieTest {
 public:
  // Public, so that the free function ExpectCases can play a movie through the fixture.
  scriptrig::Lines PlayOneFrame(const scriptrig::Bytes& movie) { return Play(movie, 1); }
};

// Joins all cases into one program, plays it once and compares each case with its own part of the
// traces. A script that stops early therefore shows up as later cases never reached. Labels share
// that program too, which is why the tags given to TraceEnumerated run on from 1 to 4 across the
// table.
void ExpectCases(ArrayNativesTest& test, const std::vector<TraceCase>& cases, const std::string& prelude) {
  std::string program;
  // The header is traced before the prelude, so trouble while setting up is counted against the
  // case it belongs to.
  for (const TraceCase& c : cases) program += Trace(S(std::string("case ") + c.name)) + prelude + c.program;
  const std::map<std::string, Lines> traces = TracesByCase(test.PlayOneFrame(scriptrig::FramesMovie(7, {program})));
  for (const TraceCase& c : cases) {
    auto found = traces.find(c.name);
    // Has to be an ASSERT because the next line reads through the iterator. It leaves only this
    // function; the calling test goes on to its check of the host's errors.
    ASSERT_NE(found, traces.end()) << c.name << ": never reached";
    // A mismatch does not stop the loop, so one run reports every case that differs.
    EXPECT_EQ(found->second, c.expected) << c.name;
  }
}

TEST_F(ArrayNativesTest, MethodsFollowTheirRules) {
  // No prelude: these cases build their own arrays.
  ExpectCases(*this, Cases(), "");
  EXPECT_TRUE(host.errors().empty());
}

// Bounded by design: every method walks what the array holds, join measures its text
// before building it, and sort cannot have copies of two billion elements.
TEST_F(ArrayNativesTest, SparseArraysOfTheLargestLengthGoThroughEveryMethodInOneFrame) {
  // A single numeric argument sets the length without storing elements, so the array holds just
  // the two members written here. They are set by name, and the text "3" reaches the same element
  // as the number 3.
  const std::string prelude = Set("s", New("Array", {V("2147483647")})) + SetMember(Get("s"), "3", S("x")) +
                              SetMember(Get("s"), "2147483640", S("y"));
  ExpectCases(*this, SparseCases(), prelude);
  EXPECT_TRUE(host.errors().empty());
}

// Lengths whose working memory fits no heap of this player (2 MB) but whose count is no
// longer absurd: the memory is refused, sort and join answer undefined as for an array they
// cannot process, and the player goes on without an error.
TEST_F(ArrayNativesTest, SortAndJoinOfLongSparseArraysAnswerUndefinedWhenMemoryIsShort) {
  const Expr s = Get("s");
  std::string program;
  Lines expected;
  // Both lengths give the same six answers except for the last, which is the length itself.
  for (long length : {10000000L, 100000000L}) {
    // The order of these traces must match the six expected lines below: join, three kinds of
    // sort, then element 3 and the length, which show that the refused calls left the array as it
    // was.
    program += Set("s", New("Array", {Int(length)})) + SetMember(s, "3", S("x")) + Trace(Call(s, "join")) +
               Trace(Call(s, "sort")) + Trace(Call(s, "sort", {Int(24)})) + Trace(Call(s, "sortOn", {S("n")})) +
               Trace(Elem(s, 3)) + Trace(Member(s, "length"));
    expected.insert(expected.end(), {"undefined", "undefined", "undefined", "undefined", "x", std::to_string(length)});
  }
  // Reached only if the script was not cut off by one of the refusals.
  program += Trace(S("after"));
  expected.push_back("after");
  // Compared as one list, since this program has no case headers.
  EXPECT_EQ(PlayOneFrame(scriptrig::FramesMovie(7, {program})), expected);
  EXPECT_TRUE(host.errors().empty());
  // One more tick after the movie has played, to see that the refused memory did not halt the
  // player later on.
  EXPECT_FALSE(player->Tick().Halted());
}

}  // namespace
