// Movies whose natives call back into script without end (text conversions of self-holding
// data, sort comparators that sort, getters that read getters): each must end with the script
// recursion error, whether the player is driven by the engine tests or by the runner.
#ifndef VIREO_TESTS_SUPPORT_RECURSIONSCRIPTS_H
#define VIREO_TESTS_SUPPORT_RECURSIONSCRIPTS_H

namespace recursionscripts {

// a = [] and a[0] = a.
inline constexpr char kSelfArray[] =
    "push \"a\", 0\ninitArray\nsetVariable\n"
    "push \"a\"\ngetVariable\npush 0, \"a\"\ngetVariable\nsetMember\n";

// a = [], then 10,000 times a = [a].
inline constexpr char kNestedArrays[] =
    "push \"a\", 0\ninitArray\nsetVariable\n"
    "push \"i\", 0\nsetVariable\n"
    "loop:\npush \"i\"\ngetVariable\npush 10000\nless2\nnot\nif done\n"
    "push \"a\", \"a\"\ngetVariable\npush 1\ninitArray\nsetVariable\n"
    "push \"i\", \"i\"\ngetVariable\nincrement\nsetVariable\njump loop\ndone:\n";

// o.toString = function () { return "" + this; }.
inline constexpr char kSelfToString[] =
    "push \"o\", 0\ninitObject\nsetVariable\n"
    "push \"o\"\ngetVariable\npush \"toString\"\nfunction () {\npush \"\", \"this\"\ngetVariable\nadd2\nreturn\n}\n"
    "setMember\n";

// function cmp(x, y) { a.sort(cmp); return 0; } with a = [2, 1].
inline constexpr char kSortingComparator[] =
    "push \"a\", 1, 2, 2\ninitArray\nsetVariable\n"
    "function cmp(x, y) {\npush \"cmp\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush \"sort\"\ncallMethod\npop\n"
    "push 0\nreturn\n}\n";

// function g() { var q = {}; q.addProperty("p", g, null); return q.p; } and o the same.
inline constexpr char kGetterChain[] =
    "function g() {\npush \"q\", 0\ninitObject\ndefineLocal\n"
    "push null, \"g\"\ngetVariable\npush \"p\", 3, \"q\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n"
    "push \"q\"\ngetVariable\npush \"p\"\ngetMember\nreturn\n}\n"
    "push \"o\", 0\ninitObject\nsetVariable\n"
    "push null, \"g\"\ngetVariable\npush \"p\", 3, \"o\"\ngetVariable\npush \"addProperty\"\ncallMethod\npop\n";

struct RecursionScript {
  const char* name;
  const char* setup;
  const char* use;  // leaves the value that is traced on the stack
};

inline constexpr RecursionScript kRecursionScripts[] = {
    {"SelfContainingArrayTraced", kSelfArray, "push \"a\"\ngetVariable\n"},
    {"SelfContainingArrayJoined", kSelfArray, "push 0, \"a\"\ngetVariable\npush \"join\"\ncallMethod\n"},
    {"TenThousandNestedArraysToText", kNestedArrays, "push \"a\"\ngetVariable\n"},
    {"ToStringThatConvertsItself", kSelfToString, "push \"o\"\ngetVariable\n"},
    {"SortComparatorThatSorts", kSortingComparator,
     "push \"cmp\"\ngetVariable\npush 1, \"a\"\ngetVariable\npush \"sort\"\ncallMethod\n"},
    {"GetterThatReadsAGetter", kGetterChain, "push \"o\"\ngetVariable\npush \"p\"\ngetMember\n"},
};

}  // namespace recursionscripts

#endif
