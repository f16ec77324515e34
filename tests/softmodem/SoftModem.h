#pragma once
// A Class 1 fax modem in software with a complete fax machine on the far end of its line.
//
// The modem is spandsp's T.31 modem (AT interpreter plus V.21/V.27ter/V.29/V.17); the far machine
// is spandsp's T.30 terminal (RemoteFax). Their audio is wired together in 20 ms blocks of 160
// samples. The host side is a plain byte stream: the host writes bytes in (Write), takes the
// modem's bytes out (Read), watches ClearToSend, and the owner moves simulated time on
// (Advance). Nothing here reads a clock, so a call runs the same way every time.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "ModemPeer.h"
#include "RemoteFax.h"

namespace qv::softmodem {

// What the far machine does on this line.
enum class Role {
  Receive, // it answers when the host dials and receives into Options::file
  Send,    // it rings the host and, once answered, sends Options::file
};

// How the line misbehaves when the host dials (Role::Receive only).
enum class LineFault { None, Busy, NoAnswer, NoDialtone };

// Faults and far-machine settings the fax sender's tests ask for (Role::Receive). Counts are
// 1-based; 0 leaves the thing alone.
struct SenderFaults {
  bool voiceAnswer = false; // the dial is answered by a voice: VOICE
  int garbleTcf = 0;        // from the host's n-th training check on, garbleTcfs of them reach
  int garbleTcfs = 1;       // the far machine garbled: FTT
  int garblePageSend = 0;   // a stretch of the host's n-th page carrier comes out garbled
                            // (any page, resends counted): the far machine answers RTN
  int muteHostFrame = 0;    // from the host's n-th HDLC frame on, until it begins frame n + k
  int muteHostFrames = 1;   // (k = muteHostFrames), the line is dead both ways; the modem
                            // still says OK to the host's frames
  std::string farId;        // the far machine's ident (default "REMOTE RECEIVER")
  bool farFine = true;      // the far machine receives fine resolution
  bool farWide = true;      // and 255 mm (2048-pixel) lines
  // After its own transmission (+FTH, +FTM) the modem hears the line only once the host has
  // it listening again (+FRH, +FRM), as a real one: a +FRH=3 that comes after the far frame's
  // flags ended misses that frame (spandsp's modem would keep it).
  bool deafInCommandMode = false;
};

// Faults and far-machine settings the fax receiver's tests ask for (Role::Send: the far machine
// calls and sends).
struct ReceiverFaults {
  std::string farId;          // the sending far machine's ident (default "REMOTE SENDER")
  int garbleTcf = 0;          // the far machine's n-th training check reaches the host garbled
  std::string secondDocument; // a second TIFF the far machine sends after EOM
  // XON/XOFF from the host while the modem delivers data (+FRM) hold and release delivery, as a
  // real modem's flow control does; without it they reach spandsp's T.31, which takes any
  // character as the end of the reception. Held data beyond kHeldForHostLimit bytes is lost
  // and counted in Overruns().
  bool hostFlow = false;
};

struct Options {
  Role role = Role::Receive;
  std::string file;        // TIFF written (Receive) or sent (Send)
  bool ecm = false;        // the far machine offers error correction
  int modems = kAllModems; // image modems the far machine offers (ModemSet bits)
  LineFault fault = LineFault::None;
  int hangupAfterMs = -1;    // far machine drops the line this long after the call connects
  int answerDelayMs = 2000;  // dialling to answer (and to BUSY)
  int noAnswerMs = 30000;    // dialling to NO ANSWER
  int ringDelayMs = 1000;    // start to the first RING (Send)
  int ringIntervalMs = 6000; // between RINGs
  int maxRings = 10;         // the far machine gives up after this many
  int lineDropMs = 2000;     // far machine done to the line going dead, if the host stays on
  bool verbose = false;      // spandsp's and our own trace on stderr
  SenderFaults sender;
  ReceiverFaults receiver;
};

// Outcome codes below zero: the call never got to a fax session.
enum OutcomeCode : int {
  kOutcomeOk = 0, // codes above zero are spandsp's T.30 completion codes
  kOutcomeBusy = -1,
  kOutcomeNoAnswer = -2,
  kOutcomeNoDialtone = -3,
  kOutcomeNotAnswered = -4, // the host never answered the far machine's rings
  kOutcomeNoCall = -5,      // nothing happened yet
  kOutcomeHarnessEnd = -6,  // the harness stopped before the call was over (time-out, signal)
  kOutcomeVoice = -7,       // a voice answered (SenderFaults::voiceAnswer)
};

struct CallOutcome {
  int code = kOutcomeNoCall;
  std::string text;
  int pagesTx = 0; // pages the far machine sent
  int pagesRx = 0; // pages the far machine received
  int bitRate = 0;
  bool ecmUsed = false;
  int badRows = 0;        // rows the far machine's T.4 receiver found bad (it replaces them)
  int underruns = 0;      // times the modem's transmit buffer ran dry in the middle of host data
  double callSeconds = 0; // simulated, from connect to the line dropping
  bool success = false;   // session completed with at least one page moved
};

// What the host set with its commands (E, Q, V, X, S registers, &C, &D, +FCLASS, +FIT, +FCL): a
// real modem keeps it from one call to the next, until the host resets it.
struct HostSettings {
  at_profile_t profile{};
  std::array<int, 7> values{}; // the interpreter's fields of the list in SoftModem.cpp
};

class SoftModem : public ModemPeer {
 public:
  static constexpr int kBlockSamples = 160; // 20 ms at 8000 samples per second
  static constexpr int kBlockMs = 20;

