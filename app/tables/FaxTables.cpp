/*
 * Defines the layout and index tags of the three fax tables and opens them by one shared routine.
 * OpenTable runs in a fixed order: create the file if it is missing, open it, attach or build the
 * index, choose the order, then set the query. Failures up to the opening end it with false; later
 * ones only leave a text in LastErrorText, so a caller should look at both. Fields and tags live
 * in static lists that are built on first use and stay valid until the program ends.
 */
#include "app/tables/FaxTables.h"

#include <sys/stat.h>

#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"

namespace qv {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Create(const std::string& name, const std::vector<DbfFieldDef>& fields, std::string& why) {
  // If the table exists in another case, its own path is used, so no second spelling appears
  // beside it.
  const std::string path = FindTableFile(GetAppDir(), name);
  const int16_t rc = DbfTable::CreateTable(path, fields, why);
  // Success also needs the file to be there as a regular file, not just a zero code.
  return rc == 0 && Exists(path);
}

// The common road of the three openers: create when missing, open, tags when the index is
// missing, then the caller's query.
bool OpenTable(TableComponent& t, const char* name, const std::vector<DbfFieldDef>& fields,
               const std::vector<TagDefinition>& tags, DbfTable::Mode mode, bool first,
               const std::string& query, const char* orderTag) {
  // Cleared first, so that a text found after the call belongs to this opening and not to an
  // earlier one.
  t.LastErrorText.clear();
  const std::string path = FindTableFile(GetAppDir(), name);
  if (!Exists(path)) {
    std::string why;
    if (!Create(name, fields, why)) {
      t.LastErrorText = why;
      return false;
    }
  }
  // Lets the same component be opened again while it still holds a table.
  t.Table.Close();
  if (t.Table.Open(path, mode) != 0) {
    t.LastErrorText = t.Table.LastErrorText();
    return false;
  }
  // From here the table is open and the result is True.
  std::string why;
  const bool readable = t.Index.Attach(why) == 0;
  if (!readable)
    t.LastErrorText = why;
  // An index that cannot be read is rebuilt like a missing one. The reason it could not be read
  // stays in LastErrorText even when the rebuild works.
  if (!readable || !t.Index.Present()) {
    if (CreateTags(t, tags, why) != 0)
      t.LastErrorText = why;
  }
  // The tag is looked up by name only now, since it may have been built just above. A null
  // orderTag leaves the order as opening set it.
  if (orderTag != nullptr)
    t.Table.SetOrderNumber(t.Table.OrderOfTag(orderTag));
  if (first)
    t.Table.First();
  // A query that fails leaves the table open, and the result is still true.
  if (t.Table.SetQuery(query) != 0)
    t.LastErrorText = t.Table.LastErrorText();
  return true;
}

} // namespace

const std::vector<DbfFieldDef>& OutTableFields() {
  // FAXDOC and FAXCOVER are 12 wide, just enough for a name such as FAX00007.APF; a longer prefix
  // would not fit.
  static const std::vector<DbfFieldDef> f = {
      {"SUBJECT", 'C', 50}, {"DATESENT", 'D', 8},     {"TIMESENT", 'C', 5}, {"RECIPIENT", 'C', 35},
      {"PHONE", 'C', 25},   {"LASTRESULT", 'C', 100}, {"FAXDOC", 'C', 12},  {"FAXCOVER", 'C', 12},
      {"NOTES", 'C', 50},   {"CODES", 'C', 25},       {"ARCHIVED", 'L', 1}};
  return f;
}

const std::vector<DbfFieldDef>& RecTableFields() {
  static const std::vector<DbfFieldDef> f = {
      {"DATEREC", 'D', 8},  {"TIMEREC", 'C', 5}, {"FROM", 'C', 20},   {"PAGES", 'N', 2},
      {"FAXFILE", 'C', 12}, {"NOTES", 'C', 60},  {"ARCHIVED", 'L', 1}};
  return f;
}

