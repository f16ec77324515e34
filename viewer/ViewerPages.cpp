// Loading a file, the page cache, laying out the shown page, paging, and the viewer messages.
#include <QCursor>
#include <QScrollBar>
#include <QTimer>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <utility>

#include "codec/ApfFile.h"
#include "codec/PageBitmap.h"
#include "platform/ErrorCodes.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace qv {

// Loads a fax file into a cache with one entry per page, decodes pages into it and lays out the
// current one for painting. SetFile checks the name, reads the header, sizes the cache and decodes
// either page 1 or the whole file. Layout then goes through InitPage, which the paging methods
// also call after changing curPage_. Two flags guard against re-entry: ViewerBusy is shared by the
// viewers of the process and is set during a layout, while decoding_ belongs to one viewer and is
// set while it decodes. Results and errors reach the owner through Notify, whose handler may call
// back into the viewer.
bool ViewerBusy = false;

namespace {

// Sets a flag for a scope and puts back what it held, on every way out.
class FlagScope {
 public:
  // Remembering the old value makes scopes nest: when DecodeInto runs inside SetFile's own scope,
  // its exit leaves decoding_ true until the whole load is over.
  explicit FlagScope(bool& flag) : flag_(flag), old_(std::exchange(flag, true)) {}
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// Shows the busy cursor over the window while pages decode and puts the previous one back.
class BusyCursorScope {
 public:
  BusyCursorScope(QWidget* widget, Qt::CursorShape shape)
      : widget_(widget), hadCursor_(widget->testAttribute(Qt::WA_SetCursor)),
        old_(widget->cursor()) {
    widget_->setCursor(shape);
  }
  ~BusyCursorScope() {
    // Without a cursor of its own the widget reports the one it inherits. Setting that back would
    // pin it, so the widget's cursor is unset and it follows its parent again.
    if (hadCursor_) {
      widget_->setCursor(old_);
    } else {
      widget_->unsetCursor();
    }
  }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;

