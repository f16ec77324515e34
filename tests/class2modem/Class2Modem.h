#pragma once
// A Class 2 and Class 2.0 fax modem in software, with the far fax machine behind it.
//
// The modem runs T.30 itself, as such modems do: its own spandsp fax terminal (ModemTerminal)
// talks over audio to the far machine (softmodem::RemoteFax), and our command layer in front of
// it speaks the "+F" command sets to the host. spandsp's T.30 reads and writes whole TIFF files,
// so the calls are recorded and replayed:
// - Host sends. At ATD the terminal calls the far machine with one white page in the host's
//   format and stops once the training is confirmed (run 1): that gives the connect, ID, DIS
//   and DCS reports. The host's pages are decoded into a TIFF as they come; at the last one
//   (+FET=2 or DLE ".") run 2 sends them all from scratch, and the far machine's completion
//   code becomes the hang-up report.
// - Host receives. At ATA the whole far call runs first (the far machine calls and sends, the
//   terminal answers into a TIFF); then it is replayed: connect, ID and DCS reports, and at each
//   +FDR (after the host's DC2) the page coded again in the negotiated coding.
// The host therefore sees synthetic timing, a page it refuses never reaches the far machine,
// and the far machine's verdict on what the host sent comes at the end.
//
// Class 2 page data towards the host has its bit order reversed (the first bit of each octet in
// the most significant bit), as such modems deliver it; Class 2.0 data and all data from the
// host are in line order (first bit in the least significant bit).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Class2Reports.h"
#include "ModemPeer.h"
#include "PageCoding.h"
#include "SoftModem.h"

namespace qv::class2modem {

// Scripted misbehaviour.
struct Faults {
  int refusePage = 0;         // this page of the host's (from 1) is refused with +FPTS:2 ...
  int refuseTimes = 0;        // ... this many times
  bool dropAfterMps = false;  // the far machine hangs up after the first MPS it gets
  std::string errorOn;        // a command line holding this text is answered ERROR
  bool voice = false;         // ATD is answered VOICE
  bool noXon = false;         // Class 2: no XON after the page CONNECT
  int hangupCode = -1;        // the final hang-up report carries this code instead
  std::string secondDocument; // the far machine (sending) sends this TIFF too, after EOM
  std::string farId;          // the far machine's station ID (empty: its own)
  int reportPage = 0;         // this page delivered to the host (from 1) ends with ...
  std::string report;         // ... these bytes instead of its +FPTS/+FPS and +FET lines
};

struct Class2Options {
  softmodem::Role role = softmodem::Role::Receive; // Receive: answers ATD; Send: rings the host
  std::string file;                                // TIFF the far machine writes or sends
  int modems = softmodem::kAllModems;              // image modems the far machine offers
  bool farWide = false;                            // the far machine also takes 2048-pixel lines
  softmodem::LineFault fault = softmodem::LineFault::None;
  int ringDelayMs = 1000;
  int ringIntervalMs = 6000;
  int maxRings = 10;
  Faults faults;
  bool verbose = false;
};

class Class2Modem : public softmodem::ModemPeer {
 public:
  explicit Class2Modem(Class2Options options);
  ~Class2Modem() override;
  Class2Modem(const Class2Modem&) = delete;
  Class2Modem& operator=(const Class2Modem&) = delete;

  void Write(const void* data, size_t len) override;
  std::string Read() override;
  size_t Readable() const override;
  // While the host sends a page, its data drains at the session's bit rate through a buffer of
  // kLineBuffer bytes; a full buffer holds the host back (CTS).
  bool ClearToSend() const override;
  static constexpr size_t kLineBuffer = 2048;

  void Advance(int64_t ms) override;
  int64_t NowMs() const override { return nowMs_; }

  // The host's clock is the only one that matters here: the calls themselves take no time.
  bool HostHasTurn() const override { return true; }
  bool HostDataOnLine() const override { return false; }
  size_t HostDataHeld() const override { return 0; }
  bool HostDataEnded() const override { return false; }
  bool LineSilent() const override { return false; }

  void HostDroppedDtr() override;
  bool CallConnected() const override;
  bool Finished() const override { return state_ == State::Ended; }
  softmodem::CallOutcome Outcome() const override;

  // Times the host paused page delivery with XOFF.
  int XoffCount() const { return xoffs_; }

