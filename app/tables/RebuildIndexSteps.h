#pragma once
// The index rebuild without its window: for each of the three tables, the records marked deleted
// are packed away and the index file is built again, with the step's text and the percentage of
// the current pack or tag reported as it goes.
//
//   RebuildReports r;
//   r.Step = [](const std::string& text) { label.setText(text); };
//   r.Gauge = [](int percent) { bar.setValue(percent); };
//   std::string why;
//   if (!RunIndexRebuild(FaxTable, RecTable, PhoneTable, r, why)) ShowError(why);
//
// The phone book is opened exclusively for the rebuild and closed after it; when another program
// has it open it is skipped without a word. A step that fails ends the rebuild; why says which.
#include <functional>
#include <string>
#include <vector>

#include "app/tables/FaxTables.h"

namespace qv {

struct RebuildReports {
  std::function<void(const std::string&)> Step;
  std::function<void(int)> Gauge;
};

// One table: remembers the order, closes and deletes the index file, packs, creates the tags,
// selects the order again.
bool RebuildTableIndexes(TableComponent& t, const std::vector<TagDefinition>& tags,
                         const std::string& what, const RebuildReports& reports, std::string& why);

bool RunIndexRebuild(TableComponent& fax, TableComponent& rec, TableComponent& phone,
                     const RebuildReports& reports, std::string& why);

} // namespace qv
