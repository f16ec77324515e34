#pragma once
// TGraphicPanel: a panel of bevels, a border and a one-line caption, used as a status line.
// From the outside in: an optional black frame (BorderStyle bsSingle), the outer bevel, BorderWidth
// rings in Color, the inner bevel, then the inside filled with Color and the caption centred
// vertically in a band one "W" high. A bevel's light side is the palette's Light, its dark side
// Dark; Color starts as the palette's Button.
//
// Each ring is drawn as two polylines that leave out their end points, so its top-right and
// bottom-left corner pixels take the bottom colour.
#include <QColor>
#include <QString>
#include <QWidget>

#include "viewer/BorderStyle.h"

namespace qv {

enum TPanelBevel { bvNone, bvLowered, bvRaised };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TGraphicPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TGraphicPanel(QWidget* parent = nullptr);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel v);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel v);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int v); // 1 or more
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int v); // 0 or more
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle v);
  bool Locked() const { return locked_; }
  void SetLocked(bool v) { locked_ = v; } // kept; no effect
  QColor Color() const { return color_; }
  void SetColor(const QColor& c);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& c);

  // How often the panel asked to be painted again (each setter that invalidates counts once).
  int Invalidations() const { return invalidations_; }

  // Draws width nested rings inside r and shrinks r by width on every side.
  static void DrawBevelFrame(QPainter& p, QRect& r, const QColor& top, const QColor& bottom,
                             int width);

 signals:
  void resized(); // the resize event

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Invalidate();

  TAlignment alignment_ = taCenter;
  TPanelBevel bevelInner_ = bvNone;
  TPanelBevel bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = bsNone;
  bool locked_ = false;
  QColor color_;
  QString caption_;
  int invalidations_ = 0;
};

} // namespace qv
