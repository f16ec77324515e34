#pragma once
// The pictures of the viewer form's icon buttons, drawn at 1x and 2x so that they stay sharp on
// a scaled screen.
#include <QIcon>

namespace qv {

enum class ViewerPicture {
  kFirstPage,
  kPrevPage,
  kNextPage,
  kLastPage,
  kPrinterSetup,
  kPrint,
  kZoomIn,
  kZoomOut
};

// Pictures are kViewerPictureSize logical pixels square.
constexpr int kViewerPictureSize = 24;

QIcon ViewerButtonIcon(ViewerPicture picture);

} // namespace qv
