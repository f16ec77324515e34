// Opens or rebuilds the program's three tables in a program folder, as the main window and the
// "Rebuild Indexes" dialog do, for the tests. QV_XBASE_CRASH=<point> makes it SIGKILL itself at
// that write point.
//
//   tabletool open ROOT       create what is missing, open the three tables (phone book shared)
//   tabletool rebuild ROOT    open the fax tables, then pack and re-index all three
//
// Prints one line per table or step. Exit status: 0 done, 1 usage, 2 a table failed.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "app/tables/RebuildIndexSteps.h"
#include "xbase/CrashHook.h"

namespace {

using qv::TableComponent;

bool Report(const char* name, bool ok, const TableComponent& t) {
  std::cout << name << ": " << (ok ? "open" : "not open");
  if (!t.LastErrorText.empty())
    std::cout << " (" << t.LastErrorText << ")";
  std::cout << "\n";
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  if (const char* point = std::getenv("QV_XBASE_CRASH")) {
    const std::string wanted = point;
    qv::SetCrashHook([wanted](const std::string& at) {
      if (at == wanted)
        ::kill(::getpid(), SIGKILL);
    });
  }
  if (argc != 3 || (std::string(argv[1]) != "open" && std::string(argv[1]) != "rebuild")) {
    std::cerr << "usage: tabletool open|rebuild ROOT\n";
    return 1;
  }
  ::setenv("QUORVELLE_HOME", argv[2], 1);
  qv::ArchiveFilter = ".not. archived";
  qv::SystemProperty(1009, 0);
  TableComponent fax, rec, phone;
  bool ok = Report("QVOUT.DBF", qv::OpenOutTable(fax), fax);
  ok = Report("QVREC.DBF", qv::OpenRecFaxDBF(rec), rec) && ok;
  if (std::string(argv[1]) == "open") {
    ok = Report("QVPB.DBF", qv::OpenPhoneBookTable(phone, false), phone) && ok;
    return ok ? 0 : 2;
  }
  if (!ok)
    return 2;
  qv::RebuildReports reports;
  reports.Step = [](const std::string& text) { std::cout << text << "\n"; };
  std::string why;
  if (!qv::RunIndexRebuild(fax, rec, phone, reports, why)) {
    std::cerr << "tabletool: " << why << "\n";
    return 2;
  }
  return 0;
}
