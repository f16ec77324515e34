#pragma once
// The fax viewer component: a viewer window (FaxViewWnd) behind properties, methods and events.
// Every property writer sends its viewer message and raises a failure as an EQvException; the
// window's notifications become OnPageChange and OnViewerError, and a file dropped on the window
// becomes the component's FileName and then OnDropFile.
//
//   TQvFaxViewer viewer(form);
//   viewer.OnPageChange = [](TQvCustomFaxViewer* v) { ... v->CurrentPage() ... };
//   viewer.SetFileName("fax.apf");       // raises EFaxError -8001 for a foreign file
//   viewer.BeginUpdate(); viewer.SetHorizMult(1); viewer.SetHorizDiv(2); ...; viewer.EndUpdate();
//
// Events may fire while a writer is still inside its message (OnPageChange at the end of a
// load, before SetFileName returns).
#include <cstdint>
#include <functional>
#include <string>

#include "codec/FaxUnpackerComponent.h"
#include "viewer/BorderStyle.h"
#include "viewer/FaxViewWnd.h"

namespace qv {

class TQvCustomFaxViewer;

using TNotifyEvent = std::function<void(TQvCustomFaxViewer* sender)>;
using TViewerErrorEvent = std::function<void(TQvCustomFaxViewer* sender, int32_t code)>;
using TViewerFileDropEvent =
    std::function<void(TQvCustomFaxViewer* sender, const std::string& fileName)>;

class TQvCustomFaxViewer : public FaxViewWnd {
 public:
  explicit TQvCustomFaxViewer(QWidget* parent = nullptr);
  ~TQvCustomFaxViewer() override;

  void BeginUpdate();
  // Lays the page out again; OnPageChange follows.
  void EndUpdate();
  void FirstPage();
  void LastPage();
  void NextPage();
  void PrevPage();

  // 0 to 3 quarter turns clockwise; 0 after every load.
  uint8_t Rotation() const { return rotation_; }
  void SetRotation(uint8_t value);
  // The shown page, 0 without a file.
  int32_t CurrentPage();
  void SetCurrentPage(int32_t value);
  int32_t PageCount();
  // The shown page's width in page pixels after turning; 1 without a file.
  int32_t PageWidth();

 protected:
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  // Colours as 0xRRGGBB.
  uint32_t FGColor() const { return fgColor_; }
  void SetFGColor(uint32_t value);
  uint32_t BGColor() const { return bgColor_; }
  void SetBGColor(uint32_t value);
  bool Scaling() const { return scaling_; }
  void SetScaling(bool value);
  uint32_t HorizMult() const { return horizMult_; }
  void SetHorizMult(uint32_t value);
  uint32_t HorizDiv() const { return horizDiv_; }
  void SetHorizDiv(uint32_t value);
  uint32_t VertMult() const { return vertMult_; }
  void SetVertMult(uint32_t value);
  uint32_t VertDiv() const { return vertDiv_; }
  void SetVertDiv(uint32_t value);
  TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
  void SetAutoScaleMode(TAutoScaleMode value);
  bool WhitespaceCompression() const { return whitespaceCompression_; }
  void SetWhitespaceCompression(bool value);
  uint32_t WhitespaceFrom() const { return whitespaceFrom_; }
  void SetWhitespaceFrom(uint32_t value);
  uint32_t WhitespaceTo() const { return whitespaceTo_; }
  void SetWhitespaceTo(uint32_t value);
  uint32_t HorizScroll() const { return horizScroll_; }
  void SetHorizScroll(uint32_t value);
  uint32_t VertScroll() const { return vertScroll_; }
  void SetVertScroll(uint32_t value);
  // Whether files dropped on the window are taken; true at creation.
  bool AcceptDragged() const { return acceptDragged_; }
  void SetAcceptDragged(bool value);
  bool LoadWholeFax() const { return loadWholeFax_; }
  void SetLoadWholeFax(bool value);
  Qt::CursorShape BusyCursor() const { return busyCursor_; }
  void SetBusyCursor(Qt::CursorShape value);
  const std::string& FileName() const { return fileName_; }
  // Loads the file (a name equal to the present one, letter case included, does nothing). A
  // failure is raised and the new name stays; while the window decodes the name is refused
  // (-1002) and not kept.
  void SetFileName(const std::string& value);

