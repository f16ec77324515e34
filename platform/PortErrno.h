#pragma once
// Linux errno values met by the serial port, turned into our port error codes, so that the
// application shows the same texts and advice whatever the operating system said.
//
// Opening the port (open, flock, tcgetattr, tcsetattr), PortOpenErrorCode:
//
//   errno                                   code   text
//   ENOENT, ENODEV, ENXIO, ENOTDIR,         -2001  "ie_BadId - Specified comport doesn't exist"
//   ENAMETOOLONG, ELOOP, ENOTTY, EIO
//     (EIO: a /dev/ttyS<n> without a UART behind it; ENOTTY: the path is not a terminal)
//   EBUSY, EAGAIN/EWOULDBLOCK, ETXTBSY      -2005  "ie_Hardware - Specified comport in use"
//     (EAGAIN/EWOULDBLOCK: the lock on the device is held by another program)
//   EACCES, EPERM, EROFS                    -2007  "ie_NOpen - device not open"
//     (the caller adds PortErrnoAdvice: the user is not in the dialout group)
//   ENOMEM, ENOBUFS                         -2006  "ie_Memory - unable to allocate queues"
//   EMFILE, ENFILE                          -2009  "No more handles, can't open port"
//   EINVAL, any other                       -2004  "ie_Default - error in default parameters"
//
// Using an open port (read, write, ioctl, tcdrain ...), PortIoErrorCode:
//
//   EBADF                                   -1001  "Bad handle passed to com function"
//   ENOTTY, EINVAL, ENOSYS, EOPNOTSUPP      -3002  "Function not supported by driver"
//   any other, while writing                -3004  "Failed to put entire block"
//   any other, while reading                -3005  "Failed to get entire block"
#include <cstdint>
#include <string>

namespace qv {

int16_t PortOpenErrorCode(int err);

int16_t PortIoErrorCode(int err, bool writing);

// What the user can do about a failed open, when we know it (permission on the device file);
// empty otherwise.
std::string PortErrnoAdvice(int err);

} // namespace qv
