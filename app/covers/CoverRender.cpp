/*
 * Renders a cover template to a fax file. RenderCoverSheet makes a white page, has DrawCoverItems
 * paint the template's items on it in their order, reduces the page to black and white and passes
 * it to BitmapToFaxFile, which converts into a temporary file and commits it at the end. The items
 * share a CanvasState: the brush one item leaves can fill a later shape, so neither the order nor
 * the brush changes of text items can be dropped without altering the picture.
 */
#include "app/covers/CoverRender.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/settings/AppPaths.h"
#include "app/settings/UniqueNames.h"
#include "codec/FaxConverterComponent.h"
#include "codec/FaxConverterRec.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"
#include "platform/SafeWrite.h"

namespace qv {

// DrawImportance finds the boxes by their "[", so there must be one bracket for each flag, in the
// order of CoverFlag.
const char* const kImportanceText = "[  ]Urgent     [  ]For Review     [  ]Please Comment     "
                                    "[  ]Please Reply     [  ]Please Recycle";

namespace {

// Shared by the whole process; BitmapToFaxFile calls it between the conversion and the commit, and
// skips it when empty.
std::function<void()> gBeforeRename;

QString FromTemplate(const std::string& text) {
  // Template text is in code page 1252, while the cover data and the message are UTF-8 and must
  // not pass through here.
  return QString::fromStdString(Cp1252ToUtf8(text));
}

// The font of an item: its point size at 96 pixels per inch, as the classic interface rounds it.
QFont ItemFont(const TCoverTemplateItem& item) {
  QFont font(FromTemplate(item.FontName));
  // 10 points give 13.33 and so 13 pixels, 12 points give 16. The lower bound is there because Qt
  // refuses a pixel size of 0.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(item.FontSize * 96.0 / 72.0))));
  font.setBold(item.Bold);
  font.setItalic(item.Italic);
  font.setUnderline(item.Underline);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// What the page's canvas carries from one item to the next, as a canvas would.
struct CanvasState {
  // White at the start of a page; a shape whose Fill is not 0, 1 or 2 is painted with whatever is
  // here.
  QBrush brush{Qt::white, Qt::SolidPattern};
};

// Text with the top-left corner of its cell at (x, y); the brush becomes clear.
void DrawTextAt(QPainter& p, CanvasState& state, const QFont& font, int x, int y,
                const QString& text) {
  state.brush = Qt::NoBrush;
  p.setFont(font);
  p.setPen(Qt::black);
  // Qt places text by its baseline, so the ascent is added to turn the cell's top into one.
  p.drawText(QPoint(x, y + QFontMetrics(font).ascent()), text);
}

// A one-pixel line from a to b without the end pixel (Bresenham).
void DrawThinLine(QPainter& p, QPoint a, QPoint b) {
  // From (0, 0) to (3, 1) this sets (0, 0), (1, 0) and (2, 1) and stops at (3, 1) without painting
  // it. Equal points paint nothing.
  int x = a.x(), y = a.y();
  const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
  const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
  int err = dx + dy;
  while (x != b.x() || y != b.y()) {
    p.fillRect(x, y, 1, 1, Qt::black);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void DrawLine(QPainter& p, const TCoverTemplateItem& item) {
  const int l = item.Left + kCoverOffset, t = item.Top + kCoverOffset;
  const int r = l + item.Width, b = t + item.Height;
  QPoint from, to;
  // The item's box gives the end points: its top edge, its left edge, the rising or the falling
  // diagonal. Another direction draws nothing.
  switch (item.LineDirection) {
  case 0:
    from = {l, t}, to = {r, t};
    break;
  case 1:
    from = {l, t}, to = {l, b};
    break;
  case 2:
    from = {l, b}, to = {r, t};
    break;
  case 3:
    from = {l, t}, to = {r, b};
    break;
  default:
    return;
  }
  if (item.PenWidth <= 1) {
    DrawThinLine(p, from, to);
    return;
  }
  // A wide line: flat ends, as long as the line, centred on the pixel path.
  QPen pen(Qt::black, item.PenWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Pixel centres lie at .5: the pen is centred on the pixel row (or column) it runs along, and
  // its flat ends fall on the start and end points, so that the end pixel stays out.
  const QPointF centre(from.x() == to.x() ? 0.5 : 0.0, from.y() == to.y() ? 0.5 : 0.0);
  const QPointF shift = from.x() != to.x() && from.y() != to.y() ? QPointF(0.5, 0.5) : centre;
  p.drawLine(QPointF(from) + shift, QPointF(to) + shift);
}

void DrawShape(QPainter& p, CanvasState& state, const TCoverTemplateItem& item) {
  // The brush is set before the checks below, so a shape that is not drawn still changes the fill
  // for later items.
  if (item.Fill == 0)
    state.brush = Qt::NoBrush;
  else if (item.Fill == 1)
    state.brush = QBrush(Qt::white, Qt::SolidPattern);
  else if (item.Fill == 2)
    state.brush = QBrush(Qt::black, Qt::SolidPattern);
  const int kind = item.ShapeKind;
  if (kind < 0 || kind > 5 || item.Width <= 0 || item.Height <= 0)
    return;
  const int l = item.Left + kCoverOffset, t = item.Top + kCoverOffset;
  // The outline runs through the pixels l .. r - 1 and t .. b - 1.
  const QRectF box(l + 0.5, t + 0.5, item.Width - 1, item.Height - 1);
  QPen pen(Qt::black, std::max(1, item.PenWidth), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(state.brush);
  if (kind <= 1) {
    p.drawRect(box);
  } else if (kind <= 3) {
    const int32_t corner = CornerSize(item.Width, item.Height, item.CornerPercent);
    // CornerSize gives a diameter: 200 x 100 at 20 percent is 40, radius 20. At 100 percent the
    // radius would be 100 and is held to 50, half the shorter side; a negative percentage gives
    // square corners.
    const double radius = std::clamp<double>(static_cast<double>(corner) / 2.0, 0.0,
                                             std::min(item.Width, item.Height) / 2.0);
    p.drawRoundedRect(box, radius, radius);
  } else {
    p.drawEllipse(box);
  }
}

void DrawImportance(QPainter& p, CanvasState& state, const TCoverTemplateItem& item,
                    const TCoverData& data) {
  // With no flag set the whole row is left out, empty boxes included, and the brush stays as it
  // was.
  if (std::none_of(data.Flags.begin(), data.Flags.end(), [](bool f) { return f; }))
    return;
  const QFont font = ItemFont(item);
  const int x = item.Left + kCoverOffset, y = item.Top + kCoverOffset;
  const QString line = QString::fromLatin1(kImportanceText);
  DrawTextAt(p, state, font, x, y, line);
  const QFontMetrics metrics(font);
  int from = 0;
  for (size_t i = 0; i < data.Flags.size(); ++i) {
    const int bracket = static_cast<int>(line.indexOf(QChar('['), from));
    // Moves on for unset flags too, so that bracket i belongs to flag i: the first is at 0, the
    // second at 15.
    from = bracket + 1;
    if (data.Flags[i])
      DrawTextAt(p, state, font, x + metrics.horizontalAdvance(line.left(bracket + 1)), y, "X");
  }
}

void DrawMessage(QPainter& p, CanvasState& state, const TCoverTemplateItem& item,
                 const std::string& memo) {
  // Cleared before the size check, so an empty message box affects later shapes like any other
  // text item.
  state.brush = Qt::NoBrush;
  const QRect box(item.Left + kCoverOffset, item.Top + kCoverOffset, item.Width, item.Height);
  if (box.isEmpty())
    return;
  QString text = QString::fromStdString(memo);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  // The clip cuts off text that runs past the box; restoring the painter keeps it from cutting the
  // items that follow.
  p.save();
  p.setClipRect(box);
  p.setFont(ItemFont(item));
  p.setPen(Qt::black);
  p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  p.restore();
}

} // namespace

int32_t CornerSize(int32_t width, int32_t height, int32_t percent) {
  // Worked out in 64 bits since side times percent can exceed 32; 300 x 200 at 10 percent gives
  // 30.
  const int64_t c = static_cast<int64_t>(std::max(width, height)) * percent / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
}

QImage NewCoverBitmap() {
  QImage image(kCoverWidth, kCoverHeight, QImage::Format_RGB32);
  image.setDotsPerMeterX(3780); // 96 dpi
  image.setDotsPerMeterY(3780);
  // A new QImage holds undefined pixels, and the items paint only their own marks.
  image.fill(Qt::white);
  return image;
}

void DrawCoverItems(QPainter& Canvas, const std::vector<TCoverTemplateItem>& Items,
                    const TCoverData& Data, const std::string& Memo) {
  // Smoothing is off because grey edge pixels would be forced to black or white later and make
  // outlines ragged.
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  Canvas.setRenderHint(QPainter::TextAntialiasing, false);
  CanvasState state;
  // Far past any page an item is damage, and the sums that place it would overflow.
  constexpr int32_t kFar = 1 << 24;
  auto placeable = [](int32_t v) { return v >= -kFar && v <= kFar; };
  for (const TCoverTemplateItem& item : Items) {
    if (!placeable(item.Left) || !placeable(item.Top) || !placeable(item.Width) ||
        !placeable(item.Height)) {
      continue;
    }
    const int x = item.Left + kCoverOffset, y = item.Top + kCoverOffset;
    switch (item.Kind) {
    case ciText:
    case ciTextAlt:
      DrawTextAt(Canvas, state, ItemFont(item), x, y, FromTemplate(item.Text));
      break;
    case ciDataField: {
      // An index outside the nine strings falls back to the text stored in the template item.
      const QString text = item.DataIndex >= 0 && item.DataIndex <= 8
                               ? QString::fromStdString(Data.Strings[item.DataIndex])
                               : FromTemplate(item.Text);
      DrawTextAt(Canvas, state, ItemFont(item), x, y, text);
      break;
    }
    case ciImportance:
      DrawImportance(Canvas, state, item, Data);
      break;
    case ciMessage:
      DrawMessage(Canvas, state, item, Memo);
      break;
    case ciShape:
      DrawShape(Canvas, state, item);
      break;
    case ciLine:
      DrawLine(Canvas, item);
      break;
    default:
      break; // read and not drawn
    }
  }
}

void DrawCoverTemplate(QPainter& Canvas, const std::string& TemplateFile, const TCoverData& Data,
                       const std::string& Memo) {
  DrawCoverItems(Canvas, ReadCoverTemplateFile(TemplateFile), Data, Memo);
}

MonoBitmap CoverImageToMono(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  MonoBitmap mono(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uint8_t* row = mono.Row(y);
    for (int x = 0; x < rgb.width(); ++x) {
      // Clearing a bit makes a dark pixel, the leftmost pixel being the high bit: x = 10 clears
      // 0x20 in byte 1. Light pixels stay as the new bitmap has them.
      if (qGray(line[x]) < 128)
        row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
    }
  }
  return mono;
}

std::string NextCoverFileName() {
  return MakeUniqueSendFaxName("COV");
}

void SetCoverBeforeRenameHook(std::function<void()> hook) {
  gBeforeRename = std::move(hook);
}

void BitmapToFaxFile(const std::string& OutName, MonoBitmap& Bitmap, std::string& ResultName) {
  std::string target = OutName;
  // Remembers that the name was picked here, because only then may the failure path remove the
  // target; a file named by the caller is left alone.
  const bool reserved = target.empty();
  if (reserved) {
    target = NextCoverFileName();
    if (target.empty())
      throw EInOutError(ecFileExists, "No free cover file name");
  }
  try {
    SafeWriteFile out;
    if (const int16_t rc = out.Begin(target); rc != 0)
      RaiseQvError(rc);
    TQvFaxConverter converter;
    converter.SetOptions(coYield);
    converter.SetResolution(frHigh);
    // The converter writes to the temporary name, so the target does not get a half-converted
    // page.
    converter.SetOutFileName(out.TemporaryName());
    // Changes the caller's bitmap: its bottom right pixel turns black, so the last row is not
    // blank.
    Bitmap.SetBlack(Bitmap.Width() - 1, Bitmap.Height() - 1, true);
    converter.ConvertBitmapToApf(Bitmap);
    if (gBeforeRename)
      gBeforeRename();
    if (const int16_t rc = out.Commit(); rc != 0)
      RaiseQvError(rc);
  } catch (...) {
    // By now out has been destroyed, so its own clean-up comes before the removal of the picked
    // name.
    if (reserved)
      RemoveFile(target);
    throw;
  }
  // Set only on success; after an exception the caller's ResultName is unchanged.
  ResultName = target;
}

void RenderCoverSheet(const std::string& OutName, const std::string& TemplateFile,
                      const TCoverData& Data, std::string& ResultName, const std::string& Memo) {
  QImage page = NewCoverBitmap();
  {
    // The inner block ends the painter before the page is read, as painting on an image is
    // complete only then.
    QPainter canvas(&page);
    DrawCoverTemplate(canvas, TemplateFile, Data, Memo);
  }
  MonoBitmap mono = CoverImageToMono(page);
  BitmapToFaxFile(OutName, mono, ResultName);
}

} // namespace qv
