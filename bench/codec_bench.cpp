// Decoding and encoding the eight ITU test charts with our T.4 codec and with libtiff's CCITT
// Group 3 1-D codec, in the same process and run. Before timing, both decoders must give the
// chart's pixels from the same coded bytes, both encoders' output must decode to them, and the
// whole APF page path must deliver them line for line. Prints pages per second for each and the
// ratio ours / libtiff, and for a 1,000-page file decoded page by page the rate per page (which
// must match the one-page files': cost grows linearly) and the memory it takes.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "codec/FaxConverter.h"
#include "codec/FaxUnpacker.h"
#include "codec/T4Decoder.h"
#include "codec/T4Encoder.h"

namespace {

constexpr int kWidth = 1728;
constexpr int kRowBytes = kWidth / 8;

struct Chart {
  std::string name;
  int height = 0;
  std::vector<uint8_t> pixels; // rows of 216 bytes, 1 = black, pixel 1 in bit 7
  std::vector<uint8_t> tiff;   // the chart as a CCITT Group 3 1-D TIFF made by libtiff
  std::vector<uint8_t> strip;  // its coded strip
  std::vector<uint8_t> ours;   // the chart coded by our encoder (lines back to back)
};

std::vector<Chart> gCharts;

bool LoadPbm(const std::string& path, Chart& c) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0;
  f >> magic >> w >> c.height;
  f.get();
  if (magic != "P4" || w != kWidth)
    return false;
  c.pixels.resize(static_cast<size_t>(kRowBytes) * c.height);
  f.read(reinterpret_cast<char*>(c.pixels.data()), static_cast<std::streamsize>(c.pixels.size()));
  return static_cast<bool>(f);
}

