#pragma once
// The fax sender on a port whose line leads to a peer modem (the Class 1 soft modem, a Class 2
// simulator or a scripted modem), on one manual clock that is also the default clock, with the
// send component's side played by a message channel on the test thread: it hands out the faxes
// of a list and logs every message. Also makes APF fax files from PBM pages with faxtool.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/sending/FaxSender.h"
#include "engine/session/FaxSession.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/MessageChannel.h"
#include "platform/SerialBackendMemory.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/ImagePeers.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace qvtest {

struct FaxToSend {
  std::string number = "5551234";
  std::string faxFile;
  std::string coverFile;
};

struct SeenMessage {
  uint32_t msg;
  uintptr_t wParam;
  qv::TFaxProgress progress; // the session's progress when it came
};

class SenderRig {
 public:
  SenderRig()
      : clockScope_(clock_), line_(std::make_shared<qv::SerialBackendMemory>()), port_(clock_),
        channel_([this](uint32_t m, uintptr_t w, intptr_t l) { return Handle(m, w, l); }, clock_) {
    port_.SetBackend(line_);
    port_.SetDispatchMode(qv::DispatchMode::kManual);
  }
  ~SenderRig() {
    channel_.Close();
    port_.SetOpen(false);
    qv::FreeSender(rec_);
  }
  SenderRig(const SenderRig&) = delete;
  SenderRig& operator=(const SenderRig&) = delete;

  // Opens the port (after the peer is wired to the line) and creates the sender.
  void Open(qv::TFaxClass cls, const std::string& stationId = "QUORVELLE TEST") {
    port_.SetOpen(true);
    ASSERT_EQ(qv::CreateSender(rec_, stationId, port_.Handle(), &channel_), 0);
    rec_->Session->FaxClass = cls;
    rec_->Session->StatusInterval = 1;
  }

  qv::ManualClock& Clock() { return clock_; }
  qv::SerialBackendMemory& Line() { return *line_; }
  qv::TQvComPort& Port() { return port_; }
  qv::TFaxSenderRec& Rec() { return *rec_; }
  qv::TFaxSessionRec& Session() { return *rec_->Session; }
  qv::TFaxModemRec& Modem() { return *rec_->Modem; }
  const std::vector<SeenMessage>& Messages() const { return seen_; }
  bool Finished() const { return finished_; }
  int16_t FinishCode() const { return finishCode_; }
  std::vector<int16_t> Errors() const {
    std::vector<int16_t> e;
    for (const auto& m : seen_)
      if (m.msg == qv::WM_FAXERROR)
        e.push_back(qv::AsErrorCode(static_cast<int64_t>(m.wParam)));
    return e;
  }
  int LogCount(qv::TFaxLogCode code) const {
    int n = 0;
    for (const auto& m : seen_)
      n += m.msg == qv::WM_FAXLOG && m.wParam == code;
    return n;
  }
  // Progress codes in the order the status reports showed them (repeats folded).
  std::vector<int> ProgressSeen() const {
    std::vector<int> p;
    for (const auto& m : seen_)
      if (m.msg == qv::WM_FAXSTATUS && (p.empty() || p.back() != m.progress))
        p.push_back(m.progress);
    return p;
  }

  std::vector<FaxToSend> faxes;
  std::function<void(uint32_t msg, uintptr_t wParam)> onMessage;

  void Start() { qv::RunSession(*rec_, qv::SenderSessionInit, qv::SenderStep); }

  // Alternates the port's triggers, the component's messages and 20 ms of simulated time until
  // the finish or the limit on simulated time.
  bool Run(int64_t limitMs = 600000) {
    const int64_t until = clock_.NowMs() + limitMs;
    while (!finished_ && clock_.NowMs() < until) {
      port_.DispatchPending();
      channel_.DispatchAll();
      if (!finished_)
        clock_.Advance(20);
    }
    return finished_;
  }

 private:
  intptr_t Handle(uint32_t msg, uintptr_t w, intptr_t) {
    seen_.push_back({msg, w, rec_ ? rec_->Session->Progress : qv::TFaxProgress{0}});
    if (onMessage)
      onMessage(msg, w);
    if (msg == qv::WM_FAXFINISH) {
      finished_ = true;
      finishCode_ = qv::AsErrorCode(static_cast<int64_t>(w));
    }
    if (msg == qv::WM_FAXQUERYNEXT) {
      if (next_ >= faxes.size())
        return 0;
      const FaxToSend& f = faxes[next_++];
      return qv::StoreNextFax(*rec_, f.number, f.faxFile, f.coverFile) ? 1 : 0;
    }
    return 0;
  }

