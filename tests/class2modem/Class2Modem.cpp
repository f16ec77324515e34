/*
 * Plays a Class 2 or Class 2.0 fax modem towards a host program: Write feeds the host's bytes to a
 * state machine, Read hands back its answers, and Advance moves the clock that times rings and
 * page data. When the host dials, a first simulated call fetches the far machine's parameters; its
 * pages are then collected in TIFF files, and the last page end starts a second call that really
 * sends them. When the host answers, the whole call is run and recorded at once, then played out
 * page by page. Each call finishes in EndCall, after which Outcome gives its result.
 */
#include "Class2Modem.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "LineCall.h"
#include "PageCoding.h"

namespace qv::class2modem {

namespace {

constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kDc2 = 0x12;
constexpr uint8_t kXoff = 0x13;
constexpr int64_t kCallLimitMs = 30 * 60 * 1000;
constexpr size_t kDeliveryChunk = 4096; // bytes released to the host per read
constexpr size_t kMaxCommandLine = 256;

// Looked up by the numeric value of State without a range check, so the names have to stay in the
// order of the enum and grow with it.
const char* StateName(int s) {
  static const char* const kNames[] = {"idle",         "ringing",       "send-ready",
                                       "send-data",    "send-page-end", "recv-ready",
                                       "recv-trigger", "recv-data",     "ended"};
  return kNames[s];
}

std::string Upper(std::string s) {
  for (char& c : s) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

// Makes control bytes visible in trace lines: a DLE shows as "<10>" and a line end as "\r\n"
// spelled out. The bytes sent to the host do not pass through here.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", c);
      out += hex;
    }
  }
  return out;
}

// Covers the negative outcome codes; Outcome takes the text for codes from 0 up from spandsp.
const char* LineText(int code) {
  switch (code) {
  case softmodem::kOutcomeBusy:
    return "busy";
  case softmodem::kOutcomeNoAnswer:
    return "no answer";
  case softmodem::kOutcomeNoDialtone:
    return "no dial tone";
  case softmodem::kOutcomeNotAnswered:
    return "rings not answered";
  default:
    return "no call";
  }
}

// Image modems a terminal may use for the host's highest bit rate. spandsp offers no cap
// between its modems' own rates: 2400 gets V.27 ter (4800) and 12000 gets V.29 (9600).
int ModemsForDigit(int br) {
  if (br >= 5) {
    return T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17;
  }
  // Digits 2, 3 and 4 share this set, so a host limit that falls between the modems' rates is not
  // kept exactly on the simulated line.
  if (br >= 2) {
    return T30_SUPPORT_V27TER | T30_SUPPORT_V29;
  }
  return T30_SUPPORT_V27TER;
}

// Mirrors the bit order of a byte, so 0x01 becomes 0x80 and 0x08 becomes 0x10. Applying it twice
// gives the byte back.
uint8_t Reversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if ((b & (1u << i)) != 0) {
      r |= static_cast<uint8_t>(0x80u >> i);
    }
  }
  return r;
}

// The post-page message after a received page as +FET reports it.
int PostPageCode(int fcf) {
  // The lowest bit of the frame type is masked off, so a message matches whether that bit is set
  // or clear.
  switch (fcf & 0xFE) {
  case T30_MPS:
  case T30_PRI_MPS:
    return 0;
  case T30_EOM:
  case T30_PRI_EOM:
    return 1;
  default:
    // EOP and anything unknown count as the end of the call's pages, so the host is not told to
    // wait for another page.
    return 2;
  }
}

// Passed to spandsp by pointer, so it has to outlive the call it serves; Answer keeps it on its
// stack while RunLine runs.
struct SecondDocument {
  std::string file;
  bool sent = false;
};

// Called by spandsp when the far machine has finished its document. Returning 1 announces another
// one; the sent flag makes every later call return 0, otherwise the same file would be offered
// without end.
int OfferSecondDocument(t30_state_t* t30, void* user, int /*status*/) {
  auto* doc = static_cast<SecondDocument*>(user);
  if (doc->sent || doc->file.empty()) {
    return 0;
  }
  doc->sent = true;
  t30_set_tx_file(t30, doc->file.c_str(), -1, -1);
  return 1;
}

// The frame type is the third byte, after address and control, hence the length check. It merely
// sets a flag; SendDocuments acts on it from its own polling function.
void NoteMps(t30_state_t* /*t30*/, void* user, int incoming, const uint8_t* msg, int len) {
  if (incoming && len >= 3 && (msg[2] & 0xFE) == T30_MPS) {
    *static_cast<bool*>(user) = true;
  }
}

} // namespace

Class2Modem::Class2Modem(Class2Options options) : opt_(std::move(options)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "class2modem-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make the modem's work folder");
  }
  workDir_ = pattern;
  // In the Send role the far machine is the caller: the line starts out ringing, with the first
  // RING due once the clock reaches ringDelayMs.
  if (opt_.role == softmodem::Role::Send) {
    SetState(State::Ringing);
    ringDueMs_ = opt_.ringDelayMs;
  }
}

Class2Modem::~Class2Modem() {
  // An open TIFF has to be let go before its folder is deleted. The error_code form of remove_all
  // reports failure without throwing, as a destructor needs.
  writer_.reset();
  std::error_code ec;
  std::filesystem::remove_all(workDir_, ec);
}

