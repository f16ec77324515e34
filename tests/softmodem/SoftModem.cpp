#include "SoftModem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace qv::softmodem {

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;
constexpr int64_t kSamplesPerMs = 8;

bool IsCommandMode(int mode) {
  return mode == AT_MODE_ONHOOK_COMMAND || mode == AT_MODE_OFFHOOK_COMMAND;
}

std::string Printable(const uint8_t* buf, size_t len) {
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    uint8_t c = buf[i];
    if (c == '\r') {
      s += "\\r";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", c);
      s += hex;
    }
  }
  return s;
}

// A block with nothing above the level of rounding noise.
bool Quiet(const int16_t* block) {
  for (int i = 0; i < SoftModem::kBlockSamples; ++i) {
    if (block[i] > 32 || block[i] < -32) {
      return false;
    }
  }
  return true;
}

const char* LineText(int code) {
  switch (code) {
  case kOutcomeBusy:
    return "busy";
  case kOutcomeNoAnswer:
    return "no answer";
  case kOutcomeNoDialtone:
    return "no dial tone";
  case kOutcomeNotAnswered:
    return "rings not answered";
  case kOutcomeVoice:
    return "voice answer";
  default:
    return "no call";
  }
}

} // namespace

SoftModem::SoftModem(Options options) : opt_(std::move(options)) {
  t31_ = t31_init(nullptr, &SoftModem::AtTx, this, &SoftModem::Control, this, nullptr, nullptr);
  if (t31_ == nullptr) {
    throw std::runtime_error("cannot start the T.31 modem");
  }
  t31_set_transmit_on_idle(t31_, 1);
  if (opt_.verbose) {
    int level = SPAN_LOG_SHOW_TAG | SPAN_LOG_SHOW_SAMPLE_TIME | SPAN_LOG_FLOW;
    span_log_set_level(t31_get_logging_state(t31_), level);
    span_log_set_tag(t31_get_logging_state(t31_), "modem-t31");
    span_log_set_level(&t31_->at_state.logging, level);
    span_log_set_tag(&t31_->at_state.logging, "modem-at");
  }
  if (opt_.role == Role::Send) {
    state_ = CallState::Ringing;
    dueAt_ = opt_.ringDelayMs * kSamplesPerMs;
  }
}

SoftModem::~SoftModem() {
  if (t31_ != nullptr) {
    // t31_free leaves the receive queue that t31_init allocated.
    if (t31_->rx_queue != nullptr) {
      queue_free(t31_->rx_queue);
      t31_->rx_queue = nullptr;
    }
    t31_free(t31_);
  }
}

int SoftModem::Mode() const {
  return t31_->at_state.at_rx_mode;
}

void SoftModem::Write(const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < len; ++i) {
    if (HostFlowByte(p[i])) {
      continue;
    }
    if (!cts_ && in_.size() >= kOverrunSlack) {
      overruns_ += len - i;
      break;
    }
    in_.push_back(p[i]);
    if (in_.size() >= 64) {
      Pump(); // let the modem take what it can, so that its CTS is current
    }
  }
  if (opt_.verbose && len > 0 && IsCommandMode(Mode())) {
    Trace("host", Printable(p, std::min<size_t>(len, 200)));
  }
  Pump();
}

std::string SoftModem::Read() {
  if (hostHeld_ && Mode() == AT_MODE_DELIVERY) {
    if (out_.size() > kHeldForHostLimit) {
      overruns_ += out_.size() - kHeldForHostLimit; // the modem's buffer is full: lost
      out_.resize(kHeldForHostLimit);
    }
    return {};
  }
  hostHeld_ = false; // a delivery that ended releases what it held
  std::string s;
  s.swap(out_);
  return s;
}

bool SoftModem::ClearToSend() const {
  return cts_ && in_.size() < 256;
}

