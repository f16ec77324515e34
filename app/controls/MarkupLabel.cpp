/*
 * Turns a caption with inline codes into wrapped, aligned lines of styled text. EncodeMarkupCodes
 * first makes each code a two-character sequence; LayoutText then cuts the text into words, fills
 * lines by measured width and hands each line to DrawMarkupRuns. A Pen holds the font and colour
 * in force: measuring puts it back, drawing moves it on, even without a painter. paintEvent runs
 * the layout twice, once to size the block and once to draw inside it.
 */
#include "app/controls/MarkupLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <array>

namespace qv {

namespace {

constexpr QChar kMarker(1);
constexpr QChar kPlaceholder(0);

struct ColourCode {
  const char* name;
  QRgb rgb;
};

// The order is part of the encoding: entry i has code 7 + i, which EncodeMarkupCodes writes and
// Pen::Apply reads back.
constexpr std::array<ColourCode, 18> kColours = {{{"\\cBlack", 0x000000},
                                                  {"\\cMaroon", 0x800000},
                                                  {"\\cGreen", 0x008000},
                                                  {"\\cOlive", 0x808000},
                                                  {"\\cNavy", 0x000080},
                                                  {"\\cPurple", 0x800080},
                                                  {"\\cTeal", 0x008080},
                                                  {"\\cGray", 0x808080},
                                                  {"\\cSilver", 0xC0C0C0},
                                                  {"\\cRed", 0xFF0000},
                                                  {"\\cLime", 0x00FF00},
                                                  {"\\cYellow", 0xFFFF00},
                                                  {"\\cBlue", 0x0000FF},
                                                  {"\\cFuchsia", 0xFF00FF},
                                                  {"\\cAqua", 0x00FFFF},
                                                  {"\\cLtGray", 0xC0C0C0},
                                                  {"\\cDkGray", 0x808080},
                                                  {"\\cWhite", 0xFFFFFF}}};

// Index of a code in the encoded list: 0..5 styles, 6 \N, 7..24 colours, 25 \cN.
QString Code(int index) {
  return QString(kMarker) + QChar(100 + index);
}

QString NextMarkupWord(QString& s) {
  // The separator stays at the word's end: "ab cd" gives "ab " and then "cd". An empty result
  // means that no text is left.
  int cut = s.size();
  const int blank = s.indexOf(' ');
  const int lf = s.indexOf('\n');
  if (blank >= 0)
    cut = blank + 1;
  if (lf >= 0 && lf + 1 < cut)
    cut = lf + 1;
  const QString w = s.left(cut);
  s.remove(0, cut);
  return w;
}

QString NextMarkupRun(QString& s) {
  // The run is empty when the text starts with a code or a break; Pen::Apply, called next, takes
  // that off.
  int cut = 0;
  while (cut < s.size() && s[cut] != kMarker && s[cut] != '\n')
    ++cut;
  const QString r = s.left(cut);
  s.remove(0, cut);
  return r;
}

} // namespace

struct TRWLabel::Pen {
  QFont font;
  QColor colour;
  QFont baseFont;
  QColor baseColour;

