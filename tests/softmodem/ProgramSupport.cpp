/*
 * Turns stop signals and option text into values that a softmodem program can wait on or test, and
 * prints the call's outcome as one line of text for whoever started it.
 */
#include "ProgramSupport.h"

#include <sys/signalfd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qv::softmodem {

int StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, sig);
    std::signal(sig, SIG_DFL);
  }
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    return -1;
  }
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // "12x" stops at the x and empty text converts nothing; both fail, leaving *value as it was.
  if (end == text || *end != '\0' || v < 0) {
    return false;
  }
  *value = v;
  return true;
}

int ParseModems(const std::string& list) {
  int set = 0;
  std::stringstream in(list);
  std::string item;
  // Items add up and may repeat; one unknown item discards the whole set.
  while (std::getline(in, item, ',')) {
    if (item == "v27" || item == "v27ter") {
      set |= kV27ter;
    } else if (item == "v29") {
      set |= kV29;
    } else if (item == "v17") {
      set |= kV17;
    } else {
      return 0;
    }
  }
  return set;
}

void PrintResult(const CallOutcome& o) {
  std::printf("RESULT %d %s pages_tx=%d pages_rx=%d bit_rate=%d call_seconds=%.1f bad_rows=%d "
              "underruns=%d\n",
              o.code, o.text.c_str(), o.pagesTx, o.pagesRx, o.bitRate, o.callSeconds, o.badRows,
              o.underruns);
  // Into a pipe stdout is block-buffered, so the line would otherwise wait.
  std::fflush(stdout);
}

} // namespace qv::softmodem
