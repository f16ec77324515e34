/*
 * Drives a termios device for the port core. Open takes the lock file, then the device, and
 * creates an eventfd; Start runs IoLoop on its own thread, which alone calls the sink. The loop
 * sends flow characters, writes queued output, then sleeps in poll until the device or Wake rouses
 * it. Settings calls act directly on the descriptor from the caller's thread. Close stops the
 * thread before it restores the device and frees the descriptors.
 */
#include "platform/SerialBackendTermios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ErrorCodes.h"
#include "platform/PortErrno.h"

namespace qv {

namespace {

// After a hang-up (a pseudo-terminal whose other side is closed) poll reports the device at
// once every time; look again only this often.
constexpr int kHangupBackoffMs = 20;

// These errors mean that the device has no such lines, which SetModemLines reports as 1 and not as
// a port error.
bool NoModemLines(int err) {
  return err == ENOTTY || err == EINVAL || err == ENOSYS;
}

} // namespace

// Callers must test for 0 before using the result: as a speed it is B0, which asks the driver to
// hang up.
speed_t SpeedOfBaud(int32_t baud) {
  switch (baud) {
  case 300:
    return B300;
  case 600:
    return B600;
  case 1200:
    return B1200;
  case 2400:
    return B2400;
  case 4800:
    return B4800;
  case 9600:
    return B9600;
  case 19200:
    return B19200;
  case 38400:
    return B38400;
  case 57600:
    return B57600;
  case 115200:
    return B115200;
  case 230400:
    return B230400;
  default:
    return 0;
  }
}

SerialBackendTermios::SerialBackendTermios(std::string lockDir) : lockDir_(std::move(lockDir)) {}

SerialBackendTermios::~SerialBackendTermios() {
  Close();
}

int SerialBackendTermios::Open(const std::string& device, std::string& errorText) {
  device_ = device;
  // The lock file comes before the open, so a device that another program has locked is not
  // touched at all. Each later failure releases it again.
  int rc = lock_.Acquire(device, errorText, lockDir_);
  if (rc != 0)
    return rc;

  // O_NONBLOCK keeps the open from waiting for carrier and lets IoLoop's reads and writes return
  // EAGAIN. O_NOCTTY keeps the device from becoming our controlling terminal.
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    errorText = device + ": " + std::strerror(err);
    const std::string advice = PortErrnoAdvice(err);
    if (!advice.empty())
      errorText += ". " + advice;
    lock_.Release();
    return PortOpenErrorCode(err);
  }
  auto fail = [&](int code, const std::string& text) {
    ::close(fd_);
    fd_ = -1;
    lock_.Release();
    errorText = text;
    return code;
  };
  if (!::isatty(fd_))
    return fail(errBadId, device + " is not a serial device");
  // flock works for root as well, whom TIOCEXCL does not stop.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    return fail(PortOpenErrorCode(err), device + " is in use by another program");
  }
  ::ioctl(fd_, TIOCEXCL);
  // Taken before SetLine changes anything, so that Close can put the device back as it was found.
  if (::tcgetattr(fd_, &saved_) != 0) {
    const int err = errno;
    return fail(PortOpenErrorCode(err), device + ": " + std::strerror(err));
  }
  haveSaved_ = true;
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    const int err = errno;
    haveSaved_ = false;
    return fail(PortOpenErrorCode(err), std::string("eventfd: ") + std::strerror(err));
  }
  return 0;
}

void SerialBackendTermios::Close() {
  // The thread must have ended before the descriptors are closed, since IoLoop uses both. They are
  // then set to -1, so a second Close, such as the destructor's, finds nothing left to close.
  Stop();
  if (fd_ >= 0) {
    // Closing a real port waits until its output has drained; what is left is discarded.
    ::tcflush(fd_, TCOFLUSH);
    // The exclusive mode outlives our descriptor on a pseudo-terminal whose master stays open:
    // the next program would be refused as busy.
    ::ioctl(fd_, TIOCNXCL);
    if (haveSaved_)
      ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
    fd_ = -1;
  }
  haveSaved_ = false;
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  lock_.Release();
}

