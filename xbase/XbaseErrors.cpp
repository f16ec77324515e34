/*
 * Turns an error code into a short English text: the table layer's own codes are answered by the
 * switch, and the rest go to ErrorMsg.
 */
#include "xbase/XbaseErrors.h"

#include "platform/ErrorTexts.h"

namespace qv {

std::string XbaseErrorText(int16_t code) {
  switch (code) {
  case errTableFormat:
    return "Not a table of a known kind";
  case errTableShort:
    return "The table is shorter than its header says";
  case errTableInUse:
    return "The table is in use by another program";
  case errFieldUnknown:
    return "No field of that name";
  case errFieldValue:
    return "The value does not fit the field";
  case errExpression:
    return "The expression cannot be read";
  case errTagUnknown:
    return "No index tag of that name";
  case errNotEditing:
    return "The record is not being edited";
  case errTableClosed:
    return "The table is not open";
  case errNoRecord:
    return "There is no current record";
  case errJournalDamaged:
    return "The table's journal cannot be played back";
  case errBadDefinition:
    return "The definition is not valid";
  case errIndexFormat:
    return "The index file cannot be read";
  default: {
    // The text may come back empty; the number then takes its place, so that a message is never
    // blank. With no text for -4999 the result is "Error -4999".
    const std::string text = ErrorMsg(code);
    return text.empty() ? "Error " + std::to_string(code) : text;
  }
  }
}

} // namespace qv
