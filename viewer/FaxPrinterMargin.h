#pragma once
// The settings of the fax printer's header or footer line: its text with "$" tokens
// (FaxPrinterMacros.h), whether it is drawn, its font, and the text height last measured on
// the printer.
#include <cstdint>

#include <QFont>
#include <QString>

namespace qv {

class TQvCustomFaxPrinterMargin {
 public:
  TQvCustomFaxPrinterMargin();

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& value) { caption_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  // The font is copied in and out.
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value) { font_ = value; }
  // Height of the text in device pixels, as last drawn.
  uint16_t Height() const { return height_; }
  void SetHeight(uint16_t value) { height_ = value; }

 private:
  QString caption_;
  bool enabled_ = false;
  QFont font_;
  uint16_t height_ = 0;
};

using TQvFaxPrinterMargin = TQvCustomFaxPrinterMargin;

} // namespace qv