 private:
  enum class FaxClass { Data, Class1, Class2, Class20 };
  enum class State {
    Idle,        // on hook, no call
    Ringing,     // the far machine calls the host
    SendReady,   // host sends: connected, waiting for +FDT
    SendData,    // host sends: page data coming in
    SendPageEnd, // host sends: data ended with DLE ETX, waiting for +FET
    RecvReady,   // host receives: waiting for +FDR
    RecvTrigger, // host receives: CONNECT given, waiting for DC2
    RecvData,    // host receives: page data going out
    Ended,       // the call is over
  };
  struct Document {
    std::string file;
    int pages = 0;
  };

  void SetState(State s);
  void OnCommandByte(uint8_t c);
  void OnSendDataByte(uint8_t c);
  void DrainLine(int64_t ms);
  void PageDataSent();
  void OnRecvTriggerByte(uint8_t c);
  void OnRecvDataByte(uint8_t c);
  void ExecuteLine(const std::string& line);
  // Runs one command; false for ERROR. `final` is set when the command gave its own result.
  bool ExecuteBasic(const std::string& line, size_t& i, bool& final);
  bool ExecuteExtended(const std::string& cmd, bool& final);
  bool Class2Command(const std::string& name, char op, const std::string& arg, bool& final);

  void Dial(const std::string& number);
  void Answer();
  void HangUp();
  bool StartPageSend();
  void PostPage(int ppm);
  void SendDocuments(int ppm);
  bool StartPageDelivery();
  void DeliverPage();
  void EndCall(int code);

  // One line to the host, framed CR LF before and after (result codes and reports alike).
  void Say(const std::string& line);
  // The far machine of a run, as the options make it.
  std::unique_ptr<softmodem::RemoteFax> MakeFar(bool calling, const std::string& file) const;
  std::string Name(const char* class2, const char* class20) const;
  std::string IdReport(const char* class2, const char* class20, const std::string& id) const;
  void Trace(const char* what, const std::string& text) const;

  Class2Options opt_;
  std::string workDir_;
  FaxClass class_ = FaxClass::Data;
  State state_ = State::Idle;
  int64_t nowMs_ = 0;
  int64_t ringDueMs_ = -1;
  int rings_ = 0;
  bool echo_ = true;
  std::string line_;
  std::string out_;     // ready for the host
  std::string pending_; // page delivery not yet released to the host
  bool held_ = false;   // the host sent XOFF
  int xoffs_ = 0;

  // Host settings.
  std::string localId_;
  // +FDIS / +FIS and +FDCC / +FCC: a real modem starts at what it can do (fine resolution,
  // 14400 bit/s), so a host that never sets them still sends and takes fine pages.
  SessionParams hostParams_{1, 5};
  SessionParams hostCaps_{1, 5};
  bool reportParams_ = false; // Class 2.0 +FNR: +FIS and +FCS reports
  bool reportIds_ = false;    // Class 2.0 +FNR: station ID reports

  // The call.
  SessionParams farParams_; // the far machine's DIS
  SessionParams session_;   // the DCS in force
  std::string farId_;
  bool trained_ = false;
  int setupCompletion_ = -1; // run 1's completion when it ended before the training
  bool dcsReported_ = false;
  bool prevDle_ = false;
  std::string pageData_;
  size_t lineQueue_ = 0; // host page bytes held, not yet on the line
  int64_t lineBits_ = 0; // bit-milliseconds of line time not yet spent on whole bytes
  int pageEnd_ = kNoEnd; // the page's end mark, answered once its data has gone out
  static constexpr int kNoEnd = -2, kEndEtx = -1; // else the Class 2.0 post-page message
  int hostPage_ = 0;                              // pages of the host's accepted so far
  int refusals_ = 0;
  std::vector<Document> documents_;
  std::unique_ptr<TiffPageWriter> writer_;
  // Host receives: the recorded far call.
  std::string receivedFile_;
  std::vector<int> postPages_;
  size_t pages_ = 0;
  size_t deliverIndex_ = 0;
  int recordedCompletion_ = -1; // the far machine's
  int modemCompletion_ = -1;    // the modem's own terminal's
  bool hostReachedEnd_ = false;

  int finalCode_ = softmodem::kOutcomeNoCall;
  softmodem::RemoteStats farStats_;
  double callSeconds_ = 0;
};

} // namespace qv::class2modem
