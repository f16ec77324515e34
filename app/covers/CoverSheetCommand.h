#pragma once
// The cover sheet commands of the outgoing list: New (a fax that is a cover sheet only), Add
// Cover (a cover for a fax that has none) and Edit of a fax with a cover. Each opens the cover
// sheet editor and, after Save, renders the cover into SEND/COVnnnnn.APF (into its own file
// again when it is edited), writes the outgoing record and the cover data file beside the cover.
//
//   uint32_t written = 0;
//   if (RunCoverSheetCommand(FaxTable, /*NewFax=*/true, written))
//     FaxTableCloseAndOpen(written);
//
// An existing fax is the table's current record when the command starts; the record is found
// again by its number before it is written, since the table moves while the editor is open (an
// intake of the fax printer's files appends records). When it is no longer that fax, nothing is
// written and a cover made for it is removed. A failure is shown and leaves the record as it was.
#include <cstdint>
#include <functional>
#include <string>

#include "app/covers/CoverData.h"
#include "app/tables/FaxTables.h"

namespace qv {

class TCreateEditQuickFax;

// The editor's run; exec() unless a test drives the editor itself.
using CoverEditorRunner = std::function<int(TCreateEditQuickFax&)>;
void SetCoverEditorRunner(CoverEditorRunner runner);

// NewFax: a new record; else the current record of the outgoing table. True when the editor was
// saved and everything written; written is the record's number then.
bool RunCoverSheetCommand(TableComponent& faxTable, bool NewFax, uint32_t& written);

// What the renderer gets: today's date and the time now in the system's long formats, the
// editor's subject, recipient and number, the sender of the settings, the editor's flags.
TCoverData CoverDataOf(const TCreateEditQuickFax& editor);

} // namespace qv
