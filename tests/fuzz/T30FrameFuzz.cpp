// Fuzzes the T.30 frames a remote fax machine sends, as they arrive after the modem's CONNECT:
// every frame up to its DLE ETX goes through the Class 1 frame interpretation (CSI/TSI, DIS, DCS
// and the short commands) on a modem whose own modulations and page the first byte picks. After
// each frame the negotiated values are ones the sender can use and the remote's ID is printable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemReplies.h"
#include "engine/modem/ModulationTable.h"
#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/T30Frames.h"
#include "platform/ErrorCodes.h"

namespace {

void CheckNegotiated(const qv::TFaxModemRec& m, const qv::TFaxSessionRec& s) {
  if (m.Modulation > qv::kModulationCount || m.ScanTimeCode > 7 || !m.Reply.empty())
    std::abort();
  if (m.Modulation > 0 && m.SessionBps != qv::ModulationInfo(m.Modulation).Bps)
    std::abort();
  // At most 40 ms of the fastest rate per line.
  if (m.MinLineBytes > 14400 * 40 / 8000)
    std::abort();
  const std::string id(s.RemoteID.view());
  if (id.size() > qv::kStationIdLength || qv::PrintableOnly(id) != id)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  qv::TFaxModemRec* modem = nullptr;
  if (qv::CreateModemData(modem) != 0)
    std::abort();
  qv::TFaxSessionRec session;
  qv::FaxEngineRec rec;
  rec.Session = &session;
  rec.Modem = modem;
  const uint8_t settings = data[0];
  for (int i = 1; i <= qv::kModulationCount; ++i)
    modem->OwnModulations[i] = (settings >> (i - 1)) & 1;
  modem->ResolutionChar = (settings & 0x40) ? '1' : '0';
  modem->DesiredBPS = (settings & 0x80) ? 14400 : 9600;

  // The frames as the modem delivers them, each ended by DLE ETX; a doubled DLE is a data byte.
  std::string frame;
  bool dle = false;
  for (size_t i = 1; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    frame += c;
    const bool ends = dle && data[i] == qv::kEtx;
    dle = !dle && data[i] == qv::kDle;
    if (!ends && i + 1 < size)
      continue;
    modem->Reply = frame.substr(0, qv::kReplySize);
    bool retrain = false, final = false;
    const int rc = qv::HandleFrame(rec, retrain, final);
    if (rc != 0 && rc != qv::errCancelled && rc != qv::errRemoteIncompatible)
      std::abort();
    CheckNegotiated(*modem, session);
    frame.clear();
    dle = false;
  }
  qv::FreeModemData(modem);
  return 0;
}
