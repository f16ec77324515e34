// The viewer window on a 100-page fine fax of the ITU charts, in an 800 x 600 offscreen window at
// 25 and 50 per cent: opening a file up to its first painted frame, Page Down up to the next
// frame, and the peak memory while paging through every page. The peer is libtiff decoding the
// same coded page in the same process. Prints a closing table of ours, libtiff and the ratio.
#include <QApplication>
#include <QKeyEvent>
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "codec/ApfFile.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace {

// 1728 pixels is the standard fax line width, and 1728 / 8 = 216 bytes exactly, so rows carry no
// padding bits.
constexpr int kWidth = 1728;
constexpr int kRowBytes = kWidth / 8;
constexpr int kPages = 100;

// One test page in three forms made from the same pixels: the raw rows are the reference for the
// check in main, the TIFF is what the peer decodes, and the coded strip goes into the fax that the
// viewer opens.
struct Chart {
  int height = 0;
  std::vector<uint8_t> pixels; // rows of 216 bytes, 1 = black
  std::string tiff;            // the chart as a CCITT Group 3 1-D TIFF written by libtiff
  std::vector<uint8_t> strip;  // its coded strip, lowest bit first
};

// Filled by main before WriteFax and the benchmarks run. Both index it modulo its size, so it must
// not be empty.
std::vector<Chart> gCharts;
std::string gFax;
// Points to the window that lives in main. Open, SetZoom, PageDown and Paint use it without a
// test, so main sets it before the first of them.
qv::FaxViewWnd* gView = nullptr;

// Accepts a binary PBM whose header is just the magic, the width and the height. A header comment
// makes the number extraction fail, which leaves the width at 0, and the file is refused.
bool LoadPbm(const std::string& path, Chart& c) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0;
  f >> magic >> w >> c.height;
  // Exactly one whitespace byte separates the height from the pixels; left in the stream it would
  // shift every row by a byte.
  f.get();
  if (magic != "P4" || w != kWidth)
    return false;
  c.pixels.resize(static_cast<size_t>(kRowBytes) * c.height);
  f.read(reinterpret_cast<char*>(c.pixels.data()), static_cast<std::streamsize>(c.pixels.size()));
  // A file with too few pixel bytes puts the stream in a failed state, so a truncated chart is
  // refused here.
  return static_cast<bool>(f);
}

// Lets libtiff code the chart and then takes the coded bytes back raw, so that the viewer and the
// peer work on the same coding of the page.
bool WriteTiff(Chart& c) {
  TIFF* tif = TIFFOpen(c.tiff.c_str(), "w");
  if (!tif)
    return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(c.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  // One strip for the whole page, so that strip 0 read back below is the complete chart.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(c.height));
  for (int y = 0; y < c.height; ++y)
    TIFFWriteScanline(tif, c.pixels.data() + static_cast<size_t>(y) * kRowBytes,
                      static_cast<uint32_t>(y), 0);
  // Closing flushes the coded strip and writes the directory; the file can be reopened for reading
  // only after that.
  TIFFClose(tif);
  tif = TIFFOpen(c.tiff.c_str(), "r");
  if (!tif)
    return false;
  // The raw size counts coded bytes, not the 216 bytes a row takes once decoded.
  c.strip.resize(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
  TIFFReadRawStrip(tif, 0, c.strip.data(), static_cast<tmsize_t>(c.strip.size()));
  TIFFClose(tif);
  // The strip ends without the return-to-control behind the last line: six EOLs.
  static const uint8_t kRtc[] = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};
  // Added to the copy in memory only. The TIFF that the peer reads stays as libtiff wrote it.
  c.strip.insert(c.strip.end(), std::begin(kRtc), std::end(kRtc));
  return true;
}

// libtiff decoding a chart from its file, as the viewer decodes a page from the APF file.
bool LibtiffDecode(const Chart& c, std::vector<uint8_t>& out) {
  TIFF* tif = TIFFOpen(c.tiff.c_str(), "r");
  if (!tif)
    return false;
  out.resize(static_cast<size_t>(kRowBytes) * c.height);
  // Only a full page counts as success; an error or a short decode gives another number.
  const bool ok = TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size())) ==
                  static_cast<tmsize_t>(out.size());
  TIFFClose(tif);
  return ok;
}

// Writes the file header and then, for each page, a page header followed directly by its strip.
// The charts repeat in turn: with eight of them page index 8 is the first chart again, and index
// 99 is the fourth, as 99 % 8 = 3.
bool WriteFax(const std::string& name) {
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = kPages;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  const auto hb = qv::ApfFileHeaderToBytes(header);
  out.write(reinterpret_cast<const char*>(hb.data()), static_cast<std::streamsize>(hb.size()));
  for (int p = 0; p < kPages; ++p) {
    const Chart& c = gCharts[static_cast<size_t>(p) % gCharts.size()];
    qv::TApfPageHeader ph;
    ph.Flags = qv::pfHighRes;
    // The length covers the strip with its end marker, which is exactly what is written behind
    // this header.
    ph.ImageLength = static_cast<int32_t>(c.strip.size());
    const auto pb = qv::ApfPageHeaderToBytes(ph);
    out.write(reinterpret_cast<const char*>(pb.data()), static_cast<std::streamsize>(pb.size()));
    out.write(reinterpret_cast<const char*>(c.strip.data()),
              static_cast<std::streamsize>(c.strip.size()));
  }
  return static_cast<bool>(out);
}

// The name travels as a pointer in the message parameter, so it has to stay alive during the call.
// main takes any result but 0 as a failure.
intptr_t Open(const std::string& name) {
  return gView->SendMessage(qv::FVM_SETFILE, 0, reinterpret_cast<intptr_t>(name.c_str()));
}

