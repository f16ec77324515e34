/*
 * Sends a fax file or answers calls through a modem device, driven from the command line. The
 * options are checked first, and a bad one is thrown as UsageError before the port is opened; then
 * port and fax component are joined, the handlers attached and the session started. SessionPrinter
 * pumps the component's message channel on the main thread until the finish handler has run, then
 * prints the closing line. SIGINT and SIGTERM only set a flag, which that loop turns into an
 * abort.
 */
#include "tests/tools/FaxtoolSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/components/FaxComponent.h"
#include "engine/components/ReceiveFaxComponent.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ErrorTexts.h"
#include "platform/QvException.h"

namespace faxtool {

namespace {

using namespace qv;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "send --port DEVICE --class 1|2|2.0|detect [--bps N] [--header TEXT] [--station-id ID] "
    "[--trace FILE] "
    "--number NUMBER FILE.apf\n"
    "receive --port DEVICE --class 1|2|2.0|detect --dir DIR [--rings N] [--calls N] "
    "[--station-id ID]\n";

struct UsageError {
  std::string why;
};

// "--name VALUE" or "--name=VALUE" for the names the verb takes; everything else is positional.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The reference points into values, so it is good only while the Options object lives.
  const std::string& Get(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end())
      throw UsageError{name + " is missing"};
    return it->second;
  }
  // A whole number from lo to hi, or def when the option is not given.
  unsigned Number(const std::string& name, unsigned lo, unsigned hi, unsigned def) const {
    if (!Has(name))
      return def;
    const std::string& v = values.at(name);
    // The order matters: stoul runs only on one to nine digits, so it can neither throw nor accept
    // a sign or leading space.
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(v) < lo || std::stoul(v) > hi)
      throw UsageError{"not a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ": " + name + " " + v};
    return static_cast<unsigned>(std::stoul(v));
  }
};

Options ParseOptions(int argc, char** argv, const std::set<std::string>& names) {
  Options o;
  // Starts at 2 because argv[0] is the program and argv[1] the verb.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // "-x" counts as positional, while a bare "--" goes on and fails as an unknown option.
    if (a.size() < 2 || a.rfind("--", 0) != 0) {
      o.positional.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    // Without '=' eq is npos and substr takes the whole argument, so one line serves both
    // spellings.
    const std::string name = a.substr(0, eq);
    if (names.count(name) == 0)
      throw UsageError{"unknown option " + a};
    if (o.Has(name))
      throw UsageError{name + " is given twice"};
    if (eq != std::string::npos) {
      o.values[name] = a.substr(eq + 1);
    } else {
      if (i + 1 >= argc)
        throw UsageError{name + " needs a value"};
      // The next argument is taken whatever it looks like: "--header --port" makes "--port" the
      // header text.
      o.values[name] = argv[++i];
    }
  }
  return o;
}

TFaxClass ClassOf(const std::string& text) {
  if (text == "1")
    return fcClass1;
  if (text == "2")
    return fcClass2;
  if (text == "2.0")
    return fcClass2_0;
  if (text == "detect")
    return fcDetect;
  throw UsageError{"not a fax class (1, 2, 2.0 or detect): " + text};
}

// Set by the signal handler and polled by RunToFinish; it is not reset, so a signal that comes
// before the loop starts still counts.
std::atomic<bool> gStop{false};

void OnStopSignal(int) {
  gStop = true;
}

// What every verb prints of its component's events, and the loop that plays the UI thread.
class SessionPrinter {
 public:
  // The handlers for status and finish capture this, so the printer must stay at its address while
  // events are delivered.
  explicit SessionPrinter(TQvCustomAbstractFax& fax) : fax_(fax) {
    fax.SetOnFaxStatus([this](TQvCustomAbstractFax& cp, bool first, bool last) {
      const TFaxProgress p = cp.ProgressCode();
      // Repeats of the same progress code are dropped, but the first and last reports are printed
      // even when the code has not changed.
      if (!first && !last && p == lastProgress_)
        return;
      lastProgress_ = p;
      std::printf("STATUS %d %s\n", p, TQvCustomAbstractFax::ProgressText(p).c_str());
      std::fflush(stdout);
    });
    fax.SetOnFaxError([](TQvCustomAbstractFax&, int code) {
      std::printf("ERROR %d %s\n", code, PortErrorText(code).c_str());
      std::fflush(stdout);
    });
    fax.SetOnFaxFinish([this](TQvCustomAbstractFax&, int code) {
      finished_ = true;
      code_ = code;
    });
    fax.SetOnEventFailure(
        [](TQvCustomAbstractFax&, uint32_t, int16_t code, const std::string& what) {
          std::fprintf(stderr, "faxtool: an event failed (%d): %s\n", code, what.c_str());
        });
  }

