/*
 * Binds a fax receiver engine to the component: the constructor creates the receiver, attaches it
 * with its session and step functions and sets the defaults. Most properties are not held here but
 * read and written directly in the receiver, its Session or its Modem. While a session runs, the
 * engine's questions arrive in AnswerQuery, which passes them to DoFaxAccept or DoFaxName and
 * hands the answer back.
 */
#include "engine/components/ReceiveFaxComponent.h"

#include "engine/modem/FaxModem.h"
#include "engine/receiving/FaxReceiver.h"
#include "engine/receiving/ReceivedFileNames.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"

namespace qv {

TQvCustomReceiveFax::TQvCustomReceiveFax(Clock& clock) : TQvAbstractFax(FaxRole::kReceive, clock) {
  if (CreateReceiver(receiver_, "", 0, &Channel()) != 0)
    throw EOutOfMemory();
  // The receiver must exist by now: the accessors use receiver_ without a null check.
  AttachEngine(receiver_, ReceiverSessionInit, ReceiverStep);
  SetAbortNoConnect(false);
  SetExitOnError(false);
  SetSoftwareFlow(false);
  SetFaxClass(fcDetect);
  SetAnswerOnRing(1);
  SetFaxAndData(false);
  SetOneFax(false);
  SetConstantStatus(false);
  SetDestinationDir("");
  SetFaxFileExt("APF");
}

TQvCustomReceiveFax::~TQvCustomReceiveFax() {
  // Detached before it is freed, so that the base class is not left attached to a dead receiver.
  DetachEngine();
  FreeReceiver(receiver_);
}

void TQvCustomReceiveFax::BeginReceiving() {
  CheckPort();
  StartSession();
}

uint16_t TQvCustomReceiveFax::AnswerOnRing() const {
  return static_cast<uint16_t>(receiver_->Modem->AnswerOnRing);
}

void TQvCustomReceiveFax::SetAnswerOnRing(uint16_t rings) {
  receiver_->Modem->AnswerOnRing = rings;
}

bool TQvCustomReceiveFax::FaxAndData() const {
  return receiver_->Modem->FaxAndDataChar != '0';
}

void TQvCustomReceiveFax::SetFaxAndData(bool on) {
  receiver_->Modem->FaxAndDataChar = on ? '1' : '0';
}

bool TQvCustomReceiveFax::OneFax() const {
  return receiver_->OneFax;
}

void TQvCustomReceiveFax::SetOneFax(bool on) {
  receiver_->OneFax = on;
}

bool TQvCustomReceiveFax::ConstantStatus() const {
  return receiver_->ConstantStatus;
}

void TQvCustomReceiveFax::SetConstantStatus(bool on) {
  receiver_->ConstantStatus = on;
}

std::string TQvCustomReceiveFax::DestinationDir() const {
  return receiver_->Session->DestinationDir.str();
}

void TQvCustomReceiveFax::SetDestinationDir(std::string_view dir) {
  receiver_->Session->DestinationDir = dir;
}

void TQvCustomReceiveFax::DoFaxAccept(bool& accept) {
  accept = true;
  if (onFaxAccept_)
    onFaxAccept_(*this, accept);
}

void TQvCustomReceiveFax::DoFaxName(std::string& name, bool& reserved) {
  reserved = false;
  if (onFaxName_) {
    name = FaxFile();
    onFaxName_(*this, name);
  } else if (namingMode_ == 1 || namingMode_ == 2) {
    const TFaxSessionRec& s = *receiver_->Session;
    name = namingMode_ == 1 ? NextCounterName(s) : NextMonthDayName(s);
    // Asked of the disk after naming: true only if a file, not a directory, now has that name.
    reserved = FileExistsNotDir(name);
  } else {
    name = "noname.apf";
  }
  name = FileNameStr(name).str();
}

// The accept answer is the return value. A name query returns 0 whatever happens, since its answer
// travels through StoreFileName.
intptr_t TQvCustomReceiveFax::AnswerQuery(uint32_t msg) {
  if (msg == WM_FAXQUERYACCEPT) {
    bool accept = true;
    DoFaxAccept(accept);
    return accept ? 1 : 0;
  }
  if (msg == WM_FAXQUERYNAME) {
    std::string name;
    bool reserved = false;
    DoFaxName(name, reserved);
    // Set first because StoreFileName is given FaxFile(). With OnFaxName, DoFaxName leaves
    // reserved false, so a file the handler named is not removed below.
    SetFaxFile(name);
    // An answer that came too late is not used: the empty file made for it goes again.
    if (!StoreFileName(*receiver_, FaxFile()) && reserved)
      RemoveFile(name);
  }
  return 0;
}

} // namespace qv