// The scale goes over as a fraction for each direction: 25 per cent is 25/100 twice.
void SetZoom(int percent) {
  const qv::TViewerScaling s{percent, 100, percent, 100};
  gView->SendMessage(qv::FVM_SETSCALE, 0, reinterpret_cast<intptr_t>(&s));
}

// sendEvent delivers the key before it returns and does not take ownership, so the event may live
// on the stack and its handling falls into the measured time.
void PageDown() {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QCoreApplication::sendEvent(gView, &press);
}

// repaint paints at once, where update would only queue the work and leave the frame out of the
// timing.
void Paint() {
  gView->viewport()->repaint();
}

// Finds the line that starts with the field name and reads the number behind it; atol skips the
// blanks and stops at the unit. "VmRSS:   52340 kB" gives 52340, and a field that is not found
// gives 0.
long StatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0)
      return std::atol(line.c_str() + n);
  return 0;
}

// Each iteration handles one page, so iterations per second are pages per second.
void SetPageRate(benchmark::State& state) {
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Open(benchmark::State& state) {
  for (auto _ : state) {
    // Putting the previous file away is not part of opening, so it stays off the clock.
    state.PauseTiming();
    Open("");
    state.ResumeTiming();
    Open(gFax);
    SetZoom(static_cast<int>(state.range(0)));
    Paint();
  }
  SetPageRate(state);
}

void BM_PageForward(benchmark::State& state) {
  Open(gFax);
  SetZoom(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Page Down has no next page to go to from the last one. The jump back to page 1 is not timed,
    // so each timed step moves on by one page.
    if (gView->Viewer()->CurPage() == kPages) {
      state.PauseTiming();
      gView->SendMessage(qv::FVM_GOTOPAGE, 1);
      state.ResumeTiming();
    }
    PageDown();
    Paint();
  }
  SetPageRate(state);
}

void BM_Libtiff(benchmark::State& state) {
  std::vector<uint8_t> out;
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(LibtiffDecode(gCharts[i++ % gCharts.size()], out));
  SetPageRate(state);
}

// Prints as usual and also keeps each page rate under the full benchmark name, such as
// "BM_Open/25", for the closing table. A later run of the same name replaces the earlier value.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("pages/s");
      if (it != r.counters.end())
        rates[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

} // namespace

BENCHMARK(BM_Open)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageForward)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libtiff)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Has to come before QApplication, which chooses its platform plugin when constructed. The last
  // argument 0 keeps a value the user has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const std::string dir = "/tmp/qv_viewer_bench";
  std::filesystem::create_directories(dir);
  for (int i = 1; i <= 8; ++i) {
    Chart c;
    const std::string name = "itu" + std::to_string(i);
    c.tiff = dir + "/" + name + ".tif";
    if (!LoadPbm(std::string(QV_ITU_DIR) + "/" + name + ".pbm", c) || !WriteTiff(c)) {
      std::fprintf(stderr, "cannot prepare chart %s\n", name.c_str());
      return 1;
    }
    std::vector<uint8_t> check;
    // The peer must give back the exact pixels before it is timed, or the ratio would compare
    // different work.
    if (!LibtiffDecode(c, check) || check != c.pixels) {
      std::fprintf(stderr, "libtiff does not decode %s to the chart\n", name.c_str());
      return 1;
    }
    gCharts.push_back(std::move(c));
  }
  gFax = dir + "/hundred.apf";
  if (!WriteFax(gFax))
    return 1;

  // Declared after app, so it is destroyed first; a widget must not outlive its QApplication.
  qv::FaxViewWnd view;
  gView = &view;
  view.setFrameShape(QFrame::NoFrame);
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();

  // Memory: the peak while paging through every page, against the resident size before.
  std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the present size
  // Read right after the peak is reset, so that peak minus this value is the growth caused by
  // opening and paging. The benchmarks run later and cannot add to it.
  const long before = StatusKb("VmRSS:");
  if (Open(gFax) != 0) {
    std::fprintf(stderr, "the viewer cannot open %s\n", gFax.c_str());
    return 1;
  }
  SetZoom(25);
  Paint();
  // The first page is already painted, so 99 steps reach page 100.
  for (int p = 1; p < kPages; ++p) {
    PageDown();
    Paint();
  }
  const long peak = StatusKb("VmHWM:");
  // The size of one uncompressed page, taken from the first chart: 2376 rows, for example, would
  // be 216 * 2376 / 1024 = 501 kB.
  const double pageKb = kRowBytes * static_cast<double>(gCharts[0].height) / 1024;
  Open("");

  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark left out by a command line filter has no entry and gives 0, which drops its rows
  // below.
  auto rate = [&](const std::string& name) {
    auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  const double tiff = rate("BM_Libtiff");
  std::printf("\n%-26s %14s %14s %8s\n", "", "ours ms/page", "libtiff", "ratio");
  for (const char* name : {"BM_Open/25", "BM_Open/50", "BM_PageForward/25", "BM_PageForward/50"}) {
    const double ours = rate(name);
    // Rates are turned into times per page, so the ratio is the inverse of the rates: 50 pages/s
    // against 200 is 20 ms against 5 ms, a ratio of 4.
    if (ours > 0 && tiff > 0)
      std::printf("%-26s %14.2f %14.2f %8.2f\n", name, 1000 / ours, 1000 / tiff, tiff / ours);
  }
  std::printf("%-26s %11ld kB %11.0f kB %8.2f\n", "RSS growth / page bitmap", peak - before, pageKb,
              (peak - before) / pageKb);
  std::printf(
      "Goals: open < 50 ms, page forward < 20 ms, paging ratio <= 4, growth < 3 bitmaps.\n");
  return 0;
}