void SerialBackendTermios::Start(BackendSink* sink) {
  // A running thread must not be replaced: assigning to a joinable std::thread ends the program.
  if (fd_ < 0 || io_.joinable())
    return;
  sink_ = sink;
  stop_ = false;
  io_ = std::thread([this] { IoLoop(); });
}

void SerialBackendTermios::Stop() {
  if (!io_.joinable())
    return;
  // Set before Wake, so that the loop finds it true when poll returns. The I/O thread must not
  // call Stop, as it cannot join itself.
  stop_ = true;
  Wake();
  io_.join();
  sink_ = nullptr;
}

void SerialBackendTermios::Wake() {
  if (wakeFd_ < 0)
    return;
  // The eventfd adds these up: several wake-ups before the loop reads them become one, and one
  // sent before poll begins still makes it return at once.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

int SerialBackendTermios::SetLine(const SerialLineSettings& line) {
  if (fd_ < 0)
    return errCommNotOpen;
  const speed_t speed = SpeedOfBaud(line.baud);
  if (speed == 0)
    return errBaudrate;
  // All changes are made in this copy, so a setting refused below leaves the device unchanged.
  termios t{};
  if (::tcgetattr(fd_, &t) != 0)
    return errDefault;
  ::cfmakeraw(&t);
  // CLOCAL makes the driver ignore carrier, so losing it does not hang up the line; CREAD turns
  // the receiver on.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  switch (line.dataBits) {
  case 5:
    t.c_cflag |= CS5;
    break;
  case 6:
    t.c_cflag |= CS6;
    break;
  case 7:
    t.c_cflag |= CS7;
    break;
  case 8:
    t.c_cflag |= CS8;
    break;
  default:
    return errBytesize;
  }
  switch (line.parity) {
  case pNone:
    break;
  case pOdd:
    t.c_cflag |= PARENB | PARODD;
    break;
  case pEven:
    t.c_cflag |= PARENB;
    break;
  // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space).
  case pMark:
    t.c_cflag |= PARENB | PARODD | CMSPAR;
    break;
  case pSpace:
    t.c_cflag |= PARENB | CMSPAR;
    break;
  }
  if (line.stopBits == 2)
    t.c_cflag |= CSTOPB;
  else if (line.stopBits != 1)
    return errDefault;
  // CRTSCTS switches both directions together, so either flag turns on RTS and CTS handshaking.
  if (line.hwFlow & (hwfUseRTS | hwfRequireCTS))
    t.c_cflag |= CRTSCTS;
  // cfmakeraw has cleared IXON, so the choice kept by SetObeyXoff is applied again here.
  if (obeyXoff_)
    t.c_iflag |= IXON;
  // With both at 0 a read returns at once, even with no bytes. IoLoop takes an empty read for a
  // lost line, so it reads only after POLLIN.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0)
    return errDefault;
  return 0;
}

int SerialBackendTermios::SetBaud(int32_t baud) {
  if (fd_ < 0)
    return errCommNotOpen;
  const speed_t speed = SpeedOfBaud(baud);
  if (speed == 0)
    return errBaudrate;
  termios t{};
  if (::tcgetattr(fd_, &t) != 0)
    return errDefault;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  // TCSANOW: neither buffer is flushed or drained.
  if (::tcsetattr(fd_, TCSANOW, &t) != 0)
    return errBaudrate;
  return 0;
}

int SerialBackendTermios::SetModemLines(bool dtr, bool rts) {
  if (fd_ < 0)
    return errCommNotOpen;
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (NoModemLines(errno))
      return 1;
    return PortIoErrorCode(errno, true);
  }
  // Only these two bits change; the other modem lines are written back as read.
  bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
  bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
  if (::ioctl(fd_, TIOCMSET, &bits) != 0) {
    if (NoModemLines(errno))
      return 1;
    return PortIoErrorCode(errno, true);
  }
  return 0;
}

