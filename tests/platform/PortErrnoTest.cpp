/*
 * Checks how errno values from a serial port become the library's error codes, with separate
 * mappings for a failed open and for failed reads and writes. An open code is also passed on to
 * PortErrorText, because a failure needs a message to show.
 */
#include "platform/PortErrno.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"

namespace {

using namespace qv;

TEST(PortErrno, OpenFailures) {
  struct Case {
    int err;
    int16_t code;
  };
  // An errno without a mapping of its own, and even 0, gives errDefault, so a failed open never
  // looks like success.
  const Case cases[] = {
      {ENOENT, errBadId},       {ENODEV, errBadId},      {ENXIO, errBadId},
      {EIO, errBadId},          {ENOTTY, errBadId},      {ENOTDIR, errBadId},
      {EBUSY, errHardware},     {EAGAIN, errHardware},   {EWOULDBLOCK, errHardware},
      {EACCES, errCommNotOpen}, {EPERM, errCommNotOpen}, {ENOMEM, errMemory},
      {EMFILE, errNoHandles},   {ENFILE, errNoHandles},  {EINVAL, errDefault},
      {0, errDefault},          {EPIPE, errDefault},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortOpenErrorCode(c.err), c.code) << c.err;
    EXPECT_FALSE(PortErrorText(PortOpenErrorCode(c.err)).empty()) << c.err;
  }
}

TEST(PortErrno, IoFailures) {
  EXPECT_EQ(PortIoErrorCode(EBADF, true), errBadHandle);
  EXPECT_EQ(PortIoErrorCode(ENOTTY, false), errNotSupported);
  EXPECT_EQ(PortIoErrorCode(EINVAL, true), errNotSupported);
  // The flag is true for a write and picks the fallback code: EIO becomes a write error here and a
  // read error below.
  EXPECT_EQ(PortIoErrorCode(EIO, true), errCantWriteBlock);
  EXPECT_EQ(PortIoErrorCode(EAGAIN, true), errCantWriteBlock);
  EXPECT_EQ(PortIoErrorCode(EIO, false), errCantReadBlock);
}

TEST(PortErrno, AdviceOnlyForPermissions) {
  EXPECT_NE(PortErrnoAdvice(EACCES).find("dialout"), std::string::npos);
  EXPECT_NE(PortErrnoAdvice(EPERM).find("dialout"), std::string::npos);
  EXPECT_TRUE(PortErrnoAdvice(ENOENT).empty());
  EXPECT_TRUE(PortErrnoAdvice(EBUSY).empty());
}

} // namespace
