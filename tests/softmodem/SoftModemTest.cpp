// In-process tests of the software modem: a scripted host drives it byte by byte in simulated
// time, so every run is the same and a whole call takes a fraction of a second.
#include "SoftModem.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qv::softmodem {
namespace {

constexpr char kDle = 0x10;
constexpr char kEtx = 0x03;
const std::string kDleEtx{kDle, kEtx};

// A host that talks to the modem the way a Class 1 program does.
class Host {
 public:
  explicit Host(SoftModem& m) : m_(m) {}

  void Send(const std::string& s) { m_.Write(s.data(), s.size()); }

  // Advances time until `want` shows up in the modem's output after what was matched before.
  bool Expect(const std::string& want, int ms = 10000) {
    for (int t = 0; t <= ms; t += SoftModem::kBlockMs) {
      seen_ += m_.Read();
      size_t p = seen_.find(want, mark_);
      if (p != std::string::npos) {
        mark_ = p + want.size();
        return true;
      }
      m_.Advance(SoftModem::kBlockMs);
    }
    return false;
  }

  bool Command(const std::string& cmd, const std::string& want, int ms = 10000) {
    Send(cmd);
    return Expect(want, ms);
  }

  // Writes data as a well-behaved host: only while the modem is clear to send.
  void SendData(const std::string& data) {
    size_t pos = 0;
    while (pos < data.size()) {
      if (!m_.ClearToSend()) {
        ++ctsOffSeen_;
        m_.Advance(SoftModem::kBlockMs);
        continue;
      }
      size_t n = std::min<size_t>(64, data.size() - pos);
      m_.Write(data.data() + pos, n);
      pos += n;
    }
  }

  // Issues a receive command (+FRH=n) and returns the frame it brings (DLE pairs undone, FCS
  // kept), or "" when the modem answers NO CARRIER or ERROR instead.
  std::string ReceiveFrame(const std::string& cmd, int ms = 10000) {
    Send(cmd);
    for (int t = 0; t <= ms; t += SoftModem::kBlockMs) {
      seen_ += m_.Read();
      size_t c = seen_.find("CONNECT\r\n", mark_);
      size_t n = seen_.find("NO CARRIER\r\n", mark_);
      size_t e = seen_.find("ERROR\r\n", mark_);
      if (n < c || e < c) {
        mark_ = std::min(n, e) + 1;
        return {};
      }
      if (c != std::string::npos) {
        size_t p = c + 9;
        std::string frame;
        while (p + 1 < seen_.size()) {
          if (seen_[p] == kDle && seen_[p + 1] == kEtx) {
            size_t ok = seen_.find("OK\r\n", p + 2);
            if (ok == std::string::npos)
              break;
            mark_ = ok + 4;
            return frame;
          }
          if (seen_[p] == kDle)
            ++p;
          frame += seen_[p++];
        }
      }
      m_.Advance(SoftModem::kBlockMs);
    }
    return {};
  }

  int CtsOffSeen() const { return ctsOffSeen_; }
  const std::string& Seen() const { return seen_; }

 private:
  SoftModem& m_;
  std::string seen_;
  size_t mark_ = 0;
  int ctsOffSeen_ = 0;
};

// DLE-doubled frame followed by DLE ETX.
std::string Frame(const std::string& bytes) {
  std::string s;
  for (char c : bytes) {
    s += c;
    if (c == kDle)
      s += kDle;
  }
  return s + kDleEtx;
}

// T.4 one-dimensional page of `lines` white lines, bits sent least significant first, DLE
// doubled, ending with RTC.
std::string WhitePage(int lines) {
  std::vector<bool> bits;
  auto put = [&](const char* code) {
    for (const char* p = code; *p; ++p)
      bits.push_back(*p == '1');
  };
  const char* eol = "000000000001";
  for (int i = 0; i < lines; ++i) {
    put(eol);
    put("010011011"); // white make-up 1728
    put("00110101");  // white 0
  }
  for (int i = 0; i < 6; ++i)
    put(eol);
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t j = 0; j < 8 && i + j < bits.size(); ++j) {
      if (bits[i + j])
        b |= static_cast<uint8_t>(1u << j);
    }
    out += static_cast<char>(b);
    if (b == kDle)
      out += kDle;
  }
  return out;
}

std::string TempFile(const std::string& name) {
  return ::testing::TempDir() + "/softmodem_" + std::to_string(getpid()) + "_" + name;
}

