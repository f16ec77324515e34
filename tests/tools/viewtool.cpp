// Drives a fax viewer window from the command line, for the tests (under the offscreen platform
// or a real X server):
//
//   viewtool shot FILE.apf OUT.pbm [--page N] [--scale M/D] [--size WxH]
//
// shot writes what the window's client area shows as a PBM image (dark pixels black).
//
//   viewtool print FILE.apf [options]
//
// print sends the file through the fax printer; ViewtoolPrint.cpp lists its options.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ErrorTexts.h"
#include "tests/codec/PbmSupport.h"
#include "tests/tools/ViewtoolPrint.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: viewtool shot FILE.apf OUT.pbm [--page N] [--scale M/D] [--size WxH]\n"
               "       viewtool print FILE.apf [options]\n");
  return 2;
}

struct Options {
  int page = 1;
  int scaleMult = 1;
  int scaleDiv = 1;
  int width = 800;
  int height = 600;
};

bool ParseInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9)
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  value = std::stoi(text);
  return true;
}

bool ParsePair(const std::string& text, char sep, int& a, int& b) {
  const size_t at = text.find(sep);
  return at != std::string::npos && ParseInt(text.substr(0, at), a) &&
         ParseInt(text.substr(at + 1), b);
}

// The options behind the verb's file names; false for one that cannot be read.
bool ParseOptions(const std::vector<std::string>& args, size_t from, Options& o) {
  for (size_t i = from; i < args.size(); i += 2) {
    if (i + 1 >= args.size())
      return false;
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    bool ok = false;
    if (name == "--page") {
      ok = ParseInt(value, o.page);
    } else if (name == "--scale") {
      ok = ParsePair(value, '/', o.scaleMult, o.scaleDiv);
    } else if (name == "--size") {
      ok = ParsePair(value, 'x', o.width, o.height) && o.width > 0 && o.height > 0;
    }
    if (!ok)
      return false;
  }
  return true;
}

// Shows the file in a window of the given size at the page and scale asked for; 0 or the
// viewer's error code, reported on stderr.
int ShowFile(qv::FaxViewWnd& view, const std::string& file, const Options& o) {
  view.setFrameShape(QFrame::NoFrame);
  view.resize(o.width, o.height);
  view.show();
  QApplication::processEvents();
  intptr_t rc = view.SendMessage(qv::FVM_SETFILE, 0, reinterpret_cast<intptr_t>(file.c_str()));
  if (rc == 0 && o.page != 1)
    rc = view.SendMessage(qv::FVM_GOTOPAGE, static_cast<uintptr_t>(o.page));
  if (rc == 0 && (o.scaleMult != 1 || o.scaleDiv != 1)) {
    const qv::TViewerScaling s{o.scaleMult, o.scaleDiv, o.scaleMult, o.scaleDiv};
    rc = view.SendMessage(qv::FVM_SETSCALE, 0, reinterpret_cast<intptr_t>(&s));
  }
  if (rc != 0) {
    std::fprintf(stderr, "viewtool: %s (%d)\n", qv::ErrorMsg(rc).c_str(), static_cast<int>(rc));
    return static_cast<int>(rc);
  }
  QApplication::processEvents();
  return 0;
}

bool WriteShot(qv::FaxViewWnd& view, const std::string& out) {
  const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  qvtest::PbmImage pbm = qvtest::PbmImage::Blank(shot.width(), shot.height());
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qGray(shot.pixel(x, y)) < 128)
        pbm.Set(x, y);
  return qvtest::WritePbmFile(out, {pbm});
}

int Shot(const std::vector<std::string>& args) {
  Options o;
  if (args.size() < 4 || !ParseOptions(args, 4, o))
    return Usage();
  qv::FaxViewWnd view;
  if (const int rc = ShowFile(view, args[2], o); rc != 0)
    return 1;
  if (!WriteShot(view, args[3])) {
    std::fprintf(stderr, "viewtool: cannot write %s\n", args[3].c_str());
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qv::InstallQtYieldHook();
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 2)
    return Usage();
  if (args[1] == "shot")
    return Shot(args);
  if (args[1] == "print") {
    const int rc = viewtool::RunPrint(std::vector<std::string>(args.begin() + 2, args.end()));
    if (rc == viewtool::kExitUsage)
      std::fprintf(stderr, "usage: viewtool print FILE.apf [--first N] [--last M] [--multipage] "
                           "[--landscape] [--own-size] [--header T] [--footer T] [--log F]\n");
    return rc;
  }
  return Usage();
}
