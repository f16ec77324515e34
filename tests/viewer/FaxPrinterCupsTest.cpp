// One job through a real CUPS queue: a private cupsd started by the test with a cups-pdf queue
// writing into the test's folder (PrivateCupsd.h). Skipped only on a machine without cupsd.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "tests/viewer/PrinterTestSupport.h"
#include "tests/viewer/PrivateCupsd.h"
#include "viewer/FaxPrinter.h"

namespace {

using namespace printertest;

int InkOf(const PbmImage& sheet) {
  int ink = 0;
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x)
      ink += sheet.Pixel(x, y) ? 1 : 0;
  return ink;
}

TEST(FaxPrinterCups, OneJobThroughAPrivateCupsPdfQueue) {
  const std::string missing = PrivateCupsd::Missing();
  if (!missing.empty()) {
    std::fprintf(stderr, "FaxPrinterCups skipped: %s\n", missing.c_str());
    GTEST_SKIP() << missing;
  }
  unsetenv("QUORVELLE_PRINTER_PDF");
  TempDir dir;
  PrivateCupsd cups(dir.Path());
  ASSERT_TRUE(cups.Start()) << cups.Log();

  std::vector<PbmImage> pages = {PatternPage(1728, 400, 0), PatternPage(1728, 400, 1)};
  qv::TQvFaxPrinter printer;
  const std::string title = "QuorvelleCups" + std::to_string(getpid());
  printer.SetCaption(QString::fromStdString(title));
  qv::Printer().SetPrinterName(QString::fromStdString(cups.Queue()));
  printer.SetFileName(MakeApf(dir, "FAX0030.APF", pages));
  printer.PrintJob();
  const int id = qv::Printer().LastJobId();
  ASSERT_GT(id, 0) << cups.Log();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ipp_jstate_t state = cups.JobState(id);
  while (state < IPP_JSTATE_CANCELED && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = cups.JobState(id);
  }
  ASSERT_EQ(state, IPP_JSTATE_COMPLETED) << cups.Log();

  // cups-pdf names the file after the job's title.
  std::string found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cups.PdfFolder(), ec))
    if (entry.path().filename().string().rfind(title, 0) == 0)
      found = entry.path().string();
  ASSERT_FALSE(found.empty()) << cups.Log();
  EXPECT_EQ(PdfPageCount(dir, found), 2);
  // Each sheet carries its own page: ink, and not the same ink as the other.
  const PbmImage first = RenderSheet(dir, found, 1, 50);
  const PbmImage second = RenderSheet(dir, found, 2, 50);
  EXPECT_GT(InkOf(first), first.width * first.height / 500);
  EXPECT_GT(InkOf(second), second.width * second.height / 500);
  EXPECT_NE(first.bits, second.bits);
  printer.SetCaption("Quorvelle Fax Printer");
  qv::Printer().SetPrinterName("");
}

} // namespace
