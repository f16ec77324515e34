#pragma once
// The record of a received fax in "QVREC.DBF", and what is done with the file of a failed one.
#include <cstdint>
#include <ctime>
#include <string>

namespace qv {

class DbfTable;

struct ReceivedFax {
  std::string From;   // the far station's ID
  int32_t Pages = 0;  // the page count last reported
  std::string File;   // the received file (with or without its folder)
  std::time_t When{}; // the moment it was received
};

// PAGES holds two digits: a longer fax is recorded with 99 (its file keeps every page).
constexpr int32_t kMaxRecordedPages = 99;

// Appends and posts the record: DATEREC and TIMEREC ("hh:nn", local time), FROM, PAGES and
// FAXFILE (the name without folder); NOTES empty and not archived. The new record's number, or 0
// with why saying what failed.
uint32_t AppendReceivedRecord(DbfTable& table, const ReceivedFax& fax, std::string& why);

// Deletes the file of a failed reception, but only a regular file directly inside receiveDir:
// a name the component gives could be anything. True when a file was deleted.
bool DeletePartialReceivedFile(const std::string& file, const std::string& receiveDir);

} // namespace qv
