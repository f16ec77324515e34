#pragma once
// TQvSendFax: the send component. It owns a fax sender (engine/sending/FaxSender.h) and sends one
// fax after another: each fax comes from OnFaxNext, or, without that event, the component's own
// PhoneNumber, FaxFile and CoverFile make the one fax of each BeginSending.
//
//   TQvComPort port;  TQvSendFax fax;
//   fax.SetComPort(&port);
//   fax.SetPhoneNumber("5551234");  fax.SetFaxFile("letter.apf");
//   fax.SetHeaderLine("$D $T  $I  Page $P of $N");
//   fax.SetOnFaxFinish([](TQvCustomAbstractFax&, int code) { ... });   // 0 = sent
//   fax.BeginSending();
//
// DialRetryWait is kept in the session as a 16-bit count of 55 ms ticks: 0 to 3599 seconds;
// a longer wait is held as 3599 seconds (3600 would wrap the count to a 9 ms wait).
#include <functional>
#include <string>
#include <string_view>

#include "engine/components/FaxComponent.h"
#include "platform/Clock.h"

namespace qv {

struct TFaxSenderRec;

class TQvCustomSendFax : public TQvAbstractFax, public SendFaxDetails {
 public:
  // The next fax: the handler fills the three texts; an empty number means no further fax.
  using NextEvent = std::function<void(TQvCustomAbstractFax& cp, std::string& phoneNumber,
                                       std::string& faxFile, std::string& coverFile)>;

  explicit TQvCustomSendFax(Clock& clock = DefaultClock());
  ~TQvCustomSendFax() override;

  // Starts a send session; raises the start check's errors (nothing has begun then).
  void BeginSending();

  // ---- send properties ------------------------------------------------------------------------
  bool BlindDial() const;
  void SetBlindDial(bool on);
  bool DetectBusy() const;
  void SetDetectBusy(bool on);
  bool ToneDial() const;
  void SetToneDial(bool on);
  std::string DialPrefix() const;
  void SetDialPrefix(std::string_view prefix);
  uint16_t DialWait() const; // seconds
  void SetDialWait(uint16_t seconds);
  uint16_t DialAttempts() const;
  void SetDialAttempts(uint16_t attempts);
  uint16_t DialRetryWait() const override; // seconds
  void SetDialRetryWait(uint16_t seconds);
  uint16_t MaxSendCount() const;
  void SetMaxSendCount(uint16_t blocks);
  uint16_t BufferMinimum() const;
  void SetBufferMinimum(uint16_t bytes);
  std::string HeaderLine() const;
  void SetHeaderLine(std::string_view text);
  std::string HeaderSender() const;
  void SetHeaderSender(std::string_view text);
  std::string HeaderRecipient() const;
  void SetHeaderRecipient(std::string_view text);
  std::string HeaderTitle() const;
  void SetHeaderTitle(std::string_view text);
  const std::string& CoverFile() const override { return coverFile_; }
  void SetCoverFile(std::string_view name) { coverFile_ = FileNameStr(name).str(); }
  const std::string& PhoneNumber() const override { return phoneNumber_; }
  void SetPhoneNumber(std::string_view number) { phoneNumber_ = FileNameStr(number).str(); }
  uint16_t DialAttempt() const override;

  void SetOnFaxNext(NextEvent e) { onFaxNext_ = std::move(e); }

  const SendFaxDetails* SendDetails() const override { return this; }

 protected:
  // The next fax into the three texts; an empty number ends the session.
  virtual void DoFaxNext(std::string& phoneNumber, std::string& faxFile, std::string& coverFile);
  intptr_t AnswerQuery(uint32_t msg) override;

 private:
  TFaxSenderRec* sender_ = nullptr;
  bool oneFaxGiven_ = false;
  std::string coverFile_;
  std::string phoneNumber_;
  NextEvent onFaxNext_;
};

using TQvSendFax = TQvCustomSendFax;

} // namespace qv
