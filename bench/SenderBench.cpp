// The fax sender's line time: ITU chart 1 as one fine page at 14400 bit/s.
//
//   LineTime   in process on the manual clock against the soft modem: simulated time from the
//              dial's CONNECT to our DCN's OK (exact), against the T.30 minimum of the same
//              call (the far machine's parts as timed in this run, ours at nominal: 75 ms
//              turnarounds, 1 s of flags before frames sent at 300 bit/s, V.17 training, 1.5 s
//              of training check, the page's bits at 14400 bit/s)
//   CallSeconds efax and ours through the softmodem program on a pty (--pace adaptive): the
//              program's call_seconds for each, from the same run
//
// Counters: line_s, minimum_s, line_ratio (goal at most 1.03); efax_s, ours_s, call_ratio (goal
// at most 0.97). Not a test: it needs efax, efix and some 80 s of real time. QV_BENCH_LOG=FILE
// writes the in-process call's dispatch log; QV_BENCH_KEEP=1 keeps the folder with the soft
// modem's account of both calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SoftModem.h"
#include "SoftModemLine.h"
#include "SoftModemProcess.h"
#include "codec/ApfFile.h"
#include "engine/modem/FaxModem.h"
#include "engine/sending/FaxSender.h"
#include "engine/session/FaxSession.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortCore.h"
#include "platform/MessageChannel.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/ProgramRunner.h"

namespace {

using namespace qv;

const std::string kPage = std::string(QV_ITU_DIR) + "/itu1.pbm";
const std::string kTools = QV_TOOLS_DIR;

// A folder of the benchmark's own, removed at the end.
struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/qv-senderbench-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~Folder() {
    if (path != "/tmp" && !getenv("QV_BENCH_KEEP"))
      std::filesystem::remove_all(path);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bits of one coded line record that a receiver needs: its bits (first bit in the least
// significant one) less the zero fill before the end-of-line code (11 zeros and a one are kept)
// and the zeros behind its last one.
int64_t CodeBits(const uint8_t* p, size_t n) {
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < n * 8; ++i)
    if (p[i / 8] >> (i % 8) & 1) {
      if (first < 0)
        first = static_cast<int64_t>(i);
      last = static_cast<int64_t>(i);
    }
  if (first < 0)
    return 0;
  return last + 1 - std::max<int64_t>(0, first - 11);
}

struct Files {
  Folder dir;
  std::string apf, tif;
  int64_t codedBytes = 0; // the page's coded lines, without the length words
  int64_t codeBits = 0;   // the same without the fill a scan time of 0 ms does not need
  bool ok = false;
  Files() {
    apf = dir.File("itu1.apf");
    tif = dir.File("itu1.tif");
    ok = qvtest::RunProgram({kTools + "/faxtool", "encode", kPage, apf, "--fine"}, "", "/dev/null",
                            "/dev/null") == 0 &&
         qvtest::RunProgram({"efix", "-i", "pbm", "-o", "tiffg3", "-r", "204x196", kPage}, "", tif,
                            "/dev/null") == 0;
    const std::vector<uint8_t> b = ReadBytes(apf);
    if (b.size() < 80) {
      ok = false;
      return;
    }
    const int64_t length = b[64] | b[65] << 8 | b[66] << 16 | int64_t{b[67]} << 24;
    for (size_t pos = 80; pos + 2 <= 80 + static_cast<size_t>(length) && pos + 2 <= b.size();) {
      const size_t n = b[pos] | b[pos + 1] << 8;
      if (pos + 2 + n > b.size())
        break;
      codedBytes += static_cast<int64_t>(n);
      codeBits += CodeBits(b.data() + pos + 2, n);
      pos += 2 + n;
    }
  }
};

Files& TheFiles() {
  static Files f;
  return f;
}

struct LogLine {
  int64_t ms;
  std::string kind, text;
};

std::vector<LogLine> ParseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    double seconds = 0;
    LogLine l;
    if (!(words >> seconds >> l.kind))
      continue;
    std::getline(words, l.text);
    l.ms = static_cast<int64_t>(seconds * 1000 + 0.5);
    lines.push_back(l);
  }
  return lines;
}