void Class2Modem::SetState(State s) {
  if (opt_.verbose && s != state_) {
    Trace("state", std::string(StateName(static_cast<int>(state_))) + " -> " +
                       StateName(static_cast<int>(s)));
  }
  state_ = s;
}

void Class2Modem::Write(const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < len; ++i) {
    // The state is looked up again for every byte because a byte can change it: the return that
    // ends AT+FDT switches to page data, and the rest of the same buffer already belongs to the
    // page.
    switch (state_) {
    case State::SendData:
      OnSendDataByte(p[i]);
      break;
    case State::RecvTrigger:
      OnRecvTriggerByte(p[i]);
      break;
    case State::RecvData:
      OnRecvDataByte(p[i]);
      break;
    default:
      OnCommandByte(p[i]);
      break;
    }
  }
}

std::string Class2Modem::Read() {
  // A page goes out in pieces of at most 4096 bytes: 10000 pending bytes take three reads of 4096,
  // 4096 and 1808. After XOFF pending_ stays put, though text already in out_ is still returned.
  if (state_ == State::RecvData && !held_) {
    const size_t n = std::min(kDeliveryChunk, pending_.size());
    out_.append(pending_, 0, n);
    pending_.erase(0, n);
    if (pending_.empty()) {
      // The read that takes the last piece also ends the delivery, so the next byte from the host
      // is a command byte again.
      SetState(State::RecvReady);
    }
  }
  std::string s;
  s.swap(out_);
  return s;
}

size_t Class2Modem::Readable() const {
  size_t n = out_.size();
  // Has to apply the same test and limit as Read, so that the count equals what the next Read
  // returns. It moves nothing itself.
  if (state_ == State::RecvData && !held_) {
    n += std::min(kDeliveryChunk, pending_.size());
  }
  return n;
}

void Class2Modem::Advance(int64_t ms) {
  if (ms <= 0) {
    return;
  }
  nowMs_ += ms;
  DrainLine(ms);
  // A loop, so that one large step rings as often as the time covers. With a delay of 1000, an
  // interval of 5000 and two rings allowed, Advance(12000) rings for 1000 and 6000, then gives up
  // at 11000, when a third ring would be due.
  while (state_ == State::Ringing && nowMs_ >= ringDueMs_) {
    if (rings_ >= opt_.maxRings) {
      EndCall(softmodem::kOutcomeNotAnswered);
      return;
    }
    ++rings_;
    ringDueMs_ += opt_.ringIntervalMs;
    Say("RING");
  }
}

bool Class2Modem::CallConnected() const {
  // Ringing does not count as connected, so a hang-up or a dropped DTR leaves an unanswered call
  // ringing.
  switch (state_) {
  case State::SendReady:
  case State::SendData:
  case State::SendPageEnd:
  case State::RecvReady:
  case State::RecvTrigger:
  case State::RecvData:
    return true;
  default:
    return false;
  }
}

void Class2Modem::HostDroppedDtr() {
  if (CallConnected()) {
    HangUp();
  }
}

// ---- command mode

void Class2Modem::OnCommandByte(uint8_t c) {
  if (c == '\r') {
    std::string line;
    // The buffer is emptied before the line runs, so the next command starts clean whatever this
    // one does.
    line.swap(line_);
    ExecuteLine(line);
  } else if (c == '\b') {
    if (!line_.empty()) {
      line_.pop_back();
    }
  } else if (c >= 0x20 && line_.size() < kMaxCommandLine) {
    // Other control bytes are ignored, so the line feed of a "\r\n" pair leaves nothing in front
    // of the next command. Characters beyond kMaxCommandLine are dropped.
    line_ += static_cast<char>(c);
  }
}

void Class2Modem::ExecuteLine(const std::string& raw) {
  // The echo is sent when the line is complete, not character by character, so characters taken
  // back with a backspace do not appear in it.
  if (echo_) {
    out_ += raw + "\r";
  }
  // Whatever came before "AT" (a "+++" escape, line noise) is not part of the command.
  const std::string upper = Upper(raw);
  const size_t at = upper.find("AT");
  if (at == std::string::npos) {
    return;
  }
  const std::string line = raw.substr(at);
  if (opt_.verbose) {
    Trace("host", line);
  }
  // The match ignores case and covers the whole line, which is refused before any command in it
  // has run.
  if (!opt_.faults.errorOn.empty() && upper.find(Upper(opt_.faults.errorOn)) != std::string::npos) {
    Say("ERROR");
    return;
  }
  // Commands on one line share a single result: "ATE0+FCLASS=2" answers one OK. A command that has
  // given its own result sets final, which ends the line without a further OK. On ERROR the
  // commands already run keep their effect and the rest are skipped.
  size_t i = 2;
  bool final = false;
  while (i < line.size() && !final) {
    if (!ExecuteBasic(line, i, final)) {
      Say("ERROR");
      return;
    }
  }
  if (!final) {
    Say("OK");
  }
}

