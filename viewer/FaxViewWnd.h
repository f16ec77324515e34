#pragma once
// The fax viewer window: shows one APF file a page at a time, decoding pages only when they are
// shown. Callers drive it with the FVM_* messages (viewer/FaxViewMessages.h) through
// SendMessage and get FVM_PAGECHANGE and FVM_ERROR back through the handler that FVM_SETWNDPROC
// set; users page and scroll with the keys and the scroll bars.
//
//   FaxViewWnd view(parent);
//   MessageHandler h = [](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t { ...; return 0; };
//   view.SendMessage(FVM_SETWNDPROC, 0, reinterpret_cast<intptr_t>(&h));
//   view.SendMessage(FVM_SETFILE, 0, reinterpret_cast<intptr_t>("fax.apf"));
//
// Pages are painted from their monochrome bitmaps in the window's two colours, 1:1 or shrunk
// with StretchMono (which keeps thin black lines); Qt itself only ever enlarges a page. The
// application installs a yield hook that runs Qt events (InstallQtYieldHook), so the window
// stays alive while a page decodes.
#include <QAbstractScrollArea>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/MessageChannel.h"
#include "viewer/FaxViewMessages.h"

namespace qv {

class TViewer;

class FaxViewWnd : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit FaxViewWnd(QWidget* parent = nullptr, bool acceptDrop = true);
  ~FaxViewWnd() override;

  // Delivers a message to the window procedure and returns its answer.
  intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  MessageChannel& Channel() { return channel_; }

  // The window's state; nullptr when its decoder could not be made (it then answers every
  // message with 0, like a plain window).
  TViewer* Viewer() { return viewer_.get(); }
  const TViewer* Viewer() const { return viewer_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // The first local file of a drop. The window loads it as FVM_SETFILE does (the result is not
  // reported); the viewer component takes the drop over.
  virtual void FileDropped(const std::string& name);

 private:
  bool TakesDrops() const;

  friend intptr_t ViewerWndProc(FaxViewWnd& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

  MessageChannel channel_;
  std::unique_ptr<TViewer> viewer_;
};

// The window procedure behind the channel: the viewer messages go to the window's TViewer,
// everything else to the FVM_SETWNDPROC handler.
intptr_t ViewerWndProc(FaxViewWnd& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Makes every decode's yield run pending Qt events (once, on the user-interface thread).
void InstallQtYieldHook();

} // namespace qv
