// One job through a real CUPS queue of cups-pdf. Needs a running cupsd with such a queue (made
// with `lpadmin -p NAME -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_noopt.ppd`); skipped
// without one.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "tests/viewer/PrinterTestSupport.h"
#include "viewer/FaxPrinter.h"

namespace {

using namespace printertest;

// The name of a queue that prints with cups-pdf; empty when there is none (or no cupsd).
std::string CupsPdfQueue() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::string name;
  for (int i = 0; i < n && name.empty(); ++i) {
    const char* uri = cupsGetOption("device-uri", dests[i].num_options, dests[i].options);
    if (uri != nullptr && std::string(uri).rfind("cups-pdf:", 0) == 0)
      name = dests[i].name;
  }
  cupsFreeDests(n, dests);
  return name;
}

bool JobCompleted(const std::string& queue, int id) {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_COMPLETED);
  bool done = false;
  for (int i = 0; i < n; ++i)
    done = done || (jobs[i].id == id && jobs[i].state == IPP_JSTATE_COMPLETED);
  cupsFreeJobs(n, jobs);
  return done;
}

TEST(FaxPrinterCups, OneJobThroughACupsPdfQueue) {
  const std::string queue = CupsPdfQueue();
  if (queue.empty())
    GTEST_SKIP() << "no cupsd with a cups-pdf queue";
  unsetenv("QUORVELLE_PRINTER_PDF");
  TempDir dir;
  std::vector<PbmImage> pages = {PatternPage(1728, 400, 0), PatternPage(1728, 400, 1)};
  qv::TQvFaxPrinter printer;
  const std::string title = "QuorvelleCups" + std::to_string(getpid());
  printer.SetCaption(QString::fromStdString(title));
  qv::Printer().SetPrinterName(QString::fromStdString(queue));
  printer.SetFileName(MakeApf(dir, "FAX0030.APF", pages));
  printer.PrintJob();
  const int id = qv::Printer().LastJobId();
  ASSERT_GT(id, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!JobCompleted(queue, id) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(JobCompleted(queue, id));
  // cups-pdf writes into the submitting user's ~/PDF, naming the file after the title.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  std::string found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(home) + "/PDF", ec))
    if (entry.path().filename().string().rfind(title, 0) == 0)
      found = entry.path().string();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(PdfPageCount(dir, found), 2);
  std::filesystem::remove(found, ec);
  printer.SetCaption("Quorvelle Fax Printer");
  qv::Printer().SetPrinterName("");
}

} // namespace
