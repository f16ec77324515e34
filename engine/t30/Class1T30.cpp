/*
 * Carries the T.30 exchange over a Class 1 modem: it finds the modem's modulations, writes frames
 * and training data, and turns received frames into session state. The modulation index in the
 * modem record links these parts. Probing fills OwnModulations, a received DIS fills
 * RemoteModulations and picks a shared index, and StepDownModulation moves to a lower one.
 * SendCapsFrame announces the current index and SendTrainingCheck sizes its data by SessionBps, so
 * the choice has to be made before either runs.
 */
#include "engine/t30/Class1T30.h"

#include <algorithm>
#include <string>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/T30Frames.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

void SetModulation(TFaxModemRec& m, int index) {
  m.Modulation = static_cast<uint16_t>(index);
  m.SessionBps = ModulationInfo(index).Bps;
}

void WriteFrame(FaxEngineRec& rec, bool final, uint8_t fcf, const std::vector<uint8_t>& fif) {
  // The 20 ms pause comes first, then the frame in one piece so nothing can come in between.
  DelayMs(20);
  const std::vector<uint8_t> bytes = BuildFrame(final, fcf, fif);
  ModemWriteBlock(rec, bytes.data(), bytes.size());
}

} // namespace

// Indexes 1 and 2 are taken as present without asking; when no list arrives they stay the only
// ones and Modulation stays 1. Without an OK to the class command the earlier values are kept.
void ProbeClass1Modulations(FaxEngineRec& rec, bool send) {
  TFaxModemRec& m = *rec.Modem;
  if (!CommandWaitOK(rec, "AT+FCLASS=1"))
    return;
  m.OwnModulations.fill(false);
  m.OwnModulations[1] = m.OwnModulations[2] = true;
  m.Modulation = 1;

  SendCommand(rec, send ? "AT+FTM=?" : "AT+FRM=?");
  StartTickTimer(m.ReplyTimer, m.ReplyWait);
  const DispatchSuspension suspended(rec);
  for (;;) {
    m.Reply.clear();
    const bool line = WaitReplyLine(rec, m.Reply);
    if (line && m.Reply.view().find(',') != std::string_view::npos) {
      // The answer is a list of T.31 modulation codes; each index is there when its own code is.
      std::string list = "," + std::string(m.Reply.view()) + ",";
      // With everything but digits turned into commas, only whole codes match: in ",24,48,96," the
      // search for ",48," succeeds and ",4," does not.
      for (char& c : list)
        if (c < '0' || c > '9')
          c = ',';
      for (int i = 3; i <= kModulationCount; ++i) {
        const std::string code = "," + std::string(ModulationInfo(i).Code) + ",";
        m.OwnModulations[i] = list.find(code) != std::string::npos;
      }
      for (int i = 1; i <= kModulationCount; ++i)
        if (m.OwnModulations[i])
          m.Modulation = static_cast<uint16_t>(i);
    }
    if (!line)
      return;
    // Once a line has come, the wait for the next one is limited to 36 ticks.
    StartTickTimer(m.ReplyTimer, 36);
    if (ReplyHasResult(m.Reply.view(), "OK") || ReplyHasError(rec))
      return;
  }
}

// A DIS lists what the far side can do, so a choice is made here; a DCS states what it will send,
// so its rate, resolution and width are taken as given.
void DecodeCapabilities(FaxEngineRec& rec, bool isDIS, uint8_t byte2, uint8_t byte3) {
  TFaxModemRec& m = *rec.Modem;
  m.RemoteModulations.fill(false);
  m.RemoteModulations[1] = m.RemoteModulations[2] = true;
  if (isDIS) {
    const RemoteRates offered = DecodeDisRates(byte2);
    for (int i = 1; i <= kModulationCount; ++i)
      m.RemoteModulations[i] = offered.Index[i];
    int best = 1;
    // Picks the highest index both sides have within DesiredBPS. If 1 to 4 are shared and only 4
    // is too fast, the result is 3; if none fits, index 1 is used whatever the limit.
    for (int i = kModulationCount; i >= 1; --i) {
      if (m.OwnModulations[i] && m.RemoteModulations[i] && ModulationInfo(i).Bps <= m.DesiredBPS) {
        best = i;
        break;
      }
    }
    SetModulation(m, best);
    m.Fine = m.ResolutionChar == '1';
    m.Wide = PageIsWide(m);
    m.RemoteFine = (byte2 & 0x40) != 0;
    // Bits 17-18: 215 mm only (0), also 255 mm (1), also 255 and 303 mm (2), invalid (3).
    const uint8_t widths = byte3 & 0x03;
    m.RemoteWide = widths == 0x01 || widths == 0x02;
  } else {
    const DcsRate chosen = DecodeDcsRate(byte2);
    SetModulation(m, chosen.Index);
    m.ModulationString = chosen.Code;
    m.Fine = (byte2 & 0x40) != 0;
    m.Wide = (byte3 & 0x03) == 0x01;
  }
  m.Ecm = false;
  m.ScanTimeCode = static_cast<uint8_t>(ScanTimeCodeFromBits(byte3));
  CalcMinLineBytes(m);
}

