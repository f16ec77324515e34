/*
 * Checks how numeric error codes become exceptions and how exceptions become codes again.
 * RaiseQvError picks a class by the code's range, CheckQvError raises only for negative codes and
 * passes others through, and CodeForException turns a caught exception back into a negative code.
 * Codes are judged by their low 16 bits taken as signed, so a code that was widened without its
 * sign still finds its class.
 */
#include "platform/QvException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "platform/ErrorTexts.h"

namespace {

using namespace qv;

// The exact class RaiseQvError throws for a code, by name.
std::string ClassRaisedFor(int64_t code) {
  // Handlers are tried from top to bottom and a base class also catches what derives from it, so a
  // derived class must stand above its base, and EQvException comes last.
  try {
    RaiseQvError(code);
  } catch (const EPortNotAssigned&) {
    return "EPortNotAssigned";
  } catch (const EInternal&) {
    return "EInternal";
  } catch (const ECannotUseWithWinSock&) {
    return "ECannotUseWithWinSock";
  } catch (const EOutputBufferTooSmall&) {
    return "EOutputBufferTooSmall";
  } catch (const EFileError&) {
    return "EFileError";
  } catch (const EGeneralError&) {
    return "EGeneralError";
  } catch (const EPortOpenError&) {
    return "EPortOpenError";
  } catch (const EPortDeviceError&) {
    return "EPortDeviceError";
  } catch (const ETriggerError&) {
    return "ETriggerError";
  } catch (const EFaxSessionError&) {
    return "EFaxSessionError";
  } catch (const EFaxError&) {
    return "EFaxError";
  } catch (const EQvException& e) {
    // The handler also catches derived classes not listed above. typeid on the reference gives the
    // object's real class, which tells the plain base from those.
    if (typeid(e) == typeid(EQvException))
      return "EQvException";
    return "unexpected subclass";
  }
  return "nothing";
}

struct FamilyCase {
  int64_t code;
  const char* cls;
};

TEST(QvException, EachFamilyGetsItsClass) {
  // Covers both edges and gaps: -100 and -199 are file errors while -500 belongs to no family, and
  // the positive 5 is a file error as well. 57535 is 65536 - 8001.
  const FamilyCase cases[] = {
      {-2, "EFileError"},
      {5, "EFileError"},
      {-8, "EFileError"},
      {-100, "EFileError"},
      {-160, "EFileError"},
      {-199, "EFileError"},
      {-1002, "EGeneralError"},
      {-1003, "EGeneralError"},
      {-1005, "EPortNotAssigned"},
      {-1006, "EInternal"},
      {-1009, "ECannotUseWithWinSock"},
      {-2001, "EPortOpenError"},
      {-2005, "EPortOpenError"},
      {-3005, "EPortDeviceError"},
      {-3006, "EOutputBufferTooSmall"},
      {-5001, "ETriggerError"},
      {-6005, "EFaxSessionError"},
      {-6006, "EFaxSessionError"},
      {-8001, "EFaxError"},
      {-8052, "EFaxError"},
      {-8082, "EFaxError"},
      {-9999, "EQvException"},
      {-4001, "EQvException"},
      {-7001, "EQvException"},
      {-500, "EQvException"},
      {0, "EQvException"},
      {57535, "EFaxError"}, // the 16-bit pattern of -8001
      {0x10000 - 1005, "EPortNotAssigned"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassRaisedFor(c.code), c.cls) << c.code;
}

TEST(QvException, CarriesCodeAndText) {
  try {
    // The upper bits are dropped, leaving 57535, which as a signed 16-bit number is -8001.
    RaiseQvError(0x7FFF0000LL + 57535); // only the low 16 bits count
  } catch (const EQvException& e) {
    EXPECT_EQ(e.ErrorCode(), -8001);
    EXPECT_STREQ(e.what(), "File is not an APF file");
    return;
  }
  FAIL() << "nothing raised";
}

TEST(QvException, NamedClassesCarryTheirCodes) {
  EXPECT_EQ(EPortNotAssigned().ErrorCode(), -1005);
  EXPECT_STREQ(EPortNotAssigned().what(), "ComPort component not assigned");
  EXPECT_EQ(EInternal().ErrorCode(), -1006);
  EXPECT_STREQ(EInternal().what(), "Internal error creating window class");
  EXPECT_EQ(ECannotUseWithWinSock().ErrorCode(), -1009);
  EXPECT_EQ(EOutputBufferTooSmall().ErrorCode(), -3006);
  EXPECT_STREQ(EOutputBufferTooSmall().what(), "Output buffer too small for block");
}

TEST(QvException, CodeWithoutTextStillHasAMessage) {
  // The code has no text of its own, so the message is built from the number and what() is never
  // empty.
  EXPECT_EQ(PortErrorText(errFontMissing), "");
  EXPECT_STREQ(EFaxError(errFontMissing).what(), "Error -8052");
}

TEST(QvException, CheckRaisesOnlyNegativeCodes) {
  EXPECT_EQ(CheckQvError(0), 0);
  // A positive value may be a result such as a count, so 5 passes here although RaiseQvError(5)
  // would throw. 57535 further down does throw, since its low 16 bits are negative.
  EXPECT_EQ(CheckQvError(5), 5);
  EXPECT_EQ(CheckQvError(3), 3);
  EXPECT_THROW(CheckQvError(-2), EFileError);
  EXPECT_THROW(CheckQvError(57535), EFaxError);
}

struct ExceptionCase {
  const char* what;
  std::function<void()> raise;
  int16_t code;
};

TEST(QvException, CodeForException) {
  // The code that comes back is negative for every exception here: a positive 5 turns into -5,
  // while 0 and foreign types become -9999. Running out of memory gives -8 for both the library's
  // class and std::bad_alloc.
  const ExceptionCase cases[] = {
      {"ours", [] { throw EFaxError(errConvertAborted); }, -8003},
      {"ours, named", [] { throw EPortNotAssigned(); }, -1005},
      {"ours, positive file code", [] { throw EFileError(5); }, -5},
      {"ours, zero", [] { throw EQvException(0); }, -9999},
      {"in/out error 5", [] { throw EInOutError(5); }, -5},
      {"in/out error 2", [] { throw EInOutError(2); }, -2},
      {"in/out error 0", [] { throw EInOutError(0); }, -9999},
      {"out of memory", [] { throw EOutOfMemory(); }, -8},
      {"bad_alloc", [] { throw std::bad_alloc(); }, -8},
      {"runtime_error", [] { throw std::runtime_error("x"); }, -9999},
      {"int", [] { throw 42; }, -9999},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.what;
    } catch (...) {
      // Has to be called inside the handler, where an exception is current. The next line takes
      // the same exception through a pointer and must agree.
      EXPECT_EQ(CodeForCurrentException(), c.code) << c.what;
      EXPECT_EQ(CodeForException(std::current_exception()), c.code) << c.what;
    }
  }
  // A null pointer means that nothing was thrown, and gives 0.
  EXPECT_EQ(CodeForException(nullptr), 0);
}

TEST(QvException, InOutErrorTextIsTheFileText) {
  EXPECT_STREQ(EInOutError(5).what(), "File access denied");
  // The object keeps the positive 5 it was given; only CodeForException changes the sign.
  EXPECT_EQ(EInOutError(5).ErrorCode(), 5);
}

} // namespace