// A TIFF in memory, for libtiff's client I/O.
struct MemFile {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  const toff_t left = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
  const tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(left));
  std::memcpy(buf, m->data.data() + m->pos, static_cast<size_t>(k));
  m->pos += static_cast<toff_t>(k);
  return k;
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  if (m->pos + static_cast<toff_t>(n) > m->data.size())
    m->data.resize(m->pos + static_cast<toff_t>(n));
  std::memcpy(m->data.data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += static_cast<toff_t>(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  if (whence == SEEK_SET)
    m->pos = off;
  if (whence == SEEK_CUR)
    m->pos += off;
  if (whence == SEEK_END)
    m->pos = m->data.size() + off;
  return m->pos;
}
int MemClose(thandle_t) {
  return 0;
}
toff_t MemSize(thandle_t h) {
  return static_cast<MemFile*>(h)->data.size();
}
int MemMap(thandle_t, void**, toff_t*) {
  return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMem(MemFile& m, const char* mode) {
  m.pos = 0;
  return TIFFClientOpen("mem", mode, &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                        MemUnmap);
}

// libtiff encoding: the whole chart as one G3 1-D strip, least significant bit first.
std::vector<uint8_t> LibtiffEncode(const Chart& c) {
  MemFile m;
  TIFF* tif = OpenMem(m, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(c.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(c.height));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint8_t> row(kRowBytes);
  for (int y = 0; y < c.height; ++y) {
    std::memcpy(row.data(), c.pixels.data() + static_cast<size_t>(y) * kRowBytes, kRowBytes);
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
  return m.data;
}

// libtiff decoding of a chart's TIFF (opened once; the strip is read and decoded each time).
class LibtiffReader {
 public:
  explicit LibtiffReader(const std::vector<uint8_t>& tiff) {
    m_.data = tiff;
    tif_ = OpenMem(m_, "r");
  }
  ~LibtiffReader() {
    if (tif_)
      TIFFClose(tif_);
  }
  bool Decode(std::vector<uint8_t>& out, int height) {
    out.resize(static_cast<size_t>(kRowBytes) * height);
    return TIFFReadEncodedStrip(tif_, 0, out.data(), static_cast<tmsize_t>(out.size())) ==
           static_cast<tmsize_t>(out.size());
  }
  std::vector<uint8_t> RawStrip() {
    std::vector<uint8_t> s(static_cast<size_t>(TIFFRawStripSize(tif_, 0)));
    TIFFReadRawStrip(tif_, 0, s.data(), static_cast<tmsize_t>(s.size()));
    return s;
  }

 private:
  MemFile m_;
  TIFF* tif_ = nullptr;
};

// Our decoding engine writing each finished line into the image.
class ImageSink final : public qv::T4DecodeSink {
 public:
  explicit ImageSink(std::vector<uint8_t>& out) : out_(out) { wantByteSteps = false; }
  int FinishLine(uint8_t* line, int32_t bytes) override {
    if (bytes == kRowBytes && rows_ * kRowBytes < out_.size()) {
      std::memcpy(out_.data() + rows_ * kRowBytes, line, kRowBytes);
      ++rows_;
    }
    return 0;
  }
  int ByteStep() override { return 0; }
  size_t Rows() const { return rows_; }

 private:
  std::vector<uint8_t>& out_;
  size_t rows_ = 0;
};

struct OurDecoder {
  qv::TDecodeTree white, black;
  uint8_t line[qv::kDecodeLineBytes];
  int32_t bad = 0;
  OurDecoder() { qv::BuildDecodeTrees(white, black); }
  size_t Decode(const std::vector<uint8_t>& coded, std::vector<uint8_t>& out, int height) {
    out.resize(static_cast<size_t>(kRowBytes) * height);
    qv::T4Decoder dec(white, black, line, &bad);
    dec.StartPage();
    ImageSink sink(out);
    dec.Decode(coded.data(), coded.size(), sink);
    // The last line is finished by the end-of-line code that follows it.
    static const uint8_t kEol[] = {0x00, 0x08, 0x80, 0x00, 0x08};
    dec.Decode(kEol, sizeof kEol, sink);
    return sink.Rows();
  }
};

int NoRead(qv::TFaxConverterRec*, uint8_t*, int&, bool& end, bool& more) {
  end = true;
  more = false;
  return 0;
}

// Our encoder: every raster line coded as the converter codes it, the lines back to back.
struct OurEncoder {
  qv::TFaxConverterRec* conv = nullptr;
  OurEncoder() {
    qv::NewConverter(conv, nullptr, NoRead, nullptr, nullptr, "");
    qv::SetConverterMargins(conv, 0, 0);
    qv::ClearConverterOptions(conv, 0xFFFF);
  }
  ~OurEncoder() { qv::DisposeConverter(conv); }
  void Encode(const Chart& c, std::vector<uint8_t>& out) {
    out.clear();
    qv::ResetEncoder(conv);
    uint8_t* raster = conv->Raster.get();
    for (int y = 0; y < c.height; ++y) {
      std::memcpy(raster, c.pixels.data() + static_cast<size_t>(y) * kRowBytes, kRowBytes);
      qv::EncodeRasterLine(conv, raster);
      out.insert(out.end(), conv->EncodedLine.get(), conv->EncodedLine.get() + conv->ByteOfs);
    }
  }
};

bool Prepare() {
  for (int i = 1; i <= 8; ++i) {
    Chart c;
    c.name = "itu" + std::to_string(i);
    if (!LoadPbm(std::string(QV_ITU_DIR) + "/" + c.name + ".pbm", c)) {
      std::fprintf(stderr, "cannot read chart %s\n", c.name.c_str());
      return false;
    }
    c.tiff = LibtiffEncode(c);
    LibtiffReader reader(c.tiff);
    c.strip = reader.RawStrip();
    OurEncoder enc;
    enc.Encode(c, c.ours);

    // Same pixels from the same bytes, from either decoder, and from either encoder's output.
    std::vector<uint8_t> viaLibtiff, viaOurs, viaOursFromOurs;
    OurDecoder dec;
    if (!reader.Decode(viaLibtiff, c.height) || viaLibtiff != c.pixels) {
      std::fprintf(stderr, "%s: libtiff does not decode its own strip to the chart\n",
                   c.name.c_str());
      return false;
    }
    if (dec.Decode(c.strip, viaOurs, c.height) != static_cast<size_t>(c.height) ||
        viaOurs != viaLibtiff) {
      std::fprintf(stderr, "%s: our decoder and libtiff's differ on libtiff's strip\n",
                   c.name.c_str());
      return false;
    }
    if (dec.Decode(c.ours, viaOursFromOurs, c.height) != static_cast<size_t>(c.height) ||
        viaOursFromOurs != c.pixels) {
      std::fprintf(stderr, "%s: our encoder's output does not decode to the chart\n",
                   c.name.c_str());
      return false;
    }
    gCharts.push_back(std::move(c));
  }
  return true;
}

void SetPages(benchmark::State& state) {
  state.counters["pages/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * gCharts.size()), benchmark::Counter::kIsRate);
}

void BM_Decode_Ours(benchmark::State& state) {
  OurDecoder dec;
  std::vector<uint8_t> out;
  for (auto _ : state)
    for (const auto& c : gCharts)
      benchmark::DoNotOptimize(dec.Decode(c.strip, out, c.height));
  SetPages(state);
}

void BM_Decode_Libtiff(benchmark::State& state) {
  std::vector<LibtiffReader*> readers;
  for (const auto& c : gCharts)
    readers.push_back(new LibtiffReader(c.tiff));
  std::vector<uint8_t> out;
  for (auto _ : state)
    for (size_t i = 0; i < gCharts.size(); ++i)
      benchmark::DoNotOptimize(readers[i]->Decode(out, gCharts[i].height));
  for (auto* r : readers)
    delete r;
  SetPages(state);
}

void BM_Encode_Ours(benchmark::State& state) {
  OurEncoder enc;
  std::vector<uint8_t> out;
  out.reserve(1 << 20);
  for (auto _ : state)
    for (const auto& c : gCharts) {
      enc.Encode(c, out);
      benchmark::DoNotOptimize(out.data());
    }
  SetPages(state);
}

void BM_Encode_Libtiff(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& c : gCharts)
      benchmark::DoNotOptimize(LibtiffEncode(c));
  SetPages(state);
}

// The whole page path of the unpacker: an APF file on disk decoded line by line through
// DecodePage (file reading, line records, status and yield checks, delivery).
std::vector<std::string> gApfFiles;

int DropLine(qv::TFaxUnpackerRec*, uint16_t, uint8_t*, int32_t, int32_t) {
  return 0;
}

// The lines of a page as DecodePage delivers them (fine pages: each line once).
int CollectLine(qv::TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
  auto* out = static_cast<std::vector<uint8_t>*>(unp->Owner);
  if (flags == qv::kUnpackLine)
    out->insert(out->end(), data, data + len);
  return 0;
}

bool PagePathGivesTheChart(const std::string& file, int page, const Chart& c) {
  std::vector<uint8_t> lines;
  qv::TFaxUnpackerRec* unp = nullptr;
  qv::NewUnpacker(unp, &lines, CollectLine);
  qv::SetUnpackerFlags(unp, qv::ufDoubleHeight);
  const int rc = qv::DecodePage(unp, file, page);
  qv::DisposeUnpacker(unp);
  return rc == 0 && lines == c.pixels;
}

void BM_DecodePage_Ours(benchmark::State& state) {
  qv::TFaxUnpackerRec* unp = nullptr;
  qv::NewUnpacker(unp, nullptr, DropLine);
  qv::SetUnpackerFlags(unp, qv::ufDoubleHeight);
  for (auto _ : state)
    for (const auto& f : gApfFiles)
      benchmark::DoNotOptimize(qv::DecodePage(unp, f, 1));
  qv::DisposeUnpacker(unp);
  SetPages(state);
}

// A 1,000-page file of the charts in turn, decoded page by page through one record, as a viewer
// or printer goes through a long fax.
constexpr int kLongPages = 1000;
std::string gLongFile;

// Peak resident memory since the last reset, in bytes (Linux: VmHWM, reset through clear_refs).
int64_t ResidentKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0)
      return std::stoll(line.substr(std::strlen(field)));
  return 0;
}

void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_DecodeLongFile_Ours(benchmark::State& state) {
  ResetPeakMemory();
  const int64_t before = ResidentKb("VmRSS:");
  qv::TFaxUnpackerRec* unp = nullptr;
  qv::NewUnpacker(unp, nullptr, DropLine);
  qv::SetUnpackerFlags(unp, qv::ufDoubleHeight);
  for (auto _ : state)
    for (int page = 1; page <= kLongPages; ++page)
      benchmark::DoNotOptimize(qv::DecodePage(unp, gLongFile, page));
  qv::DisposeUnpacker(unp);
  state.counters["pages/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kLongPages), benchmark::Counter::kIsRate);
  state.counters["peak MB"] = static_cast<double>(ResidentKb("VmHWM:") - before) / 1024.0;
}

// A hundred pages of the long file from page state.range(0) on, again and again through one
// record: the last hundred must cost what the first hundred cost.
constexpr int kStretch = 100;

void BM_DecodeLongFileStretch_Ours(benchmark::State& state) {
  qv::TFaxUnpackerRec* unp = nullptr;
  qv::NewUnpacker(unp, nullptr, DropLine);
  qv::SetUnpackerFlags(unp, qv::ufDoubleHeight);
  const int first = static_cast<int>(state.range(0));
  for (auto _ : state)
    for (int page = first; page < first + kStretch; ++page)
      benchmark::DoNotOptimize(qv::DecodePage(unp, gLongFile, page));
  qv::DisposeUnpacker(unp);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kStretch),
                                                 benchmark::Counter::kIsRate);
}

// Writes the pages with the converter, so that the records are the converter's own.
bool WriteApf(const std::string& file, const std::vector<const Chart*>& pages) {
  struct Reader {
    const std::vector<const Chart*>* pages;
    size_t page;
    int row;
  } reader{&pages, 0, 0};
  auto readLine = [](qv::TFaxConverterRec* conv, uint8_t* data, int& len, bool& end,
                     bool& more) -> int {
    auto* r = static_cast<Reader*>(conv->InputData);
    const Chart& c = *(*r->pages)[r->page];
    if (r->row >= c.height) {
      end = true;
      more = ++r->page < r->pages->size();
      r->row = 0;
      return 0;
    }
    std::memcpy(data, c.pixels.data() + static_cast<size_t>(r->row++) * kRowBytes, kRowBytes);
    len = kRowBytes;
    return 0;
  };
  qv::TFaxConverterRec* conv = nullptr;
  qv::NewConverter(conv, &reader, readLine, nullptr, nullptr, "");
  qv::SetConverterMargins(conv, 0, 0);
  qv::SetConverterResolution(conv, true);
  qv::ClearConverterOptions(conv, 0xFFFF);
  const int rc = qv::ConvertToApfFile(conv, file + ".in", file);
  qv::DisposeConverter(conv);
  if (rc != 0)
    std::fprintf(stderr, "cannot write %s (%d)\n", file.c_str(), rc);
  return rc == 0;
}

// Collects pages/s per benchmark so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("pages/s");
      if (it != r.counters.end())
        rates[r.benchmark_name()] = it->second.value;
      if (auto peak = r.counters.find("peak MB"); peak != r.counters.end())
        peakMb[r.benchmark_name()] = peak->second.value;
    }
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> peakMb;
};