  void Apply(QString& s) {
    if (s.startsWith('\n')) {
      s.remove(0, 1);
      return;
    }
    if (s.size() < 2 || s[0] != kMarker)
      return;
    // Character 109 gives code 9, which is kColours[2], green. A code outside the list is taken
    // off the text and changes nothing.
    const int code = s[1].unicode() - 100;
    s.remove(0, 2);
    switch (code) {
    case 0:
    case 1:
      font.setBold(code == 0);
      break;
    case 2:
    case 3:
      font.setItalic(code == 2);
      break;
    case 4:
    case 5:
      font.setUnderline(code == 4);
      break;
    case 6:
      // Resets the style and leaves the colour alone; code 25 does the reverse.
      font.setBold(baseFont.bold());
      font.setItalic(baseFont.italic());
      font.setUnderline(baseFont.underline());
      font.setStrikeOut(baseFont.strikeOut());
      break;
    case 25:
      colour = baseColour;
      break;
    default:
      if (code >= 7 && code < 25)
        colour = QColor::fromRgb(kColours[static_cast<size_t>(code - 7)].rgb);
      break;
    }
  }
};

TRWLabel::TRWLabel(QWidget* parent) : QWidget(parent) {
  // Transparency has no field of its own: Transparent() is this flag inverted.
  setAutoFillBackground(false);
  resize(65, 17);
  color_ = palette().color(QPalette::Window);
  fontColor_ = palette().color(QPalette::WindowText);
}

void TRWLabel::SetCaption(const QString& c) {
  caption_ = c;
  update();
}

void TRWLabel::SetHorzAlignment(TRWHorzAlignment a) {
  if (a == horz_)
    return;
  horz_ = a;
  update();
}

void TRWLabel::SetVertAlignment(TRWVertAlignment a) {
  if (a == vert_)
    return;
  vert_ = a;
  update();
}

void TRWLabel::SetTransparent(bool t) {
  if (t == Transparent())
    return;
  setAutoFillBackground(!t);
  update();
}

void TRWLabel::SetColor(const QColor& c) {
  color_ = c;
  // The palette follows color_ so that the background Qt fills for an opaque label matches the one
  // paintEvent fills.
  QPalette p = palette();
  p.setColor(QPalette::Window, c);
  setPalette(p);
  update();
}

void TRWLabel::SetFontColor(const QColor& c) {
  fontColor_ = c;
  update();
}

QString TRWLabel::EncodeMarkupCodes(QString s) {
  // Escaped backslashes are parked as character 0 before any code is looked for and come back
  // after the last one, so two backslashes and a "b" show as a backslash and a "b" instead of
  // ending bold.
  s.replace("\\\\", QString(kPlaceholder));
  const char* styles[] = {"\\B", "\\b", "\\I", "\\i", "\\U", "\\u"};
  for (int i = 0; i < 6; ++i)
    s.replace(styles[i], Code(i), Qt::CaseSensitive);
  s.replace("\\N", Code(6), Qt::CaseInsensitive);
  for (size_t i = 0; i < kColours.size(); ++i)
    s.replace(kColours[i].name, Code(7 + static_cast<int>(i)), Qt::CaseInsensitive);
  // Has to follow the colour names: the search ignores case, so it would otherwise match the start
  // of \cNavy and leave "avy" in the text.
  s.replace("\\cN", Code(25), Qt::CaseInsensitive);
  // Pairs go before the single CR, or a CR LF would end up as two line breaks.
  s.replace("\r\n", "\n");
  s.replace("\n\r", "\n");
  s.replace('\r', '\n');
  s.replace("\\lb", "\n", Qt::CaseInsensitive);
  s.replace(kPlaceholder, '\\');
  return s;
}

int TRWLabel::MarkupTextWidth(const QString& text, Pen& pen) const {
  const QFont font = pen.font;
  const QColor colour = pen.colour;
  QString s = text;
  int width = 0;
  while (!s.isEmpty()) {
    width += QFontMetrics(pen.font, this).horizontalAdvance(NextMarkupRun(s));
    pen.Apply(s);
  }
  // LayoutText measures the same text several times before it is drawn once, so the pen must leave
  // here as it came in.
  pen.font = font;
  pen.colour = colour;
  return width;
}

void TRWLabel::DrawMarkupRuns(QString s, int x, int top, Pen& pen, QPainter* painter) const {
  while (!s.isEmpty()) {
    const QString run = NextMarkupRun(s);
    const QFontMetrics fm(pen.font, this);
    if (painter && !run.isEmpty()) {
      painter->setFont(pen.font);
      painter->setPen(pen.colour);
      painter->drawText(QPoint(x, top + fm.ascent()), run);
    }
    x += fm.horizontalAdvance(run);
    pen.Apply(s);
  }
}

QRect TRWLabel::LayoutText(const QString& caption, QRect rect, QPainter* painter,
                           QStringList* lines) const {
  QString s = EncodeMarkupCodes(caption);
  Pen pen{font(), fontColor_, font(), fontColor_};
  // Every line gets the height of the label's own font, whatever codes it holds.
  const int lineHeight = QFontMetrics(font(), this).height();
  const int available = rect.width();
  int top = rect.top();
  QRect block(0, 0, 0, 0);
  int widest = 0, height = 0;
  QString word = NextMarkupWord(s);
  while (!word.isEmpty()) {
    QString line;
    // A word too wide for a line of its own is split: characters move from the end of line back to
    // word until the front part fits, and the rest is tried again as the next word.
    if (MarkupTextWidth(word, pen) > available) {
      line = word;
      word.clear();
      while (!line.isEmpty() && MarkupTextWidth(line, pen) > available) {
        // A code moves with its marker, so it is never split.
        const int take = line.size() >= 2 && line[line.size() - 2] == kMarker ? 2 : 1;
        word.prepend(line.right(take));
        line.chop(take);
      }
      if (line.isEmpty()) {
        line = word; // not even one character fits: the whole word stands alone
        word = NextMarkupWord(s);
      }
    } else {
      while (!word.isEmpty()) {
        // The first word was found to fit above, so the line takes at least one word and the loop
        // moves on; a break already in the line ends it.
        if (MarkupTextWidth(line + word, pen) > available || line.contains('\n'))
          break;
        line += word;
        word = NextMarkupWord(s);
      }
    }
    // Measured with the trailing blank still on. paintEvent lays the text out again in a block of
    // this width, and without room for the blank a word that fitted before would be split.
    widest = std::max(widest, MarkupTextWidth(line, pen));
    if (line.endsWith('\n') || line.endsWith(' '))
      line.chop(1);
    // Measured again without the blank or break so that it does not shift the alignment: in a rect
    // 100 wide a line of 60 starts at 40 for haRight and at 50 - 30 = 20 for haCenter.
    const int w = MarkupTextWidth(line, pen);
    const int x = horz_ == haLeft    ? rect.left()
                  : horz_ == haRight ? rect.left() + rect.width() - w
                                     : rect.left() + available / 2 - w / 2;
    if (lines)
      lines->append(line);
    DrawMarkupRuns(line, x, top, pen, painter);
    top += lineHeight;
    height += lineHeight;
  }
  block.setWidth(widest);
  block.setHeight(height);
  return block;
}

void TRWLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  if (!Transparent())
    p.fillRect(r, color_);
  QRect block = LayoutText(caption_, r, nullptr);
  // Places the block in the label: 200 wide with a centred block of 120 gives 100 - 60 = 40. A
  // block larger than the label gives a negative offset when centred, right or bottom aligned, so
  // its start is cut off.
  const int dx = horz_ == haLeft    ? 0
                 : horz_ == haRight ? r.width() - block.width()
                                    : r.width() / 2 - block.width() / 2;
  const int dy = vert_ == vaTop      ? 0
                 : vert_ == vaBottom ? r.height() - block.height()
                                     : r.height() / 2 - block.height() / 2;
  block.translate(dx, dy);
  painted_ = block;
  LayoutText(caption_, block, &p);
}

} // namespace qv
