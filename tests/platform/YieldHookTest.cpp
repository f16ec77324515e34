#include "platform/YieldHook.h"

#include <gtest/gtest.h>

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
  qv::SetYieldHook(old);
}

} // namespace