// Runs the one command that starts at i and moves i behind it; returning false makes the caller
// answer ERROR.
bool Class2Modem::ExecuteBasic(const std::string& line, size_t& i, bool& final) {
  auto digits = [&] {
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
    }
  };
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
  if (c == ' ') {
    ++i;
    return true;
  }
  if (c == '+') {
    // An extended command runs to a ';' outside quotes, or to the end of the line.
    size_t end = i;
    bool quoted = false;
    while (end < line.size() && (quoted || line[end] != ';')) {
      if (line[end] == '"') {
        quoted = !quoted;
      }
      ++end;
    }
    // The '+' and the ';' are left out. In "AT+FCLASS=2;E0" i is 2 and end is 11, so cmd is the
    // eight characters "FCLASS=2" and the scan goes on at 12 with E0.
    const std::string cmd = line.substr(i + 1, end - i - 1);
    i = end < line.size() ? end + 1 : end;
    return ExecuteExtended(cmd, final);
  }
  ++i;
  switch (c) {
  case 'D':
    // The whole rest of the line is the number, so nothing after D is read as a command. Dial
    // gives the result itself, hence final.
    Dial(line.substr(i));
    i = line.size();
    final = true;
    return true;
  case 'A':
    Answer();
    i = line.size();
    final = true;
    return true;
  case 'H':
    digits();
    // final stays false, so OK follows even when there was no call to end.
    HangUp();
    return true;
  case 'Z':
    digits();
    // A reset restores echo and data mode; the local ID and the session parameters stay as the
    // host set them.
    echo_ = true;
    class_ = FaxClass::Data;
    return true;
  case '&':
    if (i < line.size()) {
      const char what = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
      ++i;
      digits();
      if (what == 'F') {
        echo_ = true;
        class_ = FaxClass::Data;
      }
    }
    return true;
  case 'S':
    // Registers are accepted but not stored: "S7=60" is skipped over, and any query reads "000".
    digits();
    if (i < line.size() && line[i] == '=') {
      ++i;
      digits();
    } else if (i < line.size() && line[i] == '?') {
      ++i;
      Say("000");
    }
    return true;
  case 'E':
    // A '0' directly after E turns the echo off; a bare E or any other digit turns it on.
    echo_ = !(i < line.size() && line[i] == '0');
    digits();
    return true;
  default:
    // Letters without a case of their own are accepted together with their digits and have no
    // effect, so a setup line such as "ATX4M0" gets OK. Other characters are an error.
    if (std::isalpha(static_cast<unsigned char>(c))) {
      digits();
      return true;
    }
    return false;
  }
}

bool Class2Modem::ExecuteExtended(const std::string& cmd, bool& final) {
  size_t n = 0;
  while (n < cmd.size() && (std::isalnum(static_cast<unsigned char>(cmd[n])) != 0)) {
    ++n;
  }
  const std::string name = Upper(cmd.substr(0, n));
  char op = '\0';
  std::string arg;
  if (n < cmd.size() && cmd[n] == '?') {
    // op is '?' for a query, 't' for a test ("=?"), '=' for a setting and stays zero for a bare
    // command. The test form is checked before the plain '=', which would otherwise take the "?"
    // as its argument.
    op = '?';
  } else if (n + 1 < cmd.size() && cmd[n] == '=' && cmd[n + 1] == '?') {
    op = 't';
  } else if (n < cmd.size() && cmd[n] == '=') {
    op = '=';
    arg = cmd.substr(n + 1);
  } else if (n < cmd.size()) {
    return false;
  }
  if (name == "FCLASS") {
    // Indexed by FaxClass for the query and cast back to it for the setting, so the order of the
    // texts has to match the enum.
    static const char* const kClassText[] = {"0", "1", "2", "2.0"};
    switch (op) {
    case '?':
      Say(kClassText[static_cast<int>(class_)]);
      return true;
    case 't':
      Say("0,1,2,2.0");
      return true;
    case '=':
      for (int k = 0; k < 4; ++k) {
        if (arg == kClassText[k]) {
          class_ = static_cast<FaxClass>(k);
          return true;
        }
      }
      return false;
    default:
      return false;
    }
  }
  if (class_ != FaxClass::Class2 && class_ != FaxClass::Class20) {
    return false; // no Class 2 command set in data mode or Class 1
  }
  return Class2Command(name, op, arg, final);
}

