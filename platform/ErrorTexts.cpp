/*
 * Turns error and progress codes into English texts through one constant table. A code is first
 * mapped by arithmetic to a text number, which a binary search then looks up; errors and progress
 * use separate bases, so the same small code can mean different things in each. A number without
 * an entry gives an empty text, not a general message, so callers have to handle that case. The
 * table's order and text lengths are checked while compiling.
 */
#include "platform/ErrorTexts.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qv {

namespace {

// The text is a view of a string literal, so entries own nothing and views handed out stay valid
// for the whole run.
struct TableEntry {
  int number;
  std::string_view text;
};

// Sorted by number. Error texts start at 11000, progress texts at 13000.
constexpr TableEntry kStringTable[] = {
    {11000, "OK"},
    {11002, "File not found"},
    {11003, "Path not found"},
    {11004, "Too many open files"},
    {11005, "File access denied"},
    {11006, "Invalid file handle"},
    {11008, "Insufficient memory"},
    {11015, "Invalid drive"},
    {11018, "No more files"},
    {11080, "File already exists"},

    {11101, "Bad handle passed to com function"},
    {11102, "Bad argument passed to function"},
    {11103, "Got quit message"},
    {11105, "ComPort component not assigned"},
    {11106, "Internal error creating window class"},
    {11109, "Component not compatible with WinSock"},

    {11201, "ie_BadId - Specified comport doesn't exist"},
    {11202, "ie_Baudrate - unsupported baud rate"},
    {11203, "ie_Bytesize - invalid byte size"},
    {11204, "ie_Default - error in default parameters"},
    {11205, "ie_Hardware - Specified comport in use"},
    {11206, "ie_Memory - unable to allocate queues"},
    {11207, "ie_NOpen - device not open"},
    {11208, "ie_Open - device already open"},
    {11209, "No more handles, can't open port"},
    {11210, "No timers available"},
    {11211, "The ComNumber property of the TQvComPort has not been set"},

    {11301, "No device layer specified"},
    {11302, "Function not supported by driver"},
    {11303, "EnableCommNotification failed"},
    {11304, "Failed to put entire block"},
    {11305, "Failed to get entire block"},
    {11306, "Output buffer too small for block"},
    {11307, "Buffer is empty"},
    {11308, "Tracing not enabled"},
    {11309, "Logging not enabled"},

    {11501, "No more trigger slots"},
    {11502, "Data trigger too long"},
    {11503, "Bad trigger handle"},

    {11605, "Cancel requested"},
    {11606, "Fatal time out"},
    {11610, "No filename specified in protocol receive"},
    {11611, "File was rejected"},

    {11801, "File is not an APF file"},
    {11802, "Unsupported graphics file format"},
    {11803, "User aborted fax conversion"},
    {11804, "User aborted fax unpack"},
    {11805, "CreateBitmapIndirect API failure"},
    {11850, "no image loaded into viewer"},
    {11851, "no block of image marked"},
    {11870, "Fax incompatible with remote fax"},
    {11871, "Bad response from modem"},
    {11872, "Modems failed to train"},
    {11873, "Error while initializing modem"},
    {11874, "Called fax number was busy"},
    {11875, "Called fax number answered with voice"},
    {11876, "Incoming data call"},
    {11877, "No dial tone"},
    {11878, "Failed to connect to remote fax"},
    {11879, "Fax failed in mid-session"},
    {11880, "Fax failed at page end"},
    {11882, "Multiple resolutions per session not supported"},

    {11900, "Attempt to read beyond end of file"},
    {11901, "Disk is full"},
    {11902, "File/device not assigned"},
    {11903, "File/device not open"},
    {11904, "File/device not open for input"},
    {11905, "File/device not open for output"},
    {11950, "Disk is write-protected"},
    {11951, "Unknown disk unit"},
    {11952, "Drive is not ready"},
    {11953, "Unknown command"},
    {11954, "Data error"},
    {11955, "Bad request structure length"},
    {11956, "Seek error"},
    {11957, "Unknown media type"},
    {11958, "Disk sector not found"},
    {11959, "Printer is out of paper"},
    {11960, "Device write error"},
    {11961, "Device read error"},
    {11962, "General failure"},

    {13001, "Initializing modem for fax processing"},
    {13002, "Dialing"},
    {13003, "Busy, waiting until redial..."},
    {13004, "Sending page data"},
    {13005, "Sending EOP"},
    {13006, "Error sending page"},
    {13007, "Page accepted by remote"},
    {13020, "Waiting for incoming call"},
    {13021, "No connect on this call"},
    {13022, "Answering incoming call"},
    {13023, "Incoming call validated as fax"},
    {13024, "Getting page data"},
    {13025, "Getting end-of-page signal"},
    {13026, "Getting end-of-document status"},
    {13027, "Getting hangup command"},
    {13028, "Got Class 2 FHNG code"},
    {13040, "Getting connection params"},
    {13041, "Got called-station ID"},
    {13042, "User abort"},
    {13043, "Finished"},
};

// The comparison is strict, so a duplicate number stops the build just as a misplaced one does.
// The binary search in StringTableText relies on this order and could miss entries without it.
constexpr bool TableIsSorted() {
  for (std::size_t i = 1; i < std::size(kStringTable); ++i)
    if (kStringTable[i - 1].number >= kStringTable[i].number)
      return false;
  return true;
}
static_assert(TableIsSorted(), "string table must be sorted by number");

// The length counts characters without a terminating zero. A longer text stops the build instead
// of being cut at run time.
constexpr bool TextsFitInBuffers() {
  for (const auto& e : kStringTable)
    if (e.text.size() > 79)
      return false;
  return true;
}
static_assert(TextsFitInBuffers(), "texts are at most 79 characters");

constexpr int kFirstErrorText = 11000;
constexpr int kFirstProgressText = 13000;
// Code 43 (prgFinished) lies above this limit, so ProgressText gives an empty string for it,
// although StringTableText(13043) does find the table's entry.
constexpr TFaxProgress kLastProgressWithText = prgUserAbort;

} // namespace