// Time of the nth (from 0) write holding text, and of the last data arrival before it.
struct Mark {
  int64_t write = -1, dataBefore = -1;
};
Mark Find(const std::vector<LogLine>& log, const std::string& text, int nth = 0) {
  int64_t lastData = -1;
  for (const LogLine& l : log) {
    if (l.kind == "TRIGGER" && l.text.find("data") != std::string::npos)
      lastData = l.ms;
    if (l.kind == "WRITE" && l.text.find(text) != std::string::npos && nth-- == 0)
      return {l.ms, lastData};
  }
  return {};
}
int64_t FirstDataAfter(const std::vector<LogLine>& log, int64_t ms) {
  for (const LogLine& l : log)
    if (l.ms >= ms && l.kind == "TRIGGER" && l.text.find("data") != std::string::npos)
      return l.ms;
  return -1;
}

void LineTime(benchmark::State& state) {
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("cannot make the page (faxtool, efix)");
    return;
  }
  for (auto _ : state) {
    ManualClock clock;
    ScopedDefaultClock scope(clock);
    auto line = std::make_shared<SerialBackendMemory>();
    softmodem::Options o;
    o.role = softmodem::Role::Receive;
    o.file = files.dir.File("far.tif");
    softmodem::SoftModem modem(o);
    softmodem::SoftModemLine wire(modem, *line, clock);
    TQvComPort port(clock);
    port.SetBackend(line);
    port.SetDispatchMode(DispatchMode::kManual);
    port.SetOpen(true);
    port.SetLogging(tlOn);
    bool finished = false, given = false;
    TFaxSenderRec* rec = nullptr;
    MessageChannel channel(
        [&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
          finished = finished || msg == WM_FAXFINISH;
          if (msg == WM_FAXQUERYNEXT && !given) {
            given = true;
            return StoreNextFax(*rec, "1", files.apf, "") ? 1 : 0;
          }
          return 0;
        },
        clock);
    CreateSender(rec, "BENCH", port.Handle(), &channel);
    rec->Session->FaxClass = fcClass1;
    rec->Modem->DesiredBPS = 14400;
    RunSession(*rec, SenderSessionInit, SenderStep);
    while (!finished && clock.NowMs() < 600000) {
      port.DispatchPending();
      channel.DispatchAll();
      if (!finished)
        clock.Advance(20);
    }
    const std::string logText = port.Core()->LogText();
    // QV_BENCH_LOG names a file for the port's dispatch log, to see where the time goes.
    if (const char* out = getenv("QV_BENCH_LOG"))
      std::ofstream(out) << logText;
    const auto log = ParseLog(logText);
    channel.Close();
    port.SetOpen(false);
    FreeSender(rec);

    const int64_t connect = FirstDataAfter(log, Find(log, "ATDT").write);
    const Mark tsi = Find(log, "AT+FTH=3", 0);       // after the far machine's DIS
    const Mark tcfListen = Find(log, "AT+FRH=3", 1); // after our training check
    const Mark page = Find(log, "AT+FTM=146");       // after its CFR
    const Mark ppmListen = Find(log, "AT+FRH=3", 2); // after our EOP
    const Mark dcn = Find(log, "AT+FTH=3", 2);       // after its MCF
    const Mark ath = Find(log, "ATH<0D>");           // after our DCN's OK
    const double lineS = (ath.dataBefore - connect) / 1000.0;
    // The far machine's parts, as timed: CSI and DIS; its answer to the training check; its
    // answer to EOP.
    const double far = (tsi.dataBefore - connect + page.dataBefore - tcfListen.write +
                        dcn.dataBefore - ppmListen.write) /
                       1000.0;
    constexpr double kTurn = 0.075, kFlags = 1.0, kFrameBps = 300.0;
    constexpr double kLongTrain = 1.393, kShortTrain = 0.142, kTcf = 1.5;
    const double tsiDcs = kFlags + (3 + 20 + 2 + 3 + 4 + 2) * 8 / kFrameBps;
    const double eop = kFlags + (3 + 2) * 8 / kFrameBps;
    const double dcnFrame = kFlags + (3 + 2) * 8 / kFrameBps;
    // Our eight blank lines before the page: EOL and the white run, 21 bits each.
    const double pageS = kShortTrain + (files.codeBits + 8 * 21) / 14400.0;
    const double minimum = far + 5 * kTurn + tsiDcs + kLongTrain + kTcf + pageS + eop + dcnFrame;
    state.counters["line_s"] = lineS;
    state.counters["minimum_s"] = minimum;
    state.counters["line_ratio"] = lineS / minimum;
    state.counters["far_s"] = far;
    state.counters["page_bytes"] = static_cast<double>(files.codedBytes);
    state.counters["page_code_bytes"] = static_cast<double>(files.codeBits) / 8;
    state.counters["far_pages"] = modem.Outcome().pagesRx;
  }
}