bool Class2Modem::Class2Command(const std::string& name, char op, const std::string& arg,
                                bool& final) {
  const bool c20 = class_ == FaxClass::Class20;
  // Matches the spelling of the class in force: +FLID is known in Class 2 and +FLI in Class 2.0,
  // and the other class's name falls through to the error at the end.
  auto is = [&](const char* class2, const char* class20) {
    return name == (c20 ? class20 : class2);
  };
  // For commands without an effect here: a setting is accepted and forgotten, a query reads 0, and
  // the bare form is an error.
  auto setting = [&](const char* range) {
    if (op == '?') {
      Say("0");
    } else if (op == 't') {
      Say(range);
    }
    return op != '\0';
  };
  if (is("FLID", "FLI")) {
    if (op == '=') {
      // Both quotes are required. A pair with nothing between them sets an empty ID, and text
      // beyond 20 characters is cut off.
      if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') {
        return false;
      }
      localId_ = arg.substr(1, std::min<size_t>(arg.size() - 2, 20));
    } else if (op == '?') {
      Say("\"" + localId_ + "\"");
    } else if (op == 't') {
      Say("(20),(32-127)");
    }
    return op != '\0';
  }
  if (is("FDIS", "FIS") || is("FDCC", "FCC")) {
    const bool caps = is("FDCC", "FCC");
    // Dial works from hostParams_ and Answer from hostCaps_. Setting the capabilities overwrites
    // both, while +FDIS or +FIS changes the sending side alone, so the order in which the host
    // sends them matters.
    SessionParams& p = caps ? hostCaps_ : hostParams_;
    if (op == '=') {
      if (!ParseParams(arg, &p)) {
        return false;
      }
      if (caps) {
        hostParams_ = hostCaps_; // the capabilities are also the current session's limits
      }
    } else if (op == '?') {
      Say(FormatParams(p, c20));
    } else if (op == 't') {
      Say("(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7)");
    }
    return op != '\0';
  }
  if (is("FBOR", "FBO")) {
    if (op == '=') {
      return arg == "0"; // only the standard bit order is built
    }
    return setting("(0)");
  }
  if (is("FPTS", "FPS")) {
    if (op == '=') {
      return arg.size() == 1 && arg[0] >= '1' && arg[0] <= '5';
    }
    return setting("(1-5)");
  }
  if (c20 && name == "FNR") {
    if (op == '=') {
      // rpr,tpr,idr,nsr: receiver and transmitter parameters, IDs, non-standard frames.
      int flags[4] = {0, 0, 0, 0};
      // Fields left out count as 0: "1" turns the parameter reports on and the ID reports off. The
      // fourth flag is checked but not used. These switches affect Class 2.0 alone, as Class 2
      // sends its reports regardless.
      size_t k = 0;
      for (size_t j = 0; j < arg.size(); ++j) {
        if (arg[j] == ',') {
          if (++k >= 4) {
            return false;
          }
        } else if (arg[j] == '0' || arg[j] == '1') {
          flags[k] = arg[j] - '0';
        } else {
          return false;
        }
      }
      reportParams_ = flags[0] != 0 || flags[1] != 0;
      reportIds_ = flags[2] != 0;
      return true;
    }
    return setting("(0,1),(0,1),(0,1),(0,1)");
  }
  if (name == "FCR" || name == "FAA" || name == "FCQ" || name == "FBUG" || name == "FPHCTO" ||
      name == "FCT" ||
      (c20 && (name == "FLO" || name == "FIE" || name == "FPP" || name == "FMS"))) {
    return setting("(0,1)");
  }
  if (name == "FDT" && op == '\0') {
    if (state_ != State::SendReady) {
      return false;
    }
    final = StartPageSend();
    return true;
  }
  if (name == "FET" && op == '=') {
    // Valid after a page closed with DLE ETX has gone out. A Class 2.0 page closed by its own end
    // mark goes straight to PostPage and does not pass through this state.
    if (state_ != State::SendPageEnd || arg.size() != 1 || arg[0] < '0' || arg[0] > '5') {
      return false;
    }
    PostPage(arg[0] - '0');
    final = true;
    return true;
  }
  if (name == "FDR" && op == '\0') {
    if (state_ != State::RecvReady) {
      return false;
    }
    final = StartPageDelivery();
    return true;
  }
  if ((name == "FK" || name == "FKS") && op == '\0') {
    // The hang-up report comes before the call is ended, and the OK of the command line follows
    // it. Without a call there is just the OK.
    if (CallConnected()) {
      Say(Name("+FHNG:", "+FHS:") + HangupText(2, c20)); // aborted by the host
      HangUp();
    }
    return true;
  }
  return false;
}

// ---- the host sends

void Class2Modem::Dial(const std::string& number) {
  if (opt_.verbose) {
    Trace("line", "dialling " + number);
  }
  if (class_ != FaxClass::Class2 && class_ != FaxClass::Class20) {
    Say("ERROR"); // Class 1 and data calls are not this modem's
    return;
  }
  // After a scripted line fault the host may dial again and meets the same fault, so its retries
  // can be exercised. A call that ended with a code from 0 up has used up the line.
  const bool repeatFault = state_ == State::Ended && finalCode_ < 0 &&
                           (opt_.fault != softmodem::LineFault::None || opt_.faults.voice);
  if (state_ != State::Idle && !repeatFault) {
    Say("NO DIALTONE"); // one call per line
    return;
  }
  if (opt_.faults.voice) {
    Say("VOICE");
    EndCall(softmodem::kOutcomeNoAnswer);
    return;
  }
  switch (opt_.fault) {
  case softmodem::LineFault::Busy:
    Say("BUSY");
    EndCall(softmodem::kOutcomeBusy);
    return;
  case softmodem::LineFault::NoAnswer:
    Say("NO ANSWER");
    EndCall(softmodem::kOutcomeNoAnswer);
    return;
  case softmodem::LineFault::NoDialtone:
    Say("NO DIALTONE");
    EndCall(softmodem::kOutcomeNoDialtone);
    return;
  case softmodem::LineFault::None:
    break;
  }

  // Run 1: one white page in the host's format, up to the far machine's confirmation.
  const bool fine = hostParams_.vr != 0;
  const bool wide = hostParams_.wd != 0;
  const std::string white = workDir_ + "/white.tif";
  if (!WriteWhiteTiff(white, fine, wide)) {
    throw std::runtime_error("cannot write the modem's white page");
  }
  TerminalConfig cfg;
  cfg.calling = true;
  cfg.file = white;
  cfg.localId = localId_;
  cfg.modems = ModemsForDigit(hostParams_.br);
  cfg.wide = hostParams_.wd != 0;
  cfg.verbose = opt_.verbose;
  ModemTerminal modem(cfg);
  // The far machine's copy of the white page goes to a scratch file, which leaves opt_.file to the
  // real transmission in SendDocuments.
  const std::string scratch = workDir_ + "/negotiation.tif";
  std::unique_ptr<softmodem::RemoteFax> farPtr = MakeFar(false, scratch);
  softmodem::RemoteFax& far = *farPtr;
  RunLine(
      modem, far, [&] { return modem.Trained(); }, kCallLimitMs);
  modem.Terminate();
  std::filesystem::remove(scratch);
  // No DIS means that no fax machine answered. A machine that answered but failed training is
  // still reported as connected below.
  if (modem.FarDis().empty()) {
    Say("NO CARRIER");
    EndCall(modem.Done() ? modem.Completion() : T30_ERR_CALLDROPPED);
    return;
  }
  farId_ = modem.FarIdent();
  farParams_ = ParamsFromDis(modem.FarDis());
  trained_ = modem.Trained();
  if (trained_) {
    const Frame& dcs = modem.Dcs();
    // The information bits begin at byte 3, after address, control and frame type, lowest bit
    // first. Byte 4 therefore holds bits 9 to 16, with bit 15 at 0x40, and byte 5 starts with bit
    // 17 at 0x01. A frame too short to hold a bit counts as having it clear.
    const bool dcsFine = dcs.size() > 4 && (dcs[4] & 0x40) != 0;               // bit 15
    const int dcsWidth = dcs.size() > 5 && (dcs[5] & 0x01) != 0 ? 2048 : 1728; // bit 17
    session_ = ParamsFromDcs(dcs, modem.Stats().bit_rate, dcsFine, dcsWidth);
  } else {
    // Kept until the host's first +FDT, where StartPageSend turns it into the hang-up report.
    setupCompletion_ = modem.Done() ? modem.Completion() : T30_ERR_CALLDROPPED;
  }
  Say(Name("+FCON", "+FCO"));
  if (!farId_.empty() && (class_ == FaxClass::Class2 || reportIds_)) {
    Say(IdReport("+FCSI:", "+FCI:", farId_));
  }
  if (class_ == FaxClass::Class2 || reportParams_) {
    Say(Name("+FDIS:", "+FIS:") + FormatParams(farParams_, class_ == FaxClass::Class20));
  }
  Say("OK");
  SetState(State::SendReady);
}

