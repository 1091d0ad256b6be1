// The extension filter: which class names pass the rules of a filter text, and which texts are
// malformed.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "extensions/ExtensionFilter.h"

namespace {

// A null filter and an empty one are different cases: without a text the listed classes pass,
// while an empty text lets none of them through.
struct FilterCase {
  const char* name;
  const char* filter;  // null: no filter text
  bool wellFormed;
  // Each name with whether it should pass. Malformed filters list names too, since they must
  // refuse them.
  std::vector<std::pair<const char*, bool>> classes;
};

TEST(ExtensionFilterTest, RulesAndTheClassesThatPass) {
  HostTestKernel();
  const FilterCase cases[] = {
      {"a package and its subpackages",
       "com.acme.*",
       true,
       {{"com.acme.X", true}, {"com.acme.sub.Y", true}, {"com.acmex.Z", false}, {"com.acme", false}}},
      {"a star alone", "*", true, {{"Anything", true}, {"com.acme.X", true}}},
      {"a star after a letter", "a*", false, {{"ab", false}}},
      {"a star before more text", "*x", false, {{"x", false}}},
      {"a star inside a package path", "com.*.X", false, {{"com.acme.X", false}}},
      {"an exact name and a prefix",
       "com.acme.Player,org.*",
       true,
       {{"com.acme.Player", true}, {"com.acme.Other", false}, {"org.x.Y", true}, {"com.acme.Player2", false}}},
      {"a blank after a comma stays in the rule", "a.B, c.D", true, {{"a.B", true}, {"c.D", false}, {" c.D", true}}},
      {"no filter text", nullptr, true, {{"com.acme.X", true}, {"Sound", true}}},
      {"an empty filter text", "", true, {{"com.acme.X", false}, {"", false}}},
      {"a malformed rule after good ones", "org.*,x*y", false, {{"org.a", false}}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filter for each case, so no rules carry over from the one before.
    glint::ExtensionFilter filter;
    // Has to come before the queries, which use the rules parsed here. In "org.*,x*y" the second
    // rule spoils the whole text, so org.a is refused despite the good first rule.
    EXPECT_EQ(filter.ProcessAndVerifyASExtentionsFilter(c.filter), c.wellFormed);
    for (const auto& entry : c.classes)
      EXPECT_EQ(filter.ExtensionClassPassesExtentionFilter(entry.first), entry.second) << entry.first;
  }
}

}  // namespace