int TiffRows(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr)
    return -1;
  uint32_t rows = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &rows);
  TIFFClose(t);
  return static_cast<int>(rows);
}

// A fine-resolution page with black bars of varying width, as a G3 TIFF that spandsp can send.
std::vector<std::string> BarPage(int rows) {
  std::vector<std::string> page;
  for (int y = 0; y < rows; ++y) {
    std::string row(1728 / 8, '\0');
    for (int x = 0; x < 1728; ++x) {
      if ((x / (8 + y % 40)) % 3 == 0 && y % 10 < 7)
        row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
    page.push_back(row);
  }
  return page;
}

bool WriteG3Tiff(const std::string& path, const std::vector<std::string>& rows) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr)
    return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.size()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows.size()));
  bool ok = true;
  for (size_t y = 0; y < rows.size() && ok; ++y) {
    ok = TIFFWriteScanline(t, const_cast<char*>(rows[y].data()), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

// Decodes one-dimensional T.4 data as it came from the modem (least significant bit first) with
// libtiff, an independent decoder.
std::vector<std::string> DecodeT4(const std::string& path, const std::string& data, int rows) {
  std::vector<std::string> page;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr)
    return page;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows));
  TIFFWriteRawStrip(t, 0, const_cast<char*>(data.data()), static_cast<tmsize_t>(data.size()));
  TIFFClose(t);
  t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr)
    return page;
  std::string row(1728 / 8, '\0');
  for (int y = 0; y < rows; ++y) {
    if (TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1)
      break;
    page.push_back(row);
  }
  TIFFClose(t);
  return page;
}

// Removes DLE doubling; stops at DLE ETX.
std::string Unstuff(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kDle && i + 1 < s.size()) {
      if (s[i + 1] == kEtx)
        break;
      out += s[++i];
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(SoftModem, AnswersCommandsAndGivesTheHostTheTurn) {
  SoftModem m(Options{});
  Host h(m);
  EXPECT_TRUE(h.Command("ATE0\r", "OK\r\n"));
  EXPECT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  EXPECT_TRUE(h.Command("AT+FTM=?\r", "24,48,72,73,74,96,97,98,121,122,145,146"));
  EXPECT_TRUE(m.HostHasTurn());
  EXPECT_TRUE(m.ClearToSend());
  EXPECT_FALSE(m.Finished());
  EXPECT_EQ(m.Outcome().code, kOutcomeNoCall);
}

// A complete Class 1 send of one page, run in simulated time only.
TEST(SoftModem, WholeSendFromTheHostReachesTheRemote) {
  Options o;
  o.file = TempFile("whole_send.tif");
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("ATE0\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  h.Send("ATD5551234\r");
  EXPECT_FALSE(m.HostHasTurn()); // dialling: the modem's move
  ASSERT_TRUE(h.Expect("CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("\xff\x03\x40")); // the remote's CSI
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("\xff\x13\x80")); // its DIS, the final frame
  ASSERT_TRUE(h.Expect("OK\r\n"));

  ASSERT_TRUE(h.Command("AT+FTH=3\r", "CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x03\x43", 3) + std::string(20, ' '))); // TSI
  ASSERT_TRUE(h.Expect("CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x13\x83\x00\x62\x78", 6))); // DCS: V.17 14400, fine
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTS=8\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTM=145\r", "CONNECT\r\n"));
  EXPECT_TRUE(m.HostDataOnLine());
  h.SendData(std::string(2700, '\0')); // TCF, 1.5 s at 14400
  h.Send(kDleEtx);
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("\xff\x13\x84")); // CFR
  ASSERT_TRUE(h.Expect("OK\r\n"));

  ASSERT_TRUE(h.Command("AT+FTM=146\r", "CONNECT\r\n"));
  h.SendData(WhitePage(120));
  h.Send(kDleEtx);
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTS=8\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTH=3\r", "CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x13\x2f", 3))); // EOP
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("\xff\x13\x8c")); // MCF
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTH=3\r", "CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x13\xfb", 3))); // DCN
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("ATH\r", "OK\r\n"));

  ASSERT_TRUE(m.Finished());
  CallOutcome out = m.Outcome();
  EXPECT_EQ(out.code, kOutcomeOk) << out.text;
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.pagesRx, 1);
  EXPECT_EQ(out.bitRate, 14400);
  EXPECT_GT(out.callSeconds, 5);
  EXPECT_LT(out.callSeconds, 40);
  EXPECT_EQ(m.Overruns(), 0u);
  EXPECT_EQ(TiffRows(o.file), 120);
  unlink(o.file.c_str());
}

