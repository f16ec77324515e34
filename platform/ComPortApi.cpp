/*
 * Keeps a table from 16-bit handles to port cores and forwards each port operation to the core its
 * handle names. A core enters the table through RegisterPort and leaves it through UnregisterPort;
 * in between, the Port functions look it up with FindPort and call the core method that does the
 * work. The table's lock covers the lookup only, so a slow operation on one port does not hold up
 * calls on another. An unknown handle ends the call early with an error code, false, 0 or no
 * effect.
 */
#include "platform/ComPortApi.h"

#include <map>
#include <mutex>

#include "platform/ComPortCore.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {
// Guards both the map and gNext. FindPort gives it up before the core is used, so a core method
// may itself end up in this registry without a deadlock.
std::mutex gMu;
std::map<uint16_t, std::shared_ptr<ComPortCore>>& Ports() {
  static std::map<uint16_t, std::shared_ptr<ComPortCore>> ports;
  return ports;
}
uint16_t gNext = 1;
} // namespace

uint16_t RegisterPort(std::shared_ptr<ComPortCore> core) {
  std::lock_guard<std::mutex> g(gMu);
  auto& ports = Ports();
  // With at most 32766 ports present, one handle in 1..32767 must be free, so the search below
  // always ends. 0 is never given out and can serve as the failure result.
  if (ports.size() >= 32767)
    return 0;
  // Handles go round so that a stale handle of a closed port rarely names a new one.
  while (ports.count(gNext))
    gNext = gNext >= 32767 ? 1 : gNext + 1;
  const uint16_t h = gNext;
  gNext = gNext >= 32767 ? 1 : gNext + 1;
  core->SetHandle(h);
  ports.emplace(h, std::move(core));
  return h;
}

void UnregisterPort(uint16_t handle) {
  // Declared before the guard and therefore destroyed after it. If this is the last reference, the
  // core's destructor runs Close, which stops the backend and must not keep other ports' lookups
  // waiting.
  std::shared_ptr<ComPortCore> dropped; // released outside the registry's lock
  std::lock_guard<std::mutex> g(gMu);
  auto it = Ports().find(handle);
  if (it == Ports().end())
    return;
  dropped = std::move(it->second);
  Ports().erase(it);
}

std::shared_ptr<ComPortCore> FindPort(uint16_t handle) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = Ports().find(handle);
  return it == Ports().end() ? nullptr : it->second;
}

// The shared_ptr it declares keeps the core alive until the operation returns, even if another
// thread unregisters the port meanwhile. Void functions pass an empty argument, which leaves a
// plain return.
#define QV_PORT_OR(ret)                                                                            \
  auto core = FindPort(port);                                                                      \
  if (!core)                                                                                       \
  return ret

int PortWriteChar(uint16_t port, uint8_t ch) {
  QV_PORT_OR(errBadHandle);
  return core->WriteChar(ch);
}

int PortWriteText(uint16_t port, const std::string& s) {
  QV_PORT_OR(errBadHandle);
  return core->WriteBlock(s.data(), s.size());
}

int PortWriteBlock(uint16_t port, const void* buffer, size_t len) {
  QV_PORT_OR(errBadHandle);
  return core->WriteBlock(buffer, len);
}

bool PortDataWaiting(uint16_t port) {
  QV_PORT_OR(false);
  return core->DataWaiting();
}

int PortReadChar(uint16_t port, uint8_t& ch) {
  QV_PORT_OR(errBadHandle);
  return core->ReadChar(ch);
}

uint16_t PortOutUsed(uint16_t port) {
  QV_PORT_OR(0);
  return core->OutUsed();
}

// A result of 0 means either a full queue or an unknown handle.
uint16_t PortOutFree(uint16_t port) {
  QV_PORT_OR(0);
  return core->OutFree();
}

void PortFlushInput(uint16_t port) {
  QV_PORT_OR();
  core->FlushInput();
}

