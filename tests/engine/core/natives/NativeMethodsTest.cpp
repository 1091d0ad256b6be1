// The native method lists (core/natives/NativeMethods.h) are well formed, and every name the
// library movies bind with ASSetNative or ASSetNativeAccessor is the list entry of its index.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asm/ActionAsm.h"
#include "asm/NativeNames.h"
#include "script/library/LibraryMovies.h"

namespace {

using actionasm::NativeClass;
using actionasm::NativeEntry;

const NativeClass* ClassById(uint32_t id) {
  for (size_t i = 0; i < actionasm::NativeClassCount(); ++i) {
    if (actionasm::NativeClasses()[i].id == id) return &actionasm::NativeClasses()[i];
  }
  return nullptr;
}

TEST(NativeMethodLists, ClassesAreNamedAndNumberedOnce) {
  std::set<uint32_t> ids;
  std::set<std::string> names;
  for (size_t i = 0; i < actionasm::NativeClassCount(); ++i) {
    const NativeClass& cls = actionasm::NativeClasses()[i];
    EXPECT_TRUE(ids.insert(cls.id).second) << "class id " << cls.id << " twice";
    EXPECT_TRUE(names.insert(cls.name).second) << "class " << cls.name << " twice";
  }
}

TEST(NativeMethodLists, EntriesTakeDistinctIndexesInOrderUnderDistinctNames) {
  const std::set<uint32_t> versions = {0, 6, 7, 8, 9, 10};
  for (size_t c = 0; c < actionasm::NativeClassCount(); ++c) {
    const NativeClass& cls = actionasm::NativeClasses()[c];
    std::set<std::string> names;
    int64_t lastUsed = -1;  // the highest index an earlier entry takes (an accessor takes two)
    for (size_t i = 0; i < cls.entryCount; ++i) {
      const NativeEntry& entry = cls.entries[i];
      SCOPED_TRACE(std::string(cls.name) + "." + entry.name);
      EXPECT_GT(int64_t(entry.index), lastUsed);
      lastUsed = entry.index + (entry.kind == NativeEntry::kAccessor ? 1 : 0);
      EXPECT_TRUE(names.insert(entry.name).second);
      EXPECT_EQ(versions.count(entry.version), 1u);
      // A binding name is cut at commas and read for a leading version number.
      EXPECT_EQ(std::strchr(entry.name, ','), nullptr);
      EXPECT_FALSE(entry.name[0] >= '0' && entry.name[0] <= '9');
    }
  }
}

// --- The library movies.

// The action bytes of a movie's DoAction tag.
std::vector<uint8_t> DoActionBytes(const uint8_t* swf, size_t size) {
  if (size < 9 || std::memcmp(swf, "FWS", 3) != 0) return {};
  const size_t rectBits = 5 + 4 * size_t(swf[8] >> 3);
  size_t at = 8 + (rectBits + 7) / 8 + 4;
  while (at + 2 <= size) {
    const uint16_t header = uint16_t(swf[at] | swf[at + 1] << 8);
    at += 2;
    size_t length = header & 0x3F;
    if (length == 0x3F) {
      if (at + 4 > size) return {};
      length = size_t(swf[at]) | size_t(swf[at + 1]) << 8 | size_t(swf[at + 2]) << 16 | size_t(swf[at + 3]) << 24;
      at += 4;
    }
    if (length > size - at) return {};
    if ((header >> 6) == 12) return std::vector<uint8_t>(swf + at, swf + at + length);
    at += length;
  }
  return {};
}

// The values of a push line of the listing, as written ("6", "\"text\"", "r2").
std::vector<std::string> PushValues(const std::string& operands) {
  std::vector<std::string> values;
  std::string value;
  bool quoted = false;
  for (size_t i = 0; i < operands.size(); ++i) {
    const char c = operands[i];
    if (quoted && c == '\\' && i + 1 < operands.size()) {
      value += c;
      value += operands[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ' ')) {
      if (!value.empty()) values.push_back(value);
      value.clear();
      continue;
    }
    value += c;
  }
  if (!value.empty()) values.push_back(value);
  return values;
}

struct Binding {
  bool accessor;
  uint32_t id;
  uint32_t first;
  std::string names;
};

// The ASSetNative and ASSetNativeAccessor calls of a listing: the arguments are pushed last
// first (first index, names, class id, object, the count 4, the function's name), some by
// earlier push records; a getMember folds the object's two values into one.
std::vector<Binding> Bindings(const std::string& listing) {
  std::vector<Binding> found;
  std::vector<std::string> stack;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(' ');
    line = start == std::string::npos ? std::string() : line.substr(start);
    if (line == "getMember" && stack.size() >= 2) {
      stack.resize(stack.size() - 1);
      stack.back() = "(object)";
      continue;
    }
    if (line.compare(0, 5, "push ") != 0) {
      stack.clear();
      continue;
    }
    for (const std::string& value : PushValues(line.substr(5))) stack.push_back(value);
    const size_t n = stack.size();
    if (n < 6 || stack[n - 2] != "4") continue;
    const bool accessor = stack[n - 1] == "\"ASSetNativeAccessor\"";
    if (!accessor && stack[n - 1] != "\"ASSetNative\"") continue;
    const std::string& names = stack[n - 5];
    found.push_back({accessor, uint32_t(std::stoul(stack[n - 4])), uint32_t(std::stoul(stack[n - 6])),
                     names.size() >= 2 ? names.substr(1, names.size() - 2) : names});
  }
  return found;
}