// The sign is dropped, so 2 and -2 share text 11002. The thousands digit moves to the hundreds:
// -3006 gives 11000 + 6 + 300 = 11306, and 57535, read as -8001, gives 11801. New codes in a
// family should keep their last three digits below 100, or they run into the next family's
// numbers: -1101 would give 11201, the text of -2001. The value is widened to int before abs, so
// -32768 doesn't overflow.
int TextNumberOfCode(int64_t code) {
  const int m = std::abs(static_cast<int>(AsErrorCode(code)));
  // File results from 100 to 199 get their own block at 11900. Under the general formula 101 would
  // become 11101, which is the text of -1001, instead of 11901.
  if (m >= 100 && m <= 199)
    return kFirstErrorText + 800 + m;
  return kFirstErrorText + m % 1000 + (m / 1000) * 100;
}

std::string_view StringTableText(int number) {
  const auto* end = std::end(kStringTable);
  const auto* it = std::lower_bound(std::begin(kStringTable), end, number,
                                    [](const TableEntry& e, int n) { return e.number < n; });
  // lower_bound returns the first entry not below the number, which may be a later one or the end,
  // so an exact match has to be checked. The empty view returned here has a null data pointer;
  // test it with empty() before passing data() on.
  if (it == end || it->number != number)
    return {};
  return it->text;
}

std::string PortErrorText(int64_t code) {
  return std::string(StringTableText(TextNumberOfCode(code)));
}

std::string ProgressText(TFaxProgress code) {
  // Code 0 (prgNone) has no text, and codes within the range but missing from the table, such as
  // 8, also come back empty through the lookup.
  if (code < 1 || code > kLastProgressWithText)
    return {};
  return std::string(StringTableText(kFirstProgressText + code));
}

} // namespace qv