  explicit SoftModem(Options options);
  ~SoftModem() override;
  SoftModem(const SoftModem&) = delete;
  SoftModem& operator=(const SoftModem&) = delete;

  // Host to modem. Everything is taken; bytes the modem cannot hold yet wait in an input queue.
  // A host that keeps writing while ClearToSend() is false overruns the modem: once the queue
  // holds kOverrunSlack bytes, further bytes are lost and counted in Overruns().
  void Write(const void* data, size_t len) override;
  // Modem to host: every byte produced so far, removed from the modem.
  std::string Read() override;
  size_t Readable() const override { return out_.size(); }
  // Flow control towards the host (what the modem's CTS line would say).
  bool ClearToSend() const override;
  size_t Overruns() const { return overruns_; }

  // Moves simulated time on; runs whole 20 ms blocks and keeps the remainder for later.
  void Advance(int64_t ms) override;
  int64_t NowMs() const override { return samples_ / 8; }

  // For pacing in real time: true while the modem waits for the host (after a final result code
  // or RING until the host writes again; while the host owes an HDLC frame).
  bool HostHasTurn() const override;
  // The host's +FTM data is being sent (from CONNECT until the OK after its DLE ETX).
  bool HostDataOnLine() const override;
  // While HostDataOnLine: bytes of the host's data the modem holds and has yet to send, and
  // whether the host has ended its data (DLE ETX) so that only the rest goes out.
  size_t HostDataHeld() const override;
  int HostDataBitRate() const override;
  bool HostDataEnded() const override { return draining_; }

  // The last 20 ms block carried no signal either way while a call was up: both ends are
  // waiting, each on its own timers.
  bool LineSilent() const override { return state_ == CallState::Connected && silentBlock_; }

  // The host dropped DTR: the modem hangs up a call in progress (as with AT&D2).
  void HostDroppedDtr() override;
  // A call is up: what the modem's carrier-detect line says.
  bool CallConnected() const override { return state_ == CallState::Connected; }

  // The call is over: the line is on hook after a call, a fault result, or unanswered rings.
  bool Finished() const override { return state_ == CallState::Ended; }
  CallOutcome Outcome() const override;

  // The line for the next call: a new modem object takes over what the host set on the old one.
  HostSettings Settings() const;
  void KeepSettings(const HostSettings& settings);

  static constexpr size_t kOverrunSlack = 1024;
  static constexpr size_t kHeldForHostLimit = 16384;

 private:
  enum class CallState { Idle, Dialling, Ringing, Connected, Ended };

  static int AtTx(at_state_t* at, void* self, const uint8_t* buf, size_t len);
  static int Control(t31_state_t* t31, void* self, int op, const char* num);
  void OnControl(int op, const char* num);
  void Pump();
  void FeedOne();
  void RunBlock();
  void TimedEvents();
  void Deferred();
  void Connect();
  void EndCall(int code);
  void Trace(const char* what, const std::string& text) const;
  int Mode() const;

  // ReceiverFaults at work.
  void StartReceiverFaults();
  bool HostFlowByte(uint8_t c);
  void GarbleFarTcf(int16_t* block);
  static void OnFarFrame(t30_state_t* t30, void* self, int incoming, const uint8_t* msg, int len);
  static int OnFarDocument(t30_state_t* t30, void* self, int status);
  bool farSentDcs_ = false; // the far machine's next image carrier is its training check
  bool inFarTcf_ = false;
  int farTcfs_ = 0;
  bool secondSent_ = false;
  bool hostHeld_ = false; // the host sent XOFF

  // SenderFaults at work.
  void SenderFaultsOnData(uint8_t* buf, size_t n);
  void SenderFaultsOnFrameByte(uint8_t c);
  bool MuteToFar() const;
  void GarblePageByte(uint8_t& c) const;
  size_t carrierBytes_ = 0;   // host bytes of the present carrier so far
  int hostFrames_ = 0;        // HDLC frames the host began
  bool inHostFrame_ = false;  // the host is writing a frame's bytes
  bool lastFrameDcs_ = false; // the host's last frame was DCS: its next carrier is TCF
  int tcfs_ = 0;
  int pageSends_ = 0;
  bool garbling_ = false;
  bool garbleWhole_ = false;
  int frameByte_ = 0;
  bool inCarrier_ = false; // host data of a +FTM carrier is coming in
  bool dataDle_ = false;
  bool voiceRewrite_ = false;

  Options opt_;
  t31_state_t* t31_ = nullptr;
  std::unique_ptr<RemoteFax> remote_;
  CallState state_ = CallState::Idle;
  int64_t samples_ = 0;
  int64_t pendingSamples_ = 0;
  int64_t dueAt_ = -1; // next timed step of the call, in samples
  int64_t connectedAt_ = -1;
  int64_t endedAt_ = -1;
  int64_t remoteDoneAt_ = -1;
  int rings_ = 0;
  bool cts_ = true;
  bool answerPending_ = false;
  bool lateDial_ = false;
  bool lineDropPending_ = false; // the far end hung up; the modem has yet to notice
  bool awaitingModem_ = false;   // the host finished something the modem has yet to answer
  bool draining_ = false;        // the host's page data is still going out after its DLE ETX
  bool hostDle_ = false;         // last data byte fed in a data mode was an unpaired DLE
  bool silentBlock_ = false;     // the last block carried no signal either way
  int finalCode_ = kOutcomeNoCall;
  RemoteStats finalStats_;
  std::deque<uint8_t> in_;
  std::string out_;
  std::string hostLine_; // command-mode trace
  size_t overruns_ = 0;
  int underruns_ = 0;
  bool dry_ = false; // the transmit buffer is empty in the middle of the host's data
};

} // namespace qv::softmodem
