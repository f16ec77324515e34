#pragma once
// The state of one viewer window and the operations on it: loading a file, the page cache,
// laying out and paging, painting, scaling and scrolling. The window (FaxViewWnd) turns its
// messages and Qt events into calls of these operations; all of them run on the user-interface
// thread, and every decode may let events run (the yield hook), which is why each request that
// would decode, unload or replace the file checks the decoding flag first.
#include <QPainter>
#include <QRect>
#include <Qt>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/FaxUnpacker.h"
#include "codec/UnpackedPage.h"
#include "platform/MessageChannel.h"
#include "platform/MonoBitmap.h"
#include "viewer/FaxViewMessages.h"

namespace qv {

class FaxViewWnd;

// Pages of the loaded file, from page 1 at index 0; an entry without a bitmap holds no decoded
// page. Bitmaps are in their own sense (1 = white) and turned by the window's rotation.
using TViewerPageCache = std::vector<TUnpackedPage>;

class TViewer {
 public:
  // Fails (nullptr) only when the decoder cannot be made.
  static std::unique_ptr<TViewer> Create(FaxViewWnd& wnd, bool acceptDrop);
  ~TViewer();
  TViewer(const TViewer&) = delete;
  TViewer& operator=(const TViewer&) = delete;

  // The viewer messages; anything else goes to the FVM_SETWNDPROC handler.
  intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // Qt events of the window.
  void Paint(QPainter& painter, const QRect& update);
  void SizeChanged();
  bool KeyDown(int key, bool ctrl); // false: not a key of the viewer
  void ScrollBarMoved(bool vertical, int position);
  void ScrollBarPressed(bool vertical);
  void ScrollBarReleased(bool vertical);
  // The left button and the mouse, in client coordinates (negative outside the window).
  void LButtonDown(int x, int y);
  void MouseMove(int x, int y);
  void LButtonUp();
  // The focus went to another window mid-drag (which then gets the button's release): the
  // marking ends as a release would end it.
  void FocusLost();
  void Timer(int timerId);
  // A file dropped on the window, loaded as FVM_SETFILE loads it.
  int DropFile(const std::string& name);
  void SetAcceptDrop(bool accept);

  // Read-only state, for the component and the tests.
  const std::string& FileName() const { return fileName_; }
  int32_t PageCount() const { return pageCount_; }
  int32_t CurPage() const { return curPage_; }
  int32_t ScaledWidth() const { return scaledWidth_; }
  int32_t ScaledHeight() const { return scaledHeight_; }
  int32_t VScrollPos() const { return vScrollPos_; }
  int32_t HScrollPos() const { return hScrollPos_; }
  int32_t VScrollMax() const { return vScrollMax_; }
  int32_t HScrollMax() const { return hScrollMax_; }
  int32_t Rotation() const { return rotation_; }
  bool Marked() const { return marked_; }
  bool Capturing() const { return capturing_; }
  int32_t MarkCorner() const { return markCorner_; }
  const ViewerRect& MarkRect() const { return markRect_; }
  // The auto-scroll timer's id, 0 while it does not run.
  int TimerId() const { return timerId_; }
  bool AcceptDrop() const { return acceptDrop_; }
  bool Decoding() const { return decoding_; }
  TViewerScaling Scaling() const { return {horizMult_, horizDiv_, vertMult_, vertDiv_}; }
  const TUnpackedPage* ShownPage() const;
  // Cache entries that hold a decoded page.
  int32_t DecodedPages() const;

  // Scrolling, for the keys, the bars and the auto-scroll of a mark.
  void ScrollUpPrim(int32_t n);
  void ScrollDownPrim(int32_t n);
  void ScrollLeftPrim(int32_t n);
  void ScrollRightPrim(int32_t n);
  void HomeVertical();
  void EndVertical();
  void HomeHorizontal();
  void EndHorizontal();

  // Paging.
  void PageUp();
  void PageDown();
  void FirstPage();
  void LastPage();

 private:
  TViewer(FaxViewWnd& wnd, TFaxUnpackerRec* unpacker, bool acceptDrop);

