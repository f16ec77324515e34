#pragma once
// Steps every record command shares.
#include <cstdint>
#include <functional>
#include <string>

#include "app/records/RecordCommands.h"

namespace qv {

// Runs the window's answer when it has one.
inline void Tell(const std::function<void()>& f) {
  if (f)
    f();
}

// The table's current record number, to go back to after a dialog; 0 for none.
inline uint32_t RememberRecord(const DbfTable& t) {
  const uint32_t recno = t.CurrentRecordNumber();
  return recno > t.RecordCount() ? 0 : recno;
}

// Back to the remembered record (a modal dialog may have moved the table).
inline void BackToRecord(DbfTable& t, uint32_t recno) {
  if (recno > 0)
    t.GotoRecord(recno);
}

// Whether the list shown has a record to work on.
inline bool HasRecords(const TableComponent& t) {
  return t.Table.IsOpen() && t.Table.QueryRecordCount() > 0 && t.Table.HasRecord();
}

// text in quotation marks, as the questions show a subject or a sender.
inline std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Error box for a command that could not do its work.
void ShowCommandError(const std::string& text);

} // namespace qv
