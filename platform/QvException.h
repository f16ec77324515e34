#pragma once
// Exceptions raised at the edge of the components (converter, unpacker, viewer, fax components,
// serial port) for an error code. Inside the cores errors stay integer codes; RaiseQvError turns
// a code into the exception of its family, and CodeForException turns an exception that escaped
// an event handler back into a code so that a core can end its operation with it.
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/ErrorCodes.h"

namespace qv {

// Every exception for one of our error codes. The message is the code's text (or "Error <code>"
// when the table has no text, so that an error box never comes up empty).
class EQvException : public std::runtime_error {
 public:
  explicit EQvException(int16_t code);
  EQvException(int16_t code, const std::string& message);
  int16_t ErrorCode() const noexcept { return code_; }

 private:
  int16_t code_;
};

// File operation results 1..199, either sign (file not found, access denied, out of memory,
// device read or write errors ...).
class EFileError : public EQvException {
 public:
  using EQvException::EQvException;
};

// General errors (-1xxx).
class EGeneralError : public EQvException {
 public:
  using EQvException::EQvException;
};

// A fax session started without a serial port (-1005).
class EPortNotAssigned : public EGeneralError {
 public:
  EPortNotAssigned() : EGeneralError(errPortNotAssigned) {}
};

// The fax component's handler window could not be made (-1006).
class EInternal : public EGeneralError {
 public:
  EInternal() : EGeneralError(errInternal) {}
};

// A fax session on a port that runs over a network socket (-1009).
class ECannotUseWithWinSock : public EGeneralError {
 public:
  ECannotUseWithWinSock() : EGeneralError(errCannotUseWithWinSock) {}
};

// Errors of opening a serial port (-2xxx).
class EPortOpenError : public EQvException {
 public:
  using EQvException::EQvException;
};

// Errors of the serial port device (-3xxx).
class EPortDeviceError : public EQvException {
 public:
  using EQvException::EQvException;
};

// A fax session on a port whose output buffer is below 8192 bytes (-3006).
class EOutputBufferTooSmall : public EPortDeviceError {
 public:
  EOutputBufferTooSmall() : EPortDeviceError(errOutputBufferTooSmall) {}
};

// Errors of the port's triggers (-5xxx).
class ETriggerError : public EQvException {
 public:
  using EQvException::EQvException;
};

// Fax session protocol errors (-6xxx).
class EFaxSessionError : public EQvException {
 public:
  using EQvException::EQvException;
};

// Fax file, conversion, viewer and fax session errors (-8xxx).
class EFaxError : public EQvException {
 public:
  using EQvException::EQvException;
};

// The input/output error of file routines outside the cores; its code is the positive file
// error number (5 for access denied). An event handler may raise it.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code);
  EInOutError(int code, const std::string& message);
  int ErrorCode() const noexcept { return code_; }

 private:
  int code_;
};

// Out of memory; any std::bad_alloc counts the same.
class EOutOfMemory : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "Out of memory"; }
};

// Throws the exception of the family of code (its low 16 bits, signed). The named classes above
// are thrown for their own codes; a code of no family throws EQvException itself.
[[noreturn]] void RaiseQvError(int64_t code);

// Raises a negative code (low 16 bits, signed) and returns any other as it is.
int16_t CheckQvError(int64_t code);

// The code for an exception: ours gives its code, EInOutError minus its code, out of memory -8,
// anything else -9999. The result is always negative (a positive code is negated, 0 becomes
// -9999), so that a core never takes a failure for success. A null pointer gives 0.
int16_t CodeForException(const std::exception_ptr& e) noexcept;

// The same for the exception being handled; call it only inside a catch block.
int16_t CodeForCurrentException() noexcept;

} // namespace qv
