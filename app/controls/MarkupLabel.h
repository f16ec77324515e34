#pragma once
// TRWLabel: a label whose caption carries inline markup, wrapped at blanks and aligned as a block.
//
// Codes (a backslash starts one): \B \b bold on and off, \I \i italic, \U \u underline (exact
// case); \N (any case) the font's own style; \cBlack ... \cWhite (any case) a colour of the table
// below and \cN the font's own colour; \lb (any case) and every form of CR and LF a line break;
// \\ a backslash. Before the layout each code becomes character 1 and a letter (100 + its index),
// so a line is never broken inside a code.
//
// A code stays in force across lines until another changes it. The block of lines is placed by
// HorzAlignment and VertAlignment, and each line inside the block by HorzAlignment. A
// transparent label (the default) leaves its background alone; an opaque one fills it with
// Color.
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace qv {

enum TRWHorzAlignment { haLeft, haRight, haCenter };
enum TRWVertAlignment { vaTop, vaBottom, vaCenter };

class TRWLabel : public QWidget {
  Q_OBJECT
 public:
  explicit TRWLabel(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& c);
  TRWHorzAlignment HorzAlignment() const { return horz_; }
  void SetHorzAlignment(TRWHorzAlignment a);
  TRWVertAlignment VertAlignment() const { return vert_; }
  void SetVertAlignment(TRWVertAlignment a);
  bool Transparent() const { return !autoFillBackground(); }
  void SetTransparent(bool t);
  QColor Color() const { return color_; }
  void SetColor(const QColor& c);
  // The font's own colour (the label's Font.Color).
  QColor FontColor() const { return fontColor_; }
  void SetFontColor(const QColor& c);

  // Lays caption out in rect: draws it with painter unless painter is null; returns the block
  // (0, 0, widest line, lines x line height). lines, when given, receives each laid-out line in
  // its encoded form.
  QRect LayoutText(const QString& caption, QRect rect, QPainter* painter,
                   QStringList* lines = nullptr) const;
  // Where the last paint put the block.
  QRect PaintedBlock() const { return painted_; }

  static QString EncodeMarkupCodes(QString s);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  struct Pen;
  int MarkupTextWidth(const QString& s, Pen& pen) const;
  void DrawMarkupRuns(QString s, int x, int top, Pen& pen, QPainter* painter) const;

  QString caption_;
  TRWHorzAlignment horz_ = haLeft;
  TRWVertAlignment vert_ = vaTop;
  QColor color_;
  QColor fontColor_;
  mutable QRect painted_;
};

} // namespace qv
