#pragma once
// A test's window into the table's writes: the table calls the hook with the name of each point
// at which a crash must leave the files whole ("after-journal", "mid-record", "before-header",
// "before-journal-delete", "before-pack-rename", "after-pack-rename", and the index writer's
// points). The hook does nothing unless a test driver installs one (dbftool kills itself there).
#include <functional>
#include <string>

namespace qv {

using CrashHook = std::function<void(const std::string& point)>;

void SetCrashHook(CrashHook hook);
void CrashPoint(const char* point);

} // namespace qv