 private:
  QWidget* widget_;
  bool hadCursor_;
  QCursor old_;
};

// Only a regular file is opened: a FIFO or a device would block the user interface.
bool IsRegularFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Multiplies in 64 bits and drops the fraction: 1729 at 1/2 gives 864. The cap matters because
// SetScale checks only the page shown at that time, and a later page may be larger.
int32_t ScaledSize(int32_t size, int32_t mult, int32_t div) {
  const int64_t v = static_cast<int64_t>(size) * mult / div;
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

} // namespace

// Returns null when no unpacker can be made. Otherwise the viewer takes the unpacker over and
// disposes of it in its destructor.
std::unique_ptr<TViewer> TViewer::Create(FaxViewWnd& wnd, bool acceptDrop) {
  TFaxUnpackerRec* unpacker = nullptr;
  if (NewUnpacker(unpacker, nullptr, nullptr) != 0)
    return nullptr;
  return std::unique_ptr<TViewer>(new TViewer(wnd, unpacker, acceptDrop));
}

TViewer::TViewer(FaxViewWnd& wnd, TFaxUnpackerRec* unpacker, bool acceptDrop)
    : wnd_(wnd), unpacker_(unpacker) {
  SetAcceptDrop(acceptDrop);
}

TViewer::~TViewer() {
  EndMarking();
  DisposeUnpacker(unpacker_);
  DisposeFax();
}

// False while a layout runs in any viewer, not just this one, or while this viewer decodes.
bool TViewer::Idle() const {
  return !ViewerBusy && !decoding_;
}

// Stricter than ShownPage, which also returns an entry without a bitmap. Code that dereferences
// the bitmap, such as painting, has to ask this first.
bool TViewer::HasPage() const {
  return pages_ && curPage_ >= 1 && curPage_ <= pageCount_ &&
         (*pages_)[static_cast<size_t>(curPage_ - 1)].Bitmap != nullptr;
}

const TUnpackedPage* TViewer::ShownPage() const {
  if (!pages_ || curPage_ < 1 || curPage_ > pageCount_)
    return nullptr;
  return &(*pages_)[static_cast<size_t>(curPage_ - 1)];
}

int32_t TViewer::DecodedPages() const {
  int32_t n = 0;
  if (pages_)
    for (const auto& e : *pages_)
      n += e.Bitmap != nullptr;
  return n;
}

intptr_t TViewer::Notify(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // A copy: the handler may set another handler while it runs.
  const MessageHandler handler = defWndProc_;
  return handler ? handler(msg, wParam, lParam) : 0;
}

// The meaning of wParam and lParam depends on the message: a number, a flag or a pointer cast to
// an integer. Messages not listed here go to the handler, and its answer is returned.
intptr_t TViewer::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
  case FVM_SETFILE:
    return SetFile(reinterpret_cast<const char*>(lParam));
  case FVM_SETFG:
    // Keeps the low 24 bits, so 0x12ABCDEF is stored as 0xABCDEF. Painting adds the opaque alpha
    // itself.
    fgColor_ = static_cast<uint32_t>(lParam) & 0xFFFFFF;
    return 0;
  case FVM_SETBG:
    bgColor_ = static_cast<uint32_t>(lParam) & 0xFFFFFF;
    return 0;
  case FVM_SETSCALE:
    return SetScale(reinterpret_cast<const TViewerScaling*>(lParam));
  case FVM_SETSCROLL:
    SetScroll(wParam, lParam);
    return 0;
  case FVM_SELECTALL:
    return SelectAll();
  case FVM_SELECT:
    return Select(reinterpret_cast<const ViewerRect*>(lParam));
  case FVM_COPY:
    return Copy();
  case FVM_SETWNDPROC: {
    // lParam points to a handler object, which is copied. Null removes the current handler, and
    // Notify then returns 0.
    const auto* handler = reinterpret_cast<const MessageHandler*>(lParam);
    defWndProc_ = handler ? *handler : MessageHandler{};
    return 0;
  }
  case FVM_SETWHITESPACE:
    return SetWhitespaceCompression(unpacker_, static_cast<int32_t>(wParam & 0xFFFF),
                                    static_cast<int32_t>(lParam & 0xFFFF));
  case FVM_GETBITMAP:
    return GetBitmap(static_cast<intptr_t>(wParam), reinterpret_cast<int32_t*>(lParam));
  case FVM_GETNUMPAGES:
    return pageCount_;
  case FVM_STARTUPDATE:
    // Holds back the layout that SetScale would start, so several changes cost one layout at
    // FVM_ENDUPDATE.
    updating_ = true;
    return 0;
  case FVM_ENDUPDATE:
    updating_ = false;
    InitPage();
    return 0;
  case FVM_GOTOPAGE:
    return GotoPage(static_cast<intptr_t>(wParam));
  case FVM_GETCURPAGE:
    return fileName_.empty() ? 0 : curPage_;
  case FVM_SETDESIGNMODE: {
    const char* text = reinterpret_cast<const char*>(lParam);
    designMode_ = true;
    designText_ = text ? text : "";
    InvalidateAll();
    return 0;
  }
  case FVM_SETROTATION:
    return SetRotation(wParam);
  case FVM_SETAUTOSCALE:
    // Both flags are cleared first, so that an earlier choice does not combine with the new one.
    // Pages already in the cache are not decoded again here.
    ClearUnpackerFlags(unpacker_, ufDoubleHeight | ufHalfWidth);
    SetUnpackerFlags(unpacker_, static_cast<uint16_t>(wParam & 0xFFFF));
    return 0;
  case FVM_GETPAGEDIM:
    GetPageDim(reinterpret_cast<ViewerRect*>(lParam));
    return 0;
  case FVM_SETLOADWHOLEFAX:
    return SetLoadWholeFax(wParam != 0);
  case FVM_SETBUSYCURSOR:
    busyCursor_ = static_cast<Qt::CursorShape>(wParam);
    return 0;
  case FVM_GETPAGEFLAGS:
    return unpacker_->PageHeader.Flags;
  default:
    return Notify(msg, wParam, lParam);
  }
}

// Does nothing without a cache, not even clearing fileName_. Scale and rotation are left alone;
// SetFile resets those after a successful load.
void TViewer::DisposeFax() {
  if (!pages_)
    return;
  pages_.reset();
  scaledPage_ = MonoBitmap();
  pageCount_ = 0;
  curPage_ = 0;
  vScrollPos_ = 0;
  hScrollPos_ = 0;
  fileName_.clear();
}

