#pragma once
// Helpers shared by the software modems' programs: the stop signals read from a signalfd, number
// and modem-list options, and the RESULT line.
#include <string>

#include "SoftModem.h"

namespace qv::softmodem {

// Blocks SIGINT, SIGTERM and SIGHUP from the start and returns a signalfd that reads them (or
// -1), for the pty loop to watch: none slips in between a check and a wait, none is lost before
// the loop runs, and no handler runs at an odd moment (sanitizer runtimes defer handlers).
// Dispositions are reset, because a parent's "ignore" would make the kernel drop them even while
// they are blocked.
int StopSignals();

// A number option; false when `text` is not a non-negative number.
bool ParseNumber(const char* text, double* value);
// "v27,v29,v17" as ModemSet bits; 0 when an item is unknown or the list is empty.
int ParseModems(const std::string& list);

// "RESULT <code> <text> pages_tx=N pages_rx=N bit_rate=N call_seconds=S" on stdout.
void PrintResult(const CallOutcome& o);

} // namespace qv::softmodem
