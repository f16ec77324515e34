#pragma once
// The print verb of viewtool.
#include <string>
#include <vector>

namespace viewtool {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Runs `viewtool print` with the arguments after the verb; returns the exit status.
int RunPrint(const std::vector<std::string>& args);

} // namespace viewtool
