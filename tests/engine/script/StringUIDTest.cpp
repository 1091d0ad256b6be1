// Interned names: one entry per text, numeric names by value, caseless twins and the
// growth of the name table.
#include "ScriptFixture.h"

#include "foundation/HashTable.h"

#include <string>
#include <vector>

namespace {

// Interns names through the fixture's runtime and checks what the string table and the
// numeric-name table hold afterwards. AddRef returns counted entries that are released by hand,
// while ScriptVariableName holds its reference until it is cleared or goes out of scope. Since an
// entry lives exactly as long as its references, the tests balance every AddRef and judge the
// table by how its entry count changes. The last test uses entry addresses as keys of a second
// table, so its names have to outlive the lookups.
class StringUIDTest : public ScriptFixture {
 protected:
  // Counted after the fixture's own setup, so names interned there do not disturb the tests; they
  // compare with this figure instead of zero.
  size_t baseEntries = 0;
  void SetUp() override {
    ScriptFixture::SetUp();
    baseEntries = rt.stringTable->EntryCount();
  }
};

TEST_F(StringUIDTest, InterningTheSameTextGivesOneCountedEntry) {
  StringUID* first = StringUID::AddRef("width", &rt);
  StringUID* second = StringUID::AddRef("width", &rt);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->RefCount(), 2u);
  EXPECT_STREQ(first->Text(), "width");
  EXPECT_EQ(rt.stringTable->EntryCount(), baseEntries + 1);
  first->Release();
  EXPECT_EQ(rt.stringTable->EntryCount(), baseEntries + 1);
  second->Release();
  EXPECT_EQ(rt.stringTable->EntryCount(), baseEntries) << "the last reference deletes the entry";
  // A null text or a null runtime yields null instead of an entry, so there is nothing to release
  // here.
  EXPECT_EQ(StringUID::AddRef(static_cast<const char*>(nullptr), &rt), nullptr);
  EXPECT_EQ(StringUID::AddRef("x", nullptr), nullptr);
}

// Text is numeric only when it is exactly how a 32-bit integer prints. "010" would print back as
// "10", so it stays plain text, and "2147483648" is one past INT32_MAX.
TEST_F(StringUIDTest, CanonicalIntegersAreNumericNames) {
  struct Case {
    const char* text;
    bool numeric;
    int32_t value;
  } cases[] = {
      {"10", true, 10},
      {"0", true, 0},
      {"-7", true, -7},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"010", false, 0},
      {"-0", false, 0},
      {"1e3", false, 0},
      {"+1", false, 0},
      {"", false, 0},
      {"1a", false, 0},
      {"2147483648", false, 0},
      {" 1", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    ScriptVariableName name;
    // The empty row asks the parser directly and skips Set, whose success is asserted for all the
    // other rows.
    if (!c.text[0]) {
      int32_t value = 0;
      EXPECT_FALSE(StringUID::IsCanonicalInteger(c.text, &value));
      continue;
    }
    ASSERT_TRUE(name.Set(c.text, &rt)) << c.text;
    EXPECT_EQ(name.Get()->IsNumeric(), c.numeric) << c.text;
    if (c.numeric) {
      EXPECT_EQ(name.Get()->NumericValue(), c.value) << c.text;
      EXPECT_EQ(StringUID::FindNumeric(rt.numericNames, c.value), name.Get()) << c.text;
    }
  }
  // Each name was scoped to one pass of the loop, so its reference is gone by now.
  EXPECT_EQ(rt.numericNames->count(), 0u) << "numeric names leave the table with their entry";
}

TEST_F(StringUIDTest, IntegersAndTheirTextShareTheEntry) {
  ScriptVariableName byValue;
  ASSERT_TRUE(byValue.Set(int32_t(7), &rt));
  ScriptVariableName byText;
  ASSERT_TRUE(byText.Set("7", &rt));
  EXPECT_EQ(byValue.Get(), byText.Get());
  EXPECT_EQ(byValue.Get()->RefCount(), 2u);

  // The opposite order to the 7 above: here the text comes first and the integer has to find its
  // entry.
  ScriptVariableName text12;
  text12.Set("12", &rt);
  ScriptVariableName value12;
  value12.Set(int32_t(12), &rt);
  EXPECT_EQ(text12.Get(), value12.Get());

  ScriptVariableName negative;
  ASSERT_TRUE(negative.Set(int32_t(-40), &rt));
  EXPECT_STREQ(negative.Text(), "-40");
  EXPECT_TRUE(negative.Get()->IsNumeric());
}

