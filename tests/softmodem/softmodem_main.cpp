// softmodem: a Class 1 fax modem on a pseudo-terminal with a fax machine on the far end.
// First line on stdout: "PTY <slave path>". Last line: the machine-readable outcome
// "RESULT <code> <text> pages_tx=N pages_rx=N bit_rate=N call_seconds=S".
// Exit status 0 only when the call succeeded.
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>

#include "PtyRunner.h"

using namespace qv::softmodem;

namespace {

// The stop signals are blocked from the start and read from a signalfd that the pty loop
// watches: none can slip in between a check and a wait, none is lost before the loop runs, and
// no handler runs at an odd moment (sanitizer runtimes defer handlers). Dispositions are reset
// because a parent's "ignore" would make the kernel drop them even while they are blocked.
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

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "softmodem: %s\n"
               "usage: softmodem --receive OUT.tif | --send IN.tif [--link PATH]\n"
               "       [--pace realtime|adaptive] [--speed N] [--ecm] [--modems v27,v29,v17]\n"
               "       [--busy|--no-answer|--no-dialtone] [--hangup-after SECONDS]\n"
               "       [--timeout SECONDS] [--linger SECONDS] [--verbose]\n",
               why);
  std::exit(2);
}

double Number(const char* opt, const char* text) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || v < 0) {
    Usage((std::string("bad number for ") + opt).c_str());
  }
  return v;
}

int Modems(const std::string& list) {
  int set = 0;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "v27" || item == "v27ter") {
      set |= kV27ter;
    } else if (item == "v29") {
      set |= kV29;
    } else if (item == "v17") {
      set |= kV17;
    } else {
      Usage(("unknown modem " + item).c_str());
    }
  }
  if (set == 0) {
    Usage("no modems given");
  }
  return set;
}

} // namespace

int main(int argc, char** argv) {
  const int stopFd = StopSignals();
  if (stopFd < 0) {
    std::perror("softmodem: signalfd");
    return 1;
  }
  Options opt;
  PaceOptions pace;
  std::string link;
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage((a + " needs a value").c_str());
      }
      return argv[++i];
    };
    if (a == "--receive" || a == "--send") {
      if (haveFile) {
        Usage("give one of --receive and --send");
      }
      opt.role = a == "--receive" ? Role::Receive : Role::Send;
      opt.file = value();
      haveFile = true;
    } else if (a == "--link") {
      link = value();
    } else if (a == "--pace") {
      std::string p = value();
      if (p != "realtime" && p != "adaptive") {
        Usage("--pace is realtime or adaptive");
      }
      pace.adaptive = p == "adaptive";
    } else if (a == "--speed") {
      pace.speed = Number("--speed", value());
    } else if (a == "--ecm") {
      opt.ecm = true;
    } else if (a == "--modems") {
      opt.modems = Modems(value());
    } else if (a == "--busy") {
      opt.fault = LineFault::Busy;
    } else if (a == "--no-answer") {
      opt.fault = LineFault::NoAnswer;
    } else if (a == "--no-dialtone") {
      opt.fault = LineFault::NoDialtone;
    } else if (a == "--hangup-after") {
      opt.hangupAfterMs = static_cast<int>(Number("--hangup-after", value()) * 1000.0);
    } else if (a == "--timeout") {
      pace.timeoutSec = Number("--timeout", value());
    } else if (a == "--linger") {
      pace.lingerSec = Number("--linger", value());
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else {
      Usage(("unknown option " + a).c_str());
    }
  }
  if (!haveFile) {
    Usage("give --receive OUT.tif or --send IN.tif");
  }

  try {
    SoftModem modem(opt);
    PtyLink pty(link);
    std::printf("PTY %s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    RunEnd end = RunOnPty(modem, pty, pace, stopFd);
    CallOutcome o = modem.Outcome();
    // A stop (SIGTERM from a test whose host is done) after the call keeps the call's outcome.
    if (end != RunEnd::CallOver && !(end == RunEnd::Stopped && modem.Finished())) {
      o.success = false;
      if (!modem.Finished()) {
        o.code = kOutcomeHarnessEnd;
        o.text = end == RunEnd::TimedOut  ? "timed out"
                 : end == RunEnd::Stopped ? "stopped"
                                          : "pty error";
      }
    }
    std::printf("RESULT %d %s pages_tx=%d pages_rx=%d bit_rate=%d call_seconds=%.1f\n", o.code,
                o.text.c_str(), o.pagesTx, o.pagesRx, o.bitRate, o.callSeconds);
    std::fflush(stdout);
    return o.success ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "softmodem: %s\n", e.what());
    std::printf("RESULT %d %s pages_tx=0 pages_rx=0 bit_rate=0 call_seconds=0.0\n",
                static_cast<int>(kOutcomeHarnessEnd), "harness error");
    return 1;
  }
}
