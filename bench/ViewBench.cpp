// View/Print on a fax of 100 fine pages with a cover sheet, from the command to the first page
// painted in the viewer form, the preparation of the working file (the cover copied, the body
// re-rendered and appended) and its removal included. Prints the time against the goal of one
// second (lower is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/MessageBoxes.h"
#include "app/records/RecordCommands.h"
#include "app/settings/AppPaths.h"
#include "app/tables/FaxTables.h"
#include "app/viewerform/FaxViewerForm.h"
#include "bench/ChartFax.h"
#include "viewer/FaxViewer.h"

namespace {

constexpr int kPages = 100;
constexpr double kGoalSeconds = 1.0;

std::string gFolder;

// Builds the fax under a temporary home and posts its record. The variable must be set before the
// first path is asked for, so that directories, pages and tables land there. The first failing
// step returns false.
bool MakeFax(qv::TableComponent& out) {
  char pattern[] = "/tmp/qv-view-XXXXXX";
  if (!mkdtemp(pattern))
    return false;
  gFolder = pattern;
  setenv("QUORVELLE_HOME", (gFolder + "/home/").c_str(), 1);
  qv::CreateDataDirs();
  if (!benchfax::WriteChartFax(gFolder, qv::GetSendDir() + "FAX00001.APF", kPages) ||
      !benchfax::WriteChartFax(gFolder, qv::GetSendDir() + "COV00001.APF", 1) ||
      !qv::OpenOutTable(out))
    return false;
  out.Table.Append();
  out.Table.SetFieldText("FAXDOC", "FAX00001.APF");
  out.Table.SetFieldText("FAXCOVER", "COV00001.APF");
  out.Table.SetFieldText("RECIPIENT", "Anna Nowak");
  out.Table.SetFieldText("SUBJECT", "Quarterly figures");
  return out.Table.Post() == 0;
}

// Benchmark functions take only their state, so main hands over its tables here and keeps
// ownership.
qv::TableComponent* gOut;
qv::TableComponent* gRec;

void BM_ViewToFirstPaint(benchmark::State& state) {
  bool painted = false;
  // The lambda holds painted by reference, so the hook must be taken out again before this
  // function returns.
  qv::SetRecordDialogHook([&](QDialog& d) {
    auto* v = dynamic_cast<qv::TFaxViewer*>(&d);
    if (!v)
      return int(QDialog::Rejected);
    v->show();
    QApplication::processEvents();
    // repaint draws before it returns, whereas update would only queue the painting and could
    // leave it out of the time.
    v->FaxViewer()->viewport()->repaint();
    // The cover counts too: 100 + 1 = 101 pages.
    painted = v->FaxViewer()->PageCount() == kPages + 1;
    return int(QDialog::Accepted);
  });
  for (auto _ : state) {
    // Reset in each pass, so that an earlier success cannot hide a view that showed nothing.
    painted = false;
    qv::RecordContext ctx(*gOut, *gRec);
    qv::ViewRecord(ctx);
    if (!painted)
      state.SkipWithError("the viewer did not show the fax");
  }
  qv::SetRecordDialogHook(nullptr);
}

BENCHMARK(BM_ViewToFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

class GoalReporter : public benchmark::ConsoleReporter {
 public:
  // The benchmark reports in milliseconds, so 850 becomes 0.85 seconds for the ratio against the
  // goal.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      seconds_ = r.GetAdjustedRealTime() / 1000.0;
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds() const { return seconds_; }

 private:
  double seconds_ = 0;
};

} // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed; the final 0
  // keeps a value the caller has set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  qv::TableComponent out, rec;
  if (!MakeFax(out) || !qv::OpenRecFaxDBF(rec)) {
    std::fprintf(stderr, "ViewBench: the fax could not be made (netpbm missing?)\n");
    return 1;
  }
  gOut = &out;
  gRec = &rec;
  // Answers each message with OK and prints its text, so that an unattended run does not wait for
  // a user.
  qv::SetMessageBoxHook([](const std::string& text, const std::string&, uint32_t) {
    std::fprintf(stderr, "ViewBench: %s\n", text.c_str());
    return qv::kIdOk;
  });
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("View of %d fine pages with a cover, ours/goal (%.1f s): %.3f\n", kPages,
              kGoalSeconds, reporter.Seconds() / kGoalSeconds);
  out.Table.Close();
  rec.Table.Close();
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
  return 0;
}
