#pragma once
// The program's three tables in the program folder, each with its structural index:
// "QVOUT.DBF" (outgoing faxes), "QVREC.DBF" (received faxes) and "QVPB.DBF" (the phone book).
//
//   TableComponent FaxTable;
//   if (!OpenOutTable(FaxTable))
//     ShowInformation("Unable to open/create the FAX datafile - closing program\n" +
//                     FaxTable.LastErrorText);
//
// Each opener creates its table when the folder holds none, opens it (exclusively, except the
// phone book for its dialog), builds the tags when the ".CDX" is missing and applies its query.
// The result is True once the table is open, even when building the tags or applying the query
// failed; LastErrorText then still says why. Names are found in any case ("qvout.dbf"); new
// files take the spelling above.
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings/AppPaths.h"
#include "xbase/DbfTable.h"
#include "xbase/ProductionIndex.h"

namespace qv {

// One table with its index, as the main window and the dialogs hold it.
struct TableComponent {
  DbfTable Table;
  ProductionIndex Index{Table};
  std::string LastErrorText; // why the last opening failed, or what went wrong after it
};

struct TagDefinition {
  const char* Name;
  const char* Expression;
  const char* Condition;
  bool Flag; // read as descending
};

const std::vector<DbfFieldDef>& OutTableFields();
const std::vector<DbfFieldDef>& RecTableFields();
const std::vector<DbfFieldDef>& PhoneBookFields();
const std::vector<TagDefinition>& OutTableTags();
const std::vector<TagDefinition>& RecTableTags();
const std::vector<TagDefinition>& PhoneBookTags();

// Creates the empty tables in the program folder; True when the file exists afterwards.
bool CreateOutTable(std::string& why);
bool MakeRecFaxDBF(std::string& why);
bool CreatePhoneBookTable(std::string& why);

bool OpenOutTable(TableComponent& t);
bool OpenRecFaxDBF(TableComponent& t);
bool OpenPhoneBookTable(TableComponent& t, bool Exclusive);

// Creates tags in order on an open table, all or none: the index file is written once at the
// end, and a failure part way leaves no index file (so the next opening builds them again).
// 0 or the failing code; why says what failed.
int16_t CreateTags(TableComponent& t, const std::vector<TagDefinition>& tags, std::string& why);

// The engine-wide setting of the start-up; nothing depends on it here.
void SystemProperty(int Id, int Value);

} // namespace qv
