#pragma once
// The fax sender on the session rig (SessionRig.h): the send component's side hands out the
// faxes of a list. Also makes APF fax files from PBM pages with faxtool.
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
#include "tests/engine/rigs/SessionRig.h"
#include "tests/support/ImagePeers.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace qvtest {

struct FaxToSend {
  std::string number = "5551234";
  std::string faxFile;
  std::string coverFile;
};

// The sender on the rig's port: the component's side hands out the faxes of a list.
class SenderRig : public SessionRig {
 public:
  ~SenderRig() override {
    Shut();
    qv::FreeSender(rec_);
  }

  // Opens the port (after the peer is wired to the line) and creates the sender.
  void Open(qv::TFaxClass cls, const std::string& stationId = "QUORVELLE TEST") {
    Port().SetOpen(true);
    ASSERT_EQ(qv::CreateSender(rec_, stationId, Port().Handle(), Channel()), 0);
    rec_->Session->FaxClass = cls;
    rec_->Session->StatusInterval = 1;
  }

  qv::TFaxSenderRec& Rec() { return *rec_; }
  qv::TFaxSessionRec& Session() { return *rec_->Session; }
  qv::TFaxModemRec& Modem() { return *rec_->Modem; }

  std::vector<FaxToSend> faxes;

  void Start() { qv::RunSession(*rec_, qv::SenderSessionInit, qv::SenderStep); }

 private:
  intptr_t Answer(uint32_t msg, uintptr_t) override {
    if (msg != qv::WM_FAXQUERYNEXT || next_ >= faxes.size())
      return 0;
    const FaxToSend& f = faxes[next_++];
    return qv::StoreNextFax(*rec_, f.number, f.faxFile, f.coverFile) ? 1 : 0;
  }
  qv::TFaxProgress ProgressNow() const override {
    return rec_ ? rec_->Session->Progress : qv::TFaxProgress{0};
  }

  qv::TFaxSenderRec* rec_ = nullptr;
  size_t next_ = 0;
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
