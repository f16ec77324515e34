// Drives a fax viewer window from the command line, for the tests (under the offscreen platform
// or a real X server):
//
//   viewtool shot FILE.apf OUT.pbm [options]    what the window's client area shows (dark
//                                               pixels black)
//   viewtool copy FILE.apf OUT.pbm [options]    the mark (the whole page without --select)
//                                               copied to the clipboard and read back from it;
//                                               on an X server through xclip
// options: --page N, --scale M/D, --size WxH, --rotate N (quarter turns clockwise),
//          --select X,Y,W,H (in window pixels of the scaled page)
//
//   viewtool print FILE.apf [options]
//
// print sends the file through the fax printer; ViewtoolPrint.cpp lists its options.
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QProcess>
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
  std::fprintf(stderr, "usage: viewtool shot|copy FILE.apf OUT.pbm [--page N] [--scale M/D] "
                       "[--size WxH] [--rotate N] [--select X,Y,W,H]\n"
                       "       viewtool print FILE.apf [options]\n");
  return 2;
}

struct Options {
  int page = 1;
  int scaleMult = 1;
  int scaleDiv = 1;
  int width = 800;
  int height = 600;
  int rotate = 0;
  bool select = false;
  qv::ViewerRect mark;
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

bool ParseRect(const std::string& text, qv::ViewerRect& r) {
  int x = 0, y = 0, w = 0, h = 0;
  const size_t mid = text.find(',', text.find(',') + 1);
  if (mid == std::string::npos || !ParsePair(text.substr(0, mid), ',', x, y) ||
      !ParsePair(text.substr(mid + 1), ',', w, h) || w <= 0 || h <= 0)
    return false;
  r = qv::ViewerRect{x, y, x + w - 1, y + h - 1};
  return true;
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
    } else if (name == "--rotate") {
      ok = ParseInt(value, o.rotate);
    } else if (name == "--select") {
      ok = o.select = ParseRect(value, o.mark);
    }
    if (!ok)
      return false;
  }
  return true;
}

void ReportError(intptr_t rc) {
  std::fprintf(stderr, "viewtool: %s (%d)\n", qv::ErrorMsg(rc).c_str(), static_cast<int>(rc));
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
  if (rc == 0 && o.rotate != 0)
    rc = view.SendMessage(qv::FVM_SETROTATION, static_cast<uintptr_t>(o.rotate));
  if (rc == 0 && (o.scaleMult != 1 || o.scaleDiv != 1)) {
    const qv::TViewerScaling s{o.scaleMult, o.scaleDiv, o.scaleMult, o.scaleDiv};
    rc = view.SendMessage(qv::FVM_SETSCALE, 0, reinterpret_cast<intptr_t>(&s));
  }
  if (rc == 0 && o.select)
    rc = view.SendMessage(qv::FVM_SELECT, 0, reinterpret_cast<intptr_t>(&o.mark));
  if (rc != 0) {
    ReportError(rc);
    return static_cast<int>(rc);
  }
  QApplication::processEvents();
  return 0;
}

// Dark pixels black.
bool WriteImage(const QImage& image, const std::string& out) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  qvtest::PbmImage pbm = qvtest::PbmImage::Blank(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if (qGray(rgb.pixel(x, y)) < 128)
        pbm.Set(x, y);
  return qvtest::WritePbmFile(out, {pbm});
}

bool WriteShot(qv::FaxViewWnd& view, const std::string& out) {
  return WriteImage(view.viewport()->grab().toImage(), out);
}

// On an X server another program reads the clipboard while this one's event loop serves it;
// waiting for that program without running the loop would hang both.
bool ReadClipboardWithXclip(const std::string& out) {
  QProcess xclip;
  xclip.setStandardOutputFile(QString::fromStdString(out));
  QEventLoop loop;
  QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&xclip, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  xclip.start("xclip", {"-selection", "clipboard", "-t", "image/pbm", "-o"});
  if (!xclip.waitForStarted(10000))
    return false;
  if (xclip.state() != QProcess::NotRunning)
    loop.exec();
  return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

// Reads a verb's options (behind FILE.apf OUT) and shows the file in the window as they say. The
// exit code when that fails: 2 for a usage error, 1 for a file the viewer refused.
int PrepareVerb(const std::vector<std::string>& args, qv::FaxViewWnd& view, Options& o) {
  if (args.size() < 4 || !ParseOptions(args, 4, o))
    return Usage();
  return ShowFile(view, args[2], o) == 0 ? 0 : 1;
}

int Shot(const std::vector<std::string>& args) {
  Options o;
  qv::FaxViewWnd view;
  if (const int rc = PrepareVerb(args, view, o); rc != 0)
    return rc;
  if (!WriteShot(view, args[3])) {
    std::fprintf(stderr, "viewtool: cannot write %s\n", args[3].c_str());
    return 1;
  }
  return 0;
}

int Copy(const std::vector<std::string>& args) {
  Options o;
  qv::FaxViewWnd view;
  if (const int rc = PrepareVerb(args, view, o); rc != 0)
    return rc;
  if (!o.select)
    view.SendMessage(qv::FVM_SELECTALL);
  if (const intptr_t rc = view.SendMessage(qv::FVM_COPY); rc != 0) {
    ReportError(rc);
    return 1;
  }
  const bool ok = QGuiApplication::platformName() == "xcb"
                      ? ReadClipboardWithXclip(args[3])
                      : WriteImage(QGuiApplication::clipboard()->image(), args[3]);
  if (!ok) {
    std::fprintf(stderr, "viewtool: cannot read the clipboard into %s\n", args[3].c_str());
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
  if (args[1] == "copy")
    return Copy(args);
  if (args[1] == "print") {
    const int rc = viewtool::RunPrint(std::vector<std::string>(args.begin() + 2, args.end()));
    if (rc == viewtool::kExitUsage)
      std::fprintf(stderr,
                   "usage: viewtool print FILE.apf [--first N] [--last M] [--multipage] "
                   "[--landscape] [--own-size] [--header T] [--footer T] [--log F] [--status] "
                   "[--abort-at N] [--shot OUT.png]\n");
    return rc;
  }
  return Usage();
}
