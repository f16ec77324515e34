// The sender's Class 1 road: dial, the answering station's frames, TSI and DCS, training, the
// page's high-speed carrier, the post-page exchange and the disconnect.
#include <string>
#include <string_view>

#include "engine/modem/ModemCommands.h"
#include "engine/sending/SenderStates.h"
#include "engine/session/FaxSession.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/FrameReader.h"
#include "engine/t30/T30Frames.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

// Every transmission goes out one T.30 turnaround (75 ms) after the signal before it (see
// SendAfterTurnaround); a repeated post-page message 500 ms after the silence. Listening needs
// no pause (the modem listens at once): the far machine's answer comes that long after ours.
constexpr int64_t kPostPagePauseMs = 500;
constexpr int32_t kPostPageReplyTicks = 54;
constexpr int32_t kHangupTicks = 26;
constexpr int kMaxPostPageTries = 3;
constexpr int kMaxTrainTries = 3;

uint8_t LastFcf(TFaxSenderRec& r) {
  return M(r).LastFcf & 0xFE;
}

// The training check goes out with V.17's long training; the receiver, trained by it, takes the
// pages that follow with the short one (T.31 code + 1). The V.27 ter and V.29 codes have one.
std::string PageModulation(std::string_view code) {
  for (std::string_view longTrain : {"73", "97", "121", "145"})
    if (code == longTrain)
      return std::to_string(std::stoi(std::string(code)) + 1);
  return std::string(code);
}

void StartTraining(TFaxSenderRec& r) {
  SendAfterTurnaround(r, "AT+FTM=" + std::string(M(r).ModulationString.view()));
}

void StartHighSpeed(TFaxSenderRec& r) {
  SendAfterTurnaround(r, "AT+FTM=" + PageModulation(M(r).ModulationString.view()));
}

void StartFrames(TFaxSenderRec& r) {
  SendAfterTurnaround(r, "AT+FTH=3");
}

// The states that write one transmission (a frame, the training check) once the modem's CONNECT
// came, then wait for its OK in the next state.
template <class Write>
void WriteOnConnect(TFaxSenderRec& r, bool line, TSendFaxState next, Write write) {
  if (!line || !ConnectCame(r))
    return;
  write();
  ResetReply(r);
  SetState(r, next);
}

// DCS (and training) again, at the modulation now chosen.
void CommandAgain(TFaxSenderRec& r) {
  StartFrames(r);
  SetState(r, sndSendDCS);
}

} // namespace

void StateClass1Set(TFaxSenderRec& r, bool line) {
  if (!line)
    return;
  if (Got(r, "OK"))
    SetState(r, sndDial);
  else
    Fail(r, errModemInitFailed);
}

void StateClass1Answer(TFaxSenderRec& r, bool line) {
  if (!line)
    return;
  if (r.BadFrame) {
    // A frame with a bad check sequence: the answering station repeats its DIS.
    SendHdlcReceive(r);
    return;
  }
  switch (TakeFrameLine(r)) {
  case FrameLine::kFinal:
    StartFrames(r);
    r.TrainTries = 0;
    SetState(r, sndSendTSI);
    break;
  case FrameLine::kOther:
    if (!HandleDialFailure(r))
      ResetReply(r);
    break;
  case FrameLine::kWaiting:
    break;
  }
}

void StateSendTSI(TFaxSenderRec& r, bool line) {
  WriteOnConnect(r, line, sndSendDCS, [&] { SendTSIFrame(r); });
}

void StateSendDCS(TFaxSenderRec& r, bool line) {
  WriteOnConnect(r, line, sndDCSDone, [&] { SendCapsFrame(r, false); });
}

void StateDCSDone(TFaxSenderRec& r, bool line) {
  if (!line || !OkCame(r))
    return;
  StartTraining(r);
  SetState(r, sndSendTCF);
}

void StateSendTCF(TFaxSenderRec& r, bool line) {
  WriteOnConnect(r, line, sndTCFDone, [&] {
    if (S(r).Options & foSoftwareFlow)
      FlowOn(r);
    SendTrainingCheck(r);
  });
}

void StateTCFDone(TFaxSenderRec& r, bool line) {
  if (!line || !Got(r, "OK"))
    return;
  if (S(r).Options & foSoftwareFlow)
    FlowOff(r);
  SendHdlcReceive(r);
  M(r).CfrSeen = false;
  SetState(r, sndTrainResult);
}

namespace {

// No answer we can read to the training: the command goes out again, a few times.
void NoTrainingAnswer(TFaxSenderRec& r) {
  // The last page refused and no answer to the training: the far machine has gone.
  if (r.PageRetries > 0 && !MorePagesToSend(r) && ReplyHasNoCarrier(r)) {
    Fail(r, errMidSession);
    return;
  }
  if (++r.TrainTries >= kMaxTrainTries) {
    Fail(r, errTrainingFailed);
    return;
  }
  CommandAgain(r);
}

} // namespace