// A benchmark's rate: the median over the repetitions when there are several.
double Rate(const std::map<std::string, double>& rates, const std::string& name) {
  for (const std::string& key : {name + "_median", name})
    if (auto it = rates.find(key); it != rates.end())
      return it->second;
  return 0;
}

} // namespace

BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePage_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLongFile_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLongFileStretch_Ours)
    ->Arg(1)
    ->Arg(kLongPages - kStretch + 1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Other work on the machine changes its speed from second to second: unless told otherwise,
  // every benchmark runs five times in a random order of all of them, and the ratios come from
  // the medians, so that ours and libtiff's are measured under the same load.
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i)
    repetitionsGiven =
        repetitionsGiven || std::strstr(argv[i], "--benchmark_repetitions") != nullptr;
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
  if (!repetitionsGiven)
    args.insert(args.begin() + 1, {repetitions, interleaving, aggregatesOnly});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (!Prepare())
    return 1;
  // APF files of our encoder's pages (line records), for the whole-path measurement.
  const std::string dir = "/tmp/qv_codec_bench";
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < gCharts.size(); ++i) {
    gApfFiles.push_back(dir + "/" + gCharts[i].name + ".apf");
    if (!WriteApf(gApfFiles.back(), {&gCharts[i]}))
      return 1;
    if (!PagePathGivesTheChart(gApfFiles.back(), 1, gCharts[i])) {
      std::fprintf(stderr, "%s: the page path does not deliver the chart\n",
                   gCharts[i].name.c_str());
      return 1;
    }
  }
  std::vector<const Chart*> longPages;
  for (int i = 0; i < kLongPages; ++i)
    longPages.push_back(&gCharts[static_cast<size_t>(i) % gCharts.size()]);
  gLongFile = dir + "/long.apf";
  if (!WriteApf(gLongFile, longPages))
    return 1;
  for (int page : {1, 2, kLongPages / 2 + 3, kLongPages})
    if (!PagePathGivesTheChart(gLongFile, page, *longPages[static_cast<size_t>(page - 1)])) {
      std::fprintf(stderr, "page %d of the long file does not decode to its chart\n", page);
      return 1;
    }
  std::printf("Both decoders give the charts' pixels from the same bytes; both encoders' pages "
              "decode to them; the page path delivers them.\n");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double dOurs = Rate(reporter.rates, "BM_Decode_Ours");
  const double dTiff = Rate(reporter.rates, "BM_Decode_Libtiff");
  const double eOurs = Rate(reporter.rates, "BM_Encode_Ours");
  const double eTiff = Rate(reporter.rates, "BM_Encode_Libtiff");
  const double pOurs = Rate(reporter.rates, "BM_DecodePage_Ours");
  std::printf("\n%-28s %12s %12s %8s\n", "", "ours pages/s", "libtiff", "ratio");
  if (dTiff > 0)
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "decode", dOurs, dTiff, dOurs / dTiff);
  if (eTiff > 0)
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "encode", eOurs, eTiff, eOurs / eTiff);
  if (dTiff > 0 && pOurs > 0)
    std::printf("%-28s %12.1f %12.1f %8.2f\n", "decode (whole APF page path)", pOurs, dTiff,
                pOurs / dTiff);
  const double lOurs = Rate(reporter.rates, "BM_DecodeLongFile_Ours");
  if (lOurs > 0 && pOurs > 0)
    std::printf("\n1,000-page file page by page: %.1f pages/s, %.2f of the one-page files' rate, "
                "peak memory %+.1f MB\n",
                lOurs, lOurs / pOurs,
                reporter.peakMb.count("BM_DecodeLongFile_Ours_median")
                    ? reporter.peakMb["BM_DecodeLongFile_Ours_median"]
                    : reporter.peakMb["BM_DecodeLongFile_Ours"]);
  const double firstPages = Rate(reporter.rates, "BM_DecodeLongFileStretch_Ours/1");
  const double lastPages = Rate(reporter.rates, "BM_DecodeLongFileStretch_Ours/" +
                                                    std::to_string(kLongPages - kStretch + 1));
  if (firstPages > 0 && lastPages > 0)
    std::printf("pages %d-%d of it: %.1f pages/s, pages 1-%d: %.1f pages/s, ratio %.2f\n",
                kLongPages - kStretch + 1, kLongPages, lastPages, kStretch, firstPages,
                lastPages / firstPages);
  benchmark::Shutdown();
  return 0;
}