bool Class2Modem::StartPageSend() {
  const bool c20 = class_ == FaxClass::Class20;
  if (!trained_) {
    const int code = HangupCode(setupCompletion_, true);
    Say(Name("+FHNG:", "+FHS:") + HangupText(code, c20));
    Say("ERROR");
    EndCall(setupCompletion_);
    return true;
  }
  // The session parameters are reported once per document; PostPage clears the flag when a
  // document ends and another is to follow.
  if (!dcsReported_ && (!c20 || reportParams_)) {
    Say(Name("+FDCS:", "+FCS:") + FormatParams(session_, c20));
  }
  dcsReported_ = true;
  Say("CONNECT");
  if (!c20 && !opt_.faults.noXon) {
    // A bare byte after the CONNECT line, without the line ends that Say would add.
    out_ += static_cast<char>(kXon); // Class 2: ready for the page data
  }
  // Starts from nothing each time, so a page sent again after a refusal does not pick up the rows
  // of the first attempt.
  pageData_.clear();
  lineQueue_ = 0;
  pageEnd_ = kNoEnd;
  prevDle_ = false;
  SetState(State::SendData);
  return true;
}

// Undoes the DLE stuffing: 10 10 is one data byte 10, and 10 03 ends the page. prevDle_ lives in
// the object, so a pair may be split over two Write calls. pageData_ keeps the whole page while
// lineQueue_ counts the bytes still to go out.
void Class2Modem::OnSendDataByte(uint8_t c) {
  if (pageEnd_ != kNoEnd) {
    return; // after the end mark the host waits for the answer
  }
  if (!prevDle_) {
    if (c == kDle) {
      prevDle_ = true;
    } else {
      pageData_ += static_cast<char>(c);
      ++lineQueue_;
    }
    return;
  }
  prevDle_ = false;
  const bool c20 = class_ == FaxClass::Class20;
  if (c == kDle) {
    pageData_ += static_cast<char>(kDle);
    ++lineQueue_;
  } else if (c == kEtx) {
    // ETX says nothing about what follows the page; the host tells that later with +FET.
    pageEnd_ = kEndEtx;
  } else if (c20 && (c == ',' || c == ';' || c == '.')) {
    // Class 2.0 ends a page with its post-page message: MPS, EOM or EOP.
    pageEnd_ = c == ',' ? 0 : c == ';' ? 1 : 2;
  }
  // Any other pair is dropped.
  if (pageEnd_ != kNoEnd && lineQueue_ == 0) {
    // With nothing left to drain, the page is answered at once; otherwise DrainLine does it when
    // the queue runs empty.
    PageDataSent();
  }
}

bool Class2Modem::ClearToSend() const {
  // Limits what is waiting for the line, not the size of the page, so a long page keeps flowing as
  // Advance drains the queue.
  return state_ != State::SendData || lineQueue_ < kLineBuffer;
}

// The page's data goes out at the session's bit rate; its end is answered once all of it has,
// as a real modem answers when the page has been sent (hosts time their pages by it).
void Class2Modem::DrainLine(int64_t ms) {
  if (state_ != State::SendData || (lineQueue_ == 0 && pageEnd_ == kNoEnd)) {
    // Idle time earns no credit, otherwise the next data would leave in one burst.
    lineBits_ = 0;
    return;
  }
  // Milliseconds times bits per second gives thousandths of a bit, hence 8000 to a byte. At 14400
  // bit/s one millisecond adds 14400: one byte goes out and 6400 carries over, so small steps lose
  // nothing to rounding.
  lineBits_ += ms * BitRateOfDigit(session_.br);
  const auto bytes = static_cast<size_t>(lineBits_ / 8000);
  lineBits_ -= static_cast<int64_t>(bytes) * 8000;
  lineQueue_ -= std::min(lineQueue_, bytes);
  if (lineQueue_ == 0 && pageEnd_ != kNoEnd) {
    PageDataSent();
  }
}

