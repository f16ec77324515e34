/*
 * Checks what YieldMessage makes of the installed hook's result, nesting and exceptions. The hook
 * outlives a test, so each test puts back the one SetYieldHook returned.
 */
#include "platform/YieldHook.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/ErrorCodes.h"

namespace {

TEST(YieldHook, NoHookDoesNothing) {
  const auto old = qv::SetYieldHook({});
  EXPECT_EQ(qv::YieldMessage(), 0);
  qv::SetYieldHook(old);
}

TEST(YieldHook, CallsHookAndReportsQuit) {
  int calls = 0;
  bool quit = false;
  const auto old = qv::SetYieldHook([&] {
    ++calls;
    return quit;
  });
  EXPECT_EQ(qv::YieldMessage(), 0);
  quit = true;
  EXPECT_EQ(qv::YieldMessage(), qv::errGotQuitMsg);
  EXPECT_EQ(calls, 2);
  // The hook refers to calls and quit, so it must go before they leave scope.
  qv::SetYieldHook(old);
}

// The depth counts running yields, nested ones too, and comes back down when the hook throws.
TEST(YieldHook, DepthWhileAMessageRuns) {
  std::vector<int> seen;
  int nest = 1;
  const auto old = qv::SetYieldHook([&] {
    seen.push_back(qv::YieldDepth());
    // nest is 1 in the outer call and 0 in the nested one, so the recursion stops at depth 2.
    if (nest-- > 0)
      qv::YieldMessage();
    return false;
  });
  EXPECT_EQ(qv::YieldDepth(), 0);
  qv::YieldMessage();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  qv::SetYieldHook([]() -> bool { throw std::runtime_error("hook"); });
  EXPECT_THROW(qv::YieldMessage(), std::runtime_error);
  EXPECT_EQ(qv::YieldDepth(), 0);
  qv::SetYieldHook(old);
}

} // namespace
