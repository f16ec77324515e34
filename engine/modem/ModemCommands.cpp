#include "engine/modem/ModemCommands.h"

#include <algorithm>
#include <string>

#include "engine/session/FaxSessionRec.h"
#include "platform/Clock.h"
#include "platform/ComPortApi.h"
#include "platform/MessageChannel.h"

namespace qv {

namespace {

uint16_t PortOf(const FaxEngineRec& rec) {
  return rec.Session->Port;
}

// Longest sleep between two polls of a synchronous wait: the user interface's messages must
// keep running while a silent modem is waited for.
constexpr int64_t kPollSliceMs = 20;

} // namespace

int64_t Milliseconds() {
  return DefaultClock().NowMs();
}

void DelayMs(int64_t ms) {
  if (ms > 0)
    DefaultClock().DelayMs(ms);
}

int ModemWriteChar(FaxEngineRec& rec, char ch) {
  return PortWriteChar(PortOf(rec), static_cast<uint8_t>(ch));
}

int ModemWriteBlock(FaxEngineRec& rec, const uint8_t* data, std::size_t len) {
  return PortWriteBlock(PortOf(rec), data, len);
}

DispatchSuspension::DispatchSuspension(FaxEngineRec& rec) : rec_(rec), old_(false) {
  PortSuspendDispatch(PortOf(rec_), old_, true);
}

DispatchSuspension::~DispatchSuspension() {
  bool ignored = false;
  PortSuspendDispatch(PortOf(rec_), ignored, old_);
}

bool ReadReplyLine(FaxEngineRec& rec, ReplyBuffer& buf) {
  const uint16_t port = PortOf(rec);
  while (PortDataWaiting(port)) {
    uint8_t byte = 0;
    if (PortReadChar(port, byte) != 0)
      break;
    const char ch = static_cast<char>(byte);
    if (ch == '\r') {
      if (!buf.empty())
        return true;
    } else if (static_cast<unsigned char>(ch) >= 32) {
      AppendRolling(buf, ch);
    }
  }
  return false;
}

bool WaitReplyLine(FaxEngineRec& rec, ReplyBuffer& buf) {
  const TickTimer& timer = rec.Modem->ReplyTimer;
  for (;;) {
    if (ReadReplyLine(rec, buf))
      return true;
    PumpOneMessage();
    // A cancel that came in with the message ends the initialisation's exchange at once.
    if (rec.Session->CancelPending || TickTimerExpired(timer))
      return false;
    // Sleeps until input comes, the limit passes or the next poll is due; a simulated line
    // answers meanwhile. A port that was closed meanwhile returns at once: the poll still waits
    // its time instead of spinning.
    const int64_t until = std::min(TicksToMs(timer.expireTicks), Milliseconds() + kPollSliceMs);
    if (!PortWaitForInput(PortOf(rec), until) && Milliseconds() < until)
      DelayMs(until - Milliseconds());
  }
}

void ResetReply(FaxEngineRec& rec) {
  TFaxModemRec& m = *rec.Modem;
  m.Reply.clear();
  m.CrLfState = 0;
  m.DleEtxState = 0;
  // Outside a session there is no time-out trigger to arm.
  if (rec.Session->TimeoutTimer != 0)
    PortArmTimerTrigger(PortOf(rec), rec.Session->TimeoutTimer, m.ReplyWait, true);
  StartTickTimer(m.ReplyTimer, m.ReplyWait);
}

void DrainInput(FaxEngineRec& rec) {
  const uint16_t port = PortOf(rec);
  uint8_t ch = 0;
  while (PortDataWaiting(port) && PortReadChar(port, ch) == 0) {
  }
}

bool ReplyHasOK(const FaxEngineRec& rec) {
  return ReplyHasResult(rec.Modem->Reply, "OK");
}
bool ReplyHasConnect(const FaxEngineRec& rec) {
  return ReplyHasResultWord(rec.Modem->Reply, "CONNECT");
}
bool ReplyHasNoCarrier(const FaxEngineRec& rec) {
  return ReplyHasResult(rec.Modem->Reply, "NO CARRIER");
}
bool ReplyHasError(const FaxEngineRec& rec) {
  return ReplyHasErrorResult(rec.Modem->Reply);
}

bool ConnectCame(FaxEngineRec& rec) {
  if (ReplyHasConnect(rec))
    return true;
  ResetReply(rec);
  return false;
}

bool OkCame(FaxEngineRec& rec) {
  if (ReplyHasOK(rec))
    return true;
  ResetReply(rec);
  return false;
}

bool ReplyHasHangup(const FaxEngineRec& rec) {
  const std::string_view word = rec.Modem->Class2Commands.HangupWord;
  if (word.empty())
    return false;
  return ReplyHasResultWord(rec.Modem->Reply, "+" + std::string(word)) ||
         ReplyHasResultWord(rec.Modem->Reply, word);
}

int ParseHangupCode(const FaxEngineRec& rec) {
  return ParseHangupCode(rec.Modem->Reply.view());
}

int SendChars(FaxEngineRec& rec, std::string_view s) {
  // One write: the same bytes on the line as one at a time with no pause between them, and the
  // command stays whole in the port's log.
  return ModemWriteBlock(rec, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

namespace {

int SendAfter(FaxEngineRec& rec, int64_t pauseMs, std::string_view cmd) {
  DelayMs(pauseMs);
  std::string line(cmd);
  line += '\r';
  const int err = SendChars(rec, line);
  if (err == 0)
    ResetReply(rec);
  return err;
}

} // namespace

int SendCommand(FaxEngineRec& rec, std::string_view cmd) {
  return SendAfter(rec, 100, cmd);
}
int SendModulationCmd(FaxEngineRec& rec, std::string_view cmd) {
  return SendAfter(rec, 40, cmd);
}
// Listening needs no silence before it: the far machine's frame (or the next one of a
// sequence) may follow at once, and a pause only risks its start.
int SendHdlcReceive(FaxEngineRec& rec) {
  return SendAfter(rec, 0, "AT+FRH=3");
}
int SendHdlcTransmit(FaxEngineRec& rec) {
  return SendAfter(rec, 40, "AT+FTH=3");
}
int SendAfterTurnaround(FaxEngineRec& rec, std::string_view cmd) {
  return SendAfter(rec, kTurnaroundMs, cmd);
}

bool CommandWaitOK(FaxEngineRec& rec, std::string_view cmd) {
  TFaxModemRec& m = *rec.Modem;
  if (SendCommand(rec, cmd) != 0)
    return false;
  bool result = false;
  {
    const DispatchSuspension suspended(rec);
    for (;;) {
      m.Reply.clear();
      if (!WaitReplyLine(rec, m.Reply))
        break;
      PumpOneMessage();
      if (m.Reply == cmd)
        continue; // the modem's echo
      if (ReplyHasError(rec))
        break;
      if (ReplyHasResult(m.Reply, "OK")) {
        result = true;
        break;
      }
      // An information line: it stays in Reply; the line after it must come within the limit,
      // and an error there is still the modem refusing the command.
      ReplyBuffer scratch;
      result = WaitReplyLine(rec, scratch) && !ReplyHasErrorResult(scratch);
      break;
    }
    DrainInput(rec);
  }
  return result;
}

void ResetModemLines(FaxEngineRec& rec) {
  const uint16_t port = PortOf(rec);
  PortFlushInput(port);
  PortFlushOutput(port);
  PortSetModemLines(port, false, false);
  DelayMs(500);
  PortSetModemLines(port, true, true);
  DelayMs(500);
}

void ParseClassList(std::string_view list, bool& class1, bool& class2, bool& class20) {
  class1 = class2 = class20 = false;
  std::string item;
  auto take = [&]() {
    if (item == "1" || item == "1.0")
      class1 = true;
    if (item == "2")
      class2 = true;
    if (item == "2.0")
      class20 = true;
    item.clear();
  };
  for (char c : list) {
    if ((c >= '0' && c <= '9') || c == '.') {
      item += c;
    } else if (c == ',') {
      take();
    }
    // Blanks, parentheses and quotes around the list are not part of an item.
  }
  take();
}

bool DetectClassSupport(FaxEngineRec& rec, bool& class1, bool& class2, bool reset, bool& class20) {
  TFaxModemRec& m = *rec.Modem;
  class1 = class2 = class20 = false;
  const DispatchSuspension suspended(rec);
  if (reset) {
    bool gotOk = false;
    for (int attempt = 0; attempt < 2 && !gotOk; ++attempt) {
      ResetModemLines(rec);
      if (!CommandWaitOK(rec, m.DefaultInitString))
        return false;
      gotOk = ReplyHasResult(m.Reply, "OK");
    }
    if (!gotOk)
      return false;
  }
  if (!CommandWaitOK(rec, "AT+FCLASS=?"))
    return false;
  // A bare OK lists no class: only an information line says what the modem supports.
  if (ReplyHasResult(m.Reply, "OK"))
    return true;
  std::string list(m.Reply.view());
  StripReplyPrefix(list);
  m.Reply = list;
  ParseClassList(list, class1, class2, class20);
  return true;
}

TFaxClass ChooseFaxClass(FaxEngineRec& rec, TFaxClass cls) {
  if (cls == fcDetect) {
    bool c1 = false, c2 = false, c20 = false;
    cls = DetectClassSupport(rec, c1, c2, true, c20) ? BestFaxClass(c1, c2, c20) : fcUnknown;
  }
  rec.Session->FaxClass = cls;
  return cls;
}

void StoreBaudRates(FaxEngineRec& rec, int32_t initBaud, int32_t normalBaud, bool switchNow) {
  TFaxModemRec& m = *rec.Modem;
  m.InitBaud = initBaud;
  if (normalBaud == 0) {
    ParityMode parity = pNone;
    int dataBits = 8, stopBits = 1;
    PortGetLineSettings(PortOf(rec), normalBaud, parity, dataBits, stopBits);
  }
  m.NormalBaud = normalBaud;
  if (switchNow)
    SwitchInitBaud(rec, false);
}

void SwitchInitBaud(FaxEngineRec& rec, bool toNormal) {
  TFaxModemRec& m = *rec.Modem;
  if (m.InitBaud == 0)
    return;
  if (toNormal && m.AtInitBaud) {
    WaitTicks(9);
    PortSetBaudOnly(PortOf(rec), m.NormalBaud);
    m.AtInitBaud = false;
  } else if (!toNormal && !m.AtInitBaud) {
    WaitTicks(9);
    PortSetBaudOnly(PortOf(rec), m.InitBaud);
    m.AtInitBaud = true;
  }
}

void AssignSessionPort(FaxEngineRec& rec, uint16_t port) {
  rec.Session->Port = port;
}

void GetPageProgress(const FaxEngineRec& rec, uint16_t& total, uint16_t& current, int32_t& bytes,
                     int32_t& pageLength) {
  const TFaxSessionRec& s = *rec.Session;
  // The step may be changing the live fields: read the copy of the last status report.
  TFaxSessionRec::ProgressSnapshot snap;
  {
    const std::lock_guard<std::mutex> g(s.SnapshotLock);
    snap = s.Snapshot;
  }
  if (s.IsSender) {
    total = snap.PageCount;
    current = snap.SendingCover ? 0 : static_cast<uint16_t>(snap.Page);
    int32_t queued = static_cast<int32_t>(PortOutUsed(s.Port));
    if (queued == 1)
      queued = 0; // a single queued byte counts as none
    bytes = snap.BytesDone - queued;
    if (bytes < 0)
      bytes = 0;
    pageLength = snap.PageLength;
  } else {
    total = 0;
    current = static_cast<uint16_t>(snap.Page);
    bytes = snap.BytesDone;
    pageLength = 0;
  }
}

void GetRemoteStation(const FaxEngineRec& rec, StationIdText& id) {
  const std::lock_guard<std::mutex> g(rec.Session->SnapshotLock);
  id = rec.Session->Snapshot.RemoteID;
}

TFaxSessionRec::ProgressSnapshot ReadProgressSnapshot(const FaxEngineRec& rec) {
  const std::lock_guard<std::mutex> g(rec.Session->SnapshotLock);
  return rec.Session->Snapshot;
}

void TakeProgressSnapshot(FaxEngineRec& rec) {
  TFaxSessionRec& s = *rec.Session;
  const std::lock_guard<std::mutex> g(s.SnapshotLock);
  s.Snapshot.Page = s.Page;
  s.Snapshot.BytesDone = s.BytesDone;
  s.Snapshot.PageLength = s.PageLength;
  s.Snapshot.PageCount = rec.Modem ? rec.Modem->ApfHeader.PageCount : 0;
  s.Snapshot.SendingCover = s.SendingCover;
  s.Snapshot.RemoteID = s.RemoteID;
  s.Snapshot.Progress = s.Progress;
  s.Snapshot.ErrorCode = s.ErrorCode;
  s.Snapshot.DialAttempt = s.DialAttempt;
  if (const TFaxModemRec* m = rec.Modem) {
    s.Snapshot.LinkBps = m->SessionBps;
    s.Snapshot.Fine = m->Fine;
    s.Snapshot.Wide = m->Wide;
    s.Snapshot.Ecm = m->Ecm;
    s.Snapshot.HangupCode = m->HangupCode;
  }
}

} // namespace qv
