// softmodem: a Class 1 fax modem on a pseudo-terminal with a fax machine on the far end.
// First line on stdout: "PTY <slave path>". Last line: the machine-readable outcome
// "RESULT <code> <text> pages_tx=N pages_rx=N bit_rate=N call_seconds=S bad_rows=N underruns=N"
// (bad_rows: rows the far machine's receiver found bad; underruns: times the modem's transmit
// buffer ran dry in the middle of the host's page data).
// Exit status 0 only when the call succeeded.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ProgramSupport.h"
#include "PtyRunner.h"

using namespace qv::softmodem;

namespace {

[[noreturn]] void Usage(const char* why) {
  std::fprintf(
      stderr,
      "softmodem: %s\n"
      "usage: softmodem --receive OUT.tif | --send IN.tif [--link PATH]\n"
      "       [--pace realtime|adaptive] [--speed N] [--ecm] [--modems v27,v29,v17]\n"
      "       [--busy|--no-answer|--no-dialtone] [--hangup-after SECONDS]\n"
      "       [--voice] [--garble-tcf N[:COUNT]] [--garble-page N] [--mute-frame N[:COUNT]]\n"
      "       [--deaf]\n"
      "       [--timeout SECONDS] [--linger SECONDS] [--verbose]\n"
      "       [--far-id TEXT] [--calls N] [--second-document IN.tif] [--host-flow]\n",
      why);
  std::exit(2);
}

double Number(const char* opt, const char* text) {
  double v = 0;
  if (!ParseNumber(text, &v)) {
    Usage((std::string("bad number for ") + opt).c_str());
  }
  return v;
}

// "N" or "N:COUNT" (the fault from the N-th on, COUNT times; 1 when not given).
void Counted(const char* opt, const std::string& text, int* first, int* count) {
  const size_t colon = text.find(':');
  *first = static_cast<int>(Number(opt, text.substr(0, colon).c_str()));
  *count = colon == std::string::npos
               ? 1
               : static_cast<int>(Number(opt, text.substr(colon + 1).c_str()));
  if (*first < 1 || *count < 1) {
    Usage((std::string(opt) + " counts from 1").c_str());
  }
}

int Modems(const std::string& list) {
  int set = ParseModems(list);
  if (set == 0) {
    Usage(("unknown modem list " + list).c_str());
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
  std::string farId;
  bool haveFarId = false;
  int calls = 1;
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
    } else if (a == "--voice") {
      opt.sender.voiceAnswer = true;
    } else if (a == "--garble-tcf") {
      Counted("--garble-tcf", value(), &opt.sender.garbleTcf, &opt.sender.garbleTcfs);
    } else if (a == "--garble-page") {
      opt.sender.garblePageSend = static_cast<int>(Number("--garble-page", value()));
    } else if (a == "--mute-frame") {
      Counted("--mute-frame", value(), &opt.sender.muteHostFrame, &opt.sender.muteHostFrames);
    } else if (a == "--deaf") {
      opt.sender.deafInCommandMode = true;
    } else if (a == "--hangup-after") {
      opt.hangupAfterMs = static_cast<int>(Number("--hangup-after", value()) * 1000.0);
    } else if (a == "--timeout") {
      pace.timeoutSec = Number("--timeout", value());
    } else if (a == "--linger") {
      pace.lingerSec = Number("--linger", value());
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else if (a == "--far-id") {
      farId = value();
      haveFarId = true;
    } else if (a == "--calls") {
      calls = static_cast<int>(Number("--calls", value()));
      if (calls < 1) {
        Usage("--calls is at least 1");
      }
    } else if (a == "--second-document") {
      opt.receiver.secondDocument = value();
    } else if (a == "--host-flow") {
      opt.receiver.hostFlow = true;
    } else {
      Usage(("unknown option " + a).c_str());
    }
  }
  if (!haveFile) {
    Usage("give --receive OUT.tif or --send IN.tif");
  }
  if (haveFarId) {
    (opt.role == Role::Send ? opt.receiver.farId : opt.sender.farId) = farId;
  }
  // When the far machine sends, its own training check is the one garbled (the host receives).
  if (opt.role == Role::Send && opt.sender.garbleTcf > 0) {
    opt.receiver.garbleTcf = opt.sender.garbleTcf;
    opt.sender.garbleTcf = 0;
  }

  try {
    PtyLink pty(link);
    std::printf("PTY %s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    // One call after the other on the same line, each with a far machine of its own; the
    // modem keeps what the host set (+FCLASS, echo, S registers) as a real one does.
    bool allOk = true;
    HostSettings settings;
    for (int call = 0; call < calls; ++call) {
      SoftModem modem(opt);
      if (call > 0) {
        modem.KeepSettings(settings);
      }
      RunEnd end = RunOnPty(modem, pty, pace, stopFd);
      const CallOutcome o = RunOutcome(modem, end);
      PrintResult(o);
      std::fflush(stdout);
      settings = modem.Settings();
      allOk = allOk && o.success;
      if (end != RunEnd::CallOver) {
        break;
      }
    }
    return allOk ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "softmodem: %s\n", e.what());
    CallOutcome o;
    o.code = kOutcomeHarnessEnd;
    o.text = "harness error";
    PrintResult(o);
    return 1;
  }
}