  // Plays the UI thread until the finish; a stop signal cancels the session once.
  void RunToFinish() {
    // The steady clock keeps the duration right when the system time is changed during a session.
    const auto start = std::chrono::steady_clock::now();
    bool cancelled = false;
    while (!finished_) {
      // gStop stays true, so cancelled is what limits the abort to one call. The loop then goes on
      // until the finish handler has run.
      if (gStop && !cancelled) {
        cancelled = true;
        fax_.AbortSession();
      }
      // The wait is bounded to 200 ms so that a stop signal is noticed even when no message
      // arrives.
      fax_.Channel().WaitForMessage(TheSystemClock().NowMs() + 200);
      fax_.Channel().DispatchAll();
    }
    // The cast cuts off fractions: 59.9 seconds are printed as 59.
    seconds_ =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
  }

  // The last line; the exit status: success needs code 0 and a page.
  int Result(int code, int pages, const std::string& file) const {
    std::printf("RESULT %d %s pages=%d seconds=%lld file=%s\n", code, PortErrorText(code).c_str(),
                pages, static_cast<long long>(seconds_), file.c_str());
    std::fflush(stdout);
    // A session that ends with code 0 but without a page still counts as a failure.
    return code == 0 && pages > 0 ? kExitOk : kExitFailure;
  }

  int Code() const { return code_; }

 private:
  TQvCustomAbstractFax& fax_;
  bool finished_ = false;
  int code_ = 0;
  long long seconds_ = 0;
  TFaxProgress lastProgress_ = 0xFFFF;
};

void OpenPort(TQvComPort& port, const std::string& device) {
  port.SetComNumber(1); // the device path stands for COM1
  port.SetDevicePath(device);
  port.SetOpen(true);
}

// stat follows links, so a link to a regular file passes, while a folder or a FIFO does not.
bool IsReadableFile(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(name.c_str(), R_OK) == 0;
}

int RunSend(int argc, char** argv) {
  const Options o = ParseOptions(
      argc, argv,
      {"--port", "--class", "--bps", "--header", "--station-id", "--number", "--trace"});
  if (o.positional.size() != 1)
    throw UsageError{"send takes one APF file"};
  const std::string file = o.positional[0];
  if (!IsReadableFile(file))
    throw UsageError{"cannot read " + file};
  const std::string device = o.Get("--port");
  const TFaxClass cls = ClassOf(o.Get("--class"));
  const std::string number = o.Get("--number");
  if (number.empty())
    throw UsageError{"--number is empty"};
  // The range alone would let 10000 through; the remainder 10000 % 2400 = 400 stops it below.
  // Together the two checks leave just the six rates named in the message.
  const unsigned bps = o.Number("--bps", 2400, 14400, 9600);
  if (bps % 2400 != 0)
    throw UsageError{"not a fax bit rate (2400, 4800, 7200, 9600, 12000, 14400): --bps " +
                     std::to_string(bps)};

  // Declared before fax, and so destroyed after it, because fax is given a pointer to the port.
  TQvComPort port;
  TQvSendFax fax;
  fax.SetComPort(&port);
  if (o.Has("--trace")) {
    // Every byte of the session, both ways, written when the port closes.
    port.SetTraceName(o.Get("--trace"));
    port.SetTraceSize(8 << 20);
    port.SetTracing(tlOn);
  }
  OpenPort(port, device);
  fax.SetFaxClass(cls);
  fax.SetDesiredBPS(static_cast<uint16_t>(bps));
  if (o.Has("--header"))
    fax.SetHeaderLine(o.Get("--header"));
  if (o.Has("--station-id"))
    fax.SetStationID(o.Get("--station-id"));
  fax.SetPhoneNumber(number);
  fax.SetFaxFile(file);
  SessionPrinter printer(fax);
  int pages = 0;
  fax.SetOnFaxLog([&](TQvCustomAbstractFax& cp, TFaxLogCode code) {
    std::printf("LOG %d\n", code);
    std::fflush(stdout);
    // A fax sent whole: every page of its file went.
    if (code == lcTransmitFinished)
      pages += cp.PageCount();
  });
  // The handlers are attached before this call so that no report of the session is missed.
  fax.BeginSending();
  printer.RunToFinish();
  // With a failing code the pages are reported as 0, even if some were counted on the way.
  return printer.Result(printer.Code(), printer.Code() == 0 ? pages : 0, file);
}

