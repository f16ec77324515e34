#pragma once
// The port operations of the fax engine, by port handle (TQvComPort::Handle()). Every operation
// takes the handle first; a handle that names no open port gives -1001 (or false, 0, nothing)
// and has no effect. Each operation takes the port's lock for its own duration only.
//
//   PortWriteChar / PortWriteText / PortWriteBlock   queue output, all of it or nothing (-3006)
//   PortDataWaiting      unread input waiting; inside a data-trigger call: bytes that call has
//                        not read yet
//   PortReadChar         next input byte, -3007 when none
//   PortOutUsed / PortOutFree, PortFlushInput / PortFlushOutput
//   PortSetModemLines, PortCarrierDetect (a device without modem lines, such as a
//                        pseudo-terminal, ignores the lines and reports no carrier)
//   PortLineLost         0 while the device works; the port error once it vanished (EIO, a
//                        hang-up), while the port keeps retrying it silently
//   PortSetBaudOnly, PortGetLineSettings
//   PortSoftwareFlowOn(full, resume, options: sfObeyXoff 1 | sfSendXoff 2), PortSoftwareFlowOff
//   Triggers: PortSetAvailLevel -> 0 (the data trigger, level-triggered: it fires while at
//             least Level unread bytes wait, again after each call that read some or when more
//             arrive); PortNewTimerTrigger / PortNewStatusTrigger(3 free>=N, 4 used<=N) -> handle
//             1..32 or -5001; PortArmTimerTrigger (one-shot, Ticks from now, re-arming restarts;
//             Activate false disarms) / PortArmStatusTrigger (one-shot, fires when its condition
//             holds, possibly at once) -> 0 or -5003; PortDeleteTrigger.
//   PortAddTriggerHandler(window 0, proc, passOn) / PortRemoveTriggerHandler: proc is called on
//             the dispatcher thread, one call at a time, newest handler first, with
//             (window, 0x7E01 data | 0x7E03 timer | 0x7E04 status, trigger handle,
//             port handle << 16); a handler added with passOn false hides the older ones. A
//             removed handler is never called again; its entry goes after the pass under way.
//             Removed from another thread, a call the dispatcher has already begun may still
//             run (waiting for it could deadlock on the caller's own lock): a handler takes
//             its owner's lock and checks that it is still wanted.
//   PortSuspendDispatch(old, new): while set no handler runs; input is still collected.
//   PortSetUserData / PortGetUserData: slots 1..10.
//   PortWaitForInput(deadlineMs on the port's clock): for synchronous exchanges; the manual
//             clock idles meanwhile so that a simulator can answer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ComPortTypes.h"

namespace qv {

class ComPortCore;

// The registry of open ports. Handles are 1..32767; a closed port's handle is not reused soon.
uint16_t RegisterPort(std::shared_ptr<ComPortCore> core);
void UnregisterPort(uint16_t handle);
std::shared_ptr<ComPortCore> FindPort(uint16_t handle);

int PortWriteChar(uint16_t port, uint8_t ch);
int PortWriteText(uint16_t port, const std::string& s);
int PortWriteBlock(uint16_t port, const void* buffer, size_t len);
bool PortDataWaiting(uint16_t port);
int PortReadChar(uint16_t port, uint8_t& ch);
uint16_t PortOutUsed(uint16_t port);
uint16_t PortOutFree(uint16_t port);
void PortFlushInput(uint16_t port);
void PortFlushOutput(uint16_t port);
void PortSetModemLines(uint16_t port, bool dtr, bool rts);
bool PortCarrierDetect(uint16_t port);
int PortLineLost(uint16_t port);
int PortSetBaudOnly(uint16_t port, int32_t baud);
void PortGetLineSettings(uint16_t port, int32_t& baud, ParityMode& parity, int& dataBits,
                         int& stopBits);
int PortSoftwareFlowOn(uint16_t port, int fullLevel, int resumeLevel, int options);
void PortSoftwareFlowOff(uint16_t port);
int PortSetAvailLevel(uint16_t port, int level);
int PortNewTimerTrigger(uint16_t port);
int PortNewStatusTrigger(uint16_t port, int kind);
void PortDeleteTrigger(uint16_t port, int handle);
int PortArmTimerTrigger(uint16_t port, int handle, int32_t ticks, bool activate);
int PortArmStatusTrigger(uint16_t port, int handle, int level, bool activate);
int PortAddTriggerHandler(uint16_t port, uintptr_t window, TTriggerProc proc, bool passOn);
void PortRemoveTriggerHandler(uint16_t port, uintptr_t window, TTriggerProc proc);
void PortSetUserData(uint16_t port, void* p, int slot);
void PortGetUserData(uint16_t port, void*& p, int slot);
void PortSuspendDispatch(uint16_t port, bool& oldFlag, bool newFlag);
bool PortWaitForInput(uint16_t port, int64_t deadlineMs);

// The port handle carried in a trigger call's lParam.
constexpr uint16_t PortOfLParam(int32_t lParam) {
  return static_cast<uint16_t>(static_cast<uint32_t>(lParam) >> 16);
}

} // namespace qv
