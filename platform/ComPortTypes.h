#pragma once
// Constants and small types shared by the serial-port component, its core and its backends.
#include <cstdint>

namespace qv {

// Trigger messages handed to trigger handlers.
constexpr uint32_t WM_PORTDATAAVAIL = 0x7E01;
constexpr uint32_t WM_PORTTIMER = 0x7E03;
constexpr uint32_t WM_PORTSTATUS = 0x7E04;

// The data trigger's handle.
constexpr uint16_t kDataTrigger = 0;

// Status trigger kinds.
constexpr int kStatusOutFree = 3; // output buffer has at least N bytes free
constexpr int kStatusOutUsed = 4; // output buffer holds at most N bytes

// Software flow options (may be combined).
constexpr int sfObeyXoff = 1; // output stops on XOFF from the device, resumes on XON
constexpr int sfSendXoff = 2; // XOFF sent when the input reaches FullLevel, XON at ResumeLevel

constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;

constexpr int kUserDataSlots = 10; // slots 1..10
constexpr int kMaxTriggers = 32;   // timer and status triggers per port
constexpr int kDefaultBufferSize = 8192;
constexpr int kDefaultTraceSize = 32000;
constexpr int kDefaultLogSize = 10000; // dispatch log lines kept

enum ParityMode { pNone, pOdd, pEven, pMark, pSpace };

// Hardware flow options.
constexpr int hwfUseDTR = 1;
constexpr int hwfUseRTS = 2;
constexpr int hwfRequireDSR = 4;
constexpr int hwfRequireCTS = 8;

// Trace and dispatch log switch: off, collecting, or written to its file (and then off).
enum TraceLogState { tlOff, tlOn, tlDump };

struct SerialLineSettings {
  int32_t baud = 19200;
  ParityMode parity = pNone;
  int dataBits = 8;
  int stopBits = 1;
  int hwFlow = 0; // hwf... bits
};

// Trigger handler: window (0 for a procedure handler), message, trigger handle, lParam with the
// port handle in its high 16 bits.
using TTriggerProc = void (*)(uintptr_t window, uint32_t msg, uint32_t trigger, int32_t lParam);

enum class DispatchMode {
  kThread, // handlers run on the port's dispatcher thread (the program)
  kManual  // no dispatcher thread: the owner calls DispatchPending() (simulations)
};

} // namespace qv
