#pragma once
// The state one fax component's engine keeps for its sessions, shared by every layer of the
// engine: the modem command layer and the Class 1 layer read its port and write its error and
// progress, the sender and receiver keep their counters, names and identifiers in it, the session
// layer starts and ends sessions with it, and the fax components set and read it through their
// properties. It lives for the component's lifetime and is not cleared between sessions.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/modem/FaxClass.h"
#include "platform/BoundedString.h"
#include "platform/ErrorCodes.h"

namespace qv {

// The component's handler window: the target of every engine message. The engine only passes it
// on; the message channel decides what it points to.
using FaxWindow = void*;

// The state-machine procedure of a running session, in the port's trigger-handler shape:
// window (unused by the state machines), message, trigger handle, and lParam whose high 16 bits
// are the port handle.
using FaxStepProc = void (*)(FaxWindow Window, uint32_t Msg, uint32_t Trigger, int32_t LParam);

// Bits of TFaxSessionRec::Options; no other bits are defined.
constexpr uint16_t foAbortNoConnect = 1;
constexpr uint16_t foExitOnError = 2;
constexpr uint16_t foSoftwareFlow = 8;

struct TFaxSessionRec {
  TFaxSessionRec() = default;
  // The record as a component's constructor makes it: own station ID (cut at 20), the port
  // handle (0 until the start check stores one) and the handler window.
  TFaxSessionRec(std::string_view stationId, uint16_t port, FaxWindow window);

  TFaxSessionRec(const TFaxSessionRec&) = delete;
  TFaxSessionRec& operator=(const TFaxSessionRec&) = delete;

  // The session error as a code: only the low 16 bits of ErrorCode count.
  int16_t SessionError() const { return AsErrorCode(ErrorCode); }

  uint32_t DataTrigger = 0;    // always 0: setting the port's available level yields handle 0
  uint32_t StatusTimer = 0;    // timer of the periodic status report
  uint32_t TimeoutTimer = 0;   // timer of the current state's time limit
  uint32_t OutFreeTrigger = 0; // output buffer has at least N bytes free
  uint32_t OutUsedTrigger = 0; // output buffer holds at most N bytes
  uint32_t CancelTimer = 0;    // armed with 0 ticks by a cancel, so the abort runs as a step
  uint32_t StatusInterval = 1; // seconds between status reports
  FaxWindow Window = nullptr;
  uint16_t Port = 0;
  FaxStepProc StepProc = nullptr;
  uint32_t StepMsg = 0; // the message of the step under way (a cancel or a lost line ends it)
  bool IsSender = false;
  bool SendingCover = false;
  bool ModemReady = false;    // the modem has been set up; cleared when a session stops
  uint16_t DialAttempts = 1;  // 0 = without limit
  uint16_t DialAttempt = 0;   // failed dial attempts so far for the current fax
  uint16_t DialRetryWait = 0; // ticks
  uint16_t Options = 0;       // foAbortNoConnect, foExitOnError, foSoftwareFlow
  TFaxProgress Progress = prgNone;
  int32_t ErrorCode = 0; // last error reported; read it through SessionError()
  int32_t Page = 0;
  int32_t PageCount = 0;
  int32_t CoverPages = 0; // 1 while the current fax has a cover file
  int32_t BytesDone = 0;
  int32_t PageLength = 0;
  TFaxClass FaxClass = fcUnknown; // fcUnknown is taken as fcDetect when a session starts
  StationIdText StationID;
  StationIdText RemoteID;
  FileNameStr DestinationDir;
  FileNameStr FaxFileExt = "APF"; // without the dot
  FileNameStr FaxFile;
  FileNameStr CoverFile;
  PhoneNumberText PhoneNumber;
  HeaderText HeaderTitle;     // header token $S
  HeaderText HeaderRecipient; // header token $R
  HeaderText HeaderSender;    // header token $F

  // What the serialised cancel needs. The flags are read from the user-interface thread while
  // the dispatcher thread runs the session, hence atomic. Lock is held by every step; CancelLock
  // only while a cancel arms its timer or the session deletes its triggers, so a cancel never
  // arms a trigger slot the port has handed to someone else.
  std::mutex Lock;
  std::mutex CancelLock;
  std::atomic<bool> Running{false};
  std::atomic<bool> Initializing{false};
  std::atomic<bool> CancelPending{false};

  // What the component's progress queries read from the user-interface thread: a copy the step
  // takes before every message to the component (status, log, error, finish), under its own
  // small lock, instead of the live fields.
  struct ProgressSnapshot {
    int32_t Page = 0;
    int32_t BytesDone = 0;
    int32_t PageLength = 0;
    uint16_t PageCount = 0; // pages of the open APF file
    bool SendingCover = false;
    StationIdText RemoteID;
    // What the components show besides the page counters.
    TFaxProgress Progress = prgNone;
    int32_t ErrorCode = 0;
    uint16_t DialAttempt = 0;
    int32_t LinkBps = 0;
    bool Fine = false;
    bool Wide = false;
    bool Ecm = false;
    int16_t HangupCode = 0;
  };
  mutable std::mutex SnapshotLock;
  ProgressSnapshot Snapshot;

  // Properties the component's thread may set while a session runs. Their setters store them
  // here under PropertyLock; a session copies them, under the same lock, into the fields it
  // reads (StationID, FaxFileExt, the modem's DialPrefix, the sender's HeaderLine) when it
  // starts, and reads only those. A change takes effect with the next session, no step reads a
  // value half written, and what a session does to its copy (the sender upper-cases its ID)
  // never shows in the property. A property never set leaves its field as it is.
  struct Properties {
    std::optional<StationIdText> StationID;
    std::optional<FileNameStr> FaxFileExt;
    std::optional<InitString> DialPrefix;
    std::optional<HeaderText> HeaderLine;
  };
  mutable std::mutex PropertyLock;
  Properties Props;
};

} // namespace qv
