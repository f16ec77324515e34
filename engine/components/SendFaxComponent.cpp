/*
 * Binds a fax sender engine to the component and supplies it with faxes. The constructor creates
 * and attaches the sender, then writes the defaults through the setters, most of which store
 * straight into the sender, its Session or its Modem. During a session the engine asks for the
 * next fax through AnswerQuery; DoFaxNext picks it and StoreNextFax hands it over. The phone
 * number and cover file are kept in the component itself, where a status display reads them
 * through SendFaxDetails.
 */
#include "engine/components/SendFaxComponent.h"

#include <algorithm>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/sending/FaxSender.h"
#include "platform/QvException.h"
#include "platform/Ticks.h"

namespace qv {

TQvCustomSendFax::TQvCustomSendFax(Clock& clock) : TQvAbstractFax(FaxRole::kSend, clock) {
  // Comes before every setter below, since they write through sender_ without a null check.
  if (CreateSender(sender_, "", 0, &Channel()) != 0)
    throw EOutOfMemory();
  AttachEngine(sender_, SenderSessionInit, SenderStep);
  SetFaxClass(fcUnknown);
  SetAbortNoConnect(false);
  SetExitOnError(false);
  SetSoftwareFlow(false);
  SetBlindDial(false);
  SetDetectBusy(true);
  SetToneDial(true);
  SetDialWait(60);
  SetDialAttempts(3);
  SetDialRetryWait(60);
  SetMaxSendCount(50);
  SetBufferMinimum(1000);
}

TQvCustomSendFax::~TQvCustomSendFax() {
  // The base class lets go of the sender before it is freed.
  DetachEngine();
  FreeSender(sender_);
}

void TQvCustomSendFax::BeginSending() {
  CheckPort();
  // Lets DoFaxNext give the component's own fax once more. It is cleared before StartSession so
  // that the session's first query already finds it false, and after CheckPort so that a failed
  // check leaves it as it was.
  oneFaxGiven_ = false;
  StartSession();
}

bool TQvCustomSendFax::BlindDial() const {
  return sender_->Modem->BlindDial;
}

void TQvCustomSendFax::SetBlindDial(bool on) {
  UpdateBlindDial(*sender_->Modem, on);
}

bool TQvCustomSendFax::DetectBusy() const {
  return sender_->Modem->DetectBusy;
}

void TQvCustomSendFax::SetDetectBusy(bool on) {
  UpdateBusyDetect(*sender_->Modem, on);
}

bool TQvCustomSendFax::ToneDial() const {
  return sender_->Modem->ToneDial;
}

void TQvCustomSendFax::SetToneDial(bool on) {
  sender_->Modem->ToneDial = on;
}

std::string TQvCustomSendFax::DialPrefix() const {
  // The lock covers both the test and the copy of the text, as SetDialPrefix replaces the value
  // under the same lock. A prefix set in Props wins; while there is none, the modem's own is
  // returned.
  const std::lock_guard<std::mutex> g(sender_->Session->PropertyLock);
  const auto& p = sender_->Session->Props.DialPrefix;
  return p ? p->str() : sender_->Modem->DialPrefix.str();
}

void TQvCustomSendFax::SetDialPrefix(std::string_view prefix) {
  const std::lock_guard<std::mutex> g(sender_->Session->PropertyLock);
  sender_->Session->Props.DialPrefix = InitString(prefix);
}

uint16_t TQvCustomSendFax::DialWait() const {
  // The modem holds this wait in ticks, so both accessors convert; callers deal in seconds only.
  return static_cast<uint16_t>(TicksToSeconds(sender_->Modem->DialWait));
}

void TQvCustomSendFax::SetDialWait(uint16_t seconds) {
  sender_->Modem->DialWait = SecondsToTicks(seconds);
}

uint16_t TQvCustomSendFax::DialAttempts() const {
  return sender_->Session->DialAttempts;
}

void TQvCustomSendFax::SetDialAttempts(uint16_t attempts) {
  sender_->Session->DialAttempts = attempts;
}

uint16_t TQvCustomSendFax::DialRetryWait() const {
  return static_cast<uint16_t>(TicksToSeconds(sender_->Session->DialRetryWait));
}

void TQvCustomSendFax::SetDialRetryWait(uint16_t seconds) {
  // 3600 s would be 65543 ticks: the 16-bit count would wrap to a few ticks.
  const uint16_t held = std::min(seconds, kMaxDialRetryWaitSecs);
  // The cast loses nothing only because of the limit above: 65543 ticks would become 65543 - 65536
  // = 7.
  sender_->Session->DialRetryWait = static_cast<uint16_t>(SecondsToTicks(held));
}

uint16_t TQvCustomSendFax::MaxSendCount() const {
  return sender_->MaxSendCount;
}

void TQvCustomSendFax::SetMaxSendCount(uint16_t blocks) {
  sender_->MaxSendCount = blocks;
}

uint16_t TQvCustomSendFax::BufferMinimum() const {
  return sender_->BufferMinimum;
}

void TQvCustomSendFax::SetBufferMinimum(uint16_t bytes) {
  sender_->BufferMinimum = bytes;
}

std::string TQvCustomSendFax::HeaderLine() const {
  // Same scheme as DialPrefix: the value in Props if there is one, else the sender's own, read
  // under the lock that SetHeaderLine takes.
  const std::lock_guard<std::mutex> g(sender_->Session->PropertyLock);
  const auto& p = sender_->Session->Props.HeaderLine;
  return p ? p->str() : sender_->HeaderLine.str();
}

void TQvCustomSendFax::SetHeaderLine(std::string_view text) {
  const std::lock_guard<std::mutex> g(sender_->Session->PropertyLock);
  sender_->Session->Props.HeaderLine = HeaderText(text);
}

std::string TQvCustomSendFax::HeaderSender() const {
  return sender_->Session->HeaderSender.str();
}

void TQvCustomSendFax::SetHeaderSender(std::string_view text) {
  sender_->Session->HeaderSender = text;
}

std::string TQvCustomSendFax::HeaderRecipient() const {
  return sender_->Session->HeaderRecipient.str();
}

void TQvCustomSendFax::SetHeaderRecipient(std::string_view text) {
  sender_->Session->HeaderRecipient = text;
}

std::string TQvCustomSendFax::HeaderTitle() const {
  return sender_->Session->HeaderTitle.str();
}

void TQvCustomSendFax::SetHeaderTitle(std::string_view text) {
  sender_->Session->HeaderTitle = text;
}

uint16_t TQvCustomSendFax::DialAttempt() const {
  // The snapshot counts from 0, so its 0 is shown as attempt 1.
  return static_cast<uint16_t>(ReadProgressSnapshot(*sender_).DialAttempt + 1);
}

void TQvCustomSendFax::DoFaxNext(std::string& phoneNumber, std::string& faxFile,
                                 std::string& coverFile) {
  if (onFaxNext_) {
    // Emptied first, so a handler that fills in nothing leaves an empty number and thereby ends
    // the session.
    phoneNumber.clear();
    faxFile.clear();
    coverFile.clear();
    onFaxNext_(*this, phoneNumber, faxFile, coverFile);
    // The answer becomes the component's own properties, so the status display shows the fax now
    // being sent. The final, empty answer overwrites them too: after the session PhoneNumber and
    // CoverFile are empty, and must be set again if the event is then removed.
    SetPhoneNumber(phoneNumber);
    SetFaxFile(faxFile);
    SetCoverFile(coverFile);
    return;
  }
  // Without the event the component's own fax goes once per BeginSending.
  if (oneFaxGiven_) {
    // The second query of a session gets an empty number, which AnswerQuery reports as no further
    // fax.
    phoneNumber.clear();
    faxFile.clear();
    coverFile.clear();
    return;
  }
  oneFaxGiven_ = true;
  phoneNumber = phoneNumber_;
  faxFile = FaxFile();
  coverFile = coverFile_;
}

// Returns 1 only when a fax was found and StoreNextFax accepted it. With an empty number nothing
// is stored.
intptr_t TQvCustomSendFax::AnswerQuery(uint32_t msg) {
  if (msg != WM_FAXQUERYNEXT)
    return 0;
  std::string phone, fax, cover;
  DoFaxNext(phone, fax, cover);
  if (phone.empty())
    return 0;
  return StoreNextFax(*sender_, phone, fax, cover) ? 1 : 0;
}

} // namespace qv
