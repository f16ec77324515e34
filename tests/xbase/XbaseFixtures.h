/*
 * Supplies the schemas and sample rows that the table tests share. RecRows() is the single source
 * for the received-fax data: WriteRecFixture() stores it, and the peer tests build their expected
 * text from it, so a changed row changes both sides together.
 */
#pragma once
// The three fax tables' schemas and a small received-fax table with the cases that matter:
// accents, blank dates, two-digit page counts, archived and deleted rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xbase/DbfTable.h"

namespace qvtest {

// The key width tests rely on SUBJECT at 50, DATESENT at 8 and TIMESENT at 5.
inline std::vector<qv::DbfFieldDef> OutFields() {
  return {{"SUBJECT", 'C', 50},   {"DATESENT", 'D', 8},  {"TIMESENT", 'C', 5},
          {"RECIPIENT", 'C', 35}, {"PHONE", 'C', 25},    {"LASTRESULT", 'C', 100},
          {"FAXDOC", 'C', 12},    {"FAXCOVER", 'C', 12}, {"NOTES", 'C', 50},
          {"CODES", 'C', 25},     {"ARCHIVED", 'L', 1}};
}

inline std::vector<qv::DbfFieldDef> RecFields() {
  return {{"DATEREC", 'D', 8},  {"TIMEREC", 'C', 5}, {"FROM", 'C', 20},   {"PAGES", 'N', 2},
          {"FAXFILE", 'C', 12}, {"NOTES", 'C', 60},  {"ARCHIVED", 'L', 1}};
}

// A record is 61 bytes, the deletion flag and 35 + 25. Tests that compute file offsets and sizes
// have that number written in.
inline std::vector<qv::DbfFieldDef> PhoneFields() {
  return {{"NAME", 'C', 35}, {"PHONE", 'C', 25}};
}

// Text is UTF-8, dates are yyyymmdd, and an empty string means a blank field.
struct RecRow {
  std::string date, time, from;
  int pages;
  std::string file, notes;
  bool archived, deleted;
};

// Rows are stored in this order as records 1 to 5. Keep | and trailing blanks out of the text: the
// peers' output is joined with | and padding is stripped.
inline std::vector<RecRow> RecRows() {
  return {{"20240301", "09:15", "Zoë Müller", 3, "FAX0001.APF", "Crème brûlée", false, false},
          {"", "", "+49 30 1234", 99, "FAX0002.APF", "", false, false},
          {"20231231", "23:59", "Gone", 1, "FAX0003.APF", "deleted", false, true},
          {"20240102", "00:00", "Ærøskøbing", 0, "FAX0004.APF", "old", true, false},
          {"", "12:00", "", 12, "", "blank date", true, true}};
}

// Writes the received-fax fixture at path through our table layer.
inline void WriteRecFixture(const std::string& path) {
  std::string why;
  // An existing file is refused, so the path must be new.
  ASSERT_EQ(qv::DbfTable::CreateTable(path, RecFields(), why), 0) << why;
  qv::DbfTable t;
  ASSERT_EQ(t.Open(path, qv::DbfTable::Mode::kExclusive), 0) << t.LastErrorText();
  for (const auto& r : RecRows()) {
    ASSERT_EQ(t.Append(), 0);
    ASSERT_EQ(t.SetFieldText("DATEREC", r.date), 0);
    ASSERT_EQ(t.SetFieldText("TIMEREC", r.time), 0);
    ASSERT_EQ(t.SetFieldText("FROM", r.from), 0);
    ASSERT_EQ(t.SetFieldNumber("PAGES", r.pages), 0);
    ASSERT_EQ(t.SetFieldText("FAXFILE", r.file), 0);
    ASSERT_EQ(t.SetFieldText("NOTES", r.notes), 0);
    ASSERT_EQ(t.SetFieldBool("ARCHIVED", r.archived), 0);
    ASSERT_EQ(t.Post(), 0) << t.LastErrorText();
    // Deletion comes after Post(), which has made the new record current.
    if (r.deleted) {
      ASSERT_EQ(t.Delete(), 0);
    }
  }
}

} // namespace qvtest