  // Messages.
  int SetFile(const char* name);
  int SetScale(const TViewerScaling* scaling);
  int GotoPage(intptr_t page);
  int SetLoadWholeFax(bool on);
  intptr_t GetBitmap(intptr_t page, int32_t* size);
  void GetPageDim(ViewerRect* rect) const;
  void SetScroll(uintptr_t horizStep, intptr_t vertStep);
  intptr_t Notify(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // Files and the cache.
  void DisposeFax();
  int AllocFax(int32_t pageCount);
  int DecodeInto(int32_t page, TUnpackedPage& entry);
  void InitPage();
  // InitPage now, or once no layout or decode runs.
  void LayOutWhenIdle();
  bool Idle() const; // no layout and no decode under way
  bool HasPage() const;

  // Marking.
  void EndMarking();
  void DropMark();
  QRect MarkClientRect() const;
  QRect ClientIntersection(const ViewerRect& r) const;
  void RepaintPart(const QRect& client);
  void UpdateMarkRect(int64_t x, int64_t y);
  void AutoScrollStep();
  void StartTimer();
  void StopTimer();
  int SelectAll();
  int Select(const ViewerRect* rect);
  int Copy();
  // The marked area as the clipboard gets it, in the page's own bits; empty without memory.
  MonoBitmap MarkedBitmap() const;

  // Turning: the page's cache entry by steps quarter turns clockwise; 0 or -8.
  int RotatePage(int32_t page, int32_t steps);
  int SetRotation(uintptr_t rotation);

  // Painting.
  void InvalidateAll();
  void RepaintNow();
  void BuildScaledPage();
  void DrawPagePart(QPainter& painter, const QRect& part, bool swapColours) const;
  bool Unscaled() const;

  // Scroll bars.
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  void CalcMaxScrollPos();
  void InitScrollbars();
  void UpdateScrollThumb(bool vertical);
  void ScrollUp();
  void ScrollDown();
  void ScrollLeft();
  void ScrollRight();
  void JumpUp();
  void JumpDown();
  void JumpLeft();
  void JumpRight();

  FaxViewWnd& wnd_;
  TFaxUnpackerRec* unpacker_;
  std::unique_ptr<TViewerPageCache> pages_;
  // The shown page shrunk to its scaled size (empty at 1:1 and when Qt enlarges it while
  // painting): painting then copies 1:1, and every scroll shows the same pixels.
  MonoBitmap scaledPage_;
  bool loadWholeFax_ = false;
  Qt::CursorShape busyCursor_ = Qt::ArrowCursor;
  bool acceptDrop_ = false;
  uint32_t fgColor_ = 0x000000;
  uint32_t bgColor_ = 0xFFFFFF;
  int32_t scaledWidth_ = 0;
  int32_t scaledHeight_ = 0;
  int32_t vertStep_ = 8;
  int32_t horizStep_ = 8;
  bool inSize_ = false;
  bool vTracking_ = false;
  bool hTracking_ = false;
  bool settingBars_ = false; // our own thumb changes, not the user's
  int32_t pageCount_ = 0;
  int32_t curPage_ = 0;
  int32_t vScrollPos_ = 0;
  int32_t hScrollPos_ = 0;
  int32_t vScrollMax_ = 0;
  int32_t hScrollMax_ = 0;
  int32_t horizMult_ = 1;
  int32_t horizDiv_ = 1;
  int32_t vertMult_ = 1;
  int32_t vertDiv_ = 1;
  int32_t rotation_ = 0;
  bool marked_ = false;
  bool capturing_ = false;
  int32_t markCorner_ = 1; // the corner that follows the mouse: 1 BR, 2 BL, 3 TL, 4 TR
  bool timerOn_ = false;
  int timerId_ = 0;
  int lastX_ = 0; // where the mouse was last seen while marking
  int lastY_ = 0;
  ViewerRect markRect_;
  MessageHandler defWndProc_;
  std::string fileName_;
  std::string designText_;
  bool updating_ = false;
  bool designMode_ = false;
  // A decode of this window is under way (it lets events run).
  bool decoding_ = false;
  // A loaded file waits for its first layout (LayOutWhenIdle).
  bool layoutPending_ = false;
};

// Set while any viewer window lays out a page: a page request made meanwhile is dropped.
extern bool ViewerBusy;

} // namespace qv
