// The ids a graph walk gives the objects it meets: counted from 1 in the order of meeting,
// and the same id again for an object met before.
#include "ScriptFixture.h"

#include "script/ObjectVisitTable.h"

#include <vector>

namespace {

using ObjectVisitTableTest = ScriptFixture;

TEST_F(ObjectVisitTableTest, ObjectsGetIdsFromOneInTheOrderTheyAreMet) {
  std::vector<ScriptAtom> holders(40);
  std::vector<ScriptObject*> objects;
  for (ScriptAtom& holder : holders) objects.push_back(NewObject(holder));
  {
    ObjectVisitTable table(&globals);
    for (size_t i = 0; i < objects.size(); ++i) {
      uint32_t id = 0;
      EXPECT_FALSE(table.Visit(objects[i], &id));
      EXPECT_EQ(id, uint32_t(i + 1));
    }
    // More objects than the table starts with buckets, and every one is found again.
    for (size_t i = 0; i < objects.size(); ++i) {
      uint32_t id = 0;
      EXPECT_TRUE(table.Visit(objects[i], &id));
      EXPECT_EQ(id, uint32_t(i + 1));
      EXPECT_EQ(table.IdOf(objects[i]), uint32_t(i + 1));
    }
    EXPECT_EQ(table.IdOf(nullptr), 0u);
    EXPECT_EQ(table.NextObjectID(), uint32_t(objects.size() + 1)) << "meetings again take no id";
  }
  for (ScriptAtom& holder : holders) Release(holder);
}

}  // namespace
