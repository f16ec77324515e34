/*
 * Checks how a result code becomes a message. A code is first cut to a signed 16-bit value, that
 * value selects a string number, and the string table supplies the text, which is empty where the
 * table has no entry. Progress codes take a separate path with their own block of the table. The
 * tests follow the same order, so when several fail, the first one is the place to start looking.
 */
#include "platform/ErrorCodes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ErrorTexts.h"

namespace {

using namespace qv;

TEST(ErrorCodes, LowSixteenBitsAreTheCode) {
  struct Case {
    int64_t wide;
    int16_t code;
  };
  // Only the low word counts, read as signed: 57535 - 65536 = -8001, whatever the upper bits hold.
  // 32768 is the first value that turns negative, and exact multiples of 65536 become 0, which
  // reads as success.
  const Case cases[] = {
      {0, 0},           {-8001, -8001}, {57535, -8001},   {0x12340000LL + 57535, -8001},
      {-6005, -6005},   {65535, -1},    {32767, 32767},   {32768, -32768},
      {0x10000, 0},     {-65536, 0},    {0x7FFFFFFF, -1}, {-0x80000000LL, 0},
      {0xFFFFFFFF, -1}, {0x1FFFF, -1},  {5, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AsErrorCode(c.wide), c.code) << c.wide;
}

TEST(ErrorCodes, TextNumberRule) {
  struct Case {
    int64_t code;
    int number;
  };
  // The sign is dropped, then the number is 11000 + 100 * thousands + remainder: 8071 gives 11000
  // + 800 + 71 = 11871. Codes 100 to 199 instead get 11800 + code, so 160 gives 11960. Without
  // that exception 105 would land on 11105, the number of -1005. The rows at 99, 100, 199 and 200
  // hold the edges of that range, and -32768 needs a type wider than 16 bits once its sign is
  // gone.
  const Case cases[] = {
      {-8071, 11871}, {-1005, 11105}, {5, 11005},      {-5, 11005},    {-160, 11960},
      {160, 11960},   {-100, 11900},  {-199, 11999},   {-99, 11099},   {-200, 11200},
      {0, 11000},     {-2001, 11201}, {-3006, 11306},  {-6005, 11605}, {-8001, 11801},
      {57535, 11801}, {-9999, 12899}, {-32768, 14968}, {32767, 14967},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextNumberOfCode(c.code), c.number) << c.code;
}

// The code is 64 bits wide so that rows can hold values that have not yet been cut to 16 bits.
struct TextCase {
  int64_t code;
  const char* text;
};

// A code without a string must give an empty text, not a number or a general message, so callers
// can't count on having something to show. When a string is added to the table, its row in the
// last group has to move.
TEST(ErrorCodes, TextOfEachKindOfCode) {
  const TextCase cases[] = {
      // success and file results, either sign
      {0, "OK"},
      {2, "File not found"},
      {-2, "File not found"},
      {5, "File access denied"},
      {-5, "File access denied"},
      {-8, "Insufficient memory"},
      {18, "No more files"},
      // input/output errors use their own block of the table
      {-100, "Attempt to read beyond end of file"},
      {101, "Disk is full"},
      {-105, "File/device not open for output"},
      {-150, "Disk is write-protected"},
      {-160, "Device write error"},
      {-161, "Device read error"},
      {162, "General failure"},
      // families of a thousand
      {-1001, "Bad handle passed to com function"},
      {-1002, "Bad argument passed to function"},
      {-1003, "Got quit message"},
      {-1005, "ComPort component not assigned"},
      {-1006, "Internal error creating window class"},
      {-1009, "Component not compatible with WinSock"},
      {-2001, "ie_BadId - Specified comport doesn't exist"},
      {-2005, "ie_Hardware - Specified comport in use"},
      {-2008, "ie_Open - device already open"},
      {-2011, "The ComNumber property of the TQvComPort has not been set"},
      {-3001, "No device layer specified"},
      {-3006, "Output buffer too small for block"},
      {-3009, "Logging not enabled"},
      {-5001, "No more trigger slots"},
      {-5003, "Bad trigger handle"},
      {-6005, "Cancel requested"},
      {-6006, "Fatal time out"},
      {-6010, "No filename specified in protocol receive"},
      {-6011, "File was rejected"},
      {-8001, "File is not an APF file"},
      {-8002, "Unsupported graphics file format"},
      {-8003, "User aborted fax conversion"},
      {-8004, "User aborted fax unpack"},
      {-8005, "CreateBitmapIndirect API failure"},
      {-8050, "no image loaded into viewer"},
      {-8051, "no block of image marked"},
      {-8070, "Fax incompatible with remote fax"},
      {-8071, "Bad response from modem"},
      {-8073, "Error while initializing modem"},
      {-8078, "Failed to connect to remote fax"},
      {-8080, "Fax failed at page end"},
      {-8082, "Multiple resolutions per session not supported"},
      // a code carried in a wider integer
      {57535, "File is not an APF file"},
      {0x7EA60000LL + 0x10000 - 6005, "Cancel requested"},
      // codes whose string does not exist
      {-8052, ""},
      {-8081, ""},
      {1, ""},
      {-1, ""},
      {-7, ""},
      {-1004, ""},
      {-2012, ""},
      {-4001, ""},
      {-9999, ""},
      {-32768, ""},
  };
  // Both functions must agree on each row, so a change to one of them has to be made to the other.
  for (const auto& c : cases) {
    EXPECT_EQ(PortErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(ErrorMsg(c.code), c.text) << c.code;
  }
}

// Ties the constants to the table through their texts, so renumbering either side alone fails
// here.
TEST(ErrorCodes, NamedConstantsMatchTheirTexts) {
  EXPECT_EQ(PortErrorText(errCancelled), "Cancel requested");
  EXPECT_EQ(PortErrorText(errTimedOut), "Fatal time out");
  EXPECT_EQ(PortErrorText(errNotApfFile), "File is not an APF file");
  EXPECT_EQ(PortErrorText(errMixedResolution), "Multiple resolutions per session not supported");
  EXPECT_EQ(PortErrorText(errBadModemReply), "Bad response from modem");
  EXPECT_EQ(PortErrorText(errFileNotFound), "File not found");
  EXPECT_EQ(PortErrorText(errDeviceWrite), "Device write error");
  EXPECT_EQ(PortErrorText(errOutputBufferTooSmall), "Output buffer too small for block");
  EXPECT_EQ(PortErrorText(errPortNotAssigned), "ComPort component not assigned");
}

TEST(ErrorCodes, ProgressTexts) {
  struct Case {
    TFaxProgress code;
    const char* text;
  };
  // Codes 8, 19, 29, 39 and 44 have no text, and 65535 checks that a value far outside the list is
  // harmless too.
  const Case cases[] = {
      {prgNone, ""},
      {prgInitializing, "Initializing modem for fax processing"},
      {prgDialing, "Dialing"},
      {prgRedialWait, "Busy, waiting until redial..."},
      {prgPageAccepted, "Page accepted by remote"},
      {8, ""},
      {19, ""},
      {prgWaitingForCall, "Waiting for incoming call"},
      {prgGotHangupCode, "Got Class 2 FHNG code"},
      {29, ""},
      {39, ""},
      {prgGettingParams, "Getting connection params"},
      {prgGotStationID, "Got called-station ID"},
      {prgUserAbort, "User abort"},
      {prgFinished, ""}, // the table holds "Finished", but 43 shows nothing
      {44, ""},
      {65535, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressText(c.code), c.text) << c.code;
  // Reads string 13000 + 43 directly, which shows that the blank above comes from ProgressText and
  // not from a gap in the table.
  EXPECT_EQ(StringTableText(13000 + prgFinished), "Finished");
}

} // namespace