TEST_F(StringUIDTest, CaselessTwinsAreTheLowercasedEntries) {
  ScriptVariableName upper, lower, shout, other;
  upper.Set("Name", &rt);
  lower.Set("name", &rt);
  shout.Set("NAME", &rt);
  other.Set("Names", &rt);
  EXPECT_EQ(upper.Get()->CaselessEquivalent(), lower.Get());
  EXPECT_EQ(lower.Get()->CaselessEquivalent(), lower.Get());
  // One reference is lower's own and the other belongs to "Name". The count is read before
  // NamesEqual compares shout, whose twin is this same entry.
  EXPECT_EQ(lower.Get()->RefCount(), 2u) << "the twin holds a reference; an entry is not its own";
  EXPECT_TRUE(StringUID::NamesEqual(upper.Get(), shout.Get(), false));
  EXPECT_FALSE(StringUID::NamesEqual(upper.Get(), shout.Get(), true));
  EXPECT_FALSE(StringUID::NamesEqual(upper.Get(), other.Get(), false));
  EXPECT_FALSE(StringUID::NamesEqual(upper.Get(), nullptr, false));

  // Digits have no lower case, so a numeric name is its own twin.
  ScriptVariableName number;
  number.Set("42", &rt);
  EXPECT_EQ(number.Get()->CaselessEquivalent(), number.Get());

  // A twin interned only for comparison goes with the last name that needed it.
  size_t before = rt.stringTable->EntryCount();
  ScriptVariableName mixed;
  mixed.Set("MiXeD", &rt);
  ASSERT_NE(mixed.Get()->CaselessEquivalent(), nullptr);
  // Two entries: "MiXeD" itself and its twin "mixed".
  EXPECT_EQ(rt.stringTable->EntryCount(), before + 2);
  mixed.Clear();
  EXPECT_EQ(rt.stringTable->EntryCount(), before);
}

TEST_F(StringUIDTest, TheTableGrowsBeforeItHoldsMoreEntriesThanBuckets) {
  EXPECT_EQ(rt.stringTable->BucketCount(), StringHashTable::kInitialSize) << "made by the first name interned";
  std::vector<StringUID*> held;
  // The bound is the entry count and not i, because names interned during setup already fill part
  // of the table.
  for (int i = 0; rt.stringTable->EntryCount() < StringHashTable::kInitialSize; ++i) {
    held.push_back(StringUID::AddRef(("name" + std::to_string(i)).c_str(), &rt));
    ASSERT_NE(held.back(), nullptr);
  }
  EXPECT_EQ(rt.stringTable->BucketCount(), 413u);
  // Interning an existing name at the threshold grows the table too.
  StringUID* again = StringUID::AddRef("name0", &rt);
  EXPECT_EQ(again, held[0]);
  // The new size is 2 * 413 + 1. The lookup adds no entry, so growth is decided before the table
  // knows whether the name exists.
  EXPECT_EQ(rt.stringTable->BucketCount(), 827u);
  again->Release();
  // Every entry is still found after the rehash.
  for (size_t i = 0; i < held.size(); ++i) {
    // Finding an entry also counts a reference; without the Release below, the final loop would
    // leave these entries in the table.
    StringUID* found = StringUID::AddRef(("name" + std::to_string(i)).c_str(), &rt);
    EXPECT_EQ(found, held[i]);
    found->Release();
  }
  for (StringUID* entry : held) entry->Release();
  EXPECT_EQ(rt.stringTable->EntryCount(), baseEntries);
}

TEST_F(StringUIDTest, HashOfTheEmptyTextIsZero) {
  EXPECT_EQ(StringHashTable::Hash(""), 0u);
  EXPECT_EQ(StringHashTable::Hash(nullptr), 0u);
  EXPECT_NE(StringHashTable::Hash("ab"), StringHashTable::Hash("ba"));
}

TEST_F(StringUIDTest, NameTablesKeyedByInternedNamesFollowTheCaseRule) {
  // The requested 5 becomes 8 slots. Seven items fit, and inserting the eighth (i == 7) doubles
  // the table to 16.
  ScriptVariableNameHashTable table(&globals, StringUID::CaselessTwinOf, 5);
  EXPECT_EQ(table.size(), 8u);
  // The table's keys are bare entry addresses, so this vector keeps the entries alive while they
  // are in use.
  std::vector<ScriptVariableName> names(8);
  for (int i = 0; i < 8; ++i) {
    names[size_t(i)].Set(("k" + std::to_string(i)).c_str(), &rt);
    ASSERT_TRUE(table.InsertItem(reinterpret_cast<uintptr_t>(names[size_t(i)].Get()), uintptr_t(i)));
    EXPECT_EQ(table.size(), i < 7 ? 8u : 16u) << i;
  }
  uintptr_t value = 0;
  ASSERT_TRUE(table.LookupItem(reinterpret_cast<uintptr_t>(names[3].Get()), &value));
  EXPECT_EQ(value, 3u);
  // Inserting an existing key replaces its value without counting it again.
  table.InsertItem(reinterpret_cast<uintptr_t>(names[3].Get()), 33);
  EXPECT_EQ(table.count(), 8u);
  table.LookupItem(reinterpret_cast<uintptr_t>(names[3].Get()), &value);
  EXPECT_EQ(value, 33u);

  ScriptVariableName upper;
  upper.Set("K3", &rt);
  // "K3" and "k3" are different entries, so comparing addresses misses. Once case is ignored, the
  // twin function leads from "K3" to the stored "k3".
  EXPECT_FALSE(table.LookupItem(reinterpret_cast<uintptr_t>(upper.Get()), nullptr));
  table.SetCaseSensitive(false);
  EXPECT_TRUE(table.LookupItem(reinterpret_cast<uintptr_t>(upper.Get()), nullptr));
  table.Clear();
}

}  // namespace
