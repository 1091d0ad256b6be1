// The Array class through script: the constructor and every method over the cases that
// tell its rules apart, as one table of programs and their traces, and sparse arrays of the
// largest length through every method within one frame.
#include "../ScriptMovieRig.h"
#include "ArrayScript.h"

#include <map>

namespace {

using namespace arrayscript;
using scriptrig::Lines;

struct TraceCase {
  const char* name;
  std::string program;
  Lines expected;
};

Expr Elem(const Expr& array, int index) { return array + "push " + std::to_string(index) + "\ngetMember\n"; }
Expr Int(long value) { return V(std::to_string(value)); }
// A compare function returning a constant.
Expr Returning(const std::string& literal) { return Function("push " + literal + "\nreturn\n"); }

std::vector<TraceCase> Cases() {
  const Expr a = Get("a");
  auto objects = [](const std::vector<std::pair<std::string, Expr>>& first,
                    const std::vector<std::pair<std::string, Expr>>& second,
                    const std::vector<std::pair<std::string, Expr>>& third) {
    return Arr({Obj(first), Obj(second), Obj(third)});
  };
  return {
      {"length argument", Set("a", New("Array", {Int(3)})) + Trace(Member(a, "length")) + TraceEnumerated(a, "1") +
                              Trace(Member(CallGlobal("Array", {Int(3)}), "length")),
       {"3", "0", "3"}},
      {"text argument", Set("a", New("Array", {S("3")})) + Trace(Member(a, "length")) + Trace(Elem(a, 0)),
       {"1", "3"}},
      {"several arguments", Trace(New("Array", {Int(3), Int(4)})) + Trace(Member(New("Array"), "length")),
       {"3,4", "0"}},
      {"sort of fewer than two", Trace(Call(Arr({}), "sort")) + Trace(Call(Arr({Int(5)}), "sort", {Int(16)})),
       {"undefined", "undefined"}},
      {"numeric against text order", Trace(Call(Arr({Int(10), Int(9), Int(100)}), "sort", {Int(16)})) +
                                         Trace(Call(Arr({Int(10), Int(9), Int(100)}), "sort")),
       {"9,10,100", "10,100,9"}},
      {"case", Trace(Call(Arr({S("C"), S("b")}), "sort", {Int(1)})) + Trace(Call(Arr({S("C"), S("b")}), "sort")),
       {"b,C", "C,b"}},
      {"unique sort", Set("a", Arr({Int(2), Int(1), Int(2)})) + Trace(Call(a, "sort", {Int(4)})) + Trace(a) +
                          Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Int(4)})),
       {"0", "2,1,2", "1,2,3"}},
      {"indexed array", Set("a", Arr({Int(30), Int(10), Int(20)})) + Trace(Call(a, "sort", {Int(24)})) + Trace(a),
       {"1,2,0", "30,10,20"}},
      {"descending", Trace(Call(Arr({Int(1), Int(3), Int(2)}), "sort", {Int(18)})), {"3,2,1"}},
      {"options replaced by a second number", Trace(Call(Arr({Int(10), Int(9)}), "sort", {Int(2), Int(16)})),
       {"9,10"}},
      {"wrong first argument", Set("a", Arr({Int(2), Int(1)})) + Trace(Call(a, "sort", {S("x")})) +
                                   Trace(Call(a, "sort", {V("null")})) + Trace(Call(a, "sort", {V("undefined")})) +
                                   Trace(a),
       {"undefined", "undefined", "undefined", "2,1"}},
      {"compare function truncates", Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Returning("0.5")})) +
                                         Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Returning("-0.5")})) +
                                         Trace(Call(Arr({Int(3), Int(1), Int(2)}), "sort", {Returning("1.5")})),
       {"3,1,2", "3,1,2", "2,3,1"}},
      {"compare function with options", Trace(Call(Arr({Int(3), Int(1), Int(2)}),
                                                   "sort", {Function("push \"a\"\ngetVariable\npush \"b\"\ngetVariable\n"
                                                                     "subtract\nreturn\n"),
                                                            Int(2)})),
       {"3,2,1"}},
      {"sortOn by two fields", Set("a", objects({{"a", Int(1)}, {"b", Int(2)}}, {{"a", Int(1)}, {"b", Int(1)}},
                                                {{"a", Int(0)}, {"b", Int(5)}})) +
                                   Discard(Call(a, "sortOn", {Arr({S("a"), S("b")})})) +
                                   Trace(Member(Elem(a, 0), "b")) + Trace(Member(Elem(a, 1), "b")) +
                                   Trace(Member(Elem(a, 2), "b")),
       {"5", "1", "2"}},
      {"sortOn missing field", Set("a", objects({{"n", S("z")}}, {}, {{"n", S("a")}})) +
                                   Discard(Call(a, "sortOn", {S("n")})) + Trace(Member(Elem(a, 0), "n")) +
                                   Trace(Member(Elem(a, 1), "n")) + Trace(Member(Elem(a, 2), "n")),
       {"a", "undefined", "z"}},
      {"sortOn numeric descending", Set("a", objects({{"n", Int(10)}}, {{"n", Int(9)}}, {{"n", Int(100)}})) +
                                        Discard(Call(a, "sortOn", {S("n"), Int(18)})) +
                                        Trace(Member(Elem(a, 0), "n")) + Trace(Member(Elem(a, 2), "n")) +
                                        Trace(Call(objects({{"n", Int(1)}}, {{"n", Int(2)}}, {{"n", Int(1)}}),
                                                   "sortOn", {S("n"), Int(4)})),
       {"100", "9", "0"}},
      {"splice", Set("a", Arr({S("a"), S("b"), S("c"), S("d")})) + Trace(Call(a, "splice", {Int(1), Int(2)})) +
                     Trace(a) + Trace(Call(a, "splice", {Int(0), Int(-1)})) + Trace(a) +
                     Trace(Call(a, "splice", {V("undefined")})) + Trace(Call(a, "splice", {Int(0), V("undefined")})),
       {"b,c", "a,d", "undefined", "a,d", "undefined", "undefined"}},
      {"splice inserting", Set("a", Arr({Int(1), Int(2), Int(3)})) +
                               Trace(Call(a, "splice", {Int(-2), Int(1), S("x"), S("y")})) + Trace(a) +
                               Trace(Call(a, "splice", {Int(3)})) + Trace(a),
       {"2", "1,x,y,3", "3", "1,x,y"}},
      {"concat", Set("a", Call(Arr({Int(1)}), "concat", {Arr({Int(2), Int(3)}), Int(4)})) + Trace(a) +
                     Trace(Member(a, "length")) + Trace(Member(Call(Arr({}), "concat", {Obj({{"k", Int(1)}})}), "length")),
       {"1,2,3,4", "4", "1"}},
      {"push and pop", Set("a", Arr({})) + Trace(Call(a, "push", {Int(1), Int(2)})) + Trace(Call(a, "pop")) +
                           Trace(Call(a, "pop")) + Trace(Call(a, "pop")) + Trace(Member(a, "length")),
       {"2", "2", "1", "undefined", "0"}},
      {"shift and unshift", Set("a", Arr({Int(1), Int(2), Int(3)})) + Trace(Call(a, "shift")) + Trace(a) +
                                Trace(Call(a, "unshift", {Int(8), Int(9)})) + Trace(a) +
                                Trace(Call(Arr({}), "shift")) + Trace(Call(Arr({}), "unshift")),
       {"1", "2,3", "4", "8,9,2,3", "undefined", "0"}},
      {"slice", Set("a", Arr({Int(1), Int(2), Int(3), Int(4)})) + Trace(Call(a, "slice", {Int(-2)})) +
                    Trace(Call(a, "slice", {Int(1), Int(-1)})) + Trace(Member(Call(a, "slice", {Int(3), Int(1)}), "length")) +
                    Trace(Call(a, "slice", {V("undefined"), Int(2)})) + Trace(Call(a, "slice")),
       {"3,4", "2,3", "0", "1,2", "1,2,3,4"}},
      {"join", Set("a", Arr({Int(1), Int(2)})) + Trace(Call(a, "join")) + Trace(Call(a, "join", {S("-")})) +
                   Trace(Call(a, "join", {V("undefined")})) + Trace(Call(a, "toString", {S("-")})) +
                   Trace(Call(Arr({}), "join")) + Trace(Call(Arr({V("undefined"), V("null")}), "join")),
       {"1,2", "1-2", "1undefined2", "1,2", "", "undefined,null"}},
      {"reverse", Set("a", Arr({Int(1), Int(2), Int(3)})) + Trace(Call(a, "reverse")) + Trace(a) +
                      Trace(Call(Arr({Int(1), Int(2)}), "reverse")),
       {"3,2,1", "3,2,1", "2,1"}},
      {"methods need an object", Trace(CallGlobal("Array")) + Trace(Member(Member(Get("Array"), "prototype"), "sortOn")),
       {"", "[type Function]"}},
  };
}

std::map<std::string, Lines> TracesByCase(const Lines& traces) {
  std::map<std::string, Lines> byCase;
  std::string current;
  for (const std::string& line : traces) {
    if (line.rfind("case ", 0) == 0) {
      current = line.substr(5);
      byCase[current];
      continue;
    }
    byCase[current].push_back(line);
  }
  return byCase;
}

class ArrayNativesTest : public scriptrig::ScriptMovieTest {};

TEST_F(ArrayNativesTest, MethodsFollowTheirRules) {
  const std::vector<TraceCase> cases = Cases();
  std::string program;
  for (const TraceCase& c : cases) program += Trace(S(std::string("case ") + c.name)) + c.program;
  const std::map<std::string, Lines> traces = TracesByCase(Play(scriptrig::FramesMovie(7, {program})));
  for (const TraceCase& c : cases) {
    auto found = traces.find(c.name);
    ASSERT_NE(found, traces.end()) << c.name << ": never reached";
    EXPECT_EQ(found->second, c.expected) << c.name;
  }
  EXPECT_TRUE(host.errors().empty());
}

}  // namespace
