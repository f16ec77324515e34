/*
 * Translates errors both ways between integer codes and exceptions. Going out, RaiseQvError
 * narrows a code to 16 bits and throws the class of its family, whose constructor looks up the
 * message when none is given. Coming back, CodeForException rethrows the stored exception to learn
 * its type and passes a carried code through AsFailure, which makes it negative.
 */
#include "platform/QvException.h"

#include <cstdint>
#include <cstdlib>

#include "platform/ErrorTexts.h"

namespace qv {

namespace {

std::string MessageForCode(int64_t code) {
  std::string text = PortErrorText(code);
  if (text.empty())
    text = "Error " + std::to_string(AsErrorCode(code));
  return text;
}

} // namespace

EQvException::EQvException(int16_t code) : EQvException(code, MessageForCode(code)) {}

EQvException::EQvException(int16_t code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

EInOutError::EInOutError(int code) : EInOutError(code, MessageForCode(code)) {}

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

void RaiseQvError(int64_t wide) {
  const int16_t code = AsErrorCode(wide);
  // These codes also fit a family below, so they must be matched first: -1006 would otherwise
  // leave as a plain EGeneralError.
  switch (code) {
  case errPortNotAssigned:
    throw EPortNotAssigned();
  case errInternal:
    throw EInternal();
  case errCannotUseWithWinSock:
    throw ECannotUseWithWinSock();
  case errOutputBufferTooSmall:
    throw EOutputBufferTooSmall();
  default:
    break;
  }
  const int m = std::abs(static_cast<int>(code));
  if (m >= 1 && m <= 199)
    throw EFileError(code);
  if (code < 0) {
    // Integer division picks the family: -2005 gives m = 2005, then 2, so EPortOpenError.
    switch (m / 1000) {
    case 1:
      throw EGeneralError(code);
    case 2:
      throw EPortOpenError(code);
    case 3:
      throw EPortDeviceError(code);
    case 5:
      throw ETriggerError(code);
    case 6:
      throw EFaxSessionError(code);
    case 8:
      throw EFaxError(code);
    default:
      break;
    }
  }
  throw EQvException(code);
}

int16_t CheckQvError(int64_t wide) {
  const int16_t code = AsErrorCode(wide);
  // A positive code such as 5 is returned here, although RaiseQvError would throw EFileError for
  // it.
  if (code < 0)
    RaiseQvError(code);
  return code;
}

namespace {

// A core takes only negative results as failures, so an exception must never come back as 0 or as
// a positive code: the sign of a code does not change its text.
int16_t AsFailure(int64_t code) {
  const int16_t c = AsErrorCode(code);
  if (c == 0)
    return errUnknownException;
  return c < 0 ? c : static_cast<int16_t>(-c);
}

} // namespace

int16_t CodeForException(const std::exception_ptr& e) noexcept {
  if (!e)
    return ecOK;
  try {
    std::rethrow_exception(e);
  } catch (const EQvException& x) {
    return AsFailure(x.ErrorCode());
  } catch (const EInOutError& x) {
    // Widening before the minus keeps even the lowest int from overflowing; code 5 comes back as
    // -5.
    return AsFailure(-static_cast<int64_t>(x.ErrorCode()));
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  } catch (...) {
    return errUnknownException;
  }
}

int16_t CodeForCurrentException() noexcept {
  return CodeForException(std::current_exception());
}

} // namespace qv