  qv::ManualClock clock_;
  qv::ScopedDefaultClock clockScope_;
  std::shared_ptr<qv::SerialBackendMemory> line_;
  qv::TQvComPort port_;
  qv::MessageChannel channel_;
  qv::TFaxSenderRec* rec_ = nullptr;
  std::vector<SeenMessage> seen_;
  size_t next_ = 0;
  bool finished_ = false;
  int16_t finishCode_ = 0;
};

inline const std::string kFaxtool = std::string(QV_TOOLS_DIR) + "/faxtool";

// The first `rows` rows of a PBM page (all of them for 0), as a file in dir.
inline std::string CropPbm(const TempDir& dir, const std::string& pbm, int rows,
                           const std::string& name) {
  const std::string out = dir.File(name);
  if (rows <= 0)
    return pbm;
  EXPECT_TRUE(RunPeer({"pamcut", "-top", "0", "-height", std::to_string(rows), pbm}, "", out));
  return out;
}

// An APF file of the PBM pages (1728 or 2048 wide), standard or fine, through faxtool; the pages
// of single-page files put together under one file header.
inline std::string MakeApf(const TempDir& dir, const std::vector<std::string>& pbms, bool fine,
                           const std::string& name, bool wide = false) {
  std::vector<uint8_t> all;
  for (size_t i = 0; i < pbms.size(); ++i) {
    const std::string one = dir.File(name + "." + std::to_string(i) + ".apf");
    std::vector<std::string> argv = {kFaxtool, "encode", pbms[i], one};
    if (fine)
      argv.push_back("--fine");
    if (wide)
      argv.push_back("--wide");
    EXPECT_EQ(RunProgram(argv, "", "/dev/null", "/dev/null"), 0) << pbms[i];
    const std::vector<uint8_t> b = ReadBytes(one);
    if (b.size() < 64)
      return {};
    if (all.empty())
      all.assign(b.begin(), b.begin() + 64);
    all.insert(all.end(), b.begin() + 64, b.end());
  }
  all[32] = static_cast<uint8_t>(pbms.size() & 0xFF);
  all[33] = static_cast<uint8_t>(pbms.size() >> 8);
  const std::string path = dir.File(name);
  WriteBytes(path, all);
  return path;
}

inline PbmImage ReadOnePbm(const std::string& path) {
  std::vector<PbmImage> images;
  std::string error;
  EXPECT_TRUE(ReadPbmFile(path, images, error)) << error;
  return images.empty() ? PbmImage{} : images[0];
}

// The pages the far machine received into its TIFF.
inline std::vector<PbmImage> TiffPages(const std::string& path) {
  std::vector<PbmImage> pages;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif)
    return pages;
  do {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    PbmImage img = PbmImage::Blank(static_cast<int>(w), static_cast<int>(h));
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(tif, img.Row(static_cast<int>(y)), y, 0) < 0)
        break;
    pages.push_back(std::move(img));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// Rows [from, from + h) of a page.
inline PbmImage Rows(const PbmImage& page, int from, int h) {
  PbmImage out = PbmImage::Blank(page.width, h);
  for (int y = 0; y < h && from + y < page.height; ++y)
    std::copy(page.Row(from + y), page.Row(from + y) + page.RowBytes(), out.Row(y));
  return out;
}

// Every far page holds the header band (blank lines, the header's glyph rows) and then exactly
// the pixels of the page sent.
inline void ExpectPagesBelowHeader(const std::vector<PbmImage>& far,
                                   const std::vector<std::string>& pbms, int headerRows) {
  ASSERT_EQ(far.size(), pbms.size());
  for (size_t i = 0; i < far.size(); ++i) {
    const PbmImage sent = ReadOnePbm(pbms[i]);
    ASSERT_EQ(far[i].width, sent.width);
    ASSERT_EQ(far[i].height, headerRows + sent.height) << "page " << i + 1;
    EXPECT_TRUE(Rows(far[i], headerRows, sent.height).SamePixels(sent)) << "page " << i + 1;
  }
}

} // namespace qvtest
