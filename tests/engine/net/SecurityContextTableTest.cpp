// The player's contexts per URL and the scope that makes one current for a call.
#include "net/EnterSecurityContext.h"
#include "net/SecurityContext.h"
#include "net/SecurityContextTable.h"
#include "support/TestAllocator.h"

#include <gtest/gtest.h>

TEST(SecurityContextTableTest, OneContextPerUrlKeptUntilTheTableGoes) {
  TestAllocator allocator;
  {
    SecurityContextTable table;
    SecurityContext* page = table.GetContextForURL(&allocator, "http://page.example/a.html");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->url.url.CStr(), "http://page.example/a.html");
    ASSERT_NE(page->GetSecurityDomain(kSecurityExactnessExact), nullptr);
    EXPECT_EQ(table.GetContextForURL(&allocator, "http://page.example/a.html"), page);
    SecurityContext* other = table.GetContextForURL(&allocator, "http://other.example/");
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, page);
    EXPECT_EQ(table.GetContextForURL(&allocator, nullptr), nullptr);
    EXPECT_EQ(table.GetContextForURL(nullptr, "http://page.example/"), nullptr);
  }
  EXPECT_EQ(allocator.live(), 0) << "the table frees its contexts";
}

TEST(SecurityContextTableTest, EnteringAContextLastsForTheScope) {
  ScriptRuntime runtime;
  SecurityContext outer;
  SecurityContext inner;
  runtime.currentSecurityContext = &outer;
  runtime.repairedSecurityContext = &outer;
  {
    EnterSecurityContext scope(&runtime, &inner);
    EXPECT_EQ(runtime.currentSecurityContext, &inner);
    EXPECT_EQ(runtime.repairedSecurityContext, &inner);
    {
      EnterSecurityContext none(&runtime, nullptr);
      EXPECT_EQ(runtime.currentSecurityContext, &inner) << "no context changes nothing";
    }
  }
  EXPECT_EQ(runtime.currentSecurityContext, &outer);
  EXPECT_EQ(runtime.repairedSecurityContext, &outer);
  EnterSecurityContext noRuntime(nullptr, &inner);
}
