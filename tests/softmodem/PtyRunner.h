#pragma once
// Runs a software modem (a ModemPeer) behind a pseudo-terminal against the real clock.
//
// Realtime pacing: simulated time follows the clock. Adaptive pacing: simulated time follows
// the clock while the host has the turn (ModemPeer::HostHasTurn) or is sending data the modem
// does not hold yet, and runs as fast as it can otherwise, so the far machine's T.30 timers see
// a true timeline of the host's reactions while tones, training and page data take no real
// time. Simulated time never runs ahead while the host owes something.
#include "PtyLink.h"
#include "SoftModem.h"

namespace qv::softmodem {

struct PaceOptions {
  bool adaptive = true;
  double speed = 0;        // at most this many times real time when running ahead (0: no limit)
  double timeoutSec = 120; // real seconds before giving up on the host
  // After the call, serve commands until the host has been this long quiet: hosts pause around
  // their hang-up ("+++" between one-second guards), and a vanished pty would give them EIO.
  double lingerSec = 3.0;
  // The modem's answer that ends a +FTM transmission of the host (its OK) reaches the host no
  // sooner than this after the host's last data byte, simulated time standing still meanwhile:
  // hosts time their pages, and some divide by the whole seconds one took (efax dies of SIGFPE
  // on zero).
  double minDataSec = 1.1;
};

enum class RunEnd { CallOver, TimedOut, Stopped, LinkError };

// stopFd: the run ends (RunEnd::Stopped) as soon as it is readable, e.g. a signalfd for
// SIGTERM; it is watched in every wait, so a stop never waits for a time-out. -1: none.
RunEnd RunOnPty(ModemPeer& modem, const PtyLink& pty, const PaceOptions& pace, int stopFd);

// What the call did, as the run that ended with end leaves it: a run that did not end with the
// call fails, and says why when the modem had not finished. A stop (SIGTERM from a test whose
// host is done) after the call keeps the call's outcome.
CallOutcome RunOutcome(const ModemPeer& modem, RunEnd end);

} // namespace qv::softmodem
