// Copying the mark to the clipboard, at the size it has on the screen, in the page's own bits
// (a 0 bit black, a 1 bit white), neither in the viewer's colours nor inverted.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <new>

#include "platform/ErrorCodes.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/Viewer.h"

namespace qv {

MonoBitmap TViewer::MarkedBitmap() const {
  const TUnpackedPage* page = ShownPage();
  const int64_t w = static_cast<int64_t>(markRect_.Right) - markRect_.Left + 1;
  const int64_t h = static_cast<int64_t>(markRect_.Bottom) - markRect_.Top + 1;
  if (!page || !page->Bitmap || w <= 0 || h <= 0)
    return MonoBitmap();
  MonoBitmap out(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (out.IsEmpty())
    return out;
  const MonoRect to{0, 0, out.Width(), out.Height()};
  if (Unscaled() || !scaledPage_.IsEmpty()) {
    // What the screen shows, pixel for pixel.
    const MonoBitmap& from = Unscaled() ? *page->Bitmap : scaledPage_;
    StretchMono(from, {markRect_.Left, markRect_.Top, out.Width(), out.Height()}, out, to);
    return out;
  }
  // Enlarged: the page area under the mark, repeated up to the mark's size.
  const int64_t x = static_cast<int64_t>(markRect_.Left) * horizDiv_ / horizMult_;
  const int64_t y = static_cast<int64_t>(markRect_.Top) * vertDiv_ / vertMult_;
  const int64_t sw = std::max<int64_t>(w * horizDiv_ / horizMult_, 1);
  const int64_t sh = std::max<int64_t>(h * vertDiv_ / vertMult_, 1);
  StretchMono(*page->Bitmap,
              {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(sw),
               static_cast<int32_t>(sh)},
              out, to);
  return out;
}

int TViewer::Copy() {
  if (!pages_)
    return errNoImageLoaded;
  if (!marked_)
    return errNoImageBlockMarked;
  try {
    const MonoBitmap bits = MarkedBitmap();
    if (bits.IsEmpty())
      return errOutOfMemory;
    QImage image(bits.Width(), bits.Height(), QImage::Format_Mono);
    if (image.isNull())
      return errOutOfMemory;
    image.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    const auto rowBytes = static_cast<size_t>((bits.Width() + 7) / 8);
    for (int32_t y = 0; y < bits.Height(); ++y)
      std::memcpy(image.scanLine(y), bits.Row(y), rowBytes);
    QGuiApplication::clipboard()->setImage(image);
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  return 0;
}

} // namespace qv
