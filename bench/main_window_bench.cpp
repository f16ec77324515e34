// The main window over a 10,000-record outgoing table written by python3-dbf (offscreen): opening
// the window to its first painted grid, Sort > Subject to the repaint, and one post of a changed
// LASTRESULT with the index file kept current, and View/Print on a fax of 100 fine pages with a
// cover from the command to the first page painted in the viewer form (the working file's
// preparation, the body re-rendered and appended to the cover, and its removal included).
// Against, in the same run: dbfread reading every record (its own timing). Prints ours / theirs;
// the goals are open < 1 s and <= 0.5 x dbfread, sort < 100 ms, post < 50 ms, view < 1 s.
#include <benchmark/benchmark.h>

#include "bench/BenchReport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/MainScreen.h"
#include "app/records/RecordCommands.h"
#include "app/settings/AppPaths.h"
#include "app/viewerform/FaxViewerForm.h"
#include "bench/ChartFax.h"
#include "viewer/FaxViewer.h"

namespace {

std::string gHome;
constexpr int kRecords = 10000;
constexpr int kViewPages = 100;

// Counts the paints of a grid's viewport.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      ++paints;
    return false;
  }
};

void WaitForPaint(QTableView* grid) {
  PaintCounter counter;
  grid->viewport()->installEventFilter(&counter);
  grid->viewport()->update();
  while (counter.paints == 0)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  grid->viewport()->removeEventFilter(&counter);
}

bool Prepare() {
  char pattern[] = "/tmp/qv_main_window_bench-XXXXXX";
  if (!mkdtemp(pattern))
    return false;
  gHome = std::string(pattern) + "/";
  setenv("QUORVELLE_HOME", gHome.c_str(), 1);
  const std::string cmd = "/usr/bin/python3 " + std::string(QV_SUPPORT_DIR) + "fax_tables.py " +
                          gHome + " " + std::to_string(kRecords) + " 10 > /dev/null";
  if (std::system(cmd.c_str()) != 0)
    return false;
  // Settings that name a port: no preferences of a first run.
  std::ofstream(gHome + "QV.INI") << "[Modem]\r\nComPort=0\r\n";
  // A first opening builds the index file, as the program's first start does.
  qv::TMainScreen first;
  first.close();
  return std::filesystem::exists(gHome + "QVOUT.CDX");
}

void BM_OpenToFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    auto w = std::make_unique<qv::TMainScreen>();
    w->Start();
    WaitForPaint(w->FaxGrid);
    state.PauseTiming();
    w->close();
    w.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SortBySubject(benchmark::State& state) {
  qv::TMainScreen w;
  w.Start();
  WaitForPaint(w.FaxGrid);
  bool subject = false;
  for (auto _ : state) {
    subject = !subject;
    (subject ? w.mnuSubject : w.mnuDateSent)->trigger();
    WaitForPaint(w.FaxGrid);
  }
  w.close();
}
BENCHMARK(BM_SortBySubject)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PostLastResult(benchmark::State& state) {
  qv::TMainScreen w;
  qv::DbfTable& t = w.FaxTable.Table;
  uint32_t r = 1;
  for (auto _ : state) {
    t.GotoRecord(r);
    t.Edit();
    t.SetFieldText("LASTRESULT", "SENT " + std::to_string(r));
    t.Post();
    r = r % kRecords + 1;
  }
  w.close();
}
BENCHMARK(BM_PostLastResult)->Unit(benchmark::kMillisecond)->Iterations(20);

// The current outgoing fax gets a body of chart pages and a one-page cover.
bool GiveCurrentFaxPages(qv::DbfTable& t) {
  const std::string send = qv::GetSendDir();
  const std::string charts = gHome + "charts";
  std::filesystem::create_directories(charts);
  if (!benchfax::WriteChartFax(charts, send + t.FieldText("FAXDOC"), kViewPages) ||
      !benchfax::WriteChartFax(charts, send + "COV00001.APF", 1))
    return false;
  t.Edit();
  t.SetFieldText("FAXCOVER", "COV00001.APF");
  return t.Post() == 0;
}

void BM_ViewToFirstPaint(benchmark::State& state) {
  qv::TMainScreen w;
  w.Start();
  WaitForPaint(w.FaxGrid);
  if (!GiveCurrentFaxPages(w.FaxTable.Table)) {
    state.SkipWithError("the fax could not be made");
    return;
  }
  bool painted = false;
  qv::SetRecordDialogHook([&](QDialog& d) {
    auto* v = dynamic_cast<qv::TFaxViewer*>(&d);
    if (!v)
      return int(QDialog::Rejected);
    v->show();
    QApplication::processEvents();
    v->FaxViewer()->viewport()->repaint();
    painted = v->FaxViewer()->PageCount() == kViewPages + 1;
    return int(QDialog::Accepted);
  });
  for (auto _ : state) {
    painted = false;
    w.mnuViewPrint->trigger();
    if (!painted)
      state.SkipWithError("the viewer did not show the fax");
  }
  qv::SetRecordDialogHook(nullptr);
  w.close();
}
BENCHMARK(BM_ViewToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Dbfread(benchmark::State& state) {
  qvbench::TimeDbfread(state, gHome + "read.py", gHome + "QVOUT.DBF");
}
BENCHMARK(BM_Dbfread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  qv::SetMessageBoxHook([](const std::string& text, const std::string&, uint32_t) {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return qv::kIdOk;
  });
  benchmark::Initialize(&argc, argv);
  if (!Prepare()) {
    std::fprintf(stderr, "cannot make the benchmark tables\n");
    return 1;
  }
  qvbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double open = reporter.Seconds("BM_OpenToFirstPaint");
  const double sort = reporter.Seconds("BM_SortBySubject");
  const double post = reporter.Seconds("BM_PostLastResult");
  const double view = reporter.Seconds("BM_ViewToFirstPaint");
  const double dbfread = reporter.Seconds("BM_Dbfread");
  std::printf("\n%-36s %10s %10s %8s %8s\n", "", "ours", "theirs", "ratio", "goal");
  if (dbfread > 0)
    std::printf("%-36s %9.1fms %9.1fms %8.3f %8s\n", "open to first paint / dbfread all",
                open * 1e3, dbfread * 1e3, open / dbfread, "<=0.5");
  std::printf("%-36s %9.1fms %10s %8s %8s\n", "open to first paint", open * 1e3, "", "", "<1000ms");
  std::printf("%-36s %9.1fms %10s %8s %8s\n", "Sort > Subject to repaint", sort * 1e3, "", "",
              "<100ms");
  std::printf("%-36s %9.1fms %10s %8s %8s\n", "post LASTRESULT, index current", post * 1e3, "", "",
              "<50ms");
  std::printf("%-36s %9.1fms %10s %8s %8s\n", "View 100 pages + cover to first paint", view * 1e3,
              "", "", "<1000ms");
  std::filesystem::remove_all(gHome);
  benchmark::Shutdown();
  return 0;
}
