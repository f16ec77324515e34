/*
 * Rebuilds the index files table by table, in the order fax, receive, phone book. A failure sets
 * the error text and ends the sequence, leaving the later tables untouched. Progress goes out
 * through two optional callbacks.
 */
#include "app/tables/RebuildIndexSteps.h"

#include "platform/FileIo.h"
#include "xbase/CrashHook.h"

namespace qv {

bool RebuildTableIndexes(TableComponent& t, const std::vector<TagDefinition>& tags,
                         const std::string& what, const RebuildReports& reports, std::string& why) {
  // Calling an empty std::function throws, so a caller may leave either report unset.
  auto gauge = [&reports](int p) {
    if (reports.Gauge)
      reports.Gauge(p);
  };
  auto step = [&reports](const std::string& text) {
    if (reports.Step)
      reports.Step(text);
  };
  t.Table.SetGaugeWindow(gauge);
  // The order and the path are read while the index files are still open.
  const uint32_t order = t.Table.CurrentOrder();
  // The table's own index file ("QVOUT.CDX" beside "QVOUT.DBF", in the case it was found in).
  const std::string cdx = t.Index.CdxPath();
  t.Table.CloseIndexFiles();
  RemoveFile(cdx); // a failure to delete is ignored
  CrashPoint("after-cdx-delete");
  bool ok = true;
  step("Removing " + what + " file records marked for deletion");
  gauge(0);
  // Packing comes before the tags are built: it moves records to new numbers, and an index made
  // earlier would point to the wrong ones.
  if (t.Table.PackTable() != 0) {
    why = t.Table.LastErrorText();
    ok = false;
  }
  gauge(0);
  if (ok) {
    step("Rebuilding " + what + " file indexes");
    ok = CreateTags(t, tags, why) == 0;
  }
  if (ok)
    t.Table.SetOrderNumber(order);
  // The gauge callback refers to this call's reports, so it is detached before returning, after a
  // failure too.
  t.Table.SetGaugeWindow(nullptr);
  return ok;
}

bool RunIndexRebuild(TableComponent& fax, TableComponent& rec, TableComponent& phone,
                     const RebuildReports& reports, std::string& why) {
  if (!RebuildTableIndexes(fax, OutTableTags(), "FAX", reports, why))
    return false;
  if (!RebuildTableIndexes(rec, RecTableTags(), "RECEIVE", reports, why))
    return false;
  if (!OpenPhoneBookTable(phone, true))
    return true; // in use elsewhere: skipped without a message
  // The result is held back so that the phone book is closed whether or not its rebuild worked.
  const bool ok = RebuildTableIndexes(phone, PhoneBookTags(), "PHONE", reports, why);
  phone.Table.SetOrderNumber(phone.Table.OrderOfTag("NAME"));
  phone.Table.SetGaugeWindow(nullptr);
  phone.Table.Close();
  return ok;
}

} // namespace qv