// The host answers the far machine's call and receives its page; the data the modem delivers
// decodes (with libtiff) to the very page the far machine sent.
TEST(SoftModem, HostReceivesTheRemotesPageIntact) {
  Options o;
  o.role = Role::Send;
  o.file = TempFile("send_page.tif");
  const std::vector<std::string> sent = BarPage(150);
  ASSERT_TRUE(WriteG3Tiff(o.file, sent));
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("ATE0\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Expect("RING\r\n", 2000));
  ASSERT_TRUE(h.Command("ATA\r", "CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x03\x40", 3) + std::string(20, ' '))); // CSI
  ASSERT_TRUE(h.Expect("CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x13\x80\x00\x6e\x78", 6))); // DIS: V.17, 1D, fine
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "\xff\x03\x43")); // TSI
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "\xff\x13\x83\x00\x62")); // DCS: V.17 14400, 1D
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRM=145\r", "CONNECT\r\n")); // TCF
  ASSERT_TRUE(h.Expect("NO CARRIER\r\n"));
  ASSERT_TRUE(h.Command("AT+FTH=3\r", "CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x13\x84", 3))); // CFR
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRM=146\r", "CONNECT\r\n"));
  size_t start = h.Seen().size();
  ASSERT_TRUE(h.Expect(kDleEtx + "\r\nNO CARRIER\r\n", 20000));
  std::string data = Unstuff(h.Seen().substr(start));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "\xff\x13\x2f")); // EOP
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTH=3\r", "CONNECT\r\n"));
  h.Send(Frame(std::string("\xff\x13\x8c", 3))); // MCF
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "\xff\x13\xfb")); // DCN
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("ATH\r", "OK\r\n"));

  ASSERT_TRUE(m.Finished());
  CallOutcome out = m.Outcome();
  EXPECT_EQ(out.code, kOutcomeOk) << out.text;
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.pagesTx, 1);
  EXPECT_EQ(m.Overruns(), 0u);
  std::vector<std::string> got = DecodeT4(TempFile("decoded.tif"), data, 150);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t y = 0; y < sent.size(); ++y) {
    ASSERT_EQ(got[y], sent[y]) << "row " << y;
  }
  unlink(o.file.c_str());
  unlink(TempFile("decoded.tif").c_str());
}

// Nothing in a call depends on the real clock: the same host script gives the same bytes.
TEST(SoftModem, SameScriptSameBytes) {
  auto run = [](const std::string& tiff) {
    Options o;
    o.role = Role::Send;
    o.file = tiff;
    SoftModem m(o);
    Host h(m);
    EXPECT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
    EXPECT_TRUE(h.Command("ATA\r", "CONNECT\r\n", 5000));
    h.Send(Frame(std::string("\xff\x13\x80\x00\x6e\x78", 6))); // DIS
    EXPECT_TRUE(h.Expect("OK\r\n"));
    EXPECT_TRUE(h.Command("AT+FRH=3\r", "OK\r\n"));
    EXPECT_TRUE(h.Command("AT+FRH=3\r", "OK\r\n"));
    EXPECT_TRUE(h.Command("AT+FRM=145\r", "NO CARRIER\r\n"));
    return std::to_string(m.NowMs()) + ":" + h.Seen();
  };
  const std::string tiff = TempFile("same.tif");
  ASSERT_TRUE(WriteG3Tiff(tiff, BarPage(20)));
  const std::string first = run(tiff);
  EXPECT_GT(first.size(), 2000u); // frames and the training check came through
  EXPECT_EQ(run(tiff), first);
  unlink(tiff.c_str());
}

