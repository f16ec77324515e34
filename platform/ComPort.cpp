/*
 * Drives one serial port through a core object that is held only while the port is open, so a
 * non-null core_ is the open state. Settings live in the component and are handed over at opening.
 * Later line changes go to the live core as well, and a refusal restores the stored value from the
 * core before it is raised as an exception. Opening registers a handle for the core as its last
 * step, and closing withdraws that handle first. Trace and log text is read from the core, so it
 * must be written out before the core is dropped.
 */
#include "platform/ComPort.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/MessageChannel.h"
#include "platform/QvException.h"
#include "platform/SerialBackendTermios.h"

namespace qv {

namespace {

// Raises the exception of code's family with a message that says what went wrong here.
[[noreturn]] void RaisePortError(int code, const std::string& detail) {
  const int16_t c = AsErrorCode(code);
  std::string msg = PortErrorText(c);
  if (!detail.empty())
    msg = msg.empty() ? detail : msg + ": " + detail;
  // The thousands band of the code picks the exception type: -2005 raises EPortOpenError, -3000
  // and -3006 raise EPortDeviceError. A code outside the four bands, such as -4001, raises plain
  // EQvException.
  if (c <= -2000 && c > -3000)
    throw EPortOpenError(c, msg);
  if (c <= -3000 && c > -4000)
    throw EPortDeviceError(c, msg);
  if (c <= -5000 && c > -6000)
    throw ETriggerError(c, msg);
  if (c <= -1000 && c > -2000)
    throw EGeneralError(c, msg);
  throw EQvException(c, msg);
}

} // namespace

std::string ComPortDevicePath(int comNumber) {
  const std::string var = "QUORVELLE_COM" + std::to_string(comNumber);
  if (const char* v = std::getenv(var.c_str()); v && *v)
    return v;
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

TQvComPort::TQvComPort(Clock& clock) : clock_(clock) {}

TQvComPort::~TQvComPort() {
  CloseNoThrow();
}

int32_t TQvComPort::Baud() const {
  return core_ ? core_->LineSettings().baud : line_.baud;
}

// Sends the whole line record to an open port; on a closed one the new value just waits in line_
// for the next opening. Without the baud refresh, a parity change would put an outdated rate back
// on the line.
void TQvComPort::ApplyLine() {
  if (!core_)
    return;
  line_.baud = core_->LineSettings().baud; // the engine may have switched it by handle
  const int rc = core_->SetLine(line_);
  if (rc != 0) {
    line_ = core_->LineSettings();
    RaisePortError(rc, "line settings refused by " + portName_);
  }
}

void TQvComPort::SetBaud(int32_t baud) {
  line_.baud = baud;
  if (!core_)
    return;
  const int rc = core_->SetBaudOnly(baud); // keeps data bits, parity, stop bits and buffers
  if (rc != 0) {
    line_.baud = core_->LineSettings().baud;
    RaisePortError(rc, std::to_string(baud) + " bit/s refused by " + portName_);
  }
}

void TQvComPort::SetParity(ParityMode p) {
  line_.parity = p;
  ApplyLine();
}

void TQvComPort::SetDataBits(int bits) {
  line_.dataBits = bits;
  ApplyLine();
}

void TQvComPort::SetStopBits(int bits) {
  line_.stopBits = bits;
  ApplyLine();
}

void TQvComPort::SetHWFlowOptions(int options) {
  line_.hwFlow = options;
  ApplyLine();
}

void TQvComPort::SetOpen(bool open) {
  if (open == Open())
    return;
  if (!open) {
    CloseNoThrow();
    return;
  }
  // Works on a local copy so that backend_ stays null for a termios device and each opening makes
  // a fresh backend.
  std::shared_ptr<SerialBackend> backend = backend_;
  std::string device;
  if (!backend) {
    if (comNumber_ <= 0)
      RaisePortError(errNoPortSelected, "");
    device = devicePath_.empty() ? ComPortDevicePath(comNumber_) : devicePath_;
    backend = std::make_shared<SerialBackendTermios>();
    portName_ = "COM" + std::to_string(comNumber_) + " (" + device + ")";
  } else {
    portName_ = backend->Name();
  }
  PortConfig config;
  config.line = line_;
  config.inSize = inSize_;
  config.outSize = outSize_;
  config.bufferFull = bufferFull_;
  config.bufferResume = bufferResume_;
  config.dispatch = dispatchMode_;
  config.name = portName_;
  auto core = std::make_shared<ComPortCore>(clock_, backend, config);
  // Collection is switched on before the core opens. The size is raised to at least 1 because a
  // negative int cast to size_t would become enormous.
  if (tracing_ == tlOn)
    core->SetTracing(true, static_cast<size_t>(std::max(traceSize_, 1)));
  if (logging_ == tlOn)
    core->SetLogging(true, static_cast<size_t>(std::max(logSize_, 1)));
  std::string errorText;
  const int rc = core->Open(device, errorText);
  if (rc != 0)
    RaisePortError(rc, errorText);
  core->LogEvent("OPEN", portName_ + " " + std::to_string(line_.baud));
  const uint16_t h = RegisterPort(core);
  if (h == 0) {
    core->Close();
    RaisePortError(errNoHandles, "");
  }
  // Members change only after opening and registration have both succeeded, so an exception above
  // leaves the port closed with handle 0.
  core_ = std::move(core);
  handle_ = h;
}

void TQvComPort::CloseNoThrow() {
  if (!core_)
    return;
  UnregisterPort(handle_); // handle lookups fail from here on
  // Keeps a rate the engine set by handle, so Baud() and the next opening still use it.
  line_.baud = core_->LineSettings().baud;
  core_->LogEvent("CLOSE", portName_);
  core_->Close();
  // Dumping comes after the CLOSE entry, so the log includes it, and before core_ is reset, since
  // a dump without a core writes only a heading. It also switches collection off, so a reopened
  // port collects nothing until tlOn is set again.
  if (tracing_ == tlOn)
    DumpTrace();
  if (logging_ == tlOn)
    DumpLog();
  core_.reset();
  handle_ = 0;
}

uint16_t TQvComPort::Handle() {
  if (!core_ && autoOpen_)
    SetOpen(true);
  return handle_;
}

void TQvComPort::SendText(const std::string& text) {
  if (!core_)
    RaisePortError(errCommNotOpen, "");
  const int rc = core_->WriteBlock(text.data(), text.size());
  if (rc != 0)
    RaisePortError(rc, "");
}

bool TQvComPort::WaitForText(const std::string& text, int32_t ticks, bool pump, bool ignoreCase) {
  if (!core_)
    RaisePortError(errCommNotOpen, "");
  if (text.empty())
    return true;
  auto fold = [ignoreCase](char c) {
    // The cast matters: toupper is undefined for a negative char, which bytes from 0x80 up can be.
    return ignoreCase ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  };
  std::string want;
  for (char c : text)
    want += fold(c);
  std::string seen;
  // A message run by the pump may close the port: the core stays valid for this call.
  const std::shared_ptr<ComPortCore> core = core_;
  const int64_t deadline = clock_.NowMs() + TicksToMs(std::max(ticks, 0));
  for (;;) {
    uint8_t ch;
    while (core->ReadChar(ch) == 0) {
      seen += fold(static_cast<char>(ch));
      // Keeps just the last want.size() characters, so a match is found at any offset. Waiting for
      // "OK" on CR LF O K, the window goes CR, CR LF, LF O, then OK. Bytes after the match stay
      // unread, while those before it are consumed.
      if (seen.size() > want.size())
        seen.erase(0, seen.size() - want.size());
      if (seen == want)
        return true;
    }
    const int64_t now = clock_.NowMs();
    // Tested after the input is drained, so even a wait of 0 ticks sees text that has already
    // arrived. A port closed or reopened by a pumped message ends the wait with false.
    if (now >= deadline || core_ != core)
      return false;
    if (pump) {
      PumpOneMessage();
      // Waits at most 10 ms at a time so that pumped messages keep getting their turn.
      core->WaitForInput(std::min(deadline, now + 10));
    } else {
      core->WaitForInput(deadline);
    }
  }
}

int TQvComPort::OutBuffUsed() {
  return core_ ? core_->OutUsed() : 0;
}
int TQvComPort::OutBuffFree() {
  return core_ ? core_->OutFree() : 0;
}
int TQvComPort::InBuffUsed() {
  return core_ ? static_cast<int>(core_->InUsed()) : 0;
}
int TQvComPort::DispatchPending() {
  // A handler may close the port: the core stays valid until this pass is over.
  const std::shared_ptr<ComPortCore> core = core_;
  return core ? core->DispatchPending() : 0;
}

void TQvComPort::SetTracing(TraceLogState state) {
  switch (state) {
  case tlOn:
    // A repeated tlOn leaves the running trace alone. On a closed port only the state is stored,
    // and SetOpen starts the collecting.
    if (tracing_ == tlOn)
      return;
    tracing_ = tlOn;
    if (core_)
      core_->SetTracing(true, static_cast<size_t>(std::max(traceSize_, 1)));
    return;
  case tlOff:
    tracing_ = tlOff;
    if (core_)
      core_->SetTracing(false, 0);
    return;
  case tlDump:
    if (tracing_ == tlOn)
      DumpTrace();
    return;
  }
}

void TQvComPort::SetLogging(TraceLogState state) {
  switch (state) {
  case tlOn:
    if (logging_ == tlOn)
      return;
    logging_ = tlOn;
    if (core_)
      core_->SetLogging(true, static_cast<size_t>(std::max(logSize_, 1)));
    return;
  case tlOff:
    logging_ = tlOff;
    if (core_)
      core_->SetLogging(false, 0);
    return;
  case tlDump:
    if (logging_ == tlOn)
      DumpLog();
    return;
  }
}

// A failed write is stored in lastDumpError_ and not raised, which suits the closing path, and
// tracing ends either way.
void TQvComPort::DumpTrace() {
  const std::string title =
      "Quorvelle serial trace: " + (portName_.empty() ? "no port" : portName_);
  const std::string text = core_ ? core_->TraceText() : title + ", 0 bytes, oldest first\n";
  lastDumpError_ = WriteTextFile(traceName_, text);
  tracing_ = tlOff;
  if (core_)
    core_->SetTracing(false, 0);
}

void TQvComPort::DumpLog() {
  const std::string title =
      "Quorvelle dispatch log: " + (portName_.empty() ? "no port" : portName_);
  const std::string text = core_ ? core_->LogText() : title + ", 0 lines, oldest first\n";
  lastDumpError_ = WriteTextFile(logName_, text);
  logging_ = tlOff;
  if (core_)
    core_->SetLogging(false, 0);
}

} // namespace qv
