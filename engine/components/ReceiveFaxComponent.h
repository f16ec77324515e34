#pragma once
// TQvReceiveFax: the receive component. It owns a fax receiver (engine/receiving/FaxReceiver.h)
// that answers calls and writes each received fax into a new APF file.
//
//   TQvComPort port;  TQvReceiveFax fax;
//   fax.SetComPort(&port);
//   fax.SetDestinationDir("/home/me/Quorvelle/RECEIVE");
//   fax.SetOnFaxLog([](TQvCustomAbstractFax& cp, TFaxLogCode code) {
//     if (code == lcReceiveFinished) Record(cp.FaxFile());   // FaxFile names it until then
//   });
//   fax.BeginReceiving();                     // waits for calls until AbortSession (or OneFax)
//
// Each call's file is named by OnFaxName or, without it, with the next free counter name
// "FAX0001.APF" ... in DestinationDir, which is reserved by creating it (engine/
// ReceivedFileNames.h). Without OnFaxAccept every call is taken.
#include <functional>
#include <string>
#include <string_view>

#include "engine/components/FaxComponent.h"
#include "platform/Clock.h"

namespace qv {

struct TFaxReceiverRec;

class TQvCustomReceiveFax : public TQvAbstractFax {
 public:
  using AcceptEvent = std::function<void(TQvCustomAbstractFax& cp, bool& accept)>;
  using NameEvent = std::function<void(TQvCustomAbstractFax& cp, std::string& name)>;

  explicit TQvCustomReceiveFax(Clock& clock = DefaultClock());
  ~TQvCustomReceiveFax() override;

  // Starts a receive session; raises the start check's errors (nothing has begun then).
  void BeginReceiving();

  uint16_t AnswerOnRing() const;
  void SetAnswerOnRing(uint16_t rings);
  bool FaxAndData() const;
  void SetFaxAndData(bool on);
  bool OneFax() const;
  void SetOneFax(bool on);
  bool ConstantStatus() const;
  void SetConstantStatus(bool on);
  std::string DestinationDir() const;
  void SetDestinationDir(std::string_view dir);

  void SetOnFaxAccept(AcceptEvent e) { onFaxAccept_ = std::move(e); }
  void SetOnFaxName(NameEvent e) { onFaxName_ = std::move(e); }

 protected:
  // Accept starts true; OnFaxAccept may change it.
  virtual void DoFaxAccept(bool& accept);
  // The name of the call's file: OnFaxName's (given the current FaxFile), else the naming
  // mode's; cut at 255 characters. reserved tells whether the name's file was made for it.
  virtual void DoFaxName(std::string& name, bool& reserved);
  intptr_t AnswerQuery(uint32_t msg) override;

 private:
  TFaxReceiverRec* receiver_ = nullptr;
  uint8_t namingMode_ = 1; // 1 counter names, 2 month-day names, else "noname.apf"
  AcceptEvent onFaxAccept_;
  NameEvent onFaxName_;
};

using TQvReceiveFax = TQvCustomReceiveFax;

} // namespace qv
