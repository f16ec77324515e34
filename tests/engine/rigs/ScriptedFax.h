#pragma once
// A fax component over a small state machine of the test's own, so that the common component
// (events, partners, teardown, handler failures) is tested without the sender or receiver: per
// fax it asks for the next fax (a receiver also for a name), dials, reports the remote's ID and
// half a page, sends the page and logs the end; a sender logs the start before it dials, a
// receiver once it has the remote's ID. A cancel, a time-out or an error logs the failure and
// ends the session.
//
// Modem side: "ATZ" and "AT+PAGE" are answered "OK" and "ATD..." "CONNECT" by the repliers the
// tests give (ScriptedLine), so a silent replier leaves the session waiting mid-page.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/FaxComponent.h"
#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/session/FaxSession.h"
#include "platform/ComPort.h"
#include "platform/SerialBackendMemory.h"

namespace qvtest {

struct ScriptedRec : qv::FaxEngineRec {
  enum State { kAsk, kConnect, kPage, kAbort, kIdle };
  State state = kAsk;
  bool receiver = false;
  int faxesDone = 0;
};

inline void ScriptedInit(qv::FaxEngineRec& base) {
  auto& r = static_cast<ScriptedRec&>(base);
  qv::TFaxSessionRec& s = *r.Session;
  r.state = ScriptedRec::kAsk;
  s.ErrorCode = 0;
  s.Progress = r.receiver ? qv::prgWaitingForCall : qv::prgInitializing;
  qv::PostStatus(r, true, false);
  if (!qv::CommandWaitOK(r, "ATZ") && !s.CancelPending)
    qv::SetSessionError(r, qv::errModemInitFailed);
  s.ModemReady = true;
}

inline void ScriptedStep(qv::FaxWindow, uint32_t msg, uint32_t trigger, int32_t lParam) {
  using namespace qv;
  auto* rp = static_cast<ScriptedRec*>(SessionOfLParam(lParam));
  if (!rp)
    return;
  ScriptedRec& r = *rp;
  TFaxSessionRec& s = *r.Session;
  if (!AcceptTrigger(s, msg, trigger) || r.state == ScriptedRec::kAbort ||
      r.state == ScriptedRec::kIdle)
    return;
  const TFaxLogCode started = r.receiver ? lcReceiveStarted : lcTransmitStarted;
  const TFaxLogCode finished = r.receiver ? lcReceiveFinished : lcTransmitFinished;
  const TFaxLogCode failed = r.receiver ? lcReceiveFailed : lcTransmitFailed;
  for (;;) {
    if (TakeEndingRequest(r, msg))
      r.state = ScriptedRec::kAbort;
    else
      TakePeriodicStatus(r, trigger);
    switch (r.state) {
    case ScriptedRec::kAsk:
      if (!AskNextFax(r)) {
        PostStatus(r, false, true);
        EndSession(r);
        r.state = ScriptedRec::kIdle;
        return;
      }
      if (r.receiver)
        AskFileName(r);
      else
        PostLogCode(r, started);
      s.Progress = r.receiver ? prgAnswering : prgDialing;
      SendCommand(r, "ATD" + s.PhoneNumber.str());
      r.state = ScriptedRec::kConnect;
      return;
    case ScriptedRec::kConnect:
    case ScriptedRec::kPage:
      if (trigger == s.TimeoutTimer) {
        SetSessionError(r, r.state == ScriptedRec::kConnect ? errNoConnection : errMidSession);
        r.state = ScriptedRec::kAbort;
        continue;
      }
      if (trigger != s.DataTrigger || !ReadReplyLine(r, r.Modem->Reply))
        return;
      if (r.state == ScriptedRec::kConnect && ReplyHasConnect(r)) {
        s.RemoteID = "FAR STATION";
        s.Progress = prgGotStationID;
        PostStatus(r, false, false);
        if (r.receiver)
          PostLogCode(r, started); // a receiver knows the caller's ID by now
        s.Page = 1;
        s.PageLength = 1000;
        s.BytesDone = 505;
        s.Progress = r.receiver ? prgReceivingData : prgSendingData;
        PostStatus(r, false, false);
        SendCommand(r, "AT+PAGE");
        r.state = ScriptedRec::kPage;
        return;
      }
      if (r.state == ScriptedRec::kPage && ReplyHasOK(r)) {
        ++r.faxesDone;
        s.Progress = prgFinished;
        PostStatus(r, false, false);
        PostLogCode(r, finished);
        r.state = ScriptedRec::kAsk;
        trigger = s.DataTrigger;
        continue;
      }
      ResetReply(r);
      return;
    case ScriptedRec::kAbort:
      PostLogCode(r, failed);
      s.Progress = prgUserAbort;
      PostStatus(r, false, true);
      EndSession(r);
      r.state = ScriptedRec::kIdle;
      return;
    case ScriptedRec::kIdle:
      return;
    }
  }
}

// The component: a send role with the send details, or a receive role that names each call's
// file. It hands out `faxes` numbers, one per query.
class ScriptedFax : public qv::TQvCustomAbstractFax, public qv::SendFaxDetails {
 public:
  explicit ScriptedFax(bool receiver, qv::Clock& clock = qv::DefaultClock())
      : TQvCustomAbstractFax(receiver ? qv::FaxRole::kReceive : qv::FaxRole::kSend, clock) {
    rec_.receiver = receiver;
    qv::CreateSession(rec_, "OWN STATION", 0, &Channel());
    qv::CreateModemData(rec_.Modem);
    rec_.Session->IsSender = !receiver;
    AttachEngine(&rec_, ScriptedInit, ScriptedStep);
  }
  ~ScriptedFax() override {
    DetachEngine();
    qv::FreeModemData(rec_.Modem);
    qv::FreeSession(rec_);
  }