// spandsp's T.31 modem frames HDLC on V.21 only: a host that wants error correction (frames
// at the image modems' speed) learns that from the modem's lists and is refused if it tries.
TEST(SoftModem, HdlcOnlyOnV21SoErrorCorrectionIsNotOnOffer) {
  SoftModem m(Options{});
  Host h(m);
  ASSERT_TRUE(h.Command("ATE0\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  EXPECT_TRUE(h.Command("AT+FRH=?\r", "\r\n3\r\n\r\nOK\r\n"));
  EXPECT_TRUE(h.Command("AT+FTH=?\r", "\r\n3\r\n\r\nOK\r\n"));
  EXPECT_EQ(h.ReceiveFrame("AT+FRH=146\r", 200), "");
  EXPECT_NE(h.Seen().find("ERROR\r\n"), std::string::npos);
}

struct FaultCase {
  const char* name;
  LineFault fault;
  const char* response;
  int code;
  int64_t atMs; // simulated time of the result after dialling
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class LineFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LineFaults, DialGetsTheResultAndTheCallIsOver) {
  Options o;
  o.fault = GetParam().fault;
  o.file = TempFile("never.tif");
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  int64_t t0 = m.NowMs();
  ASSERT_TRUE(h.Command("ATD5551234\r", GetParam().response, 60000)) << h.Seen();
  EXPECT_NEAR(static_cast<double>(m.NowMs() - t0), static_cast<double>(GetParam().atMs), 40);
  EXPECT_TRUE(m.Finished());
  EXPECT_TRUE(m.HostHasTurn());
  CallOutcome out = m.Outcome();
  EXPECT_EQ(out.code, GetParam().code);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(access(o.file.c_str(), F_OK), -1);
  // The fault repeats for a redial, as a busy number stays busy.
  ASSERT_TRUE(h.Command("ATD5551234\r", GetParam().response, 60000)) << h.Seen();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFaults,
    ::testing::Values(FaultCase{"Busy", LineFault::Busy, "\r\nBUSY\r\n", kOutcomeBusy, 2000},
                      FaultCase{"NoAnswer", LineFault::NoAnswer, "\r\nNO ANSWER\r\n",
                                kOutcomeNoAnswer, 30000},
                      FaultCase{"NoDialtone", LineFault::NoDialtone, "\r\nNO DIALTONE\r\n",
                                kOutcomeNoDialtone, 1000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SoftModem, RemoteRingsAndTheAnsweredCallConnects) {
  Options o;
  o.role = Role::Send;
  o.file = TempFile("unused_send.tif"); // never opened: the host hangs up before any page
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Expect("RING\r\n", 1100));
  EXPECT_TRUE(m.HostHasTurn());
  int64_t first = m.NowMs();
  ASSERT_TRUE(h.Expect("RING\r\n", 6100));
  EXPECT_NEAR(static_cast<double>(m.NowMs() - first), 6000, 40);
  h.Send("ATA\r");
  EXPECT_FALSE(m.HostHasTurn());
  // CED, then the modem is ready for the host's first frame.
  ASSERT_TRUE(h.Expect("CONNECT\r\n", 6000));
  EXPECT_TRUE(m.HostHasTurn()); // the host owes its DIS
  EXPECT_FALSE(m.Finished());
}

// The next call on the same line (a new modem object) keeps what the host set on the first: a
// host that sets its class and echo once answers the second call with ATA alone.
TEST(SoftModem, TheNextCallKeepsWhatTheHostSet) {
  Options o;
  o.role = Role::Send;
  o.file = TempFile("unused_send.tif");
  SoftModem first(o);
  Host h1(first);
  ASSERT_TRUE(h1.Command("ATE0S0=0\r", "OK\r\n"));
  ASSERT_TRUE(h1.Command("AT+FCLASS=1\r", "OK\r\n"));
  SoftModem next(o);
  next.KeepSettings(first.Settings());
  Host h2(next);
  ASSERT_TRUE(h2.Expect("RING\r\n", 1100));
  h2.Send("ATA\r");
  ASSERT_TRUE(h2.Expect("CONNECT\r\n", 6000)) << h2.Seen();
  EXPECT_EQ(h2.Seen().find("ATA"), std::string::npos) << "echo is off";
}

TEST(SoftModem, UnansweredRingsEndTheCall) {
  Options o;
  o.role = Role::Send;
  o.file = TempFile("unused_send.tif");
  o.maxRings = 2;
  SoftModem m(o);
  m.Advance(1000 + 6000 + 6000 + 40);
  EXPECT_EQ(m.Read(), "\r\nRING\r\n\r\nRING\r\n");
  EXPECT_TRUE(m.Finished());
  EXPECT_EQ(m.Outcome().code, kOutcomeNotAnswered);
}

TEST(SoftModem, RemoteHangingUpMidCallDropsTheLine) {
  Options o;
  o.file = TempFile("hangup.tif");
  o.hangupAfterMs = 7500; // after its DIS, before it would repeat it
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("ATD5551234\r", "CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "\xff\x13\x80"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  h.Send("AT+FRH=3\r"); // waits for a frame that never comes
  ASSERT_TRUE(h.Expect("NO CARRIER\r\n", 6000)) << h.Seen();
  EXPECT_TRUE(m.Finished());
  CallOutcome out = m.Outcome();
  EXPECT_GT(out.code, 0) << out.text;
  EXPECT_FALSE(out.success);
  EXPECT_NEAR(out.callSeconds, 7.5, 0.05);
  unlink(o.file.c_str());
}

TEST(SoftModem, RemoteHangingUpWhileTheHostSendsStillAnswersTheHost) {
  Options o;
  o.file = TempFile("hangup_tx.tif");
  o.hangupAfterMs = 7000;
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("ATD5551234\r", "CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("OK\r\n"));
  ASSERT_TRUE(h.Command("AT+FTM=96\r", "CONNECT\r\n"));
  h.SendData(std::string(9600, '\0')); // eight seconds on the line: the far end leaves meanwhile
  EXPECT_TRUE(m.Finished());
  h.Send(kDleEtx);
  ASSERT_TRUE(h.Expect("OK\r\n", 10000)) << h.Seen();
  ASSERT_TRUE(h.Command("AT+FRH=3\r", "NO CARRIER\r\n", 2000)) << h.Seen();
  EXPECT_FALSE(m.Outcome().success);
  unlink(o.file.c_str());
}

TEST(SoftModem, BackPressureHoldsTheHostAndOverrunsAreCounted) {
  Options o;
  o.file = TempFile("flow.tif");
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("ATD5551234\r", "CONNECT\r\n"));
  ASSERT_TRUE(h.Expect("OK\r\n"));

  // A well-behaved host is held back and loses nothing.
  ASSERT_TRUE(h.Command("AT+FTM=96\r", "CONNECT\r\n"));
  h.SendData(std::string(12000, '\0'));
  EXPECT_GT(h.CtsOffSeen(), 0);
  EXPECT_EQ(m.Overruns(), 0u);
  h.Send(kDleEtx);
  ASSERT_TRUE(h.Expect("OK\r\n"));
  // 12000 bytes at 9600 bit/s take ten seconds on the line.
  EXPECT_GT(m.NowMs(), 10000);

  // One that ignores CTS overruns the modem.
  ASSERT_TRUE(h.Command("AT+FTM=96\r", "CONNECT\r\n"));
  std::string lots(12000, '\0');
  h.Send(lots);
  EXPECT_FALSE(m.ClearToSend());
  EXPECT_GT(m.Overruns(), 0u);
  unlink(o.file.c_str());
}

// The engine's hang-up with carrier on: pause, "+++", pause, ATH0.
TEST(SoftModem, EscapeThenHangUpEndsTheCall) {
  Options o;
  o.file = TempFile("escape.tif");
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("ATD5551234\r", "CONNECT\r\n"));
  EXPECT_TRUE(m.CallConnected());
  ASSERT_TRUE(h.Expect("OK\r\n"));
  m.Advance(1000);
  h.Send("+++");
  m.Advance(1000);
  ASSERT_TRUE(h.Command("ATH0\r", "OK\r\n", 2000)) << h.Seen();
  EXPECT_TRUE(m.Finished());
  EXPECT_FALSE(m.CallConnected());
  unlink(o.file.c_str());
}

TEST(SoftModem, DroppingDtrHangsUp) {
  Options o;
  o.file = TempFile("dtr.tif");
  SoftModem m(o);
  Host h(m);
  ASSERT_TRUE(h.Command("AT+FCLASS=1\r", "OK\r\n"));
  ASSERT_TRUE(h.Command("ATD5551234\r", "CONNECT\r\n"));
  h.Send("AT+FRH=3\r");
  m.Advance(100);
  m.HostDroppedDtr();
  EXPECT_TRUE(m.Finished());
  EXPECT_FALSE(m.Outcome().success);
  ASSERT_TRUE(h.Command("AT\r", "OK\r\n", 200)) << h.Seen(); // back in command mode
  unlink(o.file.c_str());
}

} // namespace
} // namespace qv::softmodem
