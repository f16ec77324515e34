#include "engine/session/FaxLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/sending/HeaderTokens.h"
#include "platform/ErrorTexts.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"

namespace qv {

namespace {

constexpr const char* kEol = "\r\n";

[[noreturn]] void RaiseFileError(int err, FileOp op) {
  throw EInOutError(FileErrorFromErrno(err, op));
}

// Appends text with one write; a part the disk took is cut off again, so the file keeps whole
// entries only.
void AppendWhole(const std::string& name, const std::string& text) {
  // Non-blocking: a FIFO in the name's place must not hang the user interface.
  const int fd =
      open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0)
    RaiseFileError(errno, FileOp::Create);
  PosixFile file = PosixFile::Adopt(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0)
    RaiseFileError(errno, FileOp::Write);
  if (!S_ISREG(st.st_mode))
    throw EInOutError(ecAccessDenied);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int err = n < 0 ? errno : ENOSPC;
    if (err == EINTR)
      continue;
    if (done > 0 && ftruncate(fd, st.st_size) != 0) {
      // The part stays; the error below still says the entry failed.
    }
    RaiseFileError(err, FileOp::Write);
  }
  const int16_t closed = file.Close();
  if (closed != 0)
    throw EInOutError(-closed);
}

} // namespace

std::string FaxLogEntryText(const TQvCustomAbstractFax* fax, TFaxLogCode code,
                            const std::string& d) {
  if (!fax)
    return {};
  const bool transmit = code >= lcTransmitStarted && code <= lcTransmitFailed;
  const bool receive = code >= lcReceiveStarted && code <= lcReceiveFailed;
  if (!(transmit && fax->IsSender()) && !(receive && fax->IsReceiver()))
    return {};
  const std::string v = transmit ? "Transmit " : "Receive ";
  const std::string hangup = std::to_string(fax->HangupResult());
  const std::string reason = PortErrorText(fax->LastError());
  std::string phone;
  if (const SendFaxDetails* send = fax->SendDetails())
    phone = send->PhoneNumber();
  switch (code) {
  case lcTransmitStarted:
    return v + fax->FaxFile() + " to " + phone + " started at " + d + kEol;
  case lcTransmitFinished:
    return v + "to " + fax->RemoteStation() + " finished OK at " + d + " " + hangup + kEol + kEol;
  case lcTransmitFailed:
    return v + "failed at " + d + kEol + "  (" + reason + ") " + hangup + kEol + kEol;
  case lcReceiveStarted:
    return v + fax->FaxFile() + " from " + fax->RemoteStation() + " started at " + d + kEol;
  case lcReceiveFinished:
    return v + "finished OK at " + d + kEol + kEol;
  case lcReceiveSkipped:
    return v + "skipped at " + d + kEol + kEol;
  case lcReceiveFailed:
    return v + "failed at " + d + kEol + "  (" + reason + ")" + kEol + kEol;
  }
  return {};
}

void TQvFaxLog::AppendEntry(TFaxLogCode code) {
  if (faxHistoryName_.empty())
    return;
  // The file is made even when the entry turns out empty (no fax, or the other role's code).
  AppendWhole(faxHistoryName_, FaxLogEntryText(Fax(), code, DateText() + " " + TimeText()));
}

} // namespace qv