  void Begin() {
    CheckPort();
    StartSession();
  }
  ScriptedRec& Rec() { return rec_; }
  const qv::SendFaxDetails* SendDetails() const override { return IsSender() ? this : nullptr; }
  const std::string& PhoneNumber() const override { return phone; }
  const std::string& CoverFile() const override { return cover_; }
  uint16_t DialAttempt() const override { return 1; }
  uint16_t DialRetryWait() const override { return retryWait; }

  int faxes = 1;
  std::string phone = "5551234";
  uint16_t retryWait = 60;
  std::string fileName = "FAX0001.APF";
  std::function<void(uint32_t msg)> onQuery; // may throw
  std::vector<uint32_t> queries;

 protected:
  intptr_t AnswerQuery(uint32_t msg) override {
    queries.push_back(msg);
    if (onQuery)
      onQuery(msg);
    if (msg == qv::WM_FAXQUERYNEXT) {
      if (faxes <= 0)
        return 0;
      --faxes;
      SetFaxFile(IsSender() ? "/faxes/out/LETTER.APF" : "");
      return qv::StoreNextFax(rec_, phone, FaxFile(), cover_) ? 1 : 0;
    }
    if (msg == qv::WM_FAXQUERYNAME) {
      SetFaxFile(fileName);
      qv::StoreFileName(rec_, fileName);
    }
    return 0;
  }

 private:
  ScriptedRec rec_;
  std::string cover_;
};

// What the scripted modem answers: CONNECT to a dial, OK to the page (or silence, so that the
// session waits mid-page), the three classes to the class query, OK to the rest.
inline std::string ModemReply(const std::string& cmd, bool pageOk = true) {
  if (cmd.rfind("ATD", 0) == 0)
    return "\r\nCONNECT\r\n";
  if (cmd == "AT+PAGE")
    return pageOk ? "\r\nOK\r\n" : "";
  if (cmd == "AT+FCLASS=?")
    return "\r\n0,1,2,2.0\r\n\r\nOK\r\n";
  return "\r\nOK\r\n";
}

// That modem on a line in memory, for a port with its own dispatcher thread on the system clock.
struct ThreadedLine {
  explicit ThreadedLine(bool pageOk) : line(std::make_shared<qv::SerialBackendMemory>()) {
    line->SetOnHostOutput([this, pageOk] {
      for (char c : line->PeerReadAll()) {
        if (c != '\r') {
          pending += c;
          continue;
        }
        const std::string answer = ModemReply(pending, pageOk);
        pending.clear();
        if (!answer.empty())
          line->PeerWrite(answer);
      }
    });
    port.SetBackend(line);
    port.SetOpen(true);
  }
  ~ThreadedLine() {
    port.SetOpen(false);
    line->SetOnHostOutput(nullptr);
  }
  std::shared_ptr<qv::SerialBackendMemory> line;
  std::string pending;
  qv::TQvComPort port;
};

} // namespace qvtest
