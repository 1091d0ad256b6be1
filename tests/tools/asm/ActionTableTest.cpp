// The action table: every code the player executes is there once, with the right record shape.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "asm/ActionTable.h"

namespace {

TEST(ActionTable, HoldsEveryExecutedCodeOnce) {
  // Codes the player skips without effect; every other code from 0x01 to 0xFF is executed.
  std::set<int> skipped = {0x01, 0x02, 0x03, 0x16, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x2E, 0x2F, 0x38, 0x39,
                           0x82, 0x84, 0x85, 0x86, 0x90, 0x91, 0x92, 0x93, 0x95, 0x97, 0x98, 0x9C};
  for (int code = 0x56; code <= 0x5F; ++code) skipped.insert(code);
  for (int code = 0x6A; code <= 0x80; ++code) skipped.insert(code);
  for (int code = 0xA0; code <= 0xFF; ++code) skipped.insert(code);

  int executed = 0;
  for (int code = 1; code <= 0xFF; ++code) {
    const actionasm::ActionInfo* info = actionasm::FindActionByCode(uint8_t(code));
    if (skipped.count(code)) {
      EXPECT_EQ(info, nullptr) << std::hex << code;
      continue;
    }
    ASSERT_NE(info, nullptr) << std::hex << code;
    ++executed;
    EXPECT_EQ(info->code, code);
    EXPECT_EQ(info->hasPayload, code >= 0x80) << info->name;
    EXPECT_EQ(actionasm::FindActionByName(info->name), info) << info->name;
  }
  EXPECT_EQ(executed, 101);
  EXPECT_EQ(actionasm::ActionTableSize(), 102u);  // plus `end`

  std::set<std::string> names;
  for (size_t i = 0; i < actionasm::ActionTableSize(); ++i) names.insert(actionasm::ActionTable()[i].name);
  EXPECT_EQ(names.size(), actionasm::ActionTableSize());
}

TEST(ActionTable, NamesMatchWithoutCase) {
  const actionasm::ActionInfo* info = actionasm::FindActionByName("GETURL2");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->code, 0x9A);
  EXPECT_EQ(info->form, actionasm::OperandForm::kGetUrl2Flags);
  EXPECT_EQ(actionasm::FindActionByName("getUrl3"), nullptr);
}

}  // namespace