const std::vector<DbfFieldDef>& PhoneBookFields() {
  static const std::vector<DbfFieldDef> f = {{"NAME", 'C', 35}, {"PHONE", 'C', 25}};
  return f;
}

const std::vector<TagDefinition>& OutTableTags() {
  // DTOS writes a date as year, month, day, so 3 Jan 2027 with the time text 14:05 gives the key
  // 2027010314:05 and rows sort by day, then by time. The flag makes this tag descending, newest
  // first. The condition keeps deleted records out of each tag.
  static const std::vector<TagDefinition> t = {
      {"DATESENT", "DTOS(DATESENT)+TIMESENT", ".not. deleted()", true},
      {"SUBJECT", "UPPER(SUBJECT)", ".not. deleted()", false},
      {"RECIPIENT", "UPPER(RECIPIENT)", ".not. deleted()", false},
      {"CODES", "UPPER(CODES)", ".not. deleted()", false},
      {"ARCHIVED", "ARCHIVED", ".not. deleted()", false}};
  return t;
}

const std::vector<TagDefinition>& RecTableTags() {
  static const std::vector<TagDefinition> t = {
      {"DATETIME", "DTOS(DATEREC)+TIMEREC", ".not. deleted()", true},
      {"FROM", "UPPER(FROM)", ".not. deleted()", true},
      {"ARCHIVED", "ARCHIVED", ".not. deleted()", false}};
  return t;
}

const std::vector<TagDefinition>& PhoneBookTags() {
  // Unlike the text tags of the fax tables, this key is not put in upper case.
  static const std::vector<TagDefinition> t = {{"NAME", "NAME", ".not. deleted()", false}};
  return t;
}

bool CreateOutTable(std::string& why) {
  return Create("QVOUT.DBF", OutTableFields(), why);
}
bool MakeRecFaxDBF(std::string& why) {
  return Create("QVREC.DBF", RecTableFields(), why);
}
bool CreatePhoneBookTable(std::string& why) {
  return Create("QVPB.DBF", PhoneBookFields(), why);
}

bool OpenOutTable(TableComponent& t) {
  // ArchiveFilter is read at the moment of the call; setting it later does not change the query of
  // a table already open.
  return OpenTable(t, "QVOUT.DBF", OutTableFields(), OutTableTags(), DbfTable::Mode::kExclusive,
                   true, ArchiveFilter, nullptr);
}

bool OpenRecFaxDBF(TableComponent& t) {
  return OpenTable(t, "QVREC.DBF", RecTableFields(), RecTableTags(), DbfTable::Mode::kExclusive,
                   false, ".not. deleted()", nullptr);
}

bool OpenPhoneBookTable(TableComponent& t, bool Exclusive) {
  // The phone book is the only table opened with a chosen order, by name.
  return OpenTable(t, "QVPB.DBF", PhoneBookFields(), PhoneBookTags(),
                   Exclusive ? DbfTable::Mode::kExclusive : DbfTable::Mode::kShared, false,
                   ".not. deleted()", "NAME");
}

int16_t CreateTags(TableComponent& t, const std::vector<TagDefinition>& tags, std::string& why) {
  // Holds back the writing of the index until EndDeferred, which each way out of this function
  // must call.
  t.Index.BeginDeferred();
  for (const auto& tag : tags) {
    // The flag goes before the condition here, the reverse of their order in TagDefinition.
    const int16_t rc = t.Table.CreateIndexTag(tag.Name, tag.Expression, tag.Flag, tag.Condition);
    if (rc != 0) {
      // The text is fetched before EndDeferred drops the tags made so far.
      why = t.Table.LastErrorText();
      t.Index.EndDeferred(false);
      return rc;
    }
  }
  const int16_t rc = t.Index.EndDeferred(true);
  // The last step belongs to the index, so its error text comes from there and not from the table.
  if (rc != 0)
    why = t.Index.LastErrorText();
  return rc;
}

void SystemProperty(int, int) {}

} // namespace qv