void Class2Modem::PageDataSent() {
  const int end = pageEnd_;
  pageEnd_ = kNoEnd;
  lineQueue_ = 0;
  lineBits_ = 0;
  if (end == kEndEtx) {
    Say("OK");
    SetState(State::SendPageEnd);
  } else {
    // The end marks carry the same numbers 0, 1 and 2 that PostPage takes from +FET.
    PostPage(end);
  }
}

void Class2Modem::PostPage(int ppm) {
  const bool c20 = class_ == FaxClass::Class20;
  if (ppm >= 3) {
    ppm -= 3; // the procedure-interrupt forms are sent as the plain ones
  }
  // Counts accepted pages over all documents of the call, so a refused page keeps its number when
  // it comes again.
  const int pageNo = hostPage_ + 1;
  const std::string status = Name("+FPTS:", "+FPS:");
  // A refused page is not written, and the state returns to SendReady for another +FDT. With
  // refuseTimes at 2 the page is refused twice and accepted the third time.
  if (opt_.faults.refusePage == pageNo && refusals_ < opt_.faults.refuseTimes) {
    ++refusals_;
    Say(status + "2" + (c20 ? ",0,0,0,0" : ",0,0,0"));
    Say("OK");
    SetState(State::SendReady);
    return;
  }
  // The file is opened with the first accepted page of a document. After an EOM the writer is
  // gone, so the next page starts document2.tif and so on.
  if (!writer_) {
    documents_.push_back(
        Document{workDir_ + "/document" + std::to_string(documents_.size() + 1) + ".tif", 0});
    writer_ = std::make_unique<TiffPageWriter>();
    if (!writer_->Open(documents_.back().file)) {
      throw std::runtime_error("cannot write the host's pages");
    }
  }
  PageFormat format;
  // The rows are read in the negotiated format, the one reported to the host, not in the format it
  // first asked for.
  format.fine = session_.vr != 0;
  format.wide = session_.wd != 0;
  format.twoDimensional = session_.df != 0;
  const int rows = writer_->AddPage(pageData_, format);
  ++hostPage_;
  ++documents_.back().pages;
  // A negative result from AddPage is reported as no rows; the remaining counts are sent as 0.
  Say(status + "1," + std::to_string(std::max(rows, 0)) + (c20 ? ",0,0,0" : ",0,0"));
  if (ppm == 0) {
    Say("OK");
    SetState(State::SendReady);
    return;
  }
  // The file has to be complete before SendDocuments hands it to the sending terminal.
  writer_->Close();
  writer_.reset();
  if (ppm == 1) {
    dcsReported_ = false; // a new document: phase B again
    Say("OK");
    SetState(State::SendReady);
    return;
  }
  SendDocuments(ppm);
}

// Run 2: every accepted page, from scratch; the far machine's verdict ends the call.
void Class2Modem::SendDocuments(int /*ppm*/) {
  const bool c20 = class_ == FaxClass::Class20;
  TerminalConfig cfg;
  cfg.calling = true;
  // There is at least one document here, as PostPage has just added a page to it.
  cfg.file = documents_.front().file;
  for (size_t i = 1; i < documents_.size(); ++i) {
    cfg.moreDocuments.push_back(documents_[i].file);
  }
  cfg.localId = localId_;
  cfg.modems = ModemsForDigit(hostParams_.br);
  cfg.wide = hostParams_.wd != 0;
  cfg.verbose = opt_.verbose;
  ModemTerminal modem(cfg);
  std::unique_ptr<softmodem::RemoteFax> farPtr = MakeFar(false, opt_.file);
  softmodem::RemoteFax& far = *farPtr;
  bool mpsSeen = false;
  bool dropped = false;
  if (opt_.faults.dropAfterMps) {
    t30_set_real_time_frame_handler(far.T30(), &NoteMps, &mpsSeen);
  }
  const int64_t ms = RunLine(
      modem, far,
      [&] {
        // The polling function doubles as the place to cut the call: it ends the far machine once,
        // outside spandsp's frame handler, and returns false so that the run itself goes on to its
        // end.
        if (mpsSeen && !dropped) {
          far.Terminate();
          dropped = true;
        }
        return false;
      },
      kCallLimitMs);
  farStats_ = far.Stats();
  callSeconds_ = static_cast<double>(ms) / 1000.0;
  const int completion = modem.Done() ? modem.Completion() : T30_ERR_CALLDROPPED;
  int code = HangupCode(completion, true);
  if (opt_.faults.hangupCode >= 0) {
    // Replaces just the code the host is shown; the outcome recorded below is unaffected.
    code = opt_.faults.hangupCode;
  }
  Say(Name("+FHNG:", "+FHS:") + HangupText(code, c20));
  Say("OK");
  // The host was given the modem's view of the call, while the outcome keeps the far machine's.
  EndCall(farStats_.completion >= 0 ? farStats_.completion : T30_ERR_CALLDROPPED);
}