void StateTrainResult(TFaxSenderRec& r, bool line) {
  if (!line)
    return;
  if (r.BadFrame) {
    NoTrainingAnswer(r);
    return;
  }
  switch (TakeFrameLine(r)) {
  case FrameLine::kWaiting:
    return;
  case FrameLine::kOther:
    if (ReplyHasNoCarrier(r))
      NoTrainingAnswer(r);
    else
      ResetReply(r);
    return;
  case FrameLine::kFinal:
    break;
  }
  if (M(r).CfrSeen) {
    r.TrainTries = 0;
    StartHighSpeed(r);
    SetState(r, sndPageConnect);
    return;
  }
  if (LastFcf(r) == fcfFTT) {
    // Failure to train: the next lower modulation both sides have, if any.
    if (!StepDownModulation(r)) {
      Fail(r, errTrainingFailed);
      return;
    }
    CommandAgain(r);
    return;
  }
  // Another frame (the far machine repeated its DIS, say): the command again.
  if (++r.TrainTries >= kMaxTrainTries) {
    Fail(r, errTrainingFailed);
    return;
  }
  CommandAgain(r);
}

void StatePageConnect(TFaxSenderRec& r, bool line) {
  if (!line || !ConnectCame(r))
    return;
  // A Class 1 modem sends no XON after CONNECT: the page data may follow at once.
  ArmOutFree(r, 4096);
  ArmTimeout(r, M(r).DataTimeout);
  SetState(r, sndWaitOutRoom);
}

void StatePageSent(TFaxSenderRec& r, bool line) {
  if (!line || !OkCame(r))
    return;
  M(r).Tries = 0;
  S(r).Progress = prgSendingEOP;
  SetState(r, sndPostPageCmd);
}

void StatePostPageCmd(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  if (++m.Tries > kMaxPostPageTries) {
    StatusNow(r);
    Fail(r, errTimedOut);
    return;
  }
  // The post-page message follows the page after T.30's turnaround; a repeat waits 500 ms.
  if (m.Tries == 1) {
    StartFrames(r);
  } else {
    DelayMs(kPostPagePauseMs);
    SendHdlcTransmit(r);
  }
  SetState(r, sndSendPostPage);
}

void StateSendPostPage(TFaxSenderRec& r, bool line) {
  WriteOnConnect(r, line, sndPostPageSent,
                 [&] { SendShortFrame(r, MorePagesToSend(r) ? fcfMPS : fcfEOP); });
}

void StatePostPageSent(TFaxSenderRec& r, bool line) {
  if (!line || !OkCame(r))
    return;
  SendHdlcReceive(r);
  ArmTimeout(r, kPostPageReplyTicks);
  SetState(r, sndPostPageReply);
}

void StatePostPageReply(TFaxSenderRec& r, bool line) {
  TFaxModemRec& m = M(r);
  if (!line)
    return;
  if (r.BadFrame || Got(r, "ERROR")) {
    SetState(r, sndPostPageCmd);
    return;
  }
  if (!FinalFrameCame(r))
    return;
  const bool more = MorePagesToSend(r);
  switch (LastFcf(r)) {
  case fcfMCF:
  case fcfRTP:
    if (more) {
      if (const int rc = AdvancePage(r)) {
        Fail(r, rc);
        return;
      }
    }
    // The next page (after RTP with DCS and training first) or DCN.
    if (more && LastFcf(r) == fcfMCF) {
      StartHighSpeed(r);
      SetState(r, sndPageConnect);
    } else {
      StartFrames(r);
      SetState(r, more ? sndSendDCS : sndSendDCN);
    }
    return;
  case fcfRTN: {
    // The page came out badly: retrain (one step lower when there is one) and send it again,
    // up to the retry limit.
    if (++r.PageRetries > r.RetryLimit) {
      Fail(r, errMidSession);
      return;
    }
    const uint16_t modulation = m.Modulation;
    const int32_t bps = m.SessionBps;
    if (!StepDownModulation(r)) {
      m.Modulation = modulation;
      m.SessionBps = bps;
      CalcMinLineBytes(m);
    }
    if (const int rc = RepositionCurrentPage(r)) {
      Fail(r, rc);
      return;
    }
    S(r).Progress = prgPageFailed;
    StatusNow(r);
    CommandAgain(r);
    return;
  }
  default:
    return; // the time-out sends the post-page message again
  }
}

void StateSendDCN(TFaxSenderRec& r, bool line) {
  WriteOnConnect(r, line, sndDCNSent, [&] { SendShortFrame(r, fcfDCN); });
}

void StateDCNSent(TFaxSenderRec& r, bool line) {
  if (!line || !OkCame(r))
    return;
  SendCommand(r, "ATH");
  ArmTimeout(r, kHangupTicks);
  SetState(r, sndHungUp);
}

void StateHungUp(TFaxSenderRec& r, bool line) {
  if (line && OkCame(r))
    SetState(r, sndFaxDone);
}

} // namespace qv