bool SerialBackendTermios::CarrierDetect() {
  int bits = 0;
  if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &bits) != 0)
    return false;
  return (bits & TIOCM_CAR) != 0;
}

void SerialBackendTermios::FlushInput() {
  if (fd_ >= 0)
    ::tcflush(fd_, TCIFLUSH);
}

void SerialBackendTermios::FlushOutput() {
  if (fd_ >= 0)
    ::tcflush(fd_, TCOFLUSH);
}

size_t SerialBackendTermios::DeviceOutQueued() {
  int n = 0;
  if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0)
    return 0;
  return static_cast<size_t>(n);
}

bool SerialBackendTermios::SetObeyXoff(bool on) {
  // Remembered even when the device is not open, so that a later SetLine applies it.
  obeyXoff_ = on;
  termios t{};
  if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
    return false;
  t.c_iflag = on ? (t.c_iflag | IXON) : (t.c_iflag & ~IXON);
  if (!on)
    ::tcflow(fd_, TCOON); // output held by an XOFF must not stay held
  return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

void SerialBackendTermios::IoLoop() {
  uint8_t buf[4096];
  bool hungUp = false;
  while (!stop_) {
    // XON/XOFF we owe the device go out ahead of everything queued.
    for (int c; (c = sink_->TakeFlowChar()) >= 0;)
      ::tcflow(fd_, c == kXoff ? TCIOFF : TCION);

    bool wantOut = false;
    if (!hungUp) {
      for (;;) {
        const size_t n = sink_->PeekOutput(buf, sizeof buf);
        if (n == 0)
          break;
        // Only what the kernel accepted is removed from the core: if 4096 bytes were peeked and
        // 1000 written, the next peek starts at the 1001st.
        const ssize_t w = ::write(fd_, buf, n);
        if (w > 0) {
          lineLost_ = 0;
          sink_->OutputTaken(static_cast<size_t>(w));
          continue;
        }
        if (w < 0 && errno == EINTR)
          continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          // The kernel's queue is full. POLLOUT is requested only in this case, since an idle line
          // is nearly always writable and poll would never sleep.
          wantOut = true;
        } else {
          hungUp = true; // EIO: the line is gone for now; keep the output queued
          lineLost_ = PortIoErrorCode(errno, true);
        }
        break;
      }
    }

    // Without room POLLIN is not requested, so input waits in the kernel until Wake reports room
    // again.
    const size_t room = sink_->InputRoom();
    pollfd fds[2] = {{fd_, 0, 0}, {wakeFd_, POLLIN, 0}};
    if (!hungUp)
      fds[0].events = static_cast<short>((room ? POLLIN : 0) | (wantOut ? POLLOUT : 0));
    // After a hang-up only the eventfd is polled, for at most 20 ms; polling the device would
    // return at once and spin.
    const int timeout = hungUp ? kHangupBackoffMs : -1;
    const int nfds = hungUp ? 1 : 2;
    pollfd* first = hungUp ? &fds[1] : &fds[0];
    const int r = ::poll(first, static_cast<nfds_t>(nfds), timeout);
    if (r < 0 && errno != EINTR)
      break;
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
    }
    if (hungUp) {
      // Each pause is followed by a fresh attempt, while lineLost_ keeps its code until a read or
      // write moves bytes.
      hungUp = false; // look at the device again
      continue;
    }
    // Tested before POLLHUP, so that bytes which arrived ahead of a hang-up are still delivered.
    // POLLIN implies that room was above 0, so this never asks for 0 bytes and mistakes the answer
    // for a lost line.
    if (fds[0].revents & POLLIN) {
      const ssize_t got = ::read(fd_, buf, std::min(room, sizeof buf));
      if (got > 0) {
        lineLost_ = 0;
        sink_->Received(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        hungUp = true;
        lineLost_ = PortIoErrorCode(got == 0 ? EIO : errno, false);
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      hungUp = true;
      lineLost_ = PortIoErrorCode(EIO, false);
    }
  }
}

} // namespace qv