// ---- the host receives

void Class2Modem::Answer() {
  if (class_ != FaxClass::Class2 && class_ != FaxClass::Class20) {
    Say("ERROR");
    return;
  }
  if (state_ != State::Ringing) {
    Say("NO CARRIER"); // nobody is calling
    return;
  }
  receivedFile_ = workDir_ + "/received.tif";
  TerminalConfig cfg;
  cfg.calling = false;
  cfg.file = receivedFile_;
  cfg.localId = localId_;
  cfg.modems = ModemsForDigit(hostCaps_.br);
  cfg.fine = hostCaps_.vr != 0;
  cfg.wide = hostCaps_.wd != 0;
  cfg.twoDimensional = hostCaps_.df != 0;
  cfg.verbose = opt_.verbose;
  ModemTerminal modem(cfg);
  std::unique_ptr<softmodem::RemoteFax> farPtr = MakeFar(true, opt_.file);
  softmodem::RemoteFax& far = *farPtr;
  SecondDocument second{opt_.faults.secondDocument};
  t30_set_document_handler(far.T30(), &OfferSecondDocument, &second);
  // Runs the call to its end before the host gets any answer, so the reports and pages that follow
  // all come from the recording.
  const int64_t ms = RunLine(modem, far, nullptr, kCallLimitMs);
  farStats_ = far.Stats();
  callSeconds_ = static_cast<double>(ms) / 1000.0;
  recordedCompletion_ = farStats_.completion >= 0 ? farStats_.completion : T30_ERR_CALLDROPPED;
  modemCompletion_ = modem.Done() ? modem.Completion() : T30_ERR_CALLDROPPED;
  postPages_ = modem.PostPages();
  farId_ = modem.FarIdent();
  pages_ = static_cast<size_t>(TiffPageCount(receivedFile_));
  // Without a DCS no fax session was agreed, so there are no parameters to report and the call is
  // over.
  if (modem.Dcs().empty()) {
    Say("NO CARRIER");
    EndCall(recordedCompletion_);
    return;
  }
  const Frame& dcs = modem.Dcs();
  const t30_stats_t st = modem.Stats();
  const bool dcsFine = dcs.size() > 4 && (dcs[4] & 0x40) != 0;
  session_ = ParamsFromDcs(dcs, st.bit_rate, dcsFine, st.width > 0 ? st.width : 1728);
  const bool c20 = class_ == FaxClass::Class20;
  SetState(State::RecvReady);
  Say(Name("+FCON", "+FCO"));
  if (!farId_.empty() && (!c20 || reportIds_)) {
    Say(IdReport("+FTSI:", "+FTI:", farId_));
  }
  if (!c20 || reportParams_) {
    Say(Name("+FDCS:", "+FCS:") + FormatParams(session_, c20));
  }
  Say("OK");
}

bool Class2Modem::StartPageDelivery() {
  // Pages are left: CONNECT, then wait for the trigger. When all have been delivered, +FDR gets
  // the hang-up report instead.
  if (deliverIndex_ < pages_) {
    Say("CONNECT");
    SetState(State::RecvTrigger); // the page follows the host's DC2
    return true;
  }
  const bool c20 = class_ == FaxClass::Class20;
  hostReachedEnd_ = true;
  int code = HangupCode(modemCompletion_, false);
  if (opt_.faults.hangupCode >= 0) {
    code = opt_.faults.hangupCode;
  }
  Say(Name("+FHNG:", "+FHS:") + HangupText(code, c20));
  Say("OK");
  EndCall(recordedCompletion_);
  return true;
}

void Class2Modem::OnRecvTriggerByte(uint8_t c) {
  // Any other byte is ignored, so the page stays back until DC2 arrives.
  if (c == kDc2) {
    DeliverPage();
  }
}

void Class2Modem::DeliverPage() {
  const bool c20 = class_ == FaxClass::Class20;
  const bool fine = session_.vr != 0;
  const int bitRate = BitRateOfDigit(session_.br);
  // The least number of bits for a coded row: a scan time of 20 ms at 9600 bit/s makes 192.
  const int minBits = ScanTimeMs(session_.st, fine) * bitRate / 1000;
  int rows = 0;
  const std::string data = CodeTiffPage(receivedFile_, static_cast<int>(deliverIndex_),
                                        session_.df != 0, minBits, &rows);
  std::string stuffed;
  stuffed.reserve(data.size() + data.size() / 16 + 2);
  for (char ch : data) {
    uint8_t b = static_cast<uint8_t>(ch);
    // Class 2 bytes are mirrored before the DLE test because the doubling applies to the byte as
    // sent: 0x08 turns into 0x10 and is doubled, while 0x10 goes out as a single 0x08.
    if (!c20) {
      b = Reversed(b);
    }
    stuffed += static_cast<char>(b);
    if (b == kDle) {
      stuffed += static_cast<char>(kDle);
    }
  }
  stuffed += static_cast<char>(kDle);
  stuffed += static_cast<char>(kEtx);
  // A page without a recorded post-page message is reported as the last one.
  int pmc = deliverIndex_ < postPages_.size() ? PostPageCode(postPages_[deliverIndex_]) : 2;
  // A page the modem finds bad (a scripted refusal) is reported so and comes again, as after RTN.
  const bool bad = opt_.faults.refusePage == static_cast<int>(deliverIndex_) + 1 &&
                   refusals_ < opt_.faults.refuseTimes;
  // The index stays where it is, so the next +FDR delivers the same page, and code 0 tells the
  // host to expect one.
  if (bad) {
    ++refusals_;
    pmc = 0;
  } else {
    ++deliverIndex_;
  }
  pending_ = stuffed;
  // The index has moved on for a good page but not for a bad one, so the second page gives 2 + 0
  // or 1 + 1. The scripted text replaces both report lines, and the OK still follows.
  if (opt_.faults.reportPage == static_cast<int>(deliverIndex_) + (bad ? 1 : 0)) {
    pending_ += opt_.faults.report;
  } else {
    pending_ += "\r\n" + Name("+FPTS:", "+FPS:") + (bad ? "2," : "1,") + std::to_string(rows) +
                (c20 ? ",0,0,0" : ",0,0") + "\r\n";
    pending_ += "\r\n+FET:" + std::to_string(pmc) + "\r\n";
  }
  pending_ += "\r\nOK\r\n";
  // An XOFF left over from an earlier page must not hold this one back.
  held_ = false;
  SetState(State::RecvData);
  if (opt_.verbose) {
    Trace("modem", "page " + std::to_string(deliverIndex_ + (bad ? 1 : 0)) + ": " +
                       std::to_string(data.size()) + " bytes, +FET:" + std::to_string(pmc));
  }
}