// One call of a host program through the softmodem program: the RESULT line's call seconds.
double ProgramCall(const std::function<void(const std::string& device)>& host,
                   const std::string& rx) {
  softmodem::SoftModemProcess program;
  std::vector<std::string> args = {"--receive", rx, "--pace", "adaptive", "--timeout", "120"};
  // QV_BENCH_KEEP keeps the folder, with the soft modem's account of each call in its .log.
  if (getenv("QV_BENCH_KEEP"))
    args.push_back("--verbose");
  const std::string slave = program.Start(kTools + "/softmodem", args, rx + ".log");
  if (slave.empty())
    return -1;
  host(slave);
  const softmodem::ProgramResult r = program.Finish(30);
  return r.haveResult && r.code == 0 && r.pagesRx == 1 ? r.callSeconds : -1;
}

void CallSeconds(benchmark::State& state) {
  Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("cannot make the page (faxtool, efix)");
    return;
  }
  for (auto _ : state) {
    const double efax = ProgramCall(
        [&](const std::string& device) {
          softmodem::RunProgram({"efax", "-d", device, "-o1", "-h", "", "-t", "1", files.tif},
                                files.dir.File("efax.log"), 120);
        },
        files.dir.File("efax_rx.tif"));
    const double ours = ProgramCall(
        [&](const std::string& device) {
          setenv("QUORVELLE_COM9", device.c_str(), 1);
          TQvComPort port;
          port.SetComNumber(9);
          port.SetOpen(true);
          bool finished = false, given = false;
          TFaxSenderRec* rec = nullptr;
          MessageChannel channel([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            finished = finished || msg == WM_FAXFINISH;
            if (msg == WM_FAXQUERYNEXT && !given) {
              given = true;
              return StoreNextFax(*rec, "1", files.apf, "") ? 1 : 0;
            }
            return 0;
          });
          CreateSender(rec, "BENCH", port.Handle(), &channel);
          rec->Session->FaxClass = fcClass1;
          rec->Modem->DesiredBPS = 14400;
          RunSession(*rec, SenderSessionInit, SenderStep);
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
          while (!finished && std::chrono::steady_clock::now() < limit) {
            channel.WaitForMessage(TheSystemClock().NowMs() + 100);
            channel.DispatchAll();
          }
          channel.Close();
          port.SetOpen(false);
          FreeSender(rec);
          unsetenv("QUORVELLE_COM9");
        },
        files.dir.File("ours_rx.tif"));
    state.counters["efax_s"] = efax;
    state.counters["ours_s"] = ours;
    state.counters["call_ratio"] = efax > 0 && ours > 0 ? ours / efax : -1;
  }
}

BENCHMARK(LineTime)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CallSeconds)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