// Searches below the current index for one both sides have: from 5, with 4 missing on either side,
// it takes 3 if shared. Index 0 means none is left, and SessionBps then keeps its last value.
bool StepDownModulation(FaxEngineRec& rec) {
  TFaxModemRec& m = *rec.Modem;
  int i = m.Modulation;
  // Starting one past the table lets the first decrement test its last entry.
  if (i > kModulationCount)
    i = kModulationCount + 1;
  do {
    --i;
  } while (i > 0 && !(m.OwnModulations[i] && m.RemoteModulations[i]));
  m.Modulation = static_cast<uint16_t>(i < 0 ? 0 : i);
  const bool found = m.Modulation > 0;
  if (found)
    m.SessionBps = ModulationInfo(m.Modulation).Bps;
  CalcMinLineBytes(m);
  return found;
}

void StartHdlcFrame(FaxEngineRec& rec, bool final) {
  DelayMs(20);
  ModemWriteChar(rec, static_cast<char>(kHdlcAddress));
  ModemWriteChar(rec, static_cast<char>(final ? kControlFinal : kControlNotFinal));
}

void SendDleEtx(FaxEngineRec& rec) {
  ModemWriteChar(rec, static_cast<char>(kDle));
  ModemWriteChar(rec, static_cast<char>(kEtx));
}

void SendShortFrame(FaxEngineRec& rec, uint8_t fcf) {
  WriteFrame(rec, true, fcf, {});
}

// The frame is marked not final, so another must follow it; the one from SendCapsFrame is final.
void SendTSIFrame(FaxEngineRec& rec) {
  WriteFrame(rec, false, fcfTSI, BuildStationIdField(rec.Session->StationID.view()));
}

void SendCSIFrame(FaxEngineRec& rec) {
  WriteFrame(rec, false, fcfCSI, BuildStationIdField(rec.Session->StationID.view()));
}

void SendCapsFrame(FaxEngineRec& rec, bool isDIS) {
  TFaxModemRec& m = *rec.Modem;
  if (isDIS) {
    WriteFrame(rec, true, fcfDIS, BuildDisFif(m.Modulation));
    return;
  }
  m.ModulationString = ModulationInfo(m.Modulation).Code;
  WriteFrame(rec, true, fcfDCS,
             BuildDcsFif(m.Modulation, m.ResolutionChar == '1', m.ScanTimeCode, PageIsWide(m)));
}

// ZeroArea must hold at least n bytes. DLE ETX tells the modem that the data has ended.
void SendTrainingCheck(FaxEngineRec& rec) {
  TFaxModemRec& m = *rec.Modem;
  const std::size_t n = TrainingCheckLength(m.SessionBps);
  std::fill(m.ZeroArea.begin(), m.ZeroArea.begin() + static_cast<std::ptrdiff_t>(n), 0);
  ModemWriteBlock(rec, m.ZeroArea.data(), n);
  SendDleEtx(rec);
}

// An invalid frame leaves final as the caller set it, resets the reply and returns 0.
int HandleFrame(FaxEngineRec& rec, bool& retrain, bool& final) {
  TFaxModemRec& m = *rec.Modem;
  TFaxSessionRec& s = *rec.Session;
  retrain = false;
  int result = 0;
  const T30Frame f = ParseFrame(m.Reply.view());
  if (f.Valid) {
    final = f.Final;
    m.FinalFrame = f.Final;
    m.LastFcf = f.Fcf;
    // Each field is read only when the frame is long enough to hold it; a frame too short for
    // its information field is taken as carrying none.
    const bool hasCaps = f.Fif.size() >= 3;
    // The lowest bit is masked off, so 0x43 is handled as 0x42, while LastFcf keeps the unmasked
    // code.
    switch (f.Fcf & 0xFE) {
    case 0x40:
    case 0x42:
      s.RemoteID = RemoteIdFromField(f.Fif.data(), f.Fif.size());
      s.Progress = prgGotStationID;
      m.StatusNow = true;
      break;
    case 0x44:
    case 0x4C:
      retrain = true;
      break;
    case 0x80:
      if (!hasCaps)
        break;
      DecodeCapabilities(rec, true, f.Fif[1], f.Fif[2]);
      // Has to follow DecodeCapabilities, which sets RemoteFine and RemoteWide from this frame.
      if ((PageIsFine(m) && !m.RemoteFine) || (PageIsWide(m) && !m.RemoteWide))
        return errRemoteIncompatible;
      s.Progress = prgGettingParams;
      m.StatusNow = true;
      break;
    case 0x82:
      if (!hasCaps)
        break;
      DecodeCapabilities(rec, false, f.Fif[1], f.Fif[2]);
      s.Progress = prgGettingParams;
      m.StatusNow = true;
      break;
    case 0x84:
      m.CfrSeen = true;
      break;
    case 0xFA:
      result = errCancelled;
      break;
    default:
      break;
    }
  }
  ResetReply(rec);
  return result;
}

} // namespace qv
