#pragma once
// The fax history log: one entry of whole text lines (CR LF) appended to FaxHistoryName for each
// log event of the bound fax component, which calls AppendEntry before its own log event.
//
//   TQvFaxLog log;                       // FaxHistoryName "VAVURAZ.HIS"; empty: no logging
//   fax.SetFaxLog(&log);                 // binds both ways
//
// Every entry opens the file for appending (creating it when missing), writes its lines with one
// write and closes it again; a write the disk takes only in part is cut back off, so the file
// never holds half an entry. Transmit codes (1..3) are written only for a send component, receive
// codes (4..7) only for a receive component. A failure raises EInOutError with the file error
// number; the fax component reports it and goes on.
#include <string>
#include <string_view>

#include "engine/components/FaxComponent.h"
#include "platform/ErrorCodes.h"

namespace qv {

class TQvFaxLog : public FaxPartner {
 public:
  TQvFaxLog() = default;
  ~TQvFaxLog() override = default;

  const std::string& FaxHistoryName() const { return faxHistoryName_; }
  void SetFaxHistoryName(std::string_view name) { faxHistoryName_ = FileNameStr(name).str(); }

  void AppendEntry(TFaxLogCode code);

 private:
  std::string faxHistoryName_ = "VAVURAZ.HIS";
};

// The lines of one entry (CR LF after each, the empty line included), for the fax and the date
// and time text D; empty when the code does not belong to the fax's role (or there is no fax).
std::string FaxLogEntryText(const TQvCustomAbstractFax* fax, TFaxLogCode code,
                            const std::string& d);

} // namespace qv
