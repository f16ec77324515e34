#pragma once
// Error codes of the table layer (-4xxx). A table also keeps a text naming itself for the last
// failure (DbfTable::LastErrorText), since a code alone cannot say which table was in use.
#include <cstdint>
#include <string>

namespace qv {

constexpr int16_t errTableFormat = -4001;    // not a DBF table of a kind we read
constexpr int16_t errTableShort = -4002;     // shorter than its header claims
constexpr int16_t errTableInUse = -4003;     // another program holds the table
constexpr int16_t errFieldUnknown = -4004;   // no field of that name
constexpr int16_t errFieldValue = -4005;     // a value the field cannot hold
constexpr int16_t errExpression = -4006;     // an expression that cannot be read
constexpr int16_t errTagUnknown = -4007;     // no tag of that name
constexpr int16_t errNotEditing = -4008;     // a field set outside edit or append
constexpr int16_t errTableClosed = -4009;    // the table is not open
constexpr int16_t errNoRecord = -4010;       // there is no current record
constexpr int16_t errJournalDamaged = -4011; // a rollback journal that cannot be played back
constexpr int16_t errBadDefinition = -4012;  // a field or tag definition we refuse
constexpr int16_t errIndexFormat = -4013;    // an index file that cannot be read

// A short English text for a code of this family, the platform's text for any other code, and
// "Error <code>" when there is none.
std::string XbaseErrorText(int16_t code);

} // namespace qv
