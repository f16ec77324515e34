// Fuzzes the modem's reply lines: the bytes are cut into lines at CR LF the way the readers
// collect them (a reply buffer that keeps its first kReplySize bytes), and each line goes through
// the result matching and the Class 2 and 2.0 report parsers: station IDs (+FCSI/+FCI,
// +FTSI/+FTI), session parameters (+FDCS/+FCS, +FDIS/+FIS), hang-up codes (+FHNG/+FHS) and the
// page and document statuses (+FPTS/+FPS, +FET). Whatever a line holds, an ID comes out
// printable, a code in range, and the negotiated values are ones the engine can use.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemReplies.h"

namespace {

bool Printable(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
      return false;
  return true;
}

void CheckLine(const std::string& reply, qv::TFaxModemRec& m) {
  const std::string line = qv::TrimControls(reply);
  if (!line.empty() && (static_cast<unsigned char>(line.front()) <= 32 ||
                        static_cast<unsigned char>(line.back()) <= 32))
    std::abort();
  for (const char* word : {"OK", "ERROR", "NO CARRIER", "CONNECT", "RING", "+FHNG", "+FHS"}) {
    const bool exact = qv::ReplyHasResult(reply, word);
    const bool starts = qv::ReplyHasResultWord(reply, word);
    // A frame or a line of other bytes never passes for a result.
    if ((exact || starts) && (!reply.empty() && static_cast<uint8_t>(reply[0]) == 0xFF))
      std::abort();
    if (exact && !starts)
      std::abort();
  }
  if (qv::ReplyHasErrorResult(reply) && !qv::ReplyHasResultWord(reply, "ERROR") &&
      !qv::ReplyHasResultWord(reply, "+FCERROR"))
    std::abort();

  const std::string id = qv::TrimReply(line);
  if (!Printable(id) || id.size() > line.size())
    std::abort();
  const std::string shown = qv::PrintableOnly(reply);
  if (!Printable(shown) || shown.size() != reply.size())
    std::abort();
  const int hangup = qv::ParseHangupCode(line);
  if (hangup < 0 || hangup > 999)
    std::abort();

  std::string params = line;
  qv::StripReplyPrefix(params);
  if (params.size() > line.size())
    std::abort();
  qv::ParseClass2Params(m, params);
  const int32_t bps = m.SessionBps;
  if (bps != 2400 && bps != 4800 && bps != 7200 && bps != 9600 && bps != 12000 && bps != 14400)
    std::abort();
  if (m.ScanTimeCode > 7 || m.MinLineBytes > 14400 * 40 / 8000)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::TFaxModemRec* modem = nullptr;
  if (qv::CreateModemData(modem) != 0)
    std::abort();
  qv::ReplyBuffer reply;
  std::string rolling;
  uint8_t crlf = 0;
  for (size_t i = 0; i < size; ++i) {
    const char ch = static_cast<char>(data[i]);
    if (reply.size() < qv::kReplySize)
      reply += std::string_view(&ch, 1);
    qv::AppendRolling(rolling, ch);
    if (rolling.size() > qv::kReplySize)
      std::abort();
    if (!qv::MatchPattern(crlf, ch, "\r\n") && i + 1 < size)
      continue;
    CheckLine(std::string(reply.view()), *modem);
    reply.clear();
  }
  qv::FreeModemData(modem);
  return 0;
}