  // Takes a dropped file through SetFileName; a failed load goes to OnViewerError. Then
  // OnDropFile with the new name.
  void FileDropped(const std::string& name) override;

  TViewerFileDropEvent OnDropFile;
  TNotifyEvent OnPageChange;
  TViewerErrorEvent OnViewerError;

 private:
  void CreationSequence();
  intptr_t Notification(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  intptr_t Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  void SendScale(bool factors);
  void SendWhitespace(bool on);
  void SendScroll();
  void SendAutoScale();
  void SetFactor(uint32_t& factor, uint32_t value);
  void ApplyBorder();

  TBorderStyle borderStyle_ = bsSingle;
  uint32_t fgColor_ = 0x000000;
  uint32_t bgColor_ = 0xFFFFFF;
  bool scaling_ = false;
  uint32_t horizMult_ = 1;
  uint32_t horizDiv_ = 1;
  uint32_t vertMult_ = 1;
  uint32_t vertDiv_ = 1;
  TAutoScaleMode autoScaleMode_ = asDoubleHeight;
  bool whitespaceCompression_ = false;
  uint32_t whitespaceFrom_ = 0;
  uint32_t whitespaceTo_ = 0;
  uint32_t horizScroll_ = 8;
  uint32_t vertScroll_ = 8;
  bool acceptDragged_ = true;
  bool loadWholeFax_ = false;
  Qt::CursorShape busyCursor_ = Qt::ArrowCursor;
  std::string fileName_;
  uint8_t rotation_ = 0;
  MessageHandler notifications_;
};

// The component with every property public.
class TQvFaxViewer : public TQvCustomFaxViewer {
 public:
  using TQvCustomFaxViewer::TQvCustomFaxViewer;

  using TQvCustomFaxViewer::AcceptDragged;
  using TQvCustomFaxViewer::AutoScaleMode;
  using TQvCustomFaxViewer::BGColor;
  using TQvCustomFaxViewer::BorderStyle;
  using TQvCustomFaxViewer::BusyCursor;
  using TQvCustomFaxViewer::FGColor;
  using TQvCustomFaxViewer::FileName;
  using TQvCustomFaxViewer::HorizDiv;
  using TQvCustomFaxViewer::HorizMult;
  using TQvCustomFaxViewer::HorizScroll;
  using TQvCustomFaxViewer::LoadWholeFax;
  using TQvCustomFaxViewer::OnDropFile;
  using TQvCustomFaxViewer::OnPageChange;
  using TQvCustomFaxViewer::OnViewerError;
  using TQvCustomFaxViewer::Scaling;
  using TQvCustomFaxViewer::SetAcceptDragged;
  using TQvCustomFaxViewer::SetAutoScaleMode;
  using TQvCustomFaxViewer::SetBGColor;
  using TQvCustomFaxViewer::SetBorderStyle;
  using TQvCustomFaxViewer::SetBusyCursor;
  using TQvCustomFaxViewer::SetFGColor;
  using TQvCustomFaxViewer::SetFileName;
  using TQvCustomFaxViewer::SetHorizDiv;
  using TQvCustomFaxViewer::SetHorizMult;
  using TQvCustomFaxViewer::SetHorizScroll;
  using TQvCustomFaxViewer::SetLoadWholeFax;
  using TQvCustomFaxViewer::SetScaling;
  using TQvCustomFaxViewer::SetVertDiv;
  using TQvCustomFaxViewer::SetVertMult;
  using TQvCustomFaxViewer::SetVertScroll;
  using TQvCustomFaxViewer::SetWhitespaceCompression;
  using TQvCustomFaxViewer::SetWhitespaceFrom;
  using TQvCustomFaxViewer::SetWhitespaceTo;
  using TQvCustomFaxViewer::VertDiv;
  using TQvCustomFaxViewer::VertMult;
  using TQvCustomFaxViewer::VertScroll;
  using TQvCustomFaxViewer::WhitespaceCompression;
  using TQvCustomFaxViewer::WhitespaceFrom;
  using TQvCustomFaxViewer::WhitespaceTo;
};

} // namespace qv