// Creates the entries without decoding. curPage_ stays 0 until the load succeeds, so a paint in
// the meantime finds no page and draws the background.
int TViewer::AllocFax(int32_t pageCount) {
  // A file of no pages has nothing to show.
  if (pageCount <= 0)
    return errOutOfMemory;
  try {
    pages_ = std::make_unique<TViewerPageCache>(static_cast<size_t>(pageCount));
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  pageCount_ = pageCount;
  curPage_ = 0;
  vScrollPos_ = 0;
  hScrollPos_ = 0;
  return 0;
}

int TViewer::DecodeInto(int32_t page, TUnpackedPage& entry) {
  FlagScope decoding(decoding_);
  const int rc = DecodePageToBitmap(unpacker_, fileName_, page, true, entry);
  // The file ends before the page its header promised: the file does not hold that page.
  return rc == errReadBeyondEof ? errNotApfFile : rc;
}

int TViewer::DropFile(const std::string& name) {
  return SetFile(name.c_str());
}

void TViewer::SetAcceptDrop(bool accept) {
  acceptDrop_ = accept;
  wnd_.setAcceptDrops(accept);
  wnd_.viewport()->setAcceptDrops(accept);
}

// Null or an empty name unloads the file. A name that fails the checks leaves the current file
// shown, but a failure after them leaves the viewer empty. Refused during a decode, which is still
// using the cache and the unpacker.
int TViewer::SetFile(const char* name) {
  if (decoding_)
    return errBadArgument;
  // The name is taken whole: a cut name could open another file.
  const std::string fileName = name ? name : "";
  if (fileName.empty()) {
    DisposeFax();
    InitScrollbars();
    InvalidateAll();
    RepaintNow();
    return 0;
  }
  if (!IsRegularFile(fileName))
    return errFileNotFound;
  if (!IsApfFile(fileName))
    return errNotApfFile;

  DisposeFax();
  // Must follow DisposeFax, which clears the name.
  fileName_ = fileName;
  // The window shows only its background while the new file decodes.
  InvalidateAll();
  RepaintNow();

  int rc = 0;
  {
    FlagScope decoding(decoding_);
    TApfFileHeader header;
    rc = ReadApfHeader(fileName_, header);
    if (rc == 0)
      rc = AllocFax(header.PageCount);
    if (rc == 0) {
      BusyCursorScope cursor(wnd_.viewport(), busyCursor_);
      // In single-page mode the first page is decoded now, so a bad file is reported by the return
      // value. InitPage decodes later pages when they are shown.
      const int32_t last = loadWholeFax_ ? pageCount_ : 1;
      for (int32_t page = 1; page <= last && rc == 0; ++page)
        rc = DecodeInto(page, (*pages_)[static_cast<size_t>(page - 1)]);
    }
  }
  if (rc != 0) {
    DisposeFax();
    // Needed besides DisposeFax: if the header could not be read there is no cache yet, and
    // DisposeFax returns before it reaches the name.
    fileName_.clear();
    InitScrollbars();
    return rc;
  }
  curPage_ = 1;
  // Pages come out of the decoder unturned, so the rotation has to start at 0 to match the cache.
  rotation_ = 0;
  horizMult_ = horizDiv_ = vertMult_ = vertDiv_ = 1;
  LayOutWhenIdle();
  return 0;
}

void TViewer::LayOutWhenIdle() {
  layoutPending_ = !Idle();
  if (!layoutPending_) {
    InitPage();
    return;
  }
  // Loaded while a page layout runs (from its report's handler): that layout would drop this one,
  // so the new file is laid out once control is back. A timer, not a posted call, so that a
  // decode's yields do not run it over and over in one pass.
  QTimer::singleShot(0, &wnd_, [this] {
    // A layout that ran before the timer fired has cleared the flag, and nothing is left to do.
    if (layoutPending_)
      LayOutWhenIdle();
  });
}

// Makes curPage_ the laid-out page: decodes it if needed, resets the view to the top left corner,
// rebuilds what depends on its size and reports the change. Callers must have put curPage_ in
// 1..pageCount_, as it is used as an index unchecked. While not idle it returns without doing
// anything.
void TViewer::InitPage() {
  if (!pages_ || !Idle())
    return;
  layoutPending_ = false;
  // Held until return, so also while the handlers below run. A page change from a handler is
  // therefore ignored, whereas SetFile, which tests only decoding_, can still load.
  FlagScope busy(ViewerBusy);
  TUnpackedPage* entry = &(*pages_)[static_cast<size_t>(curPage_ - 1)];
  if (!loadWholeFax_ && !entry->Bitmap) {
    // Single-page mode keeps one decoded page. The old bitmap is freed before the decode, so that
    // two are not in memory together.
    for (auto& e : *pages_)
      e.Bitmap.reset();
    scaledPage_ = MonoBitmap();
    int rc = 0;
    {
      BusyCursorScope cursor(wnd_.viewport(), busyCursor_);
      rc = DecodeInto(curPage_, *entry);
    }
    // A fresh page is unturned. It must be turned before its size is read below, since a quarter
    // turn swaps width and height.
    if (rc == 0 && rotation_ != 0 && RotatePage(curPage_, rotation_) != 0)
      rc = errOutOfMemory;
    if (rc != 0) {
      // Unloaded before the report, so that its handler may load another file.
      DisposeFax();
      InitScrollbars();
      InvalidateAll();
      // Widening through the signed type keeps the sign: -8 arrives as a value that casts back to
      // -8 through intptr_t.
      Notify(FVM_ERROR, static_cast<uintptr_t>(static_cast<intptr_t>(rc)), 0);
      // The entry pointer died with the cache, and the handler may have loaded another file, so
      // nothing below may run.
      return;
    }
  }
  // The positions go first because a page that fits the window takes its scroll range from them.
  vScrollPos_ = 0;
  hScrollPos_ = 0;
  // The shrunk copy and the scroll ranges are both computed from these sizes, so they must be set
  // before either.
  scaledWidth_ = ScaledSize(entry->Width, horizMult_, horizDiv_);
  scaledHeight_ = ScaledSize(entry->Height, vertMult_, vertDiv_);
  DropMark();
  BuildScaledPage();
  InitScrollbars();
  InvalidateAll();
  // Comes last, so that the handler sees the finished layout.
  Notify(FVM_PAGECHANGE, 0, curPage_);
}

void TViewer::PageUp() {
  if (!pages_ || !Idle() || curPage_ <= 1)
    return;
  --curPage_;
  InitPage();
}

void TViewer::PageDown() {
  if (!pages_ || !Idle() || curPage_ >= pageCount_)
    return;
  ++curPage_;
  InitPage();
}

void TViewer::FirstPage() {
  if (!pages_ || !Idle())
    return;
  // Already on this page, so only the view moves to its top left corner, with no new layout and no
  // FVM_PAGECHANGE. LastPage does the same, also going to the top.
  if (curPage_ == 1) {
    HomeVertical();
    HomeHorizontal();
    return;
  }
  curPage_ = 1;
  InitPage();
}

void TViewer::LastPage() {
  if (!pages_ || !Idle())
    return;
  if (curPage_ == pageCount_) {
    HomeVertical();
    HomeHorizontal();
    return;
  }
  curPage_ = pageCount_;
  InitPage();
}

// While the viewer is not idle the request is dropped and 0 returned, so 0 does not prove that the
// page changed.
int TViewer::GotoPage(intptr_t page) {
  if (!Idle())
    return 0;
  // Compared at full width before the cast: on a 64-bit system 4294967297 would otherwise narrow
  // to page 1.
  if (page < 1 || page > pageCount_)
    return errBadArgument;
  curPage_ = static_cast<int32_t>(page);
  InitPage();
  return 0;
}

// Switching off frees the pages not shown; switching on decodes the missing ones. Without a file
// only the setting is stored, for the next SetFile. If a decode fails, the whole file is unloaded.
int TViewer::SetLoadWholeFax(bool on) {
  if (decoding_)
    return errBadArgument;
  const bool was = std::exchange(loadWholeFax_, on);
  if (fileName_.empty() || !pages_ || was == on)
    return 0;
  if (!on) {
    for (int32_t page = 1; page <= pageCount_; ++page)
      if (page != curPage_)
        (*pages_)[static_cast<size_t>(page - 1)].Bitmap.reset();
    return 0;
  }
  int rc = 0;
  {
    BusyCursorScope cursor(wnd_.viewport(), busyCursor_);
    for (int32_t page = 1; page <= pageCount_ && rc == 0; ++page) {
      TUnpackedPage& entry = (*pages_)[static_cast<size_t>(page - 1)];
      // Pages already decoded carry the current rotation, and turning them again would put them
      // out of step with the others.
      if (entry.Bitmap)
        continue;
      rc = DecodeInto(page, entry);
      if (rc == 0 && rotation_ != 0 && RotatePage(page, rotation_) != 0)
        rc = errOutOfMemory;
    }
  }
  if (rc != 0) {
    // The page shown so far is gone with the file: show the background and say why.
    DisposeFax();
    InitScrollbars();
    InvalidateAll();
    Notify(FVM_ERROR, static_cast<uintptr_t>(static_cast<intptr_t>(rc)), 0);
  }
  return rc;
}

// Returns a MonoBitmap pointer as an integer, and the caller must delete it. No such page or a
// failure gives 0, with failures also sent as FVM_ERROR; during a decode the result is
// errBadArgument. A page decoded just for this call is not put in the cache.
intptr_t TViewer::GetBitmap(intptr_t page, int32_t* size) {
  if (decoding_)
    return errBadArgument;
  if (!pages_ || page < 1 || page > pageCount_)
    return 0;
  // The caller always gets a bitmap of its own.
  std::unique_ptr<MonoBitmap> copy;
  const TUnpackedPage& entry = (*pages_)[static_cast<size_t>(page - 1)];
  int32_t width = entry.Width;
  int32_t height = entry.Height;
  if (entry.Bitmap) {
    try {
      copy = std::make_unique<MonoBitmap>(*entry.Bitmap);
    } catch (const std::bad_alloc&) {
      Notify(FVM_ERROR, static_cast<uintptr_t>(static_cast<intptr_t>(errOutOfMemory)), 0);
      return 0;
    }
  } else {
    TUnpackedPage fresh;
    int rc = 0;
    {
      BusyCursorScope cursor(wnd_.viewport(), busyCursor_);
      rc = DecodeInto(static_cast<int32_t>(page), fresh);
    }
    // A decode can succeed without delivering a bitmap, which counts as a failure here.
    if (rc == 0 && !fresh.Bitmap)
      rc = errBitmapCreate;
    if (rc != 0) {
      Notify(FVM_ERROR, static_cast<uintptr_t>(static_cast<intptr_t>(rc)), 0);
      return 0;
    }
    width = fresh.Width;
    height = fresh.Height;
    copy = std::move(fresh.Bitmap);
  }
  if (size) {
    size[0] = width;
    size[1] = height;
  }
  return reinterpret_cast<intptr_t>(copy.release());
}

void TViewer::GetPageDim(ViewerRect* rect) const {
  if (!rect)
    return;
  *rect = ViewerRect{};
  const TUnpackedPage* page = ShownPage();
  if (fileName_.empty() || !page)
    return;
  // The edges are inclusive and unscaled: a page 1728 wide and 2200 high gives 1727 and 2199.
  rect->Right = page->Width - 1;
  rect->Bottom = page->Height - 1;
}

int TViewer::SetScale(const TViewerScaling* scaling) {
  if (!scaling)
    return 0;
  TViewerScaling s = *scaling;
  // Positive divisors also keep the divisions here and in ScaledSize from dividing by zero.
  if (s.HorizMult <= 0 || s.HorizDiv <= 0 || s.VertMult <= 0 || s.VertDiv <= 0)
    return errBadArgument;
  // Equal parts such as 3/3 become 1/1, the only form Unscaled recognises. Other ratios are not
  // reduced, so 2/4 counts as a change from 1/2.
  if (s.HorizMult == s.HorizDiv)
    s.HorizMult = s.HorizDiv = 1;
  if (s.VertMult == s.VertDiv)
    s.VertMult = s.VertDiv = 1;
  // The shown page's scaled size must be an int32_t.
  if (const TUnpackedPage* page = ShownPage()) {
    // A width of 1728 at 2000000/1 would be 3456000000, above the limit of 2147483647, so the
    // scale is refused and the old one stays.
    const int64_t w = static_cast<int64_t>(page->Width) * s.HorizMult / s.HorizDiv;
    const int64_t h = static_cast<int64_t>(page->Height) * s.VertMult / s.VertDiv;
    if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
      return errBadArgument;
  }
  const bool changed = s.HorizMult != horizMult_ || s.HorizDiv != horizDiv_ ||
                       s.VertMult != vertMult_ || s.VertDiv != vertDiv_;
  horizMult_ = s.HorizMult;
  horizDiv_ = s.HorizDiv;
  vertMult_ = s.VertMult;
  vertDiv_ = s.VertDiv;
  if (pages_ && changed && !updating_)
    InitPage();
  return 0;
}

// A step of 0 keeps the present one, as does a negative vertical step. The cap of 1048576 leaves
// room for the page step of ten times that in an int.
void TViewer::SetScroll(uintptr_t horizStep, intptr_t vertStep) {
  if (horizStep != 0)
    horizStep_ = static_cast<int32_t>(std::min<uintptr_t>(horizStep, 1 << 20));
  if (vertStep > 0)
    vertStep_ = static_cast<int32_t>(std::min<intptr_t>(vertStep, 1 << 20));
  wnd_.horizontalScrollBar()->setSingleStep(horizStep_);
  wnd_.horizontalScrollBar()->setPageStep(horizStep_ * 10);
  wnd_.verticalScrollBar()->setSingleStep(vertStep_);
  wnd_.verticalScrollBar()->setPageStep(vertStep_ * 10);
}

} // namespace qv
