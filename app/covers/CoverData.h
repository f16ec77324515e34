#pragma once
// The values a cover sheet template can show, by data index, and its five importance flags.
#include <array>
#include <string>

namespace qv {

enum CoverDataIndex : int {
  cdDate,          // today in the long date format
  cdTime,          // the time now
  cdSubject,       // the editor's Regarding
  cdRecipient,     // the editor's Recipient
  cdRecipientFax,  // the editor's RecipientFax
  cdSenderName,    // setting Name
  cdSenderCompany, // setting Company
  cdSenderFax,     // setting Fax
  cdSenderVoice,   // setting Voice
};

enum CoverFlag : int { cfUrgent, cfForReview, cfPleaseComment, cfPleaseReply, cfPleaseRecycle };

struct TCoverData {
  std::array<std::string, 9> Strings; // UTF-8
  std::array<bool, 5> Flags{};        // by CoverFlag
};

} // namespace qv