void Class2Modem::OnRecvDataByte(uint8_t c) {
  // Sets the flag that Read and Readable check. Other bytes, commands included, are dropped until
  // Read has emptied pending_.
  if (c == kXoff) {
    held_ = true;
    ++xoffs_;
  } else if (c == kXon) {
    held_ = false;
  }
}

// ---- the end of a call

void Class2Modem::HangUp() {
  if (!CallConnected()) {
    return;
  }
  // Page data the host has not read yet is lost with the call.
  pending_.clear();
  if (state_ == State::RecvReady || state_ == State::RecvTrigger || state_ == State::RecvData) {
    // The recording went to its end; a host that leaves early drops the far machine's call.
    EndCall(hostReachedEnd_ ? recordedCompletion_ : T30_ERR_CALLDROPPED);
  } else {
    EndCall(T30_ERR_CALLDROPPED); // the far machine got none of the host's pages
  }
}

void Class2Modem::EndCall(int code) {
  // A document still open when the call ends early is closed here, without being sent.
  if (writer_) {
    writer_->Close();
    writer_.reset();
  }
  // Code and state are both set before the trace below, as Outcome gives the final code in the
  // Ended state alone.
  finalCode_ = code;
  SetState(State::Ended);
  if (opt_.verbose) {
    Trace("line", "call over: " + Outcome().text);
  }
}

softmodem::CallOutcome Class2Modem::Outcome() const {
  softmodem::CallOutcome o;
  o.code = state_ == State::Ended ? finalCode_ : softmodem::kOutcomeNoCall;
  o.text = o.code >= 0 ? t30_completion_code_to_str(o.code) : LineText(o.code);
  o.pagesTx = farStats_.pagesTx;
  o.pagesRx = farStats_.pagesRx;
  o.bitRate = farStats_.bitRate;
  o.ecmUsed = farStats_.ecmUsed;
  o.badRows = farStats_.badRows;
  o.callSeconds = callSeconds_;
  // The role is the far machine's part in the call, so Receive counts the pages it got from the
  // host. A call that moved no page is not a success, even with a good completion code.
  const int moved = opt_.role == softmodem::Role::Receive ? o.pagesRx : o.pagesTx;
  o.success = o.code == softmodem::kOutcomeOk && moved > 0;
  return o;
}

// Builds the far end of a call: with calling set it sends the file, otherwise it answers and
// stores what it receives there.
std::unique_ptr<softmodem::RemoteFax> Class2Modem::MakeFar(bool calling,
                                                           const std::string& file) const {
  auto far =
      std::make_unique<softmodem::RemoteFax>(calling, file, false, opt_.modems, opt_.verbose);
  if (!opt_.faults.farId.empty()) {
    t30_set_tx_ident(far->T30(), opt_.faults.farId.c_str());
  }
  if (opt_.farWide) {
    // The call replaces the supported sizes as a whole, so the usual width is listed again beside
    // the 255 mm one.
    t30_set_supported_image_sizes(far->T30(), T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH |
                                                  T30_SUPPORT_UNLIMITED_LENGTH |
                                                  T30_SUPPORT_A4_LENGTH | T30_SUPPORT_B4_LENGTH);
  }
  return far;
}

// ---- output

void Class2Modem::Say(const std::string& line) {
  // Results are framed by a line end on both sides, so OK goes out as "\r\nOK\r\n".
  out_ += "\r\n" + line + "\r\n";
  if (opt_.verbose) {
    Trace("modem", line);
  }
}

std::string Class2Modem::Name(const char* class2, const char* class20) const {
  return class_ == FaxClass::Class20 ? class20 : class2;
}

std::string Class2Modem::IdReport(const char* class2, const char* class20,
                                  const std::string& id) const {
  return Name(class2, class20) + "\"" + id + "\"";
}

void Class2Modem::Trace(const char* what, const std::string& text) const {
  // The time shown is the simulated clock that Advance moves, in seconds, not the time of day.
  std::fprintf(stderr, "[%8.3f] %-5s %s\n", static_cast<double>(nowMs_) / 1000.0, what,
               Printable(text).c_str());
}

} // namespace qv::class2modem
