// class2modem: a Class 2 / Class 2.0 fax modem on a pseudo-terminal with a fax machine on the
// far end. First line on stdout: "PTY <slave path>". Last line: the machine-readable outcome
// "RESULT <code> <text> pages_tx=N pages_rx=N bit_rate=N call_seconds=S", as the Class 1
// softmodem program prints it. Exit status 0 only when the call succeeded.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Class2Modem.h"
#include "ProgramSupport.h"
#include "PtyRunner.h"

using namespace qv::softmodem;
using qv::class2modem::Class2Modem;
using qv::class2modem::Class2Options;

namespace {

// Exit status 2 keeps a bad command line apart from a failed call, which gives 1. No RESULT line
// is printed here, and callers need no error path since this does not return.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "class2modem: %s\n"
               "usage: class2modem --receive OUT.tif | --send IN.tif [--link PATH]\n"
               "       [--modems v27,v29,v17] [--busy|--no-answer|--no-dialtone|--voice]\n"
               "       [--refuse-page N[:TIMES]] [--drop-after-mps] [--error-on TEXT]\n"
               "       [--no-xon] [--hangup-code N] [--second-document IN2.tif]\n"
               "       [--far-id ID] [--rings N] [--timeout SECONDS] [--linger SECONDS]\n"
               "       [--verbose]\n",
               why.c_str());
  std::exit(2);
}

// Callers that need an int cast the result, which drops a fraction. Text that ParseNumber rejects
// ends the program through Usage, with the option's name in the message.
double Number(const std::string& opt, const char* text) {
  double v = 0;
  if (!ParseNumber(text, &v)) {
    Usage("bad number for " + opt);
  }
  return v;
}

} // namespace

int main(int argc, char** argv) {
  const int stopFd = StopSignals();
  if (stopFd < 0) {
    std::perror("class2modem: signalfd");
    return 1;
  }
  Class2Options opt;
  PaceOptions pace;
  pace.adaptive = false; // the host's clock is the only clock: calls run between its commands
  std::string link;
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own index, captured by reference, so the value is not read again as an
    // option. Call it once per value: in `--link P` it moves i to P, and the loop's ++i then goes
    // on behind it.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        Usage(a + " needs a value");
      }
      return argv[++i];
    };
    if (a == "--receive" || a == "--send") {
      // One flag covers both options, so a repeated --send is refused as well as a mix of the two.
      if (haveFile) {
        Usage("give one of --receive and --send");
      }
      opt.role = a == "--receive" ? Role::Receive : Role::Send;
      opt.file = value();
      haveFile = true;
    } else if (a == "--link") {
      link = value();
    } else if (a == "--modems") {
      opt.modems = ParseModems(value());
      if (opt.modems == 0) {
        Usage("--modems takes v27, v29 and v17");
      }
    } else if (a == "--busy") {
      // Busy, no-answer and no-dialtone share one field, so the last one given wins; the settings
      // in opt.faults are separate and can be combined.
      opt.fault = LineFault::Busy;
    } else if (a == "--no-answer") {
      opt.fault = LineFault::NoAnswer;
    } else if (a == "--no-dialtone") {
      opt.fault = LineFault::NoDialtone;
    } else if (a == "--voice") {
      opt.faults.voice = true;
    } else if (a == "--refuse-page") {
      const std::string v = value();
      const size_t colon = v.find(':');
      // Without a colon, substr takes the whole text and the count is 1. `3:2` splits at index 1
      // into page 3 and 2 times.
      opt.faults.refusePage = static_cast<int>(Number(a, v.substr(0, colon).c_str()));
      opt.faults.refuseTimes =
          colon == std::string::npos ? 1 : static_cast<int>(Number(a, v.c_str() + colon + 1));
    } else if (a == "--drop-after-mps") {
      opt.faults.dropAfterMps = true;
    } else if (a == "--error-on") {
      opt.faults.errorOn = value();
    } else if (a == "--no-xon") {
      opt.faults.noXon = true;
    } else if (a == "--hangup-code") {
      opt.faults.hangupCode = static_cast<int>(Number(a, value()));
    } else if (a == "--second-document") {
      opt.faults.secondDocument = value();
    } else if (a == "--far-id") {
      opt.faults.farId = value();
    } else if (a == "--rings") {
      opt.maxRings = static_cast<int>(Number(a, value()));
    } else if (a == "--timeout") {
      pace.timeoutSec = Number(a, value());
    } else if (a == "--linger") {
      pace.lingerSec = Number(a, value());
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else {
      Usage("unknown option " + a);
    }
  }
  if (!haveFile) {
    Usage("give --receive OUT.tif or --send IN.tif");
  }

  try {
    Class2Modem modem(opt);
    PtyLink pty(link);
    std::printf("PTY %s\n", pty.SlavePath().c_str());
    // Stdout to a pipe is fully buffered; without the flush a host waiting for the path would see
    // nothing while RunOnPty runs the call.
    std::fflush(stdout);
    const RunEnd end = RunOnPty(modem, pty, pace, stopFd);
    const CallOutcome o = RunOutcome(modem, end);
    PrintResult(o);
    return o.success ? 0 : 1;
  } catch (const std::exception& e) {
    // Exceptions from setting up the modem or the pseudo-terminal, or from the run, still end in a
    // RESULT line, so a program reading stdout finds an outcome; the reason goes to stderr.
    std::fprintf(stderr, "class2modem: %s\n", e.what());
    CallOutcome o;
    o.code = kOutcomeHarnessEnd;
    o.text = "harness error";
    PrintResult(o);
    return 1;
  }
}
