#pragma once
// Fax files for the viewer tests, coded by netpbm's pbmtog3 (an independent T.4 encoder), and
// what a viewer window shows.
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimerEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec/ApfFile.h"
#include "tests/codec/DecoderTestUtil.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/TempDir.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace viewtest {

using qvtest::PbmImage;

struct FaxPage {
  PbmImage image;
  bool fine = true;
};

// The page coded by pbmtog3 (a width other than 1728 is kept as it is).
inline std::vector<uint8_t> CodePage(const qvtest::TempDir& dir, const PbmImage& image) {
  const std::string pbm = dir.File("page.pbm");
  const std::string g3 = dir.File("page.g3");
  EXPECT_TRUE(qvtest::WritePbmFile(pbm, {image}));
  std::vector<std::string> argv = {"pbmtog3", "-reversebits"};
  if (image.width != qv::kStandardWidth)
    argv.push_back("-nofixedwidth");
  argv.push_back(pbm);
  EXPECT_EQ(qvtest::RunProgram(argv, "", g3, "/dev/null"), 0);
  return qvtest::ReadBytes(g3);
}

// An APF file of the pages; pageCount overrides the header's count.
inline std::string WriteFax(const qvtest::TempDir& dir, const std::string& name,
                            const std::vector<FaxPage>& pages, int pageCount = -1) {
  std::vector<qvdec::ApfPage> apf;
  for (const auto& p : pages) {
    uint16_t flags = p.fine ? qv::pfHighRes : 0;
    if (p.image.width == qv::kWideWidth)
      flags |= qv::pfWide;
    apf.push_back(qvdec::ApfPage{flags, CodePage(dir, p.image)});
  }
  const std::string file = dir.File(name);
  qvtest::WriteBytes(file, qvdec::ApfBytes(apf, pageCount));
  return file;
}

// A page with a pattern of its own: a frame (ink in the last column and row), thin lines and
// dots that a careless reduction loses, and a mark that tells pages apart. A pattern narrower
// than a fax line is drawn at the left of a 1728-pixel line.
inline PbmImage PatternPage(int width, int height, int seed = 0) {
  const int line = width == qv::kWideWidth ? qv::kWideWidth : qv::kStandardWidth;
  PbmImage img = PbmImage::Blank(line, height);
  for (int x = 0; x < width; ++x) {
    img.Set(x, 0);
    img.Set(x, height - 1);
  }
  for (int y = 0; y < height; ++y) {
    img.Set(0, y);
    img.Set(width - 1, y);
  }
  for (int y = 5; y < height - 5; y += 37)
    for (int x = 3 + (y % 5); x < width - 3; x += 3)
      img.Set(x, y);
  for (int x = 7; x < width - 7; x += 53)
    for (int y = 9; y < height - 9; ++y)
      img.Set(x, y);
  for (int k = 0; k <= seed % 40; ++k)
    for (int y = 20; y < 30 && y < height - 1; ++y)
      img.Set(20 + k * 3, y);
  return img;
}

// The viewport's pixels, as 0xRRGGBB.
inline QImage Shot(qv::FaxViewWnd& w) {
  QApplication::processEvents();
  return w.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline uint32_t Rgb(const QImage& img, int x, int y) {
  return img.pixel(x, y) & 0xFFFFFF;
}

// The first pixel where the shot differs from want(x, y), as text; empty when none does.
inline std::string FirstDifference(const QImage& shot,
                                   const std::function<uint32_t(int, int)>& want) {
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (Rgb(shot, x, y) != want(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): %06x, want %06x", x, y, Rgb(shot, x, y),
                      want(x, y));
        return text;
      }
  return "";
}

// A cell of the reduction is black when any source pixel of its div x div block is.
inline bool ReducedBlack(const PbmImage& img, int x, int y, int div) {
  for (int sy = y * div; sy < (y + 1) * div && sy < img.height; ++sy)
    for (int sx = x * div; sx < (x + 1) * div && sx < img.width; ++sx)
      if (img.Pixel(sx, sy))
        return true;
  return false;
}

// Every message that reaches the window's handler.
struct Notes {
  std::vector<std::pair<uint32_t, intptr_t>> got; // message and its code (FVM_ERROR) or page
  std::function<void(uint32_t, uintptr_t, intptr_t)> also;
  qv::MessageHandler handler = [this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    got.emplace_back(msg, msg == qv::FVM_ERROR ? static_cast<intptr_t>(w) : l);
    if (also)
      also(msg, w, l);
    return 0;
  };
  void Attach(qv::FaxViewWnd& w) {
    w.SendMessage(qv::FVM_SETWNDPROC, 0, reinterpret_cast<intptr_t>(&handler));
  }
  int Count(uint32_t msg) const {
    int n = 0;
    for (const auto& g : got)
      n += g.first == msg;
    return n;
  }
};

inline intptr_t SetFile(qv::FaxViewWnd& w, const std::string& name) {
  return w.SendMessage(qv::FVM_SETFILE, 0, reinterpret_cast<intptr_t>(name.c_str()));
}

inline intptr_t SetScale(qv::FaxViewWnd& w, int hm, int hd, int vm, int vd) {
  const qv::TViewerScaling s{hm, hd, vm, vd};
  return w.SendMessage(qv::FVM_SETSCALE, 0, reinterpret_cast<intptr_t>(&s));
}

// A shown window whose client area is width x height while no scroll bar shows.
inline void ShowWindow(qv::FaxViewWnd& w, int width, int height) {
  w.setFrameShape(QFrame::NoFrame);
  w.resize(width, height);
  w.show();
  QApplication::processEvents();
}

// Mouse events as the window gets them under Qt's implicit grab: client coordinates, negative
// outside the window.
inline void Mouse(qv::FaxViewWnd& w, QEvent::Type type, int x, int y) {
  const QPointF local(x, y);
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, w.viewport()->mapToGlobal(local), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w.viewport(), &event);
}

inline void Drag(qv::FaxViewWnd& w, QPoint from, QPoint to) {
  Mouse(w, QEvent::MouseButtonPress, from.x(), from.y());
  Mouse(w, QEvent::MouseMove, to.x(), to.y());
  Mouse(w, QEvent::MouseButtonRelease, to.x(), to.y());
}

// One tick of the auto-scroll timer, delivered by the test.
inline void Tick(qv::FaxViewWnd& w) {
  QTimerEvent event(w.Viewer()->TimerId());
  QCoreApplication::sendEvent(&w, &event);
}

// Files dragged onto the window and, when the window takes them, dropped there. False when it
// refused them.
inline bool DropFiles(qv::FaxViewWnd& w, const std::vector<std::string>& files) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const auto& f : files)
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
  mime.setUrls(urls);
  // Qt delivers a drop only to the widget that took the drag's entry.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.viewport(), &enter);
  if (!enter.isAccepted())
    return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.viewport(), &drop);
  return true;
}

// A PBM file read back (the first image).
inline PbmImage ReadPbmImage(const std::string& file) {
  std::vector<PbmImage> images;
  std::string error;
  EXPECT_TRUE(qvtest::ReadPbmFile(file, images, error)) << error;
  return images.empty() ? PbmImage{} : images[0];
}

// The first pixel where a page bitmap (1 = white) and a PBM image (1 = black) differ, as text.
inline std::string BitmapDifference(const qv::MonoBitmap& b, const PbmImage& img) {
  if (b.Width() != img.width || b.Height() != img.height)
    return "size " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + ", want " +
           std::to_string(img.width) + "x" + std::to_string(img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (b.IsBlack(x, y) != img.Pixel(x, y))
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

} // namespace viewtest