void SoftModem::Pump() {
  while (!in_.empty()) {
    if (Mode() != AT_MODE_STUFFED) {
      FeedOne();
      continue;
    }
    // Page data: hand over as much as the modem's buffer holds, ending at any ETX so that a
    // DLE ETX switches modes before the next byte is seen.
    int held = t31_->tx.in_bytes - t31_->tx.out_bytes;
    int room = T31_TX_BUF_LEN - 2 - held;
    if (room <= 0) {
      return;
    }
    uint8_t buf[T31_TX_BUF_LEN];
    size_t n = 0;
    while (n < static_cast<size_t>(room) && n < in_.size()) {
      uint8_t c = in_[n];
      buf[n++] = c;
      if (c == kEtx) {
        break;
      }
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    SenderFaultsOnData(buf, n);
    size_t outBefore = out_.size();
    t31_at_rx(t31_, reinterpret_cast<const char*>(buf), static_cast<int>(n));
    if (Mode() != AT_MODE_STUFFED && out_.size() == outBefore) {
      awaitingModem_ = true; // the data is still going out; OK comes when it has
      draining_ = true;
    }
  }
}

void SoftModem::FeedOne() {
  uint8_t c = in_.front();
  in_.pop_front();
  int before = Mode();
  bool frameEnd = false;
  if (before == AT_MODE_HDLC) {
    SenderFaultsOnFrameByte(c);
    if (hostDle_) {
      hostDle_ = false;
      frameEnd = c == kEtx;
      if (frameEnd)
        inHostFrame_ = false;
    } else if (c == kDle) {
      hostDle_ = true;
    }
  } else {
    hostDle_ = false;
  }
  size_t outBefore = out_.size();
  t31_at_rx(t31_, reinterpret_cast<const char*>(&c), 1);
  Deferred();
  size_t said = out_.size() - outBefore;
  if (IsCommandMode(before) && c == t31_->at_state.p.s_regs[3]) {
    // A command line is complete; unless it was answered at once, the modem is at work.
    size_t echo = t31_->at_state.p.echo ? 1 : 0;
    if (IsCommandMode(Mode()) && said <= echo) {
      awaitingModem_ = true;
    }
  } else if (frameEnd && said == 0) {
    awaitingModem_ = true;
  }
}

void SoftModem::HostDroppedDtr() {
  if (lineDropPending_) {
    lineDropPending_ = false;
    t31_call_event(t31_, AT_CALL_EVENT_HANGUP);
  } else if (state_ == CallState::Connected) {
    if (remote_) {
      remote_->Terminate();
    }
    EndCall(kOutcomeOk);
    t31_call_event(t31_, AT_CALL_EVENT_HANGUP);
  } else if (state_ == CallState::Dialling) {
    state_ = CallState::Idle;
    t31_call_event(t31_, AT_CALL_EVENT_HANGUP);
  }
}

void SoftModem::Advance(int64_t ms) {
  if (ms <= 0) {
    return; // time never runs backwards
  }
  pendingSamples_ += ms * kSamplesPerMs;
  while (pendingSamples_ >= kBlockSamples) {
    pendingSamples_ -= kBlockSamples;
    RunBlock();
  }
}

void SoftModem::RunBlock() {
  int16_t modemOut[kBlockSamples];
  int16_t remoteOut[kBlockSamples];
  int made = t31_tx(t31_, modemOut, kBlockSamples);
  // The host's page data ran out before its end: the modem sends fill inside a row, which
  // shifts the rest of the page at the far end. Each dry spell counts once.
  const bool dry = Mode() == AT_MODE_STUFFED && t31_->tx.data_started && !t31_->tx.final &&
                   t31_->tx.in_bytes == t31_->tx.out_bytes && in_.empty();
  if (dry && !dry_) {
    ++underruns_;
  }
  dry_ = dry;
  if (made < kBlockSamples) {
    std::memset(modemOut + made, 0, sizeof(int16_t) * static_cast<size_t>(kBlockSamples - made));
  }
  if (state_ == CallState::Connected && remote_) {
    const bool mute = MuteToFar();
    if (mute)
      std::memset(modemOut, 0, sizeof modemOut);
    remote_->Exchange(modemOut, remoteOut, kBlockSamples);
    GarbleFarTcf(remoteOut);
    if (mute)
      std::memset(remoteOut, 0, sizeof remoteOut); // a dead line both ways meanwhile
  } else {
    std::memset(remoteOut, 0, sizeof remoteOut);
  }
  // Deaf between the end of its own transmission and the host's next +FRH / +FRM.
  if (opt_.sender.deafInCommandMode && IsCommandMode(Mode()) && t31_->at_state.transmit)
    std::memset(remoteOut, 0, sizeof remoteOut);
  t31_rx(t31_, remoteOut, kBlockSamples);
  samples_ += kBlockSamples;
  silentBlock_ = Quiet(modemOut) && Quiet(remoteOut);
  TimedEvents();
  Deferred();
  Pump(); // the modem may have made room
}

void SoftModem::TimedEvents() {
  switch (state_) {
  case CallState::Dialling: {
    if (samples_ < dueAt_) {
      return;
    }
    LineFault fault = opt_.role == Role::Send ? LineFault::NoAnswer : opt_.fault;
    if (opt_.role == Role::Receive && opt_.sender.voiceAnswer) {
      // The interpreter has no voice result: its no-answer result, reworded on the way out.
      EndCall(kOutcomeVoice);
      voiceRewrite_ = true;
      t31_call_event(t31_, AT_CALL_EVENT_NO_ANSWER);
      voiceRewrite_ = false;
      return;
    }
    switch (fault) {
    case LineFault::None:
      remote_ = std::make_unique<RemoteFax>(false, opt_.file, opt_.ecm, opt_.modems, opt_.verbose);
      remote_->Configure(opt_.sender.farId, opt_.sender.farFine, opt_.sender.farWide);
      state_ = CallState::Connected;
      connectedAt_ = samples_;
      t31_call_event(t31_, AT_CALL_EVENT_CONNECTED);
      break;
    case LineFault::Busy:
      EndCall(kOutcomeBusy);
      t31_call_event(t31_, AT_CALL_EVENT_BUSY);
      break;
    case LineFault::NoAnswer:
      EndCall(kOutcomeNoAnswer);
      t31_call_event(t31_, AT_CALL_EVENT_NO_ANSWER);
      break;
    case LineFault::NoDialtone:
      EndCall(kOutcomeNoDialtone);
      t31_call_event(t31_, AT_CALL_EVENT_NO_DIALTONE);
      break;
    }
    return;
  }
  case CallState::Ringing:
    if (samples_ < dueAt_) {
      return;
    }
    if (rings_ >= opt_.maxRings) {
      EndCall(kOutcomeNotAnswered);
      return;
    }
    ++rings_;
    dueAt_ += opt_.ringIntervalMs * kSamplesPerMs;
    t31_call_event(t31_, AT_CALL_EVENT_ALERTING);
    return;
  case CallState::Connected:
    if (opt_.hangupAfterMs >= 0 && samples_ >= connectedAt_ + opt_.hangupAfterMs * kSamplesPerMs) {
      if (remote_) {
        remote_->Terminate();
      }
      EndCall(kOutcomeOk);
      lineDropPending_ = true;
      return;
    }
    if (remote_ && remote_->Done()) {
      if (remoteDoneAt_ < 0) {
        remoteDoneAt_ = samples_;
      } else if (samples_ >= remoteDoneAt_ + opt_.lineDropMs * kSamplesPerMs) {
        EndCall(kOutcomeOk);
        lineDropPending_ = true;
      }
    }
    return;
  case CallState::Idle:
  case CallState::Ended:
    return;
  }
}

// Call events raised from inside the interpreter are acted on once it has returned.
void SoftModem::Deferred() {
  if (answerPending_) {
    answerPending_ = false;
    Connect();
  }
  if (lateDial_) {
    lateDial_ = false;
    t31_call_event(t31_, AT_CALL_EVENT_NO_DIALTONE);
  }
  // The modem notices a dead line when it listens to it (+FRH, +FRM, +FRS, waiting for the far
  // end): NO CARRIER then. While it sends the host's data it goes on into the dead line and
  // reports the end of that as usual, so the host always gets its answer.
  if (lineDropPending_ && Mode() == AT_MODE_DELIVERY) {
    lineDropPending_ = false;
    t31_call_event(t31_, AT_CALL_EVENT_HANGUP);
  }
}

void SoftModem::Connect() {
  if (state_ == CallState::Ringing) {
    remote_ = std::make_unique<RemoteFax>(true, opt_.file, opt_.ecm, opt_.modems, opt_.verbose);
    state_ = CallState::Connected;
    connectedAt_ = samples_;
    StartReceiverFaults();
  }
  // Answering a line where nobody calls leaves the host listening to silence.
  t31_call_event(t31_, AT_CALL_EVENT_ANSWERED);
}

void SoftModem::EndCall(int code) {
  if (remote_) {
    finalStats_ = remote_->Stats();
    if (finalStats_.completion >= 0) {
      code = finalStats_.completion;
    }
  }
  finalCode_ = code;
  state_ = CallState::Ended;
  endedAt_ = samples_;
  if (opt_.verbose) {
    Trace("line", "call over: " + Outcome().text);
  }
}

int SoftModem::AtTx(at_state_t* /*at*/, void* self, const uint8_t* buf, size_t len) {
  auto* m = static_cast<SoftModem*>(self);
  std::string text(reinterpret_cast<const char*>(buf), len);
  if (m->voiceRewrite_) {
    const size_t at = text.find("NO ANSWER");
    if (at != std::string::npos)
      text.replace(at, 9, "VOICE");
  }
  if (m->inFarTcf_ && m->farTcfs_ == m->opt_.receiver.garbleTcf) {
    for (char& c : text) {
      if (c == 0) {
        c = 0x55; // the far machine's training check, garbled on the line
      }
    }
  }
  m->out_ += text;
  m->awaitingModem_ = false;
  m->draining_ = false;
  if (m->opt_.verbose) {
    m->Trace("modem", len > 64 ? std::to_string(len) + " bytes" : Printable(buf, len));
  }
  return static_cast<int>(len);
}

int SoftModem::Control(t31_state_t* /*t31*/, void* self, int op, const char* num) {
  static_cast<SoftModem*>(self)->OnControl(op, num);
  return 0;
}

void SoftModem::OnControl(int op, const char* num) {
  switch (op) {
  case AT_MODEM_CONTROL_CALL: {
    bool redial = state_ == CallState::Ended && finalCode_ < 0 && opt_.fault != LineFault::None;
    if (state_ != CallState::Idle && !redial) {
      lateDial_ = true; // one call per line: a later dial finds it dead
      return;
    }
    state_ = CallState::Dialling;
    int64_t delay = opt_.answerDelayMs;
    if (opt_.role == Role::Send || opt_.fault == LineFault::NoAnswer) {
      delay = opt_.noAnswerMs;
    } else if (opt_.fault == LineFault::NoDialtone) {
      delay = 1000;
    }
    dueAt_ = samples_ + delay * kSamplesPerMs;
    if (opt_.verbose) {
      Trace("line", std::string("dialling ") + (num != nullptr ? num : ""));
    }
    return;
  }
  case AT_MODEM_CONTROL_ANSWER:
    answerPending_ = true;
    return;
  case AT_MODEM_CONTROL_HANGUP:
  case AT_MODEM_CONTROL_ONHOOK:
    lineDropPending_ = false; // on hook already: nothing left to notice
    if (state_ == CallState::Connected) {
      if (remote_) {
        remote_->Terminate();
      }
      EndCall(kOutcomeOk);
    } else if (state_ == CallState::Dialling) {
      state_ = CallState::Idle;
    }
    return;
  case AT_MODEM_CONTROL_CTS:
    cts_ = num != nullptr;
    return;
  default:
    return;
  }
}

CallOutcome SoftModem::Outcome() const {
  CallOutcome o;
  RemoteStats st = finalStats_;
  if (state_ != CallState::Ended && remote_) {
    st = remote_->Stats();
  }
  o.code = state_ == CallState::Ended ? finalCode_ : kOutcomeNoCall;
  o.text = o.code >= 0 ? t30_completion_code_to_str(o.code) : LineText(o.code);
  o.pagesTx = st.pagesTx;
  o.pagesRx = st.pagesRx;
  o.bitRate = st.bitRate;
  o.ecmUsed = st.ecmUsed;
  o.badRows = st.badRows;
  o.underruns = underruns_;
  if (connectedAt_ >= 0) {
    int64_t end = endedAt_ >= 0 ? endedAt_ : samples_;
    o.callSeconds = static_cast<double>(end - connectedAt_) / 8000.0;
  }
  int moved = opt_.role == Role::Receive ? o.pagesRx : o.pagesTx;
  o.success = o.code == kOutcomeOk && moved > 0;
  return o;
}

// The interpreter's fields a host sets besides its profile: +FCLASS, X, &C, &D, +FCL, +FIT.
constexpr int at_state_t::*kHostFields[] = {
    &at_state_t::fclass_mode,          &at_state_t::result_code_mode,
    &at_state_t::rlsd_behaviour,       &at_state_t::dtr_behaviour,
    &at_state_t::carrier_loss_timeout, &at_state_t::dte_inactivity_timeout,
    &at_state_t::dte_inactivity_action};
static_assert(std::size(kHostFields) == std::tuple_size_v<decltype(HostSettings::values)>);

HostSettings SoftModem::Settings() const {
  HostSettings h;
  h.profile = t31_->at_state.p;
  for (size_t i = 0; i < std::size(kHostFields); ++i)
    h.values[i] = t31_->at_state.*kHostFields[i];
  return h;
}

void SoftModem::KeepSettings(const HostSettings& h) {
  t31_->at_state.p = h.profile;
  for (size_t i = 0; i < std::size(kHostFields); ++i)
    t31_->at_state.*kHostFields[i] = h.values[i];
}

bool SoftModem::HostHasTurn() const {
  int mode = Mode();
  if (IsCommandMode(mode) || mode == AT_MODE_HDLC) {
    return !awaitingModem_;
  }
  return false; // on the line: sending the host's data, receiving, waiting for carrier, tones
}

bool SoftModem::HostDataOnLine() const {
  return Mode() == AT_MODE_STUFFED || draining_;
}

size_t SoftModem::HostDataHeld() const {
  return in_.size() + static_cast<size_t>(t31_->tx.in_bytes - t31_->tx.out_bytes);
}

int SoftModem::HostDataBitRate() const {
  return t31_->bit_rate > 0 ? t31_->bit_rate : 14400;
}

// ---- SenderFaults ----------------------------------------------------------------------------

void SoftModem::SenderFaultsOnFrameByte(uint8_t c) {
  if (!inHostFrame_) {
    inHostFrame_ = true;
    ++hostFrames_;
    frameByte_ = 0;
    lastFrameDcs_ = false;
  }
  // Address, control, then the facsimile control field.
  if (frameByte_++ == 2)
    lastFrameDcs_ = c == 0x83;
}

bool SoftModem::MuteToFar() const {
  const SenderFaults& f = opt_.sender;
  return f.muteHostFrame > 0 && hostFrames_ >= f.muteHostFrame &&
         hostFrames_ < f.muteHostFrame + f.muteHostFrames;
}

// Host data of a +FTM carrier on its way into the modem: counts the carriers (a training check
// follows a DCS) and garbles a training check the test asked for (its zeros become ones; DLE
// pairs are left alone, so the modem still finds the end of the data). A page is garbled on
// the line instead (AddLineNoise).
void SoftModem::SenderFaultsOnData(uint8_t* buf, size_t n) {
  const SenderFaults& f = opt_.sender;
  if (!inCarrier_) {
    inCarrier_ = true;
    garbleWhole_ = lastFrameDcs_;
    carrierBytes_ = 0;
    if (lastFrameDcs_) {
      ++tcfs_;
      garbling_ = f.garbleTcf > 0 && tcfs_ >= f.garbleTcf && tcfs_ < f.garbleTcf + f.garbleTcfs;
    } else {
      ++pageSends_;
      garbling_ = f.garblePageSend == pageSends_;
    }
    lastFrameDcs_ = false;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = buf[i];
    if (dataDle_) {
      dataDle_ = false;
      if (c == kEtx)
        inCarrier_ = false;
      continue;
    }
    if (c == kDle) {
      dataDle_ = true;
      continue;
    }
    // A training check is garbled whole; a page in a stretch behind the header band and the
    // padding the host put before its first lines.
    if (garbling_ && garbleWhole_)
      buf[i] = 0xFF;
    else if (garbling_)
      GarblePageByte(buf[i]);
    ++carrierBytes_;
  }
}

// A page garbled as a bad line garbles it, but the same way in every run: in a stretch of the
// page's bytes, every byte holding three ones in a row in its middle bits loses the middle one.
// That corrupts the code words of nearly every row there, while no run of zeros long enough
// for an end-of-line mark is made or broken, so the far machine keeps its place in the page,
// finds the rows bad and answers RTN.
void SoftModem::GarblePageByte(uint8_t& c) const {
  constexpr size_t kFrom = 1500, kTo = 6000;
  if (carrierBytes_ >= kFrom && carrierBytes_ < kTo && (c & 0x1C) == 0x1C)
    c = static_cast<uint8_t>(c & ~0x08);
}

void SoftModem::Trace(const char* what, const std::string& text) const {
  std::fprintf(stderr, "[%8.3f] %-5s %s\n", static_cast<double>(samples_) / 8000.0, what,
               text.c_str());
}

// ---- ReceiverFaults: the far machine calls and sends

void SoftModem::StartReceiverFaults() {
  const ReceiverFaults& f = opt_.receiver;
  t30_state_t* t30 = remote_->T30();
  if (!f.farId.empty()) {
    t30_set_tx_ident(t30, f.farId.c_str());
  }
  if (!f.secondDocument.empty()) {
    t30_set_document_handler(t30, &SoftModem::OnFarDocument, this);
  }
  if (f.garbleTcf > 0) {
    t30_set_real_time_frame_handler(t30, &SoftModem::OnFarFrame, this);
  }
}

// XON and XOFF from the host while the modem delivers data (+FRM) are flow control.
bool SoftModem::HostFlowByte(uint8_t c) {
  if (!opt_.receiver.hostFlow || Mode() != AT_MODE_DELIVERY || (c != 0x11 && c != 0x13)) {
    return false;
  }
  hostHeld_ = c == 0x13;
  return true;
}

// The far machine's training check is the first image carrier the modem receives after the far
// machine's DCS; the bytes of the n-th are garbled on their way to the host (AtTx).
void SoftModem::GarbleFarTcf(int16_t* /*block*/) {
  if (opt_.receiver.garbleTcf <= 0) {
    return;
  }
  const int m = t31_->modem;
  const bool imageRx = m == FAX_MODEM_V17_RX || m == FAX_MODEM_V27TER_RX || m == FAX_MODEM_V29_RX;
  if (farSentDcs_ && imageRx && !inFarTcf_) {
    farSentDcs_ = false;
    inFarTcf_ = true;
    ++farTcfs_;
  } else if (inFarTcf_ && !imageRx) {
    inFarTcf_ = false;
  }
}

void SoftModem::OnFarFrame(t30_state_t* /*t30*/, void* self, int incoming, const uint8_t* msg,
                           int len) {
  if (!incoming && len >= 3 && (msg[2] & 0xFE) == 0x82) {
    static_cast<SoftModem*>(self)->farSentDcs_ = true; // DCS: a training check follows
  }
}

int SoftModem::OnFarDocument(t30_state_t* t30, void* self, int /*status*/) {
  auto* m = static_cast<SoftModem*>(self);
  if (m->secondSent_) {
    return 0;
  }
  m->secondSent_ = true;
  t30_set_tx_file(t30, m->opt_.receiver.secondDocument.c_str(), -1, -1);
  return 1;
}

} // namespace qv::softmodem