std::string BindingName(const NativeEntry& entry) {
  return (entry.version ? std::to_string(entry.version) : std::string()) + entry.name;
}

// The entry a binding gives the index, or null.
const NativeEntry* EntryAt(const NativeClass& cls, uint32_t index) {
  for (size_t i = 0; i < cls.entryCount; ++i) {
    if (cls.entries[i].index == index) return &cls.entries[i];
  }
  return nullptr;
}

void ExpectBindingsMatchLists(const char* movie, const uint8_t* swf, int32_t size, size_t atLeast) {
  SCOPED_TRACE(movie);
  const std::vector<uint8_t> actions = DoActionBytes(swf, size_t(size));
  ASSERT_FALSE(actions.empty());
  const std::vector<Binding> bindings = Bindings(actionasm::Disassemble(actions));
  EXPECT_GE(bindings.size(), atLeast);
  for (const Binding& binding : bindings) {
    SCOPED_TRACE(std::to_string(binding.id) + " from " + std::to_string(binding.first) + ": " + binding.names);
    const NativeClass* cls = ClassById(binding.id);
    ASSERT_NE(cls, nullptr);
    uint32_t index = binding.first;
    std::istringstream names(binding.names);
    std::string name;
    while (std::getline(names, name, ',')) {
      const NativeEntry* entry = EntryAt(*cls, index);
      ASSERT_NE(entry, nullptr) << name << " at " << index;
      EXPECT_EQ(entry->kind, binding.accessor ? NativeEntry::kAccessor : NativeEntry::kMethod) << name;
      EXPECT_EQ(BindingName(*entry), name);
      index += binding.accessor ? 2 : 1;
    }
  }
}

TEST(NativeMethodLists, LibraryMoviesBindTheListedNamesAtTheirIndexes) {
  ExpectBindingsMatchLists("core", kCoreLibrarySWF, kCoreLibrarySWFSize, 30);
  ExpectBindingsMatchLists("geom", kGeomLibrarySWF, kGeomLibrarySWFSize, 5);
  ExpectBindingsMatchLists("net", kNetLibrarySWF, kNetLibrarySWFSize, 3);
}

TEST(NativeMethodLists, TheBindingReaderSeesAMisplacedName) {
  // The same reader on a listing that binds NetConnection's names one place late.
  const actionasm::AssembleResult wrong =
      actionasm::Assemble("push 1, \"6connect,6close\", 2100, r2, 4, \"ASSetNative\"\ncallFunction\n");
  ASSERT_TRUE(wrong.ok) << wrong.ErrorText();
  const std::vector<Binding> bindings = Bindings(actionasm::Disassemble(wrong.bytes));
  ASSERT_EQ(bindings.size(), 1u);
  const NativeClass* cls = ClassById(bindings[0].id);
  ASSERT_NE(cls, nullptr);
  EXPECT_NE(BindingName(*EntryAt(*cls, bindings[0].first)), "6connect");
}

}  // namespace
