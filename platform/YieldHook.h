#pragma once
// Long operations of the codec keep the user interface alive by letting one pending message run
// from inside (YieldMessage). The codec does not know the user interface: the application installs
// a hook that runs one pending event of its loop, tests install a counter. Without a hook a
// yield does nothing.
#include <functional>

namespace qv {

// Runs at most one pending message. Returns true when that message was the request to quit the
// program; the hook itself must post that request again so that the program still ends once the
// running operation has unwound.
using YieldHook = std::function<bool()>;

// Installs the hook (an empty function removes it) and returns the one it replaces. Install it
// on the thread that runs the conversions, before any of them starts.
YieldHook SetYieldHook(YieldHook hook);

// True while a hook is installed: without one a yield does nothing, and a caller may skip the
// work of offering it.
bool HasYieldHook();

// Lets one pending message run: 0 when there was none or it was handled, -1003 ("Got quit
// message") when it was the quit request. Exceptions of the hook reach the caller.
int YieldMessage();

// How many YieldMessage calls are running: above 0 while a message runs from inside a long
// operation, so that work which must not change things under that operation can wait.
int YieldDepth();

} // namespace qv
