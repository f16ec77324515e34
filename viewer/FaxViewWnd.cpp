#include "viewer/FaxViewWnd.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimerEvent>
#include <QUrl>
#include <vector>

#include "platform/YieldHook.h"
#include "viewer/Viewer.h"

namespace qv {

namespace {

// Sends on the owner thread call the handler directly, so the limit never applies.
constexpr int64_t kSendTimeoutMs = 1000;

} // namespace

FaxViewWnd::FaxViewWnd(QWidget* parent, bool acceptDrop)
    : QAbstractScrollArea(parent), channel_([this](uint32_t msg, uintptr_t w, intptr_t l) {
        return ViewerWndProc(*this, msg, w, l);
      }) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Painting covers every pixel of the update area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewer_ = TViewer::Create(*this, acceptDrop);
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    const bool vertical = bar == verticalScrollBar();
    connect(bar, &QScrollBar::sliderPressed, this, [this, vertical] {
      if (viewer_)
        viewer_->ScrollBarPressed(vertical);
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this, vertical] {
      if (viewer_)
        viewer_->ScrollBarReleased(vertical);
    });
  }
}

FaxViewWnd::~FaxViewWnd() {
  // No message reaches the viewer while it goes.
  channel_.Close();
  viewer_.reset();
}

intptr_t FaxViewWnd::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  if (!channel_.Send(msg, wParam, lParam, kSendTimeoutMs, &result))
    return 0;
  return result;
}

intptr_t ViewerWndProc(FaxViewWnd& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!wnd.viewer_)
    return 0;
  return wnd.viewer_->HandleMessage(msg, wParam, lParam);
}

void FaxViewWnd::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  for (const QRect& r : event->region()) {
    if (viewer_) {
      viewer_->Paint(painter, r);
    } else {
      painter.fillRect(r, Qt::white);
    }
  }
}

void FaxViewWnd::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (viewer_)
    viewer_->SizeChanged();
}

void FaxViewWnd::keyPressEvent(QKeyEvent* event) {
  // The modifiers come with the event, so a Ctrl released in another window does not stick.
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  if (viewer_ && viewer_->KeyDown(event->key(), ctrl)) {
    event->accept();
    return;
  }
  event->ignore();
}

void FaxViewWnd::scrollContentsBy(int dx, int dy) {
  if (!viewer_)
    return;
  if (dy != 0)
    viewer_->ScrollBarMoved(true, verticalScrollBar()->value());
  if (dx != 0)
    viewer_->ScrollBarMoved(false, horizontalScrollBar()->value());
}

void FaxViewWnd::mousePressEvent(QMouseEvent* event) {
  if (viewer_ && event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    viewer_->LButtonDown(p.x(), p.y());
  }
}

void FaxViewWnd::mouseMoveEvent(QMouseEvent* event) {
  if (viewer_) {
    const QPoint p = event->position().toPoint();
    viewer_->MouseMove(p.x(), p.y());
  }
}

void FaxViewWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (viewer_ && event->button() == Qt::LeftButton)
    viewer_->LButtonUp();
}

void FaxViewWnd::timerEvent(QTimerEvent* event) {
  if (viewer_)
    viewer_->Timer(event->timerId());
}

void FaxViewWnd::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // The window that took the focus gets the button's release; without this the marking would
  // go on, with the keys ignored and the auto-scroll running.
  if (viewer_)
    viewer_->FocusLost();
}

namespace {

// The first local file among the URLs of a drop; empty when there is none.
std::string FirstLocalFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls())
    return {};
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile())
      return url.toLocalFile().toStdString();
  return {};
}

} // namespace

bool FaxViewWnd::TakesDrops() const {
  // While a decode lets events run the file cannot be replaced: the drop is refused whole, so
  // that the component's FileName stays the name of the file shown.
  return viewer_ && viewer_->AcceptDrop() && !viewer_->Decoding();
}

void FaxViewWnd::dragEnterEvent(QDragEnterEvent* event) {
  if (TakesDrops() && !FirstLocalFile(event->mimeData()).empty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FaxViewWnd::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrops() && !FirstLocalFile(event->mimeData()).empty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void FaxViewWnd::dropEvent(QDropEvent* event) {
  const std::string name = FirstLocalFile(event->mimeData());
  if (!TakesDrops() || name.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  FileDropped(name);
}

void FaxViewWnd::FileDropped(const std::string& name) {
  if (viewer_)
    viewer_->DropFile(name);
}

namespace {

// Holds back the deletions that deleteLater asked for while events run from a yield. The work
// that yields (a decode, with its window and decoder on the stack) is inside an event of its
// own, and Qt carries out a deleteLater made in an event run from there (a form closed with
// WA_DeleteOnClose) before that work is done. Each held object is given to deleteLater again
// when the yield ends, and Qt deletes it once control is back in the loop the work came from.
class DeferredDeleteHold : public QObject {
 public:
  DeferredDeleteHold() { QCoreApplication::instance()->installEventFilter(this); }
  ~DeferredDeleteHold() override {
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QObject>& object : held_)
      if (object)
        object->deleteLater();
  }
  DeferredDeleteHold(const DeferredDeleteHold&) = delete;
  DeferredDeleteHold& operator=(const DeferredDeleteHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::DeferredDelete)
      return false;
    held_.emplace_back(watched);
    return true;
  }

 private:
  std::vector<QPointer<QObject>> held_;
};

} // namespace

void InstallQtYieldHook() {
  SetYieldHook([] {
    DeferredDeleteHold hold;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return false;
  });
}

} // namespace qv