void PortFlushOutput(uint16_t port) {
  QV_PORT_OR();
  core->FlushOutput();
}

void PortSetModemLines(uint16_t port, bool dtr, bool rts) {
  QV_PORT_OR();
  core->SetModemLines(dtr, rts);
}

int PortLineLost(uint16_t port) {
  QV_PORT_OR(errBadHandle);
  return core->LineLostCode();
}

bool PortCarrierDetect(uint16_t port) {
  QV_PORT_OR(false);
  return core->CarrierDetect();
}

int PortSetBaudOnly(uint16_t port, int32_t baud) {
  QV_PORT_OR(errBadHandle);
  return core->SetBaudOnly(baud);
}

// With an unknown handle the four outputs keep the values they had, so a caller should set them
// beforehand.
void PortGetLineSettings(uint16_t port, int32_t& baud, ParityMode& parity, int& dataBits,
                         int& stopBits) {
  QV_PORT_OR();
  const SerialLineSettings l = core->LineSettings();
  baud = l.baud;
  parity = l.parity;
  dataBits = l.dataBits;
  stopBits = l.stopBits;
}

int PortSoftwareFlowOn(uint16_t port, int fullLevel, int resumeLevel, int options) {
  QV_PORT_OR(errBadHandle);
  return core->SoftwareFlowOn(fullLevel, resumeLevel, options);
}

void PortSoftwareFlowOff(uint16_t port) {
  QV_PORT_OR();
  core->SoftwareFlowOff();
}

int PortSetAvailLevel(uint16_t port, int level) {
  QV_PORT_OR(errBadHandle);
  return core->SetAvailLevel(level);
}

int PortNewTimerTrigger(uint16_t port) {
  QV_PORT_OR(errBadHandle);
  return core->NewTimerTrigger();
}

int PortNewStatusTrigger(uint16_t port, int kind) {
  QV_PORT_OR(errBadHandle);
  return core->NewStatusTrigger(kind);
}

void PortDeleteTrigger(uint16_t port, int handle) {
  QV_PORT_OR();
  core->DeleteTrigger(handle);
}

// An unknown port gives errBadTriggerHandle here, the same code as a bad trigger handle, unlike
// the errBadHandle of most operations.
int PortArmTimerTrigger(uint16_t port, int handle, int32_t ticks, bool activate) {
  QV_PORT_OR(errBadTriggerHandle);
  return core->ArmTimerTrigger(handle, ticks, activate);
}

int PortArmStatusTrigger(uint16_t port, int handle, int level, bool activate) {
  QV_PORT_OR(errBadTriggerHandle);
  return core->ArmStatusTrigger(handle, level, activate);
}

int PortAddTriggerHandler(uint16_t port, uintptr_t window, TTriggerProc proc, bool passOn) {
  QV_PORT_OR(errBadHandle);
  return core->AddTriggerHandler(window, proc, passOn);
}

void PortRemoveTriggerHandler(uint16_t port, uintptr_t window, TTriggerProc proc) {
  QV_PORT_OR();
  core->RemoveTriggerHandler(window, proc);
}

void PortSetUserData(uint16_t port, void* p, int slot) {
  QV_PORT_OR();
  core->SetUserData(p, slot);
}

void PortGetUserData(uint16_t port, void*& p, int slot) {
  // Cleared before the lookup, so that an unknown port yields nullptr and not the caller's old
  // value.
  p = nullptr;
  QV_PORT_OR();
  p = core->GetUserData(slot);
}

void PortSuspendDispatch(uint16_t port, bool& oldFlag, bool newFlag) {
  oldFlag = false;
  QV_PORT_OR();
  oldFlag = core->SuspendDispatch(newFlag);
}

bool PortWaitForInput(uint16_t port, int64_t deadlineMs) {
  QV_PORT_OR(false);
  return core->WaitForInput(deadlineMs);
}

#undef QV_PORT_OR

} // namespace qv
