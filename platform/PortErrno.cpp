/*
 * Maps errno values to port error codes in two separate switches, since one errno can mean
 * different things in each: ENOTTY is errBadId while opening a port but errNotSupported while
 * using it.
 */
#include "platform/PortErrno.h"

#include <cerrno>

#include "platform/ErrorCodes.h"

namespace qv {

int16_t PortOpenErrorCode(int err) {
  switch (err) {
  case ENOENT:
  case ENODEV:
  case ENXIO:
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
  case ENOTTY:
  case EIO:
    return errBadId;
  case EBUSY:
  case EAGAIN:
#if EWOULDBLOCK != EAGAIN
  // Where both names have one value, as on Linux, a second label for it would not compile.
  case EWOULDBLOCK:
#endif
  case ETXTBSY:
    return errHardware;
  case EACCES:
  case EPERM:
  case EROFS:
    return errCommNotOpen;
  case ENOMEM:
  case ENOBUFS:
    return errMemory;
  case EMFILE:
  case ENFILE:
    return errNoHandles;
  default:
    return errDefault;
  }
}

int16_t PortIoErrorCode(int err, bool writing) {
  switch (err) {
  case EBADF:
    return errBadHandle;
  case ENOTTY:
  case EINVAL:
  case ENOSYS:
  case EOPNOTSUPP:
    return errNotSupported;
  default:
    return writing ? errCantWriteBlock : errCantReadBlock;
  }
}

std::string PortErrnoAdvice(int err) {
  if (err == EACCES || err == EPERM)
    return "Permission denied on the serial device. Add your user to the 'dialout' group "
           "(sudo usermod -aG dialout $USER), then log out and in again.";
  // Same code as EACCES, so only the text differs.
  if (err == EROFS)
    return "The serial device is on a read-only file system.";
  return {};
}

} // namespace qv
