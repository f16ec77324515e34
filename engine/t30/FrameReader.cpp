/*
 * Splits the bytes a Class 1 modem sends into text lines and HDLC frames. ReadReply takes lines
 * from ReadReplyLine; a CONNECT in a frame-listening state starts the FrameReader, and the waiting
 * bytes then go to Feed until DLE ETX. The next line is the modem's verdict: on OK the frame goes
 * to HandleFrame, otherwise it is reported as bad. TakeFrameLine and FinalFrameCame use the modem
 * record's FinalFrame flag to tell the last frame's OK from an earlier one.
 */
#include "engine/t30/FrameReader.h"

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/modem/ModemReplies.h"
#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/Class1T30.h"
#include "platform/ComPortApi.h"

namespace qv {

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;

} // namespace

void FrameReader::Start() {
  InFrame = true;
  Dle = false;
  TooLong = false;
  Bytes.clear();
}

void FrameReader::Feed(uint8_t b) {
  if (Dle) {
    Dle = false;
    if (b == kEtx) {
      InFrame = false;
      Pending = true;
      return;
    }
    // A doubled DLE falls through and is stored once below.
    if (b != kDle)
      return; // another DLE pair carries no frame byte
  } else if (b == kDle) {
    Dle = true;
    return;
  }
  // An overlong frame is still read up to its DLE ETX, so that its tail is not taken for reply
  // lines.
  if (Bytes.size() >= kReplySize)
    TooLong = true;
  else
    Bytes += static_cast<char>(b);
}

std::string FrameReader::Delivered() const {
  // Address, control and FCF at the least, and the two check-sequence bytes.
  if (TooLong || Bytes.size() < 5)
    return {};
  std::string raw;
  // The last two bytes, the check sequence, are left out: FF 13 84 plus two check bytes gives FF
  // 13 84 10 03.
  for (std::size_t i = 0; i + 2 < Bytes.size(); ++i) {
    raw += Bytes[i];
    if (static_cast<uint8_t>(Bytes[i]) == kDle)
      raw += Bytes[i];
  }
  raw += static_cast<char>(kDle);
  raw += static_cast<char>(kEtx);
  // Doubling can push a frame that fitted past the limit, hence this second check.
  return raw.size() > kReplySize ? std::string() : raw;
}

bool ReadReplyLine(FaxEngineRec& rec, FrameReader& hdlc) {
  TFaxModemRec& m = *rec.Modem;
  const uint16_t port = rec.Session->Port;
  while (PortDataWaiting(port)) {
    uint8_t b = 0;
    if (PortReadChar(port, b) != 0)
      break;
    if (hdlc.InFrame) {
      hdlc.Feed(b);
      continue;
    }
    const char ch = static_cast<char>(b);
    if (m.Reply.size() < kReplySize)
      m.Reply += std::string_view(&ch, 1);
    // Reply and the match state live in the modem record, so a line cut between two calls
    // continues where it stopped.
    if (!MatchPattern(m.CrLfState, ch, "\r\n"))
      continue;
    m.Reply = TrimControls(m.Reply.view());
    if (!m.Reply.empty())
      return true;
  }
  return false;
}

ReplyRead ReadReply(FaxEngineRec& rec, FrameReader& hdlc, bool listeningForFrames) {
  TFaxModemRec& m = *rec.Modem;
  ReplyRead read;
  if (!ReadReplyLine(rec, hdlc))
    return read;
  read.kind = ReplyKind::kLine;
  if (hdlc.Pending) {
    hdlc.Pending = false;
    if (!ReplyHasOK(rec)) {
      read.kind = ReplyKind::kBadFrame;
      return read;
    }
    const std::string raw = hdlc.Delivered();
    if (raw.empty()) {
      m.Reply = "OK";
      return read;
    }
    // HandleFrame takes the frame from Reply, so the frame replaces the OK line there.
    m.Reply = raw;
    read.kind = ReplyKind::kFrame;
    read.frameCode = HandleFrame(rec, read.retrain, m.FinalFrame);
    return read;
  }
  if (ReplyHasError(rec))
    read.kind = ReplyKind::kError;
  else if (ReplyHasHangup(rec))
    read.kind = ReplyKind::kHangup;
  else if (listeningForFrames && ReplyHasConnect(rec))
    hdlc.Start(); // the frame's bytes follow raw up to DLE ETX: no line rules apply to them
  return read;
}

FrameLine TakeFrameLine(FaxEngineRec& rec) {
  TFaxModemRec& m = *rec.Modem;
  if (ReplyHasConnect(rec)) {
    ResetReply(rec);
    return FrameLine::kWaiting;
  }
  if (!ReplyHasOK(rec))
    return FrameLine::kOther;
  if (!m.FinalFrame) {
    SendHdlcReceive(rec);
    return FrameLine::kWaiting;
  }
  // Cleared so that a later OK is not taken for another final frame.
  m.FinalFrame = false;
  return FrameLine::kFinal;
}

bool FinalFrameCame(FaxEngineRec& rec) {
  switch (TakeFrameLine(rec)) {
  case FrameLine::kFinal:
    return true;
  case FrameLine::kOther:
    ResetReply(rec);
    break;
  case FrameLine::kWaiting:
    break;
  }
  return false;
}

} // namespace qv
