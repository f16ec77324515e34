#pragma once
// Taking the fax printer driver's files in as outgoing faxes. The driver (a separate program)
// leaves each printed document in SEND/ as an APF file and, once that is complete, a descriptor
// of the same name (PrinterDescriptor.h). Each pair becomes one record of the outgoing table.
//
//   IntakeResult r = ProcessExtraPDFaxFiles(FaxTable.Table, GetSendDir());
//   if (r.Found) { reopen the list; if (r.LastRecord) go to it; }
//
// One pair, so that a crash at any moment leaves each APF file either in exactly one record or
// still with its descriptor:
//  1. only a regular descriptor "*.kpd" whose regular APF file exists is looked at (both found
//     without regard to case); anything else stays as it is;
//  2. the descriptor is claimed by renaming it to "<name>.kpd.intake", which the search misses
//     (a folder that refuses the rename takes nothing in, so nothing is posted twice);
//  3. an APF name the FAXDOC field cannot give back unchanged (longer than 12 characters, or
//     not held by cp1252) is moved to a fresh "FAXnnnnn.APF" first, the claim with it;
//  4. the record is posted; when that fails the claim is renamed back for the next activation;
//  5. the claim is deleted.
// A claim left by a crash is settled at the start of the next intake: deleted when a record
// names its APF file, otherwise renamed back to its descriptor.
#include <cstdint>
#include <string>

namespace qv {

class DbfTable;

struct IntakeResult {
  bool Found = false;      // at least one descriptor was looked at
  int Added = 0;           // records posted
  uint32_t LastRecord = 0; // record number of the one added last; 0 when none
};

// Takes every pair in sendDir (ending in "/") into the open outgoing table.
IntakeResult ProcessExtraPDFaxFiles(DbfTable& outTable, const std::string& sendDir);

// Takes in one APF file (full path) with its descriptor beside it; the record number, or 0
// when nothing was posted.
uint32_t ProcessPDFaxFile(DbfTable& outTable, const std::string& apfFile);

// The suffix of a claimed descriptor.
inline constexpr const char* kClaimSuffix = ".intake";

} // namespace qv
