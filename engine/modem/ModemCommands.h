#pragma once
// The modem command layer on the serial port: the engine's clock and delays, reading and testing
// replies, writing commands (asynchronously for the state machines, synchronously for the
// initialisation), the DTR reset, fax class detection and the switching of bit rates.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/modem/FaxClass.h"
#include "engine/modem/FaxModem.h"
#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/BoundedString.h"

namespace qv {

// Milliseconds on the engine's clock (the default clock): 64 bits, monotonic, never wraps.
int64_t Milliseconds();
// Waits ms milliseconds without letting messages run; 0 returns at once.
void DelayMs(int64_t ms);

// Raw writes to the session's port: 0 or the port's error code.
int ModemWriteChar(FaxEngineRec& rec, char ch);
int ModemWriteBlock(FaxEngineRec& rec, const uint8_t* data, std::size_t len);

// Suspends the port's trigger dispatching for its lifetime and restores the old setting.
class DispatchSuspension {
 public:
  explicit DispatchSuspension(FaxEngineRec& rec);
  ~DispatchSuspension();
  DispatchSuspension(const DispatchSuspension&) = delete;
  DispatchSuspension& operator=(const DispatchSuspension&) = delete;

 private:
  FaxEngineRec& rec_;
  bool old_;
};

// Reads while characters wait: a CR ends a non-empty line, other controls are dropped, the rest
// is appended (rolling). True when a line ended; buf keeps a part line otherwise.
bool ReadReplyLine(FaxEngineRec& rec, ReplyBuffer& buf);
// Reads one line into buf, letting one message run per poll, until the line is complete (True)
// or the modem record's ReplyTimer has expired (False).
bool WaitReplyLine(FaxEngineRec& rec, ReplyBuffer& buf);

// Empties the reply buffer, resets both matchers and restarts the reply limit (ReplyTimer and,
// in a session, TimeoutTimer) with ReplyWait ticks.
void ResetReply(FaxEngineRec& rec);
// Drops every character waiting at the port.
void DrainInput(FaxEngineRec& rec);

// Result words in the reply buffer, matched against whole lines (see ReplyHasResult); an error
// is "ERROR" or "+FCERROR".
bool ReplyHasOK(const FaxEngineRec& rec);
bool ReplyHasConnect(const FaxEngineRec& rec);
bool ReplyHasNoCarrier(const FaxEngineRec& rec);
bool ReplyHasError(const FaxEngineRec& rec);
// A state that waits for one result: true when the line is it; any other line is dropped
// (ResetReply) and the state waits on.
bool ConnectCame(FaxEngineRec& rec);
bool OkCame(FaxEngineRec& rec);
// The Class 2 hang-up report ("+FHNG:n" / "+FHS:n"); never for Class 1 (no command set).
bool ReplyHasHangup(const FaxEngineRec& rec);
int ParseHangupCode(const FaxEngineRec& rec);

// Command writers: 0 or the port's write error; on 0 the reply has been reset.
int SendChars(FaxEngineRec& rec, std::string_view s);
int SendCommand(FaxEngineRec& rec, std::string_view cmd);
int SendModulationCmd(FaxEngineRec& rec, std::string_view cmd);
int SendHdlcReceive(FaxEngineRec& rec);
int SendHdlcTransmit(FaxEngineRec& rec);
// A transmission command ("AT+FTH=3", "AT+FTM=n") one T.30 turnaround after the signal before
// it ended: a station answers 75 ms (+-20) after what it received, and TCF follows DCS, the
// next page MCF, after as long.
constexpr int64_t kTurnaroundMs = 75;
int SendAfterTurnaround(FaxEngineRec& rec, std::string_view cmd);

// The synchronous exchange: True for "OK" (or an information line followed by another line
// within the limit that is not an error), False for an error result, a time-out or a write
// error. An information line stays in the reply buffer.
bool CommandWaitOK(FaxEngineRec& rec, std::string_view cmd);

// Flushes both buffers and drops DTR and RTS for 500 ms.
void ResetModemLines(FaxEngineRec& rec);

// Asks "AT+FCLASS=?" (after a reset and the default init command when reset is set). True when
// the modem answered; the flags say which classes it listed.
bool DetectClassSupport(FaxEngineRec& rec, bool& class1, bool& class2, bool reset, bool& class20);
// Reads the class list of an "AT+FCLASS=?" answer (prefix already stripped).
void ParseClassList(std::string_view list, bool& class1, bool& class2, bool& class20);
// fcDetect: detection with a reset, the best class found stored; other values stored as given.
TFaxClass ChooseFaxClass(FaxEngineRec& rec, TFaxClass cls);

void StoreBaudRates(FaxEngineRec& rec, int32_t initBaud, int32_t normalBaud, bool switchNow);
void SwitchInitBaud(FaxEngineRec& rec, bool toNormal);
void AssignSessionPort(FaxEngineRec& rec, uint16_t port);

// Queries of the components, read from the user-interface thread. They read the copy of the
// session's counters that the last status report took (TakeProgressSnapshot), never the fields
// the step is changing.
void GetPageProgress(const FaxEngineRec& rec, uint16_t& total, uint16_t& current, int32_t& bytes,
                     int32_t& pageLength);
void GetRemoteStation(const FaxEngineRec& rec, StationIdText& id);
// The step's side: copies the counters and the remote ID for the queries above.
void TakeProgressSnapshot(FaxEngineRec& rec);
// The whole copy, for the components' other queries (progress, error, link parameters).
TFaxSessionRec::ProgressSnapshot ReadProgressSnapshot(const FaxEngineRec& rec);

} // namespace qv