bool IsFolder(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The page count in an APF file's header, 0 when it cannot be read.
int ApfPageCount(const std::string& name) {
  // O_NONBLOCK keeps open from hanging should the name be a FIFO; it makes no difference for a
  // regular file.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return 0;
  unsigned char header[64] = {};
  const ssize_t got = read(fd, header, sizeof header);
  close(fd);
  // A file shorter than 64 bytes is treated like one with the wrong signature.
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "APF10\x1A", 6) != 0)
    return 0;
  // The count is 16 bits with the low byte first: bytes 3 and 1 give 3 + 256 = 259.
  return header[32] | header[33] << 8;
}

// Answers calls until the given number has ended; succeeds when each of them was received.
int RunReceive(int argc, char** argv) {
  const Options o = ParseOptions(
      argc, argv, {"--port", "--class", "--dir", "--rings", "--calls", "--station-id"});
  if (!o.positional.empty())
    throw UsageError{"receive takes no file: " + o.positional[0]};
  const std::string device = o.Get("--port");
  const TFaxClass cls = ClassOf(o.Get("--class"));
  const std::string dir = o.Get("--dir");
  if (!IsFolder(dir))
    throw UsageError{"not a folder: " + dir};
  const unsigned rings = o.Number("--rings", 1, 255, 1);
  const unsigned calls = o.Number("--calls", 1, 9999, 1);

  TQvComPort port;
  TQvReceiveFax fax;
  fax.SetComPort(&port);
  OpenPort(port, device);
  fax.SetFaxClass(cls);
  fax.SetDestinationDir(dir);
  fax.SetAnswerOnRing(static_cast<uint16_t>(rings));
  fax.SetOneFax(calls == 1);
  if (o.Has("--station-id"))
    fax.SetStationID(o.Get("--station-id"));
  SessionPrinter printer(fax);
  // ended counts calls with any of the three outcomes below, received only the good ones. The log
  // handler changes these locals by reference while RunToFinish dispatches events.
  unsigned ended = 0, received = 0;
  int pages = 0;
  std::string lastFile;
  fax.SetOnFaxLog([&](TQvCustomAbstractFax& cp, TFaxLogCode code) {
    std::printf("LOG %d%s%s\n", code, cp.FaxFile().empty() ? "" : " ", cp.FaxFile().c_str());
    std::fflush(stdout);
    if (code == lcReceiveFinished) {
      ++received;
      lastFile = cp.FaxFile();
      pages += ApfPageCount(lastFile);
    }
    // Testing for equality makes the abort happen once, even if a further outcome is logged before
    // the session has ended.
    if (code == lcReceiveFinished || code == lcReceiveSkipped || code == lcReceiveFailed) {
      // Enough calls: the session ends here (with one call the receiver ends it itself).
      if (++ended == calls && calls > 1)
        cp.AbortSession();
    }
  });
  fax.BeginReceiving();
  printer.RunToFinish();
  // Ended on purpose after the last call: that call's outcome is the result.
  const bool allReceived = received == calls;
  // The abort after the last call makes the session finish with errCancelled, which becomes 0 only
  // if every call was received. With --calls 3, three received calls give 0; two received and one
  // failed keep errCancelled and report pages=0. A stop signal after the first call also keeps
  // errCancelled.
  const int code =
      ended >= calls && printer.Code() == errCancelled && allReceived ? 0 : printer.Code();
  return printer.Result(code, allReceived ? pages : 0, lastFile);
}

} // namespace

bool IsSessionVerb(const char* verb) {
  return std::strcmp(verb, "send") == 0 || std::strcmp(verb, "receive") == 0;
}

const char* SessionVerbUsage() {
  return kUsage;
}

int RunSessionVerb(int argc, char** argv) {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  try {
    // Any verb but "send" runs as receive, so the caller must have asked IsSessionVerb first, and
    // argv[1] must exist.
    return std::strcmp(argv[1], "send") == 0 ? RunSend(argc, argv) : RunReceive(argc, argv);
  } catch (const UsageError& e) {
    // UsageError has no base class, so the std::exception handler would not catch it; it needs
    // this one of its own.
    std::fprintf(stderr, "faxtool: %s\nusage:\n%s", e.why.c_str(), kUsage);
    return kExitUsage;
  } catch (const EQvException& e) {
    std::fprintf(stderr, "faxtool: error %d: %s\n", e.ErrorCode(), e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "faxtool: %s\n", e.what());
    return kExitFailure;
  }
}

} // namespace faxtool
