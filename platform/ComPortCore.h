#pragma once
// The open port: input and output buffers, triggers, trigger handlers and the dispatcher, user
// data, trace and dispatch log. One core lives from the port's opening to its closing; the
// component (ComPort.h) creates it and the handle functions (ComPortApi.h) reach it by handle.
//
// Locking: every operation takes the core's own lock for its own duration only. The dispatcher
// holds no lock while it calls trigger handlers, so a handler may call any operation, and a lock
// the handler holds (the fax session's) is never waited for under the core's lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/ComPortTrace.h"
#include "platform/ComPortTypes.h"
#include "platform/SerialBackend.h"

namespace qv {

struct PortConfig {
  SerialLineSettings line;
  int inSize = kDefaultBufferSize;
  int outSize = kDefaultBufferSize;
  int bufferFull = 0;   // hardware flow: stop taking input at this level (0: the buffer's size)
  int bufferResume = 0; // and take it again at this level
  DispatchMode dispatch = DispatchMode::kThread;
  std::string name; // "COM1 (/dev/ttyS0)" for trace and log titles
};

class ComPortCore final : public BackendSink, public std::enable_shared_from_this<ComPortCore> {
 public:
  ComPortCore(Clock& clock, std::shared_ptr<SerialBackend> backend, const PortConfig& config);
  ~ComPortCore() override;

  // Opens the backend's device, applies the settings and starts the threads.
  int Open(const std::string& device, std::string& errorText);
  // Stops the threads and closes the device. Safe to call twice and from a handler.
  void Close();

  void SetHandle(uint16_t h) { handle_ = h; }
  uint16_t Handle() const { return handle_.load(); }
  Clock& TheClock() { return clock_; }
  SerialBackend& Backend() { return *backend_; }

  // ---- data -------------------------------------------------------------------------------
  int WriteChar(uint8_t ch);
  int WriteBlock(const void* data, size_t n); // all of it or nothing (-3006)
  bool DataWaiting();
  size_t InUsed();
  int ReadChar(uint8_t& ch); // 0 or -3007
  size_t PeekInput(uint8_t* buf, size_t max);
  uint16_t OutUsed();
  uint16_t OutFree();
  void FlushInput();
  void FlushOutput();
  // Waits until input is waiting or the clock passes deadlineMs (poll loops: the manual clock
  // idles meanwhile). Returns whether input is waiting.
  bool WaitForInput(int64_t deadlineMs);

  // ---- line -------------------------------------------------------------------------------
  void SetModemLines(bool dtr, bool rts);
  bool CarrierDetect();
  int LineLostCode();
  int SetBaudOnly(int32_t baud);
  SerialLineSettings LineSettings();
  int SetLine(const SerialLineSettings& line);
  int SoftwareFlowOn(int fullLevel, int resumeLevel, int options);
  void SoftwareFlowOff();

  // ---- triggers ---------------------------------------------------------------------------
  int SetAvailLevel(int level); // returns the data trigger's handle, 0
  int NewTimerTrigger();        // handle or -5001
  int NewStatusTrigger(int kind);
  void DeleteTrigger(int handle);
  int ArmTimerTrigger(int handle, int32_t ticks, bool activate);
  int ArmStatusTrigger(int handle, int level, bool activate);
  int AddTriggerHandler(uintptr_t window, TTriggerProc proc, bool passOn);
  void RemoveTriggerHandler(uintptr_t window, TTriggerProc proc);
  bool SuspendDispatch(bool suspend); // returns the previous setting
  // Manual dispatch: runs every trigger that is due, on the calling thread. Returns the number
  // of triggers delivered (a trigger withdrawn by an earlier call of the same pass counts not).
  // Ignored (0) when called from inside a handler of this port.
  int DispatchPending();
  // Threaded dispatch: waits until no trigger is due and no handler runs (or deadlineMs).
  bool WaitDispatchIdle(int64_t deadlineMs);

  void SetUserData(void* p, int slot);
  void* GetUserData(int slot);

  // ---- trace and dispatch log ---------------------------------------------------------------
  void SetTracing(bool on, size_t size); // on: a new trace of size bytes; off: discarded
  void SetLogging(bool on, size_t lines);
  bool Tracing();
  bool Logging();
  std::string TraceText();
  std::string LogText();
  void LogEvent(const std::string& kind, const std::string& text);

  // ---- BackendSink --------------------------------------------------------------------------
  size_t InputRoom() override;
  void Received(const uint8_t* data, size_t n) override;
  size_t PeekOutput(uint8_t* buf, size_t max) override;
  void OutputTaken(size_t n) override;
  size_t OutputQueued() override;
  int TakeFlowChar() override;

 private:
  struct Trigger {
    bool used = false;
    int kind = 0; // 0 timer, kStatusOutFree, kStatusOutUsed
    bool armed = false;
    int64_t deadlineMs = 0;
    int level = 0;
    uint32_t gen = 0; // changes with every arming and deletion
  };
  struct Handler {
    uintptr_t window;
    TTriggerProc proc;
    bool passOn;
    bool dead;
  };
  struct Event {
    uint32_t msg;
    uint16_t trigger;
    uint32_t gen; // the trigger's generation when it fired
  };
  class Ring {
   public:
    explicit Ring(size_t cap) : buf_(cap ? cap : 1) {}
    size_t Size() const { return size_; }
    size_t Capacity() const { return buf_.size(); }
    size_t Free() const { return buf_.size() - size_; }
    void Push(const uint8_t* p, size_t n);
    size_t Peek(uint8_t* p, size_t n) const;
    void Drop(size_t n);
    void Clear() { head_ = size_ = 0; }

   private:
    std::vector<uint8_t> buf_;
    size_t head_ = 0;
    size_t size_ = 0;
  };

  void DispatcherLoop();
  bool CollectDueLocked(std::vector<Event>& events);
  bool StillDueLocked(const Event& e);
  bool DataDueLocked();
  bool AnyDueLocked();
  int64_t NextDeadlineLocked();
  int Deliver(const std::vector<Event>& events); // events that reached the handlers
  uint16_t OutUsedLocked();
  void UpdateFlowLocked();
  void LogLocked(const std::string& kind, const std::string& text);
  void NotifyLocked(); // wakes every waiter on cv_
  void WakeAll();      // dispatcher, input waiters, backend

  Clock& clock_;
  std::shared_ptr<SerialBackend> backend_;
  PortConfig config_;
  std::atomic<uint16_t> handle_{0};
  int64_t openedAtMs_ = 0;

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t wakeGen_ = 0; // counts NotifyLocked calls
  Ring in_;
  Ring out_;
  bool open_ = false;
  bool stop_ = false;

  // Flow control.
  bool deviceObeysXoff_ = false;
  int swOptions_ = 0;
  int swFull_ = 0;
  int swResume_ = 0;
  bool heldByXoff_ = false; // the device sent XOFF (core-side obeying)
  bool xoffSent_ = false;   // we sent XOFF
  int pendingFlowChar_ = -1;
  bool hwThrottled_ = false;

  // Triggers and dispatch.
  int availLevel_ = 1;
  bool dataFresh_ = true; // input arrived (or was read) since the last data call
  Trigger triggers_[kMaxTriggers + 1];
  std::vector<Handler> handlers_;
  bool suspended_ = false;
  int inHandler_ = 0; // dispatch passes running
  void* userData_[kUserDataSlots + 1] = {};
  std::thread dispatcher_;
  int clockObserver_ = 0;

  // Trace and log.
  std::unique_ptr<TraceRing> trace_;
  std::unique_ptr<DispatchLog> log_;
};

} // namespace qv
